// The placement of a table's cells on its columns.
#include "ast/table_grid.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <iterator>

namespace quillery::ast {
namespace {

// Adds with saturation. An unsigned sum that wraps comes out smaller than `a`, so the result is
// clamped to UINT64_MAX; callers can then compare sums of huge sizes without wrapping.
uint64_t add_sat(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

// A span of 1, 0 or any negative value counts as 1. Larger spans are clipped to `limit`; for
// example, span 5 with limit 3 gives 3.
size_t as_span(int64_t span, size_t limit) {
    if (span <= 1) return 1;
    return static_cast<uint64_t>(span) < limit ? static_cast<size_t>(span) : limit;
}

}  // namespace

CellGrid::CellGrid(size_t width, bool row_spans) : width_(width), row_spans_(row_spans) {}

// The head's section is ended even when `with_head` is false, which does nothing on an empty grid.
// Each body's head rows and body rows share one section, so row spans may cross from one into the
// other.
CellGrid CellGrid::of_table(const Table& t, size_t width, bool row_spans, bool with_head) {
    CellGrid grid(width, row_spans);
    if (with_head)
        for (const Row& r : t.head.rows) grid.add_row(r);
    grid.end_section();
    for (const TableBody& b : t.bodies) {
        for (const Row& r : b.head) grid.add_row(r);
        for (const Row& r : b.body) grid.add_row(r);
        grid.end_section();
    }
    for (const Row& r : t.foot.rows) grid.add_row(r);
    grid.end_section();
    return grid;
}

CellGrid CellGrid::of_sections(std::initializer_list<const std::vector<Row>*> sections, size_t width) {
    CellGrid grid(width);
    for (const std::vector<Row>* rows : sections) {
        for (const Row& r : *rows) grid.add_row(r);
        grid.end_section();
    }
    return grid;
}

// Precondition: one run covers [start, end). It is the last run starting at or before `start`.
// Releasing [3,5) from run [2,8) leaves [2,3) and [5,8).
void CellGrid::release(size_t start, size_t end) {
    auto it = std::prev(runs_.upper_bound(start));
    const size_t s = it->first, e = it->second;
    runs_.erase(it);
    if (s < start) runs_.emplace(s, start);
    if (end < e) runs_.emplace(end, e);
}

// Merges the new run with a run that starts at `end` and a run that ends at `start`, so no two
// runs ever touch. With runs [0,2) and [5,7), holding [2,5) gives the single run [0,7).
void CellGrid::hold(size_t start, size_t end) {
    size_t s = start, e = end;
    auto next = runs_.lower_bound(start);
    if (next != runs_.end() && next->first == end) {
        e = next->second;
        next = runs_.erase(next);
    }
    if (next != runs_.begin()) {
        auto prev = std::prev(next);
        if (prev->second == start) {
            s = prev->first;
            runs_.erase(prev);
        }
    }
    runs_.emplace(s, e);
}

void CellGrid::add_row(const Row& row) {
    // The new row's index. Spans whose last row is above it are released first, then the spans
    // started by the previous row begin holding. This order keeps `runs_` exact for this row.
    const size_t r = rows_.size();
    // Spans that held their last row in the row before let go; those that
    // started there begin to hold.
    while (!held_.empty() && held_.front().last_row < r) {
        std::pop_heap(held_.begin(), held_.end(), std::greater<>{});
        release(held_.back().start, held_.back().end);
        held_.pop_back();
    }
    for (const Held& h : pending_) {
        hold(h.start, h.end);
        held_.push_back(h);
        std::push_heap(held_.begin(), held_.end(), std::greater<>{});
        spans_ = true;
    }
    pending_.clear();
    rows_.push_back(&row);
    size_t pos = 0, end = 0, own = 0;
    // Each cell skips past the held run covering `pos`, if any. Runs are half-open, so
    // `prev->second` is the first free column. Once `pos` reaches the width, the row's remaining
    // cells are left unplaced.
    for (const Cell& c : row.cells) {
        auto next = runs_.upper_bound(pos);
        if (next != runs_.begin()) {
            const auto prev = std::prev(next);
            if (prev->second > pos) pos = prev->second;
        }
        if (pos >= width_) break;
        // The next held run starts after `pos`, so `limit - pos` is at least 1 and a column span
        // stops at that run. The row span is clipped to SIZE_MAX - r so that `r + rows - 1` cannot
        // overflow.
        const size_t limit = next != runs_.end() ? std::min(next->first, width_) : width_;
        const size_t cols = as_span(c.col_span, limit - pos);
        const size_t rows = row_spans_ ? as_span(c.row_span, SIZE_MAX - r) : 1;
        spans_ = spans_ || cols > 1;
        const size_t index = placed_.size();
        placed_.push_back(PlacedCell{&c, pos, cols, rows, r, index});
        // A spanning cell takes its columns in this row as its own. It only starts holding them
        // from the next row, through `pending_`.
        if (rows > 1) pending_.push_back(Held{r + rows - 1, pos, pos + cols, index});
        pos += cols;
        end = pos;
        own += cols;
    }
    // `end - own` counts the held columns before the row's last own cell. For example, with run
    // [1,3) and two one-column cells, they go to 0 and 3, so end = 4, own = 2, and 2 is added.
    held_before_ends_ += end - own;
    used_width_ = std::max(used_width_, end);
    first_.push_back(placed_.size());
}

void CellGrid::end_section() {
    // Spans still held or pending past the section's last row are cut to end on it. A cell at row
    // 3 with row span 5, in a section whose last row is 4, gets row span 2. A pending cell is cut
    // to 1 before `spans_` ever counts it.
    if (rows_.size() > section_start_) {
        const size_t last = rows_.size() - 1;
        for (const auto* list : {&held_, &pending_}) {
            for (const Held& h : *list) {
                PlacedCell& c = placed_[h.index];
                if (h.last_row > last) c.row_span = last - c.row + 1;
            }
        }
    }
    runs_.clear();
    held_.clear();
    pending_.clear();
    section_start_ = rows_.size();
}

size_t table_width(const Table& t) {
    size_t n = t.colspecs.size();
    // The width is the larger of the colspec count and the most cells in any one row.
    for_each_row(t, [&](const Row& r) { n = std::max(n, r.cells.size()); });
    return n;
}

bool table_has_spans(const Table& t) {
    bool spans = false;
    for_each_row(t, [&](const Row& r) {
        for (const Cell& c : r.cells) spans = spans || c.row_span > 1 || c.col_span > 1;
    });
    return spans;
}

size_t unplaced_columns(const CellGrid& grid) {
    size_t n = 0;
    // A row's placed cells never outnumber its cells, so the subtraction cannot wrap.
    for (size_t r = 0; r < grid.rows(); ++r) n = std::max(n, grid.row(r).cells.size() - grid.cells(r).size());
    return n;
}

std::vector<size_t> free_columns(const CellGrid& grid) {
    // Each row's own columns, and the columns of spans over rows below as
    // they begin to hold and after they end: a running count of the held.
    const size_t rows = grid.rows();
    // These are difference arrays. A span's columns enter the held count at the row after its
    // first and leave it at the row after its last. That index is at most `rows`, because
    // end_section clipped the spans.
    std::vector<size_t> own(rows, 0), begin(rows + 1, 0), end(rows + 1, 0);
    for (const PlacedCell& c : grid.all_cells()) {
        own[c.row] += c.col_span;
        if (c.row_span > 1) {
            begin[c.row + 1] += c.col_span;
            end[c.row + c.row_span] += c.col_span;
        }
    }
    std::vector<size_t> free(rows);
    size_t held = 0;
    for (size_t r = 0; r < rows; ++r) {
        // Adding before subtracting keeps the unsigned count from dipping below zero. For example,
        // with width 4, row 0 has a 2x2 cell and a 1x1 cell: row 0 is free 1, and row 1 holds 2.
        held = held + begin[r] - end[r];
        free[r] = grid.width() - own[r] - held;
    }
    return free;
}

void pad_short_rows(std::initializer_list<std::vector<Row>*> sections, size_t columns, uint64_t& budget) {
    std::vector<size_t> free;
    {
        CellGrid grid(columns);
        for (const std::vector<Row>* rows : sections) {
            for (const Row& r : *rows) grid.add_row(r);
            grid.end_section();
        }
        free = free_columns(grid);
    }
    size_t r = 0;
    for (std::vector<Row>* rows : sections) {
        for (Row& row : *rows) {
            // The rows are walked in the same order the grid placed them, so `free[r]` matches. No
            // more cells are added than the remaining budget.
            const uint64_t missing = std::min<uint64_t>(free[r++], budget);
            budget -= missing;
            row.cells.resize(row.cells.size() + missing);
        }
    }
}

size_t CellGrid::end_column(size_t r) const {
    const auto own = cells(r);
    // Own cells are in column order, so the last one ends the row's own columns.
    return own.empty() ? 0 : own.back().column + own.back().col_span;
}

// Calls must come with r nondecreasing. For r already reached, this returns the set kept for the
// last row stepped to. The span stays valid until the next call.
std::span<const PlacedCell* const> HeldCells::at(size_t r) {
    // Steps to row r from the row before it: cells of rows above still
    // holding, merged in column order with those of that row that span
    // rows.
    for (; next_ <= r; ++next_) {
        if (next_ == 0) continue;
        const size_t now = next_;
        // A cell holds row `now` while `row + row_span > now`. Every spanning cell of row `now -
        // 1` passes this, so only the older held cells are tested.
        auto alive = [&](const PlacedCell* c) { return c->row + c->row_span > now; };
        merged_.clear();
        size_t i = 0;
        for (const PlacedCell& c : grid_.cells(now - 1)) {
            if (c.row_span <= 1) continue;
            for (; i < held_.size() && held_[i]->column < c.column; ++i) {
                if (alive(held_[i])) merged_.push_back(held_[i]);
            }
            merged_.push_back(&c);
        }
        for (; i < held_.size(); ++i) {
            if (alive(held_[i])) merged_.push_back(held_[i]);
        }
        // Swapping instead of copying keeps both buffers' memory for the next step.
        std::swap(held_, merged_);
    }
    return held_;
}

void grow_for_spans(std::vector<uint64_t>& sizes, std::vector<SpanNeed> items) {
    const size_t n = sizes.size();
    // The check `count > n - first` rejects items past the end without computing `first + count`,
    // which could overflow.
    std::erase_if(items, [&](const SpanNeed& s) { return s.count == 0 || s.first >= n || s.count > n - s.first; });
    // Items by their last track (a counting sort).
    std::vector<size_t> start(n + 1, 0);
    for (const SpanNeed& s : items) ++start[s.first + s.count];
    // After the prefix sum, `start[k]` counts the items whose last track is before k. So the items
    // ending on track k fill order[start[k]..start[k+1]).
    for (size_t k = 1; k <= n; ++k) start[k] += start[k - 1];
    std::vector<const SpanNeed*> order(items.size());
    {
        std::vector<size_t> at(start.begin(), start.end() - 1);
        for (const SpanNeed& s : items) order[at[s.first + s.count - 1]++] = &s;
    }
    // before[k]: the tracks before k, all final by the time k is.
    std::vector<uint64_t> before(n + 1, 0);
    for (size_t k = 0; k < n; ++k) {
        for (size_t i = start[k]; i < start[k + 1]; ++i) {
            const SpanNeed& s = *order[i];
            // `have` sums tracks first..k, using `sizes[k]` as already grown by earlier items on
            // this track. For example, sizes {3,2}, need 10, gap 1 gives have 6, so track 1 grows
            // by 4 to 6.
            uint64_t have = add_sat(before[k] - before[s.first], sizes[k]);
            const uint64_t gaps = s.count - 1;
            have = add_sat(have, s.gap != 0 && gaps > UINT64_MAX / s.gap ? UINT64_MAX : gaps * s.gap);
            if (s.need > have) sizes[k] = add_sat(sizes[k], s.need - have);
        }
        before[k + 1] = add_sat(before[k], sizes[k]);
    }
}

}  // namespace quillery::ast

namespace quillery::ast {

std::vector<uint64_t> grid_row_heights(const CellGrid& grid, std::span<const uint64_t> line_counts, size_t unruled) {
    std::vector<uint64_t> heights(grid.rows(), 1);
    std::vector<SpanNeed> spanning;
    for (const PlacedCell& c : grid.all_cells()) {
        const uint64_t lines = line_counts[c.index];
        if (c.row_span == 1) heights[c.row] = std::max(heights[c.row], lines);
        else spanning.push_back(SpanNeed{c.row, c.row_span, lines, c.row + c.row_span <= unruled ? 0u : 1u});
    }
    grow_for_spans(heights, std::move(spanning));
    return heights;
}

std::string grid_rule(std::span<const uint64_t> fields, char fill) {
    std::string out = "+";
    for (uint64_t f : fields) {
        // Fields {3,5} with '-' give "+---+-----+".
        out.append(static_cast<size_t>(f), fill);
        out += '+';
    }
    return out;
}

void draw_grid_table(std::string& out, const CellGrid& grid, const GridTableLayout& layout) {
    const size_t width = grid.width(), rows = grid.rows();
    const auto& fields = layout.fields;
    // The line each cell writes next: a cell spanning rows goes on over
    // the rules between them.
    std::vector<size_t> next_line(grid.all_cells().size(), 0);
    std::vector<uint64_t> before(width + 1, 0);
    for (size_t k = 0; k < width; ++k) before[k + 1] = add_sat(before[k], fields[k]);
    auto area = [&](const PlacedCell* c, size_t column, size_t span) {
        std::string_view text;
        if (c) {
            const auto& lines = (*layout.lines)[c->index];
            size_t& k = next_line[c->index];
            if (k < lines.size()) text = lines[k];
            ++k;
        }
        // The room is the fields plus the `span - 1` separators they absorb. With fields {5,3}
        // over two columns, room is 9, so 4-wide text gets three spaces of padding. Past a cell's
        // last line, only padding is written.
        const uint64_t room = add_sat(before[column + span] - before[column], span - 1);
        const uint64_t used = layout.measure(text);
        out += ' ';
        out += text;
        if (room >= 2 && used < room - 2) out.append(static_cast<size_t>(room - 2 - used), ' ');
        out += ' ';
    };
    const std::string rule = grid_rule(fields, '-');
    HeldCells held(grid);
    out += layout.top_rule;
    out += '\n';
    for (size_t r = 0; r < rows; ++r) {
        const auto here = held.at(r);
        for (uint64_t i = 0; i < layout.heights[r]; ++i) {
            out += '|';
            for_each_slot(grid, r, here, [&](const RowSlot& s) {
                if (s.kind != RowSlot::Kind::Empty) {
                    area(s.cell, s.column, s.span);
                    out += '|';
                    return;
                }
                // Each free column gets its own field and bar, so empty columns never merge.
                for (size_t k = 0; k < s.span; ++k) {
                    area(nullptr, s.column + k, 1);
                    out += '|';
                }
            });
            out += '\n';
        }
        if (r + 1 < layout.unruled) continue;
        if (r == layout.header_end) {
            out += layout.header_rule;
            out += '\n';
            continue;
        }
        // Stepping `held` to row r + 1 early does no harm, because the next loop's `at(r + 1)`
        // returns the same set.
        const auto below = r + 1 < rows ? held.at(r + 1) : std::span<const PlacedCell* const>();
        if (below.empty()) {
            out += rule;
            out += '\n';
            continue;
        }
        // Cells going on below this rule cross it: their text runs on, and
        // "|" stands beside them where no rule meets it.
        bool fill_before = false;
        for_each_slot(grid, r + 1, below, [&](const RowSlot& s) {
            const bool fill = s.kind != RowSlot::Kind::Held;
            // A joint is '+' when a rule touches it on either side. It is '|' between two cells
            // that cross the rule, and at column 0 it depends only on the slot to its right.
            out += s.column == 0 ? (fill ? '+' : '|') : (fill || fill_before ? '+' : '|');
            if (fill) {
                for (size_t k = 0; k < s.span; ++k) {
                    if (k) out += '+';
                    out.append(static_cast<size_t>(fields[s.column + k]), '-');
                }
            } else {
                area(s.cell, s.column, s.span);
            }
            fill_before = fill;
        });
        // The closing character follows the last slot: '+' after rule fill, '|' beside a crossing
        // cell.
        out += fill_before ? '+' : '|';
        out += '\n';
    }
}

}  // namespace quillery::ast
