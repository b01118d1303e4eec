// Fuzzes the EPUB writer on documents read from the JSON form: every
// document gives a package, the same bytes twice, whose XML entries all
// parse, whose chapters' attribute names are XML names written once, whose
// links into other chapters name chapters it holds, and which
// the EPUB reader reads back. Image targets are data: URIs or one of two
// names resolving to a small PNG and an SVG, so media records are reached.
// Seeds, the shapes that once took quadratic time among them:
// fuzz/fuzz_epub_seeds.py.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <set>
#include <string_view>
#include <vector>

#include "ast/json.hpp"
#include "package/xml.hpp"
#include "epub/epub.hpp"
#include "fuzz/package_write.hpp"
#include "zip/zip.hpp"

namespace {

// Every href="chNNN.xhtml..." in a chapter names an entry of the package.
void check_chapter_links(const quillery::zip::ZipReader& zip, std::string_view text) {
    size_t at = 0;
    while ((at = text.find("href=\"ch", at)) != std::string_view::npos) {
        at += 6;
        size_t end = text.find_first_of("#\"", at);
        if (end == std::string_view::npos) std::abort();
        if (!zip.find("EPUB/text/" + std::string(text.substr(at, end - at)))) std::abort();
    }
}

// Every attribute name in a chapter is one strict XML readers take (ASCII
// name characters; a prefix only where the writer puts one), and none
// repeats on its element.
void check_attribute_names(const quillery::package::XmlElement& root) {
    auto name_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == ':';
    };
    std::vector<const quillery::package::XmlElement*> todo{&root};
    while (!todo.empty()) {
        const auto* e = todo.back();
        todo.pop_back();
        std::set<std::string_view> seen;
        for (const auto& [name, value] : e->attributes) {
            for (char c : name)
                if (!name_byte(c)) std::abort();
            if (name.find(':') != std::string::npos && !name.starts_with("epub:") && !name.starts_with("xmlns:") &&
                !name.starts_with("xml:"))
                std::abort();
            if (!seen.insert(name).second) std::abort();
        }
        for (const auto& child : e->children)
            if (const auto* c = child.element()) todo.push_back(c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery;
    const auto written = fuzz::write_package_twice(
        data, size, [](const ast::Pandoc& doc, const ast::ResourceLookup& lookup) { return epub::write_epub(doc, lookup); });
    if (!written) return 0;
    const std::string& package = *written;
    auto zip = zip::ZipReader::open(package);
    if (!zip) std::abort();
    for (size_t i = 0; i < zip.value().size(); ++i) {
        std::string_view name = zip.value().entry(i).name;
        if (!name.ends_with(".xhtml") && !name.ends_with(".opf") && !name.ends_with(".ncx") &&
            !name.ends_with(".xml"))
            continue;
        auto text = zip.value().read(i);
        if (!text) std::abort();
        auto root = package::parse_xml_document(text.value());
        if (!root) std::abort();
        if (name.starts_with("EPUB/text/ch")) {
            check_chapter_links(zip.value(), text.value());
            check_attribute_names(root.value());
        }
    }
    if (!epub::read_epub_with_media(package)) std::abort();
    return 0;
}
