// Block elements become blocks: paragraph roles by style name (metadata,
// code, quotation, definitions, figures, rules), lists and definition lists
// gathered across paragraphs, tables, and the body's document.
#include "docx/read_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::docx {

using namespace ast;

namespace {

// A style chain longer than this is cut: based-on ids may form a cycle.
constexpr size_t STYLE_CHAIN_LIMIT = 16;

// True when any style in the chain, the paragraph's own or one it is based on, has any of the
// names, compared ASCII case-insensitively. A style based on "Source Code" therefore reads as code
// whatever it is called. An empty chain gives false.
bool chain_has(const std::vector<const DocxStyle*>& chain, std::initializer_list<std::string_view> names) {
    for (const DocxStyle* s : chain)
        for (std::string_view n : names)
            if (ascii_iequal(s->name, n)) return true;
    return false;
}

// The w:val of w:pStyle under w:pPr, or an empty view when the paragraph has no properties or no
// style reference.
std::string_view style_reference(const XmlElement& p) {
    const XmlElement* ppr = child(p, "pPr");
    if (!ppr) return {};
    return attr(child(*ppr, "pStyle"), "w:val").value_or(std::string_view());
}

// Decodes one code point per step (decode_utf8 moves i past it). An empty string counts as white
// space only.
bool is_white_space_only(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        char32_t c = unicode::decode_utf8(s, i);
        if (!unicode::is_white_space(c)) return false;
    }
    return true;
}

// A bookmark in a code paragraph names the code block: every bookmark of
// the paragraph stands for the first one's identifier. The identifier stays
// only where an internal link points at it (clean_up_anchors).
void code_bookmark(const XmlElement& e, std::string& identifier, DocxConversionState& state) {
    // Bookmarks with no name, or named _GoBack, are ignored.
    auto name = xml_attribute(e, "w:name");
    if (!name || *name == "_GoBack") return;
    std::string key(*name);
    // Only the first bookmark picks a fresh identifier. insert_or_assign lets a name met again
    // point at the latest code block that holds it.
    if (identifier.empty()) identifier = docx_unique_identifier(state, key);
    state.bookmark_ids.insert_or_assign(std::move(key), identifier);
}

// Blank means only paragraph properties, proofing marks, and runs whose children are run
// properties or text elements of white space. Any other element, such as a tab, drawing or
// bookmark, makes the paragraph non-blank. An empty paragraph is blank.
bool is_blank_paragraph(const XmlElement& p) {
    for (const XmlNode& n : p.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        if (c->name == "pPr" || c->name == "proofErr") continue;
        if (c->name != "r") return false;
        for (const XmlNode& m : c->children) {
            const XmlElement* rc = m.element();
            if (!rc) continue;
            if (rc->name == "rPr") continue;
            if (rc->name != "t" || !is_white_space_only(xml_text(*rc))) return false;
        }
    }
    return true;
}

// The metadata key a paragraph's style gives, if any.
std::optional<std::string_view> metadata_key(const DocxReadContext& ctx, const XmlElement& p) {
    // The nearest style in the chain that matches any name wins. For example, a style named Title
    // that is based on one named Author gives "title".
    static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
        {"Title", "title"}, {"Subtitle", "subtitle"}, {"Author", "author"}, {"Date", "date"}, {"Abstract", "abstract"}};
    for (const DocxStyle* s : docx_style_chain(ctx, p))
        for (auto [name, key] : kKeys)
            if (ascii_iequal(s->name, name)) return key;
    return std::nullopt;
}

// A numbered paragraph that is not a heading is a list item. The figure and definition checks
// leave it alone so it stays in its list.
bool numbered_non_heading(const DocxReadContext& ctx, const XmlElement& e) {
    return e.name == "p" && has_numbering(e) && !docx_heading_level(ctx, e);
}

// Checks only the paragraph's own style, not its chain. The lowercased name must be "caption",
// "table caption" or "image caption", so "Caption" and "TABLE CAPTION" both match. A missing or
// unknown style gives false.
bool is_docx_image_caption(const DocxReadContext& ctx, const XmlElement& e) {
    if (e.name != "p") return false;
    auto it = ctx.styles.find(std::string(style_reference(e)));
    if (it == ctx.styles.end()) return false;
    std::string lower = unicode::to_lower(it->second.name);
    return lower == "caption" || lower == "table caption" || lower == "image caption";
}

