// The tree fuzz_md_write builds from its bytes (an odd first byte): a
// node's kind, then its fields and lists in the order they appear in it,
// with at most kMaxNodes nodes and trees no deeper than kMaxDepth.
// fuzz/fuzz_md_write_seeds.py writes inputs in this form.
//
// It is built with a stack of tasks of its own, as a loop: AddressSanitizer
// keeps the call stack of every allocation for good, once for each distinct
// stack, and built by recursion each node of a random tree is allocated from
// a stack of its own (the kinds of its ancestors). Each list is filled one
// element at a time, the element's own lists before its next sibling, so
// that the tasks pointing into an element are all done before its list
// grows again (and moves it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ast/tree.hpp"

namespace quillery::fuzz {

class MdWriteTree {
public:
    // Trees deeper than this add nothing the writer has not met already.
    static constexpr int kMaxDepth = 12;
    // Keeps one input from building an enormous tree.
    static constexpr int kMaxNodes = 400;

    MdWriteTree(const uint8_t* p, size_t n) : p_(p), n_(n) {}

    // Blocks for as long as bytes and the node budget last.
    ast::Blocks document() {
        ast::Blocks out;
        push(Op::NextBlock, &out, -1, UINT32_MAX);
        while (!tasks_.empty()) {
            const Task t = tasks_.back();
            tasks_.pop_back();
            run(t);
        }
        return out;
    }

private:
    // What a task fills (`at`) and how; `depth` is that of the node holding
    // the list (its elements are one deeper), `left` the elements still to
    // come where the list's length was read already.
    enum class Op : uint8_t {
        Blocks,            // ast::Blocks: its length, then its elements
        NextBlock,
        Inlines,           // ast::Inlines
        NextInline,
        NextItem,          // std::vector<ast::Blocks>, a list's items
        NextDefinition,    // std::vector<ast::DefinitionItem>
        Definitions,       // ast::DefinitionItem: its count of definitions, then them
        NextCitation,      // ast::Cite
        CitationMode,      // ast::Citation
        Target,            // ast::Target: URL, then title
        TargetUrl,         // ast::Target: URL alone
        Columns,           // ast::Table: its column count and specifications
        TableBody,         // ast::Table: a body or none
        Rows,              // std::vector<ast::Row>: its length, then its rows
        NextRow,
        Row,               // ast::Row: its length, then its cells
        NextCell,
        FigureContent,     // ast::Figure: an image or blocks
    };
    struct Task {
        Op op;
        int depth;
        uint32_t left;
        void* at;
    };

    const uint8_t* p_;
    size_t n_;
    int nodes_ = 0;
    std::vector<Task> tasks_;

    // Tasks run last pushed first: a node pushes its lists last to first.
    void push(Op op, void* at, int depth, uint32_t left = 0) { tasks_.push_back(Task{op, depth, left, at}); }

    uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    bool more() const { return n_ > 0 && nodes_ < kMaxNodes; }
    std::string text() {
        static const char* const kPieces[] = {"a", "1.", "-", "*", "_", "`", "|", "~", "#", "&amp;", "&#X41;", "!",
                                              "[", "]", "\\", "<", ">", "=", "+", " ", "\n", "\t", "$", "http:", "www.",
                                              "@", "\u2019", "\u2014", "...", ")", "\u2610", "x", "\xC3\xA9", ".", ":",
                                              "b", "\"", "'", "{", "}"};
        std::string t;
        const int len = byte() % 6;
        for (int i = 0; i < len; ++i) {
            const uint8_t b = byte();
            if (b % 41 == 35) t.push_back('\0');
            else t += kPieces[b % 40];
        }
        return t;
    }
    ast::Attr attr() {
        ast::Attr a;
        const uint8_t b = byte();
        if (b & 1) a.identifier = text();
        if (b & 2) a.classes.push_back(text());
        if (b & 4) a.classes.push_back("sourceCode");
        if (b & 8) {
            std::string key = text();
            a.attributes.emplace_back(std::move(key), text());
        }
        return a;
    }

    template <class T>
    static T& at(const Task& t) {
        return *static_cast<T*>(t.at);
    }

