// What the package-writer fuzz targets share: a lookup that knows two small
// pictures, and a document written twice, which must give the same bytes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "fuzz/json_input.hpp"
#include "src/resources.hpp"

namespace quillery::fuzz {

class FixedImages final : public ast::ResourceLookup {
public:
    std::optional<std::string> operator()(std::string_view name) const override {
        static constexpr char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x08\x08\x02\0\0\0";
        static const std::string png(kPng, sizeof kPng - 1);
        if (name == "a.png") return png;
        if (name == "b.svg") return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"/>");
        return std::nullopt;
    }
};

// The package `write(document, lookup)` makes of the JSON input, or nothing
// when the input is no document; aborts when writing fails or is not
// reproducible.
template <class Write>
std::optional<std::string> write_package_twice(const uint8_t* data, size_t size, Write write) {
    const JsonInput read(data, size);
    if (!read) return std::nullopt;
    FixedImages fixed;
    src::DataUriThenLookup lookup(fixed);
    auto first = write(read.document(), lookup);
    if (!first) std::abort();
    auto second = write(read.document(), lookup);
    if (!second || second.value() != first.value()) std::abort();
    return std::move(first).value();
}

}  // namespace quillery::fuzz
