// Paragraph filling where a note label and marker-like words meet the width.
#include <gtest/gtest.h>

#include <string>

#include "ast/json.hpp"
#include "text/plain.hpp"

namespace {

// Wraps the block JSON in a document with empty meta, reads it, and writes plain text at the given
// column count with soft breaks not kept. A failed read is reported with the JSON and gives an
// empty string, so the comparison fails instead of reading an empty result.
std::string filled(const std::string& blocks, uint64_t columns) {
    const std::string json = R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[)" + blocks + "]}";
    auto doc = quillery::ast::read_json(json);
    EXPECT_TRUE(doc) << json;
    if (!doc) return {};
    return quillery::text::write_plain(doc.value().blocks, columns, false);
}

// "a b c" as Str inlines with a Space between words.
std::string words_para(const std::string& text) {
    std::string inl;
    size_t start = 0;
    // Each word is pasted into the JSON as it stands, so a word must not hold a quote or
    // backslash. The last find returns npos, substr takes the rest of the text, and the condition
    // then ends the loop; the increment's npos + 1 wraps to zero but is never used.
    for (size_t end = 0; end != std::string::npos; start = end + 1) {
        end = text.find(' ', start);
        if (!inl.empty()) inl += R"(,{"t":"Space"},)";
        inl += R"({"t":"Str","c":")" + text.substr(start, end - start) + R"("})";
    }
    return R"({"t":"Para","c":[)" + inl + "]}";
}

TEST(PlainFill, NoteLabelShortensOnlyTheFirstParagraph) {
    const std::string note = R"({"t":"Note","c":[)" + words_para("aaaa bbbb cccc dddd") + "," +
                             words_para("eeee ffff gggg hhhh") + "]}";
    // The label "[1] " takes four columns from the first line only: "aaaa bbbb cccc dddd" needs 19
    // + 4 = 23 > 20, so dddd moves down, while the second paragraph's 19 characters fit in 20.
    EXPECT_EQ(filled(R"({"t":"Para","c":[{"t":"Str","c":"x"},)" + note + "]}", 20),
              "x[1]\n\n[1] aaaa bbbb cccc\ndddd\n\neeee ffff gggg hhhh\n");
}

TEST(PlainFill, MarkerLikeWordsTakeTheWordBeforeThem) {
    // At 7, "ab cd 1)" is 8 wide, and the marker-like "1)" may not start a line, so "cd" moves
    // down with it.
    EXPECT_EQ(filled(words_para("ab cd 1) xyz"), 7), "ab\ncd 1)\nxyz\n");
    EXPECT_EQ(filled(words_para("ab cd * xyz"), 6), "ab\ncd *\nxyz\n");
    EXPECT_EQ(filled(words_para("ab cd > xyz"), 6), "ab\ncd >\nxyz\n");
    EXPECT_EQ(filled(words_para("ab cd + xyz"), 6), "ab\ncd +\nxyz\n");
    // "1.)" is not marker-like, so it starts the next line and "ab cd" stays together.
    EXPECT_EQ(filled(words_para("ab cd 1.) xyz"), 7), "ab cd\n1.) xyz\n");
}

}  // namespace
