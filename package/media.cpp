// Image sniffing: type, size and density from header bytes. Every read is
// checked against the data's length; offsets are computed in 64 bits.
#include "package/media.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "unicode/unicode.hpp"
#include "xml/tokenizer.hpp"

namespace quillery::package {

namespace {

// Densities when a file states none: 72 for most raster formats, 96 for
// WebP and sized SVG, 2540 (hundredths of a millimetre) for EMF.
constexpr uint32_t kDefaultDpi = 72;
constexpr uint32_t kWebDpi = 96;
constexpr uint32_t kEmfUnitsPerInch = 2540;
// The size an SVG without width, height or viewBox is given.
constexpr uint32_t kSvgDefaultWidth = 300;
constexpr uint32_t kSvgDefaultHeight = 200;

using Bytes = std::string_view;

// These readers do no length check of their own, so each read must come after a test that its
// bytes lie within the data, made by within, slice or a size comparison.
uint8_t u8(Bytes d, uint64_t i) { return static_cast<uint8_t>(d[i]); }
// Big-endian: the byte at i is the high one, so the bytes 01 02 give 0x0102.
uint16_t be16(Bytes d, uint64_t i) { return static_cast<uint16_t>((u8(d, i) << 8) | u8(d, i + 1)); }
uint32_t be32(Bytes d, uint64_t i) {
    return (static_cast<uint32_t>(be16(d, i)) << 16) | be16(d, i + 2);
}
// Little-endian: the bytes 01 02 give 0x0201. le24 and le32 stack further little-endian bytes
// above these.
uint16_t le16(Bytes d, uint64_t i) { return static_cast<uint16_t>(u8(d, i) | (u8(d, i + 1) << 8)); }
uint32_t le24(Bytes d, uint64_t i) { return le16(d, i) | (static_cast<uint32_t>(u8(d, i + 2)) << 16); }
uint32_t le32(Bytes d, uint64_t i) { return le16(d, i) | (static_cast<uint32_t>(le16(d, i + 2)) << 16); }
// The bytes [at, at + n), cut short at the data's end.
Bytes slice(Bytes d, uint64_t at, size_t n) { return at <= d.size() ? d.substr(at, n) : Bytes(); }
// Whether bytes [at, at + n) lie within the data.
bool within(Bytes d, uint64_t at, uint64_t n) { return at <= d.size() && n <= d.size() - at; }

// The mime type and extension are kept as views, so they must outlive the result; sniff_image
// passes literals.
ImageInfo info(std::string_view mime, std::string_view ext, ImageSize s) {
    return ImageInfo{mime, ext, s.width, s.height, s.dpi_x, s.dpi_y};
}

// IHDR must be the first chunk, at byte 12, with the big-endian width at 16 and height at 20.
// Density starts at 72 and is replaced only by a pHYs chunk whose unit byte is 1 (per metre).
std::optional<ImageSize> png_size(Bytes d) {
    if (d.size() < 24 || d.substr(12, 4) != "IHDR") return std::nullopt;
    ImageSize s{be32(d, 16), be32(d, 20), kDefaultDpi, kDefaultDpi};
    // Chunks start after the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the
    // data and a 4-byte CRC.
    uint64_t o = 8;
    // The walk ends when a chunk's length and type would run past the data, so a truncated file
    // keeps the default density.
    while (within(d, o, 8)) {
        Bytes type = d.substr(o + 4, 4);
        // pHYs must come before the image data, so the walk stops at the first IDAT.
        if (type == "IDAT") break;
        if (type == "pHYs") {
            // The data holds x per unit at o+8, y at o+12 and the unit at o+16, so checking that
            // last byte also covers both 4-byte reads. With unit 0 only an aspect ratio is given,
            // and the defaults stay.
            if (within(d, o + 16, 1) && u8(d, o + 16) == 1) {
                auto dpi = [](uint32_t per_metre) {
                    // Below 40 per metre is less than one dot per inch.
                    return per_metre < 40 ? kDefaultDpi : static_cast<uint32_t>(uint64_t{per_metre} * 254 / 10000);
                };
                // Example: 2835 per metre gives 2835 * 254 / 10000 = 72.
                s.dpi_x = dpi(be32(d, o + 8));
                s.dpi_y = dpi(be32(d, o + 12));
            }
            // Only the first pHYs counts, whatever its unit.
            break;
        }
        // The next chunk begins after 12 bytes of framing plus the data length.
        o += 12 + uint64_t{be32(d, o)};
    }
    return s;
}

// The density a JPEG states, 72 by 72 when no segment gives one.
struct Density {
    uint32_t x = kDefaultDpi, y = kDefaultDpi;
};

// Walks the marker segments after the 2-byte start marker up to the first frame header, which
// holds the height at m+4 and the width at m+6. Density comes from the last Exif segment when its
// TIFF data gives both values, else from the last JFIF segment, else it is 72.
std::optional<ImageSize> jpeg_size(Bytes d) {
    // Each Exif segment replaces (or clears) what the ones before it said,
    // so only the last before the frame header is read: many segments
    // pointing at one large directory cost one read of it.
    std::optional<uint64_t> last_exif;
    // Replaced by each JFIF APP0 segment, so the last one wins.
    std::optional<Density> jfif;
    uint64_t pos = 2;
    for (;;) {
        // Each segment must start with 0xFF; any other byte means the walk has lost its place, and
        // nothing is returned.
        if (pos >= d.size() || u8(d, pos) != 0xFF) return std::nullopt;
        while (pos < d.size() && u8(d, pos) == 0xFF) ++pos;
        if (pos >= d.size()) return std::nullopt;
        const uint64_t m = pos;
        const uint8_t marker = u8(d, m);
        if (marker == 0xDA) return std::nullopt;  // image data before any frame header
        if (!within(d, m + 1, 2)) return std::nullopt;
        // The length counts its own two bytes but not the marker, hence pos = m + 1 + length
        // below.
        const uint64_t length = be16(d, m + 1);
        // JFIF APP0: the unit byte is at m+10 (1 per inch, 2 per cm), then the x and y densities.
        // Any other unit, such as 0 for an aspect ratio only, gives 72.
        if (marker == 0xE0 && slice(d, m + 3, 5) == std::string_view("JFIF\0", 5)) {
            if (within(d, m + 10, 5)) {
                uint8_t units = u8(d, m + 10);
                uint32_t x = be16(d, m + 11), y = be16(d, m + 13);
                auto convert = [&](uint32_t v) -> uint32_t {
                    if (v == 0) return kDefaultDpi;
                    // Per centimetre to per inch: 28 per cm gives 28 * 254 / 100 = 71.
                    return units == 1 ? v : v * 254 / 100;
                };
                jfif = units == 1 || units == 2 ? Density{convert(x), convert(y)} : Density{kDefaultDpi, kDefaultDpi};
            }
        } else if (marker == 0xE1 && slice(d, m + 3, 6) == std::string_view("Exif\0\0", 6)) {
            // Only the position is kept; the Exif block is parsed once, at the frame header.
            last_exif = m;
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Frame markers are C0 to CF except C4, C8 and CC. The 8 bytes reach the height and
            // width fields.
            if (!within(d, m, 8)) return std::nullopt;
            std::optional<Density> exif;
            if (last_exif) {
                // The TIFF header follows the marker, the two length bytes and the six-byte Exif
                // name, so it starts at m + 9. Its offsets count from there, and the slice runs to
                // the end of the data.
                auto tiff = tiff_image_size(slice(d, *last_exif + 9, d.size()));
                if (tiff && tiff->dpi_x && tiff->dpi_y) exif = Density{*tiff->dpi_x, *tiff->dpi_y};
            }
            // Exif density wins over JFIF, and JFIF over the default.
            Density dpi = exif.value_or(jfif.value_or(Density{}));
            return ImageSize{be16(d, m + 6), be16(d, m + 4), dpi.x, dpi.y};
        }
        // A length that runs past the data makes the next pass of the loop return nothing.
        pos = m + 1 + length;
    }
}

// A TIFF file needs both width and height. A missing or unusable density falls back to 72.
std::optional<ImageSize> tiff_file_size(Bytes d) {
    auto t = tiff_image_size(d);
    if (!t || !t->width || !t->height) return std::nullopt;
    return ImageSize{*t->width, *t->height, t->dpi_x.value_or(kDefaultDpi), t->dpi_y.value_or(kDefaultDpi)};
}

// The frame rectangle at bytes 24 to 39 (signed left, top, right, bottom) is in hundredths of a
// millimetre. The differences are taken in 64 bits because 2147483647 - (-2147483648) overflows
// 32, and results above INT32_MAX are refused. Example: a frame of 0,0,21000,29700 gives 21000 by
// 29700 at 2540, which is 8.27 by 11.69 inches.
std::optional<ImageSize> emf_size(Bytes d) {
    auto i32 = [&](uint64_t at) { return static_cast<int64_t>(static_cast<int32_t>(le32(d, at))); };
    int64_t w = i32(32) - i32(24), h = i32(36) - i32(28);
    if (w < 0 || h < 0 || w > INT32_MAX || h > INT32_MAX) return std::nullopt;
    return ImageSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h), kEmfUnitsPerInch, kEmfUnitsPerInch};
}

