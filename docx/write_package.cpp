// The DOCX writer's run and package: the body first, then every part in a
// fixed order with fixed texts, then the media.
#include <algorithm>
#include <charconv>

#include "docx/write.hpp"
#include "docx/write_state.hpp"
#include "package/link_targets.hpp"

namespace quillery::docx {
namespace {

// Builds a DOCX zip package from a parsed document. write_docx renders the title, subtitle, author
// and date metadata and then the body into document.xml through one DocxWriterState, then adds the
// content types, the package and document relationships, the styles, numbering, footnotes and
// footnote relationships, and finally each image's bytes. The relationship list gathered while
// rendering drives several parts: an entry's index k gives both its id rId(k+4) and its media name
// image(k+1). For that reason the content types, both relationship parts and the media entries all
// walk the same vector in the same order. The first archive entry that fails ends the run with its
// error.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kRootPrefixes =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"";
constexpr std::string_view kRelationshipsOpen =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

// Ids start at rId4 because document_relationships takes rId1 to rId3 for its fixed parts. The
// same index k also names the media file, matching docx_media_part_name, so with a hyperlink first
// and a PNG second the image becomes rId5 with target media/image2.png. Hyperlink targets are
// attribute-escaped and marked External.
void write_relationship_lines(std::string& out, const std::vector<DocxRelationship>& relationships) {
    for (size_t k = 0; k < relationships.size(); ++k) {
        const DocxRelationship& r = relationships[k];
        out += "<Relationship Id=\"rId";
        append_number(out, k + 4);
        out += "\" Type=\"";
        out += kRelNs;
        if (r.is_image) {
            out += "/image\" Target=\"media/image";
            append_number(out, k + 1);
            out += '.';
            out += r.image.info.extension;
            out += "\"/>";
        } else {
            out += "/hyperlink\" Target=\"";
            append_docx_attribute(out, r.hyperlink.target);
            out += "\" TargetMode=\"External\"/>";
        }
    }
}

// Writes one abstract numbering with nine levels, 0 to 8, all starting at 1 and using the same
// format. Each level indents 720 more than the one above with a 360 hanging indent, so level 0
// sits at 720 and level 8 at 6480.
void write_abstract_num(std::string& out, unsigned id, std::string_view format, std::string_view pattern) {
    out += "<w:abstractNum w:abstractNumId=\"";
    append_number(out, id);
    out += "\"><w:multiLevelType w:val=\"multilevel\"/>";
    for (unsigned k = 0; k <= 8; ++k) {
        out += "<w:lvl w:ilvl=\"";
        append_number(out, k);
        out += "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"";
        out += format;
        out += "\"/><w:lvlText w:val=\"";
        std::string text;
        for (size_t i = 0; i < pattern.size(); ++i) {
            // Only "%1" is rewritten, to the current level's placeholder, so pattern "%1." gives
            // "%3." at level 2; every other character, including other % sequences, is copied
            // unchanged. Because k is at most 8, '1' + k stays within '1' to '9'.
            if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '1') {
                text += '%';
                text += static_cast<char>('1' + k);
                ++i;
            } else {
                text += pattern[i];
            }
        }
        append_docx_attribute(out, text);
        out += "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"";
        append_number(out, 720 * (k + 1));
        out += "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
    }
    out += "</w:abstractNum>";
}

// Adds one Default entry for each distinct image extension, taking the MIME type of the first
// relationship that has that extension. The Override entries for the four word parts are fixed and
// written even when a part has no content.
std::string content_types(const std::vector<DocxRelationship>& relationships) {
    std::string out(kDeclaration);
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // Views into the relationships' extension strings, which stay valid because the vector
    // outlives this call; a linear search is enough to skip duplicates.
    std::vector<std::string_view> seen;
    for (const auto& r : relationships) {
        if (!r.is_image) continue;
        const std::string_view ext = r.image.info.extension;
        if (std::find(seen.begin(), seen.end(), ext) != seen.end()) continue;
        seen.push_back(ext);
        out += "<Default Extension=\"";
        out += ext;
        out += "\" ContentType=\"";
        out += r.image.info.mime_type;
        out += "\"/>";
    }
    out += "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
           "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
           "<Override PartName=\"/word/footnotes.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/>"
           "</Types>";
    return out;
}

// The package root relationship points only at word/document.xml, with id rId0.
std::string package_relationships() {
    std::string out(kDeclaration);
    out += kRelationshipsOpen;
    out += "<Relationship Id=\"rId0\" Type=\"";
    out += kRelNs;
    out += "/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    return out;
}

std::string document_relationships(const std::vector<DocxRelationship>& relationships) {
    std::string out(kDeclaration);
    out += kRelationshipsOpen;
    // Fixed ids are rId1 for styles, rId2 for numbering and rId3 for footnotes;
    // write_relationship_lines continues from rId4, so these three must stay at three entries.
    const std::string_view fixed[3][2] = {{"styles", "styles.xml"}, {"numbering", "numbering.xml"}, {"footnotes", "footnotes.xml"}};
    for (unsigned i = 0; i < 3; ++i) {
        out += "<Relationship Id=\"rId";
        append_number(out, i + 1);
        out += "\" Type=\"";
        out += kRelNs;
        out += '/';
        out += fixed[i][0];
        out += "\" Target=\"";
        out += fixed[i][1];
        out += "\"/>";
    }
    write_relationship_lines(out, relationships);
    out += "</Relationships>";
    return out;
}

// Only the first table entry, Normal, is marked as the default style, through the first flag. An
// entry with a null based_on gets no basedOn element. Ids and names are written without escaping,
// so the table must hold text that is already valid XML.
std::string styles_text() {
    struct Style {
        const char* id;
        const char* type;
        const char* name;
        const char* based_on;
    };
    static constexpr Style kStyles[] = {
        {"Normal", "paragraph", "Normal", nullptr},
        {"BodyText", "paragraph", "Body Text", "Normal"},
        {"Compact", "paragraph", "Compact", "BodyText"},
        {"SourceCode", "paragraph", "Source Code", "Normal"},
        {"BlockText", "paragraph", "Block Text", "BodyText"},
        {"FootnoteText", "paragraph", "Footnote Text", "Normal"},
        {"DefinitionTerm", "paragraph", "Definition Term", "Normal"},
        {"Definition", "paragraph", "Definition", "Normal"},
        {"Title", "paragraph", "Title", "Normal"},
        {"Subtitle", "paragraph", "Subtitle", "Normal"},
        {"Author", "paragraph", "Author", "Normal"},
        {"Date", "paragraph", "Date", "Normal"},
        {"CaptionedFigure", "paragraph", "Captioned Figure", "Normal"},
        {"ImageCaption", "paragraph", "Image Caption", "Normal"},
        {"TableCaption", "paragraph", "Table Caption", "Normal"},
        {"Heading1", "paragraph", "heading 1", "Normal"},
        {"Heading2", "paragraph", "heading 2", "Normal"},
        {"Heading3", "paragraph", "heading 3", "Normal"},
        {"Heading4", "paragraph", "heading 4", "Normal"},
        {"Heading5", "paragraph", "heading 5", "Normal"},
        {"Heading6", "paragraph", "heading 6", "Normal"},
        {"Heading7", "paragraph", "heading 7", "Normal"},
        {"Heading8", "paragraph", "heading 8", "Normal"},
        {"Heading9", "paragraph", "heading 9", "Normal"},
        {"VerbatimChar", "character", "Verbatim Char", nullptr},
        {"Hyperlink", "character", "Hyperlink", nullptr},
        {"FootnoteReference", "character", "Footnote Reference", nullptr},
        {"Table", "table", "Table", nullptr},
    };
    std::string out(kDeclaration);
    out += "<w:styles xmlns:w=\"";
    out += kMainNs;
    out += "\">";
    bool first = true;
    for (const Style& s : kStyles) {
        out += "<w:style w:type=\"";
        out += s.type;
        out += first ? "\" w:default=\"1\" w:styleId=\"" : "\" w:styleId=\"";
        first = false;
        out += s.id;
        out += "\"><w:name w:val=\"";
        out += s.name;
        out += "\"/>";
        if (s.based_on) {
            out += "<w:basedOn w:val=\"";
            out += s.based_on;
            out += "\"/>";
        }
        out += "</w:style>";
    }
    out += "</w:styles>";
    return out;
}

// Built once during static initialization and exposed through builtin_docx_styles.
const std::string kStylesText = styles_text();

// The paragraphs of one metadata value, walked with an explicit stack so a
// deep list of lists cannot reach the call stack.
void collect_meta_paragraphs(const ast::MetaValue& value, std::vector<const ast::Inlines*>& out,
                             std::vector<ast::Inlines>& made) {
    std::vector<const ast::MetaValue*> stack{&value};
    while (!stack.empty()) {
        const ast::MetaValue* v = stack.back();
        stack.pop_back();
        switch (v->kind()) {
            // A pointer into made cannot be taken yet because later pushes may reallocate it, so a
            // nullptr marks this string's place and meta_value_paragraphs fills it in afterwards.
            case ast::MetaKind::MetaString: made.push_back(ast::Inlines{ast::Str{v->as<ast::MetaString>().text}}); out.push_back(nullptr); break;
            case ast::MetaKind::MetaInlines: out.push_back(&v->as<ast::MetaInlines>().content); break;
            // Only Plain and Para blocks give paragraphs; any other block in a MetaBlocks value is
            // dropped.
            case ast::MetaKind::MetaBlocks:
                for (const ast::Block& b : v->as<ast::MetaBlocks>().content) {
                    if (const auto* pl = b.get_if<ast::Plain>()) out.push_back(&pl->content);
                    else if (const auto* pa = b.get_if<ast::Para>()) out.push_back(&pa->content);
                }
                break;
            case ast::MetaKind::MetaList: {
                const auto& items = v->as<ast::MetaList>().items;
                // Items are pushed in reverse so the first item is popped first, keeping the
                // output in document order.
                for (size_t i = items.size(); i-- > 0;) stack.push_back(&items[i]);
                break;
            }
            default: break;
        }
    }
}

}  // namespace

