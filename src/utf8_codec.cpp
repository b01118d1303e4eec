#include "src/utf8_codec.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// Blocks of two-byte characters are rearranged with SSSE3's byte shuffle,
// chosen at run time; the loops using it are the plain ones compiled again
// for it (everything they call inlined, so that the shuffle can be too).
// Where AVX2 is there too, runs of ASCII go 32 bytes at a time, and UTF-8
// is checked in 32-byte blocks.
#include <immintrin.h>
#include <tmmintrin.h>
#define QUILLERY_UTF8_SHUFFLE 1
#define QUILLERY_SHUFFLE_TARGET __attribute__((target("ssse3")))
#define QUILLERY_SHUFFLE_LOOP __attribute__((target("ssse3"), flatten))
#define QUILLERY_WIDE_TARGET __attribute__((target("avx2,popcnt")))
#define QUILLERY_WIDE_LOOP __attribute__((target("avx2,popcnt"), flatten))
#endif

namespace quillery::src::utf8 {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

uint64_t load8(const void* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// How many of the eight bytes at `s` lead before the first with its high bit
// set (8: none has it).
size_t ascii_prefix8(const unsigned char* s) {
    const uint64_t high = load8(s) & kHighBits;
    return high ? size_t(__builtin_ctzll(high)) / 8 : 8;
}

// Sixteen bytes from `s` with no high bit (ASCII), widened to `d`.
template <class Unit>
bool ascii16(Unit* d, const unsigned char* s) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (_mm_movemask_epi8(v)) return false;
    if constexpr (sizeof(Unit) == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    } else {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        if constexpr (sizeof(Unit) == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), hi);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(lo, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4), _mm_unpackhi_epi16(lo, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpacklo_epi16(hi, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm_unpackhi_epi16(hi, zero));
        }
    }
    return true;
#else
    if ((load8(s) | load8(s + 8)) & kHighBits) return false;
    for (int k = 0; k < 16; ++k) d[k] = s[k];
    return true;
#endif
}

// Sixteen UCS-2 units below U+0080, narrowed to `p`.
bool ascii16_from_ucs2(char* p, const uint16_t* s) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, b));
    return true;
#else
    uint64_t any = 0;
    for (int k = 0; k < 16; k += 4) any |= load8(s + k);
    if (any & 0xFF80FF80FF80FF80ull) return false;
    for (int k = 0; k < 16; ++k) p[k] = static_cast<char>(s[k]);
    return true;
#endif
}

char* put_utf8(char* p, uint32_t c) {
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p;
}

// Whether any of the eight bytes of `x` is `b`.
bool has_byte(uint64_t x, unsigned char b) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t y = x ^ (kOnes * b);
    return ((y - kOnes) & ~y & kHighBits) != 0;
}

// Sixteen units below U+0080 and neither TAB nor CR, narrowed to `p`.
template <class Unit>
bool plain_ascii16(char* p, const Unit* s) {
    if constexpr (sizeof(Unit) == 1) {
        const uint64_t a = load8(s), b = load8(s + 8);
        if (((a | b) & kHighBits) || has_byte(a, '\t') || has_byte(b, '\t') || has_byte(a, '\r') ||
            has_byte(b, '\r'))
            return false;
        std::memcpy(p, s, 16);
        return true;
    } else if constexpr (sizeof(Unit) == 2) {
#if defined(__SSE2__)
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
        const __m128i tab = _mm_set1_epi16('\t'), cr = _mm_set1_epi16('\r');
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(a, tab), _mm_cmpeq_epi16(b, tab)),
                                             _mm_or_si128(_mm_cmpeq_epi16(a, cr), _mm_cmpeq_epi16(b, cr)));
        if (_mm_movemask_epi8(special)) return false;
#else
        for (int k = 0; k < 16; ++k)
            if (s[k] == '\t' || s[k] == '\r') return false;
#endif
        return ascii16_from_ucs2(p, s);
    } else {
        for (int k = 0; k < 16; ++k)
            if (s[k] >= 0x80 || s[k] == '\t' || s[k] == '\r') return false;
        for (int k = 0; k < 16; ++k) p[k] = static_cast<char>(s[k]);
        return true;
    }
}

#if defined(QUILLERY_UTF8_SHUFFLE)

bool detect_shuffle() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
const bool kShuffle = detect_shuffle();

bool detect_wide() {
    __builtin_cpu_init();
    return kShuffle && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}
const bool kWide = detect_wide();

// Thirty-two UCS-2 units below U+0080 (and, with kTabs, neither TAB nor
// CR), narrowed to `p`.
template <bool kTabs>
QUILLERY_WIDE_TARGET inline bool ascii32_from_ucs2(char* p, const uint16_t* s) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 16));
    if (!_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_set1_epi16(static_cast<short>(0xFF80)))) return false;
    if constexpr (kTabs) {
        const __m256i tab = _mm256_set1_epi16('\t'), cr = _mm256_set1_epi16('\r');
        const __m256i special =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(a, tab), _mm256_cmpeq_epi16(b, tab)),
                            _mm256_or_si256(_mm256_cmpeq_epi16(a, cr), _mm256_cmpeq_epi16(b, cr)));
        if (!_mm256_testz_si256(special, special)) return false;
    }
    // The pack interleaves the halves of a and b; the permute puts them back.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
    return true;
}

