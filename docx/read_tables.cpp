// Tables: column widths from the grid, head and body rows, cells spanning
// columns and rows, cell alignment, the caption and the cells' blocks; and
// the paragraph shapes that stand for a horizontal rule.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "ast/table_grid.hpp"
#include "docx/read_internal.hpp"

namespace quillery::docx {

using namespace ast;

namespace {

// A table has at most this many columns; a cell spans at most this many.
// Rows are padded to the column count, so the bound keeps that padding
// proportionate.
constexpr int64_t TABLE_COLUMN_LIMIT = 1000;

struct DocxCell {
    Blocks blocks;
    int64_t grid_span = 1;
    bool continues_merge = false;
    Alignment alignment = Alignment::AlignDefault;
};

struct DocxRow {
    std::vector<DocxCell> cells;
    bool header = false;
};

DocxRow convert_docx_table_row(const DocxReadContext& ctx, const XmlElement& tr, int64_t span_limit,
                               DocxConversionState& state) {
    DocxRow row;
    if (const XmlElement* tr_pr = child(tr, "trPr")) {
        if (const XmlElement* h = child(*tr_pr, "tblHeader")) {
            auto v = xml_attribute(*h, "w:val");
            row.header = !v || *v != "0";
        }
    }
    for (const XmlNode& n : tr.children) {
        const XmlElement* tc = n.element();
        if (!tc || tc->name != "tc") continue;
        DocxCell cell;
        if (const XmlElement* tc_pr = child(*tc, "tcPr")) {
            if (auto v = attr(child(*tc_pr, "gridSpan"), "w:val")) {
                if (auto span = read_signed(*v)) cell.grid_span = std::clamp<int64_t>(*span, 1, span_limit);
            }
            if (const XmlElement* vm = child(*tc_pr, "vMerge")) {
                auto v = xml_attribute(*vm, "w:val");
                cell.continues_merge = !v || *v != "restart";
            }
        }
        if (const XmlElement* p = child(*tc, "p")) {
            if (const XmlElement* ppr = child(*p, "pPr")) {
                if (auto jc = attr(child(*ppr, "jc"), "w:val")) {
                    if (*jc == "both" || *jc == "left" || *jc == "start") cell.alignment = Alignment::AlignLeft;
                    else if (*jc == "right" || *jc == "end") cell.alignment = Alignment::AlignRight;
                    else if (*jc == "center") cell.alignment = Alignment::AlignCenter;
                }
            }
        }
        std::vector<const XmlElement*> elements;
        collect_block_elements(*tc, elements, 0);
        cell.blocks = convert_docx_blocks(ctx, elements, state, true);
        if (cell.blocks.size() == 1 && cell.blocks[0].is<Para>())
            cell.blocks[0] = Plain{std::move(cell.blocks[0].as<Para>().content)};
        row.cells.push_back(std::move(cell));
    }
    return row;
}

// The rows of one group (the head rows, the body rows) as the tree holds
// them, each cell at its grid column. A cell continuing a vertical merge
// adds a row to the span of the cell standing at the same columns in the
// row above (the one that began the merge or any other); it is dropped,
// and its columns are held by that span. A continuing cell with no such
// cell above it, or under a cell of other columns, is a cell of its own,
// so the cells after it keep their columns. Each cell is looked at once:
// the cell to continue is found by its first column, kept with the last
// row it reaches.
std::vector<Row> group_rows(std::vector<DocxRow*>& rows, size_t columns) {
    struct Merge {
        size_t reach = 0;  // the row after the last one it reaches; 0: none
        size_t row = 0, index = 0;
        int64_t width = 0;
    };
    std::vector<Merge> merges(columns);
    std::vector<Row> out(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<Cell>& cells = out[r].cells;
        size_t p = 0;
        for (auto& c : rows[r]->cells) {
            if (p >= columns) break;
            const int64_t width = std::min<int64_t>(c.grid_span, static_cast<int64_t>(columns - p));
            Merge& m = merges[p];
            if (c.continues_merge && r > 0 && m.reach == r && m.width == width) {
                Cell& above = out[m.row].cells[m.index];
                ++above.row_span;
                m.reach = r + 1;
            } else {
                m = Merge{r + 1, r, cells.size(), width};
                cells.push_back(Cell{Attr{}, c.alignment, 1, width, std::move(c.blocks)});
            }
            p += static_cast<size_t>(width);
        }
    }
    return out;
}

// A padding cell takes the alignment of the column it stands under: a
// writer gives that alignment to each cell of the column that has none, so
// the cell reads back with it, and the table reads the same after one
// round trip as after two.
void align_padding(std::vector<Row>& head, std::vector<Row>& body, const std::vector<size_t>& own,
                   const std::vector<ColSpec>& colspecs) {
    const bool aligned = std::any_of(colspecs.begin(), colspecs.end(),
                                     [](const ColSpec& c) { return c.alignment != Alignment::AlignDefault; });
    size_t r = 0;
    bool padded = false;
    for (const std::vector<Row>* rows : {&head, &body})
        for (const Row& row : *rows) padded = padded || row.cells.size() > own[r++];
    if (!aligned || !padded) return;
    const CellGrid grid = CellGrid::of_sections({&head, &body}, colspecs.size());
    r = 0;
    for (std::vector<Row>* rows : {&head, &body}) {
        for (Row& row : *rows) {
            const auto placed = grid.cells(r);
            for (size_t k = own[r]; k < placed.size(); ++k)
                row.cells[k].alignment = colspecs[placed[k].column].alignment;
            ++r;
        }
    }
}

bool only_child_element(const XmlElement& e, std::string_view name, const XmlElement** found) {
    const XmlElement* only = nullptr;
    for (const XmlNode& n : e.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        if (only) return false;
        only = c;
    }
    if (!only || only->name != name) return false;
    *found = only;
    return true;
}

}  // namespace

std::optional<Block> convert_docx_table(const DocxReadContext& ctx, const XmlElement& tbl,
                                        DocxConversionState& state) {
    std::vector<const XmlElement*> trs;
    for (const XmlNode& n : tbl.children)
        if (const XmlElement* e = n.element(); e && e->name == "tr") trs.push_back(e);
    if (trs.empty()) return std::nullopt;

    // Column widths from the grid.
    std::vector<ColWidth> widths;
    const XmlElement* grid = child(tbl, "tblGrid");
    if (grid) {
        std::vector<std::optional<double>> raw;
        for (const XmlNode& n : grid->children) {
            const XmlElement* g = n.element();
            if (!g || g->name != "gridCol") continue;
            if (raw.size() == static_cast<size_t>(TABLE_COLUMN_LIMIT)) break;
            auto w = attr(g, "w:w");
            raw.push_back(w ? read_double(*w, true) : std::nullopt);
        }
        double n = static_cast<double>(raw.size());
        double gap = raw.empty() ? 0.0 : (n - 1) * 10.0;
        double divisor = ctx.text_width - gap;
        double sum = 0;
        for (auto& w : raw) {
            // A width that is no finite share of a positive text width is
            // left to the writer (ColWidthDefault).
            std::optional<double> share;
            if (w && divisor > 0 && std::isfinite(divisor)) {
                double s = *w / divisor;
                if (std::isfinite(s)) share = s;
            }
            if (share) sum += *share;
            widths.push_back(ColWidth{share});
        }
        if (sum > 1.0 && std::isfinite(sum))
            for (auto& w : widths)
                if (w.value) *w.value /= sum;
    }
    const int64_t span_limit = widths.empty() ? TABLE_COLUMN_LIMIT : static_cast<int64_t>(widths.size());

    std::vector<DocxRow> rows;
    rows.reserve(trs.size());
    for (const XmlElement* tr : trs) rows.push_back(convert_docx_table_row(ctx, *tr, span_limit, state));

    bool first_row = false;
    if (const XmlElement* tbl_pr = child(tbl, "tblPr")) {
        if (const XmlElement* look = child(*tbl_pr, "tblLook")) {
            if (auto v = xml_attribute(*look, "w:firstRow")) {
                first_row = *v == "1";
            } else if (auto v = xml_attribute(*look, "w:val")) {
                std::string_view s = *v;
                bool neg = !s.empty() && s[0] == '-';
                if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
                int64_t x = 0;
                auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x, 16);
                if (!s.empty() && s[0] != '-' && s[0] != '+' && ec == std::errc() && p == s.data() + s.size())
                    first_row = ((neg ? -x : x) & 0x20) != 0;
            }
        }
    }
    std::vector<DocxRow*> head, body;
    size_t start = 0;
    if (first_row) {
        head.push_back(&rows[0]);
        start = 1;
    }
    bool previous_head = first_row;
    for (size_t i = start; i < rows.size(); ++i) {
        DocxRow& r = rows[i];
        bool is_head = r.header;
        if (!is_head && previous_head)
            for (const auto& c : r.cells)
                if (c.continues_merge) is_head = true;
        (is_head ? head : body).push_back(&r);
        previous_head = is_head;
    }

