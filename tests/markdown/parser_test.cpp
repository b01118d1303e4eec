#include "markdown/parser.hpp"

#include <gtest/gtest.h>

namespace md = quillery::markdown;

TEST(MarkdownParser, EmptyInputGivesDocument) {
    md::Tree tree = md::parse("", md::ParseOptions{});
    ASSERT_NE(tree.root(), nullptr);
    EXPECT_EQ(tree.root()->kind, md::NodeKind::Document);
    EXPECT_EQ(tree.root()->first_child, nullptr);
}
