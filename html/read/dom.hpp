// The HTML reader's view of a parsed document: an HTML5 DOM reached only
// through these functions, so no other file sees the parser's types.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillery::html::dom {

// A DOM node; only ever handled by pointer. Nodes live as long as the
// `ParsedDocument` they came from.
struct Node;

enum class NodeKind { Document, Element, Text, Comment, Other };

struct Attribute {
    std::string_view name;   // local name, lower-cased for HTML
    std::string_view value;  // with character references replaced
};

// Long runs of plain text may reach the parser as short markers, to be put
// back once the DOM is built: the parser spends most of its time on text,
// one character at a time, and a run it only sees as a marker costs it
// nothing. A marker is a private-use character that the source neither
// holds nor refers to, then the run's index in base 2^15 with one character
// per digit: supplementary private-use characters, those of plane 15 for
// the leading digits and one of plane 16 for the last (so the first 32768
// runs take two characters each).
//
// A run may also hold character references the parser would decode alike
// (see read_simple_reference) and simple inline elements: a start tag of
// a phrasing element without attributes, text, and its end tag, where the
// tree builder would only open and close the element. The scan before
// parsing decides what a run may hold; the DOM gets it back as text nodes
// and elements.
//
// The content of a comment may be hidden too, when the parser would keep
// it unchanged; its marker is then the whole of the comment's text.
struct TextRun {
    size_t at = 0;  // in the source
    size_t length = 0;
    bool comment = false;
};
struct HiddenText {
    std::string_view source;     // the text the runs are in
    std::vector<TextRun> runs;   // by index
    char32_t marker = 0;         // 0: nothing hidden
};
inline constexpr size_t kMarkerDigitBits = 15;
inline constexpr size_t kMaxMarkerDigits = 2;
// The most UTF-8 bytes a marker takes.
inline constexpr size_t kMaxMarkerBytes = 3 + 4 * kMaxMarkerDigits;
// How many runs the markers can tell apart.
inline constexpr size_t kMaxHiddenRuns = size_t{1} << (kMarkerDigitBits * kMaxMarkerDigits);
// The longest reference read_simple_reference reads ("&#x0010FFFF;" and
// the like are longer, and stay with the parser).
inline constexpr size_t kMaxSimpleReference = 10;
// When `s` starts with a character reference that stands for one plain
// character that is neither white space nor a hyphen (a few named ones,
// and numeric ones, always with their ';'), its length, with the
// character's UTF-8 in `utf8` (`size` bytes); 0 otherwise.
size_t read_simple_reference(std::string_view s, char (&utf8)[4], size_t& size);
// A private-use character that neither occurs in `source` nor is the value
// of a numeric character reference in it; 0 when none is free.
char32_t choose_text_marker(std::string_view source);
void append_text_marker(std::string& out, char32_t marker, size_t index);
// Whether the parser has a tag of its own for this lower-case element name.
// It tells the others apart only by that tag, so an end tag of a name it
// lacks closes the innermost element whose name it lacks too.
bool parser_knows_tag(std::string_view lower_name);

// One parsed document: owns the DOM (held in an arena that is released in
// one step, so even a very deep tree is freed without recursion).
class ParsedDocument {
public:
    // Parses `text` (which must stay alive as long as this object) as a
    // whole HTML5 document; never fails.
    // `renamed` holds the offsets in `text` of the '<' of start tags whose
    // names were prefixed with "x-" before parsing.
    // Runs of `hidden` appear in `text` as markers; they are restored in the
    // text nodes. `source_size` (at least the size of `text`) sets the
    // memory budget.
    explicit ParsedDocument(std::string_view text, std::vector<size_t> renamed = {}, HiddenText hidden = {},
                            size_t source_size = 0);
    ~ParsedDocument();
    ParsedDocument(const ParsedDocument&) = delete;
    ParsedDocument& operator=(const ParsedDocument&) = delete;

    // The document node; null when building the DOM took more memory than
    // the input may ask for.
    const Node* document() const;
    // False when a marker did not come back in a text node, exactly once,
    // or the DOM built from the hidden runs went past the memory budget:
    // the document must then be parsed again with nothing hidden.
    bool text_restored() const;
    // Lets the memory of the DOM below `nodes` (the children of one node,
    // converted in order) go back to the heap as the conversion passes
    // them: after `release_through(i)` nothing below nodes[0..i] may be
    // read again. The rest of the document stays.
    void plan_release(std::span<const Node* const> nodes);
    void release_through(size_t index);
    // Whether the element's start tag was renamed before parsing.
    bool was_renamed(const Node* element) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

NodeKind node_kind(const Node* node);
bool is_element(const Node* node);
// Character data of a text or comment node (empty for other kinds).
std::string_view node_text(const Node* node);

// A list of nodes; refers to the DOM's own array when it can.
class NodeList {
public:
    NodeList() = default;
    NodeList(const Node* const* data, size_t size) : data_(data), size_(size) {}
    explicit NodeList(std::vector<const Node*> own)
        : data_(own.data()), size_(own.size()), own_(std::move(own)) {}
    NodeList(NodeList&&) noexcept = default;
    NodeList& operator=(NodeList&&) noexcept = default;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    const Node* const* begin() const { return data_; }
    const Node* const* end() const { return data_ + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Node* operator[](size_t i) const { return data_[i]; }
    operator std::span<const Node* const>() const { return {data_, size_}; }

private:
    const Node* const* data_ = nullptr;
    size_t size_ = 0;
    std::vector<const Node*> own_;  // moving a vector keeps its buffer, so data_ stays valid
};

// The children of a node in order, each `template` element replaced by the
// (recursively flattened) children of its contents.
NodeList dom_children(const Node* node);
// Appends what `dom_children` gives, without the intermediate vector.
void append_dom_children(const Node* node, std::vector<const Node*>& out);

// Walks a subtree in preorder: the root, then below each node its children
// as `dom_children` gives them, first to last or, when `reverse`, last to
// first. It keeps one entry per level, not per child, so a node with a
// million children costs it nothing more.
class TreeWalker {
public:
    TreeWalker(const Node* root, bool reverse) : next_(root), reverse_(reverse) {}
    // The next node; null when the walk is over.
    const Node* next();
    // The children of the node `next` gave last are passed by.
    void skip_children() { descend_ = false; }

private:
    struct Level {
        const void* children;  // the parser's vector
        unsigned left;         // children not yet given
        unsigned size;
    };
    std::vector<Level> levels_;
    const Node* next_;
    const Node* last_ = nullptr;
    bool reverse_;
    bool descend_ = false;
};

// The local name of an element (lower-cased for HTML, SVG names in their
// adjusted case); empty for other nodes.
std::string element_local_name(const Node* node);
// The attributes of an element in document order; empty for other nodes.
std::vector<Attribute> element_attributes(const Node* node);
// The value of the first attribute whose local name is exactly `name`.
std::optional<std::string_view> html_attr_value(const Node* node, std::string_view name);
// html_attr_value(node, "id"), for the many elements asked about it (most
// have no attributes at all).
std::optional<std::string_view> id_attribute(const Node* node);
// All character data of the text nodes below `node`, in document order.
std::string html_text_content(const Node* node);

bool is_block_element(std::string_view name);

// The HTML serialisation of an element with its own tag and subtree, with
// the names of renamed tags restored.
std::string serialize_outer_html(const ParsedDocument& document, const Node* node);

}  // namespace quillery::html::dom
