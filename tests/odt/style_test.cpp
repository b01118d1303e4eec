// The ODT style table: what each property reads as, how parents and the two
// parts combine, list levels, and how a span's formatting becomes inlines.
#include "odt/style.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/json.hpp"
#include "odt/read_internal.hpp"

namespace quillery::odt {
namespace {

// Namespace declarations placed on every wrapper root, so that the office:, style:, text: and fo:
// prefixes used in the test snippets are bound when the XML is parsed.
constexpr const char* kNs =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";

package::XmlElement parse(const std::string& xml) {
    auto root = package::parse_xml_document(xml);
    // A parse failure marks the test failed and prints the offending XML. An empty XmlElement is
    // then returned, so the test goes on against an empty root instead of dereferencing a failed
    // result.
    EXPECT_TRUE(root.ok()) << xml;
    return root.ok() ? std::move(root.value()) : package::XmlElement{};
}

// A styles.xml root with common styles (and font faces first).
void add_styles(OdtStyleTable& table, const std::string& styles, const std::string& fonts = "") {
    // Each call reads into the same table. Calling add_styles and then add_automatic on one table
    // follows the order styles.xml then content.xml, which is the order the replacement and
    // font-face tests depend on.
    read_odt_styles(table, parse("<office:document-styles " + std::string(kNs) + "><office:font-face-decls>" + fonts +
                                 "</office:font-face-decls><office:styles>" + styles +
                                 "</office:styles></office:document-styles>"));
}

// The head of a content.xml with automatic styles.
void add_automatic(OdtStyleTable& table, const std::string& styles, const std::string& fonts = "") {
    // This is the content.xml counterpart of add_styles. Styles placed under
    // office:automatic-styles replace common styles of the same name already in the table, as
    // AutomaticStylesReplaceCommonStylesOfTheSameName checks.
    read_odt_styles(table, parse("<office:document-content " + std::string(kNs) + "><office:font-face-decls>" + fonts +
                                 "</office:font-face-decls><office:automatic-styles>" + styles +
                                 "</office:automatic-styles></office:document-content>"));
}

std::string text_style(const std::string& name, const std::string& props) {
    // The props string is pasted raw into the text-properties element, so it can carry several
    // attributes or none. With none, the style still exists but sets nothing.
    return "<style:style style:name=\"" + name + "\" style:family=\"text\"><style:text-properties " + props +
           "/></style:style>";
}

std::string margin_style(const std::string& name, const std::string& margin, const std::string& parent = "") {
    // Always a paragraph-family style, because margin_left_mm and is_odt_quotation_style are read
    // from paragraph properties.
    std::string out = "<style:style style:name=\"" + name + "\" style:family=\"paragraph\"";
    // An empty parent leaves out style:parent-style-name entirely, so the style has no parent to
    // follow.
    if (!parent.empty()) out += " style:parent-style-name=\"" + parent + "\"";
    out += ">";
    // An empty margin leaves out paragraph-properties altogether. Such a style can then reach a
    // margin only through its parents.
    if (!margin.empty()) out += "<style:paragraph-properties fo:margin-left=\"" + margin + "\"/>";
    return out + "</style:style>";
}

// Shorthand for an unset property. The OdtFormatting braces list bold, italic, underline,
// line-through, fixed pitch and position in that order, as the single-property cases below show.
constexpr std::optional<bool> U = std::nullopt;

struct PropertyCase {
    // Attribute text for one text-properties element, pasted raw as in text_style.
    const char* props;
    OdtFormatting expected;
};

class TextProperty : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(TextProperty, ReadsAsStated) {
    OdtStyleTable table;
    // The font faces are declared in the same styles.xml before the style, so a style:font-name
    // can be matched against a face's pitch while the style is being read.
    add_styles(table, text_style("T", GetParam().props),
               "<style:font-face style:name=\"Mono\" style:font-pitch=\"fixed\"/>"
               "<style:font-face style:name=\"Serif\" style:font-pitch=\"variable\"/>");
    // The whole OdtFormatting is compared, so a case also fails if any property it does not
    // mention comes out set.
    EXPECT_EQ(odt_span_formatting(table, "T"), GetParam().expected) << GetParam().props;
}

constexpr auto Sup = OdtPosition::Superscript;
constexpr auto Sub = OdtPosition::Subscript;
constexpr auto Nor = OdtPosition::Normal;

// Position distinguishes unset ({}) from Normal. "super" or a positive percentage gives
// Superscript, and "sub" or a negative percentage gives Subscript. "0% 100%", a plain length such
// as "6.9pt" and a blank value all give Normal, which is set. A font name with a variable or
// undeclared face gives fixed_pitch false rather than unset. Small caps leaves every property
// unset.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextProperty,
    ::testing::Values(
        PropertyCase{"", {}},
        PropertyCase{"fo:font-weight=\"bold\"", {true, U, U, U, U, {}}},
        PropertyCase{"fo:font-weight=\"700\"", {true, U, U, U, U, {}}},
        PropertyCase{"fo:font-weight=\"400\"", {true, U, U, U, U, {}}},
        PropertyCase{"fo:font-weight=\"normal\"", {false, U, U, U, U, {}}},
        PropertyCase{"fo:font-weight=\"600x\"", {false, U, U, U, U, {}}},
        PropertyCase{"fo:font-style=\"italic\"", {U, true, U, U, U, {}}},
        PropertyCase{"fo:font-style=\"oblique\"", {U, true, U, U, U, {}}},
        PropertyCase{"fo:font-style=\"normal\"", {U, false, U, U, U, {}}},
        PropertyCase{"style:text-underline-style=\"solid\"", {U, U, true, U, U, {}}},
        PropertyCase{"style:text-underline-style=\"dotted\"", {U, U, true, U, U, {}}},
        PropertyCase{"style:text-underline-style=\"none\"", {U, U, false, U, U, {}}},
        PropertyCase{"style:text-line-through-style=\"solid\"", {U, U, U, true, U, {}}},
        PropertyCase{"style:text-line-through-style=\"none\"", {U, U, U, false, U, {}}},
        PropertyCase{"style:font-name=\"Mono\"", {U, U, U, U, true, {}}},
        PropertyCase{"style:font-name=\"Serif\"", {U, U, U, U, false, {}}},
        PropertyCase{"style:font-name=\"Undeclared\"", {U, U, U, U, false, {}}},
        PropertyCase{"style:text-position=\"super 58%\"", {U, U, U, U, U, Sup}},
        PropertyCase{"style:text-position=\"33%\"", {U, U, U, U, U, Sup}},
        PropertyCase{"style:text-position=\"sub 58%\"", {U, U, U, U, U, Sub}},
        PropertyCase{"style:text-position=\"-33% 58%\"", {U, U, U, U, U, Sub}},
        PropertyCase{"style:text-position=\"0% 100%\"", {U, U, U, U, U, Nor}},
        PropertyCase{"style:text-position=\"6.9pt\"", {U, U, U, U, U, Nor}},
        PropertyCase{"style:text-position=\"  \"", {U, U, U, U, U, Nor}},
        // Small capitals are not a property the table keeps.
        PropertyCase{"fo:font-variant=\"small-caps\"", {}},
        PropertyCase{"fo:font-weight=\"bold\" fo:font-style=\"italic\" style:text-underline-style=\"solid\" "
                     "style:text-line-through-style=\"solid\" style:font-name=\"Mono\" style:text-position=\"sub\"",
                     {true, true, true, true, true, Sub}}));

TEST(StyleTable, SpanFormattingIsTheStylesOwnWithoutItsParents) {
    // Only Child's own text properties count. Base's bold is not merged in, and an unknown name
    // yields all-unset formatting.
    OdtStyleTable table;
    add_styles(table, text_style("Base", "fo:font-weight=\"bold\"") +
                          "<style:style style:name=\"Child\" style:parent-style-name=\"Base\">"
                          "<style:text-properties fo:font-style=\"italic\"/></style:style>");
    EXPECT_EQ(odt_span_formatting(table, "Child"), (OdtFormatting{U, true, U, U, U, {}}));
    EXPECT_EQ(odt_span_formatting(table, "Missing"), OdtFormatting{});
}

TEST(StyleTable, OnlyTheFirstTextPropertiesCount) {
    // The style has no style:family, yet its first text-properties element is still read. The
    // second one, with bold, is skipped.
    OdtStyleTable table;
    add_styles(table, "<style:style style:name=\"T\"><style:text-properties fo:font-style=\"italic\"/>"
                      "<style:text-properties fo:font-weight=\"bold\"/></style:style>");
    EXPECT_EQ(odt_span_formatting(table, "T"), (OdtFormatting{U, true, U, U, U, {}}));
}

TEST(StyleTable, AutomaticStylesReplaceCommonStylesOfTheSameName) {
    // Replacement is per whole entry, not per property. T loses its bold entirely and keeps only
    // the underline, while Kept, which content.xml does not name, stays as read.
    OdtStyleTable table;
    add_styles(table, text_style("T", "fo:font-weight=\"bold\"") + text_style("Kept", "fo:font-style=\"italic\""));
    add_automatic(table, text_style("T", "style:text-underline-style=\"solid\""));
    EXPECT_EQ(odt_span_formatting(table, "T"), (OdtFormatting{U, U, true, U, U, {}}));
    EXPECT_EQ(odt_span_formatting(table, "Kept"), (OdtFormatting{U, true, U, U, U, {}}));
}

TEST(StyleTable, FamiliesShareOneNameSpace) {
    // Both styles are named S in one group, and the text style comes later. The paragraph style's
    // 1cm margin is therefore gone (not a quotation) and bold is set.
    OdtStyleTable table;
    add_styles(table, "<style:style style:name=\"S\" style:family=\"paragraph\">"
                      "<style:paragraph-properties fo:margin-left=\"1cm\"/></style:style>" +
                          text_style("S", "fo:font-weight=\"bold\""));
    EXPECT_FALSE(is_odt_quotation_style(table, "S"));
    EXPECT_EQ(odt_span_formatting(table, "S").bold, true);
}

TEST(StyleTable, FontFacesCountFromWhereTheyAreDeclared) {
    // fixed_pitch is settled when a style is read, from the faces known at that moment. Faces read
    // from styles.xml stay in the table for content.xml read afterwards.
    const std::string fixed = "<style:font-face style:name=\"Mono\" style:font-pitch=\"fixed\"/>";
    OdtStyleTable from_styles;
    add_styles(from_styles, "", fixed);
    add_automatic(from_styles, text_style("T", "style:font-name=\"Mono\""));
    EXPECT_EQ(odt_span_formatting(from_styles, "T").fixed_pitch, true);

    // A face declared only after the style was read does not change it.
    OdtStyleTable late;
    add_styles(late, text_style("T", "style:font-name=\"Mono\""));
    add_automatic(late, "", fixed);
    EXPECT_EQ(odt_span_formatting(late, "T").fixed_pitch, false);

    // A declared face without style:font-pitch counts as not fixed, so the result is false rather
    // than unset.
    OdtStyleTable pitch_missing;
    add_styles(pitch_missing, text_style("T", "style:font-name=\"Mono\""), "<style:font-face style:name=\"Mono\"/>");
    EXPECT_EQ(odt_span_formatting(pitch_missing, "T").fixed_pitch, false);
}

TEST(StyleTable, ElementsOutsideTheStyleGroupsAreIgnored) {
    // The table stays empty for three reasons. Styles under office:master-styles are not read.
    // style:default-style is not a style:style. A style:style without style:name has nothing to be
    // stored under.
    OdtStyleTable table;
    read_odt_styles(table, parse("<office:document-styles " + std::string(kNs) +
                                 "><office:master-styles>" + text_style("M", "fo:font-weight=\"bold\"") +
                                 "</office:master-styles><office:styles><style:default-style style:name=\"D\">"
                                 "<style:text-properties fo:font-weight=\"bold\"/></style:default-style>"
                                 "<style:style><style:text-properties fo:font-weight=\"bold\"/></style:style>"
                                 "</office:styles></office:document-styles>"));
    EXPECT_TRUE(table.styles.empty());
}

struct MarginCase {
    // nullopt when the margin text is not read as a length, in which case margin_left_mm stays
    // empty.
    const char* margin;
    std::optional<double> mm;
};

class LeftMargin : public ::testing::TestWithParam<MarginCase> {};

TEST_P(LeftMargin, ReadsInMillimetres) {
    OdtStyleTable table;
    add_styles(table, margin_style("P", GetParam().margin));
    // at() requires that P was stored, which holds even when its margin is unreadable, because
    // margin_style always writes the style element.
    const auto& got = table.styles.at("P").margin_left_mm;
    ASSERT_EQ(got.has_value(), GetParam().mm.has_value()) << GetParam().margin;
    if (got) {
        EXPECT_NEAR(*got, *GetParam().mm, 1e-9) << GetParam().margin;
    }
    // The expectation makes 5.5 mm the inclusive threshold for a quotation. value_or(0) treats an
    // unreadable margin as no margin, so such a style is never a quotation.
    EXPECT_EQ(is_odt_quotation_style(table, "P"), GetParam().mm.value_or(0) >= 5.5) << GetParam().margin;
}

// Units are converted at 25.4 mm per inch: 72pt and 96px are one inch (25.4), 1pc is a sixth of an
// inch, and 0.3937in is 0.3937 × 25.4 = 9.99998. A leading space and a negative sign are accepted.
// em, %, a bare number, a unit without a number and an upper-case unit give no value. 0.2in gives
// 5.08, which falls just under the threshold.
INSTANTIATE_TEST_SUITE_P(Cases, LeftMargin,
                         ::testing::Values(MarginCase{"1cm", 10.0}, MarginCase{"0.2in", 5.08},
                                           MarginCase{"5.5mm", 5.5}, MarginCase{"0.3937in", 9.99998},
                                           MarginCase{"72pt", 25.4}, MarginCase{"1pc", 25.4 / 6},
                                           MarginCase{"96px", 25.4}, MarginCase{" 6 mm", 6.0},
                                           MarginCase{"2em", std::nullopt}, MarginCase{"10%", std::nullopt},
                                           MarginCase{"10", std::nullopt}, MarginCase{"cm", std::nullopt},
                                           MarginCase{"1CM", std::nullopt}, MarginCase{"-2cm", -20.0}));

TEST(StyleTable, QuotationMarginComesThroughParents) {
    OdtStyleTable table;
    // Child and Grandchild have no margin of their own and reach Quote's 1cm through one or two
    // parents. Orphan's parent does not exist.
    add_styles(table, margin_style("Quote", "1cm") + margin_style("Child", "", "Quote") +
                          margin_style("Grandchild", "", "Child") + margin_style("Negative", "-3cm", "Quote") +
                          margin_style("Orphan", "", "Missing"));
    EXPECT_TRUE(is_odt_quotation_style(table, "Child"));
    EXPECT_TRUE(is_odt_quotation_style(table, "Grandchild"));
    // Negative's own −3cm and Quote's 10mm are both considered, and the widest, 10mm, decides.
    EXPECT_TRUE(is_odt_quotation_style(table, "Negative"));  // a negative margin never lowers the widest
    EXPECT_FALSE(is_odt_quotation_style(table, "Orphan"));
    EXPECT_FALSE(is_odt_quotation_style(table, "Missing"));
}

TEST(StyleTable, ParentsAreFollowedForThirtyTwoStylesAtMost) {
    // S0 has the margin; S<k> has S<k-1> as parent.
    std::string styles = margin_style("S0", "1cm");
    auto name = [](int k) { return std::string("S").append(std::to_string(k)); };
    // A chain of 41 styles, S0 to S40, in which each parent is declared before its child.
    for (int k = 1; k <= 40; ++k) styles += margin_style(name(k), "", name(k - 1));
    OdtStyleTable table;
    add_styles(table, styles);
    // S31 reaches S0 as its 31st ancestor, which is 32 styles counting itself. S32 would need a
    // 33rd, so the walk stops before reaching the margin.
    EXPECT_TRUE(is_odt_quotation_style(table, "S31"));  // itself and 31 ancestors
    EXPECT_FALSE(is_odt_quotation_style(table, "S32"));
}

TEST(StyleTable, ALoopOfParentsEnds) {
    OdtStyleTable table;
    // Neither loop contains a margin. The walk has to stop on its own and report false instead of
    // cycling.
    add_styles(table, margin_style("A", "", "B") + margin_style("B", "", "A") + margin_style("Self", "", "Self"));
    EXPECT_FALSE(is_odt_quotation_style(table, "A"));
    EXPECT_FALSE(is_odt_quotation_style(table, "Self"));
}

std::string list_style(const std::string& name, const std::string& levels) {
    return "<text:list-style style:name=\"" + name + "\">" + levels + "</text:list-style>";
}

std::string number_level(const std::string& attrs) { return "<text:list-level-style-number " + attrs + "/>"; }
std::string bullet_level(const std::string& attrs) { return "<text:list-level-style-bullet " + attrs + "/>"; }

// The start value defaults to 1, which is what a numbered level without text:start-value is
// expected to read as.
OdtListLevel numbered(std::string format, std::string prefix, std::string suffix, int64_t start = 1) {
    return OdtListLevel{OdtListNumber{std::move(format), std::move(prefix), std::move(suffix)}, start};
}
// A default-constructed level stands for a bullet level. Every case expecting a bullet, including
// gap fillers, compares against it.
const OdtListLevel kBullet{};

struct ListCase {
    const char* what;
    std::string levels;
    std::vector<OdtListLevel> expected;
};

class ListStyle : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListStyle, Levels) {
    OdtStyleTable table;
    add_automatic(table, list_style("L", GetParam().levels));
    // The entire level vector is compared, so fillers and ordering are checked as well.
    EXPECT_EQ(table.list_styles.at("L"), GetParam().expected) << GetParam().what;
}

