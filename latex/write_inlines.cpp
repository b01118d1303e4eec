// The LaTeX writer: inlines, escaping, links, images and footnotes.
#include <array>
#include <cstring>
#include <string>

#include "ast/run_writer.hpp"
#include "html/highlight.hpp"
#include "latex/latex.hpp"
#include "latex/writer.hpp"
#include "unicode/unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillery::latex {
namespace detail {
namespace {

// Characters TeX refuses in its input (C0 controls other than tab, line feed
// and carriage return, and DEL), and the layout's markers.
bool is_refused(char32_t c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; }

bool is_ascii_letter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

char32_t next_char(std::string_view text, size_t i) {
    if (i >= text.size()) return 0;
    size_t j = i;
    return unicode::decode_utf8(text, j);
}

// A line of code for \VERB or the Highlighting environment: no line breaks
// (a \VERB argument cannot hold one) and nothing TeX refuses.
std::string code_line(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char ch : text) {
        if (ch == '\n' || ch == '\r') s += ' ';
        else if (!is_refused(static_cast<unsigned char>(ch))) s += ch;
    }
    return s;
}

void append_tokens_verb(std::string& out, const std::string& tokens) {
    // A "|" would end \VERB|...| early.
    for (char ch : tokens) {
        if (ch == '|') out += "\\VerbBar{}";
        else out += ch;
    }
}

}  // namespace

namespace {

// Appending to a string, or through the run writer, alike.
struct StringOut {
    std::string& s;
    void put(char c) { s += c; }
    void put(std::string_view t) { s.append(t); }
};
struct RunOut {
    ast::RunWriter& w;
    void put(char c) { w.put(c); }
    void put(std::string_view t) { w.put(t); }
};

// Writes `c` escaped; `next` (the character after it) matters only for
// "-". Returns whether what was written ends in a control word.
template <class Out>
bool escape_char(char32_t c, char32_t next, bool ligatures, Out& out) {
    switch (c) {
        case '#': case '$': case '%': case '&': case '_': case '{': case '}':
            out.put('\\');
            out.put(static_cast<char>(c));
            return false;
        case '\'': out.put("\\textquotesingle"); return true;
        case '-':
            out.put('-');
            if (next == '-') out.put("\\/");
            return false;
        case '<': out.put("\\textless"); return true;
        case '>': out.put("\\textgreater"); return true;
        case '[': out.put("{[}"); return false;
        case ']': out.put("{]}"); return false;
        case '\\': out.put("\\textbackslash"); return true;
        case '^': out.put("\\^{}"); return false;
        case '|': out.put("\\textbar"); return true;
        case '~': out.put("\\textasciitilde"); return true;
        case '\n': case '\r':
            // A blank line would end the paragraph inside a macro argument.
            out.put(' ');
            return false;
        case 0xA0: out.put('~'); return false;
        case 0xAD: out.put("\\-"); return false;
        case 0x200B: out.put("\\hspace{0pt}"); return false;
        case 0x202F: out.put("\\,"); return false;
        default: break;
    }
    if (ligatures) {
        switch (c) {
            case 0x2013: out.put("--"); return false;
            case 0x2014: out.put("---"); return false;
            case 0x2018: out.put('`'); return false;
            case 0x2019: out.put('\''); return false;
            case 0x201C: out.put("``"); return false;
            case 0x201D: out.put("''"); return false;
            case 0x2026: out.put("\\ldots"); return true;
            default: break;
        }
    }
    if (is_refused(c)) return false;
    std::string encoded;
    unicode::append_utf8(encoded, c);
    out.put(std::string_view(encoded));
    return false;
}

}  // namespace



