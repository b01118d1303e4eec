// The marked-text line layout pass and its text helpers.
#include "ast/layout.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "ast/walk.hpp"
#include "unicode/unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillery::ast {
namespace {

// A continuation indent is cut to this many spaces: a line's own indent is
// repeated after every break of that line, and unbounded it would multiply
// the output (a megabyte of indent times a megabyte of soft breaks).
constexpr uint64_t kMaxContinuationIndent = 256;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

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


bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool is_mark(char c) { return c == MARK_SPACE || c == MARK_SOFT_BREAK; }
bool is_group_mark(char c) { return c == MARK_GROUP_OPEN || c == MARK_GROUP_CLOSE; }
// Appends `text` without its group marks, which take no room in the output.
void strip_group_marks(std::string& out, std::string_view text) {
    for (char ch : text) {
        if (!is_group_mark(ch)) out += ch;
    }
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Width of a list or line-block marker after the indent ("- ", "| ", "12. ",
// "a) ", "#. ", "(iv) "), tested on the line as written. The automatic and the
// parenthesised markers count too: a continuation line at column 0 would end
// the list item for a reStructuredText reader.
uint64_t list_marker_width(std::string_view rest) {
    if (rest.size() >= 2 && (rest[0] == '-' || rest[0] == '|') && rest[1] == ' ') return 2;
    if (rest.size() >= 3 && rest[0] == '#' && rest[1] == '.' && rest[2] == ' ') return 3;
    const size_t open = !rest.empty() && rest[0] == '(' ? 1 : 0;
    size_t n = open;
    while (n < rest.size() && is_ascii_alnum(rest[n])) ++n;
    if (n == open || n + 1 >= rest.size() || rest[n + 1] != ' ') return 0;
    if (open) return rest[n] == ')' ? n + 2 : 0;
    return rest[n] == '.' || rest[n] == ')' ? n + 2 : 0;
}

void append_spaces(std::string& out, uint64_t n) { out.append(static_cast<size_t>(n), ' '); }

// Indent of a line that a break continues: the line's fixed indent, or with
// group depth twice the open depth (at least the line's own indent), none
// once a group closed on the line and none is open.
uint64_t continuation_indent(bool groups, bool closed_on_line, uint64_t depth, uint64_t own_clamped, uint64_t fixed) {
    if (!groups) return fixed;
    return closed_on_line && depth == 0
               ? 0
               : std::min(std::max(saturating_add(depth, depth), own_clamped), kMaxContinuationIndent);
}

// One line of the Auto mode.
struct LineLayout {
    std::string& out;
    uint64_t limit;
    bool hard_breaks;
    LayoutVariant variant;
    uint64_t& depth;  // group depth, carried across lines

    void run(std::string_view line) {
        uint64_t own = 0;
        while (own < line.size() && line[own] == ' ') ++own;
        uint64_t fixed = own;
        if (variant == LayoutVariant::ListMarker) fixed = saturating_add(own, list_marker_width(line.substr(own)));
        fixed = std::min(fixed, kMaxContinuationIndent);
        const uint64_t own_clamped = std::min(own, kMaxContinuationIndent);
        const bool groups = variant == LayoutVariant::GroupDepth;
        bool closed_on_line = false;
        uint64_t column = 0;
        bool first = true, after_soft = false;
        size_t start = 0;
        for (;;) {
            size_t end = start;
            while (end < line.size() && !is_mark(line[end])) ++end;
            const std::string_view word = line.substr(start, end - start);
            // c: the written width; w: the width that must fit (up to the
            // first group close); opens and closes of the word.
            uint64_t c = 0, w = 0, opens = 0, closes = 0;
            for (char ch : word) {
                if (groups && ch == MARK_GROUP_OPEN) {
                    ++opens;
                } else if (groups && ch == MARK_GROUP_CLOSE) {
                    ++closes;
                } else if (!is_continuation(ch)) {
                    ++c;
                    if (closes == 0) ++w;
                }
            }
            if (first) {
                column = c;
                first = false;
            } else if ((hard_breaks && after_soft) || saturating_add(saturating_add(column, 1), w) > limit) {
                const uint64_t indent = continuation_indent(groups, closed_on_line, depth, own_clamped, fixed);
                out += '\n';
                append_spaces(out, indent);
                column = saturating_add(indent, c);
            } else {
                out += ' ';
                column = saturating_add(saturating_add(column, 1), c);
            }
            if (groups && (opens || closes)) {
                strip_group_marks(out, word);
                depth = saturating_add(depth, opens);
                depth -= std::min(depth, closes);
                if (closes) closed_on_line = true;
            } else {
                out += word;
            }
            if (end >= line.size()) break;
            after_soft = line[end] == MARK_SOFT_BREAK;
            start = end + 1;
        }
    }
};

// Eight bytes at a time: a byte mask (high bit of each byte) of the zero
// bytes, and of the bytes below 0x0B, both exact (no false hits from
// carries).
constexpr uint64_t kOnes = ~uint64_t{0} / 255;
constexpr uint64_t kLow7 = kOnes * 0x7F;
constexpr uint64_t kHigh = kOnes * 0x80;
inline uint64_t zero_bytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }
// Bytes below 0x0B: the markers and the line feed, with a few control
// characters that the byte-wise step then copies as they are.
inline uint64_t bytes_below_11(uint64_t x) { return ~(((x & kLow7) + kOnes * 0x75) | x) & kHigh; }

// Slack kept between the write position and the unread input (or the end
// of the output): one sixteen-byte store, and the final line feed the
// writers append.
constexpr size_t kStoreSlack = 16;

// The buffer of the single-pass modes, written through a raw pointer. The
// text grows only at soft breaks (by their indent). Out of place, the output
// is a new string; in place, the input is first moved to the end of its own
// string's capacity and the output written from the front, behind the read
// position; appending, the output is written to an uninitialised staging
// array (no string is zero-filled just to be overwritten) and appended to
// the target at the end. Either way room for the unread input plus
// kStoreSlack is kept ahead of the write position.
struct PassBuffer {
    enum class Mode : uint8_t { Fresh, InPlace, Append };
    std::string buf;  // the output (Fresh, InPlace) or the target (Append)
    std::unique_ptr<char[]> stage;
    const char* in;  // the input; in[i] is the next byte to read
    size_t n;        // input length
    Mode mode;
    char* p;
    char* begin;
    char* end;

    // Out of place into a new string, or (append) after what `target` holds.
    PassBuffer(std::string&& target, std::string_view text, bool append)
        : buf(std::move(target)), in(text.data()), n(text.size()), mode(append ? Mode::Append : Mode::Fresh) {
        if (append) {
            // With a little room for indents, as in place.
            const size_t size = n + kStoreSlack + n / 64;
            stage.reset(new char[size]);
            begin = stage.get();
            end = begin + size;
        } else {
            buf.resize(n + kStoreSlack);
            begin = buf.data();
            end = begin + buf.size();
        }
        p = begin;
    }
    explicit PassBuffer(std::string&& text) : buf(std::move(text)), n(buf.size()), mode(Mode::InPlace) {
        // Room for the indents of soft breaks: a little of the spare
        // capacity, and only as much as there is; ensure() moves the text
        // when the indents need more.
        if (buf.capacity() < n + kStoreSlack) buf.reserve(n + kStoreSlack + n / 64);
        buf.resize(std::min(buf.capacity(), n + kStoreSlack + n / 64));
        char* moved = buf.data() + buf.size() - n;
        std::memmove(moved, buf.data(), n);
        in = moved;
        p = begin = buf.data();
        end = buf.data() + buf.size();
    }
    // Room for `need` bytes from the write position when the input from
    // `i` on is still to be read.
    void ensure(size_t need, size_t i) {
        if (static_cast<size_t>(end - p) >= need) return;
        const size_t used = static_cast<size_t>(p - begin);
        const size_t rest = n - i;
        // Grown by a share of what it already holds too: near the end of a
        // text whose breaks each add an indent, the input left is small, and
        // room for it alone would copy the output at almost every break.
        const size_t size = used + need + (used + need) / 4;
        if (mode == Mode::Append) {
            std::unique_ptr<char[]> grown(new char[size]);
            std::memcpy(grown.get(), begin, used);
            stage = std::move(grown);
            begin = stage.get();
        } else {
            std::string grown;
            grown.resize(size);
            std::memcpy(grown.data(), begin, used);
            if (mode == Mode::InPlace) {
                std::memcpy(grown.data() + size - rest, in + i, rest);
                in = grown.data() + size - n;
            }
            buf = std::move(grown);
            begin = buf.data();
        }
        p = begin + used;
        end = begin + size;
    }
    std::string finish() {
        const size_t used = static_cast<size_t>(p - begin);
        if (mode == Mode::Append) buf.append(begin, used);
        else buf.resize(used);
        return std::move(buf);
    }
};

// The length of the start of `text` that the Preserve and None modes lay
// out as it stands but for its spaces: the lines before the first line that
// holds a byte from 0x01 to 0x03 (a soft break or a group mark, or a byte
// the mode keeps, which only makes the start shorter). Those lines need no
// decision, and the pass may begin afresh at the line start that follows.
size_t spaced_prefix(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
    for (; i + 16 <= n; i += 16) {
        const __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)), one);
        const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, two), d)));
        if (hit) {
            i += static_cast<size_t>(__builtin_ctz(hit));
            break;
        }
    }
