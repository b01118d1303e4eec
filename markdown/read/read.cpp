// The Markdown reader's frame: normalisation, parse, nesting check, note
// definitions, body, header identifiers, front matter.
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "markdown/read/read.hpp"
#include "markdown/read/reader.hpp"

namespace quillery::markdown {

namespace {

// References of one document may repeat this many estimated bytes of note
// copies, or kNoteCopyFactor times the input when that is more (past it the
// conversion fails): references share their note's blocks, but writers
// repeat the note for each one, so a note cited often would multiply the
// output, and the writers' memory several times over. A note's first
// reference is free, so a document citing each note once never fails.
constexpr uint64_t kNoteCopyFloor = 16ull << 20;
constexpr uint64_t kNoteCopyFactor = 4;
// Nested re-parses (block-quote joins, table cells) may read this many times
// the input plus a floor: a join inside a join re-reads the inner text again.
constexpr uint64_t kNestedParseFactor = 8;
constexpr uint64_t kNestedParseFloor = 1ull << 20;

// Whether a node of the tree lies deeper than `limit`: the parser's own
// record answers unless its bound is past the limit.
bool too_deep(const Tree& tree, int limit) {
    if (tree.too_deep()) return true;
    return tree.depth_bound() > uint32_t(limit) && depth_below(tree.root(), limit) > limit;
}

// Written note names hold no space; the parser's inline-note names do.
bool is_inline_note(const Node* n) {
    return n->kind == NodeKind::FootnoteDefinition && n->name().find(' ') != std::string_view::npos;
}

// The greatest depth below `root` once each inline note's blocks stand
// below the reference to it (the parser puts them at the top, and an inline
// note inside another is read as a note inside the note); stops early past
// `limit`.
int inline_note_depth(const Node* root, int limit) {
    std::unordered_map<std::string_view, const Node*> defs;
    for (const Node* n = root->first_child; n; n = n->next)
        if (is_inline_note(n)) defs.emplace(n->name(), n);
    int deepest = 0;
    std::vector<std::pair<const Node*, int>> stack;
    for (const Node* n = root->first_child; n; n = n->next)
        if (!is_inline_note(n)) stack.emplace_back(n, 1);
    while (!stack.empty() && deepest <= limit) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        if (node->kind == NodeKind::FootnoteReference) {
            auto it = defs.find(node->name());
            if (it == defs.end()) continue;
            // Each inline note is cited once: it is walked once.
            for (const Node* c = it->second->first_child; c; c = c->next) stack.emplace_back(c, depth + 1);
            defs.erase(it);
            continue;
        }
        for (const Node* c = node->first_child; c; c = c->next) stack.emplace_back(c, depth + 1);
    }
    return deepest;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

uint64_t position_of(const Node* n) { return uint64_t{n->start_line} << 32 | n->start_column; }

// A definition's blocks as converted, with what the notes they cite cost
// copied and whether they cite any.
struct DefinitionBlocks {
    ast::Blocks blocks;
    uint64_t cited_bytes = 0;
    bool cites = false;
};

DefinitionBlocks convert_definition_blocks(const Node* node, const ReadContext& inner) {
    ReadBudget& budget = inner.budget;
    const uint64_t placeholders = budget.note_placeholders, cited_before = budget.notes_cited;
    const uint64_t outside = std::exchange(budget.cited_note_bytes, 0);
    DefinitionBlocks out;
    out.blocks = convert_md_blocks(node->first_child, false, inner);
    out.cited_bytes = std::exchange(budget.cited_note_bytes, outside);
    out.cites = budget.note_placeholders != placeholders || budget.notes_cited != cited_before;
    return out;
}

// Keeps the blocks of one of the document's notes as its record, with the
// references to other notes they hold (looked for when they `cite` any).
void keep_document_definition(NoteDefinitions& notes, NoteDefinition& def, ast::Blocks blocks, uint64_t copy_bytes,
                              uint64_t position, bool cite) {
    def.copy_bytes = copy_bytes;
    def.position = position;
    std::vector<NestedReference> refs;
    uint32_t height = 0;
    bool holds_notes = false;
    if (cite) holds_notes = find_placeholders(blocks, refs, height);
    notes.set_references(def, std::move(refs), height, holds_notes);
    notes.blocks(def) = std::move(blocks);
}

// Keeps converted blocks as the definition's record, unless the definition
// does not count.
void record_definition(const Node* node, DefinitionBlocks converted, NoteDefinitions& notes, NoteDefinition& def,
                       bool counts, bool document) {
    if (!counts) return;
    ast::Blocks& blocks = converted.blocks;
    const uint64_t copy_bytes = saturating_add(estimated_blocks_bytes(blocks), converted.cited_bytes);
    if (document) {
        keep_document_definition(notes, def, std::move(blocks), copy_bytes, position_of(node), converted.cites);
        return;
    }
    def.copy_bytes = copy_bytes;
    def.position = position_of(node);
    notes.blocks(def) = std::move(blocks);
}

// Converts a definition into its record, which stays as it was when the
// definition does not count (its conversion still spends what it spends).
// A copy of it costs its own blocks and those of the notes of pieces of it
// read again, which it holds; the references it holds to the document's
// notes (`document`: it is one of them) are kept to be resolved once every
// note is read, and their copies are charged where they are made.
void convert_definition(const Node* node, const ReadContext& inner, NoteDefinitions& notes, NoteDefinition& def,
                        bool counts, bool document) {
    record_definition(node, convert_definition_blocks(node, inner), notes, def, counts, document);
}

// The definitions still in the tree, added to those taken while it was
// parsed.
void collect_note_definitions(const Node* root, const ReadContext& ctx, NoteDefinitions& notes) {
    const NoteDefinitions none;
    ReadContext inner{ctx.lines, none, ctx.flavour, ctx.base_depth, ctx.budget};
    inner.note_names = ctx.note_names;
    inner.cite_later = true;
    // Children pushed in document order and taken from the top: of two
    // definitions with one name, the first in the document is met last and
    // wins (or, of one inside the other, the inner one). One taken early
    // (at the top of the document, holding no other) wins over any met here
    // when it comes first in the document.
    std::vector<const Node*> stack{root};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (node->kind == NodeKind::FootnoteDefinition && node->start != kTakenNote) {
            bool added = false;
            NoteDefinition& def = notes.slot(node->name(), added);
            const bool counts = added || !def.taken_early || position_of(node) < def.position;
            convert_definition(node, inner, notes, def, counts, true);
            if (counts) def.taken_early = false;
        }
        // Definitions are blocks; inline content holds none.
        for (const Node* c = node->first_child; c; c = c->next) {
            if (c->is_block()) stack.push_back(c);
        }
    }
}

// Converts the document's top-level definitions as soon as they are
// parsed, so that their parse nodes are made again instead of piling up.
class DefinitionTaker final : public NoteDefinitionSink {
public:
    DefinitionTaker(const ReadContext& ctx, NoteDefinitions& notes, CellConverter& cells)
        : inner_{ctx.lines, none_, ctx.flavour, ctx.base_depth, ctx.budget}, notes_(notes), cells_(cells) {
        inner_.note_names = ctx.note_names;
        inner_.cite_later = true;
    }
    bool take(const Node* definition) override {
        // One holding another is left to the walk over the whole tree,
        // which knows which of the two wins.
        for (const Node* n = definition->first_child; n;) {
            if (n->kind == NodeKind::FootnoteDefinition) return false;
            if (n->first_child && n->is_block()) {
                n = n->first_child;
                continue;
            }
            while (n != definition && !n->next) n = n->parent;
            if (n == definition) break;
            n = n->next;
        }
        bool added = false;
        NoteDefinition& def = notes_.slot(definition->name(), added);
        const bool counts = added || position_of(definition) < def.position;
        convert(definition, def, counts);
        // Its table rows are given back with it; the next row made may
        // stand where one of them stood.
        cells_.forget_row();
        return true;
    }
    // An inline note's name is its own: it holds no definition, nor rows,
    // and no other definition has its name. One ended inside the brackets
    // of another is read into a table of the notes waiting for the note
    // around them, as the inline notes of a piece read again are: that
    // note, once it ends, cites them there and holds their blocks alone,
    // each standing where it is cited, and a copy of it costs what theirs
    // cost. Those it does not cite (brackets that ended up text) become
    // notes of the document.
    bool take_inline_note(const Node* definition, bool inside_note) override {
        bool added = false;
        NoPieces no_pieces{inner_.budget};
        ReadContext inner = inner_;
        if (inside_note) {
            if (!waiting_) waiting_.emplace(NoteDefinitions::Store::Apart);
            NoteDefinition& def = waiting_->slot(definition->name(), added);
            if (!added) return false;
            inner.local_notes = &*waiting_;
            convert_definition(definition, inner, *waiting_, def, true, false);
            return true;
        }
        NoteDefinition& def = notes_.slot(definition->name(), added);
        if (!added) return false;
        if (waiting_) inner.local_notes = &*waiting_;
        DefinitionBlocks blocks = convert_definition_blocks(definition, inner);
        // The blocks of the notes it cites are its alone from here: its walk
        // for references enters them without copying them.
        settle_waiting_notes();
        record_definition(definition, std::move(blocks), notes_, def, true, true);
        def.taken_early = true;
        return true;
    }

