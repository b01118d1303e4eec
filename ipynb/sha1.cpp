/*
 * Computes SHA-1 digests as hex text. sha1_hex passes each whole 64-byte block of the input to
 * compress, pads the remainder into one or two more blocks, then prints the five-word state.
 * compress expands a block into 80 words and runs four groups of twenty steps, adding the results
 * back into the state.
 */
#include "ipynb/sha1.hpp"

#include <cstdint>
#include <cstring>

namespace quillery::ipynb {
namespace {

inline uint32_t rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }

inline uint32_t load_be(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void compress(uint32_t h[5], const unsigned char* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load_be(block + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    auto step = [&](uint32_t f, uint32_t k, uint32_t wi) {
        uint32_t t = rotl(a, 5) + f + e + k + wi;
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    };
    for (int i = 0; i < 20; ++i) step((b & c) | (~b & d), 0x5A827999u, w[i]);
    for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1u, w[i]);
    for (int i = 40; i < 60; ++i) step((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[i]);
    for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6u, w[i]);
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

std::string sha1_hex(std::string_view bytes) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    // The input length rounded down to a multiple of 64: for n = 100, full is 64 and rest is 36.
    size_t full = n / 64 * 64;
    for (size_t i = 0; i < full; i += 64) compress(h, p + i);
    // The tail, the 0x80 byte, zeros and the bit length fill one or two blocks.
    unsigned char tail[128] = {};
    size_t rest = n - full;
    if (rest) std::memcpy(tail, p + full, rest);
    tail[rest] = 0x80;
    // A remainder of 55 needs 55+1+8 = 64 bytes, which is one block; 56 needs 65, which spills
    // into a second block.
    size_t tail_len = rest + 1 + 8 <= 64 ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(n) * 8;
    // The bit count goes big-endian into the last eight bytes of the padded tail.
    for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (size_t i = 0; i < tail_len; i += 64) compress(h, tail + i);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(40, '0');
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 8; ++j) out[8 * i + j] = kHex[h[i] >> (28 - 4 * j) & 15];
    return out;
}

}  // namespace quillery::ipynb
