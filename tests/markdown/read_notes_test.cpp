// Notes of the `markdown` dialect whose blocks are shared: every conversion
// gives back all it took. Run in the sanitizer build (leak detection on),
// a case whose notes keep one another alive fails at exit.
#include <gtest/gtest.h>

#include <string>

#include "ast/json.hpp"
#include "markdown/read/read.hpp"

namespace md = quillery::markdown;
namespace ast = quillery::ast;

namespace {

struct NoteCase {
    const char* name;
    const char* text;
    const char* json;  // the blocks
};

class SharedNoteBlocks : public ::testing::TestWithParam<NoteCase> {};

// Inline notes inside inline notes in pieces the reader reads again on
// their own (after an HTML line, inside a div, in a table row read again
// from its line, in quote lines that continue a paragraph, in such a piece
// inside a note of the document): the note around an inline note shares
// the inner one's blocks.
TEST_P(SharedNoteBlocks, ReadWholeAndGivenBack) {
    const NoteCase& c = GetParam();
    auto doc = md::read_pandoc_markdown(c.text);
    ASSERT_TRUE(doc) << c.name;
    const std::string json = ast::write_json(doc.value());
    EXPECT_EQ(json, std::string(R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":)") + c.json + "}") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    PiecesReadAgain, SharedNoteBlocks,
    ::testing::Values(
        NoteCase{"after_html_line", "<v>\n^[^[]]",
                 R"([{"t":"Para","c":[{"t":"RawInline","c":["html","<v>"]},{"t":"SoftBreak"},)"
                 R"({"t":"Note","c":[{"t":"Para","c":[{"t":"Note","c":[{"t":"Para","c":[]}]}]}]}]}])"},
        NoteCase{"in_div", "<div>\n^[a ^[b ^[c]]]\n</div>",
                 R"([{"t":"Div","c":[["",[],[]],[{"t":"Para","c":[{"t":"Note","c":[{"t":"Para","c":[{"t":"Str","c":"a"},)"
                 R"({"t":"Space"},{"t":"Note","c":[{"t":"Para","c":[{"t":"Str","c":"b"},{"t":"Space"},{"t":"Note","c":[)"
                 R"({"t":"Para","c":[{"t":"Str","c":"c"}]}]}]}]}]}]}]}]]}])"},
        NoteCase{"table_row_read_again", "| ^[a ^[b]] `c` |\n|---|\n",
                 R"([{"t":"Table","c":[["",[],[]],[null,[]],[[{"t":"AlignDefault"},{"t":"ColWidthDefault"}]],)"
                 R"([["",[],[]],[[["",[],[]],[[["",[],[]],{"t":"AlignDefault"},1,1,[{"t":"Plain","c":[{"t":"Note","c":[)"
                 R"({"t":"Para","c":[{"t":"Str","c":"a"},{"t":"Space"},{"t":"Note","c":[{"t":"Para","c":[{"t":"Str","c":"b"}]}]}]}]},)"
                 R"({"t":"Space"},{"t":"Code","c":[["",[],[]],"c"]}]}]]]]]],[[["",[],[]],0,[],[]]],[["",[],[]],[]]]}])"},
        NoteCase{"quote_lines_joined", "a\n> ^[b ^[c]]",
                 R"([{"t":"Para","c":[{"t":"Str","c":"a"},{"t":"SoftBreak"},{"t":"Str","c":">"},{"t":"Space"},)"
                 R"({"t":"Note","c":[{"t":"Para","c":[{"t":"Str","c":"b"},{"t":"Space"},{"t":"Note","c":[)"
                 R"({"t":"Para","c":[{"t":"Str","c":"c"}]}]}]}]}]}])"},
        NoteCase{"inside_a_document_note", "x[^d]\n\n[^d]: <div>\n    ^[a ^[b [^e]]]\n\n[^e]: E\n",
                 R"([{"t":"Para","c":[{"t":"Str","c":"x"},{"t":"Note","c":[{"t":"Div","c":[["",[],[]],[{"t":"Para","c":[)"
                 R"({"t":"Note","c":[{"t":"Para","c":[{"t":"Str","c":"a"},{"t":"Space"},{"t":"Note","c":[{"t":"Para","c":[)"
                 R"({"t":"Str","c":"b"},{"t":"Space"},{"t":"Note","c":[{"t":"Para","c":[{"t":"Str","c":"E"}]}]}]}]}]}]}]}]]}]}]}])"}),
    [](const ::testing::TestParamInfo<NoteCase>& info) { return std::string(info.param.name); });

}  // namespace