    void run(const Task& t) {
        switch (t.op) {
            case Op::Blocks: push(Op::NextBlock, t.at, t.depth, byte() % 4); break;
            case Op::Inlines: push(Op::NextInline, t.at, t.depth, byte() % 5); break;
            case Op::Rows: push(Op::NextRow, t.at, t.depth, byte() % 3); break;
            case Op::Row: push(Op::NextCell, t.at, t.depth, byte() % 4); break;
            case Op::NextBlock:
            case Op::NextInline:
            case Op::NextItem:
            case Op::NextDefinition:
            case Op::NextRow:
            case Op::NextCell:
                if (t.left == 0 || !more()) break;
                push(t.op, t.at, t.depth, t.left - 1);
                element(t);
                break;
            case Op::Definitions: {
                auto& defs = at<ast::DefinitionItem>(t).definitions;
                defs.resize(byte() % 3);
                for (size_t i = defs.size(); i-- > 0;) push(Op::Blocks, &defs[i], t.depth);
                break;
            }
            case Op::NextCitation: {
                // A cite's citations are all read whatever the node budget.
                if (t.left == 0) break;
                push(Op::NextCitation, t.at, t.depth, t.left - 1);
                auto& citations = at<ast::Cite>(t).citations;
                citations.push_back(ast::Citation{text(), {}, {}, ast::CitationMode::NormalCitation, 0, 0});
                ast::Citation& c = citations.back();
                push(Op::CitationMode, &c, t.depth);
                push(Op::Inlines, &c.citation_suffix, t.depth);
                push(Op::Inlines, &c.citation_prefix, t.depth);
                break;
            }
            case Op::CitationMode:
                at<ast::Citation>(t).citation_mode = static_cast<ast::CitationMode>(byte() % 3);
                break;
            case Op::Target:
                at<ast::Target>(t).url = text();
                at<ast::Target>(t).title = text();
                break;
            case Op::TargetUrl: at<ast::Target>(t).url = text(); break;
            case Op::Columns: columns(at<ast::Table>(t)); break;
            case Op::TableBody: {
                if (!(byte() & 1)) break;
                auto& bodies = at<ast::Table>(t).bodies;
                bodies.emplace_back();
                push(Op::Rows, &bodies.back().body, t.depth);
                push(Op::Rows, &bodies.back().head, t.depth);
                break;
            }
            case Op::FigureContent: {
                ast::Figure& f = at<ast::Figure>(t);
                if (byte() & 1) {
                    f.content.push_back(ast::Plain{ast::Inlines{ast::Image{attr(), {}, {}}}});
                    auto& image = f.content.back().as<ast::Plain>().content.back().as<ast::Image>();
                    push(Op::TargetUrl, &image.target, t.depth);
                    push(Op::Inlines, &image.content, t.depth);
                } else {
                    push(Op::Blocks, &f.content, t.depth);
                }
                break;
            }
        }
    }

    // Appends the next element of the list of `t`.
    void element(const Task& t) {
        switch (t.op) {
            case Op::NextBlock: block(at<ast::Blocks>(t), t.depth + 1); break;
            case Op::NextInline: inline_(at<ast::Inlines>(t), t.depth + 1); break;
            case Op::NextItem: {
                auto& items = at<std::vector<ast::Blocks>>(t);
                items.emplace_back();
                push(Op::Blocks, &items.back(), t.depth);
                break;
            }
            case Op::NextDefinition: {
                auto& items = at<std::vector<ast::DefinitionItem>>(t);
                items.emplace_back();
                push(Op::Definitions, &items.back(), t.depth);
                push(Op::Inlines, &items.back().term, t.depth);
                break;
            }
            case Op::NextRow: {
                auto& rows = at<std::vector<ast::Row>>(t);
                rows.emplace_back();
                push(Op::Row, &rows.back(), t.depth);
                break;
            }
            case Op::NextCell: cell(at<ast::Row>(t), t.depth + 1); break;
            default: break;
        }
    }

    // Appends the inline, its fields read; its lists are left to the tasks.
    void inline_(ast::Inlines& out, int depth) {
        using namespace ast;
        ++nodes_;
        uint8_t k = byte() % 22;
        if (depth > kMaxDepth) k = 0;
        const auto content = [&](auto node) {
            out.push_back(std::move(node));
            push(Op::Inlines, &out.back().template as<decltype(node)>().content, depth);
        };
        switch (k) {
            case 1: content(Emph{}); break;
            case 2: content(Underline{}); break;
            case 3: content(Strong{}); break;
            case 4: content(Strikeout{}); break;
            case 5: content(Superscript{}); break;
            case 6: content(Subscript{}); break;
            case 7: content(SmallCaps{}); break;
            case 8: content(Quoted{byte() & 1 ? QuoteType::SingleQuote : QuoteType::DoubleQuote, {}}); break;
            case 9: {
                const uint32_t n = byte() % 3;
                out.push_back(Cite{});
                Cite& c = out.back().as<Cite>();
                push(Op::Inlines, &c.content, depth);
                push(Op::NextCitation, &c, depth, n);
                break;
            }
            case 10: out.push_back(Code{attr(), text()}); break;
            case 11: out.push_back(Space{}); break;
            case 12: out.push_back(SoftBreak{}); break;
            case 13: out.push_back(LineBreak{}); break;
            case 14: out.push_back(Math{byte() & 1 ? MathType::DisplayMath : MathType::InlineMath, text()}); break;
            case 15: out.push_back(RawInline{Format{byte() & 1 ? "html" : "latex"}, text()}); break;
            case 16: {
                std::string t = text();
                if (byte() & 1) {
                    out.push_back(Link{attr(), Inlines{Str{t}}, Target{t, ""}});
                    break;
                }
                linked<Link>(out, depth);
                break;
            }
            case 17: linked<Image>(out, depth); break;
            case 18:
                out.push_back(Note{Blocks{}});
                push(Op::Blocks, &out.back().as<Note>().content.mut(), depth);
                break;
            case 19: {
                out.push_back(Span{attr(), {}});
                push(Op::Inlines, &out.back().as<Span>().content, depth);
                break;
            }
            case 20: out.push_back(Str{byte() & 1 ? "\u2610" : "\u2612"}); break;
            default: out.push_back(Str{text()}); break;
        }
    }
    // A link or an image: its attributes, its content, then its target.
    template <class T>
    void linked(ast::Inlines& out, int depth) {
        out.push_back(T{attr(), {}, {}});
        T& in = out.back().as<T>();
        push(Op::Target, &in.target, depth);
        push(Op::Inlines, &in.content, depth);
    }