// A table always counts as figure content. A paragraph counts only when its inlines are exactly
// one Image.
bool is_docx_figure_content(const DocxReadContext& ctx, const XmlElement& e, const DocxConversionState& state) {
    if (e.name == "tbl") return true;
    if (e.name != "p") return false;
    // A throw-away conversion: notes are not expanded and the nesting depth
    // carries on, so the test costs no more than the paragraph's own runs.
    DocxConversionState trial;
    trial.nesting_depth = state.nesting_depth;
    trial.trial = true;
    Inlines inlines = paragraph_inlines(ctx, e, trial);
    return inlines.size() == 1 && inlines[0].is<Image>();
}

// True when w:keepNext is present in the paragraph properties.
bool keeps_with_next(const XmlElement& p) {
    const XmlElement* ppr = child(p, "pPr");
    return ppr && child(*ppr, "keepNext");
}

// The caption paragraph is read like any paragraph. The content decides the shape. A lone image
// becomes a Figure holding a Plain with that image. A table keeps its own block and takes the
// caption. Anything else is emitted as is, followed by the caption block. In every case the
// content comes first, even when the caption came first in the document.
Blocks convert_docx_figure(const DocxReadContext& ctx, const XmlElement& caption_p, const XmlElement& content,
                           DocxConversionState& state) {
    std::optional<Block> caption_block = convert_docx_heading(ctx, caption_p, state);
    Caption caption;
    // Copied, not moved, so the same block can still follow the content at the end when no figure
    // or table takes it.
    if (caption_block) caption.blocks.push_back(*caption_block);
    std::optional<Block> content_block =
        content.name == "tbl" ? convert_docx_table(ctx, content, state) : convert_docx_heading(ctx, content, state);
    Blocks out;
    if (content_block) {
        if (auto* para = content_block->get_if<Para>(); para && para->content.size() == 1 && para->content[0].is<Image>()) {
            Inlines image{para->content[0]};
            out.push_back(Figure{Attr{}, std::move(caption), Blocks{Plain{std::move(image)}}});
            return out;
        }
        if (auto* table = content_block->get_if<Table>()) {
            table->caption = std::move(caption);
            out.push_back(std::move(*content_block));
            return out;
        }
        out.push_back(std::move(*content_block));
    }
    if (caption_block) out.push_back(std::move(*caption_block));
    return out;
}

// Where a container's elements come from: the body stream (one element of
// look-ahead) or a list.
class Source {
public:
    // current() is null once the source is used up. peek() is the element after current, or null.
    // advance() moves one element on.
    virtual ~Source() = default;
    virtual const XmlElement* current() = 0;
    virtual const XmlElement* peek() = 0;
    virtual void advance() = 0;
};

class ListSource : public Source {
public:
    // Holds a reference to the caller's vector, so that vector must outlive the source.
    explicit ListSource(const std::vector<const XmlElement*>& elements) : elements_(elements) {}
    const XmlElement* current() override { return i_ < elements_.size() ? elements_[i_] : nullptr; }
    const XmlElement* peek() override { return i_ + 1 < elements_.size() ? elements_[i_ + 1] : nullptr; }
    void advance() override { ++i_; }

private:
    const std::vector<const XmlElement*>& elements_;
    size_t i_ = 0;
};

class StreamSource : public Source {
public:
    // first is the element the caller already pulled from the stream. The look-ahead is read at
    // once, and only if first exists.
    StreamSource(DocxBodyStream& stream, std::optional<XmlElement> first) : stream_(stream), cur_(std::move(first)) {
        if (cur_) next_ = next_body_block_element(stream_);
    }
    const XmlElement* current() override { return cur_ ? &*cur_ : nullptr; }
    const XmlElement* peek() override { return next_ ? &*next_ : nullptr; }
    // Each step pulls one more element from the stream. Pulling stops once current is empty.
    void advance() override {
        cur_ = std::move(next_);
        next_.reset();
        if (cur_) next_ = next_body_block_element(stream_);
    }

private:
    DocxBodyStream& stream_;
    std::optional<XmlElement> cur_;
    std::optional<XmlElement> next_;
};

