// The LaTeX writer: inlines, escaping, links, images and footnotes.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "ast/html_tags.hpp"
#include "ast/run_writer.hpp"
#include "ast/url.hpp"
#include "ast/walk.hpp"
#include "highlight/highlight.hpp"
#include "latex/latex.hpp"
#include "latex/writer.hpp"
#include "unicode/unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillery::latex {
namespace detail {
namespace {

// How far ahead of the inline being written its list is prefetched, in
// bytes: about as many nodes as are written while memory answers.
constexpr uintptr_t kPrefetchAhead = 2048;

// Characters TeX refuses in its input (C0 controls other than tab, line feed
// and carriage return, and DEL), and the layout's markers.
constexpr bool is_refused(char32_t c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; }

bool is_ascii_letter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The next character from text[i] that is written: the ones TeX refuses are
// dropped, so the one after them follows what came before.
char32_t next_char(std::string_view text, size_t i) {
    while (i < text.size()) {
        const char32_t c = unicode::decode_utf8(text, i);
        if (!is_refused(c)) return c;
    }
    return 0;
}

// A line of code for \VERB or the Highlighting environment: no line breaks
// (a \VERB argument cannot hold one) and nothing TeX refuses.
std::string code_line(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char ch : text) {
        if (ch == '\n' || ch == '\r') s += ' ';
        else if (!is_refused(static_cast<unsigned char>(ch))) s += ch;
    }
    return s;
}

void append_tokens_verb(std::string& out, const std::string& tokens) {
    // A "|" would end \VERB|...| early.
    for (char ch : tokens) {
        if (ch == '|') out += "\\VerbBar{}";
        else out += ch;
    }
}

}  // namespace

namespace {

// Appending to a string, or through the run writer, alike.
struct StringOut {
    std::string& s;
    void put(char c) { s += c; }
    void put(std::string_view t) { s.append(t); }
};
struct RunOut {
    ast::RunWriter& w;
    void put(char c) { w.put(c); }
    void put(std::string_view t) { w.put(t); }
};

// Writes `c` escaped; `next` (the character after it) matters only for
// "-". Returns whether what was written ends in a control word.
template <class Out>
bool escape_latex_char(char32_t c, char32_t next, bool ligatures, Out& out) {
    switch (c) {
        case '#': case '$': case '%': case '&': case '_': case '{': case '}':
            out.put('\\');
            out.put(static_cast<char>(c));
            return false;
        case '\'': out.put("\\textquotesingle"); return true;
        case '-':
            out.put('-');
            if (next == '-') out.put("\\/");
            return false;
        case '<': out.put("\\textless"); return true;
        case '>': out.put("\\textgreater"); return true;
        case '[': out.put("{[}"); return false;
        case ']': out.put("{]}"); return false;
        case '\\': out.put("\\textbackslash"); return true;
        case '^': out.put("\\^{}"); return false;
        case '|': out.put("\\textbar"); return true;
        case '~': out.put("\\textasciitilde"); return true;
        case '\n': case '\r':
            // A blank line would end the paragraph inside a macro argument.
            out.put(' ');
            return false;
        case 0xA0: out.put('~'); return false;
        case 0xAD: out.put("\\-"); return false;
        case 0x200B: out.put("\\hspace{0pt}"); return false;
        case 0x202F: out.put("\\,"); return false;
        default: break;
    }
    if (ligatures) {
        switch (c) {
            case 0x2013: out.put("--"); return false;
            case 0x2014: out.put("---"); return false;
            case 0x2018: out.put('`'); return false;
            case 0x2019: out.put('\''); return false;
            case 0x201C: out.put("``"); return false;
            case 0x201D: out.put("''"); return false;
            case 0x2026: out.put("\\ldots"); return true;
            default: break;
        }
    }
    if (is_refused(c)) return false;
    std::string encoded;
    unicode::append_utf8(encoded, c);
    out.put(std::string_view(encoded));
    return false;
}

}  // namespace



namespace {
// Bytes copied as they are by the escaping: ASCII that is neither special to
// TeX nor refused, and every byte of a multi-byte character except the lead
// bytes of the few characters the escape table names (U+00A0, U+00AD and
// those from U+2013).
constexpr std::array<bool, 256> make_plain_bytes() {
    std::array<bool, 256> t{};
    for (int b = 0x20; b < 0x7F; ++b) t[b] = true;
    for (char c : std::string_view("#$%&_{}'-<>[]\\^|~")) t[static_cast<unsigned char>(c)] = false;
    for (int b = 0x80; b < 0x100; ++b) t[b] = true;
    t[0xC2] = t[0xE2] = false;
    return t;
}
constexpr auto kPlainBytes = make_plain_bytes();
// The same inside \\texttt, where a space and a backquote are written
// differently too.
constexpr std::array<bool, 256> make_code_plain_bytes() {
    std::array<bool, 256> t = make_plain_bytes();
    t[' '] = t['`'] = false;
    return t;
}
constexpr auto kCodePlainBytes = make_code_plain_bytes();
// The bytes of a word the inline writer stores whole: the plain bytes but
// the space, so that such a word ends in a byte above 0x20.
constexpr std::array<bool, 256> make_word_bytes() {
    std::array<bool, 256> t = make_plain_bytes();
    t[' '] = false;
    return t;
}
constexpr auto kWordBytes = make_word_bytes();

#if defined(__SSE2__)
// The bytes of `x` that kPlainBytes does not pass, as movemask bits, found
// by ranges: with y = x | 0x20, "#$%&'" is y in [0x23, 0x27], "[\\]^_"
// and "{|}~" and DEL are y above 0x7A (signed), "-" is y == 0x2D, "<>" is
// (y | 2) == 0x3E, the lead bytes 0xC2 and 0xE2 are y == 0xE2; the other
// bytes these tests catch are control characters, caught anyway. With
// `Space` the space is caught too (kWordBytes).
template <bool Space = false>
inline unsigned special_bits(__m128i x) {
    const __m128i y = _mm_or_si128(x, _mm_set1_epi8(0x20));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(Space ? 0x20 : 0x1F)), x);
    const __m128i from_hash = _mm_sub_epi8(y, _mm_set1_epi8(0x23));
    const __m128i hash_to_quote = _mm_cmpeq_epi8(_mm_min_epu8(from_hash, _mm_set1_epi8(4)), from_hash);
    const __m128i brackets_braces = _mm_cmpgt_epi8(y, _mm_set1_epi8(0x7A));
    const __m128i dash = _mm_cmpeq_epi8(y, _mm_set1_epi8(0x2D));
    const __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(y, _mm_set1_epi8(2)), _mm_set1_epi8(0x3E));
    const __m128i leads = _mm_cmpeq_epi8(y, _mm_set1_epi8(static_cast<char>(0xE2)));
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(control, hash_to_quote), _mm_or_si128(brackets_braces, dash)),
                                     _mm_or_si128(angles, leads));
    return static_cast<unsigned>(_mm_movemask_epi8(any));
}
#endif

