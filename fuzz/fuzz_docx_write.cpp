// Fuzzes the DOCX writer on documents read from the JSON form: every
// document gives a package, the same bytes twice, whose XML parts all parse
// and which the DOCX reader reads. Image targets are data: URIs or one of
// two names resolving to a small PNG and an SVG, so drawings are reached.
// Seeds: fuzz/seeds/fuzz_docx_write (shapes that once cost more than their
// size, such as one unusable image drawn many times).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "package/package.hpp"
#include "docx/read.hpp"
#include "docx/write.hpp"
#include "package/xml.hpp"
#include "fuzz/package_write.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery;
    const auto written = fuzz::write_package_twice(
        data, size, [](const ast::Pandoc& doc, const ast::ResourceLookup& lookup) { return docx::write_docx_entry(doc, lookup); });
    if (!written) return 0;
    const std::string& package = *written;
    auto archive = package::open_package(package);
    if (!archive) std::abort();
    for (std::string_view name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
                                  "word/styles.xml", "word/numbering.xml", "word/footnotes.xml",
                                  "word/_rels/footnotes.xml.rels"}) {
        auto text = package::read_required_part_text(archive.value(), name);
        if (!text) std::abort();
        if (!package::parse_xml_document(text.value())) std::abort();
    }
    if (!docx::read_docx_with_media(package)) std::abort();
    return 0;
}
