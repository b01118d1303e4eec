#include <gtest/gtest.h>

#include <string>

#include "unicode/unicode.hpp"

using namespace quillery::unicode;

TEST(UnicodeProperties, Table) {
    struct Case {
        char32_t c;
        bool alpha, numeric, space, lower, upper, extend, ignorable, format, assigned;
    };
    const Case cases[] = {
        {U'a', 1, 0, 0, 1, 0, 0, 0, 0, 1},
        {U'Z', 1, 0, 0, 0, 1, 0, 0, 0, 1},
        {U'7', 0, 1, 0, 0, 0, 0, 0, 0, 1},
        {U' ', 0, 0, 1, 0, 0, 0, 0, 0, 1},
        {0xA0, 0, 0, 1, 0, 0, 0, 0, 0, 1},      // no-break space
        {0xAD, 0, 0, 0, 0, 0, 0, 1, 1, 1},      // soft hyphen
        {0xE9, 1, 0, 0, 1, 0, 0, 0, 0, 1},      // é
        {0x301, 0, 0, 0, 0, 0, 1, 0, 0, 1},     // combining acute
        {0x200B, 0, 0, 0, 0, 0, 0, 1, 1, 1},    // zero width space
        {0x200C, 0, 0, 0, 0, 0, 1, 1, 1, 1},    // ZWNJ
        {0x2167, 1, 1, 0, 0, 1, 0, 0, 0, 1},    // roman numeral eight (Nl)
        {0xBD, 0, 1, 0, 0, 0, 0, 0, 0, 1},      // ½ (No)
        {0x3000, 0, 0, 1, 0, 0, 0, 0, 0, 1},    // ideographic space
        {0xFEFF, 0, 0, 0, 0, 0, 0, 1, 1, 1},    // BOM
        {0x378, 0, 0, 0, 0, 0, 0, 0, 0, 0},     // unassigned
        {0x1F600, 0, 0, 0, 0, 0, 0, 0, 0, 1},   // emoji
        {0xE0001, 0, 0, 0, 0, 0, 0, 1, 1, 1},   // language tag
        {0x10FFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // noncharacter
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<uint32_t>(k.c));
        EXPECT_EQ(is_alphabetic(k.c), k.alpha);
        EXPECT_EQ(is_numeric(k.c), k.numeric);
        EXPECT_EQ(is_white_space(k.c), k.space);
        EXPECT_EQ(is_lowercase(k.c), k.lower);
        EXPECT_EQ(is_uppercase(k.c), k.upper);
        EXPECT_EQ(is_grapheme_extend(k.c), k.extend);
        EXPECT_EQ(is_default_ignorable(k.c), k.ignorable);
        EXPECT_EQ(is_format(k.c), k.format);
        EXPECT_EQ(is_assigned(k.c), k.assigned);
    }
}

TEST(UnicodeCategory, Values) {
    EXPECT_EQ(general_category(U'!'), Category::Po);
    EXPECT_EQ(general_category(U'$'), Category::Sc);
    EXPECT_EQ(general_category(0x378), Category::Cn);
    EXPECT_EQ(general_category(0x110000), Category::Cn);
    EXPECT_TRUE(is_punctuation(0x2014));  // em dash
    EXPECT_TRUE(is_symbol(U'+'));
}

TEST(UnicodeLower, FullMapping) {
    EXPECT_EQ(to_lower("ABC xyz"), "abc xyz");
    EXPECT_EQ(to_lower("\xC3\x89t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");  // Été
    EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");                      // İ -> i + combining dot
    EXPECT_EQ(to_lower("\xCE\xA3"), "\xCF\x83");                       // Σ -> σ (no final-sigma rule)
    EXPECT_EQ(to_lower("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");       // Deseret
}

TEST(Utf8, Validation) {
    struct Case {
        std::string bytes;
        size_t offset;
        size_t len;
    };
    const size_t ok = std::string::npos;
    const Case cases[] = {
        {"plain", ok, 0},
        {"\xC3\xA9", ok, 0},
        {"a\xFF", 1, 1},
        {"a\xC3", 1, 0},               // truncated
        {"\xC0\xAF", 0, 1},            // overlong
        {"\xED\xA0\x80", 0, 1},        // surrogate
        {"\xF4\x90\x80\x80", 0, 1},    // past U+10FFFF
        {"\xE2\x82", 0, 0},            // truncated three-byte
        {"\xE2\x82x", 0, 2},
        {std::string("\0a", 2), ok, 0},
    };
    for (const Case& k : cases) {
        size_t len = 99;
        EXPECT_EQ(utf8_error_offset(k.bytes, &len), k.offset) << k.bytes;
        if (k.offset != ok) {
            EXPECT_EQ(len, k.len) << k.bytes;
        }
        EXPECT_EQ(is_valid_utf8(k.bytes), k.offset == ok);
    }
}

TEST(Utf8, RoundTrip) {
    for (char32_t c : {U'a', char32_t(0x7FF), char32_t(0x800), char32_t(0xFFFF), char32_t(0x10000), char32_t(0x10FFFF)}) {
        std::string s;
        append_utf8(s, c);
        size_t i = 0;
        EXPECT_EQ(decode_utf8(s, i), c);
        EXPECT_EQ(i, s.size());
    }
}

// A scan that looks at every byte must not find characters inside others:
// the last two bytes of U+2020 (E2 80 A0), read as a character of their
// own, would be U+0020, a space.
TEST(Utf8, ContinuationByteStartsNoCharacter) {
    const std::string s = "\xE2\x80\xA0\xF0\x9F\x98\x80";
    for (size_t at : {1u, 2u, 4u, 5u, 6u}) {
        size_t i = at;
        EXPECT_EQ(decode_utf8(s, i), char32_t(0xFFFD)) << at;
        EXPECT_EQ(i, at + 1) << at;
    }
    size_t i = 0;
    EXPECT_EQ(decode_utf8(s, i), char32_t(0x2020));
    EXPECT_EQ(decode_utf8(s, i), char32_t(0x1F600));
    EXPECT_EQ(i, s.size());
}

// Writers take a lowercased text as its own lowercase (an identifier made
// of lowercase mappings is its own key): the mapping must be idempotent.
TEST(UnicodeLower, Idempotent) {
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string once;
        append_lower(once, c);
        ASSERT_EQ(to_lower(once), once) << std::hex << static_cast<uint32_t>(c);
    }
}
