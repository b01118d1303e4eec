// The DOCX writer's inlines: runs with character formatting, hyperlinks,
// footnote references and inline drawings, and the text escaping of every
// part.
#include <cmath>
#include <limits>

#include "ast/layout.hpp"
#include "docx/write_state.hpp"
#include "ast/html_tags.hpp"
#include "package/raw_html.hpp"

namespace quillery::docx {
namespace {

// 0: copy; 1: drop; 2: escape; 3: maybe U+FFFE/U+FFFF; 4: a space.
struct EscapeTable {
    // Each byte value maps to one of the kinds listed above, so escaping does one table lookup per
    // byte; every byte not set below stays 0 and is copied.
    uint8_t kind[256] = {};
    constexpr EscapeTable(bool attribute) {
        // Control bytes below 0x20 are dropped by default; the lines after this one bring back tab
        // as a plain copy and turn the white-space controls into spaces.
        for (int c = 0; c < 0x20; ++c) kind[c] = 1;
        kind[static_cast<int>('\t')] = 0;
        // XML cannot hold the other white-space controls as they are; dropped,
        // a line feed between two words would join them into one.
        for (char c : {'\n', '\v', '\f', '\r'}) kind[static_cast<unsigned char>(c)] = 4;
        kind[static_cast<int>('&')] = 2;
        kind[static_cast<int>('<')] = 2;
        kind[static_cast<int>('>')] = 2;
        // Only attribute values are written between double quotes, so only the attribute table
        // escapes '"'; in element text it is copied as it is.
        if (attribute) kind[static_cast<int>('"')] = 2;
        kind[0xEF] = 3;
    }
};
// Both tables are built at compile time: the constructor only fills an array.
constexpr EscapeTable kTextTable(false);
constexpr EscapeTable kAttributeTable(true);

// Copies lazily: `copied` is where the pending unescaped stretch begins, and it is flushed only
// when a byte needs changing. For example, "a&b" appends "a", then "&amp;", and the final append
// adds "b".
void append_escaped(std::string& out, std::string_view text, const EscapeTable& table) {
    const char* s = text.data();
    const size_t n = text.size();
    size_t copied = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t k = table.kind[static_cast<unsigned char>(s[i])];
        if (k == 0) continue;
        // A lead byte of kind 3 is dropped with its two followers only when both exist and match;
        // otherwise it stays in the pending stretch and is copied unchanged.
        if (k == 3) {
            // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
            if (i + 2 < n && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
                out.append(s + copied, i - copied);
                i += 2;
                // `i` already points at the last of the three bytes, so the loop's increment
                // resumes after the sequence.
                copied = i + 1;
            }
            continue;
        }
        // Kinds 1, 2 and 4 all flush the pending text and skip the byte itself; kind 1 then adds
        // nothing, so the byte is dropped.
        out.append(s + copied, i - copied);
        copied = i + 1;
        if (k == 4) {
            out += ' ';
        } else if (k == 2) {
            switch (s[i]) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                // Only '"' reaches this branch, and only through the attribute table.
                default: out += "&quot;"; break;
            }
        }
    }
    out.append(s + copied, n - copied);
}

// Drawing-namespace URIs of ECMA-376 and the SVG extension.
constexpr std::string_view kPictureNs = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr std::string_view kSvgNs = "http://schemas.microsoft.com/office/drawing/2016/SVG/main";

// Flattens inlines into plain text for an image description. Str, Math and Code give their text,
// any break or space gives one space, raw inlines and notes give nothing, and every other inline
// recurses into its content one level deeper. Past kMaxWriteDepth the rest is flattened in one
// call.
void append_alt_text(std::string& out, std::span<const ast::Inline> inlines, int depth) {
    if (depth > kMaxWriteDepth) {
        ast::append_flat_text(out, {}, inlines);
        return;
    }
    for (const ast::Inline& in : inlines) {
        in.visit([&](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, ast::Str> || std::is_same_v<X, ast::Math> || std::is_same_v<X, ast::Code>) {
                out += x.text;
            } else if constexpr (std::is_same_v<X, ast::Space> || std::is_same_v<X, ast::SoftBreak> ||
                                 std::is_same_v<X, ast::LineBreak>) {
                out += ' ';
            } else if constexpr (std::is_same_v<X, ast::RawInline> || std::is_same_v<X, ast::Note>) {
            } else {
                append_alt_text(out, x.content, depth + 1);
            }
        });
    }
}