// The end of the run of bytes from `i` that append_escaped copies as they
// are (with `Space`, the run of kWordBytes): sixteen bytes at a time, the
// last few in one overlapping read.
template <bool Space = false>
size_t plain_run_end(std::string_view text, size_t i) {
    const size_t n = text.size();
#if defined(__SSE2__)
    if (n >= 16) {
        for (; i + 16 <= n; i += 16) {
            const unsigned bits =
                special_bits<Space>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)));
            if (bits) return i + static_cast<size_t>(__builtin_ctz(bits));
        }
        if (i == n) return n;
        const unsigned bits =
            special_bits<Space>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + n - 16))) >> (i - (n - 16));
        return bits ? i + static_cast<size_t>(__builtin_ctz(bits)) : n;
    }
#endif
    const auto& plain = Space ? kWordBytes : kPlainBytes;
    while (i < n && plain[static_cast<unsigned char>(text[i])]) ++i;
    return i;
}

#if defined(__SSE2__)
// Short texts (at most sixteen bytes, loaded whole) escaped by table: each
// byte has an entry holding what it is written as, followed by what ends it
// (a control word's space or "{}", the "\/" between two dashes), so that a
// word with an escape or two costs no branch per byte: such words are
// common enough (an apostrophe, a dash) that a branch per byte would
// mispredict on them.
//
// Entry (follower << 8 | byte) is the byte's entry for one follower:
// nothing, a space, "{}" or "\/". Code has no use for a space after a
// control word, so row 1 holds code's space and row 2 its backquote. The
// characters of more than one byte with a replacement (their lead bytes,
// 0xC2 and 0xE2, are rare) take the entries after row 3, and their other
// bytes the empty one.
enum PieceIndex : uint16_t {
    kEmptyPiece = 4 * 256,
    kNoBreakSpace,     // U+00A0
    kSoftHyphen,       // U+00AD
    kZeroWidthSpace,   // U+200B
    kNarrowNoBreak,    // U+202F
    kEnDash,           // U+2013, and the ligature forms to U+2026
    kEmDash,           // U+2014
    kLeftSingle,       // U+2018
    kRightSingle,      // U+2019
    kLeftDouble,       // U+201C
    kRightDouble,      // U+201D
    kEllipsis,         // U+2026, then with each follower of a control word
    kPieceCount = kEllipsis + 3
};

struct PieceTable {
    struct alignas(16) Piece {
        char text[32];
    };
    Piece piece[kPieceCount];
    uint8_t size[kPieceCount];
};

constexpr PieceTable make_piece_table() {
    PieceTable t{};
    auto set = [&t](unsigned i, std::string_view text, std::string_view after = {}) {
        size_t k = 0;
        for (const char c : text) t.piece[i].text[k++] = c;
        for (const char c : after) t.piece[i].text[k++] = c;
        t.size[i] = static_cast<uint8_t>(k);
    };
    // What escape_latex_char writes for each byte taken as a character.
    for (unsigned b = 0; b < 256; ++b) {
        t.piece[b].text[0] = static_cast<char>(b);
        t.size[b] = is_refused(b) ? 0 : 1;
    }
    for (const char c : std::string_view("#$%&_{}")) {
        const char text[2] = {'\\', c};
        set(static_cast<unsigned char>(c), std::string_view(text, 2));
    }
    set('[', "{[}");
    set(']', "{]}");
    set('^', "\\^{}");
    set('\n', " ");
    set('\r', " ");
    constexpr std::pair<char, std::string_view> control_words[] = {
        {'\'', "\\textquotesingle"}, {'<', "\\textless"}, {'>', "\\textgreater"}, {'\\', "\\textbackslash"},
        {'|', "\\textbar"},          {'~', "\\textasciitilde"}};
    for (const auto& [c, word] : control_words) {
        const unsigned b = static_cast<unsigned char>(c);
        set(b, word);
        set(256 + b, word, " ");
        set(512 + b, word, "{}");
    }
    set(3 * 256 + '-', "-", "\\/");
    set(256 + ' ', "\\ ");
    set(512 + '`', "\\textasciigrave", "{}");
    set(kNoBreakSpace, "~");
    set(kSoftHyphen, "\\-");
    set(kZeroWidthSpace, "\\hspace{0pt}");
    set(kNarrowNoBreak, "\\,");
    set(kEnDash, "--");
    set(kEmDash, "---");
    set(kLeftSingle, "`");
    set(kRightSingle, "'");
    set(kLeftDouble, "``");
    set(kRightDouble, "''");
    set(kEllipsis, "\\ldots");
    set(kEllipsis + 1, "\\ldots", " ");
    set(kEllipsis + 2, "\\ldots", "{}");
    return t;
}
constexpr PieceTable kPieces = make_piece_table();
// The longest entry.
constexpr size_t kLongestPiece = 18;

// Sliding windows: sixteen bytes from kWindow + 16 - n hold 0xFF in the
// first n (kWindow) or in byte n - 1 alone (kLastOf).
alignas(16) constexpr unsigned char kWindow[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
alignas(16) constexpr unsigned char kLastOf[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};

[[gnu::always_inline]] inline __m128i load16(const void* s) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}
[[gnu::always_inline]] inline __m128i bytes_eq(__m128i x, unsigned char c) {
    return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(c)));
}
// Bytes in [lo, lo + count): x - lo + 0x80, wrapping, is below
// 0x80 + count as a signed byte exactly then.
[[gnu::always_inline]] inline __m128i bytes_from(__m128i x, unsigned char lo, unsigned char count) {
    const __m128i d = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
    return _mm_cmplt_epi8(d, _mm_set1_epi8(static_cast<char>(0x80 + count)));
}