const std::string_view builtin_docx_styles = kStylesText;

// The returned pointers point into value and into made, so the caller must keep both alive and
// must not grow made while using them.
std::vector<const ast::Inlines*> meta_value_paragraphs(const ast::MetaValue& value, std::vector<ast::Inlines>& made) {
    std::vector<const ast::Inlines*> out;
    collect_meta_paragraphs(value, out, made);
    // Strings were made into `made` in order; fill their places now that it
    // no longer grows.
    size_t next = made.size();
    // Walks backward so the last placeholder takes the last new string. For example, with out =
    // [null, &x, null] and two strings "a" and "b" pushed by this call, slot 2 gets "b" and slot 0
    // gets "a".
    for (size_t i = out.size(); i-- > 0;)
        if (!out[i]) out[i] = &made[--next];
    return out;
}

// Abstract 900 is a bullet list with level text " " and is used by numId 1000. List numbering i
// gets abstract 901+i and num 1001+i, so the second entry uses abstract 902 and num 1002. Its
// start value is written as an override on its own level.
std::string write_docx_numbering(const std::vector<DocxListNumbering>& numberings) {
    std::string out(kDeclaration);
    out += "<w:numbering xmlns:w=\"";
    out += kMainNs;
    out += "\">";
    write_abstract_num(out, 900, "bullet", " ");
    for (size_t i = 0; i < numberings.size(); ++i)
        write_abstract_num(out, static_cast<unsigned>(901 + i), numberings[i].number_format, numberings[i].level_text);
    out += "<w:num w:numId=\"1000\"><w:abstractNumId w:val=\"900\"/></w:num>";
    for (size_t i = 0; i < numberings.size(); ++i) {
        out += "<w:num w:numId=\"";
        append_number(out, 1001 + i);
        out += "\"><w:abstractNumId w:val=\"";
        append_number(out, 901 + i);
        out += "\"/><w:lvlOverride w:ilvl=\"";
        append_number(out, numberings[i].level);
        out += "\"><w:startOverride w:val=\"";
        // The start value is written with sign handling, so a negative start keeps its minus sign.
        append_signed(out, numberings[i].start);
        out += "\"/></w:lvlOverride></w:num>";
    }
    out += "</w:numbering>";
    return out;
}

