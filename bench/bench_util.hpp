// What the benchmark drivers share.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace quillery::bench {

// The whole file (empty when it cannot be read).
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return std::move(ss).str();
}

}  // namespace quillery::bench