// Placeable WMF header: a signed 16-bit box at bytes 6 to 13 and units per inch at 14. A zero
// there is refused later by sniff_image's zero check.
std::optional<ImageSize> wmf_size(Bytes d) {
    if (d.size() < 16) return std::nullopt;
    auto i16 = [&](uint64_t at) { return static_cast<int32_t>(static_cast<int16_t>(le16(d, at))); };
    // Differences of int16 values always fit in int32.
    int32_t w = i16(10) - i16(6), h = i16(12) - i16(8);
    if (w < 0 || h < 0) return std::nullopt;
    uint32_t dpi = le16(d, 14);
    return ImageSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h), dpi, dpi};
}

// White space in the SVG text: the Unicode White_Space property.
bool space_at(std::string_view s, size_t i, size_t* length = nullptr) {
    // Decodes one code point at i. length receives its byte count, so callers can step over
    // multi-byte white space.
    size_t j = i;
    char32_t c = unicode::decode_utf8(s, j);
    if (length) *length = j - i;
    return unicode::is_white_space(c);
}
size_t skip_space(std::string_view s, size_t i) {
    size_t n;
    while (i < s.size() && space_at(s, i, &n)) i += n;
    return i;
}
bool space_before(std::string_view s, size_t i) {
    // Needs i > 0. It steps back over continuation bytes (10xxxxxx) to the first byte of the code
    // point that ends just before i.
    size_t start = i - 1;
    while (start > 0 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    return space_at(s, start);
}

// The first '>' at or after `from` outside quotes (and, when asked,
// outside square brackets); npos when there is none.
size_t find_close(std::string_view s, size_t from, bool brackets) {
    // A fresh quote state for each call, so a search never starts inside a quote.
    bool in_quote = false;
    return xml::find_markup_end(s, from, brackets, in_quote);
}

}  // namespace

