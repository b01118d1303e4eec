// The content of ODT paragraphs and headings as inlines: words and spaces,
// styled spans, links, notes, pictures, bookmarks and references.
#include <algorithm>
#include <utility>

#include "ast/layout.hpp"
#include "odt/read_internal.hpp"

namespace quillery::odt {

using namespace ast;
using package::XmlElement;
using package::XmlNode;
using package::xml_attribute;

namespace {

// Gives the inner list of the six plain style wrappers and null for every other inline, links and
// spans included, so only these six merge their contents across a seam in append_odt_inlines.
Inlines* container_content(Inline& x) {
    if (auto* p = x.get_if<Emph>()) return &p->content;
    if (auto* p = x.get_if<Underline>()) return &p->content;
    if (auto* p = x.get_if<Strong>()) return &p->content;
    if (auto* p = x.get_if<Strikeout>()) return &p->content;
    if (auto* p = x.get_if<Superscript>()) return &p->content;
    if (auto* p = x.get_if<Subscript>()) return &p->content;
    return nullptr;
}

// LineBreak is not a blank: the seam rules let it replace a blank or drop one instead of merging
// with it.
bool is_blank(const Inline& x) { return x.is<Space>() || x.is<SoftBreak>(); }

// One inline, moved in: a braced list would copy it, subtree and all.
Inlines one(Inline x) {
    Inlines out;
    out.push_back(std::move(x));
    return out;
}

// Text of the text nodes below an element, not entering elements deeper
// than DESCENDANT_TEXT_DEPTH levels (iterative).
std::string descendant_text(const XmlElement& root) {
    // Walks depth first with an explicit stack of (element, next child) frames, so text comes out
    // in document order. The root is at depth 0, and a child element is entered only while the
    // stack holds at most DESCENDANT_TEXT_DEPTH frames, so text directly under elements at depth
    // 63 is kept and anything deeper is skipped.
    std::string out;
    struct Frame {
        const XmlElement* e;
        size_t next;
    };
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.e->children.size()) {
            stack.pop_back();
            continue;
        }
        const XmlNode& n = f.e->children[f.next++];
        if (const std::string* t = n.text()) out += *t;
        else if (stack.size() <= DESCENDANT_TEXT_DEPTH) stack.push_back({n.element(), 0});
    }
    return out;
}

// stringify_inlines of a list that is dropped afterwards: a lone piece of
// text, however wrapped, is moved out instead of copied, so code spans
// nested in code spans do not copy their text once per level.
CompactString stringify_moved(Inlines&& inlines) {
    // Descends while the current list holds exactly one inline, through any wrapper whose content
    // is an Inlines, until it reaches text to move: [Strong [Emph [Str "x"]]] gives "x" without a
    // copy. A list of zero or several inlines, a Note or a RawInline stops the descent, and the
    // list reached is stringified instead.
    Inlines* at = &inlines;
    while (at->size() == 1) {
        Inline& x = at->front();
        if (auto* p = x.get_if<Str>()) return std::move(p->text);
        if (auto* p = x.get_if<Code>()) return std::move(p->text);
        if (auto* p = x.get_if<Math>()) return std::move(p->text);
        if (x.is<Note>() || x.is<RawInline>()) break;
        Inlines* inner = x.visit([](auto& v) -> Inlines* {
            if constexpr (requires { v.content; }) {
                if constexpr (std::is_same_v<decltype(v.content), Inlines>) return &v.content;
                else return nullptr;
            } else {
                return nullptr;
            }
        });
        if (!inner) break;
        at = inner;
    }
    return CompactString(stringify_inlines(*at));
}

Inlines span_inlines(const OdtStyleTable& table, const XmlElement& e, const OdtFormatting& base,
                     OdtReaderState& state) {
    auto style = xml_attribute(e, "text:style-name").value_or("");
    // A span of this style name becomes one Code of its contents' flattened text; neither the
    // span's formatting nor base is applied to it.
    if (style == "Source_Text") return one(Code{Attr{}, stringify_moved(convert_odt_inlines(table, e, base, state))});
    // Properties the span's own style leaves unset are taken from base, and the merged formatting
    // is what the children are read with.
    OdtFormatting f = odt_span_formatting(table, style);
    if (!f.bold) f.bold = base.bold;
    if (!f.italic) f.italic = base.italic;
    if (!f.underline) f.underline = base.underline;
    if (!f.strikeout) f.strikeout = base.strikeout;
    if (!f.fixed_pitch) f.fixed_pitch = base.fixed_pitch;
    if (!f.position) f.position = base.position;
    Inlines content = convert_odt_inlines(table, e, f, state);
    if (content.empty()) return {};
    // Wrappers nest with Strikeout innermost, then Strong, then Emph, and the position outermost:
    // a bold italic superscript "x" gives Superscript [Emph [Strong [Str "x"]]]. Italic, underline
    // and fixed pitch together make a single Emph.
    if (f.strikeout.value_or(false)) content = one(Strikeout{std::move(content)});
    if (f.bold.value_or(false)) content = one(Strong{std::move(content)});
    if (f.italic.value_or(false) || f.underline.value_or(false) || f.fixed_pitch.value_or(false))
        content = one(Emph{std::move(content)});
    if (f.position == OdtPosition::Superscript) content = one(Superscript{std::move(content)});
    else if (f.position == OdtPosition::Subscript) content = one(Subscript{std::move(content)});
    return content;
}

