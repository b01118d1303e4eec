// What the files of the DOCX reader share: the read-only context of one
// package, the working state of one document's conversion, the stream of
// body block elements, and the conversion steps that call each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/tree.hpp"
#include "docx/combine.hpp"
#include "docx/error.hpp"
#include "package/package.hpp"
#include "package/xml.hpp"
#include "unicode/unicode.hpp"

namespace quillery::docx {

using package::open_package;
using package::open_streamed_element;
using package::parse_next_streamed_child;
using package::parse_xml_document;
using package::read_part_bytes;
using package::read_part_text;
using package::read_required_part_text;
using package::XML_NESTING_LIMIT;
using package::xml_attribute;
using package::xml_child;
using package::xml_text;
using package::XmlElement;
using package::XmlNode;
using package::XmlStream;

// Content controls nested this deep at body level are dropped with their
// content: the collection recurses once per level.
inline constexpr size_t SDT_NESTING_LIMIT = 64;
// Containers (the body, table cells, notes) nest at most this deep; deeper
// content is dropped, so conversions of nested tables and notes stay shallow.
inline constexpr uint64_t CONTAINER_NESTING_LIMIT = 64;
// The text width, in twentieths of a point, when the document gives none.
inline constexpr double DEFAULT_TEXT_WIDTH = 9360.0;
// Copies of notes referenced more than once cost their element count; past
// this many elements per document further copies are left out, so notes
// that refer to each other repeatedly cannot grow exponentially.
inline constexpr uint64_t NOTE_COPY_BUDGET = 1000000;
// Each copy also costs what it takes in the document tree, from a budget of
// this many bytes or this many times the package, whichever is more: a few
// elements citing a long note make a large tree, and writers repeat the
// note for every reference, so a small package could otherwise make output
// of gigabytes.
inline constexpr uint64_t NOTE_COPY_BYTES_FLOOR = 16ull << 20;
inline constexpr uint64_t NOTE_COPY_BYTES_FACTOR = 4;
// Empty cells added to fit table rows to their columns, per document: a
// wide grid over many empty rows would otherwise multiply memory.
inline constexpr uint64_t TABLE_PADDING_BUDGET = 1000000;

using RelationshipMap = std::unordered_map<std::string, std::string>;

struct DocxStyle {
    std::string name;
    std::optional<std::string> based_on;
};
using StyleMap = std::unordered_map<std::string, DocxStyle>;

struct DocxReadContext {
    std::optional<XmlElement> numbering;
    std::optional<XmlElement> footnotes;
    std::optional<XmlElement> endnotes;
    RelationshipMap document_relationships;
    RelationshipMap footnote_relationships;
    RelationshipMap endnote_relationships;
    StyleMap styles;
    double text_width = DEFAULT_TEXT_WIDTH;
    std::unordered_set<std::string> image_targets;
    // Numbering definitions by id (the first of each id), built once, each
    // with its levels (w:lvlOverride of a w:num, w:lvl of a w:abstractNum)
    // by level, the first of each: a paragraph's level is found without
    // scanning the definition.
    struct NumberingDefinition {
        const XmlElement* element = nullptr;
        std::map<uint64_t, const XmlElement*> levels;
    };
    std::unordered_map<std::string, NumberingDefinition> num_index;
    std::unordered_map<std::string, NumberingDefinition> abstract_num_index;
    // Notes by kind and number, built once from the notes roots.
    std::unordered_map<std::string, const XmlElement*> footnote_index;
    std::unordered_map<std::string, const XmlElement*> endnote_index;
};

// What one w:lvl of the numbering part says.
struct DocxListLevel {
    std::string number_format;
    std::string level_text;
    int64_t start = 1;
};

struct DocxConversionState {
    std::unordered_set<std::string> used_identifiers;
    std::unordered_map<std::string, uint32_t> identifier_counts;
    // By level, then numbering id: the deeper levels reset after an item
    // are one range, erased without looking at the others.
    std::map<uint64_t, std::map<std::string, int64_t>> list_counters;
    std::unordered_map<std::string, std::string> bookmark_ids;
    // Identifiers of code blocks joined into the block before them, each to
    // the identifier that block keeps.
    std::unordered_map<std::string, std::string> joined_code_ids;
    std::unordered_set<std::string> notes_in_progress;
    uint64_t nesting_depth = 0;
    uint8_t part_kind = 0;  // 0 main document, 1 footnote, 2 endnote

