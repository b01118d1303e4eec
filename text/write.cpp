// The plain-text writer: the document entry, every block but tables, and
// the notes section.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>

#include "ast/labels.hpp"
#include "ast/run_writer.hpp"
#include "text/plain.hpp"
#include "text/writer.hpp"

namespace quillery::text {
namespace detail {
namespace {

// For k = 3 this is "[3] ", 4 characters wide, the width that notes are laid out against.
std::string note_label(size_t k) {
    std::string s = "[";
    s.append(std::to_string(k)).append("] ");
    return s;
}

// Kinds after which the next block of a list item follows a blank line, even in a tight list.
bool separates_with_blank(const ast::Block& b) {
    return b.is<ast::CodeBlock>() || b.is<ast::BlockQuote>() || b.is<ast::OrderedList>() ||
           b.is<ast::BulletList>() || b.is<ast::Table>();
}

// Turns the space and soft-break markers left by `plain_inline` into plain spaces, and line feeds
// too when asked. The length does not change.
std::string replace_marks(std::string_view text, bool newlines_too) {
    std::string out(text);
    for (char& c : out) {
        if (c == MARK_SPACE || c == MARK_SOFT_BREAK || (newlines_too && c == '\n')) c = ' ';
    }
    return out;
}

}  // namespace

// The reservation counts one separator too many, which is harmless. No chunks give "".
std::string join(const Chunks& chunks, std::string_view sep) {
    size_t total = 0;
    for (const auto& c : chunks) total += c.size() + sep.size();
    std::string out;
    out.reserve(total);
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i) out += sep;
        out += chunks[i];
    }
    return out;
}

// Always returns at least one view. "" gives one empty line, and "a\n" gives "a" and "". The views
// point into `text`, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

// Takes the text by value, so an empty prefix returns it with no copy.
std::string prefix_lines(std::string owned, std::string_view prefix) {
    if (prefix.empty()) return owned;
    std::string out;
    append_prefixed_lines(out, owned, prefix, false);
    return out;
}

// Puts `prefix` before every line that is not empty, and before the first line too unless
// `skip_first` is set. For example "a\n\nb" with "> " becomes "> a\n\n> b": blank lines get no
// prefix and so no trailing spaces. An empty text adds nothing.
void append_prefixed_lines(std::string& out, std::string_view text, std::string_view prefix, bool skip_first) {
    if (prefix.empty()) {
        out += text;
        return;
    }
    // A code block has many short lines: each is copied sixteen bytes at a
    // time up to its line feed, the prefix stored before it in one step
    // when it is short.
    ast::RunWriter w(out);
    const size_t n = text.size();
#if defined(__SSE2__)
    // A prefix of up to 16 bytes is copied into a zeroed, aligned block, so each line's prefix is
    // written from one register.
    const bool short_prefix = prefix.size() <= 16;
    alignas(16) char padded[16] = {};
    if (short_prefix) std::memcpy(padded, prefix.data(), prefix.size());
    const __m128i prefix16 = _mm_load_si128(reinterpret_cast<const __m128i*>(padded));
    const __m128i nl = _mm_set1_epi8('\n');
#endif
    size_t i = 0;
    // Each pass writes one line: its prefix, then its bytes up to and including the line feed.
    for (bool first = true; i < n; first = false) {
        // At the start of a line: the prefix unless the line is empty.
        if (text[i] != '\n' && !(first && skip_first)) {
#if defined(__SSE2__)
            if (short_prefix) w.put16(prefix16, prefix.size());
            else w.put(prefix);
#else
            w.put(prefix);
#endif
        }
#if defined(__SSE2__)
        bool line_done = false;
        // Looks for a line feed in 16 bytes at a time. With none, all 16 are copied. Otherwise k
        // reaches just past the first one: a feed at byte 5 sets mask bit 5, and k = 6.
        while (i + 16 <= n) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, nl)));
            if (!mask) {
                w.put16(chunk, 16);
                i += 16;
                continue;
            }
            const size_t k = static_cast<size_t>(__builtin_ctz(mask)) + 1;
            w.put16(chunk, k);
            i += k;
            line_done = true;
            break;
        }
        // A finished line starts the next pass, which writes the next prefix. With fewer than 16
        // bytes left the scalar path below ends the same line, so it gets no second prefix.
        if (line_done) continue;
#endif
        // The line, with its line feed, to the end of the text.
        const size_t nl_at = text.find('\n', i);
        const size_t end = nl_at == std::string_view::npos ? n : nl_at + 1;
        w.put(text.substr(i, end - i));
        i = end;
    }
    w.finish();
}

