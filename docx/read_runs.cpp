// The inline content of a paragraph: runs with their character formatting,
// hyperlinks, bookmarks as anchor spans, symbols, drawings, note references
// and math zones, each a run item for run combining.
#include <charconv>
#include <cmath>

#include "docx/read_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::docx {

using namespace ast;

namespace {

// What walk_descendants does after visiting an element: Enter descends into its children, Skip
// moves on to its next sibling, and Stop ends the whole walk.
enum class Walk { Enter, Skip, Stop };

// Calls `visit` on each element below `e`, depth first, an element before
// its children, which are entered, skipped or end the walk as it says. The
// tree's depth is bounded by the nesting limit, so the stack of positions
// is too.
template <class Visit>
void walk_descendants(const XmlElement& e, Visit&& visit) {
    std::vector<std::pair<const XmlElement*, size_t>> stack{{&e, 0}};
    while (!stack.empty()) {
        // el and i refer into the stack's last entry. i is advanced before emplace_back, because a
        // push may reallocate the vector and leave these references dangling.
        auto& [el, i] = stack.back();
        if (i == el->children.size()) {
            stack.pop_back();
            continue;
        }
        const XmlElement* c = el->children[i++].element();
        if (!c) continue;
        Walk w = visit(*c);
        if (w == Walk::Stop) return;
        if (w == Walk::Enter) stack.emplace_back(c, 0);
    }
}

// Inches from English Metric Units.
constexpr double EMU_PER_INCH = 914400.0;

// A missing element is off. An element without w:val is on, and so is any value other than "0",
// "false" or "none".
bool toggle_on(const XmlElement* e) {
    if (!e) return false;
    auto v = xml_attribute(*e, "w:val");
    return !v || (*v != "0" && *v != "false" && *v != "none");
}

// part_kind is 1 while a footnote is converted and 2 while an endnote is (docx_note sets it). A
// note part with no relationships of its own falls back to the document's.
const RelationshipMap& relationships_for(const DocxReadContext& ctx, const DocxConversionState& state) {
    if (state.part_kind == 1 && !ctx.footnote_relationships.empty()) return ctx.footnote_relationships;
    if (state.part_kind == 2 && !ctx.endnote_relationships.empty()) return ctx.endnote_relationships;
    return ctx.document_relationships;
}

// A length in inches as "{}in": plain decimals between 0.1 and 10^7 (and
// zero), exponent form otherwise, always the shortest that reads back.
std::string inches(double v) {
    // Fixed form covers zero and magnitudes in [0.1, 1e7), with ".0" added to whole numbers: 2
    // gives "2.0in" and 1.5 gives "1.5in". Other values use the shortest scientific form with the
    // exponent tidied: 0.05 comes out as "5e-02" and becomes "5e-2in".
    char buf[64];
    std::string out;
    double a = std::fabs(v);
    if (v == 0 || (a >= 0.1 && a < 1e7)) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        out.assign(buf, r.ptr);
        if (out.find('.') == std::string::npos) out += ".0";
    } else {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        size_t e = s.find('e');
        out = s.substr(0, e + 1);
        std::string_view exp(s);
        exp.remove_prefix(e + 1);
        if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
        bool neg = !exp.empty() && exp[0] == '-';
        if (neg) exp.remove_prefix(1);
        while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
        if (neg) out += '-';
        out += exp;
    }
    return out + "in";
}

// The paragraphs of a text box are read after the paragraph that anchors
// it: a picture inside one is not the drawing's own.
constexpr std::string_view TEXT_BOX = "txbxContent";

// Uses the first blip outside any text box and takes its r:embed id, or else the id of an svgBlip
// below it. A missing id, or one the current part's relationships do not know, gives no image. The
// docPr title becomes the target's title and the descr text becomes the image's content.
std::optional<Inline> convert_drawing(const DocxReadContext& ctx, const XmlElement& drawing,
                                      const DocxConversionState& state) {
    const XmlElement* blip = find_descendant(drawing, "blip", TEXT_BOX);
    if (!blip) return std::nullopt;
    auto id = xml_attribute(*blip, "r:embed");
    if (!id) {
        if (const XmlElement* svg = find_descendant(*blip, "svgBlip")) id = xml_attribute(*svg, "r:embed");
    }
    if (!id) return std::nullopt;
    const RelationshipMap& rels = relationships_for(ctx, state);
    auto it = rels.find(std::string(*id));
    if (it == rels.end()) return std::nullopt;
    const XmlElement* doc_pr = find_descendant(drawing, "docPr", TEXT_BOX);
    std::string descr(attr(doc_pr, "descr").value_or(""));
    std::string title(attr(doc_pr, "title").value_or(""));
    Image image;
    if (const XmlElement* extent = find_descendant(drawing, "extent", TEXT_BOX)) {
        for (auto [key, name] : {std::pair{"cx", "width"}, std::pair{"cy", "height"}}) {
            auto raw = xml_attribute(*extent, key);
            if (!raw) continue;
            auto value = read_double(*raw, true);
            // Extents that are not finite numbers give no size at all.
            if (!value || !std::isfinite(*value / EMU_PER_INCH)) continue;
            image.attr.attributes.emplace_back(name, inches(*value / EMU_PER_INCH));
        }
    }
    text_to_inlines(descr, image.content);
    image.target = Target{it->second, std::move(title)};
    return Inline(std::move(image));
}

