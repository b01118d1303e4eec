// Fuzzes image sniffing: never reads outside the data (the sanitizers
// watch), and whatever it finds has four non-zero numbers and a known type.
// Seeds: fuzz/seeds/fuzz_sniff (a JPEG of many Exif segments).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "package/media.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto info = quillery::package::sniff_image(bytes);
    if (!info) return 0;
    if (!info->width || !info->height || !info->dpi_x || !info->dpi_y) std::abort();
    if (info->mime_type.substr(0, 6) != "image/" || info->extension.empty()) std::abort();
    (void)quillery::package::svg_length(bytes.substr(0, 64));
    return 0;
}
