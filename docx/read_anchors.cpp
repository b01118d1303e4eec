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

// The reader writes no short captions and no citations.
constexpr Containers kReadContainers =
    kEveryContainer - Containers{Container::TableShortCaption, Container::FigureShortCaption, Container::CitationAffixes};

}  // namespace

std::vector<Inlines*> inline_lists(Blocks& root) {
    struct Lists {
        std::vector<Inlines*> out;
        void inline_list(Inlines& list, Container) { out.push_back(&list); }
    } lists;
    walk_tree(root, kReadContainers, lists);
    return std::move(lists.out);
}

void clean_up_anchors(Blocks& blocks, const std::unordered_map<std::string, std::string>& bookmark_ids) {
    // The inline lists, and the code blocks named by a bookmark (the only
    // code blocks with an identifier).
    struct Found {
        std::vector<Inlines*> lists;
        std::vector<CodeBlock*> code;
        void inline_list(Inlines& list, Container) { lists.push_back(&list); }
        void enter_block(Block& b) {
            if (auto* c = b.get_if<CodeBlock>(); c && !c->attr.identifier.empty()) code.push_back(c);
        }
    } found;
    walk_tree(blocks, kReadContainers, found);
    std::vector<Inlines*>& lists = found.lists;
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
    // Before any list changes: erasing moves inlines, notes and their code
    // blocks with them.
    for (CodeBlock* c : found.code)
        if (!referenced.count(c->attr.identifier)) c->attr.identifier.clear();
    // Descendants first: erasing from a list moves its inlines, and with
    // them the lists they hold.
    for (size_t k = lists.size(); k-- > 0;) {
        erase_if(*lists[k], [&](const Inline& i) {
            return is_anchor_span(i) && !referenced.count(i.as<ast::Span>().attr.identifier);
        });
    }
}

}  // namespace quillery::docx