// Thirty-two ASCII bytes from `s` widened to `d`.
template <class Unit>
QUILLERY_WIDE_TARGET inline bool ascii32(Unit* d, const unsigned char* s) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    if (_mm256_movemask_epi8(v)) return false;
    if constexpr (sizeof(Unit) == 1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
    }
    return true;
}

// A byte shuffle for each pattern of eight one- and two-byte forms.
struct alignas(16) Shuffle {
    unsigned char at[16];
};

// For each of 256 patterns, a shuffle and how many bytes or characters it
// gathers.
struct ShuffleTable {
    Shuffle shuffle[256];
    unsigned char count[256];
};

// Eight units below U+0800, each as a 16-bit lane holding its UTF-8 (the
// first byte low), gathered into their bytes: for each pattern of which
// units are ASCII (bit k for unit k), where each lane's bytes go and how
// many there are.
constexpr ShuffleTable make_encode_table() {
    ShuffleTable t{};
    for (int m = 0; m < 256; ++m) {
        int o = 0;
        for (int k = 0; k < 8; ++k) {
            t.shuffle[m].at[o++] = static_cast<unsigned char>(2 * k);
            if (!((m >> k) & 1)) t.shuffle[m].at[o++] = static_cast<unsigned char>(2 * k + 1);
        }
        t.count[m] = static_cast<unsigned char>(o);
        for (; o < 16; ++o) t.shuffle[m].at[o] = 0x80;  // zero
    }
    return t;
}
constexpr ShuffleTable kEncodeTable = make_encode_table();

// Four units below U+10000, each as a 32-bit lane holding its UTF-8 (the
// first byte lowest), gathered into their bytes: for each pattern of which
// units take two bytes or more (bits 0-3) and which three (bits 4-7).
constexpr ShuffleTable make_wide_encode_table() {
    ShuffleTable t{};
    for (int m = 0; m < 256; ++m) {
        int o = 0;
        for (int k = 0; k < 4; ++k) {
            const int length = 1 + ((m >> k) & 1) + ((m >> (k + 4)) & 1);
            for (int j = 0; j < length; ++j) t.shuffle[m].at[o++] = static_cast<unsigned char>(4 * k + j);
        }
        t.count[m] = static_cast<unsigned char>(o);
        for (; o < 16; ++o) t.shuffle[m].at[o] = 0x80;
    }
    return t;
}
constexpr ShuffleTable kWideEncodeTable = make_wide_encode_table();

// Eight units at `s`, none a surrogate or above U+FFFF (and, with kTabs,
// neither TAB nor CR), as UTF-8 at `p`, which has room for 28 bytes; the
// bytes written, or 0 when a unit is not such.
template <class Unit, bool kTabs>
QUILLERY_SHUFFLE_TARGET inline size_t encode8(char* p, const Unit* s) {
    const __m128i zero = _mm_setzero_si128();
    __m128i u;
    __m128i narrow = _mm_cmpeq_epi8(zero, zero);  // below U+0800
    if constexpr (sizeof(Unit) == 1) {
        u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), zero);
    } else {
        u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i top5 = _mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xF800)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(top5, _mm_set1_epi16(static_cast<short>(0xD800))))) return 0;
        narrow = _mm_cmpeq_epi16(top5, zero);
    }
    if constexpr (kTabs) {
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi16(u, _mm_set1_epi16('\t')), _mm_cmpeq_epi16(u, _mm_set1_epi16('\r')));
        if (_mm_movemask_epi8(special)) return 0;
    }
    const __m128i low6 = _mm_and_si128(u, _mm_set1_epi16(0x3F));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
    // 110xxxxx in the low byte, 10yyyyyy in the high one.
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi16(u, 6), _mm_slli_epi16(low6, 8)),
                                     _mm_set1_epi16(static_cast<short>(0x80C0)));
    if (_mm_movemask_epi8(narrow) == 0xFFFF) {
        const __m128i forms = _mm_or_si128(_mm_and_si128(ascii, u), _mm_andnot_si128(ascii, two));
        const int m = _mm_movemask_epi8(_mm_packs_epi16(ascii, zero));
        const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kEncodeTable.shuffle[m].at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(forms, order));
        return kEncodeTable.count[m];
    }
    // 1110xxxx, 10yyyyyy in the first two bytes; 10zzzzzz, the last, for all
    // (read only for three-byte forms).
    const __m128i middle = _mm_and_si128(_mm_slli_epi16(u, 2), _mm_set1_epi16(0x3F00));
    const __m128i three =
        _mm_or_si128(_mm_or_si128(_mm_srli_epi16(u, 12), middle), _mm_set1_epi16(static_cast<short>(0x80E0)));
    const __m128i last = _mm_or_si128(low6, _mm_set1_epi16(0x80));
    const __m128i first = _mm_or_si128(_mm_andnot_si128(narrow, three),
                                       _mm_and_si128(narrow, _mm_or_si128(_mm_and_si128(ascii, u),
                                                                          _mm_andnot_si128(ascii, two))));
    const int longer = _mm_movemask_epi8(_mm_packs_epi16(ascii, zero)) ^ 0xFF;
    const int widest = _mm_movemask_epi8(_mm_packs_epi16(narrow, zero)) ^ 0xFF;
    const int lo = (longer & 0xF) | ((widest & 0xF) << 4), hi = (longer >> 4) | (widest & 0xF0);
    const __m128i lanes_lo = _mm_unpacklo_epi16(first, last), lanes_hi = _mm_unpackhi_epi16(first, last);
    const __m128i order_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(kWideEncodeTable.shuffle[lo].at));
    const __m128i order_hi = _mm_load_si128(reinterpret_cast<const __m128i*>(kWideEncodeTable.shuffle[hi].at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(lanes_lo, order_lo));
    const size_t k = kWideEncodeTable.count[lo];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), _mm_shuffle_epi8(lanes_hi, order_hi));
    return k + kWideEncodeTable.count[hi];
}

