// Text between Python `str` objects and UTF-8, done without the
// interpreter lock: a str's characters never change once it exists, and a
// str still being filled belongs to nobody else, so only the object's
// creation needs the lock.
#pragma once

#include "src/pyapi.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillery::src::py {

// The characters of a ready str, read under the lock; valid while a
// reference to the str is held.
struct StrChars {
    int kind = PyUnicode_1BYTE_KIND;
    const void* data = nullptr;
    size_t length = 0;
    bool ascii = false;  // then `data` is already UTF-8
};
StrChars str_chars(PyObject* str);

// What encoding a str's text makes of its lines: the text as it is, or the
// text as Markdown reads it, where each TAB widens with spaces to the next
// multiple of four characters from its line's start (a leading byte-order
// mark belongs to no line), CRs are dropped and a final LF is added when
// missing; the reader then finds nothing left to change and need not copy
// the text once more.
enum class Lines : uint8_t { AsTheyAre, TabsExpanded };

// UTF-8 of `chars` in `out` (the view points into it, or into the str when
// it is ASCII: ASCII text is never changed here). False when the str holds a
// surrogate, which UTF-8 cannot encode; Python's own encoder then reports it.
bool encode_utf8(const StrChars& chars, std::unique_ptr<char[]>& out, std::string_view& view,
                 Lines lines = Lines::AsTheyAre);

// What a str made from UTF-8 bytes needs: its length in code points and
// its largest code point's width class. `error_at` is not npos when the
// bytes are not UTF-8.
struct Utf8Shape {
    size_t length = 0;
    Py_UCS4 max_char = 0;  // 127, 255, 0xFFFF or 0x10FFFF
    size_t error_at = std::string_view::npos;
};
Utf8Shape measure_utf8(std::string_view bytes);

// Fills a new str made by PyUnicode_New(shape.length, shape.max_char) from
// the UTF-8 bytes it was measured on.
void fill_str(PyObject* str, std::string_view bytes);

// UTF-8 text that arrives in pieces, each ending on a character boundary,
// measured as it comes (while the piece is still in cache) and kept in
// chunks, each freed as soon as the str has its characters, so the text and
// the str need not both be whole.
class Utf8Chunks {
public:
    Utf8Chunks() = default;
    Utf8Chunks(const Utf8Chunks&) = delete;
    Utf8Chunks& operator=(const Utf8Chunks&) = delete;
    ~Utf8Chunks() { release(); }

    void append(std::string_view piece);
    // Takes a buffer no longer needed (such as the UTF-8 copy of the input
    // once read) as the next chunk, of its first `capacity` bytes: their
    // pages are already in memory.
    void adopt(std::unique_ptr<char[]> buffer, size_t capacity);
    size_t size() const { return bytes_; }
    // The shape of the whole text; `error_at` counts from its start.
    const Utf8Shape& shape() const { return shape_; }
    // The whole text in one string (for error messages).
    std::string joined() const;
    // Fills a new str made by PyUnicode_New(shape().length,
    // shape().max_char), freeing the chunks on the way. A big chunk hands
    // back each huge page of it as soon as the str has its characters, so
    // the str's next huge pages can be those very pages. With `hand_back`,
    // the small chunks' pages too go back to the system before each is
    // freed, so that the str and the text need not both be whole in
    // memory, and the allocator is asked to trim a few times on the way
    // when `may_trim` says it may at that moment (trimming locks the
    // allocator).
    void move_into(PyObject* str, bool hand_back = false, bool (*may_trim)() = nullptr);
    void release();

private:
    struct Chunk {
        char* data;
        size_t size;
        size_t capacity;
    };
    void add_chunk(size_t at_least);
    std::vector<Chunk> chunks_;
    Utf8Shape shape_{0, 0x7F, std::string_view::npos};
    size_t bytes_ = 0;
};

}  // namespace quillery::src::py
