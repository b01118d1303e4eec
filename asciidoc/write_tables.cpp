// The AsciiDoc writer: tables, with "a" cells for block content and "!"
// separators for tables inside cells.
#include <algorithm>
#include <cmath>
#include <string>

#include "ast/table_grid.hpp"
#include "asciidoc/writer.hpp"

namespace quillery::asciidoc::detail {
namespace {

// asciidoctor reads a table inside a table cell only with a delimiter and
// a cell separator that no enclosing table uses: "|", then "!", then ":"
// and "," delimiters (longer at each round) with separators of our own.
// Tables nested deeper than this are written as their cells' blocks.
constexpr unsigned kMaxTableLevels = 8;
constexpr std::string_view kSeparators[kMaxTableLevels] = {"|", "!", "\u00A6", "\u00A4", "\u00A7", "\u00B6", "\u00F7",
                                                           "\u00D7"};

std::string delimiter(unsigned level) {
    if (level == 1) return "|===";
    if (level == 2) return "!===";
    return std::string(1, level % 2 ? ':' : ',') + std::string(3 + (level - 3) / 2, '=');
}

// A backslash before every occurrence of the separator in out[from, end):
// asciidoctor splits a table's cells at its separator wherever it stands,
// in passthroughs and code too, unless a backslash escapes it.
void escape_separator(std::string& out, size_t from, std::string_view sep) {
    std::vector<size_t> at;
    for (size_t p = out.find(sep, from); p != std::string::npos; p = out.find(sep, p + sep.size())) at.push_back(p);
    insert_before(out, from, at, "\\");
}

// A cell written on its separator's line: no block content (which an "a"
// cell holds). Its spans are written before the separator.
bool inline_cell(const ast::Cell& c) {
    return c.blocks.empty() || (c.blocks.size() == 1 && (c.blocks[0].is<ast::Plain>() || c.blocks[0].is<ast::Para>()));
}

bool simple_cell(const ast::Cell& c) { return c.row_span <= 1 && c.col_span <= 1 && inline_cell(c); }

// The span operator before a cell's separator: "2+" over two columns,
// ".2+" over two rows, "2.3+" over both.
void span_spec(std::string& out, const ast::PlacedCell& c) {
    if (c.col_span > 1) out += std::to_string(c.col_span);
    if (c.row_span > 1) out.append(".").append(std::to_string(c.row_span));
    if (c.col_span > 1 || c.row_span > 1) out += '+';
}

std::string col_text(const ast::ColSpec& c) {
    std::string s;
    switch (c.alignment) {
        case ast::Alignment::AlignLeft: s = "<"; break;
        case ast::Alignment::AlignRight: s = ">"; break;
        case ast::Alignment::AlignCenter: s = "^"; break;
        default: break;
    }
    if (!c.width.is_default()) {
        const double v = std::round(*c.width.value * 100);
        int64_t p = 0;
        if (std::isnan(v)) p = 0;
        else if (v >= 9223372036854775807.0) p = INT64_MAX;
        else if (v <= -9223372036854775808.0) p = INT64_MIN;
        else p = static_cast<int64_t>(v);
        s += std::to_string(p) + "%";
    }
    return s;
}

std::string cell_text(const ast::Cell& cell, Context& cx) {
    std::string text;
    for (const ast::Block& b : cell.blocks) {
        if (const auto* p = b.get_if<ast::Plain>()) asciidoc_inline(p->content, text, cx);
        else if (const auto* q = b.get_if<ast::Para>()) asciidoc_inline(q->content, text, cx);
        else asciidoc_block(b, text, AsciidocWriterState{}, cx);
    }
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    // No "|" may stay inside a passthrough.
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find("++", i);
        if (open == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        const size_t close = text.find("++", open + 2);
        if (close == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, open - i);
        const std::string_view inside = std::string_view(text).substr(open + 2, close - open - 2);
        size_t start = 0;
        bool first = true;
        for (;;) {
            const size_t bar = inside.find('|', start);
            const std::string_view piece = inside.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
            if (!first) out += "{vbar}";
            first = false;
            if (!piece.empty()) out.append("++").append(piece).append("++");
            if (bar == std::string_view::npos) break;
            start = bar + 1;
        }
        i = close + 2;
    }
    std::string result;
    bool code = false;
    for (char c : out) {
        if (c == '`') code = !code;
        if (c == '|' && code) result += "{vbar}";
        else result += c;
    }
    ast::trim_trailing_white_space(result);
    return result;
}

}  // namespace

void asciidoc_table(const ast::Table& t, std::string& out, AsciidocWriterState st, Context& cx) {
    const unsigned level = st.table_level + 1;
    if (level > kMaxTableLevels) {
        // Too deep to be a table: its caption and its cells' blocks, in
        // order, each after a blank line.
        block_sequence(t.caption.blocks, out, st, cx);
        auto cells = [&](const std::vector<ast::Row>& rows) {
            for (const auto& r : rows) {
                for (const auto& c : r.cells) block_sequence(c.blocks, out, st, cx);
            }
        };
        cells(t.head.rows);
        for (const auto& b : t.bodies) {
            cells(b.head);
            cells(b.body);
        }
        cells(t.foot.rows);
        return;
    }
    const std::string_view sep = kSeparators[level - 1];
    if (!t.caption.blocks.empty()) {
        std::string cap;
        block_sequence(t.caption.blocks, cap, AsciidocWriterState{}, cx);
        block_title(cap, out);
    }
    const bool content = std::any_of(t.head.rows.begin(), t.head.rows.end(), [](const ast::Row& r) {
        return std::any_of(r.cells.begin(), r.cells.end(), [](const ast::Cell& c) { return !c.blocks.empty(); });
    });
    // asciidoctor reads no block content in header cells (their "a" style
    // is ignored and the markup shows): head rows holding any are written
    // as body rows.
    const bool blocks_in_head = std::any_of(t.head.rows.begin(), t.head.rows.end(), [](const ast::Row& r) {
        return !std::all_of(r.cells.begin(), r.cells.end(), inline_cell);
    });
    const bool header = content && !blocks_in_head;
    out += '[';
    if (std::any_of(t.colspecs.begin(), t.colspecs.end(), [](const ast::ColSpec& c) { return !c.width.is_default(); }))
        out += "width=\"100%\",";
    out += "cols=\"";
    for (size_t i = 0; i < t.colspecs.size(); ++i) {
        if (i) out += ',';
        out += col_text(t.colspecs[i]);
    }
    out += "\",";
    if (header) out += "options=\"header\",";
    if (level > 2) out.append("format=psv,separator=").append(sep).append(",");
    out += "]\n";
    const std::string frame = delimiter(level);
    out += frame;
    out += '\n';
    // Every row fills whole lines of columns: a short row is padded with
    // empty cells, so cells keep their columns.
    size_t columns = t.colspecs.size();
    if (columns == 0) {
        auto widest = [&](const std::vector<ast::Row>& rows) {
            for (const auto& r : rows) columns = std::max(columns, r.cells.size());
        };
        if (content) widest(t.head.rows);
        for (const auto& b : t.bodies) {
            widest(b.head);
            widest(b.body);
        }
        widest(t.foot.rows);
    }
    // Where cells span rows or columns, each is placed under its column and
    // written with its spans; asciidoctor places it there again, skipping
    // the columns that cells of rows above hold. Its header is one row, so
    // a span there ends with it. A row of no cells whose columns are all
    // held cannot be written (asciidoctor would fill it with the cells of
    // the next row): the spans reaching it end above it instead.
    std::vector<bool> cut_before;
    auto place = [&] {
        ast::CellGrid grid(columns);
        size_t at = 0;
        auto add = [&](std::span<const ast::Row> rows) {
            for (const ast::Row& r : rows) {
                if (at < cut_before.size() && cut_before[at]) grid.end_section();
                grid.add_row(r);
                ++at;
            }
        };
        if (content) {
            const std::span<const ast::Row> head(t.head.rows);
            const size_t first = header ? std::min<size_t>(1, head.size()) : 0;
            add(head.first(first));
            grid.end_section();
            add(head.subspan(first));
            grid.end_section();
        }
        for (const auto& b : t.bodies) {
            add(b.head);
            add(b.body);
            grid.end_section();
        }
        add(t.foot.rows);
        grid.end_section();
        return grid;
    };
    ast::CellGrid grid = place();
    // held[r]: the columns of row r that cells of rows above hold.
    auto held_columns = [](const ast::CellGrid& g) {
        std::vector<int64_t> delta(g.rows() + 1, 0);
        for (const ast::PlacedCell& c : g.all_cells()) {
            if (c.row_span < 2) continue;
            delta[c.row + 1] += static_cast<int64_t>(c.col_span);
            delta[c.row + c.row_span] -= static_cast<int64_t>(c.col_span);
        }
        std::vector<size_t> held(g.rows());
        int64_t now = 0;
        for (size_t r = 0; r < g.rows(); ++r) held[r] = static_cast<size_t>(now += delta[r]);
        return held;
    };
    std::vector<size_t> held = held_columns(grid);
    if (grid.spans()) {
        bool cut = false;
        cut_before.assign(grid.rows(), false);
        for (size_t r = 0; r < grid.rows(); ++r) {
            if (grid.cells(r).empty() && columns > 0 && held[r] == columns) cut = cut_before[r] = true;
        }
        if (cut) {
            grid = place();
            held = held_columns(grid);
        }
    }
    const bool spans = grid.spans();
    size_t grid_row = 0;
    auto padding_of = [&](const ast::Row& r, size_t at) -> size_t {
        if (spans) {
            size_t taken = held[at];
            for (const ast::PlacedCell& c : grid.cells(at)) taken += c.col_span;
            return columns - taken;
        }
        const size_t n = columns == 0 ? r.cells.size() : (r.cells.size() + columns - 1) / columns * columns;
        return std::max(n, r.cells.size()) - r.cells.size();
    };
    // Padding with a cell for each missing column writes rows times
    // columns: past what the document's padded tables may take, a row's
    // missing columns are one empty cell spanning them. A table with short
    // rows takes what it writes padded, short of its cells' text: its
    // attribute line and frame, and each row's separators and line end.
    ast::PaddedTableSize padded_size;
    padded_size.add_lines(1, 64 + 8 * uint64_t{t.colspecs.size()});
    bool short_rows = false;
    auto count_padding = [&](const std::vector<ast::Row>& rows) {
        for (const auto& r : rows) {
            const size_t padding = padding_of(r, grid_row);
            const size_t written = spans ? grid.cells(grid_row).size() : r.cells.size();
            ++grid_row;
            short_rows = short_rows || padding > 0;
            padded_size.add_lines(written + padding, sep.size() + 1);
            padded_size.add_lines(1, 1);
        }
    };
    if (content) count_padding(t.head.rows);
    for (const auto& b : t.bodies) {
        count_padding(b.head);
        count_padding(b.body);
    }
    count_padding(t.foot.rows);
    const bool one_per_column = !short_rows || cx.budget.take(padded_size);
    auto spanning_pad = [&](size_t padding) {
        out += std::to_string(padding);
        out += '+';
        out += sep;
    };
    // The cells a row writes: its own, or where cells span, those placed.
    std::vector<ast::PlacedCell> unplaced;
    grid_row = 0;
    auto write_row = [&](const ast::Row& r) {
        const size_t at = grid_row++;
        const size_t padding = padding_of(r, at);
        const bool span = !one_per_column && padding > 1;
        std::span<const ast::PlacedCell> cells;
        if (spans) {
            cells = grid.cells(at);
        } else {
            unplaced.clear();
            for (const ast::Cell& c : r.cells) unplaced.push_back(ast::PlacedCell{&c});
            cells = unplaced;
        }
        const bool simple =
            std::all_of(cells.begin(), cells.end(), [](const ast::PlacedCell& c) { return inline_cell(*c.cell); });
        // A simple cell's text, its separators escaped.
        auto simple_text = [&](const ast::Cell& c) {
            const size_t from = out.size();
            out += cell_text(c, cx);
            escape_separator(out, from, sep);
        };
        if (simple) {
            const size_t written = span ? cells.size() : cells.size() + padding;
            for (size_t i = 0; i < written; ++i) {
                if (i) out += ' ';
                if (i < cells.size()) span_spec(out, cells[i]);
                out += sep;
                if (i < cells.size()) simple_text(*cells[i].cell);
            }
            if (span) {
                if (written) out += ' ';
                spanning_pad(padding);
            }
            out += '\n';
            return;
        }
        for (const ast::PlacedCell& placed : cells) {
            const ast::Cell& c = *placed.cell;
            span_spec(out, placed);
            if (inline_cell(c)) {
                out += sep;
                simple_text(c);
                out += '\n';
                continue;
            }
            out += 'a';
            out += sep;
            out += '\n';
            const size_t from = out.size();
            block_sequence(c.blocks, out, AsciidocWriterState{0, 0, level}, cx);
            escape_separator(out, from, sep);
            if (!(out.size() >= 2 && out.ends_with("\n\n"))) out += '\n';
        }
        if (span) {
            spanning_pad(padding);
            out += '\n';
            return;
        }
        for (size_t i = 0; i < padding; ++i) {
            out += sep;
            out += '\n';
        }
    };
    if (content) {
        for (const auto& r : t.head.rows) write_row(r);
    }
    for (const auto& b : t.bodies) {
        for (const auto& r : b.head) write_row(r);
        for (const auto& r : b.body) write_row(r);
    }
    for (const auto& r : t.foot.rows) write_row(r);
    out += frame;
    out += '\n';
}

}  // namespace quillery::asciidoc::detail
