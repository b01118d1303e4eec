// The placement of table cells on their columns: spans from rows above
// carried down, spans clipped at the table's edge and at their section's
// end, and the same placement as a plain walk over every column of every
// row on random tables.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ast/table_grid.hpp"

namespace {

using namespace quillery::ast;

// A cell named by one letter, in its first block.
Cell cell(char name, int64_t rows = 1, int64_t cols = 1) {
    Cell c;
    c.row_span = rows;
    c.col_span = cols;
    c.blocks.push_back(Plain{Inlines{Str{std::string(1, name)}}});
    return c;
}

char name_of(const Cell& c) { return c.blocks.front().as<Plain>().content.front().as<Str>().text[0]; }

Row row(std::vector<Cell> cells) {
    Row r;
    r.cells = std::move(cells);
    return r;
}

// Each row as one character per column: the cell's name where it starts,
// "-" where it goes on to the right, "|" where it holds from above, "."
// where no cell stands; rows joined by spaces.
std::string picture(const CellGrid& g) {
    std::string out;
    HeldCells held(g);
    for (size_t r = 0; r < g.rows(); ++r) {
        if (r) out += ' ';
        for_each_slot(g, r, held.at(r), [&](const RowSlot& s) {
            for (size_t k = 0; k < s.span; ++k) {
                if (s.kind == RowSlot::Kind::Empty) out += '.';
                else if (s.kind == RowSlot::Kind::Held) out += '|';
                else out += k == 0 ? name_of(*s.cell->cell) : '-';
            }
        });
    }
    return out;
}

Table table(std::vector<Row> head, std::vector<std::vector<Row>> bodies, std::vector<Row> foot) {
    Table t;
    t.head.rows = std::move(head);
    for (auto& b : bodies) {
        TableBody body;
        body.body = std::move(b);
        t.bodies.push_back(std::move(body));
    }
    t.foot.rows = std::move(foot);
    return t;
}

TEST(CellGrid, CellsAfterASpanKeepTheirColumns) {
    const Table t = table({row({cell('W', 1, 2), cell('C')})},
                          {{row({cell('T', 2), cell('b'), cell('c')}), row({cell('x'), cell('y')})}}, {});
    const CellGrid g = CellGrid::of_table(t, 3);
    EXPECT_EQ(picture(g), "W-C Tbc |xy");
    EXPECT_TRUE(g.spans());
    EXPECT_EQ(g.cells(2)[0].column, 1u);
    EXPECT_EQ(g.cells(1)[0].row_span, 2u);
    EXPECT_EQ(g.held_before_ends(), 1u);
}

TEST(CellGrid, SpansAreClippedAtTheEdgeAndTheSectionEnd) {
    // A column span past the last column, a row span past the body's last
    // row (it does not reach the foot), hostile spans of 2^31 and 2^62.
    const Table t = table({}, {{row({cell('a'), cell('b', 1, int64_t{1} << 62)}), row({cell('c', int64_t{1} << 31), cell('d')})}},
                          {row({cell('e', 5, 2)}), row({cell('f'), cell('g')})});
    const CellGrid g = CellGrid::of_table(t, 3);
    EXPECT_EQ(picture(g), "ab- cd. e-. ||f");
    EXPECT_EQ(g.cells(0)[1].col_span, 2u);
    EXPECT_EQ(g.cells(1)[0].row_span, 1u);
    EXPECT_EQ(g.cells(2)[0].row_span, 2u);
    EXPECT_EQ(g.cells(3).size(), 1u);
    // Clipped to nothing, no span is left.
    EXPECT_FALSE(CellGrid::of_table(table({}, {{row({cell('a'), cell('b', 1, 9)}), row({cell('c', 7)})}}, {}), 2)
                     .spans());
}

TEST(CellGrid, SpansStopAtEachSection) {
    // Two bodies: the row span of the first ends with it.
    const Table t = table({row({cell('h', 3), cell('i')}), row({cell('j')})},
                          {{row({cell('a', 2), cell('b')})}, {row({cell('c'), cell('d')})}}, {});
    EXPECT_EQ(picture(CellGrid::of_table(t, 2)), "hi |j ab cd");
}

TEST(CellGrid, CellsPastTheEdgeAreLeftOut) {
    const Table t = table({}, {{row({cell('a', 2, 2), cell('b')}), row({cell('c'), cell('d')})}}, {});
    const CellGrid g = CellGrid::of_table(t, 2);
    EXPECT_EQ(picture(g), "a- ||");
    EXPECT_EQ(g.cells(0).size(), 1u);
    EXPECT_EQ(g.cells(1).size(), 0u);
    EXPECT_EQ(picture(CellGrid::of_table(t, 0)), " ");
}

TEST(CellGrid, AColumnSpanStopsAtAColumnHeldFromAbove) {
    const Table t = table({}, {{row({cell('a'), cell('b', 2)}), row({cell('c', 1, 3), cell('d')})}}, {});
    EXPECT_EQ(picture(CellGrid::of_table(t, 3)), "ab. c|d");
}

// The placement as a plain walk over the columns of every row.
std::string reference(const std::vector<std::vector<Row>>& sections, size_t width) {
    std::string out;
    bool first = true;
    for (const auto& rows : sections) {
        // busy[k]: the last row column k is held to, and the cell holding it.
        std::vector<std::pair<int64_t, char>> busy(width, {-1, 0});
        for (size_t r = 0; r < rows.size(); ++r) {
            if (!first) out += ' ';
            first = false;
            std::string line(width, '.');
            std::vector<bool> own(width, false);
            size_t pos = 0;
            for (const Cell& c : rows[r].cells) {
                while (pos < width && busy[pos].first >= static_cast<int64_t>(r)) ++pos;
                if (pos >= width) break;
                size_t cols = 1;
                const int64_t want = c.col_span < 1 ? 1 : c.col_span;
                while (cols < static_cast<size_t>(want) && pos + cols < width &&
                       busy[pos + cols].first < static_cast<int64_t>(r))
                    ++cols;
                const int64_t rows_left = static_cast<int64_t>(rows.size() - r);
                const int64_t span = std::min<int64_t>(c.row_span < 1 ? 1 : c.row_span, rows_left);
                for (size_t k = 0; k < cols; ++k) {
                    line[pos + k] = k == 0 ? name_of(c) : '-';
                    own[pos + k] = true;
                    busy[pos + k] = {static_cast<int64_t>(r) + span - 1, name_of(c)};
                }
                pos += cols;
            }
            for (size_t k = 0; k < width; ++k) {
                if (!own[k] && busy[k].first >= static_cast<int64_t>(r)) line[k] = '|';
            }
            out += line;
        }
    }
    return out;
}

TEST(CellGrid, MatchesAWalkOverEveryColumn) {
    std::mt19937 gen(53);
    std::uniform_int_distribution<int> count(0, 5), span(-1, 4), big(0, 9);
    for (int round = 0; round < 2000; ++round) {
        const size_t width = static_cast<size_t>(count(gen));
        std::vector<std::vector<Row>> sections(1 + static_cast<size_t>(count(gen)) % 3);
        char name = 'a';
        for (auto& rows : sections) {
            const int n = count(gen);
            for (int r = 0; r < n; ++r) {
                std::vector<Cell> cells;
                const int m = count(gen);
                for (int i = 0; i < m; ++i) {
                    const int64_t rs = big(gen) == 0 ? INT64_MAX : span(gen);
                    const int64_t cs = big(gen) == 0 ? INT64_MAX : span(gen);
                    cells.push_back(cell(name, rs, cs));
                    name = name == 'z' ? 'a' : static_cast<char>(name + 1);
                }
                rows.push_back(row(std::move(cells)));
            }
        }
        CellGrid g(width);
        for (const auto& rows : sections) {
            for (const Row& r : rows) g.add_row(r);
            g.end_section();
        }
        ASSERT_EQ(picture(g), reference(sections, width)) << "round " << round;
    }
}

TEST(CellGrid, HostileSpansTakeMemoryOfTheCells) {
    // A thousand cells spanning every row, then rows of one cell each: the
    // grid holds the cells, not rows times columns.
    std::vector<Cell> first;
    for (int i = 0; i < 1000; ++i) first.push_back(cell('s', int64_t{1} << 31));
    std::vector<Row> rows{row(std::move(first))};
    for (int i = 0; i < 20000; ++i) rows.push_back(row({cell('x')}));
    const Table t = table({}, {rows}, {});
    const CellGrid g = CellGrid::of_table(t, 1001);
    EXPECT_EQ(g.all_cells().size(), 21000u);
    EXPECT_EQ(g.cells(20000)[0].column, 1000u);
    EXPECT_EQ(g.cells(0)[999].row_span, 20001u);
    EXPECT_EQ(g.held_before_ends(), 20000u * 1000u);
}

TEST(GrowForSpans, EachSpanFitsItsTracks) {
    // Tracks 2, 3, 4; one item over the first two needing 9 with gaps of
    // 1 (has 6), one over all three needing 20 (has 2 + 3 + 3 + 4 + 2).
    std::vector<uint64_t> sizes{2, 3, 4};
    grow_for_spans(sizes, {{0, 3, 20, 1}, {0, 2, 9, 1}, {2, 1, 3, 0}, {1, 5, 99, 0}});
    EXPECT_EQ(sizes, (std::vector<uint64_t>{2, 6, 10}));
    std::vector<uint64_t> big{UINT64_MAX - 1, 5};
    grow_for_spans(big, {{0, 2, UINT64_MAX, UINT64_MAX}});
    EXPECT_EQ(big, (std::vector<uint64_t>{UINT64_MAX - 1, 5}));
}

}  // namespace