    // Makes the waiting inline notes that no note cited (their brackets
    // ended up text) notes of the document, where their references stand.
    void settle_waiting_notes() {
        if (!waiting_) return;
        std::vector<NoteDefinitions::Uncited> left = waiting_->take_uncited();
        waiting_.reset();
        for (NoteDefinitions::Uncited& u : left) {
            bool added = false;
            NoteDefinition& def = notes_.slot(u.name, added);
            if (!added) continue;
            keep_document_definition(notes_, def, std::move(u.blocks), u.copy_bytes, u.position, true);
            def.taken_early = true;
        }
    }

private:
    // No paragraph of a definition goes in pieces, nor one of the parses
    // its conversion makes (which, while the document is still parsed,
    // could pass for the document's own top-level paragraphs).
    struct NoPieces {
        ReadBudget& budget;
        ParagraphPieces* pieces = std::exchange(budget.pieces, nullptr);
        ~NoPieces() { budget.pieces = pieces; }
    };
    void convert(const Node* definition, NoteDefinition& def, bool counts) {
        NoPieces no_pieces{inner_.budget};
        convert_definition(definition, inner_, notes_, def, counts, true);
        if (counts) def.taken_early = true;
    }

    const NoteDefinitions none_;
    ReadContext inner_;
    NoteDefinitions& notes_;
    CellConverter& cells_;
    std::optional<NoteDefinitions> waiting_;
};

// Converts the beginnings of long paragraphs while the parse goes on, so
// their parse nodes are reused instead of piling up; those of a paragraph
// the receiver takes in pieces go on to it as they come.
class ConvertingSink final : public InlineSink {
public:
    ConvertingSink(const ReadContext& ctx, const NoteDefinitions& notes_read) : ctx_(ctx), notes_read_(notes_read) {}
    bool takes_note_references() const override { return true; }
    uint64_t take(uint64_t chunk, const Node* first, const Node* stop, size_t read, size_t size) override {
        std::vector<ConvertedInlines>& chunks = ctx_.budget.converted_inlines;
        const bool fresh = chunk == kNewChunk;
        if (fresh) {
            chunk = chunks.size();
            chunks.emplace_back();
            chunks[chunk].in_pieces = ctx_.budget.pieces && ctx_.budget.pieces->takes(first->parent);
            chunks[chunk].paragraph = first->parent;
        }
        ConvertedInlines& part = chunks[chunk];
        ast::Inlines& inlines = part.inlines;
        ctx_.deferred_notes = &part.deferred_notes;
        // Only the body's own paragraphs (those going in pieces) place
        // notes: in a note's, a reference waits for every note to be read.
        ctx_.notes_read = part.in_pieces ? &notes_read_ : nullptr;
        const uint64_t cited = ctx_.budget.notes_cited;
        append_inline_nodes(first, stop, ctx_, inlines, part.scan);
        // A receiver that takes no notes in pieces gets none.
        if (ctx_.budget.notes_cited != cited && part.in_pieces && !ctx_.budget.pieces->takes_notes())
            part.note_kept = true;
        // From a reference on, whose note is not known yet, the paragraph
        // waits for its conversion before any more of it goes on.
        if (part.in_pieces && part.deferred_notes.empty()) {
            ctx_.budget.pieces->send(chunk);
            return chunk;
        }
        // The rest of the paragraph is guessed to be like its beginning: the
        // list is sized once instead of doubling (each step leaving the last
        // behind). Room not filled is never touched; a list holds fewer
        // inlines than its text has bytes.
        if (fresh && read > 0 && read < size) {
            const double guess = double(inlines.size()) * (double(size) / double(read)) * 1.05;
            inlines.reserve(size_t(std::min({guess, double(size), double(ast::kMaxCompactVectorSize)})));
        }
        return chunk;
    }

private:
    // No notes but the inline notes read so far: the other references
    // handed over are resolved when taken.
    ReadContext ctx_;
    const NoteDefinitions& notes_read_;
};

// Gives the top-level blocks their unique header identifiers, in document
// order, and passes them on.
class BatchTaker final : public BlockBatchSink {
public:
    BatchTaker(DocumentSink& sink, HeaderIdCounts* counts, const ReadContext& ctx)
        : sink_(sink), counts_(counts), ctx_(ctx) {}
    void take(ast::Blocks& batch) override {
        // The conversion fails: nothing more is worth writing.
        if (ctx_.budget.error) return;
        if (counts_) make_header_ids_unique(*counts_, batch);
        if (!sink_.takes_paragraph_pieces()) {
            sink_.blocks(batch);
            return;
        }
        // A paragraph whose beginning went in pieces ends in its place.
        size_t from = 0;
        for (size_t i = 0; i < batch.size(); ++i) {
            ast::Block& b = batch[i];
            ast::Inlines* inlines = b.is<ast::Para>()    ? &b.as<ast::Para>().content
                                    : b.is<ast::Plain>() ? &b.as<ast::Plain>().content
                                                         : nullptr;
            std::optional<uint64_t> id = inlines ? pieces_sent_mark(*inlines) : std::nullopt;
            if (!id || *id >= ctx_.budget.converted_inlines.size() || !ctx_.budget.converted_inlines[*id].pieces_sent)
                continue;
            if (i > from) {
                ast::Blocks before(std::make_move_iterator(batch.begin() + static_cast<ptrdiff_t>(from)),
                                   std::make_move_iterator(batch.begin() + static_cast<ptrdiff_t>(i)));
                sink_.blocks(before);
            }
            inlines->erase(inlines->begin());
            ctx_.budget.converted_inlines[*id].pieces_sent = false;
            sink_.paragraph_end(*id, b);
            from = i + 1;
        }
        if (from == 0) {
            sink_.blocks(batch);
        } else if (from < batch.size()) {
            ast::Blocks rest(std::make_move_iterator(batch.begin() + static_cast<ptrdiff_t>(from)),
                             std::make_move_iterator(batch.end()));
            sink_.blocks(rest);
        }
    }

private:
    DocumentSink& sink_;
    HeaderIdCounts* counts_;
    const ReadContext& ctx_;
};

// Gathers the whole document, given at once.
class DocumentCollector final : public DocumentSink {
public:
    void head(ast::Pandoc& head) override {
        doc.api_version = std::move(head.api_version);
        doc.meta = std::move(head.meta);
    }
    void blocks(ast::Blocks& all) override { doc.blocks.swap(all); }
    bool wants_batches() const override { return false; }
    ast::Pandoc doc;
};

}  // namespace

