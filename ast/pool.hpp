// Working memory of one big conversion, backed by huge pages and handed back
// whole when the conversion ends.
//
// A conversion fills tens of megabytes with tree lists, texts and parser
// blocks and frees them all at its end. From the allocator, every conversion
// would fault those pages in again one by one (4 KiB each) after the last one
// gave them back. A pool reserves one range of address space, asks for huge
// pages on it, carves blocks out of it by bumping a pointer (freed blocks
// are reused by size class), gives back each huge page whose blocks are all
// free (so the pool's peak follows what is live, as malloc's would) and
// unmaps it when the conversion ends.
//
// Storage that wants a pool calls pool_allocate / pool_reallocate /
// pool_free: they use the pool of the running conversion on this thread, if
// any, and malloc otherwise (no conversion, a full pool, or a sanitizer
// build). Freeing tells the two apart by address, so blocks made outside a
// conversion stay valid; every block taken from a pool must be freed before
// the conversion that made it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ast/sanitizer.hpp"

namespace quillery::ast {

class Pool {
public:
    // Reserves `bytes` of address space (rounded up to huge pages); a pool
    // that could not reserve it owns nothing and hands out nothing.
    explicit Pool(size_t bytes);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    bool owns(const void* p) const noexcept {
        return reinterpret_cast<uintptr_t>(p) - base_ < size_;
    }
    // A block of at least `n` bytes, 16-aligned; null when the pool is full.
    void* allocate(size_t n) noexcept;
    // `p` is the pool's, allocated for `old_n` bytes. Null when the pool has
    // no room; `p` is then unchanged.
    void* reallocate(void* p, size_t old_n, size_t new_n) noexcept;
    // `p` is the pool's, allocated for `n` bytes.
    void free(void* p, size_t n) noexcept;
    size_t reserved() const noexcept { return size_; }
    // Bytes of the range used so far (the high-water mark).
    size_t used() const noexcept { return top_ - base_; }

private:
    static constexpr size_t kClasses = 256;
    // Huge pages whose blocks are all free wait in a batch before they go
    // back, so that one block freed and taken again costs no page each time.
    static constexpr size_t kReleaseBatch = 8;
    static size_t class_of(size_t n) noexcept;
    static size_t class_size(size_t c) noexcept;
    void add_live(uintptr_t at, size_t size) noexcept;
    void remove_live(uintptr_t at, size_t size) noexcept;
    void release_empty_pages() noexcept;

    // The free blocks of one size class. Kept outside the blocks, so that a
    // page given back loses none of them.
    struct FreeList {
        void** items = nullptr;
        size_t size = 0;
        size_t capacity = 0;
    };

    uintptr_t base_ = 0;
    size_t size_ = 0;
    uintptr_t top_ = 0;
    uintptr_t end_ = 0;
    FreeList free_[kClasses];
    // Bytes of live blocks on each huge page of the range (the top bit marks
    // a page waiting in `empty_`).
    uint32_t* live_ = nullptr;
    size_t empty_[kReleaseBatch] = {};
    size_t empty_count_ = 0;
};

namespace detail {
// The pool of the conversion running on this thread.
inline constinit thread_local Pool* t_pool = nullptr;
}  // namespace detail

inline Pool* current_pool() noexcept { return detail::t_pool; }

// `n` bytes from the current pool, or from malloc; null when neither has
// them (the caller raises its memory error).
inline void* pool_allocate(size_t n) noexcept {
    if (Pool* pool = detail::t_pool) {
        if (void* p = pool->allocate(n)) return p;
    }
    return std::malloc(n);
}

// As realloc, for a block of `old_n` bytes from pool_allocate. Null (the
// block unchanged) on failure.
void* pool_reallocate(void* p, size_t old_n, size_t new_n) noexcept;

// Frees a block of `n` bytes from pool_allocate / pool_reallocate.
inline void pool_free(void* p, size_t n) noexcept {
    Pool* pool = detail::t_pool;
    if (pool && pool->owns(p)) pool->free(p, n);
    else std::free(p);
}

// Huge pages are this big on the machines we run on.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// Gives the whole huge pages inside [from, to) back to the system at once,
// each as one free huge page that the next huge page wanted anywhere in the
// process can be; they read as zeros if touched again.
void release_huge_pages(const void* from, const void* to) noexcept;

// Asks for huge pages under the big buffer [p, p + n) about to be filled,
// wherever it came from (a buffer the pool cannot hold, such as a
// std::string's). Does nothing for small buffers.
void prefer_huge_pages(void* p, size_t n) noexcept;

// Makes a pool current on this thread for its lifetime, when the work is
// big enough to gain from one and no pool is current yet (nested scopes use
// the outer one). Everything taken from the pool must be freed before the
// scope ends.
class PoolScope {
public:
    // `input_bytes` sizes the reservation.
    explicit PoolScope(size_t input_bytes);
    ~PoolScope();
    PoolScope(const PoolScope&) = delete;
    PoolScope& operator=(const PoolScope&) = delete;

private:
    Pool* made_ = nullptr;
};

}  // namespace quillery::ast