    // A cell's attributes, alignment and spans, then its blocks.
    void cell(ast::Row& r, int depth) {
        ast::Cell c;
        c.attr = attr();
        c.alignment = static_cast<ast::Alignment>(byte() % 4);
        const uint8_t s = byte();
        c.row_span = (s & 3) == 3 ? 2 : 1;
        c.col_span = (s & 12) == 12 ? ((s & 16) ? INT64_MAX : 2) : 1;
        r.cells.push_back(std::move(c));
        push(Op::Blocks, &r.cells.back().blocks, depth);
    }
    void columns(ast::Table& t) {
        const int n = byte() % 4;
        for (int i = 0; i < n; ++i) {
            const uint8_t b = byte();
            ast::ColWidth w;
            if (b & 1) w.value = (b >> 1) / 64.0;
            if (b == 255) w.value = -1.0;
            t.colspecs.push_back(ast::ColSpec{static_cast<ast::Alignment>(b % 4), w});
        }
    }

    // Appends the block, its fields read; its lists are left to the tasks.
    void block(ast::Blocks& out, int depth) {
        using namespace ast;
        ++nodes_;
        uint8_t k = byte() % 14;
        if (depth > kMaxDepth) k = 0;
        switch (k) {
            case 1:
                out.push_back(Para{});
                push(Op::Inlines, &out.back().as<Para>().content, depth);
                break;
            case 2: {
                out.push_back(LineBlock{std::vector<Inlines>(byte() % 3)});
                auto& lines = out.back().as<LineBlock>().lines;
                for (size_t i = lines.size(); i-- > 0;) push(Op::Inlines, &lines[i], depth);
                break;
            }
            case 3: out.push_back(CodeBlock{attr(), text()}); break;
            case 4: out.push_back(RawBlock{Format{byte() & 1 ? "html" : "latex"}, text()}); break;
            case 5:
                out.push_back(BlockQuote{});
                push(Op::Blocks, &out.back().as<BlockQuote>().content, depth);
                break;
            case 6: {
                OrderedList o;
                const uint8_t b = byte();
                o.list_attributes.start = (b & 1) ? INT64_MAX - 1 : (b & 2) ? -3 : b % 12;
                o.list_attributes.style = static_cast<ListNumberStyle>(byte() % 7);
                o.list_attributes.delim = static_cast<ListNumberDelim>(byte() % 4);
                const uint32_t n = byte() % 4;
                out.push_back(std::move(o));
                push(Op::NextItem, &out.back().as<OrderedList>().items, depth, n);
                break;
            }
            case 7: {
                const uint32_t n = byte() % 4;
                out.push_back(BulletList{});
                push(Op::NextItem, &out.back().as<BulletList>().items, depth, n);
                break;
            }
            case 8: {
                const uint32_t n = byte() % 3;
                out.push_back(DefinitionList{});
                push(Op::NextDefinition, &out.back().as<DefinitionList>().items, depth, n);
                break;
            }
            case 9: {
                const int64_t level = static_cast<int64_t>(byte() % 9) - 1;
                out.push_back(Header{level, attr(), {}});
                push(Op::Inlines, &out.back().as<Header>().content, depth);
                break;
            }
            case 10: out.push_back(HorizontalRule{}); break;
            case 11: {
                Table t;
                t.attr = attr();
                out.push_back(std::move(t));
                Table& in = out.back().as<Table>();
                push(Op::Rows, &in.foot.rows, depth);
                push(Op::TableBody, &in, depth);
                push(Op::Rows, &in.head.rows, depth);
                push(Op::Columns, &in, depth);
                push(Op::Blocks, &in.caption.blocks, depth);
                break;
            }
            case 12: {
                Figure f;
                f.attr = attr();
                out.push_back(std::move(f));
                Figure& in = out.back().as<Figure>();
                push(Op::FigureContent, &in, depth);
                push(Op::Blocks, &in.caption.blocks, depth);
                break;
            }
            case 13: {
                out.push_back(Div{attr(), {}});
                push(Op::Blocks, &out.back().as<Div>().content, depth);
                break;
            }
            default:
                out.push_back(Plain{});
                push(Op::Inlines, &out.back().as<Plain>().content, depth);
                break;
        }
    }
};

}  // namespace quillery::fuzz
