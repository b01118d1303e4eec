// The `markdown` dialect's passes as the reader runs them: the inline post-pass,
// HTML blocks read as markup around Markdown, paragraphs cut at raw block
// tags, and front matter.
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/walk.hpp"
#include "markdown/read/pandoc_passes.hpp"
#include "markdown/read/reader.hpp"

namespace quillery::markdown {

namespace {

bool is_verbatim_tag(std::string_view name) {
    return name == "pre" || name == "style" || name == "script" || name == "textarea";
}

// The text's lines as inlines with soft breaks between: what a nested piece
// becomes when it may not be parsed.
ast::Inlines plain_text_inlines(std::string_view text) {
    // An empty text, or one made only of line feeds, yields an empty list. For "a\nb\n", the
    // trailing LF is dropped first, so the result is the inlines of "a", a SoftBreak, then the
    // inlines of "b", with no break at the end.
    ast::Inlines out;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    size_t start = 0;
    bool first = true;
    while (!text.empty()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (!first) out.emplace_back(ast::SoftBreak{});
        first = false;
        split_text_inlines(text.substr(start, end - start), out);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

// Used for the raw blocks cut out of an HTML block, so that none of them ends in line feeds.
std::string_view without_trailing_line_feeds(std::string_view s) {
    while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    return s;
}

// A piece of Markdown between HTML tags.
void html_content_blocks(std::string_view text, bool content, ast::Blocks& out, const ReadContext& ctx, int depth) {
    // Pieces that are only white space add no blocks.
    if (trim_white_space(text).empty()) return;
    // Decides whether a final Para stays a Para or becomes Plain. Content before a closing div, or
    // the rest after the last tag, needs only a final LF to stay a Para. Any other piece needs a
    // blank line ("\n\n") after it.
    bool keep_para = content ? text.ends_with('\n') : text.ends_with("\n\n");
    // Content indented as a whole (inside a div, say) is not a code block.
    std::string_view first_line = text.starts_with('\n') ? text.substr(1) : text;
    first_line = first_line.substr(0, first_line.find('\n'));
    size_t indent = first_line.find_first_not_of(' ');
    std::string dedented;
    // Applies only when that first line is not blank and starts with 4 or more spaces. Each line
    // then loses up to that many leading spaces. For example, "    a\n      b" becomes "a\n  b".
    if (indent != std::string_view::npos && indent >= 4 && !is_white_space_text(first_line)) {
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
            std::string_view line = text.substr(start, end - start);
            size_t cut = 0;
            while (cut < indent && cut < line.size() && line[cut] == ' ') ++cut;
            dedented.append(line.substr(cut));
            start = end;
        }
        text = dedented;
    }
    ast::Blocks blocks;
    // If parsing fails, the piece becomes one paragraph of its plain lines.
    if (auto parsed = parse_markdown_blocks(text, ctx, depth)) blocks = std::move(*parsed);
    else blocks.emplace_back(ast::Para{plain_text_inlines(text)});
    if (!keep_para && !blocks.empty()) {
        if (auto* p = blocks.back().get_if<ast::Para>()) blocks.back() = ast::Plain{std::move(p->content)};
    }
    out.insert(out.end(), std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
}

// An HTML block holding only inline tags reads as a paragraph.
bool html_as_paragraph(std::string_view text, const ReadContext& ctx, int depth, ast::Blocks& out) {
    std::string source = "x ";
    source.append(trim_white_space_start(text));
    auto tree = parse_nested(source, ctx, depth);
    if (!tree) return false;
    const Node* root = tree->root();
    // Accepts only a tree whose first child is a paragraph.
    const Node* only = root->first_child;
    if (!only || only->kind != NodeKind::Paragraph) return false;
    // The definitions of the paragraph's own inline notes follow it.
    for (const Node* n = only->next; n; n = n->next)
        if (n->kind != NodeKind::FootnoteDefinition || n->name().find(' ') == std::string_view::npos) return false;
    SourceLines lines = split_source_lines(source);
    ReadContext inner = ctx.piece(lines, depth);
    // Notes defined within this piece are found from its own tree and given to the inline
    // conversion as local notes.
    NoteDefinitions local = collect_inline_notes(root, inner);
    if (!local.empty()) inner.local_notes = &local;
    ast::Inlines inlines = convert_md_inlines(only->first_child, inner);
    if (inlines.size() < 2) return false;
    const auto* x = inlines[0].get_if<ast::Str>();
    if (!x || x->text != "x" || !(inlines[1].is<ast::Space>() || inlines[1].is<ast::SoftBreak>())) return false;
    inlines.erase(inlines.begin(), inlines.begin() + 2);
    out.emplace_back(ast::Para{std::move(inlines)});
    return true;
}

// True only when the whole text is one block-level tag, with nothing before or after it.
bool is_single_block_tag(std::string_view text) {
    auto tag = next_html_tag(text, 0);
    return tag && tag->start == 0 && tag->end == text.size() && is_block_html_tag(tag->name);
}

const ast::RawInline* raw_html(const ast::Inline& x) {
    const auto* r = x.get_if<ast::RawInline>();
    return r && r->format.text == "html" ? r : nullptr;
}

}  // namespace

namespace {

// Lets restore_marks_in return without copying a string that holds no mark.
bool holds_mark(std::string_view t) {
    return t.find(kEscapedOpenMark) != std::string_view::npos || t.find(kEscapedCloseMark) != std::string_view::npos;
}

template <class S>
void restore_marks_in(S& t) {
    if (!holds_mark(t)) return;
    std::string r;
    r.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        std::string_view rest = std::string_view(t).substr(i);
        if (rest.starts_with(kEscapedOpenMark) || rest.starts_with(kEscapedCloseMark)) {
            r.push_back(rest.starts_with(kEscapedOpenMark) ? '[' : ']');
            // The loop's own ++i, together with this += 2, steps past the three bytes that
            // note_candidate reads for a mark.
            i += 2;
        } else {
            r.push_back(t[i]);
        }
    }
    t = std::move(r);
}

// Escaped brackets back as text, in the Str inlines of a list and of the
// spans and quotes the passes made of them (other containers were restored
// when their own content was read), and in the attributes of those spans,
// read from the same text.
void restore_marks(ast::Inlines& top) {
    using C = ast::Container;
    // The walk enters only Span, SmallCaps and Quoted containers. Str inlines inside them, and
    // those at the top, are restored.
    ast::walk_tree(top, ast::Containers{C::Span, C::SmallCaps, C::Quoted},
                   ast::EnterHooks{[](ast::Block&) {},
                                   [](ast::Inline& x) {
                                       if (auto* s = x.get_if<ast::Str>()) {
                                           restore_marks_in(s->text);
                                       } else if (auto* sp = x.get_if<ast::Span>()) {
                                           ast::Attr& a = sp->attr;
                                           restore_marks_in(a.identifier);
                                           for (auto& c : a.classes) restore_marks_in(c);
                                           for (auto& [k, v] : a.attributes) {
                                               restore_marks_in(k);
                                               restore_marks_in(v);
                                           }
                                       }
                                   }});
}

// What the byte at s[i] (one of "[", E2, EF) starts, noted in `scan`.
void note_candidate(std::string_view s, size_t i, PandocTextScan& scan) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '[') {
        scan.needs_passes = true;
        return;
    }
    // A lead byte among the last two bytes cannot start a three-byte sequence, so nothing is noted
    // for it.
    if (i + 2 >= s.size()) return;
    const auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
    if (c == 0xE2) {
        // U+2018 and U+201C, the opening curly quotes.
        if (b1 == 0x80 && (b2 == 0x98 || b2 == 0x9C)) scan.needs_passes = scan.pairs_beyond_brackets = true;
    } else if (b1 == 0xB7 && (b2 == 0x90 || b2 == 0x91)) {
        scan.marked = true;  // kEscapedOpenMark or kEscapedCloseMark
    } else if (b1 == 0xB7 && b2 == 0x92) {
        scan.smart_marked = true;  // kSmartMark
    }
}

ast::Inlines pandoc_inline_post_pass_unmarked(ast::Inlines inlines, const PandocTextScan& scan, bool smart_marked) {
    // Most lists hold no "[", no opening curly quote and no raw HTML; for
    // them the passes only drop empty Str inlines, done here without
    // rebuilding the list three times.
    if (scan.needs_passes) return pair_bracketed_spans(std::move(inlines), smart_marked);
    if (smart_marked) drop_smart_marks(inlines);
    if (scan.has_empty) {
        erase_if(inlines, [](const ast::Inline& x) {
            const auto* s = x.get_if<ast::Str>();
            return s && s->text.empty();
        });
    }
    return inlines;
}

}  // namespace

