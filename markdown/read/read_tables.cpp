// Pipe tables: the parser's table nodes, and in the `markdown` dialect the pipe
// tables it left as paragraphs.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown/read/reader.hpp"

namespace quillery::markdown {

namespace {

ast::Alignment alignment_of(TableAlign a) {
    switch (a) {
        case TableAlign::Left: return ast::Alignment::AlignLeft;
        case TableAlign::Center: return ast::Alignment::AlignCenter;
        case TableAlign::Right: return ast::Alignment::AlignRight;
        default: return ast::Alignment::AlignDefault;
    }
}

ast::Cell cell_of(ast::Inlines inlines) {
    ast::Cell cell;
    if (!inlines.empty()) cell.blocks.emplace_back(ast::Plain{std::move(inlines)});
    return cell;
}

// Each text read on its own as Markdown standing at `depth`; past the
// nesting limit or the re-parse budget a cell keeps its plain text.
std::vector<ast::Cell> cells_from_texts(const std::vector<std::string>& texts, const ReadContext& ctx, int depth) {
    std::vector<ast::Cell> cells;
    cells.reserve(texts.size());
    for (const std::string& raw : texts) {
        std::string_view text = trim_white_space(raw);
        ast::Inlines inlines;
        auto blocks = parse_markdown_blocks(text, ctx, depth);
        if (!blocks) {
            split_text_inlines(text, inlines);
        } else if (blocks->size() == 1) {
            ast::Block& b = (*blocks)[0];
            if (auto* p = b.get_if<ast::Plain>()) {
                inlines = std::move(p->content);
            } else if (auto* q = b.get_if<ast::Para>()) {
                inlines = std::move(q->content);
            } else if (auto* f = b.get_if<ast::Figure>(); f && f->content.size() == 1) {
                ast::Block& inner = f->content[0];
                if (auto* fp = inner.get_if<ast::Plain>()) inlines = std::move(fp->content);
                else if (auto* fq = inner.get_if<ast::Para>()) inlines = std::move(fq->content);
            }
        }
        cells.push_back(cell_of(std::move(inlines)));
    }
    return cells;
}

// At most as many cells as the row's text has bytes and one: each but the
// first follows a "|".
size_t written_cells_bound(const Node* row) {
    return row->end_column >= row->start_column ? size_t(row->end_column - row->start_column) + 2 : 1;
}

// The row's cells: those converted during the parse, then those still in
// the tree, each at its column; the short row padded with empty cells up
// to the table's width, unless the receiver pads it when writing it.
std::vector<ast::Cell> cells_of_row(const Node* row, size_t columns, const ReadContext& ctx) {
    std::vector<ast::Cell> cells;
    if (row->start != kNoCellSlot) cells = std::move(ctx.budget.converted_rows[row->start].cells);
    const bool pad = !ctx.budget.rows_padded_when_written;
    cells.reserve(pad ? columns : std::min(columns, written_cells_bound(row)));
    for (const Node* c = row->first_child; c; c = c->next) {
        size_t at = size_t(c->start);
        if (at >= cells.size()) cells.resize(at + 1);
        cells[at] = cell_of(convert_md_inlines(c->first_child, ctx));
    }
    if (pad && cells.size() < columns) cells.resize(columns);
    return cells;
}

// In the `markdown` dialect the parser cuts cells at every "|", even inside a
// code span: a row whose line holds a backtick is split again with code
// spans kept whole. The line is taken from the row's column so that quote
// markers and list indentation before it do not become cell text.
std::optional<std::string_view> line_to_split_again(const Node* row, const ReadContext& ctx) {
    if (!ctx.pandoc()) return std::nullopt;
    std::string_view line = line_from_column(source_line(ctx.lines, row->start_line), row->start_column);
    if (line.find('`') == std::string_view::npos) return std::nullopt;
    return line;
}

ast::Row convert_table_row(const Node* row, size_t columns, const ReadContext& ctx) {
    ast::Row result;
    if (auto line = line_to_split_again(row, ctx)) {
        result.cells = cells_from_texts(split_pipe_row(*line), ctx, node_depth(ctx, row) + 1);
    } else {
        result.cells = cells_of_row(row, columns, ctx);
    }
    return result;
}

ast::Table make_table(std::vector<ast::Alignment> alignments, std::vector<ast::Row> head, std::vector<ast::Row> body) {
    ast::Table table;
    table.colspecs.reserve(alignments.size());
    for (ast::Alignment a : alignments) table.colspecs.push_back(ast::ColSpec{a, ast::ColWidth{}});
    table.head.rows = std::move(head);
    ast::TableBody tb;
    tb.body = std::move(body);
    table.bodies.push_back(std::move(tb));
    return table;
}

std::optional<std::vector<ast::Alignment>> parse_alignment_row(const std::vector<std::string>& texts) {
    std::vector<ast::Alignment> result;
    result.reserve(texts.size());
    for (const std::string& t : texts) {
        auto a = alignment_cell(t);
        if (!a) return std::nullopt;
        result.push_back(*a);
    }
    return result;
}

void pad_cells(std::vector<std::string>& texts, size_t count) { texts.resize(count); }

}  // namespace

std::vector<std::string> split_pipe_row(std::string_view line) {
    std::vector<std::string> cells;
    std::string cell;
    size_t open_span = 0;  // length of the backtick run that opened a code span; 0 for none
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '`') {
            size_t j = i;
            while (j < line.size() && line[j] == '`') ++j;
            size_t run = j - i;
            cell.append(line.substr(i, run));
            if (open_span == 0) open_span = run;
            else if (open_span == run) open_span = 0;
            i = j;
        } else if (c == '\\') {
            cell += c;
            if (i + 1 < line.size()) cell += line[i + 1];
            i += 2;
        } else if (c == '|' && open_span == 0) {
            cells.push_back(std::move(cell));
            cell.clear();
            ++i;
        } else {
            cell += c;
            ++i;
        }
    }
    cells.push_back(std::move(cell));
    if (!cells.empty() && trim_white_space(cells.front()).empty()) cells.erase(cells.begin());
    if (!cells.empty() && trim_white_space(cells.back()).empty()) cells.pop_back();
    return cells;
}

