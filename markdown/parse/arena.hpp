// Bump allocator for one parse: nodes, texts and attribute records are carved
// out of large blocks and released all at once with the tree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ast/pool.hpp"

namespace quillery::markdown {

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        for (const Block& b : blocks_) ast::pool_free(b.data, b.size);
    }

    void* allocate(size_t size, size_t align) {
        size_t p = (used_ + align - 1) & ~(align - 1);
        if (blocks_.empty() || p + size > cap_) {
            grow(size + align);
            p = (used_ + align - 1) & ~(align - 1);
        }
        used_ = p + size;
        return blocks_.back().data + p;
    }

    // Only trivially destructible types: the arena runs no destructors.
    template <class T, class... Args>
    T* make(Args&&... args) {
        static_assert(std::is_trivially_destructible_v<T>);
        return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
    }

    template <class T>
    T* make_array(size_t n) {
        static_assert(std::is_trivially_destructible_v<T>);
        T* p = static_cast<T*>(allocate(sizeof(T) * (n ? n : 1), alignof(T)));
        for (size_t i = 0; i < n; ++i) new (p + i) T();
        return p;
    }

    std::string_view copy(std::string_view s) {
        if (s.empty()) return {};
        char* p = static_cast<char*>(allocate(s.size(), 1));
        std::memcpy(p, s.data(), s.size());
        return {p, s.size()};
    }

    size_t bytes() const { return total_; }

    // Gives back, before the arena goes, every block but the one being
    // filled whose bytes all belong to objects known dead: `for_each_dead`
    // calls its argument once on each such object (`size` bytes, made by
    // this arena, never named twice). Before the blocks go, `forget` is
    // called with a test of whether an address lies in one of them, so
    // that lists of dead objects can drop those. A long paragraph's inline
    // nodes, let go as it is converted, so do not stay resident while the
    // rest of the conversion runs.
    template <class ForEachDead, class Forget>
    void release_dead_blocks(size_t size, ForEachDead for_each_dead, Forget forget) {
        if (blocks_.size() < 2) return;
        blocks_.back().used = used_;
        const auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
        std::vector<size_t> order(blocks_.size() - 1);
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return at(blocks_[a].data) < at(blocks_[b].data); });
        // The block (index into order) whose used bytes hold p, or npos.
        const auto find = [&](const void* p) -> size_t {
            auto it = std::upper_bound(order.begin(), order.end(), at(p),
                                       [&](uintptr_t x, size_t i) { return x < at(blocks_[i].data); });
            if (it == order.begin()) return SIZE_MAX;
            const Block& b = blocks_[*(it - 1)];
            return at(p) < at(b.data) + b.used ? size_t(it - 1 - order.begin()) : SIZE_MAX;
        };
        std::vector<size_t> dead(order.size(), 0);
        for_each_dead([&](const void* p) {
            const size_t k = find(p);
            if (k != SIZE_MAX) dead[k] += size;
        });
        std::vector<bool> gone(order.size(), false);
        bool any = false;
        for (size_t k = 0; k < order.size(); ++k) {
            const Block& b = blocks_[order[k]];
            gone[k] = b.used > 0 && dead[k] == b.used;
            any = any || gone[k];
        }
        if (!any) return;
        forget([&](const void* p) {
            const size_t k = find(p);
            return k != SIZE_MAX && gone[k];
        });
        std::vector<bool> free_block(blocks_.size(), false);
        for (size_t k = 0; k < order.size(); ++k) free_block[order[k]] = gone[k];
        size_t kept = 0;
        for (size_t i = 0; i < blocks_.size(); ++i) {
            if (free_block[i]) {
                ast::pool_free(blocks_[i].data, blocks_[i].size);
                total_ -= blocks_[i].size;
            } else {
                blocks_[kept++] = blocks_[i];
            }
        }
        blocks_.resize(kept);
    }

private:
    // Blocks grow from 64 KiB to 1 MiB so small parses stay small.
    static constexpr size_t kMinBlock = 64 * 1024;
    static constexpr size_t kMaxBlock = 1024 * 1024;

    void grow(size_t need) {
        size_t size = blocks_.empty() ? kMinBlock : std::min(kMaxBlock, cap_ * 2);
        if (size < need) size = need;
        // Room for the record first, so that pushing it cannot fail.
        if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.empty() ? 16 : 2 * blocks_.size());
        auto* block = static_cast<char*>(ast::pool_allocate(size));
        if (!block) throw std::bad_alloc();
        if (!blocks_.empty()) blocks_.back().used = used_;
        blocks_.push_back({block, size, 0});
        cap_ = size;
        used_ = 0;
        total_ += size;
    }

    struct Block {
        char* data;
        size_t size;
        size_t used;  // bytes handed out (up to used_ for the last block)
    };
    std::vector<Block> blocks_;
    size_t cap_ = 0;
    size_t used_ = 0;
    size_t total_ = 0;
};

}  // namespace quillery::markdown