std::optional<uint64_t> pieces_sent_mark(const ast::Inlines& inlines) {
    if (inlines.empty()) return std::nullopt;
    const auto* raw = inlines.front().get_if<ast::RawInline>();
    if (!raw || raw->format.text != kPiecesSentFormat) return std::nullopt;
    uint64_t id = 0;
    const std::string& t = raw->text;
    if (std::from_chars(t.data(), t.data() + t.size(), id).ptr != t.data() + t.size()) return std::nullopt;
    return id;
}

bool ParagraphPieces::may_open_div(const Node* n) const {
    if (n->kind == NodeKind::HtmlBlock) return true;
    if (n->kind != NodeKind::Paragraph || !n->first_child) return false;
    if (n->first_child->kind == NodeKind::HtmlInline) return true;
    if (n->first_child->kind != NodeKind::Converted) return false;
    const ConvertedInlines& part = ctx_.budget.converted_inlines[n->first_child->start];
    return !part.pieces_sent && (part.inlines.empty() || part.inlines.front().is<ast::RawInline>());
}

bool ParagraphPieces::takes(const Node* para) {
    if (!para || para->kind != NodeKind::Paragraph || !para->parent) return false;
    // Nested parses make trees of their own; only the document's
    // top-level paragraphs stand alone among its blocks.
    if (root_ ? para->parent != root_ : para->parent->parent != nullptr) return false;
    if (!ctx_.pandoc()) return true;
    const Node* root = para->parent;
    // A document with front matter is handed over whole.
    if (front_matter_ < 0) {
        front_matter_ = 0;
        for (const Node* n = root->first_child; n && !front_matter_; n = n->next)
            front_matter_ = n->kind == NodeKind::FrontMatter;
    }
    if (front_matter_) return false;
    // Raw HTML before it may open a div that takes it in. Paragraphs are
    // asked about in document order while parsed, so each block is looked
    // at once, only after its own inlines were parsed.
    if (!first_wrapper_ && !(looked_at_ && para->start_line <= looked_at_->start_line)) {
        for (const Node* n = looked_at_ ? looked_at_->next : root->first_child; n && n != para; n = n->next) {
            looked_at_ = n;
            if (may_open_div(n)) {
                first_wrapper_ = n;
                break;
            }
        }
    }
    if (first_wrapper_ && first_wrapper_->start_line < para->start_line) return false;
    // A paragraph whose first line holds a "|" and whose second is an
    // alignment row may read as a pipe table.
    return !may_be_pipe_table(para, ctx_);
}

