// Units of the HTML reader that are not visible through convert: the text
// rewriting and the error text. Whole-document behaviour is tested from
// Python (tests/python/test_html_read.py).
#include <gtest/gtest.h>

#include <string>

#include "ast/json.hpp"
#include "ast/tree.hpp"
#include "html/read/read.hpp"
#include "html/read/read_internal.hpp"

namespace {

using quillery::html::rewrite_html_source;

// One rewrite: the source text and the exact text rewrite_html_source must return for it.
struct RewriteCase {
    const char* input;
    const char* output;
};

// Tabs expand to the next multiple of four columns, counting a multi-byte character as one column.
// So 'a' then a tab gives three spaces, and a tab after a newline gives four. A newline just after
// a pre or textarea start tag is doubled, as the HTML parser drops the first one. A tag whose name
// only begins with pre, or one that never ends, is left alone.
class Rewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, GivesExpectedText) {
    EXPECT_EQ(rewrite_html_source(GetParam().input), GetParam().output);
}

// CDATA sections become escaped text, and processing instructions are dropped through their first
// '>' or to the end of the text. A self-closed element that is not void gets an explicit end tag
// with the same spelling. This does not happen inside comments or title and script content, after
// an unquoted value that ends in '/', or when '<' is followed by a space.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rewrite,
    ::testing::Values(
        RewriteCase{"a\tb", "a   b"}, RewriteCase{"\tx", "    x"}, RewriteCase{"ab\n\tx", "ab\n    x"},
        RewriteCase{"\xC3\xA9\t|", "\xC3\xA9   |"}, RewriteCase{"<pre>\nx</pre>", "<pre>\n\nx</pre>"},
        RewriteCase{"<PRE class=a>\nx", "<PRE class=a>\n\nx"}, RewriteCase{"<prefix>\nx", "<prefix>\nx"},
        RewriteCase{"<pre title='a>b'>\nx", "<pre title='a>b'>\n\nx"},
        RewriteCase{"<textarea>\n", "<textarea>\n\n"}, RewriteCase{"<pre", "<pre"},
        RewriteCase{"<p><![CDATA[a<b&c]]></p>", "<p>a&lt;b&amp;c</p>"},
        RewriteCase{"<![CDATA[x<", "x&lt;"},
        RewriteCase{"<?xml version='1.0'?><p>x</p>", "<p>x</p>"},
        RewriteCase{"<?php echo 1 > <p>x</p>", " <p>x</p>"},
        RewriteCase{"a<?x", "a"},
        RewriteCase{"<div/>text", "<div/></div>text"}, RewriteCase{"<br/>", "<br/>"},
        RewriteCase{"<span/>x", "<span/></span>x"},
        RewriteCase{"<title>a<b/></title>", "<title>a<b/></title>"},
        RewriteCase{"<!-- <div/> -->", "<!-- <div/> -->"},
        RewriteCase{"<!-- <div/>", "<!-- <div/>"},
        RewriteCase{"<script>if (a<b/c) x()</script>", "<script>if (a<b/c) x()</script>"},
        RewriteCase{"<SCRIPT>a<b/></ScRiPt><i/>", "<SCRIPT>a<b/></ScRiPt><i/></i>"},
        RewriteCase{"<a href=x/>t", "<a href=x/>t"},
        RewriteCase{"<a href=\"x\"/>t", "<a href=\"x\"/></a>t"},
        RewriteCase{"<a href=http://x.org/>text</a>", "<a href=http://x.org/>text</a>"},
        RewriteCase{"<a b />", "<a b /></a>"},
        RewriteCase{"<SVG:Rect/>", "<SVG:Rect/></SVG:Rect>"},
        RewriteCase{"<svg:rect x='1'/>", "<svg:rect x='1'/></svg:rect>"},
        RewriteCase{"plain text", "plain text"}, RewriteCase{"a<", "a<"}, RewriteCase{"<", "<"},
        RewriteCase{"<div", "<div"}, RewriteCase{"< div/>", "< div/>"}));

