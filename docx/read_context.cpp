// The reader's lookup maps (relationships, styles), the stream of body block
// elements, and the small value readers every step shares.
#include <charconv>
#include <cmath>

#include "docx/read_internal.hpp"

namespace quillery::docx {

// Maps Id to Target. A Relationship without either is skipped, and a repeated Id keeps the last
// Target.
RelationshipMap docx_relationship_map(const XmlElement& root) {
    RelationshipMap map;
    for (const XmlNode& n : root.children) {
        const XmlElement* e = n.element();
        if (!e || e->name != "Relationship") continue;
        auto id = xml_attribute(*e, "Id");
        auto target = xml_attribute(*e, "Target");
        if (!id || !target) continue;
        map.insert_or_assign(std::string(*id), std::string(*target));
    }
    return map;
}

// Maps w:styleId to the style's name and base. A style without a name element gets an empty name,
// and a repeated id keeps the last style.
StyleMap docx_style_map(const XmlElement& root) {
    StyleMap map;
    for (const XmlNode& n : root.children) {
        const XmlElement* e = n.element();
        if (!e || e->name != "style") continue;
        auto id = xml_attribute(*e, "w:styleId");
        if (!id) continue;
        DocxStyle style;
        if (auto name = attr(child(*e, "name"), "w:val")) style.name = std::string(*name);
        if (auto based = attr(child(*e, "basedOn"), "w:val")) style.based_on = std::string(*based);
        map.insert_or_assign(std::string(*id), std::move(style));
    }
    return map;
}

// Keeps paragraphs and tables, and descends into content controls through sdtContent. Other
// elements are dropped, as are contents nested SDT_NESTING_LIMIT deep or more. Elements are moved
// out of the parsed tree, not copied.
void collect_body_block_elements(XmlElement element, size_t depth, std::vector<XmlElement>& out) {
    if (depth >= SDT_NESTING_LIMIT) return;
    if (element.name == "p" || element.name == "tbl") {
        out.push_back(std::move(element));
        return;
    }
    if (element.name != "sdt") return;
    for (XmlNode& n : element.children) {
        XmlElement* content = n.element();
        if (!content || content->name != "sdtContent") continue;
        for (XmlNode& c : content->children)
            if (XmlElement* e = c.element()) collect_body_block_elements(std::move(*e), depth + 1, out);
    }
}

// Drains the buffer of collected elements before parsing the next body child, since one child can
// yield none or several. A parse error is stored in s.error and ends the stream, so the caller
// must check it.
std::optional<XmlElement> next_body_block_element(DocxBodyStream& s) {
    for (;;) {
        if (s.next < s.pending.size()) return std::move(s.pending[s.next++]);
        s.pending.clear();
        s.next = 0;
        if (s.stream.finished()) return std::nullopt;
        auto child = parse_next_streamed_child(s.stream);
        if (!child) {
            s.error = DocxError{std::move(child.error())};
            return std::nullopt;
        }
        if (!child.value()) return std::nullopt;
        if (XmlElement* e = child.value()->element()) collect_body_block_elements(std::move(*e), 0, s.pending);
    }
}

// Allows one optional '+' and then an integer over the whole string. "+12" gives 12 and "-7" gives
// -7, while "+-5", "++5", "-", "-x" and "12pt" give nothing. Overflow fails too.
std::optional<int64_t> read_signed(std::string_view s) {
    bool plus = !s.empty() && s[0] == '+';
    if (plus) s.remove_prefix(1);
    if (s.empty() || s[0] == '+' || (s[0] == '-' && (plus || s.size() == 1))) return std::nullopt;
    if (s[0] == '-' && (s[1] < '0' || s[1] > '9')) return std::nullopt;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// The first character after an optional '+' must be a digit, so "-3" and " 3" fail and "+3" gives
// 3.
std::optional<uint64_t> read_unsigned(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// The sign is taken by hand. Without words, the text must start with a digit or '.', so
// from_chars's word forms, which are otherwise allowed, are refused.
std::optional<double> read_double(std::string_view s, bool words) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
    bool digitish = (s[0] >= '0' && s[0] <= '9') || s[0] == '.';
    if (!digitish && !words) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (p != s.data() + s.size()) return std::nullopt;
    // When the value is out of range, an exponent with no '-' after it means infinity, and
    // anything else means zero. "1e999" gives infinity, "-1e999" gives minus infinity, and
    // "1e-999" gives 0.
    if (ec == std::errc::result_out_of_range) {
        // Out of range: the magnitude decides between infinity and zero.
        size_t e = s.find_first_of("eE");
        bool big = e != std::string_view::npos && s.find('-', e) == std::string_view::npos;
        v = big ? HUGE_VAL : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

const XmlElement* child(const XmlElement& e, std::string_view name) { return xml_child(e, name); }

// Takes a pointer so lookups can chain through child without null checks, as in attr(child(p,
// "pPr"), "w:val"). A null element gives nothing.
std::optional<std::string_view> attr(const XmlElement* e, std::string_view name) {
    if (!e) return std::nullopt;
    return xml_attribute(*e, name);
}

}  // namespace quillery::docx
