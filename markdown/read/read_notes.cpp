// Notes cited inside notes: the references a note's blocks hold are made
// notes once every note of the document is read.
#include <algorithm>
#include <memory>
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
// record, where its references start and how many, its blocks' depth (0:
// not known yet), and once resolved, its part of the graph of citations,
// what all it holds costs copied and how deep it reaches, and the blocks
// built for it not yet placed.
struct NoteDefinitions::Nested {
    std::vector<NestedReference> refs;
    std::vector<int64_t> targets;  // -1: no such note
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    std::vector<uint32_t> heights;
    // Its blocks hold notes (references, or inline notes of the pieces of
    // it read again): built for each place.
    std::vector<uint8_t> holds;
    std::vector<uint32_t> component;
    std::vector<uint8_t> cyclic;  // its part holds two notes or more
    std::vector<uint8_t> built;
    std::vector<uint64_t> own;   // what a copy of its own blocks costs
    std::vector<uint64_t> full;  // and of all they hold
    std::vector<uint32_t> height;
    std::vector<std::shared_ptr<ast::Blocks>> first;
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

// Builds the blocks of the notes that cite others. The blocks a definition
// was read into keep their placeholders: each build copies them and fills
// the copy's in. A note's first build is made ahead, when the notes are
// resolved (so that what fails, fails before any block is handed on), and
// goes to the first place citing it; every later place gets a build of its
// own. In a cycle of notes (a strongly connected part of the graph of
// citations) what a note holds depends on which notes of its cycle it
// stands inside, so inside its cycle it is built for each place.
class NestedNoteBuilder {
public:
    NestedNoteBuilder(const NoteDefinitions& notes, ReadBudget& budget)
        : notes_(notes), n_(*notes.nested_), budget_(budget), count_(uint32_t(notes.records_.size())) {}

    std::optional<MarkdownError> resolve() {
        n_.ranges.resize(count_);
        n_.heights.resize(count_);
        n_.holds.resize(count_);
        find_targets();
        find_cycles();
        n_.built.assign(count_, 0);
        n_.own.resize(count_);
        for (uint32_t r = 0; r < count_; ++r) n_.own[r] = record(r).copy_bytes;
        n_.full.assign(count_, 0);
        n_.height.assign(count_, 0);
        n_.first.assign(count_, nullptr);
        n_.on_path.assign(count_, 0);
        for (uint32_t r = 0; r < count_ && !error_; ++r) {
            if (has_refs(r) && !n_.built[r]) build_first(r, 0);
        }
        if (error_) return error_;
        n_.resolved = true;
        return std::nullopt;
    }

    // The blocks for one more place citing `r` (from the body, already paid
    // for).
    std::shared_ptr<ast::Blocks> cite(uint32_t r) {
        ++paid_;
        std::shared_ptr<ast::Blocks> blocks = take(r, 0);
        --paid_;
        return blocks;
    }

    // Whether note `r` is built for each place (else its blocks are shared).
    bool has_refs(uint32_t r) const { return r < n_.holds.size() && n_.holds[r]; }

private:
    struct Built {
        std::shared_ptr<ast::Blocks> blocks;  // null for a leaf, shared
        uint64_t full = 0;
        uint32_t height = 0;
    };

    const NoteDefinitions& notes_;
    NoteDefinitions::Nested& n_;
    ReadBudget& budget_;
    const uint32_t count_;
    // Above 0 inside a build whose whole cost was charged already.
    int paid_ = 0;
    std::optional<MarkdownError> error_;

    const NoteDefinition& record(uint32_t r) const { return notes_.records_[r]; }
    const ast::Blocks& original(uint32_t r) const { return notes_.blocks(record(r)); }

    void find_targets() {
        n_.targets.assign(n_.refs.size(), -1);
        for (uint32_t r = 0; r < count_; ++r) {
            const auto [first, size] = n_.ranges[r];
            for (uint32_t k = first; k < first + size; ++k) {
                const NoteDefinition* def = notes_.find(*placeholder_name(*n_.refs[k].at));
                if (def) n_.targets[k] = def->blocks_at;
            }
        }
    }

