// The LaTeX writer's rendering state, shared by its block, inline and table
// files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/fragments.hpp"
#include "ast/layout.hpp"
#include "ast/run_writer.hpp"
#include "ast/table_grid.hpp"
#include "ast/tree.hpp"
#include "latex/label_keys.hpp"

namespace quillery::latex::detail {

using ast::MARK_GROUP_CLOSE;
using ast::MARK_GROUP_OPEN;
using ast::MARK_SOFT_BREAK;
using ast::MARK_SPACE;

// Rendering recurses once per level of blocks and inlines; the readers nest
// a few hundred levels at most, and anything deeper is written as flat text
// so the stack stays bounded.
inline constexpr int kMaxRenderDepth = 400;
// Short table rows are padded with empty cells to the column count; past
// this many padded cells in a document, rows end after their own cells
// (longtable accepts short rows), so that many columns and many empty rows
// do not write columns times rows.
inline constexpr size_t kMaxPaddedCells = size_t{1} << 20;

// Content estimated at more lines than this may not fit on a page: a
// figure holding it is not a float (a float cannot break across pages),
// and a table cell holding it is cut between its blocks, and a block of it
// between its lines, words or items.
inline constexpr size_t kTallLines = 30;
// A line of a narrow column holds about this many characters.
inline constexpr size_t kCharsPerLine = 60;
// About how many lines `blocks` take on the page, by a rough count: lines
// of code, paragraphs by their characters, table rows, list items (an
// empty one a line), terms, images.
// The count stops once it passes `limit`; cells of tables and notes are not
// entered (each row of a table in a cell is cut apart, notes are typeset
// apart).
// In a column holding `per_line` characters a line, fewer than
// kCharsPerLine, each line (between blocks and line breaks) is counted at
// those too, and the larger count is taken: a paragraph tall in the column
// is known as tall, and one of short lines is not counted taller than in a
// wide one.
size_t estimated_lines(std::span<const ast::Block> blocks, size_t limit, size_t per_line = kCharsPerLine);
inline bool is_tall(std::span<const ast::Block> blocks, size_t per_line = kCharsPerLine) {
    return estimated_lines(blocks, kTallLines, per_line) > kTallLines;
}
// A character of the preamble's roman type at 10pt is 4 to 5 points wide:
// counted wider, so that a run of text cut to fit a page does.
inline constexpr double kCharWidth = 6.5;
// The characters a line `width` points wide holds, as the cutter of tall
// cells fills it (at least one).
inline size_t chars_in_width(double width) { return std::max<size_t>(1, static_cast<size_t>(width / kCharWidth)); }
// The characters a line of a column `width` points wide is counted at.
inline size_t column_chars(double width) { return std::min(kCharsPerLine, chars_in_width(width)); }
// The same count kept apart, lines and characters, so that the lines of a
// paragraph or a line block can be counted one by one.
struct LineCount {
    size_t lines = 0;
    size_t chars = 0;
    size_t per_line = kCharsPerLine;
    // At per_line: the lines the characters of ended lines fill, and the
    // characters of the line not ended yet.
    size_t folded = 0;
    size_t open = 0;
    void end_line() {
        if (per_line < kCharsPerLine) folded += open / per_line;
        open = 0;
    }
    size_t total() const {
        const size_t wide = lines + chars / kCharsPerLine;
        if (per_line >= kCharsPerLine) return wide;
        return std::max(wide, lines + folded + open / per_line);
    }
    // `o` as lines after these.
    LineCount& operator+=(const LineCount& o) {
        end_line();
        lines += o.lines;
        chars += o.chars;
        folded += o.folded;
        open = o.open;
        return *this;
    }
};
void count_lines(std::span<const ast::Inline> inlines, LineCount& count);

// The line a table is set in at the top level, in points: the preamble's
// page (article at 10pt) has lines of 345pt; and the space between two
// columns (2\tabcolsep).
inline constexpr double kLineWidth = 345.0;
inline constexpr double kColumnGap = 12.0;
// A table of one-line cells whose columns have no widths is set with each
// column as wide as its widest cell; when that is wider than `line` points,
// its columns wrap instead: this gives their shares of the line less the
// gaps between them, estimated from the tree's text in the preamble's fonts.
// Empty when the table fits, or when the gaps alone fill the line.
// The cells are measured where `grid` places them (n columns); a cell
// spanning columns widens the last of them where their widths and the gaps
// between them are less than it needs.
std::vector<double> wrapped_column_shares(const ast::CellGrid& grid, size_t n, double line, bool highlight);
// The line a cell spanning `count` columns from column `i` is set in:
// those columns' `widths` and the gaps between them; `line` where the
// widths are not known.
inline double spanned_width(std::span<const double> widths, size_t i, size_t count, double line) {
    if (i >= widths.size() || count > widths.size() - i) return line;
    double width = kColumnGap * static_cast<double>(count - 1);
    for (size_t k = i; k < i + count; ++k) width += widths[k];
    return width;
}
// The width of inlines set on one line, in points, estimated as above.
double natural_width(std::span<const ast::Inline> inlines, bool highlight);

class LatexWriter {
public:
    LatexWriter(bool highlight, std::span<const ast::Block> document) : highlight_(highlight), fragments_(document) {}

