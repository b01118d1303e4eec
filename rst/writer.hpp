// The reStructuredText writer's state and the renderers its block, inline
// and table files share.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/fragments.hpp"
#include "ast/layout.hpp"
#include "ast/tree.hpp"

namespace quillery::rst::detail {

using ast::MARK_SOFT_BREAK;
using ast::MARK_SPACE;

// Rendering recurses once per level of blocks and inlines; the readers nest
// a few hundred levels at most, and anything deeper is written as flat text
// so the stack stays bounded.
inline constexpr int kMaxRenderDepth = 400;
// docutils refuses a whole document holding a line of over 10,000
// characters (its default limit). A line of text that would pass this
// many breaks at its spaces; a word or URI longer than this is written in
// pieces of kLongPiece characters on lines of their own (the layout
// indents a continuation line by 256 columns at most).
inline constexpr uint64_t kLongLine = 9000;
inline constexpr uint64_t kLongPiece = 4000;
inline constexpr uint64_t kMaxContinuation = 256;
// What cannot be broken over lines (a name, a class) or passes docutils'
// limit as a whole (the text of a substitution) holds this many characters
// at most.
inline constexpr uint64_t kLongText = 2 * kLongPiece;

// A note met in the text, whose footnote is written after the body (a
// note inside a note gets one of its own, however deep).
struct PendingNote {
    const ast::Blocks* blocks;
};

// A substitution definition written after the body: an image, or (with
// `text`) inline text that replaces the name.
struct ImageSubstitution {
    std::string name;
    std::string url;
    std::optional<std::string> target;
    std::optional<std::string> text;
    // An image's description where the name is not it.
    std::optional<std::string> alt;
};

// A character's class in a header's identifier, and its lowercase.
struct IdChar {
    enum Kind : uint8_t { kDrop, kWhite, kKeep };
    char32_t c = 0;
    Kind kind = kDrop;
    uint8_t size = 0;
    char bytes[12] = {};
};

// How far the inline renderer has queued notes and images: a rendering that
// is taken back returns the state to such a mark.
struct QueueMark {
    size_t images = 0, notes = 0;
    uint64_t note_counter = 0, image_counter = 0, text_counter = 0;
    bool operator==(const QueueMark&) const = default;
};

struct RstWriterState {
    std::vector<ImageSubstitution> images;
    // Each substitution name of `images` to its position, as names are
    // looked up for every image (a tree, immune to crafted collisions).
    std::map<std::string, size_t, std::less<>> image_names;
    std::vector<std::string> footnotes;
    // The bodies of the notes met, in the document (which outlives the
    // writer).
    std::vector<PendingNote> pending_notes;
    uint64_t note_counter = 0;
    uint64_t image_counter = 0;
    uint64_t text_counter = 0;  // of the substitutions for long text
    bool in_note = false;
    bool nested = false;
    bool auto_wrap = false;
    uint8_t inline_mode = 0;

