// Inline content written as Markdown source.
#include <cstring>

#include "ast/run_writer.hpp"
#include "markdown/write/write_internal.hpp"

namespace quillery::markdown::mdw {
namespace {

using namespace ast;

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The longest run of backticks in a text.
size_t longest_backtick_run(std::string_view t) {
    size_t best = 0, run = 0;
    for (char c : t) {
        run = c == '`' ? run + 1 : 0;
        if (run > best) best = run;
    }
    return best;
}

void code_span(std::string& out, std::string_view text) {
    // No code span holds nothing; the `markdown` reader trims this one's space.
    if (text.empty()) {
        out.append("` `");
        return;
    }
    if (!std::memchr(text.data(), '`', text.size())) {
        // Most code: one backtick each side, a space inside them only
        // when the text starts and ends with one (and is not all spaces).
        const bool pad = text.front() == ' ' && text.back() == ' ' && text.find_first_not_of(' ') != std::string_view::npos;
        out.append(pad ? "` " : "`");
        append_verbatim(out, text);
        out.append(pad ? " `" : "`");
        return;
    }
    std::string fence(longest_backtick_run(text) + 1, '`');
    bool only_spaces = text.find_first_not_of(' ') == std::string_view::npos;
    bool pad = !text.empty() && !only_spaces &&
               (text.find('`') != std::string_view::npos || (text.front() == ' ' && text.back() == ' '));
    out.append(fence);
    if (pad) out.push_back(' ');
    append_verbatim(out, text);
    if (pad) out.push_back(' ');
    out.append(fence);
}

void raw_span(std::string& out, const RawInline& r) {
    std::string_view text = r.text;
    std::string fence(longest_backtick_run(text) + 1, '`');
    bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
    out.append(fence);
    if (pad) out.push_back(' ');
    append_verbatim(out, text);
    if (pad) out.push_back(' ');
    out.append(fence);
    out.append("{=");
    append_verbatim(out, r.format.text);
    out.push_back('}');
}

// A quoted title: double quotes get a backslash.
bool is_ascii_punct(char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// A quoted title: double quotes get a backslash, and so do a backslash that
// would escape what follows and an "&" that would start a reference.
void append_title(std::string& out, std::string_view title) {
    if (title.empty()) return;
    out.append(" \"");
    for (size_t i = 0; i < title.size(); ++i) {
        char c = title[i];
        if (c == '"' || (c == '\\' && (i + 1 == title.size() || is_ascii_punct(title[i + 1]))) ||
            (c == '&' && char_ref_follows(title, i + 1)))
            out.push_back('\\');
        if (c == '\0') out.append("\xEF\xBF\xBD");
        else out.push_back(c);
    }
    out.push_back('"');
}

// The text reads back from "<text>" as a link to itself: an absolute URI
// without spaces or angle brackets.
bool is_uri_autolink(std::string_view t) {
    size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon < 2 || colon > 32) return false;
    auto alpha = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    if (!alpha(t[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = t[i];
        if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-')) return false;
    }
    for (size_t i = colon + 1; i < t.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') return false;
    }
    return true;
}

// The text reads back from "<text>" as an e-mail link.
bool is_email_autolink(std::string_view t) {
    size_t at = t.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    auto alnum = [](char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9'); };
    for (size_t i = 0; i < at; ++i) {
        char c = t[i];
        if (!(alnum(c) || std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos)) return false;
    }
    std::string_view domain = t.substr(at + 1);
    size_t start = 0;
    while (true) {
        size_t dot = domain.find('.', start);
        std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!(alnum(c) || c == '-')) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// TeX that "$...$" reads back whole: no dollar inside, no white space at
// either end, no backslash escaping the closing dollar.
bool dollar_math_safe(std::string_view tex) {
    if (tex.empty() || tex.find('$') != std::string_view::npos) return false;
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    if (ws(tex.front()) || ws(tex.back())) return false;
    size_t run = 0;
    while (run < tex.size() && tex[tex.size() - 1 - run] == '\\') ++run;
    return run % 2 == 0;
}

bool ascii_letter(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
bool ascii_alnum(unsigned char c) { return ascii_letter(c) || static_cast<unsigned char>(c - '0') < 10; }

// A special byte inside a word (not its first byte) that the escaping
// leaves as it stands after the bytes before it in the word, which were
// themselves written as they stand: whatever preceded the word, that
// place is no line start, and the decision rests on the neighbours alone.
bool stands_inside_word(const unsigned char* p, size_t i, size_t n) {
    const unsigned char prev = p[i - 1];
    const unsigned char next = i + 1 < n ? p[i + 1] : 0;
    switch (p[i]) {
        // Not after digits (a list marker), nor after "www" (an autolink),
        // nor before a dot or a character led by 0xE2 (an ellipsis).
        case '.': return ascii_letter(prev) && prev != 'w' && next != '.' && next != 0xE2;
        // Not before a hyphen or a dash.
        case '-': return next != '-' && next != 0xE2;
        // Not after "http", "https" or "ftp".
        case ':': return ascii_letter(prev) && prev != 'p' && prev != 's';
        case ')': return ascii_letter(prev);
        case '_': return ascii_alnum(prev) && i + 1 < n && ascii_alnum(next);
        case '#': return prev != ' ';
        case '=':
        case '+': return true;
        default: return false;
    }
}

#if defined(__SSE2__)
// Bit i set where byte i of `x` is an ASCII letter or digit or a byte of a
// non-ASCII character (but 0xE2 when `e2` is set): bytes no flavour escapes
// anywhere (but that one in the `markdown` flavour).
[[gnu::always_inline]] inline unsigned plain_word_bytes(__m128i x, bool e2) {
    __m128i high = _mm_cmplt_epi8(x, _mm_setzero_si128());
    if (e2) high = _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xE2))), high);
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
    const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i letters = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(25)), l);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(high, _mm_or_si128(digits, letters))));
}
#endif