// True when the first line, minus a trailing carriage return if a line feed follows, is not blank
// and holds only spaces, '+' and '-'. "+---+ " qualifies; "-- a" does not.
bool is_rule_line(std::string_view text) {
    std::string_view first = text.substr(0, text.find('\n'));
    if (first.ends_with('\r') && text.find('\n') != std::string_view::npos) first.remove_suffix(1);
    if (ast::trim_white_space(first).empty()) return false;
    return std::all_of(first.begin(), first.end(), [](char c) { return c == ' ' || c == '+' || c == '-'; });
}

uint64_t count_leading_spaces(std::string_view text) {
    uint64_t n = 0;
    while (n < text.size() && text[n] == ' ') ++n;
    return n;
}

// Removes `n` spaces just after the first `prefix_length` bytes, but only when all `n` are spaces;
// otherwise the text comes back unchanged. With prefix "  " and "      x", n = 4 gives "  x". Only
// the first line is touched.
std::string strip_after_prefix(std::string text, size_t prefix_length, uint64_t n) {
    if (n == 0 || prefix_length > text.size() || text.size() - prefix_length < n) return text;
    for (uint64_t i = 0; i < n; ++i) {
        if (text[prefix_length + i] != ' ') return text;
    }
    text.erase(prefix_length, n);
    return text;
}

// The first block keeps the caller's `first_block`. Each later one sees it cleared, and it is not
// set back afterwards.
void PlainWriter::block_list(std::span<const ast::Block> blocks, Chunks& chunks, std::string_view prefix) {
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i) first_block = false;
        plain_block(blocks[i], chunks, prefix);
    }
}