    // The strongly connected parts of the graph of citations (Tarjan's
    // method, with a stack of its own: a chain of notes may be long).
    void find_cycles() {
        constexpr uint32_t kUnseen = UINT32_MAX;
        std::vector<uint32_t> index(count_, kUnseen), low(count_, 0), stack, popped;
        std::vector<uint8_t> on_stack(count_, 0);
        struct Frame {
            uint32_t node;
            uint32_t next;  // the next of its references to follow
        };
        std::vector<Frame> frames;
        n_.component.assign(count_, 0);
        n_.cyclic.assign(count_, 0);
        uint32_t counter = 0, components = 0;
        const auto visit = [&](uint32_t v) {
            index[v] = low[v] = counter++;
            stack.push_back(v);
            on_stack[v] = 1;
            frames.push_back({v, n_.ranges[v].first});
        };
        for (uint32_t start = 0; start < count_; ++start) {
            if (n_.ranges[start].second == 0 || index[start] != kUnseen) continue;
            visit(start);
            while (!frames.empty()) {
                Frame& f = frames.back();
                const uint32_t v = f.node;
                if (f.next < n_.ranges[v].first + n_.ranges[v].second) {
                    const int64_t t = n_.targets[f.next++];
                    if (t < 0) continue;
                    const auto w = uint32_t(t);
                    if (index[w] == kUnseen) visit(w);
                    else if (on_stack[w]) low[v] = std::min(low[v], index[w]);
                    continue;
                }
                frames.pop_back();
                if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[v]);
                if (low[v] != index[v]) continue;
                // The part's notes are those above it on the stack.
                uint32_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    on_stack[w] = 0;
                    n_.component[w] = components;
                    popped.push_back(w);
                } while (w != v);
                for (uint32_t m : popped) n_.cyclic[m] = popped.size() > 1;
                popped.clear();
                ++components;
            }
        }
    }

    bool charge(uint64_t bytes) {
        if (paid_ > 0) return true;
        if (bytes > budget_.note_copy_bytes) {
            error_ = MarkdownError{MarkdownError::NoteCopies{budget_.note_copy_limit}};
            return false;
        }
        budget_.note_copy_bytes -= bytes;
        return true;
    }

    bool too_deep(uint64_t depth) {
        if (depth <= uint64_t(kMaxMarkdownDepth)) return false;
        error_ = MarkdownError{MarkdownError::TooDeep{}};
        return true;
    }

    uint32_t leaf_height(uint32_t r) {
        if (n_.heights.size() <= r) n_.heights.resize(r + 1);
        uint32_t& h = n_.heights[r];
        if (h == 0) {
            HeightWalk walk;
            ast::walk_tree(original(r), ast::kEveryContainer, walk);
            h = std::max<uint32_t>(walk.height, 1);
        }
        return h;
    }

    void build_first(uint32_t r, uint64_t depth) {
        Built b = build(r, depth);
        if (error_) return;
        n_.built[r] = 1;
        n_.full[r] = b.full;
        n_.height[r] = b.height;
        n_.first[r] = std::move(b.blocks);
    }

    // The first build, when no place took it yet, else a new one.
    std::shared_ptr<ast::Blocks> take(uint32_t r, uint64_t depth) {
        if (n_.first[r]) return std::move(n_.first[r]);
        ++paid_;
        Built b = build(r, depth);
        --paid_;
        return std::move(b.blocks);
    }

    // Note `t` where a reference `depth` deep cites it, from outside its
    // cycle.
    Built place(uint32_t t, uint64_t depth) {
        const NoteDefinition& def = record(t);
        if (!has_refs(t)) {
            const uint32_t height = leaf_height(t);
            if (too_deep(depth + height)) return {};
            if (def.cited && !charge(n_.own[t])) return {};
            def.cited = true;
            return {nullptr, n_.own[t], height};
        }
        if (!n_.built[t]) {
            build_first(t, depth);
            if (error_) return {};
        }
        if (too_deep(depth + n_.height[t])) return {};
        if (def.cited && !charge(n_.full[t])) return {};
        def.cited = true;
        Built out{take(t, depth), n_.full[t], n_.height[t]};
        if (error_) return {};
        return out;
    }

    // Note `t` of a cycle, cited inside a note of that cycle: built for
    // this place.
    Built copy_in_cycle(uint32_t t, uint64_t depth) {
        const NoteDefinition& def = record(t);
        if (def.cited && !charge(n_.own[t])) return {};
        def.cited = true;
        return build(t, depth);
    }

    // A copy of note `r`'s blocks with every reference in it made a note,
    // its own blocks standing `depth` deep (0 where the body cites it).
    Built build(uint32_t r, uint64_t depth) {
        const auto [first, size] = n_.ranges[r];
        Built out;
        out.height = n_.heights[r];
        out.full = n_.own[r];
        if (depth > 0 && too_deep(depth + out.height)) return {};
        // The copy's references stand where the original's do, met in the
        // same order.
        out.blocks = std::make_shared<ast::Blocks>(original(r));
        std::vector<NestedReference> places;
        places.reserve(size);
        uint32_t height = 0;
        find_placeholders(*out.blocks, places, height);
        n_.on_path[r] = 1;
        for (uint32_t i = 0; i < size && i < places.size() && !error_; ++i) {
            const uint32_t at_depth = n_.refs[first + i].depth;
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
            Built inner = n_.cyclic[r] && n_.component[w] == n_.component[r] ? copy_in_cycle(w, depth + at_depth)
                                                                               : place(w, depth + at_depth);
            if (error_) break;
            at.as<ast::Note>().content =
                inner.blocks ? ast::NoteBlocks(std::move(inner.blocks)) : notes_.note_blocks(record(w));
            out.full = saturating_add(out.full, inner.full);
            out.height = std::max(out.height, at_depth + inner.height);
        }
        n_.on_path[r] = 0;
        if (error_) return {};
        return out;
    }
};

std::optional<MarkdownError> resolve_nested_notes(NoteDefinitions& notes, ReadBudget& budget) {
    if (!notes.nested_) return std::nullopt;
    NestedNoteBuilder builder(notes, budget);
    if (auto error = builder.resolve()) return error;
    // A repeated reference in the body costs all the note holds.
    for (uint32_t r = 0; r < notes.records_.size(); ++r)
        if (builder.has_refs(r)) notes.records_[r].copy_bytes = notes.nested_->full[r];
    return std::nullopt;
}

ast::NoteBlocks NoteDefinitions::note_blocks(const NoteDefinition& def) const {
    if (nested_ && nested_->resolved) {
        // The budget is not drawn on: the reference paid already.
        ReadBudget unused;
        NestedNoteBuilder builder(*this, unused);
        if (builder.has_refs(def.blocks_at)) return ast::NoteBlocks(builder.cite(def.blocks_at));
    }
    if (apart_) return ast::NoteBlocks((*apart_)[def.blocks_at]);
    return ast::NoteBlocks(std::shared_ptr<ast::Blocks>(blocks_, &(*blocks_)[def.blocks_at]));
}

}  // namespace quillery::markdown
