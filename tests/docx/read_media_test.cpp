// Media gathering of the DOCX reader: what the package writers later ask
// for. (Through Python only a package or notebook output sees the media.)
#include <gtest/gtest.h>

#include <string>

#include "docx/read.hpp"
#include "zip/zip.hpp"

namespace quillery::docx {
namespace {

// Binds the four prefixes the markup below uses to short URIs; the reader is expected to accept
// these rather than the full WordprocessingML namespaces.
const std::string kNs =
    "xmlns:w=\"w\" xmlns:r=\"r\" xmlns:a=\"a\" xmlns:wp=\"wp\"";

// One run holding one inline drawing, 914400 by 914400 EMU (one inch square), whose picture is the
// relationship `rid`.
std::string drawing(const std::string& rid) {
    return "<w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"1\" name=\"x\"/>"
           "<a:blip r:embed=\"" + rid + "\"/></wp:inline></w:drawing></w:r>";
}

std::string rels(const std::string& entries) {
    return "<Relationships>" + entries + "</Relationships>";
}

// An image relationship; the reader follows Target as written, relative to word/ or absolute from
// the package root.
std::string image_rel(const std::string& id, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"http://x/officeDocument/2006/relationships/image\" Target=\"" +
           target + "\"/>";
}

// Zips the named parts with deflate into an in-memory package; add reports an error as a true
// value, so each add must return false.
std::string package(const std::vector<std::pair<std::string, std::string>>& parts) {
    zip::ZipWriter w;
    for (const auto& [name, data] : parts) EXPECT_FALSE(w.add(name, data, zip::Method::Deflate));
    auto done = w.finish();
    EXPECT_TRUE(done.ok());
    return done.value();
}

// Images sit in a table cell, a footnote, a hyperlink and twice in one paragraph; each gathered
// image is keyed by its Target text exactly as written.
TEST(DocxMedia, ImagesInCellsNotesCaptionsAndLinksAreGathered) {
    std::string body =
        "<w:tbl><w:tblGrid><w:gridCol w:w=\"100\"/></w:tblGrid><w:tr><w:tc><w:p>" + drawing("rCell") +
        "</w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>x</w:t><w:footnoteReference w:id=\"1\"/></w:r></w:p>"
        "<w:p><w:hyperlink w:anchor=\"a\">" + drawing("rLink") + "<w:r><w:t>t</w:t></w:r></w:hyperlink></w:p>"
        "<w:p>" + drawing("rTwice") + drawing("rTwice") + "</w:p>";
    std::string doc = "<w:document " + kNs + "><w:body>" + body + "</w:body></w:document>";
    std::string notes = "<w:footnotes " + kNs + "><w:footnote w:id=\"1\"><w:p>" + drawing("rNote") +
                        "</w:p></w:footnote></w:footnotes>";
    // rOther points at an existing media part but is a hyperlink relationship, so it must not be
    // gathered.
    std::string pkg = package({
        {"word/document.xml", doc},
        {"word/footnotes.xml", notes},
        {"word/_rels/document.xml.rels",
         rels(image_rel("rCell", "media/cell.png") + image_rel("rLink", "/word/media/link.png") +
              image_rel("rTwice", "media/twice.png") + image_rel("rNote", "media/note.png") +
              "<Relationship Id=\"rOther\" Type=\"http://x/hyperlink\" Target=\"media/other.png\"/>")},
        {"word/media/cell.png", "CELL"},
        {"word/media/link.png", "LINK"},
        {"word/media/twice.png", "TWICE"},
        {"word/media/note.png", "NOTE"},
        {"word/media/other.png", "OTHER"},
    });
    auto read = read_docx_with_media(pkg);
    ASSERT_TRUE(read.ok()) << read.error().display();
    const auto& media = read.value().media;
    // Four: the twice-drawn image gives one entry and rOther is left out.
    EXPECT_EQ(media.size(), 4u);
    EXPECT_EQ(media.at("media/cell.png"), "CELL");
    // The absolute target keeps its leading slash as its key; it is not normalised to the relative
    // form.
    EXPECT_EQ(media.at("/word/media/link.png"), "LINK");
    EXPECT_EQ(media.at("media/twice.png"), "TWICE");
    EXPECT_EQ(media.at("media/note.png"), "NOTE");

    // With media turned off the map stays empty and the tree is the same, so gathering does not
    // change what is read.
    auto without = read_docx(pkg, false);
    ASSERT_TRUE(without.ok());
    EXPECT_TRUE(without.value().media.empty());
    EXPECT_EQ(without.value().document, read.value().document);
}

// A package with only the main part, no relationships or footnotes, still reads and gathers
// nothing.
TEST(DocxMedia, DocumentWithoutImagesHasNoMedia) {
    std::string pkg = package({{"word/document.xml", "<w:document " + kNs + "><w:body><w:p><w:r><w:t>x</w:t></w:r></w:p></w:body></w:document>"}});
    auto read = read_docx_with_media(pkg);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.value().media.empty());
}

}  // namespace
}  // namespace quillery::docx
