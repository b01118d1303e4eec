// HTML reader: entry, endnote collection, body root and metadata.
#include <memory>
#include <string>

#include "html/read/read.hpp"
#include "html/read/read_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::html {

namespace {

using namespace detail;

// Every note reference gets a copy of the note's body. The copies of one
// read together hold at most the nodes of all note bodies (each cited once)
// plus this many, so a large note cited many times cannot grow the document
// without bound. Past the budget a reference stays an ordinary link.
constexpr uint64_t kNoteCopyAllowance = 1'000'000;
// Column specifications made from cell spans, for the whole read.
constexpr uint64_t kColSpecBudget = 1'000'000;

using NoteMap = std::unordered_map<std::string, ast::Blocks>;

// Tests an inline that conversion has already produced. A link counts as a note's back-link when
// it carries the class "footnote-back" or the pair role="doc-backlink". This matches what
// is_note_backlink tests on DOM elements before conversion.
bool is_backlink_inline(const ast::Inline& in) {
    const auto* link = in.get_if<ast::Link>();
    if (!link) return false;
    for (const auto& c : link->attr.classes)
        if (c == "footnote-back") return true;
    for (const auto& [k, v] : link->attr.attributes)
        if (k == "role" && v == "doc-backlink") return true;
    return false;
}

// Reads one endnote with a reader state of its own that shares only the column-spec budget.
// Element children that are back-links are left out before conversion. Afterwards, back-link links
// and then any trailing spaces or breaks are cut from the end of the last block, when that block
// is a Plain or a Para.
bool convert_note(const dom::ParsedDocument& doc, const Node* note, bool auto_identifiers, NoteMap& notes,
                  std::string id, uint64_t* budget) {
    HtmlReaderState st;
    st.document = &doc;
    st.auto_identifiers = auto_identifiers;
    st.colspec_budget = budget;
    Nodes children;
    for (const Node* c : dom::dom_children(note))
        if (!(dom::is_element(c) && is_note_backlink(c))) children.push_back(c);
    ast::Blocks blocks;
    if (!html_blocks(st, children, PlainPromotion::AnyBlock, blocks)) return false;
    if (!blocks.empty()) {
        ast::Inlines* inl = nullptr;
        if (auto* p = blocks.back().get_if<ast::Plain>()) inl = &p->content;
        else if (auto* q = blocks.back().get_if<ast::Para>()) inl = &q->content;
        if (inl) {
            while (!inl->empty() && is_backlink_inline(inl->back())) inl->pop_back();
            while (!inl->empty() && is_space_or_break(inl->back())) inl->pop_back();
        }
    }
    // Assignment replaces an earlier entry with the same id, so the note stored last is the one
    // kept.
    notes[std::move(id)] = std::move(blocks);
    return true;
}

// Notes are met last to first (so the first of two alike ids wins).
bool collect_notes(const dom::ParsedDocument& doc, bool auto_identifiers, NoteMap& notes, uint64_t* colspec_budget) {
    dom::TreeWalker work(doc.document(), true);
    while (const Node* n = work.next()) {
        auto role = dom::html_attr_value(n, "role");
        if (!(role && *role == "doc-endnotes")) continue;
        // The inner walker takes over this subtree, so the outer walk must not descend into it
        // again.
        work.skip_children();
        dom::TreeWalker inner(n, true);
        // The first node the inner walker yields is n itself, which is skipped so the list's own
        // id cannot make it a note.
        inner.next();  // the list itself
        while (const Node* c = inner.next()) {
            auto id = dom::html_attr_value(c, "id");
            // Nodes without an id are descended into, so the id-bearing items are found at any
            // depth below the list.
            if (!id || id->empty()) continue;
            // Once an item is taken as a note, ids inside its body are not searched, so they never
            // become notes of their own.
            inner.skip_children();
            // A failed conversion, which is a nesting error, aborts the whole read.
            if (!convert_note(doc, c, auto_identifiers, notes, std::string(*id), colspec_budget)) return false;
        }
    }
    return true;
}

const Node* first_child_element(const Node* n, std::string_view name) {
    for (const Node* c : dom::dom_children(n))
        if (dom::is_element(c) && dom::element_local_name(c) == name) return c;
    return nullptr;
}

// Returns the first element in walk order that is named `main` or carries role="main", or null
// when there is none. The caller then reads the root's children instead.
const Node* find_main(const Node* root) {
    dom::TreeWalker walk(root, false);
    while (const Node* n = walk.next()) {
        if (!dom::is_element(n)) continue;
        if (dom::element_local_name(n) == "main") return n;
        if (auto role = dom::html_attr_value(n, "role"); role && *role == "main") return n;
    }
    return nullptr;
}

// Repeated keys accumulate. The first value is stored as inlines, a second turns the entry into a
// list of both, and later values are appended. For example, three `meta name="author"` tags give a
// list of three.
void set_meta_from_text(ast::Meta& meta, const std::string& key, std::string_view text) {
    ast::MetaInlines value;
    html_text_to_inlines(text, value.content);
    auto it = meta.find(key);
    if (it == meta.end()) {
        meta.emplace(key, std::move(value));
    } else if (auto* list = it->second.get_if<ast::MetaList>()) {
        list->items.emplace_back(std::move(value));
    } else {
        ast::MetaList pair;
        pair.items.push_back(std::move(it->second));
        pair.items.emplace_back(std::move(value));
        it->second = std::move(pair);
    }
}

// Collects the trimmed `title` text, the `lang` of `html`, and each `meta` name/content pair with
// a non-empty name (the content may be empty). The `body` subtree is skipped, so a `title` or
// `meta` inside it is ignored.
ast::Meta read_metadata(const Node* document) {
    ast::Meta meta;
    dom::TreeWalker walk(document, false);
    while (const Node* n = walk.next()) {
        if (dom::is_element(n)) {
            std::string name = dom::element_local_name(n);
            if (name == "title") {
                // The title's text is taken whole through html_text_content, so its children are
                // not walked separately.
                walk.skip_children();
                std::string text = dom::html_text_content(n);
                std::string_view t = trim_unicode_space(text);
                if (!t.empty()) set_meta_from_text(meta, "title", t);
                continue;
            }
            if (name == "body") {
                walk.skip_children();
                continue;
            }
            if (name == "html") {
                if (auto lang = dom::html_attr_value(n, "lang"); lang && !lang->empty())
                    set_meta_from_text(meta, "lang", *lang);
            } else if (name == "meta") {
                auto key = dom::html_attr_value(n, "name");
                auto content = dom::html_attr_value(n, "content");
                if (key && content && !key->empty()) set_meta_from_text(meta, std::string(*key), *content);
            }
        }
    }
    return meta;
}

}  // namespace