#endif
    while (i < n && (static_cast<unsigned char>(text[i]) - 1u) > 2u) ++i;
    if (i >= n) return n;
    const size_t nl = text.rfind('\n', i);
    return nl == std::string_view::npos ? 0 : nl + 1;
}

// Preserve and None modes in one pass over the bytes. In Preserve mode no
// word ever moves for lack of room, so widths do not matter: a soft break
// moves the word after it, a space stays a space (what LineLayout gives
// with an unlimited width). In None mode every marker is a space. A line's
// indent is measured when the line starts, while its input is still unread.
std::string single_pass(PassBuffer& o, bool preserve, LayoutVariant variant) {
    const bool groups = variant == LayoutVariant::GroupDepth;
    const size_t n = o.n;
    uint64_t depth = 0;
    bool closed_on_line = false;
    uint64_t own_clamped = 0, fixed = 0;
    auto start_line = [&](size_t i) {
        closed_on_line = false;
        if (!preserve) return;
        uint64_t own = 0;
        while (i + own < n && o.in[i + own] == ' ') ++own;
        fixed = own;
        if (variant == LayoutVariant::ListMarker) {
            // The marker test stops at the line's end by itself: a line
            // feed is neither a marker character nor a space.
            fixed = saturating_add(own, list_marker_width(std::string_view(o.in + i + own, n - i - own)));
        }
        fixed = std::min(fixed, kMaxContinuationIndent);
        own_clamped = std::min(own, kMaxContinuationIndent);
    };
    auto is_special = [&](unsigned char b) {
        return b == MARK_SOFT_BREAK || (preserve && b == '\n') ||
               (groups && (b == MARK_GROUP_OPEN || b == MARK_GROUP_CLOSE));
    };
    start_line(0);
    size_t i = 0;
    for (;;) {
        // Copy past bytes that stay as they are (spaces turned from their
        // marker on the way) up to the next byte that needs a decision.
        bool found = false;
#if defined(__SSE2__)
        // Sixteen bytes at a time where the instructions are there.
        const __m128i space = _mm_set1_epi8(' '), ten = _mm_set1_epi8(10), zero = _mm_setzero_si128();
        while (i + 16 <= n) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o.in + i));
            x = _mm_or_si128(x, _mm_and_si128(_mm_cmpeq_epi8(x, zero), space));
            const unsigned special = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, ten), x)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o.p), x);
            if (!special) {
                i += 16;
                o.p += 16;
                continue;
            }
            const size_t k = static_cast<size_t>(__builtin_ctz(special));
            i += k;
            o.p += k;
            break;
        }