// out holds groups of blocks that combine_blocks merges at the end. lists holds list items
// gathered across paragraphs until something ends the list. definitions holds the items of a
// definition list still open.
struct Pending {
    std::vector<Blocks> out;
    std::vector<DocxListItem> lists;
    std::vector<DefinitionItem> definitions;

    // Lists met while a definition is pending belong to it: they were
    // written inside the definition, after its term.
    void flush_lists() {
        // Grouping begins at level 0. If a definition is pending, the grouped blocks go into that
        // item's last definition, which is created when the item has none yet.
        if (lists.empty()) return;
        Blocks grouped = group_docx_list_items(std::move(lists), 0);
        lists.clear();
        if (definitions.empty()) {
            out.push_back(std::move(grouped));
            return;
        }
        auto& defs = definitions.back().definitions;
        if (defs.empty()) defs.emplace_back();
        for (Block& b : grouped) defs.back().push_back(std::move(b));
    }
    void flush_definitions() {
        // Every pending item goes into one DefinitionList.
        if (definitions.empty()) return;
        out.push_back(Blocks{DefinitionList{std::move(definitions)}});
        definitions.clear();
    }
};

std::optional<Block> add_docx_definition_paragraph(const DocxReadContext& ctx, const XmlElement& p,
                                                   DefinitionRole role, Pending& pending,
                                                   DocxConversionState& state) {
    // A term opens a new item with trimmed inlines and no definitions yet.
    if (role == DefinitionRole::Term) {
        pending.definitions.push_back(DefinitionItem{trim_space_inlines(paragraph_inlines(ctx, p, state)), {}});
        return std::nullopt;
    }
    std::optional<Block> block = classify_docx_paragraph(ctx, p, state);
    if (!block) return std::nullopt;
    // With no term pending, the definition is handed back and emitted alone. Otherwise consecutive
    // definition paragraphs become blocks of the same last definition. A paragraph that yields no
    // block adds nothing.
    if (pending.definitions.empty()) return block;
    auto& defs = pending.definitions.back().definitions;
    if (defs.empty()) defs.emplace_back();
    defs.back().push_back(std::move(*block));
    return std::nullopt;
}

// The blocks of the text boxes a paragraph anchors, one list per box.
std::vector<Blocks> text_box_blocks(const DocxReadContext& ctx, const XmlElement& p, DocxConversionState& state) {
    std::vector<const XmlElement*> boxes;
    // Only paragraphs anchor text boxes. Each box is read with full structure, through
    // convert_docx_blocks, which enforces the nesting limit.
    if (p.name == "p") docx_text_boxes(p, boxes);
    std::vector<Blocks> out;
    for (const XmlElement* box : boxes) {
        std::vector<const XmlElement*> elements;
        collect_block_elements(*box, elements, 0);
        out.push_back(convert_docx_blocks(ctx, elements, state, true));
    }
    return out;
}

// A text box's blocks follow what its paragraph gave, a list item or a
// definition included.
void emit_text_boxes(const DocxReadContext& ctx, const XmlElement& p, Pending& pending, DocxConversionState& state) {
    std::vector<Blocks> boxes = text_box_blocks(ctx, p, state);
    if (boxes.empty()) return;
    // Flushing first puts the box's blocks after the open list or definition list, so a list item
    // after the box starts a new list.
    pending.flush_lists();
    pending.flush_definitions();
    for (Blocks& b : boxes) pending.out.push_back(std::move(b));
}

