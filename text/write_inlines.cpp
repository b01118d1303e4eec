// The plain-text writer: inlines, superscript and subscript characters, and
// paragraph filling.
#include <string>

#include "ast/math.hpp"
#include "ast/run_writer.hpp"
#include "text/writer.hpp"
#include "unicode/unicode.hpp"

namespace quillery::text::detail {
namespace {

// Returns one code point for each digit, '+', '-', U+2212, '=', '(' and ')', and nothing for any
// other character; script_text falls back to a bracketed form when any character yields nothing.
std::optional<char32_t> superscript_char(char32_t c) {
    switch (c) {
        case '0': return 0x2070;
        case '1': return 0x00B9;
        case '2': return 0x00B2;
        case '3': return 0x00B3;
        case '+': return 0x207A;
        case '-': case 0x2212: return 0x207B;
        case '=': return 0x207C;
        case '(': return 0x207D;
        case ')': return 0x207E;
        default: break;
    }
    // Digits '4' to '9' map to consecutive points, so '7' gives 0x2074 + 3 = 0x2077.
    if (c >= '4' && c <= '9') return 0x2074 + (c - '4');
    return std::nullopt;
}

std::optional<char32_t> subscript_char(char32_t c) {
    switch (c) {
        case '+': return 0x208A;
        case '-': case 0x2212: return 0x208B;
        case '=': return 0x208C;
        case '(': return 0x208D;
        case ')': return 0x208E;
        default: break;
    }
    // All ten digits map into one consecutive run, so '3' gives 0x2080 + 3 = 0x2083.
    if (c >= '0' && c <= '9') return 0x2080 + (c - '0');
    return std::nullopt;
}

// fill_paragraph breaks a line early rather than let one of these words start the next line, where
// it could be read as a list or quote marker.
bool looks_like_marker(std::string_view w) {
    return w == "*" || w == "+" || w == "-" || w == ">" || w == "1." || w == "1)";
}

// These are the two bytes plain_inline writes for spaces and soft breaks when direct_breaks is
// off; fill_paragraph splits words at them and nowhere else.
bool is_mark(char c) { return c == MARK_SPACE || c == MARK_SOFT_BREAK; }

}  // namespace

void PlainWriter::plain_inline(std::string& out, std::span<const ast::Inline> inlines) {
    // Beyond kMaxRenderDepth the nested content is flattened to its text and written unmarked, so
    // recursion through inline_one stops growing.
    Level level(depth);
    if (depth > kMaxRenderDepth) {
        std::string text;
        ast::append_flat_text(text, {}, inlines);
        ast::append_unmarked(out, text);
        return;
    }
    // This is true while the last output was a separator, so a following Space or SoftBreak is
    // dropped; Space then SoftBreak writes one separator, not two.
    bool after_space = false;
    // Words free of marker characters and the spaces between them go
    // through the run writer; the string is whole again around any other
    // piece.
    static constexpr ast::ByteRange kMarkers[] = {{0, 3}};
    // With direct_breaks the separators are final characters; otherwise they are marks that
    // fill_paragraph later turns into spaces or line breaks.
    const char space = direct_breaks ? ' ' : MARK_SPACE;
    const char soft_break = direct_breaks ? direct_soft_break : MARK_SOFT_BREAK;
    ast::RunWriter w(out);
    for (auto it = inlines.begin(); it != inlines.end(); ++it) {
        const ast::Inline& in = *it;
        const ast::InlineKind kind = in.kind();
        // The two commonest pieces first: a word and the space after it.
        if (kind == ast::InlineKind::Str) {
            const auto& text = in.as<ast::Str>().text;
            // Read before the store: a store through the output's char
            // pointer may alias the word, and its size would be read again.
            const bool empty = text.empty();
            if (ast::put_if_clean(w, text, kMarkers)) {
                // An empty word leaves after_space unchanged, so it does not count as text between
                // two separators.
                if (empty) continue;
                after_space = false;
                // The space after the word, most often next, at once.
                if (it + 1 != inlines.end() && it[1].kind() == ast::InlineKind::Space) {
                    w.put_in_slack(space);
                    after_space = true;
                    ++it;
                }
                continue;
            }
            // The run writer is paused for any direct append to out and resumed afterwards.
            w.finish();
            const size_t before = out.size();
            ast::append_unmarked(out, text);
            w.resume();
            // after_space is cleared only if bytes were added, so a word that renders to nothing
            // does not split two separators.
            if (out.size() != before) after_space = false;
            continue;
        }
        const bool spacing = kind == ast::InlineKind::Space || kind == ast::InlineKind::SoftBreak;
        if (spacing) {
            if (after_space) continue;
            w.put(kind == ast::InlineKind::Space ? space : soft_break);
            after_space = true;
            continue;
        }
        w.finish();
        const size_t before = out.size();
        inline_one(out, in);
        w.resume();
        // A piece that writes nothing, such as a RawInline, leaves after_space set, so the spaces
        // around it collapse to one.
        if (out.size() != before) after_space = false;
    }
    // The run writer is always finished before returning, as before every direct write.
    w.finish();
}

// Emphasis-like kinds, Cite, Link and Span render only their content. Strikeout is wrapped in
// "~~", Image in brackets, and Quoted in curly quotes. RawInline is dropped.
void PlainWriter::inline_one(std::string& out, const ast::Inline& in) {
    switch (in.kind()) {
        case ast::InlineKind::Str: ast::append_unmarked(out, in.as<ast::Str>().text); break;
        case ast::InlineKind::Emph: plain_inline(out, in.as<ast::Emph>().content); break;
        case ast::InlineKind::Underline: plain_inline(out, in.as<ast::Underline>().content); break;
        case ast::InlineKind::Strong: plain_inline(out, in.as<ast::Strong>().content); break;
        case ast::InlineKind::Strikeout:
            out += "~~";
            plain_inline(out, in.as<ast::Strikeout>().content);
            out += "~~";
            break;
        case ast::InlineKind::Superscript: script_text(out, in.as<ast::Superscript>().content, true); break;
        case ast::InlineKind::Subscript: script_text(out, in.as<ast::Subscript>().content, false); break;
        case ast::InlineKind::SmallCaps: {
            // The content goes into its own string first so that all of it can be uppercased at
            // once.
            std::string s;
            plain_inline(s, in.as<ast::SmallCaps>().content);
            out += unicode::to_upper(s);
            break;
        }
        case ast::InlineKind::Quoted: {
            const auto& q = in.as<ast::Quoted>();
            const bool single = q.quote_type == ast::QuoteType::SingleQuote;
            out += single ? "\u2018" : "\u201C";
            plain_inline(out, q.content);
            out += single ? "\u2019" : "\u201D";
            break;
        }
        case ast::InlineKind::Cite: plain_inline(out, in.as<ast::Cite>().content); break;
        case ast::InlineKind::Code: ast::append_unmarked(out, in.as<ast::Code>().text); break;
        case ast::InlineKind::Space: out += direct_breaks ? ' ' : MARK_SPACE; break;
        case ast::InlineKind::SoftBreak: out += direct_breaks ? direct_soft_break : MARK_SOFT_BREAK; break;
        case ast::InlineKind::LineBreak: out += '\n'; break;
        case ast::InlineKind::Math: {
            const auto& m = in.as<ast::Math>();
            // Math is rendered as inlines when tex_math_to_inlines converts it; otherwise the
            // source is written between "$" or "$$".
            if (auto converted = ast::tex_math_to_inlines(m.text)) {
                plain_inline(out, *converted);
            } else {
                const std::string_view delim = m.math_type == ast::MathType::DisplayMath ? "$$" : "$";
                out += delim;
                ast::append_unmarked(out, m.text);
                out += delim;
            }
            break;
        }
        case ast::InlineKind::RawInline: break;
        case ast::InlineKind::Link: plain_inline(out, in.as<ast::Link>().content); break;
        case ast::InlineKind::Image:
            out += '[';
            plain_inline(out, in.as<ast::Image>().content);
            out += ']';
            break;
        case ast::InlineKind::Note:
            // The counter saturates instead of wrapping, and the marker "[n]" is written where the
            // note was. The content is queued only while discarding_notes is zero;
            // render_cell_lines raises it for renderings whose notes are thrown away.
            note_counter = saturating_add(note_counter, 1);
            out += '[';
            out += std::to_string(note_counter);
            out += ']';
            // A note met inside a note is written after the others, as a
            // note of its own.
            if (discarding_notes == 0) pending_notes.push_back(&in.as<ast::Note>().content.get());
            break;
        case ast::InlineKind::Span: plain_inline(out, in.as<ast::Span>().content); break;
    }
}

// Renders the content, then maps each code point. If every point has a form, only the mapped text
// is written, so superscript "2" gives one character. Otherwise the plain text is written in
// "^(...)" or "_(...)", so "n" gives "^(n)". Empty content writes nothing.
void PlainWriter::script_text(std::string& out, const ast::Inlines& content, bool super) {
    std::string s;
    plain_inline(s, content);
    std::string mapped;
    mapped.reserve(s.size() * 2);
    bool all = true;
    // The loop stops at the first point with no form, since the mapped text is then discarded.
    for (size_t i = 0; i < s.size() && all;) {
        const char32_t c = unicode::decode_utf8(s, i);
        const auto m = super ? superscript_char(c) : subscript_char(c);
        if (m) unicode::append_utf8(mapped, *m);
        else all = false;
    }
    if (all) {
        out += mapped;
        return;
    }
    out += super ? "^(" : "_(";
    out += s;
    out += ')';
}

// Without a width, or under no_wrap, the marks are only replaced. A space mark becomes a space. A
// soft-break mark becomes a newline only when preserve_breaks is set and no_wrap is off. Otherwise
// each line is filled greedily.
std::string PlainWriter::fill_paragraph(std::string text, uint64_t indent) {
    if (!columns || no_wrap) {
        const char soft = preserve_breaks && !no_wrap ? '\n' : ' ';
        for (char& c : text) {
            if (c == MARK_SPACE) c = ' ';
            else if (c == MARK_SOFT_BREAK) c = soft;
        }
        return text;
    }
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    // Example: columns 72, indent 4, list_indent 0 and label_width 3 give width 68 and first_width
    // 65. Both are kept at least 1. label_width is reset so that it shortens only this paragraph's
    // first line.
    const uint64_t a = saturating_add(indent, list_indent);
    uint64_t width = saturating_sub(*columns, a);
    if (width == 0) width = 1;
    uint64_t first_width = saturating_sub(width, label_width);
    if (first_width == 0) first_width = 1;
    label_width = 0;
    std::vector<std::string_view> words;
    std::vector<uint64_t> widths;
    bool first_line = true;
    // Each hard line from split_lines is filled on its own, and only the first one uses
    // first_width.
    for (std::string_view line : split_lines(text)) {
        uint64_t limit = first_line ? first_width : width;
        if (!first_line) out += '\n';
        first_line = false;
        words.clear();
        widths.clear();
        size_t start = 0;
        // The line is split at every mark byte, so two adjacent marks yield an empty word of width
        // 0, and a line without marks is one word.
        for (;;) {
            size_t end = start;
            while (end < line.size() && !is_mark(line[end])) ++end;
            words.push_back(line.substr(start, end - start));
            widths.push_back(ast::char_count(words.back()));
            if (end >= line.size()) break;
            start = end + 1;
        }
        // The first word is placed even when it is wider than the limit; words are never split.
        out += words[0];
        uint64_t column = widths[0];
        for (size_t i = 1; i < words.size(); ++i) {
            // t is the column after a space and word i. With column 10, a word of width 5 and
            // limit 15, t is 16, so the line breaks.
            const uint64_t t = saturating_add(saturating_add(column, 1), widths[i]);
            bool brk = t > limit;
            if (!brk && i + 1 < words.size() && looks_like_marker(words[i + 1])) {
                // If the next word looks like a marker and would not fit after this one, the break
                // comes before this word, so the marker does not begin a line.
                brk = saturating_add(saturating_add(t, 1), widths[i + 1]) > limit;
            }
            if (brk) {
                out += '\n';
                // After a break the new line holds only this word, and every later line gets the
                // full width.
                column = widths[i];
                limit = width;
            } else {
                out += ' ';
                column = t;
            }
            out += words[i];
        }
    }
    return out;
}

}  // namespace quillery::text::detail