#endif
        while (i + 8 <= n) {
            uint64_t x;
            std::memcpy(&x, o.in + i, 8);
            x |= (zero_bytes(x) >> 7) * ' ';
            const uint64_t special = bytes_below_11(x);
            std::memcpy(o.p, &x, 8);
            if (!special) {
                i += 8;
                o.p += 8;
                continue;
            }
            const size_t k = static_cast<size_t>(__builtin_ctzll(special)) / 8;
            i += k;
            o.p += k;
            if (!is_special(static_cast<unsigned char>(o.in[i]))) {
                // A control character (or a marker this mode keeps): as it is.
                *o.p++ = o.in[i++];
                continue;
            }
            found = true;
            break;
        }
        if (!found) {
            while (i < n && !is_special(static_cast<unsigned char>(o.in[i]))) {
                *o.p++ = o.in[i] == MARK_SPACE ? ' ' : o.in[i];
                ++i;
            }
            if (i >= n) break;
        }
        const char c = o.in[i];
        ++i;
        if (c == '\n') {
            *o.p++ = '\n';
            start_line(i);
        } else if (c == MARK_SOFT_BREAK) {
            if (!preserve) {
                *o.p++ = ' ';
                continue;
            }
            const uint64_t indent = continuation_indent(groups, closed_on_line, depth, own_clamped, fixed);
            o.ensure(static_cast<size_t>(indent) + 1 + (n - i) + kStoreSlack, i);
            *o.p++ = '\n';
            if (indent) {
                std::memset(o.p, ' ', static_cast<size_t>(indent));
                o.p += indent;
            }
        } else if (c == MARK_GROUP_OPEN) {
            depth = saturating_add(depth, 1);
        } else {
            if (depth) --depth;
            closed_on_line = true;
        }
    }
    return o.finish();
}