// For each pattern of which of eight bytes start a character (bit k for
// byte k), the shuffle that puts each such byte, with the one after it,
// into a 16-bit lane (the starting byte high), and how many there are.
constexpr ShuffleTable make_decode_table() {
    ShuffleTable t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int at = 0; at < 8; ++at) {
            if (!((m >> at) & 1)) continue;
            t.shuffle[m].at[2 * k] = static_cast<unsigned char>(at + 1);
            t.shuffle[m].at[2 * k + 1] = static_cast<unsigned char>(at);
            ++k;
        }
        t.count[m] = static_cast<unsigned char>(k);
        for (int o = 2 * k; o < 16; ++o) t.shuffle[m].at[o] = 0x80;
    }
    return t;
}
constexpr ShuffleTable kDecodeTable = make_decode_table();

// For each pattern of which of eight bytes start a character, the shuffles
// that put each such byte, with the two after it, into a 32-bit lane (the
// starting byte third, the next one second): the first four characters,
// then the next four.
struct WideDecodeTable {
    Shuffle first[256];
    Shuffle next[256];
};

constexpr WideDecodeTable make_wide_decode_table() {
    WideDecodeTable t{};
    for (int m = 0; m < 256; ++m) {
        for (int o = 0; o < 16; ++o) t.first[m].at[o] = t.next[m].at[o] = 0x80;
        int k = 0;
        for (int at = 0; at < 8; ++at) {
            if (!((m >> at) & 1)) continue;
            Shuffle& s = k < 4 ? t.first[m] : t.next[m];
            const int o = 4 * (k % 4);
            s.at[o] = static_cast<unsigned char>(at + 2);
            s.at[o + 1] = static_cast<unsigned char>(at + 1);
            s.at[o + 2] = static_cast<unsigned char>(at);
            ++k;
        }
    }
    return t;
}
constexpr WideDecodeTable kWideDecodeTable = make_wide_decode_table();

// The code points of four characters gathered as by kWideDecodeTable, each
// in the low half of its lane.
QUILLERY_SHUFFLE_TARGET inline __m128i wide_units(__m128i lanes) {
    const __m128i six = _mm_set1_epi32(0x3F);
    const __m128i one = _mm_srli_epi32(lanes, 16);
    const __m128i two = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(lanes, 8), six),
                                     _mm_and_si128(_mm_srli_epi32(lanes, 10), _mm_set1_epi32(0x7C0)));
    const __m128i three = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(lanes, six), _mm_and_si128(_mm_srli_epi32(lanes, 2), _mm_set1_epi32(0xFC0))),
        _mm_and_si128(_mm_srli_epi32(lanes, 4), _mm_set1_epi32(0xF000)));
    const __m128i is_one = _mm_cmplt_epi32(lanes, _mm_set1_epi32(0x800000));
    const __m128i is_three = _mm_cmpgt_epi32(lanes, _mm_set1_epi32(0xDFFFFF));
    const __m128i wide = _mm_or_si128(_mm_and_si128(is_three, three), _mm_andnot_si128(is_three, two));
    return _mm_or_si128(_mm_and_si128(is_one, one), _mm_andnot_si128(is_one, wide));
}

// At `s`, a character's first byte with sixteen bytes readable: all sixteen
// when they are ASCII, else, when no character there takes more than two
// bytes (or, with `wide`, three), the characters starting in the first
// eight, written to `d` as eight units, those past them garbage. The
// sixteen bytes of such characters hold at least eight, and with `wide` the
// text has 24 bytes from `s` on, so at least eight characters too. The
// bytes read, or 0 when none.
template <class Unit>
QUILLERY_SHUFFLE_TARGET inline size_t decode16(Unit*& d, const unsigned char* s, bool wide) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i zero = _mm_setzero_si128();
    if (!_mm_movemask_epi8(v)) {
        if constexpr (sizeof(Unit) == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, zero));
        }
        d += 16;
        return 16;
    }
    const int trailing = _mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0))));
    const int starts = ~trailing & 0xFF;
    // A lead byte E0 or above starts a longer character.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(static_cast<char>(0xDF))), zero)) == 0xFFFF) {
        const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kDecodeTable.shuffle[starts].at));
        const __m128i pairs = _mm_shuffle_epi8(v, order);
        // An ASCII byte leaves its lane non-negative.
        const __m128i ascii = _mm_cmpgt_epi16(pairs, _mm_set1_epi16(-1));
        const __m128i one = _mm_srli_epi16(pairs, 8);
        const __m128i two = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(pairs, 2), _mm_set1_epi16(0x07C0)),
                                         _mm_and_si128(pairs, _mm_set1_epi16(0x3F)));
        const __m128i units = _mm_or_si128(_mm_and_si128(ascii, one), _mm_andnot_si128(ascii, two));
        if constexpr (sizeof(Unit) == 1) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(units, units));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), units);
        }
        d += kDecodeTable.count[starts];
        // The eighth byte's character may end on the ninth.
        return 8 + ((trailing >> 8) & 1);
    }
    if constexpr (sizeof(Unit) == 2) {
        // Up to three bytes, none F0 or above.
        if (!wide ||
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(static_cast<char>(0xEF))), zero)) != 0xFFFF)
            return 0;
        const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(kWideDecodeTable.first[starts].at));
        const __m128i next = _mm_load_si128(reinterpret_cast<const __m128i*>(kWideDecodeTable.next[starts].at));
        const __m128i low_halves = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i a = _mm_shuffle_epi8(wide_units(_mm_shuffle_epi8(v, first)), low_halves);
        const __m128i b = _mm_shuffle_epi8(wide_units(_mm_shuffle_epi8(v, next)), low_halves);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi64(a, b));
        d += kDecodeTable.count[starts];
        // The last character starting in the first eight bytes may end on
        // the ninth or the tenth.
        constexpr unsigned char kTail[4] = {0, 1, 0, 2};
        return 8 + kTail[(trailing >> 8) & 3];
    } else {
        return 0;
    }
}

