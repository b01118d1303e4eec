// The EPUB reader's entry: container, package document, Dublin Core
// metadata, the spine's chapters merged in order, and the images.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>

#include "package/xml.hpp"
#include "epub/epub.hpp"
#include "ast/url.hpp"
#include "epub/merge.hpp"
#include "html/read/read.hpp"
#include "unicode/unicode.hpp"

namespace quillery::epub {

using namespace ast;
using package::PackageError;
using package::XmlElement;

namespace {

// Every citation of a footnote after its first copies the note; the copies
// of one book hold at most this many nodes, so a long note cited many times
// cannot grow the document without bound. Past it a citation stays a link.
constexpr uint64_t NOTE_COPY_ALLOWANCE = 1'000'000;

EpubError missing(std::string_view name) { return EpubError{PackageError{PackageError::MissingPart{std::string(name)}}}; }

// Percent-decoded bytes read as UTF-8, invalid sequences becoming U+FFFD.
std::string decode_href(std::string_view href) {
    std::string bytes;
    for (size_t i = 0; i < href.size(); ++i) {
        if (href[i] == '%' && i + 2 < href.size() && ast::hex_digit(href[i + 1]) >= 0 && ast::hex_digit(href[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(ast::hex_digit(href[i + 1]) * 16 + ast::hex_digit(href[i + 2])));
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

// The declared sizes of the entries that can be read, as the budget check
// of the opened archive added them.
uint64_t declared_content(const zip::ZipReader& archive) {
    uint64_t total = 0;
    for (size_t i = 0; i < archive.size(); ++i)
        if (!archive.check_entry(i)) {
            const uint64_t size = archive.entry(i).uncompressed_size;
            total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
        }
    return total;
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
        std::string text = package::xml_text(*e);
        if (text.empty()) continue;
        out.emplace_back(MetaInlines{Inlines{Str{std::move(text)}}});
    }
    return out;
}

}  // namespace

Result<DocumentWithMedia, EpubError> read_epub(std::string_view package, bool keep_media) {
    auto opened = package::open_package(package);
    if (!opened) return Err{EpubError{std::move(opened).error()}};
    zip::ZipReader archive = std::move(opened).value();

    std::string package_path;
    {
        auto container = package::read_required_part_text(archive, "META-INF/container.xml");
        if (!container) return Err{EpubError{std::move(container).error()}};
        auto root = package::parse_xml_document(container.value());
        if (!root) return Err{EpubError{std::move(root).error()}};
        const XmlElement* rootfiles = package::xml_child(root.value(), "rootfiles");
        std::optional<std::string_view> path;
        if (rootfiles)
            for (const auto& node : rootfiles->children) {
                const XmlElement* e = node.element();
                if (!e || e->name != "rootfile") continue;
                if ((path = package::xml_attribute(*e, "full-path"))) break;
            }
        if (!path) return Err{missing("rootfile")};
        package_path = std::string(*path);
    }

    auto opf_text = package::read_required_part_text(archive, package_path, "the package document");
    if (!opf_text) return Err{EpubError{std::move(opf_text).error()}};
    auto parsed = package::parse_xml_document(opf_text.value());
    if (!parsed) return Err{EpubError{std::move(parsed).error()}};
    std::string().swap(opf_text.value());
    const XmlElement& opf = parsed.value();
    const std::string package_folder = folder_of(package_path);

    // Item id to its href as written and decoded; a later item wins. What a
    // chapter needs of its item is made once, however often the spine
    // names it.
    struct ManifestItem {
        std::string href, decoded;
        bool resolved = false;
        std::string prefix, path, folder;
        std::optional<size_t> entry;  // a readable entry at `path`
        bool in_spine = false;
        // Once read: where its blocks went in the merged list, and what a
        // copy of them costs (once the spine names the item again).
        bool merged = false;
        size_t begin = 0, end = 0;
        std::optional<uint64_t> cost;
    };
    std::map<std::string, ManifestItem, std::less<>> manifest;
    if (const XmlElement* m = package::xml_child(opf, "manifest"))
        for (const auto& node : m->children) {
            const XmlElement* e = node.element();
            if (!e || e->name != "item") continue;
            auto id = package::xml_attribute(*e, "id");
            auto href = package::xml_attribute(*e, "href");
            if (!id || !href) continue;
            ManifestItem item;
            item.href = std::string(*href);
            item.decoded = decode_href(*href);
            manifest.insert_or_assign(std::string(*id), std::move(item));
        }

    // The chapters the spine reads, in order. The merged book stays within
    // what the archive may decompress to: each anchor counts its identifier,
    // and an entry read again for another item its size again, before any
    // chapter is read; an item the spine names again is copied from its
    // first reading and counts what the copy adds; what the rewrites add
    // counts as they go.
    package::Budget limit = package::archive_budget(0, package.size());
    BookBudget budget{declared_content(archive), limit.budget};
    std::vector<ManifestItem*> chapters;
    if (const XmlElement* spine = package::xml_child(opf, "spine")) {
        std::unordered_set<size_t> read_once;
        for (const auto& node : spine->children) {
            const XmlElement* e = node.element();
            if (!e || e->name != "itemref") continue;
            auto idref = package::xml_attribute(*e, "idref");
            if (!idref) continue;
            auto linear = package::xml_attribute(*e, "linear");
            if (linear && *linear == "no") continue;
            auto found = manifest.find(*idref);
            if (found == manifest.end()) continue;
            ManifestItem& item = found->second;
            if (!item.resolved) {
                item.prefix = chapter_prefix(item.href);
                item.path = join_package_path(package_folder, item.decoded);
                item.folder = folder_of(item.decoded);
                item.entry = archive.find(item.path);
                if (item.entry && archive.check_entry(*item.entry)) item.entry.reset();
                item.resolved = true;
            }
            budget.charge(item.prefix.size());
            if (!item.in_spine && item.entry && !read_once.insert(*item.entry).second)
                budget.charge(archive.entry(*item.entry).uncompressed_size);
            item.in_spine = true;
            if (budget.exceeded) break;
            chapters.push_back(&item);
        }
    }
    auto over_budget = [&](bool repeats) { return Err{EpubError{BookTooLarge{budget.used, budget.limit, repeats}}}; };
    if (budget.exceeded) return over_budget(true);

    Blocks merged;
    uint64_t note_copies = NOTE_COPY_ALLOWANCE;
    for (ManifestItem* c : chapters) {
        merged.push_back(Para{Inlines{Span{Attr{c->prefix, {}, {}}, {}}}});
        if (c->merged) {
            // The same item gives the same blocks: they are copied, and the
            // copy counts as what it adds to the book.
            const std::span<const Block> first(merged.data() + c->begin, c->end - c->begin);
            if (!c->cost) c->cost = copy_cost(first);
            if (!budget.charge(*c->cost)) return over_budget(true);
            // Each copied block is made before the list grows (which may
            // move the blocks it is copied from).
            for (size_t k = c->begin; k < c->end; ++k) merged.push_back(Block(merged[k]));
            continue;
        }
        c->merged = true;
        c->begin = c->end = merged.size();
        // A file the archive lacks is skipped (its anchor stays); one that
        // is there but cannot be read is a damaged book, not a shorter one.
        auto read = package::read_part_text(archive, c->path);
        if (!read) {
            const auto& error = std::get<PackageError::UnreadablePart>(read.error().v);
            return Err{EpubError{UnreadableChapter{c->path, error.why}}};
        }
        if (!read.value()) continue;
        std::string& text = *read.value();
        auto chapter = html::read_html_for_epub(text);
        if (!chapter) return Err{EpubError{UnreadableChapter{c->path, chapter.error().display()}}};
        Blocks blocks = std::move(chapter).value().blocks;
        NoteMap notes = extract_footnote_asides(text);
        std::string().swap(text);
        footnote_refs_to_notes(blocks, notes, note_copies);
        remove_footnotes_sections(blocks);
        remove_title_page_sections(blocks);
        prefix_chapter_identifiers(blocks, c->prefix, budget);
        resolve_chapter_image_paths(blocks, c->folder, budget);
        prefix_internal_links(blocks, c->prefix, budget);
        if (budget.exceeded) return over_budget(false);
        for (Block& b : blocks) merged.push_back(std::move(b));
        c->end = merged.size();
    }

    Meta meta;
    if (const XmlElement* metadata = package::xml_child(opf, "metadata")) {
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
            auto bytes = package::read_part_bytes(archive, join_package_path(package_folder, source));
            if (bytes) out.media.emplace(std::move(source), std::move(*bytes));
        }
    return out;
}

std::string EpubError::display() const {
    if (const auto* book = std::get_if<BookTooLarge>(&error))
        return std::string(book->repeats ? "the spine reads chapters again until the merged book"
                                         : "merging the chapters lengthens identifiers and paths until the book") +
               " would hold " + std::to_string(book->size) + " bytes, more than the " +
               std::to_string(book->budget) + " an archive this size may decompress to";
    if (const auto* chapter = std::get_if<UnreadableChapter>(&error))
        return "unreadable chapter: " + chapter->path + " (" + chapter->why + ")";
    return package::display_package_error(std::get<package::PackageError>(error), "epub");
}

Result<DocumentWithMedia, EpubError> read_epub_with_media(std::string_view package) { return read_epub(package, true); }

Result<Pandoc, EpubError> read_epub_without_media(std::string_view package) {
    auto r = read_epub(package, false);
    if (!r) return Err{std::move(r).error()};
    return std::move(std::move(r).value().document);
}

}  // namespace quillery::epub
