// ODT body elements as blocks: headings, paragraphs and quotations, lists
// with continued numbering, tables and sections.
#include <limits>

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

// `inherited` is the style of the list around, looked up once: a nested
// list without a style name of its own uses it without hashing the name again.
Block convert_odt_list(const OdtStyleTable& table, const XmlElement& list, const ListStyleEntry* inherited,
                       uint64_t level, OdtReaderState& state) {
    const ListStyleEntry* style = inherited;
    if (auto s = xml_attribute(list, "text:style-name")) {
        auto it = table.list_styles.find(*s);
        style = it == table.list_styles.end() ? nullptr : &*it;
    }
    std::optional<OdtListLevel> found;
    if (style) found = odt_list_level(style->second, level);
    ++state.depth;
    bool was_in_list = state.in_list;
    state.in_list = true;
    std::vector<Blocks> items;
    for (const XmlNode& n : list.children) {
        const XmlElement* item = n.element();
        if (!item || (item->name != "list-item" && item->name != "list-header")) continue;
        Blocks blocks;
        for (const XmlNode& c : item->children) {
            const XmlElement* ce = c.element();
            if (!ce) continue;
            if (ce->name == "list") blocks.push_back(convert_odt_list(table, *ce, style, level + 1, state));
            else convert_odt_blocks(table, *ce, state, blocks);
        }
        items.push_back(single_para_to_plain(std::move(blocks)));
    }
    state.in_list = was_in_list;
    --state.depth;
    if (!found) return OrderedList{ListAttributes{}, std::move(items)};
    if (!found->number) return BulletList{std::move(items)};
    const OdtListNumber& number = *found->number;
    ListAttributes attributes{found->start, number_style(number.format), number_delim(number.prefix, number.suffix)};
    const std::string* key = &style->first;
    auto continuing = xml_attribute(list, "text:continue-numbering");
    if (continuing && *continuing == "true")
        if (auto it = state.list_continuation.find(key); it != state.list_continuation.end())
            attributes.start = it->second;
    state.list_continuation[key] = saturating_add(attributes.start, items.size());
    return OrderedList{attributes, std::move(items)};
}

bool is_quotation(const OdtStyleTable& table, std::string_view style, OdtReaderState& state) {
    auto it = state.quotation_styles.find(style);
    if (it == state.quotation_styles.end())
        it = state.quotation_styles.emplace(std::string(style), is_odt_quotation_style(table, style)).first;
    return it->second;
}

std::vector<Cell> row_cells(const OdtStyleTable& table, const XmlElement& row, OdtReaderState& state) {
    std::vector<Cell> cells;
    for (const XmlNode& n : row.children) {
        const XmlElement* c = n.element();
        if (!c || c->name != "table-cell") continue;
        Blocks blocks;
        for (const XmlNode& k : c->children)
            if (const XmlElement* ke = k.element()) convert_odt_blocks(table, *ke, state, blocks);
        Cell cell;
        cell.blocks = single_para_to_plain(std::move(blocks));
        cells.push_back(std::move(cell));
    }
    return cells;
}

void convert_odt_table(const OdtStyleTable& table, const XmlElement& element, std::vector<Row>& head,
                       std::vector<Row>& body, OdtReaderState& state) {
    for (const XmlNode& n : element.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        if (c->name == "table-row") {
            body.push_back(Row{Attr{}, row_cells(table, *c, state)});
        } else if (c->name == "table-header-rows") {
            for (const XmlNode& r : c->children)
                if (const XmlElement* re = r.element(); re && re->name == "table-row")
                    head.push_back(Row{Attr{}, row_cells(table, *re, state)});
        } else if (c->name == "table-row-group" || c->name == "table-columns" || c->name == "table-header-columns") {
            convert_odt_table(table, *c, head, body, state);
        }
    }
}

Block table_block(const OdtStyleTable& table, const XmlElement& element, OdtReaderState& state) {
    std::vector<Row> head, body;
    ++state.depth;
    convert_odt_table(table, element, head, body, state);
    --state.depth;
    size_t columns = 0;
    for (const auto* rows : {&head, &body})
        for (const Row& r : *rows) columns = std::max(columns, r.cells.size());
    for (auto* rows : {&head, &body})
        for (Row& r : *rows) {
            uint64_t missing = columns - r.cells.size();
            if (missing > state.padding_cells_left) missing = state.padding_cells_left;
            state.padding_cells_left -= missing;
            r.cells.resize(r.cells.size() + missing);
        }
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
        Inlines content = convert_odt_inlines(table, element, OdtFormatting{}, state);
        int64_t level = 1;
        if (auto l = xml_attribute(element, "text:outline-level"))
            if (auto v = read_odt_signed(*l)) level = *v;
        std::string id = odt_header_identifier(state, stringify_inlines(content));
        out.push_back(Header{level, Attr{std::move(id), {}, {}}, std::move(content)});
    } else if (name == "list") {
        out.push_back(convert_odt_list(table, element, nullptr, 1, state));
    } else if (name == "table") {
        out.push_back(table_block(table, element, state));
    } else if (name == "section") {
        Blocks content;
        ++state.depth;
        for (const XmlNode& n : element.children)
            if (const XmlElement* c = n.element()) convert_odt_blocks(table, *c, state, content);
        --state.depth;
        out.push_back(Div{Attr{}, std::move(content)});
    }
}

}  // namespace quillery::odt