// Checks the grammar by hand first and only then converts with std::from_chars, so from_chars sees
// only accepted text.
std::optional<double> parse_number(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // A sign or a point alone, or '.e5', has no digits and is refused.
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
        // An 'e' must be followed by at least one digit, so '1e' and '1e+' are refused.
        if (exponent == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // std::from_chars does not accept a leading '+', so it is dropped. The digit check above
    // proves s is not empty here.
    if (s[0] == '+') s.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the decimal exponent of the
        // leading digit tells which, and the clamp needs no more.
        size_t mark = s.find_first_of("eE");
        std::string_view mantissa = s.substr(0, mark);
        long exponent = 0;
        if (mark != std::string_view::npos) {
            std::string_view e = s.substr(mark + 1);
            bool negative = e[0] == '-';
            if (e[0] == '+' || e[0] == '-') e.remove_prefix(1);
            // The exponent saturates at 100000, far beyond a double's range, so a long run of
            // digits cannot overflow long.
            for (char c : e) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
            if (negative) exponent = -exponent;
        }
        // lead is the power of ten of the first non-zero digit: '123.4' gives 2, and '0.005' gives
        // -3 (first at 4, point at 1).
        size_t first = mantissa.find_first_of("123456789");
        size_t point = mantissa.find('.');
        if (point == std::string_view::npos) point = mantissa.size();
        long lead = first == std::string_view::npos ? -100000L
                    : first < point ? static_cast<long>(point - first) - 1
                                    : -static_cast<long>(first - point);
        // Example: '1e400' gives 0 + 400 > 0, so infinity, and '0.001e-400' gives -3 - 400, so 0.
        // The sign is read from s[0], since any '+' is gone.
        bool huge = lead + exponent > 0;
        value = !huge ? 0.0 : (s[0] == '-' ? -HUGE_VAL : HUGE_VAL);
    } else if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

namespace {

// NaN, zero and negatives give 0, because the negated test is true for NaN. Values at or above
// 2^32 - 1 saturate, and others truncate, so 377.95 gives 377.
uint32_t clamp_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(v);
}

// The window decoded as UTF-8 with each invalid sequence as U+FFFD.
std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        size_t length = 0;
        // bad is the offset of the first invalid sequence and length its byte count.
        size_t bad = unicode::utf8_error_offset(bytes, &length);
        if (bad == std::string_view::npos) {
            out.append(bytes);
            break;
        }
        out.append(bytes.substr(0, bad));
        out.append("\xEF\xBF\xBD");
        if (length == 0) break;  // cut inside a sequence at the end
        // Decoding resumes after the bad sequence, which is replaced by one U+FFFD.
        bytes.remove_prefix(bad + length);
    }
    return out;
}

}  // namespace

