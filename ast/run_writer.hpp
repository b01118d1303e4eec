// Appending runs of words and single bytes to a writer's output without the
// string's own append per piece: most of a document is short words and the
// spaces between them, and a checked append costs more than the word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/compact.hpp"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/tree.hpp"
#include "ast/walk.hpp"

namespace quillery::ast {

// A guess at the size of a document written as text, from its blocks alone:
// prose comes to about four bytes an inline (a word and the space after it
// are two), code and raw blocks to their text and a little. Reserving it
// spares the output the copies, and the doubled capacity, of growing by
// appends. Enters every container of blocks and counts the inline lists
// that blocks hold without reading them (notes inside are not reached).
// `on_block` sees each block the walk enters, for a writer that gathers
// something of its blocks in the same walk.
template <class OnBlock>
size_t estimated_text_size(std::span<const Block> blocks, OnBlock&& on_block) {
    struct Estimate {
        OnBlock& on_block;
        size_t total = 0;
        void enter_block(const Block& b) {
            on_block(b);
            total += 2;
            switch (b.kind()) {
                case BlockKind::CodeBlock: {
                    const std::string& text = b.as<CodeBlock>().text;
                    total += text.size() + text.size() / 8 + 16;
                    break;
                }
                case BlockKind::RawBlock: total += b.as<RawBlock>().text.size() + 16; break;
                case BlockKind::HorizontalRule: total += 16; break;
                default: break;
            }
        }
        bool inline_list(const Inlines& l, Container where) {
            total += (where == Container::Header ? 8 : 4) * l.size() + (where == Container::LineBlock ? 2 : 0);
            return false;
        }
        void block_list(const Blocks&, Container where) {
            if (where == Container::TableCell) total += 8;
        }
    } estimate{on_block};
    walk_tree(blocks, kBlockBlocks | Containers{Container::Plain, Container::Para, Container::LineBlock,
                                                Container::DefinitionTerm, Container::Header},
              estimate);
    return estimate.total;
}
inline size_t estimated_text_size(std::span<const Block> blocks) {
    return estimated_text_size(blocks, [](const Block&) {});
}

// Writes at the end of `out` through a raw pointer. Room is made ahead in
// chunks (the string grows, zero-filled, geometrically), and finish() cuts
// the string back to what was written. Between finish() and resume() the
// string is used as usual; nothing else may touch it while a run is open.
class RunWriter {
public:
    // Bytes any store may write past the piece it stores.
    static constexpr size_t kSlack = 16;
    // Room made at a time: a paragraph's words in one step or two.
    static constexpr size_t kChunk = 256;

    explicit RunWriter(std::string& out) : out_(out) { resume(); }

    // After the string was appended to directly: the run goes on from its end.
    void resume() {
        p_ = out_.data() + out_.size();
        end_ = p_;
    }
    // The string holds what was written, and nothing more.
    void finish() { out_.resize(static_cast<size_t>(p_ - out_.data())); }

    // Bytes written to the string so far, and a return to such a count.
    size_t written() const { return static_cast<size_t>(p_ - out_.data()); }
    void rewind(size_t at) { p_ = out_.data() + at; }

    // Room for `n` bytes plus kSlack at the write position: a test inline
    // at every piece, the growing out of line.
    void room(size_t n) {
        if (static_cast<size_t>(end_ - p_) < n + kSlack) {
            const Room r = grow(out_, static_cast<size_t>(p_ - out_.data()), n);
            p_ = r.p;
            end_ = r.end;
        }
    }
    void put(char c) {
        room(1);
        *p_++ = c;
    }
    // The write position, with room for `n` bytes plus kSlack after it, for
    // a caller that stores through it and hands the new end to advance().
    char* reserve(size_t n) {
        room(n);
        return p_;
    }
    void advance(char* end) { p_ = end; }
    // Goes on from where `other`, a writer on the same string, stands: a
    // caller keeps its own writer, whose address never escapes, in
    // registers, and hands its place to a shared one around calls.
    void follow(const RunWriter& other) {
        p_ = other.p_;
        end_ = other.end_;
    }
    // One byte right after a put, in the slack that put left.
    void put_in_slack(char c) { *p_++ = c; }
    // `text`, whose bytes were loaded whole into `chunk` (it is at most 16
    // bytes long): one store.
#if defined(__SSE2__)
    void put16(__m128i chunk, size_t n) {
        room(16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p_), chunk);
        p_ += n;
    }
#endif
    void put(std::string_view text) {
        room(text.size());
        std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
    }

private:
    struct Room {
        char* p;
        char* end;
    };
    // Static, and returning the pointers: the writer's address never
    // escapes, so they stay in registers (a store through a char pointer
    // could otherwise alias them).
    [[gnu::noinline]] static Room grow(std::string& out, size_t used, size_t n) {
        const size_t size = used + n + kSlack + kChunk;
        // Past the capacity, the string doubles as its own appends double
        // it, until the room fits: sizes stay those appends would reach.
        if (size > out.capacity()) {
            size_t capacity = out.capacity();
            while (capacity < size) capacity *= 2;
            out.reserve(capacity);
        }
        out.resize(size);
        return {out.data() + used, out.data() + out.size()};
    }

