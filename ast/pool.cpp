#include "ast/pool.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace quillery::ast {
namespace {

// The range is aligned to huge pages so each can be one.
constexpr size_t kHugePage = kHugePageBytes;
// Below this much input a conversion's memory is a few pages, which a
// reservation and a huge page (zeroed whole) would cost more than they save.
constexpr size_t kPoolMinInputBytes = size_t{1} << 20;
// The reservation per input byte, plus a fixed part: enough for the tree,
// the parser's working memory and the output of a usual conversion. Beyond
// it blocks come from malloc, so this only sets what gains huge pages.
constexpr size_t kPoolBytesPerInputByte = 16;
constexpr size_t kPoolFixedBytes = size_t{64} << 20;
// Address space one pool may reserve, whatever the input: a process capped
// in address space keeps room for everything else.
constexpr size_t kPoolMaxBytes = size_t{4} << 30;
constexpr unsigned kHugePageShift = 21;
static_assert(size_t{1} << kHugePageShift == kHugePage);
constexpr uint32_t kWaiting = uint32_t{1} << 31;

// Buffers smaller than this are not worth the call.
constexpr size_t kHugeHintBytes = size_t{4} << 20;

constexpr bool kSanitized = QUILLERY_SANITIZED;

// Sizes up to this are kept in classes 16 bytes apart; above, four classes
// per doubling.
constexpr size_t kFineLimit = 1024;
constexpr size_t kFineClasses = kFineLimit / 16;

}  // namespace

size_t Pool::class_of(size_t n) noexcept {
    if (n <= kFineLimit) return n <= 16 ? 1 : (n + 15) / 16;
    const size_t m = n - 1;
    const unsigned e = static_cast<unsigned>(std::bit_width(m)) - 1;  // >= 10
    const size_t sub = (m >> (e - 2)) & 3;
    return kFineClasses + 1 + (e - 10) * 4 + sub;
}

size_t Pool::class_size(size_t c) noexcept {
    if (c <= kFineClasses) return c * 16;
    const size_t k = c - kFineClasses - 1;
    const unsigned e = static_cast<unsigned>(10 + k / 4);
    return (size_t{1} << e) + (k % 4 + 1) * (size_t{1} << (e - 2));
}

