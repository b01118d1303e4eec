// CommonMark parser with GFM and the `markdown` dialect's extensions.
//
// `parse` reads a whole Markdown text into a tree of `Node`s held by the
// returned `Tree`. Blocks are found first, line by line, then the inline
// content of paragraphs, headings and table cells is parsed with a delimiter
// stack. Nothing in the parser recurses on the input's nesting, and the work
// stays linear in the input size on hostile inputs.
//
// Every node, text and attribute record lives in the tree's arena and is
// released with the `Tree`. Texts (`literal`, `info`, `title`) may also point
// into the parsed input, which therefore must outlive the tree.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillery::markdown {

// A pipe table pads short rows with empty cells up to the header's width.
// It may add kPaddedCellsFloor of them plus one per kTableBytesPerPaddedCell
// bytes of its rows; past that its lines are not rows, so a few wide lines
// cannot fill memory and the output with empty cells.
inline constexpr uint64_t kPaddedCellsFloor = 4096;
inline constexpr uint64_t kTableBytesPerPaddedCell = 4;
inline bool padding_allowed(uint64_t padded_cells, uint64_t table_bytes) {
    return padded_cells <= kPaddedCellsFloor + table_bytes / kTableBytesPerPaddedCell;
}

struct Node;

// Takes a paragraph's leading inlines as soon as nothing later in the
// paragraph can change them, so that a long paragraph's inline nodes are
// converted and reused as the parse goes instead of all being held to its
// end. The taken nodes are replaced by one `Converted` node, the first child
// of the paragraph (or heading, or cell), standing for all the parts taken.
class InlineSink {
public:
    static constexpr uint64_t kNewChunk = UINT64_MAX;
    virtual ~InlineSink() = default;
    // Converts the siblings from `first` up to `stop` (excluded; null for
    // none) and appends them to chunk `chunk` (kNewChunk: a new one).
    // Returns the chunk's number. Given a footnote reference only as a
    // sibling itself (never inside another node), and only when
    // `takes_note_references` says so. `read` of the content's `size` bytes
    // are parsed so far (a guess at how much more is to come).
    virtual uint64_t take(uint64_t chunk, const Node* first, const Node* stop, size_t read, size_t size) = 0;
    // Whether the sink resolves footnote references later itself, so that a
    // paragraph of references need not be held whole.
    virtual bool takes_note_references() const { return false; }
};

// Takes each table cell as soon as its inlines are parsed, so that a long
// table's cells are converted one by one and their parse nodes reused
// instead of all being held to the end of the parse.
class TableCellSink {
public:
    virtual ~TableCellSink() = default;
    // The cell (a TableCell, `start` its column) of the row whose
    // `row_slot` is given: the sink may set the slot (it starts as
    // kNoCellSlot) to find the cells it took again. False leaves the cell
    // in the tree; true removes it.
    virtual bool take(const Node* cell, uint64_t& row_slot) = 0;
};
inline constexpr uint64_t kNoCellSlot = UINT64_MAX;

// Takes each footnote definition standing at the top of the document as
// soon as the last of its inlines are parsed, so that a document of many
// notes does not hold all their parse nodes to the end of the parse.
class NoteDefinitionSink {
public:
    virtual ~NoteDefinitionSink() = default;
    // True when the sink took the definition: its children are then given
    // back to the parse and the node stays in its place, childless, its
    // `start` set to kTakenNote.
    virtual bool take(const Node* definition) = 0;
    // An inline note's definition (standing at the root, its paragraph
    // whole), offered as soon as its closing bracket is read, so that a
    // flood of inline notes does not hold their parse nodes to the end of
    // the parse; `inside_note`: it ended inside the brackets of another
    // inline note (which, if they close, holds its reference). True when
    // the sink took it: the definition and its nodes then leave the tree,
    // and only the reference to it stays.
    virtual bool take_inline_note(const Node* definition, bool inside_note) {
        (void)definition;
        (void)inside_note;
        return false;
    }
};
inline constexpr uint64_t kTakenNote = UINT64_MAX;

// Footnote names by their normalised form (case folded, white space
// collapsed), each the name as its first definition writes it.
using NoteNames = std::unordered_map<std::string, std::string_view>;

// U+FDD2, a noncharacter (text meant for interchange holds none): see
// ParseOptions::mark_attribute_smart.
inline constexpr std::string_view kSmartMark = "\xEF\xB7\x92";