namespace {
// Bytes copied as they are by the escaping: ASCII that is neither special to
// TeX nor refused, and every byte of a multi-byte character except the lead
// bytes of the few characters the escape table names (U+00A0, U+00AD and
// those from U+2013).
constexpr std::array<bool, 256> make_plain_bytes() {
    std::array<bool, 256> t{};
    for (int b = 0x20; b < 0x7F; ++b) t[b] = true;
    for (char c : std::string_view("#$%&_{}'-<>[]\\^|~")) t[static_cast<unsigned char>(c)] = false;
    for (int b = 0x80; b < 0x100; ++b) t[b] = true;
    t[0xC2] = t[0xE2] = false;
    return t;
}
constexpr auto kPlainBytes = make_plain_bytes();
// The same inside \\texttt, where a space and a backquote are written
// differently too.
constexpr std::array<bool, 256> make_code_plain_bytes() {
    std::array<bool, 256> t = make_plain_bytes();
    t[' '] = t['`'] = false;
    return t;
}
constexpr auto kCodePlainBytes = make_code_plain_bytes();
// The bytes of a word the inline writer stores whole: the plain bytes but
// the space, so that such a word ends in a byte above 0x20.
constexpr std::array<bool, 256> make_word_bytes() {
    std::array<bool, 256> t = make_plain_bytes();
    t[' '] = false;
    return t;
}
constexpr auto kWordBytes = make_word_bytes();

#if defined(__SSE2__)
// The bytes of `x` that kPlainBytes does not pass, as movemask bits, found
// by ranges: with y = x | 0x20, "#$%&'" is y in [0x23, 0x27], "[\\]^_"
// and "{|}~" and DEL are y above 0x7A (signed), "-" is y == 0x2D, "<>" is
// (y | 2) == 0x3E, the lead bytes 0xC2 and 0xE2 are y == 0xE2; the other
// bytes these tests catch are control characters, caught anyway. With
// `Space` the space is caught too (kWordBytes).
template <bool Space = false>
inline unsigned special_bits(__m128i x) {
    const __m128i y = _mm_or_si128(x, _mm_set1_epi8(0x20));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(Space ? 0x20 : 0x1F)), x);
    const __m128i from_hash = _mm_sub_epi8(y, _mm_set1_epi8(0x23));
    const __m128i hash_to_quote = _mm_cmpeq_epi8(_mm_min_epu8(from_hash, _mm_set1_epi8(4)), from_hash);
    const __m128i brackets_braces = _mm_cmpgt_epi8(y, _mm_set1_epi8(0x7A));
    const __m128i dash = _mm_cmpeq_epi8(y, _mm_set1_epi8(0x2D));
    const __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(y, _mm_set1_epi8(2)), _mm_set1_epi8(0x3E));
    const __m128i leads = _mm_cmpeq_epi8(y, _mm_set1_epi8(static_cast<char>(0xE2)));
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(control, hash_to_quote), _mm_or_si128(brackets_braces, dash)),
                                     _mm_or_si128(angles, leads));
    return static_cast<unsigned>(_mm_movemask_epi8(any));
}

// The bytes of `x` that are ASCII letters or bytes of multi-byte characters
// other than the lead bytes special_bits catches: most words are nothing
// else, in any script, and this test is shorter than special_bits.
inline unsigned letter_bits(__m128i x) {
    const __m128i y = _mm_or_si128(x, _mm_set1_epi8(0x20));
    const __m128i l = _mm_sub_epi8(y, _mm_set1_epi8('a'));
    const __m128i letters = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8('z' - 'a')), l);
    const __m128i high = _mm_andnot_si128(_mm_cmpeq_epi8(y, _mm_set1_epi8(static_cast<char>(0xE2))),
                                          _mm_cmplt_epi8(x, _mm_setzero_si128()));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letters, high)));
}
#endif

// The end of the run of bytes from `i` that append_escaped copies as they
// are (with `Space`, the run of kWordBytes): sixteen bytes at a time, the
// last few in one overlapping read.
template <bool Space = false>
size_t plain_run_end(std::string_view text, size_t i) {
    const size_t n = text.size();
#if defined(__SSE2__)
    if (n >= 16) {
        for (; i + 16 <= n; i += 16) {
            const unsigned bits =
                special_bits<Space>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)));
            if (bits) return i + static_cast<size_t>(__builtin_ctz(bits));
        }
        if (i == n) return n;
        const unsigned bits =
            special_bits<Space>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + n - 16))) >> (i - (n - 16));
        return bits ? i + static_cast<size_t>(__builtin_ctz(bits)) : n;
    }