namespace {

// `bytes` (rounded up to huge pages) of fresh address space aligned to huge
// pages, asked to be backed by them; its pages come in only as they are
// first written. Null when the system refuses.
void* map_huge_range(size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    // Over-reserve by one huge page and cut the range to alignment.
    void* raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t tail = aligned + bytes;
    const uintptr_t raw_end = start + bytes + kHugePage;
    if (raw_end > tail) munmap(reinterpret_cast<void*>(tail), raw_end - tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void unmap_huge_range(void* p, size_t bytes) noexcept {
    if (p) munmap(p, (bytes + kHugePage - 1) & ~(kHugePage - 1));
}

}  // namespace

void release_huge_pages(const void* from, const void* to) noexcept {
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(from) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(to) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

Pool::Pool(size_t bytes) {
    if (bytes == 0) return;
    bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* range = map_huge_range(bytes);
    if (!range) return;
    const auto aligned = reinterpret_cast<uintptr_t>(range);
    live_ = static_cast<uint32_t*>(std::calloc(bytes >> kHugePageShift, sizeof(uint32_t)));
    if (!live_) {
        unmap_huge_range(range, bytes);
        return;
    }
    base_ = aligned;
    size_ = bytes;
    top_ = aligned;
    end_ = aligned + bytes;
}

Pool::~Pool() {
    if (size_) unmap_huge_range(reinterpret_cast<void*>(base_), size_);
    std::free(live_);
    for (FreeList& list : free_) std::free(list.items);
}

void Pool::add_live(uintptr_t at, size_t size) noexcept {
    const uintptr_t off = at - base_;
    size_t page = off >> kHugePageShift;
    const size_t last = (off + size - 1) >> kHugePageShift;
    if (page == last) {
        live_[page] += static_cast<uint32_t>(size);
        return;
    }
    for (uintptr_t from = off; page <= last; ++page) {
        const uintptr_t to = std::min(off + size, (page + 1) << kHugePageShift);
        live_[page] += static_cast<uint32_t>(to - from);
        from = to;
    }
}

void Pool::remove_live(uintptr_t at, size_t size) noexcept {
    const uintptr_t off = at - base_;
    const size_t last = (off + size - 1) >> kHugePageShift;
    for (size_t page = off >> kHugePageShift, from = off; page <= last; ++page) {
        const uintptr_t to = std::min(off + size, (page + 1) << kHugePageShift);
        uint32_t& live = live_[page];
        live -= static_cast<uint32_t>(to - from);
        from = to;
        if (live != 0) continue;  // still in use, or already waiting
        live = kWaiting;
        empty_[empty_count_++] = page;
        if (empty_count_ == kReleaseBatch) release_empty_pages();
    }
}

// The waiting pages still empty go back to the system, except the one the
// bump pointer is inside. Free blocks on them stay listed, and are taken
// again as any other.
void Pool::release_empty_pages() noexcept {
    for (size_t i = 0; i < empty_count_; ++i) {
        const size_t page = empty_[i];
        const bool empty = live_[page] == kWaiting;
        live_[page] &= ~kWaiting;
        const uintptr_t from = base_ + (page << kHugePageShift);
        if (!empty || (from < top_ && top_ < from + kHugePage)) continue;
        madvise(reinterpret_cast<void*>(from), kHugePage, MADV_DONTNEED);
    }
    empty_count_ = 0;
}

void* Pool::allocate(size_t n) noexcept {
    const size_t c = class_of(n);
    if (c >= kClasses) return nullptr;
    const size_t size = class_size(c);
    if (FreeList& list = free_[c]; list.size) {
        void* p = list.items[--list.size];
        add_live(reinterpret_cast<uintptr_t>(p), size);
        return p;
    }
    if (size > end_ - top_) return nullptr;
    void* p = reinterpret_cast<void*>(top_);
    add_live(top_, size);
    top_ += size;
    return p;
}

void Pool::free(void* p, size_t n) noexcept {
    const size_t c = class_of(n);
    const size_t size = class_size(c);
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (at + size == top_) {
        top_ = at;
    } else {
        FreeList& list = free_[c];
        if (list.size == list.capacity) {
            const size_t capacity = list.capacity ? 2 * list.capacity : 64;
            auto* items = static_cast<void**>(std::realloc(list.items, capacity * sizeof(void*)));
            // Without room to list it, the block is not used again before
            // the pool goes; its page still goes back once empty.
            if (items) {
                list.items = items;
                list.capacity = capacity;
            }
        }
        if (list.size < list.capacity) list.items[list.size++] = p;
    }
    remove_live(at, size);
}

void* Pool::reallocate(void* p, size_t old_n, size_t new_n) noexcept {
    const size_t co = class_of(old_n), cn = class_of(new_n);
    if (cn == co) return p;
    if (cn >= kClasses) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(p);
    const size_t old_size = class_size(co), new_size = class_size(cn);
    if (at + old_size == top_ && new_size <= end_ - at) {
        // The last block grows or shrinks in place.
        top_ = at + new_size;
        if (new_size > old_size) add_live(at + old_size, new_size - old_size);
        else remove_live(at + new_size, old_size - new_size);
        return p;
    }
    void* q = allocate(new_n);
    if (!q) {
        if (cn > co) return nullptr;
        // A block that shrinks may stay where it is: it is freed later as
        // the smaller size, and its tail is no longer used.
        remove_live(at + new_size, old_size - new_size);
        return p;
    }
    std::memcpy(q, p, std::min(old_size, new_size));
    free(p, old_n);
    return q;
}

void* pool_reallocate(void* p, size_t old_n, size_t new_n) noexcept {
    if (!p) return pool_allocate(new_n);
    Pool* pool = detail::t_pool;
    if (pool && pool->owns(p)) {
        if (void* q = pool->reallocate(p, old_n, new_n)) return q;
        void* q = std::malloc(new_n);
        if (!q) return nullptr;
        std::memcpy(q, p, std::min(old_n, new_n));
        pool->free(p, old_n);
        return q;
    }
    // A block from malloc stays with malloc: it may belong to an object
    // that outlives the conversion.
    return std::realloc(p, new_n);
}

void prefer_huge_pages(void* p, size_t n) noexcept {
#ifdef MADV_HUGEPAGE
    if (n < kHugeHintBytes) return;
    const auto at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t from = (at + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t to = (at + n) & ~(kHugePage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

PoolScope::PoolScope(size_t input_bytes) {
    if (kSanitized || detail::t_pool || input_bytes < kPoolMinInputBytes) return;
    size_t bytes = kPoolMaxBytes;
    if (input_bytes < (kPoolMaxBytes - kPoolFixedBytes) / kPoolBytesPerInputByte)
        bytes = input_bytes * kPoolBytesPerInputByte + kPoolFixedBytes;
    auto* pool = new (std::nothrow) Pool(bytes);
    if (!pool) return;
    if (!pool->reserved()) {
        delete pool;
        return;
    }
    made_ = pool;
    detail::t_pool = pool;
}

PoolScope::~PoolScope() {
    if (!made_) return;
    detail::t_pool = nullptr;
    delete made_;
}

}  // namespace quillery::ast
