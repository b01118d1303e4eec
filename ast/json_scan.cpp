/*
 * Scans JSON text held in a Scanner's buffer (data_, len_, pos_): literals, strings, numbers and
 * nested containers, with failures raised through fail_here or fail_peek with an ErrorCode whose
 * text error_message supplies. parse_string returns a view into the input when a string has no
 * escapes, and otherwise a view into scratch_, which the next escaped string rewrites; raw bytes
 * of 0x80 or above trigger a full UTF-8 check. parse_number keeps exact 64-bit integers where it
 * can and falls back to std::from_chars for fractions, exponents and long digit runs. skip_value
 * walks any value without building anything, using a byte stack instead of recursion, while
 * read_buffered builds a BufferedValue tree recursively between enter and leave. line_column turns
 * a byte offset into a line and column.
 */
#include "ast/json_scan.hpp"

#include <charconv>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillery::ast::json {

namespace {

// Multiplying a byte by this copies it into all eight byte lanes of a word, e.g. kOnes * '"' puts
// 0x22 in every byte.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
// Selects the top bit of each byte, which the word tests below read as a per-byte flag.
constexpr uint64_t kHigh = 0x8080808080808080ULL;

// memcpy gives an unaligned read in host byte order; the order never matters, because callers only
// ask whether any byte matches.
inline uint64_t load64(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// True when the word holds a quotation mark, a backslash or a byte below 0x20.
inline bool word_needs_attention(uint64_t w) {
    // XOR with a broadcast byte turns every matching byte into zero, so the quote and backslash
    // tests become zero-byte tests.
    uint64_t q = w ^ (kOnes * '"');
    uint64_t b = w ^ (kOnes * '\\');
    // (x - kOnes) & ~x sets a byte's top bit when that byte is zero; subtracting 0x20 per lane
    // does the same for bytes below 0x20. Bytes of 0x80 or more are never flagged, because ~w
    // clears their top bit. Only the yes/no answer is used; the byte loops that follow find the
    // exact position.
    uint64_t m = ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w);
    return (m & kHigh) != 0;
}

// The index of the first quotation mark, backslash or byte below 0x20 at
// or after `i` (or `n`); sets `high` when a byte before it is 0x80 or above.
inline size_t find_string_stop(const char* p, size_t i, size_t n, unsigned& high) {
#if defined(__SSE2__)
    // A byte is a control byte exactly when min(v, 0x1F) equals v under unsigned comparison, which
    // _mm_min_epu8 gives.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                          _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
        // Bit k of m is set for each stop byte in the 16-byte block, and bit k of h for each byte
        // with its top bit set.
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(stop));
        const auto h = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (m) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(m));
            // Only bytes before the stop count toward high. For example, a stop at k = 3 masks h
            // with 0b111; a stop at k = 0 gives a zero mask.
            high |= h & ((1u << k) - 1);
            return i + k;
        }
        high |= h;
        i += 16;
    }
#else
    // Without SSE2, whole 8-byte words are skipped; the first word that might hold a stop is left
    // to the byte loop, which also records its high bytes.
    while (n - i >= 8) {
        const uint64_t w = load64(p + i);
        if (word_needs_attention(w)) break;
        high |= (w & kHigh) != 0;
        i += 8;
    }
#endif
    // Finishes the tail shorter than one block, and the word on which the 8-byte loop stopped. It
    // returns n when no stop byte exists.
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        // high is only ever tested for being nonzero, so the different set values (1 here, 0x80
        // below, or mask bits) do not matter.
        high |= c & 0x80;
    }
    return i;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for any byte that is not a hexadecimal digit, so one call both checks and converts.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes a code point in 1 to 4 bytes. For example, U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 =
