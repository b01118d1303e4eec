// The ODT package: title block from the metadata, content.xml around the
// body, the built-in styles, the manifest, and the archive in fixed order.
#include "ast/walk.hpp"
#include "package/link_targets.hpp"
#include "package/package.hpp"
#include "odt/write.hpp"
#include "odt/write_state.hpp"

namespace quillery::odt {

using namespace ast;
using package::PackageError;

namespace {

// The XML declaration that opens each of the three XML parts built here: styles, content and
// manifest.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Written both as the stored "mimetype" entry and as the media type of the manifest's root entry,
// so the two always agree.
constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.text";
constexpr std::string_view kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kStyle = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr std::string_view kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kFo = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";
constexpr std::string_view kSvg = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";

// Wraps a message as a package archive error inside OdtError, the same error type the archive
// steps at the end return.
Err<OdtError> fail(std::string text) { return Err(OdtError{PackageError{PackageError::Archive{std::move(text)}}}); }

// Builds the styles.xml used when no reference document is given. It declares Courier New and the
// named styles the body refers to. Every paragraph style derives from Standard, either directly
// or, for Table Heading, through Table Contents.
std::string builtin_odt_styles() {
    std::string s(kDeclaration);
    s += "<office:document-styles xmlns:office=\"" + std::string(kOffice) + "\" xmlns:style=\"" + std::string(kStyle) +
         "\" xmlns:text=\"" + std::string(kText) + "\" xmlns:fo=\"" + std::string(kFo) + "\" xmlns:svg=\"" +
         std::string(kSvg) + "\" office:version=\"1.3\">";
    s += "<office:font-face-decls><style:font-face style:name=\"Courier New\" style:font-family-generic=\"modern\" "
         "style:font-pitch=\"fixed\" svg:font-family=\"'Courier New'\"/></office:font-face-decls><office:styles>";
    // An empty display name or parent leaves that attribute out, and an empty child makes the
    // element self-closing. So style("Standard", "", "paragraph", "", "") writes only the name and
    // the family.
    auto style = [&](std::string_view name, std::string_view display, std::string_view family,
                     std::string_view parent, std::string_view child) {
        s += "<style:style style:name=\"" + std::string(name) + "\"";
        if (!display.empty()) s += " style:display-name=\"" + std::string(display) + "\"";
        s += " style:family=\"" + std::string(family) + "\"";
        if (!parent.empty()) s += " style:parent-style-name=\"" + std::string(parent) + "\"";
        if (child.empty()) {
            s += "/>";
        } else {
            s += ">" + std::string(child) + "</style:style>";
        }
    };
    style("Standard", "", "paragraph", "", "");
    style("Text_20_body", "Text body", "paragraph", "Standard", "");
    style("Title", "", "paragraph", "Standard", "");
    style("Author", "", "paragraph", "Standard", "");
    style("Date", "", "paragraph", "Standard", "");
    for (int i = 1; i <= 10; ++i)
        style("Heading_20_" + std::to_string(i), "Heading " + std::to_string(i), "paragraph", "Standard", "");
    // Left margins for quotation levels 1 to 6, each one step of 0.3937in deeper than the one
    // before. The right margin is 0.3937in at every level.
    const char* margins[] = {"0.3937in", "0.7874in", "1.1811in", "1.5748in", "1.9685in", "2.3622in"};
    for (int i = 1; i <= 6; ++i)
        style("Quotations_20_" + std::to_string(i), "Quotations " + std::to_string(i), "paragraph", "Standard",
              std::string("<style:paragraph-properties fo:margin-left=\"") + margins[i - 1] +
                  "\" fo:margin-right=\"0.3937in\"/>");
    // Shared by the preformatted paragraph style and the Source_Text style, so code blocks and
    // inline code get the same font and size.
    constexpr std::string_view mono = "<style:text-properties style:font-name=\"Courier New\" fo:font-size=\"10pt\"/>";
    style("Preformatted_20_Text", "Preformatted Text", "paragraph", "Standard", mono);
    style("Horizontal_20_Line", "Horizontal Line", "paragraph", "Standard",
          "<style:paragraph-properties fo:border-bottom=\"0.06pt solid #000000\"/>");
    style("Definition_20_Term", "Definition Term", "paragraph", "Standard", "");
    style("Table_20_Contents", "Table Contents", "paragraph", "Standard", "");
    style("Table_20_Heading", "Table Heading", "paragraph", "Table_20_Contents",
          "<style:text-properties fo:font-weight=\"bold\"/>");
    style("Footnote", "", "paragraph", "Standard", "");
    // The one style of the text family, applied to spans, and so given no parent.
    style("Source_Text", "Source Text", "text", "", mono);
    s += "</office:styles></office:document-styles>";
    return s;
}

// Flattens a metadata value into lines, appended in order. A list adds its items' lines
// recursively, a boolean adds "true" or "false", a string adds one Str, and inlines add
// themselves. Blocks add one line per Plain or Para block. Any other kind adds nothing.
void meta_value_lines(const MetaValue& value, std::vector<Inlines>& lines) {
    value.visit([&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, MetaList>) {
            for (const MetaValue& item : v.items) meta_value_lines(item, lines);
        } else if constexpr (std::is_same_v<T, MetaBool>) {
            lines.push_back({Str{v.value ? "true" : "false"}});
        } else if constexpr (std::is_same_v<T, MetaString>) {
            lines.push_back({Str{v.text}});
        } else if constexpr (std::is_same_v<T, MetaInlines>) {
            lines.push_back(v.content);
        } else if constexpr (std::is_same_v<T, MetaBlocks>) {
            for (const Block& b : v.content) {
                if (auto* p = b.get_if<Plain>()) lines.push_back(p->content);
                else if (auto* p = b.get_if<Para>()) lines.push_back(p->content);
            }
        }
    });
}

}  // namespace