// Bit i set where byte i of `x` is one most words are made of and that a
// word is written with as it is: ASCII letters, digits, "()*+,./:;@`" and
// bytes of characters of more than one byte, but for the lead bytes 0xC2
// and 0xE2. A word of these alone is stored whole; the one branch on it
// mispredicts only on the few words with escapes.
[[gnu::always_inline]] inline unsigned common_plain_bits(__m128i x) {
    const __m128i y = _mm_or_si128(x, _mm_set1_epi8(0x20));
    const __m128i letters = bytes_from(y, 0x60, 27);
    const __m128i punctuation = _mm_andnot_si128(bytes_eq(x, '-'), bytes_from(x, 0x28, 20));
    const __m128i high = _mm_andnot_si128(bytes_eq(y, 0xE2), x);  // the sign bit counts
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letters, punctuation), high)));
}

// The room escape_short needs at its output for a text of n bytes: each
// entry is stored as 32 bytes, at most kLongestPiece * n past the start.
constexpr size_t escape_short_room(size_t n) { return kLongestPiece * n + 32; }

// Writes `s` (n bytes, 1 to 16, loaded whole in `x`) escaped as escape_to
// writes it (`Code`: as texttt_to writes it inside its braces) at `p`, which
// has escape_short_room(n) bytes, and returns the end of what it wrote.
// Returns null where the table cannot say what to write: a control word
// before a non-ASCII character (whether that is a letter decides), or a
// lead byte 0xC2 or 0xE2 that does not start a whole character.
template <bool Code>
[[gnu::noinline]] char* escape_short(const char* s, __m128i x, size_t n, char* p) {
    {
        // A character TeX refuses is dropped, and what follows a control
        // word or a dash is the character after it: the byte loop decides.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
        const __m128i allowed = _mm_or_si128(_mm_or_si128(bytes_eq(x, '\t'), bytes_eq(x, '\n')), bytes_eq(x, '\r'));
        const __m128i refused = _mm_or_si128(_mm_andnot_si128(allowed, control), bytes_eq(x, 0x7F));
        if (static_cast<unsigned>(_mm_movemask_epi8(refused)) & ((1u << n) - 1)) return nullptr;
    }
    x = _mm_and_si128(x, load16(kWindow + 16 - n));  // bytes past the text are NUL, an empty entry
    const __m128i next = _mm_srli_si128(x, 1);
    const __m128i y = _mm_or_si128(x, _mm_set1_epi8(0x20));
    // The bytes whose piece is a control word: ' < > \ | ~ (y folds \ onto |).
    __m128i control = _mm_or_si128(_mm_or_si128(bytes_eq(x, '\''), bytes_eq(y, '|')),
                                   _mm_or_si128(bytes_eq(x, '~'), bytes_eq(_mm_or_si128(x, _mm_set1_epi8(2)), '>')));
    const __m128i dash = bytes_eq(x, '-');
    const __m128i dashes = _mm_and_si128(dash, _mm_srli_si128(dash, 1));
    // Bit 0 of the follower: a space or "\/"; bit 1: "{}" or "\/".
    __m128i follow0, follow1;
    if constexpr (Code) {
        // After a control word "{}" always; a space and a backquote have
        // code's own entries.
        follow0 = bytes_eq(x, ' ');
        follow1 = _mm_or_si128(control, bytes_eq(x, '`'));
    } else {
        // A space before a letter, "{}" before white space and at the end;
        // before a non-ASCII character it depends on the character.
        if (_mm_movemask_epi8(_mm_and_si128(control, next))) return nullptr;
        const __m128i next_y = _mm_srli_si128(y, 1);
        const __m128i next_white = _mm_or_si128(_mm_or_si128(bytes_eq(next, ' '), bytes_eq(next, '\t')),
                                                _mm_or_si128(bytes_eq(next, '\n'), bytes_eq(next, '\r')));
        follow0 = _mm_and_si128(control, bytes_from(next_y, 'a', 26));
        follow1 = _mm_and_si128(control, _mm_or_si128(next_white, load16(kLastOf + 16 - n)));
    }
    const __m128i follower = _mm_or_si128(_mm_and_si128(_mm_or_si128(follow0, dashes), _mm_set1_epi8(1)),
                                          _mm_and_si128(_mm_or_si128(follow1, dashes), _mm_set1_epi8(2)));
    alignas(16) uint16_t index[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_unpacklo_epi8(x, follower));
    _mm_store_si128(reinterpret_cast<__m128i*>(index + 8), _mm_unpackhi_epi8(x, follower));

    if (unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(bytes_eq(y, 0xE2)))) {
        // Continuation bytes, 0x80 to 0xBF: below -64 as signed bytes.
        const unsigned cont = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(x, _mm_set1_epi8(-64))));
        const auto* u = reinterpret_cast<const unsigned char*>(s);
        do {
            const unsigned i = static_cast<unsigned>(__builtin_ctz(leads));
            leads &= leads - 1;
            uint16_t piece = 0;
            if (u[i] == 0xC2) {
                if (!(cont >> (i + 1) & 1)) return nullptr;
                piece = u[i + 1] == 0xA0 ? kNoBreakSpace : u[i + 1] == 0xAD ? kSoftHyphen : 0;
                if (piece) index[i + 1] = kEmptyPiece;
            } else {
                if ((cont >> (i + 1) & 3) != 3) return nullptr;
                if (u[i + 1] != 0x80) continue;
                switch (u[i + 2]) {
                    case 0x8B: piece = kZeroWidthSpace; break;
                    case 0xAF: piece = kNarrowNoBreak; break;
                    default: break;
                }
                if constexpr (!Code) {
                    switch (u[i + 2]) {
                        case 0x93: piece = kEnDash; break;
                        case 0x94: piece = kEmDash; break;
                        case 0x98: piece = kLeftSingle; break;
                        case 0x99: piece = kRightSingle; break;
                        case 0x9C: piece = kLeftDouble; break;
                        case 0x9D: piece = kRightDouble; break;
                        case 0xA6: {
                            // A control word, and the character at i + 3
                            // says what follows it.
                            piece = kEllipsis + 2;
                            if (i + 3 < n) {
                                const unsigned char c = u[i + 3];
                                if (c >= 0x80) return nullptr;
                                if (static_cast<unsigned char>((c | 0x20) - 'a') < 26) piece = kEllipsis + 1;
                                else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') piece = kEllipsis;
                            }
                            break;
                        }
                        default: break;
                    }
                }
                if (piece) index[i + 1] = index[i + 2] = kEmptyPiece;
            }
            if (piece) index[i] = piece;
        } while (leads);
    }

    // Four entries a step: the entries past the text are empty.
    for (unsigned i = 0; i < n; i += 4) {
        for (unsigned k = i; k < i + 4; ++k) {
            const PieceTable::Piece& piece = kPieces.piece[index[k]];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_load_si128(reinterpret_cast<const __m128i*>(piece.text)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(piece.text + 16)));
            p += kPieces.size[index[k]];
        }
    }
    return p;
}
#endif

