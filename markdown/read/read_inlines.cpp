// Inline nodes of the parse tree into document inlines.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/tree_bytes.hpp"
#include "markdown/read/reader.hpp"

namespace quillery::markdown {

namespace {

// A paragraph taken in pieces is sent on whenever this many of its inlines
// wait, and its long texts are split this many bytes at a time: small
// enough that the paragraph is never held whole, large enough that each
// piece is worth sending.
constexpr size_t kInlinesPerPiece = 4096;
constexpr size_t kPieceTextBytes = 16384;
size_t inlines_per_piece() { return cut_everywhere() ? 1 : kInlinesPerPiece; }
size_t piece_text_bytes() { return cut_everywhere() ? 1 : kPieceTextBytes; }

std::string_view trim_ascii_white_space(std::string_view s) {
    constexpr std::string_view ws = " \t\n\f\r";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// The number of inlines split_text_inlines makes of a text: one per run of
// spaces or of other bytes, so one more than the places where a space meets
// another byte.
size_t text_inline_count(std::string_view text) {
    if (text.empty()) return 0;
    const char* s = text.data();
    const size_t n = text.size();
    size_t count = 1, i = 1;
#if defined(__SSE2__)
    // Sixteen places at a time: each byte against the one before it. A lane
    // of the sum counts at most 255 places before it is added up.
    const __m128i spaces = _mm_set1_epi8(' ');
    while (n - i >= 16) {
        __m128i sum = _mm_setzero_si128();
        const size_t stop = std::min(n - 15, i + 255 * 16);
        for (; i < stop; i += 16) {
            const __m128i cur = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), spaces);
            const __m128i prev = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 1)), spaces);
            sum = _mm_sub_epi8(sum, _mm_xor_si128(cur, prev));
        }
        const __m128i halves = _mm_sad_epu8(sum, _mm_setzero_si128());
        count += size_t(_mm_cvtsi128_si32(halves)) + size_t(_mm_extract_epi16(halves, 4));
    }
#endif
    for (; i < n; ++i) count += (s[i] == ' ') != (s[i - 1] == ' ');
    return count;
}

bool has_attributes(const Node* node) {
    const ParserAttributes* a = node->attributes;
    return a && (a->has_id || !a->classes.empty() || !a->pairs.empty());
}

// A declaration or CDATA section written inline reads as text in the `markdown`
// dialect, its line breaks as soft breaks.
void declaration_text(std::string_view literal, ast::Inlines& out) {
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t nl = literal.find('\n', start);
        size_t end = nl == std::string_view::npos ? literal.size() : nl;
        if (!first) out.emplace_back(ast::SoftBreak{});
        first = false;
        split_text_inlines(literal.substr(start, end - start), out);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
}

ast::Inline convert_link(const Node* node, const ReadContext& ctx) {
    ast::Link link;
    link.content = convert_md_inlines(node->first_child, ctx);
    std::string_view url = node->url();
    if (has_attributes(node)) {
        link.attr = attr_from_parser_attributes(node);
    } else if (ctx.pandoc() && link.content.size() == 1) {
        if (const auto* s = link.content[0].get_if<ast::Str>()) {
            if (url == s->text) {
                link.attr.classes.emplace_back("uri");
            } else if (url.starts_with("mailto:") && url.substr(7) == s->text) {
                link.attr.classes.emplace_back("email");
            }
        }
    }
    link.target = ast::Target{percent_encode_url(ctx.flavour, url), std::string(node->title())};
    return link;
}

ast::Inline convert_image(const Node* node, const ReadContext& ctx) {
    ast::Image image;
    image.attr = attr_from_parser_attributes(node);
    image.content = convert_md_inlines(node->first_child, ctx);
    image.target = ast::Target{percent_encode_url(ctx.flavour, node->url()), std::string(node->title())};
    return image;
}

