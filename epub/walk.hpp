// The containers the EPUB chapter rewrites walk, on the shared tree walk:
// every block and inline at any depth, in document order, but for short
// captions and citations' prefixes and suffixes.
#pragma once

#include <utility>

#include "ast/tree.hpp"
#include "ast/walk.hpp"

namespace quillery::epub {

inline constexpr ast::Containers kChapterContainers =
    ast::kEveryContainer - ast::Containers{ast::Container::TableShortCaption, ast::Container::FigureShortCaption,
                                           ast::Container::CitationAffixes};

// Calls on_block(block) before a block's children and on_inline(inline)
// before an inline's children; on_inline returns false to skip the
// inline's children (after replacing it, say). Walks blocks or inlines,
// mutable and const alike.
template <class List, class OnBlock, class OnInline>
void walk_blocks(List& list, OnBlock on_block, OnInline on_inline) {
    ast::walk_tree(list, kChapterContainers, ast::EnterHooks{std::move(on_block), std::move(on_inline)});
}
template <class List, class OnInline>
void walk_inlines(List& list, OnInline on_inline) {
    walk_blocks(list, [](const ast::Block&) {}, std::move(on_inline));
}

}  // namespace quillery::epub
