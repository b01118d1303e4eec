// The Markdown reader: CommonMark, GFM and the `markdown` dialect read into
// the document tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ast/result.hpp"
#include "ast/tree.hpp"

namespace quillery::markdown {

// The dialect read. Passes ask only "not CommonMark" (> 0) and "Pandoc" (> 1).
enum class MarkdownFlavour : uint8_t { CommonMark = 0, Gfm = 1, Pandoc = 2 };

// Nodes of the parse tree nested deeper than this below the root refuse the
// document: the converters recurse once per level.
inline constexpr int kMaxMarkdownDepth = 200;

struct MarkdownError {
    // A front-matter line outside the accepted YAML subset.
    struct FrontMatter {
        std::string line;
        bool operator==(const FrontMatter&) const = default;
    };
    // The parse tree nests deeper than kMaxMarkdownDepth (or notes do,
    // cited inside each other).
    struct TooDeep {
        bool operator==(const TooDeep&) const = default;
    };
    // Notes cited more than once would be repeated past the document's
    // budget of note copies (`limit` estimated bytes).
    struct NoteCopies {
        uint64_t limit = 0;
        bool operator==(const NoteCopies&) const = default;
    };
    std::variant<FrontMatter, TooDeep, NoteCopies> v;
    bool operator==(const MarkdownError&) const = default;
    // Same as display_markdown_error.
    std::string display() const;
};

// The text the caller sees for a reader failure.
std::string display_markdown_error(const MarkdownError& error);

// The three entries; the text must be valid UTF-8.
Result<ast::Pandoc, MarkdownError> read_commonmark(std::string_view text);
Result<ast::Pandoc, MarkdownError> read_gfm(std::string_view text);
Result<ast::Pandoc, MarkdownError> read_pandoc_markdown(std::string_view text);
Result<ast::Pandoc, MarkdownError> read_markdown(std::string_view text, MarkdownFlavour flavour);

// Receives a document as it is read: its head (version and metadata, no
// blocks) first, then its top-level blocks in order, in batches. The
// receiver may move the blocks out.
class DocumentSink {
public:
    virtual void head(ast::Pandoc& head) = 0;
    virtual void blocks(ast::Blocks& batch) = 0;
    // False for a receiver that keeps the whole document anyway: it then
    // gets all the blocks at once, as cheaply as they can be made.
    virtual bool wants_batches() const { return true; }

    // A receiver that can write a long top-level paragraph from its leading
    // inlines on says so here (it must also want batches). It then gets
    // such a paragraph in pieces: its leading inlines through
    // paragraph_piece, as soon as nothing read later changes them, and at
    // the paragraph's place among the blocks the block itself (a Para or a
    // Plain holding only the inlines that follow the pieces) through
    // paragraph_end. Pieces come while the text is still being read: before
    // head() and before the blocks in front of the paragraph, so the
    // receiver keeps them (written, say) until paragraph_end. On an error
    // pieces may have come, but nothing else: the receiver drops them.
    virtual bool takes_paragraph_pieces() const { return false; }
    // False for one that takes no piece holding a note (it numbers notes
    // where their paragraph stands): from a paragraph's first note on, the
    // rest of it then comes whole, through paragraph_end.
    virtual bool takes_notes_in_pieces() const { return true; }
    // Asked once, before any block: a receiver that can write a table row
    // with fewer cells than its table has columns padded with empty cells
    // starts doing so and returns true. The rows of tables then come
    // without their trailing empty cells, so that a wide table's short rows
    // stay small until written.
    virtual bool pad_short_rows() { return false; }
    // The next leading inlines of paragraph `id`; the receiver may move
    // them out (`piece` is cleared after).
    virtual void paragraph_piece(uint64_t id, ast::Inlines& piece) {
        (void)id;
        (void)piece;
    }
    // Paragraph `id` at its place, after every block before it went through
    // blocks(); the receiver may move it out.
    virtual void paragraph_end(uint64_t id, ast::Block& rest) {
        (void)id;
        (void)rest;
    }

protected:
    ~DocumentSink() = default;
};
// For tests: long paragraphs are handed over, and sent on in pieces, after
// every node rather than every few thousand, so that short documents try
// every cut. Set only while no conversion runs.
void cut_long_paragraphs_everywhere(bool on);

// Reads the text as read_markdown does into `sink`, handing each block over
// as soon as nothing read later changes it, so that a caller writing the
// blocks out never holds the whole document. On an error the sink has
// received nothing, but where notes are copied past the document's budget,
// or nest past the limit inside each other, which shows only as the
// references are read: blocks before that may have come, which the
// receiver drops.
std::optional<MarkdownError> read_markdown_into(std::string_view text, MarkdownFlavour flavour, DocumentSink& sink);

// The automatic identifier of a header text. Style 2 is the `markdown` dialect's
// ("1. Hello, World!" -> "hello-world", "section" when no letter is left);
// any other style is the GitHub style (one "-" per white-space character,
// punctuation dropped, possibly empty).
std::string header_identifier(std::string_view text, uint8_t style);

// Appends the plain text of inlines as header identifiers see it: text of
// Str, Code and Math, one space per Space/SoftBreak/LineBreak, the content of
// containers, nothing for RawInline and Note.
void md_header_text(const ast::Inlines& inlines, std::string& out);

}  // namespace quillery::markdown