    // Columns: the widest row decides where there is no grid.
    int64_t row_columns = 0;
    for (const auto& r : rows) {
        int64_t sum = 0;
        for (const auto& c : r.cells) sum = std::min<int64_t>(sum + c.grid_span, TABLE_COLUMN_LIMIT);
        row_columns = std::max(row_columns, sum);
    }
    std::vector<Alignment> alignments;
    if (!body.empty()) {
        for (const auto& c : body[0]->cells)
            for (int64_t k = 0; k < c.grid_span && alignments.size() < static_cast<size_t>(TABLE_COLUMN_LIMIT); ++k)
                alignments.push_back(c.alignment);
    } else {
        alignments.assign(static_cast<size_t>(row_columns), Alignment::AlignDefault);
    }
    std::vector<ColSpec> colspecs;
    if (grid && !widths.empty()) {
        // One column per grid column; a first row narrower than the grid
        // leaves its columns' alignment default rather than losing cells.
        for (size_t i = 0; i < widths.size(); ++i)
            colspecs.push_back(ColSpec{i < alignments.size() ? alignments[i] : Alignment::AlignDefault, widths[i]});
    } else {
        // Without a grid the rows give the column count, widths default.
        for (int64_t i = 0; i < row_columns; ++i) {
            size_t k = static_cast<size_t>(i);
            colspecs.push_back(ColSpec{k < alignments.size() ? alignments[k] : Alignment::AlignDefault, ColWidth{}});
        }
    }

