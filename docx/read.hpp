// The DOCX reader: a WordprocessingML package becomes a document tree, with
// the bytes of the images it shows when the output embeds them.
#pragma once

#include <string_view>

#include "ast/media.hpp"
#include "ast/result.hpp"
#include "ast/tree.hpp"
#include "docx/error.hpp"

namespace quillery::docx {

Result<ast::DocumentWithMedia, DocxError> read_docx(std::string_view package, bool keep_media);
Result<ast::DocumentWithMedia, DocxError> read_docx_with_media(std::string_view package);
Result<ast::Pandoc, DocxError> read_docx_without_media(std::string_view package);

}  // namespace quillery::docx
