// Internals shared by the highlighter's lexers: lenient UTF-8 stepping,
// character classes, an amortised "next occurrence" finder, and the lexer
// entry points. Not part of the public interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "highlight/highlight.hpp"
#include "unicode/unicode.hpp"

namespace quillery::highlight::lex {

// Nested lexing (command substitutions, interpolations, f-string fields)
// recurses; past this depth the rest of the text is one NormalTok so that
// hostile lines cannot exhaust the stack.
inline constexpr int kMaxNesting = 200;

inline constexpr size_t npos = std::string_view::npos;

struct U8 {
    char32_t cp;
    uint32_t len;
};

// The character at s[i]. Bytes that start no well-formed sequence count as
// one-byte characters (U+FFFD, which has none of the properties tested
// here), so every position advances and every line is reproduced.
inline U8 decode_at(std::string_view s, size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    size_t rem = s.size() - i;
    auto cont = [&](size_t k) { return (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    auto cb = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b >= 0xC2 && b <= 0xDF) {
        if (rem >= 2 && cont(1)) return {(static_cast<char32_t>(b & 0x1F) << 6) | cb(1), 2};
    } else if (b >= 0xE0 && b <= 0xEF) {
        if (rem >= 3 && cont(1) && cont(2)) {
            auto b1 = static_cast<unsigned char>(s[i + 1]);
            if (!(b == 0xE0 && b1 < 0xA0) && !(b == 0xED && b1 >= 0xA0))
                return {(static_cast<char32_t>(b & 0x0F) << 12) | (cb(1) << 6) | cb(2), 3};
        }
    } else if (b >= 0xF0 && b <= 0xF4) {
        if (rem >= 4 && cont(1) && cont(2) && cont(3)) {
            auto b1 = static_cast<unsigned char>(s[i + 1]);
            if (!(b == 0xF0 && b1 < 0x90) && !(b == 0xF4 && b1 >= 0x90))
                return {(static_cast<char32_t>(b & 0x07) << 18) | (cb(1) << 12) | (cb(2) << 6) | cb(3), 4};
        }
    }
    return {0xFFFD, 1};
}

inline size_t char_len(std::string_view s, size_t i) { return i < s.size() ? decode_at(s, i).len : 0; }

// The character ending right before position p (p > 0).
inline U8 decode_before(std::string_view s, size_t p) {
    size_t i = p - 1;
    while (i > 0 && p - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    U8 c = decode_at(s, i);
    if (i + c.len == p) return c;
    return {0xFFFD, 1};
}

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_ascii_hex(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// TAB, LF, FF, CR, SPACE (vertical tab is not blank).
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

inline bool is_white(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return unicode::is_white_space(c);
}
// Unicode Alphabetic or Numeric (ASCII letters and digits included).
inline bool is_alnum(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}
inline bool is_ident_char(char32_t c) { return c == '_' || is_alnum(c); }

// End of the run of identifier characters starting at i.
inline size_t identifier_end(std::string_view s, size_t i) {
    while (i < s.size()) {
        U8 c = decode_at(s, i);
        if (!is_ident_char(c.cp)) break;
        i += c.len;
    }
    return i;
}

inline bool all_white(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        U8 c = decode_at(s, i);
        if (!is_white(c.cp)) return false;
        i += c.len;
    }
    return true;
}

inline bool starts_at(std::string_view s, size_t i, std::string_view what) {
    return i <= s.size() && s.substr(i).starts_with(what);
}

// "Is there an X later in the text" questions asked at every position
// would make a line of openers quadratic; this remembers the last answer
// per byte so that forward scans stay linear.
class Finder {
public:
    explicit Finder(std::string_view s) : s_(s) {}

    // First index >= from holding c, or npos.
    size_t next(char c, size_t from) {
        for (Slot& sl : slots_) {
            if (sl.used && sl.c == c && sl.from <= from && (sl.result == npos || sl.result >= from)) return sl.result;
        }
        size_t r = from >= s_.size() ? npos : s_.find(c, from);
        Slot& sl = slots_[victim_];
        victim_ = (victim_ + 1) % slots_.size();
        sl = Slot{true, c, from, r};
        return r;
    }

    // First index >= from starting a White_Space character, or npos.
    size_t next_white(size_t from) {
        if (white_used_ && white_from_ <= from && (white_result_ == npos || white_result_ >= from)) return white_result_;
        size_t i = from;
        while (i < s_.size()) {
            U8 c = decode_at(s_, i);
            if (is_white(c.cp)) break;
            i += c.len;
        }
        white_used_ = true;
        white_from_ = from;
        white_result_ = i < s_.size() ? i : npos;
        return white_result_;
    }

private:
    struct Slot {
        bool used = false;
        char c = 0;
        size_t from = 0;
        size_t result = npos;
    };
    std::string_view s_;
    std::array<Slot, 6> slots_{};
    size_t victim_ = 0;
    bool white_used_ = false;
    size_t white_from_ = 0;
    size_t white_result_ = npos;
};

// ---- lexer entry points (one file each) ----

// C and Python (highlight_c.cpp): the whole C/Python branch of the line
// dispatch, continuation of open literals and comments included.
void highlight_c_family_line(std::string_view line, const HighlightLanguage& lang, HighlightState& state,
                             HighlightTokens& out);
// Shell (highlight_shell.cpp): here-document bodies, an open single quote,
// then the shell lexer.
void highlight_shell_line(std::string_view line, HighlightState& state, HighlightTokens& out);
// Ruby (highlight_ruby.cpp).
void highlight_ruby_line(std::string_view line, HighlightState& state, HighlightTokens& out);
// Rust (highlight_rust.cpp).
void highlight_rust_line(std::string_view line, HighlightState& state, HighlightTokens& out);

}  // namespace quillery::highlight::lex
