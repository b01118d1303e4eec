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
#include "docx/package.hpp"
#include "docx/xml.hpp"
#include "odt/read.hpp"
#include "odt/write.hpp"
#include "src/resources.hpp"

namespace {

class FixedImages final : public quillery::ast::ResourceLookup {
public:
    std::optional<std::string> operator()(std::string_view name) const override {
        static constexpr char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x08\x08\x02\0\0\0";
        static const std::string png(kPng, sizeof kPng - 1);
        if (name == "a.png") return png;
        if (name == "b.svg") return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"/>");
        return std::nullopt;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery;
    auto read = ast::read_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read) return 0;
    FixedImages fixed;
    src::DataUriThenLookup lookup(fixed);
    auto first = odt::write_odt_entry(read.value(), lookup);
    if (!first) std::abort();
    auto second = odt::write_odt_entry(read.value(), lookup);
    if (!second || second.value() != first.value()) std::abort();
    const std::string& package = first.value();
    auto archive = docx::open_package(package);
    if (!archive) std::abort();
    for (std::string_view name : {"META-INF/manifest.xml", "content.xml", "styles.xml"}) {
        auto text = docx::read_part_text(archive.value(), name);
        if (!text) std::abort();
        if (!docx::parse_xml_document(*text)) std::abort();
    }
    if (!odt::read_odt_with_media(package)) std::abort();
    return 0;
}
