// HTML element names that the converters treat as block-level: the Markdown
// parser starts a block of raw HTML at them, and the writers that drop raw
// HTML keep words on either side of them apart. And the empty anchor
// elements of raw HTML, which those writers keep as link targets.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"

namespace quillery::ast {

// Whether `name`, in any ASCII case, is one of the block-level element names
// that open a raw HTML block in Markdown (address, div, li, p, table, ul...).
bool is_html_block_tag_name(std::string_view name);

// An identifier of an empty anchor element: the identifier (its character
// references resolved) and where its value starts in the raw text, which
// tells apart the identifiers of one raw text (a writer keys what it
// writes for each by that place).
struct HtmlAnchorId {
    std::string id;
    size_t at = 0;
};

// The identifiers of raw content of the format "html" that is nothing but
// empty anchor elements and white space, the usual way to mark a place to
// link to: <a id="x"></a>, <a name='y'/>, an "a" element carrying an id, a
// name or both and no other attribute, with nothing but white space inside
// it. An element's id comes first, then its name where that differs. None
// for any other content.
std::vector<HtmlAnchorId> html_anchor_ids(std::string_view format, std::string_view text);

// The identifiers of the empty anchor at inlines[at]: a raw inline that is
// one (or several, as above), or a raw inline that opens one (<a id="x">)
// where the next inline closes it (</a>), as Markdown reads <a id="x"></a>.
// Their places are in the text of inlines[at].
std::vector<HtmlAnchorId> html_anchor_at(std::span<const Inline> inlines, size_t at);

}  // namespace quillery::ast
