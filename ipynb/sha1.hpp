// SHA-1 digests as lowercase hexadecimal text: the names of output images
// in the media map and the derived cell identifiers.
#pragma once

#include <string>
#include <string_view>

namespace quillery::ipynb {

// The SHA-1 digest (FIPS 180-4) of `bytes` as 40 lowercase hex digits.
std::string sha1_hex(std::string_view bytes);

}  // namespace quillery::ipynb
