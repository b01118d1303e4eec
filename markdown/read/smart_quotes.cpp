// Pairing of curly quotes in Str text into Quoted elements (the `markdown` dialect).
//
// The queue (StrQueue) never copies the text left after a closed quote,
// and the next Str holding a closing candidate is precomputed, so that a
// quote that finds no match costs constant time: the pass is linear.
#include <array>
#include <vector>

#include "markdown/read/pandoc_passes.hpp"
#include "markdown/read/str_queue.hpp"

namespace quillery::markdown {
namespace {

// The content of a quote is paired again; a content holds no mark of its own
// kind that could open a match, so real nesting is shallow. The cap only
// guards the stack.
constexpr int kMaxQuoteDepth = 64;

// The marks are three UTF-8 bytes: E2 80 98/99 (single), E2 80 9C/9D (double).
constexpr std::string_view kClose[2] = {"\xE2\x80\x99", "\xE2\x80\x9D"};

// Kind (0 single, 1 double) of the opening mark at s[i], or -1.
int opening_at(std::string_view s, size_t i) {
    if (i + 3 > s.size() || s[i] != '\xE2' || s[i + 1] != '\x80') return -1;
    if (s[i + 2] == '\x98') return 0;
    if (s[i + 2] == '\x9C') return 1;
    return -1;
}

bool terminator_at(std::string_view s, size_t i, int kind) {
    if (i + 3 > s.size() || s[i] != '\xE2' || s[i + 1] != '\x80') return false;
    char c = s[i + 2];
    return kind == 0 ? (c == '\x98' || c == '\x99') : (c == '\x9C' || c == '\x9D');
}

size_t find_terminator(std::string_view s, size_t from, int kind) {
    for (size_t i = s.find('\xE2', from); i != std::string_view::npos; i = s.find('\xE2', i + 1))
        if (terminator_at(s, i, kind)) return i;
    return std::string_view::npos;
}

size_t find_opening(std::string_view s, size_t from, int* kind) {
    for (size_t i = s.find('\xE2', from); i != std::string_view::npos; i = s.find('\xE2', i + 1)) {
        int k = opening_at(s, i);
        if (k >= 0) {
            *kind = k;
            return i;
        }
    }
    return std::string_view::npos;
}

// The curly quotes a text holds: kOpens for an opening mark, kEnds[k] for
// a mark that may end a quote of kind k.
constexpr uint8_t kOpens = 1;
constexpr uint8_t kEnds[2] = {2, 4};

uint8_t quote_marks(std::string_view s) {
    uint8_t marks = 0;
    for (size_t i = s.find('\xE2'); i != std::string_view::npos; i = s.find('\xE2', i + 1)) {
        if (i + 3 > s.size() || s[i + 1] != '\x80') continue;
        switch (s[i + 2]) {
            case '\x98': marks |= kOpens | kEnds[0]; break;
            case '\x99': marks |= kEnds[0]; break;
            case '\x9C': marks |= kOpens | kEnds[1]; break;
            case '\x9D': marks |= kEnds[1]; break;
            default: break;
        }
    }
    return marks;
}

bool is_break(const ast::Inline& x) {
    auto k = x.kind();
    return k == ast::InlineKind::Space || k == ast::InlineKind::SoftBreak || k == ast::InlineKind::LineBreak;
}

void push_str(ast::Inlines& out, std::string_view text) {
    if (!text.empty()) out.push_back(ast::Str{std::string(text)});
}

ast::Inlines pair_quotes(ast::Inlines items, int depth);

ast::Inlines pair_quotes(ast::Inlines items, int depth) {
    const size_t n = items.size();
    // Without an opening mark nothing pairs or is repaired: the list stays
    // as it is, less its empty Str inlines, and is not rebuilt.
    bool opens = false;
    for (size_t i = 0; i < n && !opens; ++i) {
        int kind = 0;
        const auto* s = items[i].get_if<ast::Str>();
        opens = s && find_opening(s->text, 0, &kind) != std::string_view::npos;
    }
    if (!opens) {
        if (depth < kMaxQuoteDepth) {
            erase_if(items, [](const ast::Inline& x) {
                const auto* s = x.get_if<ast::Str>();
                return s && s->text.empty();
            });
        }
        return items;
    }
    // End-of-word repair: a mark that opens at the end of a word closes.
    for (size_t i = 0; i < n; ++i) {
        auto* s = items[i].get_if<ast::Str>();
        if (!s || s->text.size() < 3) continue;
        if (i + 1 < n && !is_break(items[i + 1])) continue;
        size_t at = s->text.size() - 3;
        int k = opening_at(s->text, at);
        if (k >= 0) s->text.replace(at, 3, kClose[k]);
    }
    if (depth >= kMaxQuoteDepth) return items;

    std::vector<uint8_t> marks(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (auto* s = items[i].get_if<ast::Str>()) marks[i] = quote_marks(s->text);
    // next_with[k][i]: first index >= i whose Str holds a terminator of kind k.
    std::array<std::vector<size_t>, 2> next_with;
    for (int k = 0; k < 2; ++k) {
        next_with[k].assign(n + 1, n);
        for (size_t i = n; i-- > 0;) next_with[k][i] = marks[i] & kEnds[k] ? i : next_with[k][i + 1];
    }

    ast::Inlines out;
    out.reserve(n);
    StrQueue queue(items);
    std::string t;
    size_t from = 0;
    for (;;) {
        // Inlines up to the next Str with an opening mark go over as they
        // are (less empty Str inlines): nothing in them opens a quote.
        if (!queue.pending()) {
            size_t h = queue.head();
            for (; h < n && !(marks[h] & kOpens); ++h) {
                const auto* s = items[h].get_if<ast::Str>();
                if (!s || !s->text.empty()) out.push_back(std::move(items[h]));
            }
            queue.skip_to(h);
        }
        if (!queue.next_str(out, t, from)) break;
        std::string_view tv = t;
        size_t scan = from;
        for (;;) {
            int kind = 0;
            size_t open = find_opening(tv, scan, &kind);
            if (open == std::string_view::npos) {
                push_str(out, tv.substr(from));
                break;
            }
            size_t after = open + 3;
            size_t term = find_terminator(tv, after, kind);
            if (term != std::string_view::npos && term != after) {
                ast::Inlines content;
                push_str(content, tv.substr(after, term - after));
                push_str(out, tv.substr(from, open - from));
                out.push_back(ast::Quoted{kind ? ast::QuoteType::DoubleQuote : ast::QuoteType::SingleQuote,
                                          pair_quotes(std::move(content), depth + 1)});
                queue.put_back(std::move(t), term + 3, queue.text_index());
                break;
            }
            size_t head = queue.head();
            size_t j = next_with[kind][head];
            if (j < n) {
                const auto& st = items[j].as<ast::Str>().text;
                size_t m = find_terminator(st, 0, kind);
                bool empty_quote = j == head && m == 0 && after == tv.size();
                if (!empty_quote) {
                    ast::Inlines content;
                    push_str(content, tv.substr(after));
                    for (size_t k = head; k < j; ++k) content.push_back(std::move(items[k]));
                    push_str(content, std::string_view(st).substr(0, m));
                    while (!content.empty() && is_break(content.back())) content.pop_back();
                    push_str(out, tv.substr(from, open - from));
                    out.push_back(ast::Quoted{kind ? ast::QuoteType::DoubleQuote : ast::QuoteType::SingleQuote,
                                              pair_quotes(std::move(content), depth + 1)});
                    queue.put_back(std::string(items[j].as<ast::Str>().text), m + 3, j);
                    queue.skip_to(j + 1);
                    break;
                }
            }
            scan = after;  // no match: the mark stays text
        }
    }
    return out;
}

}  // namespace

ast::Inlines pair_smart_quotes(ast::Inlines inlines) { return pair_quotes(std::move(inlines), 0); }

}  // namespace quillery::markdown
