// Internals shared by the files of the Markdown reader (not for other folders).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/tree.hpp"
#include "markdown/read/read.hpp"
#include "markdown/read/pandoc_passes.hpp"
#include "markdown/parse/parser.hpp"

namespace quillery::markdown {

// The lines of the normalised text, without their LF; slices, not copies.
// Kept as where each line starts: four bytes a line (eight past 4 GiB of
// text) where a view would take sixteen.
struct SourceLines {
    std::string_view text;
    std::vector<uint32_t> starts;       // text under 4 GiB
    std::vector<uint64_t> wide_starts;  // longer text
    // Number of the last line holding anything but white space; 0 for none.
    // "Only blank lines follow line n" is then one comparison.
    uint64_t last_non_blank = 0;

    size_t size() const { return starts.size() + wide_starts.size(); }
    std::string_view operator[](size_t i) const {
        const size_t n = size();
        const uint64_t from = start(i);
        // A line ends where the next one starts, less its LF; the last one
        // at the text's end, less a final LF.
        const uint64_t to = i + 1 < n                                   ? start(i + 1) - 1
                            : !text.empty() && text.back() == '\n' ? text.size() - 1
                                                                    : text.size();
        return text.substr(from, to - from);
    }

private:
    uint64_t start(size_t i) const { return wide_starts.empty() ? starts[i] : wide_starts[i]; }
};

// A footnote definition converted once, with the estimated memory of one
// copy of its blocks (and of the notes of pieces of it read again, which
// it holds): every reference shares the blocks (unless they hold notes,
// see resolve_nested_notes), yet writers repeat the note's text for each
// reference, so the budget charges each one past the first a copy (the
// first costs no more than the definition's own text). What writers spend
// on any note, its number and links, is no copy: it comes with each
// reference's own text.
struct NoteDefinition {
    std::string_view name;  // as written, held by the parse tree
    uint64_t copy_bytes = 0;
    uint64_t position = 0;  // where it starts: line, then column
    uint32_t blocks_at = 0;  // its blocks in the table's store
    mutable bool cited = false;
    bool taken_early = false;  // converted while the document was parsed
};

struct ReadBudget;

// A reference inside a note to one of the document's notes, made while the
// notes are read (a note may cite one defined after it): where it stands in
// its note's blocks (a placeholder, see note_placeholder) and how deep (the
// note's own blocks at depth 1).
struct NestedReference {
    ast::Inline* at = nullptr;
    uint32_t depth = 0;
};

// Footnote name -> its definition. The blocks of all definitions stand in
// one store, which every note citing one of them shares, so a definition
// costs no allocation of its own beyond its blocks; a flat table of record
// numbers finds the records by name (and a list by number those of inline
// notes). Names are views: the tree they come from must outlive the table.
//
// Notes whose blocks cite others of the same table as they are converted
// (the inline notes of a piece read again: the note around an inline note
// cites it) keep their blocks apart instead, each list its own allocation:
// a note in the one store holding a share of that store would keep it, and
// itself, alive for ever. The document's own notes never do (a reference
// inside one stays a placeholder until resolve_nested_notes copies it).
class NoteDefinitions {
public:
    enum class Store : uint8_t { Shared, Apart };
    NoteDefinitions();
    explicit NoteDefinitions(Store store);
    ~NoteDefinitions();
    NoteDefinitions(NoteDefinitions&&) noexcept;
    NoteDefinitions& operator=(NoteDefinitions&&) noexcept;
    bool empty() const { return records_.empty(); }
    const NoteDefinition* find(std::string_view name) const;
    // The record of `name`; `added` tells whether it is new (its blocks
    // empty).
    NoteDefinition& slot(std::string_view name, bool& added);
    ast::Blocks& blocks(const NoteDefinition& def) {
        return apart_ ? *(*apart_)[def.blocks_at] : (*blocks_)[def.blocks_at];
    }
    const ast::Blocks& blocks(const NoteDefinition& def) const {
        return apart_ ? *(*apart_)[def.blocks_at] : (*blocks_)[def.blocks_at];
    }
    // The note blocks of a record of this table for one more place citing
    // it (`first`: the first), which paid for the copy of its own blocks
    // (see cited_note): its list, shared, or for a note citing other notes
    // (once they are resolved), a copy of its own holding theirs, each
    // charged to the budget. False when that fails (the budget then holds
    // the error).
    bool note_blocks(const NoteDefinition& def, ReadBudget& budget, bool first, ast::NoteBlocks& out) const;
    // The record's list, shared.
    ast::NoteBlocks shared_blocks(const NoteDefinition& def) const;
    // Whether a note of the record is its list as it was read, to be
    // placed before the notes are resolved: none is for a note holding
    // notes (built for each place once every note is read).
    bool placed_as_read(const NoteDefinition& def) const;
    // The references to other notes that the record's blocks (just
    // converted, where they stay) hold, in order, how deep those blocks
    // reach, and whether they hold notes of their own (the inline notes of
    // pieces read again); none clears what an earlier definition of the name
    // left.
    void set_references(const NoteDefinition& def, std::vector<NestedReference> refs, uint32_t height,
                        bool holds_notes);
    // The records no reference cited so far, in the order they were added,
    // their blocks moved out.
    struct Uncited {
        std::string_view name;
        uint64_t copy_bytes = 0;
        uint64_t position = 0;
        ast::Blocks blocks;
    };
    std::vector<Uncited> take_uncited();

private:
    friend class NestedNoteBuilder;
    friend void resolve_nested_notes(NoteDefinitions& notes, ReadBudget& budget);
    std::deque<NoteDefinition> records_;
    std::shared_ptr<std::deque<ast::Blocks>> blocks_;
    // Store::Apart: one list per record instead of blocks_.
    std::unique_ptr<std::vector<std::shared_ptr<ast::Blocks>>> apart_;
    std::vector<uint32_t> table_;  // record number + 1, 0 for a free slot
    size_t hashed_ = 0;            // records found through table_
    // Inline notes, numbered in order by the parse, are found by their
    // number instead (from the first one's): record number + 1, 0 for none.
    std::vector<uint32_t> numbered_;
    uint64_t numbered_from_ = 0;
    const uint32_t* numbered_slot(std::string_view name) const;
    uint32_t* numbered_slot_to_fill(std::string_view name);
    struct Nested;
    std::unique_ptr<Nested> nested_;
    size_t find_slot(std::string_view name) const;
    void grow();
};

// Finds the notes the references inside notes cite, once all the
// document's notes are read, so that each reference inside a note becomes a
// note holding the cited note's blocks where a copy of that note is placed.
// A note citing none is shared by every reference to it; one citing others
// is built anew for each place it is cited at, its references filled in
// (writers tell notes apart by the place they stand at). In a cycle of
// notes (citing each other round) each copy cites the notes of the cycle
// it stands inside as text ("[^name]"). A note costs nothing the first
// time it is cited and its copy each later time, from the budget the
// body's references draw on; a copy is built only where it is cited.
void resolve_nested_notes(NoteDefinitions& notes, ReadBudget& budget);
// Takes `bytes` of note copies from the budget; false past it, the error
// then set.
bool charge_note_copy(ReadBudget& budget, uint64_t bytes);

// Stands for a reference inside a note until the notes are resolved: a Note
// holding one raw block of this format, whose text is the cited name. No
// document's raw format holds a NUL.
inline constexpr std::string_view kNoteReferenceFormat{"\0note reference", 15};
ast::Inline note_placeholder(std::string_view name);
// The cited name, when the inline is such a placeholder.
const std::string* placeholder_name(const ast::Inline& x);
// Collects the placeholders of just-converted blocks and their depth;
// true when the blocks hold other notes too.
bool find_placeholders(ast::Blocks& blocks, std::vector<NestedReference>& refs, uint32_t& height);

struct HeaderIdCounts {
    std::unordered_map<std::string, uint32_t> uses;
    uint8_t style = 1;
};

struct ConvertedInlines;
class ParagraphPieces;

// Footnote references the parse handed over before the definitions were
// converted: `count` references to `name` in a row.
struct DeferredNoteRun {
    // The definition's name, in two parts: a paragraph of distinct notes
    // has one run per reference.
    const char* name_data = nullptr;
    uint32_t name_size = 0;
    uint32_t count = 0;
    std::string_view name() const { return {name_data, name_size}; }
};

// Budgets one document's conversion shares across all its nested parses.
struct ReadBudget {
    // Set when notes would be copied past the budget, or nest past the
    // limit, cited inside each other: the conversion then fails with it,
    // and no later reference is resolved.
    std::optional<MarkdownError> error;
    // Estimated bytes of footnote copies still allowed, of how many.
    uint64_t note_copy_bytes = 0;
    uint64_t note_copy_limit = 0;
    // Placeholders made for references inside notes, and notes cited.
    uint64_t note_placeholders = 0;
    uint64_t notes_cited = 0;
    // What the notes cited so far would cost copied: a note's own estimate
    // adds that of the notes of pieces of it read again, which it holds
    // (counted apart from its own blocks, which merely share theirs).
    uint64_t cited_note_bytes = 0;
    // Bytes of text nested re-parses may still read.
    uint64_t nested_parse_bytes = 0;
    // Nested parses made so far: numbers their inline notes apart.
    uint64_t nested_parses = 0;
    // The `markdown` dialect: escaped brackets reach the inline passes as the marks
    // below (the input holds neither), so "\\[a]{.b}" opens no span.
    bool mark_escaped_brackets = false;
    // The `markdown` dialect: smart punctuation made where a bracketed span's
    // attributes may stand reaches the inline passes after kSmartMark (the
    // input holds none), so that those attributes read as written.
    bool mark_attribute_smart = false;
    // Inlines the document's parse converted ahead (the beginnings of long
    // paragraphs), by the chunk number of their Converted node; each is
    // taken once, when its paragraph is converted.
    std::vector<ConvertedInlines> converted_inlines;
    // Table cells the document's parse converted ahead, by the row slot of
    // their TableRow (at their column; the rest empty); each row is taken
    // once, when its table is converted.
    std::vector<ast::Row> converted_rows;
    // Set when the document's receiver takes long paragraphs in pieces.
    ParagraphPieces* pieces = nullptr;
    // The receiver pads short table rows itself: rows are left short.
    bool rows_padded_when_written = false;
};

// Stand-ins for "[" and "]" written with a backslash (noncharacters, which
// text meant for interchange does not hold).
inline constexpr std::string_view kEscapedOpenMark = "\xEF\xB7\x90";   // U+FDD0
inline constexpr std::string_view kEscapedCloseMark = "\xEF\xB7\x91";  // U+FDD1

// What every converter needs: the source lines of the text its nodes came
// from, the note definitions, the dialect, the depth at which that text's
// root stands (0 for the document, more for nested parses) and the budget.
struct ReadContext {
    const SourceLines& lines;
    const NoteDefinitions& notes;
    MarkdownFlavour flavour;
    int base_depth;
    ReadBudget& budget;
    // Inline notes of a nested parse, looked up before `notes`.
    const NoteDefinitions* local_notes = nullptr;
    // Set for the parse's converting sink (definitions are converted after
    // the parse): a footnote reference becomes an empty note, its name
    // noted here, resolved when its inlines are taken.
    std::vector<DeferredNoteRun>* deferred_notes = nullptr;
    // The names of the document's notes, for the pieces of it read again
    // on their own (table rows, joined quotes, Markdown inside HTML): their
    // references are to the document's notes. Null where they are not
    // (front matter).
    const NoteNames* note_names = nullptr;
    // Set while the document's notes are converted: a reference to one of
    // them becomes a placeholder, made a note once every note is read.
    bool cite_later = false;
    // Set for the parse's converting sink: the document's notes read so
    // far. An inline note ends before its reference goes to the sink, and
    // no other definition takes its name, so a reference to one read
    // already (and placed as read) is resolved at once, not deferred: a
    // paragraph of such notes can go on in pieces.
    const NoteDefinitions* notes_read = nullptr;