// Appends a word written as it stands wherever it is placed (no special
// byte, or special bytes only where stands_inside_word leaves them); false,
// with nothing written, for any other word.
[[gnu::always_inline]] inline bool put_standing_word(ast::RunWriter& w, const CompactString& text,
                                                     const ByteSet& special, bool pandoc) {
    const size_t n = text.size();
#if defined(__SSE2__)
    if (n <= 16 && ast::sixteen_readable(text)) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
        const unsigned low = (1u << n) - 1;
        if ((plain_word_bytes(chunk, pandoc) & low) == low) {
            w.put16(chunk, n);
            return true;
        }
    }
#endif
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < n; ++i) {
        if (special[p[i]] && (i == 0 || !stands_inside_word(p, i, n))) return false;
    }
    w.put(std::string_view(text.data(), n));
    return true;
}

struct InlineWriter {
    Settings& s;
    std::string& out;
    // Where this text starts in `out`: what comes before is no part of its
    // escaping context.
    const size_t base;
    // The output ends with white space written for a Space or SoftBreak.
    bool ws_tail_ = false;

    bool nothing_written() const { return out.size() == base; }
    std::string_view written() const { return std::string_view(out).substr(base); }
    // The last byte written, or NUL when nothing was.
    char last() const { return out.size() > base ? out.back() : '\0'; }

    // Content rendered in place, as a text of its own.
    void nested(const Inlines& xs) {
        const bool saved = s.nested_inline;
        s.nested_inline = true;
        write_md_inlines_into(s, out, xs);
        s.nested_inline = saved;
    }
    std::string nested_string(const Inlines& xs) { return write_md_inlines_nested(s, xs); }

    // Content written with the alternate-emphasis flag cleared around it.
    void nested_plain(const Inlines& xs) {
        s.alt_emph = false;
        nested(xs);
        s.alt_emph = false;
    }

    void raw_element(std::string_view tag, std::string_view attrs, const Inlines& content) {
        out.append("<").append(tag).append(attrs).append(">");
        nested(content);
        out.append("</").append(tag).append(">");
    }

    // Takes back what was written from `from` on (content rendered in place
    // that a rare form rewrites).
    std::string take_from(size_t from) {
        std::string t(out, from);
        out.resize(from);
        return t;
    }

    // Delimiters around content rendered in place, hugging its text (see
    // delimited): the opening one is written first and stays when the
    // content has no white space at either end, as it most often has not.
    void delimited_in_place(std::string_view delim, const Inlines& xs) {
        const size_t open = out.size();
        out.append(delim);
        const size_t from = out.size();
        nested(xs);
        const size_t end = out.size();
        if (end > from && !trimmable(out[from]) && !trimmable(out[end - 1])) {
            out.append(delim);
            ws_tail_ = false;
            return;
        }
        std::string content(out, from);
        out.resize(open);
        delimited(delim, content);
    }