bool ParagraphPieces::no_span_closer(ConvertedInlines& part) const {
    if (part.no_span_closer < 0) {
        part.no_span_closer = 0;
        const Node* para = part.paragraph;
        if (!para) return false;
        bool none = true;
        for (uint64_t n = para->start_line; none && n <= para->end_line; ++n)
            none = source_line(ctx_.lines, n).find_first_of("]&\\") == std::string_view::npos;
        part.no_span_closer = none ? 1 : 0;
    }
    return part.no_span_closer == 1;
}

bool ParagraphPieces::takes_notes() const { return sink_.takes_notes_in_pieces(); }

void ParagraphPieces::send(uint64_t chunk) {
    ConvertedInlines& part = ctx_.budget.converted_inlines[chunk];
    if (part.note_kept) return;
    // The `markdown` dialect's passes over the whole list may pair what follows
    // with these.
    const PandocTextScan& scan = part.scan;
    if (ctx_.pandoc()) {
        if (scan.marked || scan.has_empty || (scan.smart_marked && ctx_.budget.mark_attribute_smart)) return;
        // A "[" alone pairs with nothing in a paragraph where no text can
        // hold a "]" (none written, escaped or as a character reference):
        // the passes leave it as it is.
        if (scan.needs_passes && (scan.pairs_beyond_brackets || !no_span_closer(part))) return;
    }
    ast::Inlines& inlines = part.inlines;
    // A paragraph of one inline may read as a figure or a rule: it waits
    // until a second one shows it does not.
    if (!part.pieces_sent && inlines.size() < 2) return;
    // A last Emph or Strong is kept: the next of its kind joins it.
    size_t keep = 0;
    if (!inlines.empty() && (inlines.back().is<ast::Emph>() || inlines.back().is<ast::Strong>())) keep = 1;
    if (inlines.size() <= keep) return;
    ast::Inlines piece = std::move(inlines);
    inlines = ast::Inlines{};
    if (keep) {
        inlines.push_back(std::move(piece.back()));
        piece.pop_back();
    }
    part.pieces_sent = true;
    sink_.paragraph_piece(chunk, piece);
}

