// The plain-text writer where `convert` cannot reach it: paragraphs filled
// to a column count, soft breaks kept as line breaks, and rules and tables
// laid out at a page width of their own.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "text/plain.hpp"

namespace {

using quillery::text::write_plain;

// ---- a small JSON builder for the document tree ----
std::string str(std::string_view s) { return R"({"t":"Str","c":")" + std::string(s) + R"("})"; }
// These inlines carry no content; callers join them into inline lists with commas.
const std::string kSpace = R"({"t":"Space"})";
const std::string kSoft = R"({"t":"SoftBreak"})";
const std::string kBreak = R"({"t":"LineBreak"})";

// Words separated by spaces, as the reader gives them.
std::string words(std::string_view text) {
    std::string out;
    size_t start = 0;
    // Each pass adds a Space before every word but the first, then the word up to the next space;
    // when find gives npos, substr takes the rest and the loop stops before start is advanced. Two
    // spaces in a row give an empty Str between two Space inlines.
    while (true) {
        const size_t end = text.find(' ', start);
        if (!out.empty()) out += "," + kSpace + ",";
        out += str(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::string para(const std::string& inlines) { return R"({"t":"Para","c":[)" + inlines + "]}"; }
std::string plain(const std::string& inlines) { return R"({"t":"Plain","c":[)" + inlines + "]}"; }
std::string quote(const std::string& blocks) { return R"({"t":"BlockQuote","c":[)" + blocks + "]}"; }
// The argument becomes the blocks of the list's single item.
std::string bullets(const std::string& item) { return R"({"t":"BulletList","c":[[)" + item + "]]}"; }
std::string note(const std::string& blocks) { return R"({"t":"Note","c":[)" + blocks + "]}"; }
const std::string kRule = R"({"t":"HorizontalRule"})";

// A given width is written with std::to_string, which prints six decimals (0.5 gives 0.500000),
// still a valid JSON number; without one the column has ColWidthDefault. Alignment is always
// AlignDefault.
std::string colspec(std::optional<double> width = std::nullopt) {
    const std::string w = width ? R"({"t":"ColWidth","c":)" + std::to_string(*width) + "}" : R"({"t":"ColWidthDefault"})";
    return R"([{"t":"AlignDefault"},)" + w + "]";
}
// A cell has empty attributes, default alignment, and row and column spans of one.
std::string cell(const std::string& blocks) { return R"([["",[],[]],{"t":"AlignDefault"},1,1,[)" + blocks + "]]"; }
std::string row(const std::string& cells) { return R"([["",[],[]],[)" + cells + "]]"; }
// The table has an empty caption, no head rows and an empty foot; every row goes into a single
// body with zero row-head columns and no intermediate head.
std::string table(const std::string& specs, const std::string& rows) {
    return R"({"t":"Table","c":[["",[],[]],[null,[]],[)" + specs + R"(],[["",[],[]],[]],[[["",[],[]],0,[],[)" + rows +
           R"(]]],[["",[],[]],[]]]})";
}

// Unlike the fill test's helper, the column count may be absent, meaning no fill width, and
// keeping soft breaks is chosen per call.
std::string plain_text(const std::string& blocks, std::optional<uint64_t> columns, bool preserve_breaks = false) {
    const std::string json = R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[)" + blocks + "]}";
    auto doc = quillery::ast::read_json(json);
    EXPECT_TRUE(doc) << json;
    if (!doc) return {};
    return write_plain(doc.value().blocks, columns, preserve_breaks);
}

// One row of the parameterised suites below: the blocks to write, the width (absent for none),
// whether soft breaks are kept, and the whole expected output.
struct Case {
    const char* name;
    std::string blocks;
    std::optional<uint64_t> columns;
    bool preserve_breaks;
    std::string expected;
};

// GoogleTest uses this overload to print a parameter in failure messages, so a failing case shows
// its name rather than a dump of its fields.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// GoogleTest accepts only letters, digits and underscores in parameter names, so every other
// character becomes '_': "a word exactly at the width stays" becomes
// a_word_exactly_at_the_width_stays. The cast to unsigned char keeps isalnum defined for bytes
// above 0x7F. Names must stay distinct within an instantiation.
std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class PlainWriter : public testing::TestWithParam<Case> {};

TEST_P(PlainWriter, WritesTheWholeText) {
    const Case& c = GetParam();
    EXPECT_EQ(plain_text(c.blocks, c.columns, c.preserve_breaks), c.expected);
}

// Six quotes of two columns each give a twelve-column prefix, wider than the page of ten; the
// expected output still puts one word on each line after the twelve spaces.
const std::string kNested6 = quote(quote(quote(quote(quote(quote(para(words("a b"))))))));

// Worked widths: at 10, "aaaa bbbb" is 9 and " cccc" would make 14; "aaaa bbbbb" is exactly 10 and
// stays. The bullet "- " leaves 7 of 9, so "aaa bbbbb" splits; the ordered marker takes four
// columns, leaving 5 for "aa bb". Each é is two bytes, so "éééé éééé" is 17 bytes but 9 characters
// and fits at 9.
INSTANTIATE_TEST_SUITE_P(
    Filling, PlainWriter,
    testing::Values(
        Case{"words fill lines of ten", para(words("aaaa bbbb cccc")), 10, false, "aaaa bbbb\ncccc\n"},
        Case{"a word exactly at the width stays", para(words("aaaa bbbbb cc")), 10, false, "aaaa bbbbb\ncc\n"},
        Case{"a space inside a word is no break", para(str("aaaa bbbb cccc")), 10, false, "aaaa bbbb cccc\n"},
        Case{"a marker-like word takes the word before it along", para(words("alpha beta - gamma")), 10, false,
             "alpha\nbeta -\ngamma\n"},
        Case{"a marker-like word that fits stays", para(words("alpha - beta")), 10, false, "alpha -\nbeta\n"},
        Case{"numbered marker-like word", para(words("ab cd 1. xyz")), 7, false, "ab\ncd 1.\nxyz\n"},
        Case{"other words do not look like markers", para(words("ab cd 2. xyz")), 7, false, "ab cd\n2. xyz\n"},
        Case{"a marker-like word that does not fit starts a line", para(words("alphabet - b")), 8, false, "alphabet\n- b\n"},
        Case{"a long word stands whole", para(words("a bbbbbbbbbbbb c")), 5, false, "a\nbbbbbbbbbbbb\nc\n"},
        Case{"a line break starts a line", para(words("aaaa bbbb") + "," + kBreak + "," + words("cc dd ee")), 10,
             false, "aaaa bbbb\ncc dd ee\n"},
        Case{"a soft break is a place to break", para(str("aaaa") + "," + kSoft + "," + words("bbbb cccc")), 10, true,
             "aaaa bbbb\ncccc\n"},
        Case{"the quote's prefix takes from the width", quote(para(words("aaaa bbbb cccc"))), 10, false,
             "  aaaa\n  bbbb\n  cccc\n"},
        Case{"a prefix wider than the page leaves one character", kNested6, 10, false,
             "            a\n            b\n"},
        Case{"a list item's marker takes from the width", bullets(para(words("aaa bbbbb"))), 9, false,
             "- aaa\n  bbbbb\n"},
        Case{"an ordered item's marker too",
             R"({"t":"OrderedList","c":[[1,{"t":"Decimal"},{"t":"Period"}],[[)" + para(words("aa bb cc")) + "]]]}", 9,
             false, "1.  aa bb\n    cc\n"},
        Case{"the note label shortens the note's first line only",
             para(str("x") + "," + note(para(words("aaaa bbbb cccc dddd eeee ffff gggg")))), 20, false,
             "x[1]\n\n[1] aaaa bbbb cccc\ndddd eeee ffff gggg\n"},
        Case{"characters are counted, not bytes", para(words("\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9 x")),
             9, false, "\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9\nx\n"},
        Case{"a header is never filled", R"({"t":"Header","c":[1,["",[],[]],[)" + words("aaaa bbbb cccc") + "]]}",
             10, false, "aaaa bbbb cccc\n"}),
    case_name);

// Kept soft breaks become newlines in paragraphs and notes but a space inside a table cell. A cell
// is not filled even at width 8: its 14 characters set the column, and its rule is 16 dashes, as
// "a b" gets five.
INSTANTIATE_TEST_SUITE_P(
    Breaks, PlainWriter,
    testing::Values(
        Case{"soft break kept", para(str("a") + "," + kSoft + "," + str("b")), std::nullopt, true, "a\nb\n"},
        Case{"soft break as a space", para(str("a") + "," + kSoft + "," + str("b")), std::nullopt, false, "a b\n"},
        Case{"soft break in a table cell is a space",
             table(colspec(), row(cell(plain(str("a") + "," + kSoft + "," + str("b"))))), std::nullopt, true,
             "  -----\n  a b\n  -----\n"},
        Case{"soft break in a note is kept", para(str("x") + "," + note(para(str("a") + "," + kSoft + "," + str("b")))),
             std::nullopt, true, "x[1]\n\n[1] a\nb\n"},
        Case{"a table cell is not filled",
             table(colspec(), row(cell(plain(words("aaaa bbbb cccc"))))), 8, false,
             "  ----------------\n  aaaa bbbb cccc\n  ----------------\n"}),
    case_name);

// A rule fills the page width, 30 dashes at 30. A 0.01 column width with no page width is raised
// to the cell's text, giving the same five-dash rule as a default column.
INSTANTIATE_TEST_SUITE_P(
    PageWidth, PlainWriter,
    testing::Values(
        Case{"a rule takes the page width", kRule, 30, false, std::string(30, '-') + "\n"},
        Case{"a rule in a quote", quote(kRule), 12, false, "  \n\n  ------------\n"},
        // Multiline (a column width is given): floor(0.5 x 20), not raised
        // to the cell's natural width.
        Case{"a column width from the page", table(colspec(0.5), row(cell(plain(str("abc"))))), 20, false,
             "  ----------\n  abc\n\n  ----------\n"},
        Case{"a column width without a page width is raised", table(colspec(0.01), row(cell(plain(str("abc"))))),
             std::nullopt, false, "  -----\n  abc\n\n  -----\n"},
        // Grid: avail 30 - 2 = 28, floor(0.25 x 28) = 7, the last column
        // the rest; a rule in a cell is shown at its width less two.
        Case{"grid widths from the page",
             table(colspec(0.25) + "," + colspec(0.25),
                   row(cell(para(str("a")) + "," + para(str("b"))) + "," + cell(kRule + "," + plain(str("c"))))),
             30, false,
             "+-------+---------------------+\n"
             "| a     | ------------------- |\n"
             "|       |                     |\n"
             "| b     | c                   |\n"
             "+-------+---------------------+\n"},
        // Grid without widths: budget 30 - 3 = 27; "a"/"b" settles at 3,
        // the rule column (74 measured) gets the other 24.
        Case{"grid budget shared",
             table(colspec() + "," + colspec(),
                   row(cell(para(str("a")) + "," + para(str("b"))) + "," + cell(kRule + "," + plain(str("c"))))),
             30, false,
             "+---+------------------------+\n"
             "| a | ---------------------- |\n"
             "|   |                        |\n"
             "| b | c                      |\n"
             "+---+------------------------+\n"},
        // Budget 28 - 4 = 24: "a"/"b" settles at 3 (share 8), then the
        // seven c's at 9 (share 10), the rule column gets the other 12.
        Case{"grid budget settled over passes",
             table(colspec() + "," + colspec() + "," + colspec(),
                   row(cell(para(str("a")) + "," + para(str("b"))) + "," + cell(plain(str("ccccccc"))) + "," +
                       cell(kRule + "," + plain(str("d"))))),
             28, false,
             "+---+---------+------------+\n"
             "| a | ccccccc | ---------- |\n"
             "|   |         |            |\n"
             "| b |         | d          |\n"
             "+---+---------+------------+\n"},
        // Two wide columns: budget 28 - 3 = 25, 12 each, none settles; the
        // last also takes what the division left.
        Case{"grid budget split with a remainder",
             table(colspec() + "," + colspec(),
                   row(cell(kRule + "," + plain(str("a"))) + "," + cell(kRule + "," + plain(str("b"))))),
             28, false,
             "+------------+-------------+\n"
             "| ---------- | ----------- |\n"
             "|            |             |\n"
             "| a          | b           |\n"
             "+------------+-------------+\n"},
        // A grid nested in a cell is laid out at that cell's width: its
        // own rule shrinks with it.
        Case{"nested grid at its cell's width",
             table(colspec(),
                   row(cell(table(colspec(), row(cell(kRule + "," + plain(str("x")))))))),
             16, false,
             "+--------------+\n"
             "| +----------+ |\n"
             "| | -------- | |\n"
             "| |          | |\n"
             "| | x        | |\n"
             "| +----------+ |\n"
             "+--------------+\n"}),
    case_name);

}  // namespace
