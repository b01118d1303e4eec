/*
 * Tests the format table. parse_format_name turns a name given by the user into a DocumentFormat,
 * and display_format gives the name used in messages. The known and readable name lists come in a
 * fixed order. resolve_format_argument combines parsing with an error text that lists every known
 * name. The tests treat format codes as the enum's integer values, 0 through 12.
 */
#include "src/formats.hpp"

#include <gtest/gtest.h>

namespace quillery::src {
namespace {

// code is the expected integer value of the DocumentFormat.
struct NameCase {
    const char* name;
    int code;  // -1: unknown
};

class ParseFormatName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ParseFormatName, GivesItsCode) {
    auto got = parse_format_name(GetParam().name);
    if (GetParam().code < 0) {
        EXPECT_FALSE(got.has_value());
    } else {
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(static_cast<int>(*got), GetParam().code);
    }
}

// Matching ignores ASCII case but not surrounding spaces, so " md" and "markdown " fail.
// "PANDOC-MARKDOWN" and "pandoc_markdown" both pass while "pandoc markdown" fails. Several aliases
// share one code: "md", "Markdown_GitHub" and "markdown" all give 2, the pandoc markdown code,
// while "commonmark" gives 0 and "gfm" gives 1. Prefixes and longer variants such as "mdx" or
// "epub4" are rejected.
INSTANTIATE_TEST_SUITE_P(
    Names, ParseFormatName,
    ::testing::Values(NameCase{"commonmark", 0}, NameCase{"CommonMark", 0}, NameCase{"gfm", 1}, NameCase{"GFM", 1},
                      NameCase{"markdown", 2}, NameCase{"Markdown", 2}, NameCase{"MD", 2}, NameCase{"md", 2},
                      NameCase{"PANDOC-MARKDOWN", 2}, NameCase{"pandoc_markdown", 2},
                      NameCase{"Markdown_GitHub", 2}, NameCase{"html", 3}, NameCase{"htm", 3},
                      NameCase{"html5", 3}, NameCase{"HTML5", 3}, NameCase{"docx", 4}, NameCase{"odt", 5},
                      NameCase{"epub", 6}, NameCase{"epub2", 6}, NameCase{"epub3", 6}, NameCase{"ipynb", 7},
                      NameCase{"notebook", 7}, NameCase{"Jupyter", 7}, NameCase{"latex", 8}, NameCase{"tex", 8},
                      NameCase{"rst", 9}, NameCase{"rest", 9}, NameCase{"RestructuredText", 9},
                      NameCase{"asciidoc", 10}, NameCase{"adoc", 10}, NameCase{"asciidoctor", 10},
                      NameCase{"json", 11}, NameCase{"plain", 12}, NameCase{"TXT", 12}, NameCase{"text", 12},
                      NameCase{"", -1}, NameCase{" md", -1}, NameCase{"markdown ", -1}, NameCase{"mdx", -1},
                      NameCase{"pandoc markdown", -1}, NameCase{"epub4", -1}, NameCase{"\xc3\x89PUB", -1},
                      NameCase{"restructuredtextrestructuredtext", -1}));

// CommonMark is shown as "markdown" in messages, even though the name "markdown" parses to code 2.
TEST(DisplayFormat, CommonMarkShowsAsMarkdown) {
    EXPECT_EQ(display_format(DocumentFormat::CommonMark), "markdown");
    EXPECT_EQ(display_format(DocumentFormat::PandocMarkdown), "pandoc_markdown");
    EXPECT_EQ(display_format(DocumentFormat::Plain), "plain");
}

// There are 14 known names while the codes run from 0 to 12. "markdown" comes first as its own
// entry, ahead of "commonmark", which gives the list one extra name. The readable list keeps the
// same order and leaves out latex, rst, asciidoc and plain.
TEST(FormatLists, KnownAndReadable) {
    auto known = collect_known_format_names();
    ASSERT_EQ(known.size(), 14u);
    EXPECT_EQ(known.front(), "markdown");
    EXPECT_EQ(known.back(), "plain");
    auto readable = collect_readable_format_names();
    std::vector<std::string> want = {"markdown", "commonmark", "gfm", "pandoc_markdown", "html",
                                     "docx",     "odt",        "epub", "ipynb",          "json"};
    EXPECT_EQ(readable, want);
}

TEST(CanRead, WriteOnlyFormats) {
    for (int code = 0; code < kFormatCount; ++code) {
        // By the name table above, codes 8, 9, 10 and 12 are latex, rst, asciidoc and plain. Every
        // other code must be readable.
        bool write_only = code == 8 || code == 9 || code == 10 || code == 12;
        EXPECT_EQ(can_read(static_cast<DocumentFormat>(code)), !write_only) << code;
    }
}

struct QuoteCase {
    std::string name;
    std::string quoted;
};

class QuoteName : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteName, EscapesWhatCannotBeSeen) { EXPECT_EQ(quote_name(GetParam().name), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Names, QuoteName,
    ::testing::Values(QuoteCase{"Word", "\"Word\""}, QuoteCase{"a\"b", "\"a\\\"b\""},
                      QuoteCase{"a\\b", "\"a\\\\b\""}, QuoteCase{"a\nb", "\"a\\nb\""},
                      QuoteCase{"\t\r", "\"\\t\\r\""}, QuoteCase{std::string("a\0b", 3), "\"a\\0b\""},
                      QuoteCase{"it's", "\"it's\""}, QuoteCase{"caf\xc3\xa9", "\"caf\xc3\xa9\""},
                      QuoteCase{"e\xcc\x81", "\"e\\u{301}\""},       // combining acute
                      QuoteCase{"\x7f", "\"\\u{7f}\""},              // DEL
                      QuoteCase{"\xc2\x85", "\"\\u{85}\""},          // C1 control
                      QuoteCase{"a\xc2\xa0" "b", "\"a\\u{a0}b\""},   // no-break space
                      QuoteCase{"a b", "\"a b\""},
                      QuoteCase{"\xe2\x80\xa8", "\"\\u{2028}\""},    // line separator
                      QuoteCase{"\xe2\x80\x8b", "\"\\u{200b}\""},    // zero width space (format)
                      QuoteCase{"\xee\x80\x80", "\"\\u{e000}\""},    // private use
                      QuoteCase{"\xf4\x8f\xbf\xbf", "\"\\u{10ffff}\""},  // unassigned
                      QuoteCase{"\xe4\xb8\xad", "\"\xe4\xb8\xad\""},
                      QuoteCase{"\xff", "\"\\u{ff}\""}));

// The name is quoted as quote_name would quote it, the role word ("input" or "output") comes
// before "format", and the list follows collect_known_format_names order. Matching ignores case,
// so "Tex" resolves to Latex.
TEST(ResolveFormatArgument, UnknownNameMessage) {
    auto r = resolve_format_argument("Word", "output");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "unknown output format \"Word\"; known formats: markdown, commonmark, gfm, pandoc_markdown, html, "
              "docx, odt, epub, ipynb, latex, rst, asciidoc, json, plain");
    auto in = resolve_format_argument("", "input");
    ASSERT_FALSE(in.ok());
    EXPECT_EQ(in.error().substr(0, 26), "unknown input format \"\"; k");
    auto ok = resolve_format_argument("Tex", "input");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value(), DocumentFormat::Latex);
}

}  // namespace
}  // namespace quillery::src
