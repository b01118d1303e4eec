/*
 * Tests the UTF-8 codec. encode turns 8-, 16- or 32-bit code units into UTF-8, and in line mode
 * also expands TABs and normalizes line ends. measure gives a byte string's length in characters,
 * its widest character class and its first fault. decode writes the characters back into units.
 * Each function has Plain, Narrow and Vector paths. Plain is checked against a simple
 * per-code-point encoder written here, and the other two paths must match Plain exactly, with
 * guard regions checked for overruns. Text lengths sit around 8, 16, 32 and 64, and special
 * characters are placed at every offset.
 */
#include "src/utf8_codec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quillery::src::utf8 {
namespace {

// Code points of every width class and the units the encoders treat apart.
const std::vector<uint32_t> kSamples = {
    'a',    '\t',   '\r',   '\n',   0x7F,   0x80,   0xE9,   0xFF,    0x100,    0x416,   0x7FF,
    0x800,  0xFEFF, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000,  0xFFFF,   0x10000, 0x10FFFF,
};

// What the fills around a sample are made of.
const std::vector<std::vector<uint32_t>> kFills = {
    {'a', 'b', ' ', 'c'},
    {0x43F, 0x440, 0x438, ' ', 0x432, 0x435, 0x442},
    {0x416, 0x417},
    {0xE9, 'x', 0xFC},
    {0x4E2D, 0x6587, 'z'},
    {'\t', 'a', '\n', 0x416},
};

// A direct per-width encoder with no checks. For example, 0x416 is below 0x800 and so takes two
// bytes: 0xC0|0x10 = 0xD0 and 0x80|0x16 = 0x96. Surrogates would be encoded as well, which is why
// reference_utf8 filters them out first.
std::string utf8_of(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The UTF-8 of `text` a code point at a time; none when it holds a surrogate.
std::optional<std::string> reference_utf8(const std::vector<uint32_t>& text) {
    std::string out;
    for (uint32_t c : text) {
        // A surrogate gives the whole text no UTF-8 form, so encode is expected to refuse it and
        // return null.
        if (is_surrogate(c)) return std::nullopt;
        out += utf8_of(c);
    }
    return out;
}

template <class Unit>
std::optional<std::string> encoded(const std::vector<uint32_t>& text, bool tabs, Path path) {
    // Each code point is narrowed to a unit. Callers check fits first, so no value is cut.
    std::vector<Unit> units(text.begin(), text.end());
    // Room as asked, and a guard past it that must stay untouched.
    const size_t room = encoded_room(units.size(), sizeof(Unit), tabs);
    // The 64 bytes past the promised room are filled with a known byte. Any change shows that
    // encode wrote beyond what encoded_room allowed.
    std::string buffer(room + 64, '\x5A');
    char* end = encode(units.data(), units.size(), buffer.data(), tabs, path);
    EXPECT_EQ(buffer.substr(room), std::string(64, '\x5A'));
    // A null end means encode refused the input. The guard has already been checked by then.
    if (!end) return std::nullopt;
    EXPECT_LE(static_cast<size_t>(end - buffer.data()), room);
    return buffer.substr(0, static_cast<size_t>(end - buffer.data()));
}

template <class Unit>
bool fits(const std::vector<uint32_t>& text) {
    for (uint32_t c : text)
        if (c > static_cast<uint32_t>(static_cast<Unit>(~Unit{0}))) return false;
    return true;
}

// Both paths agree, in both line modes, and the text as it is matches the
// reference.
template <class Unit>
void check_encode(const std::vector<uint32_t>& text) {
    if (!fits<Unit>(text)) return;
    const auto plain = encoded<Unit>(text, false, Path::Plain);
    EXPECT_EQ(plain, reference_utf8(text));
    // Line mode has no reference encoder, so Narrow and Vector are only required to equal Plain's
    // output in that mode.
    const auto plain_lines = encoded<Unit>(text, true, Path::Plain);
    for (Path path : {Path::Narrow, Path::Vector}) {
        EXPECT_EQ(encoded<Unit>(text, false, path), plain);
        EXPECT_EQ(encoded<Unit>(text, true, path), plain_lines);
    }
}

void check_encode_all(const std::vector<uint32_t>& text) {
    check_encode<uint8_t>(text);
    check_encode<uint16_t>(text);
    check_encode<uint32_t>(text);
}

void check_shape(std::string_view bytes) {
    const Shape plain = measure(bytes, Path::Plain);
    for (Path path : {Path::Narrow, Path::Vector}) {
        const Shape vector = measure(bytes, path);
        EXPECT_EQ(vector.error_at, plain.error_at);
        // On faulty input only error_at has to agree, because length and max_char are compared
        // only when the input is valid.
        if (plain.error_at == std::string_view::npos) {
            EXPECT_EQ(vector.length, plain.length);
            EXPECT_EQ(vector.max_char, plain.max_char);
        }
    }
}

template <class Unit>
void check_decode(const std::vector<uint32_t>& text) {
    if (!fits<Unit>(text)) return;
    const auto bytes = reference_utf8(text);
    if (!bytes) return;
    for (Path path : {Path::Plain, Path::Narrow, Path::Vector}) {
        // Exactly the text's length, and a guard past it.
        std::vector<Unit> out(text.size() + 16, Unit{0x5A});
        Unit* end = decode(out.data(), *bytes, path);
        EXPECT_EQ(static_cast<size_t>(end - out.data()), text.size());
        EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(text.size())), text);
        for (size_t k = text.size(); k < out.size(); ++k) EXPECT_EQ(out[k], Unit{0x5A});
    }
}

