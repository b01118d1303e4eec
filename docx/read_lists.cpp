// List paragraphs: the numbering chain of the numbering part gives each
// paragraph's kind, style, delimiter and start; running numbers carry
// across the document; gathered items group into nested lists.
#include "docx/read_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::docx {

using namespace ast;

namespace {

// Lists nested deeper than this are flattened into their items' blocks:
// grouping recurses once per level.
constexpr size_t LIST_NESTING_LIMIT = 64;

std::optional<DocxListLevel> docx_list_level(const DocxReadContext& ctx, std::string_view id, uint64_t level) {
    if (!ctx.numbering) return std::nullopt;
    auto found = ctx.num_index.find(std::string(id));
    if (found == ctx.num_index.end()) return std::nullopt;
    const XmlElement* num = found->second.element;
    auto abstract_id = attr(child(*num, "abstractNumId"), "w:val");
    if (!abstract_id) return std::nullopt;
    // The first override of this level decides, even without a start.
    std::optional<int64_t> start_override;
    if (auto o = found->second.levels.find(level); o != found->second.levels.end())
        if (auto v = attr(child(*o->second, "startOverride"), "w:val")) start_override = read_signed(*v);
    auto abstract_found = ctx.abstract_num_index.find(std::string(*abstract_id));
    if (abstract_found == ctx.abstract_num_index.end()) return std::nullopt;
    auto l = abstract_found->second.levels.find(level);
    if (l == abstract_found->second.levels.end()) return std::nullopt;
    const XmlElement* lvl = l->second;
    DocxListLevel out;
    if (start_override) out.start = *start_override;
    else if (auto v = attr(child(*lvl, "start"), "w:val"); v && read_signed(*v)) out.start = *read_signed(*v);
    auto fmt = attr(child(*lvl, "numFmt"), "w:val");
    if (!fmt) return std::nullopt;
    out.number_format = std::string(*fmt);
    out.level_text = std::string(attr(child(*lvl, "lvlText"), "w:val").value_or(""));
    return out;
}

int64_t next_docx_list_number(DocxConversionState& state, const std::string& id, uint64_t level, int64_t start) {
    auto& ids = state.list_counters[level];
    int64_t number = start;
    if (auto it = ids.find(id); it != ids.end())
        number = it->second == INT64_MAX ? INT64_MAX : it->second + 1;  // never overflows
    // Deeper levels start again, whatever their numbering id.
    state.list_counters.erase(state.list_counters.upper_bound(level), state.list_counters.end());
    ids.insert_or_assign(id, number);
    return number;
}

bool blank_text(std::string_view s) {
    size_t i = 0;
    while (i < s.size())
        if (!unicode::is_white_space(unicode::decode_utf8(s, i))) return false;
    return true;
}

// The numbering a paragraph's properties name, when they name a level the
// numbering part defines.
struct ListParagraph {
    std::string_view id;
    uint64_t level;
    const DocxListLevel* lvl;
    bool heading;
};

// A heading is no list item, but one whose numbering shows no label and
// that follows list items goes on with the item before it: writers put
// an item's headings on the item's further-paragraph numbering.
std::optional<ListParagraph> list_paragraph(const DocxReadContext& ctx, const XmlElement& p,
                                            DocxConversionState& state, bool after_items) {
    if (!ctx.numbering) return std::nullopt;
    const bool heading = docx_heading_level(ctx, p).has_value();
    if (heading && !after_items) return std::nullopt;
    const XmlElement* ppr = child(p, "pPr");
    const XmlElement* num_pr = ppr ? child(*ppr, "numPr") : nullptr;
    if (!num_pr) return std::nullopt;
    auto ilvl = attr(child(*num_pr, "ilvl"), "w:val");
    if (!ilvl) return std::nullopt;
    auto level = read_unsigned(*ilvl);
    if (!level) return std::nullopt;
    auto id = attr(child(*num_pr, "numId"), "w:val");
    if (!id) return std::nullopt;
    // Each (id, level) is looked up once per document: many list
    // paragraphs over a large numbering part stay linear.
    auto cached = state.list_levels.find({std::string(*id), *level});
    if (cached == state.list_levels.end())
        cached = state.list_levels.emplace(std::make_pair(std::string(*id), *level), docx_list_level(ctx, *id, *level)).first;
    if (!cached->second) return std::nullopt;
    if (heading && !blank_text(cached->second->level_text)) return std::nullopt;
    return ListParagraph{*id, *level, &*cached->second, heading};
}

// Appends a further paragraph's blocks to its item. Quotation paragraphs
// in a row make one quote, as they do outside lists; code paragraphs stay
// apart, each being a whole code block as written in the item. Terms and
// definitions go on with a definition list the item ends with: a term adds
// an entry, definition paragraphs after it make its definition.
void append_to_item(Blocks& item, Blocks& blocks, DefinitionRole role) {
    auto* list = item.empty() ? nullptr : item.back().get_if<DefinitionList>();
    if (role == DefinitionRole::Term && list && !blocks.empty() && blocks.front().is<DefinitionList>()) {
        for (DefinitionItem& d : blocks.front().as<DefinitionList>().items) list->items.push_back(std::move(d));
        for (size_t i = 1; i < blocks.size(); ++i) item.push_back(std::move(blocks[i]));
        return;
    }
    // (Nested lists come here as definitions too.)
    if (role == DefinitionRole::Definition && list && !list->items.empty()) {
        auto& defs = list->items.back().definitions;
        if (defs.empty()) defs.emplace_back();
        for (Block& b : blocks) defs.back().push_back(std::move(b));
        return;
    }
    for (Block& b : blocks) {
        if (b.is<BlockQuote>() && !item.empty() && item.back().is<BlockQuote>()) {
            auto& into = item.back().as<BlockQuote>().content;
            for (Block& inner : b.as<BlockQuote>().content) into.push_back(std::move(inner));
        } else {
            item.push_back(std::move(b));
        }
    }
}

}  // namespace

