// HTML: the writer of body fragments (and, beside it, the reader and the
// syntax highlighter of this folder).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ast/layout.hpp"
#include "ast/tree.hpp"
#include "html/attributes.hpp"
#include "html/read.hpp"

namespace quillery::html {

// ---- writer ----

// Marker characters the writer puts into its text while rendering (the
// shared markers of the text writers); the final layout pass turns them into
// spaces or line breaks and none survives.
using ast::MARK_SPACE;
using ast::MARK_SOFT_BREAK;
inline constexpr char MARK_PRE_START = '\x02';   // start of preformatted code

using ast::WrapMode;

// The HTML body fragment of `blocks`. Never fails.
std::string write_html(const ast::Blocks& blocks, std::string_view id_prefix, WrapMode wrap,
                       bool keep_section_divs, bool no_highlight);

// Appends the fragment of the document's blocks as for the output format
// "html": no identifier prefix, no line filling, sections merged with their
// headers, code highlighted.
void write_html_default(std::string& out, const ast::Pandoc& doc);

// The chapter body for EPUB: as write_html_default, but section divisions
// are kept as section elements.
std::string write_html_for_epub(const ast::Pandoc& doc);

// The fragment with its layout markers still in it, as the writer renders
// it before filling lines; for checking that the final form written
// directly is what the layout pass makes of this.
std::string write_html_marked(const ast::Blocks& blocks, std::string_view id_prefix, bool keep_section_divs,
                              bool no_highlight);

// The final pass over a rendered fragment: turns the markers into spaces or
// line breaks according to the wrap mode.
std::string layout_lines(std::string text, WrapMode wrap);

}  // namespace quillery::html