// Extensions switched on per parse; all off is plain CommonMark.
struct ParseOptions {
    bool strikethrough = false;       // "~~text~~" (and "~text~" when subscript is off)
    bool tables = false;              // pipe tables
    bool task_lists = false;          // "[ ]" / "[x]" at the start of a list item
    bool footnotes = false;           // "[^name]" references and "[^name]:" definitions
    bool math_dollars = false;        // "$...$" inline and "$$...$$" display math
    bool math_code_dollars = false;   // "$`...`$" inline math (with math_dollars)
    bool autolinks = false;           // bare www., http(s)://, ftp:// and e-mail addresses
    bool superscript = false;         // "^text^"
    bool subscript = false;           // "~text~" (then "~~" alone is strikethrough)
    bool inline_footnotes = false;    // "^[text]"
    bool description_lists = false;   // "Term" then ": details"
    bool heading_attributes = false;  // "# Title {#id .class key=value}"
    bool fenced_code_attributes = false;  // "``` lang {#id .class}"
    bool inline_code_attributes = false;  // "`code`{.class}"
    bool link_attributes = false;     // "[text](url){.class}", "![alt](src){width=50%}"
    bool front_matter = false;        // "---" lines at the very start
    bool smart = false;               // curly quotes, en/em dashes, ellipsis
    bool mark_escaped_brackets = false;  // "\\[", "\\]" read as U+FDD0, U+FDD1 (restored by the reader)
    // Smart punctuation made between a "]{" of text and the next "}" (or line
    // end), where a bracketed span's attributes may stand, gets kSmartMark
    // before each character it makes, so the reader can read those
    // attributes as written and drop the marks everywhere else.
    bool mark_attribute_smart = false;
    bool escaped_spaces = false;      // a backslash before a space reads as a no-break space
    // An inline footnote becomes a FootnoteReference to a FootnoteDefinition
    // added at the end of the document, named this prefix and a count from 1.
    // Written footnote names hold no white space, so the two never meet;
    // nested parses can pass another prefix to keep their names apart.
    std::string_view inline_note_prefix = "inline note ";
    // A block that would lie deeper than this below the root stops the parse
    // there (Tree::too_deep); 0 is no limit. The caller refuses such input
    // anyway, so nothing past the limit is worth the memory.
    uint32_t max_depth = 0;
    // When set, long paragraphs hand their leading inlines to it as they go.
    InlineSink* inline_sink = nullptr;
    // When set, table cells go to it as soon as they are parsed.
    TableCellSink* cell_sink = nullptr;
    // When set, top-level footnote definitions and inline notes go to it as
    // soon as parsed.
    NoteDefinitionSink* note_sink = nullptr;
    // When set, the names of the text's footnote definitions are kept here
    // (rather than dropped with the parse) once its blocks are read, before
    // any inline is parsed; the names point into the tree's arena.
    NoteNames* note_names_out = nullptr;
    // Names of notes defined outside the text (the document a piece read
    // again on its own comes from): "[^name]" refers to one of them as it
    // would to a definition of the text's own. The names must outlive the
    // tree.
    const NoteNames* outer_note_names = nullptr;
};

enum class NodeKind : uint8_t {
    // Blocks
    Document,
    FrontMatter,         // literal: the raw text, delimiter lines included
    BlockQuote,
    List,                // list_type, delimiter, start, tight, task_list
    Item,                // a list item without a task box
    TaskItem,            // a list item with a box: box_symbol
    DescriptionList,
    DescriptionItem,     // tight
    DescriptionTerm,     // first child: a Paragraph
    DescriptionDetails,  // children: blocks
    CodeBlock,           // fenced, closed, info, literal; attributes (fenced only)
    HtmlBlock,           // html_block_kind 1..7, literal
    Paragraph,
    Heading,             // heading_level, setext; attributes
    ThematicBreak,
    FootnoteDefinition,  // info = name; children: blocks; start = kTakenNote once the note sink took it
    Table,               // alignments
    TableRow,            // header_row; start = row slot of the cell sink (kNoCellSlot: none)
    TableCell,           // start = column; cells past the row's written ones are not made
    // Inlines
    Text,                // literal
    SoftBreak,
    LineBreak,
    Code,                // literal; attributes
    HtmlInline,          // literal
    Emph,
    Strong,
    Strikethrough,
    Superscript,
    Subscript,
    Link,                // info = destination URL, title; attributes
    Image,               // info = source URL, title; attributes
    FootnoteReference,   // info = name of the referenced definition
    Math,                // literal, display_math
    Converted,           // start = chunk number: inlines the options' sink took
};

enum class ListType : uint8_t { Bullet, Ordered };
enum class ListDelim : uint8_t { None, Period, Paren };
enum class TableAlign : uint8_t { None, Left, Center, Right };

// A table's column alignments (a span that may share a union).
struct TableAlignments {
    const TableAlign* items;
    size_t count;
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const TableAlign* begin() const { return items; }
    const TableAlign* end() const { return items + count; }
    TableAlign operator[](size_t i) const { return items[i]; }
};

// A "{#id .class key=value}" block that follows a heading, a fenced code
// block's info string, an inline code span, a link or an image.
struct ParserAttributes {
    bool has_id = false;
    std::string_view id;
    std::span<const std::string_view> classes;
    std::span<const std::pair<std::string_view, std::string_view>> pairs;
};

struct Node {
    NodeKind kind = NodeKind::Document;