// The chunk at byte 12 names the coding. 'VP8 ' is lossy, with 14-bit width and height at 26 and
// 28. 'VP8L' is lossless, with width - 1 and height - 1 packed as two 14-bit fields from byte 21.
// 'VP8X' is extended, with 24-bit width - 1 and height - 1 at 24 and 27. WebP states no density,
// so 96 is used.
std::optional<ImageSize> webp_image_size(std::string_view d) {
    if (d.size() < 16 || d.substr(12, 3) != "VP8") return std::nullopt;
    switch (d[15]) {
        case ' ':
            if (d.size() < 30 || d.substr(23, 3) != "\x9D\x01\x2A") return std::nullopt;
            // The top two bits of each field are a scale and are masked off.
            return ImageSize{le16(d, 26) & 0x3FFFu, le16(d, 28) & 0x3FFFu, kWebDpi, kWebDpi};
        case 'L': {
            if (d.size() < 25 || u8(d, 20) != 0x2F) return std::nullopt;
            uint32_t v = le32(d, 21);
            // The low 14 bits hold width - 1, so a field of 99 gives 100.
            return ImageSize{(v & 0x3FFF) + 1, ((v >> 14) & 0x3FFF) + 1, kWebDpi, kWebDpi};
        }
        case 'X':
            if (d.size() < 30) return std::nullopt;
            return ImageSize{le24(d, 24) + 1, le24(d, 27) + 1, kWebDpi, kWebDpi};
        default:
            return std::nullopt;
    }
}