// Checks run in a fixed order: figure pair, rule paragraph, table, definition, list item, then any
// other paragraph. Every branch advances the source, and a figure pair advances it twice. The
// look-ahead in n is read before any branch moves the source.
Blocks element_loop(const DocxReadContext& ctx, Source& source, DocxConversionState& state, bool full_structure) {
    Pending pending;
    while (const XmlElement* e = source.current()) {
        const XmlElement* n = source.peek();
        // Pairing needs a following element, and full structure. A numbered paragraph on either
        // side stays a list item.
        if (full_structure && n && !numbered_non_heading(ctx, *e) && !numbered_non_heading(ctx, *n)) {
            const XmlElement* caption = nullptr;
            const XmlElement* content = nullptr;
            // A caption before its content is tried first. A caption after its content is taken
            // only when it does not keep with the next element, since then it belongs with what
            // follows. For example, an image paragraph then a "Caption" paragraph gives one
            // Figure.
            if (is_docx_image_caption(ctx, *e) && is_docx_figure_content(ctx, *n, state)) {
                caption = e;
                content = n;
            } else if (is_docx_image_caption(ctx, *n) && !keeps_with_next(*n) &&
                       is_docx_figure_content(ctx, *e, state)) {
                caption = n;
                content = e;
            }
            if (caption) {
                pending.flush_lists();
                pending.flush_definitions();
                pending.out.push_back(convert_docx_figure(ctx, *caption, *content, state));
                // The text boxes of both paired elements follow the figure, those of the first
                // element first.
                emit_text_boxes(ctx, *e, pending, state);
                emit_text_boxes(ctx, *n, pending, state);
                source.advance();
                source.advance();
                continue;
            }
        }
        if (e->name == "p" && is_docx_horizontal_rule(*e)) {
            pending.flush_lists();
            pending.flush_definitions();
            pending.out.push_back(Blocks{HorizontalRule{}});
            emit_text_boxes(ctx, *e, pending, state);
            source.advance();
            continue;
        }
        // Any element other than a paragraph is read as a table.
        if (e->name != "p") {
            // A table followed by an empty list paragraph stood in that
            // paragraph's list item, before it.
            if (full_structure && n && is_empty_docx_list_paragraph(ctx, *n, state)) {
                std::optional<Block> table = convert_docx_table(ctx, *e, state);
                source.advance();  // the paragraph moves to current: `n` is gone
                if (auto item = read_docx_numbering(ctx, *source.current(), state)) {
                    if (table) item->blocks.insert(item->blocks.begin(), std::move(*table));
                    pending.lists.push_back(std::move(*item));
                }
                source.advance();
                continue;
            }
            pending.flush_lists();
            pending.flush_definitions();
            // A table that converts to nothing adds nothing, but still ends the pending list and
            // definitions.
            if (auto table = convert_docx_table(ctx, *e, state)) pending.out.push_back(Blocks{std::move(*table)});
            source.advance();
            continue;
        }
        // Without full structure, definitions and lists are not gathered. Every paragraph takes
        // the plain path below.
        if (full_structure) {
            DefinitionRole role = docx_definition_role(ctx, *e);
            // A numbered definition paragraph falls through and is read as a list item instead.
            if (role != DefinitionRole::Neither && !numbered_non_heading(ctx, *e)) {
                pending.flush_lists();
                // Only lists are flushed, so a new term or definition continues the open
                // DefinitionList.
                if (auto block = add_docx_definition_paragraph(ctx, *e, role, pending, state))
                    pending.out.push_back(Blocks{std::move(*block)});
                emit_text_boxes(ctx, *e, pending, state);
                source.advance();
                continue;
            }
            // The last argument tells the reader whether a list is already in progress. Items pile
            // up in pending.lists until a flush groups them.
            if (auto item = read_docx_numbering(ctx, *e, state, !pending.lists.empty())) {
                pending.lists.push_back(std::move(*item));
                emit_text_boxes(ctx, *e, pending, state);
                source.advance();
                continue;
            }
        }
        // Any other paragraph ends the open list and definitions. A bottom border adds a rule
        // after the paragraph's block, in the same group.
        pending.flush_lists();
        pending.flush_definitions();
        Blocks blocks;
        if (auto block = convert_docx_heading(ctx, *e, state)) blocks.push_back(std::move(*block));
        if (has_docx_bottom_border(*e)) blocks.push_back(HorizontalRule{});
        if (!blocks.empty()) pending.out.push_back(std::move(blocks));
        emit_text_boxes(ctx, *e, pending, state);
        source.advance();
    }
    // Final flush. combine_blocks records the ids of joined code blocks in state.joined_code_ids,
    // which convert_docx_body uses to redirect bookmarks.
    pending.flush_lists();
    pending.flush_definitions();
    return combine_blocks(std::move(pending.out), &state.joined_code_ids);
}

}  // namespace

