/*
 * Resolves a link fragment that holds percent escapes to the identifier it lands on, by checking
 * it against the identifiers the document carries. Identifiers walks the tree once, filling a set
 * from element attributes and from the empty anchors of raw HTML blocks and inlines.
 * decoded_target keeps the fragment as written unless only its decoded text names an identifier,
 * and it caches each answer by fragment.
 */
#include "ast/fragments.hpp"

#include "ast/html_tags.hpp"
#include "ast/url.hpp"
#include "ast/walk.hpp"

namespace quillery::ast {

namespace {

// Gathers every identifier a link can land on: those of headings,
// divisions, code blocks, tables, figures, table cells, code, links, images
// and spans, and those of the empty anchors of raw HTML.
template <class Set>
struct Identifiers {
    Set& ids;

    // Elements without an identifier carry an empty one, and it is not added.
    void add(const std::string& id) {
        if (!id.empty()) ids.insert(id);
    }
    void enter_block(const Block& b) {
        switch (b.kind()) {
            case BlockKind::Header: add(b.as<Header>().attr.identifier); break;
            case BlockKind::Div: add(b.as<Div>().attr.identifier); break;
            case BlockKind::CodeBlock:
            case BlockKind::Table:
            case BlockKind::Figure: add(*own_identifier(b)); break;
            case BlockKind::RawBlock: {
                const auto& r = b.as<RawBlock>();
                for (HtmlAnchorId& a : html_anchor_ids(r.format.text, r.text)) ids.insert(std::move(a.id));
                break;
            }
            default: break;
        }
    }
    void enter_cell(const Cell& c) { add(c.attr->identifier); }
    void enter_inline(const Inline& i) {
        switch (i.kind()) {
            case InlineKind::Code: add(i.as<Code>().attr->identifier); break;
            case InlineKind::Link: add(i.as<Link>().attr.identifier); break;
            case InlineKind::Image: add(i.as<Image>().attr.identifier); break;
            case InlineKind::Span: add(i.as<Span>().attr.identifier); break;
            default: break;
        }
    }
    bool inline_list(const Inlines& list, Container) {
        for (size_t k = 0; k < list.size(); ++k) {
            // Only raw inlines are looked at. html_anchor_at also accepts an opening tag at k that
            // is closed by the raw inline at k + 1, so an anchor split across two inlines still
            // counts.
            if (!list[k].is<RawInline>()) continue;
            for (HtmlAnchorId& a : html_anchor_at(list, k)) ids.insert(std::move(a.id));
        }
        return true;
    }
};

}  // namespace

std::string_view LinkFragments::decoded_target(std::string_view fragment) {
    // A fragment asked for before gets its stored answer, so decoding happens once for each
    // distinct fragment.
    if (const auto it = decoded_.find(fragment); it != decoded_.end()) return it->second;
    std::optional<std::string> decoded = percent_decoded(fragment);
    if (decoded) {
        // The set is built on the first fragment that decodes, so a fragment whose decoding fails
        // never causes the walk.
        if (!ids_) {
            ids_.emplace();
            walk_tree(document_, kEveryContainer, Identifiers<Set>{*ids_});
        }
        // The written form wins. With ids "a%20b" and "a b" both present, "a%20b" stays as it is.
        // With only "a b", it becomes "a b". With neither, it stays as written.
        if (ids_->contains(fragment) || !ids_->contains(*decoded)) decoded.reset();
    }
    // The view points into the map's value, which stays put as the map grows, because
    // unordered_map does not move its nodes on insertion.
    return decoded_.emplace(std::string(fragment), decoded ? std::move(*decoded) : std::string(fragment)).first->second;
}

}  // namespace quillery::ast