    // Delimiters around rendered content, hugging its text: white space at
    // either end goes outside (a delimiter next to white space neither
    // opens nor closes), and content without text gets no delimiters.
    void delimited(std::string_view delim, std::string_view content) {
        size_t b = 0, e = content.size();
        while (b < e && trimmable(content[b])) ++b;
        while (e > b && trimmable(content[e - 1])) --e;
        // A backslash line break keeps its backslash with its line feed.
        if (e < content.size() && content[e] == '\n') {
            size_t run = 0;
            while (e - run > b && content[e - run - 1] == '\\') ++run;
            if (run % 2 == 1) --e;
        }
        while (e > b && trimmable(content[e - 1])) --e;
        white_space(content.substr(0, b));
        if (b == e) return;
        out.append(delim).append(content.substr(b, e - b)).append(delim);
        ws_tail_ = false;
        white_space(content.substr(e));
    }

    static bool trimmable(char c) { return c == ' ' || c == '\n' || c == kBreak; }

    // White space between inlines, joined with white space written just
    // before: two spaces before a line feed would make a hard break, two
    // line feeds a new paragraph.
    void white_space(std::string_view ws) {
        if (!ws.empty()) white_space(ws.find('\n') != std::string_view::npos);
    }

    void white_space(bool lf) {
        // Leading white space of a paragraph is dropped here, before the
        // text after it is escaped as standing at the line start.
        if (nothing_written() && !s.nested_inline) return;
        if (ws_tail_) {
            if (lf && !nothing_written() && out.back() != '\n' && out.back() != kBreak) {
                while (!nothing_written() && out.back() == ' ') out.pop_back();
                out.push_back('\n');
            }
            return;
        }
        if (s.wrap_width) out.push_back(kBreak);
        else out.push_back(lf ? '\n' : ' ');
        ws_tail_ = true;
    }

    void strikeout_gfm(const Inlines& xs) {
        const size_t from = out.size();
        nested(xs);
        const std::string content = take_from(from);
        size_t b = 0, e = content.size();
        while (b < e && trimmable(content[b])) ++b;
        while (e > b && trimmable(content[e - 1])) --e;
        std::string_view lead(content.data(), b), trimmed(content.data() + b, e - b),
            trail(content.data() + e, content.size() - e);
        if (trimmed.empty() || trimmed.front() == '~' || trimmed.back() == '~') {
            out.append(content);
        } else if (lead.empty() && ends_with(written(), "~~")) {
            out.resize(out.size() - 2);
            out.append(trimmed).append("~~").append(trail);
        } else {
            out.append(lead).append("~~").append(trimmed).append("~~").append(trail);
        }
    }

    void script_pandoc(const Inlines& xs, char delim) {
        out.push_back(delim);
        const size_t from = out.size();
        nested_plain(xs);
        bool spaces = false;
        for (size_t i = from; i < out.size() && !spaces; ++i) spaces = out[i] == ' ' || out[i] == kBreak;
        if (spaces) {
            const std::string content = take_from(from);
            for (char c : content) {
                if (c == ' ' || c == kBreak) out.append("\\ ");
                else out.push_back(c);
            }
        }
        out.push_back(delim);
    }

    std::string citation_item(const Citation& c) {
        std::string t;
        if (!c.citation_prefix.empty()) {
            t.append(nested_string(c.citation_prefix));
            t.push_back(' ');
        }
        if (c.citation_mode == CitationMode::SuppressAuthor) t.push_back('-');
        t.push_back('@');
        append_verbatim(t, c.citation_id);
        if (!c.citation_suffix.empty()) {
            t.push_back(' ');
            t.append(nested_string(c.citation_suffix));
        }
        return t;
    }

