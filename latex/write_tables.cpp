// The LaTeX writer: tables as longtable environments with booktabs rules.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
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

// The characters a line of row r's k-th cell is counted at, its columns
// `widths` points wide (`line` where they have none). The grid places a
// prefix of a row's cells; one it leaves out is written past the last
// column, counted at a narrow column's characters.
size_t cell_chars(const ast::CellGrid& grid, size_t r, size_t k, std::span<const double> widths, double line) {
    const auto placed = grid.cells(r);
    if (k >= placed.size()) return kCharsPerLine;
    return column_chars(spanned_width(widths, placed[k].column, placed[k].col_span, line));
}

// Whether the cells of the table `grid` places are set as blocks, their
// columns `widths` points wide (`line` where they have none): where one
// holds more than a paragraph, or a paragraph of line breaks, or one taller
// than a page in its column, which is cut into rows as block cells are.
bool table_needs_block_cells(const ast::CellGrid& grid, std::span<const double> widths, double line) {
    for (size_t r = 0; r < grid.rows(); ++r) {
        const auto& cells = grid.row(r).cells;
        for (size_t k = 0; k < cells.size(); ++k) {
            const ast::Cell& cell = cells[k];
            if (cell.blocks.size() > 1) return true;
            if (cell.blocks.size() != 1) continue;
            const ast::Inlines* in = simple_inlines(cell.blocks.front());
            if (!in || has_line_break(*in) || is_tall(cell.blocks, cell_chars(grid, r, k, widths, line))) return true;
        }
    }
    return false;
}

// A ColWidth is the fraction of the line width LaTeX gives the column; past
// ten line widths TeX's dimensions overflow ("Dimension too large"), so
// larger fractions are clamped, and negative or not-a-number ones are 0.
constexpr double kMaxWidthFraction = 10.0;

double clamped_width(double w) {
    if (!std::isfinite(w)) w = std::isinf(w) && w > 0 ? kMaxWidthFraction : 0;
    return std::clamp(w, 0.0, kMaxWidthFraction);
}

std::string width_text(double w) {
    w = clamped_width(w);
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

// Whether a head of block cells (the first `rows` of `grid`) may not fit
// on a page, by the estimate that cuts body cells: its rows' tallest cells,
// added up.
bool tall_head(const ast::CellGrid& grid, size_t rows, std::span<const double> widths, double line) {
    size_t lines = 0;
    for (size_t r = 0; r < rows; ++r) {
        const auto& cells = grid.row(r).cells;
        size_t tallest = 1;
        for (size_t k = 0; k < cells.size(); ++k) {
            const size_t per_line = cell_chars(grid, r, k, widths, line);
            tallest = std::max(tallest, estimated_lines(cells[k].blocks, kTallLines, per_line));
        }
        lines += tallest;
        if (lines > kTallLines) return true;
    }
    return false;
}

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
    if (!block_cells) {
        InCell in_cell(*this);
        // Where a link to the cell's identifier goes: its start.
        std::string text;
        label_target(&cell, cell.attr->identifier, text);
        return text + simple_cell_text(cell.blocks);
    }
    std::vector<std::string> pieces;
    latex_cell_pieces(cell, false, pieces);
    return std::move(pieces.front());
}

