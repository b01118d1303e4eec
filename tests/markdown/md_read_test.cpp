// Units of the Markdown reader that the Python tests do not reach directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/read/read.hpp"
#include "markdown/read/reader.hpp"

namespace md = quillery::markdown;
namespace ast = quillery::ast;

namespace {

// One header_identifier case: the heading text, the style number passed through unchanged, and the
// identifier the call must return.
struct IdCase {
    const char* text;
    uint8_t style;
    const char* expected;
};

class HeaderIdentifier : public ::testing::TestWithParam<IdCase> {};

TEST_P(HeaderIdentifier, MakesIdentifier) {
    const IdCase& c = GetParam();
    EXPECT_EQ(md::header_identifier(c.text, c.style), c.expected) << c.text;
}

// Style 2 drops leading numbering and punctuation, joins words with single dashes and falls back
// to "section" when nothing is left ("123", "", "-- .."). Style 1 turns each space into a dash
// without collapsing them, so "Q & A" gives "q--a" and " A " keeps both edge dashes, and it
// returns "" for "?!" with no fallback. Literals such as "\xC3\x9C" "ber" are split because b and
// e are hex digits that the escape would otherwise swallow.
INSTANTIATE_TEST_SUITE_P(
    Styles, HeaderIdentifier,
    ::testing::Values(
        // the `markdown` dialect
        IdCase{"Hello, World!", 2, "hello-world"}, IdCase{"1. Introduction", 2, "introduction"},
        IdCase{"2.1 Scope of release 1.2", 2, "scope-of-release-1.2"},
        IdCase{"  \xC3\x9C" "ber   uns ", 2, "\xC3\xBC" "ber-uns"}, IdCase{"123", 2, "section"},
        IdCase{"", 2, "section"}, IdCase{"a , b", 2, "a-b"}, IdCase{"snake_case and-dash", 2, "snake_case-and-dash"},
        IdCase{"x\xC2\xA0y", 2, "x-y"}, IdCase{"\xCE\xA3igma", 2, "\xCF\x83igma"}, IdCase{"-- ..", 2, "section"},
        IdCase{"A 1", 2, "a-1"},
        // GitHub style
        IdCase{"Hello, World!", 1, "hello-world"}, IdCase{"Q & A", 1, "q--a"}, IdCase{" A ", 1, "-a-"},
        IdCase{"?!", 1, ""}, IdCase{"1. Intro", 0, "1-intro"}, IdCase{"a.b_c-d", 1, "ab_c-d"},
        IdCase{"\xC3\x9C" "ber", 1, "\xC3\xBC" "ber"}, IdCase{"tab\there", 1, "tab-here"}));

// The expected "a b clx^2" traces as follows: Str a, then Space as one space, then the Emph's b,
// then nothing for the LineBreak, then the Code's c, then nothing for the RawInline or the Note,
// then the Link's text l, then the Math source.
TEST(MdHeaderText, WalksContainersAndSkipsNotesAndRaw) {
    ast::Inlines in;
    in.emplace_back(ast::Str{"a"});
    in.emplace_back(ast::Space{});
    in.emplace_back(ast::Emph{{ast::Inline(ast::Str{"b"}), ast::Inline(ast::LineBreak{})}});
    in.emplace_back(ast::Code{ast::Attr{}, "c"});
    in.emplace_back(ast::RawInline{ast::Format{"html"}, "<b>"});
    in.emplace_back(ast::Note{{ast::Block(ast::Para{{ast::Inline(ast::Str{"note"})}})}});
    in.emplace_back(ast::Link{ast::Attr{}, {ast::Inline(ast::Str{"l"})}, ast::Target{"u", ""}});
    in.emplace_back(ast::Math{ast::MathType::InlineMath, "x^2"});
    std::string out;
    md::md_header_text(in, out);
    EXPECT_EQ(out, "a b cl" "x^2");
}

TEST(MdHeaderText, DeepNestingDoesNotRecurse) {
    ast::Inlines in{ast::Inline(ast::Str{"x"})};
    for (int i = 0; i < 100000; ++i) {
        ast::Inlines outer;
        outer.emplace_back(ast::Emph{std::move(in)});
        in = std::move(outer);
    }
    std::string out;
    md::md_header_text(in, out);
    EXPECT_EQ(out, "x");
    // Release iteratively too: peel one level at a time.
    while (!in.empty()) {
        auto* e = in[0].get_if<ast::Emph>();
        if (!e) break;
        // e points into in, so the content is moved into a local first. Assigning from e->content
        // straight into in would overwrite the vector that owns the source while moving from it.
        ast::Inlines inner = std::move(e->content);
        in = std::move(inner);
    }
}

// Each repeat of a base gets the next suffix in order of use. "intro-1" was already handed out as
// a suffix of "intro", yet it is still returned unchanged, so counts go by the requested text.
TEST(UniqueHeaderIds, CountsUsesPerBase) {
    md::HeaderIdCounts counts;
    counts.style = 2;
    EXPECT_EQ(md::unique_header_id(counts, "intro"), "intro");
    EXPECT_EQ(md::unique_header_id(counts, "intro"), "intro-1");
    EXPECT_EQ(md::unique_header_id(counts, "intro"), "intro-2");
    EXPECT_EQ(md::unique_header_id(counts, "intro-1"), "intro-1");
}

struct PipeCase {
    const char* line;
    std::vector<std::string> cells;
};

class SplitPipeRow : public ::testing::TestWithParam<PipeCase> {};

TEST_P(SplitPipeRow, Splits) { EXPECT_EQ(md::split_pipe_row(GetParam().line), GetParam().cells) << GetParam().line; }

// Only the outer pipes are dropped, and spaces in cells are kept; "|a||" keeps an empty last cell.
// Pipes inside backtick spans, including a double-backtick span holding a single backtick, stay in
// the cell, and so do backslash-escaped pipes. An empty line and a lone pipe give no cells.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitPipeRow,
    ::testing::Values(PipeCase{"| a | b |", {" a ", " b "}}, PipeCase{"|a||", {"a", ""}}, PipeCase{"a|b", {"a", "b"}},
                      PipeCase{"| `x|y` | z", {" `x|y` ", " z"}}, PipeCase{"a \\| b | c", {"a \\| b ", " c"}},
                      PipeCase{"``a`|`` | b", {"``a`|`` ", " b"}}, PipeCase{"", {}}, PipeCase{"|", {}}));

