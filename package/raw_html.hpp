// What the package writers, which drop raw HTML, need to know of it.
#pragma once

#include <string_view>

namespace quillery::package {

// Whether raw content of format `format` with the text `text` is HTML markup
// holding a block-level tag (opening or closing: <li>, </p>, <div class=x>)
// or a line break (<br>, <br/>): dropped, such a tag still separates the
// words on either side of it, so a writer leaves a space in its place.
// Tags inside comments do not count.
bool is_html_block_or_break(std::string_view format, std::string_view text);

}  // namespace quillery::package
