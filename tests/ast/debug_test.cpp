/*
 * Checks the tree's one-line debug dumps against exact expected text for blocks, inlines, tables,
 * citations, doubles and strings. debug_block, debug_string and debug_double append to a caller's
 * string, and the helpers below wrap each one so that a case compares a single returned string;
 * debug_blocks returns its text directly. Variants print as a name with arguments in parentheses
 * and records as a name with braced field: value pairs. The optional short caption prints as None
 * or Some.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ast/debug.hpp"
#include "canonical.hpp"

using namespace quillery::ast;

namespace {

// Each helper starts from an empty string, so the result holds only this dump.
std::string dump_block(const Block& b) {
    std::string out;
    debug_block(out, b);
    return out;
}

std::string dump_string(const std::string& s) {
    std::string out;
    debug_string(out, s);
    return out;
}

std::string dump_double(double d) {
    std::string out;
    debug_double(out, d);
    return out;
}

}  // namespace

TEST(Debug, Blocks) {
    const Attr a{"a", {}, {}};
    // Each case pairs a block with its exact dump. Unit variants such as HorizontalRule, Space and
    // SoftBreak print as a bare name, and an Attr prints all three fields even when they are
    // empty.
    const std::pair<Block, const char*> cases[] = {
        {Para{{Str{"a"}, Space{}}}, R"(Para([Str("a"), Space]))"},
        {CodeBlock{a, "x"}, R"(CodeBlock(Attr { identifier: "a", classes: [], attributes: [] }, "x"))"},
        {Div{Attr{"", {"c"}, {{"k", "v"}}}, {}}, R"(Div(Attr { identifier: "", classes: ["c"], attributes: [("k", "v")] }, []))"},
        {Header{2, Attr{}, {Str{"H"}}}, R"(Header(2, Attr { identifier: "", classes: [], attributes: [] }, [Str("H")]))"},
        {HorizontalRule{}, "HorizontalRule"},
        {RawBlock{Format{"html"}, "<p>\n"}, R"(RawBlock(Format("html"), "<p>\n"))"},
        {Figure{Attr{}, Caption{}, {}},
         R"(Figure(Attr { identifier: "", classes: [], attributes: [] }, Caption { short: None, blocks: [] }, []))"},
        {Figure{Attr{}, Caption{Inlines{}, {}}, {}},
         R"(Figure(Attr { identifier: "", classes: [], attributes: [] }, Caption { short: Some([]), blocks: [] }, []))"},
        {OrderedList{ListAttributes{-5, ListNumberStyle::LowerRoman, ListNumberDelim::TwoParens}, {{Plain{}}, {}}},
         R"(OrderedList(ListAttributes { start: -5, style: LowerRoman, delim: TwoParens }, [[Plain([])], []]))"},
        {DefinitionList{{DefinitionItem{{Str{"t"}}, {{Para{}}}}}}, R"(DefinitionList([([Str("t")], [[Para([])]])]))"},
        {LineBlock{{{Str{"l"}}, {}}}, R"(LineBlock([[Str("l")], []]))"},
        {BlockQuote{{BulletList{{{}}}}}, R"(BlockQuote([BulletList([[]])]))"},
        {Plain{{Quoted{QuoteType::SingleQuote, {}}, Math{MathType::DisplayMath, "x"}, SoftBreak{}, LineBreak{},
                Code{Attr{}, "c"}, RawInline{Format{"tex"}, "\\x"}, Note{{}}}},
         R"(Plain([Quoted(SingleQuote, []), Math(DisplayMath, "x"), SoftBreak, LineBreak, Code(Attr { identifier: "", classes: [], attributes: [] }, "c"), RawInline(Format("tex"), "\\x"), Note([])]))"},
        {Plain{{Link{Attr{}, {Str{"l"}}, Target{"u", "t"}}, Image{Attr{}, {}, Target{"i", ""}}, Span{Attr{}, {Emph{}, Underline{}, Strong{}, Strikeout{}, Superscript{}, Subscript{}, SmallCaps{}}}}},
         R"(Plain([Link(Attr { identifier: "", classes: [], attributes: [] }, [Str("l")], Target { url: "u", title: "t" }), )"
         R"(Image(Attr { identifier: "", classes: [], attributes: [] }, [], Target { url: "i", title: "" }), )"
         R"(Span(Attr { identifier: "", classes: [], attributes: [] }, [Emph([]), Underline([]), Strong([]), Strikeout([]), Superscript([]), Subscript([]), SmallCaps([])])]))"},
    };
    // The two Figure cases show that Caption{} dumps short: None while Caption{Inlines{}, {}}
    // dumps short: Some([]), so an absent short caption and an empty one stay distinct.
    for (const auto& [block, text] : cases) EXPECT_EQ(dump_block(block), text);
    // An empty list dumps as [], and items are joined by a comma and a space.
    EXPECT_EQ(debug_blocks({}), "[]");
    EXPECT_EQ(debug_blocks({HorizontalRule{}, Para{}}), "[HorizontalRule, Para([])]");
}

TEST(Debug, TablesAndCitations) {
    Table t;
    // The second column's ColWidth{} dumps as ColWidthDefault, while the first dumps as
    // ColWidth(0.5).
    t.colspecs = {ColSpec{Alignment::AlignLeft, ColWidth{0.5}}, ColSpec{Alignment::AlignDefault, ColWidth{}}};
    // The aggregate order is attr, alignment, row span, column span, blocks, the same order as the
    // dumped fields. A row span of 2 with a column span of 0 is printed as given.
    t.head.rows = {Row{Attr{}, {Cell{Attr{}, Alignment::AlignCenter, 2, 0, {}}}}};
    // TableBody fields in order: attr, row head columns, head rows, body rows.
    t.bodies = {TableBody{Attr{}, 1, {}, {}}};
    EXPECT_EQ(dump_block(t),
              R"(Table(Table { attr: Attr { identifier: "", classes: [], attributes: [] }, caption: Caption { short: None, blocks: [] }, )"
              R"(colspecs: [ColSpec { alignment: AlignLeft, width: ColWidth(0.5) }, ColSpec { alignment: AlignDefault, width: ColWidthDefault }], )"
              R"(head: TableHead { attr: Attr { identifier: "", classes: [], attributes: [] }, rows: [Row { attr: Attr { identifier: "", classes: [], attributes: [] }, )"
              R"(cells: [Cell { attr: Attr { identifier: "", classes: [], attributes: [] }, alignment: AlignCenter, row_span: 2, col_span: 0, blocks: [] }] }] }, )"
              R"(bodies: [TableBody { attr: Attr { identifier: "", classes: [], attributes: [] }, row_head_columns: 1, head: [], body: [] }], )"
              R"(foot: TableFoot { attr: Attr { identifier: "", classes: [], attributes: [] }, rows: [] } }))");
    Citation c;
    c.citation_id = "k";
    c.citation_mode = CitationMode::SuppressAuthor;
    c.citation_note_num = INT64_MIN;
    c.citation_hash = 7;
    std::string out;
    debug_inline(out, Cite{{c}, {}});
    // INT64_MIN prints in full as -9223372036854775808.
    EXPECT_EQ(out, R"(Cite([Citation { citation_id: "k", citation_prefix: [], citation_suffix: [], citation_mode: SuppressAuthor, citation_note_num: -9223372036854775808, citation_hash: 7 }], []))");
}

TEST(Debug, Doubles) {
    // Whole values keep a trailing .0. 0.0001 stays positional, while 1.5e-5 uses an exponent with
    // no plus sign or padding. 9999999999999998.0 stays positional, while 1e16 does not. -0.0
    // keeps its sign, and NaN and the infinities print as NaN, inf and -inf.
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"}, {1.0, "1.0"}, {100.0, "100.0"}, {0.0001, "0.0001"}, {0.0, "0.0"}, {-0.0, "-0.0"},
        {1e16, "1e16"}, {1.5e-5, "1.5e-5"}, {1e-7, "1e-7"}, {-2.5, "-2.5"}, {9999999999999998.0, "9999999999999998.0"},
        {std::nan(""), "NaN"}, {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"}, {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e308"},
        {0.30000000000000004, "0.30000000000000004"}, {-1e300, "-1e300"}, {123456.789, "123456.789"},
    };
    // Streaming the value adds it to the failure message.
    for (const auto& [value, text] : cases) EXPECT_EQ(dump_double(value), text) << value;
}

TEST(Debug, Strings) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\"b\\c\td'", R"("a\"b\\c\td'")"},
        {std::string("\0\n\r", 3), R"("\0\n\r")"},
        {"\xc2\xa0\xc2\xad" "e\xcc\x81", R"("\u{a0}\u{ad}e\u{301}")"},
        {"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
        {"\x01\x1f\x7f\xc2\x80\xc2\x9f", R"("\u{1}\u{1f}\u{7f}\u{80}\u{9f}")"},
        {"\xee\x80\x80\xf3\xb0\x80\x80", R"("\u{e000}\u{f0000}")"},
        {"\xe2\x80\xa8\xe3\x80\x80\xe2\x80\x8b\xef\xbb\xbf", R"("\u{2028}\u{3000}\u{200b}\u{feff}")"},
        {"\xef\xb8\x8f\xe2\x80\x8d", R"("\u{fe0f}\u{200d}")"},
        {"\xcd\xb8", R"("\u{378}")"},  // unassigned
        {"\xe3\x85\xa4", R"("\u{3164}")"},  // default ignorable letter
        {" ~", "\" ~\""},
    };
    for (const auto& [text, dump] : cases) EXPECT_EQ(dump_string(text), dump) << text;
}

TEST(Debug, DocumentIsOneLineAndIgnoresMetadata) {
    // a and b are separate copies, and debug_blocks sees only the block list, so clearing b's
    // metadata must leave the dump unchanged.
    Pandoc a = canonical::document();
    Pandoc b = a;
    b.meta.clear();
    const std::string dump = debug_blocks(a.blocks);
    EXPECT_EQ(dump, debug_blocks(b.blocks));
    // Strings in the canonical document hold LF and CR, yet the dump contains no newline because
    // those characters are escaped.
    EXPECT_EQ(dump.find('\n'), std::string::npos);
    // The canonical widths follow the rules in Doubles: 1e16 and 1.25e-7 in exponent form, and
    // -0.0 with its sign.
    EXPECT_NE(dump.find(R"(ColWidth(1e16))"), std::string::npos);
    EXPECT_NE(dump.find(R"(ColWidth(-0.0))"), std::string::npos);
    EXPECT_NE(dump.find(R"(ColWidth(1.25e-7))"), std::string::npos);
}
