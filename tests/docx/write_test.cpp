// DOCX writer units Python cannot reach: trees nested past the JSON
// reader's limit, and the state's numbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ast/tree.hpp"
#include "docx/read.hpp"
#include "docx/write.hpp"
#include "docx/write_state.hpp"
#include "package/xml.hpp"

namespace quillery::docx {
namespace {

using package::open_package;
using package::read_required_part_text;

// Answers every lookup with nothing, so any image would be written without its data.
class NoImages final : public ast::ResourceLookup {
public:
    std::optional<std::string> operator()(std::string_view) const override { return std::nullopt; }
};

// Counts non-overlapping occurrences: the search resumes after each match, so "aaaa" holds "aa"
// twice.
size_t count(const std::string& s, std::string_view what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
    return n;
}

// Pulls the main part's text out of a written package; on failure the test is marked failed and an
// empty string comes back.
std::string document_part(const std::string& package) {
    auto archive = open_package(package);
    EXPECT_TRUE(archive);
    auto text = read_required_part_text(archive.value(), "word/document.xml");
    EXPECT_TRUE(text);
    return text ? text.value() : std::string();
}

// Relationships, numberings and footnotes each hand out zero-based indexes that the writer maps to
// its own identifiers.
TEST(DocxWriterState, NumberingOfEntries) {
    NoImages none;
    DocxWriterState state(none);
    DocxRelationship link;
    link.hyperlink.target = "#x";
    EXPECT_EQ(state.add_relationship(link), 0u);  // rId4
    DocxRelationship image;
    image.is_image = true;
    image.image.key = "a.png";
    image.image.info.extension = "png";
    // The second relationship gets 1 whatever its kind: hyperlinks and images share one sequence.
    EXPECT_EQ(state.add_relationship(image), 1u);
    EXPECT_EQ(state.add_numbering({"%1.", "decimal", 1}), 0u);  // num 1001 over abstractNum 901
    EXPECT_EQ(state.add_footnote("<w:p/>"), 0u);                  // footnote id 2
    // Part names count from one, so media index 1 gives image2.
    EXPECT_EQ(docx_media_part_name(1, "png"), "word/media/image2.png");
}

TEST(DocxWriter, EscapingDropsWhatXmlForbids) {
    // Tab survives; form feed, newline and carriage return each become one space; the three
    // trailing control characters leave a single space; quotes stay as they are in text.
    EXPECT_EQ(escape_docx_xml("a\f\nb<&>\t\r\"'\x01\x1f\x0b"), "a  b&lt;&amp;&gt;\t \"' ");
    // In an attribute the quote is escaped, the two three-byte sequences after x and y vanish, and
    // the final one is kept.
    EXPECT_EQ(escape_docx_attribute("x\"\xEF\xBF\xBEy\xEF\xBF\xBFz\xEF\xBF\xBD"), "x&quot;yz\xEF\xBF\xBD");
}

TEST(DocxWriter, ExtentFromAttribute) {
    using A = std::vector<std::pair<std::string, std::string>>;
    // Inches use 914400 EMU each: 2in gives 1828800.
    EXPECT_EQ(docx_extent_from_attribute(A{{"width", "2in"}}, "width"), 1828800);
    // Pixels count 12700 EMU each: 100 × 12700 = 1270000.
    EXPECT_EQ(docx_extent_from_attribute(A{{"width", "100px"}}, "width"), 1270000);
    // A bare number is trimmed and read as pixels: 3 × 12700 = 38100.
    EXPECT_EQ(docx_extent_from_attribute(A{{"width", " 3 "}}, "width"), 38100);
    EXPECT_EQ(docx_extent_from_attribute(A{{"width", "50%"}}, "width"), std::nullopt);
    // With the key twice and the first value unreadable, no extent results although the second is
    // valid.
    EXPECT_EQ(docx_extent_from_attribute(A{{"width", "x"}, {"width", "1in"}}, "width"), std::nullopt);
    EXPECT_EQ(docx_extent_from_attribute(A{{"width", "-1in"}}, "width"), std::nullopt);
    // An overflowing extent saturates at INT64_MAX instead of wrapping.
    EXPECT_EQ(docx_extent_from_attribute(A{{"width", "1e300in"}}, "width"), INT64_MAX);
}

TEST(DocxWriter, ColumnWidths) {
    // With no width the 9360 total is split evenly: 9360 / 3 = 3120.
    EXPECT_EQ(docx_column_width(ast::ColWidth{}, 3), 3120);
    // A relative width takes its share of 9360 whatever the column count: 0.5 × 9360 = 4680.
    EXPECT_EQ(docx_column_width(ast::ColWidth{0.5}, 2), 4680);
    // 0.0001 × 9360 is below one, and widths never fall under 1.
    EXPECT_EQ(docx_column_width(ast::ColWidth{0.0001}, 2), 1);
    EXPECT_EQ(docx_column_width(ast::ColWidth{1e300}, 2), INT64_MAX);
    // NaN is treated like the smallest width, giving 1.
    EXPECT_EQ(docx_column_width(ast::ColWidth{std::nan("")}, 2), 1);
    // Zero columns with no width gives the whole 9360 rather than dividing by zero.
    EXPECT_EQ(docx_column_width(ast::ColWidth{}, 0), 9360);
}

// The main part from its body element on, or empty when there is none.
std::string body_of(const std::string& package) {
    const std::string doc = document_part(package);
    const size_t at = doc.find("<w:body>");
    return at == std::string::npos ? std::string() : doc.substr(at);
}

// Ten thousand nested lists: a valid package in bounded stack, read back.
// Lists nested past the writing depth are written as their flat text in the
// deepest list's item.
TEST(DocxWriter, TenThousandNestedListsStayBounded) {
    // Ten thousand bullet lists, each one's single item holding the next list; the innermost item
    // holds the text.
    ast::Blocks inner{ast::Plain{{ast::Str{"bottom"}}}};
    for (int i = 0; i < 10000; ++i) {
        ast::BulletList list;
        list.items.push_back(std::move(inner));
        inner = ast::Blocks{};
        inner.push_back(std::move(list));
    }
    NoImages none;
    auto package = write_docx_entry(ast::document_from_blocks(std::move(inner)), none);
    ASSERT_TRUE(package);
    // Each enclosing item's label shows on an empty paragraph before its list.
    std::string expected = "<w:body>";
    // Only 400 lists are written: 399 label paragraphs, the level capped at 8 and the numbering id
    // counting up from 1001, one per list.
    for (int i = 0; i < 399; ++i)
        expected += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(std::min(i, 8)) + "\"/><w:numId w:val=\"" +
                    std::to_string(1001 + i) + "\"/></w:numPr></w:pPr></w:p>";
    // The 400th list (numId 1400) holds the flattened text as a BodyText paragraph at level 8; the
    // 9600 deeper lists add no markup.
    EXPECT_EQ(body_of(package.value()),
              expected +
                  "<w:p><w:pPr><w:pStyle w:val=\"BodyText\"/><w:numPr><w:ilvl w:val=\"8\"/>"
                  "<w:numId w:val=\"1400\"/></w:numPr></w:pPr><w:r><w:t xml:space=\"preserve\">bottom</w:t></w:r></w:p>"
                  "<w:sectPr/></w:body></w:document>");
    auto archive = open_package(package.value());
    ASSERT_TRUE(archive);
    auto numbering = read_required_part_text(archive.value(), "word/numbering.xml");
    ASSERT_TRUE(numbering);
    // 401 definitions: one for each of the 400 written lists plus one, so the flattened lists add
    // none.
    EXPECT_EQ(count(numbering.value(), "<w:abstractNum "), 401u);
    // The written package must also read back.
    ASSERT_TRUE(read_docx_without_media(package.value()));
}

// Inlines nested past the limit are written as their flat text.
TEST(DocxWriter, DeepInlinesBecomeFlatText) {
    // Ten thousand emphases wrapped one inside the next around one text.
    ast::Inlines inner{ast::Str{"core"}};
    for (int i = 0; i < 10000; ++i) {
        ast::Inlines outer;
        outer.emplace_back(ast::Emph{std::move(inner)});
        inner = std::move(outer);
    }
    ast::Blocks blocks{ast::Para{std::move(inner)}};
    NoImages none;
    auto package = write_docx_entry(ast::document_from_blocks(std::move(blocks)), none);
    ASSERT_TRUE(package);
    // A single italic run with the core text: the deep emphases are not repeated in the output.
    EXPECT_EQ(body_of(package.value()),
              "<w:body><w:p><w:pPr><w:pStyle w:val=\"BodyText\"/></w:pPr><w:r><w:rPr><w:i/></w:rPr>"
              "<w:t xml:space=\"preserve\">core</w:t></w:r></w:p><w:sectPr/></w:body></w:document>");
}

// Counts its calls; knows one PNG of 4 by 4 pixels and one text that is no
// image.
class CountingLookup final : public ast::ResourceLookup {
public:
    // Mutable because the lookup operator is const.
    mutable int calls = 0;
    std::optional<std::string> operator()(std::string_view name) const override {
        ++calls;
        // The length 29 is given explicitly because the bytes include NULs, where a plain C string
        // would end.
        if (name == "p.png")
            return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x04\0\0\0\x04\x08\x02\0\0\0", 29);
        // A hundred NUL bytes, which match no image signature.
        if (name == "x.bin") return std::string(100, '\0');
        return std::nullopt;
    }
};

// An image whose description is the one text `alt`, with a width attribute only when one is given.
ast::Inline image(std::string url, std::string alt, std::string width = {}) {
    ast::Image i;
    if (!width.empty()) i.attr.attributes.emplace_back("width", std::move(width));
    i.content.push_back(ast::Str{std::move(alt)});
    i.target.url = std::move(url);
    return i;
}

// A target is looked up once however often it is drawn: one that is missing,
// no image, or too large where it stands is not fetched and sniffed again
// for each drawing (a large media part drawn many times cost its size each
// time), and a later usable drawing of it is still recorded once.
TEST(DocxWriter, EachImageTargetIsLookedUpOnce) {
    // Three rounds of one target that is no image, one that is missing and one that is too large,
    // then usable, too large and usable drawings of p.png.
    ast::Inlines inlines;
    for (int i = 0; i < 3; ++i) {
        inlines.push_back(image("x.bin", "gone"));
        inlines.push_back(image("none.png", "missing"));
        inlines.push_back(image("p.png", "big", "1e9in"));
    }
    inlines.push_back(image("p.png", "ok"));
    inlines.push_back(image("p.png", "big", "1e9in"));
    inlines.push_back(image("p.png", "ok", "1in"));
    CountingLookup lookup;
    auto package = write_docx_entry(ast::document_from_blocks({ast::Para{std::move(inlines)}}), lookup);
    ASSERT_TRUE(package);
    // One lookup per distinct target: x.bin, none.png and p.png.
    EXPECT_EQ(lookup.calls, 3);
    const auto run = [](std::string_view text) {
        return "<w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
    };
    const auto drawing = [](std::string_view cx, std::string_view id) {
        return std::string("<w:r><w:drawing><wp:inline><wp:extent cx=\"") + std::string(cx) + "\" cy=\"50800\"/>"
               "<wp:docPr id=\"" + std::string(id) + "\" name=\"Picture\" descr=\"ok\" title=\"\"/><a:graphic>"
               "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr>"
               "<pic:cNvPr id=\"" + std::string(id) + "\" name=\"Picture\" descr=\"ok\"/><pic:cNvPicPr/></pic:nvPicPr>"
               "<pic:blipFill><a:blip r:embed=\"rId4\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr>"
               "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + std::string(cx) + "\" cy=\"50800\"/></a:xfrm>"
               "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
               "</wp:inline></w:drawing></w:r>";
    };
    std::string runs;
    for (int i = 0; i < 3; ++i) runs += run("gone") + run("missing") + run("big");
    // Unusable drawings fall back to their description text; p.png at its natural size is 4 ×
    // 12700 = 50800 EMU, the 1in drawing is 914400 wide with the same height, and both share rId4.
    runs += drawing("50800", "1") + run("big") + drawing("914400", "2");
    const std::string doc = document_part(package.value());
    const size_t body = doc.find("<w:body>");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(doc.substr(body), "<w:body><w:p><w:pPr><w:pStyle w:val=\"BodyText\"/></w:pPr>" + runs +
                                    "</w:p><w:sectPr/></w:body></w:document>");
}

// Writing one document, footnote included, twice gives identical bytes.
TEST(DocxWriter, SameDocumentSameBytes) {
    ast::Blocks blocks{ast::Para{{ast::Str{"a"}, ast::Note{{ast::Para{{ast::Str{"n"}}}}}}}};
    NoImages none;
    const ast::Pandoc doc = ast::document_from_blocks(std::move(blocks));
    auto a = write_docx_entry(doc, none);
    auto b = write_docx_entry(doc, none);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.value(), b.value());
}

}  // namespace
}  // namespace quillery::docx