#endif
    const auto& plain = Space ? kWordBytes : kPlainBytes;
    while (i < n && plain[static_cast<unsigned char>(text[i])]) ++i;
    return i;
}

// A word appended through the run writer when it needs no escaping and
// holds no space (false, and nothing written, when it does).
[[gnu::always_inline]] inline bool put_plain_word(const ast::CompactString& text, size_t n, ast::RunWriter& w) {
#if defined(__SSE2__)
    if (n <= 16 && ast::sixteen_readable(text)) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
        const unsigned low = (1u << n) - 1;
        if (__builtin_expect((letter_bits(chunk) & low) != low, 0) && (special_bits<true>(chunk) & low)) return false;
        w.put16(chunk, n);
        return true;
    }
#endif
    if (plain_run_end<true>(text, 0) != n) return false;
    w.put(std::string_view(text.data(), n));
    return true;
}
}  // namespace

bool needs_no_escaping(std::string_view text) { return plain_run_end(text, 0) == text.size(); }

namespace {
// The character at text[i], i advanced past it; most are ASCII.
char32_t take_char(std::string_view text, size_t& i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    return unicode::decode_utf8(text, i);
}

template <class Out>
void escape_to(Out& out, std::string_view text) {
    bool control_word = false;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (!control_word) {
            const size_t run = i;
            i = plain_run_end(text, i);
            if (i != run) out.put(text.substr(run, i - run));
            if (i >= n) break;
        }
        const char32_t c = take_char(text, i);
        if (control_word) {
            if (is_ascii_letter(c) || (c >= 0xAA && unicode::is_alphabetic(c))) out.put(' ');
            else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') out.put("{}");
        }
        control_word = escape_char(c, c == '-' ? next_char(text, i) : 0, true, out);
    }
    if (control_word) out.put("{}");
}

// Inline code as \texttt: a space and a backquote are written as TeX
// would not collapse or curl them, and no ligature forms.
template <class Out>
void texttt_to(Out& out, std::string_view text) {
    out.put("\\texttt{");
    size_t i = 0;
    while (i < text.size()) {
        // Runs that need no escaping are copied as they are.
        const size_t run = i;
        while (i < text.size() && kCodePlainBytes[static_cast<unsigned char>(text[i])]) ++i;
        if (i != run) out.put(text.substr(run, i - run));
        if (i >= text.size()) break;
        const char32_t ch = take_char(text, i);
        if (ch == ' ') out.put("\\ ");
        else if (ch == '`') out.put("\\textasciigrave{}");
        else if (escape_char(ch, ch == '-' ? next_char(text, i) : 0, false, out)) out.put("{}");
    }
    out.put('}');
}
}  // namespace

void append_escaped(std::string& out, std::string_view text) {
    StringOut o{out};
    escape_to(o, text);
}

std::string escape_latex_url(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        switch (ch) {
            // A backslash would start a control sequence inside \href.
            case ' ': case '"': case '<': case '>': case '^': case '`': case '|': case '\\':
                out += "\\%";
                out += hex[b >> 4];
                out += hex[b & 15];
                break;
            case '#': case '%': case '{': case '}':
                out += '\\';
                out += ch;
                break;
            default:
                if (!is_refused(b)) out += ch;
        }
    }
    return out;
}

