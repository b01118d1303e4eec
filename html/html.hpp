// HTML: the writer of body fragments (and, beside it, the reader and the
// syntax highlighter of this folder).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ast/tree.hpp"
#include "html/attributes.hpp"
#include "html/read.hpp"

namespace quillery::html {

// ---- writer ----

// Marker characters the writer puts into its text while rendering; the final
// layout pass turns them into spaces or line breaks and none survives.
inline constexpr char MARK_SPACE = '\x00';       // a space where a line may break
inline constexpr char MARK_SOFT_BREAK = '\x01';  // a soft line break of the document
inline constexpr char MARK_PRE_START = '\x02';   // start of preformatted code

// How the finished text is laid out: None turns every marker into a space,
// Preserve keeps soft breaks as newlines, Auto fills lines to `columns`.
struct WrapMode {
    enum class Kind : uint8_t { None, Preserve, Auto };
    Kind kind = Kind::None;
    uint64_t columns = 0;

    static WrapMode none() { return {}; }
    static WrapMode preserve() { return {Kind::Preserve, 0}; }
    static WrapMode automatic(uint64_t columns) { return {Kind::Auto, columns}; }
};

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

// The final pass over a rendered fragment: turns the markers into spaces or
// line breaks according to the wrap mode.
std::string layout_lines(std::string text, WrapMode wrap);

}  // namespace quillery::html
