// The marked-text line layout shared by the text writers (LaTeX,
// reStructuredText, AsciiDoc, plain text; the HTML writer uses the markers
// and the wrap mode with a pass of its own).
//
// A writer renders its document into one text in which the breakable spaces
// and the soft line breaks of the source are marker characters, then lays the
// text out once. Everything a writer emits outside its inline renderer
// carries no markers, so the pass never breaks or joins it.
#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/tree.hpp"

namespace quillery::ast {

inline constexpr char MARK_SPACE = '\x00';        // a space where a line may break
inline constexpr char MARK_SOFT_BREAK = '\x01';   // a soft line break of the document
inline constexpr char MARK_GROUP_OPEN = '\x02';   // LaTeX: a footnote's group opens
inline constexpr char MARK_GROUP_CLOSE = '\x03';  // LaTeX: that group closes

// How the finished text is laid out: None turns every marker into a space,
// Preserve keeps soft breaks as newlines, Auto fills lines to `columns`.
struct WrapMode {
    enum class Kind : uint8_t { None, Preserve, Auto };
    Kind kind = Kind::None;
    uint64_t columns = 0;

    static WrapMode none() { return {}; }
    static WrapMode preserve() { return {Kind::Preserve, 0}; }
    static WrapMode automatic(uint64_t columns) { return {Kind::Auto, columns}; }
};

// How a continuation line is indented.
enum class LayoutVariant : uint8_t {
    GroupDepth,   // LaTeX: twice the open footnote depth, at least the line's indent
    ListMarker,   // reStructuredText: the line's indent plus a list marker's width
    PlainIndent,  // AsciiDoc: the line's indent
};

// Lays out a prepared (already trimmed) marked text. Never fails; linear in
// the text. Appends no final newline: that is the writer's rule.
std::string wrap_marked_lines(std::string_view text, WrapMode mode, LayoutVariant variant);
// The same, reusing the text's own buffer for the result where it can (the
// None and Preserve modes): no second copy of a whole document.
std::string wrap_marked_lines(std::string&& text, WrapMode mode, LayoutVariant variant);
// The same, appended to `out` (which the text must not overlap): a text laid
// out in pieces, each ending at a line end with no group open, is the text
// laid out whole.
void append_marked_lines(std::string& out, std::string_view text, WrapMode mode, LayoutVariant variant);
// The same for text[from, end), laid out where it stands (`from` a line
// start with no group open): a writer lays out each finished piece while it
// is still in the cache, with no second buffer. Only the soft breaks of an
// indented line, the GroupDepth variant and the Auto mode go through a copy.
void lay_out_in_place(std::string& text, size_t from, WrapMode mode, LayoutVariant variant);

// The size of a table laid out padded (every line of a row as wide as the
// table, or every row given all the columns), counted before it is written:
// padding grows with lines times columns, not with the document, so past
// kMaxPaddedTable characters the text writers write such a table unpadded
// instead, as each says.
inline constexpr uint64_t kMaxPaddedTable = uint64_t{1} << 26;
struct PaddedTableSize {
    uint64_t chars = 0;
    // `lines` more lines of `width` characters (a width is taken as 2^32
    // at most; the count saturates).
    void add_lines(uint64_t lines, uint64_t width) {
        const uint64_t w = width < UINT32_MAX ? width : UINT32_MAX;
        const uint64_t add = w != 0 && lines > UINT64_MAX / w ? UINT64_MAX : lines * w;
        chars = chars + add < chars ? UINT64_MAX : chars + add;
    }
    bool too_large() const { return chars > kMaxPaddedTable; }
};

// What one conversion may spend on padded tables, all its tables together:
// 200 characters for each byte of the input, and 32 MiB besides. Many
// copies of one padded table would otherwise write their padding as many
// times, each copy within its own cap. A table whose padded size is more
// than is left, or too large alone, is written unpadded and takes nothing.
class PaddingBudget {
public:
    static constexpr uint64_t kPerInputByte = 200;
    static constexpr uint64_t kFixed = uint64_t{32} << 20;

    // The fixed part alone: a document that was read from no input.
    PaddingBudget() = default;
    static PaddingBudget for_input(uint64_t input_bytes) {
        const uint64_t per = input_bytes > (UINT64_MAX - kFixed) / kPerInputByte ? UINT64_MAX - kFixed
                                                                                 : input_bytes * kPerInputByte;
        return PaddingBudget(per + kFixed);
    }
    // Exactly `chars` to spend.
    static PaddingBudget of(uint64_t chars) { return PaddingBudget(chars); }

    // Whether a table of `size` is written padded; if so, its size is spent.
    bool take(const PaddedTableSize& size) {
        if (size.too_large() || size.chars > left_) return false;
        left_ -= size.chars;
        return true;
    }
    uint64_t left() const { return left_; }

private:
    explicit PaddingBudget(uint64_t left) : left_(left) {}
    uint64_t left_ = kFixed;
};

// Appends `text`, each marker character in it replaced by U+FFFD, so that
// the document's own text can never act as a marker.
void append_unmarked(std::string& out, std::string_view text);
// `text` unmarked, its line breaks turned into spaces: a value for a target,
// anchor or directive line that document text cannot break onto a new line.
std::string one_line(std::string_view text);
// Code's text with each carriage return that no line feed follows made a
// line feed: a line end to CommonMark, docutils, TeX and most editors, which
// a writer that indents or fences code must see as one. `text` itself when
// it holds none, else the text made in `scratch`.
std::string_view lone_returns_as_line_feeds(std::string_view text, std::string& scratch);
// Lines split at "\n", a "\r" before it removed, no empty piece after a
// final line feed.
std::vector<std::string_view> text_lines(std::string_view text);
// Calls f on each line of `text` as text_lines splits it, without building
// the list (the writers walk the lines of every nested block).
template <class F>
void for_each_line(std::string_view text, F&& f) {
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        f(line);
        start = nl + 1;
    }
}
inline bool has_mark_byte(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= 3) return true;
    }
    return false;
}

// Appends the words of a subtree (texts of Str, Code, Math and code blocks)
// one space apart, without structure, walking iteratively: what the text
// writers write for content nested past their rendering limit.
void append_flat_text(std::string& out, std::span<const Block> blocks, std::span<const Inline> inlines);
// The same for blocks, and where each note among them stands (its own text
// is left out): the size `out` had there.
void append_flat_text(std::string& out, std::span<const Block> blocks,
                      std::vector<std::pair<size_t, const Note*>>& notes);

// Appends the plain text of inlines: the texts of Str, Code and Math, a space
// for each break, nothing for raw inlines and notes; walks iteratively. What
// writers derive identifiers, titles and descriptions from.
void append_inline_text(std::string& out, std::span<const Inline> inlines);
std::string inline_text(std::span<const Inline> inlines);

// Unicode White_Space trimming (markers are not white space).
void trim_trailing_white_space(std::string& text);
std::string_view trailing_trimmed(std::string_view text);
std::string_view trim_white_space(std::string_view text);
bool is_white_space_text(std::string_view text);
// Columns a character takes on a terminal or in a fixed-width layout: 0 for
// the markers and zero-width joiners, 2 for wide East Asian characters and
// emoji, else 1.
unsigned display_width(char32_t c);
uint64_t text_width(std::string_view text);
// Unicode scalar values in well-formed UTF-8.
uint64_t char_count(std::string_view text);

}  // namespace quillery::ast
