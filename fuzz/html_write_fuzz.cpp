// Fuzzes the HTML writer on document trees decoded from the input bytes,
// in every wrap mode, and the TeX math converter on raw text. Checks that no
// marker character survives and that UTF-8 text stays UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ast/math.hpp"
#include "ast/tree.hpp"
#include "fuzz/free_tree.hpp"
#include "html/write/write.hpp"
#include "unicode/unicode.hpp"

namespace {

using namespace quillery;
using namespace quillery::ast;

// Trees deeper than this are not built: the input would mostly be structure.
constexpr int kMaxDepth = 40;

// Builds the tree with a stack of its own, as a loop, and takes it apart
// the same way (fuzz::free_tree). AddressSanitizer keeps the call stack of every
// allocation and every free for good, once for each distinct stack: built
// or freed by recursion, each node of a random tree is reached by a stack
// of its own (the kinds of its ancestors), and that record grew by
// gigabytes a minute while the heap in use stayed flat.
//
// Each list is filled one element at a time, the element's own children
// before its next sibling, so that the tasks pointing into an element are
// all done before its list grows again (and moves it). The bytes are read
// in the order of a recursive descent: node kind, then the node's fields
// and lists as they appear in it.
class Decoder {
public:
    Decoder(const uint8_t* data, size_t size) : s_(reinterpret_cast<const char*>(data), size) {}

    bool valid_utf8 = true;

    Blocks document() {
        Blocks out;
        push_blocks(out, 0);
        while (!tasks_.empty()) {
            const Task t = tasks_.back();
            tasks_.pop_back();
            run(t);
        }
        return out;
    }

private:
    enum class Op : uint8_t {
        Blocks,        // a list of blocks: its length, then its elements
        NextBlock,     // the next of `left` blocks of a list
        Inlines,
        NextInline,
        Row,           // a table row: its length, then its cells
        NextCell,
        Columns,       // a table's column count and specifications
        Target,        // a link's or image's URL and title
    };
    struct Task {
        Op op;
        int depth;  // of the node holding the list (its elements are one deeper)
        unsigned left = 0;
        ast::Blocks* blocks = nullptr;
        ast::Inlines* inlines = nullptr;
        ast::Row* row = nullptr;
        ast::Table* table = nullptr;
        ast::Target* target = nullptr;
    };

    std::string_view s_;
    size_t pos_ = 0;
    std::vector<Task> tasks_;

    // Tasks run last pushed first: a node pushes its lists last to first.
    void push_blocks(ast::Blocks& l, int depth) { tasks_.push_back(Task{Op::Blocks, depth, 0, &l}); }
    void push_inlines(ast::Inlines& l, int depth) { tasks_.push_back(Task{Op::Inlines, depth, 0, nullptr, &l}); }
    void push_row(ast::Row& r, int depth) { tasks_.push_back(Task{Op::Row, depth, 0, nullptr, nullptr, &r}); }

    void run(const Task& t) {
        switch (t.op) {
            case Op::Blocks: next(t, Op::NextBlock, byte() % 4); break;
            case Op::Inlines: next(t, Op::NextInline, byte() % 6); break;
            case Op::Row: next(t, Op::NextCell, byte() % 4); break;
            case Op::NextBlock:
            case Op::NextInline:
            case Op::NextCell:
                if (t.left == 0 || done()) break;
                next(t, t.op, t.left - 1);
                if (t.op == Op::NextBlock) block(*t.blocks, t.depth + 1);
                else if (t.op == Op::NextInline) inline_(*t.inlines, t.depth + 1);
                else cell(*t.row, t.depth);
                break;
            case Op::Columns: columns(*t.table); break;
            case Op::Target:
                t.target->url = text();
                t.target->title = text();
                break;
        }
    }
    // Schedules the elements of the list of `t` still to come, `left` of them.
    void next(const Task& t, Op op, unsigned left) {
        Task n = t;
        n.op = op;
        n.left = left;
        tasks_.push_back(n);
    }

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
        for (unsigned i = 0; i < ((f >> 3) & 3u); ++i) {
            std::string key = text();
            a.attributes.emplace_back(std::move(key), text());
        }
        return a;
    }

    // Appends the inline, its fields read; its lists are left to the tasks.
    void inline_(ast::Inlines& out, int depth) {
        const uint8_t k = byte();
        if (depth > kMaxDepth) {
            out.push_back(Str{text()});
            return;
        }
        const auto content = [&](auto node) {
            out.push_back(std::move(node));
            push_inlines(out.back().template as<decltype(node)>().content, depth);
        };
        switch (k % 20) {
            case 0: out.push_back(Str{text()}); break;
            case 1: content(Emph{}); break;
            case 2: content(Strong{}); break;
            case 3: content(Superscript{}); break;
            case 4: content(SmallCaps{}); break;
            case 5: content(Quoted{k & 32 ? QuoteType::SingleQuote : QuoteType::DoubleQuote, {}}); break;
            case 6: {
                Cite c;
                c.citations.push_back(Citation{text(), {}, {}, CitationMode::NormalCitation, 0, 0});
                out.push_back(std::move(c));
                Cite& in = out.back().as<Cite>();
                push_inlines(in.content, depth);
                push_inlines(in.citations[0].citation_prefix, depth);
                break;
            }
            case 7: {
                Attr a = attr();
                out.push_back(Code{std::move(a), text()});
                break;
            }
            case 8: out.push_back(Space{}); break;
            case 9: out.push_back(SoftBreak{}); break;
            case 10: out.push_back(LineBreak{}); break;
            case 11: out.push_back(Math{k & 32 ? MathType::DisplayMath : MathType::InlineMath, text()}); break;
            case 12: out.push_back(RawInline{Format{k & 32 ? "html" : "tex"}, text()}); break;
            case 13: linked<Link>(out, depth); break;
            case 14: linked<Image>(out, depth); break;
            case 15: {
                out.push_back(Note{Blocks{}});
                push_blocks(out.back().as<Note>().content.mut(), depth);
                break;
            }
            case 16: {
                out.push_back(Span{attr(), {}});
                push_inlines(out.back().as<Span>().content, depth);
                break;
            }
            case 17: out.push_back(Str{k & 32 ? "\u2610" : "\u2612"}); break;
            default: content(Underline{}); break;
        }
    }
    // A link or an image: its attributes, its content, then its target.
    template <class T>
    void linked(ast::Inlines& out, int depth) {
        out.push_back(T{attr(), {}, {}});
        T& in = out.back().as<T>();
        tasks_.push_back(Task{Op::Target, depth, 0, nullptr, nullptr, nullptr, nullptr, &in.target});
        push_inlines(in.content, depth);
    }