ParseOptions markdown_parse_options(MarkdownFlavour flavour) {
    ParseOptions o;
    bool extended = flavour != MarkdownFlavour::CommonMark;
    bool pandoc = flavour == MarkdownFlavour::Pandoc;
    o.strikethrough = extended;
    o.tables = extended;
    o.task_lists = extended;
    o.footnotes = extended;
    o.math_dollars = extended;
    o.math_code_dollars = flavour == MarkdownFlavour::Gfm;
    o.autolinks = flavour == MarkdownFlavour::Gfm;
    o.superscript = pandoc;
    o.subscript = pandoc;
    o.inline_footnotes = pandoc;
    o.description_lists = pandoc;
    o.heading_attributes = pandoc;
    o.fenced_code_attributes = pandoc;
    o.inline_code_attributes = pandoc;
    o.link_attributes = pandoc;
    o.front_matter = pandoc;
    o.smart = pandoc;
    o.escaped_spaces = pandoc;
    return o;
}

int node_depth(const ReadContext& ctx, const Node* node) {
    int depth = ctx.base_depth;
    for (const Node* p = node->parent; p; p = p->parent) ++depth;
    return depth;
}

std::optional<Tree> parse_nested(std::string_view text, const ReadContext& ctx, int depth) {
    if (depth > kMaxMarkdownDepth || ctx.budget.nested_parse_bytes < text.size()) return std::nullopt;
    ctx.budget.nested_parse_bytes -= text.size();
    // Each parse numbers its inline notes from 1; a prefix of its own keeps
    // them from reading as the document's notes of the same number.
    ParseOptions options = markdown_parse_options(ctx.flavour);
    options.mark_escaped_brackets = ctx.budget.mark_escaped_brackets;
    options.mark_attribute_smart = ctx.budget.mark_attribute_smart;
    std::string prefix = "nested " + std::to_string(++ctx.budget.nested_parses) + " inline note ";
    options.inline_note_prefix = prefix;
    options.outer_note_names = ctx.note_names;
    int limit = kMaxMarkdownDepth - depth;
    options.max_depth = uint32_t(limit);
    Tree tree = parse(text, options);
    if (too_deep(tree, limit)) return std::nullopt;
    // Inline notes inside each other nest as deep as they are written; the
    // document's own are resolved with its other notes, under their limit.
    if (options.inline_footnotes && tree.has_note_definitions() && inline_note_depth(tree.root(), limit) > limit)
        return std::nullopt;
    return tree;
}