    void latex_blocks(std::span<const ast::Block> list, unsigned enum_depth, std::string& out);
    // Appends one block as latex_blocks joins them: a newline first where it
    // comes `after` another, its text without trailing newlines, a newline;
    // nothing where the block writes nothing. Whether it wrote.
    bool joined_block(const ast::Block& b, unsigned enum_depth, bool after, std::string& out);
    // The blocks that an environment, a list item or a note ends after.
    void closing_blocks(std::span<const ast::Block> list, unsigned enum_depth, std::string& out);
    void latex_block(const ast::Block& b, unsigned enum_depth, std::string& out);
    // `skip_images_notes` leaves out top-level Image and Note inlines (the
    // short title of a heading).
    void latex_inline(std::span<const ast::Inline> list, std::string& out, bool skip_images_notes = false);
    // With `rows`, a table in a cell's own blocks: its first row goes to
    // `out`, each later one to `rows` as a tabular of its own.
    void table(const ast::Table& t, std::string& out, std::vector<std::string>* rows = nullptr);
    // A table as a block: its cells trimmed, its spaces markers.
    void table_block(const ast::Table& t, std::string& out, std::vector<std::string>* rows = nullptr);
    // Caption blocks: Plain and Para as their inlines, others as their
    // words; the notes go to `notes`, marks standing in their place.
    void caption_blocks(const ast::Blocks& list, std::vector<const ast::Note*>& notes, std::string& out);
    // A caption's block other than a paragraph: its words, and the marks
    // of its notes where they stand.
    void caption_words(const ast::Block& b, std::string& out);

    bool in_note() const { return in_note_; }
    // The padding left to tables; a block rendered again starts from the
    // padding it started from the first time, so both renders agree.
    size_t padding_left() const { return padding_left_; }
    void set_padding_left(size_t left) { padding_left_ = left; }
    // Whether a soft break or a footnote group was written since the last
    // call: text without them lays out as it stands but for its spaces.
    bool take_line_marks() { return std::exchange(line_marks_, false); }
    // Whether a space marker was written since the last call.
    bool take_space_marks() { return std::exchange(space_marks_, false); }
    // Spaces between words may be written as spaces where the marker and the
    // space lay out alike: in the Preserve and None modes, past a character
    // on the same line, and outside the texts that are trimmed (notes, table
    // cells). The caller trims the end of the document on marked text.
    void set_direct_spaces(bool on) {
        word_space_ = on ? ' ' : MARK_SPACE;
        space_marks_ = space_marks_ || !on;
    }

private:
    struct Level {
        int& d;
        explicit Level(int& depth) : d(depth) { ++d; }
        ~Level() { --d; }
    };
    bool too_deep() const { return depth_ > kMaxRenderDepth; }
    // The byte of a space after `prev`, the byte written last: a space only
    // past a byte that is no white space, marker or line end, so that the
    // line's indent stays what the markers make it.
    char space_after(unsigned char prev) {
        if (word_space_ == ' ' && prev > 0x20) return ' ';
        space_marks_ = true;
        return MARK_SPACE;
    }
    void flat(std::span<const ast::Block> blocks, std::span<const ast::Inline> inlines, std::string& out);