// Ids -1 and 0 are the separator and continuation separator, so footnote i gets id i+2 and the
// first one is id 2. An empty footnote gets an empty paragraph so that its element still contains
// a paragraph.
std::string write_docx_footnotes(const std::vector<std::string>& footnotes) {
    std::string out(kDeclaration);
    out += "<w:footnotes";
    out += kRootPrefixes;
    out += "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
           "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>";
    for (size_t i = 0; i < footnotes.size(); ++i) {
        out += "<w:footnote w:id=\"";
        append_number(out, i + 2);
        out += "\">";
        out += footnotes[i].empty() ? std::string_view("<w:p/>") : std::string_view(footnotes[i]);
        out += "</w:footnote>";
    }
    out += "</w:footnotes>";
    return out;
}

// Lists the same relationships as the document part, without the three fixed ones, so an rId used
// inside footnote content points to the same target as it does in the body.
std::string write_docx_footnote_relationships(const std::vector<DocxRelationship>& relationships) {
    std::string out(kDeclaration);
    out += kRelationshipsOpen;
    write_relationship_lines(out, relationships);
    out += "</Relationships>";
    return out;
}

// This is the Target from write_relationship_lines with a "word/" prefix, since those targets are
// relative to the word folder.
std::string docx_media_part_name(size_t k, std::string_view extension) {
    std::string out = "word/media/image";
    append_number(out, k + 1);
    out += '.';
    out += extension;
    return out;
}

