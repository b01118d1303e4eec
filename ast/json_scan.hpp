// The JSON scanning layer shared by the JSON document reader and the
// notebook reader: a pull scanner over a byte buffer with positions, string
// unescaping with UTF-8 and surrogate checks, numbers, skipping of unwanted
// values, a nesting allowance, and a generic in-memory value.
//
// Every operation returns true on success; on failure it records one error
// (message and byte position) in the scanner and returns false. The first
// error is the one that counts: callers stop at the first false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillery::ast::json {

// Arrays and objects a reader may hold open at once, plus one: deep enough
// for any real document, shallow enough for the call stack.
inline constexpr int kMaxNesting = 128;
inline constexpr size_t kNoPosition = static_cast<size_t>(-1);

enum class ErrorCode : uint8_t {
    EofWhileParsingList,
    EofWhileParsingObject,
    EofWhileParsingString,
    EofWhileParsingValue,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedSomeIdent,
    ExpectedSomeValue,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicodeCodePoint,
    ControlCharacterWhileParsingString,
    KeyMustBeAString,
    LoneLeadingSurrogateInHexEscape,
    TrailingComma,
    TrailingCharacters,
    UnexpectedEndOfHexEscape,
    RecursionLimitExceeded,
};

// The exact message of a syntax error.
const char* error_message(ErrorCode code);

// 1-based line and byte column of position `p` (an index just after the
// reported byte): column counts the bytes between the last LF before `p`
// and `p`.
void line_column(std::string_view input, size_t p, uint64_t& line, uint64_t& column);

// A JSON number as scanned: integers stay exact where they fit.
struct Number {
    enum class Kind : uint8_t { Unsigned, Signed, Float };
    Kind kind = Kind::Unsigned;
    uint64_t u = 0;  // Kind::Unsigned
    int64_t i = 0;   // Kind::Signed (always negative)
    double f = 0;    // Kind::Float
};

// One JSON value held in memory (used for a tagged object's "c" that comes
// before its "t", and by readers that need a whole value first).
struct BufferedMember;

struct BufferedValue {
    enum class Kind : uint8_t { Null, Bool, Unsigned, Signed, Float, Text, Sequence, Map };
    Kind kind = Kind::Null;
    bool b = false;
    Number number;
    std::string text;
    std::vector<BufferedValue> items;                            // Sequence
    std::vector<BufferedMember> members;  // Map, in document order
};

struct BufferedMember {
    std::string key;
    BufferedValue value;
};

class Scanner {
public:
    explicit Scanner(std::string_view input) : data_(input.data()), len_(input.size()) {}

    std::string_view input() const { return {data_, len_}; }
    size_t pos() const { return pos_; }
    bool at_end() const { return pos_ >= len_; }
    // The byte at the position, or -1 at the end.
    int peek() const { return pos_ < len_ ? static_cast<uint8_t>(data_[pos_]) : -1; }
    void eat() { ++pos_; }
    // Consumes `lit` when the input continues with exactly those bytes.
    template <size_t N>
    bool take_literal(const char (&lit)[N]) {
        if (len_ - pos_ < N - 1 || std::memcmp(data_ + pos_, lit, N - 1) != 0) return false;
        pos_ += N - 1;
        return true;
    }
    // Skips space, TAB, LF and CR; returns the next byte or -1 at the end.
    int peek_ws() {
        // Compact text has no white space between tokens.
        if (pos_ < len_ && static_cast<unsigned char>(data_[pos_]) > ' ') return static_cast<uint8_t>(data_[pos_]);
        return skip_ws();
    }

    // ---- errors ----
    bool failed() const { return failed_; }
    const std::string& error_message_text() const { return err_message_; }
    size_t error_position() const { return err_pos_; }
    // A syntax error about the byte not yet consumed (or the last byte at the end).
    bool fail_peek(ErrorCode code) { return set_error(error_message(code), pos_ < len_ ? pos_ + 1 : len_); }
    // A syntax error just after the last consumed byte.
    bool fail_here(ErrorCode code) { return set_error(error_message(code), pos_); }
    // A composed message, without position until fix_position.
    bool fail(std::string message) { return set_error(std::move(message), kNoPosition); }
    // Gives a position-less error the position reached.
    void fix_position() {
        if (failed_ && err_pos_ == kNoPosition) err_pos_ = pos_;
    }
    bool error_has_position() const { return err_pos_ != kNoPosition; }

    // ---- nesting ----
    // Takes one level for the array or object whose bracket is next; fails at
    // that bracket when none is left.
    bool enter() {
        if (--depth_left_ == 0) return fail_peek(ErrorCode::RecursionLimitExceeded);
        return true;
    }
    void leave() { ++depth_left_; }

