// What the package writers, which drop raw HTML, need to know of it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "ast/tree.hpp"

namespace quillery::package {

// Whether raw content of format `format` with the text `text` is HTML markup
// holding a block-level tag (opening or closing: <li>, </p>, <div class=x>)
// or a line break (<br>, <br/>): dropped, such a tag still separates the
// words on either side of it, so a writer leaves a space in its place.
// Tags inside comments do not count.
bool is_html_block_or_break(std::string_view format, std::string_view text);

// The run of raw inlines starting at `at`, which a writer drops: where it
// ends, and whether a space stands in its place (a block or break tag among
// it, with words, not white space, on either side).
struct DroppedRaw {
    size_t end = 0;
    bool space = false;
};
DroppedRaw dropped_raw_inlines(std::span<const ast::Inline> inlines, size_t at);

}  // namespace quillery::package
