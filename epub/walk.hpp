// The tree walk the EPUB chapter rewrites share: every block and inline at
// any depth, in document order. Depth is bounded by the readers' nesting
// limits, so the walk recurses.
#pragma once

#include <string>

#include "ast/tree.hpp"

namespace quillery::epub {

// A walk that does nothing with whole block lists.
struct NoListHook {
    template <class List>
    void operator()(List&) const {}
};

// Calls on_list(list) on every block list before its blocks are visited
// (it may change the list), on_block(block) before a block's children and
// on_inline(inline) before an inline's children; on_inline returns false
// to skip the inline's children (after replacing it, say). Walks mutable
// and const trees alike.
template <class OnBlock, class OnInline, class OnList = NoListHook>
struct TreeWalk {
    OnBlock on_block;
    OnInline on_inline;
    OnList on_list = {};

    template <class List>
    void inlines(List& list) {
        for (auto& i : list) inline_(i);
    }
    template <class I>
    void inline_(I& i) {
        if (!on_inline(i)) return;
        using namespace ast;
        i.visit([&](auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, Emph> || std::is_same_v<X, Underline> || std::is_same_v<X, Strong> ||
                          std::is_same_v<X, Strikeout> || std::is_same_v<X, Superscript> ||
                          std::is_same_v<X, Subscript> || std::is_same_v<X, SmallCaps> || std::is_same_v<X, Quoted> ||
                          std::is_same_v<X, Cite> || std::is_same_v<X, Span> || std::is_same_v<X, Link> ||
                          std::is_same_v<X, Image>)
                inlines(x.content);
            else if constexpr (std::is_same_v<X, Note>) {
                // A walk that may change the tree takes the note's own blocks.
                if constexpr (std::is_const_v<std::remove_reference_t<decltype(x)>>) blocks(x.content.get());
                else blocks(x.content.mut());
            }
        });
    }
    template <class Rows>
    void rows(Rows& rs) {
        for (auto& r : rs)
            for (auto& c : r.cells) blocks(c.blocks);
    }
    template <class List>
    void blocks(List& list) {
        on_list(list);
        for (auto& b : list) block(b);
    }
    template <class B>
    void block(B& b) {
        on_block(b);
        using namespace ast;
        b.visit([&](auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, Plain> || std::is_same_v<X, Para> || std::is_same_v<X, Header>)
                inlines(x.content);
            else if constexpr (std::is_same_v<X, LineBlock>)
                for (auto& l : x.lines) inlines(l);
            else if constexpr (std::is_same_v<X, BlockQuote> || std::is_same_v<X, Div>)
                blocks(x.content);
            else if constexpr (std::is_same_v<X, OrderedList> || std::is_same_v<X, BulletList>)
                for (auto& item : x.items) blocks(item);
            else if constexpr (std::is_same_v<X, DefinitionList>)
                for (auto& d : x.items) {
                    inlines(d.term);
                    for (auto& def : d.definitions) blocks(def);
                }
            else if constexpr (std::is_same_v<X, Table>) {
                blocks(x.caption.blocks);
                rows(x.head.rows);
                for (auto& body : x.bodies) {
                    rows(body.head);
                    rows(body.body);
                }
                rows(x.foot.rows);
            } else if constexpr (std::is_same_v<X, Figure>) {
                blocks(x.caption.blocks);
                blocks(x.content);
            }
        });
    }
};

template <class OnBlock, class OnInline>
TreeWalk(OnBlock, OnInline) -> TreeWalk<OnBlock, OnInline>;
template <class OnBlock, class OnInline, class OnList>
TreeWalk(OnBlock, OnInline, OnList) -> TreeWalk<OnBlock, OnInline, OnList>;

template <class List, class OnBlock, class OnInline>
void walk_blocks(List& blocks, OnBlock on_block, OnInline on_inline) {
    TreeWalk<OnBlock, OnInline>{std::move(on_block), std::move(on_inline)}.blocks(blocks);
}
template <class List, class OnInline>
void walk_inlines(List& blocks, OnInline on_inline) {
    walk_blocks(blocks, [](const ast::Block&) {}, std::move(on_inline));
}

// The plain text of inlines: texts of Str, Code and Math, a space for each
// Space and break, the contents of containers, nothing for raw inlines and
// notes.
void stringify_inlines(const ast::Inlines& inlines, std::string& out);

}  // namespace quillery::epub
