// What a deep copy of a part of the document tree costs in memory, as the
// readers' budgets for repeated note copies charge it.
#pragma once

#include <cstdint>

#include "ast/tree.hpp"

namespace quillery::ast {

// An estimate of the memory a deep copy of the blocks takes. Blocks, table
// rows and cells count at fixed sizes (theirs when the estimate was set), so
// that where a budget cuts off does not move when the tree's layout changes.
uint64_t estimated_tree_bytes(const Blocks& blocks);
// The same with each note counted as its place in the tree alone, for a
// reader that counts what a note's blocks cost where it makes them (notes
// that share their blocks with other notes, which a walk into every note
// would count again at each).
uint64_t estimated_tree_bytes_outside_notes(const Blocks& blocks);

}  // namespace quillery::ast
