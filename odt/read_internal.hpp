// What the files of the ODT reader share: the conversion state of one
// document and the block, inline and identifier steps that call each other.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/tree.hpp"
#include "package/xml.hpp"
#include "odt/hash.hpp"
#include "odt/style.hpp"

namespace quillery::odt {

// Tables, sections, lists and notes nest at most this deep; deeper content
// is dropped so conversions stay shallow.
inline constexpr uint64_t ODT_NESTING_LIMIT = 64;
// One text:s element gives at most this many spaces.
inline constexpr uint64_t SPACE_RUN_LIMIT = 4096;
// Spaces from text:s elements per document: a small package of many huge
// runs would otherwise expand a thousandfold.
inline constexpr uint64_t SPACE_RUN_BUDGET = 4000000;
// Empty cells added to fit table rows to their columns, per document: a
// wide row over many short rows would otherwise multiply memory.
inline constexpr uint64_t TABLE_PADDING_BUDGET = 1000000;
// Text below an element deeper than this is not gathered.
inline constexpr uint64_t DESCENDANT_TEXT_DEPTH = 63;

// The suffixes n of one identifier base whose identifier "base-n" is taken,
// as runs start -> end (exclusive): the next free suffix is one lookup away.
using SuffixRuns = std::map<uint64_t, uint64_t>;

// The identifier a bookmark or reference name (or a heading identifier, as a
// name of its own) resolves to, and whether an element bears it already.
struct OdtNamedIdentifier {
    std::string identifier;
    bool placed = false;
    // The identifier of the first span a bookmark of the name made (empty
    // while none did): where a hyperlink to the bookmark lands.
    std::string span;
};

// The last list read into the block list being built: its place there and
// its style name. A list that a table interrupted goes on after the table
// as a list of that style continuing its numbering.
struct OdtListMark {
    bool set = false;
    size_t index = 0;
    std::string style;
};

struct OdtReaderState {
    TextMap<OdtNamedIdentifier> bookmark_ids;
    // Hyperlinks to a "#" name read so far, pointed at their bookmarks once
    // the whole body is read (a link may come before its bookmark).
    uint64_t bookmark_links = 0;
    // Every identifier given out; none is given twice.
    TextSet used_ids;
    TextMap<uint32_t> id_counters;
    // Beside each base's counter, the suffixes taken (by any name).
    TextMap<SuffixRuns> taken_suffixes;
    // Keyed by the list style's name as the style table holds it, so a
    // nested list that inherits a long name does not hash it again.
    std::unordered_map<const std::string*, int64_t, KeyedHash> list_continuation;
    // Paragraph style name to whether it is a quotation, walked once per name.
    TextMap<bool> quotation_styles;
    OdtListMark last_list;
    // While a heading's inlines are read: the names of the bookmarks in it.
    // They mark the heading itself, so they make no span of their own.
    std::vector<std::string>* heading_bookmarks = nullptr;
    uint64_t depth = 0;
    bool in_list = false;
    bool in_note = false;
    uint64_t spaces_left = SPACE_RUN_BUDGET;
    uint64_t padding_cells_left = TABLE_PADDING_BUDGET;
};

// While alive, blocks go to a block list of their own (a cell's, an item's,
// a note's): the last list of the list around is set aside.
class NestedBlockList {
public:
    explicit NestedBlockList(OdtReaderState& state) : state_(state), saved_(std::move(state.last_list)) {
        state.last_list = OdtListMark{};
    }
    ~NestedBlockList() { state_.last_list = std::move(saved_); }
    NestedBlockList(const NestedBlockList&) = delete;
    NestedBlockList& operator=(const NestedBlockList&) = delete;

private:
    OdtReaderState& state_;
    OdtListMark saved_;
};

void convert_odt_blocks(const OdtStyleTable& table, const package::XmlElement& element, OdtReaderState& state,
                        ast::Blocks& out);
ast::Inlines convert_odt_inlines(const OdtStyleTable& table, const package::XmlElement& element,
                                 const OdtFormatting& base, OdtReaderState& state);
void append_odt_inlines(ast::Inlines& target, ast::Inlines added);
ast::Inlines text_to_inlines(std::string_view text);
// text_to_inlines(text) appended with append_odt_inlines, without the copy.
void append_text_inlines(ast::Inlines& target, std::string_view text);
std::string stringify_inlines(const ast::Inlines& inlines);

std::string odt_identifier_text(std::string_view text);
std::string odt_header_identifier(OdtReaderState& state, std::string_view text);
// The identifier a reference to the name points at.
std::string odt_bookmark_identifier(OdtReaderState& state, std::string_view name);
// The identifier of a bookmark's span: the name's, unless an element bears
// that already.
std::string odt_bookmark_span_identifier(OdtReaderState& state, std::string_view name);
// Records that the bookmarks of these names, read inside the heading of
// the identifier, mark that heading: links to a name no earlier bookmark
// holds land on it.
void odt_heading_bookmarks(OdtReaderState& state, const std::string& heading, const std::vector<std::string>& names);
// A hyperlink to a "#" name, to be pointed at its bookmark by
// retarget_bookmark_links.
ast::Link odt_bookmark_link(OdtReaderState& state, ast::Inlines text, std::string_view href);
// A reference to a bookmark name: to the identifier the name holds when an
// element bears it already, else pointed at the element that takes it
// later by retarget_bookmark_links (its identifier of first sight when none
// does).
ast::Link odt_reference_link(OdtReaderState& state, ast::Inlines text, std::string_view name);
// Points each such hyperlink whose name (as written, or percent-decoded)
// is a bookmark's at that bookmark's span or heading, and each such
// reference at its name's.
void retarget_bookmark_links(ast::Blocks& blocks, const OdtReaderState& state);

}  // namespace quillery::odt