// Appends zero or more chunks for one block, each already prefixed. Past `kMaxRenderDepth` the
// block is flattened to its trimmed, unmarked text instead of being rendered with nested
// structure.
void PlainWriter::plain_block(const ast::Block& block, Chunks& chunks, std::string_view prefix) {
    Level level(depth);
    if (depth > kMaxRenderDepth) {
        std::string text, safe;
        ast::append_flat_text(text, {&block, 1}, {});
        ast::append_unmarked(safe, ast::trim_white_space(text));
        chunks.push_back(prefix_lines(std::move(safe), prefix));
        return;
    }
    const std::string p(prefix);
    switch (block.kind()) {
        case ast::BlockKind::Plain:
        case ast::BlockKind::Para: {
            const ast::Inlines& content =
                block.is<ast::Plain>() ? block.as<ast::Plain>().content : block.as<ast::Para>().content;
            // Filled: the markers stay in the text for `fill_paragraph`, which is given the
            // prefix's width.
            if (columns && !no_wrap) {
                std::string text;
                plain_inline(text, content);
                chunks.push_back(prefix_lines(fill_paragraph(std::move(text), ast::char_count(prefix)), prefix));
                break;
            }
            // Not filled: what fill_paragraph would make of the markers is
            // written directly.
            const bool kept_direct = direct_breaks;
            // The old setting is restored afterwards, so an enclosing render keeps its own. Soft
            // breaks become line feeds only when breaks are kept and wrapping is not turned off.
            direct_breaks = true;
            direct_soft_break = preserve_breaks && !no_wrap ? '\n' : ' ';
            std::string text;
            // The shared scratch buffer is used only when no outer call holds it. Otherwise a
            // nested call would clear text still being built.
            if (!scratch_busy) {
                scratch_busy = true;
                scratch.clear();
                plain_inline(scratch, content);
                text.assign(scratch);
                scratch_busy = false;
            } else {
                plain_inline(text, content);
            }
            direct_breaks = kept_direct;
            chunks.push_back(prefix_lines(std::move(text), prefix));
            break;
        }
        // Lines are joined by line feeds. Markers inside a line become spaces, but its own line
        // feeds stay.
        case ast::BlockKind::LineBlock: {
            std::string text;
            const auto& lines = block.as<ast::LineBlock>().lines;
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i) text += '\n';
                std::string line;
                plain_inline(line, lines[i]);
                text += replace_marks(line, false);
            }
            chunks.push_back(prefix_lines(std::move(text), prefix));
            break;
        }
        case ast::BlockKind::CodeBlock: {
            std::string lines;
            std::string_view code = ast::lone_returns_as_line_feeds(block.as<ast::CodeBlock>().text, lines);
            while (code.ends_with('\n')) code.remove_suffix(1);
            std::string text = prefix_lines(std::string(code), p + "    ");
            // A code block that comes first loses the 4-space indent on its first line only.
            if (first_block) text = strip_after_prefix(std::move(text), prefix.size(), 4);
            chunks.push_back(std::move(text));
            break;
        }
        // Raw blocks write nothing in plain text.
        case ast::BlockKind::RawBlock: break;
        // Quoted blocks are indented two more spaces and start as a first block. A quote with no
        // output still pushes its bare prefix, so it takes up a slot.
        case ast::BlockKind::BlockQuote: {
            const std::string q = p + "  ";
            const bool kept = first_block;
            first_block = true;
            const size_t before = chunks.size();
            block_list(block.as<ast::BlockQuote>().content, chunks, q);
            first_block = kept;
            if (chunks.size() == before) chunks.push_back(q);
            break;
        }
        case ast::BlockKind::OrderedList: {
            const auto& l = block.as<ast::OrderedList>();
            list(l.items, &l.list_attributes, chunks, prefix);
            break;
        }
        case ast::BlockKind::BulletList: list(block.as<ast::BulletList>().items, nullptr, chunks, prefix); break;
        case ast::BlockKind::DefinitionList: definition_list(block.as<ast::DefinitionList>(), chunks, prefix); break;
        case ast::BlockKind::Header: {
            std::string text;
            plain_inline(text, block.as<ast::Header>().content);
            chunks.push_back(prefix_lines(replace_marks(text, true), prefix));
            break;
        }
        case ast::BlockKind::HorizontalRule: {
            ++width_reads;
            // Columns, or the default width, of dashes. A rule that opens a prefixed container is
            // preceded by the prefix and a blank line.
            std::string rule = prefix_lines(std::string(static_cast<size_t>(columns.value_or(kDefaultPageWidth)), '-'), prefix);
            if (first_block && !prefix.empty()) rule = p + "\n\n" + rule;
            chunks.push_back(std::move(rule));
            break;
        }
        case ast::BlockKind::Table: table_block(block.as<ast::Table>(), chunks, prefix); break;
        case ast::BlockKind::Figure: {
            const auto& f = block.as<ast::Figure>();
            // Without a caption the figure's blocks render in place. With one, only the bracketed
            // caption is written and the content is not.
            if (f.caption.blocks.empty()) {
                block_list(f.content, chunks, prefix);
                break;
            }
            Chunks caption;
            block_list(f.caption.blocks, caption, "");
            const std::string joined = join(caption, "\n");
            std::string bracketed = "[";
            bracketed.append(ast::trim_white_space(joined)).append("]");
            chunks.push_back(prefix_lines(bracketed, prefix));
            break;
        }
        // A Div adds nothing of its own; its blocks render at the same prefix.
        case ast::BlockKind::Div: block_list(block.as<ast::Div>().content, chunks, prefix); break;
    }
}

// Writes one top-level block into `out`. Unfilled paragraphs, code blocks and headers go straight
// in. Other blocks pass through `plain_block` and its chunks. `any` records whether something was
// already written, so "\n\n" goes only between blocks.
void PlainWriter::document_block(const ast::Block& block, std::string& out, bool& any, Chunks& chunks) {
    // At the depth plain_block would render the block at.
    std::optional<Level> level(std::in_place, depth);
    auto separate = [&] {
        if (any) out.append("\n\n", 2);
        any = true;
    };
    switch (block.kind()) {
        case ast::BlockKind::Plain:
        case ast::BlockKind::Para: {
            // Filled paragraphs take the chunk path below.
            if (columns && !no_wrap) break;
            // Not filled: the markers' final characters are written at once.
            const ast::Inlines& content =
                block.is<ast::Plain>() ? block.as<ast::Plain>().content : block.as<ast::Para>().content;
            separate();
            const bool kept_direct = direct_breaks;
            direct_breaks = true;
            direct_soft_break = preserve_breaks && !no_wrap ? '\n' : ' ';
            plain_inline(out, content);
            direct_breaks = kept_direct;
            return;
        }
        case ast::BlockKind::CodeBlock: {
            std::string lines;
            std::string_view code = ast::lone_returns_as_line_feeds(block.as<ast::CodeBlock>().text, lines);
            while (code.ends_with('\n')) code.remove_suffix(1);
            separate();
            // Passing `first_block` as `skip_first` matches `strip_after_prefix` in `plain_block`:
            // a leading code block loses its indent on its first line.
            append_prefixed_lines(out, code, "    ", first_block);
            return;
        }
        case ast::BlockKind::Header: {
            separate();
            const size_t at = out.size();
            plain_inline(out, block.as<ast::Header>().content);
            // Markers and line feeds from this header alone become spaces, so a header stays on
            // one line.
            for (size_t i = at; i < out.size(); ++i) {
                char& c = out[i];
                if (c == MARK_SPACE || c == MARK_SOFT_BREAK || c == '\n') c = ' ';
            }
            return;
        }
        default: break;
    }
    // Released before `plain_block`, which sets up its own level for the same block.
    level.reset();
    plain_block(block, chunks, "");
    for (const std::string& c : chunks) {
        separate();
        out += c;
    }
    // Cleared so the caller's vector can be reused for the next block.
    chunks.clear();
}