// A word appended through the run writer when it needs no escaping and
// holds no space (false, and nothing written, when it does). Short words
// pass only when made of common_plain_bits; the exact test of the others
// is escape_short's.
[[gnu::always_inline]] inline bool put_plain_word(const ast::CompactString& text, size_t n, ast::RunWriter& w) {
#if defined(__SSE2__)
    if (n <= 16 && ast::sixteen_readable(text)) {
        const __m128i chunk = load16(text.data());
        const unsigned low = (1u << n) - 1;
        if (__builtin_expect((common_plain_bits(chunk) & low) != low, 0)) return false;
        w.put16(chunk, n);
        return true;
    }
#endif
    if (plain_run_end<true>(text, 0) != n) return false;
    w.put(std::string_view(text.data(), n));
    return true;
}

}  // namespace

bool needs_no_escaping(std::string_view text) { return plain_run_end(text, 0) == text.size(); }

bool needs_no_escaping(const ast::CompactString& text) {
#if defined(__SSE2__)
    // A short word is tested whole.
    const size_t n = text.size();
    if (n <= 16 && ast::sixteen_readable(text)) return !(special_bits(load16(text.data())) & ((1u << n) - 1));
#endif
    return needs_no_escaping(std::string_view(text));
}

namespace {
// The character at text[i], i advanced past it; most are ASCII.
char32_t take_char(std::string_view text, size_t& i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    return unicode::decode_utf8(text, i);
}

template <class Out>
void escape_to(Out& out, std::string_view text) {
    bool control_word = false;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (!control_word) {
            const size_t run = i;
            i = plain_run_end(text, i);
            if (i != run) out.put(text.substr(run, i - run));
            if (i >= n) break;
        }
        const char32_t c = take_char(text, i);
        // Dropped, and a control word before it is ended by what follows.
        if (is_refused(c)) continue;
        if (control_word) {
            if (is_ascii_letter(c) || (c >= 0xAA && unicode::is_alphabetic(c))) out.put(' ');
            else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') out.put("{}");
        }
        control_word = escape_latex_char(c, c == '-' ? next_char(text, i) : 0, true, out);
    }
    if (control_word) out.put("{}");
}

// Inline code as \texttt: a space and a backquote are written as TeX
// would not collapse or curl them, and no ligature forms.
template <class Out>
void texttt_to(Out& out, std::string_view text) {
    out.put("\\texttt{");
    size_t i = 0;
    while (i < text.size()) {
        // Runs that need no escaping are copied as they are.
        const size_t run = i;
        while (i < text.size() && kCodePlainBytes[static_cast<unsigned char>(text[i])]) ++i;
        if (i != run) out.put(text.substr(run, i - run));
        if (i >= text.size()) break;
        const char32_t ch = take_char(text, i);
        if (ch == ' ') out.put("\\ ");
        else if (ch == '`') out.put("\\textasciigrave{}");
        else if (escape_latex_char(ch, ch == '-' ? next_char(text, i) : 0, false, out)) out.put("{}");
    }
    out.put('}');
}
}  // namespace

void append_code_escaped(std::string& out, std::string_view text) {
    StringOut o{out};
    size_t i = 0;
    while (i < text.size()) {
        const size_t run = i;
        while (i < text.size() && kCodePlainBytes[static_cast<unsigned char>(text[i])]) ++i;
        if (i != run) out.append(text, run, i - run);
        if (i >= text.size()) break;
        const char32_t ch = take_char(text, i);
        if (ch == ' ') out += '~';
        else if (ch == '`') out += "\\textasciigrave{}";
        else if (escape_latex_char(ch, ch == '-' ? next_char(text, i) : 0, false, o)) out += "{}";
    }
}

void brace_option(std::string& out, size_t from) {
    // Brackets and braces are ASCII: the bytes of other characters never
    // match. A backslash takes the byte after it along (\\{, \\[ and the
    // like are no group and no bracket).
    const std::string_view text = std::string_view(out).substr(from);
    size_t depth = 0;
    bool bracket = false;
    for (size_t i = text.find_first_of("\\{}[]"); i != std::string_view::npos && !bracket;
         i = text.find_first_of("\\{}[]", i + 1)) {
        switch (text[i]) {
            case '\\': ++i; break;
            case '{': ++depth; break;
            case '}': depth -= depth > 0; break;
            default: bracket = depth == 0; break;
        }
    }
    if (!bracket) return;
    out.insert(from, 1, '{');
    out += '}';
}

void append_escaped(std::string& out, std::string_view text) {
    StringOut o{out};
    escape_to(o, text);
}

std::string escape_latex_url(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        switch (ch) {
            // A backslash would start a control sequence inside \href, and
            // a brace would stay in the link's target with its backslash.
            case ' ': case '"': case '<': case '>': case '^': case '`': case '|': case '\\': case '{': case '}':
                out += "\\%";
                out += hex[b >> 4];
                out += hex[b & 15];
                break;
            case '#': case '%':
                out += '\\';
                out += ch;
                break;
            default:
                if (!is_refused(b)) out += ch;
        }
    }
    return out;
}

namespace {
// Eight bytes at a time: whether any byte is one TeX refuses (below 0x20
// but tab, line feed and carriage return, or 0x7F). Exact, so a false
// answer lets the whole text through as it is.
bool any_refused(std::string_view text) {
    constexpr uint64_t ones = ~uint64_t{0} / 255, low7 = ones * 0x7F, high = ones * 0x80;
    auto equal = [](uint64_t x, unsigned char c) {
        const uint64_t y = x ^ (ones * c);
        return ~(((y & low7) + low7) | y | low7);
    };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(0x1F), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r'), del = _mm_set1_epi8(0x7F);
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, top), x);
        const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, tab), _mm_cmpeq_epi8(x, lf)),
                                             _mm_cmpeq_epi8(x, cr));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(allowed, control), _mm_cmpeq_epi8(x, del)))) return true;
    }