std::optional<ast::Blocks> parse_markdown_blocks(std::string_view text, const ReadContext& ctx, int depth) {
    std::optional<Tree> tree = parse_nested(text, ctx, depth);
    if (!tree) return std::nullopt;
    SourceLines lines = split_source_lines(text);
    ReadContext inner = ctx.piece(lines, depth);
    NoteDefinitions local = collect_inline_notes(tree->root(), inner);
    if (!local.empty()) inner.local_notes = &local;
    return convert_md_blocks(tree->root()->first_child, false, inner);
}

NoteDefinitions collect_inline_notes(const Node* root, const ReadContext& ctx) {
    // The note around an inline note cites it as it is converted.
    NoteDefinitions notes(NoteDefinitions::Store::Apart);
    // An inline note inside another ends first, so its definition comes
    // first: the outer one finds it converted.
    ReadContext inner = ctx;
    inner.local_notes = &notes;
    for (const Node* n = root->first_child; n; n = n->next) {
        if (!is_inline_note(n)) continue;
        bool added = false;
        convert_definition(n, inner, notes, notes.slot(n->name(), added), true, false);
    }
    return notes;
}

namespace {

// The number an inline note's name ends in (the parse names them with a
// prefix holding a space, which written names never hold, and a count).
std::optional<uint64_t> inline_note_number(std::string_view name) {
    const size_t space = name.rfind(' ');
    if (space == std::string_view::npos || space + 1 == name.size() || name.size() - space - 1 > 18)
        return std::nullopt;
    uint64_t n = 0;
    for (const char c : name.substr(space + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + uint64_t(c - '0');
    }
    return n;
}

}  // namespace

const uint32_t* NoteDefinitions::numbered_slot(std::string_view name) const {
    const std::optional<uint64_t> n = inline_note_number(name);
    if (!n || numbered_.empty() || *n < numbered_from_ || *n - numbered_from_ >= numbered_.size()) return nullptr;
    return &numbered_[*n - numbered_from_];
}

uint32_t* NoteDefinitions::numbered_slot_to_fill(std::string_view name) {
    const std::optional<uint64_t> n = inline_note_number(name);
    if (!n) return nullptr;
    if (numbered_.empty()) numbered_from_ = *n;
    if (*n < numbered_from_) return nullptr;
    const uint64_t i = *n - numbered_from_;
    if (i >= numbered_.size()) {
        // A span of numbers few records fill goes to the hash table.
        if (i >= 8 * (records_.size() + 1) + 4096) return nullptr;
        numbered_.resize(i + 1);
    }
    return &numbered_[i];
}

const NoteDefinition* NoteDefinitions::find(std::string_view name) const {
    if (const uint32_t* at = numbered_slot(name); at && *at && records_[*at - 1].name == name) return &records_[*at - 1];
    if (table_.empty()) return nullptr;
    const uint32_t at = table_[find_slot(name)];
    return at ? &records_[at - 1] : nullptr;
}

NoteDefinition& NoteDefinitions::slot(std::string_view name, bool& added) {
    if (!blocks_ && !apart_) blocks_ = std::make_shared<std::deque<ast::Blocks>>();
    uint32_t* at = numbered_slot_to_fill(name);
    // A number another name holds (none the parse gives) goes to the hash
    // table, as does every written name.
    if (at && *at && records_[*at - 1].name != name) at = nullptr;
    // So did a number once past the list's span.
    if (at && *at == 0 && !table_.empty()) {
        if (const uint32_t hashed = table_[find_slot(name)]) {
            added = false;
            return records_[hashed - 1];
        }
    }
    if (!at) {
        // At most half the slots in use.
        if (2 * (hashed_ + 1) > table_.size()) grow();
        at = &table_[find_slot(name)];
        if (*at == 0) ++hashed_;
    }
    added = *at == 0;
    if (added) {
        NoteDefinition& def = records_.emplace_back();
        def.name = name;
        if (apart_) {
            def.blocks_at = uint32_t(apart_->size());
            apart_->push_back(std::make_shared<ast::Blocks>());
        } else {
            def.blocks_at = uint32_t(blocks_->size());
            blocks_->emplace_back();
        }
        *at = uint32_t(records_.size());
    }
    return records_[*at - 1];
}

size_t NoteDefinitions::find_slot(std::string_view name) const {
    const size_t mask = table_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(name) & mask;; i = (i + 1) & mask) {
        const uint32_t at = table_[i];
        if (at == 0 || records_[at - 1].name == name) return i;
    }
}

