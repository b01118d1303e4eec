// Internals shared by the HTML writer's files: escaping and attributes
// (write_inlines.cpp), block rendering (write.cpp), notes (footnotes.cpp)
// and the containers their tree walks enter.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/layout.hpp"
#include "ast/table_grid.hpp"
#include "ast/tree.hpp"
#include "ast/walk.hpp"
#include "html/write/write.hpp"

namespace quillery::html::detail {

// ---- escaping and attributes (write_inlines.cpp) ----

// Element content: & < > become references. Marker characters of the
// document's own text become U+FFFD so that no document text can act as a
// marker in the layout pass.
void escape_html_content(std::string& out, std::string_view text);
// Attribute values and code: also " and '.
void escape_html(std::string& out, std::string_view text);
// Raw HTML of the document, copied with its marker characters neutralised.
void push_raw_html(std::string& out, std::string_view text);
// The name without white space, control characters and " ' < > = / &.
void sanitize_attr_name(std::string& out, std::string_view name);
// `space` goes before each attribute: MARK_SPACE, or ' ' when the text is
// written in its final form. The identifier, the classes, then the pairs;
// a pair is dropped when its name (ASCII case folded) is already on the tag:
// "id" or "class" written here, one of `taken` (what the caller writes
// besides), or an earlier pair's.
void write_tag_attrs(std::string& out, const ast::Attr& attr, char space, std::span<const std::string_view> taken = {});
void write_tag_id(std::string& out, std::string_view identifier, char space);
void write_tag_classes(std::string& out, std::span<const std::string> classes, char space);
// One pair, unchecked.
void write_tag_keyvals(std::string& out, std::string_view key, std::string_view value, char space);
// The pairs alone, each name once and none of `taken`.
void write_tag_keyval_list(std::string& out, std::span<const std::pair<std::string, std::string>> keyvals, char space,
                           std::span<const std::string_view> taken);

// Adds without wrapping past the largest value.
inline uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

// ---- what the note and code-number passes walk ----

// The containers the writer renders: short captions and citation prefixes
// and suffixes are never written, so their notes and code blocks are
// neither numbered nor flattened.
inline constexpr ast::Containers kRenderedContainers =
    ast::kEveryContainer -
    ast::Containers{ast::Container::TableShortCaption, ast::Container::FigureShortCaption, ast::Container::CitationAffixes};

// ---- notes (footnotes.cpp) ----

struct NotePlan {
    // Note bodies in number order: note k is bodies[k - 1].
    std::vector<const ast::Blocks*> bodies;
    std::unordered_map<const ast::Note*, uint64_t> numbers;
    // Numbers of the code blocks without identifier, in rendering order.
    std::vector<uint64_t> code_numbers;
};

bool blocks_have_notes(std::span<const ast::Block> blocks);
bool inlines_have_notes(std::span<const ast::Inline> inlines);
// Numbers the notes breadth-first and the code blocks in document order.
NotePlan plan_notes(std::span<const ast::Block> blocks);

// The numbering of plan_notes made one top-level block at a time, for a
// document written as it comes: the notes of the main text are numbered in
// order as their blocks arrive, their bodies are kept (moved out of the
// block, which is then freed) for the section at the end, and the notes
// inside notes are numbered there, after all those of the main text.
class NoteStream {
public:
    // The code blocks without identifier counted so far, those inside notes
    // included (the next one in the main text takes this plus one).
    uint64_t codes_counted() const { return counter_; }
    void count_codes(uint64_t n) { counter_ = saturating_add(counter_, n); }
    // The plan for rendering `block`, which holds notes: its notes of the
    // main text numbered after those of earlier blocks, its code blocks of
    // the main text numbered in document order.
    NotePlan plan_block(const ast::Block& block);
    // Moves the bodies of the notes numbered by the last plan_block out of
    // the block (which may then be freed) and keeps them.
    void keep_bodies();
    bool empty() const { return kept_.empty(); }
    // The plan for the notes section: every kept body, the notes inside
    // them numbered breadth-first, and the numbers of the code blocks in
    // notes in note order.
    NotePlan section_plan();

private:
    uint64_t counter_ = 0;
    std::deque<ast::NoteBlocks> kept_;  // shared with the notes, not copied
    // Code numbers of the kept bodies that hold code blocks, by the body's
    // place in kept_ (most notes hold none: a document of many notes keeps
    // no list for each).
    std::unordered_map<size_t, std::vector<uint64_t>> kept_codes_;
    // Code numbers of notes inside kept bodies (which do not move).
    std::unordered_map<const ast::Note*, std::vector<uint64_t>> nested_codes_;
    // From the last plan_block.
    std::vector<const ast::Note*> pending_;
    std::unordered_map<const ast::Note*, std::vector<uint64_t>> pending_codes_;
};

// ---- rendering (write.cpp, write_inlines.cpp) ----

// Takes the text written so far, as far as the writer says it is final.
class TextFlusher {
public:
    virtual void flush(std::string& out) = 0;

protected:
    ~TextFlusher() = default;
};

// Renders with the layout markers (`markers`), or, when neither line
// filling nor kept line breaks are asked, in the final form: markers
// written as the spaces the layout would make of them, so the text needs no
// second pass. (A kept line break is a newline only once laid out: the
// trimming of trailing newlines must not see it.)
class HtmlWriter {
public:
    HtmlWriter(std::string& out, std::string_view id_prefix, bool keep_section_divs, bool no_highlight, WrapMode wrap)
        : out_(out), id_prefix_(id_prefix), keep_section_divs_(keep_section_divs), no_highlight_(no_highlight),
          markers_(wrap.kind != WrapMode::Kind::None),
          space_(markers_ ? MARK_SPACE : ' '),
          soft_break_(markers_ ? MARK_SOFT_BREAK : ' ') {}

