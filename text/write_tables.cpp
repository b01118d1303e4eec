// The plain-text writer: tables as simple, multiline or grid layouts.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "ast/table_grid.hpp"
#include "text/writer.hpp"

namespace quillery::text::detail {
namespace {

using Rows = std::vector<const ast::Row*>;

const ast::Inlines* simple_inlines(const ast::Block& b) {
    if (const auto* p = b.get_if<ast::Plain>()) return &p->content;
    if (const auto* q = b.get_if<ast::Para>()) return &q->content;
    return nullptr;
}

// Lines of a cell text: a final "\n" ends the last line, "\r" before "\n"
// is left out.
std::vector<std::string_view> cell_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        const bool last = nl == std::string_view::npos;
        if (last) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

// floor(f * avail) as a count; fractions above 1 are taken as 1 so that a
// width never exceeds the page.
uint64_t fraction_width(double f, uint64_t avail) {
    if (!(f > 0)) return 0;
    f = std::min(f, 1.0);
    const double x = std::floor(f * static_cast<double>(avail));
    if (!(x > 0)) return 0;
    if (x >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(x);
}

void append_repeat(std::string& out, char c, uint64_t n) { out.append(static_cast<size_t>(n), c); }

std::string column_rule(const std::vector<uint64_t>& widths) {
    std::string out = "  ";
    for (size_t k = 0; k < widths.size(); ++k) {
        if (k) out += ' ';
        append_repeat(out, '-', widths[k]);
    }
    return out;
}

// The cells of every row, one per line, rows apart: the form of a table too
// large padded.
std::string unpadded(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (const auto& row : rows) {
        if (!out.empty()) out += "\n\n";
        bool first = true;
        for (const auto& cell : row) {
            if (!first) out += '\n';
            first = false;
            out += "  ";
            out += cell;
        }
    }
    return out;
}

}  // namespace

void PlainWriter::cell_chunks(const ast::Blocks& blocks, Chunks& out) {
    // An empty cell renders to nothing in no time, and a cell of paragraphs
    // (which hold no table) once more as fast as it is found again: keeping
    // those would only cost the keeping, for each cell of a large table.
    const bool paragraphs = std::all_of(blocks.begin(), blocks.end(), [](const ast::Block& b) { return simple_inlines(b); });
    if (grid_depth == 0 || paragraphs) {
        block_list(blocks, out, "");
        return;
    }
    // The text depends on the page width only through the rules and tables
    // in the cell, on the note counter and on `first_block`. A rendering
    // whose notes are kept is always made; one whose notes are dropped may
    // be taken from an earlier one.
    const CellKey key{&blocks, note_counter, first_block};
    if (discarding_notes > 0) {
        if (auto it = cell_cache.find(key); it != cell_cache.end()) {
            for (const CellRender& r : it->second) {
                if (r.uses_columns && r.columns != columns) continue;
                out = r.chunks;
                note_counter = r.note_counter_after;
                first_block = r.first_block_after;
                return;
            }
        }
    }
    const uint64_t reads = width_reads;
    block_list(blocks, out, "");
    std::vector<CellRender>& renders = cell_cache[key];
    const bool uses = width_reads != reads;
    for (const CellRender& r : renders) {
        if (!r.uses_columns || r.columns == columns) return;  // kept already
    }
    renders.push_back(CellRender{columns, uses, out, note_counter, first_block});
}

std::string PlainWriter::render_cell_text(const ast::Cell& cell) {
    const bool kept = no_wrap;
    no_wrap = true;
    Chunks chunks;
    cell_chunks(cell.blocks, chunks);
    no_wrap = kept;
    return join(chunks, " ");
}

std::vector<std::string> PlainWriter::render_cell_lines(const ast::Blocks& blocks, std::optional<uint64_t> cols) {
    const auto kept_columns = columns;
    const bool kept_no_wrap = no_wrap;
    const uint64_t kept_label = label_width, kept_counter = note_counter;
    const size_t kept_notes = pending_notes.size();
    columns = cols;
    no_wrap = true;
    label_width = 0;
    Chunks chunks;
    ++discarding_notes;
    cell_chunks(blocks, chunks);
    --discarding_notes;
    pending_notes.resize(kept_notes);
    note_counter = kept_counter;
    label_width = kept_label;
    no_wrap = kept_no_wrap;
    columns = kept_columns;
    const std::string joined = join(chunks, "\n\n");
    std::vector<std::string> lines;
    for (std::string_view l : split_lines(joined)) lines.emplace_back(l);
    return lines;
}

std::string PlainWriter::plain_table(const ast::Table& t) {
    ++width_reads;
    Rows header_rows, body_rows, all_rows;
    for (const auto& r : t.head.rows) {
        all_rows.push_back(&r);
        if (std::any_of(r.cells.begin(), r.cells.end(), [](const ast::Cell& c) { return !c.blocks.empty(); })) {
            header_rows.push_back(&r);
        }
    }
    for (const auto& b : t.bodies) {
        for (const auto& r : b.head) body_rows.push_back(&r), all_rows.push_back(&r);
        for (const auto& r : b.body) body_rows.push_back(&r), all_rows.push_back(&r);
    }
    for (const auto& r : t.foot.rows) body_rows.push_back(&r), all_rows.push_back(&r);

    const auto& specs = t.colspecs;
    bool complex = false, line_break = false;
    for (const ast::Row* r : all_rows) {
        for (const auto& c : r->cells) {
            if (c.row_span > 1 || c.col_span > 1 || c.blocks.size() > 1 ||
                (c.blocks.size() == 1 && !simple_inlines(c.blocks.front())))
                complex = true;
            for (const auto& b : c.blocks) {
                const ast::Inlines* in = simple_inlines(b);
                if (in && std::any_of(in->begin(), in->end(), [](const ast::Inline& i) { return i.is<ast::LineBreak>(); }))
                    line_break = true;
            }
        }
    }
    const bool any_width =
        std::any_of(specs.begin(), specs.end(), [](const ast::ColSpec& c) { return !c.width.is_default(); });
    const bool grid = !specs.empty() && complex;

    // While a grid is laid out its cells' renderings are kept; the last
    // grid to finish drops them.
    struct GridScope {
        PlainWriter& w;
        bool on;
        GridScope(PlainWriter& writer, bool grid) : w(writer), on(grid) { w.grid_depth += on; }
        ~GridScope() {
            w.grid_depth -= on;
            if (on && w.grid_depth == 0) w.cell_cache.clear();
        }
    } scope(*this, grid);

    // First pass: the only rendering that numbers and collects notes; the
    // counter before each cell is kept, so that later passes show the same
    // numbers. A grid shows no text of this pass, so its cells render at
    // the width they are measured at, and the measuring pass reuses them.
    // Only counters past the one the table starts at are kept: a table
    // without notes keeps none.
    const uint64_t counter_start = note_counter;
    std::unordered_map<const ast::Cell*, uint64_t> counter_before;
    const std::optional<uint64_t> kept_columns = columns;
    if (grid) columns = std::nullopt;
    auto first_pass = [&](const Rows& rows) {
        std::vector<std::vector<std::string>> texts;
        texts.reserve(rows.size());
        for (const ast::Row* r : rows) {
            auto& row = texts.emplace_back();
            row.reserve(r->cells.size());
            for (const auto& c : r->cells) {
                if (note_counter != counter_start) counter_before[&c] = note_counter;
                row.push_back(render_cell_text(c));
            }
        }
        return texts;
    };
    const auto head_texts = first_pass(header_rows);
    const auto body_texts = first_pass(body_rows);
    columns = kept_columns;
    size_t n = 0;
    for (const auto& r : head_texts) n = std::max(n, r.size());
    for (const auto& r : body_texts) n = std::max(n, r.size());
    if (n == 0) return "";

    const uint64_t page = columns.value_or(kDefaultPageWidth);
    if (grid) {
        // ---- grid ----
        const size_t g = specs.size();
        // Where no cell spans rows or columns, the rows are the header rows
        // and after them the head rows past as many, the bodies' and the
        // foot's; where some do, each row once, the head's as the header
        // when any holds content, each cell placed under its column.
        ast::CellGrid placed = ast::CellGrid::of_table(t, g);
        size_t header_count = header_rows.size();
        if (!placed.spans()) {
            Rows grid_body;
            for (size_t i = header_rows.size(); i < t.head.rows.size(); ++i) grid_body.push_back(&t.head.rows[i]);
            for (const auto& b : t.bodies) {
                for (const auto& r : b.head) grid_body.push_back(&r);
                for (const auto& r : b.body) grid_body.push_back(&r);
            }
            for (const auto& r : t.foot.rows) grid_body.push_back(&r);
            ast::CellGrid rows(g);
            for (const ast::Row* r : header_rows) rows.add_row(*r);
            rows.end_section();
            for (const ast::Row* r : grid_body) rows.add_row(*r);
            rows.end_section();
            placed = std::move(rows);
        } else if (!header_rows.empty()) {
            header_count = t.head.rows.size();
        }
        auto lines_of = [&](const ast::Cell& c, std::optional<uint64_t> cols) {
            const uint64_t kept = note_counter;
            note_counter = counter_start;
            if (!counter_before.empty()) {
                if (auto it = counter_before.find(&c); it != counter_before.end()) note_counter = it->second;
            }
            auto lines = render_cell_lines(c.blocks, cols);
            note_counter = kept;
            return lines;
        };
        std::vector<uint64_t> natural(g, 2);
        std::vector<ast::SpanNeed> spanning;
        for (const ast::PlacedCell& c : placed.all_cells()) {
            uint64_t widest = 2;
            for (const auto& l : lines_of(*c.cell, std::nullopt)) widest = std::max(widest, saturating_add(2, ast::char_count(l)));
            if (c.col_span == 1) natural[c.column] = std::max(natural[c.column], widest);
            else spanning.push_back(ast::SpanNeed{c.column, c.col_span, widest, 1});
        }
        std::vector<uint64_t> widths(g, 0);
        if (any_width) {
            const uint64_t avail = saturating_sub(page, g);
            uint64_t others = 0;
            for (size_t k = 0; k < g; ++k) {
                widths[k] = specs[k].width.is_default() ? 0 : fraction_width(*specs[k].width.value, avail);
                if (k + 1 < g) others = saturating_add(others, widths[k]);
            }
            widths[g - 1] = saturating_sub(avail, others);
            if (!columns) {
                for (size_t k = 0; k < g; ++k) widths[k] = std::max(widths[k], natural[k]);
            }
        } else if (!columns) {
            widths = natural;
        } else {
            const uint64_t first_budget = saturating_sub(*columns, saturating_add(g, 1));
            uint64_t budget = first_budget;
            std::vector<bool> settled(g, false);
            size_t unsettled = g;
            while (unsettled > 0) {
                const uint64_t share = budget / unsettled;
                bool any = false;
                for (size_t k = 0; k < g; ++k) {
                    if (settled[k] || natural[k] > share) continue;
                    settled[k] = true;
                    widths[k] = natural[k];
                    budget = saturating_sub(budget, natural[k]);
                    --unsettled;
                    any = true;
                }
                if (!any) break;
            }
            if (unsettled > 0) {
                const uint64_t share = budget / unsettled;
                size_t last = 0;
                uint64_t sum = 0;
                for (size_t k = 0; k < g; ++k) {
                    if (!settled[k]) widths[k] = share, last = k;
                    sum = saturating_add(sum, widths[k]);
                }
                widths[last] = saturating_add(widths[last], saturating_sub(first_budget, sum));
            }
        }
        // A cell spanning columns is as wide as they are with the rules
        // between them; on a page without a width they widen for it.
        if (!columns) ast::grow_for_spans(widths, std::move(spanning));
        uint64_t line_width = 1;
        for (uint64_t w : widths) line_width = saturating_add(line_width, saturating_add(w, 1));
        // Display pass: each cell at the width of the columns it spans.
        std::vector<uint64_t> before(g + 1, 0);
        for (size_t k = 0; k < g; ++k) before[k + 1] = saturating_add(before[k], widths[k]);
        std::vector<std::vector<std::string>> cell_lines(placed.all_cells().size());
        std::vector<uint64_t> line_counts(cell_lines.size());
        for (const ast::PlacedCell& c : placed.all_cells()) {
            const uint64_t area = saturating_add(before[c.column + c.col_span] - before[c.column], c.col_span - 1);
            cell_lines[c.index] = lines_of(*c.cell, std::max<uint64_t>(saturating_sub(area, 2), 1));
            line_counts[c.index] = cell_lines[c.index].size();
        }
        std::vector<uint64_t> heights = ast::grid_row_heights(placed, line_counts, header_count);
        // Cells past the last column are not shown, but a row is as tall as
        // they are.
        for (size_t r = 0; r < placed.rows(); ++r) {
            const ast::Row& row = placed.row(r);
            for (size_t k = placed.cells(r).size(); k < row.cells.size(); ++k)
                heights[r] = std::max<uint64_t>(heights[r], lines_of(row.cells[k], std::nullopt).size());
        }
        // A table too large padded, or past what the document's padded
        // tables may take, is written as its cells, one per line.
        // Each row's lines and the border after it, and the first border.
        ast::PaddedTableSize size;
        size.add_lines(1, saturating_add(line_width, 1));
        for (size_t r = 0; r < placed.rows(); ++r) size.add_lines(saturating_add(heights[r], 1), saturating_add(line_width, 1));
        if (!budget.take(size)) {
            std::vector<std::vector<std::string>> flat;
            for (size_t r = 0; r < placed.rows(); ++r) {
                auto& f = flat.emplace_back();
                for (const ast::PlacedCell& c : placed.cells(r)) f.push_back(join(cell_lines[c.index], " "));
            }
            return unpadded(flat);
        }
        auto border = [&](char fill, bool aligns) {
            std::string out = "+";
            for (size_t k = 0; k < g; ++k) {
                const ast::Alignment a = specs[k].alignment;
                const bool left = aligns && (a == ast::Alignment::AlignLeft || a == ast::Alignment::AlignCenter);
                const bool right = aligns && (a == ast::Alignment::AlignRight || a == ast::Alignment::AlignCenter);
                if (left) out += ':';
                append_repeat(out, fill, saturating_sub(widths[k], uint64_t{left} + uint64_t{right}));
                if (right) out += ':';
                out += '+';
            }
            return out;
        };
        ast::GridTableLayout layout;
        layout.fields = widths;
        layout.heights = std::move(heights);
        layout.lines = &cell_lines;
        layout.measure = [](std::string_view text) { return ast::char_count(text); };
        layout.top_rule = border('-', header_count == 0);
        if (header_count > 0) {
            layout.header_rule = border('=', true);
            layout.header_end = header_count - 1;
            layout.unruled = header_count;
        }
        std::string out;
        ast::draw_grid_table(out, placed, layout);
        out.pop_back();
        return out;
    }

    // ---- simple and multiline ----
    std::vector<uint64_t> widths(n);
    for (size_t k = 0; k < n; ++k) {
        uint64_t natural = 0;
        for (const auto* texts : {&head_texts, &body_texts}) {
            for (const auto& row : *texts) {
                if (k < row.size()) {
                    for (std::string_view l : cell_lines(row[k])) natural = std::max(natural, ast::char_count(l));
                }
            }
        }
        if (k >= specs.size() || specs[k].width.is_default()) {
            widths[k] = saturating_add(natural, 2);
        } else {
            const uint64_t x = fraction_width(*specs[k].width.value, saturating_sub(page, n - 1));
            widths[k] = columns ? x : std::max(x, saturating_add(natural, 2));
        }
    }
    uint64_t line_width = 2;
    for (uint64_t w : widths) line_width = saturating_add(line_width, saturating_add(w, 1));
    ast::PaddedTableSize size;
    for (const auto* texts : {&head_texts, &body_texts}) {
        for (const auto& row : *texts) {
            size_t height = 1;
            for (const auto& c : row) height = std::max(height, cell_lines(c).size());
            size.add_lines(saturating_add(height, 1), line_width);
        }
    }
    if (!budget.take(size)) {
        std::vector<std::vector<std::string>> all(head_texts);
        all.insert(all.end(), body_texts.begin(), body_texts.end());
        return unpadded(all);
    }
    auto row_text = [&](const std::vector<std::string>& cells) {
        std::vector<std::vector<std::string_view>> split;
        size_t height = 1;
        for (const auto& c : cells) {
            split.push_back(cell_lines(c));
            height = std::max(height, split.back().size());
        }
        std::string out;
        for (size_t i = 0; i < height; ++i) {
            std::string line;
            for (size_t j = 0; j < n; ++j) {
                const std::string_view text = j < split.size() && i < split[j].size() ? split[j][i] : "";
                const uint64_t pad = saturating_sub(widths[j], ast::char_count(text));
                const ast::Alignment a = j < specs.size() ? specs[j].alignment : ast::Alignment::AlignDefault;
                uint64_t before = 0;
                if (a == ast::Alignment::AlignRight) before = pad;
                else if (a == ast::Alignment::AlignCenter) before = pad / 2;
                append_repeat(line, ' ', before);
                line += text;
                if (j + 1 < n) {
                    append_repeat(line, ' ', pad - before);
                    line += ' ';
                }
            }
            if (i) out += '\n';
            if (!line.empty()) out += "  " + line;
        }
        return out;
    };
    const std::string rule = column_rule(widths);
    std::vector<std::string> lines;
    if (!line_break && !any_width) {
        if (!head_texts.empty()) {
            for (const auto& r : head_texts) lines.push_back(row_text(r));
            lines.push_back(rule);
            for (const auto& r : body_texts) lines.push_back(row_text(r));
        } else {
            lines.push_back(rule);
            for (const auto& r : body_texts) lines.push_back(row_text(r));
            lines.push_back(rule);
        }
        return join(lines, "\n");
    }
    uint64_t total = saturating_sub(line_width, 3);
    std::string full = "  ";
    append_repeat(full, '-', total);
    if (!head_texts.empty()) {
        lines.push_back(full);
        for (const auto& r : head_texts) lines.push_back(row_text(r));
        lines.push_back(rule);
    } else {
        lines.push_back(rule);
    }
    for (size_t i = 0; i < body_texts.size(); ++i) {
        if (i) lines.emplace_back();
        lines.push_back(row_text(body_texts[i]));
    }
    if (body_texts.size() == 1) lines.emplace_back();
    lines.push_back(head_texts.empty() ? rule : full);
    return join(lines, "\n");
}

}  // namespace quillery::text::detail