namespace {
// Eight bytes at a time: whether any byte is one TeX refuses (below 0x20
// but tab, line feed and carriage return, or 0x7F). Exact, so a false
// answer lets the whole text through as it is.
bool any_refused(std::string_view text) {
    constexpr uint64_t ones = ~uint64_t{0} / 255, low7 = ones * 0x7F, high = ones * 0x80;
    auto equal = [](uint64_t x, unsigned char c) {
        const uint64_t y = x ^ (ones * c);
        return ~(((y & low7) + low7) | y | low7);
    };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(0x1F), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r'), del = _mm_set1_epi8(0x7F);
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, top), x);
        const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, tab), _mm_cmpeq_epi8(x, lf)),
                                             _mm_cmpeq_epi8(x, cr));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(allowed, control), _mm_cmpeq_epi8(x, del)))) return true;
    }
#endif
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t x;
        std::memcpy(&x, text.data() + i, 8);
        const uint64_t below_20 = ~(((x & low7) + ones * 0x60) | x) & high;
        const uint64_t allowed = equal(x, '\t') | equal(x, '\n') | equal(x, '\r');
        if ((below_20 & ~allowed) | equal(x, 0x7F)) return true;
    }
    for (; i < text.size(); ++i) {
        if (is_refused(static_cast<unsigned char>(text[i]))) return true;
    }
    return false;
}
}  // namespace

