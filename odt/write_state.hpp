// What the files of the ODT writer share: the automatic style registries,
// the pictures to package and the counters of one document.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/media.hpp"
#include "ast/tree.hpp"
#include "odt/hash.hpp"
#include "package/link_targets.hpp"

namespace quillery::odt {

// Blocks and inlines nested deeper than this are left out, so writing
// never recurses without bound.
inline constexpr uint64_t WRITE_NESTING_LIMIT = 1000;
// Covered cells (and the empty cells that keep a row's cells before them in
// their columns) written per document; past it, tables are written with
// cells spanning one row, and then with cells spanning nothing.
inline constexpr uint64_t COVERED_CELL_BUDGET = 1000000;

struct OdtTextStyle {
    uint8_t bold = 0, italic = 0, underline = 0, strikeout = 0, small_caps = 0;
    uint8_t position = 2;  // 0 subscript, 1 superscript, 2 none
    bool plain() const { return !bold && !italic && !underline && !strikeout && !small_caps && position == 2; }
    bool operator==(const OdtTextStyle&) const = default;
};

struct OdtParagraphStyle {
    std::string parent;
    uint64_t level = 1;
};

struct OdtListStyle {
    bool bullet = true;
    ast::ListAttributes attributes;
    uint64_t levels = 1;
};

struct OdtImage {
    std::string path;
    std::string bytes;
    std::string media_type;
};

// A list being written. A table cannot stand in a list item: it closes the
// lists around it, and what follows in them opens them again, continuing
// their numbering (the rest of an interrupted item as an unnumbered header).
struct OdtOpenList {
    size_t style = 0;       // its list style is "L" and this
    bool in_item = false;   // an item has begun and not ended
    bool header = false;    // that item goes on as a text:list-header
    size_t item_start = 0;  // where the item's content begins in the text
};

// Text style keys: five flags and three positions.
inline constexpr size_t TEXT_STYLE_KEYS = 32 * 3;

struct OdtWriterState {
    std::vector<OdtTextStyle> text_styles;
    std::vector<OdtListStyle> list_styles;
    std::vector<OdtParagraphStyle> paragraph_styles;
    std::vector<OdtImage> images;
    const ast::ResourceLookup* lookup = nullptr;
    uint64_t indentation = 0;
    uint64_t list_depth = 0;
    uint64_t notes = 0;
    uint64_t tables = 0;
    // Pictures are packaged once per target; frames are numbered apart.
    TextMap<size_t> image_by_target;
    uint64_t frames = 0;
    uint64_t depth = 0;
    uint64_t covered_left = COVERED_CELL_BUDGET;
    // The number (from 1) of each registered text style key; 0 for none.
    std::array<uint32_t, TEXT_STYLE_KEYS> text_style_numbers{};
    // The lists around the block being written, outermost first, and
    // whether a table has closed their elements (all of them, or none).
    std::vector<OdtOpenList> lists;
    bool lists_closed = false;
    // A note's body is being written: a note met there (ODF has no note in
    // a note) is written whole into the next slot here, and the slots follow
    // the outermost note in the text, in the order of their numbers.
    bool in_note = false;
    std::vector<std::string> later_notes;
    // The identifiers internal links point at that no heading bears (a
    // heading marks its own) and no bookmark marks yet: the first inline
    // bearing one is marked.
    package::LinkTargets bookmark_targets;
    // Bookmarks of a block's identifier, for its first paragraph to carry.
    std::vector<std::string> paragraph_bookmarks;
};

// Blocks and inlines are appended to `out`. A styled span is written with a
// mark of its key for a name, because a key is numbered only once its group
// is complete; resolve_text_styles gives the marks their names "T{}" in one
// pass over the finished body.
void write_odt_blocks(OdtWriterState& state, std::string& out, const ast::Blocks& blocks);
void write_odt_inlines(OdtWriterState& state, std::string& out, const ast::Inlines& inlines, OdtTextStyle key);
void resolve_text_styles(const OdtWriterState& state, std::string& text);
std::string escape_odt_text(std::string_view text);
// escape_odt_text(text) appended to `out`.
void append_odt_text(std::string& out, std::string_view text);
std::string escape_xml(std::string_view text);
std::string odt_paragraph_style(OdtWriterState& state, std::string_view parent);
std::string write_automatic_styles(const OdtWriterState& state);

// A paragraph of style `style` whose text `content` appends to the string it
// is given; without text, the empty form.
template <class Content>
void write_paragraph(std::string& out, std::string_view style, Content&& content) {
    out += "<text:p text:style-name=\"";
    out += style;
    out += "\">";
    size_t start = out.size();
    content(out);
    if (out.size() == start) {
        out.resize(start - 2);
        out += "\"/>";
    } else {
        out += "</text:p>";
    }
}

}  // namespace quillery::odt
