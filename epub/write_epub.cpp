// The EPUB writer's package: identifier, metadata, the fixed parts
// (container, package document, navigation, NCX, title page), chapters and
// media, in a fixed order with fixed dates so the bytes are reproducible.
#include <cstdio>

#include "ast/debug.hpp"
#include "epub/epub.hpp"
#include "epub/write_internal.hpp"
#include "xml/tokenizer.hpp"

namespace quillery::epub {

using namespace ast;

namespace {

// The full-path here must match the name under which write_epub stores the package document,
// "EPUB/content.opf"; readers find the package only through this entry.
constexpr std::string_view kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><container version=\"1.0\" "
    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile full-path=\"EPUB/content.opf\" "
    "media-type=\"application/oebps-package+xml\"/></rootfiles></container>";

// Flattens a metadata value into strings by recursing into lists, so a nested list of authors
// yields one entry per leaf; booleans become "true" or "false".
void metadata_text(const MetaValue& value, std::vector<std::string>& out) {
    value.visit([&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, MetaList>) {
            for (const MetaValue& item : x.items) metadata_text(item, out);
        } else if constexpr (std::is_same_v<X, MetaBool>) {
            out.push_back(x.value ? "true" : "false");
        } else if constexpr (std::is_same_v<X, MetaString>) {
            out.push_back(x.text);
        } else if constexpr (std::is_same_v<X, MetaInlines>) {
            std::string s;
            stringify_inlines(x.content, s);
            out.push_back(std::move(s));
        } else if constexpr (std::is_same_v<X, MetaBlocks>) {
            // Only Plain and Para blocks contribute, one string each; other block kinds are
            // skipped rather than stringified.
            for (const Block& b : x.content) {
                std::string s;
                if (const Plain* p = b.get_if<Plain>()) stringify_inlines(p->content, s);
                else if (const Para* p = b.get_if<Para>()) stringify_inlines(p->content, s);
                else continue;
                out.push_back(std::move(s));
            }
        }
    });
}

// A missing key gives an empty vector, and empty strings are dropped, so callers never see blank
// entries such as an author given as "".
std::vector<std::string> metadata_list(const Meta& meta, std::string_view key) {
    std::vector<std::string> out;
    auto it = meta.find(key);
    if (it != meta.end()) metadata_text(it->second, out);
    std::erase_if(out, [](const std::string& s) { return s.empty(); });
    return out;
}

// Joins every entry with one space: a title list of "A" and "B" becomes "A B", and a missing key
// gives "".
std::string metadata_texts(const Meta& meta, std::string_view key) {
    std::string out;
    for (const std::string& s : metadata_list(meta, key)) {
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

std::string escaped(std::string_view text) {
    std::string out;
    escape_xml(out, text);
    return out;
}

// The label falls back from the chapter's own title to the book title and then to "Untitled",
// escaped in each case.
std::string chapter_label(const RenderedChapter& c, std::string_view title) {
    return escaped(!c.title.empty() ? std::string_view(c.title) : !title.empty() ? title : "Untitled");
}

// Dots become underscores so the file name can serve as a manifest id: "a.b.xhtml" becomes
// "a_b_xhtml". The manifest and spine both call this, so their ids agree.
std::string manifest_id(std::string_view file_name) {
    std::string out(file_name);
    for (char& c : out)
        if (c == '.') c = '_';
    return out;
}

std::string package_document(std::string_view id, std::string_view title, std::string_view lang,
                             const std::vector<RenderedChapter>& chapters, const std::vector<MediaRecord>& media) {
    std::string o =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"epub-id\">\n"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    o += "<dc:identifier id=\"epub-id\">urn:uuid:" + std::string(id) + "</dc:identifier>\n";
    o += "<dc:title>" + escaped(title.empty() ? "Untitled" : title) + "</dc:title>\n";
    o += "<dc:language>" + escaped(lang.empty() ? "en-US" : lang) + "</dc:language>\n";
    o += "<meta property=\"dcterms:modified\">1980-01-01T00:00:00Z</meta>\n"
         "<meta property=\"schema:accessMode\">textual</meta>\n"
         "<meta property=\"schema:accessModeSufficient\">textual</meta>\n"
         "<meta property=\"schema:accessibilityFeature\">alternativeText</meta>\n"
         "<meta property=\"schema:accessibilityFeature\">readingOrder</meta>\n"
         "<meta property=\"schema:accessibilityFeature\">structuralNavigation</meta>\n"
         "<meta property=\"schema:accessibilityFeature\">tableOfContents</meta>\n"
         "<meta property=\"schema:accessibilityHazard\">none</meta>\n"
         "</metadata>\n<manifest>\n"
         "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
         "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
         "<item id=\"title_page\" href=\"text/title_page.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
    // Chapters are listed in their rendered order, and the spine below repeats that order, which
    // sets the reading order.
    for (const RenderedChapter& c : chapters)
        o += "<item id=\"" + manifest_id(c.file_name) + "\" href=\"text/" + c.file_name +
             "\" media-type=\"application/xhtml+xml\"/>\n";
    // Media items get positional ids img0, img1 and so on, so the id depends only on the order of
    // the records.
    for (size_t i = 0; i < media.size(); ++i)
        o += "<item id=\"img" + std::to_string(i) + "\" href=\"" + media[i].name + "\" media-type=\"" +
             std::string(media[i].media_type) + "\"/>\n";
    // The title page opens the spine but is marked non-linear, so it is kept out of the main
    // reading flow.
    o += "</manifest>\n<spine toc=\"ncx\">\n<itemref idref=\"title_page\" linear=\"no\"/>\n";
    for (const RenderedChapter& c : chapters) o += "<itemref idref=\"" + manifest_id(c.file_name) + "\"/>\n";
    o += "</spine>\n</package>\n";
    return o;
}

// Hrefs and labels are escaped: a section identifier may hold "&" or "<".
std::string navigation(std::string_view title, const std::vector<RenderedChapter>& chapters) {
    // The visible table of contents links each chapter, and a hidden landmarks list points at the
    // title page.
    std::string b = "<nav epub:type=\"toc\" id=\"toc\">\n<h1>Contents</h1>\n<ol>\n";
    for (const RenderedChapter& c : chapters) {
        b += "<li><a href=\"text/" + escaped(c.file_name);
        // The fragment is URI-escaped first and then XML-escaped, because it sits inside an href
        // attribute.
        if (!c.identifier.empty()) b += escaped(uri_escape("#" + c.identifier));
        b += "\">" + chapter_label(c, title) + "</a></li>\n";
    }
    b += "</ol>\n</nav>\n"
         "<nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\">\n<ol>\n"
         "<li><a href=\"text/title_page.xhtml\" epub:type=\"titlepage\">Title Page</a></li>\n</ol>\n</nav>\n";
    return xhtml_page("frontmatter", b);
}

// Holds the same identifier as the package document's dc:identifier, so both files name the same
// book.
std::string write_ncx(std::string_view id, std::string_view title, const std::vector<RenderedChapter>& chapters) {
    std::string o =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n";
    o += "<head><meta name=\"dtb:uid\" content=\"urn:uuid:" + std::string(id) + "\"/></head>\n";
    o += "<docTitle><text>" + escaped(title.empty() ? "Untitled" : title) + "</text></docTitle>\n<navMap>\n";
    // n runs from 1 so that playOrder and the navPoint ids start at 1, while the chapter index is
    // n - 1.
    for (size_t n = 1; n <= chapters.size(); ++n) {
        std::string k = std::to_string(n);
        o += "<navPoint id=\"nav" + k + "\" playOrder=\"" + k + "\"><navLabel><text>" +
             chapter_label(chapters[n - 1], title) + "</text></navLabel><content src=\"text/" +
             escaped(chapters[n - 1].file_name) + "\"/></navPoint>\n";
    }
    o += "</navMap>\n</ncx>\n";
    return o;
}

std::string write_title_page(const Meta& meta, std::string_view title) {
    std::string b = "<section epub:type=\"titlepage\" class=\"titlepage\">\n";
    // With an empty title no heading is written, and each non-empty author entry becomes its own
    // paragraph.
    if (!title.empty()) b += "<h1 class=\"title\">" + escaped(title) + "</h1>\n";
    for (const std::string& a : metadata_list(meta, "author")) b += "<p class=\"author\">" + escaped(a) + "</p>\n";
    b += "</section>\n";
    return xhtml_page("frontmatter", b);
}

}  // namespace

std::string epub_identifier(const Pandoc& doc) {
    // The Debug text is hashed block by block: the whole text would be
    // about three times the size of the document's own text.
    unsigned __int128 state = 0xcbf29ce484222325ULL;
    auto hash = [&](std::string_view text) {
        for (unsigned char byte : text) {
            state ^= byte;
            state *= static_cast<unsigned __int128>(0x100000001b3ULL);
        }
    };
    // Hashing is streamed, so the bytes fed in equal the joined text "[b0, b1, …]". With no
    // blocks, only "[]" is hashed.
    std::string text = "[";
    for (size_t i = 0; i < doc.blocks.size(); ++i) {
        if (i) text += ", ";
        debug_block(text, doc.blocks[i]);
        hash(text);
        text.clear();
    }
    text += ']';
    hash(text);
    char hex[33];
    // The high half is printed first, and the 32 hex digits are split 8-4-4-4-12 into UUID form
    // for the urn:uuid identifier.
    uint64_t hi = static_cast<uint64_t>(state >> 64), lo = static_cast<uint64_t>(state);
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(hi), static_cast<unsigned long long>(lo));
    std::string h(hex, 32);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

namespace {

// The text without the characters XML 1.0 forbids; `text` itself when it
// has none.
std::string_view without_xml_forbidden(std::string_view text, std::string& scratch) {
    // The first scan finds the first forbidden character. When there is none, the input view is
    // returned without copying.
    size_t i = 0;
    while (i < text.size() && xml::forbidden_length(text, i) == 0) ++i;
    if (i == text.size()) return text;
    scratch.assign(text.data(), i);
    while (i < text.size()) {
        // forbidden_length gives the byte length of a forbidden sequence at i, so a multi-byte
        // character is skipped whole.
        if (const size_t n = xml::forbidden_length(text, i)) {
            i += n;
        } else {
            scratch += text[i++];
        }
    }
    // The returned view points into scratch and stays valid only until the next call that reuses
    // the same buffer.
    return scratch;
}

}  // namespace

Result<std::string, EpubError> write_epub(const Pandoc& doc, const ResourceLookup& lookup) {
    const std::string title = metadata_texts(doc.meta, "title");
    const std::string lang = metadata_texts(doc.meta, "lang");
    const std::string id = epub_identifier(doc);
    // render_chapters fills prepared with the media records it collects, and media aliases those
    // records for the manifest and the archive entries.
    EpubMedia prepared;
    std::vector<RenderedChapter> chapters = render_chapters(doc.blocks, prepared, lookup);
    std::vector<MediaRecord>& media = prepared.records;

    zip::ZipWriter zip;
    std::string scratch;
    // Each text entry passes through the forbidden-character filter. The shared scratch buffer is
    // safe to reuse because add_archive_entry consumes the view before the next add.
    auto add = [&](package::EntryOptions options, std::string_view name, std::string_view bytes) {
        return package::add_archive_entry(zip, options, name, without_xml_forbidden(bytes, scratch));
    };
    // Media bytes are binary and skip the XML filter, because stripping bytes would corrupt
    // images.
    auto add_media = [&](std::string_view name, std::string_view bytes) {
        return package::add_archive_entry(zip, package::kDeflatedEntry, name, bytes);
    };
    // The mimetype entry is written first and uncompressed, as the EPUB container format requires
    // of readers' detection.
    if (auto e = add(package::kStoredEntry, "mimetype", "application/epub+zip")) return Err{EpubError{*e}};
    if (auto e = add(package::kDeflatedEntry, "META-INF/container.xml", kContainer)) return Err{EpubError{*e}};
    if (auto e = add(package::kDeflatedEntry, "EPUB/content.opf", package_document(id, title, lang, chapters, media)))
        return Err{EpubError{*e}};
    if (auto e = add(package::kDeflatedEntry, "EPUB/nav.xhtml", navigation(title, chapters))) return Err{EpubError{*e}};
    if (auto e = add(package::kDeflatedEntry, "EPUB/toc.ncx", write_ncx(id, title, chapters))) return Err{EpubError{*e}};
    if (auto e = add(package::kDeflatedEntry, "EPUB/text/title_page.xhtml", write_title_page(doc.meta, title)))
        return Err{EpubError{*e}};
    // The first failing entry stops the whole write, and its error is wrapped as an EpubError.
    for (RenderedChapter& c : chapters) {
        if (auto e = add(package::kDeflatedEntry, "EPUB/text/" + c.file_name, c.xhtml)) return Err{EpubError{*e}};
        // Swapping with an empty string releases each chapter's buffer once it is archived, which
        // keeps the peak memory use lower.
        std::string().swap(c.xhtml);
    }
    for (const MediaRecord& m : media)
        if (auto e = add_media("EPUB/" + m.name, m.bytes)) return Err{EpubError{*e}};
    auto bytes = package::finish_archive(zip);
    // A failure while finishing the archive is wrapped the same way as a failed entry.
    if (!bytes) return Err{EpubError{std::move(bytes).error()}};
    return std::move(bytes).value();
}

}  // namespace quillery::epub
