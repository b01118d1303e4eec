// The AsciiDoc writer: inlines, escaping, constrained and unconstrained
// marks, links, images, footnotes and spans.
#include <string>

#include "asciidoc/writer.hpp"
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

bool is_special(char c) { return std::string_view("*<>[\\]_`{|").find(c) != std::string_view::npos; }

std::string inner(const ast::Inlines& content, Context& cx) {
    std::string s;
    asciidoc_inline(content, s, cx);
    return strip_trailing_newlines(std::move(s));
}

std::string rendered(const ast::Inlines& content, Context& cx) {
    std::string s;
    asciidoc_inline(content, s, cx);
    return s;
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
    const std::string text = inner(l.content, cx);
    const bool scheme = url.starts_with("http:") || url.starts_with("https:") || url.starts_with("ftp:") ||
                        url.starts_with("irc:") || url.starts_with("mailto:");
    if (!scheme) out += "link:";
    out += url;
    out += '[';
    out += text;
    out += ']';
}

void image(const ast::Image& img, std::string& out, Context& cx) {
    std::string alt(ast::trim_white_space(rendered(img.content, cx)));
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
    std::string body;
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
        out += rendered(s.content, cx);
        return;
    }
    std::string attrs = "[";
    if (!s.attr.identifier.empty()) attrs.append("#").append(one_line(s.attr.identifier));
    for (const auto& c : s.attr.classes) {
        if (!attrs.ends_with('[')) attrs += ' ';
        attrs.append(".").append(one_line(c));
    }
    out += attrs + "]#";
    out += rendered(s.content, cx);
    out += '#';
}

void render(const ast::Inline& in, std::string& out, Context& cx) {
    switch (in.kind()) {
        case ast::InlineKind::Str: out += escape_asciidoc(in.as<ast::Str>().text); break;
        case ast::InlineKind::Emph: out += "_" + inner(in.as<ast::Emph>().content, cx) + "_"; break;
        case ast::InlineKind::Strong: out += "*" + inner(in.as<ast::Strong>().content, cx) + "*"; break;
        case ast::InlineKind::Underline: out += "[.underline]#" + inner(in.as<ast::Underline>().content, cx) + "#"; break;
        case ast::InlineKind::Strikeout:
            out += "[line-through]#" + inner(in.as<ast::Strikeout>().content, cx) + "#";
            break;
        case ast::InlineKind::Superscript: out += "^" + inner(in.as<ast::Superscript>().content, cx) + "^"; break;
        case ast::InlineKind::Subscript: out += "~" + inner(in.as<ast::Subscript>().content, cx) + "~"; break;
        // Their content is a list of its own, assembled from a fresh start.
        case ast::InlineKind::SmallCaps: out += rendered(in.as<ast::SmallCaps>().content, cx); break;
        case ast::InlineKind::Cite: out += rendered(in.as<ast::Cite>().content, cx); break;
        case ast::InlineKind::Quoted: {
            const auto& q = in.as<ast::Quoted>();
            const bool single = q.quote_type == ast::QuoteType::SingleQuote;
            std::string fresh = single ? "'`" : "\"`";
            asciidoc_inline(q.content, fresh, cx);
            out += fresh;
            out += single ? "`'" : "`\"";
            break;
        }
        case ast::InlineKind::Code: out += "`" + escape_asciidoc(in.as<ast::Code>().text) + "`"; break;
        case ast::InlineKind::Space: out += MARK_SPACE; break;
        case ast::InlineKind::SoftBreak: out += MARK_SOFT_BREAK; break;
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

std::string escape_asciidoc(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '+') {
            out += "{plus}";
            ++i;
        } else if (c == '&' && entity_like(text.substr(i))) {
            // The converter would read it as a character reference.
            out += "++&++";
            ++i;
        } else if (is_special(c)) {
            size_t j = i;
            while (j < text.size() && is_special(text[j])) ++j;
            out += "++";
            out.append(text, i, j - i);
            out += "++";
            i = j;
        } else if (static_cast<unsigned char>(c) <= 1) {
            out += "\uFFFD";  // the document's own text is never a marker
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string strip_trailing_newlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.size() >= 2 && text.ends_with(" +")) text += '\n';
    return text;
}

void asciidoc_inline(std::span<const ast::Inline> inlines, std::string& out, Context& cx) {
    Depth level(cx.depth);
    if (cx.depth > kMaxRenderDepth) {
        std::string text;
        ast::append_flat_text(text, {}, inlines);
        out += escape_asciidoc(text);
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
        if (!pending.active) return 0;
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
    bool after_space = false;
    for (const ast::Inline& in : inlines) {
        const bool spacing = in.is<ast::Space>() || in.is<ast::SoftBreak>();
        if (spacing && after_space) continue;
        size_t at = out.size();
        const char32_t before = last_char(out);
        render(in, out, cx);
        if (out.size() == at) continue;
        after_space = spacing;
        const std::string_view piece = std::string_view(out).substr(at);
        const char32_t first = first_char(piece);
        const bool passthrough = piece.starts_with("++");
        at += settle(first, out.size() - at);
        // "[...]" right before a passthrough would be read as its attributes.
        if (passthrough && at > 0 && out[at - 1] == ']') {
            out.insert(at, "{empty}");
            at += 7;
        }
        if (in.is<ast::Emph>() || in.is<ast::Strong>()) pending = {at, before, true};
    }
    settle(kNone, 0);
}

}  // namespace quillery::asciidoc::detail