#endif
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t x;
        std::memcpy(&x, text.data() + i, 8);
        const uint64_t below_20 = ~(((x & low7) + ones * 0x60) | x) & high;
        const uint64_t allowed = equal(x, '\t') | equal(x, '\n') | equal(x, '\r');
        if ((below_20 & ~allowed) | equal(x, 0x7F)) return true;
    }
    for (; i < text.size(); ++i) {
        if (is_refused(static_cast<unsigned char>(text[i]))) return true;
    }
    return false;
}
}  // namespace

void append_tex_safe(std::string& out, std::string_view text) {
    if (!any_refused(text)) {
        out += text;
        return;
    }
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (!is_refused(b)) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

namespace {
// The inline lists an argument's rendering writes in it: not notes (their
// own texts) or citation affixes (not written). An image's description is
// an option, never typeset, but its notes are written after the image.
constexpr ast::Containers kArgumentInlines =
    ast::kEveryContainer - ast::kBlockBlocks - ast::kBlockInlines -
    ast::Containers{ast::Container::Note, ast::Container::CitationAffixes};

bool holds_note(std::span<const ast::Inline> inlines) {
    struct Search {
        bool found = false;
        bool done() const { return found; }
        void enter_inline(const ast::Inline& in) { found = in.is<ast::Note>(); }
    } search;
    ast::walk_tree(inlines, kArgumentInlines, search);
    return search.found;
}

// Whether a note's text can stand in a macro's argument: one paragraph,
// holding no note (whose text would follow it there).
bool note_fits_argument(const ast::Note& n) {
    const ast::Blocks& blocks = n.content.get();
    if (blocks.size() != 1) return blocks.empty();
    const ast::Inlines* in = nullptr;
    if (const auto* p = blocks.front().get_if<ast::Plain>()) in = &p->content;
    else if (const auto* q = blocks.front().get_if<ast::Para>()) in = &q->content;
    return in && !holds_note(*in);
}
}  // namespace

LatexWriter::ArgumentNotes::ArgumentNotes(LatexWriter& w, std::span<const ast::Inline> content, bool box) : w_(w) {
    // Inside a note, notes are marks already; a caption's notes follow it.
    if (w.in_argument_ > 0 || w.in_note_ || w.drop_notes_ || w.argument_notes_) return;
    // A \footnote's text is lost in link text, a superscript or a
    // subscript (each a box), and in a term's label.
    struct Search {
        int boxes;
        bool found = false;
        static bool boxing(const ast::Inline& in) {
            const ast::InlineKind k = in.kind();
            return k == ast::InlineKind::Link || k == ast::InlineKind::Superscript || k == ast::InlineKind::Subscript;
        }
        bool done() const { return found; }
        void enter_inline(const ast::Inline& in) {
            if (const auto* n = in.get_if<ast::Note>()) found = boxes > 0 || !note_fits_argument(*n);
            else boxes += boxing(in);
        }
        void leave_inline(const ast::Inline& in) { boxes -= boxing(in); }
    } search{box ? 1 : 0};
    ast::walk_tree(content, kArgumentInlines, search);
    if (!search.found) return;
    w.argument_notes_ = &notes_;
    active_ = true;
}

void LatexWriter::ArgumentNotes::finish(std::string& out, bool lines) {
    if (!active_) return;
    w_.argument_notes_ = nullptr;
    active_ = false;
    if (!notes_.empty()) w_.note_texts(std::move(notes_), lines, out);
}

bool has_image_or_note(std::span<const ast::Inline> inlines, bool notes) {
    struct Search {
        bool notes;
        bool found = false;
        bool done() const { return found; }
        void enter_inline(const ast::Inline& in) { found = in.is<ast::Image>() || (notes && in.is<ast::Note>()); }
    } search{notes};
    // An image's description and a note's blocks are not looked into: the
    // image or note itself is the answer.
    using C = ast::Container;
    ast::walk_tree(inlines, ast::kEveryContainer - ast::Containers{C::Image, C::Note, C::CitationAffixes}, search);
    return search.found;
}

void LatexWriter::latex_inline(std::span<const ast::Inline> list, std::string& out, bool skip_images_notes) {
    Level level(depth_);
    if (too_deep()) {
        flat({}, list, out);
        return;
    }
    // Words, spaces and the commonest wrappers go through the run writer;
    // the string is whole again around any other piece.
    ast::RunWriter w(out);
    inline_run(list, out, w, skip_images_notes);
    w.finish();
}

void LatexWriter::inline_run(std::span<const ast::Inline> list, std::string& out, ast::RunWriter& shared,
                             bool skip_images_notes) {
    // A writer of its own, whose address never escapes, so that its place
    // stays in registers across the stores of words: `shared` takes its
    // place around the calls that write through a writer.
    ast::RunWriter w(shared);
    // Whether anything was written yet (a line break at the start is
    // written otherwise), and whether the last piece was a space.
    const size_t run_start = w.written();
    bool after_space = false;
    const char word_space = word_space_;  // notes change it only inside themselves
    for (auto it = list.begin(); it != list.end(); ++it) {
        const ast::Inline& in = *it;
        // The nodes ahead, asked for early: a large document's tree is read
        // from memory, and one miss at a time would stall the loop. An
        // address past the list is harmless to prefetch.
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&in) + kPrefetchAhead));
        const ast::InlineKind kind = in.kind();
        // The two commonest pieces first: a word and the space after it.
        if (kind == ast::InlineKind::Str) {
            const auto& text = in.as<ast::Str>().text;
            const size_t n = text.size();
            if (n == 0) continue;
            if (put_plain_word(text, n, w)) {
                // The space after the word, most often next, at once.
                after_space = it + 1 != list.end() && it[1].kind() == ast::InlineKind::Space;
                if (after_space) {
                    w.put_in_slack(word_space);
                    ++it;
                }
                continue;
            }
            const size_t before = w.written();
#if defined(__SSE2__)
            char* end = nullptr;
            if (n <= 16 && ast::sixteen_readable(text)) {
                end = escape_short<false>(text.data(), load16(text.data()), n, w.reserve(escape_short_room(n)));
                if (end) w.advance(end);
            }
            if (!end)
#endif
            {
                shared.follow(w);
                RunOut o{shared};
                escape_to(o, text);
                w.follow(shared);
            }
            if (w.written() != before) after_space = false;
            continue;
        }
        const bool spacing = kind == ast::InlineKind::Space || kind == ast::InlineKind::SoftBreak;
        if (spacing) {
            if (after_space) continue;
            if (kind == ast::InlineKind::Space) {
                const size_t at = w.written();
                w.put(space_after(at ? static_cast<unsigned char>(out.data()[at - 1]) : '\n'));
            } else {
                w.put(MARK_SOFT_BREAK);
                line_marks_ = true;
            }
            after_space = true;
            continue;
        }
        if (skip_images_notes && (kind == ast::InlineKind::Image || kind == ast::InlineKind::Note)) continue;
        if (kind == ast::InlineKind::LineBreak) {
            // In a table cell "\\\\" would end the row.
            w.put(w.written() == run_start ? std::string_view("\\hfill\\break\n")
                  : in_cell_ > 0           ? std::string_view("\\newline\n")
                                           : std::string_view("\\\\\n"));
            after_space = false;
            continue;
        }
        const size_t before = w.written();
        // Content inside a command's braces, one level deeper.
        std::string_view open, close = "}";
        const ast::Inlines* content = nullptr;
        switch (kind) {
            case ast::InlineKind::Emph: open = "\\emph{", content = &in.as<ast::Emph>().content; break;
            case ast::InlineKind::Underline: open = "\\ul{", content = &in.as<ast::Underline>().content; break;
            case ast::InlineKind::Strong: open = "\\textbf{", content = &in.as<ast::Strong>().content; break;
            case ast::InlineKind::Strikeout: open = "\\st{", content = &in.as<ast::Strikeout>().content; break;
            case ast::InlineKind::Superscript:
                open = "\\textsuperscript{", content = &in.as<ast::Superscript>().content;
                break;
            case ast::InlineKind::Subscript:
                open = "\\textsubscript{", content = &in.as<ast::Subscript>().content;
                break;
            case ast::InlineKind::SmallCaps: open = "\\textsc{", content = &in.as<ast::SmallCaps>().content; break;
            case ast::InlineKind::Quoted: {
                const auto& q = in.as<ast::Quoted>();
                const bool single = q.quote_type == ast::QuoteType::SingleQuote;
                open = single ? "`" : "``", close = single ? "'" : "''", content = &q.content;
                break;
            }
            case ast::InlineKind::Cite: open = "", close = "", content = &in.as<ast::Cite>().content; break;
            case ast::InlineKind::Code: {
                const auto& c = in.as<ast::Code>();
                if (!highlight_ || c.attr->classes.empty() || in_argument_ > 0 || no_verbatim_ > 0) {
#if defined(__SSE2__)
                    const size_t n = c.text.size();
                    if (n - 1 < 16 && ast::sixteen_readable(c.text)) {
                        w.put("\\texttt{");
                        char* end =
                            escape_short<true>(c.text.data(), load16(c.text.data()), n, w.reserve(escape_short_room(n)));
                        if (end) {
                            w.advance(end);
                            w.put('}');
                            break;
                        }
                        w.rewind(before);
                    }
#endif
                    shared.follow(w);
                    RunOut o{shared};
                    texttt_to(o, c.text);
                    w.follow(shared);
                    break;
                }
                w.finish();
                code_inline(c, out);
                w.resume();
                break;
            }
            case ast::InlineKind::RawInline:
                w.finish();
                // An empty HTML anchor is no text: the spaces around it
                // are one, as where raw content is dropped.
                if (in.as<ast::RawInline>().format.text == "html" &&
                    raw_anchors(std::span<const ast::Inline>(it, list.end()), out)) {
                    w.resume();
                    continue;
                }
                inline_piece(in, out);
                w.resume();
                break;
            default:
                w.finish();
                inline_piece(in, out);
                w.resume();
                break;
        }
        if (content) {
            // \ul and \st take their argument apart word by word, and
            // cannot take apart another of theirs: inside one, the other
            // (or itself again) is its words alone.
            const int soul = kind == ast::InlineKind::Underline || kind == ast::InlineKind::Strikeout;
            if (soul && in_soul_ > 0) open = close = "";
            // A macro's argument is read before the macro runs: \VERB cannot
            // change how its characters are read there.
            const int argument = soul || (kind != ast::InlineKind::Quoted && kind != ast::InlineKind::Cite);
            std::optional<ArgumentNotes> notes;
            if (argument) {
                notes.emplace(*this, *content,
                              kind == ast::InlineKind::Superscript || kind == ast::InlineKind::Subscript);
            }
            w.put(open);
            in_soul_ += soul;
            in_argument_ += argument;
            Level level(depth_);
            if (too_deep()) {
                w.finish();
                flat({}, *content, out);
                w.resume();
            } else {
                shared.follow(w);
                inline_run(*content, out, shared, false);
                w.follow(shared);
            }
            in_soul_ -= soul;
            in_argument_ -= argument;
            w.put(close);
            if (notes) {
                w.finish();
                notes->finish(out, false);
                w.resume();
            }
        }
        if (w.written() != before) after_space = false;
    }
    shared.follow(w);
}

