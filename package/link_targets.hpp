// The identifiers a document's internal links point at, for the package
// writers, which mark only those places as bookmarks.
#pragma once

#include <string>
#include <unordered_set>

#include "ast/tree.hpp"

namespace quillery::package {

// The identifier after the "#" of every link whose URL starts with one
// (document metadata aside); empty for a document without such links.
std::unordered_set<std::string> internal_link_targets(const ast::Blocks& blocks);

}  // namespace quillery::package