// Reads the byte order from the header, then the first directory only. Later tags overwrite
// earlier ones, and a density needs both a resolution and a unit.
std::optional<TiffValues> tiff_image_size(std::string_view d) {
    if (d.size() < 8) return std::nullopt;
    bool little;
    if (d.substr(0, 4) == std::string_view("II*\0", 4)) little = true;
    else if (d.substr(0, 4) == std::string_view("MM\0*", 4)) little = false;
    else return std::nullopt;
    auto r16 = [&](uint64_t at) { return little ? le16(d, at) : be16(d, at); };
    auto r32 = [&](uint64_t at) { return little ? le32(d, at) : be32(d, at); };
    // The offset of the first directory, counted from the start of d.
    const uint64_t ifd = r32(4);
    if (!within(d, ifd, 2)) return std::nullopt;
    const uint32_t count = r16(ifd);
    struct Rational {
        uint32_t numerator, denominator;
    };
    std::optional<uint32_t> width, height, unit;
    std::optional<Rational> x_resolution, y_resolution;
    // count can reach 65535, and each 12-byte entry is bounds-checked, so a truncated directory
    // returns nothing.
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = ifd + 2 + uint64_t{i} * 12;
        if (!within(d, e, 4)) return std::nullopt;
        const uint16_t tag = r16(e), type = r16(e + 2);
        // The value field is 4 bytes at e+8. A SHORT sits in its first two bytes in either byte
        // order, so r16(e + 8) reads it.
        const bool has_value = within(d, e + 8, 4);
        switch (tag) {
            // Tags 256 and 257 are the image width and height, as SHORT (type 3) or LONG (type 4).
            // Any other type leaves the value unset.
            case 256:
            case 257: {
                std::optional<uint32_t> v;
                if (has_value && type == 3) v = r16(e + 8);
                else if (has_value && type == 4) v = r32(e + 8);
                (tag == 256 ? width : height) = v;
                break;
            }
            // Tags 282 and 283 are the x and y resolution, RATIONALs stored elsewhere. The field
            // holds their offset, and the 8 bytes there are numerator and denominator.
            case 282:
            case 283: {
                std::optional<Rational> v;
                if (has_value) {
                    uint64_t at = r32(e + 8);
                    // The bound is written as size - 8 so the comparison cannot overflow.
                    if (d.size() >= 8 && at <= d.size() - 8) v = Rational{r32(at), r32(at + 4)};
                }
                (tag == 282 ? x_resolution : y_resolution) = v;
                break;
            }
            // Tag 296 is the resolution unit: 2 for inch, 3 for centimetre.
            case 296:
                unit = has_value ? std::optional<uint32_t>(r16(e + 8)) : std::nullopt;
                break;
            default:
                break;
        }
    }
    auto density = [&](const std::optional<Rational>& r) -> std::optional<uint32_t> {
        if (!r || !unit || r->denominator == 0) return std::nullopt;
        // 300/1 per inch gives 300; a quotient of 0 falls back to 72.
        if (*unit == 2) {
            uint32_t v = r->numerator / r->denominator;
            return v ? v : kDefaultDpi;
        }
        if (*unit == 3) {
            // Per centimetre: 118/1 gives 118 * 254 / 100 = 299. The product is 64-bit so it
            // cannot overflow.
            uint64_t v = uint64_t{r->numerator} * 254 / (uint64_t{r->denominator} * 100);
            return v == 0 || v > UINT32_MAX ? kDefaultDpi : static_cast<uint32_t>(v);
        }
        // Any other unit, such as 1 (none), gives no density.
        return std::nullopt;
    };
    return TiffValues{width, height, density(x_resolution), density(y_resolution)};
}

// Finds name after white space, followed by optional space, '=', optional space and a quote. The
// value runs to the matching quote, or to the tag's end when unclosed. The space test keeps
// 'width' from matching inside 'stroke-width'.
std::optional<std::string_view> svg_root_attribute(std::string_view tag, std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        // at == 0 is skipped because space_before reads the byte before at.
        if (at == 0 || !space_before(tag, at)) continue;
        size_t i = skip_space(tag, at + name.size());
        if (i >= tag.size() || tag[i] != '=') continue;
        i = skip_space(tag, i + 1);
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        // Only the opening quote character closes the value, so double quotes inside a
        // single-quoted value stay in it.
        size_t end = tag.find(tag[i], i + 1);
        if (end == std::string_view::npos) end = tag.size();
        return tag.substr(i + 1, end - i - 1);
    }
    return std::nullopt;
}

