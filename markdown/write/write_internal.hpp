// Shared state and routines of the Markdown writer (not a public header).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/tree.hpp"
#include "markdown/write/write.hpp"

namespace quillery::markdown::mdw {

using ast::Block;
using ast::Blocks;
using ast::Inline;
using ast::Inlines;

// The wrap width of a cell being measured: lines are never filled.
inline constexpr size_t kMeasureWidth = static_cast<size_t>(-1);
// The break marker: a place where a filled line may break.
inline constexpr char kBreak = '\0';

// What of the state of a write a block's text depends on or changes, so a
// cell's text can be reused where it would be written the same.
struct StateSnap {
    uint64_t note_counter = 0;
    int depth = 0;
    char bullet = '-';
    bool item_start = false;
    bool alt_emph = false;
    bool nested_inline = false;
    bool inside_note = false;
    uint8_t opening = 0;
    bool operator==(const StateSnap&) const = default;
};

// A cell measured (written without filling): where its writing starts and
// ends in the state, and its widest line in characters.
struct CellMeasure {
    StateSnap in, out;
    size_t widest = 0;
};

// The state of one write.
struct Settings {
    std::optional<size_t> wrap_width;
    std::vector<std::string> rendered_notes;
    std::vector<Blocks> collected_notes;
    uint64_t note_counter = 0;
    size_t table_columns = 72;
    char bullet = '-';
    bool inside_note = false;
    bool alt_emph = false;
    bool item_start = false;
    bool nested_inline = false;
    uint8_t opening = 0;
    MarkdownWriterFlavour flavour = MarkdownWriterFlavour::CommonMark;

    // Tree depth of the routine running now (guards the call stack).
    int depth = 0;
    // Grid tables being written, innermost last. While the outermost one is
    // written, every cell measured is kept here, so a table measured inside
    // a cell being measured is not measured again when that cell is
    // written at its width.
    int grid_depth = 0;
    std::unordered_map<const ast::Cell*, CellMeasure> measured;
    // Set when a table laid out by its own column widths (a multiline
    // table, a grid table with widths) is written: a cell holding one may
    // come out otherwise at another width, so its measured text is not
    // reused.
    bool fixed_widths = false;
    // A buffer reused by the rare paths that move text already written.
    std::string scratch;
    // Unfilled, the continuation prefix of the innermost list item being
    // written: the item's blocks stand under no prefix of their own.
    std::string_view item_cont;

    bool measuring() const { return wrap_width && *wrap_width == kMeasureWidth; }
    StateSnap snap() const {
        return {note_counter, depth, bullet, item_start, alt_emph, nested_inline, inside_note, opening};
    }
    void restore(const StateSnap& x) {
        note_counter = x.note_counter;
        depth = x.depth;
        bullet = x.bullet;
        item_start = x.item_start;
        alt_emph = x.alt_emph;
        nested_inline = x.nested_inline;
        inside_note = x.inside_note;
        opening = x.opening;
    }
    bool pandoc() const { return flavour == MarkdownWriterFlavour::Pandoc; }
    bool commonmark() const { return flavour == MarkdownWriterFlavour::CommonMark; }
    bool gfm_like() const { return flavour == MarkdownWriterFlavour::Gfm || flavour == MarkdownWriterFlavour::Notebook; }
};

struct BlockContext {
    bool after_container = false;
    bool item_start = false;
    bool first_under_prefix = false;
    uint8_t opening = 0;
    // The block before, in the same list, is a code block: an indented code
    // block here would join it.
    bool after_code = false;
    // A line of paragraph text stands right above (tight list items): an
    // indented code block would continue it and a dash rule underline it.
    bool after_text = false;
    // A bullet list stands above, after a blank line: its items go on over
    // lines indented by two spaces, as a simple or multiline table's are.
    bool after_bullets = false;
};

// A block that cannot follow a paragraph line directly in a tight list item
// (it would continue the paragraph): the list is written loose instead.
bool cannot_follow_text(const Block& b);

// ---- frame (write.cpp) ----
// `first` replaces blocks[0] when given (task items written without their box).
void write_md_block_list(Settings& s, std::string& out, const Blocks& blocks, std::string_view prefix,
                         const Block* first = nullptr);
void write_prefixed_line(std::string& out, std::string_view prefix, std::string_view line);
void write_md_paragraph(std::string& out, std::string_view prefix, std::string_view text,
                        std::optional<size_t> wrap_width);
std::vector<std::string> fill_md_lines(std::string_view line, size_t width);
// Trailing white space of a prefix removed (the form of a blank line).
std::string_view trim_prefix_end(std::string_view prefix);

// ---- blocks (write_blocks.cpp) ----
void write_md_block(Settings& s, std::string& out, const Block& block, std::string_view prefix,
                    BlockContext ctx);
void write_block_as_html(std::string& out, const Block& block, std::string_view prefix);
// Where an attribute block is read: by the parser (after a header, code,
// link, image or on a fence line), or from the text of a bracketed span.
enum class AttrPlace : uint8_t { Parsed, SpanText };
std::optional<std::string> write_md_attributes(const ast::Attr& attr, AttrPlace place = AttrPlace::Parsed);
// Whether a bracketed span's block reads back as these attributes (an
// identifier or class holding white space or "}" does not).
bool span_attributes_fit(const ast::Attr& attr);
// Appends the attributes as the text of a raw span tag the `markdown` reader
// pairs into a span: values verbatim between quotes they do not hold.
void write_raw_span_attributes(std::string& out, const ast::Attr& attr);
// Appends the attributes as HTML attribute text (" id=\"a\"...").
void write_html_attributes(std::string& out, const ast::Attr& attr);
// Appends text with "&", "\"" and "<" escaped for HTML.
void escape_html_text(std::string& out, std::string_view text);
std::string writer_header_text(const Inlines& inlines);
// Splits at LF and writes every piece as a prefixed line.
void write_lines(std::string& out, std::string_view prefix, std::string_view text);

// ---- lists (write_lists.cpp) ----
void write_ordered_list(Settings& s, std::string& out, const ast::OrderedList& list, std::string_view prefix);
void write_bullet_list(Settings& s, std::string& out, const ast::BulletList& list, std::string_view prefix);

// ---- inlines (write_inlines.cpp) ----
// Appends the inlines to `out`, read as a text of their own: what `out`
// held before counts as nothing written (the start of a paragraph).
void write_md_inlines_into(Settings& s, std::string& out, const Inlines& inlines);
std::string write_md_inlines(Settings& s, const Inlines& inlines);
// The inlines rendered with the nested-inline flag set.
std::string write_md_inlines_nested(Settings& s, const Inlines& inlines);
// Appends a link destination as the link readers read it back.
void link_destination(std::string& out, std::string_view url);

// ---- escaping (escape.cpp) ----
// Bytes that need a look in some context, by flavour: every other byte is
// written as it stands, whatever surrounds it.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet special_bytes(MarkdownWriterFlavour f) {
    ByteSet t{};
    constexpr char always[] = "\0\t\n!#&)*<>[]`+-.=\\_~";
    for (size_t k = 0; k + 1 < sizeof always; ++k) t[static_cast<unsigned char>(always[k])] = true;
    const bool pandoc = f == MarkdownWriterFlavour::Pandoc;
    const bool gfm = f == MarkdownWriterFlavour::Gfm || f == MarkdownWriterFlavour::Notebook;
    t['$'] = f != MarkdownWriterFlavour::CommonMark;
    t[':'] = gfm || pandoc;
    t['@'] = gfm;
    t['|'] = gfm || pandoc;
    if (pandoc) {
        t['^'] = t['"'] = t['\''] = true;
        t[0xE2] = true;  // leads the dashes, quotes and ellipsis rewritten
    }
    return t;
}

