// Fuzzes the str <-> UTF-8 loops: every path must measure the same shape
// and find the same first fault; valid text must decode to the same units
// on every path, and those units encode back to the bytes (the Markdown line
// form alike on every path); the input read as UCS-2 units, surrogates and
// all, must encode alike on every path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "src/utf8_codec.hpp"

namespace {

using quillery::src::utf8::Path;
constexpr Path kPaths[] = {Path::Plain, Path::Narrow, Path::Vector};

template <class Unit>
std::string encoded(const std::vector<Unit>& units, bool tabs, Path path, bool& ok) {
    std::string out(quillery::src::utf8::encoded_room(units.size(), sizeof(Unit), tabs), '\0');
    char* end = quillery::src::utf8::encode(units.data(), units.size(), out.data(), tabs, path);
    ok = end != nullptr;
    out.resize(ok ? static_cast<size_t>(end - out.data()) : 0);
    return out;
}

template <class Unit>
void check_encode(const std::vector<Unit>& units, std::string_view original) {
    for (bool tabs : {false, true}) {
        bool plain_ok = false;
        const std::string plain = encoded(units, tabs, Path::Plain, plain_ok);
        if (!tabs && !original.empty() && (!plain_ok || plain != original)) std::abort();
        for (Path path : kPaths) {
            bool ok = false;
            if (encoded(units, tabs, path, ok) != plain || ok != plain_ok) std::abort();
        }
    }
}

template <class Unit>
void check_decode(std::string_view bytes, size_t length) {
    std::vector<Unit> first;
    for (Path path : kPaths) {
        std::vector<Unit> units(length + 8, Unit{0});
        Unit* end = quillery::src::utf8::decode(units.data(), bytes, path);
        if (static_cast<size_t>(end - units.data()) != length) std::abort();
        for (size_t k = length; k < units.size(); ++k)
            if (units[k] != 0) std::abort();
        units.resize(length);
        if (path == Path::Plain) first = units;
        else if (units != first) std::abort();
    }
    check_encode(first, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery::src::utf8;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Shape shape = measure(bytes, Path::Plain);
    for (Path path : kPaths) {
        const Shape other = measure(bytes, path);
        if (other.error_at != shape.error_at) std::abort();
        if (shape.error_at == std::string_view::npos &&
            (other.length != shape.length || other.max_char != shape.max_char))
            std::abort();
    }
    if (shape.error_at == std::string_view::npos) {
        if (shape.max_char <= 0xFF) check_decode<uint8_t>(bytes, shape.length);
        if (shape.max_char <= 0xFFFF) check_decode<uint16_t>(bytes, shape.length);
        check_decode<uint32_t>(bytes, shape.length);
    }
    // The bytes as UCS-2 units, lone surrogates and all.
    std::vector<uint16_t> units(size / 2);
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    check_encode(units, std::string_view());
    return 0;
}