    void cite(const Cite& c) {
        if (!s.pandoc()) {
            nested(c.content);
            return;
        }
        if (c.citations.empty()) return;
        const Citation& first = c.citations.front();
        std::vector<std::string> parts;
        if (first.citation_mode == CitationMode::AuthorInText) {
            out.push_back('@');
            append_verbatim(out, first.citation_id);
            if (!first.citation_suffix.empty()) parts.push_back(nested_string(first.citation_suffix));
            for (size_t i = 1; i < c.citations.size(); ++i) parts.push_back(citation_item(c.citations[i]));
            if (parts.empty()) return;
            out.append(" [");
        } else {
            for (const Citation& ci : c.citations) parts.push_back(citation_item(ci));
            out.push_back('[');
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i) out.append("; ");
            out.append(parts[i]);
        }
        out.push_back(']');
    }

    void math(const Math& m, bool digit_follows) {
        bool display = m.math_type == MathType::DisplayMath;
        const std::string_view tex = m.text;
        switch (s.flavour) {
            case MarkdownWriterFlavour::CommonMark: {
                if (auto converted = math_inlines(tex)) {
                    nested(*converted);
                } else {
                    std::string dollars = display ? "$$" : "$";
                    Inlines fallback{Str{dollars + std::string(tex) + dollars}};
                    nested(fallback);
                }
                return;
            }
            case MarkdownWriterFlavour::Gfm:
                // Dollar forms, which GitHub renders and the GFM reader
                // reads; "$`x`$" where single dollars cannot hold the TeX
                // (or a digit after the closing one would keep it open).
                if (tex.empty()) return;
                if (display && tex.find("$$") == std::string_view::npos && tex.back() != '$' && tex.front() != '$') {
                    out.append("$$");
                    append_verbatim(out, tex);
                    out.append("$$");
                } else if (!display && dollar_math_safe(tex) && !digit_follows) {
                    out.push_back('$');
                    append_verbatim(out, tex);
                    out.push_back('$');
                } else {
                    out.push_back('$');
                    code_span(out, tex);
                    out.push_back('$');
                }
                return;
            default:
                out.append(display ? "$$" : "$");
                append_verbatim(out, tex);
                out.append(display ? "$$" : "$");
                return;
        }
    }

    void link(const Link& l) {
        if (l.content.size() == 1 && l.target.title.empty()) {
            if (auto* str = l.content[0].get_if<Str>()) {
                std::string_view u = l.target.url;
                if ((u == str->text && is_uri_autolink(u)) ||
                    (u.substr(0, 7) == "mailto:" && u.substr(7) == str->text && is_email_autolink(str->text))) {
                    out.push_back('<');
                    append_verbatim(out, str->text);
                    out.push_back('>');
                    return;
                }
            }
        }
        auto attrs = write_md_attributes(l.attr);
        if (s.pandoc() || !attrs) {
            out.push_back('[');
            nested(l.content);
            out.append("](");
            link_destination(out, l.target.url);
            append_title(out, l.target.title);
            out.push_back(')');
            if (s.pandoc() && attrs) out.append(*attrs);
            return;
        }
        // Raw HTML we build ourselves: URL and title are escaped.
        std::string a = " href=\"";
        escape_html_text(a, l.target.url);
        a.push_back('"');
        if (!l.target.title.empty()) {
            a.append(" title=\"");
            escape_html_text(a, l.target.title);
            a.push_back('"');
        }
        write_html_attributes(a, l.attr);
        raw_element("a", a, l.content);
    }

    void image(const Image& im) {
        out.append("![");
        nested(im.content);
        out.append("](");
        link_destination(out, im.target.url);
        append_title(out, im.target.title);
        out.push_back(')');
    }

    void note(const Note& n) {
        ++s.note_counter;
        // Notes inside notes are collected too and written after the others.
        s.collected_notes.push_back(n.content);
        out.append(s.commonmark() ? "[" : "[^").append(std::to_string(s.note_counter)).append("]");
    }

    void span(const Span& sp) {
        if (s.pandoc()) {
            auto attrs = write_md_attributes(sp.attr, AttrPlace::SpanText);
            if (!attrs) {
                nested(sp.content);
            } else if (span_attributes_fit(sp.attr)) {
                out.push_back('[');
                nested_plain(sp.content);
                out.push_back(']');
                out.append(*attrs);
            } else {
                // Raw span tags, which the reader pairs into the same span.
                out.append("<span");
                write_raw_span_attributes(out, sp.attr);
                out.push_back('>');
                nested_plain(sp.content);
                out.append("</span>");
            }
            return;
        }
        const size_t mark = out.size();
        out.append("<span");
        write_html_attributes(out, sp.attr);
        if (out.size() == mark + 5) {
            out.resize(mark);
            nested(sp.content);
        } else {
            out.push_back('>');
            nested(sp.content);
            out.append("</span>");
        }
    }

    void run(const Inlines& xs) {
        const ByteSet& special = special_bytes_of(s.flavour);
        const bool pandoc = s.pandoc();
        const char space = s.wrap_width ? kBreak : ' ';
        // Words written as they stand, and the white space between them,
        // go through the run writer; the string is whole again around any
        // other piece.
        ast::RunWriter w(out);
        for (size_t k = 0; k < xs.size(); ++k) {
            const Inline& x = xs[k];
            const InlineKind kind = x.kind();
            if (kind == InlineKind::Str) {
                const CompactString& t = x.as<Str>().text;
                if (t.empty()) continue;
                if (put_standing_word(w, t, special, pandoc)) {
                    ws_tail_ = false;
                    if (k + 1 < xs.size() && xs[k + 1].is<Space>()) {
                        w.put_in_slack(space);
                        ws_tail_ = true;
                        ++k;
                    }
                    continue;
                }
            } else if (kind == InlineKind::Space || kind == InlineKind::SoftBreak) {
                // White space after text, not joining white space before.
                if (!ws_tail_ && w.written() > base) {
                    w.put(s.wrap_width ? kBreak : kind == InlineKind::Space ? ' ' : '\n');
                    ws_tail_ = true;
                    continue;
                }
            }
            w.finish();
            one(xs, x);
            w.resume();
        }
        w.finish();
    }

    // One inline of `xs`, with the string whole.
    void one(const Inlines& xs, const Inline& x) {
        const bool pandoc = s.pandoc();
        if (const auto* str = x.get_if<Str>()) {
            const std::string_view t = str->text;
            if (t.empty()) return;
            // A "!" ending the output would turn "[" into an image's.
            const std::string_view done = written();
            if (t[0] == '[' && !done.empty() && done.back() == '!' &&
                !(done.size() >= 2 && done[done.size() - 2] == '\\'))
                out.insert(out.size() - 1, 1, '\\');
            escape_md_text(out, base, t, s);
            ws_tail_ = false;
            return;
        }
        if (x.is<Space>() || x.is<SoftBreak>()) {
            white_space(x.is<SoftBreak>());
            return;
        }
        const size_t before = out.size();
        // A "!" ending the output would turn a following link into an image.
        if (x.is<Link>()) {
            const std::string_view done = written();
            if (!done.empty() && done.back() == '!' && !(done.size() >= 2 && done[done.size() - 2] == '\\'))
                out.insert(out.size() - 1, 1, '\\');
        }
        switch (x.kind()) {
            case InlineKind::Str: break;  // written above
            case InlineKind::Emph: {
                const auto& c = x.as<Emph>().content;
                const char* d = s.alt_emph ? "_" : "*";
                // An emphasis that is the whole content takes the other
                // character ("*_a_*", "_*a*_").
                s.alt_emph = c.size() == 1 && c[0].is<Emph>() && !s.alt_emph;
                delimited_in_place(d, c);
                s.alt_emph = false;
                break;
            }
            case InlineKind::Strong: {
                // "***a***" reads as emphasis around strong: an emphasis
                // that is the whole content takes "_" ("**_a_**").
                const auto& c = x.as<Strong>().content;
                s.alt_emph = c.size() == 1 && c[0].is<Emph>();
                delimited_in_place("**", c);
                s.alt_emph = false;
                break;
            }
            case InlineKind::Underline:
                if (pandoc) {
                    out.push_back('[');
                    nested_plain(x.as<Underline>().content);
                    out.append("]{.underline}");
                } else {
                    raw_element("u", "", x.as<Underline>().content);
                }
                break;
            case InlineKind::Strikeout:
                if (pandoc) {
                    out.append("~~");
                    nested_plain(x.as<Strikeout>().content);
                    out.append("~~");
                } else if (s.gfm_like()) {
                    strikeout_gfm(x.as<Strikeout>().content);
                } else {
                    raw_element("s", "", x.as<Strikeout>().content);
                }
                break;
            case InlineKind::Superscript:
                if (pandoc) script_pandoc(x.as<Superscript>().content, '^');
                else raw_element("sup", "", x.as<Superscript>().content);
                break;
            case InlineKind::Subscript:
                if (pandoc) script_pandoc(x.as<Subscript>().content, '~');
                else raw_element("sub", "", x.as<Subscript>().content);
                break;
            case InlineKind::SmallCaps:
                if (pandoc) {
                    out.push_back('[');
                    nested_plain(x.as<SmallCaps>().content);
                    out.append("]{.smallcaps}");
                } else {
                    raw_element("span", " class=\"smallcaps\"", x.as<SmallCaps>().content);
                }
                break;
            case InlineKind::Quoted: {
                const auto& q = x.as<Quoted>();
                bool single = q.quote_type == QuoteType::SingleQuote;
                // Curly marks in every flavour: the `markdown` reader pairs
                // them into a quotation wherever they stand, while
                // straight ones take a direction from their neighbours.
                out.append(single ? "\u2018" : "\u201C");
                nested(q.content);
                out.append(single ? "\u2019" : "\u201D");
                break;
            }
            case InlineKind::Cite: cite(x.as<Cite>()); break;
            case InlineKind::Code: {
                const auto& c = x.as<Code>();
                // Two backtick runs side by side read as one: an empty
                // comment (`markdown`: an empty attribute block) keeps
                // adjacent code spans apart.
                if (last() == '`') out.append(pandoc ? "{}" : "<!-- -->");
                if (c.text.empty() && !pandoc) break;  // no code span holds nothing
                code_span(out, c.text);
                if (pandoc) {
                    if (auto a = write_md_attributes(c.attr)) out.append(*a);
                }
                break;
            }
            case InlineKind::Space:
            case InlineKind::SoftBreak: break;
            case InlineKind::LineBreak: {
                // After a space, trailing spaces would swallow that space
                // into the break: the backslash form keeps it.
                const char b = last();
                if (pandoc || nothing_written() || b == '\n' || b == ' ' || b == kBreak) out.append("\\\n");
                else out.append("  \n");
                break;
            }
            case InlineKind::Math: {
                const Inline* nx = &x + 1 < xs.data() + xs.size() ? &x + 1 : nullptr;
                const Str* ns = nx ? nx->get_if<Str>() : nullptr;
                math(x.as<Math>(), ns && !ns->text.empty() && ns->text[0] >= '0' && ns->text[0] <= '9');
                break;
            }
            case InlineKind::RawInline: {
                const auto& r = x.as<RawInline>();
                if (pandoc) raw_span(out, r);
                else if (r.format.text == "html") append_verbatim(out, r.text);
                break;
            }
            case InlineKind::Link: link(x.as<Link>()); break;
            case InlineKind::Image: image(x.as<Image>()); break;
            case InlineKind::Note: note(x.as<Note>()); break;
            case InlineKind::Span: span(x.as<Span>()); break;
        }
        // Emphasis of white space alone leaves the flag as it set it.
        if (out.size() != before && !x.is<Emph>() && !x.is<Strong>()) ws_tail_ = false;
    }
};

}  // namespace