void NoteDefinitions::grow() {
    std::vector<uint32_t> old = std::move(table_);
    table_.assign(std::max<size_t>(16, 2 * old.size()), 0);
    for (uint32_t at : old) {
        if (at) table_[find_slot(records_[at - 1].name)] = at;
    }
}

std::string display_markdown_error(const MarkdownError& error) {
    if (auto* fm = std::get_if<MarkdownError::FrontMatter>(&error.v)) {
        return "metadata block: " + fm->line +
               " is outside the YAML subset this reads (`key: value`, `key:` with `- item` lines, `#` comments)";
    }
    if (auto* copies = std::get_if<MarkdownError::NoteCopies>(&error.v)) {
        return "notes cited more than once would be repeated past the " + std::to_string(copies->limit) +
               " bytes of note copies a document this size may make";
    }
    return "document nests containers " + std::to_string(kMaxMarkdownDepth) + " or more levels deep";
}

std::string MarkdownError::display() const { return display_markdown_error(*this); }

std::optional<MarkdownError> read_markdown_into(std::string_view input, MarkdownFlavour flavour, DocumentSink& sink) {
    // Editors on some systems start UTF-8 files with a byte-order mark; it
    // belongs to no line.
    if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
    std::string storage;
    std::string_view text = normalise_markdown(input, storage);

    // An empty front matter ("---" twice) is cut before parsing, with the
    // line breaks after it.
    if (flavour == MarkdownFlavour::Pandoc && text.substr(0, 8) == "---\n---\n") {
        size_t i = 8;
        while (i < text.size() && (text[i] == '\n' || text[i] == '\r')) ++i;
        text.remove_prefix(i);
    }

    SourceLines lines = split_source_lines(text);
    ReadBudget budget;
    if (flavour == MarkdownFlavour::Pandoc) {
        // A mark stands for what the text cannot hold: where it may (written,
        // or as a character reference the parse decodes), none is made.
        const uint32_t held = noncharacters_read(text, {kEscapedOpenMark, kEscapedCloseMark, kSmartMark});
        budget.mark_escaped_brackets = (held & 3) == 0;
        budget.mark_attribute_smart = (held & 4) == 0;
    }
    // In the `markdown` dialect a row whose line holds a backtick is read again
    // from it and written as it is, short or not: without a backtick in the
    // text (every nested parse reads a part of it) there is none.
    budget.rows_padded_when_written =
        (flavour != MarkdownFlavour::Pandoc || text.find('`') == std::string_view::npos) && sink.pad_short_rows();
    budget.note_copy_bytes = budget.note_copy_limit =
        std::max(kNoteCopyFloor, saturating_mul(input.size(), kNoteCopyFactor));
    uint64_t nested = saturating_mul(input.size(), kNestedParseFactor);
    budget.nested_parse_bytes = nested > UINT64_MAX - kNestedParseFloor ? UINT64_MAX : nested + kNestedParseFloor;

    const NoteDefinitions no_notes;
    // The document's note names, kept by the parse for the pieces read again.
    NoteNames note_names;
    ReadContext base{lines, no_notes, flavour, 0, budget};
    base.note_names = &note_names;
    // Paragraphs go in pieces only to a receiver that takes the document
    // block by block anyway.
    std::optional<ParagraphPieces> pieces;
    if (sink.takes_paragraph_pieces() && sink.wants_batches()) {
        pieces.emplace(base, sink);
        budget.pieces = &*pieces;
    }
    NoteDefinitions notes;
    ConvertingSink converting(base, notes);
    CellConverter cells(base);
    DefinitionTaker definitions(base, notes, cells);
    ParseOptions options = markdown_parse_options(flavour);
    options.max_depth = kMaxMarkdownDepth;
    options.mark_escaped_brackets = budget.mark_escaped_brackets;
    options.mark_attribute_smart = budget.mark_attribute_smart;
    options.inline_sink = &converting;
    options.cell_sink = &cells;
    if (flavour != MarkdownFlavour::CommonMark) {
        options.note_sink = &definitions;
        options.note_names_out = &note_names;
    }
    Tree tree = parse(text, options);
    const Node* root = tree.root();
    if (too_deep(tree, kMaxMarkdownDepth)) return MarkdownError{MarkdownError::TooDeep{}};
    definitions.settle_waiting_notes();
    if (pieces) pieces->set_root(root);

    if (flavour != MarkdownFlavour::CommonMark && tree.has_note_definitions())
        collect_note_definitions(root, base, notes);
    resolve_nested_notes(notes, budget);

    ReadContext ctx{lines, notes, flavour, 0, budget};
    ctx.note_names = &note_names;
    // Front matter is read after the body (which may spend the re-parse
    // budget first), yet its metadata heads the document: a document with
    // some is handed over whole at the end, as it is to a receiver that
    // keeps it whole anyway.
    bool front_matter = false;
    if (flavour == MarkdownFlavour::Pandoc) {
        for (const Node* n = root->first_child; n && !front_matter; n = n->next)
            front_matter = n->kind == NodeKind::FrontMatter;
    }
    const bool whole = front_matter || !sink.wants_batches();
    if (whole) budget.pieces = nullptr;
    ast::Pandoc doc = ast::empty_document();
    if (!front_matter) sink.head(doc);
    HeaderIdCounts counts;
    counts.style = static_cast<uint8_t>(flavour);
    if (whole) {
        doc.blocks = convert_md_blocks(root->first_child, false, ctx);
        if (flavour != MarkdownFlavour::CommonMark) make_header_ids_unique(counts, doc.blocks);
    } else {
        BatchTaker taker(sink, flavour != MarkdownFlavour::CommonMark ? &counts : nullptr, ctx);
        convert_md_blocks_in_batches(root->first_child, ctx, taker);
    }

    // Notes copied past the budget, or nested past the limit inside each
    // other, fail the conversion (a receiver of batches drops what it got).
    if (budget.error) return std::move(budget.error);
    if (front_matter) {
        if (auto error = read_front_matter(doc, root, ctx)) return error;
        ast::Blocks body = std::move(doc.blocks);
        sink.head(doc);
        sink.blocks(body);
    } else if (whole) {
        sink.blocks(doc.blocks);
    }
    return std::nullopt;
}

Result<ast::Pandoc, MarkdownError> read_markdown(std::string_view input, MarkdownFlavour flavour) {
    DocumentCollector collector;
    if (auto error = read_markdown_into(input, flavour, collector)) return Err(std::move(*error));
    return std::move(collector.doc);
}

Result<ast::Pandoc, MarkdownError> read_commonmark(std::string_view text) {
    return read_markdown(text, MarkdownFlavour::CommonMark);
}
Result<ast::Pandoc, MarkdownError> read_gfm(std::string_view text) { return read_markdown(text, MarkdownFlavour::Gfm); }
Result<ast::Pandoc, MarkdownError> read_pandoc_markdown(std::string_view text) {
    return read_markdown(text, MarkdownFlavour::Pandoc);
}

void cut_long_paragraphs_everywhere(bool on) { g_cut_everywhere.store(on, std::memory_order_relaxed); }

}  // namespace quillery::markdown