void LatexWriter::latex_cell_pieces(const ast::Cell& cell, bool split, std::vector<std::string>& pieces) {
    InCell in_cell(*this);
    // Block cells: a Plain or Para holding line breaks becomes a stack of
    // lines, every other block renders as itself. With `split`, a table
    // among the cell's blocks is cut into its rows: the first goes on with
    // the cell's text, each later one starts a piece of its own (the
    // cell's text in the next row of the table around it), and the blocks
    // after the table go on with the last.
    // A cell that may not fit on a page is cut between its blocks too,
    // each starting a piece of its own; a table among them counts as one
    // line, its rows being cut apart anyway.
    // Where a link to the cell's identifier goes: the start of its first
    // piece, once the pieces are cut.
    std::string label;
    label_target(&cell, cell.attr->identifier, label);
    pieces.assign(1, std::string());
    bool tall = false;
    if (split && cell.blocks.size() > 1) {
        size_t lines = 0;
        for (const ast::Block& b : cell.blocks) {
            lines += b.is<ast::Table>() ? 1 : estimated_lines({&b, 1}, kTallLines - lines, line_chars());
            if (lines > kTallLines) {
                tall = true;
                break;
            }
        }
    }
    bool first = true;
    std::vector<std::string> rows;
    for (const ast::Block& b : cell.blocks) {
        if (tall && !pieces.back().empty()) {
            pieces.emplace_back();
            first = true;
        }
        std::string& text = pieces.back();
        const size_t mark = text.size();
        if (!first) text += '\n';
        const size_t start = text.size();
        const ast::Inlines* in = simple_inlines(b);
        if (in && has_line_break(*in)) {
            // A stack of lines; with `split`, one for every run of lines
            // that may fit on a page.
            if (split) {
                std::vector<std::string> stacks;
                paragraph_pieces(*in, true, stacks);
                text += stacks.front();
                for (size_t k = 1; k < stacks.size(); ++k) rows.push_back(std::move(stacks[k]));
            } else {
                line_stack(break_lines(*in), text);
                text += '\n';
            }
        } else if (split && b.is<ast::Table>()) {
            Level level(depth_);
            if (too_deep()) {
                flat({&b, 1}, {}, text);
                text += '\n';
            } else {
                table_block(b.as<ast::Table>(), text, &rows);
            }
        } else if (split && b.is<ast::CodeBlock>()) {
            const size_t at = text.size();
            latex_block(b, 0, text);
            cut_code(text, at, rows);
        } else if (split && cuttable(b) && is_tall({&b, 1}, line_chars())) {
            // A list, a quote, a line block, a division or a figure taller
            // than a page: its first piece goes on with the cell's text.
            std::vector<std::string> cut;
            cut_block(b, 0, cut);
            text += cut.front();
            for (size_t k = 1; k < cut.size(); ++k) rows.push_back(std::move(cut[k]));
        } else {
            latex_block(b, 0, text);
        }
        // `text` is not used past here: the pieces may move as they grow.
        const bool cut = !rows.empty();
        for (std::string& row : rows) {
            std::string& before = pieces.back();
            while (!before.empty() && before.back() == '\n') before.pop_back();
            before += '\n';
            pieces.push_back(std::move(row));
        }
        rows.clear();
        std::string& last = pieces.back();
        const size_t floor = cut ? 0 : start;
        while (last.size() > floor && last.back() == '\n') last.pop_back();
        if (last.size() == floor) {
            last.resize(cut ? 0 : mark);
            if (!cut) continue;
        }
        last += '\n';
        first = false;
    }
    while (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
    pieces.front().insert(0, label);
    for (std::string& piece : pieces) {
        // Trimmed in place: a piece may hold the rows of tables many
        // levels deep, each level passing it on.
        const std::string_view kept = ast::trim_white_space(piece);
        const size_t lead = static_cast<size_t>(kept.data() - piece.data());
        piece.resize(lead + kept.size());
        piece.erase(0, lead);
        if (ends_with_verbatim(piece)) piece += '\n';
    }
}

size_t LatexWriter::written_columns(size_t end, size_t held, size_t n) {
    // The columns held from above are written whatever the padding left:
    // without them the cells after would move left.
    padding_left_ -= std::min(held, padding_left_);
    if (end >= n) return n;
    const size_t pad = std::min(n - end, padding_left_);
    padding_left_ -= pad;
    return end + pad;
}

void LatexWriter::span_entry(const ast::PlacedCell& c, std::string_view text, std::string& line) const {
    // The text was written under NoVerbatim where spans_argument holds.
    const bool columns = c.col_span > 1 && table_spans_;
    const bool rows = c.row_span > 1 && table_spans_ && table_spans_->multirow;
    if (columns) {
        line += "\\multicolumn{" + std::to_string(c.col_span) + "}{" + table_spans_->columns(c.column, c.col_span) + "}{";
    }
    if (rows) line += "\\multirow{" + std::to_string(c.row_span) + "}{*}{";
    line += text;
    if (rows) line += '}';
    if (columns) line += '}';
}

void LatexWriter::latex_table_row(std::span<const ast::PlacedCell> cells, size_t n, bool block_cells, bool split,
                                  std::string& out, std::vector<std::string>* lines) {
    size_t end = 0, own = 0;
    for (const ast::PlacedCell& c : cells) end = c.column + c.col_span, own += c.col_span;
    const size_t count = written_columns(end, end - own, n);
    if (block_cells && split) {
        // A cell holding a table is cut where that table's rows are: the
        // row becomes as many rows as its most cut cell has pieces, so
        // that pages may break between them. The rows after the first end
        // after their last piece; the empty cells before it count against
        // the padding, and once it is spent the pieces left of each cell
        // stay together in the last row written.
        std::vector<std::vector<std::string>> cut(cells.size());
        size_t height = 1;
        for (size_t i = 0; i < cut.size(); ++i) {
            InColumn column(*this, cells[i].column, cells[i].col_span);
            NoVerbatim argument(*this, spans_argument(cells[i]));
            latex_cell_pieces(*cells[i].cell, true, cut[i]);
            height = std::max(height, cut[i].size());
        }
        // last[r]: the last cell with a piece in row r.
        std::vector<size_t> last(height, 0);
        for (size_t i = 0; i < cut.size(); ++i) {
            for (size_t r = 1; r < cut[i].size(); ++r) last[r] = i;
        }
        size_t rows = 1;
        while (rows < height && cells[last[rows]].column <= padding_left_) padding_left_ -= cells[last[rows++]].column;
        for (auto& pieces : cut) {
            if (pieces.size() <= rows) continue;
            for (size_t r = rows; r < pieces.size(); ++r) {
                pieces[rows - 1] += '\n';
                pieces[rows - 1] += pieces[r];
            }
            pieces.resize(rows);
        }
        for (size_t r = 0; r < rows; ++r) {
            std::string line;
            size_t column = 0;
            auto next = [&] {
                if (column++) line += " & ";
            };
            const size_t written = r == 0 ? cut.size() : last[r] + 1;
            for (size_t i = 0; i < written; ++i) {
                while (column < cells[i].column) next();
                next();
                column += cells[i].col_span - 1;
                if (r >= cut[i].size()) {
                    if (cells[i].col_span > 1) span_entry(cells[i], "", line);
                    continue;
                }
                // The first piece of a row is taken over, not copied.
                if (line.empty() && cells[i].col_span == 1) line = std::move(cut[i][r]);
                else span_entry(cells[i], cut[i][r], line);
            }
            if (r == 0) {
                while (column < count) next();
            }
            line += " \\\\\n";
            if (lines) lines->push_back(std::move(line));
            else out += line;
        }
        return;
    }
    std::string line;
    size_t column = 0;
    auto next = [&] {
        if (column++) {
            line += " &";
            line += block_cells ? ' ' : MARK_SPACE;
        }
    };
    for (const ast::PlacedCell& c : cells) {
        while (column < c.column) next();
        next();
        column += c.col_span - 1;
        InColumn in_column(*this, c.column, c.col_span);
        NoVerbatim argument(*this, spans_argument(c));
        // \\multirow sets its text in a box, where a \\footnote's text is
        // lost: the marks stand there, the texts follow it.
        std::optional<ArgumentNotes> notes;
        const ast::Inlines* own = c.cell->blocks.size() == 1 ? simple_inlines(c.cell->blocks.front()) : nullptr;
        if (own && c.row_span > 1 && table_spans_ && table_spans_->multirow) notes.emplace(*this, *own, true);
        span_entry(c, latex_cell_blocks(*c.cell, block_cells), line);
        if (notes) notes->finish(line, false);
    }
    while (column < count) next();
    if (!block_cells) line = trimmed(line);
    line += " \\\\\n";
    if (lines) lines->push_back(std::move(line));
    else out += line;
}

void LatexWriter::table_block(const ast::Table& t, std::string& out, std::vector<std::string>* rows) {
    // Cells are trimmed, and their rows joined by space markers.
    const bool direct = word_space_ == ' ';
    set_direct_spaces(false);
    // Where a link to its identifier goes: its top.
    if (label_target(&t, t.attr.identifier, out)) out += "%\n";
    table(t, out, rows);
    set_direct_spaces(direct);
}

void LatexWriter::table(const ast::Table& t, std::string& out, std::vector<std::string>* rows) {
    const size_t n = std::max<size_t>(1, t.colspecs.size());
    // Each cell under its column. A row writes an empty cell for each
    // column that a cell of a row above holds before its last own cell;
    // where those would pass the padding left, cells take one row each.
    ast::CellGrid grid = ast::CellGrid::of_table(t, n);
    if (grid.held_before_ends() > padding_left_) grid = ast::CellGrid::of_table(t, n, false);
    const bool explicit_widths =
        std::any_of(t.colspecs.begin(), t.colspecs.end(), [](const ast::ColSpec& c) { return !c.width.is_default(); });
    // Columns without widths are as wide as their widest cells, but where
    // the table would run past its line (where pdflatex does not wrap it,
    // and what stands past the page's edge is lost) they take shares of
    // the line and wrap their cells.
    std::vector<double> shares;
    auto share = [&](size_t i) {
        const auto& c = t.colspecs[i];
        if (!shares.empty()) return shares[i];
        return c.width.is_default() ? (explicit_widths ? 0.0 : 1.0 / static_cast<double>(n)) : *c.width.value;
    };
    // The widths of the columns, in points, where they are set to widths
    // before the rows are written: the line of the blocks in their cells.
    std::vector<double> widths;
    auto set_widths = [&] {
        widths.clear();
        if (t.colspecs.empty()) return;
        const double room = std::max(0.0, line_width_ - kColumnGap * static_cast<double>(n - 1));
        for (size_t i = 0; i < n; ++i) widths.push_back(room * clamped_width(share(i)));
    };
    // Whether cells are blocks is decided at the widths block cells take;
    // where wrapped columns would be narrower than those, at theirs too.
    set_widths();
    bool block_cells = table_needs_block_cells(grid, widths, line_width_);
    if (!explicit_widths && !block_cells && !t.colspecs.empty()) {
        shares = wrapped_column_shares(grid, n, line_width_, highlight_);
        if (!shares.empty()) {
            set_widths();
            if (table_needs_block_cells(grid, widths, line_width_)) {
                block_cells = true;
                shares.clear();
                set_widths();
            }
        }
    }
    const bool wrapped = !shares.empty();
    if (!explicit_widths && !block_cells && !wrapped) widths.clear();
    struct Columns {
        LatexWriter& w;
        std::span<const double> outer;
        Columns(LatexWriter& writer, std::span<const double> own)
            : w(writer), outer(std::exchange(writer.column_widths_, own)) {}
        ~Columns() { w.column_widths_ = outer; }
    } columns(*this, widths);
    // Inside a cell, where longtable cannot go: a tabular, its caption's
    // blocks above it. A tabular is one box that cannot break across
    // pages: one in a cell's own blocks (`rows` given) is cut into one
    // tabular per row, each in a row of the table around it, and its
    // columns take fixed widths so that the pieces line up. Its rows are
    // cut where the tables in their cells are, at any depth, so that a
    // table of one row holding a cut table is cut too: whether it is cut
    // is known once its rows are written.
    const bool nested = in_cell_ > 0;
    const bool may_cut = nested && rows;
    auto column_layout = [&](bool cut) {
        std::string layout;
        if (t.colspecs.empty()) {
            layout += 'l';
        } else if (explicit_widths || block_cells || wrapped || cut) {
            const std::string gaps = std::to_string(2 * n - 2);
            for (size_t i = 0; i < t.colspecs.size(); ++i) {
                layout += "\n  >{";
                layout += align_macro(t.colspecs[i].alignment);
                layout += "\\arraybackslash}p{(\\linewidth - " + gaps + "\\tabcolsep) * \\real{" + width_text(share(i)) + "}}";
            }
        } else {
            for (const auto& c : t.colspecs) {
                layout += c.alignment == ast::Alignment::AlignRight ? 'r' : c.alignment == ast::Alignment::AlignCenter ? 'c' : 'l';
            }
        }
        return layout;
    };
    // A cell spanning columns is a \\multicolumn over them, set as they are
    // (the outer columns without their outer padding, as the table's own
    // column letters set them); one spanning rows a \\multirow where the
    // columns are letters, at the top level (a table in a cell may be cut
    // between its rows).
    const bool p_columns = !t.colspecs.empty() && (explicit_widths || block_cells || wrapped);
    TableSpans spans;
    spans.multirow = !p_columns && !nested;
    spans.columns = [&](size_t first, size_t count) {
        std::string letters = first == 0 ? "@{}" : "";
        const ast::Alignment a = first < t.colspecs.size() ? t.colspecs[first].alignment : ast::Alignment::AlignDefault;
        if (p_columns) {
            double sum = 0;
            for (size_t k = first; k < first + count; ++k) sum += clamped_width(share(k));
            letters += ">{";
            letters += align_macro(a);
            letters += "\\arraybackslash}p{(\\linewidth - " + std::to_string(2 * n - 2) + "\\tabcolsep) * \\real{" +
                    width_text(sum) + "} + " + std::to_string(2 * (count - 1)) + "\\tabcolsep}";
        } else {
            letters += a == ast::Alignment::AlignRight ? 'r' : a == ast::Alignment::AlignCenter ? 'c' : 'l';
        }
        if (first + count == n) letters += "@{}";
        return letters;
    };
    struct Spans {
        LatexWriter& w;
        const TableSpans* outer;
        Spans(LatexWriter& writer, const TableSpans* own) : w(writer), outer(std::exchange(writer.table_spans_, own)) {}
        ~Spans() { w.table_spans_ = outer; }
    } set_spans(*this, &spans);
    const bool captioned = !t.caption.blocks.empty();
    // A longtable keeps its caption and head in boxes, where a \\footnote's
    // text is lost: their notes are marks, their texts follow the table, or
    // the float around it, whose notes follow it already.
    std::vector<const ast::Note*> notes;
    std::vector<const ast::Note*>* const outer = argument_notes_;
    std::vector<const ast::Note*>& texts = outer ? *outer : notes;
    // A tabular's p column ends by setting, in its own box where they are
    // lost, the note texts longtable keeps for the row: the notes of a
    // table in a cell are marks, their texts after the tabular (in the cell
    // around it), those of each piece of a cut one after that piece.
    // cell_ends[r]: where the lines of body row r end, and how many notes
    // the head and the rows up to it marked.
    std::vector<const ast::Note*> cell_notes;
    std::vector<std::pair<size_t, size_t>> cell_ends;
    const bool cell_marks = nested && !outer && !in_note_;
    std::vector<const ast::Note*>* const row_notes = cell_marks ? &cell_notes : outer;
    auto cell_texts = [&](size_t from, size_t to, std::string& piece) {
        if (to > from) note_texts({cell_notes.begin() + from, cell_notes.begin() + to}, false, piece);
    };
    auto tabular = [&](bool cut) {
        std::string opening = "\\begin{tabular}[t]{@{}";
        opening += column_layout(cut);
        opening += "@{}}\n";
        return opening;
    };
    if (nested) {
        const size_t start = out.size();
        latex_blocks(t.caption.blocks, 0, out);
        if (out.size() != start) out += '\n';
        if (!may_cut) out += tabular(false);
    }
    // A longtable sets its head again on each page it reaches, and a
    // captioned one's head is written twice: the labels of the head stand
    // before the table, once.
    const size_t table_start = out.size();
    std::string head_labels;
    std::string* const outer_labels = head_labels_;
    if (!nested) {
        if (!captioned) out += "{\\def\\LTcaptype{none} % do not increment counter\n";
        out += "\\begin{longtable}[]{@{}" + column_layout(false) + "@{}}\n";
        if (captioned) {
            out += "\\caption{";
            caption_blocks(t.caption.blocks, texts, out);
            out += "}\\tabularnewline\n";
        }
    }
    std::string head = "\\toprule\\noalign{}\n";
    // The marks the head holds: inside a note they are the note's.
    const std::vector<const ast::Note*>* marks = in_note_ ? inner_notes_ : &texts;
    const size_t marks_before = marks ? marks->size() : 0;
    // A head that may not fit on a page cannot be set whole on each page
    // it is repeated on: its rows go first in the body instead, set once and
    // cut where they are tall, as body rows are, a rule below them.
    const bool head_in_body =
        block_cells && !t.head.rows.empty() && tall_head(grid, t.head.rows.size(), widths, line_width_);
    const size_t head_rows = head_in_body ? 0 : t.head.rows.size();
    if (!nested) head_labels_ = &head_labels;
    for (size_t r = 0; r < head_rows; ++r) {
        const auto cells = grid.cells(r);
        if (!explicit_widths) {
            // Head rows are not cut: a longtable repeats its head on every page.
            argument_notes_ = nested ? row_notes : &texts;
            latex_table_row(cells, n, block_cells, false, head, nullptr);
            argument_notes_ = outer;
            continue;
        }
        const size_t end = grid.end_column(r);
        size_t own = 0;
        for (const ast::PlacedCell& c : cells) own += c.col_span;
        const size_t count = written_columns(end, end - own, n);
        size_t column = 0;
        auto next = [&] {
            if (column++) head += " & ";
        };
        for (const ast::PlacedCell& c : cells) {
            while (column < c.column) next();
            next();
            column += c.col_span - 1;
            const std::string_view macro =
                c.column < t.colspecs.size() ? align_macro(t.colspecs[c.column].alignment) : "\\raggedright";
            std::string text = "\\begin{minipage}[b]{\\linewidth}";
            text += macro;
            text += '\n';
            ++in_cell_, ++no_float_;
            InColumn in_column(*this, c.column, c.col_span);
            // The cell's text is joined onto one line.
            NoVerbatim one_line(*this, true);
            label_target(c.cell, c.cell->attr->identifier, text);
            text += simple_cell_text(c.cell->blocks);
            --in_cell_, --no_float_;
            text += "\n\\end{minipage}";
            span_entry(c, text, head);
        }
        while (column < count) next();
        head += " \\\\\n";
    }
    head_labels_ = outer_labels;
    if (!head_labels.empty()) out.insert(table_start, head_labels + "%\n");
    if (head_rows > 0) head += "\\midrule\\noalign{}\n";
    if (!may_cut) out += head;
    if (!nested) {
        if (captioned) {
            out += "\\endfirsthead\n";
            // The head is set twice, once for the first page and once for
            // the others: its marks take the same numbers in both.
            const size_t head_marks = marks ? marks->size() - marks_before : 0;
            if (head_marks > 0) out += "\\noalign{\\addtocounter{footnote}{-" + std::to_string(head_marks) + "}}\n";
            out += head;
        }
        out += "\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n";
    }
    std::vector<std::string> lines;
    std::vector<std::string>* own = may_cut ? &lines : nullptr;
    // Where texts follow the table, those of the rows' notes follow too,
    // so that each text is numbered as its mark.
    if (!notes.empty()) argument_notes_ = &notes;
    if (nested) argument_notes_ = row_notes;
    for (size_t r = head_rows; r < grid.rows(); ++r) {
        latex_table_row(grid.cells(r), n, block_cells, true, out, own);
        if (cell_marks) cell_ends.emplace_back(lines.size(), cell_notes.size());
        if (!head_in_body || r + 1 != t.head.rows.size()) continue;
        constexpr std::string_view rule = "\\midrule\\noalign{}\n";
        if (own) own->back() += rule;
        else out += rule;
    }
    argument_notes_ = outer;
    if (nested) {
        constexpr std::string_view end = "\\bottomrule\\noalign{}\n\\end{tabular}\n";
        if (!may_cut) {
            out += end;
            cell_texts(0, cell_notes.size(), out);
            return;
        }
        const bool cut = lines.size() > 1;
        const std::string opening = tabular(cut);
        out += opening;
        out += head;
        if (!cut) {
            if (!lines.empty()) out += lines.front();
            out += end;
            cell_texts(0, cell_notes.size(), out);
            return;
        }
        // The first row goes on with the head, each later one is a tabular
        // of its own, the last closing with the rule. Each tabular repeats
        // the n column specifications, counted against the padding: once
        // it is spent, the rows left go on in the last tabular.
        out += lines.front();
        std::string* piece = &out;
        size_t row = 0, texted = 0;
        for (size_t i = 1; i < lines.size(); ++i) {
            if (padding_left_ >= n) {
                padding_left_ -= n;
                *piece += "\\end{tabular}\n";
                // The texts of the rows whose lines all stand above.
                size_t marked = texted;
                while (row < cell_ends.size() && cell_ends[row].first <= i) marked = cell_ends[row++].second;
                cell_texts(texted, marked, *piece);
                texted = marked;
                rows->push_back(opening);
                piece = &rows->back();
            }
            *piece += lines[i];
        }
        *piece += end;
        cell_texts(texted, cell_notes.size(), *piece);
        return;
    }
    out += "\\end{longtable}\n";
    if (!captioned) out += "}\n";
    caption_notes(notes, out);
}

}  // namespace detail
}  // namespace quillery::latex
