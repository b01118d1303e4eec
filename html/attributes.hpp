// The attribute names HTML knows (HTML 5, HTML 4 with its event handlers,
// RDFa): the writer prefixes other names with "data-", the reader keeps
// only these as plain attributes.
#pragma once

#include <array>
#include <string_view>

namespace quillery::html {

// Sorted in ascending byte order, each name once.
extern const std::array<std::string_view, 260> known_html_attributes;

// Exact, case-sensitive membership in known_html_attributes.
bool is_html_attribute(std::string_view name);

}  // namespace quillery::html