void LatexWriter::inline_piece(const ast::Inline& in, std::string& out) {
    const ast::InlineKind kind = in.kind();
    // Inside \ul and \st a link, an image or math is one box.
    const bool boxed =
        in_soul_ > 0 && (kind == ast::InlineKind::Math || kind == ast::InlineKind::Link || kind == ast::InlineKind::Image);
    if (boxed) out += "\\mbox{";
    std::vector<const ast::Note*> description_notes;
    switch (kind) {
        case ast::InlineKind::Math: {
            const auto& m = in.as<ast::Math>();
            const bool display = m.math_type == ast::MathType::DisplayMath;
            out += display ? "\\[" : "\\(";
            append_tex_safe(out, m.text);
            out += display ? "\\]" : "\\)";
            break;
        }
        case ast::InlineKind::RawInline: {
            const auto& r = in.as<ast::RawInline>();
            if (r.format.text == "latex" || r.format.text == "tex") append_tex_safe(out, r.text);
            break;
        }
        case ast::InlineKind::Link: link(in.as<ast::Link>(), out); break;
        case ast::InlineKind::Image: image(in.as<ast::Image>(), out, description_notes); break;
        case ast::InlineKind::Note: note(in.as<ast::Note>(), out); break;
        case ast::InlineKind::Span: {
            const auto& s = in.as<ast::Span>();
            label_target(&s, s.attr.identifier, out);
            out += '{';
            latex_inline(s.content, out);
            out += '}';
            break;
        }
        default: break;  // the other kinds are written by inline_run
    }
    if (boxed) out += '}';
    for (const ast::Note* n : description_notes) note(*n, out);
}

