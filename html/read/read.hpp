// The HTML reader: HTML5 documents (UTF-8 text) into the document tree.
#pragma once

#include <string>
#include <string_view>

#include "ast/result.hpp"
#include "ast/tree.hpp"

namespace quillery::html {

// Nesting limit of the reader: blocks, lists, tables and inlines together.
inline constexpr unsigned kHtmlNestingLimit = 200;

// The reader's one failure: the input nests deeper than the limit, or has
// a shape the HTML parser cannot build within its bounds.
struct HtmlNestingError {
    enum class Reason : unsigned char {
        Nesting,      // deeper than the reader's limit
        ParserDepth,  // deeper than the parser's stack of open elements may grow
        Frameset,     // a frameset would replace a body too deep for the parser to free
        Reopened,     // misnested formatting re-opened too often
        TooLarge,     // the parsed document outgrew its memory budget
    };
    Reason reason = Reason::Nesting;
    std::string display() const;
    bool operator==(const HtmlNestingError&) const = default;
};

// Writes the display text of the error.
void format_html_nesting_error(std::string& out, const HtmlNestingError& error);

// Input "html": heading identifiers generated, comments dropped.
Result<ast::Pandoc, HtmlNestingError> read_html_default(std::string_view text);
// EPUB chapters: no generated identifiers, comments kept as raw HTML.
Result<ast::Pandoc, HtmlNestingError> read_html_for_epub(std::string_view text);
Result<ast::Pandoc, HtmlNestingError> read_html(std::string_view text, bool auto_identifiers, bool keep_comments);

// The text rewriting done before parsing.
std::string rewrite_html_source(std::string_view text);
// The same into `out`; false, leaving `out` alone, when the text stays as it is.
bool rewrite_html_source(std::string_view text, std::string& out);

}  // namespace quillery::html