// `p` is taken by value, so the Hyperlink character style reaches the link's own runs but not the
// caller's later runs.
void write_link(DocxWriterState& state, std::string& out, const ast::Link& link, RunProperties p) {
    write_docx_bookmark(state, out, link.attr.identifier);
    // Every link adds a relationship of its own, even when another link already has the same
    // target.
    DocxRelationship r;
    // A link into the document names the bookmark it goes to.
    r.hyperlink.target =
        link.target.url.starts_with('#') ? state.bookmark_targets.link_url(link.target.url) : link.target.url;
    const size_t k = state.add_relationship(std::move(r));
    // Relationship index k is written as rId k+4, the same offset the image embeds use, so links
    // and images share one numbering.
    out += "<w:hyperlink r:id=\"rId";
    append_number(out, k + 4);
    out += "\">";
    p.character_style = "Hyperlink";
    write_docx_inlines(state, out, link.content, p);
    out += "</w:hyperlink>";
}

// Footnote slot i is referenced as w:id i+2.
void note_reference(std::string& out, size_t i) {
    out += "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference w:id=\"";
    append_number(out, i + 2);
    out += "\"/></w:r>";
}

// A note's body is written in its slot, reserved first: notes take their ids
// in the order their marks are read. Word and LibreOffice allow no note
// inside a note, so one met inside a note becomes a note of its own whose
// reference follows the outermost note's; where it stood, its number (the
// notes are numbered in the order they are referenced) stands as a mark.
void write_note(DocxWriterState& state, std::string& out, const ast::Note& note) {
    // The slot is reserved before the body is written, so notes nested in this one get later
    // slots. For example, an outer note takes slot 0 and an inner one slot 1; the inner one leaves
    // the mark "2" and waits in later_notes. The outer note then writes references 2 and 3, one
    // after the other.
    const size_t i = state.add_footnote({});
    const bool outermost = !state.in_note;
    if (outermost) {
        state.in_note = true;
    } else {
        out += "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/><w:vertAlign w:val=\"superscript\"/></w:rPr>"
               "<w:t xml:space=\"preserve\">";
        append_number(out, i + 1);
        out += "</w:t></w:r>";
        state.later_notes.push_back(i);
    }
    // A note's paragraphs must carry no list numbering and default to FootnoteText. Writing a
    // paragraph also resets list_num_id to the follow-on id, so all three marker fields are saved
    // and put back afterwards.
    const bool active = state.list_marker_active;
    const unsigned num_id = state.list_num_id;
    const uint64_t level = state.list_level;
    const auto body_style = state.body_text_style;
    state.list_marker_active = false;
    state.body_text_style = "FootnoteText";
    std::string body;
    // The body goes into its own string and then into its slot; writing it into `out` would put
    // the note's paragraphs inside the current run.
    write_docx_block_list(state, body, note.content);
    state.list_marker_active = active;
    state.list_num_id = num_id;
    state.list_level = level;
    state.body_text_style = body_style;
    state.footnotes[i] = std::move(body);
    // Only the outermost note writes references, so the references of nested notes come straight
    // after its own.
    if (!outermost) return;
    state.in_note = false;
    note_reference(out, i);
    for (size_t later : state.later_notes) note_reference(out, later);
    state.later_notes.clear();
}

