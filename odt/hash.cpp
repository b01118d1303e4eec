// The process's hash keys: drawn once from the system's random source.
#include "odt/hash.hpp"

#include <sys/random.h>

#include <chrono>
#include <random>

namespace quillery::odt {

namespace {

SipKey draw_key() noexcept {
    uint64_t words[2] = {0, 0};
    if (getrandom(words, sizeof words, 0) == static_cast<ssize_t>(sizeof words)) return {words[0], words[1]};
    try {
        std::random_device device;
        for (uint64_t& w : words) w = (static_cast<uint64_t>(device()) << 32) ^ device();
        return {words[0], words[1]};
    } catch (...) {
    }
    // No random source at all: the clock and an address still differ between runs.
    uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    uint64_t where = reinterpret_cast<uintptr_t>(&words);
    return {now ^ 0x9e3779b97f4a7c15ULL, where * 0xbf58476d1ce4e5b9ULL ^ now};
}

}  // namespace

SipKey process_hash_key() noexcept {
    static const SipKey key = draw_key();
    return key;
}

}  // namespace quillery::odt
