// Passes of the Pandoc dialect that turn raw HTML, bracketed spans, curly
// quotes and front matter into structure. For now each keeps what the
// converters made: HTML stays raw, text stays text, the meta stays empty.
#include <utility>

#include "markdown/reader.hpp"

namespace quillery::markdown {

ast::Inlines pandoc_inline_post_pass(ast::Inlines inlines, const ReadContext&) { return inlines; }

ast::Blocks pair_html_divs(ast::Blocks blocks, int) { return blocks; }

void convert_pandoc_html_block(const Node* html, bool in_block_quote, const ReadContext& ctx, ast::Blocks& out) {
    out.emplace_back(ast::RawBlock{ast::Format{"html"}, html_block_text(html, in_block_quote, ctx)});
}

void split_paragraph_at_block_tags(ast::Block block, ast::Blocks& out) { out.push_back(std::move(block)); }

std::optional<MarkdownError> read_front_matter(ast::Pandoc&, const Node*, const ReadContext&) { return std::nullopt; }

}  // namespace quillery::markdown
