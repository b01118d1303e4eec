// The tree fuzz_md_write builds from its bytes: every kind of node, read in
// the order the target's inputs (and fuzz/fuzz_md_write_seeds.py) are
// written in, the depth limit and the node budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ast/json.hpp"
#include "fuzz/md_write_tree.hpp"

namespace {

using namespace quillery;

// One table row: a label printed when the row fails, the bytes given to the tree builder, and the
// JSON text of the blocks that the bytes must decode to.
struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string blocks;  // the document's blocks in the JSON form
};

// Builds the tree from the raw bytes, passes what its document() returns through
// document_from_blocks, and writes that as JSON, so each test compares the complete document text
// and not just the blocks.
std::string decoded(const std::vector<uint8_t>& bytes) {
    return ast::write_json(ast::document_from_blocks(fuzz::MdWriteTree(bytes.data(), bytes.size()).document()));
}

// Wraps a blocks array in the same version header and empty meta that write_json puts out, so a
// row only needs to spell out its blocks. For example, document("[]") is the header, the empty
// meta and an empty blocks array.
std::string document(const std::string& blocks) {
    return R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":)" + blocks + "}";
}

// The bytes of 399 rules and then a list of three items: the list is the
// 400th node, the last the budget allows, so it gets no items and nothing
// follows it.
std::vector<uint8_t> over_budget() {
    // The first 399 bytes are each 10, which the comment above reads as one rule apiece, so 399
    // nodes are used up before the list begins.
    std::vector<uint8_t> v(399, 10);
    // These six bytes open the list and would go on to describe its items and a block after it.
    // Because the list takes the last of the 400 nodes, none of those later bytes show up in the
    // expected blocks.
    v.insert(v.end(), {7, 3, 0, 0, 0, 10});
    return v;
}
// Builds the matching JSON by hand, since typing out 399 entries is not practical. Each rule
// carries its own trailing comma, and the empty BulletList is the last element, so the array ends
// with no stray comma.
std::string over_budget_blocks() {
    std::string s = "[";
    // The loop runs exactly 399 times, one rule for each of the 399 bytes of 10 in over_budget.
    for (int i = 0; i < 399; ++i) s += R"({"t":"HorizontalRule"},)";
    return s + R"({"t":"BulletList","c":[]}])";
}