// With a reference, its styles.xml is copied verbatim, so it must define every style name the body
// uses. The first failure, whether from the reference or the archive, ends the call with an error.
Result<std::string, OdtError> write_odt(const Pandoc& doc, const ResourceLookup& resources,
                                        std::optional<std::string_view> reference) {
    std::string styles;
    if (reference) {
        auto archive = zip::ZipReader::open(*reference);
        if (!archive) return fail("the reference document is not an .odt: " + archive.error().display());
        auto part = package::read_part_bytes(archive.value(), "styles.xml");
        if (!part) return fail("the reference document has no styles.xml");
        styles = std::move(*part);
    } else {
        styles = builtin_odt_styles();
    }

    // Filled while the body is written: styles are registered, images collected and bookmarks
    // recorded. Everything after the body reads it.
    OdtWriterState state;
    state.lookup = &resources;
    state.bookmark_targets = package::LinkTargets(doc.blocks);
    // A heading marks its own identifier, wherever it stands.
    if (!state.bookmark_targets.empty())
        ast::walk_tree(doc.blocks, ast::kEveryContainer,
                       ast::EnterHooks{[&](const Block& b) {
                                           // Claiming removes the identifier, so no inline writes
                                           // a second bookmark for the place the heading marks.
                                           if (const auto* h = b.get_if<Header>())
                                               state.bookmark_targets.claim(h->attr.identifier);
                                       },
                                       [](const Inline&) {}});
    std::string body;
    // Title, author and date in that order, each line a paragraph in the matching style. A missing
    // key writes nothing, and a list of authors gives one Author paragraph per author.
    for (auto [key, style] : {std::pair{"title", "Title"}, {"author", "Author"}, {"date", "Date"}}) {
        auto it = doc.meta.find(key);
        if (it == doc.meta.end()) continue;
        std::vector<Inlines> lines;
        meta_value_lines(it->second, lines);
        for (const Inlines& line : lines)
            write_paragraph(body, style, [&](std::string& out) { write_odt_inlines(state, out, line, {}); });
    }
    // Shares the state with the title block, so bookmark claims and style registrations cover
    // both.
    write_odt_blocks(state, body, doc.blocks);
    // Bookmarks of blocks that no paragraph followed (anchors last in the
    // document): a paragraph of their own.
    if (!state.paragraph_bookmarks.empty()) {
        write_paragraph(body, "Text_20_body", [&](std::string& out) {
            for (const std::string& name : state.paragraph_bookmarks)
                out += "<text:bookmark text:name=\"" + escape_xml(name) + "\"/>";
        });
        state.paragraph_bookmarks.clear();
    }
    // Runs only once every paragraph is written, the trailing bookmarks included, because mark
    // names are final only after all text style keys are registered.
    resolve_text_styles(state, body);

    std::string content(kDeclaration);
    content += "<office:document-content xmlns:office=\"" + std::string(kOffice) + "\" xmlns:style=\"" +
               std::string(kStyle) + "\" xmlns:text=\"" + std::string(kText) +
               "\" xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
               "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" xmlns:fo=\"" +
               std::string(kFo) + "\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:svg=\"" + std::string(kSvg) +
               "\" office:version=\"1.3\">";
    // Generated from the registries that writing the body filled, which is why content.xml is
    // assembled only now.
    content += "<office:automatic-styles>" + write_automatic_styles(state) + "</office:automatic-styles>";
    content += "<office:body><office:text>";
    content += body;
    content += "</office:text></office:body></office:document-content>";

    std::string manifest(kDeclaration);
    manifest += "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                "manifest:version=\"1.3\">";
    manifest += "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" manifest:media-type=\"" +
                std::string(kMimeType) + "\"/>";
    for (const char* part : {"content.xml", "styles.xml"})
        manifest += "<manifest:file-entry manifest:full-path=\"" + std::string(part) +
                    "\" manifest:media-type=\"text/xml\"/>";
    for (const OdtImage& image : state.images)
        manifest += "<manifest:file-entry manifest:full-path=\"" + escape_xml(image.path) +
                    "\" manifest:media-type=\"" + image.media_type + "\"/>";
    manifest += "</manifest:manifest>";

    zip::ZipWriter writer;
    auto add = [&](package::EntryOptions options, std::string_view name, std::string_view bytes) {
        return package::add_archive_entry(writer, options, name, bytes);
    };
    // ODF packaging puts the mimetype entry first and uncompressed. The other entries follow in a
    // fixed order, and after the first failure no entry is added.
    std::optional<PackageError> failed = add(package::kStoredEntry, "mimetype", kMimeType);
    if (!failed) failed = add(package::kDeflatedEntry, "META-INF/manifest.xml", manifest);
    if (!failed) failed = add(package::kDeflatedEntry, "content.xml", content);
    if (!failed) failed = add(package::kDeflatedEntry, "styles.xml", styles);
    for (const OdtImage& image : state.images)
        if (!failed) failed = add(package::kDeflatedEntry, image.path, image.bytes);
    if (failed) return Err(OdtError{std::move(*failed)});
    // Reached only when every entry was added; finishing can still fail with its own package
    // error.
    auto bytes = package::finish_archive(writer);
    if (!bytes) return Err(OdtError{std::move(bytes.error())});
    return std::move(bytes.value());
}

Result<std::string, OdtError> write_odt_entry(const Pandoc& doc, const ResourceLookup& resources) {
    return write_odt(doc, resources, std::nullopt);
}

}  // namespace quillery::odt
