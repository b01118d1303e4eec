/*
 * Converts bytes to base64 text and back, using the standard 64-character alphabet. Encoding sizes
 * the output once, then writes each group of three bytes as four characters and pads a short last
 * group with "=". Decoding looks each character up in a table built at compile time. It gathers
 * six bits per character and emits a byte each time eight bits are held.
 */
#include "ast/base64.hpp"

#include <array>
#include <cstdint>

namespace quillery::ast {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte: 0-63 for the alphabet, kSkip for white space, kEnd
// for "=", kBad for everything else.
constexpr uint8_t kSkip = 64, kEnd = 65, kBad = 66;
// Every entry starts as kBad; only the alphabet, the five white-space bytes and "=" are
// overwritten, so one lookup sorts any byte into its class.
constexpr std::array<uint8_t, 256> kValue = [] {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = kBad;
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    t['\t'] = t['\n'] = t['\f'] = t['\r'] = t[' '] = kSkip;
    t['='] = kEnd;
    return t;
}();

}  // namespace

void base64_encode_into(std::string& out, std::string_view bytes) {
    const size_t n = bytes.size();
    size_t at = out.size();
    // Every started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 =
    // 8.
    out.resize(at + (n + 2) / 3 * 4);
    char* p = out.data() + at;
    auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        *p++ = kAlphabet[v >> 18 & 63];
        *p++ = kAlphabet[v >> 12 & 63];
        *p++ = kAlphabet[v >> 6 & 63];
        *p++ = kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and "=".
    if (size_t rest = n - i; rest > 0) {
        uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
        *p++ = kAlphabet[v >> 18 & 63];
        *p++ = kAlphabet[v >> 12 & 63];
        *p++ = rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        *p++ = '=';
    }
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    base64_encode_into(out, bytes);
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    unsigned held = 0;
    for (unsigned char c : text) {
        uint8_t v = kValue[c];
        if (v < 64) {
            bits = (bits << 6 | v) & 0xFFFFu;  // at most 12 bits are ever pending
            held += 6;
            // `held` runs 6, 12 then 4, 10 then 2, 8 then 0, so each four characters yield three
            // bytes.
            if (held >= 8) {
                held -= 8;
                out.push_back(static_cast<char>(bits >> held & 0xFFu));
            }
        } else if (v == kSkip) {
            continue;
        } else if (v == kEnd) {
            // Nothing after the first "=" is read, so it is not checked against the alphabet
            // either.
            break;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace quillery::ast
