// Bookmark anchors: internal links that name a bookmark point at its anchor,
// and anchors that no internal link points to are removed. Also the walk
// that finds every inline list of a document, shared with media gathering.
#include "ast/walk.hpp"
#include "docx/read_internal.hpp"

namespace quillery::docx {

using namespace ast;

namespace {

bool is_anchor_span(const Inline& i) {
    const auto* span = i.get_if<ast::Span>();
    if (!span || !span->content.empty()) return false;
    for (const auto& c : span->attr.classes)
        if (c == "anchor") return true;
    return false;
}

}  // namespace

std::vector<Inlines*> inline_lists(Blocks& root) {
    // The reader writes no short captions and no citations.
    struct Lists {
        std::vector<Inlines*> out;
        void inline_list(Inlines& list, Container) { out.push_back(&list); }
    } lists;
    walk_tree(root,
              kEveryContainer - Containers{Container::TableShortCaption, Container::FigureShortCaption,
                                           Container::CitationAffixes},
              lists);
    return std::move(lists.out);
}

void clean_up_anchors(Blocks& blocks, const std::unordered_map<std::string, std::string>& bookmark_ids) {
    std::vector<Inlines*> lists = inline_lists(blocks);
    std::unordered_set<std::string> referenced;
    for (Inlines* list : lists) {
        for (Inline& i : *list) {
            auto* link = i.get_if<ast::Link>();
            if (!link || link->target.url.empty() || link->target.url[0] != '#') continue;
            if (!bookmark_ids.empty()) {
                auto it = bookmark_ids.find(link->target.url.substr(1));
                if (it != bookmark_ids.end()) link->target.url = "#" + it->second;
            }
            referenced.insert(link->target.url.substr(1));
        }
    }
    // Descendants first: erasing from a list moves its inlines, and with
    // them the lists they hold.
    for (size_t k = lists.size(); k-- > 0;) {
        erase_if(*lists[k], [&](const Inline& i) {
            return is_anchor_span(i) && !referenced.count(i.as<ast::Span>().attr.identifier);
        });
    }
}

}  // namespace quillery::docx