void write_image(DocxWriterState& state, std::string& out, const ast::Image& image, const RunProperties& p) {
    write_docx_bookmark(state, out, image.attr.identifier);
    const std::string& key = image.target.url;
    // There are two lookups. image_index holds URLs that already have a relationship, and those
    // are reused. unrecorded_images caches the result of sniffing each other URL, so `resources`
    // is called at most once per URL, even when the bytes turn out not to be an image.
    size_t k = 0;
    ImageInfo info;
    DocxWriterState::UnrecordedImage* unrecorded = nullptr;
    if (auto it = state.image_index.find(std::string_view(key)); it != state.image_index.end()) {
        k = it->second;
        info = state.relationships[k].image.info;
    } else {
        auto [at, fresh] = state.unrecorded_images.try_emplace(key);
        unrecorded = &at->second;
        if (fresh) {
            if (auto bytes = state.resources(key)) {
                unrecorded->info = sniff_image(*bytes);
                if (unrecorded->info) unrecorded->bytes = std::move(*bytes);
            }
        }
        // When no image could be recognised, the image's alternative inlines are written in its
        // place.
        if (!unrecorded->info) {
            write_docx_inlines(state, out, image.content, p);
            return;
        }
        info = *unrecorded->info;
    }
    uint64_t cx, cy;
    // An explicit width or height attribute is already in EMU. Without one, pixels are scaled by
    // 914400 EMU per inch over the image's DPI: 192 px at 96 dpi gives 1828800, or 2 inches.
    if (auto w = docx_extent_from_attribute(image.attr.attributes, "width")) cx = static_cast<uint64_t>(*w);
    else cx = uint64_t{info.width} * 914400 / info.dpi_x;
    if (auto h = docx_extent_from_attribute(image.attr.attributes, "height")) cy = static_cast<uint64_t>(*h);
    else cy = uint64_t{info.height} * 914400 / info.dpi_y;
    const auto in_range = [](uint64_t v) { return v >= 1 && v <= static_cast<uint64_t>(kMaxExtent); };
    // Either extent at 0 or above kMaxExtent falls back to the alternative inlines. The image then
    // stays unrecorded, so a later use of the same URL with a fitting size can still embed it.
    if (!in_range(cx) || !in_range(cy)) {
        write_docx_inlines(state, out, image.content, p);
        return;
    }
    // The first use that can really be drawn records the image. Its bytes move into the
    // relationship, and add_relationship indexes the URL, so later uses take the first branch.
    if (unrecorded) {
        DocxRelationship r;
        r.is_image = true;
        r.image = DocxImage{key, std::move(unrecorded->bytes), info};
        state.unrecorded_images.erase(key);
        k = state.add_relationship(std::move(r));
    }
    std::string descr;
    append_alt_text(descr, image.content, state.depth);
    // One id from the shared counter serves both wp:docPr and pic:cNvPr of this drawing.
    const uint64_t id = state.next_drawing_id++;
    out += "<w:r><w:drawing><wp:inline><wp:extent cx=\"";
    append_number(out, cx);
    out += "\" cy=\"";
    append_number(out, cy);
    out += "\"/><wp:docPr id=\"";
    append_number(out, id);
    out += "\" name=\"Picture\" descr=\"";
    // The description is escaped once and the escaped text is copied for pic:cNvPr, which has to
    // repeat it.
    const size_t descr_at = out.size();
    append_docx_attribute(out, descr);
    const std::string escaped_descr = out.substr(descr_at);
    out += "\" title=\"";
    append_docx_attribute(out, image.target.title);
    out += "\"/><a:graphic><a:graphicData uri=\"";
    out += kPictureNs;
    out += "\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"";
    append_number(out, id);
    out += "\" name=\"Picture\" descr=\"";
    out += escaped_descr;
    out += "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>";
    // SVG images are embedded through the SVG blip extension, and every other format through a
    // plain a:blip; both name the same relationship.
    if (info.extension == "svg") {
        out += "<a:blip><a:extLst><a:ext uri=\"{96DAC541-7B7A-43D3-8B79-37D633B846F1}\"><asvg:svgBlip xmlns:asvg=\"";
        out += kSvgNs;
        out += "\" r:embed=\"rId";
        append_number(out, k + 4);
        out += "\"/></a:ext></a:extLst></a:blip>";
    } else {
        out += "<a:blip r:embed=\"rId";
        append_number(out, k + 4);
        out += "\"/>";
    }
    out += "<a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"";
    append_number(out, cx);
    out += "\" cy=\"";
    append_number(out, cy);
    out += "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
           "</a:graphic></wp:inline></w:drawing></w:r>";
}

