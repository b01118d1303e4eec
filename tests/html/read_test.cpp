// Units of the HTML reader that are not visible through convert: the text
// rewriting and the error text. Whole-document behaviour is tested from
// Python (tests/python/test_html_read.py).
#include <gtest/gtest.h>

#include <string>

#include "ast/json.hpp"
#include "html/read.hpp"

namespace {

using quillery::html::rewrite_html_source;

struct RewriteCase {
    const char* input;
    const char* output;
};

class Rewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, GivesExpectedText) {
    EXPECT_EQ(rewrite_html_source(GetParam().input), GetParam().output);
}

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
    EXPECT_EQ(quillery::html::HtmlNestingError{}.display(), "html nests deeper than 200 levels");
}

}  // namespace
