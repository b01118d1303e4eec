// The reStructuredText writer: simple and grid tables, and the table
// directive for captions.
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <string>

#include "ast/table_grid.hpp"
#include "rst/writer.hpp"

namespace quillery::rst::detail {
namespace {

// Widths are counted in columns (a wide character takes two), as docutils
// measures tables.
// The width a grid table has to share out: reStructuredText tables are
// laid out for a 72-column page.
constexpr uint64_t kPageWidth = 72;

bool is_mark(char c) { return c == MARK_SPACE || c == MARK_SOFT_BREAK; }

bool simple_cell(const ast::Cell& c) {
    if (c.row_span > 1 || c.col_span > 1) return false;
    return c.blocks.empty() || (c.blocks.size() == 1 && (c.blocks[0].is<ast::Plain>() || c.blocks[0].is<ast::Para>()));
}

// The text of a simple table's cell, on one line: its markers are kept
// (as the spaces they become), for a table written as a list table.
std::string cell_text(const ast::Cell& cell, RstWriterState& st) {
    std::string text;
    for (const ast::Block& b : cell.blocks) {
        if (const auto* p = b.get_if<ast::Plain>()) rst_inlines(p->content, text, st);
        else if (const auto* q = b.get_if<ast::Para>()) rst_inlines(q->content, text, st);
        else rst_block(b, text, st);
    }
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return std::string(trim_marks(text));
}

// Columns of a text whose markers count as the spaces they become.
uint64_t marked_columns(std::string_view text) {
    return columns(text) + static_cast<uint64_t>(std::count_if(text.begin(), text.end(), is_mark));
}

void marks_to_spaces(std::string& text) {
    for (char& c : text) {
        if (is_mark(c)) c = ' ';
    }
}

// A table whose lines would pass docutils' line-length limit, as a list
// table (which docutils lays out the same): a list of rows, each a list of
// its n cells. A row's list stands below its marker, where the layout
// continues its cells' lines at their own indent.
void list_table(const std::vector<std::vector<std::string>>& rows,
                const std::function<const ast::Block*(size_t, size_t)>& first_block, size_t n, size_t head_rows,
                std::string& out) {
    std::string list;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string cells;
        for (size_t i = 0; i < n; ++i) {
            const std::string_view text = i < rows[r].size() ? std::string_view(rows[r][i]) : "";
            if (text.empty()) cells += "-\n";
            else list_item_text(text, first_block(r, i), "-", true, cells);
        }
        trim_trailing(cells);
        list += "-\n\n";
        for_each_line(cells, [&](std::string_view line) {
            if (!line.empty()) list.append("  ").append(line);
            list += '\n';
        });
        if (cells.find("\n\n") != std::string::npos) list += '\n';
    }
    trim_trailing(list);
    out += ".. list-table::\n";
    // Head rows only where a row follows them, as in a grid table.
    if (head_rows > 0 && head_rows < rows.size()) out += "   :header-rows: " + std::to_string(head_rows) + "\n";
    out += '\n';
    for_each_line(list, [&](std::string_view line) {
        if (!line.empty()) out.append("   ").append(line);
        out += '\n';
    });
    out += '\n';
}

// The cells of a table too large padded (or past what the document's
// padded tables may take), each written as a block of its own in row order,
// the empty ones left out. A list table, which names every column of every
// row, counts as padded.
void unpadded(const std::vector<std::vector<std::string>>& rows, bool inline_texts, std::string& out) {
    for (const auto& row : rows) {
        for (const std::string& text : row) {
            if (trim_marks(text).empty()) continue;
            // A cell of inline text is a paragraph of its own.
            if (inline_texts && starts_like_list(text)) out += '\\';
            out += text;
            out += "\n\n";
        }
    }
}

// Whether a cell's text holds no more than target lines.
bool only_targets(std::string_view text) {
    bool only = true;
    for_each_line(text, [&](std::string_view line) {
        only = only && (line.empty() || (line.starts_with(".. _") && line.ends_with(':')));
    });
    return only;
}

void simple_table(const ast::Table& t, std::string& out, RstWriterState& st) {
    const size_t k = t.colspecs.size();
    // The rows' texts as their cells give them; the columns past a row's
    // cells are empty.
    std::vector<std::vector<std::string>> head, body;
    auto texts = [&](const ast::Row& r) {
        std::vector<std::string> row;
        for (const auto& c : r.cells) row.push_back(cell_text(c, st));
        return row;
    };
    for (const auto& r : t.head.rows) {
        if (std::any_of(r.cells.begin(), r.cells.end(), [](const ast::Cell& c) { return !c.blocks.empty(); }))
            head.push_back(texts(r));
    }
    for (const auto& b : t.bodies) {
        for (const auto& r : b.head) body.push_back(texts(r));
        for (const auto& r : b.body) body.push_back(texts(r));
    }
    for (const auto& r : t.foot.rows) body.push_back(texts(r));
    if (head.empty() && body.empty()) return;
    // An empty first cell is an escaped space: a row starting with blanks
    // would continue the row above.
    auto text = [](const std::vector<std::string>& row, size_t i) -> std::string_view {
        if (i < row.size() && !row[i].empty()) return row[i];
        return i == 0 ? "\\ " : "";
    };
    std::vector<uint64_t> widths(k, 1);
    for (const auto* rows : {&head, &body}) {
        for (const auto& row : *rows) {
            for (size_t i = 0; i < k; ++i) widths[i] = std::max(widths[i], marked_columns(text(row, i)));
        }
    }
    uint64_t line_width = k - 1;
    for (uint64_t w : widths) line_width += w;
    ast::PaddedTableSize size;
    size.add_lines(head.size() + body.size() + 3, line_width + 1);
    if (!st.budget.take(size)) {
        unpadded(head, true, out);
        unpadded(body, true, out);
        return;
    }
    if (line_width > kLongLine) {
        std::vector<std::vector<std::string>> rows;
        for (auto* part : {&head, &body}) {
            for (auto& row : *part) {
                row.resize(k);
                // Each cell a paragraph of its own.
                for (std::string& cell : row) {
                    if (starts_like_list(cell)) cell.insert(0, 1, '\\');
                }
                rows.push_back(std::move(row));
            }
        }
        list_table(rows, [](size_t, size_t) { return nullptr; }, k, head.size(), out);
        return;
    }
    for (auto* part : {&head, &body}) {
        for (auto& row : *part) {
            for (std::string& cell : row) marks_to_spaces(cell);
        }
    }
    std::string border;
    for (size_t i = 0; i < k; ++i) {
        if (i) border += ' ';
        border.append(static_cast<size_t>(widths[i]), '=');
    }
    border += '\n';
    auto line = [&](const std::vector<std::string>& row) {
        for (size_t i = 0; i < k; ++i) {
            const std::string_view cell = text(row, i);
            out += cell;
            if (i + 1 < k) {
                out.append(static_cast<size_t>(widths[i] - columns(cell)), ' ');
                out += ' ';
            }
        }
        out += '\n';
    };
    out += border;
    for (const auto& row : head) line(row);
    if (!head.empty()) out += border;
    for (const auto& row : body) line(row);
    out += border;
    out += '\n';
}

std::vector<std::string> cell_lines(std::string_view text, uint64_t width) {
    std::vector<std::string> lines;
    if (text.empty()) return {""};
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        const bool last = nl == std::string_view::npos;
        if (last) nl = text.size();
        std::string piece(text.substr(start, nl - start));
        for (char& c : piece) {
            if (is_mark(c)) c = ' ';
        }
        if (columns(piece) <= width) {
            ast::trim_trailing_white_space(piece);
            lines.push_back(std::move(piece));
        } else {
            std::string current;
            uint64_t count = 0;
            size_t ws = 0;
            while (ws <= piece.size()) {
                size_t we = piece.find(' ', ws);
                if (we == std::string::npos) we = piece.size();
                const std::string_view word = std::string_view(piece).substr(ws, we - ws);
                ws = we + 1;
                if (word.empty()) continue;
                const uint64_t w = columns(word);
                if (!current.empty() && count + 1 + w <= width) {
                    current += ' ';
                    current += word;
                    count += 1 + w;
                } else {
                    if (!current.empty()) lines.push_back(std::move(current));
                    current.assign(word);
                    count = w;
                }
            }
            if (!current.empty()) lines.push_back(std::move(current));
        }
        if (last) break;
        start = nl + 1;
    }
    if (lines.empty()) lines.emplace_back();
    return lines;
}

