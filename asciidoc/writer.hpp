// The AsciiDoc writer's state and the renderers its block, inline and table
// files share.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/layout.hpp"
#include "ast/tree.hpp"

namespace quillery::asciidoc::detail {

using ast::MARK_SOFT_BREAK;
using ast::MARK_SPACE;

// Rendering recurses once per level of blocks and inlines; the readers nest
// a few hundred levels at most, and anything deeper is written as flat text
// so the stack stays bounded.
inline constexpr int kMaxRenderDepth = 400;

// Tables nested deeper than this are written as their cells' blocks.
inline constexpr unsigned kMaxTableLevels = 8;

struct AsciidocWriterState {
    unsigned bullet_depth = 0;
    unsigned ordered_depth = 0;
    // The nesting level of the table whose cell the content stands in (0:
    // none): a table written here is one level deeper.
    unsigned table_level = 0;
};

// Nesting of the current rendering (one per conversion; the writer is not
// shared between threads).
struct Depth {
    int& d;
    explicit Depth(int& v) : d(v) { ++d; }
    ~Depth() { --d; }
};

struct Context {
    // Buffers for blocks rendered apart before they are placed, one per
    // nesting level in use, kept with their capacity for the next block.
    std::vector<std::unique_ptr<std::string>> scratch;
    size_t scratch_used = 0;
    int depth = 0;
    int nested = 0;         // > 0 inside a block: sections cannot start there
    int64_t section = 0;    // level of the last section written
    bool marked = false;    // a marker was written since this was last cleared
    // Set for the inlines of a top-level paragraph when the text keeps every
    // space (no width to fill): their spaces are written as spaces at once.
    // Nothing tells one from its marker but a soft break's indent (a line's
    // leading spaces) and trimming, so the paragraph is written again with
    // markers when it ends in white space or holds a soft break that could
    // not be written as a line feed (see words_run). Nested inlines write
    // markers.
    bool direct = false;
    bool preserve = false;  // the layout keeps soft breaks as line breaks
    // Emphasis and strong spans being written around the current inline:
    // one inside another of its kind is written without marks of its own,
    // which the outer marks would pair with.
    int emph = 0;
    int strong = 0;
    // Curved quotes of each kind being written around the current inline.
    int single_quotes = 0;
    int double_quotes = 0;
    // Footnotes being written, and the footnotes met inside them: a
    // footnote cannot hold one, so each is written right after the one that
    // holds it, in the order they begin.
    int note_depth = 0;
    // The nesting level (`nested`) of the list item whose paragraph,
    // attached with "+", ends the list just written; -1 for none.
    int attached_tail = -1;
    std::vector<std::string> inner_notes;
    // Footnotes met in a link's text or an image's description, where the
    // footnote macro's "]" would end the macro early: they follow it.
    int defer_notes = 0;
    std::vector<std::string> deferred_notes;
    // > 0 inside a link's text, where what an image writes must not hold a
    // "," or "=" once converted (see the link's text).
    int link_text = 0;
    // > 0 inside a link's text or an image's description, where roles are
    // written as their text alone (a role's "[" would end the macro's text,
    // or take its "[" for its own) and the anchors of spans there, which
    // cannot stand inside the macro, go right before the outermost one.
    int macro_text = 0;
    std::string macro_anchors;
    // The output and the place in it where the last link or image macro
    // ended, and whether it was a link written as its URL alone: a URL
    // right after that one is no link of its own (asciidoctor has taken
    // the "]" before it for the macro), nor an address after either.
    // (The address is only compared: a text that happens to stand there
    // later gets at most a macro name it could do without.)
    const std::string* macro_out = nullptr;
    size_t macro_end = 0;
    bool url_macro = false;
    // The character before that macro's "[": curved quotes right after the
    // macro would take its "[...]" for their role where they would open
    // after that character.
    char32_t macro_bracket_after = 0xFFFFFFFF;  // none (kNoChar)
    // The output and the place in it where curved quotes last opened:
    // emphasis or a role right there stands after the entity they become,
    // ending in ";", by the time its marks pair.
    const std::string* quote_open_out = nullptr;
    size_t quote_open_end = 0;
    // Roles ("#" marks with an attribute list: underline, strikeout, spans)
    // being written around the current inline; whether one was written
    // inside the innermost of them; and the one a renderer has just
    // written, left for the mark decision: how far before the output's end
    // its attribute list and its opening "#" start (`attrs` npos for none),
    // and whether it holds another.
    int roles = 0;
    bool role_inside = false;
    struct RolePiece {
        size_t attrs = std::string::npos;
        size_t open = 0;
        bool holds = false;
    } role_piece;
    // The identifiers written for anchors, made ones asciidoctor takes and
    // unique in the document: for each element with an identifier, the one
    // its anchor writes ("" for a heading that needs none: asciidoctor gives
    // it that one of its own accord); for each identifier of the document,
    // the one written for its first element, which links to it name.
    // Headings and divisions are gathered before the document is written
    // (collect_ids), spans as they are written, or all at once where a link
    // names an identifier not met yet (link_target).
    std::unordered_map<const void*, std::string> anchors;
    std::unordered_map<std::string, std::string> targets;
    // Every identifier taken (written, or given by asciidoctor to a section
    // of its own accord), and for each the next number to try after it.
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, uint64_t> next_number;
    // Identifiers of divisions (written, unique) whose anchors wait for
    // the first block inside them that shows: asciidoctor keeps one block
    // anchor per block, so the innermost takes the anchor line (where the
    // block has none of its own, as a heading may) and the others go
    // inline at its text's start, or in a paragraph of their own before a
    // block without text. `lead_inline`: all of them inline, where no
    // anchor line can stand (the first paragraph of a description).
    std::vector<std::string> lead_ids;
    bool lead_inline = false;
    // Set for the block asciidoc_block is about to write when it is
    // attached with "+" (in a list item or a description), where a blank
    // line would end the list; the block clears it.
    bool attached = false;
    std::span<const ast::Block> document;
    bool spans_collected = false;
    bool soft = false;      // the direct inlines need writing again
    bool lines = false;     // they wrote a line feed
    // What the empty cells that pad short table rows may still take; past
    // it, a row's missing columns are one empty cell spanning them.
    ast::PaddingBudget budget;
};

// An empty buffer of the context's pool, returned to it when this ends.
class Scratch {
public:
    explicit Scratch(Context& cx) : cx_(cx) {
        if (cx.scratch_used == cx.scratch.size()) cx.scratch.push_back(std::make_unique<std::string>());
        text_ = cx.scratch[cx.scratch_used++].get();
        text_->clear();
    }
    ~Scratch() { --cx_.scratch_used; }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string& text() { return *text_; }

private:
    Context& cx_;
    std::string* text_;
};

// Renders blocks one after the other, a blank line between them; `nested`
// says whether they stand inside another block.
void block_sequence(std::span<const ast::Block> blocks, std::string& out, AsciidocWriterState st, Context& cx,
                    bool nested = true);
void asciidoc_block(const ast::Block& block, std::string& out, AsciidocWriterState st, Context& cx);
// The anchors waiting for a block (Context::lead_ids) that none took, as
// inline text ending in "{empty}"; none waits after it.
std::string lead_anchors_text(Context& cx);
// No character: the end of the text (nothing follows the inlines).
inline constexpr char32_t kNoChar = 0xFFFFFFFF;
// A character not known yet: marks next to it are written so that any
// character would do.
inline constexpr char32_t kUnknownChar = 0xFFFFFFFE;

void asciidoc_inline(std::span<const ast::Inline> inlines, std::string& out, Context& cx);
// Appends the rendering of `inlines` to `out`, read as a list of its own:
// the character before them is the last of `out`, the one after them
// `follow`; `base` marks where their text starts.
void asciidoc_inline_from(std::span<const ast::Inline> inlines, std::string& out, size_t base, Context& cx,
                          char32_t follow = kNoChar);
void asciidoc_table(const ast::Table& table, std::string& out, AsciidocWriterState st, Context& cx);

using ast::one_line;
using ast::text_lines;
using ast::for_each_line;
std::string escape_asciidoc(std::string_view text);
// An identifier as asciidoctor takes it in an anchor: unchanged when valid,
// else every character it does not take replaced by "_" (and "_" put first
// when the first cannot start one).
std::string asciidoc_id(std::string_view id);
// Writes an identifier (one asciidoc_id gave) in inline text, where
// asciidoctor pairs emphasis marks and makes its typographic replacements
// before it reads it: "{empty}" before each "_" that could pair, and a
// backslash before each "--" and "..." it would replace, keep them.
void append_inline_id(std::string& out, std::string_view id);
// An inline anchor: "[[", the identifier so written, "]]".
void append_inline_anchor(std::string& out, std::string_view id);
// Gathers the identifiers of the document's headings and divisions before
// it is written, in the walk that guesses the size of its text (returned).
size_t collect_ids(std::span<const ast::Block> blocks, Context& cx);
// The identifier to write for the anchor of an element (its address) with
// the identifier `id` ("" for a heading that needs no anchor).
std::string anchor_id(const void* element, std::string_view id, Context& cx);
// The identifiers of the empty HTML anchors of a raw block, or of the one
// at inlines[at] (see ast::html_anchor_at), each with the address that
// keys its anchor.
struct RawAnchor {
    const void* key;
    std::string id;
};
std::vector<RawAnchor> block_anchors(const ast::Block& b);
std::vector<RawAnchor> inline_anchors(std::span<const ast::Inline> inlines, size_t at);
// The address that keys the anchor of a code block, table or figure (the
// blocks of ast::own_identifier, each of which takes an anchor line of its
// own).
const void* own_key(const ast::Block& b);
// The identifier to write for the anchor of a link with the identifier
// `id`, or null where an element before it has that identifier.
const std::string* link_anchor(const void* link, const std::string& id, Context& cx);
// The identifier written for the first anchor of the document's identifier
// `id`, or null where the document has none.
const std::string* link_target(const std::string& id, Context& cx);
// `id`, or the first of id_2, id_3, ... not taken yet; takes it.
std::string take_id(std::string id, Context& cx);
// The identifier asciidoctor gives a section of its own accord, where the
// writer can tell it ("" where it cannot).
std::string own_section_id(std::span<const ast::Inline> title);
// `code`: the text of inline code, which its mark closes (no white space
// or line end follows it), and where an apostrophe between letters would
// be curled.
void append_escaped(std::string& out, std::string_view text, bool code = false);
// Writes a caption as a block title line ("." and the text on one line);
// nothing for a caption of white space.
void block_title(std::string_view caption, std::string& out);
// Inserts `text` before each position of `at` (ascending, each at least
// `from`), rebuilding out[from, end) once.
void insert_before(std::string& out, size_t from, const std::vector<size_t>& at, std::string_view text);
std::string strip_trailing_newlines(std::string text);
// Whether the line starting `rest` (ending at a line feed or a soft
// break) is a preprocessor directive asciidoctor acts on, in any block:
// "include::", a target starting with no "[", "[", anything, "]" at the
// end; "ifdef::", "ifndef::", "ifeval::" or "endif::", a target without
// white space, "[", anything, "]" at the end (white space after it aside).
bool directive_line(std::string_view rest);
// Escapes, at each line start of an inline text, what AsciiDoc would read
// as a preprocessor directive, a comment, an attribute entry, a delimiter,
// a heading or an admonition.
// `first_starts_line`: false where the text's first line follows a list
// marker or ends in a term's "::", where no directive can stand.
std::string guard_line_starts(std::string text, bool first_starts_line = true);
// The same for the text out[base, end), in place.
void guard_line_starts_from(std::string& out, size_t base, bool first_starts_line = true);

}  // namespace quillery::asciidoc::detail