// Sixteen units at `s`, each below U+0800 (and, with kTabs, neither TAB nor
// CR), as UTF-8 at `p`, which has room for 32 bytes: encode8's shuffle on
// each half. The bytes written, or 0 when a unit is not such.
template <bool kTabs>
QUILLERY_WIDE_TARGET inline size_t encode16(char* p, const uint16_t* s) {
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    if (!_mm256_testz_si256(u, _mm256_set1_epi16(static_cast<short>(0xF800)))) return 0;
    if constexpr (kTabs) {
        const __m256i special = _mm256_or_si256(_mm256_cmpeq_epi16(u, _mm256_set1_epi16('\t')),
                                                _mm256_cmpeq_epi16(u, _mm256_set1_epi16('\r')));
        if (!_mm256_testz_si256(special, special)) return 0;
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ascii =
        _mm256_cmpeq_epi16(_mm256_and_si256(u, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero);
    const __m256i low6 = _mm256_and_si256(u, _mm256_set1_epi16(0x3F));
    const __m256i two = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi16(u, 6), _mm256_slli_epi16(low6, 8)),
                                        _mm256_set1_epi16(static_cast<short>(0x80C0)));
    const __m256i forms = _mm256_or_si256(_mm256_and_si256(ascii, u), _mm256_andnot_si256(ascii, two));
    // The pack works per half: bytes 0-7 for units 0-7, 16-23 for 8-15.
    const unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(ascii, zero)));
    const unsigned lo = m & 0xFF, hi = (m >> 16) & 0xFF;
    const __m256i order = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kEncodeTable.shuffle[lo].at))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kEncodeTable.shuffle[hi].at)), 1);
    const __m256i bytes = _mm256_shuffle_epi8(forms, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(bytes));
    const size_t k = kEncodeTable.count[lo];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), _mm256_extracti128_si256(bytes, 1));
    return k + kEncodeTable.count[hi];
}

// At `s`, a character's first byte with 24 bytes readable, none ASCII-only
// and none starting a character of more than two bytes: the characters
// starting in the first sixteen, written to `d` as decode16 does eight, each
// half of the vector on eight bytes (the second on bytes 8-23). Past them it
// writes garbage, but the bytes from 8 on hold at least eight more
// characters. The bytes read, or 0 when they are not such.
QUILLERY_WIDE_TARGET inline size_t decode24(uint16_t*& d, const unsigned char* s) {
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)), 1);
    const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(v));
    // All ASCII goes the faster way; E0 or above starts a longer character.
    const __m256i two_byte_leads = _mm256_set1_epi8(static_cast<char>(0xDF));
    if (!high || static_cast<unsigned>(_mm256_movemask_epi8(
                     _mm256_cmpeq_epi8(_mm256_max_epu8(v, two_byte_leads), two_byte_leads))) != 0xFFFFFFFFu)
        return 0;
    const unsigned trailing =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), v)));
    const unsigned lo = ~trailing & 0xFF, hi = (~trailing >> 16) & 0xFF;
    const __m256i order = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kDecodeTable.shuffle[lo].at))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kDecodeTable.shuffle[hi].at)), 1);
    const __m256i pairs = _mm256_shuffle_epi8(v, order);
    const __m256i ascii = _mm256_cmpgt_epi16(pairs, _mm256_set1_epi16(-1));
    const __m256i one = _mm256_srli_epi16(pairs, 8);
    const __m256i two = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(pairs, 2), _mm256_set1_epi16(0x07C0)),
                                        _mm256_and_si256(pairs, _mm256_set1_epi16(0x3F)));
    const __m256i units = _mm256_or_si256(_mm256_and_si256(ascii, one), _mm256_andnot_si256(ascii, two));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(units));
    d += kDecodeTable.count[lo];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_extracti128_si256(units, 1));
    d += kDecodeTable.count[hi];
    // The sixteenth byte's character may end on the seventeenth (byte 8 of
    // the second half).
    return 16 + ((trailing >> 24) & 1);
}

#else
constexpr bool kShuffle = false;
constexpr bool kWide = false;
#endif

// What a loop may use: 0, nothing beyond the baseline; 1, SSSE3 shuffles
// on 16-byte blocks; 2, AVX2 on 32-byte ones too.
constexpr int kPlainLoop = 0, kShuffleLoop = 1, kWideLoop = 2;