void grid_table(const ast::Table& t, std::string& out, RstWriterState& st) {
    // Every row has a column for each of the table's colspecs, and as many
    // as its cells take.
    const size_t n = ast::table_width(t);
    // Each cell under its column: one spanning columns or rows takes them
    // all.
    const ast::CellGrid grid = ast::CellGrid::of_table(t, n);
    if (grid.rows() == 0) return;
    std::vector<std::string> texts(grid.all_cells().size());
    for (const ast::PlacedCell& c : grid.all_cells()) {
        std::string& text = texts[c.index];
        // A cell a link leads to starts with its target.
        if (const std::string_view id = c.cell->attr->identifier; !id.empty()) {
            text = span_targets({&id, 1}, st);
            // A quote right after the target would be read as its link.
            if (!text.empty() && !c.cell->blocks.empty() && c.cell->blocks.front().is<ast::BlockQuote>()) text += "..\n\n";
        }
        const size_t targets = text.size();
        rst_blocks(c.cell->blocks, text, st);
        // Targets with nothing after them in their cell would go to the
        // next cell's content: an empty comment keeps them in their own.
        if (targets != 0 && only_targets(std::string_view(text).substr(targets))) text += "..\n";
        trim_trailing(text);
        // Markers are measured and written as the spaces they become
        // (kept for a list table).
    }
    if (n == 0) return;
    const uint64_t available = kPageWidth > n - 1 ? kPageWidth - (n - 1) : 0;
    // The content width of each column, at least 1, from the cells of one
    // column; a cell spanning columns widens them where it needs more.
    std::vector<uint64_t> content(n, 1);
    std::vector<ast::SpanNeed> spanning;
    for (const ast::PlacedCell& c : grid.all_cells()) {
        uint64_t widest = 1;
        for_each_line(texts[c.index], [&](std::string_view l) { widest = std::max(widest, marked_columns(l)); });
        if (c.col_span == 1) content[c.column] = std::max(content[c.column], widest);
        else spanning.push_back(ast::SpanNeed{c.column, c.col_span, widest, 3});
    }
    std::vector<uint64_t> widths(n, 1);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t c = content[i];
        if (i < t.colspecs.size() && !t.colspecs[i].width.is_default()) {
            // Fractions beyond the whole width are taken as the whole width.
            const double f = std::clamp(*t.colspecs[i].width.value, 0.0, 1.0);
            const double x = std::floor(static_cast<double>(available) * (std::isnan(f) ? 0.0 : f));
            uint64_t e = x > 0 ? static_cast<uint64_t>(x) : 0;
            e = e > 2 ? e - 2 : 0;
            e = std::max<uint64_t>(e, 1);
            widths[i] = st.auto_wrap ? e : std::max(c, e);
        } else {
            widths[i] = c;
        }
    }
    if (!st.auto_wrap) ast::grow_for_spans(widths, std::move(spanning));
    std::vector<uint64_t> before(n + 1, 0);
    for (size_t i = 0; i < n; ++i) before[i + 1] = before[i] + widths[i] < before[i] ? UINT64_MAX : before[i] + widths[i];
    auto text_width = [&](const ast::PlacedCell& c) {
        const uint64_t w = before[c.column + c.col_span] - before[c.column] + 3 * (c.col_span - 1);
        return w < before[c.column + c.col_span] - before[c.column] ? UINT64_MAX : w;
    };
    // Each row's lines and the rule after it, as wide as the table.
    uint64_t line_width = 2;
    for (uint64_t w : widths) line_width = line_width + w + 3 < line_width ? UINT64_MAX : line_width + w + 3;
    std::vector<uint64_t> line_counts(texts.size());
    for (const ast::PlacedCell& c : grid.all_cells()) {
        const std::string& text = texts[c.index];
        // Without filling a cell is never narrower than its lines.
        line_counts[c.index] = st.auto_wrap ? cell_lines(text, text_width(c)).size()
                                            : static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    }
    std::vector<uint64_t> heights = ast::grid_row_heights(grid, line_counts, 0);
    ast::PaddedTableSize size;
    size.add_lines(1, line_width);
    for (uint64_t h : heights) size.add_lines(h + 1, line_width);
    // The texts row by row, each at its column (a list table names every
    // column of every row).
    auto by_column = [&](auto&& each) {
        std::vector<std::vector<std::string>> rows(grid.rows());
        for (size_t r = 0; r < grid.rows(); ++r) {
            for (const ast::PlacedCell& c : grid.cells(r)) {
                if (rows[r].size() < c.column) rows[r].resize(c.column);
                rows[r].push_back(std::move(texts[c.index]));
                each(c);
            }
        }
        return rows;
    };
    if (!st.budget.take(size)) {
        // Each cell a block of its own, in row order.
        std::vector<std::vector<std::string>> rows(grid.rows());
        for (const ast::PlacedCell& c : grid.all_cells()) {
            marks_to_spaces(texts[c.index]);
            rows[c.row].push_back(std::move(texts[c.index]));
        }
        unpadded(rows, false, out);
        return;
    }
    if (line_width > kLongLine) {
        // A list table has no spans: a spanning cell stands in its first
        // column and row, the others it takes are empty.
        std::vector<std::vector<const ast::Cell*>> cells(grid.rows());
        const auto rows = by_column([&](const ast::PlacedCell& c) {
            cells[c.row].resize(c.column);
            cells[c.row].push_back(c.cell);
        });
        list_table(
            rows,
            [&](size_t row, size_t i) -> const ast::Block* {
                return i < cells[row].size() && cells[row][i] && !cells[row][i]->blocks.empty()
                           ? &cells[row][i]->blocks.front()
                           : nullptr;
            },
            n, t.head.rows.size(), out);
        return;
    }
    std::vector<std::vector<std::string>> lines(texts.size());
    for (const ast::PlacedCell& c : grid.all_cells()) {
        marks_to_spaces(texts[c.index]);
        lines[c.index] = cell_lines(texts[c.index], text_width(c));
    }
    ast::GridTableLayout layout;
    layout.fields.reserve(n);
    for (uint64_t w : widths) layout.fields.push_back(w + 2);
    layout.heights = std::move(heights);
    layout.lines = &lines;
    layout.measure = [](std::string_view text) { return columns(text); };
    layout.top_rule = ast::grid_rule(layout.fields, '-');
    // The head's rule only where a row follows it: a table that ends with
    // it is not read.
    const size_t head_rows = t.head.rows.size();
    if (head_rows > 0 && head_rows < grid.rows()) {
        layout.header_rule = ast::grid_rule(layout.fields, '=');
        layout.header_end = head_rows - 1;
    }
    ast::draw_grid_table(out, grid, layout);
    out += '\n';
}