// Appends `text`, each MARK_SPACE in it turned into a space.
void append_spaced(std::string& out, std::string_view text) {
    const size_t start = out.size();
    out.append(text);
    char* p = out.data() + start;
    const size_t n = text.size();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), space = _mm_set1_epi8(' ');
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i z = _mm_cmpeq_epi8(x, zero);
        if (_mm_movemask_epi8(z)) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_or_si128(x, _mm_and_si128(z, space)));
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == MARK_SPACE) p[i] = ' ';
    }
}

std::string auto_layout(std::string_view text, WrapMode mode, LayoutVariant variant) {
    std::string out;
    out.reserve(text.size() + kStoreSlack);
    uint64_t depth = 0;
    LineLayout layout{out, mode.columns, false, variant, depth};
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        layout.run(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        out += '\n';
        start = nl + 1;
    }
    return out;
}

}  // namespace

std::string wrap_marked_lines(std::string_view text, WrapMode mode, LayoutVariant variant) {
    if (mode.kind == WrapMode::Kind::Auto) return auto_layout(text, mode, variant);
    PassBuffer buffer(std::string(), text, false);
    return single_pass(buffer, mode.kind == WrapMode::Kind::Preserve, variant);
}

void append_marked_lines(std::string& out, std::string_view text, WrapMode mode, LayoutVariant variant) {
    if (mode.kind == WrapMode::Kind::Auto) {
        out += auto_layout(text, mode, variant);
        return;
    }
    // Lines with no decision to take are copied; the pass takes the rest.
    const size_t spaced = spaced_prefix(text);
    append_spaced(out, text.substr(0, spaced));
    if (spaced == text.size()) return;
    PassBuffer buffer(std::move(out), text.substr(spaced), true);
    out = single_pass(buffer, mode.kind == WrapMode::Kind::Preserve, variant);
}

