// Reading the style table of an ODT package.
#include "odt/style.hpp"

#include <charconv>
#include <cmath>

namespace quillery::odt {

using package::XmlElement;
using package::XmlNode;
using package::xml_attribute;

// One leading '+' is allowed, since from_chars refuses it, but no sign may follow it: "+2.5" gives
// 2.5, while "+-2" and "" give nothing. The whole text must be read, so leading blanks, units or
// trailing bytes make it fail.
std::optional<double> read_odt_double(std::string_view text) {
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text[0] == '-' || text[0] == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Out of range still reads as a number (its sign is what matters).
    if (end != text.data() + text.size()) return std::nullopt;
    // Past double's range, "-1e999" gives -HUGE_VAL and "1e999" gives HUGE_VAL.
    if (ec == std::errc::result_out_of_range) return text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// A '+' may precede the digits, but a '-' or any other first byte is refused; values past
// uint64_t's range and trailing bytes give nothing, so "+12" reads as 12 and "12pt" fails.
std::optional<uint64_t> read_odt_unsigned(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int64_t> read_odt_signed(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    // After an optional '+', a '-' may precede the digits and is read by from_chars with them:
    // "-0012" gives -12.
    std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

namespace {

// Drops a namespace prefix up to the first colon: "style:name" becomes "name", and a name without
// a colon is kept whole.
std::string_view local_name(std::string_view name) {
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

const XmlElement* first_child(const XmlElement& e, std::string_view name) {
    for (const XmlNode& n : e.children)
        if (const XmlElement* c = n.element(); c && local_name(c->name) == name) return c;
    return nullptr;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Only the first blank-separated word counts. Besides the two keywords, it is read as a number
// once trailing '%' signs are stripped: "-33% 58%" is Subscript, "33%" Superscript, and zero, NaN
// or an unreadable word Normal.
OdtPosition read_position(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && is_space(value[i])) ++i;
    size_t j = i;
    while (j < value.size() && !is_space(value[j])) ++j;
    std::string_view word = value.substr(i, j - i);
    if (word == "sub") return OdtPosition::Subscript;
    if (word == "super") return OdtPosition::Superscript;
    while (!word.empty() && word.back() == '%') word.remove_suffix(1);
    auto n = read_odt_double(word);
    if (!n || std::isnan(*n) || *n == 0) return OdtPosition::Normal;
    return *n > 0 ? OdtPosition::Superscript : OdtPosition::Subscript;
}

// The number is everything before the first letter or '%', trimmed of blanks, and the rest must be
// exactly one of six units, converted to millimetres: "0.5in" gives 12.7 and "2 cm" gives 20. A
// percentage, a bare number or "1e2mm", whose unit reads as "e2mm", gives nothing.
std::optional<double> read_margin_mm(std::string_view value) {
    size_t at = 0;
    while (at < value.size()) {
        char c = value[at];
        if (c == '%' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) break;
        ++at;
    }
    if (at == value.size()) return std::nullopt;
    std::string_view number = value.substr(0, at), unit = value.substr(at);
    while (!number.empty() && is_space(number.front())) number.remove_prefix(1);
    while (!number.empty() && is_space(number.back())) number.remove_suffix(1);
    double factor = 0;
    if (unit == "mm") factor = 1.0;
    else if (unit == "cm") factor = 10.0;
    else if (unit == "in") factor = 25.4;
    else if (unit == "pt") factor = 25.4 / 72;
    else if (unit == "pc") factor = 25.4 / 6;
    else if (unit == "px") factor = 25.4 / 96;
    else return std::nullopt;
    auto n = read_odt_double(number);
    if (!n) return std::nullopt;
    return *n * factor;
}

// An absent weight stays unset; "bold" or any value that reads as a number gives true, and other
// words such as "normal" give false.
std::optional<bool> read_weight(std::optional<std::string_view> v) {
    if (!v) return std::nullopt;
    if (*v == "bold") return true;
    return read_odt_double(*v).has_value();
}

// Fields are set only from attributes that are present, so unset ones can be inherited in
// span_inlines. Fixed pitch checks the fonts already in the table, so it depends on font
// declarations read before this style.
OdtStyle read_style(const OdtStyleTable& table, const XmlElement& e) {
    OdtStyle style;
    if (auto p = xml_attribute(e, "style:parent-style-name")) style.parent = std::string(*p);
    if (const XmlElement* t = first_child(e, "text-properties")) {
        OdtFormatting& f = style.formatting;
        f.bold = read_weight(xml_attribute(*t, "fo:font-weight"));
        if (auto v = xml_attribute(*t, "fo:font-style")) f.italic = *v == "italic" || *v == "oblique";
        if (auto v = xml_attribute(*t, "style:text-underline-style")) f.underline = *v != "none";
        if (auto v = xml_attribute(*t, "style:text-line-through-style")) f.strikeout = *v != "none";
        if (auto v = xml_attribute(*t, "style:font-name"))
            f.fixed_pitch = table.fixed_pitch_fonts.contains(*v);
        if (auto v = xml_attribute(*t, "style:text-position")) f.position = read_position(*v);
    }
    if (const XmlElement* p = first_child(e, "paragraph-properties"))
        if (auto v = xml_attribute(*p, "fo:margin-left")) style.margin_left_mm = read_margin_mm(*v);
    return style;
}

std::vector<OdtListLevel> read_list_style(const XmlElement& e) {
    std::vector<OdtListLevel> levels;
    for (const XmlNode& n : e.children) {
        const XmlElement* c = n.element();
        if (!c) continue;
        std::string_view name = local_name(c->name);
        if (name != "list-level-style-number" && name != "list-level-style-bullet" && name != "list-level-style-image")
            continue;
        OdtListLevel level;
        if (name != "list-level-style-bullet") {
            auto format = xml_attribute(*c, "style:num-format");
            if (format && !format->empty())
                level.number = OdtListNumber{std::string(*format),
                                             std::string(xml_attribute(*c, "style:num-prefix").value_or("")),
                                             std::string(xml_attribute(*c, "style:num-suffix").value_or(""))};
        }
        if (auto s = xml_attribute(*c, "text:start-value"))
            if (auto v = read_odt_signed(*s)) level.start = *v;
        std::optional<uint64_t> at;
        if (auto l = xml_attribute(*c, "text:level")) at = read_odt_unsigned(*l);
        // A level numbered 1 to LIST_LEVEL_LIMIT lands in its own slot, the list growing with
        // default levels for gaps: levels 3 then 1 give three slots, the second a default. A later
        // level of the same number replaces the earlier one; levels without a usable number are
        // appended.
        if (at && *at >= 1 && *at <= LIST_LEVEL_LIMIT) {
            if (levels.size() < *at) levels.resize(*at);
            levels[*at - 1] = std::move(level);
        } else {
            levels.push_back(std::move(level));
        }
    }
    return levels;
}

}  // namespace

// Looks only at direct children of the root: font-face declarations and the styles and
// automatic-styles groups. A style named again, in this call or a later one, replaces the earlier
// entry; elements without style:name are skipped.
void read_odt_styles(OdtStyleTable& table, const XmlElement& root) {
    for (const XmlNode& n : root.children) {
        const XmlElement* group = n.element();
        if (!group) continue;
        std::string_view gname = local_name(group->name);
        if (gname == "font-face-decls") {
            for (const XmlNode& f : group->children) {
                const XmlElement* face = f.element();
                if (!face || local_name(face->name) != "font-face") continue;
                auto pitch = xml_attribute(*face, "style:font-pitch");
                auto name = xml_attribute(*face, "style:name");
                if (pitch && *pitch == "fixed" && name) table.fixed_pitch_fonts.emplace(*name);
            }
        } else if (gname == "styles" || gname == "automatic-styles") {
            for (const XmlNode& s : group->children) {
                const XmlElement* e = s.element();
                if (!e) continue;
                auto name = xml_attribute(*e, "style:name");
                if (!name) continue;
                std::string_view kind = local_name(e->name);
                if (kind == "style") table.styles[std::string(*name)] = read_style(table, *e);
                else if (kind == "list-style") table.list_styles[std::string(*name)] = read_list_style(*e);
            }
        }
    }
}

// Returns only the named style's own formatting, without following its parents; an unknown name
// gives every field unset.
OdtFormatting odt_span_formatting(const OdtStyleTable& table, std::string_view name) {
    auto it = table.styles.find(name);
    return it == table.styles.end() ? OdtFormatting{} : it->second.formatting;
}

// Follows the parent chain for at most STYLE_PARENT_LIMIT styles, so a loop of parents ends, stops
// at a missing style, and keeps the widest left margin seen. Margins at or below zero never count,
// since widest starts at 0.
bool is_odt_quotation_style(const OdtStyleTable& table, std::string_view name) {
    double widest = 0.0;
    std::string_view current = name;
    for (size_t looked = 0; looked < STYLE_PARENT_LIMIT; ++looked) {
        auto it = table.styles.find(current);
        if (it == table.styles.end()) break;
        if (auto m = it->second.margin_left_mm; m && *m > widest) widest = *m;
        if (!it->second.parent) break;
        current = *it->second.parent;
    }
    return widest >= QUOTATION_MARGIN_MM;
}

std::optional<OdtListLevel> odt_list_level(const OdtStyleTable& table, std::string_view name, uint64_t level) {
    auto it = table.list_styles.find(name);
    if (it == table.list_styles.end()) return std::nullopt;
    return odt_list_level(it->second, level);
}

// Levels count from 1; level 0 or any level past the last falls back to the last one, so with
// three levels, level 5 gives the third.
std::optional<OdtListLevel> odt_list_level(const std::vector<OdtListLevel>& levels, uint64_t level) {
    if (levels.empty()) return std::nullopt;
    if (level >= 1 && level <= levels.size()) return levels[level - 1];
    return levels.back();
}

}  // namespace quillery::odt
