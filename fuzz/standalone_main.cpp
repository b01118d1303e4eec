// A driver for the fuzz targets without libFuzzer (for g++ builds with
// sanitizers): runs the files given as arguments, or else random inputs
// for the given number of seconds (default 60) from the given seed:
//   fuzz_target --seconds 600 [seed]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) != "--seconds") {
        for (int i = 1; i < argc; ++i) {
            std::ifstream f(argv[i], std::ios::binary);
            std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        }
        return 0;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    std::mt19937_64 rng(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 12345);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint64_t runs = 0;
    std::vector<uint8_t> buf;
    while (std::chrono::steady_clock::now() < end) {
        buf.resize(rng() % 4096);
        for (auto& b : buf) {
            // Bias towards small values and the characters that matter.
            const uint64_t r = rng();
            static const uint8_t special[] = {0, 1, 2, 3, '\\', '{', '}', '^', '_', '<', '&', '"', '\n', ' ', 0xE2, 0x80};
            b = r % 3 == 0 ? special[(r >> 8) % sizeof special] : static_cast<uint8_t>(r >> 16);
        }
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
        ++runs;
    }
    std::printf("%llu runs\n", static_cast<unsigned long long>(runs));
    return 0;
}
