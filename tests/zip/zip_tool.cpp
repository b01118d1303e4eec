// Test helper for the real-tool checks: lists an archive as our reader sees
// it, or copies it entry by entry through our writer.
//   zip_tool list IN        one line per entry: hex name, space, hex data
//                           (or "!" and the error text)
//   zip_tool copy IN OUT    rewrite; "mimetype" stored, the rest DEFLATE
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "zip/zip.hpp"

namespace {

std::string hex(std::string_view s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillery::zip;
    if (argc < 3) return 2;
    std::ifstream in(argv[2], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto archive = ZipReader::open(bytes);
    if (!archive) {
        std::cout << "! " << archive.error().message << "\n";
        return 1;
    }
    const ZipReader& z = archive.value();
    const std::string mode = argv[1];
    if (mode == "list") {
        for (size_t i = 0; i < z.size(); ++i) {
            auto data = z.read(i);
            std::cout << hex(z.entry(i).name) << " " << (data ? hex(data.value()) : "! " + data.error().message) << "\n";
        }
        return 0;
    }
    if (mode == "copy" && argc == 4) {
        ZipWriter w;
        for (size_t i = 0; i < z.size(); ++i) {
            auto data = z.read(i);
            if (!data) {
                std::cerr << data.error().message << "\n";
                return 1;
            }
            Method method = z.entry(i).name == "mimetype" ? Method::Stored : Method::Deflate;
            if (auto e = w.add(z.entry(i).name, data.value(), method)) {
                std::cerr << e->message << "\n";
                return 1;
            }
        }
        auto out = w.finish();
        if (!out) return 1;
        std::ofstream(argv[3], std::ios::binary) << out.value();
        return 0;
    }
    return 2;
}
