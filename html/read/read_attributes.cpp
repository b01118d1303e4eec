// HTML reader: attributes, heading identifiers, note back-links and the
// reader's error.
#include <charconv>
#include <string>

#include "html/attributes.hpp"
#include "html/read/read_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::html {

std::string HtmlNestingError::display() const {
    std::string out;
    // Formats into a fresh string, so the result holds only this error's text.
    format_html_nesting_error(out, *this);
    return out;
}

// Appends to `out` without clearing it. The Nesting text includes the limit, e.g. "html nests
// deeper than 200 levels".
void format_html_nesting_error(std::string& out, const HtmlNestingError& error) {
    using R = HtmlNestingError::Reason;
    switch (error.reason) {
    case R::Nesting:
        out += "html nests deeper than ";
        out += std::to_string(kHtmlNestingLimit);
        out += " levels";
        return;
    case R::ParserDepth: out += "html nests too deeply for the HTML parser"; return;
    case R::Frameset: out += "html frameset replaces a body nested too deeply for the HTML parser"; return;
    case R::Reopened: out += "html re-opens misnested formatting elements too often for the HTML parser"; return;
    case R::TooLarge: out += "html document is too large for the HTML parser"; return;
    }
}

namespace detail {

namespace {

// Decodes one code point; a malformed byte reads as U+FFFD so that no input
// can make the walk stall.
char32_t next_code_point(std::string_view s, size_t& i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    // The lead byte gives the sequence length. A stray continuation byte (0x80–0xBF) gets length 1
    // and reads as U+FFFD.
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the string also yields U+FFFD, after one byte.
    if (len == 1 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    size_t j = i;
    // On an invalid sequence only one byte is consumed, so the following bytes are examined
    // afresh. For example, "\xC3A" reads as U+FFFD and then 'A'.
    if (!unicode::is_valid_utf8(s.substr(i, len))) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = unicode::decode_utf8(s, j);
    i = j;
    return c;
}

}  // namespace

// Splits on Unicode white space. The returned views point into `text`, which must outlive them.
// Empty or all-space input gives an empty vector.
std::vector<std::string_view> split_unicode_space(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0, start = 0;
    bool in_word = false;
    while (i < text.size()) {
        size_t at = i;
        char32_t c = next_code_point(text, i);
        if (unicode::is_white_space(c)) {
            // The word ends at `at`, the first byte of the space that closed it.
            if (in_word) words.push_back(text.substr(start, at - start));
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            start = at;
        }
    }
    if (in_word) words.push_back(text.substr(start));
    return words;
}

// `first` is the start byte of the first non-space code point, and `last` is the end byte of the
// last one. For "  ab ", first is 2 and last is 4, giving "ab". All-space input returns an empty
// view.
std::string_view trim_unicode_space(std::string_view text) {
    size_t i = 0, first = text.size(), last = 0;
    while (i < text.size()) {
        size_t at = i;
        char32_t c = next_code_point(text, i);
        if (!unicode::is_white_space(c)) {
            if (first == text.size()) first = at;
            last = i;
        }
    }
    if (first == text.size()) return {};
    return text.substr(first, last - first);
}

// Accepts an optional sign and digits only, with no trailing characters. "+5" parses, while "+",
// "+-5", "-" and "5x" are rejected. Overflow fails through from_chars.
bool parse_i64(std::string_view s, int64_t& value) {
    if (s.empty()) return false;
    size_t start = 0;
    if (s[0] == '+') start = 1;  // from_chars accepts '-' but not '+'
    if (start == 1 && (s.size() < 2 || s[1] == '-')) return false;
    const char* b = s.data() + start;
    const char* e = s.data() + s.size();
    if (b != e && *b == '-' && (e - b < 2)) return false;
    auto r = std::from_chars(b, e, value);
    return r.ec == std::errc() && r.ptr == e;
}

// The class value is split into classes, and the last `id` wins. Other attributes keep their
// order; a "data-" prefix is removed unless is_html_attribute accepts the rest of the name.
ast::Attr html_attr(const Node* el) {
    ast::Attr attr;
    if (!dom::is_element(el)) return attr;
    for (const dom::Attribute& a : dom::element_attributes(el)) {
        if (a.name == "class") {
            for (std::string_view w : split_unicode_space(a.value)) attr.classes.emplace_back(w);
        } else if (a.name == "id") {
            attr.identifier = std::string(a.value);
        } else {
            std::string_view key = a.name;
            if (key.substr(0, 5) == "data-" && !is_html_attribute(key.substr(5))) key = key.substr(5);
            attr.attributes.emplace_back(std::string(key), std::string(a.value));
        }
    }
    // Only the first `epub:type` counts. Each of its words is added as a class unless that class
    // is already present.
    for (const auto& [k, v] : attr.attributes) {
        if (k != "epub:type") continue;
        for (std::string_view w : split_unicode_space(v)) {
            bool present = false;
            for (const auto& c : attr.classes)
                if (c == w) { present = true; break; }
            if (!present) attr.classes.emplace_back(w);
        }
        break;
    }
    return attr;
}

void drop_pairs(std::vector<std::pair<std::string, std::string>>& pairs,
                std::initializer_list<std::string_view> keys) {
    // Removes every pair whose key equals any of `keys`, keeping the order of the rest.
    std::erase_if(pairs, [&](const auto& p) {
        for (std::string_view k : keys)
            if (p.first == k) return true;
        return false;
    });
}

namespace {

// The inline trees are bounded by the reader's nesting limit, so this
// recursion is too.
void gather_header_text(const ast::Inlines& inlines, std::string& out) {
    // Str and Code contribute their text, and spaces and breaks contribute one blank. The listed
    // wrappers recurse into their content, and any other inline kind adds nothing.
    for (const ast::Inline& in : inlines) {
        in.visit([&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ast::Str>) out += x.text;
            else if constexpr (std::is_same_v<T, ast::Code>) out += x.text;
            else if constexpr (std::is_same_v<T, ast::Space> || std::is_same_v<T, ast::SoftBreak> ||
                               std::is_same_v<T, ast::LineBreak>) out += ' ';
            else if constexpr (std::is_same_v<T, ast::Emph> || std::is_same_v<T, ast::Underline> ||
                               std::is_same_v<T, ast::Strong> || std::is_same_v<T, ast::Strikeout> ||
                               std::is_same_v<T, ast::Superscript> || std::is_same_v<T, ast::Subscript> ||
                               std::is_same_v<T, ast::SmallCaps> || std::is_same_v<T, ast::Span> ||
                               std::is_same_v<T, ast::Link> || std::is_same_v<T, ast::Image>)
                gather_header_text(x.content, out);
        });
    }
}

}  // namespace

std::string header_text(const ast::Inlines& inlines) {
    std::string out;
    gather_header_text(inlines, out);
    return out;
}

// Keeps letters, digits, white space, '-', '_' and '.', lowercased. It then joins the words with
// '-' and drops everything before the first letter. "1. Hello World!" becomes "1. hello world",
// then "1.-hello-world", then "hello-world". "123" has no letter, so it becomes "section".
std::string make_header_identifier(std::string_view text) {
    std::string kept;
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = next_code_point(text, i);
        if (unicode::is_alphabetic(c) || unicode::is_numeric(c) || unicode::is_white_space(c) || c == '-' ||
            c == '_' || c == '.')
            unicode::append_lower(kept, c);
    }
    std::string joined;
    for (std::string_view w : split_unicode_space(kept)) {
        if (!joined.empty()) joined += '-';
        joined += w;
    }
    size_t j = 0;
    while (j < joined.size()) {
        size_t at = j;
        char32_t c = next_code_point(joined, j);
        if (unicode::is_alphabetic(c)) {
            // The position is rewound to the letter's first byte. If no letter is found, j ends at
            // the size and the base is empty.
            j = at;
            break;
        }
    }
    std::string base = joined.substr(j);
    if (base.empty()) base = "section";
    return base;
}