    int depth = 0;  // rendering nesting, against kMaxRenderDepth
    // What padded tables (grid, simple and list tables) may still take; a
    // table past it is written as its cells, each a paragraph.
    ast::PaddingBudget budget;
    // The references of notes met inside a span or a link's text, which
    // are written after its end; with defer_notes, all of them (text for a
    // substitution is rendered).
    std::string deferred_notes;
    bool defer_notes = false;
    // Inlines cut for substitutions (see substitution_for), whose notes are
    // rendered after the body.
    std::deque<ast::Inlines> kept_inlines;
    // The levels of the sections open at the current top-level heading.
    std::vector<int64_t> sections;
    std::vector<IdChar> id_chars;  // the cache of IdentifierMatch
    // The document's blocks, walked again for what a heading or link
    // needs to know of the rest of it.
    std::span<const ast::Block> document;
    // The identifiers the document's links go to.
    ast::LinkFragments fragments;
    // The fragments of the document's links to "#...", and the identifiers
    // of the headings and containers that a link reaches only by the name
    // of their target (docutils gives a target or section an id of its
    // own, "napi_finalize" becoming "napi-finalize"): such a link names
    // the target, which is written. Each found when first needed.
    std::optional<std::set<std::string, std::less<>>> linked, named;
    // The identifiers of the spans, links and empty HTML anchors rendered
    // in the block being written: a link to one leads to a target written
    // before the block.
    std::vector<std::string_view> spans_met;
    // The identifiers of the empty HTML anchors met (in the raw text, with
    // its character references resolved), which the views above and below
    // name.
    std::deque<std::string> anchor_ids;
    // The fragments of the links rendered so far: once the whole document
    // is rendered, those of all its links that are written, without a walk
    // of the document (the walk of `linked` is taken only where a target is
    // needed before that).
    std::set<std::string, std::less<>> rendered_fragments;
    // Set when content nested past kMaxRenderDepth was written as flat text
    // (its links not rendered): `linked` then decides.
    bool flattened = false;
    // Set while text is rendered that a target cannot stand in (a caption).
    bool no_span_targets = false;
    // The target names met so far, as docutils compares them (case and runs
    // of white space folded): a name is defined once. A name maps to true
    // while the target that holds it is pending (see below).
    using TargetNames = std::map<std::string, bool, std::less<>>;
    TargetNames target_names;
    // The targets of top-level headings that only a link to them needs,
    // met before the links after them: where each would stand in the text,
    // written there at the end if a link leads to it. Its name is held for
    // it until it is decided.
    struct PendingTarget {
        size_t at = 0;
        std::string_view id;
        TargetNames::iterator name;
        bool resolved = false, kept = false;
    };
    std::vector<PendingTarget> pending_targets;

