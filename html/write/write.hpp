// The HTML writer: body fragments of the document tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ast/layout.hpp"
#include "ast/tree.hpp"

namespace quillery::html {

// ---- writer ----

// Marker characters the writer puts into its text while rendering (the
// shared markers of the text writers); the final layout pass turns them into
// spaces or line breaks and none survives.
using ast::MARK_SPACE;
using ast::MARK_SOFT_BREAK;
inline constexpr char MARK_PRE_START = '\x02';   // start of preformatted code

using ast::WrapMode;

// The HTML body fragment of `blocks`. Never fails.
std::string write_html(const ast::Blocks& blocks, std::string_view id_prefix, WrapMode wrap,
                       bool keep_section_divs, bool no_highlight);

// Appends the fragment of the document's blocks as for the output format
// "html": no identifier prefix, no line filling, sections merged with their
// headers, code highlighted.
void write_html_default(std::string& out, const ast::Pandoc& doc);

// Receives text written in pieces.
class TextSink {
public:
    virtual void append(std::string_view piece) = 0;

protected:
    ~TextSink() = default;
};

// Writes a document handed over one top-level block at a time, each freed
// once written, as write_html_default writes it whole, so that a reader
// giving its blocks as it reads them never holds the whole document. The
// text goes to the sink in pieces of some hundred kilobytes.
class HtmlBlockStream {
public:
    explicit HtmlBlockStream(TextSink& sink);
    ~HtmlBlockStream();
    HtmlBlockStream(const HtmlBlockStream&) = delete;
    HtmlBlockStream& operator=(const HtmlBlockStream&) = delete;
    // Writes `b`, then frees it (`b` is left empty). False when the
    // document's text can no longer be made block by block (content nested
    // past the writer's rendering limit, whose code numbers depend on the
    // whole document): the caller then writes the document whole from the
    // start, and gives this stream nothing more.
    bool block(ast::Block& b);
    // A long top-level paragraph given in pieces: the text of its leading
    // inlines, written and kept (the inlines freed) until the paragraph's
    // turn, under `id`; then the paragraph itself (a Para or a Plain
    // holding the inlines that follow), written and freed as block() does.
    // False as for block(), also when a piece holds a note.
    bool paragraph_piece(uint64_t id, ast::Inlines& piece);
    bool paragraph_end(uint64_t id, ast::Block& rest);
    // Writes the notes section and the end; false as for block().
    bool finish();
    // Whether notes were written: their bodies are held until the stream
    // goes.
    bool held_notes() const;
    // Table rows with fewer cells than their table's columns are written
    // padded with empty cells, for a reader that leaves them short (every
    // row of its tables is as wide as the table once padded).
    void pad_short_rows();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The lines of a highlighted code block are named "{id}-{k}" after the
// block's identifier (each name written twice: the line's id and its
// anchor's link) only while that identifier, escaped, is at most
// CODE_LINE_ID_MAX bytes; a longer one would make a small block's output
// grow as identifier length times lines, so such a block's lines are
// written without names or anchors. Whoever reserves the names the writer
// gives (the EPUB chapters) asks this same question.
inline constexpr size_t CODE_LINE_ID_MAX = 64;
bool code_lines_named(std::string_view identifier);

// The chapter body for EPUB: as write_html_default, but section divisions
// are kept as section elements.
std::string write_html_for_epub(const ast::Pandoc& doc);

// The fragment with its layout markers still in it, as the writer renders
// it before filling lines; for checking that the final form written
// directly is what the layout pass makes of this.
std::string write_html_marked(const ast::Blocks& blocks, std::string_view id_prefix, bool keep_section_divs,
                              bool no_highlight);

// The final pass over a rendered fragment: turns the markers into spaces or
// line breaks according to the wrap mode.
std::string layout_lines(std::string text, WrapMode wrap);

}  // namespace quillery::html