// The tags of a run as views: their lengths known where the compiler
// would otherwise measure each at every run.
constexpr std::string_view kRunOpen = "<w:r>";
constexpr std::string_view kTextOpen = "<w:t xml:space=\"preserve\">";
constexpr std::string_view kTextClose = "</w:t></w:r>";

void open_text_run(std::string& out, const RunProperties& p) {
    out += kRunOpen;
    write_docx_run_properties(out, p);
    out += kTextOpen;
}

// Escapes `raw`, unlike write_docx_text_run, which takes text that is already escaped.
void text_run(std::string& out, const RunProperties& p, std::string_view raw) {
    open_text_run(out, p);
    append_docx_xml(out, raw);
    out += kTextClose;
}

}  // namespace

// Returns the new relationship's index. Images are also indexed by their key, so each URL gets one
// relationship however often it is used.
size_t DocxWriterState::add_relationship(DocxRelationship r) {
    const size_t k = relationships.size();
    if (r.is_image) image_index.emplace(r.image.key, k);
    relationships.push_back(std::move(r));
    return k;
}

void append_docx_xml(std::string& out, std::string_view text) { append_escaped(out, text, kTextTable); }
void append_docx_attribute(std::string& out, std::string_view text) { append_escaped(out, text, kAttributeTable); }
std::string escape_docx_xml(std::string_view text) {
    std::string out;
    append_docx_xml(out, text);
    return out;
}
std::string escape_docx_attribute(std::string_view text) {
    std::string out;
    append_docx_attribute(out, text);
    return out;
}

void write_docx_run_properties(std::string& out, const RunProperties& p) {
    // A run with no property set gets no w:rPr element at all, not an empty one.
    if (!p.character_style && !p.bold && !p.italic && !p.small_caps && !p.strike && !p.underline &&
        !p.vertical_align)
        return;
    out += "<w:rPr>";
    if (p.character_style) {
        out += "<w:rStyle w:val=\"";
        out += *p.character_style;
        out += "\"/>";
    }
    if (p.bold) out += "<w:b/>";
    if (p.italic) out += "<w:i/>";
    if (p.small_caps) out += "<w:smallCaps/>";
    if (p.strike) out += "<w:strike/>";
    if (p.underline) out += "<w:u w:val=\"single\"/>";
    if (p.vertical_align) {
        out += "<w:vertAlign w:val=\"";
        out += *p.vertical_align;
        out += "\"/>";
    }
    out += "</w:rPr>";
}

// The caller must pass text that is already escaped; it is copied as it is.
void write_docx_text_run(std::string& out, const RunProperties& p, std::string_view escaped) {
    open_text_run(out, p);
    out += escaped;
    out += kTextClose;
}

