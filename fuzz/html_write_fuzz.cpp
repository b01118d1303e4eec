// Fuzzes the HTML writer on document trees decoded from the input bytes,
// in every wrap mode, and the TeX math converter on raw text. Checks that no
// marker character survives and that UTF-8 text stays UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ast/math.hpp"
#include "ast/tree.hpp"
#include "html/write/write.hpp"
#include "unicode/unicode.hpp"

namespace {

using namespace quillery;
using namespace quillery::ast;

// Trees deeper than this are not built: the input would mostly be structure.
constexpr int kMaxDepth = 40;

class Decoder {
public:
    Decoder(const uint8_t* data, size_t size) : s_(reinterpret_cast<const char*>(data), size) {}

    bool valid_utf8 = true;

    Blocks blocks(int depth) {
        Blocks out;
        const unsigned n = byte() % 4;
        for (unsigned i = 0; i < n && !done(); ++i) out.push_back(block(depth + 1));
        return out;
    }

private:
    std::string_view s_;
    size_t pos_ = 0;

    bool done() const { return pos_ >= s_.size(); }
    uint8_t byte() { return done() ? 0 : static_cast<uint8_t>(s_[pos_++]); }
    std::string text() {
        const uint8_t len = byte();
        const size_t n = std::min<size_t>(len % 16, s_.size() - pos_);
        std::string t(s_.substr(pos_, n));
        pos_ += n;
        valid_utf8 = valid_utf8 && unicode::is_valid_utf8(t);
        return t;
    }
    Attr attr() {
        Attr a;
        const uint8_t f = byte();
        if (f & 1) a.identifier = text();
        for (unsigned i = 0; i < ((f >> 1) & 3u); ++i) a.classes.push_back(text());
        for (unsigned i = 0; i < ((f >> 3) & 3u); ++i) a.attributes.emplace_back(text(), text());
        return a;
    }
    Inlines inlines(int depth) {
        Inlines out;
        const unsigned n = byte() % 6;
        for (unsigned i = 0; i < n && !done(); ++i) out.push_back(inline_(depth + 1));
        return out;
    }
    Inline inline_(int depth) {
        const uint8_t k = byte();
        if (depth > kMaxDepth) return Str{text()};
        switch (k % 20) {
            case 0: return Str{text()};
            case 1: return Emph{inlines(depth)};
            case 2: return Strong{inlines(depth)};
            case 3: return Superscript{inlines(depth)};
            case 4: return SmallCaps{inlines(depth)};
            case 5: return Quoted{k & 32 ? QuoteType::SingleQuote : QuoteType::DoubleQuote, inlines(depth)};
            case 6: {
                Cite c;
                c.citations.push_back(Citation{text(), inlines(depth), {}, CitationMode::NormalCitation, 0, 0});
                c.content = inlines(depth);
                return c;
            }
            case 7: return Code{attr(), text()};
            case 8: return Space{};
            case 9: return SoftBreak{};
            case 10: return LineBreak{};
            case 11: return Math{k & 32 ? MathType::DisplayMath : MathType::InlineMath, text()};
            case 12: return RawInline{Format{k & 32 ? "html" : "tex"}, text()};
            case 13: return Link{attr(), inlines(depth), Target{text(), text()}};
            case 14: return Image{attr(), inlines(depth), Target{text(), text()}};
            case 15: return Note{blocks(depth)};
            case 16: return Span{attr(), inlines(depth)};
            case 17: return Str{k & 32 ? "\u2610" : "\u2612"};
            default: return Underline{inlines(depth)};
        }
    }
    Row row(int depth) {
        Row r;
        const unsigned n = byte() % 4;
        for (unsigned i = 0; i < n && !done(); ++i) {
            Cell c;
            c.alignment = static_cast<Alignment>(byte() % 4);
            c.row_span = static_cast<int8_t>(byte());
            c.col_span = byte() & 1 ? INT64_MAX : static_cast<int8_t>(byte());
            c.blocks = blocks(depth);
            r.cells.push_back(std::move(c));
        }
        return r;
    }
    Block block(int depth) {
        const uint8_t k = byte();
        if (depth > kMaxDepth) return Plain{{Str{text()}}};
        switch (k % 14) {
            case 0: return Plain{inlines(depth)};
            case 1: return Para{inlines(depth)};
            case 2: return LineBlock{{inlines(depth), inlines(depth)}};
            case 3: {
                static const char* langs[] = {"c", "python", "bash", "ruby", "rust", "haskell", "numberLines", "sourceCode"};
                CodeBlock cb{attr(), text()};
                cb.attr.classes.push_back(langs[byte() % 8]);
                if (k & 32) cb.attr.classes.push_back("numberLines");
                return cb;
            }
            case 4: return RawBlock{Format{k & 32 ? "html" : "latex"}, text()};
            case 5: return BlockQuote{blocks(depth)};
            case 6: return OrderedList{ListAttributes{static_cast<int8_t>(byte()), static_cast<ListNumberStyle>(byte() % 7),
                                                      ListNumberDelim::Period},
                                       {blocks(depth), blocks(depth)}};
            case 7: return BulletList{{blocks(depth), blocks(depth)}};
            case 8: return DefinitionList{{DefinitionItem{inlines(depth), {blocks(depth)}}}};
            case 9: return Header{static_cast<int8_t>(byte()), attr(), inlines(depth)};
            case 10: return HorizontalRule{};
            case 11: {
                Table t;
                t.attr = attr();
                t.caption.blocks = blocks(depth);
                const unsigned ncols = byte() % 4;
                for (unsigned i = 0; i < ncols; ++i) {
                    const uint8_t w = byte();
                    t.colspecs.push_back(ColSpec{static_cast<Alignment>(w % 4),
                                                 w & 4 ? ColWidth{} : ColWidth{(w >> 3) / 10.0}});
                }
                t.head.rows.push_back(row(depth));
                t.bodies.push_back(TableBody{{}, 0, {row(depth)}, {row(depth)}});
                t.foot.rows.push_back(row(depth));
                return t;
            }
            case 12: {
                Figure f{attr(), {}, blocks(depth)};
                f.caption.blocks = blocks(depth);
                return f;
            }
            default: {
                Div d{attr(), blocks(depth)};
                if (k & 32) d.attr.classes.push_back("section");
                return d;
            }
        }
    }
};

void check(const std::string& out, bool utf8) {
    if (out.find_first_of(std::string_view("\0\1\2", 3)) != std::string::npos) std::abort();
    if (utf8 && !unicode::is_valid_utf8(out)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool utf8 = unicode::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)ast::tex_math_to_inlines(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)html::layout_lines(std::string(reinterpret_cast<const char*>(data), size), html::WrapMode::automatic(data[0] % 40));
    Decoder d(data + 1, size - 1);
    const Blocks blocks = d.blocks(0);
    const html::WrapMode modes[] = {html::WrapMode::none(), html::WrapMode::preserve(),
                                    html::WrapMode::automatic(data[0] % 20)};
    const std::string out = html::write_html(blocks, data[0] & 1 ? "p-" : "", modes[data[0] % 3], data[0] & 2, data[0] & 4);
    check(out, d.valid_utf8);
    // Without line filling the text is written in its final form directly:
    // it must be what the layout pass makes of the marked rendering.
    if (data[0] % 3 != 2) {
        std::string marked = html::write_html_marked(blocks, data[0] & 1 ? "p-" : "", data[0] & 2, data[0] & 4);
        if (html::layout_lines(std::move(marked), modes[data[0] % 3]) != out) std::abort();
    }
    (void)utf8;
    return 0;
}
