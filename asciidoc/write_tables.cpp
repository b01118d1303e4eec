// The AsciiDoc writer: tables, with "a" cells for block content and "!"
// separators for tables inside cells.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <queue>
#include <string>

#include "ast/table_grid.hpp"
#include "asciidoc/writer.hpp"

namespace quillery::asciidoc::detail {
namespace {

// asciidoctor reads a table inside a table cell only with a delimiter and
// a cell separator that no enclosing table uses: "|", then "!", then ":"
// and "," delimiters (longer at each round) with separators of our own.
// Tables nested deeper than kMaxTableLevels are written as their cells'
// blocks.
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

// A cell's blocks, its anchor (where it has an identifier) waiting for the
// first of them as a division's does; a paragraph of its own where none
// takes it.
void cell_blocks(const ast::Cell& c, std::string& out, AsciidocWriterState st, Context& cx) {
    if (!c.attr->identifier.empty()) cx.lead_ids.push_back(anchor_id(&c, c.attr->identifier, cx));
    block_sequence(c.blocks, out, st, cx);
    if (!cx.lead_ids.empty()) out += lead_anchors_text(cx) + "\n\n";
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
                for (const auto& c : r.cells) cell_blocks(c, out, st, cx);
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
    // A head of empty cells is left out, unless a cell's anchor is there.
    const bool content = std::any_of(t.head.rows.begin(), t.head.rows.end(), [](const ast::Row& r) {
        return std::any_of(r.cells.begin(), r.cells.end(),
                           [](const ast::Cell& c) { return !c.blocks.empty() || !c.attr->identifier.empty(); });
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
    // the columns that cells of rows above hold.
    const ast::CellGrid grid = ast::CellGrid::of_table(t, columns, true, content);
    const bool spans = grid.spans();
    // The rows a cell is written to span, and where a cell holds columns
    // that its written span does not: empty cells stand there. asciidoctor's
    // header is one row, so a span there ends with it; and a row that would
    // have no cell to write, all its columns held, cannot be written
    // (asciidoctor would fill it with the cells of the next row): the spans
    // reaching it end above it.
    std::vector<size_t> written_span;
    struct Unwritten {
        size_t from, to;  // rows
        const ast::PlacedCell* cell;
    };
    std::vector<Unwritten> unwritten;
    // held[r]: the columns of row r that cells of rows above hold.
    std::vector<size_t> held(grid.rows(), 0);
    if (spans) {
        const auto all = grid.all_cells();
        written_span.resize(all.size());
        std::vector<int64_t> delta(grid.rows() + 1, 0);
        for (const ast::PlacedCell& c : all) {
            written_span[c.index] = c.row_span;
            if (c.row_span < 2) continue;
            delta[c.row + 1] += static_cast<int64_t>(c.col_span);
            delta[c.row + c.row_span] -= static_cast<int64_t>(c.col_span);
        }
        int64_t now = 0;
        for (size_t r = 0; r < grid.rows(); ++r) held[r] = static_cast<size_t>(now += delta[r]);
        if (header && grid.rows() > 0) {
            for (const ast::PlacedCell& c : grid.cells(0)) {
                if (c.row_span > 1) unwritten.push_back({1, c.row_span - 1, &c});
                written_span[c.index] = 1;
            }
        }
        // The cells holding each row as written, by column; those that
        // stop holding it, by the last row they hold.
        std::map<size_t, const ast::PlacedCell*> active;
        using Ends = std::pair<size_t, const ast::PlacedCell*>;
        std::priority_queue<Ends, std::vector<Ends>, std::greater<>> ends;
        size_t taken = 0;
        for (size_t r = 0; r < grid.rows(); ++r) {
            while (!ends.empty() && ends.top().first < r) {
                const ast::PlacedCell* c = ends.top().second;
                ends.pop();
                auto it = active.find(c->column);
                if (it != active.end() && it->second == c) {
                    active.erase(it);
                    taken -= c->col_span;
                }
            }
            if (r > 0) {
                for (const ast::PlacedCell& c : grid.cells(r - 1)) {
                    if (written_span[c.index] < 2) continue;
                    active.emplace(c.column, &c);
                    ends.emplace(c.row + written_span[c.index] - 1, &c);
                    taken += c.col_span;
                }
            }
            if (grid.cells(r).empty() && columns > 0 && taken == columns) {
                for (const auto& [column, c] : active) {
                    written_span[c->index] = r - c->row;
                    unwritten.push_back({r, c->row + c->row_span - 1, c});
                }
                active.clear();
                taken = 0;
            }
        }
    }
    // The empty cells of the row being written where held columns are not
    // written held, by column; those that end, by their last row.
    std::map<size_t, const Unwritten*> empties;
    using EmptyEnds = std::pair<size_t, const Unwritten*>;
    std::priority_queue<EmptyEnds, std::vector<EmptyEnds>, std::greater<>> empties_end;
    size_t next_unwritten = 0;
    auto empties_at = [&](size_t r) {
        while (!empties_end.empty() && empties_end.top().first < r) {
            empties.erase(empties_end.top().second->cell->column);
            empties_end.pop();
        }
        for (; next_unwritten < unwritten.size() && unwritten[next_unwritten].from <= r; ++next_unwritten) {
            const Unwritten& u = unwritten[next_unwritten];
            empties.emplace(u.cell->column, &u);
            empties_end.emplace(u.to, &u);
        }
    };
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
            const size_t at = grid_row++;
            const size_t padding = padding_of(r, at);
            size_t written = r.cells.size();
            if (spans) {
                empties_at(at);
                written = grid.cells(at).size() + empties.size();
            }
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
    // A row's cells in column order: its own, and empty ones where held
    // columns are not written held (a null cell spanning their columns).
    struct Item {
        const ast::Cell* cell;
        size_t col_span, row_span;
    };
    std::vector<Item> items;
    grid_row = 0;
    empties.clear();
    empties_end = {};
    next_unwritten = 0;
    auto write_row = [&](const ast::Row& r) {
        const size_t at = grid_row++;
        const size_t padding = padding_of(r, at);
        const bool span = !one_per_column && padding > 1;
        items.clear();
        if (spans) {
            empties_at(at);
            auto e = empties.begin();
            for (const ast::PlacedCell& c : grid.cells(at)) {
                for (; e != empties.end() && e->first < c.column; ++e) items.push_back({nullptr, e->second->cell->col_span, 1});
                items.push_back({c.cell, c.col_span, written_span[c.index]});
            }
            for (; e != empties.end(); ++e) items.push_back({nullptr, e->second->cell->col_span, 1});
        } else {
            for (const ast::Cell& c : r.cells) items.push_back({&c, 1, 1});
        }
        auto span_marks = [&](const Item& i) {
            if (i.col_span > 1) out += std::to_string(i.col_span);
            if (i.row_span > 1) out.append(".").append(std::to_string(i.row_span));
            if (i.col_span > 1 || i.row_span > 1) out += '+';
        };
        const bool simple =
            std::all_of(items.begin(), items.end(), [](const Item& i) { return !i.cell || inline_cell(*i.cell); });
        // A simple cell's text, its separators escaped; its anchor starts
        // it.
        auto simple_text = [&](const ast::Cell& c) {
            const size_t from = out.size();
            if (!c.attr->identifier.empty()) append_inline_anchor(out, anchor_id(&c, c.attr->identifier, cx));
            out += cell_text(c, cx);
            escape_separator(out, from, sep);
        };
        if (simple) {
            const size_t written = span ? items.size() : items.size() + padding;
            for (size_t i = 0; i < written; ++i) {
                if (i) out += ' ';
                if (i < items.size()) span_marks(items[i]);
                out += sep;
                if (i < items.size() && items[i].cell) simple_text(*items[i].cell);
            }
            if (span) {
                if (written) out += ' ';
                spanning_pad(padding);
            }
            out += '\n';
            return;
        }
        for (const Item& item : items) {
            span_marks(item);
            if (!item.cell || inline_cell(*item.cell)) {
                out += sep;
                if (item.cell) simple_text(*item.cell);
                out += '\n';
                continue;
            }
            out += 'a';
            out += sep;
            out += '\n';
            const size_t from = out.size();
            cell_blocks(*item.cell, out, AsciidocWriterState{0, 0, level}, cx);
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