TEST(HtmlNestingError, Message) {
    using quillery::html::HtmlNestingError;
    using R = HtmlNestingError::Reason;
    // The default reason is the reader's own depth limit; each other reason names what the HTML
    // parser could not take.
    EXPECT_EQ(HtmlNestingError{}.display(), "html nests deeper than 200 levels");
    EXPECT_EQ(HtmlNestingError{R::ParserDepth}.display(), "html nests too deeply for the HTML parser");
    EXPECT_EQ(HtmlNestingError{R::Frameset}.display(),
              "html frameset replaces a body nested too deeply for the HTML parser");
    EXPECT_EQ(HtmlNestingError{R::Reopened}.display(),
              "html re-opens misnested formatting elements too often for the HTML parser");
    EXPECT_EQ(HtmlNestingError{R::TooLarge}.display(), "html document is too large for the HTML parser");
}

}  // namespace

namespace {

using namespace quillery;

// Reads as the EPUB reader does and returns the blocks, or no blocks after a failed expectation,
// so the callers' size assertions stop the test before indexing.
ast::Blocks epub_blocks(std::string_view html) {
    auto r = html::read_html_for_epub(html);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value().blocks : ast::Blocks{};
}

TEST(ReadHtmlForEpub, KeepsCommentsAsRawHtml) {
    auto blocks = epub_blocks("<p>a<!-- x -->b</p>");
    ASSERT_EQ(blocks.size(), 1u);
    const auto& para = blocks[0].as<ast::Para>();
    // The comment splits the text, giving 'a', the comment and 'b'.
    ASSERT_EQ(para.content.size(), 3u);
    EXPECT_EQ(para.content[1], ast::Inline(ast::RawInline{ast::Format{"html"}, "<!-- x -->"}));
}

TEST(ReadHtmlForEpub, GeneratesNoHeadingIdentifiers) {
    // Only the heading with an id in the source keeps one; the repeated 'Intro' headings get no
    // generated identifier.
    auto blocks = epub_blocks("<h1>Intro</h1><h2 id=b>B</h2><h1>Intro</h1>");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].as<ast::Header>().attr.identifier, "");
    EXPECT_EQ(blocks[1].as<ast::Header>().attr.identifier, "b");
    EXPECT_EQ(blocks[2].as<ast::Header>().attr.identifier, "");
}

TEST(ReadHtmlForEpub, DropsCommentsInNotes) {
    // The noteref pulls the endnote item into a Note at its place, so the endnotes section leaves
    // no block of its own. The comment inside the note is dropped, unlike comments in the main
    // text.
    auto blocks = epub_blocks(
        "<p><a role=doc-noteref href=#n>1</a></p><section role=doc-endnotes><ol><li id=n>a<!--c--></li></ol></section>");
    ASSERT_EQ(blocks.size(), 1u);
    // Using at(0) makes a missing inline fail the test by throwing, instead of reading past the
    // end.
    const auto& note = blocks[0].as<ast::Para>().content.at(0).as<ast::Note>();
    EXPECT_EQ(note.content, ast::Blocks{ast::Plain{{ast::Str{"a"}}}});
}

TEST(ReadHtml, BothEntriesShareTheNestingLimit) {
    std::string ok, deep;
    // A hundred nested divs read; the hundred-and-first makes both entry points fail, with the
    // same message as a default HtmlNestingError.
    for (int i = 0; i < 100; ++i) ok += "<div>";
    deep = ok + "<div>";
    for (auto read : {&html::read_html_default, &html::read_html_for_epub}) {
        EXPECT_TRUE(read(ok).ok());
        auto r = read(deep);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "html nests deeper than 200 levels");
    }
}

// Long runs of text reach the parser as markers and are put back after
// parsing; the document read must be the one read with all text in place,
// in every context the tokenizer and tree builder treat text apart.
class HiddenText : public ::testing::TestWithParam<const char*> {};

