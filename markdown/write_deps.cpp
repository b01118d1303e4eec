// The writer's calls into the HTML writer, TeX math and header identifiers.
#include "ast/math.hpp"
#include "html/html.hpp"
#include "markdown/write_internal.hpp"
#ifdef QUILLERY_HAVE_HEADER_IDS
#include "markdown/markdown.hpp"
#endif

namespace quillery::markdown::mdw {

void html_fragment(std::string& out, const ast::Pandoc& doc) { html::write_html_default(out, doc); }

std::optional<ast::Inlines> math_inlines(std::string_view tex) { return ast::tex_math_to_inlines(tex); }

std::string auto_identifier(std::string_view text) {
#ifdef QUILLERY_HAVE_HEADER_IDS
    return header_identifier(text, 2);
#else
    (void)text;
    return {};
#endif
}

}  // namespace quillery::markdown::mdw
