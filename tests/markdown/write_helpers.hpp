// Small builders of document trees for the Markdown writer tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ast/tree.hpp"
#include "markdown/write/write.hpp"

namespace mdtest {

using namespace quillery::ast;
using quillery::markdown::MarkdownWriterFlavour;

// S, Sp, SB and LB wrap a string or a break as one Inline so case tables stay short.
inline Inline S(std::string t) { return Str{std::move(t)}; }
inline Inline Sp() { return Space{}; }
inline Inline SB() { return SoftBreak{}; }
inline Inline LB() { return LineBreak{}; }
// Words separated by Space inlines.
inline Inlines W(const std::string& text) {
    // Splits on single spaces only: "a b" gives Str a, Space, Str b; "a  b" gives Str a, Space,
    // empty Str, Space, Str b; "" gives one empty Str.
    Inlines r;
    size_t start = 0;
    while (true) {
        size_t at = text.find(' ', start);
        if (!r.empty()) r.push_back(Sp());
        r.push_back(S(text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return r;
}
inline Block P(Inlines xs) { return Para{std::move(xs)}; }
inline Block Pl(Inlines xs) { return Plain{std::move(xs)}; }
// The string overloads go through W, so P("a b") is a Para of Str a, Space, Str b.
inline Block P(const std::string& words) { return P(W(words)); }
inline Block Pl(const std::string& words) { return Pl(W(words)); }
inline Block Bullets(std::vector<Blocks> items) { return BulletList{std::move(items)}; }
inline Block Ordered(int64_t start, ListNumberStyle st, ListNumberDelim d, std::vector<Blocks> items) {
    return OrderedList{ListAttributes{start, st, d}, std::move(items)};
}
inline Block Quote(Blocks bs) { return BlockQuote{std::move(bs)}; }
inline Block CodeB(std::string text, Attr a = {}) { return CodeBlock{std::move(a), std::move(text)}; }
inline Attr A(std::string id, std::vector<std::string> classes = {},
              std::vector<std::pair<std::string, std::string>> kv = {}) {
    return Attr{std::move(id), std::move(classes), std::move(kv)};
}
inline Cell C(Blocks bs) {
    Cell c;
    c.blocks = std::move(bs);
    return c;
}
// A cell built from words holds one Plain, the shape a tight cell has.
inline Cell C(const std::string& words) { return C(Blocks{Pl(words)}); }
inline Row R(std::vector<Cell> cells) { return Row{Attr{}, std::move(cells)}; }
inline ColSpec Col(Alignment a = Alignment::AlignDefault, std::optional<double> w = std::nullopt) {
    return ColSpec{a, ColWidth{w}};
}
inline Block Tbl(std::vector<ColSpec> cols, std::vector<Row> head, std::vector<Row> body,
                 Blocks caption = {}, std::vector<Row> foot = {}) {
    Table t;
    t.colspecs = std::move(cols);
    t.head.rows = std::move(head);
    // A TableBody is added only when body rows are given, so a table with no body rows has no
    // bodies at all rather than one empty body.
    if (!body.empty()) {
        TableBody b;
        b.body = std::move(body);
        t.bodies.push_back(std::move(b));
    }
    t.foot.rows = std::move(foot);
    // Caption blocks and foot rows default to empty, so most tables pass only columns, head and
    // body.
    t.caption.blocks = std::move(caption);
    return t;
}

inline std::string write(MarkdownWriterFlavour f, Blocks bs) {
    // Wraps the blocks in a document and picks the writer by flavour; the Notebook flavour uses
    // write_cell_markdown. A value outside the four cases falls through to an empty string.
    Pandoc doc = document_from_blocks(std::move(bs));
    switch (f) {
        case MarkdownWriterFlavour::CommonMark: return quillery::markdown::write_commonmark(doc);
        case MarkdownWriterFlavour::Gfm: return quillery::markdown::write_gfm(doc);
        case MarkdownWriterFlavour::Notebook: return quillery::markdown::write_cell_markdown(doc);
        case MarkdownWriterFlavour::Pandoc: return quillery::markdown::write_pandoc_markdown(doc);
    }
    return {};
}

}  // namespace mdtest
