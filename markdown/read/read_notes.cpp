// Notes cited inside notes: the references a note's blocks hold are made
// notes once every note of the document is read.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ast/walk.hpp"
#include "markdown/read/reader.hpp"

namespace quillery::markdown {

namespace {

// Counts the depth of every node a walk enters (the roots' at 1) and keeps
// the placeholders it meets, whose blocks it does not enter.
struct PlaceholderWalk {
    std::vector<NestedReference>& refs;
    uint32_t depth = 0;
    uint32_t height = 0;
    bool other_notes = false;
    void enter_block(ast::Block&) { height = std::max(height, ++depth); }
    bool enter_inline(ast::Inline& x) {
        height = std::max(height, ++depth);
        if (!placeholder_name(x)) {
            other_notes = other_notes || x.is<ast::Note>();
            return true;
        }
        refs.push_back({&x, depth});
        return false;
    }
    void leave_block(ast::Block&) { --depth; }
    void leave_inline(ast::Inline&) { --depth; }
};

// The depth of a note's blocks that cite no other note.
struct HeightWalk {
    uint32_t depth = 0;
    uint32_t height = 0;
    void enter_block(const ast::Block&) { height = std::max(height, ++depth); }
    void enter_inline(const ast::Inline&) { height = std::max(height, ++depth); }
    void leave_block(const ast::Block&) { --depth; }
    void leave_inline(const ast::Inline&) { --depth; }
};

}  // namespace

ast::Inline note_placeholder(std::string_view name) {
    ast::Blocks mark;
    mark.emplace_back(ast::RawBlock{ast::Format{std::string(kNoteReferenceFormat)}, std::string(name)});
    return ast::Note{ast::NoteBlocks(std::move(mark))};
}

const std::string* placeholder_name(const ast::Inline& x) {
    const auto* note = x.get_if<ast::Note>();
    if (!note || note->content.size() != 1) return nullptr;
    const auto* raw = note->content.front().get_if<ast::RawBlock>();
    return raw && raw->format.text == kNoteReferenceFormat ? &raw->text : nullptr;
}

bool find_placeholders(ast::Blocks& blocks, std::vector<NestedReference>& refs, uint32_t& height) {
    PlaceholderWalk walk{refs};
    ast::walk_tree(blocks, ast::kEveryContainer, walk);
    height = walk.height;
    return walk.other_notes;
}

// What the references inside notes need, kept once some note cites
// another: by reference, where it stands and the record it cites; by
// record, where its references start and how many, and its blocks' depth
// (0: not known yet).
struct NoteDefinitions::Nested {
    std::vector<NestedReference> refs;
    std::vector<int64_t> targets;  // -1: no such note
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    std::vector<uint32_t> heights;
    // Its blocks hold notes (references, or inline notes of the pieces of
    // it read again): built for each place.
    std::vector<uint8_t> holds;
    std::vector<uint8_t> on_path;  // being built, inside a build of its own
    bool resolved = false;
};

NoteDefinitions::NoteDefinitions() = default;
NoteDefinitions::NoteDefinitions(Store store) {
    if (store == Store::Apart) apart_ = std::make_unique<std::vector<std::shared_ptr<ast::Blocks>>>();
}
NoteDefinitions::~NoteDefinitions() = default;
NoteDefinitions::NoteDefinitions(NoteDefinitions&&) noexcept = default;
NoteDefinitions& NoteDefinitions::operator=(NoteDefinitions&&) noexcept = default;

void NoteDefinitions::set_references(const NoteDefinition& def, std::vector<NestedReference> refs, uint32_t height,
                                     bool holds_notes) {
    holds_notes = holds_notes || !refs.empty();
    if (!holds_notes && !nested_) return;
    if (!nested_) nested_ = std::make_unique<Nested>();
    Nested& n = *nested_;
    const uint32_t at = def.blocks_at;
    if (n.ranges.size() <= at) {
        n.ranges.resize(at + 1);
        n.heights.resize(at + 1);
        n.holds.resize(at + 1);
    }
    // A later definition of the name replaces the blocks, and with them
    // the references an earlier one left (which stay behind, unused).
    n.ranges[at] = {uint32_t(n.refs.size()), uint32_t(refs.size())};
    n.heights[at] = holds_notes ? height : 0;
    n.holds[at] = holds_notes;
    n.refs.insert(n.refs.end(), refs.begin(), refs.end());
}

// Builds the blocks of the notes that cite others, for each place citing
// one: the blocks a definition was read into keep their placeholders; each
// build copies them and fills the copy's in, citing the notes they name
// there in turn (writers tell notes apart by the place they stand at). In
// a cycle of notes (citing each other round) a copy cites the notes of the
// cycle it stands inside as text ("[^name]"). Every copy made is charged
// to the budget, but a note's first (its text stands in the input once);
// past the budget, or where notes inside notes nest past the nesting
// limit, the build stops with the error, which the conversion returns.
class NestedNoteBuilder {
public:
    NestedNoteBuilder(const NoteDefinitions& notes, ReadBudget& budget)
        : notes_(notes), n_(*notes.nested_), budget_(budget), count_(uint32_t(notes.records_.size())) {}

    void resolve() {
        n_.ranges.resize(count_);
        n_.heights.resize(count_);
        n_.holds.resize(count_);
        n_.on_path.assign(count_, 0);
        n_.targets.assign(n_.refs.size(), -1);
        for (uint32_t r = 0; r < count_; ++r) {
            const auto [first, size] = n_.ranges[r];
            for (uint32_t k = first; k < first + size; ++k) {
                const NoteDefinition* def = notes_.find(*placeholder_name(*n_.refs[k].at));
                if (def) n_.targets[k] = def->blocks_at;
            }
        }
        n_.resolved = true;
    }

