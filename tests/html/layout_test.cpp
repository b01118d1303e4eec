// The HTML writer's marker layout in its three wrap modes.
#include <gtest/gtest.h>

#include <string>

#include "html/write/write.hpp"
#include "html/write/layout.hpp"

namespace {

using namespace quillery::html;

// These single-marker strings let each case splice markers into plain text; NoMarkerSurvives
// checks that none of their bytes reaches any output.
const std::string S(1, MARK_SPACE);
const std::string B(1, MARK_SOFT_BREAK);
const std::string P(1, MARK_PRE_START);

// One table row; its name becomes the suffix of the instantiated test through the name generator,
// so names must be unique identifiers.
struct Case {
    std::string name;
    std::string input;
    WrapMode mode;
    std::string expected;
};

// None turns every space and soft-break mark into a space, and preserve turns soft breaks into
// newlines. Automatic fills lines up to the width and breaks only at marks: 'aaaa bbbb' is 9
// columns, so it fits width 9 but not 8. A word wider than the width stands alone, and width 0
// breaks at every mark. Each ideograph counts two columns, so 'x', a space and two ideographs need
// 6. Pre marks vanish in every mode.
std::vector<Case> cases() {
    return {
        {"none", "a" + S + "b" + B + "c", WrapMode::none(), "a b c"},
        {"preserve", "a" + S + "b" + B + "c", WrapMode::preserve(), "a b\nc"},
        {"none_drops_pre", "<code>" + P + "x</code>", WrapMode::none(), "<code>x</code>"},
        {"preserve_drops_pre", "<code>" + P + "x" + S + "y", WrapMode::preserve(), "<code>x y"},
        {"auto_fill", "aaaa" + S + "bbbb" + S + "cccc", WrapMode::automatic(10), "aaaa bbbb\ncccc"},
        {"auto_exact", "aaaa" + S + "bbbb", WrapMode::automatic(9), "aaaa bbbb"},
        {"auto_one_short", "aaaa" + S + "bbbb", WrapMode::automatic(8), "aaaa\nbbbb"},
        {"auto_zero", "a" + S + "b" + S + "c", WrapMode::automatic(0), "a\nb\nc"},
        {"auto_wide_word", "a" + S + "bbbbbbbbbbbb" + S + "c", WrapMode::automatic(5), "a\nbbbbbbbbbbbb\nc"},
        {"auto_two_marks", "a" + S + S + "b", WrapMode::automatic(10), "a  b"},
        {"auto_soft_break_is_a_space", "a" + B + "b", WrapMode::automatic(10), "a b"},
        {"auto_keeps_lines", "a\nb" + S + "c\n", WrapMode::automatic(80), "a\nb c\n"},
        {"auto_empty", "", WrapMode::automatic(10), ""},
        {"auto_only_newline", "\n", WrapMode::automatic(10), "\n"},
        {"auto_cjk", "x" + S + "\u4E00\u4E01", WrapMode::automatic(5), "x\n\u4E00\u4E01"},
        {"auto_cjk_fits", "x" + S + "\u4E00\u4E01", WrapMode::automatic(6), "x \u4E00\u4E01"},
        {"auto_zwj", "x" + S + "ab\u200Dcd", WrapMode::automatic(6), "x ab\u200Dcd"},
        {"auto_pre_start", "<pre" + S + "class=\"x\"><code>" + P + "a long first line of code",
         WrapMode::automatic(26), "<pre class=\"x\"><code>a long first line of code"},
        {"auto_pre_start_breaks", "<pre" + S + "class=\"x\"><code>" + P + "abc",
         WrapMode::automatic(19), "<pre\nclass=\"x\"><code>abc"},
    };
}

class Layout : public testing::TestWithParam<Case> {};

TEST_P(Layout, Lays) { EXPECT_EQ(layout_lines(GetParam().input, GetParam().mode), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Table, Layout, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Layout, PreStartWordCountsWhole) {
    // The word after a pre mark counts in full for the next word.
    const std::string text = "a" + S + "b" + P + "cccc" + S + "d";
    // With width 4, 'a b' takes 3 columns and the pre mark allows no break, so 'cccc' joins to
    // make 'a bcccc' of 7 columns; the space mark after it then breaks before 'd'.
    EXPECT_EQ(layout_lines(text, WrapMode::automatic(4)), "a bcccc\nd");
}

// The probes sit on both sides of range edges, such as 0x23F0 and 0x23F1 or 0x3FFFD and 0x3FFFE,
// so a boundary that is off by one changes a result.
TEST(Layout, Widths) {
    EXPECT_EQ(display_width(0), 0u);
    EXPECT_EQ(display_width(2), 0u);
    EXPECT_EQ(display_width(3), 1u);
    EXPECT_EQ(display_width(0x200B), 0u);
    EXPECT_EQ(display_width(0xFE0F), 0u);
    EXPECT_EQ(display_width('\t'), 1u);
    EXPECT_EQ(display_width(0x0301), 1u);
    EXPECT_EQ(display_width(0x1100), 2u);
    EXPECT_EQ(display_width(0x1160), 1u);
    EXPECT_EQ(display_width(0x23F0), 2u);
    EXPECT_EQ(display_width(0x23F1), 1u);
    EXPECT_EQ(display_width(0x1F600), 2u);
    EXPECT_EQ(display_width(0x3FFFD), 2u);
    EXPECT_EQ(display_width(0x3FFFE), 1u);
    EXPECT_EQ(text_width("\u4E00\u4E01"), 4u);
    EXPECT_EQ(text_width("\xFF\xFE"), 2u);  // stray bytes count one each
}

TEST(Layout, NoMarkerSurvives) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "w" + S + B + P + "\n";
    for (auto mode : {WrapMode::none(), WrapMode::preserve(), WrapMode::automatic(3)}) {
        const std::string out = layout_lines(text, mode);
        EXPECT_EQ(out.find_first_of(std::string("\0\1\2", 3)), std::string::npos);
    }
}

// Ten megabytes of words on one line; a layout that rescanned the line for each word would take
// far too long here.
TEST(Layout, LongLineIsLinear) {
    std::string text;
    text.reserve(20u << 20);
    while (text.size() < (10u << 20)) text += "word" + S;
    const std::string out = layout_lines(text, WrapMode::automatic(72));
    EXPECT_EQ(out.size(), text.size());  // each marker becomes a space or a newline
}

}  // namespace
