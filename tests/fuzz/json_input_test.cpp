// The JSON-form input of the fuzz targets: the document as the JSON reader
// reads it, and nothing for other bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ast/json.hpp"
#include "fuzz/json_input.hpp"

namespace {

using quillery::fuzz::JsonInput;

JsonInput input(const std::string& s) { return JsonInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(JsonInput, ReadsTheDocument) {
    const std::string text =
        R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Para","c":[{"t":"Str","c":"a"}]}]})";
    const JsonInput in = input(text);
    ASSERT_TRUE(in);
    EXPECT_EQ(quillery::ast::write_json(in.document()), text);
}

TEST(JsonInput, OtherBytesAreNoDocument) {
    EXPECT_FALSE(input("{\"blocks\":"));
    EXPECT_FALSE(input(""));
}

}  // namespace