// Blocks of one- and two-byte forms from unit `i` on, until one is all
// ASCII (the ASCII loops take those faster) or holds a wider unit (or, with
// `kStopAtTabs`, a TAB or CR); whether any was taken. Inlined into each
// level's loop, whose target it takes.
template <class Unit, int kLevel, bool kStopAtTabs>
inline bool encode_two_byte_blocks([[maybe_unused]] const Unit* s, [[maybe_unused]] size_t n,
                                   [[maybe_unused]] size_t& i, [[maybe_unused]] char*& p) {
#if defined(QUILLERY_UTF8_SHUFFLE)
    if constexpr (kLevel >= kShuffleLoop && sizeof(Unit) <= 2) {
        const size_t from = i;
        while (i + 8 <= n) {
            if constexpr (kLevel >= kWideLoop && sizeof(Unit) == 2) {
                if (i + 16 <= n) {
                    if (const size_t k = encode16<kStopAtTabs>(p, s + i)) {
                        p += k;
                        i += 16;
                        if (k == 16) break;
                        continue;
                    }
                }
            }
            const size_t k = encode8<Unit, kStopAtTabs>(p, s + i);
            if (!k) break;
            p += k;
            i += 8;
            if (k == 8) break;
        }
        return i != from;
    }
#endif
    return false;
}

// The UTF-8 of `n` units at `s` from `p` on; null at a surrogate, else the end.
template <class Unit, int kLevel>
char* encode_as_they_are(const Unit* s, size_t n, char* p) {
    for (size_t i = 0; i < n;) {
        if constexpr (sizeof(Unit) == 1) {
            if (i + 8 <= n && !(load8(s + i) & kHighBits)) {
                std::memcpy(p, s + i, 8);
                p += 8;
                i += 8;
                continue;
            }
        } else if constexpr (sizeof(Unit) == 2) {
            if (i + 16 <= n && ascii16_from_ucs2(p, s + i)) {
                p += 16;
                i += 16;
#if defined(QUILLERY_UTF8_SHUFFLE)
                if constexpr (kLevel >= kWideLoop) {
                    for (; i + 32 <= n && ascii32_from_ucs2<false>(p, s + i); i += 32) p += 32;
                }
#endif
                continue;
            }
        }
        if (encode_two_byte_blocks<Unit, kLevel, false>(s, n, i, p)) continue;
        // A unit at a time until the next block.
        const size_t stop = std::min(n, i + (kLevel >= kShuffleLoop ? 8 : sizeof(Unit) == 1 ? 1 : 16));
        while (i < stop) {
            const uint32_t c = s[i++];
            if (c < 0x80) {
                *p++ = static_cast<char>(c);
                continue;
            }
            if constexpr (sizeof(Unit) > 1) {
                if (is_surrogate(c)) return nullptr;
            }
            p = put_utf8(p, c);
        }
    }
    return p;
}

// As encode_as_they_are, with TABs expanded and CRs dropped.
template <class Unit, int kLevel>
char* encode_tabs_expanded(const Unit* s, size_t n, char* p) {
    char* const start = p;
    // Columns count characters from the line's start, which is found only
    // when a TAB or CR needs it (looking back no further than the last
    // such search); `shift` is what the line's TABs added and CRs took.
    size_t i = 0, line_start = 0, searched = 0;
    int64_t shift = 0;
    if (n > 0 && s[0] == 0xFEFF) {
        p = put_utf8(p, 0xFEFF);
        i = line_start = searched = 1;
    } else {
        // CRs before a byte-order mark stay: dropped, they would make it
        // lead the text, and the reader would take it for the text's own
        // (it drops them itself once it has looked for one).
        size_t crs = 0;
        while (crs < n && s[crs] == '\r') ++crs;
        if (crs > 0 && crs < n && s[crs] == 0xFEFF) {
            std::memset(p, '\r', crs);
            p += crs;
            i = searched = crs;
            shift = -static_cast<int64_t>(crs);
        }
    }
    while (i < n) {
        if (i + 16 <= n && plain_ascii16(p, s + i)) {
            p += 16;
            i += 16;
#if defined(QUILLERY_UTF8_SHUFFLE)
            if constexpr (kLevel >= kWideLoop && sizeof(Unit) == 2) {
                for (; i + 32 <= n && ascii32_from_ucs2<true>(p, s + i); i += 32) p += 32;
            }
#endif
            continue;
        }
        if (encode_two_byte_blocks<Unit, kLevel, true>(s, n, i, p)) continue;
        for (const size_t stop = std::min(n, i + (kLevel >= kShuffleLoop ? 8 : 16)); i < stop; ++i) {
            const uint32_t c = s[i];
            if (c == '\t' || c == '\r') {
                for (size_t k = i; k > searched; --k) {
                    if (s[k - 1] == '\n') {
                        line_start = k;
                        shift = 0;
                        break;
                    }
                }
                searched = i;
                if (c == '\t') {
                    const auto column = static_cast<uint64_t>(static_cast<int64_t>(i - line_start) + shift);
                    const size_t width = 4 - column % 4;
                    std::memset(p, ' ', width);
                    p += width;
                    shift += static_cast<int64_t>(width) - 1;
                } else {
                    shift -= 1;
                }
                continue;
            }
            if (c < 0x80) {
                *p++ = static_cast<char>(c);
                continue;
            }
            if (is_surrogate(c)) return nullptr;
            p = put_utf8(p, c);
        }
    }
    if (p == start || p[-1] != '\n') *p++ = '\n';
    return p;
}

