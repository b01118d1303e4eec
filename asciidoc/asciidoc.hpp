// AsciiDoc: the writer of documents (sections, source blocks, lists with
// continuations, tables, footnotes).
#pragma once

#include <string>

#include "ast/layout.hpp"
#include "ast/tree.hpp"

namespace quillery::asciidoc {

// The text for the output format "asciidoc": soft breaks kept. Never fails;
// an empty document gives "".
std::string document_to_asciidoc(const ast::Pandoc& doc);
std::string write_asciidoc(const ast::Pandoc& doc, ast::WrapMode wrap);

}  // namespace quillery::asciidoc