// Reads only the first child element named image that has an xlink:href; a frame without one
// yields nothing. The frame's svg:width and svg:height are kept verbatim as attributes, unparsed.
Inlines image_inlines(const XmlElement& frame) {
    const XmlElement* image = nullptr;
    for (const XmlNode& n : frame.children)
        if (const XmlElement* c = n.element(); c && c->name == "image" && xml_attribute(*c, "xlink:href")) {
            image = c;
            break;
        }
    if (!image) return {};
    Image out;
    if (auto w = xml_attribute(frame, "svg:width")) out.attr.attributes.emplace_back("width", std::string(*w));
    if (auto h = xml_attribute(frame, "svg:height")) out.attr.attributes.emplace_back("height", std::string(*h));
    out.target.url = std::string(*xml_attribute(*image, "xlink:href"));
    if (const XmlElement* title = package::xml_child(frame, "title"))
        out.target.title = odt_identifier_text(package::xml_text(*title));
    return one(std::move(out));
}

Inlines note_inlines(const OdtStyleTable& table, const XmlElement& e, OdtReaderState& state) {
    // Depth counts notes against ODT_NESTING_LIMIT in convert_odt_inlines, and in_note is saved
    // and restored rather than cleared, so a note inside a note still reads as in a note after the
    // inner one ends.
    ++state.depth;
    bool was_in_note = state.in_note;
    state.in_note = true;
    // A note's paragraphs stand apart from the heading that holds the note.
    std::vector<std::string>* heading_bookmarks = std::exchange(state.heading_bookmarks, nullptr);
    Blocks blocks;
    NestedBlockList nested(state);
    if (const XmlElement* body = package::xml_child(e, "note-body"))
        for (const XmlNode& n : body->children)
            if (const XmlElement* c = n.element()) convert_odt_blocks(table, *c, state, blocks);
    state.heading_bookmarks = heading_bookmarks;
    state.in_note = was_in_note;
    --state.depth;
    return one(Note{std::move(blocks)});
}

Inlines element_inlines(const OdtStyleTable& table, const XmlElement& e, const OdtFormatting& base,
                        OdtReaderState& state) {
    const std::string& name = e.name;
    if (name == "s") {
        // The run length comes from text:c, 1 when absent or unreadable, capped at SPACE_RUN_LIMIT
        // and at the document's remaining budget: with c="10000" and 5000 left it yields 4096
        // spaces and leaves 904. Once the budget is spent, runs give nothing.
        uint64_t n = 1;
        if (auto c = xml_attribute(e, "text:c"))
            if (auto v = read_odt_unsigned(*c)) n = *v;
        n = std::min(std::min(n, SPACE_RUN_LIMIT), state.spaces_left);
        state.spaces_left -= n;
        return Inlines(n, Inline(Space{}));
    }
    if (name == "tab") return one(Space{});
    if (name == "line-break") return one(LineBreak{});
    if (name == "span") return span_inlines(table, e, base, state);
    if (name == "a") {
        std::string_view href = xml_attribute(e, "xlink:href").value_or("");
        // One leading "../" is dropped before the check, so "../#intro" is taken as the
        // in-document target "#intro".
        if (href.starts_with("../")) href.remove_prefix(3);
        // In-document targets go through odt_bookmark_link, to be pointed at their bookmark later;
        // other hrefs become plain links with an empty title.
        if (href.starts_with("#")) return one(odt_bookmark_link(state, convert_odt_inlines(table, e, base, state), href));
        return one(Link{Attr{}, convert_odt_inlines(table, e, base, state), Target{std::string(href), ""}});
    }
    if (name == "note") return note_inlines(table, e, state);
    if (name == "frame") return image_inlines(e);
    if (name == "bookmark" || name == "bookmark-start") {
        auto n = xml_attribute(e, "text:name");
        // A nameless bookmark gives nothing; inside a heading the name is only recorded for that
        // heading, and elsewhere an empty Span carries the bookmark's identifier.
        if (!n) return {};
        if (state.heading_bookmarks) {
            state.heading_bookmarks->emplace_back(*n);
            return {};
        }
        return one(Span{Attr{odt_bookmark_span_identifier(state, *n), {}, {}}, {}});
    }
    if (name == "bookmark-ref" || name == "reference-ref") {
        Inlines text = convert_odt_inlines(table, e, base, state);
        return one(odt_reference_link(state, std::move(text), xml_attribute(e, "text:ref-name").value_or("")));
    }
    if (name == "sequence") return text_to_inlines(descendant_text(e));
    return {};
}

}  // namespace