    // Notes converted once; a repeated reference copies the note again,
    // paid for from note_copy_budget (elements converted) and from
    // note_copy_bytes (the tree the copy makes).
    std::unordered_set<std::string> notes_expanded;
    uint64_t note_copy_budget = 0;
    uint64_t note_copy_bytes = 0;
    // What a copy of each note costs: its element count (counted when it
    // is first copied) and the tree its first conversion made.
    struct NoteCost {
        uint64_t elements = 0;
        uint64_t bytes = 0;
    };
    std::unordered_map<const XmlElement*, NoteCost> note_sizes;
    // Empty cells added to fit rows to their table's columns, left for the
    // whole document.
    uint64_t padding_cells_left = 0;
    // Levels of the numbering part as read for (numbering id, level).
    std::map<std::pair<std::string, uint64_t>, std::optional<DocxListLevel>> list_levels;
    // The figure test's trial conversion: note references give an empty
    // Note and are never expanded.
    bool trial = false;
};

// The body's block elements, one body child at a time.
struct DocxBodyStream {
    XmlStream stream;
    std::optional<DocxError> error;
    std::vector<XmlElement> pending;
    size_t next = 0;
};

// ---- context and stream ----
RelationshipMap docx_relationship_map(const XmlElement& root);
StyleMap docx_style_map(const XmlElement& root);
std::optional<XmlElement> next_body_block_element(DocxBodyStream& stream);
void collect_body_block_elements(XmlElement element, size_t depth, std::vector<XmlElement>& out);

// ---- small readers of attribute values ----
std::optional<int64_t> read_signed(std::string_view s);
std::optional<uint64_t> read_unsigned(std::string_view s);
// Decimal floating point: optional sign, digits with optional fraction and
// exponent; infinities and NaN only when `words` is set.
std::optional<double> read_double(std::string_view s, bool words);
const XmlElement* child(const XmlElement& e, std::string_view name);  // first child element of that local name
std::optional<std::string_view> attr(const XmlElement* e, std::string_view name);
using unicode::ascii_iequal;

// ---- runs (runs, hyperlinks, bookmarks, math) ----
void convert_docx_runs(const DocxReadContext& ctx, const XmlElement& element, std::vector<ast::Inlines>& out,
                       DocxConversionState& state);
void text_to_inlines(std::string_view text, ast::Inlines& out);
std::string docx_unique_identifier(DocxConversionState& state, const std::string& name);
std::string docx_run_code_text(const XmlElement& run);
// The first descendant named `name`, not looking inside elements named `skip`.
const XmlElement* find_descendant(const XmlElement& e, std::string_view name, std::string_view skip = {});
// The text boxes (w:txbxContent) a paragraph anchors, in document order.
void docx_text_boxes(const XmlElement& p, std::vector<const XmlElement*>& out);
// The paragraph's runs converted and combined.
ast::Inlines paragraph_inlines(const DocxReadContext& ctx, const XmlElement& p, DocxConversionState& state);

// ---- notes ----
std::optional<ast::Inline> docx_note(const DocxReadContext& ctx, const XmlElement& reference, bool footnote,
                                     DocxConversionState& state);
void collect_block_elements(const XmlElement& container, std::vector<const XmlElement*>& out, size_t depth);

// ---- body conversion ----
ast::Pandoc convert_docx_body(const DocxReadContext& ctx, DocxBodyStream& stream, DocxConversionState& state);
ast::Blocks convert_docx_blocks(const DocxReadContext& ctx, const std::vector<const XmlElement*>& elements,
                                DocxConversionState& state, bool full_structure);
std::optional<ast::Block> classify_docx_paragraph(const DocxReadContext& ctx, const XmlElement& p,
                                                  DocxConversionState& state);
ast::Inlines trim_space_inlines(ast::Inlines inlines);
// The paragraph's style chain, nearest first (at most 16 styles).
std::vector<const DocxStyle*> docx_style_chain(const DocxReadContext& ctx, const XmlElement& p);
bool has_numbering(const XmlElement& p);
enum class DefinitionRole { Neither, Term, Definition };
DefinitionRole docx_definition_role(const DocxReadContext& ctx, const XmlElement& e);

// ---- headings ----
std::optional<int64_t> docx_heading_level(const DocxReadContext& ctx, const XmlElement& p);
std::optional<ast::Block> convert_docx_heading(const DocxReadContext& ctx, const XmlElement& p,
                                               DocxConversionState& state);

// ---- lists ----
struct DocxListItem {
    std::string numbering_id;
    // What the paragraph gives its item, in order: a table written in the
    // item just before it, its content, the rule of its bottom border.
    ast::Blocks blocks;
    bool ordered = false;
    ast::ListNumberStyle style = ast::ListNumberStyle::DefaultStyle;
    ast::ListNumberDelim delim = ast::ListNumberDelim::DefaultDelim;
    int64_t number = 1;
    uint64_t level = 0;
    bool blank_label = false;
    // A term (its blocks: one definition list of that term) or a definition
    // paragraph: in an item they join a definition list there.
    DefinitionRole role = DefinitionRole::Neither;
};
// `after_items`: list items come right before the paragraph (a heading
// can then go on with the last of them).
std::optional<DocxListItem> read_docx_numbering(const DocxReadContext& ctx, const XmlElement& p,
                                                DocxConversionState& state, bool after_items = false);
// Whether the paragraph reads as a list item (without reading it).
bool is_docx_list_paragraph(const DocxReadContext& ctx, const XmlElement& p, DocxConversionState& state);
// A list paragraph holding nothing but its properties: written after a
// table that stands in a list item.
bool is_empty_docx_list_paragraph(const DocxReadContext& ctx, const XmlElement& p, DocxConversionState& state);
ast::Blocks group_docx_list_items(std::vector<DocxListItem> items, size_t depth);

// ---- tables and rules ----
std::optional<ast::Block> convert_docx_table(const DocxReadContext& ctx, const XmlElement& tbl,
                                             DocxConversionState& state);
bool is_docx_horizontal_rule(const XmlElement& p);
bool has_docx_bottom_border(const XmlElement& p);

// ---- anchors ----
void clean_up_anchors(ast::Blocks& blocks, const std::unordered_map<std::string, std::string>& bookmark_ids);

// ---- media ----
std::unordered_set<std::string> docx_image_targets(const std::vector<const XmlElement*>& roots);
std::vector<std::string> gather_docx_media(ast::Blocks& blocks);
// Every inline list of the blocks in document order, parents before their
// descendants.
std::vector<ast::Inlines*> inline_lists(ast::Blocks& root);
std::string resolve_docx_target(std::string_view target);

}  // namespace quillery::docx