// The nearest style that matches either name decides, so a "Definition" style based on "Definition
// Term" is a definition. Non-paragraphs are Neither.
DefinitionRole docx_definition_role(const DocxReadContext& ctx, const XmlElement& e) {
    if (e.name != "p") return DefinitionRole::Neither;
    for (const DocxStyle* s : docx_style_chain(ctx, e)) {
        if (ascii_iequal(s->name, "Definition Term")) return DefinitionRole::Term;
        if (ascii_iequal(s->name, "Definition")) return DefinitionRole::Definition;
    }
    return DefinitionRole::Neither;
}

// Starts at the paragraph's own style and follows based-on ids, nearest first. It stops at an
// unknown id, at a style with no base, or after STYLE_CHAIN_LIMIT entries. With A based on B and B
// based on A, the chain is A, B, A, B and so on, cut at 16 entries.
std::vector<const DocxStyle*> docx_style_chain(const DocxReadContext& ctx, const XmlElement& p) {
    std::vector<const DocxStyle*> chain;
    std::string id(style_reference(p));
    while (chain.size() < STYLE_CHAIN_LIMIT) {
        auto it = ctx.styles.find(id);
        if (it == ctx.styles.end()) break;
        chain.push_back(&it->second);
        if (!it->second.based_on) break;
        id = *it->second.based_on;
    }
    return chain;
}

// True when w:numPr is present in the paragraph properties.
bool has_numbering(const XmlElement& p) {
    const XmlElement* ppr = child(p, "pPr");
    return ppr && child(*ppr, "numPr");
}

// Strips spaces, soft breaks and line breaks from both ends. For example, [Space, Str, LineBreak]
// becomes [Str]. Inlines that are all spacing give an empty list.
Inlines trim_space_inlines(Inlines inlines) {
    auto edge = [](const Inline& i) { return i.is<Space>() || i.is<SoftBreak>() || i.is<LineBreak>(); };
    size_t end = inlines.size();
    while (end > 0 && edge(inlines[end - 1])) --end;
    inlines.erase(inlines.begin() + end, inlines.end());
    size_t start = 0;
    while (start < inlines.size() && edge(inlines[start])) ++start;
    inlines.erase(inlines.begin(), inlines.begin() + start);
    return inlines;
}

std::optional<Block> classify_docx_paragraph(const DocxReadContext& ctx, const XmlElement& p,
                                             DocxConversionState& state) {
    auto chain = docx_style_chain(ctx, p);
    // A code paragraph becomes a CodeBlock of its runs' code text, even when that text is empty.
    // Its bookmarks give the block's identifier.
    if (chain_has(chain, {"Source Code", "SourceCode"})) {
        std::string text;
        std::string identifier;
        for (const XmlNode& n : p.children) {
            const XmlElement* c = n.element();
            if (!c) continue;
            if (c->name == "r") text += docx_run_code_text(*c);
            else if (c->name == "bookmarkStart") code_bookmark(*c, identifier, state);
        }
        return Block(CodeBlock{Attr{std::move(identifier), {}, {}}, std::move(text)});
    }
    Inlines inlines = trim_space_inlines(paragraph_inlines(ctx, p, state));
    // A paragraph that is empty after trimming yields no block.
    if (inlines.empty()) return std::nullopt;
    bool quote = false;
    const XmlElement* ppr = child(p, "pPr");
    // An unnumbered paragraph indented left by at least 1 is a quote, unless its chain has List
    // Paragraph. w:left="720" qualifies. Zero, a negative value, or a non-integer such as "720.5"
    // does not.
    if (ppr && !child(*ppr, "numPr")) {
        auto left = attr(child(*ppr, "ind"), "w:left");
        if (left) {
            auto v = read_signed(*left);
            if (v && *v >= 1 && !chain_has(chain, {"List Paragraph"})) quote = true;
        }
    }
    if (!quote) quote = chain_has(chain, {"Block Text", "Quote", "Block Quote", "Block Quotation", "Intense Quote"});
    if (quote) return Block(BlockQuote{Blocks{Para{std::move(inlines)}}});
    // The Compact style gives a Plain instead of a Para.
    if (chain_has(chain, {"Compact"})) return Block(Plain{std::move(inlines)});
    return Block(Para{std::move(inlines)});
}

