// Fuzz target: the HTML reader through both entries, with the result written
// as JSON, which must not change when no text is hidden from the parser.
// The input is read twice: as text (when it is UTF-8, as the front
// end demands) and as a program whose bytes pick pieces of HTML, so that
// even unguided random bytes make documents full of markup.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "html/read/read.hpp"
#include "html/read/read_internal.hpp"
#include "unicode/unicode.hpp"

namespace {

constexpr std::string_view kPieces[] = {
    "<p>", "</p>", "<div>", "</div>", "<span>", "</span>", "<b>", "</b>", "<i>", "</i>", "<em>", "<strong>",
    "<a href=#n role=doc-noteref>", "<a href=x/>", "<a name=t>", "</a>", "<ul>", "</ul>", "<ol start=-3 type=i>",
    "</ol>", "<li>", "<li id=x>", "</li>", "<dl>", "<dt>", "<dd>", "</dl>", "<table>", "</table>", "<tr>", "<td>",
    "<th>", "<td colspan=99999 rowspan=-1>", "<thead>", "<tbody>", "<tfoot>", "<caption>", "</caption>",
    "<colgroup><col style='width: 12.5%'><col width=1e999%>", "<pre>\n", "</pre>", "<code class=language-c>",
    "</code>", "<svg><rect/><g>", "</svg>", "<math><mi>", "</math>", "<foreignObject>", "<template>",
    "</template>", "<select>", "<option>", "</select>", "<frameset>", "<frame>", "<noscript>", "<script>",
    "</script>", "<style>", "</style>", "<title>", "</title>", "<textarea>", "</textarea>", "<plaintext>",
    "<xmp>", "<h1>", "</h1>", "<h2 id=a>", "<section role=doc-endnotes>", "</section>", "<aside id=n>",
    "<main>", "</main>", "<figure>", "<figcaption>", "</figure>", "<blockquote>", "</blockquote>", "<q>", "</q>",
    "<img src=a alt='b c'>", "<br>", "<br/>", "<hr>", "<input type=checkbox checked>", "<sup>", "<sub>", "<del>",
    "<ins>", "<s>", "<u>", "</u>", "<body>", "</body>", "<html lang=en>", "<head>", "<meta name=a content=b>",
    "<kbd>", "<samp>", "<var>", "<span class=smallcaps>", "<div epub:type=titlepage>", "<p data-x=1 class='a b'>",
    "<!-- c -->", "<!--", "-->", "<![CDATA[x<y]]>", "<![CDATA[", "<?xml?>", "<?", "<!DOCTYPE html>", "<div/>",
    "<span/>", "<x-y>", "</x-y>", "<svg:rect/>", "<", ">", "/", "'", "\"", "=", "&amp;", "&", "&#0;", "&#x110000;",
    "text", " ", "  ", "\n", "\t", "\r", "\xC2\xA0", "\xEF\xBB\xBF", "\xE2\x80\xA8", "é", "<a role=doc-backlink>",
    "<p class=footnote-back>", "<nobr>", "<font color=red>", "<button>", "<rb>", "<ruby>", "<rt>", "<listing>\n",
    "</nobr>", "<object>", "</object>", "<form>", "</form>", "<a b a B=1 b>", "<b id=1>", "<details><summary>",
    "<dl><div>", "<main role=main>", "<section epub:type=titlepage>", "</x>", "<applet>", "<marquee>",
    // Pieces that runs hidden from the parser may take.
    "<code>", "</em>", "</strong>", "<tt>", "</tt>", "</sub>", "</sup>", "<colgroup>", "&lt;", "&quot;", "&#x3C;",
    "&nbsp;", "&rsquo;", "&#45;", "&#60", "words of text", "<!-- a longer comment -->", "--", "!",
};

std::string generate(const uint8_t* data, size_t size) {
    std::string out;
    constexpr size_t n = sizeof kPieces / sizeof kPieces[0];
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b == 0xFF && i + 2 < size) {  // repeat a piece 2 to 512 times
            size_t count = (static_cast<size_t>(data[i + 1]) + 1) * 2;
            uint8_t p = data[i + 2];
            i += 2;
            for (size_t k = 0; k < count; ++k) out += kPieces[p % n];
        } else {
            out += kPieces[b % n];
        }
    }
    return out;
}

void read_both(std::string_view text) {
    auto a = quillery::html::read_html_default(text);
    // Text hidden from the parser as markers must come back unchanged.
    auto whole = quillery::html::detail::read_html_with(text, true, false, false);
    if (a.ok() != whole.ok()) __builtin_trap();
    if (a && quillery::ast::write_json(a.value()) != quillery::ast::write_json(whole.value())) __builtin_trap();
    auto b = quillery::html::read_html_for_epub(text);
    if (a.ok() != b.ok()) __builtin_trap();  // both entries share the nesting limit
    // Comments kept: their hidden content must come back too.
    auto b_whole = quillery::html::detail::read_html_with(text, false, true, false);
    if (b && quillery::ast::write_json(b.value()) != quillery::ast::write_json(b_whole.value())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (quillery::unicode::is_valid_utf8(text)) read_both(text);
    read_both(generate(data, size));
    return 0;
}
