// What a link target is, for writers that must tell URLs from paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillery::ast {

// Whether the target starts with a URI scheme and its colon ("http:",
// "mailto:", "urn:"): a letter, then letters, digits, "+", "-" or ".".
// Anything else ("a/b.html", "#id", ":x", "1a:b") is a path or a fragment.
constexpr bool has_url_scheme(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

// Whether `text` is `lower` (in lower-case ASCII) with its letters in any
// case: a scheme or a parameter ("DATA:", ";Base64").
constexpr bool equals_ascii_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// The value of a hexadecimal digit in either case; -1 for any other byte.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text with its percent escapes ("%" and two hexadecimal digits, in
// either case) decoded; none when it holds none, or when the bytes they
// give are not UTF-8. A "%" not followed by two hexadecimal digits stays.
std::optional<std::string> percent_decoded(std::string_view text);

}  // namespace quillery::ast