std::string LatexWriter::take_label(const void* key, std::string_view id) {
    if (id.empty()) return {};
    std::string name = latex_label_id(id);
    if (labels_.take(name, key) != key) return {};
    return name;
}

bool LatexWriter::label_target(const void* key, std::string_view id, std::string& out) {
    if (drop_notes_ || id.empty()) return false;
    const std::string name = take_label(key, id);
    if (name.empty()) return false;
    std::string& to = head_labels_                                  ? *head_labels_
                      : description_notes_ && description_anchors_ ? *description_anchors_
                                                                     : out;
    to += "\\protect\\phantomsection\\label{";
    to += name;
    to += '}';
    return &to == &out;
}

void LatexWriter::heading_label(const ast::Header& h, std::string& out) {
    const std::string name = take_label(&h, h.attr.identifier);
    if (name.empty()) return;
    out += "\\label{";
    out += name;
    out += '}';
}

bool LatexWriter::raw_anchors(const ast::Block& b, std::string& out) {
    const auto& r = b.as<ast::RawBlock>();
    const std::vector<ast::HtmlAnchorId> ids = ast::html_anchor_ids(r.format.text, r.text);
    bool any = false;
    for (const auto& a : ids) any = label_target(r.text.data() + a.at, a.id, out) || any;
    if (any) out += "%\n";
    return !ids.empty();
}

bool LatexWriter::raw_anchors(std::span<const ast::Inline> inlines, std::string& out) {
    const std::vector<ast::HtmlAnchorId> ids = ast::html_anchor_at(inlines, 0);
    const auto& r = inlines[0].as<ast::RawInline>();
    for (const auto& a : ids) label_target(r.text.data() + a.at, a.id, out);
    return !ids.empty();
}

void LatexWriter::code_inline(const ast::Code& c, std::string& out) {
    const std::string* lang = nullptr;
    for (const auto& cls : c.attr->classes) {
        if (highlight::is_highlight_language(cls)) {
            lang = &cls;
            break;
        }
    }
    const std::string line = code_line(c.text);
    highlight::HighlightTokens tokens;
    if (lang) {
        highlight::HighlightState state;
        tokens = highlight::highlight_line(line, highlight::highlight_language_name(*lang), state);
    } else {
        tokens.push_back({highlight::TokenKind::NormalTok, line});
    }
    out += "\\VERB|";
    append_tokens_verb(out, highlight::latex_tokens(tokens));
    out += '|';
}

void LatexWriter::link(const ast::Link& l, std::string& out) {
    label_target(&l, l.attr.identifier, out);
    const std::string url = escape_latex_url(l.target.url);
    // \url and \nolinkurl show their argument as written, so a brace they
    // would show as its escape: such links take the \href form.
    const bool braces = l.target.url.find_first_of("{}") != std::string::npos;
    const bool internal = l.target.url.size() > 1 && l.target.url[0] == '#';
    const ast::Str* only = l.content.size() == 1 && !braces && !internal ? l.content[0].get_if<ast::Str>() : nullptr;
    if (only && only->text == l.target.url) {
        out += "\\url{" + url + "}";
    } else if (only && l.target.url.size() == 7 + only->text.size() && l.target.url.starts_with("mailto:") &&
               std::string_view(l.target.url).substr(7) == only->text) {
        out += "\\href{" + url + "}{\\nolinkurl{" + escape_latex_url(only->text) + "}}";
    } else {
        ArgumentNotes notes(*this, l.content, true);
        // A link into the document goes to the label its target writes
        // (see label_target): hyperref names no PDF destination after a
        // label, so "\href{\#x}" would land nowhere. A label no element
        // writes leaves the text without a link. "#a%20b" goes to the
        // element "a b", as in a browser, where none is "a%20b" itself.
        if (internal) {
            const std::string_view fragment = std::string_view(l.target.url).substr(1);
            out += "\\hyperref[" + latex_label_id(fragments_.target(fragment)) + "]{";
        } else {
            out += "\\href{" + url + "}{";
        }
        ++in_argument_;
        latex_inline(l.content, out);
        --in_argument_;
        out += '}';
        notes.finish(out, false);
    }
}

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The longest media type a data: URI's name shows, in bytes.
constexpr size_t kMediaTypeShown = 100;

// The name an image of a data: URI goes by: its media type and the size of
// its data, as "data:image/png (1234 bytes)". The URI holds the image
// itself, which pdflatex cannot include; written out, the name would be
// the whole image in base64 (pages of it in the stand-in box, and
// megabytes of text in the output).
std::string data_uri_name(std::string_view url) {
    const std::string_view rest = url.substr(5);
    const size_t comma = rest.find(',');
    const std::string_view header = comma == std::string_view::npos ? rest : rest.substr(0, comma);
    const std::string_view data = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const size_t last = header.rfind(';');
    size_t bytes = 0;
    if (last != std::string_view::npos && ast::equals_ascii_lower(header.substr(last + 1), "base64")) {
        // Six bits a digit, up to the padding; a sum without branches, which
        // the compiler runs many bytes at a time.
        const std::string_view digits_text = data.substr(0, data.find('='));
        size_t digits = 0;
        for (const char ch : digits_text) {
            const unsigned char c = static_cast<unsigned char>(ch);
            digits += static_cast<size_t>((static_cast<unsigned char>((c | 0x20) - 'a') < 26) |
                                          (static_cast<unsigned char>(c - '0') < 10) | (c == '+') | (c == '/'));
        }
        bytes = digits / 4 * 3 + digits % 4 * 3 / 4;
    } else {
        // A byte a character, "%" and two hexadecimal digits one.
        bytes = data.size();
        for (size_t i = 0; i + 2 < data.size(); ++i) {
            if (data[i] == '%' && is_hex_digit(data[i + 1]) && is_hex_digit(data[i + 2])) {
                bytes -= 2;
                i += 2;
            }
        }
    }
    std::string_view type = header.substr(0, header.find(';'));
    bool cut = false;
    if (type.size() > kMediaTypeShown) {
        size_t end = kMediaTypeShown;
        while (end > 0 && (static_cast<unsigned char>(type[end]) & 0xC0) == 0x80) --end;
        type = type.substr(0, end);
        cut = true;
    }
    std::string name = "data:" + escape_latex_url(type);
    if (cut) name += "...";
    name += " (" + std::to_string(bytes) + (bytes == 1 ? " byte)" : " bytes)");
    return name;
}