// text:level is a 1-based slot, and a gap before it is filled with bullet levels. A level without
// text:level, or with 0, 65, an unreadable value or an overflowing value, is appended instead. A
// number level with no format, or an empty one, is a bullet, while an image level with a format is
// numbered. start-value takes a sign, but "-", "2.5" and an overflowing value fall back to 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListStyle,
    ::testing::Values(
        ListCase{"number and bullet levels in order",
                 number_level("style:num-format=\"1\" style:num-suffix=\".\"") + bullet_level("text:bullet-char=\"*\""),
                 {numbered("1", "", "."), kBullet}},
        ListCase{"levels placed by text:level in reverse order",
                 number_level("text:level=\"3\" style:num-format=\"i\"") +
                     number_level("text:level=\"2\" style:num-format=\"a\" style:num-prefix=\"(\" style:num-suffix=\")\"") +
                     number_level("text:level=\"1\" style:num-format=\"1\" text:start-value=\"4\""),
                 {numbered("1", "", "", 4), numbered("a", "(", ")"), numbered("i", "", "")}},
        ListCase{"a lone level 5 gets four bullet fillers", number_level("text:level=\"5\" style:num-format=\"A\""),
                 {kBullet, kBullet, kBullet, kBullet, numbered("A", "", "")}},
        ListCase{"a later level of the same number replaces the earlier",
                 number_level("text:level=\"1\" style:num-format=\"1\"") + bullet_level("text:level=\"1\""), {kBullet}},
        ListCase{"a number level without a format is a bullet level",
                 number_level("") + number_level("style:num-format=\"\" style:num-suffix=\".\""), {kBullet, kBullet}},
        ListCase{"an image level with a format is numbered", "<text:list-level-style-image style:num-format=\"1\"/>",
                 {numbered("1", "", "")}},
        ListCase{"levels 0, 65, unreadable and huge are appended",
                 bullet_level("text:level=\"0\"") + bullet_level("text:level=\"65\"") + bullet_level("text:level=\"x\"") +
                     bullet_level("text:level=\"99999999999999999999999\""),
                 {kBullet, kBullet, kBullet, kBullet}},
        ListCase{"level 64 is placed", bullet_level("text:level=\"64\""), std::vector<OdtListLevel>(64)},
        ListCase{"start values",
                 number_level("style:num-format=\"1\" text:start-value=\"-3\"") +
                     number_level("style:num-format=\"1\" text:start-value=\"+7\"") +
                     number_level("style:num-format=\"1\" text:start-value=\"-\"") +
                     number_level("style:num-format=\"1\" text:start-value=\"2.5\"") +
                     number_level("style:num-format=\"1\" text:start-value=\"99999999999999999999\""),
                 {numbered("1", "", "", -3), numbered("1", "", "", 7), numbered("1", "", ""), numbered("1", "", ""),
                  numbered("1", "", "")}},
        ListCase{"other children are ignored", "<text:list-level-style-outline/>" + bullet_level(""), {kBullet}}));

