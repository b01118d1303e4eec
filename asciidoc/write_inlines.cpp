// The AsciiDoc writer: inlines, escaping, constrained and unconstrained
// marks, links, images, footnotes and spans.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "asciidoc/writer.hpp"
#include "ast/run_writer.hpp"
#include "ast/url.hpp"
#include "ast/walk.hpp"
#include "unicode/unicode.hpp"

namespace quillery::asciidoc::detail {
namespace {

constexpr char32_t kNone = kNoChar;

bool word_char(char32_t c) {
    if (c == kNone) return false;
    if (c < 0x80 && std::string_view("$+<=>^|~").find(static_cast<char>(c)) != std::string_view::npos) return true;
    return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

// Characters beside which asciidoctor does not pair a constrained mark:
// word characters ("_" among them) on either side, ";", ":" and "}" before
// it, and for monospace also quotes and backquotes, which would join it to
// a curved quote.
bool blocks_mark(char32_t c, bool before, bool code) {
    if (c == kUnknownChar || word_char(c) || c == '_') return true;
    // "&" is "&amp;" by then, which ends in ";".
    if (before && (c == ';' || c == ':' || c == '}' || c == '&')) return true;
    return code && (c == '"' || c == '\'' || c == '`');
}

// Constrained marks hold text that starts and ends with no white space.
bool white_edge(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == MARK_SPACE || c == MARK_SOFT_BREAK; }

// A text without white space at its ends, the written spaces and soft
// breaks (markers) counted as white space: an image description of spaces
// alone is no alternative text.
std::string_view trim_spaces_and_marks(std::string_view text) {
    for (;;) {
        std::string_view t = ast::trim_white_space(text);
        while (!t.empty() && white_edge(t.front())) t.remove_prefix(1);
        while (!t.empty() && white_edge(t.back())) t.remove_suffix(1);
        if (t.size() == text.size()) return t;
        text = t;
    }
}

// How many bytes of a typographic replacement asciidoctor would make
// start at text[i] ("(C)", "(R)", "(TM)", a run of two or more "-", a run
// of three or more "."), 0 for none.
size_t replacement_at(std::string_view text, size_t i) {
    const char c = text[i];
    if (c == '(') {
        for (std::string_view r : {"(C)", "(R)", "(TM)"}) {
            if (text.substr(i).starts_with(r)) return r.size();
        }
        return 0;
    }
    if (c != '-' && c != '.') return 0;
    size_t j = i;
    while (j < text.size() && text[j] == c) ++j;
    return j - i >= (c == '-' ? 2u : 3u) ? j - i : 0;
}

bool has_replacement(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c == '(' || c == '-' || c == '.') && replacement_at(text, i)) return true;
    }
    return false;
}

// Whether a text holds what append_escaped writes otherwise than the bytes
// of kPlainLookAt tell: a typographic replacement, or "::" or ";;" (see
// Colon there).
bool escaped_apart(std::string_view text) {
    static constexpr std::array<bool, 256> kLook = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : std::string_view("(-.:;")) t[c] = true;
        return t;
    }();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        if (!kLook[p[i]]) continue;
        const char c = text[i];
        if (c == ':' || c == ';') {
            if (i + 1 < n && text[i + 1] == c) return true;
        } else if (replacement_at(text, i)) {
            return true;
        }
    }
    return false;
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

// A word character as asciidoctor's quote patterns take it (letters,
// digits and "_").
bool quote_word(char32_t c) {
    return c != kNone && c != kUnknownChar && (c == '_' || unicode::is_alphabetic(c) || unicode::is_numeric(c));
}

// Whether the text ends with the closing marks of curved quotes.
bool closes_quotes(std::string_view s) {
    return s.size() >= 2 && s[s.size() - 2] == '`' && (s.back() == '"' || s.back() == '\'');
}

// Whether curved quotes open right after the character c (kNone: at the
// start): not after a word character, nor after ";", ":", "}" or "&", "<"
// and ">" (entities by then, which end in ";"), nor after a backslash
// (which escapes them), nor single ones after a backquote (which makes a
// closing apostrophe of it, or ends the entity that curved quotes opening
// just before become).
bool quote_opens_after(char32_t c, bool single) {
    if (c == kNone) return true;
    if (quote_word(c) || (single && c == '`')) return false;
    return !(c < 0x80 && std::string_view(";:}&<>\\").find(static_cast<char>(c)) != std::string_view::npos);
}

// Text shows at the edge of a curved quote: not white space, not nothing.
bool shows(char32_t c) { return c != kNone && !(c < 0x80 && white_edge(static_cast<char>(c))); }

// asciidoctor pairs a quote and a backquote ("` and `") as curved quotes
// before it reads code, so a code text (written, between its marks) that
// starts with a quote may close one, and one that ends with a quote may
// open one: unless a word character stands after the closing quote (or
// before the opening one, or ";", ":" or "}"), or the text they would
// hold starts or ends with white space (`beyond`: the character written
// on the far side of the code's mark, where that text would end or start).
bool closes_curved_quote(std::string_view inner, char32_t beyond) {
    const char32_t next = inner.size() > 1 ? first_char(inner.substr(1)) : '`';
    return !quote_word(next) && shows(beyond);
}

bool opens_curved_quote(std::string_view inner, char32_t beyond) {
    const char32_t prev = inner.size() > 1 ? last_char(inner.substr(0, inner.size() - 1)) : '`';
    return !quote_word(prev) && prev != ';' && prev != ':' && prev != '}' && shows(beyond);
}

// Appends a written code text with its first and/or last character, a
// quote, in a passthrough, joined to a passthrough that starts or ends
// the rest.
void pass_edge_quotes(std::string& piece, std::string_view inner, bool first, bool last) {
    if (inner.size() == 1) {
        piece.append("++").append(inner).append("++");
        return;
    }
    std::string_view rest = inner.substr(first ? 1 : 0, inner.size() - (first ? 1 : 0) - (last ? 1 : 0));
    const size_t from = piece.size();
    if (first) {
        piece.append("++").append(1, inner.front());
        if (rest.starts_with("++")) rest.remove_prefix(2);
        else piece += "++";
    }
    piece += rest;
    if (last) {
        if (piece.size() >= from + 2 && piece.ends_with("++")) piece.resize(piece.size() - 2);
        else piece += "++";
        piece.append(1, inner.back()).append("++");
    }
}

