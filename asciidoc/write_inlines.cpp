// The AsciiDoc writer: inlines, escaping, constrained and unconstrained
// marks, links, images, footnotes and spans.
#include <array>
#include <string>

#include "asciidoc/writer.hpp"
#include "ast/run_writer.hpp"
#include "unicode/unicode.hpp"

namespace quillery::asciidoc::detail {
namespace {

constexpr char32_t kNone = 0xFFFFFFFF;

bool word_char(char32_t c) {
    if (c == kNone) return false;
    if (c < 0x80 && std::string_view("$+<=>^|~").find(static_cast<char>(c)) != std::string_view::npos) return true;
    return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

char32_t last_char(std::string_view s) {
    if (s.empty()) return kNone;
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return unicode::decode_utf8(s, i);
}

char32_t first_char(std::string_view s) {
    if (s.empty()) return kNone;
    size_t i = 0;
    return unicode::decode_utf8(s, i);
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// "&name;", "&#123;" or "&#x1F;" at the start of the text.
bool entity_like(std::string_view t) {
    size_t i = 1;
    if (i < t.size() && t[i] == '#') {
        ++i;
        if (i < t.size() && (t[i] == 'x' || t[i] == 'X')) ++i;
    }
    const size_t start = i;
    while (i < t.size() && is_ascii_alnum(t[i])) ++i;
    return i > start && i < t.size() && t[i] == ';';
}

// What append_escaped does with a byte.
enum ByteClass : uint8_t { Plain, Plus, Amp, Special, Marker };

constexpr std::array<uint8_t, 256> kByteClass = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : std::string_view("*<>[\\]_`{|")) t[c] = Special;
    t['+'] = Plus;
    t['&'] = Amp;
    t[0] = t[1] = Marker;
    return t;
}();

bool is_special(char c) { return kByteClass[static_cast<unsigned char>(c)] == Special; }

// kByteClass's bytes in six ranges ("=" and "^" as well, which are rare),
// for the run writer; the first range takes in the line feed (and the
// other control characters below it, rare in words), so that a word that
// breaks a line is written by the caller, which notes it.
constexpr ast::ByteRange kPlainLookAt[] = {{0, '\n'}, {'&', '&'}, {'*', '+'}, {'<', '>'}, {'[', '`'}, {'{', '|'}};

// Writes spaces, soft breaks, and words and literals with nothing to
// escape from `it` on, up to the first other piece, which it returns. None
// of them can start a passthrough, and no piece waits before them. With
// `Direct` (see Context::direct), a space is written as a space.
// A soft break is then a line feed, when soft breaks are kept (`preserve`)
// and the current line (since the last line feed, at `line_start` of
// `out`) starts with no space: the layout would indent its continuation by
// nothing. Else `soft` is set and the run stops.
template <bool Direct>
[[gnu::always_inline]] inline const ast::Inline* words_run(const ast::Inline* it, const ast::Inline* end,
                                                            ast::RunWriter& w, bool& after_space, bool& marked,
                                                            bool& soft, bool& lines, const std::string& out,
                                                            size_t line_start, bool preserve) {
    constexpr char kSpace = Direct ? ' ' : MARK_SPACE;
    bool space = after_space;
    for (; it != end; ++it) {
        const ast::InlineKind kind = it->kind();
        if (kind == ast::InlineKind::Str) {
            const auto& text = it->as<ast::Str>().text;
            if (text.empty()) continue;
            if (!ast::put_if_clean(w, text, kPlainLookAt)) break;
            // The space after the word, most often next, at once.
            if (it + 1 != end && it[1].kind() == ast::InlineKind::Space) {
                w.put_in_slack(kSpace);
                if constexpr (!Direct) marked = true;
                space = true;
                ++it;
                continue;
            }
        } else if (kind == ast::InlineKind::Space || kind == ast::InlineKind::SoftBreak) {
            if (!space) {
                if (kind == ast::InlineKind::Space) {
                    w.put(kSpace);
                    if constexpr (!Direct) marked = true;
                } else if constexpr (Direct) {
                    if (!preserve || (line_start < w.written() && out.data()[line_start] == ' ')) {
                        soft = true;
                        break;
                    }
                    w.put('\n');
                    lines = true;
                } else {
                    w.put(MARK_SOFT_BREAK);
                    marked = true;
                }
            }
            space = true;
            continue;
        } else if (kind == ast::InlineKind::Code) {
            const size_t written = w.written();
            w.put('`');
            if (!ast::put_if_clean(w, it->as<ast::Code>().text, kPlainLookAt)) {
                w.rewind(written);
                break;
            }
            w.put('`');
        } else {
            break;
        }
        space = false;
    }
    after_space = space;
    return it;
}

// Renders content in place, read as a text of its own (nothing before it
// counts as its context), and drops its final line feeds as
// strip_trailing_newlines does.
void inner_in_place(const ast::Inlines& content, std::string& out, Context& cx) {
    const size_t base = out.size();
    asciidoc_inline_from(content, out, base, cx);
    while (out.size() > base && out.back() == '\n') out.pop_back();
    if (out.size() - base >= 2 && out.ends_with(" +")) out += '\n';
}

void marked(std::string_view open, const ast::Inlines& content, std::string_view close, std::string& out, Context& cx) {
    out += open;
    inner_in_place(content, out, cx);
    out += close;
}

void link(const ast::Link& l, std::string& out, Context& cx) {
    const std::string url = one_line(l.target.url);
    if (l.content.size() == 1 && l.content[0].is<ast::Str>()) {
        const std::string text = ast::inline_text(l.content);
        if (text == url || (url.starts_with("mailto:") && std::string_view(url).substr(7) == text)) {
            ast::append_unmarked(out, text);
            return;
        }
    }
    const bool scheme = url.starts_with("http:") || url.starts_with("https:") || url.starts_with("ftp:") ||
                        url.starts_with("irc:") || url.starts_with("mailto:");
    if (!scheme) out += "link:";
    out += url;
    marked("[", l.content, "]", out, cx);
}

void image(const ast::Image& img, std::string& out, Context& cx) {
    Scratch scratch(cx);
    asciidoc_inline(img.content, scratch.text(), cx);
    std::string alt(ast::trim_white_space(scratch.text()));
    const std::string url = one_line(img.target.url);
    if (alt.empty()) {
        const size_t slash = url.rfind('/');
        std::string_view last = slash == std::string::npos ? std::string_view(url) : std::string_view(url).substr(slash + 1);
        const size_t dot = last.rfind('.');
        if (dot == std::string_view::npos) alt = last;
        else if (dot > 0) alt = last.substr(0, dot);
    }
    out += "image:" + url + "[" + alt;
    if (!img.target.title.empty()) out += ",title=\"" + one_line(img.target.title) + "\"";
    out += ']';
}

void note(const ast::Note& n, std::string& out, Context& cx) {
    Scratch scratch(cx);
    std::string& body = scratch.text();
    block_sequence(n.content, body, AsciidocWriterState{}, cx);
    body = strip_trailing_newlines(std::move(body));
    if (body.find("\n\n") != std::string::npos) {
        std::string joined;
        size_t i = 0;
        while (i < body.size()) {
            // Words split at Unicode white space.
            size_t j = i;
            const size_t start = i;
            bool white = false;
            char32_t c = unicode::decode_utf8(body, j);
            white = unicode::is_white_space(c);
            if (white) {
                i = j;
                continue;
            }
            size_t end = j;
            while (end < body.size()) {
                size_t k = end;
                if (unicode::is_white_space(unicode::decode_utf8(body, k))) break;
                end = k;
            }
            if (!joined.empty()) joined += ' ';
            joined.append(body, start, end - start);
            i = end;
        }
        body = std::move(joined);
    }
    out += "footnote:[" + body + "]";
}

void span(const ast::Span& s, std::string& out, Context& cx) {
    if (s.attr.identifier.empty() && s.attr.classes.empty()) {
        asciidoc_inline_from(s.content, out, out.size(), cx);
        return;
    }
    std::string attrs = "[";
    if (!s.attr.identifier.empty()) attrs.append("#").append(one_line(s.attr.identifier));
    for (const auto& c : s.attr.classes) {
        if (!attrs.ends_with('[')) attrs += ' ';
        attrs.append(".").append(one_line(c));
    }
    out += attrs;
    out += "]#";
    asciidoc_inline_from(s.content, out, out.size(), cx);
    out += '#';
}

void render(const ast::Inline& in, std::string& out, Context& cx) {
    switch (in.kind()) {
        case ast::InlineKind::Str: append_escaped(out, in.as<ast::Str>().text); break;
        case ast::InlineKind::Emph: marked("_", in.as<ast::Emph>().content, "_", out, cx); break;
        case ast::InlineKind::Strong: marked("*", in.as<ast::Strong>().content, "*", out, cx); break;
        case ast::InlineKind::Underline: marked("[.underline]#", in.as<ast::Underline>().content, "#", out, cx); break;
        case ast::InlineKind::Strikeout: marked("[line-through]#", in.as<ast::Strikeout>().content, "#", out, cx); break;
        case ast::InlineKind::Superscript: marked("^", in.as<ast::Superscript>().content, "^", out, cx); break;
        case ast::InlineKind::Subscript: marked("~", in.as<ast::Subscript>().content, "~", out, cx); break;
        // Their content is a list of its own, assembled from a fresh start.
        case ast::InlineKind::SmallCaps: asciidoc_inline_from(in.as<ast::SmallCaps>().content, out, out.size(), cx); break;
        case ast::InlineKind::Cite: asciidoc_inline_from(in.as<ast::Cite>().content, out, out.size(), cx); break;
        case ast::InlineKind::Quoted: {
            const auto& q = in.as<ast::Quoted>();
            const bool single = q.quote_type == ast::QuoteType::SingleQuote;
            // The opening quote is part of the content's context.
            const size_t base = out.size();
            out += single ? "'`" : "\"`";
            asciidoc_inline_from(q.content, out, base, cx);
            out += single ? "`'" : "`\"";
            break;
        }
        case ast::InlineKind::Code:
            out += '`';
            append_escaped(out, in.as<ast::Code>().text);
            out += '`';
            break;
        case ast::InlineKind::Space:
            out += MARK_SPACE;
            cx.marked = true;
            break;
        case ast::InlineKind::SoftBreak:
            out += MARK_SOFT_BREAK;
            cx.marked = true;
            break;
        case ast::InlineKind::LineBreak: out += " +\n"; break;
        case ast::InlineKind::Math: {
            // A "]" would end the macro early.
            out += "latexmath:[";
            std::string tex;
            ast::append_unmarked(tex, in.as<ast::Math>().text);
            for (char c : tex) {
                if (c == ']') out += '\\';
                out += c;
            }
            out += ']';
            break;
        }
        case ast::InlineKind::RawInline: {
            const auto& r = in.as<ast::RawInline>();
            if (r.format.text == "asciidoc") ast::append_unmarked(out, r.text);
            break;
        }
        case ast::InlineKind::Link: link(in.as<ast::Link>(), out, cx); break;
        case ast::InlineKind::Image: image(in.as<ast::Image>(), out, cx); break;
        case ast::InlineKind::Note: note(in.as<ast::Note>(), out, cx); break;
        case ast::InlineKind::Span: span(in.as<ast::Span>(), out, cx); break;
    }
}

}  // namespace

// The first byte at or after `i` that append_escaped does not copy as it is.
[[gnu::always_inline]] inline size_t plain_end(std::string_view text, size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (; i + 4 <= n; i += 4) {
        if (kByteClass[p[i]] | kByteClass[p[i + 1]] | kByteClass[p[i + 2]] | kByteClass[p[i + 3]]) break;
    }
    while (i < n && kByteClass[p[i]] == Plain) ++i;
    return i;
}

void append_escaped(std::string& out, std::string_view text) {
    size_t i = plain_end(text, 0);
    out.append(text.data(), i);
    while (i < text.size()) {
        const uint8_t k = kByteClass[static_cast<unsigned char>(text[i])];
        if (k == Plus) {
            out += "{plus}";
            ++i;
        } else if (k == Amp) {
            // The converter would read it as a character reference.
            out += entity_like(text.substr(i)) ? "++&++" : "&";
            ++i;
        } else if (k == Special) {
            size_t j = i;
            while (j < text.size() && is_special(text[j])) ++j;
            out += "++";
            out.append(text, i, j - i);
            out += "++";
            i = j;
        } else {
            out += "\uFFFD";  // the document's own text is never a marker
            ++i;
        }
        const size_t run = i;
        i = plain_end(text, run);
        out.append(text.data() + run, i - run);
    }
}

std::string escape_asciidoc(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    append_escaped(out, text);
    return out;
}

std::string strip_trailing_newlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.size() >= 2 && text.ends_with(" +")) text += '\n';
    return text;
}

