// The tree's compact string and vector behave as std::string and std::vector
// across the in-place / heap boundary and when an argument aliases them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/tree.hpp"

namespace {

using quillery::ast::CompactString;
using quillery::ast::CompactVector;
using quillery::ast::Inline;
using quillery::ast::Inlines;

TEST(CompactString, MatchesStdStringAcrossTheInPlaceLimit) {
    for (size_t n : {0u, 1u, 14u, 15u, 16u, 17u, 40u}) {
        SCOPED_TRACE(n);
        const std::string want(n, 'x');
        CompactString s(want);
        EXPECT_EQ(std::string_view(s), want);
        EXPECT_EQ(s.size(), n);
        EXPECT_EQ(s.c_str()[n], '\0');
        // Growing one byte at a time crosses from in place to the heap.
        CompactString grown;
        std::string ref;
        for (size_t i = 0; i < n; ++i) {
            grown += char('a' + i % 26);
            ref += char('a' + i % 26);
            ASSERT_EQ(std::string_view(grown), ref);
            ASSERT_EQ(grown.c_str()[grown.size()], '\0');
        }
        CompactString copy = grown, moved = std::move(grown);
        EXPECT_EQ(copy, moved);
        EXPECT_TRUE(grown.empty());
        moved.resize(n / 2);
        EXPECT_EQ(std::string_view(moved), ref.substr(0, n / 2));
    }
}

TEST(CompactString, AppendsItselfAndCompares) {
    CompactString s("0123456789");
    s.append(s.data(), s.size());  // the source lies in the text and moves to the heap
    EXPECT_EQ(s, "01234567890123456789");
    s.insert(2, std::string_view(s).substr(0, 2));
    EXPECT_EQ(s, "0101234567890123456789");
    s.erase(0, 4);
    EXPECT_EQ(s, "234567890123456789");
    EXPECT_LT(CompactString("ab"), CompactString("b"));
    EXPECT_EQ(std::string("x") + CompactString("y") + "z", "xyz");
    EXPECT_EQ(CompactString("a-b").find('-'), 1u);
}

TEST(CompactVector, InsertsAndErasesAsStdVector) {
    std::vector<std::string> ref;
    CompactVector<Inline> v;
    auto text = [](const Inline& x) { return std::string(x.as<quillery::ast::Str>().text); };
    for (int i = 0; i < 20; ++i) {
        v.push_back(quillery::ast::Str{std::string(size_t(i), 'a')});
        ref.push_back(std::string(size_t(i), 'a'));
    }
    v.insert(v.begin() + 3, v.begin() + 10, v.end());  // a range of itself, past its capacity
    const std::vector<std::string> tail(ref.begin() + 10, ref.end());
    ref.insert(ref.begin() + 3, tail.begin(), tail.end());
    v.erase(v.begin() + 1, v.begin() + 5);
    ref.erase(ref.begin() + 1, ref.begin() + 5);
    v.emplace_back(v.front());  // an element of itself, while the buffer grows
    ref.emplace_back(ref.front());
    ASSERT_EQ(v.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i) EXPECT_EQ(text(v[i]), ref[i]) << i;
    v.shrink_to_fit();
    EXPECT_EQ(v.capacity(), v.size());
    Inlines copy = v;
    EXPECT_EQ(copy, v);
    copy.resize(2);
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_NE(copy, v);
}

TEST(CompactVector, KeepsTheTreeSmall) {
    static_assert(sizeof(CompactString) == 16 && sizeof(Inlines) == 16 && sizeof(Inline) == 24);
    Inlines xs{quillery::ast::Emph{Inlines{quillery::ast::Str{"a"}}}, quillery::ast::Space{}};
    EXPECT_EQ(xs.size(), 2u);
    EXPECT_EQ(xs[0].as<quillery::ast::Emph>().content.size(), 1u);
}

}  // namespace

namespace {

using quillery::ast::Attr;
using quillery::ast::Code;
using quillery::ast::CompactAttr;

// Code's attributes are held only when present, yet read, copy and compare as
// a plain Attr.
TEST(CompactAttr, ReadsCopiesAndComparesAsAnAttr) {
    const Attr full{"i", {"py"}, {{"k", "v"}}};
    const CompactAttr none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.get(), Attr{});
    EXPECT_EQ(CompactAttr(Attr{}), none);  // an empty Attr is held as none

    Code c{full, "x"};
    EXPECT_FALSE(c.attr.empty());
    EXPECT_EQ(c.attr->identifier, "i");
    EXPECT_EQ(static_cast<const Attr&>(c.attr), full);
    Code copy = c;  // deep: changing the copy leaves the original
    copy.attr.mut().classes.push_back("c");
    EXPECT_EQ(c.attr->classes.size(), 1u);
    EXPECT_NE(copy, c);
    copy.attr = full;
    EXPECT_EQ(copy, c);
    copy.attr.set(Attr{});
    EXPECT_TRUE(copy.attr.empty());
    EXPECT_EQ(copy, (Code{Attr{}, "x"}));
    Code moved = std::move(c);
    EXPECT_EQ(moved.attr.get(), full);
}

}  // namespace
