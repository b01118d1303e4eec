// Tables: GFM pipe tables and the `markdown` dialect's simple, multiline and grid tables.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "ast/table_grid.hpp"
#include "markdown/write/write_internal.hpp"

namespace quillery::markdown::mdw {

// A text table writes every row at the full width: rows with fewer cells
// than columns are padded. Past this many padded cells, plus
// kPaddedCellsPerCell per cell written, the table is written as HTML so that
// a few wide spans cannot make the output huge.
constexpr uint64_t kPaddedCellsFloor = 4096;
// Worked numbers: 100 rows of 50 columns holding 200 cells need 4800 padded cells against an
// allowance of 4096 + 4 × 200 = 4896, so they stay text; at 60 columns the 5800 padded cells
// exceed it.
constexpr uint64_t kPaddedCellsPerCell = 4;

namespace {

using namespace ast;

// Rows after the head: every body's head and body rows, then the foot.
template <class F>
void for_each_rest_row(const Table& t, F&& f) {
    // Bodies are visited in table order, so written rows keep that order; the table head is not
    // visited here, and each caller places the head rows itself.
    for (const TableBody& b : t.bodies) {
        for (const Row& r : b.head) f(r);
        for (const Row& r : b.body) f(r);
    }
    for (const Row& r : t.foot.rows) f(r);
}

// A cell with no blocks counts as text too, so empty cells never rule out the pipe or simple
// forms; two paragraphs in one cell do.
bool is_single_text_cell(const Cell& c) {
    return c.blocks.empty() || (c.blocks.size() == 1 && (c.blocks[0].is<Plain>() || c.blocks[0].is<Para>()));
}

// Only looks at whether some cell has blocks: a cell holding an empty Plain still counts as
// content.
bool row_has_content(const Row& r) {
    for (const Cell& c : r.cells)
        if (!c.blocks.empty()) return true;
    return false;
}

// Empty texts added after a cell spanning columns, kept within the row's
// written width.
size_t span_fill(const Cell& c, size_t have, size_t max_cells) {
    // `have` already counts the spanning cell itself. Example: col_span 3 with have 2 and
    // max_cells 4 gives 2 empty texts; with have 3 only 1 fits, and with have 4 none.
    if (c.col_span <= 1 || have >= max_cells) return 0;
    uint64_t extra = static_cast<uint64_t>(c.col_span) - 1;
    return static_cast<size_t>(std::min<uint64_t>(extra, max_cells - have));
}

// Whitespace is judged per decoded character from both ends, so a multi-byte space character is
// removed whole rather than byte by byte.
std::string_view trim_ws(std::string_view t) {
    while (!t.empty()) {
        size_t i = 0;
        char32_t c = next_char(t, i);
        if (!is_ws_char(c)) break;
        t.remove_prefix(i);
    }
    while (!t.empty()) {
        size_t i = t.size() - 1;
        while (i > 0 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
        size_t j = i;
        if (!is_ws_char(next_char(t, j))) break;
        t = t.substr(0, i);
    }
    return t;
}

// The caption line shared by the `markdown` dialect's tables.
void write_table_caption(Settings& s, std::string& out, const Table& t, std::string_view prefix,
                         std::string_view lead) {
    // No caption writes nothing, not even the separating blank line.
    if (t.caption.blocks.empty()) return;
    write_prefixed_line(out, prefix, "");
    std::string text;
    // The caption is written with no prefix into a text of its own so it can be trimmed and joined
    // to the lead before the prefix is added.
    write_md_block_list(s, text, t.caption.blocks, "");
    std::string line(lead);
    line.append(trim_ws(text));
    write_prefixed_line(out, prefix, line);
}

void pad(std::string& out, size_t n) { out.append(n, ' '); }

// Example: fraction 0.25 of 70 columns floors to 17.
size_t saturating_width(double fraction, size_t avail) {
    double v = std::floor(fraction * static_cast<double>(avail));
    if (!(v > 0)) return 0;  // negative and NaN
    // Doubles at or past 2^64 clamp to SIZE_MAX; converting them to size_t would be undefined.
    if (v >= 18446744073709551615.0) return SIZE_MAX;
    return static_cast<size_t>(v);
}

// Always returns at least one piece: "" gives {""}, "a\nb" gives {"a", "b"}, and "a\n" gives {"a",
// ""}, so callers strip trailing line feeds first.
std::vector<std::string_view> split_lines(std::string_view t) {
    std::vector<std::string_view> r;
    size_t start = 0;
    while (true) {
        size_t at = t.find('\n', start);
        r.push_back(t.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return r;
}

}  // namespace

bool pads_within_allowance(const Table& t, size_t columns) {
    uint64_t rows = 0, cells = 0;
    for_each_row(t, [&](const Row& r) {
        ++rows;
        cells += r.cells.size();
    });
    // Rows may hold more cells than columns, so the first test keeps the subtraction from
    // wrapping.
    uint64_t full = rows * columns;
    return full <= cells || full - cells <= kPaddedCellsFloor + kPaddedCellsPerCell * cells;
}

// ---------------------------------------------------------------- pipe tables

bool fits_pipe_table(const Table& t) {
    // Spans are not checked here: render_row_cells pads them out with empty cells.
    bool fits = true;
    for_each_row(t, [&](const Row& r) {
        for (const Cell& c : r.cells) fits = fits && is_single_text_cell(c);
    });
    return fits;
}

// Each cell's blocks are written with no prefix, trailing line feeds dropped, empty results
// skipped and the rest joined by one space, so a cell always renders as a single line.
std::vector<std::string> render_row_cells(Settings& s, const Row& row, bool escape_pipes, size_t max_cells) {
    std::vector<std::string> result;
    for (const Cell& c : row.cells) {
        // Cells past the written columns are not rendered (their notes would
        // get numbers that appear nowhere).
        if (result.size() >= max_cells) break;
        std::string joined;
        for (const Block& b : c.blocks) {
            std::string text;
            write_md_block(s, text, b, "", BlockContext{});
            std::string_view tv = text;
            while (!tv.empty() && tv.back() == '\n') tv.remove_suffix(1);
            if (tv.empty()) continue;
            if (!joined.empty()) joined.push_back(' ');
            joined.append(tv);
        }
        std::string cell;
        cell.reserve(joined.size());
        size_t backslashes = 0;
        for (char ch : joined) {
            // A pipe row must stay on one line, so line feeds and the kBreak mark become spaces.
            if (ch == '\n' || ch == kBreak) {
                cell.push_back(' ');
            } else if (ch == '|' && escape_pipes && backslashes % 2 == 0) {
                cell.append("\\|");
            } else {
                cell.push_back(ch);
            }
            // The run counts only backslashes directly before the current character; any other
            // character resets it.
            backslashes = ch == '\\' ? backslashes + 1 : 0;
        }
        result.push_back(std::move(cell));
        size_t fill = span_fill(c, result.size(), max_cells);
        result.insert(result.end(), fill, std::string());
    }
    return result;
}

void write_pipe_table(Settings& s, std::string& out, const Table& t, Cols cols, std::string_view prefix) {
    const size_t n = cols.size();
    if (n == 0) return;
    std::vector<std::vector<std::string>> rows;
    if (t.head.rows.empty()) rows.emplace_back();
    for (const Row& r : t.head.rows) rows.push_back(render_row_cells(s, r, true, n));
    for_each_rest_row(t, [&](const Row& r) { rows.push_back(render_row_cells(s, r, true, n)); });

    std::vector<std::vector<size_t>> counts(rows.size());
    // The minimum of 3 keeps at least three dashes in each delimiter cell, e.g. ":---:" for a
    // centred empty column.
    std::vector<size_t> widths(n, 3);
    for (size_t r = 0; r < rows.size(); ++r) {
        for (const std::string& cell : rows[r]) counts[r].push_back(char_count(cell));
        for (size_t j = 0; j < rows[r].size() && j < n; ++j) widths[j] = std::max(widths[j], counts[r][j]);
    }
    std::string line;
    for (size_t r = 0; r < rows.size(); ++r) {
        line.assign("|");
        for (size_t j = 0; j < n; ++j) {
            std::string_view cell = j < rows[r].size() ? std::string_view(rows[r][j]) : std::string_view();
            size_t count = j < rows[r].size() ? counts[r][j] : 0;
            // Right alignment puts all the slack on the left and centring puts the smaller half
            // there: width 7 and 2 characters centred give 2 spaces before and 3 after.
            size_t space = widths[j] > count ? widths[j] - count : 0;
            size_t left = 0;
            Alignment a = cols[j].alignment;
            if (a == Alignment::AlignRight) left = space;
            else if (a == Alignment::AlignCenter) left = space / 2;
            line.push_back(' ');
            pad(line, left);
            line.append(cell);
            pad(line, space - left);
            line.append(" |");
        }
        write_prefixed_line(out, prefix, line);
        // Each delimiter cell is w + 2 characters wide, the same as " cell " above it, so the
        // pipes line up; a colon takes the place of one dash on its aligned side.
        if (r == 0) {
            line.assign("|");
            for (size_t j = 0; j < n; ++j) {
                if (j) line.push_back('|');
                size_t w = widths[j];
                switch (cols[j].alignment) {
                    case Alignment::AlignLeft: line.push_back(':'); line.append(w + 1, '-'); break;
                    case Alignment::AlignRight: line.append(w + 1, '-'); line.push_back(':'); break;
                    case Alignment::AlignCenter: line.push_back(':'); line.append(w, '-'); line.push_back(':'); break;
                    case Alignment::AlignDefault: line.append(w + 2, '-'); break;
                }
            }
            line.push_back('|');
            write_prefixed_line(out, prefix, line);
        }
    }
    // A pipe table's caption is written as ordinary blocks after a blank line, not with a lead
    // like the other dialects.
    if (!t.caption.blocks.empty()) {
        write_prefixed_line(out, prefix, "");
        write_md_block_list(s, out, t.caption.blocks, prefix);
    }
}

// -------------------------------------------------------------- simple tables

bool fits_simple_table(const Table& t) {
    bool fits = true;
    for_each_row(t, [&](const Row& r) {
        for (const Cell& c : r.cells)
            fits = fits && c.row_span <= 1 && c.col_span <= 1 && is_single_text_cell(c);
    });
    return fits;
}

// A multiline table needs at least one explicit column width on top of the simple-table
// conditions.
bool fits_multiline_table(const Table& t, Cols cols) {
    if (cols.empty()) return false;
    bool explicit_width = false;
    for (const ColSpec& c : cols) explicit_width = explicit_width || !c.width.is_default();
    return explicit_width && fits_simple_table(t);
}

// Grid tables accept any cell content, but not spans or a table without columns.
bool fits_grid_table(const Table& t, Cols cols) { return !cols.empty() && !table_has_spans(t); }

void write_simple_table(Settings& s, std::string& out, const Table& t, Cols cols, std::string_view prefix,
                        BlockContext ctx) {
    const size_t n = cols.size();
    // Under these context flags a prefixed blank line is written before the table.
    if (ctx.first_under_prefix || ctx.opening == 1) {
        out.append(prefix);
        out.push_back('\n');
    }
    std::vector<std::string> header;
    bool has_header = false;
    if (!t.head.rows.empty()) {
        // Only the first head row can be the header; later head rows are written as body rows, and
        // a header whose cells all render empty is left out.
        header = render_row_cells(s, t.head.rows[0], false, n);
        for (const std::string& h : header) has_header = has_header || !h.empty();
    }
    std::vector<std::vector<std::string>> body;
    for (size_t i = 1; i < t.head.rows.size(); ++i) body.push_back(render_row_cells(s, t.head.rows[i], false, n));
    for_each_rest_row(t, [&](const Row& r) { body.push_back(render_row_cells(s, r, false, n)); });

    std::vector<size_t> widths(n, 0);
    auto measure = [&](const std::vector<std::string>& row) {
        for (size_t i = 0; i < row.size() && i < n; ++i) widths[i] = std::max(widths[i], char_count(row[i]));
    };
    measure(header);
    for (const auto& r : body) measure(r);
    // Two columns of slack per column: a widest text "abc" gives a rule of five dashes.
    for (size_t& w : widths) w += 2;

    auto row_line = [&](const std::vector<std::string>& row) {
        std::string line = "  ";
        for (size_t i = 0; i < n; ++i) {
            if (i) line.push_back(' ');
            std::string_view text = i < row.size() ? std::string_view(row[i]) : std::string_view();
            size_t count = char_count(text);
            size_t d = widths[i] > count ? widths[i] - count : 0;
            size_t before = 0;
            Alignment a = cols[i].alignment;
            if (a == Alignment::AlignRight) before = d;
            else if (a == Alignment::AlignCenter) before = d / 2;
            pad(line, before);
            line.append(text);
            // The last column is not padded after its text, so lines carry no trailing spaces.
            if (i + 1 < n) pad(line, d - before);
        }
        return line;
    };
    // Rule segments are separated by single spaces like the cells in row_line, so each dash run
    // sits under its column.
    std::string rule = "  ";
    for (size_t i = 0; i < n; ++i) {
        if (i) rule.push_back(' ');
        rule.append(widths[i], '-');
    }
    if (has_header) write_prefixed_line(out, prefix, row_line(header));
    write_prefixed_line(out, prefix, rule);
    for (const auto& r : body) write_prefixed_line(out, prefix, row_line(r));
    // A table without a header line closes with a second rule instead.
    if (!has_header) write_prefixed_line(out, prefix, rule);
    write_table_caption(s, out, t, prefix, "  : ");
}

// ----------------------------------------------------------- multiline tables

namespace {

std::vector<std::string> multiline_cell_texts(Settings& s, const Row& row, size_t max_cells) {
    std::vector<std::string> r;
    for (const Cell& c : row.cells) {
        if (r.size() >= max_cells) break;
        std::string text;
        // Only a cell of exactly one Plain or Para gives text; any other cell is written as an
        // empty text.
        if (c.blocks.size() == 1) {
            const Inlines* xs = nullptr;
            if (auto* p = c.blocks[0].get_if<Plain>()) xs = &p->content;
            else if (auto* p = c.blocks[0].get_if<Para>()) xs = &p->content;
            if (xs) text = write_md_inlines(s, *xs);
        }
        // A line feed inside a cell would break the row apart: it becomes a
        // place where the cell's line may break.
        for (char& ch : text)
            if (ch == '\n') ch = kBreak;
        r.push_back(std::move(text));
        size_t fill = span_fill(c, r.size(), max_cells);
        r.insert(r.end(), fill, std::string());
    }
    return r;
}

}  // namespace

void write_multiline_table(Settings& s, std::string& out, const Table& t, Cols cols, std::string_view prefix) {
    const size_t n = cols.size();
    const size_t C = s.table_columns;
    // A is the width left after one separating space between columns: 72 table columns and 3
    // columns leave 70, so a 0.5 width becomes 35.
    const size_t A = C >= n - 1 ? C - (n - 1) : 0;
    // The flag stays set on the state; a grid cell whose writing sets it is never reused from its
    // measuring pass.
    s.fixed_widths = true;
    // Measured, a table takes the widths of its text alone: the width it is
    // measured at is not the one it is written at.
    const bool measuring = s.measuring();
    std::vector<size_t> widths(n, 0);
    // While measuring, widths stay 0 here and are raised to the longest text plus 2 below.
    for (size_t i = 0; i < n && !measuring; ++i)
        if (!cols[i].width.is_default()) widths[i] = saturating_width(*cols[i].width.value, A);

    // The header is the first head row with content; every other head row
    // is a body row, so no row is written twice.
    size_t header_row = t.head.rows.size();
    // header_row stays at the row count when no head row has content, which means no header.
    for (size_t i = 0; i < t.head.rows.size(); ++i) {
        if (row_has_content(t.head.rows[i])) { header_row = i; break; }
    }
    const bool has_header = header_row < t.head.rows.size();
    std::vector<std::string> header;
    if (has_header) header = multiline_cell_texts(s, t.head.rows[header_row], n);
    std::vector<std::vector<std::string>> body;
    for (size_t i = 0; i < t.head.rows.size(); ++i)
        if (i != header_row) body.push_back(multiline_cell_texts(s, t.head.rows[i], n));
    for_each_rest_row(t, [&](const Row& r) { body.push_back(multiline_cell_texts(s, r, n)); });

    if (!s.wrap_width || measuring) {
        std::vector<size_t> longest(n, 0);
        auto measure = [&](const std::vector<std::string>& row) {
            for (size_t i = 0; i < row.size() && i < n; ++i) longest[i] = std::max(longest[i], char_count(row[i]));
        };
        measure(header);
        for (const auto& r : body) measure(r);
        for (size_t i = 0; i < n; ++i) widths[i] = std::max(widths[i], longest[i] + 2);
    }

    // The full rule spans every column plus the n - 1 separating spaces: widths 10 and 8 give "  "
    // and 19 dashes.
    size_t total = n - 1;
    for (size_t w : widths) total += w;
    const std::string full_rule = "  " + std::string(total, '-');
    std::string col_rule = "  ";
    for (size_t i = 0; i < n; ++i) {
        if (i) col_rule.push_back(' ');
        col_rule.append(widths[i], '-');
    }
    // Each cell is filled to its column width; the row is as tall as its tallest cell (at least
    // one line), and shorter cells leave blank space below.
    auto row_lines = [&](const std::vector<std::string>& row) {
        std::vector<std::vector<std::string>> cells(n);
        size_t height = 1;
        for (size_t i = 0; i < n; ++i) {
            if (i < row.size()) cells[i] = fill_md_lines(row[i], widths[i]);
            height = std::max(height, cells[i].size());
        }
        for (size_t k = 0; k < height; ++k) {
            std::string line = "  ";
            for (size_t i = 0; i < n; ++i) {
                if (i) line.push_back(' ');
                std::string_view l = k < cells[i].size() ? std::string_view(cells[i][k]) : std::string_view();
                line.append(l);
                size_t c = char_count(l);
                if (i + 1 < n && c < widths[i]) pad(line, widths[i] - c);
            }
            write_prefixed_line(out, prefix, line);
        }
    };
    // With a header the full rule opens the table and the column rule closes the header; without
    // one the column rule opens it.
    if (has_header) {
        write_prefixed_line(out, prefix, full_rule);
        row_lines(header);
        write_prefixed_line(out, prefix, col_rule);
    } else {
        write_prefixed_line(out, prefix, col_rule);
    }
    for (size_t r = 0; r < body.size(); ++r) {
        // Body rows are separated by blank lines, since a row may span several lines.
        if (r) write_prefixed_line(out, prefix, "");
        row_lines(body[r]);
    }
    if (body.size() == 1) write_prefixed_line(out, prefix, "");
    // The closing rule matches the opening one: full with a header, per column without.
    write_prefixed_line(out, prefix, has_header ? full_rule : col_rule);
    write_table_caption(s, out, t, prefix, "  : ");
}

// ---------------------------------------------------------------- grid tables

namespace {

using Lines = std::vector<std::string>;
using CellLines = std::vector<Lines>;

// Stripping trailing line feeds keeps split_lines from adding an empty last line; an empty text
// still yields one empty line.
Lines split_cell_text(std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    Lines lines;
    for (std::string_view l : split_lines(text)) lines.emplace_back(l);
    return lines;
}

// A cell's blocks written into a text of their own at a wrap width (which
// is also the width tables inside it divide among their columns), or
// unfilled (kMeasureWidth, the table columns left as they are).
Lines cell_lines(Settings& s, const Cell& cell, size_t wrap) {
    // Wrap width and table columns are saved and put back, so a cell written at its own width
    // leaves the outer settings as they were.
    const auto saved_wrap = s.wrap_width;
    const size_t saved_cols = s.table_columns;
    s.wrap_width = wrap;
    if (wrap != kMeasureWidth) s.table_columns = wrap;
    std::string text;
    write_md_block_list(s, text, cell.blocks, "");
    s.wrap_width = saved_wrap;
    s.table_columns = saved_cols;
    return split_cell_text(text);
}

// A cell written unfilled in the measuring pass, kept for the writing pass:
// its lines, and what writing them did to the state (the notes met are
// held apart until the text is used).
struct MeasuredCell {
    // The cell's lines as written unfilled.
    Lines lines;
    // The state snapshots before and after writing the cell, and its widest line in characters.
    CellMeasure m;
    // Whether writing the cell set fixed_widths; such a cell's text depends on widths, so it is
    // rewritten rather than reused.
    bool fixed_widths = false;
    // Notes met while writing the cell, taken out of the state so the measuring pass adds none.
    std::vector<Blocks> notes;
};

// Writes one cell unfilled; `keep` receives its text and effects.
CellMeasure measure_cell(Settings& s, const Cell& cell, MeasuredCell* keep) {
    // fixed_widths is cleared first so it shows whether this cell alone sets it; afterwards the
    // outer flag is ORed back in.
    CellMeasure m;
    m.in = s.snap();
    const size_t notes = s.collected_notes.size();
    const bool fixed = s.fixed_widths;
    s.fixed_widths = false;
    Lines lines = cell_lines(s, cell, kMeasureWidth);
    for (const std::string& l : lines) m.widest = std::max(m.widest, char_count(l));
    m.out = s.snap();
    if (keep) {
        keep->fixed_widths = s.fixed_widths;
        // Moves only the notes appended since the count taken above, in their order.
        keep->notes.assign(std::make_move_iterator(s.collected_notes.begin() + static_cast<std::ptrdiff_t>(notes)),
                           std::make_move_iterator(s.collected_notes.end()));
        keep->lines = std::move(lines);
        keep->m = m;
    }
    // Drops the cell's notes from the state; without `keep` they are discarded and come back when
    // the cell is written for real.
    s.collected_notes.resize(notes);
    s.fixed_widths = fixed || s.fixed_widths;
    // Keyed by cell address; write_grid_table looks measures up here and clears the map when the
    // outermost grid table ends.
    s.measured[&cell] = m;
    return m;
}

// Each column takes exactly w characters between '+' signs, and alignment colons replace dashes at
// its ends: w 6 centred gives ":----:". Empty aligns means no colons.
std::string grid_rule_line(const std::vector<size_t>& widths, char fill, Cols aligns) {
    std::string r = "+";
    for (size_t i = 0; i < widths.size(); ++i) {
        int64_t w = static_cast<int64_t>(std::min<size_t>(widths[i], INT64_MAX));
        Alignment a = aligns.empty() ? Alignment::AlignDefault : aligns[i].alignment;
        switch (a) {
            case Alignment::AlignLeft: r.push_back(':'); r.append(std::max<int64_t>(w - 1, 0), fill); break;
            case Alignment::AlignRight: r.append(std::max<int64_t>(w - 1, 0), fill); r.push_back(':'); break;
            case Alignment::AlignCenter:
                r.push_back(':');
                r.append(std::max<int64_t>(w - 2, 0), fill);
                r.push_back(':');
                break;
            case Alignment::AlignDefault: r.append(w, fill); break;
        }
        r.push_back('+');
    }
    return r;
}

// Each column is "| " + text padded to width - 2 + " ", w characters plus the closing pipe,
// matching the w fill characters plus '+' of the rules; longer text is not cut.
void grid_row_lines(std::string& out, std::string_view prefix, const CellLines& cells,
                    const std::vector<size_t>& widths) {
    size_t height = 1;
    for (const auto& c : cells) height = std::max(height, c.size());
    std::string line;
    for (size_t k = 0; k < height; ++k) {
        line.clear();
        line.push_back('|');
        for (size_t i = 0; i < widths.size(); ++i) {
            line.push_back(' ');
            std::string_view l = (i < cells.size() && k < cells[i].size()) ? std::string_view(cells[i][k]) : "";
            line.append(l);
            int64_t inner = std::max<int64_t>(static_cast<int64_t>(std::min<size_t>(widths[i], INT64_MAX)) - 2, 0);
            size_t c = char_count(l);
            if (c < static_cast<size_t>(inner)) pad(line, static_cast<size_t>(inner) - c);
            line.append(" |");
        }
        write_prefixed_line(out, prefix, line);
    }
}

// While measuring the natural widths are returned unchanged, so nested tables do not depend on the
// outer width.
std::vector<size_t> grid_widths(Settings& s, Cols cols, const std::vector<size_t>& natural) {
    const size_t n = cols.size();
    const size_t C = s.table_columns;
    bool any_explicit = false;
    for (const ColSpec& c : cols) any_explicit = any_explicit || !c.width.is_default();
    std::vector<size_t> widths(n, 0);
    if (s.measuring()) return natural;
    if (any_explicit) {
        // With explicit widths each column takes its fraction of C - n, and the last one takes
        // whatever the others leave, whatever its own width says. Example: C 80 with 0.3 and 0.7
        // gives 23 and 55.
        const size_t A = C > n ? C - n : 0;
        size_t others = 0;
        for (size_t i = 0; i < n; ++i) {
            if (!cols[i].width.is_default()) widths[i] = saturating_width(*cols[i].width.value, A);
            if (i + 1 < n) others = others > SIZE_MAX - widths[i] ? SIZE_MAX : others + widths[i];
        }
        widths[n - 1] = A > others ? A - others : 0;
        return widths;
    }
    // Fair share: columns narrower than an even share keep their natural
    // width, the rest split what is left. Sorting by natural width makes each
    // pass a walk along the sorted order.
    const size_t A = C > n + 1 ? C - (n + 1) : 0;
    size_t remaining = A;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return natural[a] < natural[b]; });
    std::vector<bool> fixed(n, false);
    size_t next = 0;
    while (next < n) {
        size_t share = remaining / (n - next);
        size_t before = next;
        while (next < n && natural[order[next]] <= share) {
            widths[order[next]] = natural[order[next]];
            fixed[order[next]] = true;
            remaining -= natural[order[next]];
            ++next;
        }
        // Stops when a pass fixes no column; a fixed natural never exceeds the share, so
        // `remaining` cannot underflow.
        if (next == before) break;
    }
    if (next < n) {
        size_t share = remaining / (n - next);
        size_t last = 0, sum = 0;
        for (size_t i = 0; i < n; ++i) {
            if (!fixed[i]) { widths[i] = share; last = i; }
            sum += widths[i];
        }
        // The floor of the division leaves up to n - 1 columns unused; the last unfixed column
        // takes them. When every column fits, the leftover stays unused.
        if (A > sum) widths[last] += A - sum;
    }
    return widths;
}

}  // namespace

// Each cell is written once where it can be: the measuring pass writes the
// cells unfilled and keeps their texts, and a cell whose text fits its
// column is written from that text (filling it to a width it already fits
// changes nothing). A table inside a cell being measured takes its natural
// widths, which do not depend on the width outside, so every measure is
// kept by cell and a table met again (when the cell around it is written
// at its width) is not measured again.
void write_grid_table(Settings& s, std::string& out, const Table& t, Cols cols, std::string_view prefix) {
    const size_t n = cols.size();
    if (n == 0) return;
    // Header rows (head rows with content) first, then the body rows.
    std::vector<const Row*> rows, body;
    // Head rows without content join the body, ahead of the body rows.
    for (const Row& r : t.head.rows) (row_has_content(r) ? rows : body).push_back(&r);
    const size_t header_rows = rows.size();
    for_each_rest_row(t, [&](const Row& r) { body.push_back(&r); });
    rows.insert(rows.end(), body.begin(), body.end());
    // Cells past the written columns are neither measured nor written.
    auto cells_of = [&](const Row* r) { return std::min(r->cells.size(), n); };

    bool any_explicit = false;
    for (const ColSpec& c : cols) any_explicit = any_explicit || !c.width.is_default();
    if (any_explicit) s.fixed_widths = true;
    const bool measuring = s.measuring();
    // Counts nested grid tables so the kept measures live until the outermost table is done.
    ++s.grid_depth;

    // Natural widths, needed measured or without explicit widths: from the
    // measures kept when every cell was measured already from this state,
    // else from a measuring pass, which leaves the state as it found it.
    std::vector<size_t> natural(n, 2);
    std::vector<std::vector<MeasuredCell>> kept;
    if (measuring || !any_explicit) {
        // Kept measures are chained: each must start at the state the previous one ended in,
        // walking cells in write order; one miss means a full measuring pass. While measuring a
        // fresh pass always runs, so the texts are kept.
        bool known = !measuring;
        StateSnap at = s.snap();
        for (size_t r = 0; r < rows.size() && known; ++r) {
            for (size_t i = 0; i < cells_of(rows[r]) && known; ++i) {
                auto it = s.measured.find(&rows[r]->cells[i]);
                known = it != s.measured.end() && it->second.in == at;
                if (known) {
                    at = it->second.out;
                    natural[i] = std::max(natural[i], it->second.widest + 2);
                }
            }
        }
        if (!known) {
            natural.assign(n, 2);
            const StateSnap start = s.snap();
            kept.resize(rows.size());
            for (size_t r = 0; r < rows.size(); ++r) {
                kept[r].resize(cells_of(rows[r]));
                for (size_t i = 0; i < kept[r].size(); ++i) {
                    const CellMeasure m = measure_cell(s, rows[r]->cells[i], &kept[r][i]);
                    natural[i] = std::max(natural[i], m.widest + 2);
                }
            }
            // Puts the state back where the pass began, so only the real writing below changes it.
            s.restore(start);
        }
    }
    const std::vector<size_t> widths = grid_widths(s, cols, natural);

    // A cell's lines: its measured text where writing it here gives the
    // same, else written at its column's width.
    auto row_cells = [&](size_t r) {
        CellLines lines(cells_of(rows[r]));
        for (size_t i = 0; i < lines.size(); ++i) {
            const size_t inner = static_cast<size_t>(
                std::max<int64_t>(static_cast<int64_t>(std::min<size_t>(widths[i], INT64_MAX)) - 2, 1));
            MeasuredCell* m = r < kept.size() ? &kept[r][i] : nullptr;
            // A measured text is reused only if the state matches its starting snapshot and, when
            // writing, the cell set no fixed widths and its widest line fits the column's inner
            // width.
            if (m && m->m.in == s.snap() && (measuring || (!m->fixed_widths && m->m.widest <= inner))) {
                // The lines are moved out, so each kept text is used at most once.
                lines[i] = std::move(m->lines);
                // Reuse replays the cell's effects: the state jumps to its end snapshot, the fixed
                // flag is set again and its notes are appended in order.
                s.restore(m->m.out);
                if (m->fixed_widths) s.fixed_widths = true;
                for (Blocks& note : m->notes) s.collected_notes.push_back(std::move(note));
            } else {
                lines[i] = cell_lines(s, rows[r]->cells[i], measuring ? kMeasureWidth : inner);
            }
        }
        return lines;
    };

    // Header rows are separated by plain '-' rules, and an '=' rule with alignment colons closes
    // the header; without a header, the opening rule carries the colons.
    if (header_rows > 0) {
        write_prefixed_line(out, prefix, grid_rule_line(widths, '-', {}));
        for (size_t h = 0; h < header_rows; ++h) {
            if (h) write_prefixed_line(out, prefix, grid_rule_line(widths, '-', {}));
            grid_row_lines(out, prefix, row_cells(h), widths);
        }
        write_prefixed_line(out, prefix, grid_rule_line(widths, '=', cols));
    } else {
        write_prefixed_line(out, prefix, grid_rule_line(widths, '-', cols));
    }
    for (size_t r = header_rows; r < rows.size(); ++r) {
        grid_row_lines(out, prefix, row_cells(r), widths);
        // Each body row, including the last, is closed by a '-' rule.
        write_prefixed_line(out, prefix, grid_rule_line(widths, '-', {}));
    }
    if (--s.grid_depth == 0) s.measured.clear();
    // Grid captions use ": " with no indent, unlike simple and multiline tables.
    write_table_caption(s, out, t, prefix, ": ");
}

}  // namespace quillery::markdown::mdw
