// The writer's calls into the HTML writer, TeX math and header identifiers.
#include "ast/math.hpp"
#include "html/write/write.hpp"
// The reader's header_identifier: written headers get the identifiers the
// reader would make for them.
#include "markdown/read/read.hpp"
#include "markdown/write/write_internal.hpp"

namespace quillery::markdown::mdw {

void html_fragment(std::string& out, const ast::Pandoc& doc) { html::write_html_default(out, doc); }

std::optional<ast::Inlines> math_inlines(std::string_view tex) { return ast::tex_math_to_inlines(tex); }

std::string auto_identifier(std::string_view text) { return header_identifier(text, 2); }

}  // namespace quillery::markdown::mdw
