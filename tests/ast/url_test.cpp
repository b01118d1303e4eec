#include <gtest/gtest.h>

#include "ast/url.hpp"

using quillery::ast::has_url_scheme;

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
