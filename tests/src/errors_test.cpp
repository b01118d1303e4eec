/*
 * Tests the error helpers. describe_utf8_error names the first faulty byte run and its index.
 * ConvertError builds the two message shapes users see. decode_text_input checks text without
 * altering it. to_invalid wraps any type that has a display() method into an invalid-input error
 * for a given format.
 */
#include "src/errors.hpp"

#include <gtest/gtest.h>

namespace quillery::src {
namespace {

// One row per case: the input bytes and the expected description, or nullopt when the bytes are
// valid UTF-8.
struct Utf8Case {
    std::string bytes;
    std::optional<std::string> description;
};

class DescribeUtf8Error : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(DescribeUtf8Error, ReportsWhereAndHowLong) {
    EXPECT_EQ(describe_utf8_error(GetParam().bytes), GetParam().description);
}

// In "of N bytes", N counts the bytes taken before the fault. For example, "\xe2\x82x" reports 2
// because the lead byte and one continuation byte are consumed before 'x' breaks the sequence.
// Overlong forms, surrogates and values above the top code point are rejected at their first byte,
// so they report 1. The "incomplete" wording appears only when the input ends in the middle of a
// sequence.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DescribeUtf8Error,
    ::testing::Values(
        Utf8Case{"", std::nullopt}, Utf8Case{"plain ascii", std::nullopt},
        Utf8Case{"\xe2\x82\xac \xf0\x9f\x98\x80", std::nullopt},
        Utf8Case{"a\xff", "invalid utf-8 sequence of 1 bytes from index 1"},
        Utf8Case{"a\xe2\x82", "incomplete utf-8 byte sequence from index 1"},
        Utf8Case{"\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
        Utf8Case{"ab\xf0\x9f\x98x", "invalid utf-8 sequence of 3 bytes from index 2"},
        Utf8Case{"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
        Utf8Case{"\xe0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
        Utf8Case{"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
        Utf8Case{"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
        Utf8Case{"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"\xf0", "incomplete utf-8 byte sequence from index 0"}));

TEST(ConvertErrorDisplay, Texts) {
    EXPECT_EQ(ConvertError::output_only(DocumentFormat::Latex).display(),
              "cannot read latex: it is an output-only format");
    EXPECT_EQ(ConvertError::invalid(DocumentFormat::CommonMark, "boom").display(), "invalid markdown input: boom");
    EXPECT_EQ(ConvertError::invalid(DocumentFormat::Docx, "missing required part: word/document.xml").display(),
              "invalid docx input: missing required part: word/document.xml");
}

// The reason is nested after "not UTF-8: ". On success the value holds the input bytes unchanged.
TEST(DecodeTextInput, ChecksWithoutChanging) {
    std::string bytes = "a\xe2\x82";
    auto bad = decode_text_input(bytes, DocumentFormat::Gfm);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), "invalid gfm input: not UTF-8: incomplete utf-8 byte sequence from index 1");
    auto good = decode_text_input("h\xc3\xa9", DocumentFormat::Html);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), "h\xc3\xa9");
}

// to_invalid accepts any type with a display() method; this one returns fixed text.
struct OwnError {
    std::string display() const { return "nests too deep"; }
};

// The format's display name goes in the prefix, and the error's own display text follows
// unchanged.
TEST(ToInvalid, TakesTheDisplayText) {
    EXPECT_EQ(to_invalid(OwnError{}, DocumentFormat::Html).display(), "invalid html input: nests too deep");
}

}  // namespace
}  // namespace quillery::src
