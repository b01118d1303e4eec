// Automatic header identifiers and the pass that makes them unique.
#include <string>
#include <unordered_map>
#include <vector>

#include "ast/layout.hpp"
#include "markdown/parse/chars.hpp"
#include "markdown/read/read.hpp"
#include "markdown/read/reader.hpp"
#include "unicode/unicode.hpp"

namespace quillery::markdown {

namespace {

bool is_alnum(char32_t c) { return unicode::is_alphabetic(c) || unicode::is_numeric(c); }

std::string pandoc_identifier(std::string_view text) {
    // Steps 1 and 2 at once: keep the allowed characters lower-cased, and
    // join the white-space separated words with "-".
    std::string joined;
    joined.reserve(text.size());
    bool pending_dash = false;
    size_t i = 0;
    while (i < text.size()) {
        // ASCII (most header text) without the decoder and the tables.
        if (const char b = text[i]; static_cast<unsigned char>(b) < 0x80) {
            ++i;
            if (is_ascii_space(b)) {
                pending_dash = !joined.empty();
                continue;
            }
            if (!(is_ascii_alnum(b) || b == '_' || b == '-' || b == '.')) continue;
            if (pending_dash) {
                joined += '-';
                pending_dash = false;
            }
            joined += ascii_lower(b);
            continue;
        }
        char32_t c = unicode::decode_utf8(text, i);
        if (unicode::is_white_space(c)) {
            pending_dash = !joined.empty();
            continue;
        }
        if (!(is_alnum(c) || c == '_' || c == '-' || c == '.')) continue;
        if (pending_dash) {
            joined += '-';
            pending_dash = false;
        }
        unicode::append_lower(joined, c);
    }
    // Step 3: everything before the first letter goes.
    size_t j = 0;
    while (j < joined.size()) {
        size_t at = j;
        char32_t c = unicode::decode_utf8(joined, j);
        if (unicode::is_alphabetic(c)) return joined.substr(at);
    }
    return "section";
}

std::string github_identifier(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (const char b = text[i]; static_cast<unsigned char>(b) < 0x80) {
            ++i;
            if (is_ascii_space(b)) out += '-';
            else if (is_ascii_alnum(b) || b == '_' || b == '-') out += ascii_lower(b);
            continue;
        }
        char32_t c = unicode::decode_utf8(text, i);
        if (unicode::is_white_space(c)) out += '-';
        else if (is_alnum(c) || c == '_' || c == '-') unicode::append_lower(out, c);
    }
    return out;
}

}  // namespace

std::string header_identifier(std::string_view text, uint8_t style) {
    return style == 2 ? pandoc_identifier(text) : github_identifier(text);
}

void md_header_text(const ast::Inlines& inlines, std::string& out) { ast::append_inline_text(out, inlines); }

std::string unique_header_id(HeaderIdCounts& counts, const std::string& base) {
    uint32_t& n = counts.uses[base];
    std::string result = n == 0 ? base : base + "-" + std::to_string(n);
    // A count cannot wrap in practice (each use is a header of the input),
    // but it must not wrap at all.
    if (n != UINT32_MAX) ++n;
    return result;
}

void make_header_ids_unique(HeaderIdCounts& counts, ast::Blocks& blocks) {
    // Document order: the list walked now, and an explicit stack of the
    // places to come back to (left empty, so never allocated, by a run of
    // blocks that holds no container: the reader hands blocks over a few at
    // a time).
    std::vector<std::pair<ast::Blocks*, size_t>> stack;
    ast::Blocks* list = &blocks;
    size_t index = 0;
    // Descends into `items` (in order) after the current list's remaining
    // blocks are put aside.
    auto descend = [&](std::vector<ast::Blocks>& items) {
        if (items.empty()) return;
        stack.emplace_back(list, index);
        // Items pushed last to first so the first is taken first.
        for (size_t k = items.size(); k-- > 1;) stack.emplace_back(&items[k], 0);
        list = &items[0];
        index = 0;
    };
    while (true) {
        if (index == list->size()) {
            if (stack.empty()) break;
            list = stack.back().first;
            index = stack.back().second;
            stack.pop_back();
            continue;
        }
        ast::Block& b = (*list)[index++];
        if (auto* q = b.get_if<ast::BlockQuote>()) {
            stack.emplace_back(list, index);
            list = &q->content;
            index = 0;
        } else if (auto* d = b.get_if<ast::Div>()) {
            stack.emplace_back(list, index);
            list = &d->content;
            index = 0;
        } else if (auto* ol = b.get_if<ast::OrderedList>()) {
            descend(ol->items);
        } else if (auto* bl = b.get_if<ast::BulletList>()) {
            descend(bl->items);
        } else if (auto* h = b.get_if<ast::Header>()) {
            if (h->attr.identifier.empty()) {
                std::string text;
                md_header_text(h->content, text);
                h->attr.identifier = unique_header_id(counts, header_identifier(text, counts.style));
            } else {
                (void)unique_header_id(counts, h->attr.identifier);
            }
        }
    }
}

}  // namespace quillery::markdown
