// Fuzzes the notebook reader. Inputs that are UTF-8 are read as they are;
// the reader must fail with its own error or give a document whose JSON
// form and notebook form are written, every image it names having bytes in
// the media map or being left out of it knowingly.
//
// A first byte below 0x20 keeps the input as raw text; anything else maps
// each byte to a notebook token, so that random bytes still make cells,
// outputs, attachments, metadata and base64.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "ipynb/ipynb.hpp"
#include "unicode/unicode.hpp"

using namespace quillery;

namespace {

constexpr std::string_view kTokens[] = {
    "{", "}", "[", "]", ",", ":", "\"", "null", "true", "1", "-2", "2.5e300", "1e-9", "0",
    "\"cells\":", "\"cell_type\":", "\"markdown\"", "\"code\"", "\"raw\"", "\"heading\"", "\"id\":", "\"c1\"", "\"\"",
    "\"source\":", "\"# h\\n\"", "\"![x](attachment:a.png) [u](u) [m](mailto:m)\\n\"", "\"1. a\\n3. b\\n\"",
    "\"> q\\n\"", "\"![](attachment:a.png) ![](attachment:a.png)\\n\"", "\"metadata\":", "\"attachments\":",
    "\"a.png\":", "\"image/png\":", "\"aGk=\"", "\"@@\"",
    "\"image/svg+xml\":", "\"<svg/>\"", "\"outputs\":", "\"output_type\":", "\"stream\"", "\"error\"",
    "\"display_data\"", "\"execute_result\"", "\"name\":", "\"text\":", "\"data\":", "\"text/plain\":",
    "\"text/html\":", "\"text/latex\":", "\"text/markdown\":", "\"application/json\":", "\"application/pdf\":",
    "\"traceback\":", "\"\\u001b[31mE\\u001b[0m\"", "\"\\u001bx\"", "\"ename\":", "\"evalue\":",
    "\"execution_count\":", "\"kernelspec\":", "\"language\":", "\"language_info\":", "\"nbformat\":",
    "\"nbformat_minor\":", "\"format\":", "\"raw_mimetype\":", "\"text/latex\"", "\"tags\":", " ", "\n", "\"\\ud800\"",
    "\"\\u00e9\""};
constexpr size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text;
    if (size > 0 && data[0] < 0x20) {
        text.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
        if (!unicode::is_valid_utf8(text)) return 0;
    } else {
        for (size_t i = 0; i < size; ++i) text.append(kTokens[data[i] % kTokenCount]);
    }
    auto read = ipynb::read_ipynb_with_media(text);
    if (!read) {
        if (ipynb::display_notebook_error(read.error()).empty()) abort();
        return 0;
    }
    const ast::DocumentWithMedia& got = read.value();
    if (ast::write_json(got.document).empty()) abort();
    auto plain = ipynb::read_ipynb_without_media(text);
    if (!plain || !(plain.value() == got.document)) abort();

    struct Lookup final : ast::ResourceLookup {
        const ast::MediaMap& media;
        explicit Lookup(const ast::MediaMap& m) : media(m) {}
        std::optional<std::string> operator()(std::string_view name) const override {
            auto it = media.find(name);
            if (it == media.end()) return std::nullopt;
            return it->second;
        }
    } lookup(got.media);
    auto written = ipynb::write_ipynb_entry(got.document, lookup);
    if (!written || !unicode::is_valid_utf8(written.value())) abort();
    // What we write reads back.
    if (!ipynb::read_ipynb_without_media(written.value())) abort();
    return 0;
}
