// The DOCX writer: a document becomes a reproducible WordprocessingML
// package (fixed styles, numbering, footnotes, hyperlinks, tables and the
// images the resource lookup finds). The same document gives the same bytes.
#pragma once

#include <string>

#include "ast/media.hpp"
#include "ast/result.hpp"
#include "ast/tree.hpp"
#include "docx/error.hpp"

namespace quillery::docx {

// The package bytes, or the archive's failure.
Result<std::string, DocxError> write_docx(const ast::Pandoc& doc, const ast::ResourceLookup& resources);
// What the conversion front end calls: write_docx without a reference document.
Result<std::string, DocxError> write_docx_entry(const ast::Pandoc& doc, const ast::ResourceLookup& resources);

}  // namespace quillery::docx
