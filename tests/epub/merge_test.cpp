// The chapter rewrites over tree shapes the HTML reader never makes: head
// rows of a table body, line blocks, citations, links in image descriptions.
#include "epub/merge.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quillery::epub {
namespace {

using namespace ast;

Inline link(std::string url) { return Link{Attr{}, Inlines{Str{"l"}}, Target{std::move(url), ""}}; }

Cell cell(Inlines content) {
    Cell c;
    c.blocks = Blocks{Plain{std::move(content)}};
    return c;
}

// One link or image of each place; `url` and `src` are what the rewrites
// change, "#k" in a citation's prefix is never visited.
Blocks shapes(const std::string& url, const std::string& src) {
    Citation citation;
    citation.citation_id = "k";
    citation.citation_prefix = Inlines{link("#k")};
    Table table;
    TableBody body;
    body.head.push_back(Row{{}, {cell(Inlines{link(url), Image{Attr{}, Inlines{}, Target{src, ""}}})}});
    body.body.push_back(Row{{}, {cell(Inlines{link(url)})}});
    table.bodies.push_back(std::move(body));
    return Blocks{
        LineBlock{{Inlines{Str{"a"}}, Inlines{link(url)}}},
        Para{Inlines{Cite{{citation}, Inlines{link(url)}},
                     Image{Attr{}, Inlines{link(url)}, Target{src, ""}}}},
        std::move(table),
    };
}

TEST(EpubMerge, RewritesReachShapesTheHtmlReaderDoesNotMake) {
    Blocks blocks = shapes("#x", "p.png");
    BookBudget budget{0, UINT64_MAX};
    resolve_chapter_image_paths(blocks, "Text", budget);
    prefix_internal_links(blocks, "c.xhtml", budget);
    EXPECT_FALSE(budget.exceeded);
    EXPECT_EQ(blocks, shapes("#c.xhtml_x", "Text/p.png"));
    EXPECT_EQ(collect_epub_image_sources(blocks), (std::vector<std::string>{"Text/p.png", "Text/p.png"}));
}

}  // namespace
}  // namespace quillery::epub
