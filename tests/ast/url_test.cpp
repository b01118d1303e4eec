/*
 * Checks has_url_scheme and percent_decoded against tables of inputs and the answers they must
 * give.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "ast/url.hpp"

using quillery::ast::has_url_scheme;

// A scheme needs an ASCII letter first, then only letters, digits, '+', '-' or '.' up to the
// colon; nothing is needed after the colon, and a '#' or '/' before it means none.
TEST(HasUrlScheme, Table) {
    const struct {
        const char* url;
        bool scheme;
    } cases[] = {
        {"http://x", true},   {"mailto:a@b", true}, {"urn:isbn:1", true},  {"a+b-c.d:x", true}, {"HTTPS:", true},
        {"x:", true},         {"", false},          {"#id", false},        {"a/b.html", false}, {":x", false},
        {"1a:b", false},      {"+a:b", false},      {"a_b:c", false},      {"a b:c", false},    {"./c:d", false},
        {"ch1.xhtml#a:b", false}, {"\xC3\xA9:x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_url_scheme(c.url), c.scheme) << c.url;
}

TEST(PercentDecoded, Table) {
    using namespace std::literals;
    const struct {
        std::string_view text;
        std::optional<std::string_view> decoded;
    } cases[] = {
        {"a%20b", "a b"},  {"%c3%A9", "\xC3\xA9"}, {"%00", "\0"sv},  {"%25%32%30", "%20"}, {"%%41", "%A"},
        {"x%41%", "xA%"},  {"50%", {}},            {"%2", {}},        {"a%2", {}},          {"%zz", {}},
        {"%FF", {}},       {"%E2%82", {}},         {"plain", {}},     {"", {}},
    };
    // No value comes back when no escape decodes or the decoded bytes are not valid UTF-8; a '%'
    // without two hex digits after it is kept when another escape decodes.
    for (const auto& c : cases) {
        const std::optional<std::string> got = quillery::ast::percent_decoded(c.text);
        ASSERT_EQ(got.has_value(), c.decoded.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.decoded) << c.text;
        }
    }
}
