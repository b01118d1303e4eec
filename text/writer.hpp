// The plain-text writer's state and the pieces its block, inline and table
// files share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/layout.hpp"
#include "ast/tree.hpp"

namespace quillery::text::detail {

using ast::MARK_SOFT_BREAK;
using ast::MARK_SPACE;
using Chunks = std::vector<std::string>;

// Rendering recurses once per level of blocks and inlines; the readers nest
// a few hundred levels at most, and anything deeper is written as flat text
// so the stack stays bounded.
inline constexpr int kMaxRenderDepth = 400;
// The page width when none is given.
inline constexpr uint64_t kDefaultPageWidth = 72;

inline uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }
inline uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

std::string join(const Chunks& chunks, std::string_view sep);
std::string prefix_lines(std::string text, std::string_view prefix);
// Appends `text` with `prefix` before each non-empty line, as prefix_lines
// gives it, but without the prefix on the first line when `skip_first`.
void append_prefixed_lines(std::string& out, std::string_view text, std::string_view prefix, bool skip_first);
bool is_rule_line(std::string_view text);
uint64_t count_leading_spaces(std::string_view text);
std::string strip_after_prefix(std::string text, size_t prefix_length, uint64_t n);
// Lines split at "\n" (an empty piece after a final "\n" kept).
std::vector<std::string_view> split_lines(std::string_view text);

struct PlainWriter {
    std::optional<uint64_t> columns;
    std::vector<std::string> rendered_notes;
    std::vector<ast::Blocks> pending_notes;
    uint64_t note_counter = 0;
    uint64_t list_indent = 0;
    uint64_t label_width = 0;
    bool in_note = false;
    bool preserve_breaks = false;
    bool no_wrap = false;
    bool first_block = false;
    // Set while a paragraph that is not filled renders: Space and SoftBreak
    // are written as their final characters instead of as markers.
    bool direct_breaks = false;
    char direct_soft_break = ' ';
    // A paragraph's text renders here, so its buffer is not regrown for
    // every paragraph; `scratch_busy` guards against a nested use.
    std::string scratch;
    bool scratch_busy = false;

    int depth = 0;  // rendering nesting, against kMaxRenderDepth

    void block_list(std::span<const ast::Block> blocks, Chunks& chunks, std::string_view prefix);
    // A block of the document's top level appended to `out`, "\n\n" after
    // what `any` says was written before: the common blocks straight into
    // the output, the others through chunks.
    void document_block(const ast::Block& block, std::string& out, bool& any, Chunks& chunks);
    void plain_block(const ast::Block& block, Chunks& chunks, std::string_view prefix);
    void plain_inline(std::string& out, std::span<const ast::Inline> inlines);
    std::string fill_paragraph(std::string text, uint64_t indent);
    std::string plain_table(const ast::Table& table);

private:
    struct Level {
        int& d;
        explicit Level(int& v) : d(v) { ++d; }
        ~Level() { --d; }
    };
    void inline_one(std::string& out, const ast::Inline& in);
    void script_text(std::string& out, const ast::Inlines& content, bool super);
    void list(const std::vector<ast::Blocks>& items, const ast::ListAttributes* ordered, Chunks& chunks,
              std::string_view prefix);
    void definition_list(const ast::DefinitionList& l, Chunks& chunks, std::string_view prefix);
    void table_block(const ast::Table& t, Chunks& chunks, std::string_view prefix);
    std::string render_cell_text(const ast::Cell& cell);
    std::vector<std::string> render_cell_lines(const ast::Blocks& blocks, std::optional<uint64_t> columns);
};

}  // namespace quillery::text::detail
