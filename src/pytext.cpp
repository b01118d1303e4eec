#include "src/pytext.hpp"

#include "ast/pool.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillery::src::py {
namespace {

// Text is gathered in chunks of this size (a longer piece gets a chunk of
// its own). Below the allocator's smallest threshold for mapping fresh
// pages, so the chunks reuse the memory a document frees while it is
// written: in a VM, first touches of fresh pages cost more than the writing.
constexpr size_t kChunkBytes = size_t{64} << 10;

// Trimming while a str is filled stops once this little text is left: what
// its chunks share with others is too little to be worth a trim.
constexpr size_t kTrimStepBytes = size_t{1} << 20;

// A chunk at least this big is filled into the str a slice at a time, its
// pages given back as their text is in the str.
constexpr size_t kSlicedChunkBytes = size_t{4} << 20;
// Whole huge pages of text go back at a time only while the str has at
// least this much more to come than the text has left: what a slice holds
// back then stays below the peak, which comes later.
constexpr size_t kWholePageMarginBytes = size_t{4} << 20;

constexpr uint64_t kHighBits = 0x8080808080808080ull;

uint64_t load8(const void* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

// Gives the whole pages inside [data, data + size), memory still owned by
// the caller, back to the system; they read as zeros if touched again.
void release_pages(char* data, size_t size) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

const char* align_down_to_page(const char* p) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) & ~(page - 1));
}

const char* align_down_to_huge_page(const char* p) {
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) & ~(ast::kHugePageBytes - 1));
}

bool is_surrogate(Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF; }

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
bool ascii16_from_ucs2(char* p, const Py_UCS2* s) {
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

char* put_utf8(char* p, Py_UCS4 c) {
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

// Code points of the UTF-8 in `s` (already checked) written as `Unit`s; runs
// of ASCII go eight bytes at a time.
template <class Unit>
Unit* decode_to(Unit* d, const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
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
        Py_UCS4 c;
        if (b < 0xE0) {
            c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            i += 2;
        } else if (b < 0xF0) {
            c = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            i += 3;
        } else {
            c = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            i += 4;
        }
        *d++ = static_cast<Unit>(c);
    }
    return d;
}

}  // namespace

StrChars str_chars(PyObject* str) {
    StrChars c;
    c.kind = PyUnicode_KIND(str);
    c.data = PyUnicode_DATA(str);
    c.length = static_cast<size_t>(PyUnicode_GET_LENGTH(str));
    c.ascii = PyUnicode_IS_ASCII(str);
    return c;
}

namespace {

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

// The UTF-8 of `n` units at `s` with TABs expanded and CRs dropped (see
// Lines::TabsExpanded), from `p` on; null at a surrogate, else the end.
template <class Unit>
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
            continue;
        }
        for (const size_t stop = std::min(n, i + 16); i < stop; ++i) {
            const Py_UCS4 c = s[i];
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

}  // namespace