void check_all(const std::vector<uint32_t>& text) {
    check_encode_all(text);
    // Text that holds a surrogate only goes through the encode checks, since it has no bytes to
    // measure or decode.
    if (const auto bytes = reference_utf8(text)) {
        check_shape(*bytes);
        const Shape shape = measure(*bytes);
        EXPECT_EQ(shape.length, text.size());
        uint32_t widest = 0;
        for (uint32_t c : text) widest = std::max(widest, c);
        // max_char is the top of the widest class, not the widest code point itself. For example,
        // 0xE9 gives 0xFF and 0x416 gives 0xFFFF.
        const uint32_t expected = widest < 0x80 ? 0x7F : widest < 0x100 ? 0xFF : widest < 0x10000 ? 0xFFFF : 0x10FFFF;
        EXPECT_EQ(shape.max_char, expected);
        check_decode<uint8_t>(text);
        check_decode<uint16_t>(text);
        check_decode<uint32_t>(text);
    }
}

// Repeats unit cyclically up to n code points; {a, b} with n = 3 gives a, b, a.
std::vector<uint32_t> fill(const std::vector<uint32_t>& unit, size_t n) {
    std::vector<uint32_t> text;
    for (size_t k = 0; k < n; ++k) text.push_back(unit[k % unit.size()]);
    return text;
}

TEST(Utf8Codec, EverySampleAtEveryOffsetOfABlock) {
    for (const auto& f : kFills) {
        for (size_t n : {1, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40, 63, 64, 65, 80}) {
            for (size_t at = 0; at < n; ++at) {
                for (uint32_t c : kSamples) {
                    auto text = fill(f, n);
                    text[at] = c;
                    SCOPED_TRACE(testing::Message() << "fill " << f[0] << " n " << n << " at " << at << " c " << c);
                    check_all(text);
                }
            }
        }
    }
}

TEST(Utf8Codec, TwoSamplesInOneBlock) {
    for (const auto& f : kFills) {
        for (size_t a = 0; a < 18; ++a) {
            for (size_t b = a + 1; b < 18; ++b) {
                // Each text has two characters that need special handling, placed at every pair of
                // offsets among the first 18 of a 34-long text.
                for (uint32_t c : {uint32_t{'\t'}, uint32_t{'\r'}, uint32_t{0x416}, uint32_t{0x800}, uint32_t{0xDC00}}) {
                    auto text = fill(f, 34);
                    text[a] = c;
                    text[b] = 0xE9;
                    check_all(text);
                }
            }
        }
    }
}

// The expected output shows TABs expanding to the next multiple of four columns, counting
// characters and not bytes, and CR LF becoming LF. The first line is one two-byte character plus 3
// spaces, and "b" plus a two-byte character is followed by 2 and then 4 spaces.
TEST(Utf8Codec, LinesAsMarkdownReadsThem) {
    const std::vector<uint32_t> text = {0x416, '\t', 'a', '\r', '\n', 'b', 0x43F, '\t', '\t', 'c', '\n'};
    for (Path path : {Path::Plain, Path::Narrow, Path::Vector}) {
        EXPECT_EQ(encoded<uint16_t>(text, true, path),
                  std::optional<std::string>("\xD0\x96   a\nb\xD0\xBF      c\n"));
    }
    // A leading byte-order mark belongs to no line; a missing final LF is added.
    const std::vector<uint32_t> bom = {0xFEFF, '\t', 0x416};
    EXPECT_EQ(encoded<uint16_t>(bom, true, Path::Vector), std::optional<std::string>("\xEF\xBB\xBF    \xD0\x96\n"));
}

