// The Markdown writer on small trees, one table of cases per concern.
#include <gtest/gtest.h>

#include "markdown/write/write_internal.hpp"
#include "tests/markdown/write_helpers.hpp"

namespace {

using namespace mdtest;
using quillery::markdown::write_markdown;
namespace mdw = quillery::markdown::mdw;

// Short names for the four writer flavours keep each case row to a line or two.
constexpr auto CM = MarkdownWriterFlavour::CommonMark;
constexpr auto GFM = MarkdownWriterFlavour::Gfm;
constexpr auto NB = MarkdownWriterFlavour::Notebook;
constexpr auto PD = MarkdownWriterFlavour::Pandoc;

// One case: the blocks, written in one flavour, must give exactly the expected text, final LF
// included.
struct Case {
    const char* name;
    MarkdownWriterFlavour flavour;
    Blocks blocks;
    std::string expected;
};

// Lets gtest name a failing case instead of printing the whole tree.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WriteCase : public ::testing::TestWithParam<Case> {};

TEST_P(WriteCase, Writes) {
    const Case& c = GetParam();
    EXPECT_EQ(write(c.flavour, c.blocks), c.expected) << c.name;
}

// The format string is kept as given, case and all, which the case with "HTML" in capitals relies
// on.
Block Raw(std::string fmt, std::string text) { return RawBlock{Format{std::move(fmt)}, std::move(text)}; }
Block H(int64_t level, Inlines xs, Attr a = {}) { return Header{level, std::move(a), std::move(xs)}; }

std::vector<Case> frame_cases() {
    // Adjacent bullet lists alternate between - and *, and a paragraph between them does not reset
    // the choice, so the list after it keeps *. Two ordered lists with the same delimiter are
    // split by an HTML comment; with different delimiters nothing is added. Notes go after the
    // text as [^1] in GFM and [1] in CommonMark, and a note inside a note gets its own number. Raw
    // HTML survives in GFM only with lower-case "html"; raw LaTeX is dropped there but kept in
    // Pandoc.
    return {
        {"empty document", GFM, {}, ""},
        {"dropped raw block only", GFM, {Raw("latex", "\\x")}, ""},
        {"one paragraph", GFM, {P("hello world")}, "hello world\n"},
        {"adjacent bullet lists switch", GFM,
         {Bullets({{Pl("a")}}), Bullets({{Pl("b")}}), Bullets({{Pl("c")}}), P("p"), Bullets({{Pl("d")}})},
         "- a\n\n* b\n\n- c\n\np\n\n- d\n"},
        {"second switched list keeps star after paragraph", GFM,
         {Bullets({{Pl("a")}}), Bullets({{Pl("b")}}), P("p"), Bullets({{Pl("d")}})}, "- a\n\n* b\n\np\n\n* d\n"},
        {"pandoc bullet lists switch too", PD, {Bullets({{Pl("a")}}), Bullets({{Pl("b")}})}, "- a\n\n* b\n"},
        {"ordered lists same delimiter", GFM,
         {Ordered(1, ListNumberStyle::Decimal, ListNumberDelim::Period, {{Pl("a")}}),
          Ordered(1, ListNumberStyle::Decimal, ListNumberDelim::Period, {{Pl("b")}})},
         "1.  a\n\n<!-- -->\n\n1.  b\n"},
        {"ordered lists different delimiter", GFM,
         {Ordered(1, ListNumberStyle::Decimal, ListNumberDelim::Period, {{Pl("a")}}),
          Ordered(1, ListNumberStyle::Decimal, ListNumberDelim::OneParen, {{Pl("b")}})},
         "1.  a\n\n1)  b\n"},
        {"quote blank line", GFM, {Quote({P("x"), P("y")})}, "> x\n>\n> y\n"},
        {"empty quote", GFM, {Quote({})}, ">\n"},
        {"gfm note", GFM, {P(Inlines{S("a"), Note{{P("one"), P("two")}}})}, "a[^1]\n\n[^1]: one\n\n    two\n"},
        {"commonmark note", CM, {P(Inlines{S("a"), Note{{P("one"), P("two")}}})}, "a[1]\n\n[1] one\n\ntwo\n"},
        {"note inside note is kept", GFM, {P(Inlines{S("a"), Note{{P(Inlines{S("b"), Note{{P("c")}}})}}})},
         "a[^1]\n\n[^1]: b[^2]\n\n[^2]: c\n"},
        {"raw html kept in gfm", GFM, {Raw("html", "<b>\n</b>\n")}, "<b>\n</b>\n"},
        {"raw HTML capitals dropped", GFM, {P("a"), Raw("HTML", "x"), P("b")}, "a\n\nb\n"},
        {"raw latex in pandoc", PD, {Raw("latex", "\\foo")}, "\\foo\n"},
    };
}
INSTANTIATE_TEST_SUITE_P(Frame, WriteCase, ::testing::ValuesIn(frame_cases()));

std::vector<Case> block_cases() {
    // A code block is indented at top level, but fenced after a list or as the first block of an
    // item. The fence is one longer than the longest run of backticks on a line of its own (a
    // 5-backtick line gives a 6-backtick fence), backticks inside a line do not count, and a
    // backtick in the info string switches to tildes. Headers with a break: level 2 becomes setext
    // keeping the break, level 3 becomes ATX with the break turned into spaces; level 9 is written
    // as 6.
    return {
        {"indented code", GFM, {CodeB("x = 1")}, "    x = 1\n"},
        {"code after list is fenced", GFM, {Bullets({{Pl("a")}}), CodeB("x")}, "- a\n\n```\nx\n```\n"},
        {"code first in item is fenced", GFM, {Bullets({{CodeB("x")}})}, "- ```\n  x\n  ```\n"},
        {"fence longer than backtick line", GFM, {CodeB("a\n`````\nb", A("", {"c"}))},
         "`````` c\na\n`````\nb\n``````\n"},
        {"inner backticks do not count", GFM, {CodeB("a````b", A("", {"c"}))}, "``` c\na````b\n```\n"},
        {"gfm skips sourceCode class", GFM, {CodeB("x", A("", {"sourceCode", "diagram"}))},
         "``` diagram\nx\n```\n"},
        {"pandoc code with identifier", PD, {CodeB("x", A("i", {"sourceCode", "diagram"}))},
         "``` {#i .sourceCode .diagram}\nx\n```\n"},
        {"pandoc code one class", PD, {CodeB("x", A("", {"py"}))}, "``` py\nx\n```\n"},
        {"backtick in info takes tildes", GFM, {CodeB("x\n~~~~", A("", {"a`b"}))}, "~~~~~ a`b\nx\n~~~~\n~~~~~\n"},
        {"info escapes", GFM, {CodeB("x", A("", {"&amp;\\"}))}, "``` \\&amp;\\\\\nx\n```\n"},
        {"code ending in newline", GFM, {CodeB("x\n")}, "```\nx\n\n```\n"},
        {"setext level 2", GFM, {H(2, {S("a"), LB(), S("b")})}, "a  \nb\n---\n"},
        {"atx level 3 with break", GFM, {H(3, {S("a"), LB(), S("b")})}, "### a   b\n"},
        {"header level clamped", GFM, {H(9, W("x"))}, "###### x\n"},
        {"empty header", GFM, {H(1, {})}, "# \n"},
        {"gfm writes no header attributes", GFM, {H(1, W("x"), A("y", {"c"}))}, "# x\n"},
        {"pandoc header with class", PD, {H(1, W("x"), A("y", {"c"}))}, "# x {#y .c}\n"},
        {"rule at top", GFM, {HorizontalRule{}}, std::string(72, '-') + "\n"},
        {"rule first in gfm item", GFM, {Bullets({{HorizontalRule{}}})}, "- ***\n"},
        {"rule in quote", GFM, {Quote({HorizontalRule{}})}, "> \n>\n> " + std::string(72, '-') + "\n"},
        {"gfm div", GFM, {Div{A("i", {"c"}), {P("x")}}}, "<div id=\"i\" class=\"c\">\n\nx\n\n</div>\n"},
        {"pandoc div one class", PD, {Div{A("", {"note"}), {P("x")}}}, "::: note\nx\n:::\n"},
        {"pandoc div empty attr", PD, {Div{A(""), {P("x")}}}, "::: {}\nx\n:::\n"},
        {"sourceCode div is transparent", GFM, {Div{A("i", {"sourceCode"}), {CodeB("x", A("", {"py"}))}}},
         "``` py\nx\n```\n"},
        {"gfm definition list", GFM, {DefinitionList{{DefinitionItem{W("term"), {{P("def")}}}}}},
         "term  \ndef\n"},
        {"pandoc definition list", PD, {DefinitionList{{DefinitionItem{W("term"), {{Pl("def")}, {P("two")}}}}}},
         "term\n:   def\n\n:   two\n"},
        {"notebook line block", NB, {LineBlock{{W("a b"), W("c")}}}, "a b  \nc\n"},
        {"pandoc line block", PD, {LineBlock{{W("a b"), W("c")}}}, "| a b\n| c\n"},
        {"pandoc figure alt", PD,
         {Figure{A("f"), Caption{std::nullopt, {Pl("cap")}},
                 {Pl(Inlines{Image{A(""), W("desc"), Target{"a.png", "t"}}})}}},
         "![cap](a.png){#f alt=desc}\n"},
        {"pandoc figure same alt", PD,
         {Figure{A(""), Caption{std::nullopt, {Pl("cap")}},
                 {Pl(Inlines{Image{A(""), W("cap"), Target{"a.png", ""}}})}}},
         "![cap](a.png)\n"},
    };
}
INSTANTIATE_TEST_SUITE_P(Blocks, WriteCase, ::testing::ValuesIn(block_cases()));

// Ordered markers are padded to four columns, as in "1.  a" and "10. b", and continuation lines of
// a tight item are indented by the same four; a marker longer than that, like INT64_MAX followed
// by a period, gets one space. The next number stays at INT64_MAX instead of wrapping.
std::vector<Case> list_cases() {
    using S_ = ListNumberStyle;
    using D = ListNumberDelim;
    // GFM writes lower roman as decimal. A leading ☒ with a Space becomes [x] in GFM, while
    // CommonMark keeps ☐ as text. An empty bullet list writes nothing but still leaves the blank
    // line before the paragraph that follows.
    return {
        {"tight one-paren from 3", GFM, {Ordered(3, S_::Decimal, D::OneParen, {{Pl("a"), Pl("b")}, {Pl("c")}})},
         "3)  a\n    b\n4)  c\n"},
        {"roman in pandoc", PD, {Ordered(1, S_::LowerRoman, D::Period, {{Pl("a")}, {Pl("b")}})}, "i.  a\nii. b\n"},
        {"roman as decimal in gfm", GFM, {Ordered(1, S_::LowerRoman, D::Period, {{Pl("a")}, {Pl("b")}})},
         "1.  a\n2.  b\n"},
        {"two parens in pandoc", PD, {Ordered(1, S_::Decimal, D::TwoParens, {{Pl("a")}})}, "(1) a\n"},
        {"nine and ten", GFM, {Ordered(9, S_::Decimal, D::Period, {{Pl("a")}, {Pl("b")}})}, "9.  a\n10. b\n"},
        {"numbers saturate", GFM, {Ordered(INT64_MAX, S_::Decimal, D::Period, {{Pl("a")}, {Pl("b")}})},
         "9223372036854775807. a\n9223372036854775807. b\n"},
        {"loose list", GFM, {Bullets({{P("a"), P("b")}, {Pl("c")}})}, "- a\n\n  b\n\n- c\n"},
        {"task list", GFM, {Bullets({{Pl(Inlines{S("\u2612"), Sp(), S("done")})}, {Pl("plain")}})},
         "- [x] done\n- plain\n"},
        {"task list in commonmark", CM, {Bullets({{Pl(Inlines{S("\u2610"), Sp(), S("open")})}})},
         "- \u2610 open\n"},
        {"empty item", GFM, {Bullets({{}, {Pl("a")}})}, "- \n- a\n"},
        {"tight item in quote", GFM, {Quote({Bullets({{Pl("a"), Pl("b")}})})}, "> - a\n>   b\n"},
        {"nested empty items are no rule", GFM, {Bullets({{Bullets({{Bullets({{}})}})}})}, "-\n  - - \n"},
        {"adjacent lists in a tight item", GFM, {Bullets({{Bullets({{Pl("a")}}), Bullets({{Pl("b")}})}})},
         "- - a\n  * b\n"},
        {"empty list still separated", GFM, {Bullets({}), P("x")}, "\nx\n"},
    };
}
INSTANTIATE_TEST_SUITE_P(Lists, WriteCase, ::testing::ValuesIn(list_cases()));

// rep and cat build long expected grids from counted runs instead of spelling out each character.
std::string rep(char c, size_t n) { return std::string(n, c); }
std::string cat(std::initializer_list<std::string> parts) {
    std::string r;
    for (const auto& p : parts) r.append(p);
    return r;
}

std::vector<Case> table_cases() {
    using Al = Alignment;
    // GFM writes pipe tables, with a blank head row when there is none and each column padded to
    // at least three dashes plus two spaces. A span, or a row with more cells than colspecs, turns
    // the table into HTML. Pandoc writes a simple table when no column has a width, a multiline
    // one once a width is set, and a grid table when a cell holds several blocks; widths 0.2 and
    // 0.8 give 14 and 56 columns between the grid borders. Centre alignment shows as colons on the
    // head rule.
    return {
        {"pipe table", GFM, {Tbl({Col(), Col(Al::AlignRight)}, {R({C("a"), C("b")})}, {R({C("1"), C("2")})})},
         "| a   |   b |\n|-----|----:|\n| 1   |   2 |\n"},
        {"pipe table without head", GFM, {Tbl({Col(), Col()}, {}, {R({C("x"), C("y")})})},
         "|     |     |\n|-----|-----|\n| x   | y   |\n"},
        {"pipe escaping", GFM, {Tbl({Col()}, {R({C(Blocks{Pl(Inlines{Code{A(""), "a|b\\|c\\\\|d"}})})})}, {})},
         "| `a\\|b\\|c\\\\\\|d` |\n|----------------|\n"},
        // A pipe table has no spans: the table is HTML, widened for the
        // extra cell.
        {"pipe span makes HTML, extra cells widen the table", GFM,
         {Tbl({Col(), Col()}, {}, {R({[] { Cell c = C("ab"); c.col_span = 2; return c; }()}),
                                  R({C("1"), C("2"), C("3")})})},
         "<table>\n<tbody>\n<tr>\n<td colspan=\"2\">ab</td>\n</tr>\n<tr>\n<td>1</td>\n<td>2</td>\n<td>3</td>\n"
         "</tr>\n</tbody>\n</table>\n"},
        {"pipe caption", GFM, {Tbl({Col()}, {R({C("a")})}, {}, {P("cap")})}, "| a   |\n|-----|\n\ncap\n"},
        {"line break in cell", GFM, {Tbl({Col()}, {R({C(Blocks{Pl(Inlines{S("a"), LB(), S("b")})})})}, {})},
         "| a   b |\n|-------|\n"},
        {"simple table", PD, {Tbl({Col(), Col()}, {R({C("A"), C("BB")})}, {R({C("1"), C("22")})})},
         "  A   BB\n  --- ----\n  1   22\n"},
        {"simple table without head", PD, {Tbl({Col(), Col()}, {}, {R({C("1"), C("22")})})},
         "  --- ----\n  1   22\n  --- ----\n"},
        {"simple table alignment", PD,
         {Tbl({Col(Al::AlignRight), Col(Al::AlignCenter)}, {R({C("A"), C("BB")})}, {R({C("1"), C("22")})}, {P("c")})},
         "    A  BB\n  --- ----\n    1  22\n\n  : c\n"},
        {"multiline table", PD,
         {Tbl({Col(Al::AlignDefault, 0.1), Col()}, {R({C("A"), C("BB")})}, {R({C("1"), C("22")})})},
         "  ------------\n  A       BB\n  ------- ----\n  1       22\n\n  ------------\n"},
        {"grid table", PD,
         {Tbl({Col(), Col(Al::AlignCenter)}, {R({C("A"), C("BB")})},
              {R({C(Blocks{P("1"), P("2")}), C(Blocks{Bullets({{Pl("x")}, {Pl("y")}})})})}, {P("cap")})},
         "+---+-----+\n| A | BB  |\n+===+:===:+\n| 1 | - x |\n|   | - y |\n| 2 |     |\n+---+-----+\n\n: cap\n"},
        {"grid explicit widths", PD,
         {Tbl({Col(Al::AlignDefault, 0.2), Col(Al::AlignDefault, 0.8)}, {}, {R({C(Blocks{P("a"), P("b")}), C("c")})})},
         cat({"+", rep('-', 14), "+", rep('-', 56), "+\n| a", rep(' ', 12), "| c", rep(' ', 54), "|\n|",
              rep(' ', 14), "|", rep(' ', 56), "|\n| b", rep(' ', 12), "|", rep(' ', 56), "|\n+", rep('-', 14), "+",
              rep('-', 56), "+\n"})},
    };
}
INSTANTIATE_TEST_SUITE_P(Tables, WriteCase, ::testing::ValuesIn(table_cases()));

// Inline cases: one paragraph of the given inlines.
struct InlineCase {
    const char* name;
    MarkdownWriterFlavour flavour;
    Inlines inlines;
    std::string expected;  // without the final LF
};
void PrintTo(const InlineCase& c, std::ostream* os) { *os << c.name; }
class InlineWriteCase : public ::testing::TestWithParam<InlineCase> {};
// The paragraph's final LF is added here, so expected strings omit it.
TEST_P(InlineWriteCase, Writes) {
    const InlineCase& c = GetParam();
    EXPECT_EQ(write(c.flavour, {P(c.inlines)}), c.expected + "\n") << c.name;
}

Inline E(Inlines xs) { return Emph{std::move(xs)}; }
// The Attr comes last so most links can leave it out.
Inline Lk(Inlines xs, std::string url, std::string title = "", Attr a = {}) {
    return Link{std::move(a), std::move(xs), Target{std::move(url), std::move(title)}};
}

// Each case is one paragraph of the given inlines, checked for one flavour.
std::vector<InlineCase> inline_cases() {
    // E(E(w)) gives *_w_*, while an inner Emph after a space keeps *, as in *a *b**, and a Strong
    // between them restarts the pattern. GFM strikeout moves edge spaces outside the tildes and
    // merges neighbouring strikeouts; CommonMark uses <s>. A link whose text is its URL, or its
    // mailto address, becomes <...>; a > in the URL or an underscore in the domain forces the
    // bracket form. GFM inline math switches to $`...`$ when its content starts with a space or
    // holds a $, or when a digit follows.
    return {
        {"double emphasis", GFM, {E({E({S("w")})})}, "*_w_*"},
        {"emphasis with inner", GFM, {E({S("a"), Sp(), E({S("b")})})}, "*a *b**"},
        {"strong resets alternation", GFM, {E({E({Strong{{E({S("x")})}}})})}, "*_**_x_**_*"},
        {"gfm strikeout hugs", GFM, {S("a"), Strikeout{{Sp(), S("w"), Sp()}}, S("b")}, "a ~~w~~ b"},
        {"gfm strikeout tilde", GFM, {Strikeout{{S("~x")}}}, "~~\\~x~~"},
        {"gfm strikeouts merge", GFM, {Strikeout{{S("a")}}, Strikeout{{S("b")}}}, "~~ab~~"},
        {"commonmark strikeout", CM, {Strikeout{{S("a")}}}, "<s>a</s>"},
        {"pandoc superscript spaces", PD, {Superscript{{S("a"), Sp(), S("b")}}}, "^a\\ b^"},
        {"pandoc smallcaps", PD, {SmallCaps{{S("a")}}}, "[a]{.smallcaps}"},
        {"gfm smallcaps", GFM, {SmallCaps{{S("a")}}}, "<span class=\"smallcaps\">a</span>"},
        {"quoted gfm", GFM, {Quoted{QuoteType::DoubleQuote, {S("a")}}}, "\u201Ca\u201D"},
        {"quoted pandoc", PD, {Quoted{QuoteType::SingleQuote, {S("a")}}}, "\u2018a\u2019"},
        {"code backtick", GFM, {Code{A(""), "a`b"}}, "`` a`b ``"},
        {"code spaces", GFM, {Code{A(""), "   "}}, "`   `"},
        {"pandoc code attrs", PD, {Code{A("", {"py"}), "x"}}, "`x`{.py}"},
        {"autolink", GFM, {Lk({S("http://x.y")}, "http://x.y", "", A("", {"uri"}))}, "<http://x.y>"},
        {"mail autolink", GFM, {Lk({S("a@b.c")}, "mailto:a@b.c")}, "<a@b.c>"},
        {"gfm link with class", GFM, {Lk(W("t"), "u&v", "ti\"t", A("", {"c"}))},
         "<a href=\"u&amp;v\" title=\"ti&quot;t\" class=\"c\">t</a>"},
        {"pandoc link with class", PD, {Lk(W("t"), "u", "", A("", {"c"}))}, "[t](u){.c}"},
        {"no autolink with angle bracket", GFM, {Lk({S("http://x>")}, "http://x>")}, "[http\\://x\\>](http://x\\>)"},
        {"no autolink for bad e-mail", GFM, {Lk({S("a@b_c")}, "mailto:a@b_c")}, "[a\\@b_c](mailto:a@b_c)"},
        {"reference in url kept", GFM, {Lk(W("t"), "u?a&amp;b&c")}, "[t](u?a\\&amp;b&c)"},
        {"title backslash", GFM, {Lk(W("t"), "u", "a\\")}, "[t](u \"a\\\\\")"},
        {"empty url", GFM, {Lk(W("t"), "")}, "[t](<>)"},
        {"url with space", GFM, {Lk(W("t"), "a b")}, "[t](<a b>)"},
        {"title quote", GFM, {Lk(W("t"), "u", "a\"b")}, "[t](u \"a\\\"b\")"},
        {"image", GFM, {Image{A("i"), W("d"), Target{"p.png", ""}}}, "![d](p.png)"},
        {"line break at start", GFM, {LB(), S("a")}, "\\\na"},
        {"line break mid", GFM, {S("a"), LB(), S("b")}, "a  \nb"},
        {"line break after a space", GFM, {S("a"), Sp(), LB(), S("b")}, "a \\\nb"},
        {"pandoc line break", PD, {S("a"), LB(), S("b")}, "a\\\nb"},
        {"gfm math", GFM, {Math{MathType::InlineMath, "x^2"}}, "$x^2$"},
        {"gfm math a dollar cannot hold", GFM, {Math{MathType::InlineMath, " \\$x"}}, "$` \\$x`$"},
        {"gfm math before a digit", GFM, {Math{MathType::InlineMath, "x"}, S("2")}, "$`x`$2"},
        {"gfm display math", GFM, {Math{MathType::DisplayMath, "x"}}, "$$x$$"},
        {"notebook math", NB, {Math{MathType::InlineMath, "x"}}, "$x$"},
        {"raw latex dropped", GFM, {S("a"), RawInline{Format{"latex"}, "\\x"}}, "a"},
        {"raw latex pandoc", PD, {RawInline{Format{"latex"}, "\\x"}}, "`\\x`{=latex}"},
        {"raw html kept", GFM, {RawInline{Format{"html"}, "<b>"}}, "<b>"},
        {"second note gfm", GFM, {Note{{P("a")}}, Note{{P("b")}}}, "[^1][^2]\n\n[^1]: a\n\n[^2]: b"},
        {"pandoc cite", PD,
         {Cite{{Citation{"doe", {}, W("p. 1"), CitationMode::AuthorInText, 0, 0},
                Citation{"roe", W("see"), {}, CitationMode::SuppressAuthor, 0, 0}},
               W("x")}},
         "@doe [p. 1; see -@roe]"},
        {"gfm cite", GFM, {Cite{{Citation{"doe", {}, {}, CitationMode::NormalCitation, 0, 0}}, {S("@doe")}}},
         "@doe"},
        {"gfm span", GFM, {Span{A("i", {}, {{"bad key", "1"}, {"k", "<&>"}}), {S("x")}}},
         "<span id=\"i\" k=\"&lt;&amp;>\">x</span>"},
        {"pandoc span", PD, {Span{A("", {"c"}, {{"k", "a b"}}), {S("x")}}}, "[x]{.c k=\"a b\"}"},
        // A class holding a space does not read from a span's block.
        {"pandoc span with a spaced class", PD, {Span{A("", {"c d"}, {{"k", "a b"}}), {S("x")}}},
         "<span class=\"c d\" k=\"a b\">x</span>"},
        {"link guard", GFM, {S("a!"), Lk(W("t"), "u")}, "a\\![t](u)"},
        {"no guard before image", GFM, {S("a!"), Image{A(""), W("t"), Target{"u", ""}}}, "a!![t](u)"},
    };
}
// Inline cases form their own instantiation, named Inlines.
INSTANTIATE_TEST_SUITE_P(Inlines, InlineWriteCase, ::testing::ValuesIn(inline_cases()));

// Text escaping: one Str at the start of a paragraph.
struct EscapeCase {
    MarkdownWriterFlavour flavour;
    std::string text;
    std::string expected;
};
// Escape cases are named by their input text, since they carry no name.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.text; }
class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};
TEST_P(EscapeTest, Escapes) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(write(c.flavour, {P(Inlines{S(c.text)})}), c.expected + "\n") << c.text;
}
std::vector<EscapeCase> escape_cases() {
    return {
        {GFM, "a*b", "a\\*b"},
        {GFM, "a_b", "a_b"},
        {GFM, "a_", "a\\_"},
        {GFM, "_a", "\\_a"},
        {GFM, "1.", "1\\."},
        {GFM, "a 2) b", "a 2) b"},
        {GFM, "&copy;", "&amp;copy;"},
        {GFM, "&#x41;", "&amp;#x41;"},
        {GFM, "&#X41;", "&amp;#X41;"},
        {GFM, "& x", "& x"},
        {GFM, "&;", "&;"},
        {CM, "$5", "$5"},
        {GFM, "$5", "\\$5"},
        {GFM, "http://x", "http\\://x"},
        {GFM, "xhttp://x", "xhttp://x"},
        {GFM, "a@b", "a\\@b"},
        {GFM, "@b", "@b"},
        {GFM, "www.x", "www\\.x"},
        {GFM, "a~b~c", "a\\~b\\~c"},
        {GFM, "~~", "\\~\\~"},
        {GFM, "~", "\\~"},
        {PD, "-\u2013", "\\---"},
        {PD, ".\u2026", "\\...."},
        {PD, "it\u2019s", "it's"},
        {PD, "it's", "it\\'s"},
        {PD, "a\u2013b", "a--b"},
        {PD, "--", "\\--"},
        {PD, "....", "\\...."},
        {GFM, "a\nb", "a&#10;b"},
        {GFM, "\tx", "&#9;x"},
        {GFM, "x\ty", "x\ty"},
        {GFM, "# x", "\\# x"},
        {GFM, "a #b", "a \\#b"},
        {GFM, "- x", "\\- x"},
        {GFM, "+", "\\+"},
        {GFM, "![x]", "\\!\\[x\\]"},
        {GFM, "a\\", "a\\\\"},
        {GFM, "a\\b", "a\\b"},
        {GFM, "a\\*", "a\\\\\\*"},
        {GFM, "a|b", "a\\|b"},
        {CM, "a|b", "a|b"},
        {CM, "~~~", "\\~~~"},
        {CM, "~~", "~~"},
        {GFM, "<x>", "\\<x\\>"},
        {GFM, "`x`", "\\`x\\`"},
        {GFM, std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
    };
}
INSTANTIATE_TEST_SUITE_P(Escaping, EscapeTest, ::testing::ValuesIn(escape_cases()));

TEST(Escape, NestedListMarkerKept) {
    // The "1." sits inside emphasis, not at a line start, so its period is left unescaped.
    EXPECT_EQ(write(GFM, {P(Inlines{E({S("1.")})})}), "*1.*\n");
}

TEST(Escape, MarkersAfterLineBreaks) {
    // After a soft break a "-" would start a list; after a backslash break
    // a lone "=" would underline a heading, a "1." start a list.
    EXPECT_EQ(write(GFM, {P(Inlines{S("a"), SB(), S("-"), Sp(), S("b")})}), "a\n\\- b\n");
    EXPECT_EQ(write(GFM, {P(Inlines{S("a"), SB(), S("=")})}), "a\n\\=\n");
    // The backslash break puts "1." at the start of a fresh line, so its period is escaped.
    EXPECT_EQ(write(GFM, {P(Inlines{LB(), S("1."), Sp(), S("x")})}), "\\\n1\\. x\n");
    // The two-space break also starts a new line, and the marker is escaped the same way.
    EXPECT_EQ(write(GFM, {P(Inlines{S("a"), LB(), S("1."), Sp(), S("x")})}), "a  \n1\\. x\n");
    // The line-start check reaches inside emphasis: the + after the soft break is escaped.
    EXPECT_EQ(write(GFM, {P(Inlines{E({S("a"), SB(), S("+"), Sp(), S("b")})})}), "*a\n\\+ b*\n");
}

// fill_md_lines takes words joined by NUL marks, the places where a line may break. Greedy filling
// at width 10 would end the first line with "aaaa bbbb" (9 columns) and start the next with "-", a
// list marker; the look-ahead breaks before bbbb instead, so "-" stays mid-line.
TEST(Fill, LookAheadKeepsMarkerOffLineStart) {
    std::string line = std::string("aaaa") + '\0' + "bbbb" + '\0' + "-" + '\0' + "cc";
    EXPECT_EQ(mdw::fill_md_lines(line, 10), (std::vector<std::string>{"aaaa", "bbbb - cc"}));
}

// A word wider than the width gets a line of its own rather than being split, and an empty input
// still yields one empty line.
TEST(Fill, NarrowWidthPutsEachWordAlone) {
    std::string line = std::string("ab") + '\0' + "cd";
    EXPECT_EQ(mdw::fill_md_lines(line, 1), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(mdw::fill_md_lines("", 5), (std::vector<std::string>{""}));
}

// At width 8 "aaa bbb ccc ddd" breaks after bbb, at 7 columns; every filled line inside the quote
// carries the "> " prefix. At width 1 each word stands alone.
TEST(Wrapped, NotebookParagraphsAreFilled) {
    Pandoc doc = document_from_blocks({P("aaa bbb ccc ddd"), Quote({P("xx yy zz")})});
    EXPECT_EQ(quillery::markdown::write_cell_markdown_wrapped(doc, 8), "aaa bbb\nccc ddd\n\n> xx yy\n> zz\n");
    Pandoc narrow = document_from_blocks({Quote({P("a b")})});
    EXPECT_EQ(quillery::markdown::write_cell_markdown_wrapped(narrow, 1), "> a\n> b\n");
}

// Headers, table cells and line blocks are written unfilled, yet the NUL break marks must be gone
// from them too, leaving plain spaces.
TEST(Wrapped, NoMarkerReachesOutput) {
    Pandoc doc = document_from_blocks(
        {H(1, W("a b")), Tbl({Col()}, {}, {R({C("x y")})}), LineBlock{{W("c d")}}});
    std::string out = quillery::markdown::write_cell_markdown_wrapped(doc, 20);
    EXPECT_EQ(out.find('\0'), std::string::npos);
    EXPECT_EQ(out, "# a b\n\n|     |\n|-----|\n| x y |\n\nc d\n");
}

// write_md_attributes gives nullopt when nothing can be written, as for an empty Attr or one whose
// only key holds a space. An identifier with a space is quoted, a key starting with a digit is
// dropped, and a value with a quote or backslash is quoted with both escaped.
TEST(Attributes, BlocksTheReaderAccepts) {
    EXPECT_EQ(mdw::write_md_attributes(A("a", {"b", "c"}, {{"k", "v"}})), "{#a .b .c k=v}");
    EXPECT_EQ(mdw::write_md_attributes(A("a b", {}, {{"k", "x\"y\\"}, {"1bad", "v"}})),
              "{#\"a b\" k=\"x\\\"y\\\\\"}");
    EXPECT_EQ(mdw::write_md_attributes(A("", {}, {{"bad key", "v"}})), std::nullopt);
    EXPECT_EQ(mdw::write_md_attributes(A("")), std::nullopt);
    // write_html_attributes appends after the existing text, each attribute preceded by a space;
    // escape_html_text escapes &, " and < but leaves > and '.
    std::string html = "x";
    mdw::write_html_attributes(html, A("i\"", {"a", "b"}, {{"k", "<"}}));
    EXPECT_EQ(html, "x id=\"i&quot;\" class=\"a b\" k=\"&lt;\"");
    std::string text = "x";
    mdw::escape_html_text(text, "a&\"<>'");
    EXPECT_EQ(text, "xa&amp;&quot;&lt;>'");
}

TEST(HeaderText, PlainText) {
    Inlines xs{S("a"), Sp(), E({S("b")}), Note{{P("n")}}, Code{A(""), "c"}, LB(),
               Lk({S("l")}, "u"), RawInline{Format{"html"}, "<x>"}};
    // Notes, raw HTML and line breaks drop out; emphasis, code and link text keep only their text,
    // so "b" and "c" join into "bc".
    EXPECT_EQ(mdw::writer_header_text(xs), "a bc l");
}

TEST(Robustness, DeepNestingDoesNotCrash) {
    Block b = P("x");
    for (int i = 0; i < 150; ++i) b = Quote({std::move(b)});
    std::string out = write(GFM, {b});
    // At 150 levels the quote is still written in full, markers and text together.
    EXPECT_NE(out.find("> > x"), std::string::npos);
    // Far past any reader's nesting limit: cut off, without a crash.
    for (int i = 0; i < 2000; ++i) b = Quote({std::move(b)});
    // Only the absence of a crash is checked here; the content is not.
    write(GFM, {b});
    Inline x = S("y");
    for (int i = 0; i < 2000; ++i) x = E({std::move(x)});
    // 2000 nested Emph in Pandoc must still give some output.
    EXPECT_FALSE(write(PD, {P(Inlines{x})}).empty());
}

TEST(Robustness, NestedGridTablesMeasuredOnce) {
    // Each level holds the next in a cell beside a second paragraph, which
    // makes it a grid table; twenty levels finish quickly.
    Block t = P("core");
    // Each level is a one-column table whose single cell holds a paragraph and the table below, so
    // every level is a grid.
    for (int i = 0; i < 20; ++i) t = Tbl({Col()}, {}, {R({C(Blocks{P("a"), std::move(t)})})});
    std::string out = write(PD, {t});
    EXPECT_NE(out.find("core"), std::string::npos);
}

TEST(Robustness, WideTable) {
    std::vector<ColSpec> cols(10000, Col());
    std::vector<Cell> cells;
    for (int i = 0; i < 10000; ++i) cells.push_back(C("x"));
    Block t = Tbl(cols, {R(cells)}, {R(cells)});
    // 10000 columns of "x" must give more than 6 bytes per column in both flavours.
    for (auto f : {GFM, PD}) EXPECT_GT(write(f, {t}).size(), 60000u);
    Table big = t.as<Table>();
    // Giving every column a width moves Pandoc to its width-based layout; the output must still
    // exceed 20000 bytes.
    for (auto& c : big.colspecs) c.width.value = 0.0001;
    EXPECT_GT(write(PD, {Block(big)}).size(), 20000u);
    Cell wide = C("x");
    // A span of INT64_MAX in a two-column table must still give some GFM output.
    wide.col_span = INT64_MAX;
    EXPECT_FALSE(write(GFM, {Tbl({Col(), Col()}, {}, {R({wide})})}).empty());
}

}  // namespace