// Text nodes go through append_text_inlines. Child elements are read only while depth is under
// ODT_NESTING_LIMIT; past it they are skipped with all their text, while this element's own text
// is still kept.
Inlines convert_odt_inlines(const OdtStyleTable& table, const XmlElement& element, const OdtFormatting& base,
                            OdtReaderState& state) {
    Inlines out;
    for (const XmlNode& n : element.children) {
        if (const std::string* t = n.text()) append_text_inlines(out, *t);
        else if (state.depth < ODT_NESTING_LIMIT) {
            const XmlElement& e = *n.element();
            Inlines added = element_inlines(table, e, base, state);
            // Explicit spaces add to a blank before them: a blank and three
            // more are four spaces, as office suites write them.
            if (e.name == "s")
                out.insert(out.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
            else
                append_odt_inlines(out, std::move(added));
        }
    }
    return out;
}

// Merges the first inline of added into the last of target where the seam rules allow, then moves
// the rest over; from is 1 when that first inline was merged and 0 when it is appended as is. Two
// Str join into one word, and two wrappers of one kind merge their contents recursively.
void append_odt_inlines(Inlines& target, Inlines added) {
    if (added.empty()) return;
    size_t from = 1;
    if (target.empty()) {
        from = 0;
    } else {
        Inline& o = target.back();
        Inline& e = added.front();
        Inlines* oc = container_content(o);
        Inlines* ec = container_content(e);
        if (o.is<Str>() && e.is<Str>()) {
            o.as<Str>().text += e.as<Str>().text;
        } else if (oc && ec && o.v.index() == e.v.index()) {
            // The inner seam merges too, so two runs of one style read as one word.
            Inlines inner = std::move(*ec);
            append_odt_inlines(*oc, std::move(inner));
        } else if (e.is<LineBreak>() && is_blank(o)) {
            // A blank before a line break gives way to it; the empty branch below drops a blank
            // that follows one.
            o = LineBreak{};
        } else if (is_blank(e) && o.is<LineBreak>()) {
        } else if (is_blank(e) && is_blank(o)) {
            // Of two blanks one stays, a SoftBreak winning over a Space: [Str "a", Space] then
            // [SoftBreak, Str "b"] gives [Str "a", SoftBreak, Str "b"].
            if (e.is<SoftBreak>()) o = SoftBreak{};
        } else {
            from = 0;
        }
    }
    target.insert(target.end(), std::make_move_iterator(added.begin() + from), std::make_move_iterator(added.end()));
}

namespace {

// The four XML blank characters; any other byte, such as those of a non-breaking space, is part of
// a word.
inline bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Splits text into maximal runs of blanks and of other bytes. A blank run becomes a SoftBreak when
// it holds a newline and a Space otherwise, but after a blank or LineBreak it adds nothing, only
// turning a trailing blank into a SoftBreak on a newline. A word run extends a trailing Str. With
// out [Str "a"], "b  c\n d" gives [Str "ab", Space, Str "c", SoftBreak, Str "d"].
void append_text_inlines(Inlines& out, std::string_view text) {
    // Words and blanks alternate within one text, so only the first token
    // can meet the end of `out`; the seam follows append_odt_inlines.
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        if (is_blank_char(text[i])) {
            bool newline = false;
            while (j < text.size() && is_blank_char(text[j])) newline |= text[j++] == '\n';
            if (out.empty() || !(is_blank(out.back()) || out.back().is<LineBreak>())) {
                if (newline) out.emplace_back(SoftBreak{});
                else out.emplace_back(Space{});
            } else if (newline && is_blank(out.back())) {
                out.back() = SoftBreak{};
            }
        } else {
            while (j < text.size() && !is_blank_char(text[j])) ++j;
            if (!out.empty() && out.back().is<Str>()) out.back().as<Str>().text.append(text.data() + i, j - i);
            else out.emplace_back(Str{std::string(text.substr(i, j - i))});
        }
        i = j;
    }
}

Inlines text_to_inlines(std::string_view text) {
    Inlines out;
    append_text_inlines(out, text);
    return out;
}

std::string stringify_inlines(const Inlines& inlines) { return ast::inline_text(inlines); }

}  // namespace quillery::odt