std::optional<ast::Alignment> alignment_cell(std::string_view raw) {
    std::string_view text = trim_white_space(raw);
    bool left = text.starts_with(':');
    bool right = text.size() > 1 && text.ends_with(':');
    std::string_view middle = text;
    if (left) middle.remove_prefix(1);
    if (right) middle.remove_suffix(1);
    if (middle.empty() || middle.find_first_not_of('-') != std::string_view::npos) return std::nullopt;
    if (left && right) return ast::Alignment::AlignCenter;
    if (left) return ast::Alignment::AlignLeft;
    if (right) return ast::Alignment::AlignRight;
    return ast::Alignment::AlignDefault;
}

ast::Block convert_table_node(const Node* table, const ReadContext& ctx) {
    std::vector<ast::Row> head, body;
    // Sized first: a long table's rows are not moved as the list grows.
    size_t rows = 0;
    for (const Node* row = table->first_child; row; row = row->next) rows += !row->header_row;
    body.reserve(rows);
    for (const Node* row = table->first_child; row; row = row->next) {
        (row->header_row ? head : body).push_back(convert_table_row(row, table->alignments.size(), ctx));
    }
    std::vector<ast::Alignment> alignments;
    alignments.reserve(table->alignments.size());
    for (TableAlign a : table->alignments) alignments.push_back(alignment_of(a));
    return make_table(std::move(alignments), std::move(head), std::move(body));
}

