// Bookmark anchors: internal links that name a bookmark point at its anchor,
// and anchors that no internal link points to are removed. Also the walk
// that finds every inline list of a document, shared with media gathering.
#include <variant>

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

// Every inline list of the blocks, parents before their descendants. The
// walk keeps its own stack, so nesting depth costs no call stack.
std::vector<Inlines*> inline_lists(Blocks& root) {
    std::vector<Inlines*> out;
    std::vector<std::variant<Blocks*, Inlines*>> stack{&root};
    auto rows = [&](std::vector<Row>& rs) {
        for (auto& r : rs)
            for (auto& c : r.cells) stack.push_back(&c.blocks);
    };
    while (!stack.empty()) {
        auto top = stack.back();
        stack.pop_back();
        if (auto* inlines = std::get_if<Inlines*>(&top)) {
            out.push_back(*inlines);
            for (Inline& i : **inlines) {
                switch (i.kind()) {
                    case InlineKind::Emph: stack.push_back(&i.as<Emph>().content); break;
                    case InlineKind::Underline: stack.push_back(&i.as<Underline>().content); break;
                    case InlineKind::Strong: stack.push_back(&i.as<Strong>().content); break;
                    case InlineKind::Strikeout: stack.push_back(&i.as<Strikeout>().content); break;
                    case InlineKind::Superscript: stack.push_back(&i.as<Superscript>().content); break;
                    case InlineKind::Subscript: stack.push_back(&i.as<Subscript>().content); break;
                    case InlineKind::SmallCaps: stack.push_back(&i.as<SmallCaps>().content); break;
                    case InlineKind::Quoted: stack.push_back(&i.as<Quoted>().content); break;
                    case InlineKind::Cite: stack.push_back(&i.as<Cite>().content); break;
                    case InlineKind::Span: stack.push_back(&i.as<ast::Span>().content); break;
                    case InlineKind::Link: stack.push_back(&i.as<ast::Link>().content); break;
                    case InlineKind::Image: stack.push_back(&i.as<Image>().content); break;
                    case InlineKind::Note: stack.push_back(&i.as<Note>().content.mut()); break;
                    default: break;
                }
            }
            continue;
        }
        for (Block& b : *std::get<Blocks*>(top)) {
            switch (b.kind()) {
                case BlockKind::Plain: stack.push_back(&b.as<Plain>().content); break;
                case BlockKind::Para: stack.push_back(&b.as<Para>().content); break;
                case BlockKind::Header: stack.push_back(&b.as<Header>().content); break;
                case BlockKind::LineBlock:
                    for (auto& line : b.as<LineBlock>().lines) stack.push_back(&line);
                    break;
                case BlockKind::BlockQuote: stack.push_back(&b.as<BlockQuote>().content); break;
                case BlockKind::Div: stack.push_back(&b.as<Div>().content); break;
                case BlockKind::OrderedList:
                    for (auto& item : b.as<OrderedList>().items) stack.push_back(&item);
                    break;
                case BlockKind::BulletList:
                    for (auto& item : b.as<BulletList>().items) stack.push_back(&item);
                    break;
                case BlockKind::DefinitionList:
                    for (auto& item : b.as<DefinitionList>().items) {
                        stack.push_back(&item.term);
                        for (auto& d : item.definitions) stack.push_back(&d);
                    }
                    break;
                case BlockKind::Figure: {
                    auto& f = b.as<Figure>();
                    stack.push_back(&f.caption.blocks);
                    stack.push_back(&f.content);
                    break;
                }
                case BlockKind::Table: {
                    auto& t = b.as<Table>();
                    stack.push_back(&t.caption.blocks);
                    rows(t.head.rows);
                    for (auto& body : t.bodies) {
                        rows(body.head);
                        rows(body.body);
                    }
                    rows(t.foot.rows);
                    break;
                }
                default: break;
            }
        }
    }
    return out;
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
