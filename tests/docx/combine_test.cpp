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

TEST(Combine, FormattingMergesInsideTheFold) {
    // An item of several inlines meets the seam's result after the seam:
    // emphasis, strong, strike-out, superscript and subscript join there,
    // underline and small capitals do not.
    auto fold = [](Inline a, Inline b) { return combine_runs({Inlines{Str{"x"}}, Inlines{std::move(a), std::move(b)}}); };
    EXPECT_EQ(fold(Emph{str("a")}, Emph{str("b")}), (Inlines{Str{"x"}, Emph{str("ab")}}));
    EXPECT_EQ(fold(Strong{str("a")}, Strong{str("b")}), (Inlines{Str{"x"}, Strong{str("ab")}}));
    EXPECT_EQ(fold(Strikeout{str("a")}, Strikeout{str("b")}), (Inlines{Str{"x"}, Strikeout{str("ab")}}));
    EXPECT_EQ(fold(Superscript{str("a")}, Superscript{str("b")}), (Inlines{Str{"x"}, Superscript{str("ab")}}));
    EXPECT_EQ(fold(Subscript{str("a")}, Subscript{str("b")}), (Inlines{Str{"x"}, Subscript{str("ab")}}));
    EXPECT_EQ(fold(Underline{str("a")}, Underline{str("b")}),
              (Inlines{Str{"x"}, Underline{str("a")}, Underline{str("b")}}));
    EXPECT_EQ(fold(SmallCaps{str("a")}, SmallCaps{str("b")}),
              (Inlines{Str{"x"}, SmallCaps{str("a")}, SmallCaps{str("b")}}));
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
    EXPECT_EQ(combine_runs({a, c}), (Inlines{a[0], c[0]}));
    Inlines d{Link{Attr{"", {"x"}, {}}, str("d"), Target{"u", ""}}};
    EXPECT_EQ(combine_runs({a, d}), (Inlines{a[0], d[0]}));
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

// Seams that leave the last formatted stretch as it was (empty hyperlinks
// after it) must give what joining it anew at each of them gives.
struct FoldCase {
    const char* name;
    std::vector<Inlines> items;
    Inlines expected;
};

Inlines empty_link(const char* url) { return Inlines{Link{Attr{}, {}, Target{url, ""}}}; }
Inlines link_of(const char* url, Inlines content) { return Inlines{Link{Attr{}, std::move(content), Target{url, ""}}}; }

TEST(Combine, EmptyHyperlinksAfterAStretch) {
    const Inlines words{Str{"w"}, Space{}, Str{"w"}};
    const Inlines corner = link_of("u", Inlines{Str{"z"}, Emph{Inlines{Space{}, Space{}, LineBreak{}, Str{"a"}}}});
    const std::vector<FoldCase> cases = {
        {"bold run, then empty links of two targets",
         {Inlines{Strong{words}}, empty_link("u"), empty_link("v"), empty_link("u")},
         Inlines{Strong{words}}},
        {"trailing space leaves the bold at the first seam",
         {Inlines{Strong{Inlines{Str{"w"}, Space{}}}}, empty_link("u"), empty_link("v")},
         Inlines{Strong{str("w")}, Space{}}},
        {"empty twins of a link keep its text inside it",
         {link_of("u", Inlines{Str{"x"}, Space{}, Strong{str("w")}}), empty_link("u"), empty_link("u")},
         link_of("u", Inlines{Str{"x"}, Space{}, Strong{str("w")}})},
        {"texts inside a stretch no seam reaches stay apart",
         {Inlines{Strong{str("a")}}, Inlines{Strong{Inlines{Emph{Inlines{Str{"b"}, Str{"c"}}}}}}, str("d")},
         Inlines{Strong{Inlines{Str{"a"}, Emph{Inlines{Str{"b"}, Str{"c"}}}}}, Str{"d"}}},
        // Two emphases merging make spaces and a line break meet inside; the
        // last seam joins them.
        {"merged emphases",
         {Inlines{Str{"x"}, Emph{Inlines{Space{}, Space{}}}, Emph{Inlines{LineBreak{}, Str{"a"}}}}},
         Inlines{Str{"x"}, Emph{Inlines{LineBreak{}, Str{"a"}}}}},
        // Joining a list that starts with two spaces and a line break is not
        // done in one step: each seam takes one more space.
        {"one seam", {corner, empty_link("u")},
         link_of("u", Inlines{Str{"z"}, Emph{Inlines{Space{}, LineBreak{}, Str{"a"}}}})},
        {"two seams", {corner, empty_link("u"), empty_link("u")},
         link_of("u", Inlines{Str{"z"}, Emph{Inlines{LineBreak{}, Str{"a"}}}})},
        {"three seams", {corner, empty_link("u"), empty_link("u"), empty_link("u")},
         link_of("u", Inlines{Str{"z"}, Emph{Inlines{LineBreak{}, Str{"a"}}}})},
    };
    for (const FoldCase& c : cases) EXPECT_EQ(combine_runs(c.items), c.expected) << c.name;
}

TEST(Combine, ManyItemsFoldInLinearTime) {
    std::vector<Inlines> items;
    for (int i = 0; i < 200000; ++i) items.push_back(i % 2 ? Inlines{Strong{str("w")}} : Inlines{Space{}});
    Inlines out = combine_runs(std::move(items));
    EXPECT_FALSE(out.empty());
}

}  // namespace
}  // namespace quillery::docx