void write_docx_inlines(DocxWriterState& state, std::string& out, std::span<const ast::Inline> inlines,
                        const RunProperties& p) {
    // The depth guard keeps counting across block and inline recursion: write_docx_blocks
    // increments the same counter.
    struct Level {
        int& d;
        explicit Level(int& depth) : d(depth) { ++d; }
        ~Level() { --d; }
    } level(state.depth);
    // Past the depth limit, all the inlines become one flat text run with the current properties.
    if (state.depth > kMaxWriteDepth) {
        std::string flat;
        ast::append_flat_text(flat, {}, inlines);
        text_run(out, p, flat);
        return;
    }
    const size_t n = inlines.size();
    for (size_t i = 0; i < n; ++i) {
        const ast::Inline& in = inlines[i];
        switch (in.kind()) {
            case ast::InlineKind::Str: {
                open_text_run(out, p);
                append_docx_xml(out, in.as<ast::Str>().text);
                // Runs of Str Space Str are joined into one w:t. "a b c" becomes one run holding
                // "a b c", not five runs.
                while (i + 2 < n && inlines[i + 1].is<ast::Space>() && inlines[i + 2].is<ast::Str>()) {
                    out += ' ';
                    append_docx_xml(out, inlines[i + 2].as<ast::Str>().text);
                    i += 2;
                }
                out += kTextClose;
                break;
            }
            case ast::InlineKind::Emph: {
                RunProperties q = p;
                q.italic = true;
                write_docx_inlines(state, out, in.as<ast::Emph>().content, q);
                break;
            }
            case ast::InlineKind::Underline: {
                RunProperties q = p;
                q.underline = true;
                write_docx_inlines(state, out, in.as<ast::Underline>().content, q);
                break;
            }
            case ast::InlineKind::Strong: {
                RunProperties q = p;
                q.bold = true;
                write_docx_inlines(state, out, in.as<ast::Strong>().content, q);
                break;
            }
            case ast::InlineKind::Strikeout: {
                RunProperties q = p;
                q.strike = true;
                write_docx_inlines(state, out, in.as<ast::Strikeout>().content, q);
                break;
            }
            case ast::InlineKind::SmallCaps: {
                RunProperties q = p;
                q.small_caps = true;
                write_docx_inlines(state, out, in.as<ast::SmallCaps>().content, q);
                break;
            }
            case ast::InlineKind::Superscript: {
                RunProperties q = p;
                q.vertical_align = "superscript";
                write_docx_inlines(state, out, in.as<ast::Superscript>().content, q);
                break;
            }
            case ast::InlineKind::Subscript: {
                RunProperties q = p;
                q.vertical_align = "subscript";
                write_docx_inlines(state, out, in.as<ast::Subscript>().content, q);
                break;
            }
            case ast::InlineKind::Quoted: {
                const auto& q = in.as<ast::Quoted>();
                const bool single = q.quote_type == ast::QuoteType::SingleQuote;
                // The curly quotes need no escaping, so they go straight to write_docx_text_run.
                write_docx_text_run(out, p, single ? "\u2018" : "\u201C");
                write_docx_inlines(state, out, q.content, p);
                write_docx_text_run(out, p, single ? "\u2019" : "\u201D");
                break;
            }
            case ast::InlineKind::Cite: write_docx_inlines(state, out, in.as<ast::Cite>().content, p); break;
            case ast::InlineKind::Code: {
                // Only a Code inline that has an attribute can name a bookmark.
                if (const auto& attr = in.as<ast::Code>().attr; !attr.empty())
                    write_docx_bookmark(state, out, attr->identifier);
                RunProperties q = p;
                q.character_style = "VerbatimChar";
                text_run(out, q, in.as<ast::Code>().text);
                break;
            }
            case ast::InlineKind::Space:
            case ast::InlineKind::SoftBreak: write_docx_text_run(out, p, " "); break;
            case ast::InlineKind::LineBreak:
                out += "<w:r>";
                write_docx_run_properties(out, p);
                out += "<w:br/></w:r>";
                break;
            // Math is kept as TeX source between "$" for inline math or "$$" for display math,
            // inside a single run.
            case ast::InlineKind::Math: {
                const auto& m = in.as<ast::Math>();
                const std::string_view delim = m.math_type == ast::MathType::DisplayMath ? "$$" : "$";
                open_text_run(out, p);
                out += delim;
                append_docx_xml(out, m.text);
                out += delim;
                out += "</w:t></w:r>";
                break;
            }
            case ast::InlineKind::RawInline: {
                // Raw content is dropped; a block or break tag among it still
                // parts the words on either side (<br>, </li><li>).
                const package::DroppedRaw dropped = package::dropped_raw_inlines(inlines, i);
                // Empty HTML anchors among it are bookmarks where a link points.
                if (!state.bookmark_targets.empty()) {
                    // The anchors are searched over the whole dropped range, [i, dropped.end), so
                    // each one gets its bookmark even though the raw text is not written.
                    for (size_t k = i; k < dropped.end; ++k) {
                        for (const ast::HtmlAnchorId& a : ast::html_anchor_at(inlines, k))
                            write_docx_bookmark(state, out, a.id);
                    }
                }
                if (dropped.space) write_docx_text_run(out, p, " ");
                // The loop's increment moves to dropped.end, the first inline after the dropped
                // range.
                i = dropped.end - 1;
                break;
            }
            case ast::InlineKind::Link: write_link(state, out, in.as<ast::Link>(), p); break;
            case ast::InlineKind::Image: write_image(state, out, in.as<ast::Image>(), p); break;
            case ast::InlineKind::Note: write_note(state, out, in.as<ast::Note>()); break;
            case ast::InlineKind::Span: {
                const auto& span = in.as<ast::Span>();
                write_docx_bookmark(state, out, span.attr.identifier);
                write_docx_inlines(state, out, span.content, p);
                break;
            }
        }
    }
}

