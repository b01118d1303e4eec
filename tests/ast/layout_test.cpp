// The marked-text line layout in its modes and variants, its text helpers,
// and the budget of padded tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ast/layout.hpp"

namespace {

using namespace quillery::ast;

// One-byte strings of each marker, so inputs can be built by concatenation.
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
    // In none mode, spaces and soft breaks both become spaces. Preserve turns a soft break into a
    // line feed plus the line's own indent; the list variant widens that indent by a marker such
    // as '- ', '12. ', '(a) ' or '#. ' ending in a real space. Automatic mode breaks at spaces
    // once a line passes the width, but never before a line's first word. The group variant
    // indents by two per open group and drops the marks, while other variants count marks as
    // characters.
    return {
        {"none_group", "a" + S + "b" + B + "c" + O + "d" + C, WrapMode::none(), kGroup, "a b cd"},
        {"none_plain_keeps_group_chars", "a" + S + O + B, WrapMode::none(), kPlain, "a " + O + " "},
        {"preserve_spaces_and_breaks", "a" + S + "b" + B + "c", pre, kPlain, "a b\nc"},
        {"preserve_plain_indent", "   a" + B + "b", pre, kPlain, "   a\n   b"},
        {"preserve_list_dash", "- a" + B + "b", pre, kList, "- a\n  b"},
        {"preserve_list_number", "  12. a" + B + "b", pre, kList, "  12. a\n      b"},
        {"preserve_list_paren_letter", "(a) x" + B + "y", pre, kList, "(a) x\n    y"},
        {"preserve_list_paren_number", "(12) x" + B + "y", pre, kList, "(12) x\n     y"},
        {"preserve_list_automatic", "  #. x" + B + "y", pre, kList, "  #. x\n     y"},
        {"preserve_list_paren_unclosed", "(a x" + B + "y", pre, kList, "(a x\ny"},
        {"preserve_list_paren_empty", "() x" + B + "y", pre, kList, "() x\ny"},
        {"preserve_list_hash_alone", "# x" + B + "y", pre, kList, "# x\ny"},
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


// The single-pass modes written plainly, byte by byte: what the word-wide
// pass must give on every input.
std::string reference_single_pass(std::string_view text, bool preserve, LayoutVariant variant) {
    // Takes one line at a time; group depth carries over line ends, while the closed flag is reset
    // for each line.
    const bool groups = variant == LayoutVariant::GroupDepth;
    std::string out;
    uint64_t depth = 0;
    size_t i = 0;
    // Looping while i <= size means a trailing line feed still yields a final empty line; the loop
    // ends at the break once a line reaches the end of the text.
    while (i <= text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(i, end - i);
        uint64_t own = 0;
        while (own < line.size() && line[own] == ' ') ++own;
        uint64_t fixed = own;
        // A list marker widens the continuation indent. '- ' or '| ' adds 2 and '#. ' adds 3. '('
        // plus alphanumerics plus ') ' adds the run plus 3, and alphanumerics then '.' or ')' and
        // a space add the run plus 2. For '  12. a', own is 2 and w is 4, so continuations get 6
        // spaces.
        if (variant == LayoutVariant::ListMarker) {
            const std::string_view rest = line.substr(own);
            uint64_t w = 0;
            if (rest.size() >= 2 && (rest[0] == '-' || rest[0] == '|') && rest[1] == ' ') {
                w = 2;
            } else if (rest.substr(0, 3) == "#. ") {
                w = 3;
            } else if (!rest.empty() && rest[0] == '(') {
                size_t k = 1;
                while (k < rest.size() && std::isalnum(static_cast<unsigned char>(rest[k]))) ++k;
                // k > 1 needs at least one alphanumeric, so '() x' is not a marker.
                if (k > 1 && k + 1 < rest.size() && rest[k] == ')' && rest[k + 1] == ' ') w = k + 2;
            } else {
                size_t k = 0;
                while (k < rest.size() && std::isalnum(static_cast<unsigned char>(rest[k]))) ++k;
                if (k > 0 && k + 1 < rest.size() && (rest[k] == '.' || rest[k] == ')') && rest[k + 1] == ' ') w = k + 2;
            }
            fixed += w;
        }
        // Both indents are capped at 256 columns, so a huge leading indent is not repeated after
        // every soft break.
        fixed = std::min<uint64_t>(fixed, 256);
        own = std::min<uint64_t>(own, 256);
        bool closed = false;
        for (char c : line) {
            if (c == MARK_SPACE || (c == MARK_SOFT_BREAK && !preserve)) {
                out += ' ';
            } else if (c == MARK_SOFT_BREAK) {
                // Without groups, the fixed indent is used. With groups, a line where a group
                // closed and depth is back at 0 gets no indent; otherwise the indent is the larger
                // of 2 per open group and the line's own indent. So 'x' O 'a' B 'b' C gives 'xa',
                // then 2 spaces and 'b'.
                const uint64_t indent = !groups ? fixed : closed && depth == 0 ? 0 : std::min<uint64_t>(std::max(2 * depth, own), 256);
                out += '\n';
                out.append(indent, ' ');
            } else if (groups && c == MARK_GROUP_OPEN) {
                ++depth;
            } else if (groups && c == MARK_GROUP_CLOSE) {
                // Extra closes are ignored, so depth never goes below zero.
                if (depth) --depth;
                closed = true;
            } else {
                out += c;
            }
        }
        if (end == text.size()) break;
        out += '\n';
        i = end + 1;
    }
    return out;
}

TEST(Layout, Cases) {
    for (const auto& c : cases()) {
        // Each case also runs in place from offset 2, after a first line 'x' that must stay as it
        // is.
        EXPECT_EQ(wrap_marked_lines(c.input, c.mode, c.variant), c.expected) << c.name;
        std::string in_place = "x\n" + c.input;
        lay_out_in_place(in_place, 2, c.mode, c.variant);
        EXPECT_EQ(in_place, "x\n" + c.expected) << c.name << " in place";
    }
}

TEST(Layout, SinglePassModesMatchTheByteByByteForm) {
    // Random texts over the bytes that matter (markers, line feeds, other
    // control characters, spaces, list marker characters) at every
    // alignment of the eight-byte steps.
    std::mt19937 rng(12345);
    const std::string alphabet = std::string("\x00\x01\x02\x03\n   -|.)1a\xC3\xA9\t\x05\x0B", 19);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const size_t len = rng() % 70;
        for (size_t k = 0; k < len; ++k) text += alphabet[rng() % alphabet.size()];
        // Every fifth round prefixes up to 299 spaces, which goes past the 256-column cap.
        if (round % 5 == 0) text.insert(0, std::string(rng() % 300, ' '));
        for (auto variant : {kGroup, kList, kPlain}) {
            for (bool preserve : {false, true}) {
                const WrapMode mode = preserve ? WrapMode::preserve() : WrapMode::none();
                const std::string expected = reference_single_pass(text, preserve, variant);
                ASSERT_EQ(wrap_marked_lines(text, mode, variant), expected)
                    << "round " << round << " variant " << static_cast<int>(variant) << " preserve " << preserve;
                // In place, with no spare capacity and with plenty.
                std::string tight = text, roomy = text;
                tight.shrink_to_fit();
                roomy.reserve(text.size() + 400);
                ASSERT_EQ(wrap_marked_lines(std::move(tight), mode, variant), expected) << "round " << round;
                ASSERT_EQ(wrap_marked_lines(std::move(roomy), mode, variant), expected) << "round " << round;
                // Appended after other text, and in pieces cut after line
                // feeds (no group is open there in the texts writers make).
                std::string appended = "head";
                append_marked_lines(appended, text, mode, variant);
                ASSERT_EQ(appended, "head" + expected) << "round " << round;
                std::string reserved = "head";
                reserved.reserve(4 + text.size() + 16 + round % 40);
                append_marked_lines(reserved, text, mode, variant);
                ASSERT_EQ(reserved, "head" + expected) << "round " << round;
                // Long runs of lines free of soft breaks and group marks
                // before the first: those lines are copied, the rest laid out.
                std::string rare = text;
                // Bytes 1 to 3 that come before the last of them become 'x', so at most one of
                // them remains.
                const size_t last_mark = rare.find_last_of(std::string_view("\x01\x02\x03", 3));
                for (size_t k = 0; last_mark != std::string::npos && k < last_mark; ++k) {
                    if (rare[k] >= 1 && rare[k] <= 3) rare[k] = 'x';
                }
                std::string rare_out = "head";
                append_marked_lines(rare_out, rare, mode, variant);
                ASSERT_EQ(rare_out, "head" + reference_single_pass(rare, preserve, variant)) << "round " << round;
                // Group depth would carry across a cut, and random texts may leave a group open at
                // a line end, so pieces are tried only without groups.
                if (variant != kGroup) {
                    std::string pieces;
                    size_t from = 0;
                    // Each piece runs up to and including its line feed; whatever follows the last
                    // line feed is appended separately.
                    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
                        append_marked_lines(pieces, std::string_view(text).substr(from, nl + 1 - from), mode, variant);
                    }
                    append_marked_lines(pieces, std::string_view(text).substr(from), mode, variant);
                    ASSERT_EQ(pieces, expected) << "round " << round;
                }
                // In place after text already laid out, whole and (with no
                // group left open at a line end) in pieces each laid out as
                // it is appended.
                std::string in_place = "head\n" + text;
                lay_out_in_place(in_place, 5, mode, variant);
                ASSERT_EQ(in_place, "head\n" + expected) << "round " << round;
                if (variant == kGroup) continue;
                std::string grown;
                size_t from = 0;
                // Each line is appended and then laid out from its own start, leaving the earlier
                // lines as they were laid out before.
                for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
                    const size_t at = grown.size();
                    grown.append(text, from, nl + 1 - from);
                    lay_out_in_place(grown, at, mode, variant);
                }
                const size_t at = grown.size();
                grown.append(text, from);
                lay_out_in_place(grown, at, mode, variant);
                ASSERT_EQ(grown, expected) << "round " << round;
            }
        }
    }
}

