// Fuzzes the JSON reader. Every input must give a document or an error with a
// position; a document must write, read back to an equal tree and write again
// to the same bytes (also when written block by block while freed), and its
// Debug text form must be one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ast/debug.hpp"
#include "ast/json.hpp"

namespace {

struct Collect final : quillery::ast::JsonSink {
    std::string text;
    void append(std::string_view piece) override { text.append(piece); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery::ast;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto read = read_json(input);
    if (!read) {
        if (read.error().line == 0 || read.error().message.empty()) std::abort();
        return 0;
    }
    const std::string written = write_json(read.value());
    auto again = read_json(written);
    if (!again) std::abort();
    if (!(again.value() == read.value())) std::abort();
    if (write_json(again.value()) != written) std::abort();
    Collect consumed;
    write_json_consuming(std::move(again).value(), consumed);
    if (consumed.text != written) std::abort();
    if (debug_blocks(read.value().blocks).find('\n') != std::string::npos) std::abort();
    return 0;
}
