// The `markdown` dialect's passes over converted trees: raw HTML tag scanning
// and pairing, bracketed spans, smart-quote pairing and front matter.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"
#include "markdown/parse/parser.hpp"

namespace quillery::markdown {

struct HtmlTag {
    size_t start = 0;  // offset of the "<"
    size_t end = 0;    // offset just after the tag
    std::string name;  // ASCII lower-cased; empty for comments and processing instructions
    bool closing = false;
};

// Finds HTML tags in one text. Keeps what it learns about the text so that
// repeated searches stay linear even when many "<" fail to open a tag.
class HtmlTagScanner {
public:
    explicit HtmlTagScanner(std::string_view text) : text_(text) {}
    std::optional<HtmlTag> next(size_t from);

private:
    size_t close_gt(size_t from);
    std::string_view text_;
    size_t comment_close_ = npos_unknown;  // start of the last "-->", or npos
    size_t pi_close_ = npos_unknown;       // start of the last "?>", or npos
    std::vector<size_t> gt_from_;          // built on the first failed quoted scan
    static constexpr size_t npos_unknown = static_cast<size_t>(-2);
};

std::optional<HtmlTag> next_html_tag(std::string_view text, size_t from);
ast::Attr parse_html_attributes(std::string_view tag);
bool is_block_html_tag(std::string_view name);

// Pairs raw span tags into Span elements; past the depth limit inner markers stay raw.
ast::Inlines pair_inline_html(ast::Inlines inlines, int depth = 0);
// Pairs raw div tags standing as blocks into Div elements.
ast::Blocks pair_html_divs(ast::Blocks blocks, int depth = 0);
// What pair_html_divs sees in a block: 1 a div opener, -1 a div closer, 0
// neither.
int html_div_mark(const ast::Block& b);

// Smart punctuation made where a bracketed span's attributes may stand
// comes after kSmartMark: the attributes are read from the text as written,
// and the marks dropped everywhere else.
// Drops the marks from the Str inlines of the list (not from those inside
// other inlines).
void drop_smart_marks(ast::Inlines& inlines);
// The text as written: each marked character back as the punctuation it was
// made of ("--" for an en dash, a straight quote for a curly one).
std::string text_as_written(std::string_view marked);

// Wraps matching curly quotes of Str inlines in Quoted.
ast::Inlines pair_smart_quotes(ast::Inlines inlines);
// "[text]{attributes}" to Span or SmallCaps, then smart quotes, then span tags:
// the inline post-pass of the `markdown` dialect. With `smart_marked` the Str
// texts may hold kSmartMark: attributes are read as written, and the marks
// are dropped before the quotes are paired.
ast::Inlines pair_bracketed_spans(ast::Inlines inlines, bool smart_marked = false);
// The attributes of a bracketed span's block (its text between the braces,
// trimmed); nullopt when the text does not read.
std::optional<ast::Attr> read_span_attributes(std::string_view text);

// For every place of an inline list's text, whether the attribute text that
// starts there and runs to the next "}" (across Str and Space inlines, one
// space for each Space) reads as read_span_attributes reads it.
class AttributeReads {
public:
    // `texts`, when given, holds the text to read for each Str of the list
    // (at its index) in place of the Str's own.
    explicit AttributeReads(const ast::Inlines& items, const std::vector<std::string_view>* texts = nullptr);
    // The text from byte `offset` of the Str at `index` (the offset may be
    // its length: the text starts with the next inline).
    bool reads(size_t index, size_t offset) const { return reads_[base_[index] + offset]; }

private:
    std::vector<size_t> base_;  // the place of each inline's first byte
    std::vector<bool> reads_;
};

// Front matter. The Markdown reads a scalar and a block scalar need are
// supplied by the reader.
struct FrontMatterReaders {
    // The text read as CommonMark; nullopt when the read fails.
    std::function<std::optional<ast::Blocks>(std::string_view)> read_commonmark_blocks;
    // The text read in the `markdown` dialect without note definitions.
    std::function<ast::Blocks(std::string_view)> parse_pandoc_blocks;
};

ast::MetaValue front_matter_scalar(std::string_view text, const FrontMatterReaders& readers);
// Reads one front-matter text into `meta`. On a line outside the subset,
// returns that line (trailing white space removed).
std::optional<std::string> read_front_matter_text(std::string_view text, ast::Meta& meta,
                                                  const FrontMatterReaders& readers);

// Byte length of the White_Space character at s[i], or 0.
size_t white_space_length(std::string_view s, size_t i);
// Unicode White_Space trimming of UTF-8 text.
std::string_view trim_white_space(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);
std::string_view trim_white_space_start(std::string_view s);

}  // namespace quillery::markdown