TEST(Layout, ContinuationIndentIsClamped) {
    // A huge indent repeated after every soft break would multiply the text.
    const std::string indent(100000, ' ');
    std::string in = indent + "a";
    for (int i = 0; i < 1000; ++i) in += B + "b";
    const std::string out = wrap_marked_lines(in, WrapMode::preserve(), kPlain);
    // Each of the 1000 breaks adds a line feed and at most 256 spaces, so the output stays under
    // the input plus 300 per break.
    EXPECT_LT(out.size(), in.size() + 1000 * 300);
    // In place, the indents outgrow the spare capacity and the buffer moves.
    EXPECT_EQ(wrap_marked_lines(std::string(in), WrapMode::preserve(), kPlain), out);
    std::string laid = in;
    // Laying out in place from offset 0 must give the same text as the copying form.
    lay_out_in_place(laid, 0, WrapMode::preserve(), kPlain);
    EXPECT_EQ(laid, out);
}

TEST(Layout, Helpers) {
    std::string t = "a \u00a0\u3000\n";
    // Trailing ASCII spaces, the no-break space, the ideographic space and the line feed are all
    // trimmed, but a trailing marker byte is kept.
    trim_trailing_white_space(t);
    EXPECT_EQ(t, "a");
    std::string m = "x" + S;
    trim_trailing_white_space(m);
    EXPECT_EQ(m, "x" + S);
    // A leading line separator and a trailing tab are trimmed as well.
    EXPECT_EQ(trim_white_space("\u2028 a b \t"), "a b");
    // Counts code points, so characters of one to four bytes each count once.
    EXPECT_EQ(char_count("a\u00e9\u4e2d\U0001F600"), 4u);
    std::string u;
    // Each of the four markers becomes U+FFFD, while the other control byte \x04 is kept.
    append_unmarked(u, "a" + S + B + O + C + "\x04");
    EXPECT_EQ(u, "a\uFFFD\uFFFD\uFFFD\uFFFD\x04");
}

