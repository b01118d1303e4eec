// The keyed hash of the ODT maps: SipHash itself, and keys drawn per process.
#include "odt/hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillery::odt {
namespace {

TEST(OdtHash, SipHash24ReferenceVector) {
    // The reference vector of SipHash-2-4: key 00..0f, message 00..0e.
    SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    std::string message;
    for (int i = 0; i < 15; ++i) message.push_back(static_cast<char>(i));
    EXPECT_EQ((siphash<2, 4>(key, message)), 0xa129ca6149be45e5ULL);
    EXPECT_EQ((siphash<2, 4>(key, "")), 0x726fdb47dd0e0e31ULL);
}

TEST(OdtHash, KeysChangeTheHash) {
    SipKey a{1, 2}, b{1, 3};
    EXPECT_NE((siphash<1, 3>(a, "anchor-1")), (siphash<1, 3>(b, "anchor-1")));
    EXPECT_EQ((siphash<1, 3>(a, "anchor-1")), (siphash<1, 3>(a, "anchor-1")));
}

TEST(OdtHash, ProcessKeyIsDrawnOnceAndUsed) {
    SipKey k = process_hash_key();
    EXPECT_FALSE(k.k0 == 0 && k.k1 == 0);
    EXPECT_EQ(process_hash_key().k0, k.k0);
    EXPECT_EQ(process_hash_key().k1, k.k1);
    KeyedHash h;
    EXPECT_EQ(h(std::string_view("style")), (siphash<1, 3>(k, "style")));
    TextMap<int> map;
    map.emplace("x", 1);
    EXPECT_EQ(map.find(std::string_view("x"))->second, 1);
}

}  // namespace
}  // namespace quillery::odt
