// The HTML writer's final pass: marker characters become spaces or breaks.
#include <algorithm>
#include <cstring>
#include <string>

#include "html/write/write.hpp"
#include "html/write/layout.hpp"
#include "unicode/unicode.hpp"

namespace quillery::html {
namespace {

// Appends the text without its MARK_PRE_START characters.
void push_without_pre_marks(std::string& out, std::string_view text) {
    // run is the index of the first byte not yet appended; each MARK_PRE_START flushes the bytes
    // before it and moves run past it, so the marks are skipped without copying byte by byte.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != MARK_PRE_START) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

}  // namespace

// Uses a read index r and a write index w, with w never ahead of r, so one buffer serves as both
// source and destination. Any byte below 3 that is neither MARK_PRE_START nor MARK_SPACE becomes
// soft_break.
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
            // Each byte below 3 borrows into its own top bit while ~x keeps that bit, so the test
            // is nonzero exactly when the eight bytes hold such a byte; the byte loop below then
            // finds which one.
            if ((x - ones * 3) & ~x & (ones * 128)) break;  // some byte is below 3
        }
        while (r < n && static_cast<unsigned char>(p[r]) > 2) ++r;
        // Until the first dropped pre mark, w equals run and nothing moves; after it, every later
        // run is shifted left by the number of marks dropped so far.
        if (w != run) std::memmove(p + w, p + run, r - run);
        w += r - run;
        if (r >= n) break;
        const char c = p[r++];
        if (c == MARK_PRE_START) continue;
        p[w++] = c == MARK_SPACE ? ' ' : soft_break;
    }
    text.resize(w);
}

// Existing '\n' characters are hard line ends. Within a line, each MARK_SPACE or MARK_SOFT_BREAK
// is a break opportunity, and words are filled greedily up to wrap.columns.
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
            // The first word of a line is placed without a check, even when it is wider than
            // columns.
            if (first) {
                column = whole;
                first = false;
            } else {
                const size_t pre = word.find(MARK_PRE_START);
                // Only the part before a pre mark has to fit. With columns 10, column 6 and fit 3,
                // the test passes (3 <= 10-6-1) and column becomes 10; with fit 4 a newline is
                // written and column restarts at the word's width.
                const uint64_t fit = pre == std::string_view::npos ? whole : text_width(word.substr(0, pre));
                // column + 1 + fit <= columns, without overflow.
                if (column < columns && fit <= columns - column - 1) {
                    out += ' ';
                    // The min keeps column + 1 + whole from wrapping past UINT64_MAX; column
                    // saturates instead.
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
    // Each line, the last included, is followed by a '\n' above, so this always removes that final
    // one and is never run on an empty string.
    out.pop_back();
    return out;
}

}  // namespace quillery::html