void lay_out_in_place(std::string& text, size_t from, WrapMode mode, LayoutVariant variant) {
    // Laid out through a copy from `at` (a line start, or with `indent` the
    // soft break at `at` of a line that continues at that indent).
    auto through_copy = [&](size_t at, bool soft, uint64_t indent) {
        std::string laid;
        size_t rest = at;
        if (soft) {
            // The rest of the current line: its spaces and soft breaks.
            laid += '\n';
            append_spaces(laid, indent);
            size_t nl = text.find('\n', at + 1);
            if (nl == std::string::npos) nl = text.size();
            for (size_t k = at + 1; k < nl; ++k) {
                if (text[k] == MARK_SOFT_BREAK) {
                    laid += '\n';
                    append_spaces(laid, indent);
                } else {
                    laid += text[k] == MARK_SPACE ? ' ' : text[k];
                }
            }
            rest = nl;
        }
        append_marked_lines(laid, std::string_view(text).substr(rest), mode, variant);
        text.resize(at);
        text += laid;
    };
    if (mode.kind == WrapMode::Kind::Auto || variant == LayoutVariant::GroupDepth) {
        through_copy(from, false, 0);
        return;
    }
    const bool preserve = mode.kind == WrapMode::Kind::Preserve;
    char* const p = text.data();
    const size_t n = text.size();
    // The continuation indent of the current line, measured on its unread
    // bytes as the single pass does (a space turned from a marker is none).
    uint64_t indent = 0;
    auto start_line = [&](size_t i) {
        if (!preserve) return;
        uint64_t own = 0;
        while (i + own < n && p[i + own] == ' ') ++own;
        uint64_t fixed = own;
        if (variant == LayoutVariant::ListMarker)
            fixed = saturating_add(own, list_marker_width(std::string_view(p + i + own, n - i - own)));
        indent = std::min(fixed, kMaxContinuationIndent);
    };
    start_line(from);
    size_t i = from;
    for (;;) {
#if defined(__SSE2__)
        // Sixteen bytes at a time: the spaces turned up to the first other
        // byte below 0x0B (the bytes after it are not read yet: a line's
        // indent is measured on them).
        const __m128i space = _mm_set1_epi8(' '), ten = _mm_set1_epi8(10), zero = _mm_setzero_si128();
        while (i + 16 <= n) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i z = _mm_cmpeq_epi8(x, zero);
            const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(z));
            const unsigned special =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, ten), x))) & ~zeros;
            if (!special) {
                if (zeros) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_or_si128(x, _mm_and_si128(z, space)));
                i += 16;
                continue;
            }
            const unsigned k = static_cast<unsigned>(__builtin_ctz(special));
            for (unsigned before = zeros & ((1u << k) - 1); before; before &= before - 1)
                p[i + static_cast<unsigned>(__builtin_ctz(before))] = ' ';
            i += k;
            break;
        }
#endif
        while (i < n && static_cast<unsigned char>(p[i]) > 10) ++i;
        if (i >= n) break;
        const char c = p[i];
        if (c == MARK_SPACE) {
            p[i] = ' ';
        } else if (c == '\n') {
            start_line(i + 1);
        } else if (c == MARK_SOFT_BREAK) {
            if (!preserve) {
                p[i] = ' ';
            } else if (indent == 0) {
                p[i] = '\n';
            } else {
                through_copy(i, true, indent);
                return;
            }
        }
        // Any other byte below 0x0B stays as it is.
        ++i;
    }
}

std::string wrap_marked_lines(std::string&& text, WrapMode mode, LayoutVariant variant) {
    if (mode.kind == WrapMode::Kind::Auto) return auto_layout(text, mode, variant);
    PassBuffer buffer(std::move(text));
    return single_pass(buffer, mode.kind == WrapMode::Kind::Preserve, variant);
}