#if defined(QUILLERY_UTF8_SHUFFLE)
template <class Unit>
QUILLERY_SHUFFLE_LOOP char* encode_as_they_are_shuffled(const Unit* s, size_t n, char* p) {
    return encode_as_they_are<Unit, kShuffleLoop>(s, n, p);
}
template <class Unit>
QUILLERY_SHUFFLE_LOOP char* encode_tabs_expanded_shuffled(const Unit* s, size_t n, char* p) {
    return encode_tabs_expanded<Unit, kShuffleLoop>(s, n, p);
}
template <class Unit>
QUILLERY_WIDE_LOOP char* encode_as_they_are_wide(const Unit* s, size_t n, char* p) {
    return encode_as_they_are<Unit, kWideLoop>(s, n, p);
}
template <class Unit>
QUILLERY_WIDE_LOOP char* encode_tabs_expanded_wide(const Unit* s, size_t n, char* p) {
    return encode_tabs_expanded<Unit, kWideLoop>(s, n, p);
}
#endif

template <class Unit>
char* encode_units(const Unit* s, size_t n, char* p, bool tabs_expanded, Path path) {
#if defined(QUILLERY_UTF8_SHUFFLE)
    if constexpr (sizeof(Unit) <= 2) {
        if (path == Path::Vector && kWide)
            return tabs_expanded ? encode_tabs_expanded_wide(s, n, p) : encode_as_they_are_wide(s, n, p);
        if (path != Path::Plain && kShuffle)
            return tabs_expanded ? encode_tabs_expanded_shuffled(s, n, p) : encode_as_they_are_shuffled(s, n, p);
    }
#endif
    (void)path;
    return tabs_expanded ? encode_tabs_expanded<Unit, kPlainLoop>(s, n, p)
                         : encode_as_they_are<Unit, kPlainLoop>(s, n, p);
}

// The lead byte tells the width class: C2-C3 lead U+0080-U+00FF, up to EF
// below U+10000, F0-F4 beyond.
uint32_t width_class(unsigned char top) {
    return top < 0x80 ? 0x7F : top <= 0xC3 ? 0xFF : top <= 0xEF ? 0xFFFF : 0x10FFFF;
}

// The character at `p + i` (not ASCII): its length (0 when it is not UTF-8).
size_t checked_char(const unsigned char* p, size_t i, size_t n) {
    const unsigned char b = p[i];
    // The second byte's range depends on the lead (no overlong forms, no
    // surrogates, nothing past U+10FFFF); the others are 80-BF.
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0xC2 || b > 0xF4) return 0;
    if (b < 0xE0) {
        need = 1;
    } else if (b < 0xF0) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;
        else if (b == 0xED) hi = 0x9F;
    } else {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        else if (b == 0xF4) hi = 0x8F;
    }
    if (i + need >= n) return 0;
    const unsigned char c1 = p[i + 1];
    bool bad = c1 < lo || c1 > hi;
    if (need >= 2) bad |= (p[i + 2] & 0xC0) != 0x80;
    if (need == 3) bad |= (p[i + 3] & 0xC0) != 0x80;
    return bad ? 0 : need + 1;
}

Shape measure_plain(const unsigned char* p, size_t n) {
    Shape shape;
    size_t count = 0, i = 0;
    unsigned char top = 0;  // the largest lead byte
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            if (i + 16 > n) {
                ++i;
                ++count;
                continue;
            }
            if (!((load8(p + i) | load8(p + i + 8)) & kHighBits)) {
                i += 16;
                count += 16;
                continue;
            }
            const size_t k = ascii_prefix8(p + i);  // at least this byte
            i += k;
            count += k;
            continue;
        }
        const size_t k = checked_char(p, i, n);
        if (!k) {
            shape.error_at = i;
            return shape;
        }
        top = std::max(top, b);
        i += k;
        ++count;
    }
    shape.length = count;
    shape.max_char = width_class(top);
    return shape;
}

#if defined(__SSE2__)
constexpr unsigned char kBitCounts[256] = {
#define QUILLERY_B2(n) n, n + 1, n + 1, n + 2
#define QUILLERY_B4(n) QUILLERY_B2(n), QUILLERY_B2(n + 1), QUILLERY_B2(n + 1), QUILLERY_B2(n + 2)
#define QUILLERY_B6(n) QUILLERY_B4(n), QUILLERY_B4(n + 1), QUILLERY_B4(n + 1), QUILLERY_B4(n + 2)
    QUILLERY_B6(0), QUILLERY_B6(1), QUILLERY_B6(1), QUILLERY_B6(2)
#undef QUILLERY_B6
#undef QUILLERY_B4
#undef QUILLERY_B2
};

#if defined(QUILLERY_UTF8_SHUFFLE)
// The 32 bytes at `p`, when they are ASCII or one- to three-byte characters
// (checked as measure_blocks does sixteen): the bytes up to the last
// character they hold whole, its trailing bytes added to `trailing` and the
// bytes to `top`. 0 when they are not such.
QUILLERY_WIDE_TARGET inline uint64_t mask32(__m256i m) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}

