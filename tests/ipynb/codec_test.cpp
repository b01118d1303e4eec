// The notebook code's small routines: base64, SHA-1 hex and the notebook
// number text and JSON layouts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ast/base64.hpp"
#include "ipynb/json_value.hpp"
#include "ipynb/sha1.hpp"

namespace quillery::ipynb {
namespace {

// A nullopt bytes value means the decoder must reject the text rather than return partial output.
struct DecodeCase {
    std::string text;
    std::optional<std::string> bytes;
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

// Comparing the optionals checks both the accept/reject outcome and the exact decoded bytes.
TEST_P(Base64Decode, Decodes) { EXPECT_EQ(ast::base64_decode(GetParam().text), GetParam().bytes); }

// Cases show that missing padding is accepted ("aGk" gives "hi") and that tab, LF, FF, CR and
// space are skipped anywhere. Decoding stops at the first '=', so "aGk=zzzz" still gives "hi" and
// "=YQ" gives nothing. A single leftover character such as "Y" yields no byte. Characters outside
// the standard alphabet, including '-', '_' and '*', make the whole result nullopt.
INSTANTIATE_TEST_SUITE_P(Texts, Base64Decode,
                         ::testing::Values(DecodeCase{"aGk=", "hi"}, DecodeCase{"aGk", "hi"}, DecodeCase{"aG k=", "hi"},
                                           DecodeCase{"aGk=zzzz", "hi"}, DecodeCase{"aGk*", std::nullopt},
                                           DecodeCase{"", ""}, DecodeCase{"YQ", "a"}, DecodeCase{"Y", ""},
                                           DecodeCase{"=YQ", ""}, DecodeCase{" \t\r\n\f", ""},
                                           DecodeCase{"a-_b", std::nullopt}, DecodeCase{"aGVs\nbG8=", "hello"},
                                           DecodeCase{"/+/+", "\xff\xef\xfe"},
                                           // Only tab, LF, FF, CR and space are skipped.
                                           DecodeCase{"aG\vk=", std::nullopt}));

TEST(Base64, Encodes) {
    // Worked padding: "hi" is 16 bits, which makes three 6-bit digits plus one '='. "a" is 8 bits,
    // which makes two digits plus "==". "abc" fills exactly four digits, so it gets no padding.
    EXPECT_EQ(ast::base64_encode("hi"), "aGk=");
    EXPECT_EQ(ast::base64_encode("a"), "YQ==");
    EXPECT_EQ(ast::base64_encode(""), "");
    EXPECT_EQ(ast::base64_encode("abc"), "YWJj");
    std::string all;
    // Every byte value 0 to 255 appears once, so the round trip below covers high bytes and NUL
    // too.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(ast::base64_decode(ast::base64_encode(all)), all);
    // These inputs are chosen so that the encoded output uses the '+' and '/' digits.
    EXPECT_EQ(ast::base64_encode("\xfb\xff"), "+/8=");
    EXPECT_EQ(ast::base64_encode("\xff\xff\xfe"), "///+");
    EXPECT_EQ(ast::base64_encode("hello"), "aGVsbG8=");
}

TEST(Base64, EncodeIntoAppendsToTheText) {
    // Writers append an image's bytes after "data:<type>;base64,".
    std::string out = "data:,";
    ast::base64_encode_into(out, "hi");
    EXPECT_EQ(out, "data:,aGk=");
    // The second call writes after the first call's padding, so output accumulates and is never
    // replaced.
    ast::base64_encode_into(out, "abc");
    EXPECT_EQ(out, "data:,aGk=YWJj");
}

TEST(Sha1, KnownDigests) {
    EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes: the length no longer fits the first padding block.
    EXPECT_EQ(sha1_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million bytes runs the compression over many 64-byte blocks.
    EXPECT_EQ(sha1_hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // The input is a notebook cell's compact JSON text.
    EXPECT_EQ(sha1_hex(R"({"cell_type":"markdown","metadata":{},"source":["Hello"]})"),
              "e9c54e8cf55b4e0f5201f9b0fd93309b1cea75d5");
}

// This round-trips a JSON number through parse_json and append_number_text, so each assertion
// checks the reformatted spelling of the parsed text.
std::string number_text(std::string_view json) {
    auto v = detail::parse_json(json);
    EXPECT_TRUE(v.ok());
    std::string out;
    detail::append_number_text(out, v.value().number);
    return out;
}

TEST(NumberText, ShortestFormsWithoutPlusSigns) {
    // Integers keep every digit up to the unsigned and signed 64-bit extremes, without gaining a
    // ".0". Parsed decimals keep a ".0" ("2.0", "100.0"). Exponents are lowercased and lose '+'
    // ("1E+20" becomes "1e20"). The switch to exponent form happens below 0.00001 and from 1e16
    // upward. "-0.0" keeps its sign.
    EXPECT_EQ(number_text("4"), "4");
    EXPECT_EQ(number_text("-1"), "-1");
    EXPECT_EQ(number_text("18446744073709551615"), "18446744073709551615");
    EXPECT_EQ(number_text("-9223372036854775808"), "-9223372036854775808");
    EXPECT_EQ(number_text("2.0"), "2.0");
    EXPECT_EQ(number_text("0.5"), "0.5");
    EXPECT_EQ(number_text("100.0"), "100.0");
    EXPECT_EQ(number_text("0.00001"), "0.00001");
    EXPECT_EQ(number_text("1e-6"), "1e-6");
    EXPECT_EQ(number_text("1.5e-7"), "1.5e-7");
    EXPECT_EQ(number_text("1e16"), "1e16");
    EXPECT_EQ(number_text("1E+20"), "1e20");
    EXPECT_EQ(number_text("9999999999999998.0"), "9999999999999998.0");
    EXPECT_EQ(number_text("0.0"), "0.0");
    EXPECT_EQ(number_text("-0.0"), "-0.0");
    EXPECT_EQ(number_text("1.7976931348623157e308"), "1.7976931348623157e308");
}

TEST(JsonLayout, MembersSortedLastDuplicateWins) {
    // Key "b" appears twice, and the later object replaces the earlier array.
    auto v = detail::parse_json(R"({"b": [1, {}, []], "a": "x\u0001\t/é", "b": {"z": null, "y": true}})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(detail::compact_text(v.value()), "{\"a\":\"x\\u0001\\t/é\",\"b\":{\"y\":true,\"z\":null}}");
    std::string pretty;
    // Pretty layout indents two spaces per level and puts ": " between key and value. The final
    // argument is the starting depth.
    detail::append_pretty(pretty, v.value(), 0);
    EXPECT_EQ(pretty, "{\n  \"a\": \"x\\u0001\\t/é\",\n  \"b\": {\n    \"y\": true,\n    \"z\": null\n  }\n}");
}

}  // namespace
}  // namespace quillery::ipynb
