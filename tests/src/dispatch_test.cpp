/*
 * Tests the dispatch layer, which sends each format to its reader or writer. convert_document
 * reads and then writes, read_document and read_document_with_media only read, and write_document
 * renders an AST through a media lookup. The tests fix the order of the input checks: the
 * output-only refusal comes first, then the UTF-8 check for text formats, then the format's own
 * reader. Each failure is reported through ConvertError::display using the format's display name.
 */
#include "src/dispatch.hpp"
#include "src/resources.hpp"

#include <gtest/gtest.h>

namespace quillery::src {
namespace {

// Every target from 0 to kFormatCount-1 is tried, which shows the refusal depends on the source
// format alone and not on the output.
TEST(Dispatch, WriteOnlyInputsAreRefusedWhateverTheOutput) {
    for (auto from : {DocumentFormat::Latex, DocumentFormat::Rst, DocumentFormat::AsciiDoc, DocumentFormat::Plain}) {
        for (int to = 0; to < kFormatCount; ++to) {
            auto r = convert_document("anything", from, static_cast<DocumentFormat>(to));
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().display(),
                      "cannot read " + std::string(display_format(from)) + ": it is an output-only format");
        }
    }
}

// The bad byte fails the check before any reader sees the input. The expected prefix uses the
// display name, which is "markdown" for CommonMark. The targets include byte formats to show that
// the output side does not change the error.
TEST(Dispatch, TextInputsMustBeUtf8BeforeAnyReaderRuns) {
    struct Case {
        DocumentFormat from;
        const char* prefix;
    } cases[] = {{DocumentFormat::CommonMark, "invalid markdown input: "},
                 {DocumentFormat::Gfm, "invalid gfm input: "},
                 {DocumentFormat::PandocMarkdown, "invalid pandoc_markdown input: "},
                 {DocumentFormat::Html, "invalid html input: "},
                 {DocumentFormat::Ipynb, "invalid ipynb input: "}};
    for (const auto& c : cases) {
        for (auto to : {DocumentFormat::Json, DocumentFormat::Docx, DocumentFormat::Ipynb}) {
            auto r = convert_document("a\xff", c.from, to);
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().display(),
                      std::string(c.prefix) + "not UTF-8: invalid utf-8 sequence of 1 bytes from index 1");
        }
    }
}

TEST(Dispatch, EveryReadableFormatReads) {
    for (int code = 0; code < kFormatCount; ++code) {
        auto f = static_cast<DocumentFormat>(code);
        if (!can_read(f)) continue;
        // Empty input is a document or the format's own complaint.
        auto r = read_document("", f);
        // A failure is allowed, but only when it starts with "invalid <format> input: ".
        // rfind(prefix, 0) == 0 is a starts-with test.
        if (!r.ok()) {
            EXPECT_EQ(r.error().display().rfind("invalid " + std::string(display_format(f)) + " input: ", 0), 0u)
                << r.error().display();
        }
    }
}

TEST(Dispatch, EveryFormatWrites) {
    for (int code = 0; code < kFormatCount; ++code) {
        auto f = static_cast<DocumentFormat>(code);
        // Writing the empty document with NoMediaLookup must succeed for every format, including
        // the output-only ones.
        auto r = write_document(ast::empty_document(), f, NoMediaLookup{});
        EXPECT_TRUE(r.ok()) << display_format(f) << ": " << r.error().display();
    }
}

TEST(Dispatch, JsonRoundTrip) {
    // This is the smallest valid JSON document. Writing it back gives the same text plus one
    // trailing newline.
    const std::string empty = "{\"pandoc-api-version\":[1,23,1],\"meta\":{},\"blocks\":[]}";
    auto r = convert_document(empty, DocumentFormat::Json, DocumentFormat::Json);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r.value(), empty + "\n");
    // A lone "[" is malformed JSON and must come back as the json reader's own error, not as a
    // UTF-8 or refusal error.
    auto bad = convert_document("[", DocumentFormat::Json, DocumentFormat::Json);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display().rfind("invalid json input: ", 0), 0u);
}

}  // namespace
}  // namespace quillery::src

namespace quillery::src {
namespace {

// Byte formats skip the UTF-8 check, so non-UTF-8 input reaches the reader and fails with that
// reader's message. That message must not mention "not UTF-8".
TEST(Dispatch, ByteFormatsAreNotCheckedForUtf8) {
    for (auto from : {DocumentFormat::Docx, DocumentFormat::Odt, DocumentFormat::Epub, DocumentFormat::Json}) {
        auto r = read_document("\xff\xfe", from);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display().find("not UTF-8"), std::string::npos) << r.error().display();
    }
}

// A format that carries no media of its own still reads through the media path. It gives an empty
// map rather than an error.
TEST(Dispatch, InputsWithoutMediaReaderGetAnEmptyMap) {
    const std::string empty = "{\"pandoc-api-version\":[1,23,1],\"meta\":{},\"blocks\":[]}";
    auto r = read_document_with_media(empty, DocumentFormat::Json);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_TRUE(r.value().media.empty());
    EXPECT_EQ(r.value().document, ast::empty_document());
}

// The media path gives the same refusal and UTF-8 messages as the plain path. A sequence cut off
// by the end of the input uses the "incomplete" wording, not "invalid ... of N bytes".
TEST(Dispatch, FailuresOfTheMediaPathKeepTheirMessages) {
    auto latex = read_document_with_media("x", DocumentFormat::Latex);
    ASSERT_FALSE(latex.ok());
    EXPECT_EQ(latex.error().display(), "cannot read latex: it is an output-only format");
    auto notebook = read_document_with_media("a\xe2\x82", DocumentFormat::Ipynb);
    ASSERT_FALSE(notebook.ok());
    EXPECT_EQ(notebook.error().display(),
              "invalid ipynb input: not UTF-8: incomplete utf-8 byte sequence from index 1");
}

}  // namespace
}  // namespace quillery::src