QUILLERY_WIDE_TARGET inline size_t measure32(const unsigned char* p, size_t& trailing, unsigned char* top) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const auto mask = mask32;
    const uint64_t high = mask(v);
    if (!high) return 32;
    const __m256i high_nibble = _mm256_set1_epi8(static_cast<char>(0xF0));
    const __m256i three_lead = _mm256_set1_epi8(static_cast<char>(0xE0));
    const uint64_t trail = mask(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), v));
    const __m256i nibble = _mm256_and_si256(v, high_nibble);
    const uint64_t leads3 = mask(_mm256_cmpeq_epi8(nibble, three_lead));
    const uint64_t other = mask(_mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(0xFE))),
                                                  _mm256_set1_epi8(static_cast<char>(0xC0)))) |
                           mask(_mm256_cmpeq_epi8(nibble, high_nibble));
    const uint64_t leads2 = high & ~trail & ~leads3;
    const uint64_t narrow_second = (mask(_mm256_cmpeq_epi8(v, three_lead)) << 1) &
                                   mask(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xA0)), v));
    const uint64_t wide_second = (mask(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xED)))) << 1) &
                                 trail & mask(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0x9F))));
    const uint64_t follow = (leads2 << 1) | (leads3 << 1) | (leads3 << 2);
    if ((other | narrow_second | wide_second) || trail != (follow & 0xFFFFFFFFu)) return 0;
    auto* tops = reinterpret_cast<__m256i*>(top);
    _mm256_store_si256(tops, _mm256_max_epu8(_mm256_load_si256(tops), v));
    const unsigned cut = (leads3 & (uint64_t{1} << 30)) ? 2 : static_cast<unsigned>((leads2 | leads3) >> 31);
    trailing += static_cast<size_t>(__builtin_popcountll(trail & (0xFFFFFFFFu >> cut)));
    return 32 - cut;
}
#endif

// Sixteen bytes at a time (or, with kWide, 32 where it can): a block of
// ASCII, or of one- to three-byte characters, is checked from its byte
// masks alone (each trailing byte right after its lead, each lead right
// before its trailing bytes, and the second byte's narrower range after E0
// and ED); a block with anything else goes a character at a time.
template <bool kWide>
Shape measure_blocks(const unsigned char* p, size_t n) {
    Shape shape;
    size_t i = 0, trailing = 0;  // characters: bytes less trailing bytes
    unsigned char top = 0;
    __m128i top_bytes = _mm_setzero_si128();
    const __m128i trail_end = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i high_nibble = _mm_set1_epi8(static_cast<char>(0xF0));
    const __m128i three_lead = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i overlong_mask = _mm_set1_epi8(static_cast<char>(0xFE));
    const __m128i overlong = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i surrogate_lead = _mm_set1_epi8(static_cast<char>(0xED));
    const __m128i above_9f = _mm_set1_epi8(static_cast<char>(0x9F));
    const __m128i below_a0 = _mm_set1_epi8(static_cast<char>(0xA0));
    alignas(32) unsigned char wide_top[32] = {};
    while (i < n) {
#if defined(QUILLERY_UTF8_SHUFFLE)
        if constexpr (kWide) {
            if (i + 32 <= n) {
                if (const size_t k = measure32(p + i, trailing, wide_top)) {
                    i += k;
                    continue;
                }
            }
        }
#endif
        if (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
            if (!high) {
                i += 16;
                continue;
            }
            const auto mask = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
            // Signed, 80-BF are the bytes below C0.
            const unsigned trail = mask(_mm_cmplt_epi8(v, trail_end));
            const __m128i nibble = _mm_and_si128(v, high_nibble);
            const unsigned leads3 = mask(_mm_cmpeq_epi8(nibble, three_lead));
            // C0-C1 (overlong) and F0-FF (four-byte leads, and bytes that
            // never occur) are left to the characters' own check.
            const unsigned other = mask(_mm_cmpeq_epi8(_mm_and_si128(v, overlong_mask), overlong)) |
                                   mask(_mm_cmpeq_epi8(nibble, high_nibble));
            const unsigned leads2 = high & ~trail & ~leads3;
            // After E0 no byte below A0 (overlong), after ED none above 9F
            // (surrogates).
            const unsigned narrow_second = (mask(_mm_cmpeq_epi8(v, three_lead)) << 1) & mask(_mm_cmplt_epi8(v, below_a0));
            const unsigned wide_second =
                (mask(_mm_cmpeq_epi8(v, surrogate_lead)) << 1) & trail & mask(_mm_cmpgt_epi8(v, above_9f));
            const unsigned follow = (leads2 << 1) | (leads3 << 1) | (leads3 << 2);
            if (!(other | narrow_second | wide_second) && trail == (follow & 0xFFFF)) {
                top_bytes = _mm_max_epu8(top_bytes, v);
                // A character the block cuts is read again with what follows.
                const unsigned cut = (leads3 & 0x4000) ? 2 : ((leads2 | leads3) >> 15);
                const unsigned counted = trail & (0xFFFFu >> cut);
                trailing += kBitCounts[counted & 0xFF] + kBitCounts[counted >> 8];
                i += 16 - cut;
                continue;
            }
        }
        for (const size_t stop = std::min(n, i + 16); i < stop;) {
            const unsigned char b = p[i];
            if (b < 0x80) {
                ++i;
                continue;
            }
            const size_t k = checked_char(p, i, n);
            if (!k) {
                shape.error_at = i;
                return shape;
            }
            top = std::max(top, b);
            i += k;
            trailing += k - 1;
        }
    }
    alignas(16) unsigned char tops[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(tops), top_bytes);
    for (unsigned char t : tops) top = std::max(top, t);
    for (unsigned char t : wide_top) top = std::max(top, t);
    shape.length = n - trailing;
    // A trailing byte (below C0) counts as C2-C3 would: there is a lead too.
    shape.max_char = width_class(top);
    return shape;
}
#endif

#if defined(QUILLERY_UTF8_SHUFFLE)
QUILLERY_WIDE_LOOP Shape measure_wide(const unsigned char* p, size_t n) { return measure_blocks<true>(p, n); }
#endif

