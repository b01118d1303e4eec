// The Markdown writer: a document tree written as CommonMark, GFM, notebook
// cell Markdown or the `markdown` dialect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ast/tree.hpp"

namespace quillery::markdown {

// The output flavour. The block writers treat Notebook like Gfm; the two
// differ only in how inlines (math) are written.
enum class MarkdownWriterFlavour : uint8_t { CommonMark = 0, Gfm = 1, Notebook = 2, Pandoc = 3 };

// The format entries: the document's blocks (not its metadata) as Markdown.
// Writing cannot fail.
std::string write_commonmark(const ast::Pandoc& doc);
std::string write_gfm(const ast::Pandoc& doc);
std::string write_pandoc_markdown(const ast::Pandoc& doc);
// Markdown cells of notebooks: unfilled, or filled to `width` characters.
std::string write_cell_markdown(const ast::Pandoc& doc);
std::string write_cell_markdown_wrapped(const ast::Pandoc& doc, size_t width);

// The general form: `table_columns` of -1 stands for 72.
std::string write_markdown(const ast::Blocks& blocks, MarkdownWriterFlavour flavour,
                           std::optional<size_t> wrap_width, int64_t table_columns);

}  // namespace quillery::markdown