    // Without filling, each top-level block but the last is laid out once
    // the next one starts (settled); `settled` is then where the text laid
    // out so far ends short of its trailing white space, and `unsettled`
    // where the last block starts.
    const ast::WrapMode* settle = nullptr;
    size_t settled = 0;
    size_t unsettled = SIZE_MAX;
    // The byte the next rst_inlines call writes for a space between its
    // words, taken at its entry so that nested calls write the marker: a
    // top-level paragraph is written with spaces where it can be.
    char space_byte = MARK_SPACE;
    // Set when a soft break marker is written, and when a piece other than
    // a word or a code span is, or one of those holding a line feed (it may
    // hold markers or line feeds).
    bool wrote_soft_break = false;
    bool wrote_other = false;
    // The block just written holds no marker: it needs no layout; its text
    // ends, short of its trailing white space, at laid_out_end.
    bool laid_out = false;
    size_t laid_out_end = 0;
    // The line ends of docutils met in inline text (bit k for the k-th of
    // U+001C, U+001D, U+001E, U+0085, U+2028, U+2029): each is written as a
    // substitution, defined after the body.
    uint8_t separators = 0;
};

struct Level {
    int& d;
    explicit Level(int& v) : d(v) { ++d; }
    ~Level() { --d; }
};

QueueMark queue_mark(const RstWriterState& st);
// The URL of a link as it is written; for a link into the document, "#"
// and the identifier it goes to.
std::string link_url(const ast::Link& l, RstWriterState& st);
// Whether the document holds a link to "#id".
bool is_linked(std::string_view id, RstWriterState& st);
// The identifiers of the empty HTML anchors of a raw block, or of the one at
// inlines[at] (see ast::html_anchor_at), kept in the state: the views stay
// good for the whole conversion.
std::vector<std::string_view> block_anchor_ids(const ast::Block& b, RstWriterState& st);
std::vector<std::string_view> inline_anchor_ids(std::span<const ast::Inline> inlines, size_t at, RstWriterState& st);
// Whether the block holds a span, link or anchor (outside notes) whose
// identifier a link leads to.
bool has_linked_span(const ast::Block& b, RstWriterState& st);
// The targets of the spans and links of these identifiers that a link leads
// to.
std::string span_targets(std::span<const std::string_view> ids, RstWriterState& st);
// Whether a link to "#id" names its target (of a heading or container
// written further on, perhaps).
bool names_target(std::string_view id, RstWriterState& st);
// The name of a hyperlink target as the reference of a link writes it:
// "name_", escaped to be read as a name (not a URI) whole.
std::string target_reference(std::string_view id);
// Takes back every note and image queued since `mark`.
void undo_queued(RstWriterState& st, const QueueMark& mark);
// Inline text too long for the one line it must stand on (a section title,
// a definition term) as a substitution reference: the definition, written
// after the body, holds it on as many lines as it needs. The references of
// its notes, which a substitution cannot hold, follow the reference.
std::string substitution_for(std::span<const ast::Inline> inlines, RstWriterState& st);

void rst_blocks(std::span<const ast::Block> blocks, std::string& out, RstWriterState& st);
void rst_block(const ast::Block& block, std::string& out, RstWriterState& st);
// Markup at the ends of rendered inlines that the text around them bounds:
// a first piece of markup that found nothing before it in `out` (its start
// boundary is the caller's to make), a last one whose end boundary is still
// to be made by what follows.
struct MarkupEdges {
    bool opens = false;
    bool closes = false;
};
MarkupEdges rst_inlines(std::span<const ast::Inline> inlines, std::string& out, RstWriterState& st);
void rst_table(const ast::Table& table, std::string& out, RstWriterState& st);

// Helpers shared by the files.
using ast::one_line;
using ast::text_lines;
using ast::for_each_line;
std::string rst_indent_block(std::string_view text);
// Columns of a character or text as docutils lays out titles and tables:
// two for a wide or fullwidth East Asian character, else one (a variation
// selector or joiner included, which a terminal shows in no column).
unsigned columns(char32_t c);
uint64_t columns(std::string_view text);
void trim_trailing(std::string& text);
// The length of `text` short of its trailing white space (as
// ast::trailing_trimmed); an ASCII ending, the most common, decided here.
size_t trimmed_size(std::string_view text);
// Whether a paragraph of this text would read as a list item or a field
// (its first character is then escaped).
bool starts_like_list(std::string_view text);
// A list item of the rendered (trimmed, not empty) text `b` of its blocks,
// the first of which is `first` (or none).
void list_item_text(std::string_view b, const ast::Block* first, std::string_view marker, bool tight,
                    std::string& out);
// TeX (math, raw LaTeX) unmarked; longer than a line may be, each run of
// white space is one space marker, where the layout may break the line
// (TeX reads any run as one space), but for a space after a backslash.
void append_tex(std::string& out, std::string_view tex, RstWriterState& st);
// A directive's argument of inline text with markers, on the directive's
// line and, when longer than a line may be, indented lines after it.
void append_argument(std::string& out, std::string_view text);
// White space and the U+0000/U+0001 markers removed at both ends.
std::string_view trim_marks(std::string_view text);

// The length of the line end docutils finds at text[i] besides "\n" (it
// splits its input as Python's str.splitlines does): a carriage return
// (with a line feed after it, one line end), U+001C to U+001E, U+0085, U+2028
// and U+2029; 0 where there is none.
inline size_t docutils_line_end(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned c = byte(i);
    if (c == '\r') return byte(i + 1) == '\n' ? 2 : 1;
    if (c >= 0x1C && c <= 0x1E) return 1;
    if (c == 0xC2) return byte(i + 1) == 0x85 ? 2 : 0;
    if (c == 0xE2) return byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9) ? 3 : 0;
    return 0;
}
// The length of a line end of docutils other than "\n" and "\r" at text[i]
// (a separator: U+001C to U+001E, U+0085, U+2028, U+2029), else 0.
size_t separator_at(std::string_view text, size_t i);
bool has_separator(std::string_view text);
// The separator of `len` bytes at text[i] as its substitution reference.
void put_separator(std::string_view text, size_t i, size_t len, std::string& out, RstWriterState& st);
// Whether docutils takes `name` for the name of a separator's substitution.
bool is_separator_name(std::string_view name);
// Markup `text` with separators in it, which markup cannot hold: the text
// between them (short of the white space and markers at its ends) through
// `core`, each separator as its substitution, escaped spaces where two
// pieces of markup meet.
void put_separated(std::string_view text, std::string& out, RstWriterState& st,
                   const std::function<void(std::string_view, std::string&)>& core);
// open + text + close, split around the separators of the text.
void put_wrapped(std::string_view open, std::string_view text, std::string_view close, std::string& out,
                 RstWriterState& st);
// The text with each separator a space.
std::string without_separators(std::string_view text);
// The definitions of the separators' substitutions the text used.
void separator_definitions(std::string& out, const RstWriterState& st);

}  // namespace quillery::rst::detail