    // The context of a piece of the text read again on its own: its own
    // lines, its root standing `depth` deep, citing the same notes.
    ReadContext piece(const SourceLines& piece_lines, int depth) const {
        ReadContext c{piece_lines, notes, flavour, depth, budget};
        c.note_names = note_names;
        c.cite_later = cite_later;
        return c;
    }

    bool not_commonmark() const { return flavour != MarkdownFlavour::CommonMark; }
    bool pandoc() const { return flavour == MarkdownFlavour::Pandoc; }
};

// ---- the frame (read.cpp) ----
ParseOptions markdown_parse_options(MarkdownFlavour flavour);
// Parses a piece of Markdown standing at `depth` (the depth its root takes
// the place of) and converts it. Nothing when the piece would nest past the
// limit counted from there or the document's re-parse budget is spent; the
// caller then keeps the piece's plain text.
std::optional<ast::Blocks> parse_markdown_blocks(std::string_view text, const ReadContext& ctx, int depth);
// The parse alone, under the same checks; `text` must outlive the tree.
std::optional<Tree> parse_nested(std::string_view text, const ReadContext& ctx, int depth);
// The inline notes ("^[...]") of a nested parse: the parser adds their
// definitions at the end of the tree it returns.
NoteDefinitions collect_inline_notes(const Node* root, const ReadContext& ctx);
// Depth of a node: its depth in its tree plus the context's base depth.
int node_depth(const ReadContext& ctx, const Node* node);

// ---- text routines (text_util.cpp) ----
// TAB expansion, CR removal and a final LF; returns `text` itself when it
// needs none of them, else the normalised copy kept in `storage`.
std::string_view normalise_markdown(std::string_view text, std::string& storage);
SourceLines split_source_lines(std::string_view text);
// Line `number` (1-based); the empty text beyond the lines.
std::string_view source_line(const SourceLines& lines, uint64_t number);
// The line from byte (column - 1) when that lies on a character boundary
// within it; the whole line otherwise.
std::string_view line_from_column(std::string_view line, uint64_t column);
void split_text_inlines(std::string_view text, ast::Inlines& out);
std::string percent_encode_url(MarkdownFlavour flavour, std::string_view url);
bool is_white_space_text(std::string_view text);
std::vector<std::string_view> split_white_space_words(std::string_view text);

// ---- blocks (read_blocks.cpp) ----
ast::Blocks convert_md_blocks(const Node* first, bool in_block_quote, const ReadContext& ctx);
// Takes a document's top-level blocks in batches, in order.
class BlockBatchSink {
public:
    // The receiver may move the blocks out; `batch` is cleared after.
    virtual void take(ast::Blocks& batch) = 0;

protected:
    ~BlockBatchSink() = default;
};
// The document's top-level blocks as convert_md_blocks makes them, handed
// to `sink` as soon as nothing converted later can change them, so that
// they can be written and freed while the rest is converted.
void convert_md_blocks_in_batches(const Node* first, const ReadContext& ctx, BlockBatchSink& sink);
ast::Attr attr_from_parser_attributes(const Node* node);
std::string html_block_text(const Node* node, bool in_block_quote, const ReadContext& ctx);

// ---- paragraphs and code blocks (read_paragraphs.cpp) ----
ast::Block convert_md_paragraph(const Node* para, const ReadContext& ctx);
ast::Block convert_md_code_block(const Node* code, bool in_block_quote, const ReadContext& ctx);
bool code_fence_is_inline_code(const Node* code);

// ---- inlines (read_inlines.cpp) ----
ast::Inlines convert_md_inlines(const Node* first, const ReadContext& ctx);
// The nodes from `first` up to `stop` (excluded) appended to `out`, without
// the `markdown` dialect's pass over the whole list.
struct PandocTextScan;
void append_inline_nodes(const Node* first, const Node* stop, const ReadContext& ctx, ast::Inlines& out,
                         PandocTextScan& scan);

// ---- tables (read_tables.cpp) ----
ast::Block convert_table_node(const Node* table, const ReadContext& ctx);
// Converts table cells while the parse goes on, so that their parse nodes
// are reused instead of piling up; cells holding a note reference stay for
// the table's conversion (their notes are not known yet).
class CellConverter final : public TableCellSink {
public:
    explicit CellConverter(const ReadContext& ctx) : ctx_(ctx) {}
    bool take(const Node* cell, uint64_t& row_slot) override;
    // The rows seen so far were given back: a new one may stand at the
    // address of the last.
    void forget_row() { row_ = nullptr; }

private:
    // No notes: cells with a note reference are not taken.
    const ReadContext& ctx_;
    const Node* row_ = nullptr;  // the row of the last cell taken
    bool split_again_ = false;   // whether the row is read again from its line
};
std::optional<ast::Block> paragraph_pipe_table(const Node* para, const ReadContext& ctx);
// False when paragraph_pipe_table surely finds no table: no "|" in the first
// line, or no alignment row under it (seen before the inlines are parsed).
bool may_be_pipe_table(const Node* para, const ReadContext& ctx);
std::vector<std::string> split_pipe_row(std::string_view line);
std::optional<ast::Alignment> alignment_cell(std::string_view text);

// ---- lists (read_lists.cpp) ----
ast::Blocks convert_md_list(const Node* list, bool in_block_quote, const ReadContext& ctx);
// `symbol` is 0 for an unchecked box, else the character in the brackets.
ast::Inlines task_box_inlines(char32_t symbol, bool ordered, MarkdownFlavour flavour, bool empty);
void insert_task_box(ast::Blocks& blocks, ast::Inlines box, bool tight);

// ---- header identifiers (identifiers.cpp) ----
std::string unique_header_id(HeaderIdCounts& counts, const std::string& base);
void make_header_ids_unique(HeaderIdCounts& counts, ast::Blocks& blocks);

// ---- footnote copies (read_inlines.cpp) ----
// An estimate of the memory a copy of the blocks takes, the blocks of the
// notes they cite left out (what those cost is counted where they are
// cited, see ReadBudget::cited_note_bytes).
uint64_t estimated_blocks_bytes(const ast::Blocks& blocks);
// Estimates add up without wrapping round.
inline uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// ---- the `markdown` dialect's passes as the reader runs them (read_pandoc.cpp) ----
// What the inline post-pass needs to know of one list, gathered from the
// texts its Str inlines are cut from while the list is built, so that the
// common list (no "[", no opening curly quote, no raw HTML, no escaped
// bracket) is not scanned again word by word.
struct PandocTextScan {
    bool needs_passes = false;  // a "[" or an opening curly quote, or a raw inline
    bool pairs_beyond_brackets = false;  // an opening curly quote or a raw inline
    bool marked = false;        // an escaped-bracket mark
    bool smart_marked = false;  // a smart-punctuation mark
    bool has_empty = false;     // an empty Str (a note reference past its note)
    // Notes what the text (cut into Str and Space only) holds.
    void text(std::string_view s);
};
// The beginning of a paragraph converted while it was parsed, with what the
// post-pass needs to know of it.
struct ConvertedInlines {
    ast::Inlines inlines;
    PandocTextScan scan;
    // The paragraph goes to the document's receiver in pieces (a top-level
    // paragraph nothing but its own inlines decides), and whether some of
    // its inlines went already; once they did, `inlines` holds only those
    // still to come.
    bool in_pieces = false;
    bool pieces_sent = false;
    // A note met, for a receiver that takes none in pieces: no more go.
    bool note_kept = false;
    // The paragraph, and whether its lines hold nothing that could close a
    // bracketed span (-1: not looked at yet).
    const Node* paragraph = nullptr;
    int8_t no_span_closer = -1;
    // The names of its top-level notes made from deferred references, in
    // order, to resolve on taking.
    std::vector<DeferredNoteRun> deferred_notes;
};
// Sends the beginnings of the document's long top-level paragraphs to a
// receiver that takes them in pieces, while they are parsed and converted.
class ParagraphPieces {
public:
    ParagraphPieces(const ReadContext& ctx, DocumentSink& sink) : ctx_(ctx), sink_(sink) {}
    // The document's root, once parsed (the parse itself asks only about
    // its own top-level paragraphs).
    void set_root(const Node* root) { root_ = root; }
    // Whether the paragraph's converted inlines are only ever followed by
    // more of its own, whatever comes later: a top-level paragraph that no
    // rule turns into something else or puts inside another block.
    bool takes(const Node* para);
    // Hands the receiver what the chunk's later inlines cannot change.
    void send(uint64_t chunk);
    // Whether the receiver takes pieces holding notes.
    bool takes_notes() const;

private:
    const ReadContext& ctx_;
    DocumentSink& sink_;
    const Node* root_ = nullptr;
    // Top-level blocks looked at so far for raw HTML that could open a div
    // around a later paragraph, and the first such block.
    const Node* looked_at_ = nullptr;
    const Node* first_wrapper_ = nullptr;
    int front_matter_ = -1;  // unknown, no, yes
    bool may_open_div(const Node* n) const;
    bool no_span_closer(ConvertedInlines& part) const;
};

// The inlines of a top-level paragraph the receiver takes in pieces: as
// convert_md_inlines makes them, but sent on as they are made, with the
// mark below in front when some went.
ast::Inlines convert_md_inlines_in_pieces(const Node* para, const ReadContext& ctx);

// Stands first in the inlines of a paragraph whose beginning went to the
// receiver in pieces; its text is the paragraph's chunk number. No
// document's raw format holds a NUL.
inline constexpr std::string_view kPiecesSentFormat{"\0pieces sent", 12};
// The chunk number of such a marker, or nothing.
std::optional<uint64_t> pieces_sent_mark(const ast::Inlines& inlines);
// Bracketed spans, smart-quote pairing and raw span-tag pairing, run on
// every inline list the `markdown` dialect makes. `scan` covers every Str and
// raw inline of the list.
ast::Inlines pandoc_inline_post_pass(ast::Inlines inlines, const ReadContext& ctx, const PandocTextScan& scan);
// An HTML block in the `markdown` dialect: block tags kept raw, Markdown between
// them read again.
void convert_pandoc_html_block(const Node* html, bool in_block_quote, const ReadContext& ctx, ast::Blocks& out);
// A Plain or Para opening with a raw block-level tag is cut at such tags.
void split_paragraph_at_block_tags(ast::Block block, ast::Blocks& out);
// The front-matter nodes among the root's children read into the meta.
std::optional<MarkdownError> read_front_matter(ast::Pandoc& doc, const Node* root, const ReadContext& ctx);

}  // namespace quillery::markdown