unsigned display_width(char32_t c) {
    if (c <= 2 || c == 0x200B || c == 0x200D || c == 0xFE0F) return 0;
    if (c < 0x1100) return 1;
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

void append_unmarked(std::string& out, std::string_view text) {
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Eight bytes at a time while none of them is a marker (below 4).
        while (i + 8 <= text.size()) {
            uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            if (((w - 0x0404040404040404ull) & ~w & 0x8080808080808080ull) != 0) break;
            i += 8;
        }
        if (i >= text.size()) break;
        if (static_cast<unsigned char>(text[i]) > 3) continue;
        out.append(text.data() + run, i - run);
        out += kReplacement;
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

std::string one_line(std::string_view text) {
    std::string s;
    append_unmarked(s, text);
    for (char& c : s) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return s;
}

std::string_view lone_returns_as_line_feeds(std::string_view text, std::string& scratch) {
    size_t at = text.find('\r');
    while (at != std::string_view::npos && at + 1 < text.size() && text[at + 1] == '\n') at = text.find('\r', at + 2);
    if (at == std::string_view::npos) return text;
    scratch.assign(text);
    for (; at < scratch.size(); ++at)
        if (scratch[at] == '\r' && (at + 1 == scratch.size() || scratch[at + 1] != '\n')) scratch[at] = '\n';
    return scratch;
}

std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

uint64_t char_count(std::string_view text) {
    uint64_t n = 0;
    for (char c : text) n += !is_continuation(c);
    return n;
}

namespace {
// Start of the last character of text[0, end).
size_t last_char_start(std::string_view text, size_t end) {
    size_t i = end - 1;
    while (i > 0 && is_continuation(text[i])) --i;
    return i;
}
bool white_at(std::string_view text, size_t i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return b == ' ' || (b >= 0x09 && b <= 0x0D);
    if (!unicode::is_valid_utf8(text.substr(i, b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2))) return false;
    size_t j = i;
    return unicode::is_white_space(unicode::decode_utf8(text, j));
}
}  // namespace

std::string_view trailing_trimmed(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        const size_t i = last_char_start(text, end);
        if (!white_at(text, i)) break;
        end = i;
    }
    return text.substr(0, end);
}

void trim_trailing_white_space(std::string& text) { text.resize(trailing_trimmed(text).size()); }

std::string_view trim_white_space(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        const size_t i = last_char_start(text, end);
        if (!white_at(text, i)) break;
        end = i;
    }
    size_t start = 0;
    while (start < end && white_at(text, start)) {
        ++start;
        while (start < end && is_continuation(text[start])) ++start;
    }
    return text.substr(start, end - start);
}

namespace {

// What flat text takes in: every block and inline list a reader sees, but
// not captions (a figure's or table's), citation affixes or notes.
constexpr Containers kFlatTextContainers =
    kEveryContainer - Containers{Container::TableShortCaption, Container::TableCaption, Container::FigureShortCaption,
                                 Container::FigureCaption, Container::CitationAffixes, Container::Note};

struct FlatText {
    std::string& out;
    std::vector<std::pair<size_t, const Note*>>* notes = nullptr;

    void space() {
        if (!out.empty() && out.back() != ' ') out += ' ';
    }
    void enter_block(const Block& b) {
        space();
        if (const auto* c = b.get_if<CodeBlock>()) out += c->text;
    }
    void enter_inline(const Inline& in) {
        in.visit([&](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, Str> || std::is_same_v<X, Code> || std::is_same_v<X, Math>)
                out += x.text;
            else if constexpr (std::is_same_v<X, Space> || std::is_same_v<X, SoftBreak> || std::is_same_v<X, LineBreak>)
                space();
            else if constexpr (std::is_same_v<X, Note>) {
                if (notes) notes->emplace_back(out.size(), &x);
            }
        });
    }
};

}  // namespace

void append_flat_text(std::string& out, std::span<const Block> blocks, std::span<const Inline> inlines) {
    FlatText v{out};
    walk_tree(blocks, kFlatTextContainers, v);
    walk_tree(inlines, kFlatTextContainers, v);
}

void append_flat_text(std::string& out, std::span<const Block> blocks,
                      std::vector<std::pair<size_t, const Note*>>& notes) {
    FlatText v{out, &notes};
    walk_tree(blocks, kFlatTextContainers, v);
}

void append_inline_text(std::string& out, std::span<const Inline> inlines) {
    walk_tree(inlines, kFlatTextContainers, EnterHooks{[](const Block&) {}, [&](const Inline& in) {
                  in.visit([&](const auto& x) {
                      using X = std::decay_t<decltype(x)>;
                      if constexpr (std::is_same_v<X, Str> || std::is_same_v<X, Code> || std::is_same_v<X, Math>)
                          out += x.text;
                      else if constexpr (std::is_same_v<X, Space> || std::is_same_v<X, SoftBreak> ||
                                         std::is_same_v<X, LineBreak>)
                          out += ' ';
                  });
              }});
}

std::string inline_text(std::span<const Inline> inlines) {
    std::string s;
    append_inline_text(s, inlines);
    return s;
}

bool is_white_space_text(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace quillery::ast