// The run's content before formatting.
Inlines run_content(const DocxReadContext& ctx, const XmlElement& run, DocxConversionState& state) {
    Inlines out;
    for (const XmlNode& n : run.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        const std::string& name = c->name;
        if (name == "t") {
            text_to_inlines(xml_text(*c), out);
        } else if (name == "br") {
            out.push_back(LineBreak{});
        } else if (name == "tab") {
            out.push_back(Space{});
        } else if (name == "sym") {
            auto v = xml_attribute(*c, "w:char");
            if (!v) continue;
            std::string_view s = *v;
            // One leading '+' is removed; the check below rejects a second sign, which from_chars
            // would otherwise see. Example: "F020" is parsed as hex 0xF020 and appended as UTF-8.
            if (!s.empty() && s[0] == '+') s.remove_prefix(1);
            if (s.empty()) continue;
            uint32_t code = 0;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), code, 16);
            if (ec != std::errc() || p != s.data() + s.size() || s[0] == '-' || s[0] == '+') continue;
            // Code points past U+10FFFF and surrogate values cannot be encoded as UTF-8, so those
            // symbols are skipped.
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) continue;
            std::string text;
            unicode::append_utf8(text, code);
            text_to_inlines(text, out);
        } else if (name == "noBreakHyphen") {
            text_to_inlines("\u2011", out);
        } else if (name == "softHyphen") {
            text_to_inlines("\u00AD", out);
        } else if (name == "drawing") {
            if (auto image = convert_drawing(ctx, *c, state)) out.push_back(std::move(*image));
        } else if (name == "footnoteReference" || name == "endnoteReference") {
            if (auto note = docx_note(ctx, *c, name == "footnoteReference", state)) out.push_back(std::move(*note));
        }
    }
    return out;
}

// A run whose character style is named "verbatim char" (compared case-insensitively) becomes a
// single Code inline of its raw text. For such a run only superscript and subscript apply, while
// other runs also get emphasis, strong, small caps, strike, underline and highlight. The wrappers
// are handed to stack_wrappers in the order they are pushed.
void convert_run(const DocxReadContext& ctx, const XmlElement& run, std::vector<Inlines>& out,
                 DocxConversionState& state) {
    const XmlElement* props = child(run, "rPr");
    bool code = false;
    if (props) {
        if (auto id = attr(child(*props, "rStyle"), "w:val")) {
            auto it = ctx.styles.find(std::string(*id));
            code = it != ctx.styles.end() && ascii_iequal(it->second.name, "verbatim char");
        }
    }
    Inlines content;
    if (code) {
        std::string text = docx_run_code_text(run);
        if (!text.empty()) content.push_back(Code{Attr{}, std::move(text)});
    } else {
        content = run_content(ctx, run, state);
    }
    // A run that yields no content adds no item, so formatting on an empty run leaves nothing
    // behind.
    if (content.empty()) return;
    WrapperStack stack;
    if (props) {
        if (!code) {
            if (toggle_on(child(*props, "i"))) stack.push_back({FormattingWrapper::Emph, {}, {}});
            if (toggle_on(child(*props, "b"))) stack.push_back({FormattingWrapper::Strong, {}, {}});
            if (toggle_on(child(*props, "smallCaps"))) stack.push_back({FormattingWrapper::SmallCaps, {}, {}});
            if (toggle_on(child(*props, "strike"))) stack.push_back({FormattingWrapper::Strikeout, {}, {}});
            if (toggle_on(child(*props, "u"))) stack.push_back({FormattingWrapper::Underline, {}, {}});
        }
        if (auto v = attr(child(*props, "vertAlign"), "w:val")) {
            if (*v == "superscript") stack.push_back({FormattingWrapper::Superscript, {}, {}});
            else if (*v == "subscript") stack.push_back({FormattingWrapper::Subscript, {}, {}});
        }
        if (!code) {
            if (const XmlElement* h = child(*props, "highlight")) {
                auto v = xml_attribute(*h, "w:val");
                // A highlight without w:val, or with any value except "none", becomes a Span with
                // the class "mark".
                if (!v || *v != "none") stack.push_back({FormattingWrapper::Span, Attr{"", {"mark"}, {}}, {}});
            }
        }
    }
    Inlines item = stack_wrappers(stack, std::move(content));
    if (!item.empty()) out.push_back(std::move(item));
}

