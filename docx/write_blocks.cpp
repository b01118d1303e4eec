// The DOCX writer's blocks: paragraphs with their styles and list numbering,
// numbering definitions per list, and tables.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "ast/html_tags.hpp"
#include "ast/layout.hpp"
#include "ast/table_grid.hpp"
#include "docx/write_state.hpp"

namespace quillery::docx {
namespace {

// w:numId of the follow-on paragraphs of a list item (no visible marker).
constexpr unsigned kFollowOnNumId = 1000;
constexpr unsigned kFirstListNumId = 1001;
constexpr std::string_view kDefinitionStyle = "Definition";

struct Level {
    int& d;
    explicit Level(int& depth) : d(depth) { ++d; }
    ~Level() { --d; }
};

struct SavedMarker {
    bool active;
    unsigned num_id;
    uint64_t level;
    explicit SavedMarker(const DocxWriterState& s) : active(s.list_marker_active), num_id(s.list_num_id), level(s.list_level) {}
    void restore(DocxWriterState& s) const {
        s.list_marker_active = active;
        s.list_num_id = num_id;
        s.list_level = level;
    }
};

// Lists and tables inside a definition keep their own paragraph styles:
// only the definition's own paragraphs take "Definition" (a reader would
// otherwise read list items and cells as further definitions). Quotes and
// notes keep their style in lists and tables.
class OwnStyles {
public:
    explicit OwnStyles(DocxWriterState& s) : state_(s), saved_(s.body_text_style) {
        if (saved_ && *saved_ == kDefinitionStyle) state_.body_text_style.reset();
    }
    ~OwnStyles() { state_.body_text_style = saved_; }
    OwnStyles(const OwnStyles&) = delete;
    OwnStyles& operator=(const OwnStyles&) = delete;

private:
    DocxWriterState& state_;
    std::optional<std::string_view> saved_;
};

void inline_paragraph(DocxWriterState& state, std::string& out, std::string_view style,
                      std::span<const ast::Inline> inlines) {
    open_docx_paragraph(state, out, style);
    write_docx_inlines(state, out, inlines, RunProperties{});
    out += "</w:p>";
}

// Every line is written, an empty last one too: the reader joins the lines
// with line feeds, so the text reads back as it was.
void write_code_block(DocxWriterState& state, std::string& out, const ast::CodeBlock& code) {
    std::string_view text = code.text;
    open_docx_paragraph(state, out, "SourceCode");
    bool first = true;
    for (;;) {
        const size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        if (!first) out += "<w:r><w:br/></w:r>";
        first = false;
        out += "<w:r><w:rPr><w:rStyle w:val=\"VerbatimChar\"/></w:rPr><w:t xml:space=\"preserve\">";
        append_docx_xml(out, line);
        out += "</w:t></w:r>";
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    out += "</w:p>";
}

// In a list item whose label no paragraph showed yet, the label goes first,
// on an empty paragraph, before a block that cannot carry it: after a nested
// list it would read as the start of an item of its own, and a heading, a
// term or a definition is read as an item's further paragraph only.
void show_pending_label(DocxWriterState& state, std::string& out) {
    if (state.list_marker_active && state.list_num_id != kFollowOnNumId)
        write_docx_paragraph(state, out, std::nullopt, {}, {});
}

// A list in a list item, straight or inside a quote or a division, goes one
// level deeper than the item: read back, it stays in that item. Tables and
// notes clear the marker, so a list there starts again at level 0.
uint64_t list_level_here(const DocxWriterState& state) {
    return state.list_marker_active ? state.list_level + 1 : 0;
}

void write_list(DocxWriterState& state, std::string& out, const std::vector<ast::Blocks>& items,
                const ast::ListAttributes* attributes) {
    const uint64_t level = list_level_here(state);
    show_pending_label(state, out);
    DocxListNumbering numbering;
    if (!attributes) {
        numbering = {"\u2022", "bullet", 1};
    } else {
        switch (attributes->style) {
            case ast::ListNumberStyle::LowerRoman: numbering.number_format = "lowerRoman"; break;
            case ast::ListNumberStyle::UpperRoman: numbering.number_format = "upperRoman"; break;
            case ast::ListNumberStyle::LowerAlpha: numbering.number_format = "lowerLetter"; break;
            case ast::ListNumberStyle::UpperAlpha: numbering.number_format = "upperLetter"; break;
            default: numbering.number_format = "decimal"; break;
        }
        switch (attributes->delim) {
            case ast::ListNumberDelim::OneParen: numbering.level_text = "%1)"; break;
            case ast::ListNumberDelim::TwoParens: numbering.level_text = "(%1)"; break;
            default: numbering.level_text = "%1."; break;
        }
        numbering.start = attributes->start;
    }
    numbering.level = std::min<uint64_t>(level, kMaxListLevel);
    const unsigned num_id = kFirstListNumId + static_cast<unsigned>(state.add_numbering(std::move(numbering)));
    const SavedMarker before(state);
    const OwnStyles own(state);
    for (const ast::Blocks& item : items) {
        state.list_marker_active = true;
        state.list_num_id = num_id;
        state.list_level = level;
        write_docx_block_list(state, out, item);
        // An item whose blocks left its label on no paragraph (an empty item,
        // one of raw blocks) ends with an empty paragraph that shows it: the
        // item is counted and reads back.
        if (state.list_marker_active && state.list_num_id == num_id) write_docx_paragraph(state, out, std::nullopt, {}, {});
    }
    before.restore(state);
}

struct TableContext {
    const std::vector<ast::Alignment>& alignments;
};

void grid_span(std::string& out, uint64_t width) {
    if (width == 1) return;
    out += "<w:gridSpan w:val=\"";
    append_number(out, width);
    out += "\"/>";
}

void continuation_cell(std::string& out, uint64_t width) {
    out += "<w:tc><w:tcPr>";
    grid_span(out, width);
    out += "<w:vMerge/></w:tcPr><w:p/></w:tc>";
}

const char* alignment_value(ast::Alignment a) {
    switch (a) {
        case ast::Alignment::AlignLeft: return "left";
        case ast::Alignment::AlignRight: return "right";
        case ast::Alignment::AlignCenter: return "center";
        default: return nullptr;
    }
}

// An empty cell over grid columns the row's cells do not reach, from
// `column` on. It has the alignment of its column, as every cell of the
// column without one of its own: read back, it is a cell like them.
void gap_cell(std::string& out, uint64_t column, uint64_t width, const TableContext& table) {
    out += "<w:tc>";
    if (width != 1) {
        out += "<w:tcPr>";
        grid_span(out, width);
        out += "</w:tcPr>";
    }
    const char* align = column < table.alignments.size() ? alignment_value(table.alignments[column]) : nullptr;
    if (align) {
        out += "<w:p><w:pPr><w:jc w:val=\"";
        out += align;
        out += "\"/></w:pPr></w:p></w:tc>";
    } else {
        out += "<w:p/></w:tc>";
    }
}

// A cell standing in grid column `column`, over `width` columns; a vertical
// merge starts in it when it spans rows.
void write_cell(DocxWriterState& state, std::string& out, const ast::Cell& cell, uint64_t column, uint64_t width,
                uint64_t rows, TableContext& table) {
    out += "<w:tc>";
    if (width != 1 || rows != 1) {
        out += "<w:tcPr>";
        grid_span(out, width);
        if (rows != 1) out += "<w:vMerge w:val=\"restart\"/>";
        out += "</w:tcPr>";
    }
    const char* align = alignment_value(cell.alignment);
    if (cell.alignment == ast::Alignment::AlignDefault && column < table.alignments.size())
        align = alignment_value(table.alignments[column]);
    const SavedMarker marker(state);
    const auto saved_alignment = state.paragraph_alignment;
    state.list_marker_active = false;
    state.paragraph_alignment = align ? std::optional<std::string_view>(align) : std::nullopt;
    const size_t before = out.size();
    // A cell an internal link points at marks its first paragraph.
    if (!state.bookmark_targets.empty()) mark_next_docx_paragraph(state, cell.attr->identifier);
    write_docx_block_list(state, out, cell.blocks);
    // A cell must hold a paragraph even when its blocks write nothing.
    if (out.size() == before) write_docx_paragraph(state, out, "BodyText", {}, {});
    marker.restore(state);
    state.paragraph_alignment = saved_alignment;
    out += "</w:tc>";
}

void open_row(std::string& out, bool header) {
    out += "<w:tr>";
    if (header) out += "<w:trPr><w:tblHeader w:val=\"on\"/></w:trPr>";
}

// Rows of a table whose cells span no rows or columns: each cell in the
// next grid column.
void write_rows(DocxWriterState& state, std::string& out, const std::vector<ast::Row>& rows, bool header,
                TableContext& table) {
    for (const ast::Row& row : rows) {
        open_row(out, header);
        uint64_t p = 0;
        for (const ast::Cell& cell : row.cells) write_cell(state, out, cell, p++, 1, 1, table);
        out += "</w:tr>";
    }
}

// Rows of a table whose cells span, as the grid places them: a cell
// spanning rows starts a vertical merge that a continuation cell goes on
// with in each row below, under the same columns, and empty cells fill the
// columns a row's own cells leave before it.
void write_placed_rows(DocxWriterState& state, std::string& out, const ast::CellGrid& grid, size_t head_rows,
                       TableContext& table) {
    ast::HeldCells held(grid);
    for (size_t r = 0; r < grid.rows(); ++r) {
        open_row(out, r < head_rows);
        ast::for_each_slot(grid, r, held.at(r), [&](const ast::RowSlot& s) {
            switch (s.kind) {
                case ast::RowSlot::Kind::Own:
                    write_cell(state, out, *s.cell->cell, s.column, s.span, s.cell->row_span, table);
                    break;
                case ast::RowSlot::Kind::Held: continuation_cell(out, s.span); break;
                case ast::RowSlot::Kind::Empty:
                    if (s.column + s.span < grid.width()) gap_cell(out, s.column, s.span, table);
                    break;
            }
        });
        // Cells with no free column left stand after the last one.
        const auto& cells = grid.row(r).cells;
        for (size_t i = grid.cells(r).size(); i < cells.size(); ++i)
            write_cell(state, out, cells[i], grid.width(), 1, 1, table);
        out += "</w:tr>";
    }
}

void write_table(DocxWriterState& state, std::string& out, const ast::Table& t) {
    const SavedMarker marker(state);
    state.list_marker_active = false;
    const OwnStyles own(state);
    std::vector<ast::Alignment> alignments;
    alignments.reserve(t.colspecs.size());
    for (const auto& c : t.colspecs) alignments.push_back(c.alignment);
    out += "<w:tbl><w:tblPr><w:tblStyle w:val=\"Table\"/><w:tblW w:type=\"auto\" w:w=\"0\"/><w:tblLook w:firstRow=\"";
    out += t.head.rows.empty() ? '0' : '1';
    out += "\" w:val=\"0020\"/></w:tblPr><w:tblGrid>";
    for (const auto& c : t.colspecs) {
        out += "<w:gridCol w:w=\"";
        append_signed(out, docx_column_width(c.width, t.colspecs.size()));
        out += "\"/>";
    }
    std::optional<ast::CellGrid> grid;
    if (ast::table_has_spans(t)) {
        // Each continuation cell of a vertical merge is one more cell: past
        // what the document may still add, cells span one row each.
        const size_t width = ast::table_width(t);
        grid.emplace(ast::CellGrid::of_table(t, width));
        uint64_t continuations = 0;
        for (const ast::PlacedCell& c : grid->all_cells()) continuations += c.row_span - 1;
        if (continuations > state.merge_continuations_left) grid.emplace(ast::CellGrid::of_table(t, width, false));
        else state.merge_continuations_left -= continuations;
        // Cells with no free column stand in columns of their own after
        // the last, which the grid has too: a consumer would otherwise
        // fit them into the columns of other cells.
        const size_t extra = grid->width() - t.colspecs.size() + ast::unplaced_columns(*grid);
        for (size_t i = 0; i < extra; ++i) {
            out += "<w:gridCol w:w=\"";
            append_signed(out, docx_column_width(ast::ColWidth{}, t.colspecs.size() + extra));
            out += "\"/>";
        }
    }
    out += "</w:tblGrid>";
    TableContext table{alignments};
    if (grid) {
        write_placed_rows(state, out, *grid, t.head.rows.size(), table);
    } else {
        write_rows(state, out, t.head.rows, true, table);
        for (const auto& body : t.bodies) {
            write_rows(state, out, body.head, false, table);
            write_rows(state, out, body.body, false, table);
        }
        write_rows(state, out, t.foot.rows, false, table);
    }
    out += "</w:tbl>";
    // In a list item the paragraph after the table carries the item's
    // numbering (its label, when no paragraph showed it yet), and so does
    // the caption: the table stays in its item.
    marker.restore(state);
    if (state.list_marker_active) write_docx_paragraph(state, out, std::nullopt, {}, {});
    else out += "<w:p/>";
    for (const ast::Block& b : t.caption.blocks) {
        if (const auto* pl = b.get_if<ast::Plain>()) inline_paragraph(state, out, "TableCaption", pl->content);
        else if (const auto* pa = b.get_if<ast::Para>()) inline_paragraph(state, out, "TableCaption", pa->content);
        else write_docx_blocks(state, out, b);
    }
}

void write_caption(DocxWriterState& state, std::string& out, const ast::Blocks& blocks, std::string_view style) {
    for (const ast::Block& b : blocks) {
        if (const auto* pl = b.get_if<ast::Plain>()) inline_paragraph(state, out, style, pl->content);
        else if (const auto* pa = b.get_if<ast::Para>()) inline_paragraph(state, out, style, pa->content);
        else write_docx_blocks(state, out, b);
    }
}

void with_body_style(DocxWriterState& state, std::string& out, std::string_view style, const ast::Blocks& blocks) {
    const auto saved = state.body_text_style;
    state.body_text_style = style;
    write_docx_block_list(state, out, blocks);
    state.body_text_style = saved;
}

}  // namespace

int64_t docx_column_width(const ast::ColWidth& width, size_t columns) {
    double w;
    if (width.value) {
        if (std::isnan(*width.value)) return 1;
        w = *width.value * static_cast<double>(kGridWidth);
    } else {
        w = static_cast<double>(kGridWidth) / static_cast<double>(std::max<size_t>(columns, 1));
    }
    w = std::round(w);  // halves away from zero
    int64_t v;
    if (w >= 9223372036854775807.0) v = std::numeric_limits<int64_t>::max();
    else if (w <= -9223372036854775808.0) v = std::numeric_limits<int64_t>::min();
    else v = static_cast<int64_t>(w);
    return std::max<int64_t>(v, 1);
}

void open_docx_paragraph(DocxWriterState& state, std::string& out, std::optional<std::string_view> style,
                         std::string_view extra) {
    out += "<w:p><w:pPr>";
    if (style) {
        out += "<w:pStyle w:val=\"";
        out += (*style == "BodyText" && state.body_text_style) ? *state.body_text_style : *style;
        out += "\"/>";
    }
    if (state.list_marker_active) {
        out += "<w:numPr><w:ilvl w:val=\"";
        append_number(out, std::min<uint64_t>(state.list_level, kMaxListLevel));
        out += "\"/><w:numId w:val=\"";
        append_number(out, state.list_num_id);
        out += "\"/></w:numPr>";
        state.list_num_id = kFollowOnNumId;
    }
    out += extra;
    if (state.paragraph_alignment) {
        out += "<w:jc w:val=\"";
        out += *state.paragraph_alignment;
        out += "\"/>";
    }
    out += "</w:pPr>";
    for (const std::string& name : state.paragraph_bookmarks) append_docx_bookmark(state, out, name);
    state.paragraph_bookmarks.clear();
}

void write_docx_paragraph(DocxWriterState& state, std::string& out, std::optional<std::string_view> style,
                          std::string_view extra, std::string_view runs) {
    open_docx_paragraph(state, out, style, extra);
    out += runs;
    out += "</w:p>";
}

void write_docx_block_list(DocxWriterState& state, std::string& out, std::span<const ast::Block> blocks) {
    for (const ast::Block& b : blocks) write_docx_blocks(state, out, b);
}

void write_docx_blocks(DocxWriterState& state, std::string& out, const ast::Block& block) {
    Level level(state.depth);
    if (state.depth > kMaxWriteDepth) {
        std::string flat;
        ast::append_flat_text(flat, {&block, 1}, {});
        open_docx_paragraph(state, out, "BodyText");
        out += "<w:r><w:t xml:space=\"preserve\">";
        append_docx_xml(out, ast::trim_white_space(flat));
        out += "</w:t></w:r></w:p>";
        return;
    }
    // A block without a paragraph of its own marks its first one.
    if (!state.bookmark_targets.empty()) {
        if (const auto* d = block.get_if<ast::Div>()) mark_next_docx_paragraph(state, d->attr.identifier);
        else if (const auto* f = block.get_if<ast::Figure>()) mark_next_docx_paragraph(state, f->attr.identifier);
        else if (const auto* t = block.get_if<ast::Table>()) mark_next_docx_paragraph(state, t->attr.identifier);
        else if (const auto* c = block.get_if<ast::CodeBlock>()) mark_next_docx_paragraph(state, c->attr.identifier);
    }
    switch (block.kind()) {
        case ast::BlockKind::Plain: {
            // A tight definition keeps the definition style: under "Compact" a reader could not tell
            // that it belongs to the term above, and the definition would be lost on reading back.
            const bool in_definition = state.body_text_style && *state.body_text_style == kDefinitionStyle;
            inline_paragraph(state, out, in_definition ? "BodyText" : "Compact", block.as<ast::Plain>().content);
            break;
        }
        case ast::BlockKind::Para: inline_paragraph(state, out, "BodyText", block.as<ast::Para>().content); break;
        case ast::BlockKind::LineBlock: {
            const auto& lines = block.as<ast::LineBlock>().lines;
            open_docx_paragraph(state, out, "BodyText");
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i) out += "<w:r><w:br/></w:r>";
                write_docx_inlines(state, out, lines[i], RunProperties{});
            }
            out += "</w:p>";
            break;
        }
        case ast::BlockKind::CodeBlock: write_code_block(state, out, block.as<ast::CodeBlock>()); break;
        case ast::BlockKind::RawBlock:
            // Empty HTML anchors, dropped with the raw block, mark the next
            // paragraph as a division does.
            if (!state.bookmark_targets.empty()) {
                const auto& r = block.as<ast::RawBlock>();
                for (const ast::HtmlAnchorId& a : ast::html_anchor_ids(r.format.text, r.text))
                    mark_next_docx_paragraph(state, a.id);
            }
            break;
        case ast::BlockKind::BlockQuote: with_body_style(state, out, "BlockText", block.as<ast::BlockQuote>().content); break;
        case ast::BlockKind::OrderedList: {
            const auto& l = block.as<ast::OrderedList>();
            write_list(state, out, l.items, &l.list_attributes);
            break;
        }
        case ast::BlockKind::BulletList: write_list(state, out, block.as<ast::BulletList>().items, nullptr); break;
        case ast::BlockKind::DefinitionList:
            show_pending_label(state, out);
            for (const auto& item : block.as<ast::DefinitionList>().items) {
                inline_paragraph(state, out, "DefinitionTerm", item.term);
                for (const auto& def : item.definitions) with_body_style(state, out, kDefinitionStyle, def);
            }
            break;
        case ast::BlockKind::Header: {
            const auto& h = block.as<ast::Header>();
            const int64_t lvl = std::clamp<int64_t>(h.level, 1, 9);
            const char style[] = {'H', 'e', 'a', 'd', 'i', 'n', 'g', static_cast<char>('0' + lvl)};
            show_pending_label(state, out);
            open_docx_paragraph(state, out, std::string_view(style, sizeof style));
            write_docx_bookmark(state, out, h.attr.identifier);
            write_docx_inlines(state, out, h.content, RunProperties{});
            out += "</w:p>";
            break;
        }
        case ast::BlockKind::HorizontalRule:
            write_docx_paragraph(state, out, std::nullopt,
                                 "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"auto\"/></w:pBdr>",
                                 {});
            break;
        case ast::BlockKind::Table: write_table(state, out, block.as<ast::Table>()); break;
        case ast::BlockKind::Figure: {
            const auto& f = block.as<ast::Figure>();
            for (const ast::Block& b : f.content) {
                if (const auto* pl = b.get_if<ast::Plain>()) inline_paragraph(state, out, "CaptionedFigure", pl->content);
                else if (const auto* pa = b.get_if<ast::Para>()) inline_paragraph(state, out, "CaptionedFigure", pa->content);
                else write_docx_blocks(state, out, b);
            }
            write_caption(state, out, f.caption.blocks, "ImageCaption");
            break;
        }
        case ast::BlockKind::Div: write_docx_block_list(state, out, block.as<ast::Div>().content); break;
    }
}

}  // namespace quillery::docx
