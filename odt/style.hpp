// The styles of an ODT package gathered into one table: the character
// formatting of span styles, the left margins that make quotations, and
// the levels of list styles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/xml.hpp"
#include "odt/hash.hpp"

namespace quillery::odt {

// Parent chains are followed for at most this many styles, so a loop of
// parents ends.
inline constexpr size_t STYLE_PARENT_LIMIT = 32;
// A `text:level` above this is appended rather than placed, so one
// attribute cannot make a list style of millions of filler levels.
inline constexpr uint64_t LIST_LEVEL_LIMIT = 64;
// A paragraph whose style has at least this left margin is a quotation.
inline constexpr double QUOTATION_MARGIN_MM = 5.5;

enum class OdtPosition : uint8_t { Superscript, Subscript, Normal };

struct OdtFormatting {
    std::optional<bool> bold, italic, underline, strikeout, fixed_pitch;
    std::optional<OdtPosition> position;
    bool operator==(const OdtFormatting&) const = default;
};

struct OdtStyle {
    std::optional<std::string> parent;
    std::optional<double> margin_left_mm;
    OdtFormatting formatting;
};

struct OdtListNumber {
    std::string format, prefix, suffix;
    bool operator==(const OdtListNumber&) const = default;
};

// A bullet level has no number.
struct OdtListLevel {
    std::optional<OdtListNumber> number;
    int64_t start = 1;
    bool operator==(const OdtListLevel&) const = default;
};

struct OdtStyleTable {
    TextMap<OdtStyle> styles;
    TextMap<std::vector<OdtListLevel>> list_styles;
    TextSet fixed_pitch_fonts;
};

// Adds the font faces, styles and list styles of a part's root element.
void read_odt_styles(OdtStyleTable& table, const package::XmlElement& root);
// The named style's own formatting; all unset for an unknown name.
OdtFormatting odt_span_formatting(const OdtStyleTable& table, std::string_view name);
// Whether the largest left margin along the style and its parents reaches
// the quotation margin.
bool is_odt_quotation_style(const OdtStyleTable& table, std::string_view name);
// The level (from 1) of a list style; deeper levels use the deepest one.
std::optional<OdtListLevel> odt_list_level(const OdtStyleTable& table, std::string_view name, uint64_t level);
// The same within one list style's levels (absent when there are none).
std::optional<OdtListLevel> odt_list_level(const std::vector<OdtListLevel>& levels, uint64_t level);

// Number readers shared with the conversion.
std::optional<double> read_odt_double(std::string_view text);
std::optional<int64_t> read_odt_signed(std::string_view text);
std::optional<uint64_t> read_odt_unsigned(std::string_view text);

}  // namespace quillery::odt