// With r:id the URL is the relationship's target, followed by "#anchor" when w:anchor is also
// present. If the id is not in the map, the URL stays empty. With only w:anchor the URL is
// "#anchor". With neither, the hyperlink and every run inside it are dropped.
void convert_hyperlink(const DocxReadContext& ctx, const XmlElement& link, std::vector<Inlines>& out,
                       DocxConversionState& state) {
    auto id = xml_attribute(link, "r:id");
    auto anchor = xml_attribute(link, "w:anchor");
    if (!id && !anchor) return;
    std::string url;
    if (id) {
        const RelationshipMap& rels = relationships_for(ctx, state);
        auto it = rels.find(std::string(*id));
        if (it != rels.end()) {
            url = it->second;
            if (anchor) {
                url += '#';
                url += *anchor;
            }
        }
    } else {
        url = "#";
        url += *anchor;
    }
    std::vector<Inlines> items;
    // The link's own children are converted recursively and combined into the Link's content, so
    // the whole link forms one item.
    convert_docx_runs(ctx, link, items, state);
    Inlines item;
    item.push_back(ast::Link{Attr{}, combine_runs(std::move(items)), Target{std::move(url), ""}});
    out.push_back(std::move(item));
}

// An anchor item is one empty Span carrying the class "anchor", as made by convert_bookmark.
bool is_anchor_item(const Inlines& item) {
    if (item.size() != 1) return false;
    const auto* span = item[0].get_if<ast::Span>();
    if (!span || !span->content.empty()) return false;
    for (const auto& c : span->attr.classes)
        if (c == "anchor") return true;
    return false;
}

// "_GoBack" bookmarks are skipped. A bookmark that directly follows an anchor item reuses that
// anchor's identifier, so bookmarks at the same spot share one span. insert_or_assign points a
// repeated name at its latest identifier.
void convert_bookmark(const XmlElement& e, std::vector<Inlines>& out, DocxConversionState& state) {
    auto name = xml_attribute(e, "w:name");
    if (!name || *name == "_GoBack") return;
    std::string key(*name);
    if (!out.empty() && is_anchor_item(out.back())) {
        state.bookmark_ids.insert_or_assign(key, out.back()[0].as<ast::Span>().attr.identifier);
        return;
    }
    std::string id = docx_unique_identifier(state, key);
    state.bookmark_ids.insert_or_assign(key, id);
    Inlines item;
    item.push_back(ast::Span{Attr{std::move(id), {"anchor"}, {}}, {}});
    out.push_back(std::move(item));
}

// The text boxes under a drawing or picture, not those inside another
// text box (they belong to its paragraphs).
void text_box_contents(const XmlElement& e, std::vector<const XmlElement*>& out) {
    // Returning Skip at a text box means boxes nested inside it are not collected here; they are
    // found later, when that box's paragraphs are read.
    walk_descendants(e, [&](const XmlElement& c) {
        if (c.name != TEXT_BOX) return Walk::Enter;
        out.push_back(&c);
        return Walk::Skip;
    });
}

// A run's text boxes: in drawings and VML pictures, and of alternate
// content only one form (they hold the same box): the first choice that
// has text boxes, else the fallback.
void run_text_boxes(const XmlElement& run, std::vector<const XmlElement*>& out) {
    // Text boxes from the drawing and pict children of a run, found in the order of those
    // children.
    for (const XmlNode& n : run.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        if (c->name == "drawing" || c->name == "pict") {
            text_box_contents(*c, out);
        } else if (c->name == "AlternateContent") {
            const size_t before = out.size();
            for (const XmlNode& m : c->children) {
                const XmlElement* choice = m.element();
                if (!choice || choice->name != "Choice") continue;
                text_box_contents(*choice, out);
                if (out.size() > before) break;
            }
            if (out.size() == before)
                if (const XmlElement* fallback = xml_child(*c, "Fallback")) text_box_contents(*fallback, out);
        }
    }
}

// Joins the text of every "t" element at any depth, in document order, so the structure of the
// math, such as fractions, is flattened into a plain string.
void math_text(std::string& out, const XmlElement& e) {
    for (const XmlNode& n : e.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        if (c->name == "t") out += xml_text(*c);
        else math_text(out, *c);  // depth bounded by the element tree's nesting limit
    }
}

}  // namespace