TEST(Utf8Codec, LongRunsOfTwoByteText) {
    // Cyrillic words and ASCII spaces, across many blocks, with a wider
    // character and a TAB now and then.
    std::vector<uint32_t> text;
    for (int k = 0; k < 2000; ++k) {
        // k % 64 keeps these letters within 0x410..0x44F, all of them two-byte.
        text.push_back(0x410 + static_cast<uint32_t>(k % 64));
        if (k % 7 == 6) text.push_back(' ');
        if (k % 97 == 0) text.push_back(0x20AC);
        if (k % 131 == 0) text.push_back('\t');
        if (k % 50 == 0) text.push_back('\n');
    }
    check_all(text);
}

TEST(Utf8Codec, MeasureFindsTheFirstFaultAtEveryOffset) {
    const std::vector<std::string> faults = {
        "\x80",         "\xBF",     "\xC0\x80", "\xC1\xBF",     "\xC2",         "\xC2\x41",  "\xDF\xC0",
        "\xE0\x80\x80", "\xE0\xA0", "\xED\xA0\x80", "\xEF\xBF",     "\xF0\x80\x80\x80", "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80", "\xFF", "\xF0\x9F\x98", "\xE0\x9F\xBF", "\xED\xBF\xBF", "\xE1\x80", "\xE1\xC0\x80", "\xEE\x80\x41",
    };
    const std::vector<std::string> fills = {"ab c", "\xD0\xBF\xD1\x80 ", "\xC3\xA9x", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80" "a"};
    for (const auto& f : fills) {
        for (size_t n : {0, 5, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 80}) {
            std::string base;
            while (base.size() < n) base += f;
            for (const auto& fault : faults) {
                // At every character boundary of the fill, and at its end.
                for (size_t at = 0; at <= base.size(); ++at) {
                    // Offsets that fall inside a multibyte character of the fill are skipped, so
                    // each fault is inserted only at a character boundary.
                    if (at < base.size() && (static_cast<unsigned char>(base[at]) & 0xC0) == 0x80) continue;
                    std::string bytes = base.substr(0, at) + fault + base.substr(at);
                    SCOPED_TRACE(testing::Message() << "n " << n << " at " << at);
                    check_shape(bytes);
                    EXPECT_NE(measure(bytes).error_at, std::string_view::npos);
                    // Cut short, too.
                    check_shape(std::string_view(bytes).substr(0, at + 1));
                }
            }
        }
    }
}

// Random text, mostly of one- and two-byte characters.
std::vector<uint32_t> random_text(std::mt19937& rng, size_t n, int mix) {
    std::vector<uint32_t> text;
    std::uniform_int_distribution<int> kind(0, 99);
    for (size_t k = 0; k < n; ++k) {
        const int r = kind(rng);
        uint32_t c;
        if (r < mix) c = 0x20 + static_cast<uint32_t>(rng() % 0x5F);
        else if (r < 90) c = 0x80 + static_cast<uint32_t>(rng() % 0x780);
        else if (r < 93) c = r == 91 ? '\t' : r == 92 ? '\r' : '\n';
        else if (r < 98) c = 0x800 + static_cast<uint32_t>(rng() % 0xF800);
        else c = 0x10000 + static_cast<uint32_t>(rng() % 0x100000);
        text.push_back(c);
    }
    return text;
}

TEST(Utf8Codec, RandomTextBothPathsAgree) {
    // A fixed seed makes every run draw the same texts.
    std::mt19937 rng(20261213);
    for (int round = 0; round < 3000; ++round) {
        const size_t n = rng() % 300;
        auto text = random_text(rng, n, static_cast<int>(rng() % 90));
        check_all(text);
        // Without the surrogates, and as bytes with a fault somewhere.
        for (uint32_t& c : text)
            if (is_surrogate(c)) c = 0x416;
        if (auto bytes = reference_utf8(text); bytes && !bytes->empty()) {
            (*bytes)[rng() % bytes->size()] = static_cast<char>(0x80 + rng() % 0x80);
            check_shape(*bytes);
        }
    }
}

TEST(Utf8Codec, RandomBytesMeasureTheSame) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(rng() % 64, '\0');
        for (char& b : bytes) {
            const unsigned r = rng() % 8;
            // Lengths run from 0 to 63 bytes. 3 in 8 bytes are ASCII 0x41, 2 in 8 are continuation
            // bytes, 2 in 8 are two-byte lead bytes, and 1 in 8 is any byte.
            b = static_cast<char>(r < 3 ? 0x41 : r < 5 ? 0x80 + rng() % 0x40 : r < 7 ? 0xC0 + rng() % 0x20 : rng() % 256);
        }
        check_shape(bytes);
    }
}

}  // namespace
}  // namespace quillery::src::utf8