    // ---- tokens (the first byte is next unless said otherwise) ----
    // After the first letter was consumed: the rest of null/true/false.
    bool parse_ident(const char* rest);
    // After the opening quotation mark was consumed: a string of ASCII
    // letters only (such as a variant name), viewed in the input with its
    // closing quotation mark consumed; false, consuming nothing, for any
    // other string (parse_string then reads it).
    bool take_letters(std::string_view& out) {
        size_t i = pos_;
        while (i < len_ && static_cast<unsigned char>((data_[i] | 0x20) - 'a') < 26) ++i;
        if (i == len_ || data_[i] != '"') return false;
        out = std::string_view(data_ + pos_, i - pos_);
        pos_ = i + 1;
        return true;
    }
    // After the opening quotation mark was consumed. `out` views the input
    // or the scratch buffer, valid until the next string is parsed.
    bool parse_string(std::string_view& out);
    // At "-" or a digit.
    bool parse_number(Number& out);
    // Passes over one whole value of any kind and depth (no nesting level
    // taken; strings are not checked for UTF-8).
    bool skip_value();
    // Reads one whole value into memory, taking nesting levels.
    bool read_buffered(BufferedValue& out);

    // Array and object iteration, after the opening bracket was consumed.
    // `first` starts true. next_element returns 1 when an element follows
    // (white space skipped), 0 at the closing bracket (not consumed), -1 on
    // error. next_key returns 1 with the key's text in `key` (its quotation
    // marks consumed), 0 at the closing brace, -1 on error.
    int next_element(bool& first) {
        int c = peek_ws();
        if (c == ']') return 0;
        if (c == ',' && !first) {
            ++pos_;
            c = peek_ws();
            if (c == ']') return fail_peek(ErrorCode::TrailingComma), -1;
            if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue), -1;
            return 1;
        }
        if (c < 0) return fail_peek(ErrorCode::EofWhileParsingList), -1;
        if (!first) return fail_peek(ErrorCode::ExpectedListCommaOrEnd), -1;
        first = false;
        return 1;
    }
    int next_key(bool& first, std::string_view& key) {
        int c = peek_ws();
        if (c == '}') return 0;
        if (c == ',' && !first) {
            ++pos_;
            c = peek_ws();
        } else if (c < 0) {
            return fail_peek(ErrorCode::EofWhileParsingObject), -1;
        } else if (!first) {
            return fail_peek(ErrorCode::ExpectedObjectCommaOrEnd), -1;
        } else {
            first = false;
        }
        if (c == '"') {
            // One-byte keys ("t", "c") are the common case.
            if (len_ - pos_ >= 3 && data_[pos_ + 2] == '"') {
                unsigned char b = static_cast<unsigned char>(data_[pos_ + 1]);
                if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
                    key = std::string_view(data_ + pos_ + 1, 1);
                    pos_ += 3;
                    return 1;
                }
            }
            ++pos_;
            return parse_string(key) ? 1 : -1;
        }
        if (c == '}') return fail_peek(ErrorCode::TrailingComma), -1;
        if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue), -1;
        return fail_peek(ErrorCode::KeyMustBeAString), -1;
    }

    // Closing checks after the elements of an array or the members of an
    // object; they consume the closing bracket.
    bool end_seq() {
        int c = peek_ws();
        if (c == ']') {
            ++pos_;
            return true;
        }
        if (c == ',') {
            ++pos_;
            return fail_peek(peek_ws() == ']' ? ErrorCode::TrailingComma : ErrorCode::TrailingCharacters);
        }
        return fail_peek(c < 0 ? ErrorCode::EofWhileParsingList : ErrorCode::TrailingCharacters);
    }
    bool end_map() {
        int c = peek_ws();
        if (c == '}') {
            ++pos_;
            return true;
        }
        if (c == ',') return fail_peek(ErrorCode::TrailingComma);
        return fail_peek(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::TrailingCharacters);
    }
    // The ":" after an object key.
    bool object_colon() {
        int c = peek_ws();
        if (c == ':') {
            ++pos_;
            return true;
        }
        return fail_peek(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::ExpectedColon);
    }

private:
    const char* data_;
    size_t len_;
    size_t pos_ = 0;
    int depth_left_ = kMaxNesting;
    std::string scratch_;
    bool failed_ = false;
    std::string err_message_;
    size_t err_pos_ = kNoPosition;

    [[gnu::noinline]] int skip_ws() {
        while (pos_ < len_) {
            char c = data_[pos_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<uint8_t>(c);
            ++pos_;
        }
        return -1;
    }
    bool set_error(std::string message, size_t pos) {
        failed_ = true;
        err_message_ = std::move(message);
        err_pos_ = pos;
        return false;
    }
    bool parse_escape();
    bool decode_hex(uint32_t& out);
    bool skip_string();
    bool skip_number();
    bool buffered_seq(BufferedValue& out);
    bool buffered_map(BufferedValue& out);
};

}  // namespace quillery::ast::json
