// The writer's calls into the HTML writer, TeX math and header identifiers.
#include "markdown/write_internal.hpp"

#if __has_include("html/html.hpp")
#include "html/html.hpp"
#define QUILLERY_HAVE_HTML 1
#endif
#if __has_include("ast/math.hpp")
#include "ast/math.hpp"
#define QUILLERY_HAVE_MATH 1
#endif
#if __has_include("markdown/markdown.hpp")
#include "markdown/markdown.hpp"
#define QUILLERY_HAVE_IDS 1
#endif

namespace quillery::markdown::mdw {

void html_fragment(std::string& out, const ast::Pandoc& doc) {
#ifdef QUILLERY_HAVE_HTML
    html::write_html_default(out, doc);
#else
    (void)out;
    (void)doc;
#endif
}

std::optional<ast::Inlines> math_inlines(std::string_view tex) {
#ifdef QUILLERY_HAVE_MATH
    return ast::tex_math_to_inlines(tex);
#else
    (void)tex;
    return std::nullopt;
#endif
}

std::string auto_identifier(std::string_view text) {
#ifdef QUILLERY_HAVE_IDS
    return header_identifier(text, 2);
#else
    (void)text;
    return {};
#endif
}

}  // namespace quillery::markdown::mdw