// A table whose first line is not a rule gets the bare prefix on a line above it when prefixed. A
// ruled table that comes first loses its own leading spaces. A caption follows after a blank line
// as "  : " and its text.
void PlainWriter::table_block(const ast::Table& t, Chunks& chunks, std::string_view prefix) {
    const std::string table = plain_table(t);
    std::string o;
    if (!table.empty()) {
        o = prefix_lines(table, prefix);
        const bool rule = is_rule_line(table);
        if (!rule && !prefix.empty()) o = std::string(prefix) + "\n" + o;
        if (rule && first_block) o = strip_after_prefix(std::move(o), prefix.size(), count_leading_spaces(table));
    }
    if (!t.caption.blocks.empty()) {
        Chunks caption;
        block_list(t.caption.blocks, caption, "");
        const std::string c = join(caption, "\n");
        if (!o.empty()) o += "\n\n";
        o += prefix_lines("  : " + std::string(ast::trim_white_space(c)), prefix);
    }
    if (!o.empty()) chunks.push_back(std::move(o));
}

// The list is loose when any item holds a Para. Loose items become separate chunks; tight items
// are joined by single line feeds into one chunk. Bullets are "- " with a 2-space indent. Ordered
// markers are padded to max(4, widest + 1), so a widest label of 3 characters gives 4 and one of 5
// gives 6.
void PlainWriter::list(const std::vector<ast::Blocks>& items, const ast::ListAttributes* ordered, Chunks& chunks,
                       std::string_view prefix) {
    if (items.empty()) return;
    const bool loose = std::any_of(items.begin(), items.end(), [](const ast::Blocks& item) {
        return std::any_of(item.begin(), item.end(), [](const ast::Block& b) { return b.is<ast::Para>(); });
    });
    std::vector<std::string> markers(items.size());
    std::string indent;
    if (!ordered) {
        std::fill(markers.begin(), markers.end(), "- ");
        indent = "  ";
    } else {
        uint64_t widest = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            markers[i] = ast::list_item_label(*ordered, i);
            widest = std::max(widest, ast::char_count(markers[i]));
        }
        const uint64_t w = std::max<uint64_t>(4, widest + 1);
        for (auto& m : markers) m.append(static_cast<size_t>(w - ast::char_count(m)), ' ');
        indent.assign(static_cast<size_t>(w), ' ');
    }
    Chunks item_chunks;
    for (size_t i = 0; i < items.size(); ++i) {
        const ast::Blocks& item = items[i];
        const uint64_t kept_indent = list_indent;
        // Grows by the marker indent plus the prefix width, saturating rather than wrapping, and
        // is restored after each item.
        list_indent = saturating_add(list_indent, saturating_add(indent.size(), ast::char_count(prefix)));
        const bool kept_first = first_block;
        first_block = true;
        std::string text;
        const ast::Block* previous = nullptr;
        for (const ast::Block& b : item) {
            Chunks c;
            plain_block(b, c, "");
            first_block = false;
            if (c.empty()) continue;
            // A blank line follows code, quotes, lists and tables, and separates every block in a
            // loose list; otherwise blocks are joined by a single line feed.
            if (!text.empty()) text += previous && separates_with_blank(*previous) ? "\n\n" : loose ? "\n\n" : "\n";
            text += join(c, "\n\n");
            previous = &b;
        }
        first_block = kept_first;
        list_indent = kept_indent;

        const std::vector<std::string_view> lines = split_lines(text);
        std::string result = markers[i];
        size_t from = 1;
        // A leading rule puts the marker on its own line and a blank line before the rule. A
        // leading table whose first line is not a rule has its first line indented on the line
        // after the marker. Otherwise the first line sits beside the marker.
        const bool rule_first = !item.empty() && item.front().is<ast::HorizontalRule>();
        const bool table_first = !item.empty() && item.front().is<ast::Table>() && !is_rule_line(text);
        if (rule_first) {
            result += '\n';
            from = 0;
        } else if (table_first) {
            from = 0;
        } else {
            result += lines[0];
        }
        for (size_t k = from; k < lines.size(); ++k) {
            result += '\n';
            // Continuation lines are indented to the marker width; empty lines stay empty.
            if (!lines[k].empty()) {
                result += indent;
                result += lines[k];
            }
        }
        item_chunks.push_back(prefix_lines(std::move(result), prefix));
    }
    if (loose) {
        for (auto& c : item_chunks) chunks.push_back(std::move(c));
    } else {
        chunks.push_back(join(item_chunks, "\n"));
    }
}