// The table as its two forms write it, its caption left out.
void uncaptioned_table(const ast::Table& t, std::string& out, RstWriterState& st) {
    bool simple = t.colspecs.size() >= 2 &&
                  std::all_of(t.colspecs.begin(), t.colspecs.end(), [](const ast::ColSpec& c) { return c.width.is_default(); });
    if (simple) {
        ast::for_each_row(t, [&](const ast::Row& r) {
            for (const auto& c : r.cells) simple = simple && simple_cell(c);
        });
        // A cell a link leads to, or holding a span one leads to, needs its
        // target, which a simple table's cell cannot hold.
        if (simple) {
            ast::for_each_row(t, [&](const ast::Row& r) {
                for (const auto& c : r.cells) {
                    if (simple && !c.attr->identifier.empty() && is_linked(c.attr->identifier, st)) simple = false;
                    if (simple && !c.blocks.empty() && has_linked_span(c.blocks[0], st)) simple = false;
                }
            });
        }
    }
    if (simple) simple_table(t, out, st);
    else grid_table(t, out, st);
}

}  // namespace

void rst_table(const ast::Table& t, std::string& out, RstWriterState& st) {
    if (!t.caption.blocks.empty()) {
        std::string caption;
        const bool kept = std::exchange(st.no_span_targets, true);
        rst_blocks(t.caption.blocks, caption, st);
        st.no_span_targets = kept;
        // The caption is on the directive's line: the targets of its spans
        // stand before it.
        out += span_targets(std::exchange(st.spans_met, {}), st);
        out += ".. table:: ";
        if (caption.size() > kLongLine) {
            // Over lines, as long as it is.
            for (char& c : caption) {
                if (c == '\n') c = MARK_SPACE;
            }
            append_argument(out, trim_marks(caption));
        } else {
            for (char& c : caption) {
                if (c == '\n' || is_mark(c)) c = ' ';
            }
            out += trim_marks(caption);
        }
        out += "\n\n";
        std::string inner;
        uncaptioned_table(t, inner, st);
        trim_trailing(inner);
        for (std::string_view line : text_lines(inner)) {
            if (!line.empty()) out.append("   ").append(line);
            out += '\n';
        }
        return;
    }
    uncaptioned_table(t, out, st);
}

}  // namespace quillery::rst::detail