// The blocks a reference to `name` reads as, their copy charged to the
// document's budget unless it is the note's first reference; false (the
// reference reads as the empty text) when there is no such note, and when
// the budget is spent: the budget then holds the error the conversion
// fails with.
bool cited_note_of(const NoteDefinitions* notes, const NoteDefinition* def, const ReadContext& ctx,
                   ast::NoteBlocks& blocks) {
    ReadBudget& budget = ctx.budget;
    if (!def || budget.error) return false;
    ++budget.notes_cited;
    budget.cited_note_bytes = saturating_add(budget.cited_note_bytes, def->copy_bytes);
    const bool first = !def->cited;
    if (!first && !charge_note_copy(budget, def->copy_bytes)) return false;
    def->cited = true;
    return notes->note_blocks(*def, budget, first, blocks);
}

bool cited_note(std::string_view name, const ReadContext& ctx, ast::NoteBlocks& blocks) {
    const NoteDefinitions* notes = ctx.local_notes;
    const NoteDefinition* def = notes ? notes->find(name) : nullptr;
    if (!def) def = (notes = &ctx.notes)->find(name);
    return cited_note_of(notes, def, ctx, blocks);
}

// A reference to `name`: the note (shared, see cited_note), the empty text
// when there is none, or, while the document's notes are read, a
// placeholder for a note of the document (an inline note of the same
// piece is known already).
ast::Inline cited_reference(std::string_view name, const ReadContext& ctx) {
    if (ctx.cite_later && !(ctx.local_notes && ctx.local_notes->find(name))) {
        ++ctx.budget.note_placeholders;
        return note_placeholder(name);
    }
    ast::Note note;
    if (!cited_note(name, ctx, note.content)) return ast::Str{};
    return note;
}

// Each reference shares its note's blocks while the document's copy budget
// lasts; past it the conversion fails. A deferred reference is an empty
// note until its inlines are taken.
ast::Inline footnote_reference(const Node* node, const ReadContext& ctx) {
    if (ctx.deferred_notes) {
        // Names, not copies: both point at the definition's own name (no
        // longer than a label, so its size fits in 32 bits).
        const std::string_view name = node->name();
        // Written names hold no space; inline notes' do.
        if (ctx.notes_read && name.find(' ') != std::string_view::npos) {
            const NoteDefinition* def = ctx.notes_read->find(name);
            if (def && ctx.notes_read->placed_as_read(*def)) {
                ast::Note note;
                if (!cited_note_of(ctx.notes_read, def, ctx, note.content)) return ast::Str{};
                return note;
            }
        }
        std::vector<DeferredNoteRun>& runs = *ctx.deferred_notes;
        if (runs.empty() || runs.back().name_data != name.data() || runs.back().count == UINT32_MAX)
            runs.push_back({name.data(), uint32_t(name.size()), 0});
        ++runs.back().count;
        return ast::Note{};
    }
    return cited_reference(node->name(), ctx);
}

// The deferred references, the list's top-level notes still empty, in
// order (the others were placed as they were handed over): each charged to
// the budget as if it were met here (the empty text for a note that is not
// defined).
void resolve_deferred_notes(ast::Inlines& inlines, const std::vector<DeferredNoteRun>& runs, const ReadContext& ctx,
                            PandocTextScan& scan) {
    auto run = runs.begin();
    uint64_t left = run == runs.end() ? 0 : run->count;
    for (ast::Inline& x : inlines) {
        if (left == 0) {
            if (run == runs.end() || ++run == runs.end()) break;
            left = run->count;
        }
        const auto* note = x.get_if<ast::Note>();
        if (!note || !note->content.unset()) continue;
        --left;
        x = cited_reference(run->name(), ctx);
        if (x.is<ast::Str>()) scan.has_empty = true;
    }
}

