// The DOCX writer's pieces: the run state that collects relationships, list
// numberings and footnotes while the body is written, and the block, inline
// and part writers that share it.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/media.hpp"
#include "ast/tree.hpp"
#include "package/media.hpp"
#include "package/link_targets.hpp"
#include "package/package.hpp"

namespace quillery::docx {

using package::add_archive_entry;
using package::finish_archive;
using package::ImageInfo;
using package::kDeflatedEntry;
using package::parse_number;
using package::sniff_image;

// Decimal numbers for attribute values and part names.
inline void append_number(std::string& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
inline void append_signed(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Writing recurses once per level of blocks and inlines; content nested
// deeper is written as its flat text so the stack stays bounded.
inline constexpr int kMaxWriteDepth = 400;
// Word defines list levels 0 to 8 only; deeper lists are written at 8.
inline constexpr unsigned kMaxListLevel = 8;
// Continuation cells of vertical merges one document may add: hostile row
// spans could otherwise grow the output with the square of each table, and
// many small tables could each add their own share.
inline constexpr uint64_t kMaxMergeContinuations = uint64_t{1} << 20;
// The text width table column fractions are taken of, in twips.
inline constexpr int64_t kGridWidth = 9360;
// ECMA-376's largest positive coordinate, in EMU.
inline constexpr int64_t kMaxExtent = 27273042316900;

struct DocxImage {
    std::string key;
    std::string bytes;
    ImageInfo info;
};
struct DocxHyperlink {
    std::string target;
};
// Entry k is relationship "rId{k+4}"; an image entry's media part is
// numbered k + 1.
struct DocxRelationship {
    bool is_image = false;
    DocxImage image;          // when is_image
    DocxHyperlink hyperlink;  // otherwise
};

struct DocxListNumbering {
    std::string level_text;     // "%1." and the like
    std::string number_format;  // a w:numFmt value
    int64_t start = 1;
    // The w:ilvl the list's items are written at: its start number is
    // given for that level, so a nested list keeps its own start too.
    uint64_t level = 0;
};

struct DocxWriterState {
    explicit DocxWriterState(const ast::ResourceLookup& lookup) : resources(lookup) {}

    bool list_marker_active = false;
    unsigned list_num_id = 0;
    uint64_t list_level = 0;
    std::vector<DocxRelationship> relationships;
    std::vector<DocxListNumbering> numberings;  // entry i: abstractNum 901 + i, num 1001 + i
    std::vector<std::string> footnotes;         // entry i: footnote id i + 2
    const ast::ResourceLookup& resources;
    std::optional<std::string_view> body_text_style;
    std::optional<std::string_view> paragraph_alignment;

    // Image key -> relationship index, so repeated images are found in
    // constant time.
    std::unordered_map<std::string, size_t, ast::MediaKeyHash, std::equal_to<>> image_index;
    // Images looked up but not recorded (not found, not an image, or too
    // large where they stood): a later image with the same key reuses the
    // answer instead of copying and sniffing the same bytes again.
    struct UnrecordedImage {
        std::optional<ImageInfo> info;  // nothing: not found or not an image
        std::string bytes;
    };
    std::unordered_map<std::string, UnrecordedImage, ast::MediaKeyHash, std::equal_to<>> unrecorded_images;
    // The next drawing's identifier; drawings are numbered 1, 2, ...
    uint64_t next_drawing_id = 1;
    // Rendering nesting, against kMaxWriteDepth.
    int depth = 0;
    // Set while a note's body is written; the notes met inside it, which
    // are referenced after it, by index into `footnotes`.
    bool in_note = false;
    std::vector<size_t> later_notes;
    // Vertical merge continuation cells still allowed in this document.
    uint64_t merge_continuations_left = kMaxMergeContinuations;
    // The identifiers internal links point at and no bookmark marks yet;
    // the first element bearing one is marked, by bookmark w:id 0, 1, ...
    package::LinkTargets bookmark_targets;
    uint64_t next_bookmark_id = 0;
    // Bookmarks of a block's identifier, for the next paragraph to carry.
    std::vector<std::string> paragraph_bookmarks;

    size_t add_relationship(DocxRelationship r);
    size_t add_numbering(DocxListNumbering n) {
        numberings.push_back(std::move(n));
        return numberings.size() - 1;
    }
    size_t add_footnote(std::string body) {
        footnotes.push_back(std::move(body));
        return footnotes.size() - 1;
    }
};

// Character formatting carried down the inline tree.
struct RunProperties {
    std::optional<std::string_view> character_style;
    bool bold = false;
    bool italic = false;
    bool small_caps = false;
    bool strike = false;
    bool underline = false;
    std::optional<std::string_view> vertical_align;
};

// ---- text ----
// XML character data: & < > escaped; line feed, vertical tab, form feed and
// carriage return written as a space (words on either side stay apart);
// the other characters XML 1.0 forbids (controls other than TAB, and
// U+FFFE, U+FFFF) dropped.
void append_docx_xml(std::string& out, std::string_view text);
// The same, and " escaped, for a double-quoted attribute value.
void append_docx_attribute(std::string& out, std::string_view text);
std::string escape_docx_xml(std::string_view text);
std::string escape_docx_attribute(std::string_view text);

// ---- inlines ----
void write_docx_run_properties(std::string& out, const RunProperties& p);
void write_docx_text_run(std::string& out, const RunProperties& p, std::string_view escaped);
void write_docx_inlines(DocxWriterState& state, std::string& out, std::span<const ast::Inline> inlines,
                        const RunProperties& p);
std::optional<int64_t> docx_extent_from_attribute(const std::vector<std::pair<std::string, std::string>>& attributes,
                                                  std::string_view key);
std::string image_alt_text(std::span<const ast::Inline> inlines);
// A bookmark of the identifier where an internal link points at it (the
// first place only); nothing elsewhere.
void write_docx_bookmark(DocxWriterState& state, std::string& out, std::string_view identifier);
// The same for a block's identifier: the bookmark goes into the next
// paragraph opened (the block's first).
void mark_next_docx_paragraph(DocxWriterState& state, std::string_view identifier);
// A bookmark of the name, unconditionally.
void append_docx_bookmark(DocxWriterState& state, std::string& out, std::string_view name);

// ---- blocks ----
void write_docx_paragraph(DocxWriterState& state, std::string& out, std::optional<std::string_view> style,
                          std::string_view extra, std::string_view runs);
// Opens a paragraph (properties written) so runs can follow straight into
// `out`; close with "</w:p>".
void open_docx_paragraph(DocxWriterState& state, std::string& out, std::optional<std::string_view> style,
                         std::string_view extra = {});
void write_docx_block_list(DocxWriterState& state, std::string& out, std::span<const ast::Block> blocks);
void write_docx_blocks(DocxWriterState& state, std::string& out, const ast::Block& block);
// One column width in twips for a fraction of the text width (or the
// default share of `columns` columns).
int64_t docx_column_width(const ast::ColWidth& width, size_t columns);

// ---- package ----
extern const std::string_view builtin_docx_styles;
std::vector<const ast::Inlines*> meta_value_paragraphs(const ast::MetaValue& value,
                                                       std::vector<ast::Inlines>& made);
std::string write_docx_numbering(const std::vector<DocxListNumbering>& numberings);
std::string write_docx_footnotes(const std::vector<std::string>& footnotes);
std::string write_docx_footnote_relationships(const std::vector<DocxRelationship>& relationships);
std::string docx_media_part_name(size_t k, std::string_view extension);

}  // namespace quillery::docx
