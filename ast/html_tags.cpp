/*
 * Recognizes block-level element names and finds the identifiers of raw HTML made only of empty
 * anchor elements. For anchors, may_open_anchor makes a cheap first check. html_anchor_ids then
 * walks the text tag by tag with anchor_tag, pairing each opening tag with a closing one and
 * giving up on anything else. attribute_value resolves the character references in the id and name
 * values found. html_anchor_at adds the case of an opening tag whose closing tag is the next raw
 * inline.
 */
#include "ast/html_tags.hpp"

#include "unicode/unicode.hpp"

namespace quillery::ast {

namespace {

// Lowercase names, compared against a lowered copy of the input. The longest ("blockquote",
// "figcaption") has 10 letters, which is the length bound used in is_html_block_tag_name.
constexpr std::string_view kBlockTags[] = {
    "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col",
    "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
    "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr",
    "html", "iframe", "legend", "li", "link", "main", "menu", "menuitem", "nav", "noframes", "ol",
    "optgroup", "option", "p", "param", "search", "section", "summary", "table", "tbody", "td", "tfoot",
    "th", "thead", "title", "tr", "track", "ul",
};

// Only A to Z change, so the bytes of non-ASCII UTF-8 text pass through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// OR-ing 0x20 folds uppercase onto lowercase, so only the 52 ASCII letters land in a to z.
bool is_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// These are HTML's five white space characters; vertical tab is not one of them.
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

size_t skip_spaces(std::string_view t, size_t i) {
    while (i < t.size() && is_html_space(t[i])) ++i;
    return i;
}

// An attribute value with its character references resolved: the five of
// XML and numeric ones (the others, which ids hardly hold, stay as written).
std::string attribute_value(std::string_view v) {
    if (v.find('&') == std::string_view::npos) return std::string(v);
    std::string out;
    for (size_t i = 0; i < v.size();) {
        // A reference is short: its ";" is looked for that far only.
        const size_t found = v[i] == '&' ? v.substr(i, 12).find(';') : std::string_view::npos;
        const size_t semi = found == std::string_view::npos ? found : i + found;
        if (semi == std::string_view::npos) {
            out += v[i++];
            continue;
        }
        const std::string_view name = v.substr(i + 1, semi - i - 1);
        // A numeric reference is "#" followed by decimal digits, or "#x"/"#X" followed by hex
        // digits. Any other character clears ok, and the reference is copied byte by byte.
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            uint32_t c = 0;
            bool ok = !digits.empty();
            for (char d : digits) {
                const int n = is_digit(d) ? d - '0' : hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f' ? (d | 0x20) - 'a' + 10 : -1;
                if (n < 0) ok = false;
                else c = std::min<uint32_t>(c * (hex ? 16 : 10) + static_cast<uint32_t>(n), 0x110000);
            }
            if (ok) {
                // Zero, values beyond Unicode and surrogate halves all become the replacement
                // character.
                if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
                unicode::append_utf8(out, c);
                i = semi + 1;
                continue;
            }
        }
        constexpr std::pair<std::string_view, char> kNamed[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool named = false;
        for (const auto& [n, c] : kNamed) {
            if (name == n) {
                out += c;
                named = true;
            }
        }
        if (named) {
            i = semi + 1;
            continue;
        }
        // An unknown reference such as "&nbsp;" keeps its "&", and the loop copies the rest byte
        // by byte.
        out += v[i++];
    }
    return out;
}

// One tag of an anchor element at t[i] ("<"): an opening tag carrying an
// id or a name and no other attribute (`self_closing` for "/>"), or with
// `closing` a closing tag. Returns where it ends, or npos.
size_t anchor_tag(std::string_view t, size_t i, bool closing, std::vector<HtmlAnchorId>* ids, bool* self_closing) {
    if (i >= t.size() || t[i] != '<') return std::string_view::npos;
    ++i;
    if (closing) {
        if (i >= t.size() || t[i] != '/') return std::string_view::npos;
        ++i;
    }
    // The tag name must be exactly "a" in either case. "<abbr" fails later, because its "b" is
    // neither a space nor the tag's end.
    if (i >= t.size() || (t[i] | 0x20) != 'a') return std::string_view::npos;
    ++i;
    // A closing tag allows only white space between "</a" and ">".
    if (closing) {
        i = skip_spaces(t, i);
        return i < t.size() && t[i] == '>' ? i + 1 : std::string_view::npos;
    }
    bool seen_id = false, seen_name = false;
    std::string_view id_value, name_value;
    size_t id_at = 0, name_at = 0;
    for (;;) {
        const size_t spaced = skip_spaces(t, i);
        if (spaced >= t.size()) return std::string_view::npos;
        if (t[spaced] == '>' || (t[spaced] == '/' && spaced + 1 < t.size() && t[spaced + 1] == '>')) {
            *self_closing = t[spaced] == '/';
            i = spaced + (*self_closing ? 2 : 1);
            break;
        }
        // Attributes stand apart from the name and from each other.
        if (spaced == i) return std::string_view::npos;
        i = spaced;
        const size_t name_start = i;
        if (!is_alpha(t[i]) && t[i] != '_' && t[i] != ':') return std::string_view::npos;
        while (i < t.size() && (is_alpha(t[i]) || is_digit(t[i]) || t[i] == '_' || t[i] == '.' || t[i] == ':' || t[i] == '-'))
            ++i;
        const std::string_view attr = t.substr(name_start, i - name_start);
        const bool is_id = unicode::ascii_iequal(attr, "id"), is_name = unicode::ascii_iequal(attr, "name");
        // Any other attribute rejects the tag, e.g. <a href="#x" id="y">.
        if (!is_id && !is_name) return std::string_view::npos;
        std::string_view value;
        size_t value_at = i;
        const size_t eq = skip_spaces(t, i);
        // Without "=", the value stays empty and value_at points just past the attribute name.
        if (eq < t.size() && t[eq] == '=') {
            i = skip_spaces(t, eq + 1);
            if (i >= t.size()) return std::string_view::npos;
            if (t[i] == '"' || t[i] == '\'') {
                // A quoted value ends at the next quote of the same kind; there is no escaping
                // inside it.
                const size_t close = t.find(t[i], i + 1);
                if (close == std::string_view::npos) return std::string_view::npos;
                value_at = i + 1;
                value = t.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                value_at = i;
                // An unquoted value stops at white space or at any of "\"'=<>`", and an empty one
                // rejects the tag.
                while (i < t.size() && !is_html_space(t[i]) && std::string_view("\"'=<>`").find(t[i]) == std::string_view::npos)
                    ++i;
                if (i == value_at) return std::string_view::npos;
                value = t.substr(value_at, i - value_at);
            }
        }
        // The first of each counts, as in HTML.
        if (is_id && !seen_id) {
            seen_id = true;
            id_value = value;
            id_at = value_at;
        } else if (is_name && !seen_name) {
            seen_name = true;
            name_value = value;
            name_at = value_at;
        }
    }
    std::string id = attribute_value(id_value);
    std::string name = attribute_value(name_value);
    // An anchor with neither id nor name (e.g. <a id="">) is no link target, and the whole tag is
    // rejected.
    if (id.empty() && name.empty()) return std::string_view::npos;
    // A name equal to the id is not added twice. <a id="x" name="x"> gives one entry, at the id's
    // place.
    const bool other_name = !name.empty() && name != id;
    if (!id.empty()) ids->push_back({std::move(id), id_at});
    if (other_name) ids->push_back({std::move(name), name_at});
    return i;
}

// Whether raw text could start an anchor: the format is HTML and its first
// character other than white space opens an "a" tag (most raw HTML is
// told apart here).
bool may_open_anchor(std::string_view format, std::string_view text) {
    if (format != "html") return false;
    const size_t i = skip_spaces(text, 0);
    // At least three characters are needed from the "<", e.g. "<a>" or "<a " passes, while "<abbr"
    // does not.
    return i + 2 < text.size() && text[i] == '<' && (text[i + 1] | 0x20) == 'a' &&
           (is_html_space(text[i + 2]) || text[i + 2] == '>' || text[i + 2] == '/');
}

}  // namespace

bool is_html_block_tag_name(std::string_view name) {
    // Longer names cannot match, and the check also keeps the copy within buf.
    if (name.size() > 10) return false;
    char buf[16];
    for (size_t i = 0; i < name.size(); ++i) buf[i] = ascii_lower(name[i]);
    const std::string_view n(buf, name.size());
    for (std::string_view t : kBlockTags)
        if (t == n) return true;
    return false;
}

std::vector<HtmlAnchorId> html_anchor_ids(std::string_view format, std::string_view text) {
    std::vector<HtmlAnchorId> ids;
    if (!may_open_anchor(format, text)) return ids;
    size_t i = skip_spaces(text, 0);
    // Each pass takes one anchor element: its opening tag, then, unless it is self-closing, its
    // closing tag after optional white space.
    while (i < text.size()) {
        bool self_closing = false;
        i = anchor_tag(text, i, false, &ids, &self_closing);
        if (i != std::string_view::npos && !self_closing) i = anchor_tag(text, skip_spaces(text, i), true, nullptr, nullptr);
        // Any failure discards the ids already found, so "<a id="x"></a> text" gives none.
        if (i == std::string_view::npos) return {};
        i = skip_spaces(text, i);
    }
    return ids;
}

std::vector<HtmlAnchorId> html_anchor_at(std::span<const Inline> inlines, size_t at) {
    const auto* r = inlines[at].get_if<RawInline>();
    if (!r || !may_open_anchor(r->format.text, r->text)) return {};
    std::vector<HtmlAnchorId> ids = html_anchor_ids(r->format.text, r->text);
    // Found ids end the search here, as does the lack of a next inline. An empty result with a
    // next inline may still be a lone opening tag.
    if (!ids.empty() || at + 1 >= inlines.size()) return ids;
    // An opening tag alone, closed by the next inline.
    const auto* close = inlines[at + 1].get_if<RawInline>();
    // The next inline must be raw HTML that is only "</a>" with white space around it.
    if (!close || close->format.text != "html") return {};
    const std::string_view c = close->text;
    const size_t start = skip_spaces(c, 0);
    const size_t end = anchor_tag(c, start, true, nullptr, nullptr);
    if (end == std::string_view::npos || skip_spaces(c, end) != c.size()) return {};
    const std::string_view t = r->text;
    bool self_closing = false;
    // ids is empty here, so the opening tag is parsed again on its own. It must not be
    // self-closing and must fill the text apart from white space; otherwise whatever it pushed is
    // dropped.
    const size_t open_end = anchor_tag(t, skip_spaces(t, 0), false, &ids, &self_closing);
    if (open_end == std::string_view::npos || self_closing || skip_spaces(t, open_end) != t.size()) return {};
    return ids;
}

}  // namespace quillery::ast
