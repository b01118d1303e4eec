// The plain-text writer's state and the pieces its block, inline and table
// files share.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // The notes met and not written yet, in the order met: the blocks of
    // each in the document, which outlives the writer.
    std::vector<const ast::Blocks*> pending_notes;
    uint64_t note_counter = 0;
    uint64_t list_indent = 0;
    uint64_t label_width = 0;
    bool in_note = false;  // the notes after the body are being written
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
    // What padded tables may still take; a table past it is written as its
    // cells, one a line.
    ast::PaddingBudget budget;

    // A grid table renders its cells to measure them and again at the width
    // each is shown at, and a table nested in a cell once more for every
    // width that cell is shown at. Each rendering is kept while grid tables
    // are laid out, so that a cell asked for again in the same state is not
    // rendered again: nested grids cost one rendering per width, not a
    // power of their depth.
    struct CellKey {
        const ast::Blocks* blocks;
        uint64_t note_counter;
        bool first_block;
        bool operator==(const CellKey&) const = default;
    };
    struct CellKeyHash {
        size_t operator()(const CellKey& k) const noexcept {
            return std::hash<const void*>{}(k.blocks) ^ (std::hash<uint64_t>{}(k.note_counter) << 1) ^ k.first_block;
        }
    };
    struct CellRender {
        std::optional<uint64_t> columns;  // the page width it was rendered at
        bool uses_columns;                // whether a rule or table in it read that width
        Chunks chunks;
        uint64_t note_counter_after;
        bool first_block_after;
    };
    std::unordered_map<CellKey, std::vector<CellRender>, CellKeyHash> cell_cache;
    int grid_depth = 0;        // grid tables being laid out; the cache is dropped when none is
    uint64_t width_reads = 0;  // rules and tables rendered, each reading `columns`
    // Above 0 while cells are rendered again for a grid layout: the notes
    // they meet are numbered but not copied, as they would be dropped.
    int discarding_notes = 0;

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
    // A cell's blocks rendered into `out` (empty), or taken from the cache.
    void cell_chunks(const ast::Blocks& blocks, Chunks& out);
    std::string render_cell_text(const ast::Cell& cell);
    std::vector<std::string> render_cell_lines(const ast::Blocks& blocks, std::optional<uint64_t> columns);
};

}  // namespace quillery::text::detail