TEST_P(HiddenText, ReadsAsWithAllTextInPlace) {
    // A long run, one just long enough to be hidden, and one with the
    // references and simple elements a run may take.
    for (const std::string run : {"Some words of plain text, long enough to hide", "sixchr",
                                  "Tom &amp; Jerry <code>a &lt; b</code>, <B>bold</b>&#x3C;<em>&rsquo;x</em> <span>y</span>"}) {
        // Each '@' in the context is replaced by the run, so one context can place the run inside
        // and outside an element at once.
        std::string doc;
        for (const char* p = GetParam(); *p; ++p) {
            if (*p == '@') doc += run;
            else doc += *p;
        }
        // Comment contents can be hidden as runs too, so each document is read both with comments
        // kept and without.
        for (bool keep_comments : {false, true}) {
            // The last argument turns hiding on or off and everything else is the same, so any
            // difference comes from hiding text and putting it back.
            auto hidden = html::detail::read_html_with(doc, true, keep_comments, true);
            auto whole = html::detail::read_html_with(doc, true, keep_comments, false);
            // A document that fails must fail both ways, and then there is no tree to compare.
            ASSERT_EQ(hidden.ok(), whole.ok()) << doc;
            if (hidden) {
                EXPECT_EQ(ast::write_json(hidden.value()), ast::write_json(whole.value())) << doc;
            }
        }
    }
}