TEST(AlignmentCell, ReadsDelimiterCells) {
    using A = ast::Alignment;
    EXPECT_EQ(md::alignment_cell(" --- "), A::AlignDefault);
    EXPECT_EQ(md::alignment_cell(":--"), A::AlignLeft);
    EXPECT_EQ(md::alignment_cell("--:"), A::AlignRight);
    EXPECT_EQ(md::alignment_cell(":-:"), A::AlignCenter);
    EXPECT_EQ(md::alignment_cell("-"), A::AlignDefault);
    EXPECT_FALSE(md::alignment_cell(":").has_value());
    EXPECT_FALSE(md::alignment_cell("::").has_value());
    EXPECT_FALSE(md::alignment_cell("").has_value());
    EXPECT_FALSE(md::alignment_cell("-x-").has_value());
}

// Tabs advance to the next multiple of four columns, so "ab\tx" gets two spaces. The two-byte
// sequence before the tab counts as one column, leaving three spaces. A lone CR is dropped rather
// than turned into a line feed.
TEST(Normalise, ExpandsTabsDropsCrAddsFinalLineFeed) {
    std::string storage;
    EXPECT_EQ(md::normalise_markdown("", storage), "\n");
    EXPECT_EQ(md::normalise_markdown("a\r\nb", storage), "a\nb\n");
    EXPECT_EQ(md::normalise_markdown("a\rb", storage), "ab\n");
    EXPECT_EQ(md::normalise_markdown("\tx", storage), "    x\n");
    EXPECT_EQ(md::normalise_markdown("ab\tx", storage), "ab  x\n");
    EXPECT_EQ(md::normalise_markdown("\xC3\xA9\tx", storage), "\xC3\xA9   x\n");
    // Input that needs no change must come back as a view of the input itself, not of storage.
    std::string_view clean = "plain\n";
    EXPECT_EQ(md::normalise_markdown(clean, storage).data(), clean.data());
}

TEST(PercentEncodeUrl, PandocEncodesSpacesAndUnsafeAscii) {
    // Pandoc encodes space, '|', '<', tab and the first two-byte sequence, but keeps '%' and
    // "\xC3\xA9" as they are. Gfm changes nothing.
    EXPECT_EQ(md::percent_encode_url(md::MarkdownFlavour::Pandoc, "a b|c\xC2\xA0%d"), "a%20b%7Cc%C2%A0%d");
    EXPECT_EQ(md::percent_encode_url(md::MarkdownFlavour::Gfm, "a b|c"), "a b|c");
    EXPECT_EQ(md::percent_encode_url(md::MarkdownFlavour::Pandoc, "\xC3\xA9<\t"), "\xC3\xA9%3C%09");
}

TEST(TaskBox, Forms) {
    using F = md::MarkdownFlavour;
    // Only the shapes are checked. The Gfm forms give two inlines, and symbol 'X' with the flag
    // set gives a first Str of "[X]". The Pandoc form with its last flag set gives four inlines.
    auto box = md::task_box_inlines(0, false, F::Gfm, false);
    ASSERT_EQ(box.size(), 2u);
    EXPECT_EQ(box[0].as<ast::Str>().text, "\xE2\x98\x90");
    box = md::task_box_inlines('X', true, F::Gfm, false);
    ASSERT_EQ(box.size(), 2u);
    EXPECT_EQ(box[0].as<ast::Str>().text, "[X]");
    box = md::task_box_inlines(0, false, F::Pandoc, true);
    EXPECT_EQ(box.size(), 4u);
}

}  // namespace