// Each recognised child adds its items to out in document order. smartTag, ins and sdtContent are
// read through, and for an sdt only its sdtContent children are read. Every other element is
// dropped.
void convert_docx_runs(const DocxReadContext& ctx, const XmlElement& element, std::vector<Inlines>& out,
                       DocxConversionState& state) {
    for (const XmlNode& n : element.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        const std::string& name = c->name;
        if (name == "r") {
            convert_run(ctx, *c, out, state);
        } else if (name == "hyperlink") {
            convert_hyperlink(ctx, *c, out, state);
        } else if (name == "bookmarkStart") {
            convert_bookmark(*c, out, state);
        } else if (name == "oMath") {
            std::string text;
            math_text(text, *c);
            Inlines item;
            item.push_back(Math{MathType::InlineMath, std::move(text)});
            out.push_back(std::move(item));
        } else if (name == "smartTag" || name == "ins" || name == "sdt" || name == "sdtContent") {
            if (name == "sdt") {
                for (const XmlNode& m : c->children)
                    if (const XmlElement* sc = m.element(); sc && sc->name == "sdtContent")
                        convert_docx_runs(ctx, *sc, out, state);
            } else {
                convert_docx_runs(ctx, *c, out, state);
            }
        }
    }
}

// This must follow the same paths as convert_docx_runs so that text boxes are found exactly for
// the runs that get converted. That is why a hyperlink with neither r:id nor w:anchor, which
// convert_hyperlink drops, is not entered here.
void docx_text_boxes(const XmlElement& element, std::vector<const XmlElement*>& out) {
    // The places convert_docx_runs reads runs from.
    for (const XmlNode& n : element.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        const std::string& name = c->name;
        if (name == "r") {
            run_text_boxes(*c, out);
        } else if (name == "hyperlink") {
            if (xml_attribute(*c, "r:id") || xml_attribute(*c, "w:anchor")) docx_text_boxes(*c, out);
        } else if (name == "smartTag" || name == "ins" || name == "sdtContent") {
            docx_text_boxes(*c, out);
        } else if (name == "sdt") {
            for (const XmlNode& m : c->children)
                if (const XmlElement* sc = m.element(); sc && sc->name == "sdtContent") docx_text_boxes(*sc, out);
        }
    }
}

Inlines paragraph_inlines(const DocxReadContext& ctx, const XmlElement& p, DocxConversionState& state) {
    std::vector<Inlines> items;
    convert_docx_runs(ctx, p, items, state);
    return combine_runs(std::move(items));
}

// A stretch of spaces, tabs and line endings becomes one inline: a SoftBreak if it holds a '\n',
// otherwise a Space. Example: "a  b\n c" gives Str a, Space, Str b, SoftBreak, Str c.
void text_to_inlines(std::string_view text, Inlines& out) {
    size_t i = 0;
    while (i < text.size()) {
        auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        size_t j = i;
        if (ws(text[i])) {
            bool newline = false;
            while (j < text.size() && ws(text[j])) newline |= text[j++] == '\n';
            if (newline) out.push_back(SoftBreak{});
            else out.push_back(Space{});
        } else {
            while (j < text.size() && !ws(text[j])) ++j;
            out.push_back(Str{std::string(text.substr(i, j - i))});
        }
        i = j;
    }
}

// identifier_counts lets the search start where the last one for this name ended. Example: the
// first "x" gives "x" and the second gives "x-1". If "x-1" is already taken, for instance by a
// bookmark named "x-1", the loop moves on to "x-2", and the count then becomes 3.
std::string docx_unique_identifier(DocxConversionState& state, const std::string& name) {
    uint32_t n = 0;
    if (auto it = state.identifier_counts.find(name); it != state.identifier_counts.end()) n = it->second;
    std::string candidate = n == 0 ? name : name + "-" + std::to_string(n);
    while (!state.used_identifiers.insert(candidate).second) {
        ++n;
        candidate = name + "-" + std::to_string(n);
    }
    state.identifier_counts[name] = n + 1;
    return candidate;
}

// The text is kept verbatim: br becomes '\n', tab becomes '\t', and other children such as
// drawings and symbols are left out.
std::string docx_run_code_text(const XmlElement& run) {
    std::string out;
    for (const XmlNode& n : run.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        if (c->name == "t") out += xml_text(*c);
        else if (c->name == "br") out += '\n';
        else if (c->name == "tab") out += '\t';
    }
    return out;
}

// Returns the first element named `name` in preorder, or null if there is none. The name test runs
// before the skip test, so an element named `skip` can itself be found, but its subtree is never
// searched. An empty `skip` means nothing is skipped.
const XmlElement* find_descendant(const XmlElement& e, std::string_view name, std::string_view skip) {
    const XmlElement* found = nullptr;
    walk_descendants(e, [&](const XmlElement& c) {
        if (c.name == name) {
            found = &c;
            return Walk::Stop;
        }
        return !skip.empty() && c.name == skip ? Walk::Skip : Walk::Enter;
    });
    return found;
}

}  // namespace quillery::docx
