// Fuzzes the EPUB reader and, on what it reads, the writer. An input that
// starts like a ZIP archive is read as it is; any other input is split at
// NUL bytes into a package document and chapters (c0.xhtml, c1.xhtml, ...)
// packed behind a fixed container, so the XML, spine and merging code sees
// varied text. Every read gives a document or an error text; every document
// writes, and what is written reads again.
// Seeds, the shapes that once took quadratic time among them:
// fuzz/fuzz_epub_seeds.py.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "epub/epub.hpp"
#include "src/resources.hpp"
#include "zip/zip.hpp"

namespace {

std::string pack(std::string_view input) {
    quillery::zip::ZipWriter z;
    (void)z.add("mimetype", "application/epub+zip", quillery::zip::Method::Stored);
    (void)z.add("META-INF/container.xml",
                "<container><rootfiles><rootfile full-path=\"O/p.opf\"/></rootfiles></container>",
                quillery::zip::Method::Deflate);
    size_t k = 0;
    while (true) {
        size_t nul = input.find('\0');
        std::string name = k == 0 ? "O/p.opf" : "O/c" + std::to_string(k - 1) + ".xhtml";
        (void)z.add(name, input.substr(0, nul), quillery::zip::Method::Deflate);
        if (nul == std::string_view::npos) break;
        input.remove_prefix(nul + 1);
        ++k;
    }
    auto bytes = z.finish();
    return bytes ? std::move(bytes).value() : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string package = input.starts_with("PK") ? std::string(input) : pack(input);
    auto read = epub::read_epub(package, true);
    if (!read) {
        if (read.error().display().empty()) std::abort();
        return 0;
    }
    src::MediaMapLookup lookup(read.value().media);
    auto written = epub::write_epub(read.value().document, lookup);
    if (!written) std::abort();
    if (!epub::read_epub(written.value(), false)) std::abort();
    return 0;
}