// The contexts cover where HTML5 treats text apart: raw-text and escapable elements, foreign
// content, tables, selects, framesets, templates, attribute values, comments, doctypes, character
// references, carriage returns, controls, noncharacters and end tags of unknown names.
INSTANTIATE_TEST_SUITE_P(
    Contexts, HiddenText,
    ::testing::Values(
        "<p>@</p>", "@", "  @  ", "<p>\n  @\n</p>", "@<html><head>@<body>@", "<html>@<head>@</head>@</html>@",
        "<title>@</title><p>@", "<textarea>@</textarea>", "<script>@</script>", "<style>@ - @</style>",
        "<script><!-- @ --></script>@", "<xmp>@</xmp>", "<plaintext>@", "<noscript>@</noscript>",
        "<table>@<tr>@<td>@</td>@</tr>@</table>@", "<table><colgroup>@</colgroup></table>",
        "<select>@<option>@</select>@", "<svg>@<desc>@</desc><text>@</text></svg>@", "<math><mi>@</mi>@</math>",
        "<frameset>@</frameset>@", "@<frameset><frame>@", "<template>@<p>@</template>", "<pre>\n@</pre>",
        "<pre>@\n@</pre>", "<p>@</p></body>@</html>@", "<!-- @ -->@", "<!-- @", "<!doctype html @>@",
        "</ @>@", "<?xml @?>@", "<![CDATA[@]]>@", "<svg><![CDATA[@]]></svg>", "<p title='@'>@</p>",
        "<p title=\"@\">@", "<p @>@", "<a href=x>@</a>@<b>@<i>@</b>@</i>@", "<b>@<p>@</b>@</p>",
        "&amp;@ &notin;@ &#65;@ &#x41;@ &ampxyz@", "@&@&@", "@\r\n@\r@", "@\f@", "@\x01@\x7f@",
        "@\xC2\x85@\xC2\xA0@", "@\xEF\xB7\x90@\xEF\xBF\xBE@\xF0\x9F\xBF\xBF@", "@\xEE\x80\x80@&#xE000;@",
        "@<@ < @ <3 @", "@ -->@ --!>@", "@--<!-->@-", "-@-", "@]]>@", "<p>@<br>@<br/>@</p>",
        "<ul><li>@<li>@</ul><dl><dt>@<dd>@</dl>", "<h1 id=x>@</h1><h2>@</h2>@",
        "<section role=doc-endnotes><ol><li id=n>@</li></ol></section><a href=#n role=doc-noteref>@</a>",
        "<div>@</div><main>@</main>@", "<p>@\xD8\xA7\xD9\x84@ \xE2\x80\x94 @</p>",
        "<body>@<frameset>@", "<table><tr><td>@</table>@<table>@ @</table>",
        // Simple elements and references, where the tree builder or the
        // tokenizer would treat them apart.
        "<p><b>1<b>2<b>3<p>@<b>x</b>@", "<p><b>1<b>2<p>@<b>x</b>@", "<b><p>@</b>@<b>y</b>@", "<b>@<p>@<b>x</b>@",
        "<code><b>x</b>@</code>", "<code class=a>@</code>@", "<code>@</code >@", "<code>@</CODE>@", "<code>@</cod>@",
        "<code>@</code", "<code>@", "<table><span>@</span>@<b>x</b></table>", "<table><tr><b>x</b>@</table>",
        "<select><b>x</b>@<option><i>y</i>@</select>", "<svg><b>x</b>@</svg>@", "<svg><desc><b>x</b>@</desc></svg>",
        "<math><mi><b>x</b>@</mi><annotation-xml encoding=text/html><b>x</b>@</annotation-xml></math>",
        "<frameset><b>x</b>@", "@<frameset><b>x</b>", "<template><b>x</b>@</template>", "<template><b>x</b><tr>@",
        "<table><colgroup><col>@<b>x</b><tr><td>@", "<table><caption><b>x</b>@</caption><tr><td><b>x</b>@", "<pre><code>\n@</code></pre>",
        "<pre>\n<code>@</code></pre>", "<b>&#45;</b>@<b> </b>@<b>&#32;</b>@<b>&nbsp;</b>@<b>-</b>",
        "<a href=x><b>x</b>@</a><a><b>y</b>", "<q>x</q>@<sub>1</sub><sup>2</sup>@<s>x</s><strike>y</strike>",
        "<nobr>x</nobr>@<font>x</font>@<a>x</a>@<span>x</span><span>y</span>", "<p><b><i><b>x</b>@</i></b>",
        "<b>x</b><b>y</b><b>z</b><b>w</b>@", "<head><b>x</b>@</head>", "<html><b>x</b>@", "<b>x</b>@",
        "<textarea><b>x</b>@</textarea>", "<title><b>x</b></title>@", "<noscript><b>x</b>@</noscript>",
        "<button><b>x</b>@</button>", "<ruby><b>x</b><rt>@</rt></ruby>", "<li><b>x</b>@<li><i>y</i>@",
        "<p>@&lt;&gt;&quot;&apos;&nbsp;&rsquo;&#x3C;&#60;&#45;&#x2D;&#13;&#128;&#xD800;&#xFFFE;@",
        "<p>@&#1114111;&#0060;&#x10FFFF;&#x110000;&Auml;&auml;&AMP;&lt@&lt&gt;@&#;&#x;&;@&#0000000060;@",
        "<p>@&hellip;x&mdash;y&copy;z&#x1F600;&#xE000;&#xF0000;&#x100000;@",
        // Simple blocks.
        "<p>@</p><frameset>", "<p>@</p>@<p>@</p>\n<h1>@</h1>", "<h1>x</h1><h2>@</h2><h3>@<h4>@</h4>",
        "<p><b>1</b><p>@</p>", "<b>x<p>@</p>@<p>@</p></b>", "<b>x</b><p>@</p>", "<pre><code>@</code></pre>@",
        "<pre>@<b>x</b>\n@</pre>", "<pre>\n@</pre>@<pre>\n\n@</pre>", "<listing>@</listing>", "<p>@<h1>@</h1>",
        "<h1>a<h2>@</h2>", "<button><p>@</p></button>", "<p>a<button><p>@</p>", "<li><p>@</p><li><p>@</p>",
        "<p>@<p>@", "<p><span>x</span> <b>y</b></p><p> <i>z</i> </p>", "<p> </p><p></p><p>&nbsp;</p>",
        "<html><p>@</p></html><p>@</p>", "<head><p>@</p>", "<head></head><p>@</p><body>", "</body><p>@</p>",
        "</html><p>@</p>", "<table><td><p>@</p></table>", "<template><p>@</p></template>", "<svg><p>@</p></svg>",
        "<select><p>@</p></select>", "<math><p>@</p></math>", "<p>@<table><p>@</table>", "<dl><dd><p>@</p></dl>",
        "<frameset><p>@</p>", "<a href=x><p>@</p></a>", "<p><code>a</code><code>b</code><code>c</code><code>d</code></p>",
        // Comments, whose content may be hidden too.
        "<!--@-->@<!--@--->@<!--@--!>@<!--@--!-->@<!---@-->", "<!--@\r\n@-->@<!--@\x01-->@<!--\xC2\x85@-->",
        "<svg><!--@--><desc><!--@--></desc></svg>", "<script><!--@--></script>@", "<!--->@-->@", "<!-->@-->@",
        "<p>@<!--@-->@</p><table><!--@-->@</table><select><!--@--></select>", "<frameset><!--@-->",
        "<!--@--><html><!--@--><head><!--@--></head><!--@--><body><!--@--></body><!--@--></html><!--@-->",
        // End tags the parser library would read otherwise than HTML5.
        "<ba><a></y><h1>@</h1>@", "<ba><a></y>@<h1>k</h1>", "<svg></></br><code>x</code>@", "<svg></><g>@</g>@",
        "<y><ba><zz>@</y>@<b>x</b>@", "<ba><i>@</y>@", "<search><ba>@</search>@<p>@</p>",
        "<ba><</y    <  ->/y @ h0>@", "<ba>&am</y>p;@", "@<</>/y>@", "<table>@</>@</table>@"));