    std::string& out_;
    char* p_;
    char* end_;
};

#if defined(__SSE2__)
// Whether the buffer of `text` holds sixteen readable bytes, so that a
// short string loads whole in one read: a string's buffer holds its
// capacity plus the terminator, and libstdc++ and libc++ never give one a
// capacity below 15 (their short-string buffer); elsewhere the capacity is
// asked.
[[gnu::always_inline]] inline bool sixteen_readable([[maybe_unused]] const std::string& text) {
#if defined(__GLIBCXX__) || defined(_LIBCPP_VERSION)
    return true;
#else
    return text.capacity() >= 15;
#endif
}
// A CompactString holds sixteen bytes in place, and on the heap a buffer of
// at least seventeen.
[[gnu::always_inline]] inline constexpr bool sixteen_readable(const CompactString&) { return true; }
// A view tells nothing of the buffer behind it (and would be copied into a
// CompactString to match the overload above).
bool sixteen_readable(std::string_view) = delete;
#endif

// An inclusive range of byte values.
struct ByteRange {
    unsigned char lo, hi;
};

#if defined(__SSE2__)
// Byte i all ones where byte i of `x` falls in one of `ranges`.
template <size_t N>
[[gnu::always_inline]] inline __m128i byte_hits(__m128i x, const ByteRange (&ranges)[N]) {
    __m128i hit = _mm_setzero_si128();
    for (const ByteRange r : ranges) {
        __m128i m;
        if (r.lo == r.hi) {
            m = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(r.lo)));
        } else {
            // x - lo, wrapping, is at most hi - lo exactly in the range.
            const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(r.lo)));
            m = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(r.hi - r.lo))), d);
        }
        hit = _mm_or_si128(hit, m);
    }
    return hit;
}

// Bit i set where byte i of `x` falls in one of `ranges`.
template <size_t N>
[[gnu::always_inline]] inline unsigned bytes_in(__m128i x, const ByteRange (&ranges)[N]) {
    return static_cast<unsigned>(_mm_movemask_epi8(byte_hits(x, ranges)));
}

// Bit i set where byte i of `x` is an ASCII letter or digit, one of
// ",-./'", or a byte of a non-ASCII character: nearly every byte of prose.
[[gnu::always_inline]] inline unsigned common_word_bytes(__m128i x) {
    const __m128i high = _mm_cmplt_epi8(x, _mm_setzero_si128());
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(','));
    const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8('9' - ',')), d);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i letters = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8('z' - 'a')), l);
    const __m128i apostrophe = _mm_cmpeq_epi8(x, _mm_set1_epi8('\''));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(high, digits), _mm_or_si128(letters, apostrophe))));
}
#endif

// Appends `text` when none of its bytes falls in `ranges`; returns false,
// having written nothing, when one does. The ranges may hold more than a
// caller must look at (a few rare bytes more keep them few): the caller's
// exact path then writes the word. They hold none of common_word_bytes:
// past four ranges, a word of those alone is written without testing them
// (one test in place of many, for nearly every word). A text longer than
// `longest` is not written either (tested past sixteen bytes only).
template <size_t N, class Text>
[[gnu::always_inline]] inline bool put_if_clean(RunWriter& w, const Text& text, const ByteRange (&ranges)[N],
                                                size_t longest = SIZE_MAX) {
    const size_t n = text.size();
#if defined(__SSE2__)
    const char* s = text.data();
    // A short word is loaded, tested and stored whole.
    if (n <= 16 && sixteen_readable(text)) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const unsigned low = (1u << n) - 1;
        if ((N <= 4 || (common_word_bytes(chunk) & low) != low) && (bytes_in(chunk, ranges) & low)) return false;
        w.put16(chunk, n);
        return true;
    }
    if (n > longest) return false;
    if (n >= 16) {
        // Sixteen bytes at a time, the last block ending at the end.
        for (size_t i = 0;; i += 16) {
            const size_t at = i + 16 <= n ? i : n - 16;
            if (bytes_in(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)), ranges)) return false;
            if (at + 16 == n) break;
        }
        w.put(text);
        return true;
    }
#else
    if (n > longest) return false;
#endif
    for (const char c : text) {
        for (const ByteRange r : ranges) {
            if (static_cast<unsigned char>(c) >= r.lo && static_cast<unsigned char>(c) <= r.hi) return false;
        }
    }
    w.put(text);
    return true;
}

}  // namespace quillery::ast