// Definitions are indented four spaces past the prefix, each starting as a first block. When every
// definition is non-empty and starts with Plain, the term and its definitions form one chunk
// joined by line feeds; otherwise each is its own chunk. A term with no definitions counts as
// tight and yields the term alone.
void PlainWriter::definition_list(const ast::DefinitionList& l, Chunks& chunks, std::string_view prefix) {
    const std::string defprefix = std::string(prefix) + "    ";
    for (const auto& item : l.items) {
        std::string term;
        plain_inline(term, item.term);
        std::string t = prefix_lines(fill_paragraph(std::move(term), ast::char_count(prefix)), prefix);
        const bool tight = std::all_of(item.definitions.begin(), item.definitions.end(), [](const ast::Blocks& d) {
            return !d.empty() && d.front().is<ast::Plain>();
        });
        const bool before = first_block;
        Chunks defs;
        for (const auto& d : item.definitions) {
            first_block = true;
            block_list(d, defs, defprefix);
            first_block = before;
        }
        if (!tight) {
            chunks.push_back(std::move(t));
            for (auto& c : defs) chunks.push_back(std::move(c));
        } else {
            defs.insert(defs.begin(), std::move(t));
            chunks.push_back(join(defs, "\n"));
        }
    }
}

}  // namespace detail

// Renders top-level blocks into one reserved string, then the notes, each labelled "[k] ". A
// trailing line feed is added only when something was written, so no blocks and no notes give "".
std::string write_plain(const ast::Blocks& blocks, std::optional<uint64_t> columns, bool preserve_breaks,
                        ast::PaddingBudget budget) {
    detail::PlainWriter w;
    w.columns = columns;
    w.preserve_breaks = preserve_breaks;
    w.budget = budget;
    // Room for the whole text, a quarter over the guess: the blocks are
    // written into it with no copy and no doubling at the end.
    const size_t guess = ast::estimated_text_size(blocks);
    std::string out;
    out.reserve(guess + guess / 4 + 4096);
    bool any = false;
    detail::Chunks chunks;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i) w.first_block = false;
        w.document_block(blocks[i], out, any, chunks);
    }
    // The notes met while the notes are written join the list as they are
    // met, so its length is read again before each.
    for (size_t i = 0; i < w.pending_notes.size(); ++i) {
        const ast::Blocks& note = *w.pending_notes[i];
        const std::string label = detail::note_label(i + 1);
        // Label width, note state and wrapping are set for the note and restored afterwards.
        const uint64_t kept_label = w.label_width;
        const bool kept_in_note = w.in_note, kept_no_wrap = w.no_wrap;
        w.label_width = ast::char_count(label);
        w.in_note = true;
        w.no_wrap = false;
        detail::Chunks note_chunks;
        w.block_list(note, note_chunks, "");
        w.in_note = kept_in_note;
        w.no_wrap = kept_no_wrap;
        w.label_width = kept_label;
        w.rendered_notes.push_back(detail::join(note_chunks, "\n\n"));
    }
    for (size_t k = 0; k < w.rendered_notes.size(); ++k) {
        if (any) out.append("\n\n", 2);
        any = true;
        out += detail::note_label(k + 1);
        out += w.rendered_notes[k];
    }
    if (!out.empty()) out += '\n';
    return out;
}

std::string document_to_plain(const ast::Pandoc& doc, ast::PaddingBudget budget) {
    // No column limit and no kept breaks: paragraphs are not filled and soft breaks become spaces.
    return write_plain(doc.blocks, std::nullopt, false, budget);
}

}  // namespace quillery::text
