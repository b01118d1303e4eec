// LaTeX: the writer of body fragments. The fragment relies on macros the
// surrounding document defines (\pandocbounded, the Shaded and Highlighting
// environments with one \...Tok macro per token kind, \VERB and \VerbBar,
// \tightlist, \ul, \st, longtable with booktabs rules, \real, hyperref).
#pragma once

#include <string>
#include <string_view>

#include "ast/layout.hpp"
#include "ast/tree.hpp"

namespace quillery::latex {

// The fragment for the output format "latex": soft breaks kept, code
// highlighted. Never fails; an empty document gives "\n".
std::string document_to_latex(const ast::Pandoc& doc);
// The fragment of a block list, laid out as `wrap` asks.
std::string write_latex(const ast::Blocks& blocks, ast::WrapMode wrap, bool highlight);

// Text escaped for LaTeX with TeX ligatures ("--" for an en dash).
std::string escape_latex(std::string_view text);
// An identifier as a \label key: letters, digits and "-.:_" stay, every other
// character becomes "ux" and its code point in hexadecimal.
std::string latex_label_id(std::string_view identifier);

}  // namespace quillery::latex
