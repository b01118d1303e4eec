/*
 * Builds the texts a caller sees when a conversion fails: display words an OutputOnly or Invalid
 * error with the format's display name, and decode_text_input turns the offset and length found by
 * the UTF-8 check into an Invalid error whose message begins with "not UTF-8: ".
 */
#include "src/errors.hpp"

#include "unicode/unicode.hpp"

namespace quillery::src {

std::string ConvertError::display() const {
    std::string out;
    auto name = display_format(format);
    switch (kind) {
        case Kind::OutputOnly:
            out = "cannot read ";
            out += name;
            out += ": it is an output-only format";
            break;
        case Kind::Invalid:
            out = "invalid ";
            out += name;
            out += " input: ";
            out += message;
            break;
    }
    return out;
}

std::optional<std::string> describe_utf8_error(std::string_view bytes) {
    size_t length = 0;
    size_t at = unicode::utf8_error_offset(bytes, &length);
    if (at == std::string_view::npos) return std::nullopt;
    // A found offset with zero length is reported as the bytes ending inside a sequence; any other
    // length is reported as a bad sequence of that many bytes.
    if (length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(at);
    return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(at);
}

Result<std::string_view, ConvertError> decode_text_input(std::string_view bytes, DocumentFormat format) {
    if (auto why = describe_utf8_error(bytes)) return Err{ConvertError::invalid(format, "not UTF-8: " + *why)};
    return bytes;
}

}  // namespace quillery::src
