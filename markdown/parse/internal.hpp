// State shared by the block and inline parsers of one parse.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown/parse/arena.hpp"
#include "markdown/parse/parser.hpp"

namespace quillery::markdown {

// Positions and counts kept in 32 bits saturate rather than wrap on
// inputs beyond 4 GiB.
inline uint32_t sat32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

// Where each line of a block's inline content came from, so inline nodes get
// source positions.
struct LineOrigin {
    uint32_t offset;  // byte offset of the line within the content
    uint32_t line;    // source line number
    uint32_t column;  // source column of the line's first content byte
};

// Where a paragraph given back before its inlines were parsed stood: the
// lone paragraph of a top-level footnote definition is made again, at its
// place, only when its job comes, so that a document of many notes does
// not hold a paragraph node for each until then.
struct ParagraphPlace {
    uint32_t start_line, start_column, end_line, end_column;
    uint8_t parser_flags;
};

// Content of a paragraph, heading or table cell waiting for inline parsing.
struct InlineJob {
    Node* node;  // the definition, for a paragraph given back
    std::string_view content;
    const LineOrigin* lines;
    uint32_t line_count;
    const ParagraphPlace* given_back = nullptr;
};

struct LinkDefinition {
    std::string_view url;
    std::string_view title;
};

// Nodes let go of, kept to be made again: linked through their `next`, so
// that holding any number of them costs nothing beside the nodes.
class FreeNodes {
public:
    bool empty() const { return !top_; }
    size_t size() const { return size_; }
    void push(Node* n) {
        n->next = top_;
        top_ = n;
        ++size_;
    }
    Node* pop() {
        Node* n = top_;
        top_ = n->next;
        --size_;
        return n;
    }
    void clear() {
        top_ = nullptr;
        size_ = 0;
    }
    template <class F>
    void for_each(F f) const {
        for (const Node* n = top_; n; n = n->next) f(n);
    }
    // Drops the nodes `drop` names, keeping the others in order.
    template <class F>
    void remove_if(F drop) {
        Node* kept = nullptr;
        Node** tail = &kept;
        size_ = 0;
        for (Node* n = top_; n;) {
            Node* next = n->next;
            if (!drop(static_cast<const void*>(n))) {
                *tail = n;
                tail = &n->next;
                ++size_;
            }
            n = next;
        }
        *tail = nullptr;
        top_ = kept;
    }

private:
    Node* top_ = nullptr;
    size_t size_ = 0;
};

struct ParseContext {
    Arena& arena;
    const ParseOptions& options;
    std::unordered_map<std::string, LinkDefinition> links;  // by normalised label, first wins
    // Name of each footnote definition (as written, in the arena) by its
    // normalised name, first wins; names, not nodes, as a definition's
    // nodes may be given back before the last reference is parsed. Moved to
    // options.note_names_out, when set, once the blocks are read.
    NoteNames notes;
    // A deque: a document of many short blocks has as many jobs, which a
    // list doubling its room would hold twice over.
    std::deque<InlineJob> jobs;
    Node* root = nullptr;
    uint64_t inline_note_count = 0;
    uint64_t node_count = 0;
    // Deepest block so far (paragraphs count through their inline jobs, as
    // a paragraph may still be dropped), and whether a block passed
    // options.max_depth.
    uint32_t depth_bound = 0;
    bool too_deep = false;
    bool has_note_definitions = false;
    // Nodes a sink let go of (table cells, note definitions), made again
    // before the arena grows.
    FreeNodes free_nodes = {};

    // The written name of the note a normalised name refers to: the text's
    // own definitions first, then those of the document it comes from.
    const std::string_view* find_note(const std::string& key) const {
        const NoteNames& own = options.note_names_out ? *options.note_names_out : notes;
        if (auto it = own.find(key); it != own.end()) return &it->second;
        if (options.outer_note_names) {
            if (auto it = options.outer_note_names->find(key); it != options.outer_note_names->end()) return &it->second;
        }
        return nullptr;
    }

    // Counts every node made, reused ones too: an inline job's count is a
    // bound on its depth.
    Node* make(NodeKind kind) {
        Node* n;
        if (free_nodes.empty()) {
            n = arena.make<Node>();
        } else {
            n = free_nodes.pop();
            *n = Node{};
        }
        n->kind = kind;
        ++node_count;
        if (kind == NodeKind::FootnoteDefinition) has_note_definitions = true;
        return n;
    }
};

// Tree editing.
void append_child(Node* parent, Node* child);
void insert_after(Node* at, Node* node);
void unlink(Node* node);

// The cells of a table row (its text without leading indentation), one at
// a time, each trimmed of spaces and tabs; the row's outer pipes make no
// cell. A wide row's cells are walked without a list of them.
class TableCells {
public:
    explicit TableCells(std::string_view row);
    // The next cell; false when there is none left.
    bool next(std::string_view& cell);

private:
    std::string_view s_;
    size_t p_ = 0;
    size_t start_ = 0;
    bool any_ = false;   // a cell was given
    bool done_ = false;  // the last cell was given
};
std::vector<std::string_view> split_table_row(std::string_view s);

// Shared scanners. Each returns the end offset of what it matched in `s`
// starting at `pos`, or npos.
constexpr size_t kNpos = std::string_view::npos;
// "[label]": `label` gets the text between the brackets.
size_t scan_link_label(std::string_view s, size_t pos, std::string_view* label);
// A link destination, pointy or bare; `raw` gets it without the pointy brackets.
size_t scan_link_destination(std::string_view s, size_t pos, std::string_view* raw);
// A link title in double quotes, single quotes or parentheses; `raw` gets the inside.
size_t scan_link_title(std::string_view s, size_t pos, std::string_view* raw);
// A "{...}" attribute block; the record is built in the arena when `out` is set.
size_t scan_attributes(ParseContext& ctx, std::string_view s, size_t pos, const ParserAttributes** out);

// Raw HTML: an open tag, a closing tag, or (inline only) a comment,
// processing instruction, declaration or CDATA section.
size_t scan_html_open_tag(std::string_view s, size_t pos);
size_t scan_html_close_tag(std::string_view s, size_t pos);

// Label matching key: case-folded, inner white space collapsed, trimmed.
std::string normalize_label(std::string_view label);
// Backslash escapes and entity references resolved; no copy when nothing changes.
std::string_view unescape_text(Arena& arena, std::string_view s);

// Parses the inline content of every job, in order.
void parse_all_inlines(ParseContext& ctx);

}  // namespace quillery::markdown
