// The reStructuredText writer: the characters docutils ends a line at
// besides the line feed and the carriage return (U+001C to U+001E, U+0085,
// U+2028 and U+2029). docutils splits its input into lines at them before
// it reads anything, and has no escape for a character, so in inline text
// each is written as a substitution reference whose definition (the
// unicode directive) gives the character back.
#include <array>
#include <cstdint>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rst/writer.hpp"
#include "unicode/unicode.hpp"

namespace quillery::rst::detail {

namespace {

// The names of the substitutions, in the order of the bits of
// RstWriterState::separators; each names the code point it stands for.
constexpr std::array<std::string_view, 6> kSeparatorNames = {"U+001C", "U+001D", "U+001E",
                                                             "U+0085", "U+2028", "U+2029"};

// Which of the six the separator of `len` bytes at text[i] is.
unsigned separator_index(std::string_view text, size_t i, size_t len) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (len == 1) return c - 0x1C;
    if (len == 2) return 3;
    return static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 4 : 5;
}

bool is_spacing(char32_t c) { return c == MARK_SPACE || c == MARK_SOFT_BREAK || unicode::is_white_space(c); }

}  // namespace

size_t separator_at(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != 0xC2 && c != 0xE2 && (c < 0x1C || c > 0x1E)) return 0;
    return docutils_line_end(text, i);
}

bool has_separator(std::string_view text) {
    const size_t n = text.size();
    const auto may_start = [](unsigned char b) { return b == 0xC2 || b == 0xE2 || (b >= 0x1C && b <= 0x1E); };
#if defined(__SSE2__)
    if (n >= 16) {
        // Sixteen bytes at a time, the last sixteen ending at the text's
        // end, looking closer only at a byte that may start one.
        const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2)), e2 = _mm_set1_epi8(static_cast<char>(0xE2)),
                      low = _mm_set1_epi8(0x1C), two = _mm_set1_epi8(2);
        for (size_t i = 0;; i += 16) {
            const bool last = i + 16 >= n;
            if (last) i = n - 16;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            const __m128i d = _mm_sub_epi8(x, low);
            const __m128i may = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, two), d),
                                             _mm_or_si128(_mm_cmpeq_epi8(x, c2), _mm_cmpeq_epi8(x, e2)));
            for (auto m = static_cast<unsigned>(_mm_movemask_epi8(may)); m; m &= m - 1) {
                if (separator_at(text, i + static_cast<size_t>(__builtin_ctz(m)))) return true;
            }
            if (last) return false;
        }
    }
#endif
    for (size_t i = 0; i < n; ++i) {
        if (may_start(static_cast<unsigned char>(text[i])) && separator_at(text, i)) return true;
    }
    return false;
}

void put_separator(std::string_view text, size_t i, size_t len, std::string& out, RstWriterState& st) {
    const unsigned k = separator_index(text, i, len);
    st.separators |= static_cast<uint8_t>(1u << k);
    out += '|';
    out += kSeparatorNames[k];
    out += '|';
}

bool is_separator_name(std::string_view name) {
    if (name.size() != 6) return false;
    for (std::string_view s : kSeparatorNames) {
        // docutils compares substitution names without case.
        bool same = true;
        for (size_t i = 0; i < 6 && same; ++i) same = (name[i] | 0x20) == (s[i] | 0x20);
        if (same) return true;
    }
    return false;
}

void put_separated(std::string_view text, std::string& out, RstWriterState& st,
                   const std::function<void(std::string_view, std::string&)>& core) {
    // A piece of markup (the core's or a substitution reference) just
    // written, with nothing after it yet: what follows right away needs an
    // escaped space to let docutils see its end.
    bool bounded = false;
    size_t pos = 0;
    for (;;) {
        size_t s = pos, len = 0;
        while (s < text.size() && !(len = separator_at(text, s))) ++s;
        const std::string_view seg = text.substr(pos, s - pos);
        // White space and markers at the segment's ends stand outside the
        // markup, which can neither start nor end with them.
        size_t b = 0, e = seg.size();
        while (b < e) {
            size_t j = b;
            if (!is_spacing(unicode::decode_utf8(seg, j))) break;
            b = j;
        }
        while (e > b) {
            size_t k = e - 1;
            while (k > b && (static_cast<unsigned char>(seg[k]) & 0xC0) == 0x80) --k;
            size_t j = k;
            if (!is_spacing(unicode::decode_utf8(seg, j))) break;
            e = k;
        }
        // White space first or last in the whole text (a code's) is a
        // space marker, which is dropped at a line's start.
        const auto spacing = [&](std::string_view white, bool end) {
            if (white.empty()) return;
            if (end) out += MARK_SPACE;
            else out.append(white);
            bounded = false;
        };
        spacing(seg.substr(0, b), pos == 0);
        if (e > b) {
            if (bounded) out += "\\ ";
            core(seg.substr(b, e - b), out);
            bounded = true;
        }
        spacing(seg.substr(e), s == text.size());
        if (s == text.size()) return;
        if (bounded) out += "\\ ";
        put_separator(text, s, len, out, st);
        bounded = true;
        pos = s + len;
    }
}

void put_wrapped(std::string_view open, std::string_view text, std::string_view close, std::string& out,
                 RstWriterState& st) {
    if (!has_separator(text)) {
        out.append(open).append(text).append(close);
        return;
    }
    put_separated(text, out, st, [&](std::string_view core, std::string& o) { o.append(open).append(core).append(close); });
}

std::string without_separators(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (const size_t len = separator_at(text, i)) {
            out += ' ';
            i += len;
        } else {
            out += text[i++];
        }
    }
    return out;
}

void separator_definitions(std::string& out, const RstWriterState& st) {
    for (unsigned k = 0; k < kSeparatorNames.size(); ++k) {
        if (st.separators & (1u << k))
            out.append(".. |").append(kSeparatorNames[k]).append("| unicode:: ").append(kSeparatorNames[k]).append("\n");
    }
}

}  // namespace quillery::rst::detail