    // The blocks for a place outside the notes citing `r` (the body, a
    // piece of it read again; `first`: the first place), which paid for
    // the copy of r's own blocks; none on an error, which the budget then
    // holds.
    std::optional<ast::NoteBlocks> cite(uint32_t r, bool first) { return build(r, 0, first); }

    // Whether note `r` is built for each place (else its blocks are shared).
    bool has_refs(uint32_t r) const { return r < n_.holds.size() && n_.holds[r]; }

private:
    const NoteDefinitions& notes_;
    NoteDefinitions::Nested& n_;
    ReadBudget& budget_;
    const uint32_t count_;
    bool failed_ = false;  // the budget holds why

    const NoteDefinition& record(uint32_t r) const { return notes_.records_[r]; }
    const ast::Blocks& original(uint32_t r) const { return notes_.blocks(record(r)); }

    bool too_deep(uint64_t depth) {
        if (depth <= uint64_t(kMaxMarkdownDepth)) return false;
        if (!budget_.error) budget_.error = MarkdownError{MarkdownError::TooDeep{}};
        failed_ = true;
        return true;
    }

    uint32_t leaf_height(uint32_t r) {
        uint32_t& h = n_.heights[r];
        if (h == 0) {
            HeightWalk walk;
            ast::walk_tree(original(r), ast::kEveryContainer, walk);
            h = std::max<uint32_t>(walk.height, 1);
        }
        return h;
    }

    // Note `t` where a reference inside a note's copy, `depth` deep, cites
    // it; empty on an error.
    ast::NoteBlocks place(uint32_t t, uint64_t depth) {
        const NoteDefinition& def = record(t);
        const bool first = !def.cited;
        if (!first && !charge_note_copy(budget_, def.copy_bytes)) {
            failed_ = true;
            return {};
        }
        def.cited = true;
        if (has_refs(t)) return build(t, depth, first).value_or(ast::NoteBlocks{});
        if (too_deep(depth + leaf_height(t))) return {};
        return notes_.shared_blocks(def);
    }

    // A copy of note `r`'s blocks with every reference in it made a note,
    // its own blocks standing `depth` deep (0 where a place outside the
    // notes cites it). Blocks that cite no note but hold notes of their own
    // (inline notes) need no copy at their first place: they stand nowhere
    // else in the document, and the copies for later places are copies of
    // them.
    std::optional<ast::NoteBlocks> build(uint32_t r, uint64_t depth, bool first_place) {
        if (too_deep(depth + n_.heights[r])) return std::nullopt;
        const auto [first, size] = n_.ranges[r];
        if (first_place && size == 0) return notes_.shared_blocks(record(r));
        // The copy's references stand where the original's do, met in the
        // same order.
        auto blocks = std::make_shared<ast::Blocks>(original(r));
        std::vector<NestedReference> places;
        places.reserve(size);
        uint32_t height = 0;
        find_placeholders(*blocks, places, height);
        n_.on_path[r] = 1;
        for (uint32_t i = 0; i < size && i < places.size() && !failed_; ++i) {
            ast::Inline& at = *places[i].at;
            const int64_t t = n_.targets[first + i];
            if (t < 0) {
                at = ast::Str{};
                continue;
            }
            const auto w = uint32_t(t);
            if (n_.on_path[w]) {
                // Cited inside itself: the reference as written.
                at = ast::Str{"[^" + std::string(record(w).name) + "]"};
                continue;
            }
            at.as<ast::Note>().content = place(w, depth + n_.refs[first + i].depth);
        }
        n_.on_path[r] = 0;
        if (failed_) return std::nullopt;
        return ast::NoteBlocks(std::move(blocks));
    }
};

void resolve_nested_notes(NoteDefinitions& notes, ReadBudget& budget) {
    if (notes.nested_) NestedNoteBuilder(notes, budget).resolve();
}

bool charge_note_copy(ReadBudget& budget, uint64_t bytes) {
    if (bytes <= budget.note_copy_bytes) {
        budget.note_copy_bytes -= bytes;
        return true;
    }
    if (!budget.error) budget.error = MarkdownError{MarkdownError::NoteCopies{budget.note_copy_limit}};
    return false;
}

std::vector<NoteDefinitions::Uncited> NoteDefinitions::take_uncited() {
    std::vector<Uncited> out;
    for (const NoteDefinition& def : records_) {
        if (!def.cited) out.push_back({def.name, def.copy_bytes, def.position, std::move(blocks(def))});
    }
    return out;
}

bool NoteDefinitions::placed_as_read(const NoteDefinition& def) const {
    return !nested_ || def.blocks_at >= nested_->holds.size() || !nested_->holds[def.blocks_at];
}

ast::NoteBlocks NoteDefinitions::shared_blocks(const NoteDefinition& def) const {
    if (apart_) return ast::NoteBlocks((*apart_)[def.blocks_at]);
    return ast::NoteBlocks(std::shared_ptr<ast::Blocks>(blocks_, &(*blocks_)[def.blocks_at]));
}

bool NoteDefinitions::note_blocks(const NoteDefinition& def, ReadBudget& budget, bool first,
                                  ast::NoteBlocks& out) const {
    if (nested_ && nested_->resolved) {
        NestedNoteBuilder builder(*this, budget);
        if (builder.has_refs(def.blocks_at)) {
            std::optional<ast::NoteBlocks> blocks = builder.cite(def.blocks_at, first);
            if (!blocks) return false;
            out = std::move(*blocks);
            return true;
        }
    }
    out = shared_blocks(def);
    return true;
}

}  // namespace quillery::markdown