void append_tex_safe(std::string& out, std::string_view text) {
    if (!any_refused(text)) {
        out += text;
        return;
    }
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (!is_refused(b)) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

bool has_image_or_note(const ast::Inline& in, bool notes) {
    if (in.is<ast::Image>()) return true;
    if (in.is<ast::Note>()) return notes;
    if (in.is<ast::Str>() || in.is<ast::Space>() || in.is<ast::SoftBreak>() || in.is<ast::LineBreak>() ||
        in.is<ast::Code>() || in.is<ast::Math>() || in.is<ast::RawInline>())
        return false;
    std::vector<const ast::Inline*> stack{&in};
    while (!stack.empty()) {
        const ast::Inline* x = stack.back();
        stack.pop_back();
        if (x != &in && (x->is<ast::Image>() || (notes && x->is<ast::Note>()))) return true;
        if (x->is<ast::Code>() || x->is<ast::Math>() || x->is<ast::RawInline>() || x->is<ast::Image>() ||
            x->is<ast::Note>())
            continue;
        x->visit([&](const auto& v) {
            if constexpr (requires { v.content; }) {
                if constexpr (std::is_same_v<std::decay_t<decltype(v.content)>, ast::Inlines>) {
                    for (const auto& c : v.content) stack.push_back(&c);
                }
            }
        });
    }
    return false;
}

void LatexWriter::inlines(std::span<const ast::Inline> list, std::string& out, bool skip_images_notes) {
    Level level(depth_);
    if (too_deep()) {
        flat({}, list, out);
        return;
    }
    // Words, spaces and the commonest wrappers go through the run writer;
    // the string is whole again around any other piece.
    ast::RunWriter w(out);
    inline_run(list, out, w, skip_images_notes);
    w.finish();
}

void LatexWriter::inline_run(std::span<const ast::Inline> list, std::string& out, ast::RunWriter& w,
                             bool skip_images_notes) {
    bool written = false, after_space = false;
    const char word_space = word_space_;  // notes change it only inside themselves
    // Content inside a command's braces, one level deeper.
    auto wrapped = [&](std::string_view open, std::span<const ast::Inline> content, std::string_view close) {
        w.put(open);
        Level level(depth_);
        if (too_deep()) {
            w.finish();
            flat({}, content, out);
            w.resume();
        } else {
            inline_run(content, out, w, false);
        }
        w.put(close);
    };
    for (auto it = list.begin(); it != list.end(); ++it) {
        const ast::Inline& in = *it;
        const ast::InlineKind kind = in.kind();
        // The two commonest pieces first: a word and the space after it.
        if (kind == ast::InlineKind::Str) {
            const auto& text = in.as<ast::Str>().text;
            const size_t n = text.size();
            if (n == 0) continue;
            if (put_plain_word(text, n, w)) {
                written = true;
                after_space = false;
                // The space after the word, most often next, at once.
                if (it + 1 != list.end() && it[1].kind() == ast::InlineKind::Space) {
                    w.put_in_slack(word_space);
                    after_space = true;
                    ++it;
                }
                continue;
            }
            const size_t before = w.written();
            RunOut o{w};
            escape_to(o, text);
            if (w.written() != before) {
                written = true;
                after_space = false;
            }
            continue;
        }
        const bool spacing = kind == ast::InlineKind::Space || kind == ast::InlineKind::SoftBreak;
        if (spacing) {
            if (after_space) continue;
            if (kind == ast::InlineKind::Space) {
                const size_t at = w.written();
                w.put(space_after(at ? static_cast<unsigned char>(out.data()[at - 1]) : '\n'));
            } else {
                w.put(MARK_SOFT_BREAK);
                line_marks_ = true;
            }
            written = after_space = true;
            continue;
        }
        if (skip_images_notes && (kind == ast::InlineKind::Image || kind == ast::InlineKind::Note)) continue;
        if (kind == ast::InlineKind::LineBreak) {
            w.put(written ? std::string_view("\\\\\n") : std::string_view("\\hfill\\break\n"));
            written = true;
            after_space = false;
            continue;
        }
        const size_t before = w.written();
        switch (kind) {
            case ast::InlineKind::Emph: wrapped("\\emph{", in.as<ast::Emph>().content, "}"); break;
            case ast::InlineKind::Underline: wrapped("\\ul{", in.as<ast::Underline>().content, "}"); break;
            case ast::InlineKind::Strong: wrapped("\\textbf{", in.as<ast::Strong>().content, "}"); break;
            case ast::InlineKind::Strikeout: wrapped("\\st{", in.as<ast::Strikeout>().content, "}"); break;
            case ast::InlineKind::Superscript:
                wrapped("\\textsuperscript{", in.as<ast::Superscript>().content, "}");
                break;
            case ast::InlineKind::Subscript: wrapped("\\textsubscript{", in.as<ast::Subscript>().content, "}"); break;
            case ast::InlineKind::SmallCaps: wrapped("\\textsc{", in.as<ast::SmallCaps>().content, "}"); break;
            case ast::InlineKind::Quoted: {
                const auto& q = in.as<ast::Quoted>();
                const bool single = q.quote_type == ast::QuoteType::SingleQuote;
                wrapped(single ? "`" : "``", q.content, single ? "'" : "''");
                break;
            }
            case ast::InlineKind::Cite: wrapped("", in.as<ast::Cite>().content, ""); break;
            case ast::InlineKind::Code: {
                const auto& c = in.as<ast::Code>();
                if (!highlight_ || c.attr->classes.empty()) {
                    RunOut o{w};
                    texttt_to(o, c.text);
                    break;
                }
                w.finish();
                code_inline(c, out);
                w.resume();
                break;
            }
            default:
                w.finish();
                inline_piece(in, out);
                w.resume();
                break;
        }
        if (w.written() == before) continue;
        written = true;
        after_space = false;
    }
}

void LatexWriter::inline_piece(const ast::Inline& in, std::string& out) {
    switch (in.kind()) {
        case ast::InlineKind::Math: {
            const auto& m = in.as<ast::Math>();
            const bool display = m.math_type == ast::MathType::DisplayMath;
            out += display ? "\\[" : "\\(";
            append_tex_safe(out, m.text);
            out += display ? "\\]" : "\\)";
            break;
        }
        case ast::InlineKind::RawInline: {
            const auto& r = in.as<ast::RawInline>();
            if (r.format.text == "latex" || r.format.text == "tex") append_tex_safe(out, r.text);
            break;
        }
        case ast::InlineKind::Link: link(in.as<ast::Link>(), out); break;
        case ast::InlineKind::Image: image(in.as<ast::Image>(), out); break;
        case ast::InlineKind::Note: note(in.as<ast::Note>(), out); break;
        case ast::InlineKind::Span: {
            const auto& s = in.as<ast::Span>();
            if (!s.attr.identifier.empty()) {
                out += "\\protect\\phantomsection\\label{";
                out += latex_label_id(s.attr.identifier);
                out += '}';
            }
            out += '{';
            inlines(s.content, out);
            out += '}';
            break;
        }
        default: break;  // the other kinds are written by inline_run
    }
}

void LatexWriter::code_inline(const ast::Code& c, std::string& out) {
    const std::string* lang = nullptr;
    for (const auto& cls : c.attr->classes) {
        if (html::is_highlight_language(cls)) {
            lang = &cls;
            break;
        }
    }
    const std::string line = code_line(c.text);
    html::HighlightTokens tokens;
    if (lang) {
        html::HighlightState state;
        tokens = html::highlight_line(line, html::highlight_language_name(*lang), state);
    } else {
        tokens.push_back({html::TokenKind::NormalTok, line});
    }
    out += "\\VERB|";
    append_tokens_verb(out, html::latex_tokens(tokens));
    out += '|';
}

void LatexWriter::link(const ast::Link& l, std::string& out) {
    if (!l.attr.identifier.empty()) {
        out += "\\protect\\phantomsection\\label{";
        out += latex_label_id(l.attr.identifier);
        out += '}';
    }
    const std::string url = escape_latex_url(l.target.url);
    const ast::Str* only = l.content.size() == 1 ? l.content[0].get_if<ast::Str>() : nullptr;
    if (only && only->text == l.target.url) {
        out += "\\url{" + url + "}";
    } else if (only && l.target.url.size() == 7 + only->text.size() && l.target.url.starts_with("mailto:") &&
               std::string_view(l.target.url).substr(7) == only->text) {
        out += "\\href{" + url + "}{\\nolinkurl{" + escape_latex_url(only->text) + "}}";
    } else {
        out += "\\href{" + url + "}{";
        inlines(l.content, out);
        out += '}';
    }
}

void LatexWriter::image(const ast::Image& img, std::string& out) {
    std::string alt;
    inlines(img.content, alt);
    for (char& ch : alt) {
        if (ch == MARK_SPACE || ch == MARK_SOFT_BREAK) ch = ' ';
    }
    out += "\\pandocbounded{\\includegraphics[keepaspectratio";
    if (!alt.empty()) out += ",alt={" + alt + "}";
    out += "]{" + escape_latex_url(img.target.url) + "}}";
}

void LatexWriter::note(const ast::Note& n, std::string& out) {
    if (in_note_) {
        // A note inside a note: only its mark.
        out += "\\footnotemark{}";
        return;
    }
    out += "\\footnote{";
    out += MARK_GROUP_OPEN;
    line_marks_ = true;
    std::string body;
    in_note_ = true;
    const bool direct = word_space_ == ' ';
    set_direct_spaces(false);
    blocks(n.content, 0, body);
    set_direct_spaces(direct);
    in_note_ = false;
    const std::string_view t = ast::trim_white_space(body);
    indent_body_lines(t, false, false, out);
    if (ends_with_verbatim(t) || t.ends_with("\\\\") || t.ends_with("\\hfill\\break")) out += '\n';
    out += MARK_GROUP_CLOSE;
    out += '}';
}

}  // namespace detail

std::string escape_latex(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    detail::append_escaped(out, text);
    return out;
}

std::string latex_label_id(std::string_view identifier) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(identifier.size());
    size_t i = 0;
    while (i < identifier.size()) {
        const char ch = identifier[i];
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
            ch == '.' || ch == ':' || ch == '_') {
            out += ch;
            ++i;
            continue;
        }
        char32_t c = unicode::decode_utf8(identifier, i);
        out += "ux";
        char digits[8];
        int n = 0;
        do {
            digits[n++] = hex[c & 15];
            c >>= 4;
        } while (c);
        while (n) out += digits[--n];
    }
    return out;
}

}  // namespace quillery::latex