    // ---- kind data (meaningful only for the kinds named) ----
    uint8_t heading_level = 0;    // Heading: 1..6
    uint8_t html_block_kind = 0;  // HtmlBlock: 1 script/pre/style/textarea, 2 comment,
                                  // 3 processing instruction, 4 declaration, 5 CDATA,
                                  // 6 block-level tag, 7 any other complete tag
    ListType list_type = ListType::Bullet;  // List
    ListDelim delimiter = ListDelim::None;  // List (ordered: Period or Paren)
    uint8_t parser_flags = 0;     // bookkeeping of the parser; meaningless afterwards
    // One bit each: a paragraph's inlines make three nodes per few bytes on
    // some inputs, so every byte of a node counts.
    bool tight : 1 = false;         // List, DescriptionItem
    bool task_list : 1 = false;     // List: some item is a TaskItem
    bool fenced : 1 = false;        // CodeBlock
    bool closed : 1 = false;        // CodeBlock: a closing fence was found
    bool setext : 1 = false;        // Heading: underlined rather than "#"
    bool header_row : 1 = false;    // TableRow
    bool display_math : 1 = false;  // Math: "$$...$$"

    // Texts: point into the arena or into the parsed input.
    std::string_view literal;  // Text, Code, HtmlInline, Math, HtmlBlock, CodeBlock content
                               // (each line with its LF), FrontMatter; Link/Image title
    std::string_view info;     // CodeBlock info string; Link/Image URL; footnote name

    // Data of one kind each, sharing their place: only the member of the
    // node's kind may be read.
    union {
        // Heading, CodeBlock, Code, Link, Image: null when no attribute block.
        const ParserAttributes* attributes = nullptr;
        TableAlignments alignments;              // Table: one per column
        uint64_t start;                          // List: start number (saturates, never wraps);
                                                 // Converted: chunk number; TableRow: row slot;
                                                 // TableCell: column; FootnoteDefinition: its
                                                 // inline jobs still to parse, then kTakenNote
                                                 // when the note sink took it; FootnoteReference
                                                 // to an inline note: how deep the note's blocks
                                                 // reach, its paragraph at 1 (bookkeeping of the
                                                 // parser), else 0
        char32_t box_symbol;                     // TaskItem: 0 for "[ ]", else the character in the brackets
    };

    // Source position: lines and columns count from 1, columns in bytes.
    // end_column is the last byte of the node (0 for an empty last line).
    uint32_t start_line = 0;
    uint32_t start_column = 0;
    uint32_t end_line = 0;
    uint32_t end_column = 0;

    // Tree links.
    Node* parent = nullptr;
    Node* first_child = nullptr;
    Node* last_child = nullptr;
    Node* next = nullptr;
    Node* prev = nullptr;

    std::string_view url() const { return info; }   // Link, Image
    std::string_view title() const { return literal; }  // Link, Image
    std::string_view name() const { return info; }  // FootnoteDefinition, FootnoteReference
    bool is_block() const { return kind <= NodeKind::TableCell; }
};

class Arena;

// The result of one parse: owns every node. Movable, not copyable.
class Tree {
public:
    Tree();
    Tree(Tree&&) noexcept;
    Tree& operator=(Tree&&) noexcept;
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const Node* root() const { return root_; }
    Node* root() { return root_; }
    // Bytes the arena holds (for benchmarks).
    size_t arena_bytes() const;
    // The parse stopped at a block deeper than ParseOptions::max_depth; the
    // tree holds only what came before.
    bool too_deep() const { return too_deep_; }
    // No node lies deeper than this below the root (an upper bound, exact
    // for blocks; a caller checking depth need walk the tree only when it
    // exceeds the caller's limit).
    uint32_t depth_bound() const { return depth_bound_; }
    // Some FootnoteDefinition was made (written or inline), so a reader
    // need not walk the tree to learn there is none.
    bool has_note_definitions() const { return has_note_definitions_; }

private:
    friend Tree parse(std::string_view, const ParseOptions&);
    std::unique_ptr<Arena> arena_;
    Node* root_ = nullptr;
    bool too_deep_ = false;
    uint32_t depth_bound_ = 0;
    bool has_note_definitions_ = false;
};

// Parses the whole text. Never fails; `text` must outlive the tree.
Tree parse(std::string_view text, const ParseOptions& options);

// The greatest depth below `root` (root at 0), walked through the tree's
// links without a stack; stops early once `limit` is passed.
int depth_below(const Node* root, int limit);

// Whether a note reference lies below `root` (walked without recursion).
bool holds_note_reference(const Node* root);

// Which of the noncharacters `chars` (UTF-8 each, 32 at most) the text a
// parse reads from `text` may hold, bit k for chars[k]: those `text` holds
// as they are or as numeric character references (no named one stands for
// a noncharacter).
uint32_t noncharacters_read(std::string_view text, std::initializer_list<std::string_view> chars);

// For tests: set by the reader's cut_long_paragraphs_everywhere; the parser
// and the reader then hand long paragraphs over after every node.
extern std::atomic<bool> g_cut_everywhere;
inline bool cut_everywhere() { return g_cut_everywhere.load(std::memory_order_relaxed); }

}  // namespace quillery::markdown
