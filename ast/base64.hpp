// Base64 (the standard alphabet of RFC 4648), shared by `data:` URIs,
// inline SVG images and notebook attachments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillery::ast {

// Appends the base64 text of `bytes`, the last group padded with "=".
void base64_encode_into(std::string& out, std::string_view bytes);
std::string base64_encode(std::string_view bytes);

// The bytes of a base64 text, or nothing when the text holds a byte outside
// the alphabet. Tab, LF, FF, CR and space are skipped; the first "=" ends
// the data (whatever follows); leftover bits of an incomplete group are
// dropped, so missing or wrong padding is accepted.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quillery::ast