// Records in the scan what the text's bytes need from the post-pass. The SSE2 path compares 16
// bytes at a time against the three lead bytes. The set bits of the movemask are then visited from
// lowest to highest, and `m &= m - 1` clears each bit once it has been handled.
void PandocTextScan::text(std::string_view s) {
    const char* p = s.data();
    const size_t n = s.size();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('['), e2 = _mm_set1_epi8(static_cast<char>(0xE2)),
                  ef = _mm_set1_epi8(static_cast<char>(0xEF));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        auto m = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, e2)), _mm_cmpeq_epi8(v, ef))));
        // note_candidate reads the following bytes from s itself, so a sequence that crosses a
        // 16-byte boundary is still seen.
        for (; m; m &= m - 1) note_candidate(s, i + static_cast<size_t>(__builtin_ctz(m)), *this);
        // Once needs_passes, marked and smart_marked are all set, no later byte can change the
        // flags that are checked here, so the scan stops early.
        if (needs_passes && marked && smart_marked) return;
    }
#endif
    // Handles the last fewer-than-16 bytes, or every byte when SSE2 is not available.
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == '[' || c == 0xE2 || c == 0xEF) note_candidate(s, i, *this);
    }
}

ast::Inlines pandoc_inline_post_pass(ast::Inlines inlines, const ReadContext& ctx, const PandocTextScan& scan) {
    // Smart marks are dropped only when the budget asks for them and the scan found one.
    const bool smart_marked = ctx.budget.mark_attribute_smart && scan.smart_marked;
    // Brackets are restored only when marking was on and some mark was seen. The restore runs
    // after the passes, so the marked brackets take no part in pairing.
    if (ctx.budget.mark_escaped_brackets && scan.marked) {
        ast::Inlines out = pandoc_inline_post_pass_unmarked(std::move(inlines), scan, smart_marked);
        restore_marks(out);
        return out;
    }
    return pandoc_inline_post_pass_unmarked(std::move(inlines), scan, smart_marked);
}

