/*
 * Checks sniff_image, which reads an image's format, pixel size and resolution from the first
 * bytes of a file, along with its helpers for TIFF directories, SVG lengths and SVG root
 * attributes. Small builders assemble PNG chunks, JPEG segments, TIFF directories and Exif
 * wrappers byte by byte. show() flattens each result to "ext WxH @dpi_x,dpi_y", so each table row
 * is a single string comparison. Every row expects that string or "none". The last test feeds
 * every prefix of valid samples, and very large repeated structures, expecting each to finish with
 * a result or none.
 */
#include "package/media.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillery::package;

// Big-endian bytes of the low 32 bits. The PNG and JPEG builders use the big-endian helpers; the
// little-endian ones, with le32 made from two le16 halves, serve the TIFF, GIF, WebP, EMF and WMF
// bytes.
std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string le16(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// The chunk length counts only the data, not the type or the four-byte tail. The tail is the
// literal "CRC!" rather than a checksum, so the PNG rows pass only because sniffing does not
// verify chunk CRCs.
std::string chunk(std::string type, std::string data) { return be32(data.size()) + type + data + "CRC!"; }
// IHDR holds width, height, bit depth 8, colour type 6 and three zero bytes. It ends at byte 33: 8
// signature + 4 length + 4 type + 13 data + 4 tail. The "png pHYs cut" row builds on that
// boundary.
std::string png(uint32_t w, uint32_t h, std::string after_ihdr = "") {
    return "\x89PNG\r\n\x1A\n" + chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x06\0\0\0", 5)) + after_ihdr +
           chunk("IEND", "");
}
// Pixels per metre on x and y, then the unit byte. Only unit 1 (metre) gives a resolution; the
// "png unit 0" row falls back to 72.
std::string phys(uint32_t x, uint32_t y, char unit = 1) { return chunk("pHYs", be32(x) + be32(y) + std::string(1, unit)); }

// The two-byte segment length counts itself as well as the payload, hence the + 2.
std::string segment(uint8_t marker, std::string payload) {
    return std::string("\xFF") + static_cast<char>(marker) + be16(payload.size() + 2) + payload;
}
// JFIF version 1.2, then the density unit (0 aspect only, 1 per inch, 2 per cm), x and y density,
// and a zero thumbnail size.
std::string jfif(uint8_t units, uint16_t x, uint16_t y) {
    return segment(0xE0, std::string("JFIF\0\x01\x02", 7) + static_cast<char>(units) + be16(x) + be16(y) + std::string(2, '\0'));
}
// Precision 8, then height before width, then a component count of 3 with no component
// specifications following.
std::string sof(uint16_t w, uint16_t h) { return segment(0xC0, std::string("\x08") + be16(h) + be16(w) + "\x03"); }
// SOI, the given segments, an SOS whose length covers only itself, then EOI. With no SOF among the
// segments, the SOS is reached first, which "sos first" expects to give none.
std::string jpeg(std::string segments) { return "\xFF\xD8" + segments + "\xFF\xDA" + be16(2) + "\xFF\xD9"; }

// A little-endian TIFF stream with the given IFD entries (tag, type, value)
// and the rationals placed after the directory.
struct Tag {
    // TIFF tag number and field type (3 SHORT, 4 LONG, 5 RATIONAL, 1 BYTE, 2 ASCII). tiff() always
    // writes a count of 1.
    uint16_t tag, type;
    // Inline value. For tags 282 and 283 it is instead an index into the rationals list, which
    // tiff() turns into an offset.
    uint32_t value;
};
// The directory sits at offset 8. The rationals follow the 8-byte header, the 2-byte count, 12
// bytes per entry and the 4-byte next-directory link. For 3 tags that is 8+2+36+4 = 50, so index 1
// becomes offset 58. An index not below the rational count is written unchanged as a raw offset,
// which is how the TiffValues test points one outside the stream.
std::string tiff(std::vector<Tag> tags, std::vector<std::pair<uint32_t, uint32_t>> rationals = {}) {
    std::string s = std::string("II*\0", 4) + le32(8) + le16(tags.size());
    uint32_t rational_at = 8 + 2 + 12 * tags.size() + 4;
    for (Tag t : tags) {
        uint32_t v = t.value;
        if ((t.tag == 282 || t.tag == 283) && v < rationals.size()) v = rational_at + 8 * v;
        s += le16(t.tag) + le16(t.type) + le32(1) + le32(v);
    }
    // A zero next-directory offset ends the chain after this one directory.
    s += le32(0);
    for (auto [n, d] : rationals) s += le32(n) + le32(d);
    return s;
}
// The Exif header with its two zero bytes, then the TIFF stream. Offsets inside that stream count
// from its own start, not from the JPEG.
std::string exif(std::string tiff_stream) { return segment(0xE1, std::string("Exif\0\0", 6) + tiff_stream); }

// Flattens every field the tests check into one line, or "none" when sniffing finds nothing.
std::string show(std::string_view data) {
    auto i = sniff_image(data);
    if (!i) return "none";
    return std::string(i->extension) + " " + std::to_string(i->width) + "x" + std::to_string(i->height) + " @" +
           std::to_string(i->dpi_x) + "," + std::to_string(i->dpi_y);
}

// Resolutions are whole numbers cut toward zero, and a zero or missing one becomes the format's
// default. For example, 3780 px/m × 0.0254 = 96.01 gives 96, 11811 gives 299.9994 and so 299, and
// 39 gives 0.99, hence 72 on x. PNG, JPEG, GIF and TIFF default to 72 dpi, WebP to 96, EMF reports
// 2540 and WMF its own units per inch.
TEST(SniffImage, RasterFormats) {
    struct Case {
        std::string what, data, expected;
    };
    // A 44-byte EMF header: record type 1 at offset 0, a rectangle at 24 read as left, top, right,
    // bottom, and the " EMF" signature at 40. The size is right minus left by bottom minus top,
    // here 2990 − (−10) = 3000 by 2000.
    std::string emf(44, '\0');
    emf.replace(0, 4, le32(1));
    emf.replace(24, 16, le32(-10) + le32(0) + le32(2990) + le32(2000));
    emf.replace(40, 4, " EMF");
    std::string emf_reversed = emf;
    // Left 100 lies past right 50, so the width would be negative and the header is refused.
    emf_reversed.replace(24, 16, le32(100) + le32(0) + le32(50) + le32(10));
    // Placeable WMF header: the four-byte key, a zero handle, the bounding box, units per inch and
    // six zero bytes, 22 in all. Cutting at 15 leaves the units-per-inch field at 14 with only one
    // of its two bytes.
    auto wmf = [](int16_t l, int16_t t, int16_t r, int16_t b, uint16_t inch) {
        return std::string("\xD7\xCD\xC6\x9A\0\0", 6) + le16(l) + le16(t) + le16(r) + le16(b) + le16(inch) + std::string(6, '\0');
    };
    // The declared RIFF size of 100 is longer than any row's data, and the rows are still
    // accepted. In "webp lossy" the seven zero bytes cover the chunk size and frame tag, and the
    // top two bits of each 16-bit dimension are ignored, so 0xC000 | 400 reads as 400. VP8L packs
    // width−1 and height−1 in 14 bits each after 0x2F. VP8X stores them as 24-bit fields after
    // four bytes of flags: 0x18F = 399 and 0x12B = 299.
    std::string webp_head = "RIFF" + le32(100) + "WEBP";
    // JPEG resolution comes from JFIF unless an Exif segment before the frame carries unit tag
    // 296; one without it leaves JFIF's values. Segments after the SOF are not read. "png short"
    // keeps 23 bytes, one short of the IHDR height's end. In "png chunk length lies", a later
    // chunk's huge length does not undo the size already read from IHDR.
    const std::vector<Case> cases = {
        {"png", png(640, 480), "png 640x480 @72,72"},
        {"png 2835/m", png(1, 2, phys(2835, 2835)), "png 1x2 @72,72"},
        {"png 3780/m", png(1, 2, phys(3780, 11811)), "png 1x2 @96,299"},
        {"png 39/m", png(1, 2, phys(39, 40)), "png 1x2 @72,1"},
        {"png unit 0", png(1, 2, phys(3780, 3780, 0)), "png 1x2 @72,72"},
        {"png pHYs after IDAT", png(1, 2, chunk("IDAT", "xx") + phys(3780, 3780)), "png 1x2 @72,72"},
        {"png pHYs cut", png(1, 2).substr(0, 33) + be32(9) + "pHYs" + be32(3780) + be32(3780), "png 1x2 @72,72"},
        {"png short", png(1, 2).substr(0, 23), "none"},
        {"png no IHDR", "\x89PNG\r\n\x1A\n" + chunk("IHDX", std::string(13, 'a')), "none"},
        {"png zero width", png(0, 2), "none"},
        {"png chunk length lies", png(3, 4, be32(0xFFFFFFF0) + "tEXt"), "png 3x4 @72,72"},
        {"jpeg", jpeg(sof(800, 600)), "jpeg 800x600 @72,72"},
        {"jpeg fill bytes", jpeg("\xFF\xFF\xFF" + sof(8, 6).substr(1)), "jpeg 8x6 @72,72"},
        {"jfif dpcm", jpeg(jfif(2, 118, 118) + sof(10, 20)), "jpeg 10x20 @299,299"},
        {"jfif dpi", jpeg(jfif(1, 300, 0) + sof(10, 20)), "jpeg 10x20 @300,72"},
        {"jfif aspect", jpeg(jfif(0, 300, 300) + sof(10, 20)), "jpeg 10x20 @72,72"},
        {"exif wins", jpeg(jfif(1, 150, 150) + exif(tiff({{282, 5, 0}, {283, 5, 1}, {296, 3, 2}}, {{300, 1}, {300, 1}})) + sof(10, 20)),
         "jpeg 10x20 @300,300"},
        {"exif without unit", jpeg(jfif(1, 150, 150) + exif(tiff({{282, 5, 0}, {283, 5, 1}}, {{300, 1}, {300, 1}})) + sof(10, 20)),
         "jpeg 10x20 @150,150"},
        // Each Exif segment replaces what the ones before it said.
        {"later exif forgets", jpeg(jfif(1, 150, 150) + exif(tiff({{282, 5, 0}, {283, 5, 1}, {296, 3, 2}}, {{300, 1}, {300, 1}})) +
                                    exif(tiff({{282, 5, 0}, {283, 5, 1}}, {{600, 1}, {600, 1}})) + sof(10, 20)),
         "jpeg 10x20 @150,150"},
        {"last exif counts", jpeg(jfif(1, 150, 150) + exif(tiff({{282, 5, 0}}, {{1, 1}})) + exif(std::string("MM", 2)) +
                                  exif(tiff({{282, 5, 0}, {283, 5, 1}, {296, 3, 2}}, {{200, 1}, {100, 1}})) + sof(10, 20)),
         "jpeg 10x20 @200,100"},
        {"exif after the frame", jpeg(sof(10, 20) + exif(tiff({{282, 5, 0}, {283, 5, 1}, {296, 3, 2}}, {{300, 1}, {300, 1}}))),
         "jpeg 10x20 @72,72"},
        {"sos first", jpeg(""), "none"},
        {"cut in segment header", std::string("\xFF\xD8\xFF\xC0\x00", 5), "none"},
        {"sof too short", std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00", 8), "none"},
        {"not a marker", "\xFF\xD8xx", "none"},
        {"gif", "GIF89a" + le16(320) + le16(200) + "....", "gif 320x200 @72,72"},
        {"gif short", "GIF87a" + le16(320), "none"},
        {"webp lossy", webp_head + "VP8 " + std::string(7, '\0') + "\x9D\x01\x2A" + le16(0xC000 | 400) + le16(300) + "..", "webp 400x300 @96,96"},
        {"webp lossless", webp_head + "VP8L" + le32(0) + "\x2F" + le32((399) | (299 << 14)), "webp 400x300 @96,96"},
        {"webp extended", webp_head + "VP8X" + le32(10) + le32(0) + std::string("\x8F\x01\x00\x2B\x01\x00", 6), "webp 400x300 @96,96"},
        {"webp lossy bad start", webp_head + "VP8 " + std::string(7, '\0') + "\x9D\x01\x2B" + le16(400) + le16(300) + "..", "none"},
        {"webp other", webp_head + "VP8Q" + std::string(20, '\0'), "none"},
        {"tiff", tiff({{256, 3, 64}, {257, 4, 48}}), "tiff 64x48 @72,72"},
        {"tiff dpi", tiff({{256, 3, 64}, {257, 4, 48}, {282, 5, 0}, {283, 5, 1}, {296, 3, 2}}, {{600, 2}, {0, 1}}), "tiff 64x48 @300,72"},
        {"tiff dpcm", tiff({{256, 3, 64}, {257, 4, 48}, {282, 5, 0}, {283, 5, 1}, {296, 3, 3}}, {{118, 1}, {1, 0}}), "tiff 64x48 @299,72"},
        {"tiff only width", tiff({{256, 3, 64}}), "none"},
        {"tiff width of type byte", tiff({{256, 1, 64}, {257, 4, 48}}), "none"},
        {"tiff later entry clears", tiff({{256, 3, 64}, {257, 4, 48}, {256, 2, 1}}), "none"},
        {"tiff big-endian", std::string("MM\0*", 4) + be32(8) + be16(2) + be16(256) + be16(3) + be32(1) + be16(5) + be16(0) +
                               be16(257) + be16(4) + be32(1) + be32(7) + be32(0), "tiff 5x7 @72,72"},
        {"tiff ifd outside", std::string("II*\0", 4) + le32(1000), "none"},
        {"tiff entries cut", tiff({{256, 3, 64}, {257, 4, 48}}).substr(0, 24), "none"},
        {"emf", emf, "emf 3000x2000 @2540,2540"},
        {"emf reversed", emf_reversed, "none"},
        {"wmf", wmf(0, 0, 1440, 720, 1440), "wmf 1440x720 @1440,1440"},
        {"wmf no inch", wmf(0, 0, 1440, 720, 0), "none"},
        {"wmf negative", wmf(100, 0, 10, 720, 1440), "none"},
        {"wmf short", wmf(0, 0, 1, 1, 1).substr(0, 15), "none"},
        {"empty", "", "none"},
        {"one byte", "<", "none"},
    };
    // Among the TIFF rows, a later width entry of type 2 unsets an earlier valid width, and width
    // needs type 3 or 4. Cutting at 24 bytes leaves the header, count and first entry (8+2+12 =
    // 22) but only 2 bytes of the second entry.
    for (const Case& c : cases) EXPECT_EQ(show(c.data), c.expected) << c.what;
}

// tiff_image_size returns the directory's values each as an optional. A lone 282 rational of 72/1
// with unit 2 fills only the third field, and an empty directory leaves all of them unset. A
// stream too short for the header gives no result at all.
TEST(SniffImage, TiffValues) {
    auto t = tiff_image_size(tiff({{282, 5, 0}, {296, 3, 2}}, {{72, 1}}));
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (TiffValues{std::nullopt, std::nullopt, 72u, std::nullopt}));
    EXPECT_EQ(tiff_image_size(tiff({})), (TiffValues{}));
    EXPECT_FALSE(tiff_image_size("II*"));
    // An unreadable rational offset leaves the value unset.
    EXPECT_EQ(tiff_image_size(tiff({{282, 5, 0xFFFFFFF0}, {296, 3, 2}})), (TiffValues{}));
}

// A size found in the root reports 96 dpi. Each axis takes width or height first, else the
// viewBox's third or fourth number. If either axis has no value, the result is still svg but 300
// by 200 at 72 dpi. A percentage counts as no value, and a viewBox with fewer than four numbers is
// unused. A negative viewBox size rejects the file outright.
TEST(SniffImage, Svg) {
    struct Case {
        std::string what, data, expected;
    };
    // Pads an unclosed root tag past 70000 bytes; that case still reads as SVG with the default
    // size. The same tag left unclosed at the end of short input gives none.
    const std::string big_tail(70000, ' ');
    // The root must be named svg in lower case, optionally prefixed. BOMs, Unicode spaces, the XML
    // declaration, comments and a DOCTYPE whose quoted text holds '>' may come first. A '>' inside
    // a quoted value does not end the tag. Names match whole and only after whitespace, so
    // stroke-width and xwidth are not width.
    const std::vector<Case> cases = {
        {"viewBox", "<svg viewBox=\"0 0 640 480\"/>", "svg 640x480 @96,96"},
        {"viewBox commas", "<svg viewBox='0,0,640,480'></svg>", "svg 640x480 @96,96"},
        {"width percent", "<svg width=\"50%\" viewBox=\"0 0 640 480\">", "svg 640x480 @96,96"},
        {"width over viewBox", "<svg width=\"10cm\" viewBox=\"0 0 640 480\">", "svg 377x480 @96,96"},
        {"three numbers", "<svg viewBox=\"0 0 640\" width='1in' height='2in'>", "svg 96x192 @96,96"},
        {"viewBox junk pieces", "<svg viewBox=\"a 0 , 0 x 640 480\">", "svg 640x480 @96,96"},
        {"negative viewBox", "<svg viewBox=\"0 0 -5 480\">", "none"},
        {"only width", "<svg width='100'>", "svg 300x200 @72,72"},
        {"nothing", "<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>", "svg 300x200 @72,72"},
        {"prefixed", "<svg:svg width='3' height='4'/>", "svg 3x4 @96,96"},
        {"other root", "<html width='3' height='4'/>", "none"},
        {"upper case", "<SVG width='3' height='4'/>", "none"},
        {"prolog", "\xEF\xBB\xBF\xEF\xBB\xBF <?xml version='1.0'?>\n<!-- c -->\n<!DOCTYPE svg [ <!ENTITY a \">\"> ]>\n<svg width='3' height='4'>",
         "svg 3x4 @96,96"},
        {"unicode space", "\xC2\xA0\xE2\x80\x83<svg width='3' height='4'>", "svg 3x4 @96,96"},
        {"unterminated comment", "<!-- <svg width='3' height='4'>", "none"},
        {"unterminated pi", "<?xml <svg>", "none"},
        {"stroke-width", "<svg stroke-width='5' height='4' width = \"6\">", "svg 6x4 @96,96"},
        {"no space before name", "<svg xwidth='5' height='4'>", "svg 300x200 @72,72"},
        {"quote in tag", "<svg title='a>b' width='5' height='4'>", "svg 5x4 @96,96"},
        {"unclosed tag small", "<svg width='5' height='4'", "none"},
        {"unclosed tag cut by window", "<svg width='5' height='4' " + big_tail, "svg 300x200 @72,72"},
        {"invalid utf-8 in prolog", "<!-- \xFF\xFE --><svg width='5' height='4'>", "svg 5x4 @96,96"},
        {"text", "hello", "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(c.data), c.expected) << c.what;
}

// Lengths become whole pixels at 96 per inch, cut toward zero: 10cm is 377.95, giving 377, while
// 12pt gives 16 and 2pc gives 32. Units must be lower case and directly after the number. Results
// under one pixel, negatives, percentages, em and hex give nothing, and values beyond 32 bits
// saturate at 4294967295.
TEST(SniffImage, SvgLength) {
    struct Case {
        std::string value;
        std::optional<uint32_t> pixels;
    };
    const std::vector<Case> cases = {
        {"10cm", 377}, {"12pt", 16}, {"1in", 96}, {"1e2", 100}, {"25.4mm", 96}, {"2pc", 32}, {"7px", 7},
        {" 7 ", 7}, {"+7", 7}, {".5in", 48}, {"5.", 5}, {"0.9", std::nullopt}, {"-5", std::nullopt}, {"0", std::nullopt},
        {"50%", std::nullopt}, {"2em", std::nullopt}, {"10PX", std::nullopt}, {"10 px", std::nullopt}, {"", std::nullopt},
        {"px", std::nullopt}, {"1e", std::nullopt}, {"1e400", 4294967295u}, {"1e-400", std::nullopt},
        {"99999999999", 4294967295u}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(svg_length(c.value), c.pixels) << c.value;
}

// The text given is what follows the element name, and a name counts only after whitespace. A bare
// word without '=' is skipped, the value must be quoted, and entities stay undecoded. An unclosed
// quote yields the rest of the text.
TEST(SniffImage, SvgRootAttribute) {
    EXPECT_EQ(svg_root_attribute(" a='1' b = \"2\"", "b"), "2");
    EXPECT_EQ(svg_root_attribute(" a='1", "a"), "1");
    EXPECT_EQ(svg_root_attribute(" a='&amp;'", "a"), "&amp;");
    EXPECT_EQ(svg_root_attribute("a='1'", "a"), std::nullopt);
    EXPECT_EQ(svg_root_attribute(" a 1 a='2'", "a"), "2");
    EXPECT_EQ(svg_root_attribute(" a=1", "a"), std::nullopt);
}

TEST(SniffImage, HostileHeadersStayInBounds) {
    // Every prefix of every sample either sniffs or gives nothing.
    const std::vector<std::string> samples = {
        png(5, 6, phys(3780, 3780)), jpeg(jfif(1, 1, 1) + exif(tiff({{282, 5, 0}, {296, 3, 2}}, {{1, 1}})) + sof(3, 4)),
        tiff({{256, 3, 64}, {257, 4, 48}, {282, 5, 0}, {296, 3, 2}}, {{600, 2}}),
        "<?xml?><!DOCTYPE x [ ]><svg viewBox='0 0 1 1'/>"};
    // Only termination matters here, so each result is discarded.
    for (const std::string& s : samples)
        for (size_t n = 0; n <= s.size(); ++n) (void)sniff_image(std::string_view(s).substr(0, n));
    // A JPEG of many tiny segments walks them all, linearly.
    std::string many = "\xFF\xD8";
    // Each FF FE 00 02 is a comment segment whose length covers only its own two length bytes, so
    // the next marker follows at once.
    for (int i = 0; i < 1000000; ++i) many += std::string("\xFF\xFE\x00\x02", 4);
    EXPECT_EQ(show(many + sof(1, 1).substr(0)), "jpeg 1x1 @72,72");
    // A TIFF directory claiming 65535 entries in a short stream.
    EXPECT_EQ(show(std::string("II*\0", 4) + le32(8) + le16(65535) + std::string(40, '\0')), "none");
}

}  // namespace