    // The inlines of `list` through `w`, which writes to `out`.
    void inline_run(std::span<const ast::Inline> list, std::string& out, ast::RunWriter& w, bool skip_images_notes);
    // The inlines inline_run writes with the string whole: math, raw
    // inlines, links, images, notes and spans.
    void inline_piece(const ast::Inline& in, std::string& out);
    // Highlighted inline code, as \VERB.
    void code_inline(const ast::Code& c, std::string& out);
    void link(const ast::Link& l, std::string& out);
    // The notes of the description go to `notes`, to be written after the
    // image.
    void image(const ast::Image& i, std::string& out, std::vector<const ast::Note*>& notes);
    void note(const ast::Note& n, std::string& out);
    // A note's text after `open` ("\\footnote{" or "\\footnotetext{"); the
    // notes inside it go to `inner`. When it holds any, the text first moves
    // the counter on by `jump`, so that their marks take fresh numbers.
    void note_text(const ast::Note& n, std::string_view open, std::string& out, std::vector<const ast::Note*>& inner,
                   int64_t jump);
    // A note's body, every note inside it at any depth written as its bare
    // mark "\\footnotemark{}" and kept in `inner` (a footnote cannot hold
    // one): the marks are written in the notes' place as the body renders,
    // so the body is not copied to be rewritten first.
    void notes_to_footnotemarks(std::span<const ast::Block> content, std::string& body,
                                std::vector<const ast::Note*>& inner);
    // The texts of notes whose marks were written (inside another note or
    // in a caption) and numbered 1, 2, ... past the counter as it was
    // before them, now at notes.size(): each as \\footnotetext, the counter
    // set to its mark's number first; notes inside those texts follow in
    // the same way, so no text is lost at any depth. `lines` puts each
    // on a line of its own (after a float).
    void note_texts(std::vector<const ast::Note*> notes, bool lines, std::string& out);
    // The notes of a caption, after its figure or table.
    void caption_notes(const std::vector<const ast::Note*>& notes, std::string& out);
    void figure(const ast::Figure& f, unsigned enum_depth, std::string& out);

    void code_block(const ast::CodeBlock& c, std::string& out);
    // Code where no verbatim environment can stand (see no_verbatim_): a
    // group of typewriter lines, each a paragraph of its own, escaped.
    void code_paragraphs(std::string_view code, bool shaded, std::string_view lang, std::string& out);
    // The \label key a link to the identifier `id` of an element (`key`,
    // its address) names, taken for that element: empty where the element
    // has no identifier, or an element before it took the key (links go to
    // the first, as a browser's do).
    std::string take_label(const void* key, std::string_view id);
    // "\protect\phantomsection\label{...}" for that identifier, the place
    // a link's \hyperref goes to: before the longtable for one in its head
    // (set again on each page), before the outermost image for one in an
    // image's description (an option, never typeset), and nowhere in a
    // heading's short title (the title has it). Returns whether one was
    // written in `out`.
    bool label_target(const void* key, std::string_view id, std::string& out);
    // A sectioning command's "\label{...}" after its title (the section's
    // own destination), where the heading takes its key.
    void heading_label(const ast::Header& h, std::string& out);
    // The empty HTML anchors of a raw block, or of the one at inlines[0]
    // (see ast::html_anchor_at), as label targets; returns whether the raw
    // content is such anchors.
    bool raw_anchors(const ast::Block& b, std::string& out);
    bool raw_anchors(std::span<const ast::Inline> inlines, std::string& out);
    // \\paragraph and \\subparagraph are set at the start of the paragraph
    // after them: where an environment, an item or a note ends before one
    // starts, the title is lost. The heading just written ends `out` here;
    // closing_blocks starts its paragraph with \\leavevmode when nothing
    // followed it.
    void run_in_end(const std::string& out) {
        run_in_text_ = &out;
        run_in_size_ = out.size();
    }
    void header(const ast::Header& h, std::string& out);
    void ordered_list(const ast::OrderedList& l, unsigned enum_depth, std::string& out);
    // The opening of an ordered list's environment, its counter set to go
    // on after `before` items; none where the items write their labels
    // (numbers LaTeX's counter does not print as the other writers do).
    void list_opening(const ast::OrderedList& l, unsigned enum_depth, size_t before, bool tight, std::string& out);
    void definition_list(const ast::DefinitionList& l, unsigned enum_depth, std::string& out);
    // An item's \\item line(s), up to its first definition.
    void definition_label(const ast::DefinitionItem& item, std::string& out);
    // An item under the list's label, or under `number` where not empty.
    void latex_list(const ast::Blocks& item, unsigned enum_depth, std::string& out, std::string_view number = {});
    // A list item's \\item line, under `number` where not empty; a task
    // item's first block without its ballot box goes to `task`.
    void item_label(const ast::Blocks& item, std::optional<ast::Blocks>& task, std::string_view number,
                    std::string& out);