// The character at `s`, not ASCII, written to `d`; its length.
template <class Unit>
size_t decode_one(Unit*& d, const unsigned char* s) {
    const unsigned char b = s[0];
    if (b < 0xE0) {
        *d++ = static_cast<Unit>(((b & 0x1Fu) << 6) | (s[1] & 0x3Fu));
        return 2;
    }
    if (b < 0xF0) {
        *d++ = static_cast<Unit>(((b & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu));
        return 3;
    }
    *d++ = static_cast<Unit>(((b & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu));
    return 4;
}

// Code points of the UTF-8 in `s` (already checked) written as `Unit`s; runs
// of ASCII go sixteen bytes at a time.
template <class Unit, int kLevel>
Unit* decode_to(Unit* d, const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
#if defined(QUILLERY_UTF8_SHUFFLE)
        if constexpr (kLevel >= kShuffleLoop && sizeof(Unit) <= 2) {
            if (i + 16 <= n) {
                const size_t from = i;
                while (i + 16 <= n) {
                    if constexpr (kLevel >= kWideLoop && sizeof(Unit) == 2) {
                        if (i + 24 <= n) {
                            if (const size_t k = decode24(d, s + i)) {
                                i += k;
                                continue;
                            }
                        }
                    }
                    const size_t k = decode16(d, s + i, i + 24 <= n);
                    if (!k) break;
                    i += k;
                    if constexpr (kLevel >= kWideLoop) {
                        // ASCII after ASCII: likely more of it.
                        if (k == 16) {
                            for (; i + 32 <= n && ascii32(d, s + i); i += 32) d += 32;
                        }
                    }
                }
                if (i != from) continue;
                // A character at a time past this block.
                for (const size_t stop = i + 16; i < stop;) {
                    if (s[i] < 0x80) *d++ = s[i++];
                    else i += decode_one(d, s + i);
                }
                continue;
            }
        }
#endif
        const unsigned char b = s[i];
        if (b < 0x80) {
            if (i + 16 > n) {
                *d++ = b;
                ++i;
                continue;
            }
            if (ascii16(d, s + i)) {
                d += 16;
                i += 16;
                continue;
            }
            // The ASCII bytes before the first non-ASCII one, widened alone
            // (at least this one).
            const size_t k = ascii_prefix8(s + i);
            for (size_t j = 0; j < k; ++j) d[j] = s[i + j];
            d += k;
            i += k;
            continue;
        }
        // A run of non-ASCII characters is decoded without trying the
        // ASCII blocks in between.
        i += decode_one(d, s + i);
    }
    return d;
}

#if defined(QUILLERY_UTF8_SHUFFLE)
template <class Unit>
QUILLERY_SHUFFLE_LOOP Unit* decode_shuffled(Unit* d, const unsigned char* s, size_t n) {
    return decode_to<Unit, kShuffleLoop>(d, s, n);
}
template <class Unit>
QUILLERY_WIDE_LOOP Unit* decode_wide(Unit* d, const unsigned char* s, size_t n) {
    return decode_to<Unit, kWideLoop>(d, s, n);
}
#endif

template <class Unit>
Unit* decode_units(Unit* d, std::string_view bytes, Path path) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
#if defined(QUILLERY_UTF8_SHUFFLE)
    if constexpr (sizeof(Unit) <= 2) {
        if (path == Path::Vector && kWide) return decode_wide(d, s, bytes.size());
        if (path != Path::Plain && kShuffle) return decode_shuffled(d, s, bytes.size());
    }
#endif
    (void)path;
    return decode_to<Unit, kPlainLoop>(d, s, bytes.size());
}

}  // namespace

bool vector_instructions() { return kShuffle; }

size_t encoded_room(size_t n, size_t unit_bytes, bool tabs_expanded) {
    // A TAB takes at most four bytes, as the widest character does; one
    // more for the final LF, and some for the vector loops' last stores.
    constexpr size_t kSlack = 16;
    if (tabs_expanded) return n * 4 + 1 + kSlack;
    return n * (unit_bytes == 1 ? 2 : unit_bytes == 2 ? 3 : 4) + 1 + kSlack;
}

char* encode(const uint8_t* s, size_t n, char* p, bool tabs_expanded, Path path) {
    return encode_units(s, n, p, tabs_expanded, path);
}
char* encode(const uint16_t* s, size_t n, char* p, bool tabs_expanded, Path path) {
    return encode_units(s, n, p, tabs_expanded, path);
}
char* encode(const uint32_t* s, size_t n, char* p, bool tabs_expanded, Path path) {
    return encode_units(s, n, p, tabs_expanded, path);
}

Shape measure(std::string_view bytes, Path path) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
#if defined(QUILLERY_UTF8_SHUFFLE)
    if (path == Path::Vector && kWide) return measure_wide(p, bytes.size());
#endif
#if defined(__SSE2__)
    if (path != Path::Plain) return measure_blocks<false>(p, bytes.size());
#endif
    (void)path;
    return measure_plain(p, bytes.size());
}

uint8_t* decode(uint8_t* d, std::string_view bytes, Path path) { return decode_units(d, bytes, path); }
uint16_t* decode(uint16_t* d, std::string_view bytes, Path path) { return decode_units(d, bytes, path); }
uint32_t* decode(uint32_t* d, std::string_view bytes, Path path) { return decode_units(d, bytes, path); }

}  // namespace quillery::src::utf8
