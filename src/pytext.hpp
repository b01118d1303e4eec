// Text between Python `str` objects and UTF-8, done without the
// interpreter lock: a str's characters never change once it exists, and a
// str still being filled belongs to nobody else, so only the object's
// creation needs the lock.
#pragma once

#include "src/pyapi.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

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

// UTF-8 of `chars` in `out` (the view points into it, or into the str when
// it is ASCII). False when the str holds a surrogate, which UTF-8 cannot
// encode; Python's own encoder then reports it.
bool encode_utf8(const StrChars& chars, std::unique_ptr<char[]>& out, std::string_view& view);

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

}  // namespace quillery::src::py
