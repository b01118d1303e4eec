// The HTML writer's final pass: marker characters become spaces or breaks.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "html/html.hpp"
#include "html/layout.hpp"
#include "unicode/unicode.hpp"

namespace quillery::html {
namespace {

// An inclusive range of code points. The table below must stay sorted by first and free of
// overlaps, because display_width steps back from an upper_bound result to a single candidate
// range.
struct WideRange {
    char32_t first, last;
};

// Characters two columns wide: a coarse form of the wide and fullwidth East
// Asian ranges, emoji included.
constexpr std::array<WideRange, 79> wide_ranges{{
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0},
    {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F},
    {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5},
    {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728},
    {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2E80, 0x3029}, {0x302E, 0x303E}, {0x3040, 0x3096},
    {0x309B, 0x3247}, {0x3250, 0x4DBF}, {0x4E00, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7AF},
    {0xF900, 0xFAFF}, {0xFE10, 0xFE1F}, {0xFE30, 0xFE6F}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE7},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0D0}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6DF}, {0x1F6EB, 0x1F6EF}, {0x1F6F4, 0x1F6FF}, {0x1F7E0, 0x1F7FF}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD},
}};

// Appends the text without its MARK_PRE_START characters.
void push_without_pre_marks(std::string& out, std::string_view text) {
    // run marks where the current stretch without pre marks begins, so each stretch is appended
    // with one call.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != MARK_PRE_START) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

}  // namespace

unsigned display_width(char32_t c) {
    // Code points 0 to 2 are the marker range. Zero width space, zero width joiner and variation
    // selector 16 also take no column.
    if (c <= 2 || c == 0x200B || c == 0x200D || c == 0xFE0F) return 0;
    if (c < 0x1100) return 1;
    // Finds the first range starting after c; only the range before it can contain c. For 0x3042
    // that is {0x3040, 0x3096}, giving 2. For 0x3097 the same range is found, but c lies past its
    // end, giving 1.
    auto it = std::upper_bound(wide_ranges.begin(), wide_ranges.end(), c,
                               [](char32_t v, const WideRange& r) { return v < r.first; });
    if (it == wide_ranges.begin()) return 1;
    --it;
    return c <= it->last ? 2 : 1;
}

uint64_t text_width(std::string_view text) {
    uint64_t w = 0;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c = b;
        size_t n = 1;
        if (b >= 0x80) {
            // Well-formed sequences are decoded; any other byte counts as
            // one column on its own.
            n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (n > 1 && i + n <= text.size() && unicode::is_valid_utf8(text.substr(i, n))) {
                size_t j = i;
                c = unicode::decode_utf8(text, j);
            } else {
                n = 1;
                c = 0xFFFD;
            }
        }
        w += display_width(c);
        i += n;
    }
    return w;
}

void replace_marks(std::string& text, char soft_break) {
    // In place: the text only shrinks. Runs without markers are skipped
    // eight bytes at a time and moved only once a pre mark has been dropped.
    constexpr uint64_t ones = ~uint64_t{0} / 255;
    char* p = text.data();
    const size_t n = text.size();
    size_t r = 0, w = 0;
    while (r < n) {
        const size_t run = r;
        for (uint64_t x; r + 8 <= n; r += 8) {
            std::memcpy(&x, p + r, 8);
            // ones * 3 and ones * 128 repeat 0x03 and 0x80 in every byte. The loop breaks when any
            // of the eight bytes may be below 3, and the byte loop below then finds the exact
            // position, so this word test only has to never miss such a byte.
            if ((x - ones * 3) & ~x & (ones * 128)) break;  // some byte is below 3
        }
        while (r < n && static_cast<unsigned char>(p[r]) > 2) ++r;
        // Spaces and soft breaks are replaced one for one, so w trails r only after a pre mark has
        // been dropped; until then nothing moves. Text of a, pre mark, b becomes "ab".
        if (w != run) std::memmove(p + w, p + run, r - run);
        w += r - run;
        if (r >= n) break;
        const char c = p[r++];
        if (c == MARK_PRE_START) continue;
        p[w++] = c == MARK_SPACE ? ' ' : soft_break;
    }
    text.resize(w);
}

std::string layout_lines(std::string text, WrapMode wrap) {
    switch (wrap.kind) {
        case WrapMode::Kind::None:
            replace_marks(text, ' ');
            return text;
        case WrapMode::Kind::Preserve:
            replace_marks(text, '\n');
            return text;
        case WrapMode::Kind::Auto:
            break;
    }
    // Existing newlines are hard breaks: each line between them is filled on its own, and words
    // are split at either marker alike.
    const uint64_t columns = wrap.columns;
    const std::string_view all = text;
    std::string out;
    out.reserve(text.size());
    size_t line_start = 0;
    for (;;) {
        const size_t nl = all.find('\n', line_start);
        const std::string_view line = all.substr(line_start, nl == std::string_view::npos ? all.npos : nl - line_start);
        uint64_t column = 0;
        size_t word_start = 0;
        bool first = true;
        for (;;) {
            size_t end = word_start;
            while (end < line.size() && line[end] != MARK_SPACE && line[end] != MARK_SOFT_BREAK) ++end;
            const std::string_view word = line.substr(word_start, end - word_start);
            const uint64_t whole = text_width(word);
            if (first) {
                column = whole;
                first = false;
            } else {
                // Only the width before a pre mark decides whether the word fits, so preformatted
                // code may run past the limit, yet the column still advances by the whole width.
                const size_t pre = word.find(MARK_PRE_START);
                const uint64_t fit = pre == std::string_view::npos ? whole : text_width(word.substr(0, pre));
                // column + 1 + fit <= columns, without overflow.
                if (column < columns && fit <= columns - column - 1) {
                    out += ' ';
                    column = std::min<uint64_t>(column + 1, UINT64_MAX - whole) + whole;
                } else {
                    out += '\n';
                    column = whole;
                }
            }
            push_without_pre_marks(out, word);
            if (end >= line.size()) break;
            word_start = end + 1;
        }
        out += '\n';
        if (nl == std::string_view::npos) break;
        line_start = nl + 1;
    }
    // Removes the newline added after the last line, so a trailing newline in the input survives
    // and empty input gives an empty result.
    out.pop_back();
    return out;
}

}  // namespace quillery::html