// What the parser gets, when the scan before it mends what the parser
// library would misread.
struct PreparedCase {
    // The source handed to prepare_for_parsing with hiding off.
    const char* input;
    // The exact text the parser must get; it equals the input where the scan must change nothing.
    const char* parser_text;
};

class PreparedText : public ::testing::TestWithParam<PreparedCase> {};

TEST_P(PreparedText, IsWhatTheParserReadsAsHtml5Would) {
    // Hiding is off, so the prepared text shows only the repairs, with no run markers in it.
    auto prepared = html::detail::prepare_for_parsing(GetParam().input, false);
    ASSERT_FALSE(prepared.refusal);
    // An empty prepared text means the scan kept the input as it was, so the input is what the
    // parser gets.
    EXPECT_EQ(prepared.text.empty() ? std::string(GetParam().input) : prepared.text, GetParam().parser_text);
}

// Rows whose two texts are equal pin down input the scan must leave alone, such as an end tag that
// matches an open element of its name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreparedText,
    ::testing::Values(
        // The library would close the innermost element of a name it lacks;
        // an end tag that closes nothing becomes one of a name it knows and
        // finds no element of (its extra attributes go with it), one that
        // closes more is repeated. Cut out, the tag could have joined the
        // text around it into markup.
        PreparedCase{"<ba><a></y><h1>k</h1>", "<ba><a></abbr><h1>k</h1>"},
        PreparedCase{"<ba></y a a a>x", "<ba></abbr>x"},
        PreparedCase{"<y><ba><zz>x</y>z", "<y><ba><zz>x</y></y></y>z"},
        PreparedCase{"<y><b><zz>x</y>z", "<y><b><zz>x</y></y>z"},
        PreparedCase{"<y><ba>x</ba>z</y>", "<y><ba>x</ba>z</y>"},
        PreparedCase{"<div><ba>x</div>", "<div><ba>x</div>"},
        PreparedCase{"<ba><div>x</ba>y", "<ba><div>x</ba>y"}, PreparedCase{"<ba><search>x</ba>y", "<ba><search>x</abbr>y"},
        // "</>" would spoil the name of the next tag.
        PreparedCase{"<ba><</y    <  ->/y    h0>", "<ba><</abbr>/y    h0>"},
        PreparedCase{"<ba>&am</y>p;", "<ba>&am</abbr>p;"},
        PreparedCase{"<abbr><bdi><ba>x</y>", "<abbr><bdi><ba>x</bdo>"},
        PreparedCase{"<bdi><div><abbr><ba>x</y>", "<bdi><div><abbr><ba>x</bdi>"},
        // "</>" would spoil the name of the next tag: it is cut where no
        // text can come before it, or else turned into such an end tag.
        PreparedCase{"<svg></></svg>x", "<svg></abbr></svg>x"}, PreparedCase{"a<</>/y>b</ >c", "a<</abbr>/y>b</ >c"},
        PreparedCase{" </><p>x", " <p>x"}));

