// Jupyter notebooks (nbformat 4): read into the document tree, with cell
// attachments and output images in the media map, and written (nbformat
// 4.5) as pretty JSON with embedded images and derived cell identifiers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ast/media.hpp"
#include "ast/result.hpp"
#include "ast/tree.hpp"

namespace quillery::ipynb {

// Notebook metadata nested deeper than this is refused: converting it
// recurses once per level.
inline constexpr int kMaxMetadataDepth = 100;

struct NotebookError {
    enum class Kind : uint8_t {
        Syntax,     // not readable: the JSON reader's, metadata's or a Markdown cell's message
        Structure,  // readable JSON of the wrong shape
    };
    Kind kind = Kind::Syntax;
    std::string text;
    bool operator==(const NotebookError&) const = default;
    // Same as display_notebook_error.
    std::string display() const;
};

// "not a readable notebook: {}" or "not a notebook: {}".
std::string display_notebook_error(const NotebookError& error);

// The notebook text must be valid UTF-8.
Result<ast::DocumentWithMedia, NotebookError> read_ipynb_with_media(std::string_view text);
Result<ast::Pandoc, NotebookError> read_ipynb_without_media(std::string_view text);

// The notebook text (ending in one line feed). Markdown cells are written
// unfilled, or filled to `wrap` characters.
Result<std::string, NotebookError> write_ipynb(const ast::Pandoc& doc, const ast::ResourceLookup& lookup,
                                               std::optional<size_t> wrap);
Result<std::string, NotebookError> write_ipynb_entry(const ast::Pandoc& doc, const ast::ResourceLookup& lookup);

}  // namespace quillery::ipynb
