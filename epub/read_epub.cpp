// The EPUB reader's entry: container, package document, Dublin Core
// metadata, the spine's chapters merged in order, and the images.
#include <optional>

#include "docx/xml.hpp"
#include "epub/epub.hpp"
#include "epub/merge.hpp"
#include "html/read/read.hpp"
#include "unicode/unicode.hpp"

namespace quillery::epub {

using namespace ast;
using docx::PackageError;
using docx::XmlElement;

namespace {

EpubError missing(std::string_view name) { return EpubError{PackageError{PackageError::MissingPart{std::string(name)}}}; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoded bytes read as UTF-8, invalid sequences becoming U+FFFD.
std::string decode_href(std::string_view href) {
    std::string bytes;
    for (size_t i = 0; i < href.size(); ++i) {
        if (href[i] == '%' && i + 2 < href.size() && hex_value(href[i + 1]) >= 0 && hex_value(href[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(href[i + 1]) * 16 + hex_value(href[i + 2])));
            i += 2;
        } else {
            bytes.push_back(href[i]);
        }
    }
    std::string out;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        size_t len = 0;
        size_t bad = unicode::utf8_error_offset(rest, &len);
        if (bad == std::string_view::npos) {
            out += rest;
            break;
        }
        out += rest.substr(0, bad);
        out += "\xEF\xBF\xBD";
        rest.remove_prefix(bad + (len ? len : rest.size() - bad));
    }
    return out;
}

std::string folder_of(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::vector<MetaValue> collect_dc_metadata(const XmlElement& metadata, std::string_view name) {
    std::vector<MetaValue> out;
    for (const auto& node : metadata.children) {
        const XmlElement* e = node.element();
        if (!e || e->name != name) continue;
        std::string text = docx::xml_text(*e);
        if (text.empty()) continue;
        out.emplace_back(MetaInlines{Inlines{Str{std::move(text)}}});
    }
    return out;
}

}  // namespace

Result<DocumentWithMedia, EpubError> read_epub(std::string_view package, bool keep_media) {
    auto opened = docx::open_package(package);
    if (!opened) return Err{EpubError{std::move(opened).error()}};
    zip::ZipReader archive = std::move(opened).value();

    std::string package_path;
    {
        // The archive refuses to decompress more than its budget in total,
        // so a spine naming one chapter many times reads it only so often.
        auto container = docx::read_required_part_text(archive, "META-INF/container.xml");
        if (!container) return Err{EpubError{std::move(container).error()}};
        auto root = docx::parse_xml_document(container.value());
        if (!root) return Err{EpubError{std::move(root).error()}};
        const XmlElement* rootfiles = docx::xml_child(root.value(), "rootfiles");
        std::optional<std::string_view> path;
        if (rootfiles)
            for (const auto& node : rootfiles->children) {
                const XmlElement* e = node.element();
                if (!e || e->name != "rootfile") continue;
                if ((path = docx::xml_attribute(*e, "full-path"))) break;
            }
        if (!path) return Err{missing("rootfile")};
        package_path = std::string(*path);
    }

    auto opf_text = docx::read_required_part_text(archive, package_path, "the package document");
    if (!opf_text) return Err{EpubError{std::move(opf_text).error()}};
    auto parsed = docx::parse_xml_document(opf_text.value());
    if (!parsed) return Err{EpubError{std::move(parsed).error()}};
    std::string().swap(opf_text.value());
    const XmlElement& opf = parsed.value();
    const std::string package_folder = folder_of(package_path);

    // Item id to (href as written, decoded href); a later item wins.
    std::map<std::string, std::pair<std::string, std::string>, std::less<>> manifest;
    if (const XmlElement* m = docx::xml_child(opf, "manifest"))
        for (const auto& node : m->children) {
            const XmlElement* e = node.element();
            if (!e || e->name != "item") continue;
            auto id = docx::xml_attribute(*e, "id");
            auto href = docx::xml_attribute(*e, "href");
            if (!id || !href) continue;
            manifest.insert_or_assign(std::string(*id), std::pair{std::string(*href), decode_href(*href)});
        }

    Blocks merged;
    if (const XmlElement* spine = docx::xml_child(opf, "spine"))
        for (const auto& node : spine->children) {
            const XmlElement* e = node.element();
            if (!e || e->name != "itemref") continue;
            auto idref = docx::xml_attribute(*e, "idref");
            if (!idref) continue;
            auto linear = docx::xml_attribute(*e, "linear");
            if (linear && *linear == "no") continue;
            auto item = manifest.find(*idref);
            if (item == manifest.end()) continue;
            const auto& [href, decoded] = item->second;
            const std::string prefix = chapter_prefix(href);
            merged.push_back(Para{Inlines{Span{Attr{prefix, {}, {}}, {}}}});
            auto text = docx::read_part_text(archive, join_package_path(package_folder, decoded));
            if (!text) continue;
            auto chapter = html::read_html_for_epub(*text);
            if (!chapter) continue;
            Blocks blocks = std::move(chapter).value().blocks;
            NoteMap notes = extract_footnote_asides(*text);
            std::string().swap(*text);
            footnote_refs_to_notes(blocks, notes);
            remove_footnotes_sections(blocks);
            remove_title_page_sections(blocks);
            prefix_chapter_identifiers(blocks, prefix);
            resolve_chapter_image_paths(blocks, folder_of(decoded));
            prefix_internal_links(blocks, prefix);
            for (Block& b : blocks) merged.push_back(std::move(b));
        }

    Meta meta;
    if (const XmlElement* metadata = docx::xml_child(opf, "metadata")) {
        static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
            {"title", "title"}, {"creator", "author"}, {"language", "language"}, {"identifier", "identifier"},
            {"date", "date"},   {"description", "description"}, {"rights", "rights"}, {"publisher", "publisher"}};
        for (const auto& [element, key] : kKeys) {
            std::vector<MetaValue> values = collect_dc_metadata(*metadata, element);
            if (values.empty()) continue;
            if (values.size() == 1) meta.insert_or_assign(std::string(key), std::move(values[0]));
            else meta.insert_or_assign(std::string(key), MetaList{std::move(values)});
        }
    }

    DocumentWithMedia out{empty_document(), {}};
    out.document.blocks = std::move(merged);
    out.document.meta = std::move(meta);
    if (keep_media)
        for (std::string& source : collect_epub_image_sources(out.document.blocks)) {
            if (out.media.contains(source)) continue;
            auto bytes = docx::read_part_bytes(archive, join_package_path(package_folder, source));
            if (bytes) out.media.emplace(std::move(source), std::move(*bytes));
        }
    return out;
}

Result<DocumentWithMedia, EpubError> read_epub_with_media(std::string_view package) { return read_epub(package, true); }

Result<Pandoc, EpubError> read_epub_without_media(std::string_view package) {
    auto r = read_epub(package, false);
    if (!r) return Err{std::move(r).error()};
    return std::move(std::move(r).value().document);
}

}  // namespace quillery::epub