    // Content taller than a page in a table cell (a row is one box, which
    // cannot break across pages), as pieces of about kTallLines lines, each
    // for a row of its own: between blocks, list items, lines and words, its
    // code and its tables cut apart (cut_cells.cpp).
    static bool cuttable(const ast::Block& b);
    // The characters a line of the blocks being written is counted at: in
    // a cell, those of its column (column_chars).
    size_t line_chars() const { return in_cell_ > 0 ? column_chars(line_width_) : kCharsPerLine; }
    // `b` as one piece or more, in order.
    void cut_block(const ast::Block& b, unsigned enum_depth, std::vector<std::string>& pieces);
    // The blocks of `runs`, one run after another, joined as latex_blocks
    // joins blocks, as pieces.
    void cut_blocks(std::span<const std::span<const ast::Block>> runs, unsigned enum_depth,
                    std::vector<std::string>& pieces);
    // A paragraph's lines between its own line breaks as pieces: each a
    // stack of boxed lines where `stack` (a cell's own paragraph), else a
    // paragraph; a line taller than a page alone is cut between its words.
    void paragraph_pieces(std::span<const ast::Inline> content, bool stack, std::vector<std::string>& pieces);
    // A run of a line's words as a piece, or as pieces where it is one
    // word of emphasis or the like taller than a page.
    void word_pieces(std::span<const ast::Inline> run, std::vector<std::string>& pieces);
    // The lines of a stack, as a cell's own paragraph of line breaks is
    // written: each a box of one line, or where it is wider than the line
    // it is set in, a paragraph of its own that wraps.
    void line_stack(std::span<const std::span<const ast::Inline>> lines, std::string& out);
    // A list item cut into pieces, its label on the first.
    void item_cut(const ast::Blocks& item, unsigned enum_depth, std::vector<std::string>& pieces,
                  std::string_view number = {});
    template <class Items>
    void item_pieces(const Items& items, std::vector<std::string>& pieces);

    // How many of a row's n columns are written: those up to its last own
    // cell (`held` of them held by cells of rows above, each an empty cell
    // there), and empty ones after them while the padding lasts.
    size_t written_columns(size_t end, size_t held, size_t n);
    // One row, to `out`, or with `lines` each of its lines there. With
    // `split`, a row of block cells is cut where tables in its cells are.
    void latex_table_row(std::span<const ast::PlacedCell> cells, size_t n, bool block_cells, bool split,
                         std::string& out, std::vector<std::string>* lines);
    // How the table being written sets a cell spanning columns
    // (\multicolumn over them, with these column letters) and one
    // spanning rows (\multirow, where its columns are letters: elsewhere
    // its blocks stand in its first row, the rows below it empty there).
    struct TableSpans {
        std::function<std::string(size_t first, size_t count)> columns;
        bool multirow = false;
    };
    // Appends a cell's entry in a row: its text, in \multicolumn and
    // \multirow where it spans.
    void span_entry(const ast::PlacedCell& c, std::string_view text, std::string& line) const;
    // Whether span_entry sets the cell's text in a macro's argument.
    bool spans_argument(const ast::PlacedCell& c) const {
        return table_spans_ && (c.col_span > 1 || (c.row_span > 1 && table_spans_->multirow));
    }
    // Code written while `on` takes the form that stands anywhere (see
    // no_verbatim_).
    struct NoVerbatim {
        LatexWriter& w;
        const bool on;
        NoVerbatim(LatexWriter& writer, bool set) : w(writer), on(set) { w.no_verbatim_ += on; }
        ~NoVerbatim() { w.no_verbatim_ -= on; }
    };
    std::string latex_cell_blocks(const ast::Cell& cell, bool block_cells);
    // A block cell's text, in `pieces`: one, or with `split` one more for
    // each row after the first of a table among its own blocks.
    void latex_cell_pieces(const ast::Cell& cell, bool split, std::vector<std::string>& pieces);
    struct InCell {
        LatexWriter& w;
        explicit InCell(LatexWriter& writer) : w(writer) { ++w.in_cell_, ++w.no_float_; }
        ~InCell() { --w.in_cell_, --w.no_float_; }
    };
    std::string simple_cell_text(const ast::Blocks& blocks);
    // A cell of column `i` of the table being written: the line its blocks
    // are set in is that column's width, where it is known.
    struct InColumn {
        LatexWriter& w;
        double line;
        // A cell spanning `count` columns: their widths and the gaps
        // between them.
        InColumn(LatexWriter& writer, size_t i, size_t count = 1) : w(writer), line(writer.line_width_) {
            w.line_width_ = spanned_width(w.column_widths_, i, count, line);
        }
        ~InColumn() { w.line_width_ = line; }
    };

