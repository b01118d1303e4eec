// Footnote and endnote references become Note inlines holding the note's
// converted blocks.
#include "ast/tree_bytes.hpp"
#include "docx/read_internal.hpp"

namespace quillery::docx {

using namespace ast;

namespace {

// Elements in a note, counted once per note: what a copy of it costs.
uint64_t element_count(const XmlElement& root) {
    uint64_t count = 0;
    std::vector<const XmlElement*> stack{&root};
    while (!stack.empty()) {
        const XmlElement* e = stack.back();
        stack.pop_back();
        ++count;
        for (const XmlNode& n : e->children)
            if (const XmlElement* c = n.element()) stack.push_back(c);
    }
    return count;
}

// What a copy costs beyond its blocks: the note itself, and what writers
// spend on each note whatever it holds (its number, its mark).
constexpr uint64_t NOTE_COPY_MINIMUM_BYTES = 256;

}  // namespace

std::optional<Inline> docx_note(const DocxReadContext& ctx, const XmlElement& reference, bool footnote,
                                DocxConversionState& state) {
    auto id = xml_attribute(reference, "w:id");
    if (!id) return std::nullopt;
    const auto& index = footnote ? ctx.footnote_index : ctx.endnote_index;
    if (!(footnote ? ctx.footnotes : ctx.endnotes)) return std::nullopt;
    auto found = index.find(std::string(*id));
    if (found == index.end()) return std::nullopt;
    // The figure test only needs the shape of the paragraph.
    if (state.trial) return Inline(Note{});
    std::string key = (footnote ? "footnote" : "endnote") + std::string(*id);
    if (state.notes_in_progress.count(key)) return std::nullopt;
    // Each note is converted once for free; copies for further references
    // are paid from the document's budgets, so notes that refer to each
    // other several times cannot grow exponentially, and a long note cited
    // many times cannot grow the tree past its floor.
    const bool first = !state.notes_expanded.count(key);
    if (!first) {
        // Counted once per note: a note referenced many times, also once the
        // budget is spent, costs no recount.
        DocxConversionState::NoteCost& cost = state.note_sizes[found->second];
        if (cost.elements == 0) cost.elements = element_count(*found->second);
        if (cost.elements > state.note_copy_budget || cost.bytes > state.note_copy_bytes) return std::nullopt;
        state.note_copy_budget -= cost.elements;
        state.note_copy_bytes -= cost.bytes;
    } else {
        state.notes_expanded.insert(key);
    }
    state.notes_in_progress.insert(key);
    uint8_t saved = state.part_kind;
    state.part_kind = footnote ? 1 : 2;
    std::vector<const XmlElement*> elements;
    collect_block_elements(*found->second, elements, 0);
    Blocks blocks = convert_docx_blocks(ctx, elements, state, false);
    state.part_kind = saved;
    state.notes_in_progress.erase(key);
    // A copy costs at least a little, so empty notes cannot dodge the budget.
    if (first) state.note_sizes[found->second].bytes = estimated_tree_bytes(blocks) + NOTE_COPY_MINIMUM_BYTES;
    return Inline(Note{std::move(blocks)});
}

void collect_block_elements(const XmlElement& container, std::vector<const XmlElement*>& out, size_t depth) {
    if (depth > 63) return;
    for (const XmlNode& n : container.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        if (c->name == "p" || c->name == "tbl") {
            out.push_back(c);
        } else if (c->name == "sdt") {
            if (const XmlElement* content = xml_child(*c, "sdtContent")) collect_block_elements(*content, out, depth + 1);
        }
    }
}

}  // namespace quillery::docx
