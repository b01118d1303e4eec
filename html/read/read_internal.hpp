// Shared pieces of the HTML reader's conversion (not a public header).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/tree.hpp"
#include "html/read/dom.hpp"
#include "html/read/read.hpp"

namespace quillery::html::detail {

using dom::Node;
using Nodes = std::vector<const Node*>;
using NodeSpan = std::span<const Node* const>;

// The source made ready for the parser (see nesting_guard.cpp).
struct PreparedSource {
    std::optional<HtmlNestingError> refusal;  // the source is refused, and why
    std::string text;                         // what the parser gets; empty when that is the source itself
    std::vector<size_t> renamed;              // offsets in it of the '<' of start tags renamed inside SVG and MathML
    dom::HiddenText hidden;                   // runs of the source's text replaced by markers in it
};
// Refuses what the parser or the conversion cannot take, drops attributes
// past the per-tag cap, renames the table-structure tags in foreign
// content that would derail the parser, closes the foreign elements that a
// `</p>` or `</br>` ends (which the parser would leave open) and, with
// `hide_text`, replaces long
// runs of plain text by markers. `source` must outlive the result.
PreparedSource prepare_for_parsing(std::string_view source, bool hide_text);

// The reader; `hide_text` lets long runs of text pass the parser as
// markers (the result is the same either way).
Result<ast::Pandoc, HtmlNestingError> read_html_with(std::string_view text, bool auto_identifiers, bool keep_comments,
                                                     bool hide_text);

struct HtmlReaderState {
    std::unordered_set<std::string> used_identifiers;
    std::unordered_map<std::string, uint32_t> identifier_counters;
    const std::unordered_map<std::string, ast::Blocks>* notes = nullptr;
    unsigned depth = 0;
    unsigned quote_depth = 0;
    bool auto_identifiers = false;
    bool keep_comments = false;
    bool in_list = false;
    // Budgets shared by the whole read (see read.cpp): note copies and the
    // column specifications made from cell spans.
    uint64_t* note_copy_budget = nullptr;
    uint64_t* colspec_budget = nullptr;
    // The parsed document, for serialising inline SVG.
    const dom::ParsedDocument* document = nullptr;
    // Set for the outermost list of blocks, which hands the DOM it has
    // converted back as it goes (see ParsedDocument::plan_release).
    dom::ParsedDocument* release = nullptr;
};

// Tests and takes one nesting level; false when the limit is reached.
inline bool enter(HtmlReaderState& st) {
    if (st.depth >= kHtmlNestingLimit) return false;
    ++st.depth;
    return true;
}
inline void leave(HtmlReaderState& st) { --st.depth; }

enum class PlainPromotion { AnyBlock, ParagraphBlock, Never };

// ---- blocks ----
[[nodiscard]] bool html_blocks(HtmlReaderState& st, NodeSpan nodes, PlainPromotion promotion, ast::Blocks& out);
[[nodiscard]] bool html_block_element(HtmlReaderState& st, std::string_view name, const Node* el, ast::Blocks& out);
[[nodiscard]] bool html_blocks_nested(HtmlReaderState& st, NodeSpan nodes, ast::Blocks& out);
void flush_pending_inlines(ast::Blocks& out, ast::Inlines& pending);
// Character data below the nodes, each `br` giving a line feed.
std::string html_text_with_breaks(NodeSpan nodes);

// ---- identifiers of elements the tree has no attributes for ----
// The element's "id" when it is not empty (an empty one is no link target).
inline std::optional<std::string_view> element_identifier(const Node* el) {
    auto id = dom::id_attribute(el);
    if (!id || id->empty()) return std::nullopt;
    return id;
}
// Keeps the identifier with the blocks converted from the element's
// children, as a list item keeps its own: a `Span` around the first block's
// inlines when the element starts with inline content and that block is a
// `Plain` or `Para`, else a `Div` around all the blocks (also none).
void carry_identifier(const Node* el, std::string identifier, ast::Blocks& blocks);

// ---- lists and tables ----
[[nodiscard]] bool html_list(HtmlReaderState& st, std::string_view name, const Node* el, ast::Blocks& out);
[[nodiscard]] bool html_definition_list(HtmlReaderState& st, NodeSpan children, ast::Blocks& out);
[[nodiscard]] bool html_table(HtmlReaderState& st, const Node* el, ast::Blocks& out);

// ---- inlines ----
[[nodiscard]] bool html_inlines(HtmlReaderState& st, const Node* node, ast::Inlines& out);
// Whether the inline conversion reads an element of this name as something
// of its own (a link, emphasis, code, a dropped script...); any other name
// is only a container of its children.
bool has_inline_reading(std::string_view name);
[[nodiscard]] bool html_child_inlines(HtmlReaderState& st, NodeSpan nodes, ast::Inlines& out);
[[nodiscard]] bool html_trimmed_inlines(HtmlReaderState& st, NodeSpan nodes, ast::Inlines& out);
void html_text_to_inlines(std::string_view text, ast::Inlines& out);
std::string collapse_html_space(std::string_view text);
void tidy_inlines(ast::Inlines& inlines);
// Moves the inlines to the end of `out`.
void append_inlines(ast::Inlines& out, ast::Inlines&& inlines);
void trim_inline_space(ast::Inlines& inlines);
inline bool is_space_or_break(const ast::Inline& in) { return in.is<ast::Space>() || in.is<ast::SoftBreak>(); }
// The number of tree nodes in the blocks (what a copy of them costs).
uint64_t count_blocks(const ast::Blocks& blocks);

// ---- attributes and identifiers ----
ast::Attr html_attr(const Node* el);
void drop_pairs(std::vector<std::pair<std::string, std::string>>& pairs,
                std::initializer_list<std::string_view> keys);
std::string heading_identifier(HtmlReaderState& st, const std::string& explicit_id, const ast::Inlines& inlines);
std::string header_text(const ast::Inlines& inlines);
std::string make_header_identifier(std::string_view text);
bool is_note_backlink(const Node* el);
// Words of `text` split at Unicode white space, empty pieces dropped.
std::vector<std::string_view> split_unicode_space(std::string_view text);
std::string_view trim_unicode_space(std::string_view text);
// Signed 64-bit decimal: optional sign, digits only.
bool parse_i64(std::string_view s, int64_t& value);

}  // namespace quillery::html::detail