template <class T>
bool merge_into_previous(ast::Inlines& out, ast::Inline& x) {
    auto* cur = x.get_if<T>();
    if (!cur || out.empty()) return false;
    auto* prev = out.back().get_if<T>();
    if (!prev) return false;
    prev->content.insert(prev->content.end(), std::make_move_iterator(cur->content.begin()),
                         std::make_move_iterator(cur->content.end()));
    return true;
}

}  // namespace

uint64_t estimated_blocks_bytes(const ast::Blocks& blocks) {
    // An empty note costs nothing to repeat: writers spend on its every
    // reference what they spend on any note, which the reference's own
    // text pays for (a note citing others holds at least a block).
    return ast::estimated_tree_bytes_outside_notes(blocks);
}

void append_inline_nodes(const Node* first, const Node* stop, const ReadContext& ctx, ast::Inlines& out,
                         PandocTextScan& scan) {
    const bool pandoc = ctx.pandoc();
    for (const Node* node = first; node != stop; node = node->next) {
        ast::Inline x;
        switch (node->kind) {
            case NodeKind::Text:
                if (pandoc) scan.text(node->literal);
                split_text_inlines(node->literal, out);
                continue;
            case NodeKind::SoftBreak: x = ast::SoftBreak{}; break;
            case NodeKind::LineBreak: x = ast::LineBreak{}; break;
            case NodeKind::Code:
                x = ast::Code{attr_from_parser_attributes(node),
                              std::string(ctx.pandoc() ? trim_ascii_white_space(node->literal) : node->literal)};
                break;
            case NodeKind::HtmlInline:
                if (pandoc && node->literal.starts_with("<!") && !node->literal.starts_with("<!--")) {
                    scan.text(node->literal);
                    declaration_text(node->literal, out);
                    continue;
                }
                scan.needs_passes = scan.pairs_beyond_brackets = true;
                x = ast::RawInline{ast::Format{"html"}, std::string(node->literal)};
                break;
            case NodeKind::Emph: x = ast::Emph{convert_md_inlines(node->first_child, ctx)}; break;
            case NodeKind::Strong: x = ast::Strong{convert_md_inlines(node->first_child, ctx)}; break;
            case NodeKind::Strikethrough: x = ast::Strikeout{convert_md_inlines(node->first_child, ctx)}; break;
            case NodeKind::Superscript: x = ast::Superscript{convert_md_inlines(node->first_child, ctx)}; break;
            case NodeKind::Subscript: x = ast::Subscript{convert_md_inlines(node->first_child, ctx)}; break;
            case NodeKind::Link: x = convert_link(node, ctx); break;
            case NodeKind::Image: x = convert_image(node, ctx); break;
            case NodeKind::FootnoteReference:
                x = footnote_reference(node, ctx);
                if (x.is<ast::Str>()) scan.has_empty = true;
                break;
            case NodeKind::Math:
                x = ast::Math{node->display_math ? ast::MathType::DisplayMath : ast::MathType::InlineMath,
                              std::string(node->literal)};
                break;
            default: continue;  // task boxes and kinds without a rule
        }
        // Adjacent emphasis of one kind reads as one.
        if (merge_into_previous<ast::Emph>(out, x) || merge_into_previous<ast::Strong>(out, x)) continue;
        out.push_back(std::move(x));
    }
}

ast::Inlines convert_md_inlines(const Node* first, const ReadContext& ctx) {
    ast::Inlines out;
    PandocTextScan scan;
    // The part the parse converted ahead comes first, as it was left.
    if (first && first->kind == NodeKind::Converted) {
        ConvertedInlines& part = ctx.budget.converted_inlines[first->start];
        out = std::move(part.inlines);
        scan = part.scan;
        if (!part.deferred_notes.empty()) {
            resolve_deferred_notes(out, part.deferred_notes, ctx, scan);
            std::vector<DeferredNoteRun>().swap(part.deferred_notes);
        }
        first = first->next;
    }
    // Sized up front: growing a long paragraph's list moves it several times.
    size_t count = out.size();
    for (const Node* node = first; node; node = node->next) {
        count += node->kind == NodeKind::Text ? text_inline_count(node->literal) : 1;
    }
    out.reserve(count);
    append_inline_nodes(first, nullptr, ctx, out, scan);
    if (ctx.pandoc()) return pandoc_inline_post_pass(std::move(out), ctx, scan);
    return out;
}

