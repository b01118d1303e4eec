// Character classes and small text helpers shared by the block and inline
// parsers, and by the reader's header identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillery::markdown {

// The UTF-8 value of an HTML named character reference (name without "&"
// and ";"), or the empty text when the name is unknown.
std::string_view lookup_entity(std::string_view name);

// General categories P* and S*.
bool is_unicode_punctuation(char32_t c);
// General category Zs.
bool is_unicode_space_separator(char32_t c);

inline bool is_ascii_punct(unsigned char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}
inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }
inline bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Decodes the UTF-8 character starting at s[i] (lenient: a stray byte reads
// as U+FFFD and takes one byte); `len` gets its byte length.
char32_t decode_at(std::string_view s, size_t i, size_t* len);
// The character that ends just before s[i] (U+000A at the start of s).
char32_t decode_before(std::string_view s, size_t i);

// Unicode white space as Markdown's flanking rules see it: Zs, TAB, LF, FF, CR.
inline bool is_md_whitespace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' ||
           (c >= 0x80 && is_unicode_space_separator(c));
}
inline bool is_md_punctuation(char32_t c) {
    return c < 0x80 ? is_ascii_punct(static_cast<unsigned char>(c)) : is_unicode_punctuation(c);
}

}  // namespace quillery::markdown
