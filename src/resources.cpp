/*
 * Turns a resource name into its bytes. decode_data_uri handles "data:" names, either base64 or
 * percent-encoded. MediaMapLookup answers from its map, and DataUriThenLookup tries the data URI
 * first, then its next lookup.
 */
#include "src/resources.hpp"

#include <cstdint>

#include "ast/base64.hpp"
#include "ast/url.hpp"

namespace quillery::src {
namespace {

// Gives a hex digit's value in either case, else -1.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> decode_percent(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        if (c != '%') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // A '%' needs two bytes after it, so "ab%4" fails; "%41" gives 4*16+1 = 65.
        if (body.size() - i < 3) return std::nullopt;
        int hi = hex_value(static_cast<unsigned char>(body[i + 1]));
        int lo = hex_value(static_cast<unsigned char>(body[i + 2]));
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::string> decode_data_uri(std::string_view name) {
    constexpr std::string_view kScheme = "data:";
    if (name.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    std::string_view rest = name.substr(kScheme.size());
    // The first comma ends the header; any later commas stay in the body.
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view header = rest.substr(0, comma);
    std::string_view body = rest.substr(comma + 1);
    // Only the header's last parameter picks base64: "text/plain;base64". A header with no ';' is
    // compared whole.
    size_t semicolon = header.rfind(';');
    std::string_view last = semicolon == std::string_view::npos ? header : header.substr(semicolon + 1);
    return ast::equals_ascii_lower(last, "base64") ? ast::base64_decode(body) : decode_percent(body);
}

std::optional<std::string> MediaMapLookup::operator()(std::string_view name) const {
    auto it = media_.find(name);
    if (it == media_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> DataUriThenLookup::operator()(std::string_view name) const {
    // A name that is not a data URI, or whose body fails to decode, goes on to next_.
    if (auto bytes = decode_data_uri(name)) return bytes;
    return next_(name);
}

}  // namespace quillery::src
