// Headings: the level from a style named "heading N" on the style chain, the
// identifier from a bookmark in the heading or from its text, and the
// heading's own style name as a class.
#include "ast/walk.hpp"
#include "docx/read_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::docx {

using namespace ast;

namespace {

// Lower-cases the style name and requires the prefix "heading " (eight bytes); the rest must parse
// as a signed number. For example, "Heading 2" gives 2, while "Heading" alone (seven bytes) or
// "Heading two" gives nothing.
std::optional<int64_t> heading_name_level(std::string_view name) {
    std::string lower = unicode::to_lower(name);
    std::string_view s(lower);
    if (s.size() < 8 || s.substr(0, 8) != "heading ") return std::nullopt;
    return read_signed(s.substr(8));
}

// The marks a bookmark leaves among the inlines are empty spans carrying the class "anchor". Spans
// with content never match.
bool is_anchor_span(const Inline& i) {
    const auto* span = i.get_if<ast::Span>();
    if (!span || !span->content.empty()) return false;
    for (const auto& c : span->attr.classes)
        if (c == "anchor") return true;
    return false;
}

// The text of a heading's inlines, for its identifier: notes, quotes and
// citations are not entered.
void plain_text(const Inlines& inlines, std::string& out) {
    using C = ast::Container;
    // Only these containers are entered, so the text of notes, quotes and citations never reaches
    // the identifier.
    constexpr ast::Containers kEnters = {C::Emph,      C::Underline, C::Strong, C::Strikeout, C::Superscript,
                                         C::Subscript, C::SmallCaps, C::Link,   C::Image,     C::Span};
    ast::walk_tree(inlines, kEnters, ast::EnterHooks{[](const Block&) {}, [&](const Inline& x) {
                       switch (x.kind()) {
                           case InlineKind::Str: out += x.as<Str>().text; break;
                           case InlineKind::Code: out += x.as<Code>().text; break;
                           case InlineKind::Math: out += x.as<Math>().text; break;
                           case InlineKind::Space:
                           case InlineKind::SoftBreak:
                           case InlineKind::LineBreak: out += ' '; break;
                           default: break;
                       }
                   }});
}

// For example, the text "1. Intro  Part" becomes "1.-intro-part", and cutting before the first
// letter leaves "intro-part". Text with no letter gives "section".
std::string identifier_base(const Inlines& inlines) {
    std::string text;
    plain_text(inlines, text);
    // Keep alphanumerics, white space, '-', '_' and '.', lower-cased; words
    // joined by '-'.
    std::string joined;
    bool pending_gap = false;
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = unicode::decode_utf8(text, i);
        if (unicode::is_white_space(c)) {
            // Leading white space adds no dash. A run of white space adds only one, and trailing
            // white space adds none, since the dash is only written before a kept character.
            pending_gap = !joined.empty();
            continue;
        }
        if (!(unicode::is_alphabetic(c) || unicode::is_numeric(c) || c == '-' || c == '_' || c == '.')) continue;
        if (pending_gap) joined += '-';
        pending_gap = false;
        unicode::append_lower(joined, c);
    }
    // Everything before the first letter goes.
    size_t j = 0;
    while (j < joined.size()) {
        size_t at = j;
        char32_t c = unicode::decode_utf8(joined, j);
        // Only letters start the identifier. Digits, '-', '_' and '.' before the first letter are
        // dropped.
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xAA && unicode::is_alphabetic(c));
        if (letter) return joined.substr(at);
    }
    return "section";
}

}  // namespace

// Walks the style chain nearest first, so the paragraph's own style or its nearest ancestor named
// "heading N" decides the level.
std::optional<int64_t> docx_heading_level(const DocxReadContext& ctx, const XmlElement& p) {
    for (const DocxStyle* s : docx_style_chain(ctx, p))
        if (auto level = heading_name_level(s->name)) return level;
    return std::nullopt;
}

std::optional<Block> convert_docx_heading(const DocxReadContext& ctx, const XmlElement& p,
                                          DocxConversionState& state) {
    auto level = docx_heading_level(ctx, p);
    // A paragraph with no heading style is converted as an ordinary paragraph.
    if (!level) return classify_docx_paragraph(ctx, p, state);
    Inlines inlines = paragraph_inlines(ctx, p, state);
    std::optional<std::string> bookmark;
    // Only the first anchor span supplies the identifier.
    for (const Inline& i : inlines) {
        if (is_anchor_span(i)) {
            bookmark = i.as<ast::Span>().attr.identifier;
            break;
        }
    }
    std::string identifier;
    if (bookmark) {
        // The bookmark's name is recorded as used before the heading takes it.
        state.used_identifiers.insert(*bookmark);
        identifier = std::move(*bookmark);
    }
    // Anchor spans are dropped before the identifier text is gathered, so they never show in the
    // heading or its generated identifier.
    erase_if(inlines, is_anchor_span);
    // A generated identifier is made only when no bookmark was found at all.
    if (identifier.empty() && !bookmark) identifier = docx_unique_identifier(state, identifier_base(inlines));
    std::vector<std::string> classes;
    const XmlElement* ppr = child(p, "pPr");
    std::string_view ref = ppr ? attr(child(*ppr, "pStyle"), "w:val").value_or(std::string_view()) : std::string_view();
    // The class comes from the paragraph's own style, and only when that style's name is not
    // itself "heading N". For example, a style "Chapter Title" based on "heading 1" gives level 1
    // and the class "Chapter-Title".
    if (auto it = ctx.styles.find(std::string(ref)); it != ctx.styles.end() && !heading_name_level(it->second.name)) {
        std::string cls;
        const std::string& name = it->second.name;
        size_t i = 0;
        // Each white-space code point becomes '-'. Every other code point is copied byte for byte,
        // with its case kept.
        while (i < name.size()) {
            size_t at = i;
            char32_t c = unicode::decode_utf8(name, i);
            if (unicode::is_white_space(c)) cls += '-';
            else cls.append(name, at, i - at);
        }
        classes.push_back(std::move(cls));
    }
    return Block(Header{*level, Attr{std::move(identifier), std::move(classes), {}}, std::move(inlines)});
}

}  // namespace quillery::docx
