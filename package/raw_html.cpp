/*
 * Decides, for raw HTML that a writer drops, whether a space must stand in its place.
 * is_html_block_or_break scans the text for tag names, skipping comments, and accepts br, pre or
 * any block tag name. dropped_raw_inlines takes the run of consecutive raw inlines from `at` and
 * asks for a space only when one of them holds such a tag and neither neighbour of the run is
 * white space.
 */
#include "package/raw_html.hpp"

#include "ast/html_tags.hpp"
#include "unicode/unicode.hpp"

namespace quillery::package {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

bool is_white(const ast::Inline& x) { return x.is<ast::Space>() || x.is<ast::SoftBreak>() || x.is<ast::LineBreak>(); }

}  // namespace

bool is_html_block_or_break(std::string_view format, std::string_view text) {
    if (format != "html") return false;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        if (text.substr(i, 4) == "<!--") {
            const size_t close = text.find("-->", i + 4);
            // An unclosed comment ends the scan: any tag after it does not count.
            if (close == std::string_view::npos) return false;
            i = close + 3;
            continue;
        }
        size_t start = i + 1;
        if (start < text.size() && text[start] == '/') ++start;
        size_t end = start;
        while (end < text.size() && is_ascii_alnum(text[end])) ++end;
        // The next search starts just past the '<' (and '/'), so text like "<3" or "< p" is passed
        // over without stopping the scan.
        i = start;
        if (end == start || !is_ascii_alpha(text[start])) continue;
        // The name must end the tag's name: <brand> is no <br>.
        if (end < text.size()) {
            const char c = text[end];
            if (c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') continue;
        }
        const std::string_view name = text.substr(start, end - start);
        if (unicode::ascii_iequal(name, "br") || unicode::ascii_iequal(name, "pre") || ast::is_html_block_tag_name(name)) return true;
    }
    return false;
}

DroppedRaw dropped_raw_inlines(std::span<const ast::Inline> inlines, size_t at) {
    DroppedRaw out{at, false};
    bool parts = false;
    // When inlines[at] is not raw, the run is empty: end stays at `at` and space is false.
    for (; out.end < inlines.size() && inlines[out.end].is<ast::RawInline>(); ++out.end) {
        const auto& r = inlines[out.end].as<ast::RawInline>();
        parts = parts || is_html_block_or_break(r.format.text, r.text);
    }
    // Example: Str "a", RawInline "<br>", Str "b" with at = 1 gives end = 2 and space true. A run
    // at the start or end of the list never gets a space.
    out.space = parts && at > 0 && out.end < inlines.size() && !is_white(inlines[at - 1]) &&
                !is_white(inlines[out.end]);
    return out;
}

}  // namespace quillery::package
