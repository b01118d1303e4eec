// The LaTeX writer: the document entry and every block but tables.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/labels.hpp"
#include "ast/pool.hpp"
#include "ast/run_writer.hpp"
#include "ast/walk.hpp"
#include "highlight/highlight.hpp"
#include "latex/latex.hpp"
#include "latex/writer.hpp"

namespace quillery::latex {
namespace detail {
namespace {

constexpr std::string_view kSections[] = {"section", "subsection", "subsubsection", "paragraph", "subparagraph"};

// Hands each line of a code block to `fn` as it is set: tabs as four spaces,
// control characters left out.
template <typename Fn>
void for_each_code_line(std::string_view code, Fn&& fn) {
    std::string line;
    size_t start = 0;
    for (;;) {
        size_t nl = code.find('\n', start);
        const bool last = nl == std::string_view::npos;
        if (last) nl = code.size();
        line.clear();
        for (size_t i = start; i < nl; ++i) {
            const unsigned char ch = static_cast<unsigned char>(code[i]);
            if (ch == '\t') line += "    ";
            else if ((ch >= 0x20 && ch != 0x7F) || ch >= 0x80) line += static_cast<char>(ch);
        }
        fn(static_cast<const std::string&>(line));
        if (last) break;
        start = nl + 1;
    }
}

std::string_view counter_style(ast::ListNumberStyle s) {
    switch (s) {
        case ast::ListNumberStyle::LowerRoman: return "roman";
        case ast::ListNumberStyle::UpperRoman: return "Roman";
        case ast::ListNumberStyle::LowerAlpha: return "alph";
        case ast::ListNumberStyle::UpperAlpha: return "Alph";
        default: return "arabic";
    }
}

// "enum" and the depth in lower-case roman numerals, hundreds repeated.
std::string counter_name(unsigned d) {
    static constexpr std::pair<unsigned, std::string_view> parts[] = {
        {100, "c"}, {90, "xc"}, {50, "l"}, {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}};
    std::string out = "enum";
    for (const auto& [value, text] : parts) {
        while (d >= value) {
            out += text;
            d -= value;
        }
    }
    return out;
}

bool is_tight_item(const ast::Blocks& blocks) {
    if (blocks.empty()) return false;
    if (blocks.front().is<ast::Plain>()) return true;
    if (blocks.size() != 1) return false;
    const std::vector<ast::Blocks>* items = nullptr;
    if (const auto* b = blocks.front().get_if<ast::BulletList>()) items = &b->items;
    else if (const auto* o = blocks.front().get_if<ast::OrderedList>()) items = &o->items;
    if (!items || items->empty()) return false;
    return std::all_of(items->begin(), items->end(), [](const ast::Blocks& i) { return is_tight_item(i); });
}

bool is_code_open(std::string_view line) { return line == "\\begin{Shaded}" || line == "\\begin{verbatim}"; }
bool is_code_close(std::string_view line) { return line == "\\end{Shaded}" || line == "\\end{verbatim}"; }

// The verbatim environment cannot hold its own end, and a line that looks
// like the end of a code environment would confuse the indentation of
// enclosing items and notes: such code takes the escaped form.
bool verbatim_unsafe(std::string_view code) {
    if (code.find("\\end{verbatim}") != std::string_view::npos) return true;
    size_t start = 0;
    while (start <= code.size()) {
        size_t nl = code.find('\n', start);
        if (nl == std::string_view::npos) nl = code.size();
        std::string_view line = code.substr(start, nl - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (is_code_open(line) || is_code_close(line)) return true;
        start = nl + 1;
    }
    return false;
}

// Turns each space marker of p[0, n) into a space, in place; false, the
// text partly turned, at a byte from 0x01 to 0x03 (a marker the layout must
// see).
bool space_marks(char* p, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1), two = _mm_set1_epi8(2),
                  space = _mm_set1_epi8(' ');
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i d = _mm_sub_epi8(x, one);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, two), d))) return false;
        const __m128i z = _mm_cmpeq_epi8(x, zero);
        if (_mm_movemask_epi8(z)) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_or_si128(x, _mm_and_si128(z, space)));
    }
#endif
    for (; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(p[i]);
        if (b == 0) p[i] = ' ';
        else if (b <= 3) return false;
    }
    return true;
}

// Whether `text` is all white space, markers counting as text; most texts
// end in a printable ASCII character.
bool all_white(std::string_view text) {
    if (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.back());
        if ((c > 0x20 && c < 0x80) || c <= 3) return false;
    }
    return ast::trailing_trimmed(text).empty();
}

// Code without trailing white space; most code ends in a printable ASCII
// character.
std::string_view trailing_trimmed_code(std::string_view code) {
    if (!code.empty()) {
        const unsigned char c = static_cast<unsigned char>(code.back());
        if (c > 0x20 && c < 0x7F) return code;
    }
    return ast::trailing_trimmed(code);
}

