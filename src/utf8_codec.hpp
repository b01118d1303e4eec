// Code units (of one, two or four bytes, as a Python str holds them) to
// UTF-8 and back, and the measuring of UTF-8 text: the loops behind the
// str conversions of the module, free of the interpreter so that they can
// be tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillery::src::utf8 {

// Which loops do the work: the plain ones (portable, and the reference the
// others are tested against), those using 16-byte vectors (SSE2, and SSSE3
// where the processor has it), or those using the widest vectors it has
// (AVX2 where it has them).
enum class Path : uint8_t { Plain, Narrow, Vector };

// Whether Path::Vector has instructions of its own on this processor.
bool vector_instructions();

// The bytes `encode` may need for `n` units of `unit_bytes` bytes each.
size_t encoded_room(size_t n, size_t unit_bytes, bool tabs_expanded);

// The UTF-8 of the `n` units at `s`, written from `p` on, which has
// `encoded_room` bytes; the end of what was written, or null at a
// surrogate, which UTF-8 cannot encode. With `tabs_expanded`, the text as
// Markdown reads it: each TAB widens with spaces to the next multiple of
// four characters from its line's start (a leading byte-order mark belongs
// to no line), CRs are dropped, and a final LF is added when missing.
char* encode(const uint8_t* s, size_t n, char* p, bool tabs_expanded, Path path = Path::Vector);
char* encode(const uint16_t* s, size_t n, char* p, bool tabs_expanded, Path path = Path::Vector);
char* encode(const uint32_t* s, size_t n, char* p, bool tabs_expanded, Path path = Path::Vector);

// What a str made from UTF-8 bytes needs: its length in code points and
// its largest code point's width class. `error_at` is not npos when the
// bytes are not UTF-8 (the offset of the first character that is not).
struct Shape {
    size_t length = 0;
    uint32_t max_char = 0;  // 127, 255, 0xFFFF or 0x10FFFF
    size_t error_at = std::string_view::npos;
};
Shape measure(std::string_view bytes, Path path = Path::Vector);

// The code points of `bytes`, measured as UTF-8 whose widest character fits
// a unit, written from `d` on; the end of what was written. Nothing is
// written past the text's own characters.
uint8_t* decode(uint8_t* d, std::string_view bytes, Path path = Path::Vector);
uint16_t* decode(uint16_t* d, std::string_view bytes, Path path = Path::Vector);
uint32_t* decode(uint32_t* d, std::string_view bytes, Path path = Path::Vector);

}  // namespace quillery::src::utf8