// The bookmark is queued only when bookmark_targets claims the identifier. open_docx_paragraph
// writes the queue into the next paragraph it opens and then clears it.
void mark_next_docx_paragraph(DocxWriterState& state, std::string_view identifier) {
    if (state.bookmark_targets.claim(identifier)) state.paragraph_bookmarks.emplace_back(identifier);
}

// Unlike mark_next_docx_paragraph, this writes the bookmark at once, at the current point in
// `out`.
void write_docx_bookmark(DocxWriterState& state, std::string& out, std::string_view identifier) {
    if (state.bookmark_targets.claim(identifier)) append_docx_bookmark(state, out, identifier);
}

void append_docx_bookmark(DocxWriterState& state, std::string& out, std::string_view name) {
    // A fresh id from the shared counter links start and end. Written next to each other, they
    // mark a point, not a range.
    const uint64_t id = state.next_bookmark_id++;
    out += "<w:bookmarkStart w:id=\"";
    append_number(out, id);
    out += "\" w:name=\"";
    append_docx_attribute(out, name);
    out += "\"/><w:bookmarkEnd w:id=\"";
    append_number(out, id);
    out += "\"/>";
}

// Only the first attribute with the key counts. Trailing letters and '%' form the unit: "2in"
// gives 2 × 914400 = 1828800 EMU. No unit, "pt" and "px" all use 12700 per unit, so "1.5" gives
// 19050. "%" or any other unit gives no extent.
std::optional<int64_t> docx_extent_from_attribute(const std::vector<std::pair<std::string, std::string>>& attributes,
                                                  std::string_view key) {
    const std::pair<std::string, std::string>* found = nullptr;
    for (const auto& a : attributes) {
        if (a.first == key) {
            found = &a;
            break;
        }
    }
    if (!found) return std::nullopt;
    const std::string_view v = ast::trim_white_space(found->second);
    size_t unit_at = v.size();
    while (unit_at > 0) {
        const char c = v[unit_at - 1];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%') --unit_at;
        else break;
    }
    const std::string_view number = v.substr(0, unit_at);
    const std::string_view unit = v.substr(unit_at);
    // The decimal rule image sizes share: "+2in" is 2 inches, "1e400in" is
    // beyond every extent.
    const std::optional<double> value = parse_number(number);
    if (!value) return std::nullopt;
    double per;
    if (unit.empty() || unit == "pt" || unit == "px") per = 12700;
    else if (unit == "in") per = 914400;
    else if (unit == "cm") per = 360000;
    else if (unit == "mm") per = 36000;
    else return std::nullopt;
    // A NaN product, or a negative or zero one, gives no extent. Products past the int64 range are
    // clamped to its limits, and write_image then rejects them as out of range.
    const double product = *value * per;
    int64_t emu;
    if (std::isnan(product)) emu = 0;
    else if (product >= 9223372036854775807.0) emu = std::numeric_limits<int64_t>::max();
    else if (product <= -9223372036854775808.0) emu = std::numeric_limits<int64_t>::min();
    else emu = static_cast<int64_t>(product);
    if (emu <= 0) return std::nullopt;
    return emu;
}

// Starts at depth 0, whereas write_image passes the writer's current depth.
std::string image_alt_text(std::span<const ast::Inline> inlines) {
    std::string out;
    append_alt_text(out, inlines, 0);
    return out;
}

}  // namespace quillery::docx