    Table table;
    if (const XmlElement* tbl_pr = child(tbl, "tblPr")) {
        if (auto v = attr(child(*tbl_pr, "tblCaption"), "w:val"); v && !v->empty()) {
            Inlines inlines;
            text_to_inlines(*v, inlines);
            table.caption.short_caption = inlines;
            table.caption.blocks.push_back(Plain{std::move(inlines)});
        }
    }
    table.head.rows = group_rows(head, colspecs.size());
    TableBody tb;
    tb.body = group_rows(body, colspecs.size());
    // Short rows are padded at their end: an empty cell for each column no
    // cell takes, of its own or from a row above. Padding is budgeted per
    // document: a long table of empty rows under a wide grid would
    // otherwise multiply.
    std::vector<size_t> own;
    for (const std::vector<Row>* rows : {&table.head.rows, &tb.body})
        for (const Row& r : *rows) own.push_back(r.cells.size());
    pad_short_rows({&table.head.rows, &tb.body}, colspecs.size(), state.padding_cells_left);
    align_padding(table.head.rows, tb.body, own, colspecs);
    table.bodies.push_back(std::move(tb));
    table.colspecs = std::move(colspecs);
    return Block(std::move(table));
}

bool is_docx_horizontal_rule(const XmlElement& p) {
    const XmlElement* only = nullptr;
    for (const XmlNode& n : p.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        if (only) return false;
        only = c;
    }
    if (!only) return false;
    const XmlElement *a = nullptr, *b = nullptr;
    if (only->name == "r") return only_child_element(*only, "pict", &a) && only_child_element(*a, "rect", &b);
    if (only->name == "pPr") return only_child_element(*only, "pBdr", &a) && only_child_element(*a, "bottom", &b);
    return false;
}

bool has_docx_bottom_border(const XmlElement& p) {
    const XmlElement* ppr = child(p, "pPr");
    if (!ppr) return false;
    const XmlElement* bdr = child(*ppr, "pBdr");
    const XmlElement* b = nullptr;
    return bdr && only_child_element(*bdr, "bottom", &b);
}

}  // namespace quillery::docx