bool encode_utf8(const StrChars& chars, std::unique_ptr<char[]>& out, std::string_view& view, Lines lines) {
    const size_t n = chars.length;
    if (chars.ascii) {
        view = std::string_view(static_cast<const char*>(chars.data), n);
        return true;
    }
    if (lines == Lines::TabsExpanded) {
        // A TAB takes at most four bytes, as the widest character does; one
        // more for the final LF. Pages never written are never touched.
        out.reset(new char[n * 4 + 1]);
        ast::prefer_huge_pages(out.get(), n * 4 + 1);
        char* end = chars.kind == PyUnicode_1BYTE_KIND
                        ? encode_tabs_expanded(static_cast<const Py_UCS1*>(chars.data), n, out.get())
                    : chars.kind == PyUnicode_2BYTE_KIND
                        ? encode_tabs_expanded(static_cast<const Py_UCS2*>(chars.data), n, out.get())
                        : encode_tabs_expanded(static_cast<const Py_UCS4*>(chars.data), n, out.get());
        if (!end) return false;
        view = std::string_view(out.get(), static_cast<size_t>(end - out.get()));
        return true;
    }
    // The most bytes a character of each width takes; pages never written
    // are never touched.
    const size_t most = chars.kind == PyUnicode_1BYTE_KIND ? 2 : chars.kind == PyUnicode_2BYTE_KIND ? 3 : 4;
    out.reset(new char[n * most + 1]);
    ast::prefer_huge_pages(out.get(), n * most + 1);
    char* p = out.get();
    if (chars.kind == PyUnicode_1BYTE_KIND) {
        const auto* s = static_cast<const Py_UCS1*>(chars.data);
        for (size_t i = 0; i < n;) {
            if (i + 8 <= n && !(load8(s + i) & kHighBits)) {
                std::memcpy(p, s + i, 8);
                p += 8;
                i += 8;
                continue;
            }
            p = put_utf8(p, s[i++]);
        }
    } else if (chars.kind == PyUnicode_2BYTE_KIND) {
        const auto* s = static_cast<const Py_UCS2*>(chars.data);
        for (size_t i = 0; i < n;) {
            if (i + 16 <= n && ascii16_from_ucs2(p, s + i)) {
                p += 16;
                i += 16;
                continue;
            }
            // Runs of non-ASCII text and the ASCII between them, a unit at a
            // time until the next all-ASCII block.
            const size_t stop = std::min(n, i + 16);
            while (i < stop) {
                const Py_UCS4 c = s[i++];
                if (c < 0x80) {
                    *p++ = static_cast<char>(c);
                    continue;
                }
                if (is_surrogate(c)) return false;
                p = put_utf8(p, c);
            }
        }
    } else {
        const auto* s = static_cast<const Py_UCS4*>(chars.data);
        for (size_t i = 0; i < n; ++i) {
            const Py_UCS4 c = s[i];
            if (is_surrogate(c)) return false;
            p = put_utf8(p, c);
        }
    }
    view = std::string_view(out.get(), static_cast<size_t>(p - out.get()));
    return true;
}

Utf8Shape measure_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    Utf8Shape shape;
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
        // The second byte's range depends on the lead (no overlong forms,
        // no surrogates, nothing past U+10FFFF); the others are 80-BF.
        size_t need;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b < 0xC2 || b > 0xF4) {
            shape.error_at = i;
            return shape;
        }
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
        if (i + need >= n) {
            shape.error_at = i;
            return shape;
        }
        const unsigned char c1 = p[i + 1];
        bool bad = c1 < lo || c1 > hi;
        if (need >= 2) bad |= (p[i + 2] & 0xC0) != 0x80;
        if (need == 3) bad |= (p[i + 3] & 0xC0) != 0x80;
        if (bad) {
            shape.error_at = i;
            return shape;
        }
        top = std::max(top, b);
        i += need + 1;
        ++count;
    }
    shape.length = count;
    // The lead byte tells the width class: C2-C3 lead U+0080-U+00FF, up to
    // EF below U+10000, F0-F4 beyond.
    shape.max_char = top == 0 ? 0x7F : top <= 0xC3 ? 0xFF : top <= 0xEF ? 0xFFFF : 0x10FFFF;
    return shape;
}

namespace {

// Decodes `bytes` into the str's characters from index `at` on; returns
// the index after them.
size_t fill_str_at(PyObject* str, size_t at, std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    char* data = static_cast<char*>(PyUnicode_DATA(str));
    if (PyUnicode_IS_ASCII(str)) {
        std::memcpy(data + at, s, bytes.size());
        return at + bytes.size();
    }
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: {
            auto* d = reinterpret_cast<Py_UCS1*>(data);
            return static_cast<size_t>(decode_to(d + at, s, bytes.size()) - d);
        }
        case PyUnicode_2BYTE_KIND: {
            auto* d = reinterpret_cast<Py_UCS2*>(data);
            return static_cast<size_t>(decode_to(d + at, s, bytes.size()) - d);
        }
        default: {
            auto* d = reinterpret_cast<Py_UCS4*>(data);
            return static_cast<size_t>(decode_to(d + at, s, bytes.size()) - d);
        }
    }
}

}  // namespace

void fill_str(PyObject* str, std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    void* data = PyUnicode_DATA(str);
    if (PyUnicode_IS_ASCII(str)) {
        std::memcpy(data, s, bytes.size());
        return;
    }
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: decode_to(static_cast<Py_UCS1*>(data), s, bytes.size()); break;
        case PyUnicode_2BYTE_KIND: decode_to(static_cast<Py_UCS2*>(data), s, bytes.size()); break;
        default: decode_to(static_cast<Py_UCS4*>(data), s, bytes.size()); break;
    }
}