Result<ast::Pandoc, HtmlNestingError> read_html(std::string_view text, bool auto_identifiers, bool keep_comments) {
    // The public entry always hides text while parsing.
    return detail::read_html_with(text, auto_identifiers, keep_comments, true);
}

Result<ast::Pandoc, HtmlNestingError> detail::read_html_with(std::string_view text, bool auto_identifiers,
                                                             bool keep_comments, bool hide_text) {
    // A leading byte-order mark is not content.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string rewritten;
    // When the rewrite leaves the text unchanged, source views the input directly with no copy.
    // Otherwise it views `rewritten`, which must outlive every use of source below.
    std::string_view source = rewrite_html_source(text, rewritten) ? std::string_view(rewritten) : text;
    PreparedSource prepared = prepare_for_parsing(source, hide_text);
    if (prepared.refusal) return Err(*prepared.refusal);
    auto parse = [&] {
        // Empty prepared text means nothing was hidden or renamed, so the source itself is parsed.
        std::string_view parser_text = prepared.text.empty() ? source : prepared.text;
        return std::make_unique<dom::ParsedDocument>(parser_text, std::move(prepared.renamed),
                                                     std::move(prepared.hidden), source.size());
    };
    auto parsed_ptr = parse();
    if (!parsed_ptr->text_restored()) {
        // The parser took a marker for something other than text: parse
        // again with all text in place (the refusal cannot differ).
        parsed_ptr.reset();
        prepared = prepare_for_parsing(source, false);
        parsed_ptr = parse();
    }
    dom::ParsedDocument& parsed = *parsed_ptr;
    const Node* document = parsed.document();
    // A parse that produced no document is reported as outgrowing the memory budget.
    if (!document) return Err(HtmlNestingError{HtmlNestingError::Reason::TooLarge});

    uint64_t colspec_budget = kColSpecBudget;
    NoteMap notes;
    // A failed note conversion is reported with the default reason, Nesting.
    if (!collect_notes(parsed, auto_identifiers, notes, &colspec_budget)) return Err(HtmlNestingError{});
    uint64_t note_budget = kNoteCopyAllowance;
    // Each note adds one for its reference plus its block count. For example, notes of 3 and 5
    // blocks give 1,000,000 + 4 + 6 = 1,000,010.
    for (const auto& [id, body] : notes) note_budget += 1 + count_blocks(body);

    HtmlReaderState st;
    st.notes = &notes;
    st.auto_identifiers = auto_identifiers;
    st.keep_comments = keep_comments;
    st.note_copy_budget = &note_budget;
    st.colspec_budget = &colspec_budget;
    st.document = &parsed;
    const Node* root = document;
    // The root is the `body` only when the document has an `html` child that itself has a `body`
    // child; otherwise it is the document node.
    if (const Node* html = first_child_element(document, "html"))
        if (const Node* body = first_child_element(html, "body")) root = body;
    ast::Pandoc doc = ast::empty_document();
    doc.meta = read_metadata(document);  // first: the body's DOM goes as it is converted
    const Node* main = find_main(root);
    dom::NodeList top = dom::dom_children(main ? main : root);
    // Only this top-level call of html_blocks gets the release pointer. As it moves on, it frees
    // the top-level nodes already converted, and nested calls see null.
    parsed.plan_release(top);
    st.release = &parsed;
    // Inside `main`, loose text stays Plain. Elsewhere it becomes paragraphs as soon as any
    // paragraph-like block or list sits beside it.
    if (!html_blocks(st, top, main ? PlainPromotion::Never : PlainPromotion::AnyBlock, doc.blocks))
        return Err(HtmlNestingError{});
    return doc;
}

Result<ast::Pandoc, HtmlNestingError> read_html_default(std::string_view text) { return read_html(text, true, false); }

Result<ast::Pandoc, HtmlNestingError> read_html_for_epub(std::string_view text) { return read_html(text, false, true); }

}  // namespace quillery::html
