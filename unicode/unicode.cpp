/*
 * Answers Unicode property questions, maps case, and encodes, decodes and checks UTF-8. The
 * property tests answer ASCII by direct comparison and look up every other code point by binary
 * search in the range tables of tables.inc. general_category searches ranges tagged with a
 * category in the same way. Case mapping uses per-code-point tables whose entries can give up to
 * three code points, so to_upper and to_lower can lengthen text. decode_utf8 masks continuation
 * bytes without testing them, so it decodes correctly only text that utf8_error_offset accepts.
 */
#include "unicode/unicode.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace quillery::unicode {
namespace {

// A closed range [lo, hi] of code points; the searches below need each table sorted by lo, with no
// overlaps.
struct Range {
    char32_t lo, hi;
};
struct CategoryRange {
    char32_t lo, hi;
    Category cat;
};
// One case mapping: cp becomes the code points in to, read up to the first zero, so one entry
// yields one to three code points.
struct LowerEntry {
    char32_t cp;
    char32_t to[3];
};

#include "unicode/tables.inc"

template <size_t N>
bool in(const Range (&table)[N], char32_t c) {
    const Range* end = table + N;
    // upper_bound finds the first range that starts above c, so the range before it is the only
    // one that can hold c. E.g. with [0x41,0x5A] and [0x61,0x7A], c = 0x5F lands before the second
    // range, and 0x5F > 0x5A gives false.
    const Range* it = std::upper_bound(table, end, c, [](char32_t v, const Range& r) { return v < r.lo; });
    return it != table && c <= (it - 1)->hi;
}

}  // namespace

bool is_alphabetic(char32_t c) {
    // Setting bit 0x20 folds 'A'..'Z' onto 'a'..'z' (0x41 | 0x20 = 0x61), so one range test covers
    // both cases, and no other ASCII byte lands inside that range.
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return in(kAlphabetic, c);
}
bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return in(kNumeric, c);
}
bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return in(kWhiteSpace, c);
}
bool is_lowercase(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    return in(kLowercase, c);
}
bool is_uppercase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return in(kUppercase, c);
}
// This test and the two after it answer false below their bound without searching the table.
bool is_grapheme_extend(char32_t c) { return c >= 0x300 && in(kGraphemeExtend, c); }
bool is_default_ignorable(char32_t c) { return c >= 0xAD && in(kDefaultIgnorable, c); }
bool is_format(char32_t c) { return c >= 0xAD && in(kFormat, c); }
bool is_assigned(char32_t c) {
    // Every ASCII code point counts as assigned.
    if (c < 0x80) return true;
    return in(kAssigned, c);
}

Category general_category(char32_t c) {
    const CategoryRange* end = std::end(kCategories);
    const CategoryRange* it =
        std::upper_bound(std::begin(kCategories), end, c, [](char32_t v, const CategoryRange& r) { return v < r.lo; });
    // A code point that falls in no listed range gets Cn.
    if (it == std::begin(kCategories) || c > (it - 1)->hi) return Category::Cn;
    return (it - 1)->cat;
}

namespace {
// Appends the mapping of c in a sorted case table, or c itself.
template <size_t N>
void append_mapped(std::string& out, const LowerEntry (&table)[N], char32_t c) {
    const LowerEntry* end = std::end(table);
    const LowerEntry* it =
        std::lower_bound(std::begin(table), end, c, [](const LowerEntry& e, char32_t v) { return e.cp < v; });
    // lower_bound finds c's entry if one exists; without one, c is appended unchanged.
    if (it == end || it->cp != c) {
        append_utf8(out, c);
        return;
    }
    for (char32_t t : it->to) {
        if (t == 0) break;
        append_utf8(out, t);
    }
}
}  // namespace

void append_lower(std::string& out, char32_t c) {
    if (c < 0x80) {
        // An ASCII letter differs from its other case by 32 ('A' is 0x41, 'a' is 0x61).
        out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        return;
    }
    append_mapped(out, kLower, c);
}

void append_upper(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
        return;
    }
    append_mapped(out, kUpper, c);
}

std::string to_upper(std::string_view utf8) {
    std::string out;
    // The reserve is only a starting size, since a mapping can produce more bytes than the code
    // point it replaces.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) append_upper(out, decode_utf8(utf8, i));
    return out;
}

std::string to_lower(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) append_lower(out, decode_utf8(utf8, i));
    return out;
}

// Returns the offset of the first invalid sequence, or npos if there is none. error_len gets 0
// when the text ends inside a sequence that was valid so far. Otherwise it gets the length of the
// longest valid prefix before the bad byte, which is at least 1.
size_t utf8_error_offset(std::string_view s, size_t* error_len) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        // Runs of ASCII go eight bytes at a time.
        while (n - i >= 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            // Any byte with its top bit set stops the fast path, and the byte loop below takes
            // over from the start of that word.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t need;
        unsigned char lo = 0x80, hi = 0xBF;
        // The lead byte fixes how many continuation bytes follow; lo and hi narrow only the first
        // of them. This refuses overlong forms after E0 and F0, surrogates after ED, and code
        // points above U+10FFFF after F4. Any other lead byte (80..C1, F5..FF) is an error of
        // length 1.
        if (b >= 0xC2 && b <= 0xDF) need = 1;
        else if (b == 0xE0) need = 2, lo = 0xA0;
        else if (b == 0xED) need = 2, hi = 0x9F;
        else if (b >= 0xE1 && b <= 0xEF) need = 2;
        else if (b == 0xF0) need = 3, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3) need = 3;
        else if (b == 0xF4) need = 3, hi = 0x8F;
        else {
            if (error_len) *error_len = 1;
            return i;
        }
        // Length of the maximal valid prefix, as the usual UTF-8 error reports count it.
        size_t k = 1;
        for (; k <= need; ++k) {
            // Running out of text inside a sequence reports length 0. E.g. "E2 82" at the end
            // gives E2's offset and length 0, while "E2 82 41" gives length 2.
            if (i + k >= n) {
                if (error_len) *error_len = 0;
                return i;
            }
            unsigned char c = p[i + k];
            unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (c < l || c > h) {
                if (error_len) *error_len = k;
                return i;
            }
        }
        i += need + 1;
    }
    if (error_len) *error_len = 0;
    return std::string_view::npos;
}

bool is_valid_utf8(std::string_view bytes) { return utf8_error_offset(bytes) == std::string_view::npos; }

// Reads the character that starts at i and moves i past it; i must be below s.size(). Missing
// bytes past the end count as zero, and i stops at the end. E.g. C3 A9 gives (0x03 << 6) | 0x29 =
// U+00E9.
char32_t decode_utf8(std::string_view s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    if (b < 0xC0) {
        // A continuation byte starts no character: read as the lead of one,
        // it would give a character the text does not hold (the last bytes
        // of U+2020 would give U+0020, a space).
        ++i;
        return 0xFFFD;
    }
    auto cont = [&](size_t k) -> char32_t { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) & 0x3F : 0; };
    char32_t c;
    if (b < 0xE0) {
        c = ((b & 0x1Fu) << 6) | cont(1);
        i += 2;
    } else if (b < 0xF0) {
        c = ((b & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
        i += 3;
    } else {
        c = ((b & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
        i += 4;
    }
    if (i > s.size()) i = s.size();
    return c;
}

// Picks one to four bytes by the size of c. E.g. U+20AC gives E2, then 0x80 | 0x02 = 82, then 0x80
// | 0x2C = AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace quillery::unicode
