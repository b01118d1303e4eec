// Whole conversions between any two formats: the first byte picks the
// formats, the rest is the document. A conversion must end with output or
// an error; text output must be UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/dispatch.hpp"
#include "src/errors.hpp"

using namespace quillery::src;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    auto from = static_cast<DocumentFormat>(data[0] % kFormatCount);
    auto to = static_cast<DocumentFormat>((data[0] / kFormatCount) % kFormatCount);
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    auto result = convert_document(input, from, to);
    if (result.ok() && !is_binary_output(to) && describe_utf8_error(result.value())) std::abort();
    if (!result.ok() && result.error().display().empty()) std::abort();
    return 0;
}
