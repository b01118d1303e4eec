// Whole conversions between any two formats: the first byte picks the
// formats, the rest is the document. A conversion must end with output or
// an error; text output must be UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "markdown/read/read.hpp"
#include "src/dispatch.hpp"
#include "src/errors.hpp"

using namespace quillery::src;

namespace {

class StringSink final : public quillery::ast::JsonSink {
public:
    void append(std::string_view piece) override { text.append(piece); }
    std::string text;
};

class HtmlStringSink final : public quillery::html::TextSink {
public:
    void append(std::string_view piece) override { text.append(piece); }
    std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    auto from = static_cast<DocumentFormat>(data[0] % kFormatCount);
    auto to = static_cast<DocumentFormat>((data[0] / kFormatCount) % kFormatCount);
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    auto result = convert_document(input, from, to);
    if (result.ok() && !is_binary_output(to) && describe_utf8_error(result.value())) std::abort();
    if (!result.ok() && result.error().display().empty()) std::abort();
    if (to == DocumentFormat::Json && json_as_read(from)) {
        // Markdown written to JSON block by block as it is read: the same
        // text, or the same error.
        // Also with long paragraphs cut at every node.
        for (bool everywhere : {false, true}) {
            quillery::markdown::cut_long_paragraphs_everywhere(everywhere);
            StringSink sink;
            auto error = convert_to_json_as_read(input, from, sink);
            quillery::markdown::cut_long_paragraphs_everywhere(false);
            if (result.ok() != !error) std::abort();
            if (error && error->display() != result.error().display()) std::abort();
            if (!error && sink.text != result.value()) std::abort();
        }
    }
    if (to == DocumentFormat::Html && html_as_read(from)) {
        // Markdown written to HTML block by block as it is read: the same
        // text, or the same error (or a request to write it whole); also
        // with long paragraphs cut at every node.
        for (bool everywhere : {false, true}) {
            quillery::markdown::cut_long_paragraphs_everywhere(everywhere);
            HtmlStringSink sink;
            bool whole = false;
            auto error = convert_to_html_as_read(input, from, sink, whole);
            quillery::markdown::cut_long_paragraphs_everywhere(false);
            if (result.ok() != !error) std::abort();
            if (error && error->display() != result.error().display()) std::abort();
            if (!error && !whole && sink.text != result.value()) std::abort();
        }
    }
    return 0;
}