// 0xA9. Callers here pass at most 0x10FFFF.
void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Well-formed UTF-8: no overlongs, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // Fast path: eight bytes with no top bit set are all ASCII and are skipped at once.
        if (end - p >= 8 && (load64(reinterpret_cast<const char*>(p)) & kHigh) == 0) {
            p += 8;
            continue;
        }
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t n;
        // lo and hi bound the second byte only. E0 needs A0..BF, to rule out overlong forms; ED
        // needs 80..9F, to rule out surrogates; F0 needs 90..BF; F4 needs 80..8F, to stay at or
        // below U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            // Rejects C0, C1, F5 to FF, and any continuation byte that appears where a lead byte
            // is expected.
            return false;
        }
        // A lead byte needs n more bytes. For example, with n = 2, at least three bytes must
        // remain from p. "\xE0\x80\x80" fails on the next check, since 0x80 < 0xA0.
        if (static_cast<size_t>(end - p) <= n) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (size_t k = 2; k <= n; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
        }
        p += n + 1;
    }
    return true;
}

}  // namespace

const char* error_message(ErrorCode code) {
    switch (code) {
        case ErrorCode::EofWhileParsingList: return "EOF while parsing a list";
        case ErrorCode::EofWhileParsingObject: return "EOF while parsing an object";
        case ErrorCode::EofWhileParsingString: return "EOF while parsing a string";
        case ErrorCode::EofWhileParsingValue: return "EOF while parsing a value";
        case ErrorCode::ExpectedColon: return "expected `:`";
        case ErrorCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
        case ErrorCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
        case ErrorCode::ExpectedSomeIdent: return "expected ident";
        case ErrorCode::ExpectedSomeValue: return "expected value";
        case ErrorCode::InvalidEscape: return "invalid escape";
        case ErrorCode::InvalidNumber: return "invalid number";
        case ErrorCode::NumberOutOfRange: return "number out of range";
        case ErrorCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
        case ErrorCode::ControlCharacterWhileParsingString:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case ErrorCode::KeyMustBeAString: return "key must be a string";
        case ErrorCode::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
        case ErrorCode::TrailingComma: return "trailing comma";
        case ErrorCode::TrailingCharacters: return "trailing characters";
        case ErrorCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
        case ErrorCode::RecursionLimitExceeded: return "recursion limit exceeded";
    }
    // Reached only for a value outside the listed enumerators; the result is then an empty string.
    return "";
}

void line_column(std::string_view input, size_t p, uint64_t& line, uint64_t& column) {
    if (p > input.size()) p = input.size();
    uint64_t lines = 1;
    size_t line_start = 0;
    const char* base = input.data();
    const char* cur = base;
    const char* end = base + p;
    while (cur < end) {
        // memchr jumps from newline to newline instead of testing each byte.
        const void* nl = std::memchr(cur, '\n', static_cast<size_t>(end - cur));
        if (!nl) break;
        ++lines;
        cur = static_cast<const char*>(nl) + 1;
        line_start = static_cast<size_t>(cur - base);
    }
    line = lines;
    column = p - line_start;
}

// Callers consume the first letter and pass the rest, e.g. "ull" after 'n'. pos_ advances past a
// mismatched byte before failing, so the error points after it.
bool Scanner::parse_ident(const char* rest) {
    for (; *rest; ++rest) {
        if (pos_ >= len_) return fail_here(ErrorCode::EofWhileParsingValue);
        if (data_[pos_++] != *rest) return fail_here(ErrorCode::ExpectedSomeIdent);
    }
    return true;
}

bool Scanner::decode_hex(uint32_t& out) {
    // With fewer than four bytes left, pos_ moves to the end so the EOF error is reported there.
    if (len_ - pos_ < 4) {
        pos_ = len_;
        return fail_here(ErrorCode::EofWhileParsingString);
    }
    uint32_t n = 0;
    bool ok = true;
    // All four digits are read even after a bad one, and pos_ always moves by 4. For example,
    // "00e9" gives 0xE9.
    for (int k = 0; k < 4; ++k) {
        int v = hex_value(data_[pos_ + k]);
        if (v < 0) ok = false;
        n = (n << 4) | static_cast<uint32_t>(v < 0 ? 0 : v);
    }
    pos_ += 4;
    if (!ok) return fail_here(ErrorCode::InvalidEscape);
    out = n;
    return true;
}