// Each expected tree is what the recursive builder this one replaced made of
// the same bytes.
const Case kCases[] = {
    {"a paragraph of a word and a space",
     {1, 2, 0, 1, 0, 11},
     R"j([{"t":"Para","c":[{"t":"Str","c":"a"},{"t":"Space"}]}])j"},
    {"attributes: identifier, class, sourceCode, then a key before its value",
     {3, 15, 1, 31, 1, 35, 1, 0, 1, 36, 1, 31},
     R"j([{"t":"CodeBlock","c":[["x",["\u0000","sourceCode"],[["a","\""]]],"x"]}])j"},
    {"a nul piece in text",
     {4, 1, 2, 76, 0},
     R"j([{"t":"RawBlock","c":["html","\u0000a"]}])j"},
    {"line block of two lines",
     {2, 2, 1, 13, 2, 0, 1, 31, 12},
     R"j([{"t":"LineBlock","c":[[{"t":"LineBreak"}],[{"t":"Str","c":"x"},{"t":"SoftBreak"}]]}])j"},
    {"ordered list: start, style, delimiter, items",
     {6, 1, 3, 2, 2, 1, 10, 0},
     R"j([{"t":"OrderedList","c":[[9223372036854775806,{"t":"LowerRoman"},{"t":"OneParen"}],[[{"t":"HorizontalRule"}],[]]]}])j"},
    {"ordered list of a negative start",
     {6, 2, 0, 0, 0},
     R"j([{"t":"OrderedList","c":[[-3,{"t":"DefaultStyle"},{"t":"DefaultDelim"}],[]]}])j"},
    {"bullet list, then a block after it",
     {7, 2, 1, 10, 1, 5, 13, 0},
     R"j([{"t":"BulletList","c":[[{"t":"HorizontalRule"}],[{"t":"BlockQuote","c":[{"t":"Plain","c":[]}]}]]}])j"},
    {"definition list: term, definitions",
     {8, 2, 1, 11, 2, 1, 10, 0, 0, 1, 1, 10},
     R"j([{"t":"DefinitionList","c":[[[{"t":"Space"}],[[{"t":"HorizontalRule"}],[]]],[[],[[{"t":"HorizontalRule"}]]]]}])j"},
    {"header levels and content",
     {9, 0, 0, 1, 0, 0, 9, 8, 2, 1, 31, 0},
     R"j([{"t":"Header","c":[-1,["",[],[]],[{"t":"Str","c":""}]]},{"t":"Header","c":[7,["",["x"],[]],[]]}])j"},
    {"table: caption, widths, head, body, foot",
     {11, 0, 1, 10, 3, 129, 4, 255, 1, 1, 0, 1, 15, 1, 10, 1, 1, 1, 0, 3, 31, 0, 1, 1, 0, 2, 0, 0},
     R"j([{"t":"Table","c":[["",[],[]],[null,[{"t":"HorizontalRule"}]],[[{"t":"AlignRight"},{"t":"ColWidth","c":1.0}],[{"t":"AlignLeft"},{"t":"ColWidthDefault"}],[{"t":"AlignDefault"},{"t":"ColWidth","c":-1.0}]],[["",[],[]],[[["",[],[]],[[["",[],[]],{"t":"AlignRight"},2,2,[{"t":"HorizontalRule"}]]]]]],[[["",[],[]],0,[[["",[],[]],[[["",[],[]],{"t":"AlignDefault"},2,9223372036854775807,[]]]]],[[["",[],[]],[[["",[],[]],{"t":"AlignCenter"},1,1,[]]]]]]],[["",[],[]],[]]]}])j"},
    {"table without a body",
     {11, 0, 0, 0, 0, 0, 0},
     R"j([{"t":"Table","c":[["",[],[]],[null,[]],[],[["",[],[]],[]],[],[["",[],[]],[]]]}])j"},
    {"figure with an image",
     {12, 0, 0, 1, 0, 1, 0, 1, 31, 1, 0},
     R"j([{"t":"Figure","c":[["",[],[]],[null,[]],[{"t":"Plain","c":[{"t":"Image","c":[["",[],[]],[{"t":"Str","c":"x"}],["a",""]]}]}]]}])j"},
    {"figure of blocks",
     {12, 1, 1, 31, 0, 0, 2, 10, 10},
     R"j([{"t":"Figure","c":[["x",[],[]],[null,[]],[{"t":"HorizontalRule"},{"t":"HorizontalRule"}]]}])j"},
    {"div and quote",
     {13, 2, 1, 36, 1, 5, 1, 10},
     R"j([{"t":"Div","c":[["",["\""],[]],[{"t":"BlockQuote","c":[{"t":"HorizontalRule"}]}]]}])j"},
    {"plain of marked-up inlines",
     {0, 4, 1, 1, 0, 0, 2, 0, 3, 0, 4, 0},
     R"j([{"t":"Plain","c":[{"t":"Emph","c":[{"t":"Str","c":""}]},{"t":"Underline","c":[]},{"t":"Strong","c":[]},{"t":"Strikeout","c":[]}]}])j"},
    {"more marked-up inlines",
     {0, 4, 5, 0, 6, 0, 7, 0, 8, 1, 1, 11},
     R"j([{"t":"Plain","c":[{"t":"Superscript","c":[]},{"t":"Subscript","c":[]},{"t":"SmallCaps","c":[]},{"t":"Quoted","c":[{"t":"SingleQuote"},[{"t":"Space"}]]}]}])j"},
    {"cite of two citations, then its content",
     {0, 1, 9, 2, 1, 31, 1, 11, 0, 1, 0, 0, 0, 2, 1, 12},
     R"j([{"t":"Plain","c":[{"t":"Cite","c":[[{"citationId":"x","citationPrefix":[{"t":"Space"}],"citationSuffix":[],"citationMode":{"t":"SuppressAuthor"},"citationNoteNum":0,"citationHash":0},{"citationId":"","citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"NormalCitation"},"citationNoteNum":0,"citationHash":0}],[{"t":"SoftBreak"}]]}]}])j"},
    {"code, breaks, math, raw",
     {0, 4, 10, 0, 1, 5, 13, 14, 1, 1, 22, 15, 0, 1, 15},
     R"j([{"t":"Plain","c":[{"t":"Code","c":[["",[],[]],"`"]},{"t":"LineBreak"},{"t":"Math","c":[{"t":"DisplayMath"},"$"]},{"t":"RawInline","c":["latex","<"]}]}])j"},
    {"links: short and long",
     {0, 2, 16, 1, 23, 1, 0, 16, 1, 31, 0, 2, 1, 31, 1, 0, 1, 35, 1, 36},
     R"j([{"t":"Plain","c":[{"t":"Link","c":[["",[],[]],[{"t":"Str","c":"http:"}],["http:",""]]},{"t":"Link","c":[["",["x"],[]],[{"t":"Str","c":"\u0000"}],["\"",""]]}]}])j"},
    {"image, note, span, boxes",
     {0, 4, 17, 0, 0, 1, 0, 0, 18, 1, 10, 19, 1, 1, 31, 0, 20, 1},
     R"j([{"t":"Plain","c":[{"t":"Image","c":[["",[],[]],[],["a",""]]},{"t":"Note","c":[{"t":"HorizontalRule"}]},{"t":"Span","c":[["x",[],[]],[]]},{"t":"Str","c":"☐"}]}])j"},
    {"deep quotes end in plain",
     {5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 0, 1, 31},
     R"j([{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[{"t":"Plain","c":[{"t":"Str","c":"x"}]}]}]}]}]}]}]}]}]}]}]}]}]}]}])j"},
    {"deep emphasis ends in text",
     {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 31},
     R"j([{"t":"Plain","c":[{"t":"Emph","c":[{"t":"Emph","c":[{"t":"Emph","c":[{"t":"Emph","c":[{"t":"Emph","c":[{"t":"Emph","c":[{"t":"Emph","c":[{"t":"Emph","c":[{"t":"Emph","c":[{"t":"Emph","c":[{"t":"Emph","c":[{"t":"Emph","c":[{"t":"Str","c":"a"}]}]}]}]}]}]}]}]}]}]}]}]}]},{"t":"Para","c":[]}])j"},
    {"cell spans",
     {11, 0, 0, 0, 1, 3, 0, 0, 3, 0, 0, 0, 12, 0, 0, 0, 28, 0, 0, 0, 0},
     R"j([{"t":"Table","c":[["",[],[]],[null,[]],[],[["",[],[]],[[["",[],[]],[[["",[],[]],{"t":"AlignLeft"},2,1,[]],[["",[],[]],{"t":"AlignLeft"},1,2,[]],[["",[],[]],{"t":"AlignLeft"},1,9223372036854775807,[]]]]]],[],[["",[],[]],[]]]},{"t":"Plain","c":[]}])j"},
    {"the node budget ends a list and the document", over_budget(), over_budget_blocks()},
};

// Every row goes through EXPECT_EQ rather than ASSERT_EQ, so one run reports every row whose
// decoding differs, each tagged with its name.
TEST(MdWriteTree, DecodesEachKindOfNodeInItsByteOrder) {
    for (const Case& c : kCases) EXPECT_EQ(decoded(c.bytes), document(c.blocks)) << c.name;
}

// An empty byte vector is passed as its data pointer with a size of 0. It must still give a full
// document whose blocks array is empty.
TEST(MdWriteTree, NoBytesMakeNoBlocks) {
    EXPECT_EQ(decoded({}), document("[]"));
}

}  // namespace