// Whether code holds no byte TeX refuses and no "\\b" or "\\e": such code
// goes into a verbatim environment as it is (the lines that could end the
// environment or confuse an enclosing indent start "\\begin" or "\\end").
bool plain_verbatim(std::string_view code) {
    const char* p = code.data();
    const size_t n = code.size();
    // A hit at i that turns out harmless: a backslash before neither "b"
    // nor "e".
    auto harmless = [&](size_t i) {
        return p[i] == '\\' && (i + 1 == n || (p[i + 1] != 'b' && p[i + 1] != 'e'));
    };
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i top = _mm_set1_epi8(0x1F), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                      cr = _mm_set1_epi8('\r'), del = _mm_set1_epi8(0x7F), backslash = _mm_set1_epi8('\\');
        // Sixteen bytes at a time, the last block ending at the end.
        for (size_t i = 0;; i += 16) {
            const size_t at = i + 16 <= n ? i : n - 16;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, top), x);
            const __m128i allowed =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, tab), _mm_cmpeq_epi8(x, lf)), _mm_cmpeq_epi8(x, cr));
            const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(x, del), _mm_cmpeq_epi8(x, backslash));
            unsigned bits = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(allowed, control), other)));
            for (; bits; bits &= bits - 1) {
                if (!harmless(at + static_cast<size_t>(__builtin_ctz(bits)))) return false;
            }
            if (at + 16 == n) return true;
        }
    }
#endif
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(p[i]);
        if (((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F || b == '\\') && !harmless(i)) return false;
    }
    return true;
}

}  // namespace

// A counter holds TeX's integers only; \alph and \Alph know 1 to 26
// (pdflatex stops past them and below 0, 0 prints nothing, where the other
// writers' letters go round); \roman and \Roman print other numerals from
// 4000 on (and nothing below 1, as the other writers do).
bool counter_labels(const ast::ListAttributes& a, size_t count) {
    constexpr int64_t kTexLargest = 2147483647;
    int64_t lowest = -kTexLargest + 1, highest = kTexLargest;  // the counter starts at start - 1
    switch (a.style) {
        case ast::ListNumberStyle::LowerAlpha:
        case ast::ListNumberStyle::UpperAlpha: lowest = 1, highest = 26; break;
        case ast::ListNumberStyle::LowerRoman:
        case ast::ListNumberStyle::UpperRoman: highest = 3999; break;
        default: break;
    }
    return a.start >= lowest && a.start <= highest &&
           static_cast<uint64_t>(highest - a.start) >= static_cast<uint64_t>(count == 0 ? 0 : count - 1);
}

bool all_tight(const std::vector<ast::Blocks>& items) {
    return !items.empty() && std::all_of(items.begin(), items.end(), [](const ast::Blocks& i) { return is_tight_item(i); });
}

bool ends_with_verbatim(std::string_view text) {
    if (text.empty()) return false;
    const size_t nl = text.rfind('\n');
    std::string_view last = nl == std::string_view::npos ? text : text.substr(nl + 1);
    if (last.ends_with('\r')) last.remove_suffix(1);
    return is_code_close(last);
}