void asciidoc_inline(std::span<const ast::Inline> inlines, std::string& out, Context& cx) {
    asciidoc_inline_from(inlines, out, 0, cx);
}

void asciidoc_inline_from(std::span<const ast::Inline> inlines, std::string& out, size_t base, Context& cx) {
    Depth level(cx.depth);
    if (cx.depth > kMaxRenderDepth) {
        std::string text;
        ast::append_flat_text(text, {}, inlines);
        append_escaped(out, text);
        return;
    }
    // Pieces are rendered in place. An emphasis or strong piece waits for
    // the next piece: its marks are doubled when a word character touches
    // them on either side.
    struct Pending {
        size_t start = 0;
        char32_t before = kNone;
        bool active = false;
    } pending;
    // Settles the waiting piece, which ends `tail` bytes before the end of
    // the output; returns how much longer the output became.
    auto settle = [&](char32_t after, size_t tail) -> size_t {
        pending.active = false;
        if (!word_char(pending.before) && !word_char(after)) return 0;
        const size_t end = out.size() - tail;
        const std::string piece = out.substr(pending.start, end - pending.start);
        const char c = piece[0];
        size_t b = 0, e = piece.size();
        while (b < e && piece[b] == c) ++b;
        while (e > b && piece[e - 1] == c) --e;
        std::string doubled(2, c);
        doubled.append(piece, b, e - b);
        doubled.append(2, c);
        out.replace(pending.start, end - pending.start, doubled);
        return doubled.size() - piece.size();
    };
    // Words and spaces, the most of the pieces, skip the dispatch and go
    // through the run writer while no piece waits; the string is whole
    // again around any other.
    // Only the inlines of the paragraph itself write spaces directly.
    const bool direct = cx.direct;
    cx.direct = false;
    bool marked = false, soft = false, lines = false;
    size_t line_start = base;
    ast::RunWriter w(out);
    bool after_space = false;
    const ast::Inline* it = inlines.data();
    const ast::Inline* const end = it + inlines.size();
    while (it != end) {
        if (!pending.active) {
            it = direct ? words_run<true>(it, end, w, after_space, marked, soft, lines, out, line_start, cx.preserve)
                        : words_run<false>(it, end, w, after_space, marked, soft, lines, out, line_start, cx.preserve);
            if (it == end || soft) break;
        }
        const ast::Inline& in = *it++;
        const ast::InlineKind kind = in.kind();
        if (kind == ast::InlineKind::Space || kind == ast::InlineKind::SoftBreak) {
            if (after_space) continue;
            after_space = true;
            w.finish();
            char mark = kind == ast::InlineKind::SoftBreak ? MARK_SOFT_BREAK : direct ? ' ' : MARK_SPACE;
            if (direct && mark == MARK_SOFT_BREAK) {
                if (!cx.preserve || (line_start < out.size() && out[line_start] == ' ')) soft = true;
                mark = '\n';
                lines = true;
            }
            marked |= mark == MARK_SPACE || mark == MARK_SOFT_BREAK;
            if (soft) {
                w.resume();
                break;
            }
            out += mark;
            if (pending.active) settle(static_cast<unsigned char>(mark), 1);
            w.resume();
            continue;
        }
        w.finish();
        size_t at = out.size();
        const bool waits = kind == ast::InlineKind::Emph || kind == ast::InlineKind::Strong;
        const char32_t before = waits ? last_char(std::string_view(out).substr(base)) : kNone;
        if (kind == ast::InlineKind::Str) append_escaped(out, in.as<ast::Str>().text);
        else render(in, out, cx);
        if (out.size() != at) {
            after_space = false;
            const bool passthrough = out.size() - at >= 2 && out[at] == '+' && out[at + 1] == '+';
            if (pending.active) at += settle(first_char(std::string_view(out).substr(at)), out.size() - at);
            // "[...]" right before a passthrough would be read as its attributes.
            if (passthrough && at > base && out[at - 1] == ']') {
                out.insert(at, "{empty}");
                at += 7;
            }
            if (waits) pending = {at, before, true};
            if (direct) {
                for (size_t k = at; k < out.size(); ++k) {
                    if (out[k] == '\n') {
                        lines = true;
                        line_start = k + 1;
                    }
                    soft |= out[k] == MARK_SOFT_BREAK;
                }
            }
        }
        w.resume();
        if (direct && soft) break;
    }
    w.finish();
    if (pending.active) settle(kNone, 0);
    if (marked) cx.marked = true;
    if (direct) {
        cx.lines = lines || soft;
        cx.soft = soft;
    }
}

}  // namespace quillery::asciidoc::detail
