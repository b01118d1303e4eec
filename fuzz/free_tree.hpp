// Takes a random document tree apart without recursion, for the targets
// that build such trees under AddressSanitizer. The sanitizer keeps the
// call stack of every free (and allocation) once for each distinct stack,
// for good: freed by the nodes' own recursive destructors, each node of a
// random tree goes by a stack of its own (the kinds of its ancestors), and
// that record grows by gigabytes a minute while the heap in use stays flat.
// Here each list's child lists are moved out before the list goes, so every
// node is freed on its own, from the same few frames.
#pragma once

#include <utility>
#include <vector>

#include "ast/tree.hpp"
#include "ast/walk.hpp"

namespace quillery::fuzz {

inline void free_tree(ast::Blocks blocks) {
    std::vector<ast::Blocks> block_lists;
    std::vector<ast::Inlines> inline_lists;
    block_lists.push_back(std::move(blocks));
    struct Take {
        std::vector<ast::Blocks>& blocks;
        std::vector<ast::Inlines>& inlines;
        bool block_list(ast::Blocks& l, ast::Container) {
            blocks.push_back(std::move(l));
            return false;
        }
        bool inline_list(ast::Inlines& l, ast::Container) {
            inlines.push_back(std::move(l));
            return false;
        }
    };
    Take take{block_lists, inline_lists};
    while (!block_lists.empty() || !inline_lists.empty()) {
        if (!inline_lists.empty()) {
            ast::Inlines l = std::move(inline_lists.back());
            inline_lists.pop_back();
            ast::walk_tree(l, ast::kEveryContainer, take);
        } else {
            ast::Blocks l = std::move(block_lists.back());
            block_lists.pop_back();
            ast::walk_tree(l, ast::kEveryContainer, take);
        }
    }
}

}  // namespace quillery::fuzz
