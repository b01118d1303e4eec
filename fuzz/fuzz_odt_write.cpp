// Fuzzes the ODT writer on documents read from the JSON form: every
// document gives a package, the same bytes twice, whose XML parts all parse
// and which the ODT reader reads. Image targets are data: URIs or one of
// two names resolving to a small PNG and an SVG, so pictures are packaged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "package/package.hpp"
#include "package/xml.hpp"
#include "odt/read.hpp"
#include "odt/write.hpp"
#include "fuzz/package_write.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery;
    const auto written = fuzz::write_package_twice(
        data, size, [](const ast::Pandoc& doc, const ast::ResourceLookup& lookup) { return odt::write_odt_entry(doc, lookup); });
    if (!written) return 0;
    const std::string& package = *written;
    auto archive = package::open_package(package);
    if (!archive) std::abort();
    for (std::string_view name : {"META-INF/manifest.xml", "content.xml", "styles.xml"}) {
        auto text = package::read_required_part_text(archive.value(), name);
        if (!text) std::abort();
        if (!package::parse_xml_document(text.value())) std::abort();
    }
    if (!odt::read_odt_with_media(package)) std::abort();
    return 0;
}
