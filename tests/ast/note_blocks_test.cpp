// A note's blocks are shared by copies of the note, read like a block list,
// and copied before one copy changes them.
#include <gtest/gtest.h>

#include "ast/tree.hpp"

namespace {

using namespace quillery::ast;

Block para(const char* text) { return Para{{Str{text}}}; }

TEST(NoteBlocks, CopiesShareTheBlocksAndReadAsAList) {
    Inline a = Note{{para("one"), para("two")}};
    Inline b = a;
    const Note& na = a.as<Note>();
    const Note& nb = b.as<Note>();
    EXPECT_EQ(&na.content.get(), &nb.content.get());
    ASSERT_EQ(nb.content.size(), 2u);
    EXPECT_EQ(nb.content.front(), para("one"));
    EXPECT_EQ(nb.content.back(), para("two"));
    size_t n = 0;
    for (const Block& x : nb.content) n += x.is<Para>();
    EXPECT_EQ(n, 2u);
    const Blocks& list = nb.content;
    EXPECT_EQ(list, (Blocks{para("one"), para("two")}));
    EXPECT_EQ(a, b);
}

TEST(NoteBlocks, ChangingOneCopyLeavesTheOthers) {
    Inline a = Note{{para("one")}};
    Inline b = a;
    b.as<Note>().content.mut().push_back(para("two"));
    EXPECT_EQ(a.as<Note>().content.size(), 1u);
    EXPECT_EQ(b.as<Note>().content.size(), 2u);
    EXPECT_NE(a, b);
    // A note of one's own is changed in place.
    const Blocks* before = &b.as<Note>().content.get();
    b.as<Note>().content.mut().pop_back();
    EXPECT_EQ(&b.as<Note>().content.get(), before);
    EXPECT_EQ(a, b);
}

TEST(NoteBlocks, EmptyNotesHoldNothingAndCompareEqual) {
    Note empty;
    EXPECT_TRUE(empty.content.empty());
    EXPECT_EQ(empty, Note{Blocks{}});
    EXPECT_EQ(empty, Note{{}});
    empty.content.mut().push_back(para("x"));
    EXPECT_EQ(empty, Note{{para("x")}});
}

}  // namespace
