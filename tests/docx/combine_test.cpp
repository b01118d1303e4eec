// Run combining on inline lists no DOCX paragraph produces directly: the
// seams between formatted items, and the block joins.
#include <gtest/gtest.h>

#include "docx/combine.hpp"

namespace quillery::docx {
namespace {

using namespace ast;

Inlines str(const char* s) { return Inlines{Str{s}}; }

TEST(Combine, EmptyListOfRunItemsGivesNothing) { EXPECT_TRUE(combine_runs({}).empty()); }

TEST(Combine, UnderlinesMergeOnlyAtTheSeam) {
    // At the seam the shared underline wrapper joins the two items.
    Inlines merged = combine_runs({Inlines{Underline{str("a")}}, Inlines{Underline{str("b")}}});
    EXPECT_EQ(merged, (Inlines{Underline{str("ab")}}));
    // Inside append_inlines two underlines stay apart.
    Inlines acc{Underline{str("a")}};
    append_inlines(acc, Inlines{Underline{str("b")}});
    EXPECT_EQ(acc.size(), 2u);
    // Emphasis merges there.
    Inlines em{Emph{str("a")}};
    append_inlines(em, Inlines{Emph{str("b")}});
    EXPECT_EQ(em, (Inlines{Emph{str("ab")}}));
}

TEST(Combine, SpacesAndBreaksCollapse) {
    Inlines acc{Str{"a"}, Space{}};
    append_inlines(acc, Inlines{LineBreak{}, LineBreak{}, Space{}, SoftBreak{}});
    EXPECT_EQ(acc, (Inlines{Str{"a"}, LineBreak{}, LineBreak{}}));
    Inlines soft{SoftBreak{}};
    append_inlines(soft, Inlines{LineBreak{}});
    EXPECT_EQ(soft, (Inlines{LineBreak{}}));
}

TEST(Combine, EmptyAnchorsStaySeparate) {
    Inlines a{Span{Attr{"a", {"anchor"}, {}}, {}}};
    Inlines b{Span{Attr{"b", {"anchor"}, {}}, {}}};
    Inlines out = combine_runs({a, b});
    EXPECT_EQ(out, (Inlines{a[0], b[0]}));
}

TEST(Combine, SharedWrapperBecomesOutermost) {
    Inlines x{Emph{Inlines{Strong{str("x")}}}};
    Inlines y{Strong{str("y")}};
    EXPECT_EQ(combine_runs({x, y}), (Inlines{Strong{Inlines{Emph{str("x")}, Str{"y"}}}}));
}

TEST(Combine, LinksMergeOnlyWhenEqual) {
    Inlines a{Link{Attr{}, str("a"), Target{"u", ""}}};
    Inlines b{Link{Attr{}, str("b"), Target{"u", ""}}};
    Inlines c{Link{Attr{}, str("c"), Target{"u", "t"}}};
    EXPECT_EQ(combine_runs({a, b}), (Inlines{Link{Attr{}, str("ab"), Target{"u", ""}}}));
    EXPECT_EQ(combine_runs({a, c}).size(), 2u);
    // A link around nothing vanishes; a span around nothing stays.
    WrapperStack link{{FormattingWrapper::Link, Attr{}, Target{"u", ""}}};
    EXPECT_TRUE(stack_wrappers(link, {}).empty());
    WrapperStack span{{FormattingWrapper::Span, Attr{"s", {}, {}}, {}}};
    EXPECT_EQ(stack_wrappers(span, {}).size(), 1u);
}

TEST(Combine, CodeBlocksAndQuotesJoin) {
    Blocks acc{CodeBlock{Attr{}, "a"}};
    combine_two_blocks(acc, Blocks{CodeBlock{Attr{}, "b"}, Para{str("p")}});
    EXPECT_EQ(acc, (Blocks{CodeBlock{Attr{}, "a\nb"}, Para{str("p")}}));
    Blocks other{CodeBlock{Attr{}, "a"}};
    combine_two_blocks(other, Blocks{CodeBlock{Attr{"", {"py"}, {}}, "b"}});
    EXPECT_EQ(other.size(), 2u);
    Blocks quotes{BlockQuote{Blocks{Para{str("1")}}}};
    combine_two_blocks(quotes, Blocks{BlockQuote{Blocks{Para{str("2")}}}});
    EXPECT_EQ(quotes, (Blocks{BlockQuote{Blocks{Para{str("1")}, Para{str("2")}}}}));
}

TEST(Combine, ManyItemsFoldInLinearTime) {
    std::vector<Inlines> items;
    for (int i = 0; i < 200000; ++i) items.push_back(i % 2 ? Inlines{Strong{str("w")}} : Inlines{Space{}});
    Inlines out = combine_runs(std::move(items));
    EXPECT_FALSE(out.empty());
}

}  // namespace
}  // namespace quillery::docx