    void set_notes(NotePlan plan) { notes_ = std::move(plan); }
    const NotePlan& notes() const { return notes_; }
    char space() const { return space_; }

    // For writing a document one top-level block at a time (write_stream.cpp).
    // Renders the next block without a plan: code blocks without
    // identifier take numbers from `first_code` on. Stops early, with
    // note_seen(), when the block holds a note.
    void streamed_block(const ast::Block& block, uint64_t first_code);
    // Renders the block again, from the same state, with the plan of its
    // notes.
    void streamed_block_again(const ast::Block& block, NotePlan plan);
    // Renders the inlines of a paragraph given in pieces, at the depth of
    // a top-level paragraph's content: a leading piece (which must hold no
    // note: note_seen() says if it did), or the inlines of `rest`, the
    // paragraph itself, as streamed_block and streamed_block_again would.
    void streamed_piece(std::span<const ast::Inline> piece);
    void streamed_rest(const ast::Block& rest, std::span<const ast::Inline> content, uint64_t first_code);
    void streamed_rest_again(const ast::Block& rest, std::span<const ast::Inline> content, NotePlan plan);
    // Starts the notes section of a streamed document with its plan.
    void streamed_footnotes(NotePlan plan);
    bool note_seen() const { return note_seen_; }
    // Whether content was written flat for nesting past the rendering limit
    // (the code numbers then depend on the whole document).
    bool flattened() const { return flattened_; }
    // Code blocks without identifier rendered since the last block began.
    uint64_t codes_in_block() const { return next_code_ - block_first_code_; }
    // While a streamed block is rendered, text past `bytes` goes to
    // `flusher` between its inlines and blocks, once it is final: when the
    // block's notes are numbered, or it has none.
    void flush_past(size_t bytes, TextFlusher& flusher) {
        flush_bytes_ = bytes;
        flusher_ = &flusher;
    }
    // A table row with fewer cells than the table has columns is written
    // with empty cells up to its width: for a reader that leaves the
    // padding of its short rows to the writer, so that a wide table's short
    // rows stay small until written.
    void pad_short_rows(bool on) { pad_short_rows_ = on; }