TEST(StyleTable, ListLevelLookup) {
    OdtStyleTable table;
    // Three has levels 1 to 3, formatted "1", "a" and "i". Empty is a list style with no levels at
    // all.
    add_styles(table, list_style("Three", number_level("style:num-format=\"1\"") + number_level("style:num-format=\"a\"") +
                                              number_level("style:num-format=\"i\"")) +
                          list_style("Empty", ""));
    // Levels are 1-based, so level 2 is the second entry, "a".
    EXPECT_EQ(odt_list_level(table, "Three", 2), numbered("a", "", ""));
    EXPECT_EQ(odt_list_level(table, "Three", 4), numbered("i", "", ""));  // deeper uses the deepest
    // Level 0 also resolves to the deepest entry, like a level past the end.
    EXPECT_EQ(odt_list_level(table, "Three", 0), numbered("i", "", ""));
    // A style with no levels and an unknown style both give nullopt rather than a default bullet.
    EXPECT_EQ(odt_list_level(table, "Empty", 1), std::nullopt);
    EXPECT_EQ(odt_list_level(table, "Missing", 1), std::nullopt);

    // A list style of content.xml replaces the one of styles.xml wholesale.
    add_automatic(table, list_style("Three", bullet_level("")));
    EXPECT_EQ(odt_list_level(table, "Three", 2), kBullet);
}

