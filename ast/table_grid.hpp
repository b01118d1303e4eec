// Where the cells of a table stand: each cell placed on the table's columns
// by its row and column span, as a browser lays out an HTML table. The
// text writers write every cell under its column from this one placement.
//
// A row's cells go, in order, to the first columns that no cell of a row
// above holds; a cell spanning rows holds its columns in the rows below it
// until its span ends, and a span never crosses the end of its section (the
// head, a body, the foot). Spans are clipped: a column span at the table's
// last column or at a column held from above, a row span at its section's
// last row; a span below 1 counts as 1. Cells with no free column left in
// their row are not placed.
//
// Placing takes time near linear in the cells and rows (each cell is placed
// with a look-up among the runs of columns held from above, never by a walk
// over the columns or the rows above), and memory linear in the cells,
// whatever spans they claim.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"

namespace quillery::ast {

struct PlacedCell {
    const Cell* cell = nullptr;
    size_t column = 0;    // its first column
    size_t col_span = 1;  // at least 1, within the table
    size_t row_span = 1;  // at least 1, within its section
    size_t row = 0;       // the row it starts in
    size_t index = 0;     // its position among all placed cells, in row order
};

class CellGrid {
public:
    // Without `row_spans`, every cell takes one row (a writer's fallback
    // where held columns would cost too much to write).
    explicit CellGrid(size_t width, bool row_spans = true);
    // The usual sections of a table: its head, each body (its head rows,
    // then its body rows: one row group, as an HTML body holds them), its
    // foot. `with_head` false leaves the table's head out (a writer that
    // does not write it).
    static CellGrid of_table(const Table& t, size_t width, bool row_spans = true, bool with_head = true);
    // Rows given section by section (a reader's head, bodies and foot).
    static CellGrid of_sections(std::initializer_list<const std::vector<Row>*> sections, size_t width);

    // Places the cells of the next row of the current section.
    void add_row(const Row& row);
    // Ends the current section: no row span goes past its last row.
    void end_section();

    size_t width() const { return width_; }
    // The columns up to the last one a placed cell takes: on a grid as wide
    // as need be, the table's width.
    size_t used_width() const { return used_width_; }
    size_t rows() const { return rows_.size(); }
    const Row& row(size_t r) const { return *rows_[r]; }
    // Row r's own cells, in column order.
    std::span<const PlacedCell> cells(size_t r) const {
        return std::span<const PlacedCell>(placed_).subspan(first_[r], first_[r + 1] - first_[r]);
    }
    std::span<const PlacedCell> all_cells() const { return placed_; }
    // Where row r's own cells end: the column after its last one (0 for a
    // row without any). Columns before it that no own cell takes are held
    // from above.
    size_t end_column(size_t r) const;
    // Whether some placed cell spans more than one row or column (known
    // once its section has ended).
    bool spans() const { return spans_; }
    // The sum, over the rows, of the columns held from above before each
    // row's last own cell: the empty cells a format that writes every
    // column up to a row's last cell writes for the spans of rows above.
    uint64_t held_before_ends() const { return held_before_ends_; }

private:
    struct Held {
        size_t last_row, start, end, index;
        bool operator>(const Held& o) const { return last_row > o.last_row; }
    };
    void release(size_t start, size_t end);
    void hold(size_t start, size_t end);

