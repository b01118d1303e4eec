/*
 * Checks that highlight_language_name maps names and aliases to one language regardless of case,
 * and that unknown names give an empty name. It also checks that highlighting in an unknown
 * language returns the line as one normal token and leaves the state as it was.
 */
#include "html/highlight.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillery::html;

TEST(HighlightLanguage, LookupByAlias) {
    EXPECT_EQ(highlight_language_name("Python"), "python");
    EXPECT_EQ(highlight_language_name("PY"), "python");
    EXPECT_EQ(highlight_language_name("PYTHON3"), "python");
    EXPECT_EQ(highlight_language_name("C"), "c");
    EXPECT_EQ(highlight_language_name("Bash"), "bash");
    EXPECT_EQ(highlight_language_name("zsh"), "bash");
    EXPECT_EQ(highlight_language_name("rb"), "ruby");
    EXPECT_EQ(highlight_language_name("RS"), "rust");
    // Near misses must not match: a trailing space, a different version suffix or extra letters.
    for (const char* name : {"c++", "python2", "js", "shell ", "", "java", "pythonn3x"}) {
        EXPECT_FALSE(is_highlight_language(name)) << name;
        EXPECT_EQ(highlight_language_name(name), "") << name;
    }
}

TEST(HighlightLine, UnknownLanguageGivesOneNormalToken) {
    HighlightState st;
    auto toks = highlight_line("", "java", st);
    ASSERT_EQ(toks.size(), 1u);
    EXPECT_EQ(toks[0].kind, TokenKind::NormalTok);
    EXPECT_EQ(toks[0].text, "");
    EXPECT_EQ(st, HighlightState{});
}

}  // namespace
