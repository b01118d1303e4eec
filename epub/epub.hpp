// EPUB packages: the reader merges the spine's XHTML chapters into one
// document (footnote asides as notes, identifiers prefixed per chapter,
// images gathered when the output embeds them); the writer builds a
// reproducible EPUB 3 package whose identifier derives from the content.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "ast/media.hpp"
#include "ast/result.hpp"
#include "ast/tree.hpp"
#include "package/package.hpp"

namespace quillery::epub {

// The merged book, not the archive, would pass what the archive may
// decompress to: the size it would reach (`size`, against `budget`) when the
// spine reads chapters again (`repeats`) or merging lengthens identifiers
// and paths.
struct BookTooLarge {
    uint64_t size = 0;
    uint64_t budget = 0;
    bool repeats = false;
    bool operator==(const BookTooLarge&) const = default;
};

// A chapter the spine reads that is in the archive but cannot be read: its
// entry is damaged, encrypted or not UTF-8, or the HTML reader refuses it
// (`why` says which). Its text would otherwise vanish from the book.
struct UnreadableChapter {
    std::string path;  // the archive entry
    std::string why;
    bool operator==(const UnreadableChapter&) const = default;
};

// The EPUB reader's and writer's error: the package errors, with "epub" in
// the Archive message, the merged book's, or a chapter's.
struct EpubError {
    std::variant<package::PackageError, BookTooLarge, UnreadableChapter> error;
    bool operator==(const EpubError&) const = default;
    std::string display() const;
};
inline std::string display_epub_error(const EpubError& e) { return e.display(); }

Result<ast::DocumentWithMedia, EpubError> read_epub(std::string_view package, bool keep_media);
Result<ast::DocumentWithMedia, EpubError> read_epub_with_media(std::string_view package);
Result<ast::Pandoc, EpubError> read_epub_without_media(std::string_view package);

// The package bytes; the same document always gives the same bytes.
Result<std::string, EpubError> write_epub(const ast::Pandoc& doc, const ast::ResourceLookup& resources);
// "8-4-4-4-12" lowercase hex digits derived from the Debug text of the blocks.
std::string epub_identifier(const ast::Pandoc& doc);

}  // namespace quillery::epub