namespace {

// An image's height is not known: it counts as a few lines.
constexpr size_t kImageLines = 4;

struct Count {
    LineCount& c;
    size_t limit;
    bool done() const { return c.total() > limit; }
    static size_t empty_items(const std::vector<ast::Blocks>& items) {
        return static_cast<size_t>(
            std::count_if(items.begin(), items.end(), [](const ast::Blocks& item) { return item.empty(); }));
    }
    static size_t text_lines(std::string_view text) {
        return 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    void enter_block(const ast::Block& b) {
        c.end_line();
        switch (b.kind()) {
            case ast::BlockKind::Plain:
            case ast::BlockKind::Para:
            case ast::BlockKind::HorizontalRule: ++c.lines; break;
            case ast::BlockKind::Header: c.lines += 2; break;
            case ast::BlockKind::LineBlock: c.lines += b.as<ast::LineBlock>().lines.size(); break;
            case ast::BlockKind::CodeBlock: c.lines += text_lines(b.as<ast::CodeBlock>().text); break;
            case ast::BlockKind::RawBlock: c.lines += text_lines(b.as<ast::RawBlock>().text); break;
            case ast::BlockKind::DefinitionList: c.lines += b.as<ast::DefinitionList>().items.size(); break;
            // An empty item is a line of its own; any other is its blocks.
            case ast::BlockKind::BulletList: c.lines += empty_items(b.as<ast::BulletList>().items); break;
            case ast::BlockKind::OrderedList: c.lines += empty_items(b.as<ast::OrderedList>().items); break;
            case ast::BlockKind::Table: {
                const auto& t = b.as<ast::Table>();
                c.lines += t.head.rows.size() + t.foot.rows.size();
                for (const auto& body : t.bodies) c.lines += body.head.size() + body.body.size();
                break;
            }
            default: break;
        }
    }
    void chars(size_t n) {
        c.chars += n;
        c.open += n;
    }
    void enter_inline(const ast::Inline& in) {
        switch (in.kind()) {
            case ast::InlineKind::Str: chars(in.as<ast::Str>().text.size()); break;
            case ast::InlineKind::Code: chars(in.as<ast::Code>().text.size()); break;
            case ast::InlineKind::Math: chars(in.as<ast::Math>().text.size()); break;
            case ast::InlineKind::Space:
            case ast::InlineKind::SoftBreak: chars(1); break;
            case ast::InlineKind::LineBreak:
                ++c.lines;
                c.end_line();
                break;
            case ast::InlineKind::Image: c.lines += kImageLines; break;
            default: break;
        }
    }
};

using C = ast::Container;
constexpr ast::Containers kCounted = ast::kEveryContainer - ast::Containers{C::TableShortCaption, C::TableCell,
                                                                            C::FigureShortCaption, C::Image, C::Note,
                                                                            C::CitationAffixes};

}  // namespace

size_t estimated_lines(std::span<const ast::Block> blocks, size_t limit, size_t per_line) {
    LineCount count{.per_line = per_line};
    ast::walk_tree(blocks, kCounted, Count{count, limit});
    return count.total();
}

void count_lines(std::span<const ast::Inline> inlines, LineCount& count) {
    ast::walk_tree(inlines, kCounted, Count{count, SIZE_MAX});
}

void indent_body_lines(std::string_view body, bool first_indent, bool newline_each, std::string& out) {
    bool in_code = false;
    size_t start = 0, index = 0;
    while (start < body.size()) {
        size_t nl = body.find('\n', start);
        if (nl == std::string_view::npos) nl = body.size();
        std::string_view line = body.substr(start, nl - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (is_code_open(line)) in_code = true;
        if (index > 0 && !newline_each) out += '\n';
        if (!line.empty() && !in_code && (index > 0 || first_indent)) out += "  ";
        out += line;
        if (newline_each) out += '\n';
        if (is_code_close(line)) in_code = false;
        start = nl + 1;
        ++index;
    }
}

void LatexWriter::flat(std::span<const ast::Block> blocks, std::span<const ast::Inline> inlines, std::string& out) {
    // Past the depth limit: the words alone, escaped; no structure.
    std::string text;
    ast::append_flat_text(text, blocks, inlines);
    append_escaped(out, ast::trim_white_space(text));
}

void LatexWriter::closing_blocks(std::span<const ast::Block> list, unsigned enum_depth, std::string& out) {
    run_in_text_ = nullptr;
    latex_blocks(list, enum_depth, out);
    if (run_in_text_ == &out && run_in_size_ == out.size() && out.ends_with('\n')) {
        out.insert(out.size() - 1, "\\leavevmode");
    }
    run_in_text_ = nullptr;
}

void LatexWriter::latex_blocks(std::span<const ast::Block> list, unsigned enum_depth, std::string& out) {
    bool first = true;
    for (const ast::Block& b : list) {
        if (joined_block(b, enum_depth, !first, out)) first = false;
    }
}

bool LatexWriter::joined_block(const ast::Block& b, unsigned enum_depth, bool after, std::string& out) {
    const size_t mark = out.size();
    if (after) out += '\n';
    const size_t start = out.size();
    latex_block(b, enum_depth, out);
    strip_trailing_newlines(out, start);
    if (out.size() == start) {
        out.resize(mark);
        return false;
    }
    out += '\n';
    return true;
}

void LatexWriter::caption_words(const ast::Block& b, std::string& out) {
    // The words the depth limit writes, and where each note stands among
    // them.
    std::string text;
    std::vector<std::pair<size_t, const ast::Note*>> notes;
    ast::append_flat_text(text, {&b, 1}, notes);
    const std::string_view trimmed = ast::trim_white_space(text);
    const size_t start = static_cast<size_t>(trimmed.data() - text.data()), end = start + trimmed.size();
    // The words between notes escaped, each note's mark in its place.
    size_t at = start;
    for (const auto& [pos, n] : notes) {
        const size_t to = std::clamp(pos, at, end);
        append_escaped(out, std::string_view(text).substr(at, to - at));
        at = to;
        note(*n, out);
    }
    append_escaped(out, std::string_view(text).substr(at, end - at));
}

void LatexWriter::caption_blocks(const ast::Blocks& list, std::vector<const ast::Note*>& notes, std::string& out) {
    // A caption is a macro argument: its notes are marks, their texts follow
    // the float; blocks other than paragraphs, which an argument cannot hold,
    // are their words; a space parts two blocks.
    std::vector<const ast::Note*>* outer = std::exchange(argument_notes_, &notes);
    ++in_argument_;
    bool any = false;
    for (const ast::Block& b : list) {
        const size_t mark = out.size();
        if (any) out += ' ';
        const size_t start = out.size();
        if (const auto* p = b.get_if<ast::Plain>()) latex_inline(p->content, out);
        else if (const auto* q = b.get_if<ast::Para>()) latex_inline(q->content, out);
        else caption_words(b, out);
        if (out.size() == start) {
            out.resize(mark);
            continue;
        }
        any = true;
    }
    --in_argument_;
    argument_notes_ = outer;
}

void LatexWriter::caption_notes(const std::vector<const ast::Note*>& notes, std::string& out) {
    if (!notes.empty()) note_texts(notes, true, out);
}

void LatexWriter::figure(const ast::Figure& f, unsigned enum_depth, std::string& out) {
    const ast::Inlines* caption = nullptr;
    if (f.caption.blocks.size() == 1) {
        const ast::Block& b = f.caption.blocks.front();
        if (const auto* p = b.get_if<ast::Plain>()) caption = &p->content;
        else if (const auto* q = b.get_if<ast::Para>()) caption = &q->content;
    }
    // Where a link to its identifier goes: its top.
    std::string target;
    if (label_target(&f, f.attr.identifier, target)) target += "%\n";
    if (no_float_ > 0) {
        // No float here: the content, then the caption, as blocks.
        out += target;
        const size_t start = out.size();
        const ast::Inlines* outer_caption = std::exchange(figure_caption_, caption);
        latex_blocks(f.content, enum_depth, out);
        figure_caption_ = outer_caption;
        if (out.size() != start) out += '\n';
        const size_t caption_start = out.size();
        latex_blocks(f.caption.blocks, 0, out);
        if (out.size() == caption_start && caption_start != start) out.pop_back();
        return;
    }
    // A float cannot break across pages: content that may not fit on one
    // stands in the text, centred as in a float, its caption below it
    // numbered and listed as a figure's.
    const bool tall = is_tall(f.content);
    out += tall ? "{\\centering\n" : "\\begin{figure}\n\\centering\n";
    out += target;
    // A float cannot hold a note: the notes of its content, as its
    // caption's, are marks there and their texts follow it (in the text,
    // the same, so that the caption's marks and texts agree).
    std::vector<const ast::Note*> notes;
    std::vector<const ast::Note*>* outer = std::exchange(argument_notes_, &notes);
    const ast::Inlines* outer_caption = std::exchange(figure_caption_, caption);
    ++no_float_;
    closing_blocks(f.content, enum_depth, out);
    --no_float_;
    figure_caption_ = outer_caption;
    argument_notes_ = outer;
    if (!f.caption.blocks.empty()) {
        if (tall) out += "\\expandafter\\def\\csname @captype\\endcsname{figure}";
        out += "\\caption{";
        caption_blocks(f.caption.blocks, notes, out);
        out += "}\n";
    }
    out += tall ? "\\par}\n" : "\\end{figure}\n";
    caption_notes(notes, out);
}

void LatexWriter::latex_block(const ast::Block& b, unsigned enum_depth, std::string& out) {
    Level level(depth_);
    if (too_deep()) {
        flat({&b, 1}, {}, out);
        out += '\n';
        return;
    }
    switch (b.kind()) {
        case ast::BlockKind::Plain:
            latex_inline(b.as<ast::Plain>().content, out);
            out += '\n';
            break;
        case ast::BlockKind::Para:
            latex_inline(b.as<ast::Para>().content, out);
            out += '\n';
            break;
        case ast::BlockKind::LineBlock: {
            const auto& lines = b.as<ast::LineBlock>().lines;
            for (size_t i = 0; i < lines.size(); ++i) {
                // In a table cell "\\\\" would end the row.
                if (i) out += in_cell_ > 0 ? "\\newline\n" : "\\\\\n";
                latex_inline(lines[i], out);
            }
            out += "\n\n";
            break;
        }
        case ast::BlockKind::CodeBlock: code_block(b.as<ast::CodeBlock>(), out); break;
        case ast::BlockKind::RawBlock: {
            const auto& r = b.as<ast::RawBlock>();
            if (r.format.text == "latex" || r.format.text == "tex") {
                append_tex_safe(out, r.text);
                out += '\n';
            } else if (r.format.text == "html") {
                raw_anchors(b, out);
            }
            break;
        }
        case ast::BlockKind::BlockQuote:
            out += "\\begin{quote}\n";
            closing_blocks(b.as<ast::BlockQuote>().content, enum_depth, out);
            out += "\\end{quote}\n";
            break;
        case ast::BlockKind::OrderedList: ordered_list(b.as<ast::OrderedList>(), enum_depth, out); break;
        case ast::BlockKind::BulletList: {
            const auto& items = b.as<ast::BulletList>().items;
            // A list environment without an item stops pdflatex: an empty
            // list is nothing.
            if (items.empty()) break;
            out += "\\begin{itemize}\n";
            if (all_tight(items)) out += "\\tightlist\n";
            for (const auto& item : items) latex_list(item, enum_depth, out);
            out += "\\end{itemize}\n";
            break;
        }
        case ast::BlockKind::DefinitionList: definition_list(b.as<ast::DefinitionList>(), enum_depth, out); break;
        case ast::BlockKind::Header: header(b.as<ast::Header>(), out); break;
        case ast::BlockKind::HorizontalRule: out += "\\begin{center}\\rule{0.5\\linewidth}{0.5pt}\\end{center}\n"; break;
        case ast::BlockKind::Table: table_block(b.as<ast::Table>(), out); break;
        case ast::BlockKind::Figure: figure(b.as<ast::Figure>(), enum_depth, out); break;
        case ast::BlockKind::Div: {
            const auto& d = b.as<ast::Div>();
            if (label_target(&d, d.attr.identifier, out)) out += '\n';
            latex_blocks(d.content, enum_depth, out);
            break;
        }
    }
}

void LatexWriter::code_block(const ast::CodeBlock& c, std::string& out) {
    if (label_target(&c, c.attr.identifier, out)) out += "%\n";
    std::string lines;
    const std::string_view code = trailing_trimmed_code(ast::lone_returns_as_line_feeds(c.text, lines));
    const bool shaded = highlight_ && !c.attr.classes.empty();
    std::string_view lang;
    if (shaded) {
        for (const auto& cls : c.attr.classes) {
            if (highlight::is_highlight_language(cls)) {
                lang = highlight::highlight_language_name(cls);
                break;
            }
        }
    }
    if (no_verbatim_ > 0 || in_argument_ > 0) return code_paragraphs(code, shaded, lang, out);
    if (!shaded && plain_verbatim(code)) {
        out += "\\begin{verbatim}\n";
        out += code;
        out += "\n\\end{verbatim}\n";
        return;
    }
    if (!shaded && !verbatim_unsafe(code)) {
        out += "\\begin{verbatim}\n";
        append_tex_safe(out, code);
        out += "\n\\end{verbatim}\n";
        return;
    }
    out += "\\begin{Shaded}\n\\begin{Highlighting}[]\n";
    highlight::HighlightState state;
    for_each_code_line(code, [&](const std::string& line) {
        highlight::HighlightTokens tokens;
        if (!lang.empty()) tokens = highlight::highlight_line(line, lang, state);
        else tokens.push_back({highlight::TokenKind::NormalTok, line});
        out += highlight::latex_tokens(tokens);
        out += '\n';
    });
    out += "\\end{Highlighting}\n\\end{Shaded}\n";
}

void LatexWriter::code_paragraphs(std::string_view code, bool shaded, std::string_view lang, std::string& out) {
    // Each line a paragraph, so that no line depends on where the source's
    // lines end; an empty one holds an empty box, so that it stays.
    // Highlighted code keeps its token macros, which take escaped text.
    out += "{\\ttfamily\\par\n";
    highlight::HighlightState state;
    for_each_code_line(code, [&](const std::string& line) {
        out += "\\noindent ";
        if (line.empty()) {
            out += "\\mbox{}";
        } else if (!shaded) {
            append_code_escaped(out, line);
        } else {
            highlight::HighlightTokens tokens;
            if (!lang.empty()) tokens = highlight::highlight_line(line, lang, state);
            else tokens.push_back({highlight::TokenKind::NormalTok, line});
            for (const auto& t : tokens) {
                const bool white = t.kind == highlight::TokenKind::NormalTok &&
                                   t.text.find_first_not_of(' ') == std::string::npos;
                if (!white) {
                    out += '\\';
                    out += highlight::token_latex_macro(t.kind);
                    out += '{';
                }
                append_code_escaped(out, t.text);
                if (!white) out += '}';
            }
        }
        out += "\\par\n";
    });
    out += "}\n";
}

void LatexWriter::header(const ast::Header& h, std::string& out) {
    const int64_t k = h.level <= 1 ? 0 : h.level - 1;
    if (k >= 5) {
        // Past \subparagraph, a paragraph of its title: its label stands
        // before it.
        label_target(&h, h.attr.identifier, out);
        latex_inline(h.content, out);
        out += '\n';
        return;
    }
    if (in_cell_ > 0) {
        // No sectioning inside a table cell: the title in bold.
        label_target(&h, h.attr.identifier, out);
        ArgumentNotes notes(*this, h.content);
        out += "\\textbf{";
        ++in_argument_;
        latex_inline(h.content, out);
        --in_argument_;
        out += "}";
        notes.finish(out, false);
        out += '\n';
        return;
    }
    const std::string_view command = kSections[k];
    // Words that need no escaping, one space apart, are their own plain
    // text: the title needs no \texorpdfstring and goes straight out.
    bool same = true;
    bool after_space = false;
    for (const ast::Inline& in : h.content) {
        const bool spacing = in.is<ast::Space>() || in.is<ast::SoftBreak>();
        const ast::Str* str = in.get_if<ast::Str>();
        if ((spacing && after_space) || (!spacing && !(str && needs_no_escaping(str->text)))) {
            same = false;
            break;
        }
        after_space = spacing;
    }
    if (same) {
        out += '\\';
        out += command;
        out += '{';
        latex_inline(h.content, out);
        out += '}';
        heading_label(h, out);
        out += '\n';
        if (k >= 3) run_in_end(out);
        return;
    }
    std::string title;
    ArgumentNotes title_notes(*this, h.content);
    ++in_argument_;
    latex_inline(h.content, title);
    out += '\\';
    out += command;
    const bool notes = !in_note_;
    if (has_image_or_note(h.content, notes)) {
        // The short title goes to the page marks: no notes, nested ones too.
        std::string short_title;
        drop_notes_ = true;
        latex_inline(h.content, short_title, true);
        drop_notes_ = false;
        if (!short_title.empty()) {
            out += '[';
            append_option(out, short_title);
            out += ']';
        }
    }
    --in_argument_;
    out += '{';
    constexpr std::string_view bounded = "\\pandocbounded{";
    if (title.find(bounded) != std::string::npos) {
        std::string protected_title;
        protected_title.reserve(title.size() + 64);
        size_t start = 0;
        for (size_t at; (at = title.find(bounded, start)) != std::string::npos; start = at + bounded.size()) {
            protected_title.append(title, start, at - start);
            protected_title += "\\protect";
            protected_title += bounded;
        }
        protected_title.append(title, start);
        title = std::move(protected_title);
    }
    const std::string_view protected_title = title;
    // Any other title is compared with its escaped plain text, markers
    // counting as spaces.
    std::string e;
    {
        std::string plain;
        inlines_to_plain_latex(h.content, plain);
        e = escape_latex(plain);
        same = e.size() == protected_title.size() &&
               std::equal(e.begin(), e.end(), protected_title.begin(), [](char a, char b) {
                   return a == (b == MARK_SPACE || b == MARK_SOFT_BREAK ? ' ' : b);
               });
    }
    if (same) {
        out += protected_title;
    } else {
        out += "\\texorpdfstring{";
        out += protected_title;
        out += "}{";
        out += e;
        out += '}';
    }
    out += '}';
    heading_label(h, out);
    std::string texts;
    title_notes.finish(texts, true);
    // \paragraph and \subparagraph are set at the start of the paragraph
    // after them, their marks too: start it before the texts, so that each
    // text takes its mark's number.
    if (!texts.empty() && k >= 3) out += "\\leavevmode";
    out += '\n';
    out += texts;
    if (texts.empty() && k >= 3) run_in_end(out);
}

void LatexWriter::ordered_list(const ast::OrderedList& l, unsigned enum_depth, std::string& out) {
    if (l.items.empty()) return;  // no environment without an item
    list_opening(l, enum_depth, 0, all_tight(l.items), out);
    const bool own = !counter_labels(l.list_attributes, l.items.size());
    for (size_t i = 0; i < l.items.size(); ++i) {
        latex_list(l.items[i], enum_depth + 1, out, own ? ast::list_item_label(l.list_attributes, i) : std::string());
    }
    out += "\\end{enumerate}\n";
}

void LatexWriter::list_opening(const ast::OrderedList& l, unsigned enum_depth, size_t before, bool tight,
                               std::string& out) {
    const unsigned d = enum_depth + 1;
    const std::string counter = counter_name(d);
    out += "\\begin{enumerate}\n";
    const auto& a = l.list_attributes;
    if (!counter_labels(a, l.items.size())) {
        // Each item writes its label.
        if (tight) out += "\\tightlist\n";
        return;
    }
    if (a.start != 1 || before > 0) {
        // start - 1 + before, saturating at the ends of the range.
        int64_t value;
        if (__builtin_add_overflow(a.start, static_cast<int64_t>(before) - 1, &value)) {
            value = a.start < 0 ? INT64_MIN : INT64_MAX;
        }
        out += "\\setcounter{" + counter + "}{" + std::to_string(value) + "}\n";
    }
    if (a.style != ast::ListNumberStyle::DefaultStyle || a.delim != ast::ListNumberDelim::DefaultDelim) {
        std::string number = "\\";
        number.append(counter_style(a.style)).append("{").append(counter).append("}");
        std::string label;
        switch (a.delim) {
            case ast::ListNumberDelim::OneParen: label = number + ")"; break;
            case ast::ListNumberDelim::TwoParens: label = "(" + number + ")"; break;
            default: label = number + "."; break;
        }
        out += "\\def\\label" + counter + "{" + label + "}\n";
    }
    if (tight) out += "\\tightlist\n";
}

bool tight_definitions(const ast::DefinitionList& l) {
    bool any = false, tight = true;
    for (const auto& item : l.items) {
        for (const auto& d : item.definitions) {
            any = true;
            tight = tight && is_tight_item(d);
        }
    }
    return any && tight;
}

void LatexWriter::definition_list(const ast::DefinitionList& l, unsigned enum_depth, std::string& out) {
    if (l.items.empty()) return;  // no environment without an item
    out += "\\begin{description}\n";
    if (tight_definitions(l)) out += "\\tightlist\n";
    for (const auto& item : l.items) {
        definition_label(item, out);
        const size_t count = item.definitions.size();
        for (size_t i = 0; i < count; ++i) {
            if (i) out += '\n';
            if (i + 1 == count) closing_blocks(item.definitions[i], enum_depth, out);
            else latex_blocks(item.definitions[i], enum_depth, out);
        }
    }
    out += "\\end{description}\n";
}

void LatexWriter::definition_label(const ast::DefinitionItem& item, std::string& out) {
    // A label is one line that cannot break: the lines of a term are
    // labels of their own, the definition beside the last. A line break
    // ending the term ends its last line.
    const std::span<const ast::Inline> term = item.term;
    const size_t end = !term.empty() && term.back().is<ast::LineBreak>() ? term.size() - 1 : term.size();
    auto label = [&](std::span<const ast::Inline> line) {
        // A term is \item's argument, its label a box.
        ArgumentNotes notes(*this, line, true);
        out += "\\item[";
        const size_t start = out.size();
        ++in_argument_;
        latex_inline(line, out);
        --in_argument_;
        brace_option(out, start);
        out += ']';
        // The label waits for the item's text to start: a note's text
        // before it would take the label in.
        std::string texts;
        notes.finish(texts, false);
        if (!texts.empty()) out += "\\leavevmode" + texts;
    };
    size_t from = 0;
    for (size_t i = 0; i < end; ++i) {
        if (!term[i].is<ast::LineBreak>()) continue;
        label(term.subspan(from, i - from));
        out += '\n';
        from = i + 1;
    }
    label(term.subspan(from, end - from));
    const ast::Blocks* first = item.definitions.empty() ? nullptr : &item.definitions.front();
    if (first && !first->empty() && (first->front().is<ast::CodeBlock>() || first->front().is<ast::Header>())) {
        out += " ~ \n";
    } else {
        out += '\n';
    }
    if (first && !first->empty() && (first->front().is<ast::BulletList>() || first->front().is<ast::OrderedList>())) {
        out += "\\hfill\n";
    }
}

void LatexWriter::item_label(const ast::Blocks& item, std::optional<ast::Blocks>& task, std::string_view number,
                             std::string& out) {
    std::string label;
    if (!number.empty()) label.append("[").append(number).append("]");
    if (!item.empty()) {
        const ast::Inlines* content = nullptr;
        if (const auto* p = item.front().get_if<ast::Plain>()) content = &p->content;
        else if (const auto* q = item.front().get_if<ast::Para>()) content = &q->content;
        const ast::Str* box = content && content->size() >= 2 ? (*content)[0].get_if<ast::Str>() : nullptr;
        if (box && (box->text == "\u2610" || box->text == "\u2612") && (*content)[1].is<ast::Space>()) {
            label = box->text == "\u2610" ? "[$\\square$]" : "[$\\boxtimes$]";
            ast::Inlines rest(content->begin() + 2, content->end());
            task.emplace();
            if (item.front().is<ast::Plain>()) task->push_back(ast::Plain{std::move(rest)});
            else task->push_back(ast::Para{std::move(rest)});
            // The other blocks are borrowed from the item.
        }
    }
    const bool header_first = !item.empty() && item.front().is<ast::Header>();
    out += "\\item";
    out += label;
    if (header_first) out += " ~";
    out += '\n';
}

void LatexWriter::latex_list(const ast::Blocks& item, unsigned enum_depth, std::string& out,
                             std::string_view number) {
    std::optional<ast::Blocks> task;  // the item's first block without its ballot box
    item_label(item, task, number, out);
    std::string body;
    if (task) {
        latex_blocks(*task, enum_depth, body);
        // The remaining blocks join as latex_blocks would have joined them.
        std::string rest;
        closing_blocks(std::span<const ast::Block>(item).subspan(1), enum_depth, rest);
        if (!rest.empty()) {
            if (!body.empty()) body += '\n';
            body += rest;
        }
    } else {
        closing_blocks(item, enum_depth, body);
    }
    indent_body_lines(body, true, true, out);
}

}  // namespace detail

std::string write_latex(const ast::Blocks& blocks, ast::WrapMode wrap, bool highlight) {
    detail::LatexWriter writer(highlight, blocks);
    // Each top-level block renders straight into the output, joined as
    // LatexWriter::latex_blocks joins them. A block ends where a line ends and no
    // footnote group is open, so laying out each block alone gives what
    // laying out the whole text gives. Outside Auto mode most blocks need
    // no layout: they hold no soft break and no note, and their spaces are
    // written as spaces, or as markers turned in place. The others are laid
    // out from a copy of their text.
    std::string out;
    out.reserve(ast::estimated_text_size(blocks) + 16);
    ast::prefer_huge_pages(out.data(), out.capacity());
    const bool direct = wrap.kind != ast::WrapMode::Kind::Auto;
    writer.set_direct_spaces(direct);
    std::string marked;
    auto lay_out = [&](size_t from) {
        marked.assign(out, from);
        out.resize(from);
        ast::append_marked_lines(out, marked, wrap, ast::LayoutVariant::GroupDepth);
    };
    // The last block that is not all white space, markers counting as text:
    // the document's trailing white space ends there.
    const ast::Block* last = nullptr;
    size_t last_mark = 0, last_padding = 0;
    bool last_first = false;
    // Whether that block is the final one, whose marked text stands in the
    // output from last_mark, not laid out yet.
    bool last_marked = false;
    bool first = true;
    for (size_t k = 0; k < blocks.size(); ++k) {
        const ast::Block& b = blocks[k];
        // The final block is written with markers: when it ends the text,
        // the trailing white space is trimmed on it as it stands.
        const bool final = k + 1 == blocks.size();
        if (final) writer.set_direct_spaces(false);
        const size_t mark = out.size();
        if (!first) out += '\n';
        const size_t start = out.size();
        const size_t padding = writer.padding_left();
        writer.latex_block(b, 0, out);
        const size_t padding_after = writer.padding_left();
        const bool line_marks = writer.take_line_marks();
        const bool space_marks = writer.take_space_marks();
        detail::strip_trailing_newlines(out, start);
        if (out.size() == start) {
            out.resize(mark);
            continue;
        }
        bool white = detail::all_white(std::string_view(out).substr(start));
        if (white && direct && !final) {
            // A space written as a space may stand where the marker would
            // have made the block more than white space: ask the markers.
            marked.clear();
            writer.set_direct_spaces(false);
            writer.set_padding_left(padding);
            writer.latex_block(b, 0, marked);
            writer.set_direct_spaces(true);
            writer.take_line_marks();
            writer.take_space_marks();
            white = detail::all_white(marked);
        }
        if (!white) {
            last = &b;
            last_mark = mark;
            last_padding = padding;
            last_first = first;
            last_marked = final;
        }
        out += '\n';
        first = false;
        if (final && !white) break;
        if (!direct || line_marks || final) {
            lay_out(mark);
        } else if (space_marks && !detail::space_marks(out.data() + start, out.size() - start)) {
            // A marker the layout must see after all: render again, and lay out.
            out.resize(start);
            writer.set_padding_left(padding);
            writer.latex_block(b, 0, out);
            writer.take_line_marks();
            writer.take_space_marks();
            detail::strip_trailing_newlines(out, start);
            out += '\n';
            lay_out(mark);
        }
        writer.set_padding_left(padding_after);
    }
    if (last_marked) {
        marked.assign(out, last_mark);
        out.resize(last_mark);
        ast::append_marked_lines(out, ast::trailing_trimmed(marked), wrap, ast::LayoutVariant::GroupDepth);
    } else if (last) {
        // The document ends in blocks of white space: its trailing white
        // space is trimmed on marked text, where a space marker is no white
        // space, so the last block before them is written again with markers.
        out.resize(last_mark);
        marked.clear();
        if (!last_first) marked += '\n';
        writer.set_direct_spaces(false);
        writer.set_padding_left(last_padding);
        writer.latex_block(*last, 0, marked);
        ast::append_marked_lines(out, ast::trailing_trimmed(marked), wrap, ast::LayoutVariant::GroupDepth);
    } else {
        ast::trim_trailing_white_space(out);
    }
    out += '\n';
    return out;
}

std::string document_to_latex(const ast::Pandoc& doc) {
    return write_latex(doc.blocks, ast::WrapMode::preserve(), true);
}

}  // namespace quillery::latex