// How a span's resolved formatting wraps its text, given the formatting
// around it.
struct SpanCase {
    const char* style;
    // The formatting of the span around, whose unset properties the style's own properties fill in
    // or override.
    OdtFormatting base;
    const char* inlines;  // JSON
};

class SpanInlines : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SpanInlines, Wrap) {
    OdtStyleTable table;
    add_styles(table,
               text_style("B", "fo:font-weight=\"bold\"") + text_style("NotB", "fo:font-weight=\"normal\"") +
                   text_style("I", "fo:font-style=\"italic\"") + text_style("U", "style:text-underline-style=\"solid\"") +
                   text_style("S", "style:text-line-through-style=\"solid\"") +
                   text_style("M", "style:font-name=\"Mono\"") + text_style("Up", "style:text-position=\"super 58%\"") +
                   text_style("Down", "style:text-position=\"sub 58%\"") +
                   text_style("Flat", "style:text-position=\"0% 100%\"") +
                   text_style("All", "fo:font-weight=\"bold\" fo:font-style=\"italic\" "
                                     "style:text-line-through-style=\"solid\" style:text-position=\"super\"") +
                   text_style("SC", "fo:font-variant=\"small-caps\""),
               "<style:font-face style:name=\"Mono\" style:font-pitch=\"fixed\"/>");
    // A paragraph holding one span with the case's style around the text "x". The style name is
    // pasted raw, so it can name a style absent from the table.
    auto p = parse("<text:p " + std::string(kNs) + "><text:span text:style-name=\"" + GetParam().style +
                   "\">x</text:span></text:p>");
    // A fresh reader state for each case, so no case sees state left behind by another.
    OdtReaderState state;
    ast::Pandoc doc = ast::empty_document();
    doc.blocks.push_back(ast::Para{convert_odt_inlines(table, p, GetParam().base, state)});
    std::string json = ast::write_json(doc);
    // The fixed JSON prefix before the Para's inline list. The rfind(head, 0) check below confirms
    // the output starts with it.
    const std::string head = "{\"pandoc-api-version\":[1,23,1],\"meta\":{},\"blocks\":[{\"t\":\"Para\",\"c\":";
    ASSERT_EQ(json.rfind(head, 0), 0u) << json;
    // Stripping the head and the trailing three characters, which close the Para, the block list
    // and the document, leaves only the inline array.
    EXPECT_EQ(json.substr(head.size(), json.size() - head.size() - 3), GetParam().inlines) << GetParam().style;
}

