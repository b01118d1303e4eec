// Image sniffing for the package writers: the type, size and density of an
// image from its header bytes alone, without decoding pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillery::package {

// Only this many leading bytes of an SVG image are read for its root tag.
inline constexpr size_t SVG_SNIFF_WINDOW = 65536;

// What sniff_image finds. All four numbers are non-zero; the physical size
// in inches is width / dpi_x by height / dpi_y. Units are pixels for raster
// images, hundredths of a millimetre for EMF, the file's units for WMF.
struct ImageInfo {
    std::string_view mime_type;  // "image/png", "image/jpeg", ... (static text)
    std::string_view extension;  // "png", "jpeg", "gif", "webp", "tiff", "emf", "wmf", "svg"
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dpi_x = 0;
    uint32_t dpi_y = 0;
    bool operator==(const ImageInfo&) const = default;
};

// PNG, JPEG, GIF, WebP, TIFF, EMF, placeable WMF or SVG, tried in that
// order; a format whose signature matches is final. Nothing when the data
// is none of these, truncated, or would give a zero number.
std::optional<ImageInfo> sniff_image(std::string_view data);

// The pieces sniff_image is made of, for tests and callers that know the
// format already.
struct ImageSize {
    uint32_t width = 0, height = 0, dpi_x = 0, dpi_y = 0;
    bool operator==(const ImageSize&) const = default;
};
struct TiffValues {
    std::optional<uint32_t> width, height, dpi_x, dpi_y;
    bool operator==(const TiffValues&) const = default;
};
std::optional<ImageSize> webp_image_size(std::string_view data);
// Nothing when the stream's header or directory cannot be read at all.
std::optional<TiffValues> tiff_image_size(std::string_view data);
std::optional<ImageSize> sniff_svg_size(std::string_view data);
// The raw value of an attribute of an SVG root tag's text.
std::optional<std::string_view> svg_root_attribute(std::string_view tag, std::string_view name);
// A length in whole pixels ("10cm", "12pt", "1e2"); nothing for other units.
std::optional<uint32_t> svg_length(std::string_view value);
// A decimal number, the whole text: optional sign, digits with an optional
// fraction, an optional exponent ("+2", "1.5e3", ".5"); beyond a double's
// range it is infinite (or 0 when too small). Image sizes are read with it.
std::optional<double> parse_number(std::string_view text);

}  // namespace quillery::package
