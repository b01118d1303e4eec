// The ODT reader's entry: the package checked against its budget, the
// styles of both parts gathered, the body streamed one element at a time,
// and the pictures read when the output embeds them.
#include "odt/read.hpp"
#include "odt/read_internal.hpp"

namespace quillery::odt {

using namespace ast;
using package::PackageError;
using package::XmlElement;

namespace {

// Wraps a package error as the reader's error result.
Err<OdtError> fail(PackageError e) { return Err(OdtError{std::move(e)}); }

// Declared ahead because block and inline collection call each other.
void collect_inline_sources(const Inlines& inlines, std::vector<std::string>& out);

// Gathers image URLs in document order from every block kind that holds inlines or blocks,
// including figure captions, list items and the head, body and foot rows of tables; other block
// kinds contribute nothing. The list may repeat a URL.
void collect_block_sources(const Blocks& blocks, std::vector<std::string>& out) {
    for (const Block& b : blocks) {
        if (auto* p = b.get_if<Plain>()) collect_inline_sources(p->content, out);
        else if (auto* p = b.get_if<Para>()) collect_inline_sources(p->content, out);
        else if (auto* p = b.get_if<Header>()) collect_inline_sources(p->content, out);
        else if (auto* p = b.get_if<LineBlock>())
            for (const Inlines& line : p->lines) collect_inline_sources(line, out);
        else if (auto* p = b.get_if<BlockQuote>()) collect_block_sources(p->content, out);
        else if (auto* p = b.get_if<Div>()) collect_block_sources(p->content, out);
        else if (auto* p = b.get_if<OrderedList>())
            for (const Blocks& item : p->items) collect_block_sources(item, out);
        else if (auto* p = b.get_if<BulletList>())
            for (const Blocks& item : p->items) collect_block_sources(item, out);
        else if (auto* p = b.get_if<Figure>()) {
            collect_block_sources(p->caption.blocks, out);
            collect_block_sources(p->content, out);
        } else if (auto* p = b.get_if<Table>()) {
            auto rows = [&](const std::vector<Row>& rs) {
                for (const Row& r : rs)
                    for (const Cell& c : r.cells) collect_block_sources(c.blocks, out);
            };
            rows(p->head.rows);
            for (const TableBody& body : p->bodies) {
                rows(body.head);
                rows(body.body);
            }
            rows(p->foot.rows);
        }
    }
}

// An image's URL comes before anything in its own content, a note's content is walked as blocks,
// and any other inline with a content member is walked as inlines.
void collect_inline_sources(const Inlines& inlines, std::vector<std::string>& out) {
    for (const Inline& x : inlines) {
        x.visit([&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Image>) {
                out.push_back(v.target.url);
                collect_inline_sources(v.content, out);
            } else if constexpr (std::is_same_v<T, Note>) {
                collect_block_sources(v.content, out);
            } else if constexpr (requires { v.content; }) {
                collect_inline_sources(v.content, out);
            }
        });
    }
}

}  // namespace

// Order matters: styles.xml is read before the styles ahead of content.xml's body, so a style of
// the same name in content.xml replaces the one from styles.xml, and both are in the table before
// any body element is converted.
Result<DocumentWithMedia, OdtError> read_odt(std::string_view package, bool keep_media) {
    auto opened = package::open_package(package);
    if (!opened) return fail(std::move(opened.error()));
    zip::ZipReader& archive = opened.value();

    // A missing or unreadable content.xml fails the whole read.
    auto content_read = package::read_required_part_text(archive, "content.xml");
    if (!content_read) return fail(std::move(content_read.error()));
    const std::string& content = content_read.value();
    OdtStyleTable table;
    {
        // Absent, it has no styles to give; there but unreadable, its list
        // and paragraph styles would be lost without a word.
        auto styles = package::read_part_text(archive, "styles.xml");
        if (!styles) return fail(std::move(styles.error()));
        if (styles.value()) {
            auto root = package::parse_xml_document(*styles.value());
            if (!root) return fail(std::move(root.error()));
            read_odt_styles(table, root.value());
        }
    }
    {
        // Only the text before body is parsed as a tree, closed with the root's end tag so it
        // parses on its own; without a body element the whole part is taken.
        auto body_at = package::find_element_offset(content, "body");
        if (!body_at) return fail(std::move(body_at.error()));
        std::string head = content.substr(0, body_at.value().value_or(content.size()));
        head += "</office:document-content>";
        auto root = package::parse_xml_document(head);
        if (!root) return fail(std::move(root.error()));
        read_odt_styles(table, root.value());
    }

    OdtReaderState state;
    // The children under body and text are parsed one at a time, so the body is never built as one
    // tree; an empty result ends the loop, and children that are not elements are skipped.
    auto stream = package::open_streamed_element(content, {"body", "text"});
    if (!stream) return fail(std::move(stream.error()));
    Blocks blocks;
    for (;;) {
        auto next = package::parse_next_streamed_child(stream.value());
        if (!next) return fail(std::move(next.error()));
        if (!next.value()) break;
        if (const XmlElement* e = next.value()->element()) convert_odt_blocks(table, *e, state, blocks);
    }

    // Must follow the loop: bookmark identifiers are only complete once every body element is
    // converted.
    retarget_bookmark_links(blocks, state);
    DocumentWithMedia result{document_from_blocks(std::move(blocks)), {}};
    // Each distinct URL is read from the package once; a URL whose part cannot be read gets no
    // entry, and its image keeps the URL alone.
    if (keep_media) {
        std::vector<std::string> sources;
        collect_block_sources(result.document.blocks, sources);
        for (std::string& source : sources) {
            if (result.media.count(source)) continue;
            auto bytes = package::read_part_bytes(archive, source);
            if (bytes) result.media.emplace(std::move(source), std::move(*bytes));
        }
    }
    return result;
}

Result<DocumentWithMedia, OdtError> read_odt_with_media(std::string_view package) { return read_odt(package, true); }

// Reads without media and keeps only the document.
Result<Pandoc, OdtError> read_odt_without_media(std::string_view package) {
    auto r = read_odt(package, false);
    if (!r) return Err(std::move(r.error()));
    return std::move(r.value().document);
}

}  // namespace quillery::odt