void Utf8Chunks::append(std::string_view piece) {
    if (piece.empty()) return;
    if (shape_.error_at == std::string_view::npos) {
        const Utf8Shape part = measure_utf8(piece);
        if (part.error_at != std::string_view::npos) {
            shape_.error_at = bytes_ + part.error_at;
        } else {
            shape_.length += part.length;
            shape_.max_char = std::max(shape_.max_char, part.max_char);
        }
    }
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().size < piece.size()) add_chunk(piece.size());
    Chunk& c = chunks_.back();
    std::memcpy(c.data + c.size, piece.data(), piece.size());
    c.size += piece.size();
    bytes_ += piece.size();
}

void Utf8Chunks::add_chunk(size_t at_least) {
    const size_t capacity = std::max(kChunkBytes, at_least);
    chunks_.push_back({new char[capacity], 0, capacity});
    ast::prefer_huge_pages(chunks_.back().data, capacity);
}

void Utf8Chunks::adopt(std::unique_ptr<char[]> buffer, size_t capacity) {
    if (!buffer || capacity < kChunkBytes) return;
    chunks_.push_back({buffer.release(), 0, capacity});
}

std::string Utf8Chunks::joined() const {
    std::string out;
    out.reserve(bytes_);
    for (const Chunk& c : chunks_) out.append(c.data, c.size);
    return out;
}

void Utf8Chunks::move_into(PyObject* str, bool hand_back, bool (*may_trim)()) {
    size_t at = 0;
    // Text still to fill in, and how little of it is left when the
    // allocator is next asked to trim.
    size_t left = bytes_;
    size_t trim_below = left / 2;
    const size_t length = static_cast<size_t>(PyUnicode_GET_LENGTH(str));
    const size_t unit = PyUnicode_KIND(str);
    for (Chunk& c : chunks_) {
        if (c.capacity < kSlicedChunkBytes) {
            at = fill_str_at(str, at, std::string_view(c.data, c.size));
            // The chunk's whole pages, handed back directly: cheaper than
            // asking the allocator to trim, which walks all its free memory
            // each time.
            if (hand_back) release_pages(c.data, c.capacity);
        } else {
            // A slice at a time, each ending on a character's first byte,
            // its pages given back once its text is in the str. While the
            // str still has more bytes to come than the text has left (by
            // a margin), a slice runs to the end of a huge page, which goes
            // back whole, as a huge page the str's next ones can be; near
            // the peak, slices are small and go back page by page.
            const char* released = c.data;
            for (size_t done = 0; done < c.size;) {
                const size_t str_left = (length - at) * unit;
                const size_t text_left = left - done;
                const bool whole_pages = str_left >= text_left + kWholePageMarginBytes;
                size_t end = whole_pages ? static_cast<size_t>(align_down_to_huge_page(c.data + done) +
                                                               ast::kHugePageBytes - c.data)
                                         : done + kChunkBytes;
                end = std::min(end, c.size);
                while (end < c.size && (static_cast<unsigned char>(c.data[end]) & 0xC0) == 0x80) ++end;
                at = fill_str_at(str, at, std::string_view(c.data + done, end - done));
                done = end;
                if (whole_pages) {
                    ast::release_huge_pages(released, c.data + done);
                    released = std::max(released, align_down_to_huge_page(c.data + done));
                } else if (c.data + done > released) {
                    release_pages(const_cast<char*>(released), static_cast<size_t>(c.data + done - released));
                    released = std::max(released, align_down_to_page(c.data + done));
                }
            }
        }
        delete[] c.data;
        c.data = nullptr;
        left -= c.size;
        // The pages a chunk shares with its neighbours go back only when
        // the allocator trims: a few times, ever closer to the end, so that
        // they never add up while the str fills its last pages.
        if (hand_back && left < trim_below && trim_below >= kTrimStepBytes) {
            if (may_trim && may_trim()) malloc_trim(0);
            trim_below = left / 2;
        }
    }
    chunks_.clear();
    bytes_ = 0;
}

void Utf8Chunks::release() {
    for (Chunk& c : chunks_) delete[] c.data;
    chunks_.clear();
    bytes_ = 0;
}

}  // namespace quillery::src::py