inline constexpr std::array<ByteSet, 4> kSpecialBytes = {
    special_bytes(MarkdownWriterFlavour::CommonMark), special_bytes(MarkdownWriterFlavour::Gfm),
    special_bytes(MarkdownWriterFlavour::Notebook), special_bytes(MarkdownWriterFlavour::Pandoc)};

inline const ByteSet& special_bytes_of(MarkdownWriterFlavour f) { return kSpecialBytes[static_cast<size_t>(f)]; }

// Text written as it stands whatever surrounds it: no special byte.
inline bool plain_text(std::string_view text, const ByteSet& special) {
    for (char c : text)
        if (special[static_cast<unsigned char>(c)]) return false;
    return true;
}

// Appends text escaped; out[base, end) is what was written before it in the
// same text (its escaping context).
void escape_md_text(std::string& out, size_t base, std::string_view text, const Settings& s);
bool autolink_trigger(std::string_view out, char32_t c);
// Text from pos on, after an "&", would make that "&" start a character reference.
bool char_ref_follows(std::string_view text, size_t pos);

// ---- tables (write_tables.cpp) ----
// The table writers take the column specifications apart from the table:
// a table whose rows fill more columns is written with default columns
// added, without copying it.
using Cols = std::span<const ast::ColSpec>;
// Whether padding short rows to `columns` keeps a text table small.
bool pads_within_allowance(const ast::Table& t, size_t columns);
bool fits_pipe_table(const ast::Table& t);
void write_pipe_table(Settings& s, std::string& out, const ast::Table& t, Cols cols, std::string_view prefix);
std::vector<std::string> render_row_cells(Settings& s, const ast::Row& row, bool escape_pipes, size_t max_cells);
bool fits_simple_table(const ast::Table& t);
bool fits_multiline_table(const ast::Table& t, Cols cols);
bool fits_grid_table(const ast::Table& t, Cols cols);
void write_simple_table(Settings& s, std::string& out, const ast::Table& t, Cols cols, std::string_view prefix,
                        BlockContext ctx);
void write_multiline_table(Settings& s, std::string& out, const ast::Table& t, Cols cols, std::string_view prefix);
void write_grid_table(Settings& s, std::string& out, const ast::Table& t, Cols cols, std::string_view prefix);

// ---- calls out (write_deps.cpp) ----
void html_fragment(std::string& out, const ast::Pandoc& doc);
std::optional<ast::Inlines> math_inlines(std::string_view tex);
// The `markdown` dialect's automatic identifier of a header text.
std::string auto_identifier(std::string_view text);

// ---- text helpers (write.cpp) ----
// Unicode scalar values in UTF-8 text (continuation bytes not counted).
size_t char_count(std::string_view s);
// Appends text with every NUL (which would read as a break marker) replaced
// by U+FFFD, as Markdown readers replace it anyway.
void append_verbatim(std::string& out, std::string_view text);
// Decodes one character at s[i], advancing i; invalid bytes read as U+FFFD.
char32_t next_char(std::string_view s, size_t& i);
bool is_ws_char(char32_t c);

// Depth guard: nesting past this is not written (readers stop far earlier).
inline constexpr int kMaxWriteDepth = 256;
struct DepthGuard {
    Settings& s;
    explicit DepthGuard(Settings& st) : s(st) { ++s.depth; }
    ~DepthGuard() { --s.depth; }
    bool too_deep() const { return s.depth > kMaxWriteDepth; }
};

}  // namespace quillery::markdown::mdw