bool CellConverter::take(const Node* cell, uint64_t& row_slot) {
    // A row read again from its line needs none of its parsed cells (asked
    // once per row: a wide row has many cells).
    if (cell->parent != row_) {
        row_ = cell->parent;
        split_again_ = line_to_split_again(row_, ctx_).has_value();
    }
    if (split_again_) return true;
    if (holds_note_reference(cell)) return false;
    std::vector<ast::Row>& rows = ctx_.budget.converted_rows;
    if (row_slot == kNoCellSlot) {
        row_slot = rows.size();
        rows.emplace_back().cells.reserve(std::min(cell->parent->parent->alignments.size(), written_cells_bound(cell->parent)));
    }
    std::vector<ast::Cell>& cells = rows[row_slot].cells;
    size_t at = size_t(cell->start);
    if (at >= cells.size()) cells.resize(at + 1);
    cells[at] = cell_of(convert_md_inlines(cell->first_child, ctx_));
    return true;
}

namespace {

// Line `n` of a paragraph without its container's markers: the first line
// from the paragraph's column, the others without up to as many leading
// spaces and ">" (a quote's or list item's continuation prefix).
std::string_view paragraph_line(const Node* para, const ReadContext& ctx, uint64_t n) {
    std::string_view line = source_line(ctx.lines, n);
    if (n == para->start_line) return line_from_column(line, para->start_column);
    size_t cut = 0;
    while (cut + 1 < para->start_column && cut < line.size() && (line[cut] == ' ' || line[cut] == '>')) ++cut;
    return line.substr(cut);
}

}  // namespace

namespace {

// The alignments of the paragraph's table, when its first two lines may
// head one.
std::optional<std::vector<ast::Alignment>> pipe_table_head(const Node* para, const ReadContext& ctx) {
    uint64_t first = para->start_line, last = para->end_line;
    if (last < first + 1) return std::nullopt;
    std::string_view header = paragraph_line(para, ctx, first);
    if (header.find('|') == std::string_view::npos) return std::nullopt;
    // A header line without any cell (a lone "|") heads no table.
    if (split_pipe_row(header).empty()) return std::nullopt;
    auto alignments = parse_alignment_row(split_pipe_row(paragraph_line(para, ctx, first + 1)));
    if (!alignments || alignments->empty()) return std::nullopt;
    return alignments;
}

}  // namespace

bool may_be_pipe_table(const Node* para, const ReadContext& ctx) { return pipe_table_head(para, ctx).has_value(); }

std::optional<ast::Block> paragraph_pipe_table(const Node* para, const ReadContext& ctx) {
    uint64_t first = para->start_line, last = para->end_line;
    auto alignments = pipe_table_head(para, ctx);
    if (!alignments) return std::nullopt;
    std::string_view header = paragraph_line(para, ctx, first);
    size_t columns = alignments->size();
    // The cells stand two levels below the paragraph (table, row, cell).
    int depth = node_depth(ctx, para) + 2;
    auto row_of = [&](std::string_view line) {
        std::vector<std::string> texts = split_pipe_row(line);
        pad_cells(texts, columns);
        return ast::Row{ast::Attr{}, cells_from_texts(texts, ctx, depth)};
    };
    // Rows padded past the allowance leave the paragraph a paragraph.
    uint64_t padded = 0, bytes = 0;
    for (uint64_t n = first; n <= last; ++n) {
        if (n == first + 1) continue;
        std::string_view line = paragraph_line(para, ctx, n);
        size_t cells = split_pipe_row(line).size();
        bytes += line.size() + 1;
        if (cells < columns) padded += columns - cells;
        if (!padding_allowed(padded, bytes)) return std::nullopt;
    }
    std::vector<ast::Row> head, body;
    head.push_back(row_of(header));
    for (uint64_t n = first + 2; n <= last; ++n) body.push_back(row_of(paragraph_line(para, ctx, n)));
    return ast::Block(make_table(std::move(*alignments), std::move(head), std::move(body)));
}

}  // namespace quillery::markdown