    size_t width_;
    bool row_spans_;
    std::vector<const Row*> rows_;
    std::vector<PlacedCell> placed_;
    std::vector<size_t> first_{0};  // rows_.size() + 1 offsets into placed_
    size_t section_start_ = 0;
    // Runs of columns held in the row being placed: start -> end, each as
    // long as it goes (two runs never touch).
    std::map<size_t, size_t> runs_;
    // Spans holding columns, by the last row they hold (a min-heap); those
    // of the last row placed start holding from the next row.
    std::vector<Held> held_;
    std::vector<Held> pending_;
    bool spans_ = false;
    uint64_t held_before_ends_ = 0;
    size_t used_width_ = 0;
};

// Calls f on every row of a table in order: the head's, each body's head
// and body rows, the foot's.
template <class F>
void for_each_row(const Table& t, F&& f) {
    for (const Row& r : t.head.rows) f(r);
    for (const TableBody& b : t.bodies) {
        for (const Row& r : b.head) f(r);
        for (const Row& r : b.body) f(r);
    }
    for (const Row& r : t.foot.rows) f(r);
}

// The columns a writer places a table's cells on: one for each of its
// colspecs, or as many as the row with most cells has where that is
// more. A cell that finds no free column among them is not placed: a
// writer that keeps it writes it past the last column, without spans.
size_t table_width(const Table& t);
// Whether some cell claims more than one row or column.
bool table_has_spans(const Table& t);

// The most cells of one row that find no free column: the columns a writer
// that keeps them adds after the table's last.
size_t unplaced_columns(const CellGrid& grid);

// Each row's columns that no cell takes, of its own or from a row above:
// where a reader pads a short row with empty cells.
std::vector<size_t> free_columns(const CellGrid& grid);
// Pads the short rows of `sections` (as of_sections takes them) on a grid
// of `columns`: an empty cell at a row's end for each column that no cell
// takes, as long as `budget` lasts (the cells added are taken from it).
void pad_short_rows(std::initializer_list<std::vector<Row>*> sections, size_t columns, uint64_t& budget);

// Walks the rows of a grid in order, giving each row's cells that started
// in rows above and still hold columns of it. Each step costs the cells it
// gives: a writer that draws every column of every row walks it.
class HeldCells {
public:
    explicit HeldCells(const CellGrid& grid) : grid_(grid) {}
    // Row r's held cells, in column order; r = 0, 1, 2, ... in turn.
    std::span<const PlacedCell* const> at(size_t r);

private:
    const CellGrid& grid_;
    size_t next_ = 0;
    std::vector<const PlacedCell*> held_, merged_;
};

// One stretch of a row: a cell of its own, a cell from above, or columns
// no cell takes.
struct RowSlot {
    enum class Kind : uint8_t { Own, Held, Empty };
    Kind kind;
    const PlacedCell* cell;  // null for Empty
    size_t column, span;
};
// Calls f on the slots of row r, in column order, from column 0 to the
// grid's width; `held` is the row's held cells (HeldCells::at).
template <class F>
void for_each_slot(const CellGrid& grid, size_t r, std::span<const PlacedCell* const> held, F&& f) {
    const auto own = grid.cells(r);
    size_t i = 0, j = 0, col = 0;
    while (col < grid.width()) {
        const PlacedCell* next = nullptr;
        RowSlot::Kind kind = RowSlot::Kind::Own;
        if (i < own.size() && own[i].column == col) {
            next = &own[i++];
        } else if (j < held.size() && held[j]->column == col) {
            next = held[j++];
            kind = RowSlot::Kind::Held;
        }
        if (next) {
            f(RowSlot{kind, next, col, next->col_span});
            col += next->col_span;
            continue;
        }
        size_t stop = grid.width();
        if (i < own.size()) stop = std::min(stop, own[i].column);
        if (j < held.size()) stop = std::min(stop, held[j]->column);
        f(RowSlot{RowSlot::Kind::Empty, nullptr, col, stop - col});
        col = stop;
    }
}

// Sizes of consecutive tracks (the widths of columns, the heights of rows)
// grown so that each item spanning tracks fits: the tracks first..first+
// count-1 and the `gap` between each two of them add up to at least
// `need`; what is missing goes to the last track of the item. Items are
// taken by their last track, so each track is grown once it is final
// before it; linear in the tracks and items.
struct SpanNeed {
    size_t first, count;
    uint64_t need, gap;
};
void grow_for_spans(std::vector<uint64_t>& sizes, std::vector<SpanNeed> items);

}  // namespace quillery::ast

namespace quillery::ast {

// A grid table drawn as text: rules of "+" and a fill character between
// the rows, "|" between the cells. A cell spanning columns takes their
// fields and the rules between them; a cell spanning rows goes on over the
// rules between its rows, its text running on across them, so that each
// cell is one rectangle (as reStructuredText grid tables draw spans).
struct GridTableLayout {
    // Each column's field: its text with a space on each side.
    std::vector<uint64_t> fields;
    // Each row's height in lines (grid_row_heights).
    std::vector<uint64_t> heights;
    // Each placed cell's lines, by its index.
    const std::vector<std::vector<std::string>>* lines = nullptr;
    uint64_t (*measure)(std::string_view) = nullptr;
    // The rule above the first row, and the rule after row `header_end`
    // (when it is below the row count); the others are "-" rules. Rows
    // before `unruled` have no rule between them.
    std::string top_rule, header_rule;
    size_t header_end = SIZE_MAX;
    size_t unruled = 0;
};
// Each row as tall as its tallest cell spanning only it, at least one line;
// a cell spanning rows fits in their lines and the rules between them, or
// its last row grows. `line_counts` by placed cell.
std::vector<uint64_t> grid_row_heights(const CellGrid& grid, std::span<const uint64_t> line_counts, size_t unruled);
// A rule of `fill` over every field.
std::string grid_rule(std::span<const uint64_t> fields, char fill);
// Appends the table's lines, each ending with "\n": the top rule, then each
// row's lines and the rule after it.
void draw_grid_table(std::string& out, const CellGrid& grid, const GridTableLayout& layout);

}  // namespace quillery::ast