std::string image_name(std::string_view url) {
    if (url.size() >= 5 && ast::equals_ascii_lower(url.substr(0, 5), "data:")) return data_uri_name(url);
    return escape_latex_url(url);
}

}  // namespace

void LatexWriter::image(const ast::Image& img, std::string& out, std::vector<const ast::Note*>& notes) {
    // The description is an option, never typeset: its notes, at any
    // depth, are written after the image (after the outermost image, for
    // one in a description) as if they stood there.
    std::string alt, anchors;
    std::vector<const ast::Note*>* arguments = std::exchange(argument_notes_, nullptr);
    std::vector<const ast::Note*>* outer = description_notes_;
    if (!outer) {
        description_notes_ = &notes;
        description_anchors_ = &anchors;
    }
    ++in_argument_;
    latex_inline(img.content, alt);
    --in_argument_;
    description_notes_ = outer;
    if (!outer) description_anchors_ = nullptr;
    out += anchors;
    argument_notes_ = arguments;
    // A lone image made a figure: its description is the caption, whose
    // notes stand there.
    if (!outer && !notes.empty() && figure_caption_ && img.content == *figure_caption_) notes.clear();
    for (char& ch : alt) {
        if (ch == MARK_SPACE || ch == MARK_SOFT_BREAK) ch = ' ';
    }
    out += "\\pandocbounded{\\includegraphics[keepaspectratio";
    if (!alt.empty()) out += ",alt={" + alt + "}";
    out += "]{" + image_name(img.target.url) + "}}";
}

void LatexWriter::note(const ast::Note& n, std::string& out) {
    if (drop_notes_) return;
    if (description_notes_) {
        description_notes_->push_back(&n);
        return;
    }
    if (in_note_) {
        // A note inside a note: its mark here, its text after the outer one.
        if (inner_notes_) inner_notes_->push_back(&n);
        out += "\\footnotemark{}";
        return;
    }
    if (argument_notes_) {
        // Its mark, protected in a moving argument, and its text after the
        // argument (a caption's after the float).
        argument_notes_->push_back(&n);
        out += "\\protect\\footnotemark{}";
        return;
    }
    std::vector<const ast::Note*> inner;
    note_text(n, "\\footnote{", out, inner, 0);
    if (!inner.empty()) note_texts(std::move(inner), false, out);
}

void LatexWriter::notes_to_footnotemarks(std::span<const ast::Block> content, std::string& body,
                                         std::vector<const ast::Note*>& inner) {
    in_note_ = true;
    ++no_float_;
    std::vector<const ast::Note*>* caption = std::exchange(argument_notes_, nullptr);
    std::vector<const ast::Note*>* outer = std::exchange(inner_notes_, &inner);
    // A note of one paragraph in a macro's argument is read with it (its
    // code as \texttt); \ul and \st typeset a note's text apart, so their
    // boxes end there.
    const int soul = std::exchange(in_soul_, 0);
    const bool direct = word_space_ == ' ';
    set_direct_spaces(false);
    closing_blocks(content, 0, body);
    set_direct_spaces(direct);
    in_soul_ = soul;
    inner_notes_ = outer;
    argument_notes_ = caption;
    --no_float_;
    in_note_ = false;
}

void LatexWriter::note_text(const ast::Note& n, std::string_view open, std::string& out,
                            std::vector<const ast::Note*>& inner, int64_t jump) {
    out += open;
    out += MARK_GROUP_OPEN;
    line_marks_ = true;
    std::string body;
    // In a table's cell longtable keeps a note's text as an argument until
    // the row ends, read before it is set: code there cannot be verbatim.
    NoVerbatim kept(*this, in_cell_ > 0);
    // A note's text is set across the page, wherever its mark stands.
    const double line = std::exchange(line_width_, kLineWidth);
    notes_to_footnotemarks(n.content.get(), body, inner);
    line_width_ = line;
    if (!inner.empty() && jump != 0) out += "\\addtocounter{footnote}{" + std::to_string(jump) + "}";
    const std::string_view t = ast::trim_white_space(body);
    indent_body_lines(t, false, false, out);
    if (ends_with_verbatim(t) || t.ends_with("\\\\") || t.ends_with("\\hfill\\break")) out += '\n';
    out += MARK_GROUP_CLOSE;
    out += '}';
}

void LatexWriter::note_texts(std::vector<const ast::Note*> notes, bool lines, std::string& out) {
    // Numbers relative to the counter before the first mark: notes[i] has
    // the mark i + 1, since the marks inside a text are numbered after all
    // the marks written before it and join the queue in that order.
    const auto step = [&](int64_t by) {
        if (by == 1) {
            out += "\\stepcounter{footnote}";
        } else if (by != 0) {
            out += "\\addtocounter{footnote}{" + std::to_string(by) + "}";
            if (lines) out += '\n';
        }
    };
    int64_t counter = static_cast<int64_t>(notes.size()), last = counter;
    for (size_t i = 0; i < notes.size(); ++i) {
        const int64_t number = static_cast<int64_t>(i) + 1;
        step(number - counter);
        counter = number;
        std::vector<const ast::Note*> inner;
        note_text(*notes[i], "\\footnotetext{", out, inner, last - number);
        if (lines) out += '\n';
        if (inner.empty()) continue;
        last += static_cast<int64_t>(inner.size());
        counter = last;
        notes.insert(notes.end(), inner.begin(), inner.end());
    }
    step(last - counter);
}

}  // namespace detail

std::string escape_latex(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    detail::append_escaped(out, text);
    return out;
}

std::string latex_label_id(std::string_view identifier) {
    static constexpr char hex[] = "0123456789abcdef";
    auto kept = [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
               ch == '.' || ch == ':' || ch == '_';
    };
    // Most identifiers are kept whole: they are copied at once.
    size_t i = static_cast<size_t>(std::find_if_not(identifier.begin(), identifier.end(), kept) - identifier.begin());
    std::string out;
    out.reserve(identifier.size());
    out.append(identifier.substr(0, i));
    while (i < identifier.size()) {
        const char ch = identifier[i];
        if (kept(ch)) {
            out += ch;
            ++i;
            continue;
        }
        char32_t c = unicode::decode_utf8(identifier, i);
        out += "ux";
        char digits[8];
        int n = 0;
        do {
            digits[n++] = hex[c & 15];
            c >>= 4;
        } while (c);
        while (n) out += digits[--n];
    }
    return out;
}

}  // namespace quillery::latex
