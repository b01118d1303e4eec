// Fuzzes the ODT reader. The first byte chooses the input's form: the
// package bytes themselves, or content.xml and styles.xml separated by
// "\n--\n" and zipped here beside a small picture, so the fuzzer works on
// OpenDocument XML rather than on ZIP headers. Every input reads or gives an
// error text; a document that reads is written as JSON and as ODT, and the
// package written reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "odt/read.hpp"
#include "odt/write.hpp"
#include "src/resources.hpp"
#include "zip/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery;
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string package;
    if (data[0] & 1) {
        package = std::string(input);
    } else {
        zip::ZipWriter writer;
        if (writer.add("mimetype", "application/vnd.oasis.opendocument.text", zip::Method::Stored)) return 0;
        size_t cut = input.find("\n--\n");
        if (writer.add("content.xml", input.substr(0, cut), zip::Method::Stored)) return 0;
        if (cut != std::string_view::npos &&
            writer.add("styles.xml", input.substr(cut + 4), zip::Method::Stored))
            return 0;
        if (writer.add("Pictures/a.png", "\x89PNG\r\n\x1a\n", zip::Method::Deflate)) return 0;
        auto done = writer.finish();
        if (!done) return 0;
        package = std::move(done.value());
    }
    auto read = odt::read_odt(package, (data[0] & 2) != 0);
    if (!read) {
        if (read.error().display().empty()) std::abort();
        return 0;
    }
    std::string json;
    ast::write_json_document(read.value().document, json);
    if (json.empty()) std::abort();
    src::MediaMapLookup lookup(read.value().media);
    auto written = odt::write_odt_entry(read.value().document, lookup);
    if (!written) std::abort();
    if (!odt::read_odt(written.value(), true)) std::abort();
    return 0;
}
