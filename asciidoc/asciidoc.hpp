// AsciiDoc: the writer of documents (sections, source blocks, lists with
// continuations, tables, footnotes).
#pragma once

#include <string>

#include "ast/layout.hpp"
#include "ast/tree.hpp"

namespace quillery::asciidoc {

// The text for the output format "asciidoc": soft breaks kept. Never fails;
// an empty document gives "". `budget`: what the padding of its tables may
// take together.
std::string document_to_asciidoc(const ast::Pandoc& doc, ast::PaddingBudget budget = {});
std::string write_asciidoc(const ast::Pandoc& doc, ast::WrapMode wrap, ast::PaddingBudget budget = {});

}  // namespace quillery::asciidoc