Blocks convert_docx_blocks(const DocxReadContext& ctx, const std::vector<const XmlElement*>& elements,
                           DocxConversionState& state, bool full_structure) {
    // At the nesting limit the container yields no blocks. The depth is raised around the loop, so
    // text boxes and cells read inside it go one level deeper.
    if (state.nesting_depth >= CONTAINER_NESTING_LIMIT) return {};
    ++state.nesting_depth;
    ListSource source(elements);
    Blocks blocks = element_loop(ctx, source, state, full_structure);
    --state.nesting_depth;
    return blocks;
}

Pandoc convert_docx_body(const DocxReadContext& ctx, DocxBodyStream& stream, DocxConversionState& state) {
    Pandoc doc;
    doc.api_version = {1, 23, 1};
    // Title paragraphs and blank ones at the start of the body.
    std::vector<std::pair<std::string, Inlines>> staged;
    // Text boxes anchored in title paragraphs open the body.
    std::vector<Blocks> boxes;
    std::optional<XmlElement> first;
    // Leading title-like paragraphs become metadata, and blank non-list paragraphs among them are
    // dropped. The element that ends this loop stays in first and opens the body source. If the
    // stream ends, first is empty.
    while ((first = next_body_block_element(stream))) {
        if (first->name != "p") break;
        if (auto key = metadata_key(ctx, *first)) {
            staged.emplace_back(std::string(*key), paragraph_inlines(ctx, *first, state));
            // Text boxes in metadata paragraphs still respect the nesting limit.
            if (state.nesting_depth < CONTAINER_NESTING_LIMIT) {
                ++state.nesting_depth;
                for (Blocks& b : text_box_blocks(ctx, *first, state)) boxes.push_back(std::move(b));
                --state.nesting_depth;
            }
            continue;
        }
        // An empty list paragraph is not blank: it is an empty list item.
        if (!is_blank_paragraph(*first) || is_docx_list_paragraph(ctx, *first, state)) break;
    }
    // Groups paragraphs by key, keeping the order in which keys first appear.
    std::vector<std::string> order;
    std::map<std::string, std::vector<Inlines>> groups;
    for (auto& [key, inlines] : staged) {
        auto& g = groups[key];
        if (g.empty()) order.push_back(key);
        g.push_back(std::move(inlines));
    }
    for (const std::string& key : order) {
        auto& g = groups[key];
        MetaValue value;
        // Title and subtitle keep only their last paragraph. Any key met once becomes inlines.
        // Several authors become a list. Several dates or abstracts become paragraphs. For
        // example, two Author paragraphs give a MetaList of two.
        if (key == "title" || key == "subtitle" || g.size() == 1) {
            value = MetaInlines{std::move(g.back())};
        } else if (key == "author") {
            MetaList list;
            for (auto& i : g) list.items.push_back(MetaInlines{std::move(i)});
            value = std::move(list);
        } else {
            MetaBlocks blocks;
            for (auto& i : g) blocks.content.push_back(Para{std::move(i)});
            value = std::move(blocks);
        }
        doc.meta.insert_or_assign(key, std::move(value));
    }
    // At the nesting limit the metadata is kept and the body is left empty.
    if (state.nesting_depth >= CONTAINER_NESTING_LIMIT) return doc;
    ++state.nesting_depth;
    StreamSource source(stream, std::move(first));
    boxes.push_back(element_loop(ctx, source, state, true));
    // Without title text boxes, the single group is used as is. Otherwise the boxes come first and
    // the groups are combined.
    doc.blocks = boxes.size() == 1 ? std::move(boxes[0]) : combine_blocks(std::move(boxes), &state.joined_code_ids);
    --state.nesting_depth;
    // Bookmarks of a code block joined into the one before name that one
    // (which a text box's blocks may have joined in turn: one step per
    // container level at most).
    const auto& joined = state.joined_code_ids;
    if (!joined.empty()) {
        // Each step maps an id that was joined away to the id it joined. The step count is bounded
        // by the map size, so a cycle cannot loop forever. With c3→c2 and c2→c1, a bookmark on c3
        // ends on c1.
        for (auto& [name, id] : state.bookmark_ids) {
            for (size_t n = 0; n < joined.size(); ++n) {
                auto it = joined.find(id);
                if (it == joined.end()) break;
                id = it->second;
            }
        }
    }
    // Runs only after the remap, so links resolve to the identifiers that still exist.
    clean_up_anchors(doc.blocks, state.bookmark_ids);
    return doc;
}

}  // namespace quillery::docx