void convert_pandoc_html_block(const Node* html, bool in_block_quote, const ReadContext& ctx, ast::Blocks& out) {
    std::string text = html_block_text(html, in_block_quote, ctx);
    int depth = node_depth(ctx, html);
    HtmlTagScanner scanner(text);
    // If the block holds any tag with an empty name, or any block-level or verbatim tag, it is cut
    // at those tags. Otherwise the block is tried as a paragraph, and if that fails it stays one
    // raw block.
    bool qualifies = false;
    for (auto tag = scanner.next(0); tag; tag = scanner.next(tag->end)) {
        if (tag->name.empty() || is_block_html_tag(tag->name) || is_verbatim_tag(tag->name)) {
            qualifies = true;
            break;
        }
    }
    if (!qualifies) {
        if (!html_as_paragraph(text, ctx, depth, out)) out.emplace_back(ast::RawBlock{ast::Format{"html"}, text});
        return;
    }
    std::string_view t = text;
    // `emitted` marks the start of text not yet output. `pos` is where the scanner resumes, and it
    // moves past inline tags, which stay in the pending text.
    size_t emitted = 0, pos = 0;
    auto raw = [&](size_t from, size_t to) {
        out.emplace_back(ast::RawBlock{ast::Format{"html"}, std::string(without_trailing_line_feeds(t.substr(from, to - from)))});
    };
    while (auto tag = scanner.next(pos)) {
        // A block tag, an empty-named tag, or a closing verbatim tag ends the pending Markdown.
        // The tag itself then becomes its own raw block. Only text before a closing div is read as
        // content.
        if (tag->name.empty() || is_block_html_tag(tag->name) || (tag->closing && is_verbatim_tag(tag->name))) {
            html_content_blocks(t.substr(emitted, tag->start - emitted), tag->closing && tag->name == "div", out, ctx,
                                depth);
            raw(tag->start, tag->end);
            emitted = pos = tag->end;
        } else if (is_verbatim_tag(tag->name)) {
            size_t end = t.size();
            for (auto close = scanner.next(tag->end); close; close = scanner.next(close->end)) {
                if (close->closing && close->name == tag->name) {
                    end = close->end;
                    break;
                }
            }
            html_content_blocks(t.substr(emitted, tag->start - emitted), false, out, ctx, depth);
            raw(tag->start, end);
            emitted = pos = end;
        } else {
            pos = tag->end;
        }
    }
    // The text after the last cut is read as content. This lets a final paragraph ending in one LF
    // stay a Para.
    html_content_blocks(t.substr(emitted), true, out, ctx, depth);
}

