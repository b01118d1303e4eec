/*
 * Tests decoding of data: URIs and the media lookups that writers use to fetch image bytes.
 * MediaMapLookup answers from a media map. DataUriThenLookup first tries a name as a data: URI and
 * otherwise asks the lookup it wraps. NoMediaLookup answers nothing.
 */
#include "src/resources.hpp"

#include <gtest/gtest.h>

namespace quillery::src {
namespace {

struct UriCase {
    std::string name;
    // nullopt when the name must be rejected.
    std::optional<std::string> bytes;
};

class DecodeDataUri : public ::testing::TestWithParam<UriCase> {};

TEST_P(DecodeDataUri, Decodes) { EXPECT_EQ(decode_data_uri(GetParam().name), GetParam().bytes); }

// The "data:" prefix is case-sensitive, and the header ends at the first comma. Base64 applies
// only when the last ";" part of the header is "base64" in any case; otherwise the payload is
// percent-decoded and "+" is kept. Base64 skips space, TAB, CR, LF and form feed, accepts missing
// padding, ignores anything after the padding and drops a lone final character. A bad or cut-off
// "%" escape rejects the whole URI.
INSTANTIATE_TEST_SUITE_P(
    Uris, DecodeDataUri,
    ::testing::Values(
        UriCase{"data:,Hello%2C%20World", "Hello, World"},
        UriCase{"data:text/plain;base64,SGVsbG8=", "Hello"},
        UriCase{"data:;BASE64,SGVsbG8", "Hello"},
        UriCase{"data:image/png;base64,iVBORw0K\r\nGgo=", std::string("\x89PNG\r\n\x1a\n", 8)},
        UriCase{"data:;base64,SGVs\tbG8g\fV29y bGQ=", "Hello World"},
        UriCase{"data:;base64,SGVs\vbG8=", std::nullopt},  // vertical tab is not skipped
        UriCase{"data:text/plain;charset=utf-8;base64,QQ==", "A"},
        UriCase{"data:text/plain;base64;charset=utf-8,QQ==", "QQ=="},
        UriCase{"data:;base64,QQ==garbage!", "A"},
        UriCase{"data:;base64,Q!Q=", std::nullopt},
        UriCase{"data:;base64,Q", ""},
        UriCase{"data:;base64,", ""},
        UriCase{"data:,", ""},
        UriCase{"data:,100%", std::nullopt},
        UriCase{"data:,%4", std::nullopt},
        UriCase{"data:,%zz", std::nullopt},
        UriCase{"data:,%4A%4a", "JJ"},
        UriCase{"data:,a+b", "a+b"},
        UriCase{"data:,caf\xc3\xa9", "caf\xc3\xa9"},
        UriCase{"data:,a,b", "a,b"},
        UriCase{"data:;base6,QQ", "QQ"},
        UriCase{"data:;base64x,QQ", "QQ"},
        UriCase{"DATA:,x", std::nullopt},
        UriCase{"data", std::nullopt},
        UriCase{"data:x", std::nullopt},
        UriCase{"", std::nullopt},
        UriCase{"media/image1.png", std::nullopt}));

TEST(DecodeDataUri, HeaderWithoutSemicolonNamedBase64) {
    // The last ";" piece of "base64" is the whole header, so it decodes.
    EXPECT_EQ(decode_data_uri("data:base64,QQ=="), std::optional<std::string>("A"));
}

// The 64 alphabet characters form 16 groups of four, which give 48 bytes. Re-encoding each three
// bytes as four six-bit indices must give the alphabet back, so each of the 64 values decodes to
// its own digit.
TEST(DecodeDataUri, LongBase64RoundsThroughEveryAlphabetValue) {
    std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto got = decode_data_uri("data:;base64," + alphabet);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 48u);
    // Re-encode and compare.
    std::string back;
    for (size_t i = 0; i < got->size(); i += 3) {
        uint32_t v = (uint32_t(uint8_t((*got)[i])) << 16) | (uint32_t(uint8_t((*got)[i + 1])) << 8) |
                     uint8_t((*got)[i + 2]);
        // s takes the values 18, 12, 6 and 0, so the six-bit digits are read from high to low.
        for (int s = 18; s >= 0; s -= 6) back.push_back(alphabet[(v >> s) & 63]);
    }
    EXPECT_EQ(back, alphabet);
}

TEST(Lookups, MapThenDataUri) {
    ast::MediaMap media;
    media.emplace("media/image1.png", std::string("\x89PNG", 4));
    MediaMapLookup in_map(media);
    DataUriThenLookup lookup(in_map);
    EXPECT_EQ(lookup("media/image1.png"), std::optional<std::string>(std::string("\x89PNG", 4)));
    // The map lookup is exact and case-sensitive.
    EXPECT_EQ(lookup("Media/image1.png"), std::nullopt);
    EXPECT_EQ(lookup("data:,x"), std::optional<std::string>("x"));
    // A malformed data: URI is asked of the map under its whole name.
    media.emplace("data:x", "kept");
    EXPECT_EQ(lookup("data:x"), std::optional<std::string>("kept"));
    // "%zz" is malformed and the name is not in the map, so neither source answers.
    EXPECT_EQ(lookup("data:,%zz"), std::nullopt);
    // Each answer is a fresh copy.
    auto a = lookup("media/image1.png");
    a->push_back('!');
    EXPECT_EQ(lookup("media/image1.png")->size(), 4u);
    NoMediaLookup none;
    EXPECT_EQ(none("media/image1.png"), std::nullopt);
    // DataUriThenLookup still decodes data: URIs when the lookup it wraps answers nothing.
    EXPECT_EQ(DataUriThenLookup(none)("data:,ok"), std::optional<std::string>("ok"));
}

}  // namespace
}  // namespace quillery::src