// Trims white space at both ends, splits off a trailing run of letters or '%' as the unit, and
// converts to pixels at 96 per inch. '%' and unknown units give nothing. Example: '10cm' gives 10
// * 37.795... = 377.95, clamped to 377.
std::optional<uint32_t> svg_length(std::string_view value) {
    size_t start = skip_space(value, 0);
    value.remove_prefix(start);
    while (!value.empty()) {
        size_t last = value.size() - 1;
        while (last > 0 && (static_cast<uint8_t>(value[last]) & 0xC0) == 0x80) --last;
        if (!space_at(value, last)) break;
        value.remove_suffix(value.size() - last);
    }
    size_t unit_start = value.size();
    while (unit_start > 0) {
        char c = value[unit_start - 1];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%')) break;
        --unit_start;
    }
    std::string_view unit = value.substr(unit_start);
    auto number = parse_number(value.substr(0, unit_start));
    if (!number) return std::nullopt;
    double factor;
    if (unit.empty() || unit == "px") factor = 1;
    else if (unit == "in") factor = 96;
    else if (unit == "cm") factor = 37.79527559055118;
    else if (unit == "mm") factor = 3.7795275590551185;
    else if (unit == "pt") factor = 1.3333333333333333;
    else if (unit == "pc") factor = 16;
    else return std::nullopt;
    uint32_t pixels = clamp_u32(*number * factor);
    // A zero, negative or NaN length gives nothing, so a viewBox size can stand in.
    if (pixels == 0) return std::nullopt;
    return pixels;
}

// Decodes only the first window, drops byte-order marks, and skips processing instructions,
// comments and declarations such as a DOCTYPE with its bracketed subset. The root element's local
// name must then be svg. Size comes from the viewBox's width and height, each replaced by a valid
// width or height attribute; else from width and height together; else it is 300 by 200 at 72.
std::optional<ImageSize> sniff_svg_size(std::string_view data) {
    const std::string decoded = decode_lossy(data.substr(0, SVG_SNIFF_WINDOW));
    std::string_view s = decoded;
    while (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    for (;;) {
        s.remove_prefix(skip_space(s, 0));
        size_t end;
        if (s.substr(0, 2) == "<?") {
            end = s.find("?>", 2);
            if (end == std::string_view::npos) return std::nullopt;
            s.remove_prefix(end + 2);
        } else if (s.substr(0, 4) == "<!--") {
            end = s.find("-->", 4);
            if (end == std::string_view::npos) return std::nullopt;
            s.remove_prefix(end + 3);
        } else if (s.substr(0, 2) == "<!") {
            // Brackets count here, so a '>' inside a DOCTYPE's internal subset does not end it.
            end = find_close(s, 2, true);
            if (end == std::string_view::npos) return std::nullopt;
            s.remove_prefix(end + 1);
        } else {
            break;
        }
    }
    if (s.empty() || s[0] != '<') return std::nullopt;
    size_t name_end = s.find_first_of("\t\n\r />", 1);
    if (name_end == std::string_view::npos) name_end = s.size();
    std::string_view name = s.substr(1, name_end - 1);
    size_t colon = name.rfind(':');
    // Any prefix before the last colon is ignored, so 'svg:svg' matches.
    if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) != "svg") return std::nullopt;
    std::string_view tag;
    // If the tag is not closed within the window and the whole file fit in it, the tag is
    // truncated and nothing is returned. In a longer file the tag text stays empty, which leads to
    // the default size.
    size_t close = find_close(s, name_end, false);
    if (close != std::string_view::npos) tag = s.substr(name_end, close - name_end);
    else if (data.size() <= SVG_SNIFF_WINDOW) return std::nullopt;

    std::optional<std::pair<uint32_t, uint32_t>> view_box;
    if (auto v = svg_root_attribute(tag, "viewBox")) {
        double numbers[4];
        size_t found = 0, i = 0;
        // Splits on white space and commas, skipping empty pieces and pieces that are not numbers,
        // until four numbers are found. The third and fourth are the width and height, so '0 0 100
        // 50' gives 100 by 50.
        while (i <= v->size() && found < 4) {
            size_t j = v->find_first_of("\t\n\r ,", i);
            if (j == std::string_view::npos) j = v->size();
            if (j > i)
                if (auto n = parse_number(v->substr(i, j - i))) numbers[found++] = *n;
            i = j + 1;
        }
        if (found == 4) view_box = std::make_pair(clamp_u32(numbers[2]), clamp_u32(numbers[3]));
    }
    std::optional<uint32_t> width, height;
    if (auto w = svg_root_attribute(tag, "width")) width = svg_length(*w);
    if (auto h = svg_root_attribute(tag, "height")) height = svg_length(*h);
    if (view_box)
        return ImageSize{width.value_or(view_box->first), height.value_or(view_box->second), kWebDpi, kWebDpi};
    // Without a viewBox, both width and height must be valid; one alone falls to the default.
    if (width && height) return ImageSize{*width, *height, kWebDpi, kWebDpi};
    return ImageSize{kSvgDefaultWidth, kSvgDefaultHeight, kDefaultDpi, kDefaultDpi};
}

