// Fuzz target for the Markdown writer. An even first byte reads the rest as
// Markdown (CommonMark, GFM or the `markdown` dialect) and writes the reader's
// tree; an odd one builds a tree from the bytes directly, reaching shapes no
// reader makes. Every tree is written in every flavour (and filled as
// notebook cells); no break marker may escape and the text ends with one
// line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ast/tree.hpp"
#include "markdown/read/read.hpp"
#include "unicode/unicode.hpp"
#include "markdown/write/write.hpp"

namespace {

using namespace quillery::ast;

// Trees deeper than this add nothing the writer has not met already.
constexpr int kMaxDepth = 12;
// Keeps one input from building an enormous tree.
constexpr int kMaxNodes = 400;

struct Gen {
    const uint8_t* p;
    size_t n;
    int nodes = 0;

    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    bool more() { return n > 0 && nodes < kMaxNodes; }
    std::string text() {
        static const char* const kPieces[] = {"a", "1.", "-", "*", "_", "`", "|", "~", "#", "&amp;", "&#X41;", "!",
                                              "[", "]", "\\", "<", ">", "=", "+", " ", "\n", "\t", "$", "http:", "www.",
                                              "@", "\u2019", "\u2014", "...", ")", "\u2610", "x", "\xC3\xA9", ".", ":",
                                              "b", "\"", "'", "{", "}"};
        std::string t;
        int len = byte() % 6;
        for (int i = 0; i < len; ++i) {
            uint8_t b = byte();
            if (b % 41 == 35) t.push_back('\0');
            else t += kPieces[b % 40];
        }
        return t;
    }
    Attr attr() {
        Attr a;
        uint8_t b = byte();
        if (b & 1) a.identifier = text();
        if (b & 2) a.classes.push_back(text());
        if (b & 4) a.classes.push_back("sourceCode");
        if (b & 8) a.attributes.emplace_back(text(), text());
        return a;
    }
    Inlines inlines(int depth) {
        Inlines r;
        int count = byte() % 5;
        for (int i = 0; i < count && more(); ++i) r.push_back(inl(depth + 1));
        return r;
    }
    Blocks blocks(int depth) {
        Blocks r;
        int count = byte() % 4;
        for (int i = 0; i < count && more(); ++i) r.push_back(block(depth + 1));
        return r;
    }
    Inline inl(int depth) {
        ++nodes;
        uint8_t k = byte() % 22;
        if (depth > kMaxDepth) k = 0;
        switch (k) {
            case 1: return Emph{inlines(depth)};
            case 2: return Underline{inlines(depth)};
            case 3: return Strong{inlines(depth)};
            case 4: return Strikeout{inlines(depth)};
            case 5: return Superscript{inlines(depth)};
            case 6: return Subscript{inlines(depth)};
            case 7: return SmallCaps{inlines(depth)};
            case 8: return Quoted{byte() & 1 ? QuoteType::SingleQuote : QuoteType::DoubleQuote, inlines(depth)};
            case 9: {
                Cite c;
                int n = byte() % 3;
                for (int i = 0; i < n; ++i)
                    c.citations.push_back(Citation{text(), inlines(depth), inlines(depth),
                                                   static_cast<CitationMode>(byte() % 3), 0, 0});
                c.content = inlines(depth);
                return c;
            }
            case 10: return Code{attr(), text()};
            case 11: return Space{};
            case 12: return SoftBreak{};
            case 13: return LineBreak{};
            case 14: return Math{byte() & 1 ? MathType::DisplayMath : MathType::InlineMath, text()};
            case 15: return RawInline{Format{byte() & 1 ? "html" : "latex"}, text()};
            case 16: {
                std::string t = text();
                if (byte() & 1) return Link{attr(), Inlines{Str{t}}, Target{t, ""}};
                return Link{attr(), inlines(depth), Target{text(), text()}};
            }
            case 17: return Image{attr(), inlines(depth), Target{text(), text()}};
            case 18: return Note{blocks(depth)};
            case 19: return Span{attr(), inlines(depth)};
            case 20: return Str{byte() & 1 ? "\u2610" : "\u2612"};
            default: return Str{text()};
        }
    }
    Cell cell(int depth) {
        Cell c;
        c.attr = attr();
        c.alignment = static_cast<Alignment>(byte() % 4);
        uint8_t s = byte();
        c.row_span = (s & 3) == 3 ? 2 : 1;
        c.col_span = (s & 12) == 12 ? ((s & 16) ? INT64_MAX : 2) : 1;
        c.blocks = blocks(depth);
        return c;
    }
    Row row(int depth) {
        Row r;
        int n = byte() % 4;
        for (int i = 0; i < n && more(); ++i) r.cells.push_back(cell(depth + 1));
        return r;
    }
    std::vector<Row> rows(int depth) {
        std::vector<Row> r;
        int n = byte() % 3;
        for (int i = 0; i < n && more(); ++i) r.push_back(row(depth));
        return r;
    }
    Block block(int depth) {
        ++nodes;
        uint8_t k = byte() % 14;
        if (depth > kMaxDepth) k = 0;
        switch (k) {
            case 1: return Para{inlines(depth)};
            case 2: {
                LineBlock lb;
                int n = byte() % 3;
                for (int i = 0; i < n; ++i) lb.lines.push_back(inlines(depth));
                return lb;
            }
            case 3: return CodeBlock{attr(), text()};
            case 4: return RawBlock{Format{byte() & 1 ? "html" : "latex"}, text()};
            case 5: return BlockQuote{blocks(depth)};
            case 6: {
                OrderedList o;
                uint8_t b = byte();
                o.list_attributes.start = (b & 1) ? INT64_MAX - 1 : (b & 2) ? -3 : b % 12;
                o.list_attributes.style = static_cast<ListNumberStyle>(byte() % 7);
                o.list_attributes.delim = static_cast<ListNumberDelim>(byte() % 4);
                int n = byte() % 4;
                for (int i = 0; i < n && more(); ++i) o.items.push_back(blocks(depth));
                return o;
            }
            case 7: {
                BulletList l;
                int n = byte() % 4;
                for (int i = 0; i < n && more(); ++i) l.items.push_back(blocks(depth));
                return l;
            }
            case 8: {
                DefinitionList d;
                int n = byte() % 3;
                for (int i = 0; i < n && more(); ++i) {
                    DefinitionItem it{inlines(depth), {}};
                    int m = byte() % 3;
                    for (int j = 0; j < m; ++j) it.definitions.push_back(blocks(depth));
                    d.items.push_back(std::move(it));
                }
                return d;
            }
            case 9: return Header{static_cast<int64_t>(byte() % 9) - 1, attr(), inlines(depth)};
            case 10: return HorizontalRule{};
            case 11: {
                Table t;
                t.attr = attr();
                t.caption.blocks = blocks(depth);
                int n = byte() % 4;
                for (int i = 0; i < n; ++i) {
                    uint8_t b = byte();
                    ColWidth w;
                    if (b & 1) w.value = (b >> 1) / 64.0;
                    if (b == 255) w.value = -1.0;
                    t.colspecs.push_back(ColSpec{static_cast<Alignment>(b % 4), w});
                }
                t.head.rows = rows(depth);
                if (byte() & 1) {
                    TableBody body;
                    body.head = rows(depth);
                    body.body = rows(depth);
                    t.bodies.push_back(std::move(body));
                }
                t.foot.rows = rows(depth);
                return t;
            }
            case 12: {
                Figure f;
                f.attr = attr();
                f.caption.blocks = blocks(depth);
                if (byte() & 1) f.content.push_back(Plain{Inlines{Image{attr(), inlines(depth), Target{text(), ""}}}});
                else f.content = blocks(depth);
                return f;
            }
            case 13: return Div{attr(), blocks(depth)};
            default: return Plain{inlines(depth)};
        }
    }
};

// Markdown made of syntax-bearing pieces, so that random bytes make
// documents with structure.
std::string markdown_text(const uint8_t* p, size_t n) {
    static const char* const kTokens[] = {
        "a", "b c", "\n", "\n\n", "> ", "- ", "* ", "+ ", "1. ", "2) ", "    ", "  ", "```", "~~~", "`", "*", "_",
        "**", "~~", "[", "]", "(", ")", "](u)", "![", "<", ">", "<div>", "</div>", "<span>", "&amp;", "&#x41;",
        "\\", "|", "| --- |", "---", "===", "#", "## ", "[x] ", "[^1]", "[^1]: ", "$", "$$", "{#i .c}", ":::",
        ": ", "http://x.y", "a@b.c", "www.x", "\t", "\u2019", "\"", "'", "1", "=", "^", "~", "!"};
    std::string t;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] >= 240 && i + 1 < n) {
            // A raw byte, valid when ASCII.
            t.push_back(static_cast<char>(p[++i] & 0x7F));
            continue;
        }
        t += kTokens[p[i] % (sizeof kTokens / sizeof *kTokens)];
    }
    return t;
}

void check(const std::string& out) {
    if (out.find('\0') != std::string::npos) std::abort();
    if (!out.empty() && out.back() != '\n') std::abort();
    if (out.size() >= 2 && out[out.size() - 2] == '\n') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery::markdown;
    if (size == 0) return 0;
    Pandoc doc;
    if (data[0] % 2 == 0) {
        std::string text = markdown_text(data + 1, size - 1);
        auto read = read_markdown(text, static_cast<MarkdownFlavour>((data[0] / 2) % 3));
        if (!read) return 0;
        doc = std::move(read).value();
    } else {
        Gen g{data + 1, size - 1};
        Blocks bs;
        while (g.more()) bs.push_back(g.block(0));
        doc = document_from_blocks(std::move(bs));
    }
    check(write_commonmark(doc));
    check(write_gfm(doc));
    check(write_pandoc_markdown(doc));
    check(write_cell_markdown(doc));
    check(write_cell_markdown_wrapped(doc, 1 + (size % 30)));
    return 0;
}