    // A cell's alignment and spans, then its blocks.
    void cell(ast::Row& r, int depth) {
        Cell c;
        c.alignment = static_cast<Alignment>(byte() % 4);
        c.row_span = static_cast<int8_t>(byte());
        c.col_span = byte() & 1 ? INT64_MAX : static_cast<int8_t>(byte());
        r.cells.push_back(std::move(c));
        push_blocks(r.cells.back().blocks, depth);
    }
    void columns(ast::Table& t) {
        const unsigned ncols = byte() % 4;
        for (unsigned i = 0; i < ncols; ++i) {
            const uint8_t w = byte();
            t.colspecs.push_back(ColSpec{static_cast<Alignment>(w % 4), w & 4 ? ColWidth{} : ColWidth{(w >> 3) / 10.0}});
        }
    }

    // Appends the block, its fields read; its lists are left to the tasks.
    void block(ast::Blocks& out, int depth) {
        const uint8_t k = byte();
        if (depth > kMaxDepth) {
            out.push_back(Plain{{Str{text()}}});
            return;
        }
        switch (k % 14) {
            case 0:
                out.push_back(Plain{});
                push_inlines(out.back().as<Plain>().content, depth);
                break;
            case 1:
                out.push_back(Para{});
                push_inlines(out.back().as<Para>().content, depth);
                break;
            case 2: {
                out.push_back(LineBlock{std::vector<Inlines>(2)});
                auto& lines = out.back().as<LineBlock>().lines;
                push_inlines(lines[1], depth);
                push_inlines(lines[0], depth);
                break;
            }
            case 3: {
                static const char* langs[] = {"c", "python", "bash", "ruby", "rust", "haskell", "numberLines", "sourceCode"};
                Attr a = attr();
                CodeBlock cb{std::move(a), text()};
                cb.attr.classes.push_back(langs[byte() % 8]);
                if (k & 32) cb.attr.classes.push_back("numberLines");
                out.push_back(std::move(cb));
                break;
            }
            case 4: out.push_back(RawBlock{Format{k & 32 ? "html" : "latex"}, text()}); break;
            case 5:
                out.push_back(BlockQuote{});
                push_blocks(out.back().as<BlockQuote>().content, depth);
                break;
            case 6: {
                const auto start = static_cast<int8_t>(byte());
                const auto style = static_cast<ListNumberStyle>(byte() % 7);
                out.push_back(OrderedList{ListAttributes{start, style, ListNumberDelim::Period}, std::vector<Blocks>(2)});
                items(out.back().as<OrderedList>().items, depth);
                break;
            }
            case 7:
                out.push_back(BulletList{std::vector<Blocks>(2)});
                items(out.back().as<BulletList>().items, depth);
                break;
            case 8: {
                out.push_back(DefinitionList{std::vector<DefinitionItem>(1)});
                DefinitionItem& item = out.back().as<DefinitionList>().items[0];
                item.definitions.resize(1);
                push_blocks(item.definitions[0], depth);
                push_inlines(item.term, depth);
                break;
            }
            case 9: {
                const auto level = static_cast<int8_t>(byte());
                out.push_back(Header{level, attr(), {}});
                push_inlines(out.back().as<Header>().content, depth);
                break;
            }
            case 10: out.push_back(HorizontalRule{}); break;
            case 11: {
                out.push_back(Table{attr(), {}, {}, {}, {}, {}});
                Table& t = out.back().as<Table>();
                t.head.rows.resize(1);
                t.bodies.resize(1);
                t.bodies[0].head.resize(1);
                t.bodies[0].body.resize(1);
                t.foot.rows.resize(1);
                push_row(t.foot.rows[0], depth);
                push_row(t.bodies[0].body[0], depth);
                push_row(t.bodies[0].head[0], depth);
                push_row(t.head.rows[0], depth);
                tasks_.push_back(Task{Op::Columns, depth, 0, nullptr, nullptr, nullptr, &t});
                push_blocks(t.caption.blocks, depth);
                break;
            }
            case 12: {
                out.push_back(Figure{attr(), {}, {}});
                Figure& f = out.back().as<Figure>();
                push_blocks(f.caption.blocks, depth);
                push_blocks(f.content, depth);
                break;
            }
            default: {
                Div d{attr(), {}};
                if (k & 32) d.attr.classes.push_back("section");
                out.push_back(std::move(d));
                push_blocks(out.back().as<Div>().content, depth);
                break;
            }
        }
    }
    void items(std::vector<Blocks>& items, int depth) {
        push_blocks(items[1], depth);
        push_blocks(items[0], depth);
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
    Blocks blocks = d.document();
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
    fuzz::free_tree(std::move(blocks));
    return 0;
}