// Past 32768 runs a marker takes a digit more.
TEST(HiddenText, ManyRunsComeBack) {
    // Two paragraphs per iteration give 80000 runs, far past 32768, so markers of both lengths
    // occur in one document.
    std::string doc;
    for (int i = 0; i < 40000; ++i) doc += "<p>paragraph" + std::to_string(i) + " <b>x</b> and more" + std::to_string(i) + "</p>\n<p>others <b class=c>y</b></p>\n";
    auto prepared = html::detail::prepare_for_parsing(doc, true);
    // One run per paragraph: through the simple `b`, and up to the `b` with
    // attributes.
    EXPECT_EQ(prepared.hidden.runs.size(), 80000u);
    // Any marker mapped back to the wrong run would make the two trees differ.
    auto hidden = html::detail::read_html_with(doc, true, false, true);
    auto whole = html::detail::read_html_with(doc, true, false, false);
    ASSERT_TRUE(hidden.ok() && whole.ok());
    EXPECT_EQ(ast::write_json(hidden.value()), ast::write_json(whole.value()));
}

TEST(HiddenText, RunsTakeSimpleElementsWhole) {
    // The heading, paragraph and pre block join into one run across their newlines. The paragraph
    // with a class is not taken whole, so its run stops at the b with attributes. The long
    // comment's content is a run of its own, flagged as a comment.
    const std::string doc =
        "<div>\n<h2>A title</h2>\n<p>Tom &amp; Jerry <code>a &lt; b</code></p>\n<pre><code>x\n y</code></pre>\n"
        "<p class=c>not <b>this</b> <b class=c>one</b></p><!-- and a comment that is long -->\n</div>";
    auto prepared = html::detail::prepare_for_parsing(doc, true);
    // Exactly three runs: the div tags and the b with a class stay in the text the parser reads.
    ASSERT_EQ(prepared.hidden.runs.size(), 3u);
    const auto& r = prepared.hidden.runs;
    EXPECT_EQ(doc.substr(r[0].at, r[0].length),
              "<h2>A title</h2>\n<p>Tom &amp; Jerry <code>a &lt; b</code></p>\n<pre><code>x\n y</code></pre>");
    EXPECT_EQ(doc.substr(r[1].at, r[1].length), "not <b>this</b>");
    EXPECT_EQ(doc.substr(r[2].at, r[2].length), " and a comment that is long ");
    EXPECT_TRUE(r[2].comment);
    // The hidden runs are moved into the parsed document along with the source length;
    // text_restored tells whether every run was put back.
    html::dom::ParsedDocument parsed(prepared.text, {}, std::move(prepared.hidden), doc.size());
    EXPECT_TRUE(parsed.text_restored());
}

TEST(HiddenText, RunsOfPlainTextAreHidden) {
    // Only the first paragraph is long enough to hide, so it gives the one run and the parser's
    // text is shorter than the source.
    const std::string doc = "<p id=a>Some words of plain text, long enough to hide</p><p id=b>short</p>";
    auto prepared = html::detail::prepare_for_parsing(doc, true);
    ASSERT_EQ(prepared.hidden.runs.size(), 1u);
    EXPECT_EQ(doc.substr(prepared.hidden.runs[0].at, prepared.hidden.runs[0].length),
              "Some words of plain text, long enough to hide");
    EXPECT_LT(prepared.text.size(), doc.size());
    html::dom::ParsedDocument parsed(prepared.text, {}, std::move(prepared.hidden), doc.size());
    EXPECT_TRUE(parsed.text_restored());
    // With hiding off, the same document yields no runs.
    EXPECT_TRUE(html::detail::prepare_for_parsing(doc, false).hidden.runs.empty());
}

}  // namespace
