/*
 * Exercises a pool that carves 16-byte-aligned blocks out of one reserved region. It reuses a
 * freed block for a later request of its class, grows the last block in place, moves a block that
 * is not last, refuses what no longer fits and gives back pages whose blocks are all free.
 * PoolScope makes a pool current on its own thread only for work sized past a threshold, and
 * nested scopes share that pool. Blocks made before a scope are grown and freed inside it and stay
 * usable after it ends.
 */
#include "ast/pool.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ast/compact.hpp"

namespace {

using quillery::ast::CompactString;
using quillery::ast::CompactVector;
using quillery::ast::current_pool;
using quillery::ast::Pool;
using quillery::ast::pool_allocate;
using quillery::ast::pool_free;
using quillery::ast::pool_reallocate;
using quillery::ast::PoolScope;

// Work size passed to PoolScope, 8 MiB; a size of 100 gets no pool, so the cutoff lies between the
// two.
constexpr size_t kBig = size_t{8} << 20;  // input big enough to get a pool

TEST(Pool, BlocksAreAlignedDistinctAndReused) {
    Pool pool(size_t{4} << 20);
    ASSERT_GT(pool.reserved(), 0u);
    std::vector<char*> got;
    for (size_t n : {1, 16, 17, 100, 1024, 1025, 5000, 70000}) {
        auto* p = static_cast<char*>(pool.allocate(n));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(pool.owns(p));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::memset(p, 0x5A, n);
        got.push_back(p);
    }
    // A freed block comes back for the next request of its size class.
    pool.free(got[3], 100);
    // The test relies on 100 and 110 falling in one size class, so the freed 100-byte block
    // answers the 110-byte request.
    EXPECT_EQ(pool.allocate(110), got[3]);
    // The last block is given back to the top, and grows in place.
    char* last = got.back();
    // Nothing follows the 70000-byte block, so growing it to 300000 keeps its address, and byte
    // 69999, the last of the old fill, still holds 0x5A.
    void* grown = pool.reallocate(last, 70000, 300000);
    EXPECT_EQ(grown, last);
    EXPECT_EQ(static_cast<char*>(grown)[69999], 0x5A);
    int outside = 0;
    EXPECT_FALSE(pool.owns(&outside));
    EXPECT_FALSE(pool.owns(nullptr));
}

TEST(Pool, MovesAGrowingBlockThatIsNotLastAndKeepsItsBytes) {
    Pool pool(size_t{4} << 20);
    auto* a = static_cast<char*>(pool.allocate(200));
    // The second 200-byte block sits right after a, so a cannot grow in place and reallocate must
    // move it, copying its first 200 bytes.
    ASSERT_NE(pool.allocate(200), nullptr);
    for (int i = 0; i < 200; ++i) a[i] = static_cast<char>(i);
    auto* b = static_cast<char*>(pool.reallocate(a, 200, 5000));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(b[i], static_cast<char>(i));
}

TEST(Pool, AFullPoolHandsOutNothing) {
    Pool pool(size_t{2} << 20);
    // A 2 MiB pool cannot serve 3 MiB; once 1 MiB is taken, 1.5 MiB (3 << 19) no longer fits
    // either.
    EXPECT_EQ(pool.allocate(size_t{3} << 20), nullptr);
    void* p = pool.allocate(size_t{1} << 20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool.allocate(size_t{3} << 19), nullptr);
}

// Resident 4 KiB pages in [p, p + n).
size_t resident_pages(const void* p, size_t n) {
    // The start is rounded down to its page and the end up, so p at byte 100 of a 4096-byte page
    // with n = 5000 checks two pages; a failing mincore counts as none resident.
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(p) + n;
    std::vector<unsigned char> in((to - from + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return 0;
    size_t count = 0;
    for (unsigned char c : in) count += c & 1;
    return count;
}

TEST(Pool, PagesWhoseBlocksAreAllFreeGoBack) {
    Pool pool(size_t{64} << 20);
    std::vector<char*> blocks;
    for (int i = 0; i < 40000; ++i) {
        auto* p = static_cast<char*>(pool.allocate(1000));
        ASSERT_NE(p, nullptr);
        std::memset(p, 1, 1000);
        blocks.push_back(p);
    }
    char* first = blocks.front();
    const size_t span = static_cast<size_t>(blocks.back() - first);
    const size_t before = resident_pages(first, span);
    ASSERT_GT(before, span / 8192);
    // One block kept on a page holds it; the others are freed out of order.
    for (size_t i = 0; i < blocks.size(); ++i) {
        // 7919 is odd and not a multiple of 5, so it shares no factor with 40000 and i * 7919 mod
        // 40000 visits each index.
        const size_t j = (i * 7919) % blocks.size();  // every index once
        if (j != 2000) pool.free(blocks[j], 1000);
    }
    // Fewer than a quarter of the resident pages may stay, yet the page under block 2000 must stay
    // resident and keep its bytes.
    EXPECT_LT(resident_pages(first, span), before / 4);
    EXPECT_GT(resident_pages(blocks[2000], 1000), 0u);
    EXPECT_EQ(blocks[2000][999], 1);
    // The freed blocks are handed out again (the pool could not hold twice
    // as many) and hold what is written.
    for (int i = 0; i < 40000; ++i) {
        auto* p = static_cast<char*>(pool.allocate(1000));
        ASSERT_NE(p, nullptr);
        std::memset(p, 2, 1000);
    }
    EXPECT_EQ(blocks[2000][999], 1);
}

TEST(PoolScope, SmallWorkGetsNoPoolAndNestedScopesShareOne) {
    {
        PoolScope small(100);
        EXPECT_EQ(current_pool(), nullptr);
    }
    PoolScope outer(kBig);
    Pool* pool = current_pool();
#if !QUILLERY_SANITIZED
    // Sanitized builds may get no pool, so only other builds require one here.
    ASSERT_NE(pool, nullptr);
#endif
    {
        // A nested scope makes no pool of its own; the outer one stays current inside it and after
        // it.
        PoolScope inner(kBig);
        EXPECT_EQ(current_pool(), pool);
    }
    EXPECT_EQ(current_pool(), pool);
}

TEST(PoolScope, EachThreadHasItsOwn) {
    PoolScope scope(kBig);
    Pool* here = current_pool();
    Pool* there = here;
    std::thread t([&] {
        PoolScope own(kBig);
        there = current_pool();
        CompactVector<int> v;
        for (int i = 0; i < 100000; ++i) v.push_back(i);
        EXPECT_EQ(v[99999], 99999);
    });
    t.join();
    // When the main thread got a pool, the thread's own scope must have made a different one.
    if (here) {
        EXPECT_NE(there, here);
    }
}

TEST(PoolScope, BlocksMadeOutsideAConversionOutliveIt) {
    // Made before the scope: from malloc, freed and grown inside it.
    CompactString before(std::string(100, 'x'));
    CompactVector<CompactString> list;
    list.emplace_back(std::string(40, 'a'));
    auto* raw = static_cast<char*>(pool_allocate(64));
    {
        PoolScope scope(kBig);
        before.resize(1100, 'y');
        list.emplace_back("b");  // held in place: only the list's storage grows
        raw = static_cast<char*>(pool_reallocate(raw, 64, 128));
        // Made inside: from the pool, freed inside.
        CompactVector<CompactString> inside;
        for (int i = 0; i < 1000; ++i) inside.emplace_back(std::string(50, static_cast<char>('a' + i % 26)));
        if (Pool* pool = current_pool()) {
            EXPECT_TRUE(pool->owns(inside.data()));
            EXPECT_TRUE(pool->owns(inside[0].data()));
            // Though resized inside the scope, before's storage is not in the pool, which is why
            // it outlives the scope.
            EXPECT_FALSE(pool->owns(before.data()));
        }
        // Element 27 holds letter 27 % 26 = 1, that is 'b'.
        EXPECT_EQ(inside[27].view(), std::string(50, 'b'));
    }
    EXPECT_EQ(before.size(), 1100u);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].view(), "b");
    EXPECT_EQ(list[0].view(), std::string(40, 'a'));
    pool_free(raw, 128);
}

TEST(PoolScope, BigListsGrowAndShrinkThroughThePool) {
    PoolScope scope(kBig);
    CompactVector<uint64_t> a, b;
    for (uint64_t i = 0; i < 300000; ++i) {
        a.push_back(i);
        if (i % 3 == 0) b.push_back(i * 7);
    }
    a.resize(10);
    // After resize(10), shrinking leaves capacity exactly 10; b took every third i, so b[99999]
    // holds 99999 * 3 * 7.
    a.shrink_to_fit();
    EXPECT_EQ(a.capacity(), 10u);
    EXPECT_EQ(a[9], 9u);
    EXPECT_EQ(b[99999], 99999u * 3 * 7);
    CompactString s;
    for (int i = 0; i < 100000; ++i) s.push_back(static_cast<char>('a' + i % 26));
    EXPECT_EQ(s.size(), 100000u);
    EXPECT_EQ(s[26], 'a');
}

}  // namespace
