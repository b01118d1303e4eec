// TeX math to inlines: successes, spacing, scripts, commands and failures.
#include <gtest/gtest.h>

#include <string>

#include "ast/math.hpp"

namespace {

using namespace quillery::ast;

// A compact form of the result: Str as its text in quotes, containers as
// Name[...], items separated by commas.
std::string show(const Inlines& xs);

// Anything other than the five kinds shown prints as ?, so an unexpected inline fails the
// comparison.
std::string show_one(const Inline& x) {
    if (const auto* s = x.get_if<Str>()) return "\"" + s->text + "\"";
    if (const auto* e = x.get_if<Emph>()) return "Emph[" + show(e->content) + "]";
    if (const auto* e = x.get_if<Strong>()) return "Strong[" + show(e->content) + "]";
    if (const auto* e = x.get_if<Superscript>()) return "Sup[" + show(e->content) + "]";
    if (const auto* e = x.get_if<Subscript>()) return "Sub[" + show(e->content) + "]";
    return "?";
}

std::string show(const Inlines& xs) {
    std::string s;
    for (size_t i = 0; i < xs.size(); ++i) {
        if (i) s += ",";
        s += show_one(xs[i]);
    }
    return s;
}

struct Case {
    const char* tex;
    const char* expected;
};

// Spaces used around operators, relations and after punctuation.
#define BIN "\"\u2005\""
#define REL "\"\u2004\""
#define PUN "\"\u2006\""
#define MINUS "\"\u2212\""

// Letters become Emph and each digit is its own Str. Operators and relations get spacing Strs on
// both sides, but a leading minus or one after = gets none. An accent combines with each letter it
// covers. Tab and line feed vanish, while a carriage return is kept as text.
const Case successes[] = {
    {"x", "Emph[\"x\"]"},
    {"12", "\"1\",\"2\""},
    {"a+b", "Emph[\"a\"]," BIN ",\"+\"," BIN ",Emph[\"b\"]"},
    {"-x", MINUS ",Emph[\"x\"]"},
    {"a=-b", "Emph[\"a\"]," REL ",\"=\"," REL "," MINUS ",Emph[\"b\"]"},
    {"- -x", MINUS "," BIN "," MINUS "," BIN ",Emph[\"x\"]"},
    {"a,b", "Emph[\"a\"],\",\"," PUN ",Emph[\"b\"]"},
    {"x^2", "Emph[\"x\"],Sup[\"2\"]"},
    {"x_i^2", "Emph[\"x\"],Sub[Emph[\"i\"]],Sup[\"2\"]"},
    {"x^{-1}", "Emph[\"x\"],Sup[" MINUS ",\"1\"]"},
    {"\\sum_i^n", "\"\u2211\",Sub[Emph[\"i\"]],Sup[Emph[\"n\"]]"},
    {"\\sum_{i}", "\"\u2211\",Sub[Emph[\"i\"]]"},
    {"\\alpha", "Emph[\"\u03B1\"]"},
    {"\\Gamma", "Emph[\"\u0393\"]"},
    {"\\hbar", "\"\u210F\""},
    {"\\aleph", "Emph[\"\u2135\"]"},
    {"\\pm x", BIN ",\"\u00B1\"," BIN ",Emph[\"x\"]"},
    {"a \\leq b", "Emph[\"a\"]," REL ",\"\u2264\"," REL ",Emph[\"b\"]"},
    {"\\hat{x}", "Emph[\"x\u0302\"]"},
    {"\\hat{1}", "\"1\u0302\""},
    {"\\vec{AB}", "Emph[\"A\u20D7B\u20D7\"]"},
    {"\\mathbb{R}", "\"\u211D\""},
    {"\\mathbb{}", "\"\""},
    {"\\mathbb{a}", "\"\U0001D552\""},
    {"\\mathcal{e}", "\"\u212F\""},
    {"\\mathcal{A}", "\"\U0001D49C\""},
    {"\\mathbf{v}", "Strong[\"v\"]"},
    {"\\mathit{ab}", "Emph[\"ab\"]"},
    {"\\text{a \\b}", "\"a \\b\""},
    {"\\left( x \\right)", "\"(\",Emph[\"x\"],\")\""},
    {"\\left\\langle x\\right.", "\"\u27E8\",Emph[\"x\"],\".\""},
    {"\\left\\{ x", "\"{\",Emph[\"x\"]"},
    {"{}", ""},
    {"a\\,b", "Emph[\"a\"],\" \",Emph[\"b\"]"},
    {"\\%", "\"%\""},
    {"a\rb", "Emph[\"a\"],\"\r\",Emph[\"b\"]"},
    {"a\t\nb", "Emph[\"a\"],Emph[\"b\"]"},
    {"\u00E9", "Emph[\"\u00E9\"]"},
    {"\u00AA", "Emph[\"\u00AA\"]"},
    {"a/b", "Emph[\"a\"],\"/\",Emph[\"b\"]"},
    {"x ^ 2", "Emph[\"x\"],Sup[\"2\"]"},
};

class MathSuccess : public testing::TestWithParam<Case> {};

TEST_P(MathSuccess, Converts) {
    const auto result = tex_math_to_inlines(GetParam().tex);
    ASSERT_TRUE(result.has_value()) << GetParam().tex;
    EXPECT_EQ(show(*result), GetParam().expected) << GetParam().tex;
}

INSTANTIATE_TEST_SUITE_P(Table, MathSuccess, testing::ValuesIn(successes));

// Empty or blank input, dangling or doubled scripts, unbalanced braces, unsupported commands and a
// lone \xFF byte all fail. A large operator fails when either of two scripts is braced, though one
// braced script on its own passes.
const char* failures[] = {
    "", "  \t\n", "^2", "_2", "x^", "x_", "x^2^3", "x_1_2", "}", "$", "&", "{x",
    "\\sum_{i}^n", "\\sum_i^{n}", "\\int^{a}_b", "\\prod_{i}^{n}",
    "\\frac{a}{b}", "\\sqrt{2}", "\\sin x", "\\quad", "\\\\", "\\|", "\\:", "\\",
    "\\hat x", "\\hat{}", "\\hat{x", "\\mathbb{1}", "\\mathbb{R R}", "\\mathcal{1}",
    "\\left", "\\left\\|", "\\text x", "\\unknown", "\xFF",
};

class MathFailure : public testing::TestWithParam<const char*> {};

TEST_P(MathFailure, Fails) { EXPECT_FALSE(tex_math_to_inlines(GetParam()).has_value()) << GetParam(); }

INSTANTIATE_TEST_SUITE_P(Table, MathFailure, testing::ValuesIn(failures));

// Unlike large operators, ordinary symbols accept both scripts braced.
TEST(Math, NonLargeOperatorsTakeBracedScripts) {
    EXPECT_TRUE(tex_math_to_inlines("x_{i}^{n}").has_value());
    EXPECT_TRUE(tex_math_to_inlines("\\alpha_{i}^{n}").has_value());
}

std::string nested(int groups, const std::string& core) {
    return std::string(groups, '{') + core + std::string(groups, '}');
}

// 199 nested groups parse but 200 do not; nesting 100000 deep, or through 100000 chained braced
// scripts, must return no value rather than crash.
TEST(Math, NestingLimit) {
    EXPECT_TRUE(tex_math_to_inlines(nested(199, "x")).has_value());
    EXPECT_FALSE(tex_math_to_inlines(nested(200, "x")).has_value());
    EXPECT_FALSE(tex_math_to_inlines(nested(100000, "x")).has_value());
    std::string scripts = "x";
    for (int i = 0; i < 100000; ++i) scripts += "^{x";
    EXPECT_FALSE(tex_math_to_inlines(scripts).has_value());
}

TEST(Math, LongSourceIsLinear) {
    std::string src;
    for (int i = 0; i < 200000; ++i) src += "a+\\alpha_i ";
    const auto result = tex_math_to_inlines(src);
    ASSERT_TRUE(result.has_value());
    // Each repeat gives six inlines: a, the space on each side of +, the + itself, α and its
    // subscript; the trailing space adds none.
    EXPECT_EQ(result->size(), 200000u * 6);
}

}  // namespace
