// The AsciiDoc writer's state and the renderers its block, inline and table
// files share.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/layout.hpp"
#include "ast/tree.hpp"

namespace quillery::asciidoc::detail {

using ast::MARK_SOFT_BREAK;
using ast::MARK_SPACE;

// Rendering recurses once per level of blocks and inlines; the readers nest
// a few hundred levels at most, and anything deeper is written as flat text
// so the stack stays bounded.
inline constexpr int kMaxRenderDepth = 400;

struct AsciidocWriterState {
    unsigned bullet_depth = 0;
    unsigned ordered_depth = 0;
    bool in_table = false;
};

// Nesting of the current rendering (one per conversion; the writer is not
// shared between threads).
struct Depth {
    int& d;
    explicit Depth(int& v) : d(v) { ++d; }
    ~Depth() { --d; }
};

struct Context {
    // Buffers for blocks rendered apart before they are placed, one per
    // nesting level in use, kept with their capacity for the next block.
    std::vector<std::unique_ptr<std::string>> scratch;
    size_t scratch_used = 0;
    int depth = 0;
    int nested = 0;         // > 0 inside a block: sections cannot start there
    int64_t section = 0;    // level of the last section written
    bool marked = false;    // a marker was written since this was last cleared
    // Set for the inlines of a top-level paragraph when the text keeps every
    // space (no width to fill): their spaces are written as spaces at once.
    // Nothing tells one from its marker but a soft break's indent (a line's
    // leading spaces) and trimming, so the paragraph is written again with
    // markers when it ends in white space or holds a soft break that could
    // not be written as a line feed (see words_run). Nested inlines write
    // markers.
    bool direct = false;
    bool preserve = false;  // the layout keeps soft breaks as line breaks
    bool soft = false;      // the direct inlines need writing again
    bool lines = false;     // they wrote a line feed
};

// An empty buffer of the context's pool, returned to it when this ends.
class Scratch {
public:
    explicit Scratch(Context& cx) : cx_(cx) {
        if (cx.scratch_used == cx.scratch.size()) cx.scratch.push_back(std::make_unique<std::string>());
        text_ = cx.scratch[cx.scratch_used++].get();
        text_->clear();
    }
    ~Scratch() { --cx_.scratch_used; }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string& text() { return *text_; }

private:
    Context& cx_;
    std::string* text_;
};

// Renders blocks one after the other, a blank line between them; `nested`
// says whether they stand inside another block.
void block_sequence(std::span<const ast::Block> blocks, std::string& out, AsciidocWriterState st, Context& cx,
                    bool nested = true);
void asciidoc_block(const ast::Block& block, std::string& out, AsciidocWriterState st, Context& cx);
void asciidoc_inline(std::span<const ast::Inline> inlines, std::string& out, Context& cx);
// Appends the rendering of `inlines` to `out`; only out[base, end) is the
// context the first pieces are read in (what stands before them).
void asciidoc_inline_from(std::span<const ast::Inline> inlines, std::string& out, size_t base, Context& cx);
void asciidoc_table(const ast::Table& table, std::string& out, AsciidocWriterState st, Context& cx);

using ast::one_line;
using ast::text_lines;
using ast::for_each_line;
std::string escape_asciidoc(std::string_view text);
void append_escaped(std::string& out, std::string_view text);
std::string strip_trailing_newlines(std::string text);
// Escapes, at each line start of an inline text, what AsciiDoc would read
// as a preprocessor directive, a comment, an attribute entry, a delimiter,
// a heading or an admonition.
std::string guard_line_starts(std::string text);
// The same for the text out[base, end), in place.
void guard_line_starts_from(std::string& out, size_t base);

}  // namespace quillery::asciidoc::detail
