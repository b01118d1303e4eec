// HTML element names that the converters treat as block-level: the Markdown
// parser starts a block of raw HTML at them, and the writers that drop raw
// HTML keep words on either side of them apart.
#pragma once

#include <string_view>

namespace quillery::ast {

// Whether `name`, in any ASCII case, is one of the block-level element names
// that open a raw HTML block in Markdown (address, div, li, p, table, ul...).
bool is_html_block_tag_name(std::string_view name);

}  // namespace quillery::ast