void link_destination(std::string& out, std::string_view url) {
    const size_t start = out.size();
    // Spaces and parentheses are taken inside angle brackets only. A
    // backtick gets a backslash, so that it opens no code span when the
    // destination is read as text (a link inside a link's text).
    bool angle = url.empty();
    size_t run = 0;
    for (size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ' ' || c == '(' || c == ')') angle = true;
        if (c != '<' && c != '>' && c != '\\' && c != '&' && c != '`' && c != '\0') continue;
        out.append(url.data() + run, i - run);
        run = i + 1;
        // An "&" that would start a character reference keeps its text.
        if (c == '&' && !char_ref_follows(url, i + 1)) out.push_back('&');
        else if (c == '\0') out.append("\xEF\xBF\xBD");
        else {
            out.push_back('\\');
            out.push_back(c);
        }
    }
    out.append(url.data() + run, url.size() - run);
    if (angle) {
        out.insert(start, 1, '<');
        out.push_back('>');
    }
}

void write_md_inlines_into(Settings& s, std::string& out, const Inlines& inlines) {
    DepthGuard guard(s);
    if (guard.too_deep()) return;
    InlineWriter w{s, out, out.size()};
    w.run(inlines);
}

std::string write_md_inlines(Settings& s, const Inlines& inlines) {
    std::string out;
    write_md_inlines_into(s, out, inlines);
    return out;
}

std::string write_md_inlines_nested(Settings& s, const Inlines& inlines) {
    bool saved = s.nested_inline;
    s.nested_inline = true;
    std::string t = write_md_inlines(s, inlines);
    s.nested_inline = saved;
    return t;
}

}  // namespace quillery::markdown::mdw
