// The LaTeX writer: tables as longtable environments with booktabs rules.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "latex/latex.hpp"
#include "latex/writer.hpp"

namespace quillery::latex {
namespace detail {
namespace {

std::string_view align_macro(ast::Alignment a) {
    switch (a) {
        case ast::Alignment::AlignRight: return "\\raggedleft";
        case ast::Alignment::AlignCenter: return "\\centering";
        default: return "\\raggedright";
    }
}

const ast::Inlines* simple_inlines(const ast::Block& b) {
    if (const auto* p = b.get_if<ast::Plain>()) return &p->content;
    if (const auto* q = b.get_if<ast::Para>()) return &q->content;
    return nullptr;
}

bool has_line_break(const ast::Inlines& list) {
    return std::any_of(list.begin(), list.end(), [](const ast::Inline& i) { return i.is<ast::LineBreak>(); });
}

template <class F>
void for_each_row(const ast::Table& t, F&& f) {
    for (const auto& r : t.head.rows) f(r);
    for (const auto& body : t.bodies) {
        for (const auto& r : body.head) f(r);
        for (const auto& r : body.body) f(r);
    }
    for (const auto& r : t.foot.rows) f(r);
}

bool table_needs_block_cells(const ast::Table& t) {
    bool needs = false;
    for_each_row(t, [&](const ast::Row& row) {
        for (const auto& cell : row.cells) {
            if (cell.blocks.size() > 1) needs = true;
            else if (cell.blocks.size() == 1) {
                const ast::Inlines* in = simple_inlines(cell.blocks.front());
                if (!in || has_line_break(*in)) needs = true;
            }
        }
    });
    return needs;
}

// A ColWidth is the fraction of the line width LaTeX gives the column; past
// ten line widths TeX's dimensions overflow ("Dimension too large"), so
// larger fractions are clamped, and negative or not-a-number ones are 0.
constexpr double kMaxWidthFraction = 10.0;

std::string width_text(double w) {
    if (!std::isfinite(w)) w = std::isinf(w) && w > 0 ? kMaxWidthFraction : 0;
    w = std::clamp(w, 0.0, kMaxWidthFraction);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", w);
    std::string s = buf;
    if (s == "-0.0000") s = "0.0000";
    return s;
}

void replace_newlines_with_marks(std::string& s) {
    for (char& ch : s) {
        if (ch == '\n') ch = MARK_SPACE;
    }
}

std::string trimmed(std::string_view s) { return std::string(ast::trim_white_space(s)); }

}  // namespace

std::string LatexWriter::simple_cell_text(const ast::Blocks& list) {
    std::string text;
    for (const ast::Block& b : list) {
        if (const ast::Inlines* in = simple_inlines(b)) latex_inline(*in, text);
        else latex_block(b, 0, text);
    }
    replace_newlines_with_marks(text);
    return trimmed(text);
}

std::string LatexWriter::latex_cell_blocks(const ast::Cell& cell, bool block_cells) {
    struct InCell {
        LatexWriter& w;
        explicit InCell(LatexWriter& writer) : w(writer) { ++w.in_cell_, ++w.no_float_; }
        ~InCell() { --w.in_cell_, --w.no_float_; }
    } in_cell(*this);
    if (!block_cells) return simple_cell_text(cell.blocks);
    // Block cells: a Plain or Para holding line breaks becomes a stack of
    // lines, every other block renders as itself.
    std::string text;
    bool first = true;
    for (const ast::Block& b : cell.blocks) {
        const size_t mark = text.size();
        if (!first) text += '\n';
        const size_t start = text.size();
        const ast::Inlines* in = simple_inlines(b);
        if (in && has_line_break(*in)) {
            std::vector<std::span<const ast::Inline>> pieces;
            size_t from = 0;
            for (size_t i = 0; i < in->size(); ++i) {
                if ((*in)[i].is<ast::LineBreak>()) {
                    pieces.push_back(std::span<const ast::Inline>(*in).subspan(from, i - from));
                    from = i + 1;
                }
            }
            pieces.push_back(std::span<const ast::Inline>(*in).subspan(from));
            if (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
            if (pieces.size() == 1) {
                latex_inline(pieces.front(), text);
            } else {
                text += "\\vtop{";
                for (const auto& p : pieces) {
                    text += "\\hbox{\\strut ";
                    latex_inline(p, text);
                    text += '}';
                }
                text += '}';
            }
            text += '\n';
        } else {
            latex_block(b, 0, text);
        }
        while (text.size() > start && text.back() == '\n') text.pop_back();
        if (text.size() == start) {
            text.resize(mark);
            continue;
        }
        text += '\n';
        first = false;
    }
    std::string result = trimmed(text);
    if (ends_with_verbatim(result)) result += '\n';
    return result;
}

size_t LatexWriter::written_cells(size_t own, size_t n) {
    if (own >= n) return n;
    const size_t pad = std::min(n - own, padding_left_);
    padding_left_ -= pad;
    return own + pad;
}

void LatexWriter::latex_table_row(const std::vector<ast::Cell>& cells, size_t n, bool block_cells, std::string& out) {
    std::string line;
    const size_t count = written_cells(cells.size(), n);
    for (size_t i = 0; i < count; ++i) {
        if (i) {
            line += " &";
            line += block_cells ? ' ' : MARK_SPACE;
        }
        if (i < cells.size()) line += latex_cell_blocks(cells[i], block_cells);
    }
    out += block_cells ? line : trimmed(line);
    out += " \\\\\n";
}

void LatexWriter::table(const ast::Table& t, std::string& out) {
    const size_t n = std::max<size_t>(1, t.colspecs.size());
    const bool block_cells = table_needs_block_cells(t);
    const bool explicit_widths =
        std::any_of(t.colspecs.begin(), t.colspecs.end(), [](const ast::ColSpec& c) { return !c.width.is_default(); });
    std::string column_layout;
    if (t.colspecs.empty()) {
        column_layout = "l";
    } else if (explicit_widths || block_cells) {
        const std::string gaps = std::to_string(2 * n - 2);
        for (size_t i = 0; i < t.colspecs.size(); ++i) {
            const auto& c = t.colspecs[i];
            const double w = c.width.is_default() ? (explicit_widths ? 0.0 : 1.0 / static_cast<double>(n)) : *c.width.value;
            column_layout += "\n  >{";
            column_layout += align_macro(c.alignment);
            column_layout += "\\arraybackslash}p{(\\linewidth - " + gaps + "\\tabcolsep) * \\real{" + width_text(w) + "}}";
        }
    } else {
        for (const auto& c : t.colspecs) {
            column_layout += c.alignment == ast::Alignment::AlignRight ? 'r' : c.alignment == ast::Alignment::AlignCenter ? 'c' : 'l';
        }
    }
    const bool captioned = !t.caption.blocks.empty();
    // Inside a cell, where longtable cannot go: a tabular, its caption's
    // blocks above it.
    const bool nested = in_cell_ > 0;
    std::vector<const ast::Note*> notes;
    if (nested) {
        const size_t start = out.size();
        latex_blocks(t.caption.blocks, 0, out);
        if (out.size() != start) out += '\n';
        out += "\\begin{tabular}[t]{@{}" + column_layout + "@{}}\n";
    } else {
        if (!captioned) out += "{\\def\\LTcaptype{none} % do not increment counter\n";
        out += "\\begin{longtable}[]{@{}" + column_layout + "@{}}\n";
        if (captioned) {
            out += "\\caption{";
            caption_blocks(t.caption.blocks, notes, out);
            out += "}\\tabularnewline\n";
        }
    }
    std::string head = "\\toprule\\noalign{}\n";
    for (const auto& row : t.head.rows) {
        if (!explicit_widths) {
            latex_table_row(row.cells, n, block_cells, head);
            continue;
        }
        const size_t count = written_cells(row.cells.size(), n);
        for (size_t i = 0; i < count; ++i) {
            if (i) head += " & ";
            if (i >= row.cells.size()) continue;
            const std::string_view macro = i < t.colspecs.size() ? align_macro(t.colspecs[i].alignment) : "\\raggedright";
            head += "\\begin{minipage}[b]{\\linewidth}";
            head += macro;
            head += '\n';
            ++in_cell_, ++no_float_;
            head += simple_cell_text(row.cells[i].blocks);
            --in_cell_, --no_float_;
            head += "\n\\end{minipage}";
        }
        head += " \\\\\n";
    }
    if (!t.head.rows.empty()) head += "\\midrule\\noalign{}\n";
    out += head;
    if (!nested) {
        if (captioned) {
            out += "\\endfirsthead\n";
            out += head;
        }
        out += "\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n";
    }
    for (const auto& body : t.bodies) {
        for (const auto& row : body.head) latex_table_row(row.cells, n, block_cells, out);
        for (const auto& row : body.body) latex_table_row(row.cells, n, block_cells, out);
    }
    for (const auto& row : t.foot.rows) latex_table_row(row.cells, n, block_cells, out);
    if (nested) {
        out += "\\bottomrule\\noalign{}\n\\end{tabular}\n";
        return;
    }
    out += "\\end{longtable}\n";
    if (!captioned) out += "}\n";
    caption_notes(notes, out);
}

}  // namespace detail
}  // namespace quillery::latex