// An explicit id is recorded and returned as it stands, even when already used. Generated ids
// count per base and skip taken ones. Two headings "Intro" give "intro" then "intro-1"; if
// "intro-1" was taken explicitly, the second heading gets "intro-2" and the stored counter becomes
// 3.
std::string heading_identifier(HtmlReaderState& st, const std::string& explicit_id, const ast::Inlines& inlines) {
    if (!explicit_id.empty()) {
        st.used_identifiers.insert(explicit_id);
        return explicit_id;
    }
    if (!st.auto_identifiers) return {};
    std::string base = make_header_identifier(header_text(inlines));
    auto it = st.identifier_counters.find(base);
    uint32_t counter = it == st.identifier_counters.end() ? 0 : it->second;
    std::string candidate = counter == 0 ? base : base + "-" + std::to_string(counter);
    while (st.used_identifiers.count(candidate)) {
        ++counter;
        candidate = base + "-" + std::to_string(counter);
    }
    st.used_identifiers.insert(candidate);
    st.identifier_counters[base] = counter + 1;
    return candidate;
}

// Tests a DOM element before conversion: role="doc-backlink", or a class word "footnote-back".
bool is_note_backlink(const Node* el) {
    if (auto role = dom::html_attr_value(el, "role"); role && *role == "doc-backlink") return true;
    if (auto cls = dom::html_attr_value(el, "class")) {
        for (std::string_view w : split_unicode_space(*cls))
            if (w == "footnote-back") return true;
    }
    return false;
}

}  // namespace detail
}  // namespace quillery::html