// Splits only when the first inline is raw HTML holding a single block tag. Any other Para or
// Plain is passed through unchanged.
void split_paragraph_at_block_tags(ast::Block block, ast::Blocks& out) {
    bool para = block.is<ast::Para>();
    ast::Inlines inlines = std::move(para ? block.as<ast::Para>().content : block.as<ast::Plain>().content);
    const ast::RawInline* first = inlines.empty() ? nullptr : raw_html(inlines[0]);
    if (!first || !is_single_block_tag(first->text)) {
        if (para) out.emplace_back(ast::Para{std::move(inlines)});
        else out.emplace_back(ast::Plain{std::move(inlines)});
        return;
    }
    ast::Inlines run;
    for (ast::Inline& x : inlines) {
        const ast::RawInline* r = raw_html(x);
        if (r && is_single_block_tag(r->text)) {
            // Each run of text between block tags becomes a Plain. Each tag becomes its own raw
            // HTML block.
            if (!run.empty()) out.emplace_back(ast::Plain{std::move(run)});
            run.clear();
            out.emplace_back(ast::RawBlock{ast::Format{"html"}, r->text});
        } else {
            run.push_back(std::move(x));
        }
    }
    // Only the run after the last tag loses its leading spaces and breaks. It keeps the kind of
    // the original block, and if nothing is left it adds no block.
    size_t lead = 0;
    while (lead < run.size() && (run[lead].is<ast::Space>() || run[lead].is<ast::SoftBreak>())) ++lead;
    run.erase(run.begin(), run.begin() + lead);
    if (run.empty()) return;
    if (para) out.emplace_back(ast::Para{std::move(run)});
    else out.emplace_back(ast::Plain{std::move(run)});
}

std::optional<MarkdownError> read_front_matter(ast::Pandoc& doc, const Node* root, const ReadContext& ctx) {
    // Markdown in front matter is read with no note definitions.
    const NoteDefinitions no_notes;
    // Front-matter values stand just below the document.
    constexpr int kMetaDepth = 1;
    FrontMatterReaders readers;
    // CommonMark text in front matter is read as a separate document, with its own read_markdown
    // call.
    readers.read_commonmark_blocks = [](std::string_view text) -> std::optional<ast::Blocks> {
        auto r = read_markdown(text, MarkdownFlavour::CommonMark);
        if (!r) return std::nullopt;
        return std::move(std::move(r).value().blocks);
    };
    readers.parse_pandoc_blocks = [&](std::string_view text) -> ast::Blocks {
        // Markdown text shares the document's lines and budget, and stands at depth 1. If parsing
        // fails, the text falls back to a plain paragraph.
        ReadContext inner{ctx.lines, no_notes, MarkdownFlavour::Pandoc, kMetaDepth, ctx.budget};
        if (auto blocks = parse_markdown_blocks(text, inner, kMetaDepth)) return std::move(*blocks);
        ast::Blocks fallback;
        fallback.emplace_back(ast::Para{plain_text_inlines(text)});
        return fallback;
    };
    ast::Meta meta;
    // Every FrontMatter child at the top of the document is read into one Meta. The first failure
    // returns its error and leaves doc.meta unchanged.
    for (const Node* n = root->first_child; n; n = n->next) {
        if (n->kind != NodeKind::FrontMatter) continue;
        if (auto line = read_front_matter_text(n->literal, meta, readers)) {
            return MarkdownError{MarkdownError::FrontMatter{std::move(*line)}};
        }
    }
    doc.meta = std::move(meta);
    return std::nullopt;
}

}  // namespace quillery::markdown
