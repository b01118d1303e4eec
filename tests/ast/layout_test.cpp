// The marked-text line layout in its modes and variants, and its text
// helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/layout.hpp"

namespace {

using namespace quillery::ast;

const std::string S(1, MARK_SPACE);
const std::string B(1, MARK_SOFT_BREAK);
const std::string O(1, MARK_GROUP_OPEN);
const std::string C(1, MARK_GROUP_CLOSE);

struct Case {
    std::string name;
    std::string input;
    WrapMode mode;
    LayoutVariant variant;
    std::string expected;
};

constexpr auto kGroup = LayoutVariant::GroupDepth;
constexpr auto kList = LayoutVariant::ListMarker;
constexpr auto kPlain = LayoutVariant::PlainIndent;

std::vector<Case> cases() {
    const WrapMode pre = WrapMode::preserve();
    return {
        {"none_group", "a" + S + "b" + B + "c" + O + "d" + C, WrapMode::none(), kGroup, "a b cd"},
        {"none_plain_keeps_group_chars", "a" + S + O + B, WrapMode::none(), kPlain, "a " + O + " "},
        {"preserve_spaces_and_breaks", "a" + S + "b" + B + "c", pre, kPlain, "a b\nc"},
        {"preserve_plain_indent", "   a" + B + "b", pre, kPlain, "   a\n   b"},
        {"preserve_list_dash", "- a" + B + "b", pre, kList, "- a\n  b"},
        {"preserve_list_number", "  12. a" + B + "b", pre, kList, "  12. a\n      b"},
        {"preserve_list_paren_letter", "(a) x" + B + "y", pre, kList, "(a) x\ny"},
        {"list_marker_needs_a_real_space", "-" + S + "a" + B + "b", pre, kList, "- a\nb"},
        {"line_without_markers", "  x y\n\nz", pre, kList, "  x y\n\nz"},
        {"line_without_markers_group", "x" + O + "y" + C, pre, kGroup, "xy"},
        {"two_spaces", "a" + S + S + "b", pre, kPlain, "a  b"},
        {"trailing_space", "a" + S, pre, kGroup, "a "},
        {"soft_break_before_newline", "  a" + B + "\nb", pre, kPlain, "  a\n  \nb"},
        {"auto_three", "  a" + S + "b", WrapMode::automatic(3), kPlain, "  a\n  b"},
        {"auto_first_word_stays", "abcdef" + S + "b", WrapMode::automatic(3), kPlain, "abcdef\nb"},
        {"auto_zero", "a" + S + "b" + S + "c\nd" + S + "e", WrapMode::automatic(0), kPlain, "a\nb\nc\nd\ne"},
        {"auto_soft_break_is_a_space", "a" + B + "b", WrapMode::automatic(10), kPlain, "a b"},
        {"auto_wide_word_alone", "a" + S + "bbbbbb" + S + "c", WrapMode::automatic(4), kPlain, "a\nbbbbbb\nc"},
        {"group_depth_indents", "x" + O + "a" + B + "b" + C, pre, kGroup, "xa\n  b"},
        {"group_closed_on_line", "    x" + O + "n" + C + B + "b", pre, kGroup, "    xn\nb"},
        {"group_across_lines", "x" + O + "a\nb" + B + "c" + C + B + "d", pre, kGroup, "xa\nb\n  c\nd"},
        {"group_close_may_overflow", "aaa" + S + "b" + O + "c" + C + "}", WrapMode::automatic(6), kGroup,
         "aaa bc}"},
        {"unbalanced_close", C + C + "a" + B + "b", pre, kGroup, "a\nb"},
        {"markers_counted_as_characters_in_other_variants", "ab" + S + O + O + O, WrapMode::automatic(4), kPlain,
         "ab\n" + O + O + O},
    };
}

TEST(Layout, Cases) {
    for (const auto& c : cases()) {
        EXPECT_EQ(wrap_marked_lines(c.input, c.mode, c.variant), c.expected) << c.name;
    }
}

TEST(Layout, ContinuationIndentIsClamped) {
    // A huge indent repeated after every soft break would multiply the text.
    const std::string indent(100000, ' ');
    std::string in = indent + "a";
    for (int i = 0; i < 1000; ++i) in += B + "b";
    const std::string out = wrap_marked_lines(in, WrapMode::preserve(), kPlain);
    EXPECT_LT(out.size(), in.size() + 1000 * 300);
}

TEST(Layout, Helpers) {
    std::string t = "a \u00a0\u3000\n";
    trim_trailing_white_space(t);
    EXPECT_EQ(t, "a");
    std::string m = "x" + S;
    trim_trailing_white_space(m);
    EXPECT_EQ(m, "x" + S);
    EXPECT_EQ(trim_white_space("\u2028 a b \t"), "a b");
    EXPECT_EQ(char_count("a\u00e9\u4e2d\U0001F600"), 4u);
    std::string u;
    append_unmarked(u, "a" + S + B + O + C + "\x04");
    EXPECT_EQ(u, "a\uFFFD\uFFFD\uFFFD\uFFFD\x04");
}

}  // namespace
