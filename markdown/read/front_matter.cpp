// Front matter of the `markdown` dialect: a small line-based subset of YAML
// (scalars, lists of scalars, literal and folded block scalars) read into
// document metadata. Everything else is refused with the offending line.
#include <vector>

#include "markdown/read/pandoc_passes.hpp"

namespace quillery::markdown {
namespace {

bool starts_with_white_space(std::string_view s) { return !s.empty() && white_space_length(s, 0) > 0; }

// Splits on LF and drops one CR only where it precedes an LF. A final "\n" adds no empty line, so
// "a\r\nb\n" gives {"a", "b"}, and empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(start, end - start);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return lines;
}

// Also true for an empty string, so a bare "|" or ">" counts as a block scalar header.
bool only_chomp_chars(std::string_view s) {
    for (char c : s)
        if (c != '-' && c != '+') return false;
    return true;
}

// The common indent counts only leading spaces, and blank lines don't count toward it. Literal
// mode joins lines with "\n". Folded mode joins text lines with a space and turns a blank line
// into "\n". For example, "  a", "  b", "", "  c" folds to "a b\nc\n".
ast::MetaValue block_scalar(const std::vector<std::string_view>& block, bool folded, bool strip,
                            const FrontMatterReaders& readers) {
    size_t indent = std::string_view::npos;
    for (std::string_view line : block) {
        if (trim_white_space(line).empty()) continue;
        size_t n = 0;
        while (n < line.size() && line[n] == ' ') ++n;
        indent = std::min(indent, n);
    }
    // With no text line in the block, the indent stays npos, so it is reset to 0 to keep the
    // substr below valid.
    if (indent == std::string_view::npos) indent = 0;
    std::string text;
    for (std::string_view line : block) {
        std::string_view piece;
        if (!trim_white_space(line).empty()) piece = trim_white_space_end(line.substr(std::min(indent, line.size())));
        if (!folded) {
            if (!text.empty()) text += '\n';
        } else if (!text.empty()) {
            if (piece.empty()) text += '\n';
            else if (text.back() != '\n') text += ' ';
        }
        text += piece;
    }
    // The text always ends in a newline before it is parsed as blocks.
    text += '\n';
    ast::Blocks blocks = readers.parse_pandoc_blocks(text);
    // With strip, one Plain or Para is flattened to inlines. Anything else stays as blocks.
    if (strip) {
        if (blocks.empty()) return ast::MetaInlines{};
        if (blocks.size() == 1) {
            if (auto* p = blocks[0].get_if<ast::Plain>()) return ast::MetaInlines{std::move(p->content)};
            if (auto* p = blocks[0].get_if<ast::Para>()) return ast::MetaInlines{std::move(p->content)};
        }
    }
    return ast::MetaBlocks{std::move(blocks)};
}

}  // namespace

ast::MetaValue front_matter_scalar(std::string_view text, const FrontMatterReaders& readers) {
    // The quotes are removed only when the same quote stands at both ends, and nothing inside is
    // unescaped. The checks below run on the unquoted text, so "'true'" still becomes a bool.
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    if (text == "true") return ast::MetaBool{true};
    if (text == "false") return ast::MetaBool{false};
    // Only the first block is used. If reading fails, gives no blocks, or the first block is
    // neither Plain nor Para, the raw text becomes a single Str.
    if (auto blocks = readers.read_commonmark_blocks(text); blocks && !blocks->empty()) {
        ast::Block& first = blocks->front();
        if (auto* p = first.get_if<ast::Plain>()) return ast::MetaInlines{std::move(p->content)};
        if (auto* p = first.get_if<ast::Para>()) return ast::MetaInlines{std::move(p->content)};
    }
    ast::Inlines one;
    one.push_back(ast::Str{std::string(text)});
    return ast::MetaInlines{std::move(one)};
}

// On refusal this returns the offending line with its trailing white space trimmed. Entries read
// before that line stay in meta.
std::optional<std::string> read_front_matter_text(std::string_view text, ast::Meta& meta,
                                                  const FrontMatterReaders& readers) {
    const std::vector<std::string_view> lines = split_lines(text);
    // A "key:" with no value opens a list. The "- " lines after it gather its items until the next
    // other line or the end, and a key with no items gets an empty list.
    std::optional<std::string> pending_key;
    std::vector<ast::MetaValue> pending_items;
    auto close_pending = [&] {
        if (pending_key) {
            meta[*pending_key] = ast::MetaList{std::move(pending_items)};
            pending_items.clear();
            pending_key.reset();
        }
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view l = trim_white_space_end(lines[i]);
        std::string_view t = trim_white_space_start(l);
        if (t.empty() || t == "---" || t.front() == '#') continue;
        if (t.substr(0, 2) == "- ") {
            if (!pending_key) return std::string(l);
            pending_items.push_back(front_matter_scalar(trim_white_space(t.substr(2)), readers));
            continue;
        }
        close_pending();
        // An indented line that is not a list item is refused.
        if (starts_with_white_space(l)) return std::string(l);
        size_t colon = l.find(':');
        if (colon == std::string_view::npos) return std::string(l);
        std::string key(trim_white_space(l.substr(0, colon)));
        std::string_view value = trim_white_space(l.substr(colon + 1));
        if (value.empty()) {
            pending_key = std::move(key);
            continue;
        }
        char first = value.front();
        if ((first == '|' || first == '>') && only_chomp_chars(trim_white_space_end(value.substr(1)))) {
            std::vector<std::string_view> block;
            // Blank lines and indented lines after the header belong to the block untrimmed, and
            // the outer index moves past them.
            while (i + 1 < lines.size() &&
                   (trim_white_space(lines[i + 1]).empty() || starts_with_white_space(lines[i + 1])))
                block.push_back(lines[++i]);
            // A "-" anywhere in the header strips, e.g. "|-" or ">+-".
            bool strip = value.substr(1).find('-') != std::string_view::npos;
            meta[key] = block_scalar(block, first == '>', strip, readers);
            continue;
        }
        // Flow collections, anchors and aliases are refused.
        if (first == '[' || first == '{' || first == '&' || first == '*') return std::string(l);
        meta[key] = front_matter_scalar(value, readers);
    }
    close_pending();
    return std::nullopt;
}

}  // namespace quillery::markdown
