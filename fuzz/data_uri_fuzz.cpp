// `data:` URI decoding: never fails otherwise than by answering nothing,
// and never answers more bytes than the URI could hold.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/resources.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view name(reinterpret_cast<const char*>(data), size);
    auto bytes = quillery::src::decode_data_uri(name);
    if (bytes && bytes->size() > name.size()) std::abort();
    if (bytes && name.substr(0, 5) != "data:") std::abort();
    return 0;
}
