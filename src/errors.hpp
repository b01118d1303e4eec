// The one error value of a conversion and the texts the caller sees.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ast/result.hpp"
#include "src/formats.hpp"

namespace quillery::src {

struct ConvertError {
    enum class Kind : uint8_t {
        OutputOnly,     // the format asked to be read is write-only
        Invalid,        // a reader or writer failed, or text input was not UTF-8
    };
    Kind kind = Kind::Invalid;
    DocumentFormat format = DocumentFormat::Json;
    std::string message;  // Invalid only

    static ConvertError output_only(DocumentFormat f) { return {Kind::OutputOnly, f, {}}; }
    static ConvertError invalid(DocumentFormat f, std::string m) { return {Kind::Invalid, f, std::move(m)}; }

    // The ConversionError message.
    std::string display() const;
};

// Why bytes are not UTF-8 ("invalid utf-8 sequence of 1 bytes from index
// 4", "incomplete utf-8 byte sequence from index 2"), or nothing when they
// are.
std::optional<std::string> describe_utf8_error(std::string_view bytes);

// The input of a text format, checked to be UTF-8; the view is into
// `bytes`, which the caller keeps alive.
Result<std::string_view, ConvertError> decode_text_input(std::string_view bytes, DocumentFormat format);

// Turns a reader's or writer's own error into Invalid for `format`; every
// error type of a reader or writer has `std::string display() const`.
template <class E>
ConvertError to_invalid(const E& error, DocumentFormat format) {
    return ConvertError::invalid(format, error.display());
}

}  // namespace quillery::src