// X is the single Str inline for the span text.
#define X "{\"t\":\"Str\",\"c\":\"x\"}"
// W wraps inner in a node of the given tag, relying on adjacent string literals being joined.
#define W(tag, inner) "{\"t\":\"" tag "\",\"c\":[" inner "]}"

INSTANTIATE_TEST_SUITE_P(
    Cases, SpanInlines,
    ::testing::Values(
        SpanCase{"B", {}, "[" W("Strong", X) "]"}, SpanCase{"I", {}, "[" W("Emph", X) "]"},
        // Underline and fixed pitch are shown as emphasis.
        SpanCase{"U", {}, "[" W("Emph", X) "]"}, SpanCase{"M", {}, "[" W("Emph", X) "]"},
        SpanCase{"S", {}, "[" W("Strikeout", X) "]"}, SpanCase{"Up", {}, "[" W("Superscript", X) "]"},
        SpanCase{"Down", {}, "[" W("Subscript", X) "]"}, SpanCase{"Flat", {}, "[" X "]"},
        SpanCase{"SC", {}, "[" X "]"}, SpanCase{"Unknown", {}, "[" X "]"},
        SpanCase{"All", {}, "[" W("Superscript", W("Emph", W("Strong", W("Strikeout", X)))) "]"},
        // Unset properties come from the span around; set ones override it.
        SpanCase{"I", {true, U, U, U, U, {}}, "[" W("Emph", W("Strong", X)) "]"},
        SpanCase{"NotB", {true, U, U, U, U, {}}, "[" X "]"},
        SpanCase{"Flat", {U, U, U, U, U, Sup}, "[" X "]"},
        SpanCase{"Unknown", {U, U, U, U, U, Sub}, "[" W("Subscript", X) "]"}));

#undef W
#undef X

}  // namespace
}  // namespace quillery::odt
