/*
 * Decodes %XX escapes, giving a string only when at least one escape was decoded and the result is
 * valid UTF-8; otherwise nullopt.
 */
#include "ast/url.hpp"

#include "unicode/unicode.hpp"

namespace quillery::ast {

std::optional<std::string> percent_decoded(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    bool decoded = false;
    for (size_t i = 0; i < text.size(); ++i) {
        int hi, lo;
        if (text[i] == '%' && i + 2 < text.size() && (hi = hex_digit(text[i + 1])) >= 0 &&
            (lo = hex_digit(text[i + 2])) >= 0) {
            // "%41" gives 4*16+1 = 65. A '%' without two hex digits is copied as is.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            decoded = true;
        } else {
            out += text[i];
        }
    }
    if (!decoded || !unicode::is_valid_utf8(out)) return std::nullopt;
    return out;
}

}  // namespace quillery::ast
