// ODT body elements as blocks: headings, paragraphs and quotations, lists
// with continued numbering, tables and sections.
#include <charconv>
#include <limits>

#include "ast/table_grid.hpp"
#include "odt/read_internal.hpp"

namespace quillery::odt {

using namespace ast;
using package::XmlElement;
using package::XmlNode;
using package::xml_attribute;

namespace {

Blocks single_para_to_plain(Blocks blocks) {
    if (blocks.size() == 1 && blocks[0].is<Para>()) blocks[0] = Plain{std::move(blocks[0].as<Para>().content)};
    return blocks;
}

ListNumberStyle number_style(std::string_view format) {
    if (format == "1") return ListNumberStyle::Decimal;
    if (format == "a") return ListNumberStyle::LowerAlpha;
    if (format == "A") return ListNumberStyle::UpperAlpha;
    if (format == "i") return ListNumberStyle::LowerRoman;
    if (format == "I") return ListNumberStyle::UpperRoman;
    return ListNumberStyle::DefaultStyle;
}

ListNumberDelim number_delim(std::string_view prefix, std::string_view suffix) {
    if (suffix == ".") return ListNumberDelim::Period;
    if (suffix == ")") return prefix == "(" ? ListNumberDelim::TwoParens : ListNumberDelim::OneParen;
    return ListNumberDelim::DefaultDelim;
}

int64_t saturating_add(int64_t a, uint64_t b) {
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    if (b > static_cast<uint64_t>(top)) return a < 0 ? a + top : top;
    int64_t bb = static_cast<int64_t>(b);
    return a > top - bb ? top : a + bb;
}

// A list style as the style table holds it: its name there and its levels.
using ListStyleEntry = TextMap<std::vector<OdtListLevel>>::value_type;

// The list's own style, else the one it inherits.
const ListStyleEntry* list_style(const OdtStyleTable& table, const XmlElement& list, const ListStyleEntry* inherited) {
    if (auto s = xml_attribute(list, "text:style-name")) {
        auto it = table.list_styles.find(*s);
        return it == table.list_styles.end() ? nullptr : &*it;
    }
    return inherited;
}

bool continues_numbering(const XmlElement& list) {
    auto continuing = xml_attribute(list, "text:continue-numbering");
    return continuing && *continuing == "true";
}

const XmlElement* first_child_element(const XmlElement& e) {
    for (const XmlNode& n : e.children)
        if (const XmlElement* c = n.element()) return c;
    return nullptr;
}

std::vector<Blocks>* list_items_of(Block& b) {
    if (auto* o = b.get_if<OrderedList>()) return &o->items;
    if (auto* u = b.get_if<BulletList>()) return &u->items;
    return nullptr;
}

// An item that goes on after its single paragraph holds that paragraph as a Para again.
Blocks& reopened_item(Blocks& item) {
    if (item.size() == 1 && item[0].is<Plain>()) item[0] = Para{std::move(item[0].as<Plain>().content)};
    return item;
}

bool is_empty_paragraph(const Block& b) {
    if (const auto* p = b.get_if<Para>()) return p->content.empty();
    if (const auto* p = b.get_if<Plain>()) return p->content.empty();
    return false;
}

// What a table put into an item joins it. An item that held nothing but an
// empty paragraph before its table held it only to show its number.
void append_between(Blocks& item, Blocks& between) {
    if (between.empty()) return;
    if (item.size() == 1 && between.front().is<Table>() && is_empty_paragraph(item[0])) item.clear();
    item.insert(item.end(), std::make_move_iterator(between.begin()), std::make_move_iterator(between.end()));
    between.clear();
}

Block convert_odt_list(const OdtStyleTable& table, const XmlElement& list, const ListStyleEntry* inherited,
                       uint64_t level, OdtReaderState& state);
void rejoin_list(const OdtStyleTable& table, const XmlElement& list, const ListStyleEntry* inherited, uint64_t level,
                 OdtReaderState& state, Block& target, Blocks* between);

// The blocks of an item's children appended to `blocks`. When `between` is
// given, the item goes on with an item a table interrupted, and `between`
// holds what stood between: a leading list that continues the item's last
// list takes it into its own last item; otherwise it comes first.
void item_blocks(const OdtStyleTable& table, const XmlElement& item, const ListStyleEntry* style, uint64_t level,
                 OdtReaderState& state, Blocks& blocks, Blocks* between) {
    NestedBlockList nested(state);
    for (const XmlNode& c : item.children) {
        const XmlElement* ce = c.element();
        if (!ce) continue;
        if (between) {
            std::vector<Blocks>* inner = blocks.empty() ? nullptr : list_items_of(blocks.back());
            if (ce->name == "list" && continues_numbering(*ce) && inner && !inner->empty()) {
                rejoin_list(table, *ce, style, level + 1, state, blocks.back(), between);
                between = nullptr;
                continue;
            }
            append_between(blocks, *between);
            between = nullptr;
        }
        if (ce->name == "list") blocks.push_back(convert_odt_list(table, *ce, style, level + 1, state));
        else convert_odt_blocks(table, *ce, state, blocks);
    }
    if (between) append_between(blocks, *between);
}

// Items of a list element appended to `items`. When `between` is given,
// the list continues the last of `items`, which a table interrupted, and
// `between` holds what stood between: a leading list-header is the rest of
// that item; a leading item begins after the table, which ends the item
// before.
void list_items(const OdtStyleTable& table, const XmlElement& list, const ListStyleEntry* style, uint64_t level,
                OdtReaderState& state, std::vector<Blocks>& items, Blocks* between) {
    if (between && items.empty()) items.emplace_back();
    for (const XmlNode& n : list.children) {
        const XmlElement* item = n.element();
        if (!item || (item->name != "list-item" && item->name != "list-header")) continue;
        if (between) {
            Blocks& last = reopened_item(items.back());
            if (item->name == "list-header") item_blocks(table, *item, style, level, state, last, between);
            else append_between(last, *between);
            last = single_para_to_plain(std::move(last));
            between = nullptr;
            if (item->name == "list-header") continue;
        }
        Blocks blocks;
        item_blocks(table, *item, style, level, state, blocks, nullptr);
        items.push_back(single_para_to_plain(std::move(blocks)));
    }
    if (between) {
        Blocks& last = reopened_item(items.back());
        append_between(last, *between);
        last = single_para_to_plain(std::move(last));
    }
}

int64_t list_start(const OdtListLevel& found, const ListStyleEntry& style, const XmlElement& list,
                   OdtReaderState& state) {
    if (continues_numbering(list))
        if (auto it = state.list_continuation.find(&style.first); it != state.list_continuation.end())
            return it->second;
    return found.start;
}

// `inherited` is the style of the list around, looked up once: a nested
// list without a style name of its own uses it without hashing the name again.
Block convert_odt_list(const OdtStyleTable& table, const XmlElement& list, const ListStyleEntry* inherited,
                       uint64_t level, OdtReaderState& state) {
    const ListStyleEntry* style = list_style(table, list, inherited);
    std::optional<OdtListLevel> found;
    if (style) found = odt_list_level(style->second, level);
    ++state.depth;
    bool was_in_list = state.in_list;
    state.in_list = true;
    std::vector<Blocks> items;
    list_items(table, list, style, level, state, items, nullptr);
    state.in_list = was_in_list;
    --state.depth;
    if (!found) return OrderedList{ListAttributes{}, std::move(items)};
    if (!found->number) return BulletList{std::move(items)};
    const OdtListNumber& number = *found->number;
    ListAttributes attributes{list_start(*found, *style, list, state), number_style(number.format),
                              number_delim(number.prefix, number.suffix)};
    state.list_continuation[&style->first] = saturating_add(attributes.start, items.size());
    return OrderedList{attributes, std::move(items)};
}

// `target`, a list read before, goes on with the items of `list`, the
// blocks `between` them joining its last item.
void rejoin_list(const OdtStyleTable& table, const XmlElement& list, const ListStyleEntry* inherited, uint64_t level,
                 OdtReaderState& state, Block& target, Blocks* between) {
    const ListStyleEntry* style = list_style(table, list, inherited);
    ++state.depth;
    bool was_in_list = state.in_list;
    state.in_list = true;
    std::vector<Blocks>& items = *list_items_of(target);
    list_items(table, list, style, level, state, items, between);
    state.in_list = was_in_list;
    --state.depth;
    if (auto* ordered = target.get_if<OrderedList>(); ordered && style)
        if (auto found = odt_list_level(style->second, level); found && found->number)
            state.list_continuation[&style->first] = saturating_add(ordered->list_attributes.start, items.size());
}

// The list a continuing list goes on with: the last list of the same block
// list, of the same style, when the continuing list begins with the rest of
// an item (a list-header), or when that list's last item holds nothing but
// the empty paragraph that shows the number of an item beginning with the
// table that follows.
Block* interrupted_list(const XmlElement& list, OdtReaderState& state, Blocks& out) {
    const OdtListMark& mark = state.last_list;
    if (!mark.set || mark.index >= out.size() || !continues_numbering(list)) return nullptr;
    auto name = xml_attribute(list, "text:style-name");
    if (!name || *name != mark.style) return nullptr;
    std::vector<Blocks>* items = list_items_of(out[mark.index]);
    if (!items || items->empty()) return nullptr;
    const XmlElement* first = first_child_element(list);
    if (first && first->name == "list-header") return &out[mark.index];
    const Blocks& last = items->back();
    bool holder = last.size() == 1 && is_empty_paragraph(last[0]) && mark.index + 1 < out.size() &&
                  out[mark.index + 1].is<Table>();
    return holder ? &out[mark.index] : nullptr;
}

bool is_quotation(const OdtStyleTable& table, std::string_view style, OdtReaderState& state) {
    auto it = state.quotation_styles.find(style);
    if (it == state.quotation_styles.end())
        it = state.quotation_styles.emplace(std::string(style), is_odt_quotation_style(table, style)).first;
    return it->second;
}

// One element of a table row: a cell with the columns and rows it says it
// spans, or a covered cell, standing at a column a span takes.
struct RowElement {
    Cell cell;
    bool covered = false;
    uint64_t cols = 1, rows = 1;
};
using RowElements = std::vector<RowElement>;

// A span as a cell declares it: a positive whole number, 1 otherwise.
uint64_t declared_span(const XmlElement& cell, std::string_view name) {
    auto v = xml_attribute(cell, name);
    if (!v || v->empty()) return 1;
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    if (ec != std::errc() || end != v->data() + v->size() || n < 1) return 1;
    return n;
}

RowElements row_cells(const OdtStyleTable& table, const XmlElement& row, OdtReaderState& state) {
    RowElements cells;
    for (const XmlNode& n : row.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        if (c->name == "covered-table-cell") {
            cells.push_back(RowElement{{}, true});
            continue;
        }
        if (c->name != "table-cell") continue;
        Blocks blocks;
        NestedBlockList nested(state);
        for (const XmlNode& k : c->children)
            if (const XmlElement* ke = k.element()) convert_odt_blocks(table, *ke, state, blocks);
        // One empty paragraph is how an empty cell is written: it holds nothing.
        if (blocks.size() == 1 && is_empty_paragraph(blocks[0])) blocks.clear();
        RowElement e;
        e.cell.blocks = single_para_to_plain(std::move(blocks));
        e.cols = declared_span(*c, "table:number-columns-spanned");
        e.rows = declared_span(*c, "table:number-rows-spanned");
        cells.push_back(std::move(e));
    }
    return cells;
}

void convert_odt_table(const OdtStyleTable& table, const XmlElement& element, std::vector<RowElements>& head,
                       std::vector<RowElements>& body, OdtReaderState& state) {
    for (const XmlNode& n : element.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        if (c->name == "table-row") {
            body.push_back(row_cells(table, *c, state));
        } else if (c->name == "table-header-rows") {
            for (const XmlNode& r : c->children)
                if (const XmlElement* re = r.element(); re && re->name == "table-row")
                    head.push_back(row_cells(table, *re, state));
        } else if (c->name == "table-row-group" || c->name == "table-columns" || c->name == "table-header-columns") {
            convert_odt_table(table, *c, head, body, state);
        }
    }
}

// The rows of one group (the header rows, the other rows), each element at
// its column: a cell spans the columns of the covered cells right after
// it, as many as it says, and the rows below it as many as it says within
// the group, for as long as a covered cell stands under it; a covered cell
// that no span takes is an empty cell, so the cells after it keep their
// columns. Each element is looked at once, and each column a span holds is
// marked once when the span begins and once when it ends.
std::vector<Row> group_rows(std::vector<RowElements>& elements, size_t columns) {
    struct Hold {
        size_t until = 0;  // the row after the last one the span holds
        size_t row = 0, index = 0, column = 0, width = 0;
    };
    std::vector<Hold> held(columns);
    std::vector<Row> rows(elements.size());
    for (size_t r = 0; r < elements.size(); ++r) {
        RowElements& in = elements[r];
        std::vector<Cell>& cells = rows[r].cells;
        for (size_t i = 0; i < in.size(); ++i) {
            RowElement& e = in[i];
            if (held[i].until > r) {
                if (e.covered) continue;
                // A cell where a span from above would go on: it ends above,
                // and the covered cells this row gave it are empty cells.
                const Hold h = held[i];
                rows[h.row].cells[h.index].row_span = static_cast<int64_t>(r - h.row);
                for (size_t k = h.column; k < h.column + h.width; ++k) held[k].until = r;
                for (size_t k = h.column; k < i; ++k) cells.emplace_back();
            }
            if (e.covered) {
                cells.emplace_back();
                continue;
            }
            size_t cols = 1;
            while (cols < e.cols && i + cols < in.size() && in[i + cols].covered && held[i + cols].until <= r) ++cols;
            const size_t rows_left = elements.size() - r;
            const size_t span = e.rows < rows_left ? static_cast<size_t>(e.rows) : rows_left;
            if (span > 1)
                for (size_t k = i; k < i + cols; ++k) held[k] = Hold{r + span, r, cells.size(), i, cols};
            e.cell.col_span = static_cast<int64_t>(cols);
            e.cell.row_span = static_cast<int64_t>(span);
            cells.push_back(std::move(e.cell));
            i += cols - 1;
        }
    }
    return rows;
}

Block table_block(const OdtStyleTable& table, const XmlElement& element, OdtReaderState& state) {
    std::vector<RowElements> head_elements, body_elements;
    ++state.depth;
    convert_odt_table(table, element, head_elements, body_elements, state);
    --state.depth;
    // A column for each element of the longest row.
    size_t columns = 0;
    for (const auto* rows : {&head_elements, &body_elements})
        for (const RowElements& r : *rows) columns = std::max(columns, r.size());
    std::vector<Row> head = group_rows(head_elements, columns);
    std::vector<Row> body = group_rows(body_elements, columns);
    // Short rows are padded at their end: an empty cell for each column no
    // cell takes.
    pad_short_rows({&head, &body}, columns, state.padding_cells_left);
    Table t;
    t.colspecs.assign(columns, ColSpec{});
    t.head.rows = std::move(head);
    TableBody tb;
    tb.body = std::move(body);
    t.bodies.push_back(std::move(tb));
    return t;
}

}  // namespace

void convert_odt_blocks(const OdtStyleTable& table, const XmlElement& element, OdtReaderState& state, Blocks& out) {
    if (state.depth >= ODT_NESTING_LIMIT) return;
    const std::string& name = element.name;
    if (state.in_note && name != "p") return;
    if (name == "p") {
        Para para{convert_odt_inlines(table, element, OdtFormatting{}, state)};
        auto style = xml_attribute(element, "text:style-name");
        if (!state.in_list && style && is_quotation(table, *style, state)) {
            Blocks quoted;
            quoted.push_back(std::move(para));
            out.push_back(BlockQuote{std::move(quoted)});
        } else {
            out.push_back(std::move(para));
        }
    } else if (name == "h") {
        std::vector<std::string> marks;
        state.heading_bookmarks = &marks;
        Inlines content = convert_odt_inlines(table, element, OdtFormatting{}, state);
        state.heading_bookmarks = nullptr;
        int64_t level = 1;
        if (auto l = xml_attribute(element, "text:outline-level"))
            if (auto v = read_odt_signed(*l)) level = *v;
        std::string id = odt_header_identifier(state, stringify_inlines(content));
        odt_heading_bookmarks(state, id, marks);
        out.push_back(Header{level, Attr{std::move(id), {}, {}}, std::move(content)});
    } else if (name == "list") {
        if (Block* target = interrupted_list(element, state, out)) {
            size_t at = state.last_list.index;
            Blocks between(std::make_move_iterator(out.begin() + at + 1), std::make_move_iterator(out.end()));
            out.resize(at + 1);
            rejoin_list(table, element, nullptr, 1, state, *target, &between);
        } else {
            out.push_back(convert_odt_list(table, element, nullptr, 1, state));
            auto style = xml_attribute(element, "text:style-name");
            state.last_list = OdtListMark{true, out.size() - 1, std::string(style.value_or(""))};
        }
    } else if (name == "table") {
        out.push_back(table_block(table, element, state));
    } else if (name == "section") {
        Blocks content;
        ++state.depth;
        NestedBlockList nested(state);
        for (const XmlNode& n : element.children)
            if (const XmlElement* c = n.element()) convert_odt_blocks(table, *c, state, content);
        --state.depth;
        out.push_back(Div{Attr{}, std::move(content)});
    }
}

}  // namespace quillery::odt