Result<std::string, DocxError> write_docx(const ast::Pandoc& doc, const ast::ResourceLookup& resources) {
    DocxWriterState state(resources);
    // Bookmark targets are collected from all blocks before anything is rendered.
    state.bookmark_targets = package::LinkTargets(doc.blocks);
    std::string document(kDeclaration);
    document += "<w:document";
    document += kRootPrefixes;
    document += "><w:body>";
    static constexpr std::pair<std::string_view, std::string_view> kMetaStyles[] = {
        {"title", "Title"}, {"subtitle", "Subtitle"}, {"author", "Author"}, {"date", "Date"}};
    for (const auto& [key, style] : kMetaStyles) {
        auto it = doc.meta.find(key);
        if (it == doc.meta.end()) continue;
        // made lives for the whole loop over one key, so the paragraph pointers into it stay valid
        // while they are written.
        std::vector<ast::Inlines> made;
        for (const ast::Inlines* para : meta_value_paragraphs(it->second, made)) {
            open_docx_paragraph(state, document, style);
            write_docx_inlines(state, document, *para, RunProperties{});
            document += "</w:p>";
        }
    }
    // Rendering the body fills state with the relationships, numberings and footnotes that the
    // later parts are built from, so the body must be rendered before any part is added.
    write_docx_block_list(state, document, doc.blocks);
    // Bookmarks of blocks that no paragraph followed (anchors last in the
    // document): a paragraph of their own.
    if (!state.paragraph_bookmarks.empty()) {
        open_docx_paragraph(state, document, "BodyText");
        document += "</w:p>";
    }
    document += "<w:sectPr/></w:body></w:document>";

    zip::ZipWriter zip;
    const auto add = [&](std::string_view name, std::string_view bytes) {
        return add_archive_entry(zip, kDeflatedEntry, name, bytes);
    };
    // Each part is added in a fixed order, and the first error from the archive is returned
    // wrapped in a DocxError.
    if (auto e = add("[Content_Types].xml", content_types(state.relationships))) return Err(DocxError{*e});
    if (auto e = add("_rels/.rels", package_relationships())) return Err(DocxError{*e});
    if (auto e = add("word/document.xml", document)) return Err(DocxError{*e});
    // Swapping with an empty string releases the document text's buffer before the remaining parts
    // are built.
    std::string().swap(document);
    if (auto e = add("word/_rels/document.xml.rels", document_relationships(state.relationships))) return Err(DocxError{*e});
    if (auto e = add("word/styles.xml", builtin_docx_styles)) return Err(DocxError{*e});
    if (auto e = add("word/numbering.xml", write_docx_numbering(state.numberings))) return Err(DocxError{*e});
    if (auto e = add("word/footnotes.xml", write_docx_footnotes(state.footnotes))) return Err(DocxError{*e});
    if (auto e = add("word/_rels/footnotes.xml.rels", write_docx_footnote_relationships(state.relationships)))
        return Err(DocxError{*e});
    // k counts over the whole relationship list, hyperlinks included, so each media name matches
    // the Target written for that image.
    for (size_t k = 0; k < state.relationships.size(); ++k) {
        const DocxRelationship& r = state.relationships[k];
        if (!r.is_image) continue;
        if (auto e = add(docx_media_part_name(k, r.image.info.extension), r.image.bytes)) return Err(DocxError{*e});
    }
    // Errors from closing the archive are also returned as a DocxError; on success the zip bytes
    // are the result.
    auto bytes = finish_archive(zip);
    if (!bytes) return Err(DocxError{std::move(bytes).error()});
    return std::move(bytes).value();
}

// Forwards to write_docx with the same arguments.
Result<std::string, DocxError> write_docx_entry(const ast::Pandoc& doc, const ast::ResourceLookup& resources) {
    return write_docx(doc, resources);
}

}  // namespace quillery::docx