ast::Inlines convert_md_inlines_in_pieces(const Node* para, const ReadContext& ctx) {
    std::vector<ConvertedInlines>& chunks = ctx.budget.converted_inlines;
    const Node* first = para->first_child;
    uint64_t chunk;
    if (first && first->kind == NodeKind::Converted) {
        chunk = first->start;
        first = first->next;
    } else {
        // A paragraph that fits in one piece is converted whole.
        if (!cut_everywhere()) {
            size_t weight = 0;
            for (const Node* n = first; n && weight < kInlinesPerPiece; n = n->next)
                weight += n->kind == NodeKind::Text ? n->literal.size() / 2 + 1 : 1;
            if (weight < kInlinesPerPiece) return convert_md_inlines(first, ctx);
        }
        chunk = chunks.size();
        chunks.emplace_back();
        chunks[chunk].in_pieces = true;
        chunks[chunk].paragraph = para;
    }
    // Nothing below adds a chunk, so the reference stays valid.
    ConvertedInlines& part = chunks[chunk];
    if (!part.in_pieces) return convert_md_inlines(para->first_child, ctx);
    // Whether a node may hold a note the receiver does not take in pieces.
    const bool keep_notes = !ctx.budget.pieces->takes_notes();
    // The references the parse handed over stopped the pieces; their notes
    // are known now.
    if (!part.deferred_notes.empty()) {
        if (keep_notes) part.note_kept = true;
        resolve_deferred_notes(part.inlines, part.deferred_notes, ctx, part.scan);
        std::vector<DeferredNoteRun>().swap(part.deferred_notes);
    }
    const bool pandoc = ctx.pandoc();
    for (const Node* node = first; node; node = node->next) {
        if (keep_notes && !part.note_kept && node->kind != NodeKind::Text && holds_note_reference(node))
            part.note_kept = true;
        if (node->kind == NodeKind::Text && node->literal.size() > piece_text_bytes()) {
            // A long text goes in slices cut after a space, where it splits
            // into the same words and spaces as whole.
            std::string_view text = node->literal;
            while (!text.empty()) {
                size_t cut = text.size() > piece_text_bytes() ? text.find(' ', piece_text_bytes()) : std::string_view::npos;
                while (cut != std::string_view::npos && cut + 1 < text.size() && text[cut + 1] == ' ') ++cut;
                const size_t end = cut == std::string_view::npos || cut + 1 >= text.size() ? text.size() : cut + 1;
                const std::string_view slice = text.substr(0, end);
                if (pandoc) part.scan.text(slice);
                split_text_inlines(slice, part.inlines);
                text.remove_prefix(end);
                if (part.inlines.size() >= inlines_per_piece()) ctx.budget.pieces->send(chunk);
            }
            continue;
        }
        append_inline_nodes(node, node->next, ctx, part.inlines, part.scan);
        if (part.inlines.size() >= inlines_per_piece()) ctx.budget.pieces->send(chunk);
    }
    ast::Inlines out = std::move(part.inlines);
    part.inlines = ast::Inlines{};
    // The passes change nothing in the part that went ahead (it held
    // nothing they pair), so they run on the rest alone.
    if (pandoc) out = pandoc_inline_post_pass(std::move(out), ctx, part.scan);
    if (part.pieces_sent) {
        // Marks the paragraph's place for the receiver of its pieces.
        out.insert(out.begin(),
                   ast::Inline(ast::RawInline{ast::Format{std::string(kPiecesSentFormat)}, std::to_string(chunk)}));
    }
    return out;
}

}  // namespace quillery::markdown