// After the backslash; appends the escaped character to the scratch buffer.
bool Scanner::parse_escape() {
    if (pos_ >= len_) return fail_here(ErrorCode::EofWhileParsingString);
    char c = data_[pos_++];
    switch (c) {
        case '"': scratch_ += '"'; return true;
        case '\\': scratch_ += '\\'; return true;
        case '/': scratch_ += '/'; return true;
        case 'b': scratch_ += '\b'; return true;
        case 'f': scratch_ += '\f'; return true;
        case 'n': scratch_ += '\n'; return true;
        case 'r': scratch_ += '\r'; return true;
        case 't': scratch_ += '\t'; return true;
        case 'u': break;
        default: return fail_here(ErrorCode::InvalidEscape);
    }
    uint32_t n;
    if (!decode_hex(n)) return false;
    // A low surrogate with no high surrogate before it fails at once.
    if (n >= 0xDC00 && n <= 0xDFFF) return fail_here(ErrorCode::LoneLeadingSurrogateInHexEscape);
    if (n >= 0xD800 && n <= 0xDBFF) {
        if (pos_ >= len_) return fail_here(ErrorCode::EofWhileParsingString);
        if (data_[pos_++] != '\\') return fail_here(ErrorCode::UnexpectedEndOfHexEscape);
        if (pos_ >= len_) return fail_here(ErrorCode::EofWhileParsingString);
        if (data_[pos_++] != 'u') return fail_here(ErrorCode::UnexpectedEndOfHexEscape);
        uint32_t n2;
        if (!decode_hex(n2)) return false;
        if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here(ErrorCode::LoneLeadingSurrogateInHexEscape);
        n = 0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00);
    }
    append_utf8(scratch_, n);
    return true;
}

// Called after the opening quote. out stays valid only while the input, and for escaped strings
// scratch_, are left unchanged.
bool Scanner::parse_string(std::string_view& out) {
    size_t start = pos_;
    bool escaped = false;
    unsigned high = 0;
    for (;;) {
        // Jumps over runs of ordinary bytes; high collects whether any raw byte of 0x80 or above
        // was passed.
        pos_ = find_string_stop(data_, pos_, len_, high);
        if (pos_ >= len_) return fail_here(ErrorCode::EofWhileParsingString);
        char c = data_[pos_];
        if (c == '"') {
            if (escaped) {
                // Escaped strings are assembled in scratch_: every raw run between escapes is
                // appended, followed by the decoded escape.
                scratch_.append(data_ + start, pos_ - start);
                out = scratch_;
            } else {
                // Strings with no escapes cost no copy: out views the input directly.
                out = std::string_view(data_ + start, pos_ - start);
            }
            ++pos_;
            // The UTF-8 check runs only when raw high bytes were seen. Escapes alone produce valid
            // UTF-8 through append_utf8. The check covers the joined scratch_ text, so a raw
            // multibyte sequence split by an escape is also caught.
            if (high && !valid_utf8(out)) return fail_here(ErrorCode::InvalidUnicodeCodePoint);
            return true;
        }
        if (c == '\\') {
            if (!escaped) {
                // scratch_ is cleared on the first escape only, so it may hold an earlier string
                // until then.
                scratch_.clear();
                escaped = true;
            }
            scratch_.append(data_ + start, pos_ - start);
            ++pos_;
            if (!parse_escape()) return false;
            start = pos_;
            continue;
        }
        ++pos_;  // a raw control byte is itself the reported byte
        return fail_here(ErrorCode::ControlCharacterWhileParsingString);
    }
}

