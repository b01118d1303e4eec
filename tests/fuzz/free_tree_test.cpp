// Taking a fuzz target's tree apart: nesting far deeper than the tree's own
// (recursive) destructors could go through, every kind of child list on the
// way.
#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include "ast/tree.hpp"
#include "fuzz/free_tree.hpp"

namespace {

using namespace quillery::ast;

constexpr size_t kDeepLevels = 200000;

// Each level a division holding a table whose one cell holds a paragraph
// holding a link, a cite with a citation, and a note with the next level.
Blocks deep_document() {
    Blocks inner = {Plain{Inlines{Str{"core"}}}};
    for (size_t d = 0; d < kDeepLevels; ++d) {
        Citation citation;
        citation.citation_prefix = {Str{"see"}};
        Cite cite;
        cite.citations.push_back(std::move(citation));
        cite.content = {Emph{{Str{"c"}}}};
        Inlines para = {Link{Attr{}, {Str{"l"}}, Target{"u", ""}}, std::move(cite), Note{NoteBlocks(std::move(inner))}};
        Table table;
        table.bodies.resize(1);
        table.bodies[0].body.resize(1);
        Cell cell;
        cell.blocks = {Para{std::move(para)}};
        table.bodies[0].body[0].cells.push_back(std::move(cell));
        inner = Blocks{Div{Attr{}, Blocks{std::move(table)}}};
    }
    return inner;
}

TEST(FreeTree, TakesApartNestingDeeperThanTheCallStack) {
    Blocks doc = deep_document();
    quillery::fuzz::free_tree(std::move(doc));
    SUCCEED();
}

}  // namespace
