// Hash maps whose keys come from a document: SipHash under keys drawn at
// random once per process, so a crafted document cannot choose names that
// all land in one bucket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillery::odt {

struct SipKey {
    uint64_t k0 = 0, k1 = 0;
};

// SipHash with C compression and D finalization rounds over `data`.
template <int C, int D>
uint64_t siphash(SipKey key, std::string_view data) noexcept {
    uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL, v1 = key.k1 ^ 0x646f72616e646f6dULL;
    uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL, v3 = key.k1 ^ 0x7465646279746573ULL;
    auto rotl = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    auto load = [](const char* p, size_t n) {
        uint64_t m = 0;
        for (size_t i = 0; i < n; ++i) m |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        return m;
    };
    const char* p = data.data();
    size_t n = data.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t m = load(p, 8);
        v3 ^= m;
        for (int i = 0; i < C; ++i) round();
        v0 ^= m;
    }
    uint64_t last = (static_cast<uint64_t>(data.size()) << 56) | load(p, n);
    v3 ^= last;
    for (int i = 0; i < C; ++i) round();
    v0 ^= last;
    v2 ^= 0xff;
    for (int i = 0; i < D; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// The process's hash keys, drawn from the system's random source on first use.
SipKey process_hash_key() noexcept;

// Hashes text (and pointers, by their bits) with SipHash-1-3 under the
// process's keys; probes with a string_view need no copy.
struct KeyedHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return siphash<1, 3>(process_hash_key(), s); }
    size_t operator()(const void* p) const noexcept {
        char bits[sizeof p];
        std::memcpy(bits, &p, sizeof p);
        return siphash<1, 3>(process_hash_key(), std::string_view(bits, sizeof bits));
    }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, KeyedHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, KeyedHash, std::equal_to<>>;

}  // namespace quillery::odt
