// The DOCX reader's entry: the package checked against its budget, the
// parts the reader needs parsed, the body streamed into the conversion, and
// the images gathered when the output embeds them.
#include <algorithm>
#include <cmath>

#include "docx/read.hpp"
#include "docx/read_internal.hpp"

namespace quillery::docx {

using namespace ast;

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where "<w:sectPr" starts an element of exactly that name (not
// w:sectPrChange), searching backwards from `before`.
size_t rfind_section_start(std::string_view text, size_t before) {
    while (before > 0) {
        size_t at = text.rfind("<w:sectPr", before - 1);
        if (at == std::string_view::npos) return at;
        char after = at + 9 < text.size() ? text[at + 9] : '\0';
        if (is_xml_space(after) || after == '>' || after == '/') return at;
        before = at;
    }
    return std::string_view::npos;
}

// The body's own section properties: the w:sectPr that is the body's last
// child, found by a text search so the body need not be parsed twice. A
// section break inside a paragraph, or the previous properties kept in a
// w:sectPrChange, are not the body's.
std::optional<std::string_view> body_section_properties(std::string_view text) {
    size_t limit = text.rfind("</w:body>");
    if (limit == std::string_view::npos) return std::nullopt;
    size_t last = limit;
    while (last > 0 && is_xml_space(text[last - 1])) --last;
    constexpr std::string_view kEnd = "</w:sectPr>";
    if (last >= kEnd.size() && text.substr(last - kEnd.size(), kEnd.size()) == kEnd) {
        // Walk back to the matching start tag, past nested ones. The nearest
        // start and end tag before the position are kept between steps (the
        // position only moves back), so no stretch is searched twice; past
        // the nesting limit the body fails to parse anyway.
        size_t depth = 1;
        size_t pos = last - kEnd.size();
        size_t open = std::string_view::npos, close = std::string_view::npos;
        bool open_known = false, close_known = false;
        while (depth > 0) {
            if (depth > XML_NESTING_LIMIT) return std::nullopt;
            if (!open_known || (open != std::string_view::npos && open >= pos)) open = rfind_section_start(text, pos);
            if (!close_known || (close != std::string_view::npos && close >= pos))
                close = pos == 0 ? std::string_view::npos : text.rfind(kEnd, pos - 1);
            open_known = close_known = true;
            if (open == std::string_view::npos) return std::nullopt;
            if (close != std::string_view::npos && close > open) {
                ++depth;
                pos = close;
            } else {
                --depth;
                pos = open;
            }
        }
        return text.substr(pos, last - pos);
    }
    if (last >= 2 && text.substr(last - 2, 2) == "/>") {
        size_t open = rfind_section_start(text, last);
        if (open == std::string_view::npos || text.find('>', open) != last - 1) return std::nullopt;
        return text.substr(open, last - open);
    }
    return std::nullopt;
}

double text_width_of(const std::optional<XmlElement>& sect) {
    if (!sect) return DEFAULT_TEXT_WIDTH;
    const XmlElement* size = child(*sect, "pgSz");
    const XmlElement* margins = child(*sect, "pgMar");
    auto number = [](std::optional<std::string_view> v) -> std::optional<double> {
        if (!v) return std::nullopt;
        auto d = read_double(*v, false);
        if (!d || !std::isfinite(*d)) return std::nullopt;
        return d;
    };
    auto w = number(attr(size, "w:w"));
    auto left = number(attr(margins, "w:left"));
    auto right = number(attr(margins, "w:right"));
    auto gutter = number(attr(margins, "w:gutter"));
    if (!w || !left || !right || !gutter) return DEFAULT_TEXT_WIDTH;
    double width = *w - ((*right + *left) + *gutter);
    return std::isfinite(width) ? width : DEFAULT_TEXT_WIDTH;
}

Err<DocxError> fail(PackageError e) { return Err(DocxError{std::move(e)}); }

void index_notes(const XmlElement& root, std::string_view kind,
                 std::unordered_map<std::string, const XmlElement*>& index) {
    for (const XmlNode& n : root.children) {
        const XmlElement* e = n.element();
        if (!e || e->name != kind) continue;
        if (auto id = xml_attribute(*e, "w:id")) index.emplace(std::string(*id), e);
    }
}

// The first definition of each id, with its first level child of each
// readable level.
void index_numbering(const XmlElement& definition, std::string_view id, std::string_view level_name,
                     std::unordered_map<std::string, DocxReadContext::NumberingDefinition>& index) {
    auto [entry, fresh] = index.try_emplace(std::string(id));
    if (!fresh) return;
    entry->second.element = &definition;
    for (const XmlNode& n : definition.children) {
        const XmlElement* e = n.element();
        if (!e || e->name != level_name) continue;
        if (auto level = read_unsigned(xml_attribute(*e, "w:ilvl").value_or("")))
            entry->second.levels.emplace(*level, e);
    }
}

}  // namespace

Result<DocumentWithMedia, DocxError> read_docx(std::string_view package, bool keep_media) {
    auto opened = open_package(package);
    if (!opened) return fail(std::move(opened.error()));
    zip::ZipReader& archive = opened.value();

    auto document = read_required_part_text(archive, "word/document.xml");
    if (!document) return fail(std::move(document.error()));
    // A part the package lacks is simply not there; one it holds but that
    // cannot be read fails the read, or the document would lose its styles,
    // lists, notes or links without a word.
    std::optional<std::string> numbering_text, document_rels_text, footnotes_text, footnote_rels_text, endnotes_text,
        endnote_rels_text, styles_text;
    for (auto [name, into] : {std::pair{"word/numbering.xml", &numbering_text},
                              std::pair{"word/_rels/document.xml.rels", &document_rels_text},
                              std::pair{"word/footnotes.xml", &footnotes_text},
                              std::pair{"word/_rels/footnotes.xml.rels", &footnote_rels_text},
                              std::pair{"word/endnotes.xml", &endnotes_text},
                              std::pair{"word/_rels/endnotes.xml.rels", &endnote_rels_text},
                              std::pair{"word/styles.xml", &styles_text}}) {
        auto text = read_part_text(archive, name);
        if (!text) return fail(std::move(text.error()));
        *into = std::move(text.value());
    }

    // Section properties that do not parse leave the default text width.
    std::optional<XmlElement> section;
    if (auto cut = body_section_properties(document.value())) {
        auto parsed = parse_xml_document(*cut);
        if (parsed) section = std::move(parsed.value());
    }

    auto parse_optional = [](const std::optional<std::string>& text,
                             std::optional<XmlElement>& into) -> std::optional<PackageError> {
        if (!text) return std::nullopt;
        auto parsed = parse_xml_document(*text);
        if (!parsed) return std::move(parsed.error());
        into = std::move(parsed.value());
        return std::nullopt;
    };
    std::optional<XmlElement> document_rels, footnote_rels, endnote_rels, styles;
    DocxReadContext ctx;
    if (auto e = parse_optional(document_rels_text, document_rels)) return fail(std::move(*e));
    if (auto e = parse_optional(footnote_rels_text, footnote_rels)) return fail(std::move(*e));
    if (auto e = parse_optional(endnote_rels_text, endnote_rels)) return fail(std::move(*e));
    std::vector<const XmlElement*> rel_roots;
    for (auto* r : {&document_rels, &footnote_rels, &endnote_rels})
        if (*r) rel_roots.push_back(&**r);
    ctx.image_targets = docx_image_targets(rel_roots);
    if (auto e = parse_optional(numbering_text, ctx.numbering)) return fail(std::move(*e));
    if (auto e = parse_optional(footnotes_text, ctx.footnotes)) return fail(std::move(*e));
    if (auto e = parse_optional(endnotes_text, ctx.endnotes)) return fail(std::move(*e));
    if (auto e = parse_optional(styles_text, styles)) return fail(std::move(*e));
    if (document_rels) ctx.document_relationships = docx_relationship_map(*document_rels);
    if (footnote_rels) ctx.footnote_relationships = docx_relationship_map(*footnote_rels);
    if (endnote_rels) ctx.endnote_relationships = docx_relationship_map(*endnote_rels);
    if (styles) ctx.styles = docx_style_map(*styles);
    if (ctx.numbering) {
        for (const XmlNode& n : ctx.numbering->children) {
            const XmlElement* e = n.element();
            if (!e) continue;
            if (e->name == "num") {
                if (auto id = xml_attribute(*e, "w:numId")) index_numbering(*e, *id, "lvlOverride", ctx.num_index);
            } else if (e->name == "abstractNum") {
                if (auto id = xml_attribute(*e, "w:abstractNumId"))
                    index_numbering(*e, *id, "lvl", ctx.abstract_num_index);
            }
        }
    }
    if (ctx.footnotes) index_notes(*ctx.footnotes, "footnote", ctx.footnote_index);
    if (ctx.endnotes) index_notes(*ctx.endnotes, "endnote", ctx.endnote_index);
    ctx.text_width = text_width_of(section);

    auto stream = open_streamed_element(document.value(), {"body"});
    if (!stream) return fail(std::move(stream.error()));
    DocxBodyStream body{std::move(stream.value()), std::nullopt, {}, 0};
    DocxConversionState state;
    state.note_copy_budget = NOTE_COPY_BUDGET;
    state.note_copy_bytes = std::max(NOTE_COPY_BYTES_FLOOR, package.size() > UINT64_MAX / NOTE_COPY_BYTES_FACTOR
                                                                ? UINT64_MAX
                                                                : package.size() * NOTE_COPY_BYTES_FACTOR);
    state.padding_cells_left = TABLE_PADDING_BUDGET;
    DocumentWithMedia result{convert_docx_body(ctx, body, state), {}};
    if (body.error) return Err(std::move(*body.error));

    if (keep_media) {
        for (std::string& target : gather_docx_media(result.document.blocks)) {
            if (result.media.count(target) || !ctx.image_targets.count(target)) continue;
            auto bytes = read_part_bytes(archive, resolve_docx_target(target));
            if (bytes) result.media.emplace(std::move(target), std::move(*bytes));
        }
    }
    return result;
}

Result<DocumentWithMedia, DocxError> read_docx_with_media(std::string_view package) {
    return read_docx(package, true);
}

Result<Pandoc, DocxError> read_docx_without_media(std::string_view package) {
    auto r = read_docx(package, false);
    if (!r) return Err(std::move(r.error()));
    return std::move(r.value().document);
}

}  // namespace quillery::docx