// Makes a single add_lines(1, chars) call; the budget tests treat chars as the table's size, as
// take(sized(60)) leaving 40 of 100 shows.
PaddedTableSize sized(uint64_t chars) {
    PaddedTableSize size;
    size.add_lines(1, chars);
    return size;
}

TEST(Layout, PaddingBudget) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    // The default and empty-input budgets are 32 MiB. Each input byte adds 200, so 1000 bytes add
    // 200,000, and the sum saturates at UINT64_MAX instead of wrapping.
    EXPECT_EQ(PaddingBudget{}.left(), 32 * MiB);
    EXPECT_EQ(PaddingBudget::for_input(0).left(), 32 * MiB);
    EXPECT_EQ(PaddingBudget::for_input(1000).left(), 200'000 + 32 * MiB);
    EXPECT_EQ(PaddingBudget::for_input(UINT64_MAX / 100).left(), UINT64_MAX);

    // A table takes its size while it fits; one that does not takes nothing.
    PaddingBudget b = PaddingBudget::of(100);
    EXPECT_TRUE(b.take(sized(60)));
    EXPECT_EQ(b.left(), 40u);
    EXPECT_FALSE(b.take(sized(41)));
    EXPECT_EQ(b.left(), 40u);
    EXPECT_TRUE(b.take(sized(40)));
    EXPECT_EQ(b.left(), 0u);
    // A zero-size table fits even into an empty budget.
    EXPECT_TRUE(b.take(sized(0)));
    EXPECT_FALSE(b.take(sized(1)));

    // A table too large alone is never padded, whatever is left.
    PaddingBudget all = PaddingBudget::of(UINT64_MAX);
    EXPECT_FALSE(all.take(sized(kMaxPaddedTable + 1)));
    EXPECT_EQ(all.left(), UINT64_MAX);
    // kMaxPaddedTable itself is accepted, and a refusal leaves the budget unchanged.
    EXPECT_TRUE(all.take(sized(kMaxPaddedTable)));
    EXPECT_EQ(all.left(), UINT64_MAX - kMaxPaddedTable);
}

}  // namespace