bool Scanner::parse_number(Number& out) {
    const size_t start = pos_;
    bool negative = false;
    if (pos_ < len_ && data_[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    // A lone "-" at end of input reports EOF instead of InvalidNumber.
    if (pos_ >= len_) return fail_here(ErrorCode::EofWhileParsingValue);
    char c = data_[pos_++];
    uint64_t sig = 0;
    bool long_integer = false;
    bool nonzero_mantissa = false;
    if (c == '0') {
        // A leading zero may not be followed by another digit; "01" fails, pointing at the '1'.
        if (pos_ < len_ && is_digit(data_[pos_])) return fail_peek(ErrorCode::InvalidNumber);
    } else if (c >= '1' && c <= '9') {
        sig = static_cast<uint64_t>(c - '0');
        nonzero_mantissa = true;
        while (pos_ < len_ && is_digit(data_[pos_])) {
            uint64_t d = static_cast<uint64_t>(data_[pos_] - '0');
            // Tests sig * 10 + d > UINT64_MAX without overflowing. For example,
            // 18446744073709551615 still fits, but one more digit sets long_integer, and the
            // digits are then only counted.
            if (!long_integer && sig > (UINT64_MAX - d) / 10) long_integer = true;
            if (!long_integer) sig = sig * 10 + d;
            ++pos_;
        }
    } else {
        return fail_here(ErrorCode::InvalidNumber);
    }
    bool fraction = false;
    size_t frac_start = 0;
    if (pos_ < len_ && data_[pos_] == '.') {
        ++pos_;
        frac_start = pos_;
        while (pos_ < len_ && is_digit(data_[pos_])) {
            // nonzero_mantissa tells a true zero such as "0.000" apart from a tiny nonzero value
            // when the exponent is huge.
            if (data_[pos_] != '0') nonzero_mantissa = true;
            ++pos_;
        }
        if (pos_ == frac_start) {
            // "1." at end of input reports EOF; "1.x" reports InvalidNumber.
            return fail_peek(pos_ < len_ ? ErrorCode::InvalidNumber : ErrorCode::EofWhileParsingValue);
        }
        fraction = true;
    }
    bool exponent = false;
    int64_t exp = 0;
    if (pos_ < len_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
        ++pos_;
        bool positive_exp = true;
        if (pos_ < len_ && (data_[pos_] == '+' || data_[pos_] == '-')) {
            positive_exp = data_[pos_] == '+';
            ++pos_;
        }
        if (pos_ >= len_) return fail_here(ErrorCode::EofWhileParsingValue);
        char d = data_[pos_++];
        if (!is_digit(d)) return fail_here(ErrorCode::InvalidNumber);
        exp = d - '0';
        while (pos_ < len_ && is_digit(data_[pos_])) {
            int digit = data_[pos_++] - '0';
            // Keeps exp within int32 range. Past that, a nonzero mantissa with a positive exponent
            // is out of range, and any other case is a signed zero, e.g. "1e-99999999999" gives
            // 0.0.
            if (exp > (INT32_MAX - digit) / 10) {
                // An exponent beyond 32 bits: infinite unless the value is zero
                // or the exponent negative.
                if (nonzero_mantissa && positive_exp) return fail_here(ErrorCode::NumberOutOfRange);
                while (pos_ < len_ && is_digit(data_[pos_])) ++pos_;
                out.kind = Number::Kind::Float;
                out.f = negative ? -0.0 : 0.0;
                return true;
            }
            exp = exp * 10 + digit;
        }
        if (!positive_exp) exp = -exp;
        exponent = true;
    }
    // Plain integers skip from_chars. Non-negative ones stay exact as Unsigned, and negative ones
    // go to Signed down to -2^63.
    if (!fraction && !exponent && !long_integer) {
        if (!negative) {
            out.kind = Number::Kind::Unsigned;
            out.u = sig;
        } else if (sig == 0) {
            out.kind = Number::Kind::Float;  // -0 is the double -0.0
            out.f = -0.0;
        } else if (sig <= (uint64_t{1} << 63)) {
            out.kind = Number::Kind::Signed;
            // 0 - sig wraps in unsigned arithmetic. For sig = 2^63 this yields INT64_MIN, the only
            // magnitude that fits in int64 but not as a positive int64.
            out.i = static_cast<int64_t>(0 - sig);
        } else {
            out.kind = Number::Kind::Float;
            // Below -2^63, e.g. -9223372036854775809, the value becomes a double.
            out.f = -static_cast<double>(sig);
        }
        return true;
    }
    double value = 0;
    // The text parsed includes the '-' sign, which from_chars accepts, and any exponent sign.
    auto res = std::from_chars(data_ + start, data_ + pos_, value);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: decide by the decimal magnitude.
        size_t i = start + (negative ? 1 : 0);
        int64_t magnitude;
        // magnitude is the decimal exponent of the first significant digit. "123" gives 2, and
        // "0.00012" gives -4 (three zeros after the point).
        if (data_[i] != '0') {
            size_t k = i;
            while (k < pos_ && is_digit(data_[k])) ++k;
            magnitude = static_cast<int64_t>(k - i) - 1;
        } else {
            size_t k = frac_start;
            while (k < pos_ && data_[k] == '0') ++k;
            magnitude = -static_cast<int64_t>(k - frac_start) - 1;
        }
        // A positive total means overflow. For example, "2e308" gives 0 + 308 > 0 and fails.
        // "1e-400" gives -400 and becomes 0.0 with its sign.
        if (magnitude + exp > 0) return fail_here(ErrorCode::NumberOutOfRange);
        value = negative ? -0.0 : 0.0;
    }
    out.kind = Number::Kind::Float;
    out.f = value;
    return true;
}

bool Scanner::skip_string() {
    for (;;) {
        while (len_ - pos_ >= 8 && !word_needs_attention(load64(data_ + pos_))) pos_ += 8;
        while (pos_ < len_) {
            unsigned char c = static_cast<unsigned char>(data_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        if (pos_ >= len_) return fail_here(ErrorCode::EofWhileParsingString);
        char c = data_[pos_];
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (c != '\\') return fail_here(ErrorCode::ControlCharacterWhileParsingString);
        ++pos_;
        if (pos_ >= len_) return fail_here(ErrorCode::EofWhileParsingString);
        char e = data_[pos_++];
        switch (e) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
            case 'u': {
                uint32_t ignored;
                if (!decode_hex(ignored)) return false;
                break;
            }
            default: return fail_here(ErrorCode::InvalidEscape);
        }
    }
}

// After an optional "-" was consumed.
bool Scanner::skip_number() {
    // At end of input c is '\0', which matches no digit, so EOF fails as InvalidNumber here.
    char c = pos_ < len_ ? data_[pos_++] : '\0';
    if (c == '0') {
        if (pos_ < len_ && is_digit(data_[pos_])) return fail_peek(ErrorCode::InvalidNumber);
    } else if (c >= '1' && c <= '9') {
        while (pos_ < len_ && is_digit(data_[pos_])) ++pos_;
    } else {
        return fail_here(ErrorCode::InvalidNumber);
    }
    if (pos_ < len_ && data_[pos_] == '.') {
        ++pos_;
        size_t d0 = pos_;
        while (pos_ < len_ && is_digit(data_[pos_])) ++pos_;
        // The fraction needs at least one digit, as in parse_number.
        if (pos_ == d0) return fail_peek(ErrorCode::InvalidNumber);
    }
    if (pos_ < len_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < len_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
        char d = pos_ < len_ ? data_[pos_++] : '\0';
        if (!is_digit(d)) return fail_here(ErrorCode::InvalidNumber);
        while (pos_ < len_ && is_digit(data_[pos_])) ++pos_;
    }
    return true;
}

// Iterative: one byte per open bracket, so any depth is fine.
bool Scanner::skip_value() {
    // Each open '[' or '{' is pushed as one byte, and its matching close pops it.
    std::string stack;
    for (;;) {
        int c = peek_ws();
        if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
        bool opened = false;
        switch (c) {
            // Each literal or scalar is consumed whole; only brackets change the stack.
            case 'n': ++pos_; if (!parse_ident("ull")) return false; break;
            case 't': ++pos_; if (!parse_ident("rue")) return false; break;
            case 'f': ++pos_; if (!parse_ident("alse")) return false; break;
            case '-': ++pos_; if (!skip_number()) return false; break;
            case '"': ++pos_; if (!skip_string()) return false; break;
            case '[':
            case '{':
                stack += static_cast<char>(c);
                ++pos_;
                opened = true;
                break;
            default:
                if (c >= '0' && c <= '9') {
                    if (!skip_number()) return false;
                    break;
                }
                return fail_peek(ErrorCode::ExpectedSomeValue);
        }
        // After a value (or an opening bracket): close finished containers,
        // then move to the next element or member.
        bool accept_comma = !opened;
        for (;;) {
            // An empty stack means the outermost value is complete, so a top-level scalar returns
            // after one pass.
            if (stack.empty()) return true;
            char frame = stack.back();
            int d = peek_ws();
            if (d == ',' && accept_comma) {
                ++pos_;
                break;
            }
            // A close bracket pops its frame and allows a comma or another close next. For
            // example, "[1,{}]" pops '{' and then '[' in one pass of this loop.
            if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
                ++pos_;
                stack.pop_back();
                accept_comma = true;
                continue;
            }
            if (d < 0) {
                return fail_peek(frame == '[' ? ErrorCode::EofWhileParsingList : ErrorCode::EofWhileParsingObject);
            }
            if (accept_comma) {
                return fail_peek(frame == '[' ? ErrorCode::ExpectedListCommaOrEnd : ErrorCode::ExpectedObjectCommaOrEnd);
            }
            // Only reached just after an opening bracket with a non-closing byte next; the outer
            // loop then reads the first element or member.
            break;
        }
        // Inside an object each member starts with a string key, then object_colon runs before the
        // member value is read.
        if (stack.back() == '{') {
            int k = peek_ws();
            if (k < 0) return fail_peek(ErrorCode::EofWhileParsingObject);
            if (k != '"') return fail_peek(ErrorCode::KeyMustBeAString);
            ++pos_;
            if (!skip_string()) return false;
            if (!object_colon()) return false;
        }
    }
}






// Each element is appended as an empty BufferedValue and filled in place. next_element's result is
// read as negative for failure, zero for the end of the list, and positive for another element.
bool Scanner::buffered_seq(BufferedValue& out) {
    out.kind = BufferedValue::Kind::Sequence;
    bool first = true;
    for (;;) {
        int r = next_element(first);
        if (r < 0) return false;
        if (r == 0) return true;
        out.items.emplace_back();
        if (!read_buffered(out.items.back())) return false;
    }
}

bool Scanner::buffered_map(BufferedValue& out) {
    out.kind = BufferedValue::Kind::Map;
    bool first = true;
    for (;;) {
        std::string_view key;
        int r = next_key(first, key);
        if (r < 0) return false;
        if (r == 0) return true;
        // The key is copied into an owned string before anything else is read, since a view from
        // parse_string may point into scratch_, which later strings rewrite.
        out.members.push_back(BufferedMember{std::string(key), BufferedValue{}});
        if (!object_colon()) return false;
        if (!read_buffered(out.members.back().value)) return false;
    }
}

// Recursion is bounded by the nesting allowance.
bool Scanner::read_buffered(BufferedValue& out) {
    int c = peek_ws();
    switch (c) {
        case -1: return fail_peek(ErrorCode::EofWhileParsingValue);
        case 'n': ++pos_; out.kind = BufferedValue::Kind::Null; return parse_ident("ull");
        case 't': ++pos_; out.kind = BufferedValue::Kind::Bool; out.b = true; return parse_ident("rue");
        case 'f': ++pos_; out.kind = BufferedValue::Kind::Bool; out.b = false; return parse_ident("alse");
        case '"': {
            ++pos_;
            std::string_view s;
            if (!parse_string(s)) return false;
            out.kind = BufferedValue::Kind::Text;
            // Text is copied, because s may view scratch_ or the input buffer.
            out.text.assign(s);
            return true;
        }
        case '[':
        case '{': {
            // enter runs before the bracket is consumed. leave runs whether or not the contents
            // parsed, so every enter that succeeded is matched.
            if (!enter()) return false;
            ++pos_;
            bool ok = c == '[' ? buffered_seq(out) : buffered_map(out);
            leave();
            if (!ok) return false;
            // The closing bracket is checked only after the contents succeeded.
            return c == '[' ? end_seq() : end_map();
        }
        default: break;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        if (!parse_number(out.number)) return false;
        // The number's kind maps one-to-one onto the BufferedValue kind.
        switch (out.number.kind) {
            case Number::Kind::Unsigned: out.kind = BufferedValue::Kind::Unsigned; break;
            case Number::Kind::Signed: out.kind = BufferedValue::Kind::Signed; break;
            case Number::Kind::Float: out.kind = BufferedValue::Kind::Float; break;
        }
        return true;
    }
    // Any other first byte, such as ']' or ',', is not the start of a value.
    return fail_peek(ErrorCode::ExpectedSomeValue);
}

}  // namespace quillery::ast::json