std::optional<DocxListItem> read_docx_numbering(const DocxReadContext& ctx, const XmlElement& p,
                                                DocxConversionState& state, bool after_items) {
    auto found = list_paragraph(ctx, p, state, after_items);
    if (!found) return std::nullopt;
    const DocxListLevel* lvl = found->lvl;
    const uint64_t level = found->level;
    DocxListItem item;
    item.numbering_id = std::string(found->id);
    item.level = level;
    item.number = next_docx_list_number(state, item.numbering_id, level, lvl->start);
    const std::string& f = lvl->number_format;
    item.ordered = f != "bullet";
    if (f == "decimal") item.style = ListNumberStyle::Decimal;
    else if (f == "lowerRoman") item.style = ListNumberStyle::LowerRoman;
    else if (f == "upperRoman") item.style = ListNumberStyle::UpperRoman;
    else if (f == "lowerLetter") item.style = ListNumberStyle::LowerAlpha;
    else if (f == "upperLetter") item.style = ListNumberStyle::UpperAlpha;
    std::string placeholder(1, '%');
    placeholder += std::to_string(level == UINT64_MAX ? level : level + 1);
    if (level == UINT64_MAX) placeholder = "%18446744073709551616";
    const std::string& t = lvl->level_text;
    if (t == placeholder + ".") item.delim = ListNumberDelim::Period;
    else if (t == placeholder + ")") item.delim = ListNumberDelim::OneParen;
    else if (t == "(" + placeholder + ")") item.delim = ListNumberDelim::TwoParens;
    item.blank_label = blank_text(t);
    // Only an item's further paragraphs: a numbered term with its own label
    // stays the item's paragraph.
    if (!found->heading && item.blank_label) item.role = docx_definition_role(ctx, p);
    std::optional<Block> content;
    if (found->heading) content = convert_docx_heading(ctx, p, state);
    else if (item.role == DefinitionRole::Term)
        content = DefinitionList{{DefinitionItem{trim_space_inlines(paragraph_inlines(ctx, p, state)), {}}}};
    else content = classify_docx_paragraph(ctx, p, state);
    if (content) item.blocks.push_back(std::move(*content));
    // A rule in a list item is its paragraph's bottom border, as elsewhere.
    if (has_docx_bottom_border(p)) item.blocks.push_back(HorizontalRule{});
    return item;
}

bool is_docx_list_paragraph(const DocxReadContext& ctx, const XmlElement& p, DocxConversionState& state) {
    return list_paragraph(ctx, p, state, false).has_value();
}

bool is_empty_docx_list_paragraph(const DocxReadContext& ctx, const XmlElement& p, DocxConversionState& state) {
    if (p.name != "p") return false;
    for (const XmlNode& n : p.children)
        if (const XmlElement* c = n.element(); c && c->name != "pPr") return false;
    return is_docx_list_paragraph(ctx, p, state);
}

Blocks group_docx_list_items(std::vector<DocxListItem> items, size_t depth) {
    Blocks out;
    if (depth >= LIST_NESTING_LIMIT) {
        for (auto& item : items)
            for (auto& b : item.blocks) out.push_back(std::move(b));
        return out;
    }
    size_t i = 0;
    while (i < items.size()) {
        const uint64_t level = items[i].level;
        const std::string id = items[i].numbering_id;
        size_t end = i + 1;
        // A paragraph whose numbering shows no marker goes on with the item
        // before it, whatever numbering it names (writers give the further
        // paragraphs of an item a numbering of their own).
        while (end < items.size() &&
               (items[end].level > level ||
                (items[end].level == level && (items[end].numbering_id == id || items[end].blank_label))))
            ++end;
        std::vector<Blocks> list_items;
        size_t k = i;
        while (k < end) {
            if (items[k].level == level) {
                Blocks& blocks = items[k].blocks;
                if (items[k].blank_label && !list_items.empty()) {
                    append_to_item(list_items.back(), blocks, items[k].role);
                } else {
                    list_items.push_back(std::move(blocks));
                }
                ++k;
                continue;
            }
            size_t sub_end = k + 1;
            while (sub_end < end && items[sub_end].level != level) ++sub_end;
            std::vector<DocxListItem> sub(std::make_move_iterator(items.begin() + k),
                                          std::make_move_iterator(items.begin() + sub_end));
            Blocks nested = group_docx_list_items(std::move(sub), depth + 1);
            // After a definition list in the item, the nested list was
            // written in its last definition (as outside lists).
            if (list_items.empty()) list_items.push_back(std::move(nested));
            else append_to_item(list_items.back(), nested, DefinitionRole::Definition);
            k = sub_end;
        }
        const DocxListItem& first = items[i];
        if (first.ordered) {
            out.push_back(OrderedList{ListAttributes{first.number, first.style, first.delim}, std::move(list_items)});
        } else {
            out.push_back(BulletList{std::move(list_items)});
        }
        i = end;
    }
    return out;
}

}  // namespace quillery::docx