    // The notes of a macro's argument (a heading's title, a term, link text,
    // emphasis and the like). The argument is read whole before the macro
    // runs: a paragraph break, a verbatim environment or \VERB cannot stand
    // in it. A note of one paragraph (holding no note) stands there as a
    // \footnote, its code as \texttt; where any note of the argument is
    // more, every note of it is a mark there and its text follows the
    // argument, numbered as its mark; so too where a note stands in a box,
    // where a \footnote's text is lost (link text, a superscript or a
    // subscript; `box` when the argument is one). Only the outermost
    // argument decides, so each inline is looked at once.
    class ArgumentNotes {
    public:
        ArgumentNotes(LatexWriter& w, std::span<const ast::Inline> content, bool box = false);
        ~ArgumentNotes() {
            if (active_) w_.argument_notes_ = nullptr;
        }
        // Writes the texts, after the argument has closed; `lines` puts
        // each on a line of its own.
        void finish(std::string& out, bool lines);

    private:
        LatexWriter& w_;
        std::vector<const ast::Note*> notes_;
        bool active_ = false;
    };

    bool highlight_;
    bool in_note_ = false;  // a Note inside a note is only its mark
    // Inside a macro argument (a heading's title, a caption, \\ul and \\st):
    // highlighted code is written as \\texttt, since \\VERB cannot stand in
    // an argument.
    int in_argument_ = 0;
    // Inside a macro argument that holds blocks (a table cell spanning
    // columns or rows, the argument of \\multicolumn or \\multirow), or
    // inside text joined onto one line (a head cell set in a minipage): a
    // verbatim environment or \\VERB cannot stand there, so code is escaped
    // text, each of its lines a paragraph.
    int no_verbatim_ = 0;
    // Inside \\ul or \\st, which cannot take links, images and math apart
    // from their words: those go into an \\mbox.
    int in_soul_ = 0;
    // Inside a table cell: a table there is a tabular (longtable does not
    // nest), a heading is bold text (no sectioning in a cell).
    int in_cell_ = 0;
    // Where a float cannot go (a cell, a note, another figure), a figure is
    // its content and caption as blocks.
    int no_float_ = 0;
    // The short title of a heading carries no notes at any depth.
    bool drop_notes_ = false;
    // Notes of the macro argument being written whose texts follow it: a
    // caption's (after the float), or an argument's where some note cannot
    // stand in it (see ArgumentNotes).
    std::vector<const ast::Note*>* argument_notes_ = nullptr;
    // Notes of the image description being written (an option, never
    // typeset): written after the outermost image.
    std::vector<const ast::Note*>* description_notes_ = nullptr;
    // The label targets in that description: written before the outermost
    // image.
    std::string* description_anchors_ = nullptr;
    // The label targets in the head of the longtable being written: written
    // before the table (see table()).
    std::string* head_labels_ = nullptr;
    // The caption of the figure whose content is being written, when it is
    // one paragraph: an image there whose description is that caption (a
    // lone image made a figure) leaves its notes to the caption, so that
    // each is typeset once.
    const ast::Inlines* figure_caption_ = nullptr;
    // Notes inside the note being written: marks there, texts after it.
    std::vector<const ast::Note*>* inner_notes_ = nullptr;
    // Where the last run-in heading ended (see run_in_end).
    const std::string* run_in_text_ = nullptr;
    size_t run_in_size_ = 0;
    bool line_marks_ = false;
    bool space_marks_ = true;
    // The space after a word without escapes (which ends in a byte above
    // 0x20): a space in the direct mode, else the marker; turning the mode
    // off sets space_marks_.
    char word_space_ = MARK_SPACE;
    int depth_ = 0;
    size_t padding_left_ = kMaxPaddedCells;
    // The \label keys taken, with the element that has each (written again
    // where that element is).
    LabelKeys labels_;
    // The identifiers the document's links go to.
    ast::LinkFragments fragments_;
    // The width of the line being written, in points, and the widths of the
    // columns of the table whose rows are being written, where its columns
    // are set to widths (p{...}); empty where they are as wide as their
    // cells.
    double line_width_ = kLineWidth;
    std::span<const double> column_widths_;
    const TableSpans* table_spans_ = nullptr;
    // The pieces of emphasis and the like cut apart in a cell (see
    // word_pieces), copies of the tree's inlines.
    std::vector<std::vector<ast::Inline>> cut_wrappers_;
};

// Helpers shared by the files.
// The plain text of inlines (texts of Str, Code and Math, a space for each
// space and break, nothing for raw inlines and notes): what a heading's
// bookmark text escapes.
inline void inlines_to_plain_latex(std::span<const ast::Inline> list, std::string& out) {
    ast::append_inline_text(out, list);
}
void append_escaped(std::string& out, std::string_view text);
// A line of code escaped as typewriter text outside \\texttt: its spaces
// ones that no line breaks at.
void append_code_escaped(std::string& out, std::string_view text);
// An optional argument ("[...]") ends at the first "]" outside braces: where
// the text written from `from` holds a bracket outside braces (a link's
// \\hyperref[...], math, raw LaTeX), it goes in braces of its own.
void brace_option(std::string& out, size_t from);
inline void append_option(std::string& out, std::string_view text) {
    const size_t from = out.size();
    out += text;
    brace_option(out, from);
}
// Whether append_escaped copies `text` as it is.
bool needs_no_escaping(std::string_view text);
bool needs_no_escaping(const ast::CompactString& text);
std::string escape_latex_url(std::string_view text);
bool ends_with_verbatim(std::string_view text);
// Whether an image, or a note where `notes`, sits among the inlines at any
// depth of their wrappers.
bool has_image_or_note(std::span<const ast::Inline> inlines, bool notes);
// Appends document text that TeX reads as written (verbatim code, raw
// LaTeX): characters TeX refuses and the layout's markers are dropped.
void append_tex_safe(std::string& out, std::string_view text);
// Appends lines of `body`, every line after the first that is not empty
// and not inside a code environment indented by two spaces; `first_indent`
// says whether the first line gets them too. Each line ends with "\n" when
// `newline_each` is set, else lines are joined by "\n".
void indent_body_lines(std::string_view body, bool first_indent, bool newline_each, std::string& out);
bool all_tight(const std::vector<ast::Blocks>& items);
// Whether LaTeX's counter prints the numbers of a list of `count` items as
// the other writers label them; else each item writes its label.
bool counter_labels(const ast::ListAttributes& a, size_t count);
// Whether a definition list has definitions, all tight.
bool tight_definitions(const ast::DefinitionList& l);
// Drops the line feeds ending `s`, down to `floor` (inline: it follows
// every block).
inline void strip_trailing_newlines(std::string& s, size_t floor) {
    size_t n = s.size();
    while (n > floor && s[n - 1] == '\n') --n;
    s.resize(n);
}
// Code written from `at` in `text`, of more lines than fit on a page, cut
// into environments of kTallLines lines: the first stays in `text`, each
// later one goes to `rows`.
void cut_code(std::string& text, size_t at, std::vector<std::string>& rows);
// The lines of inlines between their own line breaks; a line break that
// ends them ends the last line, leaving no empty line after it.
std::vector<std::span<const ast::Inline>> break_lines(std::span<const ast::Inline> in);

}  // namespace quillery::latex::detail