// Signatures are tested in a fixed order, and the first match decides. A failed size read then
// gives nothing instead of trying the next format. Data that matches no signature is tried as SVG.
std::optional<ImageInfo> sniff_image(std::string_view d) {
    std::optional<ImageInfo> found;
    // found is set only when a size was read.
    auto take = [&](std::string_view mime, std::string_view ext, std::optional<ImageSize> size) {
        if (size) found = info(mime, ext, *size);
    };
    if (d.size() >= 8 && d.substr(0, 8) == "\x89PNG\r\n\x1A\n") take("image/png", "png", png_size(d));
    else if (d.size() >= 2 && d.substr(0, 2) == "\xFF\xD8") take("image/jpeg", "jpeg", jpeg_size(d));
    else if (d.size() >= 6 && (d.substr(0, 6) == "GIF87a" || d.substr(0, 6) == "GIF89a"))
        take("image/gif", "gif", d.size() < 10 ? std::nullopt
                                               : std::optional<ImageSize>(ImageSize{le16(d, 6), le16(d, 8), kDefaultDpi, kDefaultDpi}));
    else if (d.size() >= 12 && d.substr(0, 4) == "RIFF" && d.substr(8, 4) == "WEBP")
        take("image/webp", "webp", webp_image_size(d));
    else if (d.size() >= 4 && (d.substr(0, 4) == std::string_view("II*\0", 4) || d.substr(0, 4) == std::string_view("MM\0*", 4)))
        take("image/tiff", "tiff", tiff_file_size(d));
    else if (d.size() >= 44 && le32(d, 0) == 1 && d.substr(40, 4) == " EMF") take("image/x-emf", "emf", emf_size(d));
    else if (d.size() >= 4 && d.substr(0, 4) == "\xD7\xCD\xC6\x9A") take("image/x-wmf", "wmf", wmf_size(d));
    else take("image/svg+xml", "svg", sniff_svg_size(d));
    // A zero from any parser gives nothing, for example a GIF of width 0, a WMF with no units per
    // inch, or a viewBox of zero width.
    if (found && (found->width == 0 || found->height == 0 || found->dpi_x == 0 || found->dpi_y == 0)) return std::nullopt;
    return found;
}

}  // namespace quillery::package