// Characters beside which asciidoctor does not pair a role's single "#"
// marks: letters and digits on either side; ";", ":", "}" and "&" (by then
// "&amp;") before it; and another role's "#", which the match of that role
// takes, leaving no character before this one. Emphasis, strong and code
// are HTML by the time roles pair: their marks do not count.
bool role_blocks(char32_t c, bool before) {
    if (c == kUnknownChar || c == '#') return true;
    if (c == kNone) return false;
    if (unicode::is_alphabetic(c) || unicode::is_numeric(c)) return true;
    return before && (c == ';' || c == ':' || c == '}' || c == '&');
}

// Settles a role written as out[attrs, end), its opening "#" at `open`:
// doubled marks where single ones would not pair. A role that holds
// another (doubled, see role) cannot be doubled too (the inner marks would
// end it): where single marks would not pair, "{empty}" parts them from
// white space inside and from a letter after, and an empty passthrough
// from the character before. Returns how much longer the output became.
size_t settle_role(std::string& out, size_t attrs, size_t open, size_t end, char32_t before, char32_t after,
                   bool holds) {
    const size_t close = end - 1;
    const bool white_start = white_edge(out[open + 1]), white_end = white_edge(out[close - 1]);
    const bool blocked_before = role_blocks(before, true), blocked_after = role_blocks(after, false);
    if (!white_start && !white_end && !blocked_before && !blocked_after) return 0;
    if (!holds) {
        out.insert(close, 1, '#');
        out.insert(open, 1, '#');
        return 2;
    }
    size_t grew = 0;
    auto put = [&](size_t at, std::string_view text) {
        out.insert(at, text);
        grew += text.size();
    };
    if (blocked_after) put(end, "{empty}");
    if (white_end) put(close, "{empty}");
    if (white_start) put(open + 1, "{empty}");
    if (blocked_before) put(attrs, "pass:[]");
    return grew;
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

// An apostrophe at text[i] that asciidoctor would show curled: a letter or
// digit before it, a letter after it.
bool curled_apostrophe(std::string_view text, size_t i) {
    if (i == 0 || i + 1 >= text.size()) return false;
    const char32_t before = last_char(text.substr(0, i));
    size_t j = i + 1;
    const char32_t after = unicode::decode_utf8(text, j);
    return (unicode::is_alphabetic(before) || unicode::is_numeric(before)) && unicode::is_alphabetic(after);
}

bool has_curled_apostrophe(std::string_view text) {
    for (size_t i = text.find('\''); i != std::string_view::npos; i = text.find('\'', i + 1)) {
        if (curled_apostrophe(text, i)) return true;
    }
    return false;
}

// What append_escaped does with a byte.
// Maybe: the start of a typographic replacement, or itself.
// Colon: ":" or ";", which in pairs may end a description list's term.
// Apostrophe: curled between letters, which code must not show.
enum ByteClass : uint8_t { Plain, Plus, Amp, Special, Marker, Maybe, Colon, Apostrophe };

constexpr std::array<uint8_t, 256> kByteClass = [] {
    std::array<uint8_t, 256> t{};
    // "#", "^" and "~" as well: pairs of them would mark text (highlight,
    // superscript, subscript) and vanish.
    for (unsigned char c : std::string_view("#*<>[\\]^_`{|~")) t[c] = Special;
    t['+'] = Plus;
    t['&'] = Amp;
    t[0] = t[1] = Marker;
    t['('] = t['-'] = t['.'] = Maybe;
    t[':'] = t[';'] = Colon;
    t['\''] = Apostrophe;
    return t;
}();

bool is_special(char c) { return kByteClass[static_cast<unsigned char>(c)] == Special; }

// kByteClass's bytes in seven ranges ("=" and "}" as well, which are rare;
// ":" and ";" left to escaped_apart, which looks for them in pairs),
// for the run writer; the first range takes in the line feed (and the
// other control characters below it, rare in words), so that a word that
// breaks a line is written by the caller, which notes it.
constexpr ast::ByteRange kPlainLookAt[] = {{0, '\n'}, {'#', '#'}, {'&', '&'}, {'*', '+'},
                                           {'<', '>'}, {'[', '`'}, {'{', '~'}};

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
                                                            size_t line_start, bool preserve, bool end_free) {
    constexpr char kSpace = Direct ? ' ' : MARK_SPACE;
    bool space = after_space;
    // Words right after curved quotes are written apart (they may need
    // parting from them).
    if (closes_quotes(std::string_view(out.data(), w.written()))) return it;
    for (; it != end; ++it) {
        const ast::InlineKind kind = it->kind();
        if (kind == ast::InlineKind::Str) {
            const auto& text = it->as<ast::Str>().text;
            if (text.empty()) continue;
            // (A ":" or ";" joining one before it: see append_escaped.)
            if (((text[0] == ':' || text[0] == ';') && w.written() > 0 && out.data()[w.written() - 1] == text[0]) ||
                escaped_apart(text) || !ast::put_if_clean(w, text, kPlainLookAt))
                break;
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
            // Here only code that constrained marks hold as it is: text
            // with no white space at its ends, after a space or nothing,
            // before a space or nothing.
            // (Code ending in a quote, at the end, may open a curved quote
            // with what follows the list: settled apart.)
            const auto& text = it->as<ast::Code>().text;
            if (text.empty() || white_edge(text.front()) || white_edge(text.back()) || escaped_apart(text) ||
                has_curled_apostrophe(text) ||
                (it + 1 == end && (text.back() == '"' || text.back() == '\'')) ||
                !(space || (w.written() == line_start && (line_start == 0 || out.data()[line_start - 1] == '\n'))) ||
                !(it + 1 == end ? end_free
                                : it[1].kind() == ast::InlineKind::Space || it[1].kind() == ast::InlineKind::SoftBreak))
                break;
            const size_t written = w.written();
            w.put('`');
            if (!ast::put_if_clean(w, text, kPlainLookAt)) {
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
void inner_in_place(const ast::Inlines& content, std::string& out, Context& cx, char32_t follow) {
    const size_t base = out.size();
    asciidoc_inline_from(content, out, base, cx, follow);
    while (out.size() > base && out.back() == '\n') out.pop_back();
    if (out.size() - base >= 2 && out.ends_with(" +")) out += '\n';
}

void marked(std::string_view open, const ast::Inlines& content, std::string_view close, std::string& out, Context& cx) {
    out += open;
    inner_in_place(content, out, cx, static_cast<unsigned char>(close[0]));
    out += close;
}

// A link target asciidoctor reads as it stands: no character that ends
// it or that its inline substitutions (marks, attribute references,
// replacements, passthroughs) would change. `bare`: standing alone as an
// autolink, which also ends before a final ".", ",", "?", "!" or ")".
bool plain_target(std::string_view url, bool bare) {
    if (url.empty() || has_replacement(url)) return false;
    auto alnum = [](char c) { return is_ascii_alnum(c) || static_cast<unsigned char>(c) >= 0x80; };
    int hashes = 0, tildes = 0, carets = 0, pluses = 0;
    for (size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (static_cast<unsigned char>(c) <= ' ' || std::string_view("[]<>{}`*\"'|\\").find(c) != std::string_view::npos)
            return false;
        hashes += c == '#';
        tildes += c == '~';
        carets += c == '^';
        pluses += c == '+';
        // An "_" at a word's edge pairs with any other there, in the
        // link's text or beyond it (a target "#_a" made from an identifier
        // "a" with emphasis in the text).
        if (c == '_' && (i == 0 || i + 1 == url.size() || !alnum(url[i - 1]) || !alnum(url[i + 1]))) return false;
    }
    // Two of one mark may pair.
    if (hashes > 1 || tildes > 1 || carets > 1 || pluses > 1) return false;
    return !(bare && std::string_view(".,?!)").find(url.back()) != std::string_view::npos);
}

// Whether asciidoctor makes a link of the URL (or, for "mailto:", of the
// address) standing alone: a URL of one of the schemes it knows, in lower
// case, or an address whose domain ends in two to five letters. Anything
// else standing alone is text, and is written as a link macro.
bool autolinked(std::string_view url, bool mailto) {
    if (!mailto) {
        for (std::string_view s : {"http://", "https://", "ftp://", "irc://", "file://"})
            if (url.starts_with(s)) return true;
        return false;
    }
    const std::string_view address = url.substr(7);
    const size_t at = address.find('@');
    if (at == 0 || at == std::string_view::npos) return false;
    auto word = [](char c) { return is_ascii_alnum(c) || c == '_'; };
    for (char c : address.substr(0, at))
        if (!word(c) && std::string_view(".%+-").find(c) == std::string_view::npos) return false;
    const std::string_view domain = address.substr(at + 1);
    const size_t dot = domain.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) return false;
    for (char c : domain.substr(0, dot))
        if (!word(c) && c != '.' && c != '-') return false;
    const std::string_view end = domain.substr(dot + 1);
    if (end.size() < 2 || end.size() > 5) return false;
    for (char c : end)
        if ((c | 0x20) < 'a' || (c | 0x20) > 'z') return false;
    return true;
}

// A link target in a passthrough, read as it stands: "++" around it, "+++"
// where it holds "++", and where it holds "+++" or starts or ends with "+",
// which no such passthrough can hold (its own "+" would join the fence),
// the pass macro (its "]" escaped).
void passthrough_target(std::string& out, std::string_view url) {
    if (url.find("+++") != std::string_view::npos || url.starts_with('+') || url.ends_with('+')) {
        out += "pass:c[";
        for (char c : url) {
            if (c == ']') out += '\\';
            out += c;
        }
        out += ']';
        return;
    }
    const std::string_view fence = url.find("++") == std::string_view::npos ? "++" : "+++";
    out.append(fence).append(url).append(fence);
}

// A URL standing alone right after a word character is not read as one.
bool autolink_may_follow(std::string_view out) {
    if (out.empty()) return true;
    const char c = out.back();
    return c == ' ' || c == '\n' || c == '\t' || c == MARK_SPACE || c == MARK_SOFT_BREAK ||
           std::string_view(">()[];\"'").find(c) != std::string_view::npos;
}

// A URL standing alone right after a quote is not read as one either,
// unless the quote is curled by then: an apostrophe after a letter or
// digit, or the closing marks of curved quotes.
bool bare_url_may_follow(std::string_view out) {
    if (!autolink_may_follow(out)) return false;
    if (out.empty() || (out.back() != '"' && out.back() != '\'')) return true;
    if (closes_quotes(out)) return true;
    const char32_t c = out.back() == '\'' ? last_char(out.substr(0, out.size() - 1)) : kNone;
    return c != kNone && (unicode::is_alphabetic(c) || unicode::is_numeric(c));
}

// The marks that take an attribute list written right before them.
bool takes_attributes(char c) { return std::string_view("_*`#^~").find(c) != std::string_view::npos; }

// In macro text, asciidoctor reads the macro's "[" up to the text's first
// "]" as the attributes of a passthrough when "++" follows that "]" (and
// another "++" later): a passthrough ending the run at that "]" gives the
// "]" back to the text, escaped, out of the passthrough. A mark right
// after the escaped "]" would take "[" up to it as its attributes, and a
// passthrough would join the "+" before it: "{empty}" parts them.
void guard_macro_text(std::string& out, size_t from) {
    const size_t close = out.find(']', from);
    if (close == std::string::npos || close + 2 >= out.size() || out.compare(close + 1, 2, "++") != 0) return;
    // (Looked for in the macro's text alone: the output before it may be
    // the whole document.)
    const size_t back = close > from ? std::string_view(out).substr(from, close - from + 1).rfind("++", close - 1 - from)
                                     : std::string_view::npos;
    if (back == std::string_view::npos) return;
    const size_t open = from + back;
    // The run: "++" then open + 2 up to close, then "]" and "++".
    std::string fixed;
    if (close > open + 2) fixed.append("++").append(out, open + 2, close - open - 2).append("++");
    fixed += "\\]";
    if (close + 3 < out.size() && (out[close + 3] == '+' || takes_attributes(out[close + 3]))) fixed += "{empty}";
    out.replace(open, close + 3 - open, fixed);
}

// Macro text holding "=" (or opening with a double quote) is read as
// attributes: it is quoted, its own double quotes escaped.
void quote_macro_text(std::string& out, size_t from) {
    const std::string_view text = std::string_view(out).substr(from);
    if (text.find('=') == std::string_view::npos && !text.starts_with('"')) return;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    out.resize(from);
    out += quoted;
}

// The first place at or after `from` where `what` stands in a text, or
// npos: the answer to the last question is kept, and serves every later
// one that asks from a place between it and that question's, so that
// questions asked from ascending places read the text once.
class NextFinder {
public:
    NextFinder(const std::string& text, std::string_view what) : text_(text), what_(what) {}
    size_t find(size_t from) {
        if (asked_ != std::string::npos && from >= asked_ && from <= found_) return found_;
        asked_ = from;
        found_ = text_.find(what_, from);
        return found_;
    }

private:
    const std::string& text_;
    std::string_view what_;
    size_t asked_ = std::string::npos;
    size_t found_ = std::string::npos;
};

// Finds the passthroughs and bracketed macros that asciidoctor sets aside
// or converts before it reads a link's text ("++", "+++", the pass, image
// and math macros), in one read of the text however many names of them
// stand in it without an end: the places after which no "++", "+++" or
// "[" stands are kept, and so is every place from which the search for a
// macro's "]" once ran to the end, so that a later search stops there.
class SetAside {
public:
    // The text is out[from, end): the output before it may be the whole
    // document, which the places kept must not grow with.
    SetAside(const std::string& out, size_t from)
        : out_(out), from_(from), fence2_(out, "++"), fence3_(out, "+++"), bracket_(out, "[") {}

    // The end of what starts at out[i] (i >= from), or `i` where nothing does.
    size_t end(size_t i) {
        const size_t n = out_.size();
        if (out_[i] == '+') {
            if (i + 1 >= n || out_[i + 1] != '+') return i;
            const bool three = i + 2 < n && out_[i + 2] == '+';
            const size_t close = three ? fence3_.find(i + 3) : fence2_.find(i + 2);
            return close == std::string::npos ? i : close + (three ? 3 : 2);
        }
        size_t open = std::string::npos;
        if (out_.compare(i, 6, "pass:c") == 0 && out_.compare(i + 6, 1, "[") == 0) open = i + 6;
        else if (out_.compare(i, 11, "latexmath:[") == 0) open = i + 10;
        else if (out_.compare(i, 6, "image:") == 0) open = bracket_.find(i + 6);
        if (open == std::string::npos) return i;
        // Up to the first "]" not escaped, passthroughs set aside.
        if (dead_.empty()) dead_.assign(n - from_ + 1, false);
        std::vector<size_t>& path = path_;
        path.clear();
        for (size_t j = open + 1; j < n && !dead_[j - from_];) {
            path.push_back(j);
            if (out_[j] == '\\' && j + 1 < n) {
                j += 2;
            } else if (out_[j] == ']') {
                return j + 1;
            } else if (const size_t e = out_[j] == '+' ? end(j) : j; e != j) {
                j = e;
            } else {
                ++j;
            }
        }
        // From each place of this search on, a search runs to the end.
        for (size_t j : path) dead_[j - from_] = true;
        return i;
    }

private:
    const std::string& out_;
    const size_t from_;
    NextFinder fence2_, fence3_, bracket_;
    std::vector<bool> dead_;
    std::vector<size_t> path_;
};

// Calls top(i) for each byte of out[from, end) that asciidoctor reads in
// a link's text as it stands (outside what SetAside sets aside), and
// skipped() where something set aside stands.
template <class Top, class Skipped>
void for_each_read_byte(const std::string& out, size_t from, Top&& top, Skipped&& skipped) {
    SetAside aside(out, from);
    for (size_t i = from; i < out.size();) {
        const char c = out[i];
        if (c == '+' || c == 'p' || c == 'l' || c == 'i') {
            if (const size_t e = aside.end(i); e != i) {
                skipped();
                i = e;
                continue;
            }
        }
        top(i);
        ++i;
    }
}

// Passes out[at] through ("++", the character, "++"), with "{empty}" where a
// passthrough would join the one before or after it or take a "]" before
// it as its attributes. `at` ascending; out[from, end) is rebuilt once.
void pass_through(std::string& out, size_t from, const std::vector<size_t>& at) {
    if (at.empty()) return;
    std::string rebuilt;
    rebuilt.reserve(out.size() - from + 13 * at.size());
    size_t run = from;
    for (size_t p : at) {
        rebuilt.append(out, run, p - run);
        const char before = !rebuilt.empty() ? rebuilt.back() : p > 0 ? out[p - 1] : '\0';
        if (before == '+' || before == ']') rebuilt += "{empty}";
        rebuilt.append("++").append(1, out[p]).append("++");
        if (p + 1 < out.size() && out[p + 1] == '+') rebuilt += "{empty}";
        run = p + 1;
    }
    rebuilt.append(out, run, std::string::npos);
    out.resize(from);
    out += rebuilt;
}

// The places in macro text out[from, end) that asciidoctor would read as
// attributes once it reads them at all: every "," (which ends the text),
// an "=" after a leading name (a named attribute), and a leading quote (a
// quoted text). `alt`: the description of an image, read as attributes
// always, any "=" in it.
std::vector<size_t> attribute_syntax(const std::string& out, size_t from, bool alt) {
    std::vector<size_t> at;
    bool lead = true;     // still in the leading name and its spaces
    size_t next = from;   // the next byte, where nothing was set aside
    for_each_read_byte(
        out, from,
        [&](size_t i) {
            const char c = out[i];
            if (i != next) lead = false;
            next = i + 1;
            // (Before a backquote, a curved quote by then.)
            if (i == from && (c == '"' || c == '\'') && out.compare(i + 1, 1, "`") != 0) at.push_back(i);
            else if (c == ',' || (c == '=' && (lead || alt))) at.push_back(i);
            if (!(is_ascii_alnum(c) || c == '_' || c == '.' || c == '-' || c == ' ' || c == '\t' ||
                  c == MARK_SPACE || c == MARK_SOFT_BREAK || static_cast<unsigned char>(c) >= 0x80))
                lead = false;
        },
        [&] { lead = false; });
    return at;
}

// A link's text as asciidoctor reads it. It reads the text as attributes
// when it holds an "=" by then: one of the text, of code, or of the HTML
// that an image, a span or an anchor in it becomes first. Such text is
// quoted where it reads the same quoted (text alone: quoted, marks beside
// the quotes fail and what an image or span becomes would end the quoted
// value at its first double quote); otherwise what would be read as
// attributes is passed through.
void fit_link_text(std::string& out, size_t from) {
    const std::string_view text = std::string_view(out).substr(from);
    const bool converted = text.find("image:") != std::string_view::npos ||
                           text.find("]#") != std::string_view::npos || text.find("[[") != std::string_view::npos;
    bool equals = converted;
    if (!equals && text.find('=') != std::string_view::npos) {
        for_each_read_byte(out, from, [&](size_t i) { equals = equals || out[i] == '='; }, [] {});
    }
    if (!equals) return;
    if (!converted && text.find_first_of("`\"\\") == std::string_view::npos) {
        out.insert(from, 1, '"');
        out += '"';
        return;
    }
    pass_through(out, from, attribute_syntax(out, from, false));
}

// Footnotes held back while a link's text or an image's description was
// written follow the outermost of them.
void write_deferred_notes(std::string& out, Context& cx) {
    if (cx.defer_notes > 0) return;
    for (const std::string& n : cx.deferred_notes) out += n;
    cx.deferred_notes.clear();
}

// The anchors of spans in the text of the outermost link or image, which
// began at out[start], go right before it.
void write_macro_anchors(std::string& out, size_t start, Context& cx) {
    if (cx.macro_text > 0 || cx.macro_anchors.empty()) return;
    out.insert(start, cx.macro_anchors);
    cx.macro_anchors.clear();
}

// Notes that a link or image macro ends the output now, and the character
// before its "[".
void macro_ended(const std::string& out, bool url_macro, char32_t bracket_after, Context& cx) {
    cx.macro_out = &out;
    cx.macro_end = out.size();
    cx.url_macro = url_macro;
    cx.macro_bracket_after = bracket_after;
}

void link(const ast::Link& l, std::string& out, Context& cx) {
    // The link's identifier: an anchor right before it, or before the
    // outermost macro whose text it stands in.
    if (!l.attr.identifier.empty()) {
        if (const std::string* id = link_anchor(&l, l.attr.identifier, cx))
            append_inline_anchor(cx.macro_text > 0 ? cx.macro_anchors : out, *id);
    }
    const size_t start = out.size();
    const bool after_macro = cx.macro_out == &out && cx.macro_end == out.size() && !out.empty() && out.back() == ']';
    const bool mailto = l.target.url.starts_with("mailto:");
    std::string url = one_line(l.target.url);
    // A link to an anchor of the document names it as it is written;
    // "#a%20b" names the anchor of "a b", as in a browser, where none is
    // "a%20b" itself.
    if (url.size() > 1 && url[0] == '#') {
        const std::string fragment = url.substr(1);
        const std::string* id = link_target(fragment, cx);
        if (!id) {
            if (const auto decoded = ast::percent_decoded(fragment)) id = link_target(*decoded, cx);
        }
        if (id) url = "#" + *id;
    }
    if (l.content.size() == 1 && l.content[0].is<ast::Str>()) {
        const std::string text = ast::inline_text(l.content);
        if (text == url || (url.starts_with("mailto:") && std::string_view(url).substr(7) == text)) {
            if (plain_target(url, true) && autolinked(url, mailto) &&
                (mailto ? autolink_may_follow(out) : bare_url_may_follow(out)) &&
                !(after_macro && (mailto || cx.url_macro))) {
                ast::append_unmarked(out, text);
                return;
            }
            // Written out in full, its text in a passthrough: a URL in it
            // would be read as a link of its own.
            out += "link:";
            passthrough_target(out, url);
            const char32_t bracket_after = last_char(out);
            out += '[';
            passthrough_target(out, text);
            out += ']';
            macro_ended(out, false, bracket_after, cx);
            return;
        }
    }
    const bool scheme = url.starts_with("http:") || url.starts_with("https:") || url.starts_with("ftp:") ||
                        url.starts_with("irc:") || url.starts_with("mailto:");
    // Whether the target is written as it stands and is a URL that
    // asciidoctor reads standing alone as well.
    bool url_macro = false;
    if (!plain_target(url, false)) {
        out += "link:";
        passthrough_target(out, url);
    } else {
        // A URL right after a word character is no link without its macro
        // name.
        if (!scheme || !autolink_may_follow(out) || (after_macro && cx.url_macro && !mailto)) out += "link:";
        out += url;
        for (std::string_view s : {"http://", "https://", "ftp://", "irc://", "file://"}) url_macro |= url.starts_with(s);
    }
    const char32_t bracket_after = last_char(out);
    out += '[';
    const size_t from = out.size();
    ++cx.defer_notes;
    ++cx.link_text;
    ++cx.macro_text;
    inner_in_place(l.content, out, cx, ']');
    --cx.macro_text;
    --cx.link_text;
    --cx.defer_notes;
    guard_macro_text(out, from);
    fit_link_text(out, from);
    out += ']';
    write_macro_anchors(out, start, cx);
    macro_ended(out, url_macro, bracket_after, cx);
    write_deferred_notes(out, cx);
}

void image(const ast::Image& img, std::string& out, Context& cx) {
    Scratch scratch(cx);
    ++cx.defer_notes;
    ++cx.macro_text;
    asciidoc_inline_from(img.content, scratch.text(), 0, cx, ']');
    --cx.macro_text;
    --cx.defer_notes;
    write_macro_anchors(out, out.size(), cx);
    std::string alt(trim_spaces_and_marks(scratch.text()));
    const std::string url = one_line(img.target.url);
    if (alt.empty()) {
        const size_t slash = url.rfind('/');
        std::string_view last = slash == std::string::npos ? std::string_view(url) : std::string_view(url).substr(slash + 1);
        const size_t dot = last.rfind('.');
        if (dot == std::string_view::npos) alt = last;
        else if (dot > 0) alt = last.substr(0, dot);
    }
    out += "image:";
    // In a link's text, the image's HTML holds its URL by the time the
    // link's text is read: a "," there would end that text.
    if (cx.link_text > 0 && url.find(',') != std::string::npos) passthrough_target(out, url);
    else out += url;
    const char32_t bracket_after = last_char(out);
    out += '[';
    const size_t from = out.size();
    out += alt;
    guard_macro_text(out, from);
    if (cx.link_text > 0) {
        // In a link's text the image is HTML by the time the link's text
        // is read: a "," of its description there would end that text.
        // Passed through, it stays out of both.
        pass_through(out, from, attribute_syntax(out, from, true));
    } else if (alt.find(',') != std::string::npos) {
        // A "," in the alternative text would start the image's attributes.
        const std::string text = out.substr(from);
        out.resize(from);
        out += '"';
        for (char c : text) {
            if (c == '"') out += '\\';
            out += c;
        }
        out += '"';
    } else {
        quote_macro_text(out, from);
    }
    if (!img.target.title.empty()) {
        // A double quote would end the value (escaped, it would stand
        // unescaped in the HTML attribute), a "]" the macro.
        out += ",title=\"";
        for (char c : one_line(img.target.title)) {
            if (c == '"') {
                out += "{quot}";
                continue;
            }
            if (c == ']') out += '\\';
            out += c;
        }
        out += '"';
    }
    out += ']';
    macro_ended(out, false, bracket_after, cx);
    write_deferred_notes(out, cx);
}

void note(const ast::Note& n, std::string& out, Context& cx) {
    Depth level(cx.depth);
    // A footnote is one line of text: one holding anything but paragraphs
    // (lists, tables, code) is written as the text of its blocks, and the
    // footnotes in them after it, as footnotes in footnotes are.
    const bool paragraphs = std::all_of(n.content.begin(), n.content.end(), [](const ast::Block& b) {
        return b.is<ast::Para>() || b.is<ast::Plain>();
    });
    const bool inner = cx.note_depth > 0;
    const size_t slot = cx.inner_notes.size();
    if (inner) cx.inner_notes.emplace_back();
    ++cx.note_depth;
    Scratch scratch(cx);
    std::string& body = scratch.text();
    if (paragraphs) {
        block_sequence(n.content, body, AsciidocWriterState{}, cx);
    } else {
        std::string text;
        ast::append_flat_text(text, n.content, {});
        append_escaped(body, one_line(ast::trim_white_space(text)));
        if (cx.depth <= kMaxRenderDepth) {
            std::vector<const ast::Note*> inner_notes;
            ast::walk_tree(n.content.get(), ast::kEveryContainer - ast::Containers{ast::Container::Note, ast::Container::CitationAffixes},
                           ast::EnterHooks{[](const ast::Block&) {},
                                           [&](const ast::Inline& in) {
                                               if (const auto* m = in.get_if<ast::Note>()) inner_notes.push_back(m);
                                           }});
            std::string none;
            for (const ast::Note* m : inner_notes) note(*m, none, cx);
        }
    }
    --cx.note_depth;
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
    // An empty footnote is written with a space: "footnote:[]" is no macro.
    if (body.empty()) body = " ";
    guard_macro_text(body, 0);
    if (inner) {
        cx.inner_notes[slot] = "footnote:[" + body + "]";
        return;
    }
    // In a link's text or an image's description, the footnote and those
    // it holds wait for the macro's end.
    std::string& to = cx.defer_notes > 0 ? cx.deferred_notes.emplace_back() : out;
    to += "footnote:[" + body + "]";
    for (const std::string& later : cx.inner_notes) to += later;
    cx.inner_notes.clear();
}

// Writes content as a role: the attribute list, then the text in "#"
// marks, left for the mark decision (Context::role_piece). Inside another
// role its marks are doubled at once: single ones there would pair with
// the outer role's. Marks around nothing stay as text, and so do a span's
// around white space alone (`span_id`: its identifier, an anchor before its
// spaces then).
void role(std::string_view attributes, const ast::Inlines& content, std::string& out, Context& cx,
          const std::string* span_id = nullptr) {
    const bool inside = cx.roles > 0;
    const size_t attrs = out.size();
    out += attributes;
    const size_t open = out.size();
    out.append(inside ? 2 : 1, '#');
    const size_t from = out.size();
    const bool was_inside = std::exchange(cx.role_inside, false);
    ++cx.roles;
    if (span_id) asciidoc_inline_from(content, out, from, cx, '#');
    else inner_in_place(content, out, cx, '#');
    --cx.roles;
    const bool holds = cx.role_inside;
    cx.role_piece.attrs = std::string::npos;
    if (out.size() == from || (span_id && std::all_of(out.begin() + static_cast<long>(from), out.end(), white_edge))) {
        cx.role_inside = was_inside || holds;
        const std::string spaces = out.substr(from);
        out.resize(attrs);
        if (span_id && !span_id->empty()) append_inline_anchor(out, *span_id);
        out += spaces;
        return;
    }
    cx.role_inside = was_inside || inside;
    out.append(inside ? 2 : 1, '#');
    if (!inside) cx.role_piece = {out.size() - attrs, out.size() - open, holds};
}

// Text alone where a role cannot stand.
void role_text(const ast::Inlines& content, std::string& out, Context& cx) {
    asciidoc_inline_from(content, out, out.size(), cx, kUnknownChar);
    cx.role_piece.attrs = std::string::npos;
}

void span(const ast::Span& s, std::string& out, Context& cx) {
    if (s.attr.identifier.empty() && s.attr.classes.empty()) {
        role_text(s.content, out, cx);
        return;
    }
    std::string id = s.attr.identifier.empty() ? std::string() : anchor_id(&s, s.attr.identifier, cx);
    // In a link's text or an image's description the text goes alone, as
    // an underline's does, and the identifier is an anchor before the
    // macro.
    if (cx.macro_text > 0) {
        if (!id.empty()) append_inline_anchor(cx.macro_anchors, id);
        role_text(s.content, out, cx);
        return;
    }
    // A "." would start a role in "[#id]", and two roles deep no marks
    // pair: the identifier is an anchor before the span.
    if (!id.empty() && (id.find('.') != std::string::npos || cx.roles >= 2)) {
        append_inline_anchor(out, id);
        id.clear();
    }
    if (cx.roles >= 2 || (id.empty() && s.attr.classes.empty())) {
        role_text(s.content, out, cx);
        return;
    }
    // Classes after the identifier follow it without a space, which
    // asciidoctor would take into the identifier.
    std::string attrs = "[";
    if (!id.empty()) {
        attrs += '#';
        append_inline_id(attrs, id);
    }
    const size_t first_class = attrs.size();
    for (const auto& c : s.attr.classes) {
        if (attrs.size() > first_class) attrs += ' ';
        attrs.append(".").append(one_line(c));
    }
    attrs += ']';
    role(attrs, s.content, out, cx, &id);
}

// An emphasis or strong span inside one of its kind is written without
// marks: the outer marks would pair with its own.
void emphasis(const ast::Inlines& content, char mark, int& open, std::string& out, Context& cx) {
    if (open > 0) {
        asciidoc_inline_from(content, out, out.size(), cx, kUnknownChar);
        return;
    }
    ++open;
    const char marks[2] = {mark, 0};
    marked(marks, content, marks, out, cx);
    --open;
}

// A raw inline, the first of `rest`: in AsciiDoc itself, or an empty HTML
// anchor (an inline anchor, before the outermost macro in a link's text or
// an image's description, as a span's); any other is dropped.
void raw_inline(std::span<const ast::Inline> rest, std::string& out, Context& cx) {
    const auto& r = rest[0].as<ast::RawInline>();
    if (r.format.text == "asciidoc") {
        ast::append_unmarked(out, r.text);
        return;
    }
    for (const RawAnchor& a : inline_anchors(rest, 0))
        append_inline_anchor(cx.macro_text > 0 ? cx.macro_anchors : out, anchor_id(a.key, a.id, cx));
}

void render(const ast::Inline& in, std::string& out, Context& cx) {
    switch (in.kind()) {
        case ast::InlineKind::Str: append_escaped(out, in.as<ast::Str>().text); break;
        case ast::InlineKind::Emph: emphasis(in.as<ast::Emph>().content, '_', cx.emph, out, cx); break;
        case ast::InlineKind::Strong: emphasis(in.as<ast::Strong>().content, '*', cx.strong, out, cx); break;
        // In a link's text, asciidoctor would read the "[" of the link up
        // to a role's "]" as the role, and in an image's description it
        // would show its HTML: the text is written alone there. Two roles
        // deep no marks pair.
        case ast::InlineKind::Underline:
            if (cx.macro_text > 0 || cx.roles >= 2) role_text(in.as<ast::Underline>().content, out, cx);
            else role("[.underline]", in.as<ast::Underline>().content, out, cx);
            break;
        case ast::InlineKind::Strikeout:
            if (cx.macro_text > 0 || cx.roles >= 2) role_text(in.as<ast::Strikeout>().content, out, cx);
            else role("[line-through]", in.as<ast::Strikeout>().content, out, cx);
            break;
        case ast::InlineKind::Superscript: marked("^", in.as<ast::Superscript>().content, "^", out, cx); break;
        case ast::InlineKind::Subscript: marked("~", in.as<ast::Subscript>().content, "~", out, cx); break;
        // Their content is a list of its own, assembled from a fresh start.
        case ast::InlineKind::SmallCaps:
            asciidoc_inline_from(in.as<ast::SmallCaps>().content, out, out.size(), cx, kUnknownChar);
            break;
        case ast::InlineKind::Cite:
            asciidoc_inline_from(in.as<ast::Cite>().content, out, out.size(), cx, kUnknownChar);
            break;
        case ast::InlineKind::Quoted: {
            const auto& q = in.as<ast::Quoted>();
            const bool single = q.quote_type == ast::QuoteType::SingleQuote;
            int& open = single ? cx.single_quotes : cx.double_quotes;
            // Inside curved quotes of the same kind, the outer ones would
            // close at these ones' closing marks: these are written as the
            // quote characters' attributes.
            if (open > 0) {
                out += single ? "{lsquo}" : "{ldquo}";
                ++open;
                asciidoc_inline_from(q.content, out, out.size(), cx, '{');
                --open;
                out += single ? "{rsquo}" : "{rdquo}";
                break;
            }
            // The opening quote is part of the content's context.
            const size_t base = out.size();
            out += single ? "'`" : "\"`";
            cx.quote_open_out = &out;
            cx.quote_open_end = out.size();
            ++open;
            asciidoc_inline_from(q.content, out, base, cx, '`');
            --open;
            out += single ? "`'" : "`\"";
            break;
        }
        case ast::InlineKind::Code: {
            // Code holding nothing shows nothing: "``" would stay as text.
            const auto& text = in.as<ast::Code>().text;
            if (text.empty()) break;
            out += '`';
            append_escaped(out, text, true);
            out += '`';
            break;
        }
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

void append_escaped(std::string& out, std::string_view text, bool code) {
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
        } else if (k == Special || (k == Maybe && replacement_at(text, i))) {
            // One passthrough over the run of special characters and of
            // typographic replacements ("(C)", "--", "...") it holds.
            size_t j = i;
            while (j < text.size()) {
                if (is_special(text[j])) ++j;
                else if (const size_t r = replacement_at(text, j)) j += r;
                else break;
            }
            out += "++";
            out.append(text, i, j - i);
            out += "++";
            i = j;
        } else if (k == Maybe) {
            out += text[i++];
        } else if (k == Apostrophe) {
            // Passed through, code keeps it straight.
            out += code && curled_apostrophe(text, i) ? "++'++" : "'";
            ++i;
        } else if (k == Colon) {
            // Two or more of ":" or ";" before white space or a line's end
            // would end a description list's term: "{empty}" parts them,
            // from one ending the text before as well.
            size_t j = i + 1;
            while (j < text.size() && text[j] == text[i]) ++j;
            const bool white =
                j == text.size() ? !code : text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r';
            if (i == 0 && white && !out.empty() && out.back() == text[0]) out += "{empty}";
            if (j - i >= 2 && white) {
                out += text[i];
                for (size_t k2 = i + 1; k2 < j; ++k2) out.append("{empty}").append(1, text[i]);
            } else {
                out.append(text, i, j - i);
            }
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

void append_inline_id(std::string& out, std::string_view id) {
    // asciidoctor's replacements: "--" between word characters and "...".
    auto word = [&](size_t at, bool before) {
        if (before) return at > 0 && quote_word(last_char(id.substr(0, at)));
        size_t k = at;
        return at < id.size() && quote_word(unicode::decode_utf8(id, k));
    };
    for (size_t i = 0; i < id.size();) {
        if (id[i] == '_') {
            // Emphasis marks by then: one after no letter or digit may open
            // constrained emphasis, two together unconstrained. "{empty}"
            // parts them from what stands before (it is gone by the time
            // the anchor is read).
            const unsigned char before = i > 0 ? static_cast<unsigned char>(id[i - 1]) : 0;
            if (i == 0 || before == '_' || before == '-' || before == '.' || before == ':') out += "{empty}";
            out += id[i++];
        } else if (id[i] == '-' && i + 1 < id.size() && id[i + 1] == '-' && word(i, true) && word(i + 2, false)) {
            out += "\\--";
            i += 2;
        } else if (id.compare(i, 3, "...") == 0) {
            out += "\\...";
            i += 3;
        } else {
            out += id[i++];
        }
    }
}

void append_inline_anchor(std::string& out, std::string_view id) {
    out += "[[";
    append_inline_id(out, id);
    out += "]]";
}

std::string asciidoc_id(std::string_view id) {
    // asciidoctor takes an id that starts with a letter, "_" or ":" and
    // goes on with word characters, "-", "." and ":".
    std::string out;
    out.reserve(id.size() + 1);
    for (size_t i = 0; i < id.size();) {
        const size_t at = i;
        const char32_t c = unicode::decode_utf8(id, i);
        const bool letter = c == '_' || c == ':' || unicode::is_alphabetic(c);
        const bool word = letter || unicode::is_numeric(c) || c == '-' || c == '.';
        if (at == 0 && !letter) out += '_';
        if (word) out.append(id.substr(at, i - at));
        else if (at > 0) out += '_';
    }
    return out;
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

void asciidoc_inline_from(std::span<const ast::Inline> inlines, std::string& out, size_t base, Context& cx,
                          char32_t follow) {
    Depth level(cx.depth);
    if (cx.depth > kMaxRenderDepth) {
        std::string text;
        ast::append_flat_text(text, {}, inlines);
        append_escaped(out, text);
        return;
    }
    // Pieces are rendered in place. An emphasis, strong, code or role piece
    // waits for the next piece: its marks are doubled (unconstrained) when
    // a character beside them keeps constrained marks from pairing, or when
    // the text between them starts or ends with white space.
    struct Pending {
        size_t start = 0;
        char32_t before = kNone;
        bool active = false;
        bool code = false;
        // A role: where its attribute list and its opening "#" stand
        // (offsets from `start`), and whether it holds another role.
        bool role = false;
        bool holds = false;
        size_t attrs = 0;
        size_t open = 0;
    } pending;
    // Settles the waiting piece, which ends `tail` bytes before the end of
    // the output; returns how much longer the output became.
    auto settle = [&](char32_t after, size_t tail, bool quote_next = false) -> size_t {
        pending.active = false;
        const size_t end = out.size() - tail;
        if (pending.role) return settle_role(out, pending.start + pending.attrs, pending.start + pending.open, end,
                                             pending.before, after, pending.holds);
        const char c = out[pending.start];
        size_t b = pending.start, e = end;
        while (b < e && out[b] == c) ++b;
        while (e > b && out[e - 1] == c) --e;
        // A mark of the same kind beside it (another span's) would pair
        // with its own.
        const bool doubled = b == e || white_edge(out[b]) || white_edge(out[e - 1]) ||
                             blocks_mark(pending.before, true, pending.code) || blocks_mark(after, false, pending.code) ||
                             pending.before == static_cast<unsigned char>(c) || after == static_cast<unsigned char>(c);
        // A quote beside a backquote would make a curved quote of them.
        auto quote = [](char32_t q) { return q == '"' || q == '\''; };
        const bool apart_before = pending.code && quote(pending.before);
        const bool apart_after = pending.code && quote(after);
        // The same for a quote of the code's own beside its backquote.
        bool pass_first = false, pass_last = false;
        if (pending.code && b < e) {
            const std::string_view inner(out.data() + b, e - b);
            pass_first = quote(static_cast<unsigned char>(inner.front())) &&
                         closes_curved_quote(inner, doubled ? '`' : apart_before ? '}' : pending.before);
            pass_last = quote(static_cast<unsigned char>(inner.back())) &&
                        opens_curved_quote(inner, doubled ? '`' : apart_after ? '{' : after);
        }
        if (!doubled && !apart_before && !apart_after && !pass_first && !pass_last) return 0;
        std::string piece;
        if (apart_before) piece += "{empty}";
        if (pass_first || pass_last) {
            const size_t marks = doubled ? 2 : b - pending.start;
            piece.append(marks, c);
            pass_edge_quotes(piece, std::string_view(out.data() + b, e - b), pass_first, pass_last);
            piece.append(marks, c);
        } else if (doubled) {
            piece.append(2, c);
            piece.append(out, b, e - b);
            piece.append(2, c);
        } else {
            piece.append(out, pending.start, end - pending.start);
        }
        // ("{empty}" would keep curved quotes opening there shut.)
        if (apart_after) piece += quote_next ? "pass:[]" : "{empty}";
        const size_t was = end - pending.start;
        out.replace(pending.start, was, piece);
        return piece.size() - was;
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
    // Code may end the list unmarked-for when what follows lets it pair.
    const bool end_free = !blocks_mark(follow, false, true);
    const ast::Inline* it = inlines.data();
    const ast::Inline* const end = it + inlines.size();
    while (it != end) {
        if (!pending.active) {
            it = direct ? words_run<true>(it, end, w, after_space, marked, soft, lines, out, line_start, cx.preserve,
                                          end_free)
                        : words_run<false>(it, end, w, after_space, marked, soft, lines, out, line_start, cx.preserve,
                                           end_free);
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
        const bool code = kind == ast::InlineKind::Code;
        bool waits = (kind == ast::InlineKind::Emph && cx.emph == 0) ||
                     (kind == ast::InlineKind::Strong && cx.strong == 0) || code;
        const bool may_be_role = kind == ast::InlineKind::Underline || kind == ast::InlineKind::Strikeout ||
                                 kind == ast::InlineKind::Span;
        // What stands before in the text read, the caller's text included.
        char32_t before = waits || may_be_role ? last_char(out) : kNone;
        // Curved quotes opening right before are an entity ending in ";" by
        // the time emphasis and roles pair (strong pairs before them).
        if ((kind == ast::InlineKind::Emph || may_be_role) && cx.quote_open_out == &out && cx.quote_open_end == at)
            before = ';';
        cx.role_piece.attrs = std::string::npos;
        if (kind == ast::InlineKind::Str) append_escaped(out, in.as<ast::Str>().text);
        else if (kind == ast::InlineKind::RawInline) raw_inline(std::span<const ast::Inline>(&in, end), out, cx);
        else render(in, out, cx);
        const Context::RolePiece role = may_be_role ? cx.role_piece : Context::RolePiece{};
        waits = waits || role.attrs != std::string::npos;
        if (out.size() != at) {
            after_space = false;
            const bool passthrough = out.size() - at >= 2 && out[at] == '+' && out[at + 1] == '+';
            const bool quoted = kind == ast::InlineKind::Quoted && (out[at] == '"' || out[at] == '\'');
            if (pending.active) at += settle(first_char(std::string_view(out).substr(at)), out.size() - at, quoted);
            // Curved quotes stay shut where what stands before keeps them
            // from opening, or after closing ones (whose match has taken
            // the character before); and after a link or image macro
            // whose "[" they would open after, its text would be read as
            // their role. An empty passthrough parts them from it.
            if (quoted) {
                const bool single = out[at] == '\'';
                const std::string_view before = std::string_view(out).substr(0, at);
                const bool after_macro = cx.macro_out == &out && cx.macro_end == at;
                if (closes_quotes(before) || !quote_opens_after(last_char(before), single) ||
                    (after_macro && quote_opens_after(cx.macro_bracket_after, single))) {
                    out.insert(at, "pass:[]");
                    at += 7;
                }
            }
            // "[...]" right before a passthrough or a mark (a link's or
            // a macro's end) would be read as its attributes; a
            // passthrough right after another would join it; curved
            // quotes right before a word character would not close.
            if (((passthrough || takes_attributes(out[at])) && at > 0 && out[at - 1] == ']') ||
                (passthrough && at > 0 && out[at - 1] == '+') ||
                (closes_quotes(std::string_view(out).substr(0, at)) &&
                 quote_word(first_char(std::string_view(out).substr(at))))) {
                out.insert(at, "{empty}");
                at += 7;
                if (waits) before = '}';
            }
            if (role.attrs != std::string::npos) {
                const size_t attrs = out.size() - role.attrs - at;
                // An anchor before the attribute list (see span): its "]"
                // stands before the role.
                if (attrs > 0) before = static_cast<unsigned char>(out[at + attrs - 1]);
                pending = {at, before, true, false, true, role.holds, attrs, out.size() - role.open - at};
            } else if (waits) {
                pending = {at, before, true, code};
            }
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
    if (pending.active) settle(follow, 0);
    // Curved quotes closing right before a word character (an emphasis
    // mark that follows) stay open: "{empty}" parts them.
    else if (out.size() > base && quote_word(follow) && closes_quotes(out)) out += "{empty}";
    if (marked) cx.marked = true;
    if (direct) {
        cx.lines = lines || soft;
        cx.soft = soft;
    }
}

}  // namespace quillery::asciidoc::detail