    // write.cpp
    // Renders the blocks, then the notes. Notes are numbered up front only
    // when there are some: the text is first rendered without a plan, and
    // again with one if that meets a note.
    void document(std::span<const ast::Block> blocks);
    void html_block(const ast::Block& block);
    void blocks_joined(std::span<const ast::Block> blocks);  // joined by newlines
    void write_footnotes_section();                            // footnotes.cpp

    // write_inlines.cpp
    void html_inlines(std::span<const ast::Inline> inlines);
    void html_inline(const ast::Inline& in);

private:
    std::string& out_;
    std::string_view id_prefix_;
    bool keep_section_divs_;
    bool no_highlight_;
    bool markers_;
    char space_;
    char soft_break_;
    NotePlan notes_;
    bool planned_ = false;
    // Set when rendering without a plan meets a note: the rest of the
    // rendering is skipped and the document starts over with a plan.
    bool note_seen_ = false;
    // Code blocks without identifier rendered so far. The k-th (from 0)
    // takes notes_.code_numbers[k - code_skip_] or, past those,
    // k + 1 + code_shift_ (modulo 2^64).
    uint64_t next_code_ = 0;
    uint64_t code_skip_ = 0;
    uint64_t code_shift_ = 0;
    uint64_t block_first_code_ = 0;
    bool flattened_ = false;
    bool pad_short_rows_ = false;
    int depth_ = 0;
    // Mid-block flushing of a streamed block (see flush_past): the output
    // size that asks for it (never, outside streamed blocks or inside a
    // note of the notes section), and whether the block was found to hold
    // no note.
    size_t flush_at_ = SIZE_MAX;
    size_t flush_bytes_ = SIZE_MAX;
    TextFlusher* flusher_ = nullptr;
    const ast::Block* streamed_ = nullptr;
    bool streamed_clean_ = false;

    uint64_t take_code_number();
    void start_streamed(const ast::Block* block);
    // A streamed block's first writing (its notes not yet numbered) and its
    // writing again once they are.
    void begin_unplanned(uint64_t first_code);
    void begin_planned(NotePlan plan);
    // Called once the output reached flush_at_.
    void flush_if_final();

    // One level of rendering recursion; beyond the limit content is written
    // as flat text by an iterative walk instead.
    struct Level {
        int& depth;
        explicit Level(int& d) : depth(d) { ++depth; }
        ~Level() { --depth; }
    };
    bool too_deep() const;
    void flat_text(std::span<const ast::Block> blocks, std::span<const ast::Inline> inlines);

    void header(int64_t level, std::string_view identifier, std::span<const std::string> classes,
                std::span<const std::pair<std::string, std::string>> keyvals, std::span<const ast::Inline> content);
    void code_block(const ast::CodeBlock& cb);
    void list_item(const ast::Blocks& item);
    void table(const ast::Table& t);
    // A row of a table whose cells span no rows or columns: each cell in
    // the next column.
    void table_row(const ast::Row& row, std::string_view cell_element, const std::vector<ast::ColSpec>& colspecs);
    // Row r of a table whose cells span, as the grid places them.
    void placed_row(const ast::CellGrid& grid, size_t r, std::string_view cell_element,
                    const std::vector<ast::ColSpec>& colspecs);
    // One cell with its spans; `column_alignment` that of the column it
    // stands in, for a cell without its own.
    void table_cell(const ast::Cell& cell, std::string_view element, uint64_t row_span, uint64_t col_span,
                    ast::Alignment column_alignment);
    static constexpr ast::Alignment kNoAlignment = ast::Alignment::AlignDefault;
    void figure(const ast::Figure& f);
    void div(const ast::Div& d);

    void inline_code(const ast::Code& code);
    void math(const ast::Math& m);
    void note_ref(uint64_t n);
    // ' name="url"' and, when there is one, ' title="..."', both escaped.
    void target_attributes(std::string_view name, const ast::Target& target);
};

}  // namespace quillery::html::detail
