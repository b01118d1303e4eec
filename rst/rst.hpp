// reStructuredText: the writer of documents (sections, directives, lists,
// footnotes, image substitutions, simple and grid tables).
#pragma once

#include <string>

#include "ast/layout.hpp"
#include "ast/tree.hpp"

namespace quillery::rst {

// The text for the output format "rst": soft breaks kept. Never fails; an
// empty document gives "". `budget`: what its padded tables may take
// together.
std::string document_to_rst(const ast::Pandoc& doc, ast::PaddingBudget budget = {});
std::string write_rst(const ast::Pandoc& doc, ast::WrapMode wrap, ast::PaddingBudget budget = {});

}  // namespace quillery::rst
