// The reStructuredText writer: inlines, escaping, markup spans, links,
// images and note references.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "ast/run_writer.hpp"
#include "rst/writer.hpp"
#include "unicode/unicode.hpp"

namespace quillery::rst::detail {
namespace {

constexpr std::string_view kStart = "-:/'\"<([{";
constexpr std::string_view kEnd = "-.,:;!?\\/'\")]}>";

constexpr char32_t kNone = 0xFFFFFFFF;

bool is_white(char32_t c) { return c != kNone && unicode::is_white_space(c); }

bool is_markup_boundary(char32_t c, std::string_view set) {
    if (c == kNone || c == 0 || c == 1 || is_white(c)) return true;
    return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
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

struct SpanStyle {
    std::string_view open;
    std::string close;
    uint8_t mode;
    bool split_strong;
    bool role;
    bool link = false;
    std::string_view url = {};  // a link's
};

SpanStyle style_of(ast::InlineKind k) {
    switch (k) {
        case ast::InlineKind::Emph: return {"*", "*", 1, true, false};
        case ast::InlineKind::Underline: return {"*", "*", 1, false, false};
        case ast::InlineKind::Strong: return {"**", "**", 1, false, false};
        case ast::InlineKind::Strikeout: return {"[STRIKEOUT:", "]", 1, false, false};
        case ast::InlineKind::Superscript: return {":sup:`", "`", 1, false, true};
        case ast::InlineKind::Subscript: return {":sub:`", "`", 1, false, true};
        default: return {"", "", 1, false, false};  // SmallCaps
    }
}

const ast::Inlines& children(const ast::Inline& in) {
    switch (in.kind()) {
        case ast::InlineKind::Emph: return in.as<ast::Emph>().content;
        case ast::InlineKind::Underline: return in.as<ast::Underline>().content;
        case ast::InlineKind::Strong: return in.as<ast::Strong>().content;
        case ast::InlineKind::Strikeout: return in.as<ast::Strikeout>().content;
        case ast::InlineKind::Superscript: return in.as<ast::Superscript>().content;
        case ast::InlineKind::Subscript: return in.as<ast::Subscript>().content;
        default: return in.as<ast::SmallCaps>().content;
    }
}

bool is_markup(const ast::Inline& in) {
    switch (in.kind()) {
        case ast::InlineKind::Emph: case ast::InlineKind::Underline: case ast::InlineKind::Strong:
        case ast::InlineKind::Strikeout: case ast::InlineKind::Superscript: case ast::InlineKind::Subscript:
        case ast::InlineKind::SmallCaps: case ast::InlineKind::Code: case ast::InlineKind::Math:
        case ast::InlineKind::Link: case ast::InlineKind::Image:
            return true;
        default:
            return false;
    }
}

bool in_set(char32_t c, std::string_view set) {
    return c != kNone && c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// docutils also takes punctuation beyond ASCII next to inline markup: dashes,
// quotes and other punctuation on both sides, opening brackets before it,
// closing ones after it. A text character beside such punctuation is
// escaped as it is beside the ASCII sets.
bool is_wide_punctuation(char32_t c, unicode::Category bracket) {
    if (c == kNone || c < 0x80) return false;
    const unicode::Category k = unicode::general_category(c);
    return k == bracket || k == unicode::Category::Pd || k == unicode::Category::Pi ||
           k == unicode::Category::Pf || k == unicode::Category::Po;
}
bool before_markup(char32_t c) { return in_set(c, kStart) || is_wide_punctuation(c, unicode::Category::Ps); }
bool after_markup(char32_t c) { return in_set(c, kEnd) || is_wide_punctuation(c, unicode::Category::Pe); }

// Whether markup opening right after `before` would not be read: docutils
// takes no start-string between an opening bracket or quote and a closing
// one ("(*)*", "'`'`__"). Any closing punctuation after any opening one is
// taken for such a pair.
bool opens_on_closer(char32_t before, std::string_view piece) {
    if (!in_set(before, "'\"<([{") && !is_wide_punctuation(before, unicode::Category::Ps)) return false;
    const char mark = piece.empty() ? '\0' : piece[0];
    if (mark != '*' && mark != '`' && mark != '|') return false;
    size_t i = 0;
    while (i < piece.size() && piece[i] == mark) ++i;
    const char32_t next = first_char(piece.substr(i));
    return in_set(next, "'\")]}>") || is_wide_punctuation(next, unicode::Category::Pe);
}

// Bytes escape_str must look at: the backslash, the inline markup
// characters, the marker bytes and the one-byte separators; every other
// byte is copied as it is.
constexpr std::array<uint8_t, 256> kEscapeByte = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : std::string_view("\\*_|`\0\1\x1C\x1D\x1E", 10)) t[c] = 1;
    return t;
}();
// The same and the first bytes of the separators U+0085, U+2028 and U+2029,
// for a text known to hold something to escape.
constexpr std::array<uint8_t, 256> kEscapeOrWideByte = [] {
    std::array<uint8_t, 256> t = kEscapeByte;
    t[0xC2] = t[0xE2] = 1;
    return t;
}();

// Punctuation a line of which reads as a transition or a section adornment.
constexpr std::array<bool, 256> kAdornment = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("!\"#$%&'()+,-./:;<=>?@[]^{}~")) t[c] = true;
    return t;
}();

[[gnu::always_inline]] inline size_t plain_run(std::string_view text, size_t i,
                                             const std::array<uint8_t, 256>& look = kEscapeByte) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (; i + 4 <= n; i += 4) {
        if (look[p[i]] | look[p[i + 1]] | look[p[i + 2]] | look[p[i + 3]]) break;
    }
    while (i < n && !look[p[i]]) ++i;
    return i;
}

// Whether a separator ends right before text[k].
bool separator_before(std::string_view text, size_t k) {
    for (size_t len = 1; len <= 3 && len <= k; ++len) {
        if (separator_at(text, k - len) == len) return true;
    }
    return false;
}

// Whether a character of escaped text is ASCII punctuation written as it
// is: beside a line break it could read otherwise (a line of "=" as an
// underline, "*" opening emphasis, "_" ending a reference).
bool bare_punctuation(std::string_view unit) {
    const auto b = static_cast<unsigned char>(unit[0]);
    return unit.size() == 1 && b > ' ' && b < 0x80 && !((b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z'));
}

// The escaped word out[from, end), longer than a line may be, cut into
// pieces of kLongPiece characters, each but the last ending with a
// backslash and a soft break: an escaped line break, which docutils drops,
// so the word stays one. Punctuation beside a break is escaped.
void split_long_word(std::string& out, size_t from) {
    const std::string word = out.substr(from);
    out.resize(from);
    uint64_t count = 0;
    size_t last_at = 0;
    bool last_bare = false;
    for (size_t i = 0; i < word.size();) {
        // One character, with the backslash that escapes it.
        size_t j = i + (word[i] == '\\' && i + 1 < word.size() ? 1 : 0);
        unicode::decode_utf8(word, j);
        const std::string_view unit(word.data() + i, j - i);
        const bool bare = bare_punctuation(unit);
        size_t first = 0;
        // Not before white space, which would indent the next line.
        if (count >= kLongPiece && !is_white(unicode::decode_utf8(unit, first))) {
            if (last_bare) out.insert(last_at, 1, '\\');
            out += '\\';
            out += MARK_SOFT_BREAK;
            if (bare) out += '\\';
            // A line of escaped backslashes would read as an underline or a
            // transition: an escaped space, which docutils drops, first.
            else if (unit == "\\\\") out += "\\ ";
            count = 0;
        } else if (i == 0 && unit == "\\\\") {
            // The same at the word's start, which may start a line.
            out += "\\ ";
        }
        last_at = out.size();
        last_bare = bare;
        out += unit;
        ++count;
        i = j;
    }
}

// Most words start with no adornment character, end in no "::" and hold
// nothing to escape: they are copied as they are.
[[gnu::always_inline]] inline bool plain_ends(std::string_view text) {
    const size_t n = text.size();
    return n < 2 ||
           (!kAdornment[static_cast<unsigned char>(text[0])] && !(text[n - 1] == ':' && text[n - 2] == ':'));
}

// The separator text[i, i + len) of a word outside markup as its
// substitution reference, with an escaped space on either side where a
// character of the word would keep docutils from reading the reference
// (none after another separator's, which brings its own). Where the word
// ends, the text around it decides: `edges` says so to the caller.
void put_separator_in_text(std::string_view text, size_t i, size_t len, std::string& out, RstWriterState& st,
                           MarkupEdges* edges) {
    if (i == 0) {
        if (edges) edges->opens = true;
    } else if (!separator_before(text, i)) {
        const char32_t p = last_char(text.substr(0, i));
        // A backslash or markup character is written escaped: its own
        // character ends the escape.
        if (!is_white(p) && !before_markup(p)) out += "\\ ";
    }
    put_separator(text, i, len, out, st);
    const size_t next = i + len;
    if (next == text.size()) {
        if (edges) edges->closes = true;
    } else {
        const char32_t n = first_char(text.substr(next));
        // A backslash or markup character is written with a backslash first.
        const bool escaped = n == '\\' || n == '*' || n == '_' || n == '|' || n == '`';
        if (separator_at(text, next) || !(is_white(n) || after_markup(n) || escaped)) out += "\\ ";
    }
}

// escape_str for a text with something to escape. With `st` (text outside
// markup), each separator is written as its substitution; `edges` then
// tells whether one stands first or last, where the text around bounds it.
// Without, separators are copied for the markup around to split at.
[[gnu::noinline]] void escape_str_marked(std::string_view text, std::string& out, bool in_markup,
                                         RstWriterState* st, MarkupEdges* edges) {
    // Sent here for a C2 or E2 alone (a curly quote, say): copied whole.
    if (plain_ends(text) && text.size() <= kLongLine && plain_run(text, 0) == text.size() && !has_separator(text)) {
        out.append(text);
        return;
    }
    const size_t from = out.size();
    // ".." and white space after it would start a comment or directive at the
    // start of a line.
    if (text.starts_with("..") && (text.size() == 2 || text[2] == ' ' || text[2] == '\t')) out += '\\';
    // A word of one repeated punctuation character could stand alone on a
    // line and read as a transition or a section adornment ("*", "_", "|"
    // and the backquote are escaped one by one below; an escaped backslash
    // is a backslash again, so a word of them starts with an escaped space,
    // which docutils drops).
    else if (text.size() >= 2 && std::all_of(text.begin(), text.end(), [](char c) { return c == '\\'; }))
        out += "\\ ";
    else if (text.size() >= 2 && kAdornment[static_cast<unsigned char>(text[0])] &&
             std::all_of(text.begin(), text.end(), [&](char c) { return c == text[0]; }))
        out += '\\';
    // A final "::" would announce a literal block after the paragraph.
    const bool colons = text.ends_with("::");
    if (colons) text.remove_suffix(1);
    // Which of "*", "_", "|" and the backquote get a backslash: those at a
    // markup boundary, and (from the end back) an underscore right before
    // one that gets one, since the backslash is a boundary too ("a_\*"
    // would read as a reference to "a"); inside markup (emphasis, a role,
    // a link's text) any of them, which could end it early ("*a*\`").
    auto is_mark_char = [](char c) { return c == '*' || c == '_' || c == '|' || c == '`'; };
    // On the stack for a word of the usual length.
    uint8_t near[64];  // each read is of a place written below
    std::vector<uint8_t> far;
    if (text.size() > sizeof near) far.resize(text.size());
    uint8_t* const escaped = text.size() > sizeof near ? far.data() : near;
    // Runs of ordinary bytes are copied whole (the text is UTF-8, so no
    // byte of a multi-byte character is one of the ASCII bytes looked at);
    // most texts here hold none of the others (a word that starts with a
    // bracket, say).
    size_t i = plain_run(text, 0, kEscapeOrWideByte);
    for (size_t k = i == text.size() ? 0 : text.size(); k-- > 0;) {
        const char c = text[k];
        if (!is_mark_char(c)) continue;
        const char32_t p = k ? last_char(text.substr(0, k)) : kNone;
        const char32_t n = first_char(text.substr(k + 1));
        escaped[k] = p == kNone || is_white(p) || before_markup(p) || n == kNone || is_white(n) || after_markup(n) ||
                     (c == '_' && n == '_') || separator_before(text, k) ||
                     (k + 1 < text.size() && separator_at(text, k + 1)) ||
                     ((c == '_' || in_markup) && k + 1 < text.size() && is_mark_char(text[k + 1]) && escaped[k + 1]);
    }
    out.append(text.data(), i);
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == 0 || c == 1) {
            out += "\uFFFD";
        } else if (const size_t len = separator_at(text, i)) {
            if (st) put_separator_in_text(text, i, len, out, *st, edges);
            else out.append(text, i, len);
            i += len - 1;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            out += c;  // the first byte of another character
        } else {
            if (escaped[i]) out += '\\';
            out += c;
        }
        const size_t run = i + 1;
        i = plain_run(text, run, kEscapeOrWideByte);
        out.append(text.data() + run, i - run);
    }
    if (colons) out += "\\:";
    if (text.size() > kLongLine) split_long_word(out, from);
}

[[gnu::always_inline]] inline void escape_str(std::string_view text, std::string& out, bool in_markup = false,
                                              RstWriterState* st = nullptr, MarkupEdges* edges = nullptr) {
    // A text with a C2 or E2 that starts no separator (rare) takes the
    // longer way, which copies it as it is.
    if (plain_ends(text) && plain_run(text, 0, kEscapeOrWideByte) == text.size() && text.size() <= kLongLine)
        out.append(text);
    else escape_str_marked(text, out, in_markup, st, edges);
}



// A word appended through the run writer when it is plain (false, and
// nothing written, when it is not).
[[gnu::always_inline]] inline bool put_plain_word(const ast::CompactString& text, ast::RunWriter& w) {
    // kEscapeByte in four ranges ("]" and "^" as well, which are rare), and
    // the control bytes up to U+001E (the line feed and the one-byte
    // separators among them): a word written here holds no line feed, so a
    // paragraph of such words needs no search for one.
    static constexpr ast::ByteRange kLookAt[] = {{0, 0x1E}, {'*', '*'}, {'\\', '`'}, {'|', '|'}};
    if (!plain_ends(text)) return false;
#if defined(__SSE2__)
    // As ast::put_if_clean, with the first bytes of U+0085, U+2028 and
    // U+2029 (C2, E2: a word holding one is rare) sent to escape_str too.
    // Nothing is called from here: the loop over the words keeps its
    // constants in registers.
    const size_t n = text.size();
    // C2 and E2 are the bytes whose value with bit 5 set is E2.
    const auto wide_lead = [](__m128i x) {
        return _mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>(0xE2)));
    };
    if (n <= 16 && ast::sixteen_readable(text)) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
        const unsigned low = (1u << n) - 1;
        // Only the sign bits tell (fewer steps than byte_hits): less 0x1F,
        // the control bytes of kLookAt and every first byte of a character
        // past ASCII (C2 to F4) have it set; the backslash to the backquote,
        // moved to -128 to -124 and added to 123 with signed saturation,
        // alone of the bytes come out negative. Only a word with one of
        // them, "*" or "|" is looked at closer.
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_sub_epi8(x, _mm_set1_epi8(0x1F)),
                         _mm_adds_epi8(_mm_add_epi8(x, _mm_set1_epi8(0x24)), _mm_set1_epi8(0x7B))),
            _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('*')), _mm_cmpeq_epi8(x, _mm_set1_epi8('|'))));
        if (static_cast<unsigned>(_mm_movemask_epi8(hit)) & low) {
            // In the sign bits: a hit on a byte not past ASCII (one of
            // kLookAt), and the first bytes of U+0085, U+2028 and U+2029.
            const __m128i in_ascii = _mm_andnot_si128(x, hit);
            if (static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(in_ascii, wide_lead(x)))) & low) {
                if (static_cast<unsigned>(_mm_movemask_epi8(in_ascii)) & low) return false;
                // C2 85, E2 80 A8 or E2 80 A9: the bytes after each byte.
                const __m128i x1 = _mm_srli_si128(x, 1), x2 = _mm_srli_si128(x, 2);
                const __m128i e2 = _mm_and_si128(
                    _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xE2))),
                                  _mm_cmpeq_epi8(x1, _mm_set1_epi8(static_cast<char>(0x80)))),
                    _mm_cmpeq_epi8(_mm_or_si128(x2, _mm_set1_epi8(1)), _mm_set1_epi8(static_cast<char>(0xA9))));
                const __m128i c2 = _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xC2))),
                                                 _mm_cmpeq_epi8(x1, _mm_set1_epi8(static_cast<char>(0x85))));
                if (static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(e2, c2))) & low) return false;
            }
        }
        w.put16(x, n);
        return true;
    }
    if (n > kLongLine) return false;
    // Sixteen bytes at a time, the last sixteen ending at the end.
    for (size_t i = 0;; i += 16) {
        const size_t at = i + 16 <= n ? i : n - 16;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        if (_mm_movemask_epi8(_mm_or_si128(ast::byte_hits(x, kLookAt), wide_lead(x)))) return false;
        if (at + 16 == n) break;
    }
    w.put(text);
    return true;
#else
    return !has_separator(text) && ast::put_if_clean(w, text, kLookAt, kLongLine);
#endif
}

// An inline literal through the run writer, when it is the common kind:
// no white space at either end (nor a byte that may start or end Unicode
// white space), no backquote, no marker byte. False, nothing written,
// otherwise.
[[gnu::always_inline]] inline bool put_plain_literal(const ast::CompactString& text, ast::RunWriter& w) {
    auto plain_end = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b > ' ' && b < 0x80;
    };
    if (text.empty() || text.size() > kLongLine || !plain_end(text.front()) || !plain_end(text.back())) return false;
    // The markers, and the control bytes up to U+001E (as for words); C2
    // and E2, which may start U+0085, U+2028 or U+2029, send code to
    // code_text, which looks closer.
    static constexpr ast::ByteRange kLookAt[] = {{0, 0x1E}, {'`', '`'}, {0xC2, 0xC2}, {0xE2, 0xE2}};
    const size_t at = w.written();
    w.put(std::string_view("``"));
    if (!ast::put_if_clean(w, text, kLookAt)) {
        w.rewind(at);
        return false;
    }
    w.put(std::string_view("``"));
    return true;
}

// Writes spaces, soft breaks and plain words from `it` on, up to the first
// other piece, which it returns. A function of its own, with a writer of
// its own: the loop over the words has the registers to itself.
[[gnu::noinline]] const ast::Inline* words_run(const ast::Inline* it, const ast::Inline* end, ast::RunWriter& shared,
                                               bool& after_space, char space_byte, bool& soft_break) {
    ast::RunWriter w(shared);
    bool space = after_space;
    for (; it != end; ++it) {
        const ast::InlineKind kind = it->kind();
        if (kind == ast::InlineKind::Str) {
            const auto& text = it->as<ast::Str>().text;
            if (text.empty()) continue;
            if (!put_plain_word(text, w)) break;
            space = false;
            // The space after the word, most often next, at once.
            if (it + 1 != end && it[1].kind() == ast::InlineKind::Space) {
                w.put_in_slack(space_byte);
                space = true;
                ++it;
            }
        } else if (kind == ast::InlineKind::Space) {
            if (!space) w.put(space_byte);
            space = true;
        } else if (kind == ast::InlineKind::SoftBreak) {
            if (!space) {
                w.put(MARK_SOFT_BREAK);
                soft_break = true;
            }
            space = true;
        } else {
            break;
        }
    }
    after_space = space;
    shared.follow(w);
    return it;
}

// Code as an inline literal. White space at its ends stands outside it, as
// a space: a literal cannot start or end with one. Inside a styled span or
// a link's text, which can hold no markup, the code is plain text.
void code_text(std::string_view raw, std::string& out, RstWriterState& st) {
    if (st.inline_mode == 0 && has_separator(raw)) {
        // A literal cannot hold one (nor start or end with one, white space
        // as most are): literals between them, the white space at their
        // ends outside.
        put_separated(raw, out, st, [&](std::string_view core, std::string& o) { code_text(core, o, st); });
        return;
    }
    const std::string_view t = ast::trim_white_space(raw);
    if (t.empty()) {
        // A literal cannot be empty ("````" reads as an adornment).
        if (!raw.empty()) out += MARK_SPACE;
        return;
    }
    if (t.data() != raw.data()) out += MARK_SPACE;
    if (st.inline_mode != 0) {
        std::string plain;
        ast::append_unmarked(plain, t);
        escape_str(plain, out, true);
    } else if (t.find('`') == std::string_view::npos && t.size() <= kLongLine) {
        out += "``";
        ast::append_unmarked(out, t);
        out += "``";
    } else {
        // A literal longer than a line may be is cut by escaped line breaks
        // (which docutils drops), possible only in the role, before a
        // character that is not white space (which would indent the line).
        // Every backquote is escaped: one that is not can end the role
        // (before a quote, a full stop or the backslash of an escape) or,
        // first in it, make the role's own backquote the start of a literal.
        out += ":literal:`";
        std::vector<char32_t> cs;
        for (size_t i = 0; i < t.size();) cs.push_back(unicode::decode_utf8(t, i));
        const bool cut = t.size() + static_cast<size_t>(std::count_if(t.begin(), t.end(), [](char c) {
                             return c == '\\' || c == '`';
                         })) > kLongLine;
        uint64_t count = 0;
        for (const char32_t c : cs) {
            if (cut && ++count > kLongPiece && !is_white(c)) {
                out += '\\';
                out += MARK_SOFT_BREAK;
                st.wrote_soft_break = true;
                count = 1;
            }
            if (c == '\\') {
                out += "\\\\";
                continue;
            }
            if (c == 0 || c == 1) {
                out += "\uFFFD";
                continue;
            }
            if (c == '`') out += '\\';
            unicode::append_utf8(out, c);
        }
        out += '`';
    }
    if (t.data() + t.size() != raw.data() + raw.size()) out += MARK_SPACE;
}

MarkupEdges rst_inline(const ast::Inline& in, std::string& out, RstWriterState& st);

// The references of the notes of a span, a link's text or an image's
// description, written after it; or, while text for a substitution is
// rendered (which can hold none), kept for after the substitution.
void put_notes(std::string& out, std::string_view notes, RstWriterState& st) {
    (st.defer_notes ? st.deferred_notes : out) += notes;
}

struct SpanText {
    std::string text;
    bool starts = false, ends = false;
    // The references of the notes met in the span, written after it (a
    // footnote reference cannot stand inside other markup).
    std::string notes;
};

SpanText span_content(std::span<const ast::Inline> inlines, uint8_t mode, bool role, RstWriterState& st) {
    const uint8_t kept = st.inline_mode;
    std::string notes = std::exchange(st.deferred_notes, {});
    st.inline_mode = mode;
    std::string text;
    rst_inlines(inlines, text, st);
    st.inline_mode = kept;
    SpanText r;
    r.notes = std::exchange(st.deferred_notes, std::move(notes));
    auto is_mark = [](char c) { return c == MARK_SPACE || c == MARK_SOFT_BREAK; };
    r.starts = !text.empty() && is_mark(text.front());
    size_t b = 0, e = text.size();
    while (b < e && is_mark(text[b])) ++b;
    while (e > b && is_mark(text[e - 1])) --e;
    r.ends = !text.empty() && is_mark(text.back()) && e > b;
    r.text = text.substr(b, e - b);
    // A role longer than a line may be keeps its markers, to be broken.
    if (role && r.text.size() <= kLongLine) {
        for (char& c : r.text) {
            if (is_mark(c)) c = ' ';
        }
    }
    return r;
}

struct Piece {
    std::string text;
    bool starts = false, ends = false;
};

// A run of a split span as a span of its own. The escaped spaces that join
// the pieces stand between them, outside the markup: inside, next to the
// opening or closing, they would keep it from being read.
std::optional<Piece> span_piece(const SpanStyle& style, std::span<const ast::Inline> run, RstWriterState& st) {
    SpanText c = span_content(run, style.mode, style.role, st);
    if (!c.text.empty()) {
        Piece p;
        put_wrapped(style.open, c.text, style.close, p.text, st);
        put_notes(p.text, c.notes, st);
        p.starts = c.starts;
        p.ends = c.ends;
        return p;
    }
    if (!c.notes.empty()) {
        if (!st.defer_notes) return Piece{std::move(c.notes), false, false};
        st.deferred_notes += c.notes;
    }
    if (c.starts) return Piece{"", true, true};
    return std::nullopt;
}

// What a span cannot hold is written beside it, splitting it: links, inline
// literals, math and raw LaTeX roles (and strong text in emphasis); a
// link's text splits at links and images (code and math in it are text).
bool splits(const SpanStyle& style, const ast::Inline& in) {
    switch (in.kind()) {
        case ast::InlineKind::Link: return true;
        case ast::InlineKind::Image: return style.link;
        case ast::InlineKind::Strong: return style.split_strong;
        case ast::InlineKind::Code: case ast::InlineKind::Math: return !style.link;
        case ast::InlineKind::RawInline: {
            const auto& f = in.as<ast::RawInline>().format.text;
            return !style.link && (f == "tex" || f == "latex");
        }
        default: return false;
    }
}

void linked_image(const ast::Image& img, std::string_view url, std::string& out, RstWriterState& st);

void markup_span(const SpanStyle& style, std::span<const ast::Inline> inlines, std::string& out, RstWriterState& st) {
    bool split = false;
    for (const auto& in : inlines) split = split || splits(style, in);
    if (!split) {
        SpanText c = span_content(inlines, style.mode, style.role, st);
        // Markup around nothing is not read as markup: only the space the
        // content held, if any, is kept.
        if (c.text.empty() && !style.open.empty()) {
            if (c.starts) out += MARK_SPACE;
        } else {
            put_wrapped(style.open, c.text, style.close, out, st);
        }
        put_notes(out, c.notes, st);
        return;
    }
    std::vector<Piece> pieces;
    size_t run = 0;
    for (size_t i = 0; i < inlines.size(); ++i) {
        if (!splits(style, inlines[i])) continue;
        if (auto p = span_piece(style, inlines.subspan(run, i - run), st)) pieces.push_back(std::move(*p));
        Piece split_piece;
        if (style.link && inlines[i].is<ast::Image>()) linked_image(inlines[i].as<ast::Image>(), style.url, split_piece.text, st);
        else rst_inline(inlines[i], split_piece.text, st);
        if (!split_piece.text.empty()) pieces.push_back(std::move(split_piece));
        run = i + 1;
    }
    if (auto p = span_piece(style, inlines.subspan(run), st)) pieces.push_back(std::move(*p));
    auto spaced = [](char c) { return c == MARK_SPACE || c == MARK_SOFT_BREAK || c == ' '; };
    const size_t start = out.size();
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) {
            const Piece& a = pieces[i - 1];
            const Piece& b = pieces[i];
            // A space where a run's own space was trimmed, none where one
            // stands already or the piece brings its own, else an escaped
            // space.
            const bool own = (out.size() > start && spaced(out.back())) || (!b.text.empty() && spaced(b.text.front()));
            if (a.ends || b.starts) {
                if (!own) out += MARK_SPACE;
            } else if (!own) {
                out += "\\ ";
            }
        }
        out += pieces[i].text;
    }
}

void add_image(RstWriterState& st, ImageSubstitution im) {
    st.image_names.emplace(im.name, st.images.size());
    st.images.push_back(std::move(im));
}

std::string image_name(std::string_view description, std::string_view url, std::optional<std::string> target,
                       RstWriterState& st) {
    const std::string desc = one_line(description);
    // A name longer than a line may hold is generated, the description
    // its alternate text: its start, as docutils takes no substitution
    // whose text (an image's is that) passes its line-length limit.
    const bool long_name = desc.size() > kLongText && ast::char_count(desc) > kLongText;
    std::optional<std::string> alt;
    if (long_name) {
        size_t end = 0;
        for (uint64_t n = 0; end < desc.size(); ++end) {
            if ((static_cast<unsigned char>(desc[end]) & 0xC0) != 0x80 && n++ == kLongText) break;
        }
        alt = std::string(ast::trailing_trimmed(std::string_view(desc).substr(0, end)));
    }
    // A separator's substitution has its own name.
    if (!desc.empty() && !long_name && !is_separator_name(desc)) {
        const auto found = st.image_names.find(desc);
        if (found == st.image_names.end()) {
            add_image(st, {desc, std::string(url), std::move(target), std::nullopt, std::nullopt});
            return desc;
        }
        if (!st.images[found->second].text && st.images[found->second].url == url) return desc;
    }
    // A generated name never repeats one already defined.
    for (;;) {
        ++st.image_counter;
        std::string name = "image" + std::to_string(st.image_counter);
        if (st.image_names.contains(name)) continue;
        add_image(st, {name, std::string(url), std::move(target), std::nullopt, std::move(alt)});
        return name;
    }
}

// An image as a substitution reference, linked to `target` when given. The
// name is the description as plain text (a substitution reference holds no
// other markup, and a "|" would end it); the references of notes in the
// description follow it.
void image_reference(const ast::Image& img, std::optional<std::string> target, std::string& out,
                     RstWriterState& st) {
    std::string notes = std::exchange(st.deferred_notes, {});
    const uint8_t kept = std::exchange(st.inline_mode, 2);
    std::string d;
    rst_inlines(img.content, d, st);
    st.inline_mode = kept;
    std::swap(notes, st.deferred_notes);
    // Separators, which a name cannot hold on its one line, as spaces.
    if (has_separator(d)) d = without_separators(d);
    // Escapes, "|" and backquotes left out, white space as single spaces.
    std::string name;
    for (char c : trim_marks(d)) {
        if (c == '\\' || c == '|' || c == '`') continue;
        const bool space = c == MARK_SPACE || c == MARK_SOFT_BREAK || c == ' ' || c == '\t' || c == '\n';
        if (!space) name += c;
        else if (!name.empty() && name.back() != ' ') name += ' ';
    }
    out += '|';
    out += image_name(trim_marks(name), one_line(img.target.url), std::move(target), st);
    out += '|';
    put_notes(out, notes, st);
}

void linked_image(const ast::Image& img, std::string_view url, std::string& out, RstWriterState& st) {
    image_reference(img, std::string(url), out, st);
}

// A URL as an embedded URI reads it: backslashes, angle brackets and
// backquotes escaped, white space kept by escaping it, a final "_" (which
// would name a target) escaped.
std::string embedded_uri(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // A URI longer than a line may be goes on over lines: docutils drops
    // the white space that is not escaped.
    const bool long_uri = url.size() > kLongLine;
    uint64_t count = 0;
    for (size_t i = 0; i < url.size();) {
        const char c = url[i];
        if (long_uri && ++count > kLongPiece) {
            out += MARK_SOFT_BREAK;
            count = 1;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            // A character past ASCII, taken whole. White space among them
            // is dropped from the URI even escaped: it is written
            // percent-encoded, as a browser sends it.
            const size_t at = i;
            const bool white = is_white(unicode::decode_utf8(url, i));
            if (!white) {
                out.append(url, at, i - at);
                continue;
            }
            for (size_t k = at; k < i; ++k) {
                const auto b = static_cast<unsigned char>(url[k]);
                out.append({'%', kHex[b >> 4], kHex[b & 15]});
            }
            continue;
        }
        if (c == '\\' || c == '<' || c == '>' || c == '`' || c == ' ' || c == '\t' || (c == '_' && i + 1 == url.size()))
            out += '\\';
        out += c;
        ++i;
    }
    return out;
}

void link(const ast::Link& l, std::string& out, RstWriterState& st) {
    // A link to its identifier leads to a target before its block, as to a
    // span's (a heading's own link to itself, say).
    if (!l.attr.identifier.empty()) st.spans_met.push_back(l.attr.identifier);
    // White space at the ends of a URL is no part of it (a browser drops it
    // too), and escaped at the end it would keep docutils from reading the
    // reference.
    const std::string url = link_url(l, st);
    if (url.size() > 1 && url[0] == '#') st.rendered_fragments.insert(url.substr(1));
    if (st.inline_mode != 0 || url.empty()) {
        // Inside a span or another link's text (which hold no link), or
        // without a target: the text alone.
        rst_inlines(l.content, out, st);
        return;
    }
    // A link to a heading or container whose id docutils makes otherwise
    // names its target; an image's target option takes the name as a
    // phrase reference.
    const bool named = url[0] == '#' && names_target(std::string_view(url).substr(1), st);
    std::string image_target = url;
    if (named) {
        image_target = "`";
        for (char c : ast::trim_white_space(std::string_view(url).substr(1))) {
            if (c == '\\' || c == '`') image_target += '\\';
            image_target += c;
        }
        image_target += "`_";
    }
    if (l.content.size() == 1 && l.content[0].is<ast::Image>()) {
        linked_image(l.content[0].as<ast::Image>(), image_target, out, st);
        return;
    }
    const std::string reference = named ? target_reference(std::string_view(url).substr(1)) : embedded_uri(url);
    const SpanStyle style{"`", " <" + reference + ">`__", 2, false, false, true, image_target};
    // A link holding links or images is written as pieces, each a link of
    // its own; any other is written whole, once.
    if (std::any_of(l.content.begin(), l.content.end(), [&](const ast::Inline& in) { return splits(style, in); })) {
        markup_span(style, l.content, out, st);
        return;
    }
    std::string notes = std::exchange(st.deferred_notes, {});
    st.inline_mode = 2;
    std::string text;
    rst_inlines(l.content, text, st);
    st.inline_mode = 0;
    std::swap(notes, st.deferred_notes);
    const std::string_view u = trim_marks(text);
    // The span's content: the text without its outer markers.
    std::string_view c = text;
    while (!c.empty() && (c.front() == MARK_SPACE || c.front() == MARK_SOFT_BREAK)) c.remove_prefix(1);
    while (!c.empty() && (c.back() == MARK_SPACE || c.back() == MARK_SOFT_BREAK)) c.remove_suffix(1);
    if (!named && (u == url || (url.starts_with("mailto:") && std::string_view(url).substr(7) == u)) &&
        !has_separator(u)) {
        out += u;
    } else if (u.empty()) {
        // No text: the URL stands for it (after the separators the text
        // holds, if any).
        if (has_separator(c)) {
            put_wrapped("", c, "", out, st);
            out += "\\ ";
        }
        out.append("`<").append(reference).append(">`__");
    } else {
        put_wrapped("`", c, style.close, out, st);
    }
    put_notes(out, notes, st);
}

// A role of TeX (math, raw LaTeX); split around the separators in it, which
// a role cannot hold.
void tex_role(std::string_view open, std::string_view tex, std::string& out, RstWriterState& st) {
    if (!has_separator(tex)) {
        out += open;
        append_tex(out, tex, st);
        out += '`';
        return;
    }
    put_separated(tex, out, st, [&](std::string_view core, std::string& o) {
        o += open;
        append_tex(o, core, st);
        o += '`';
    });
}

MarkupEdges rst_inline(const ast::Inline& in, std::string& out, RstWriterState& st) {
    switch (in.kind()) {
        case ast::InlineKind::Str: {
            MarkupEdges edges;
            escape_str(in.as<ast::Str>().text, out, st.inline_mode != 0, st.inline_mode == 0 ? &st : nullptr, &edges);
            return edges;
        }
        case ast::InlineKind::Emph: case ast::InlineKind::Underline: case ast::InlineKind::Strong:
        case ast::InlineKind::Strikeout: case ast::InlineKind::Superscript: case ast::InlineKind::Subscript:
        case ast::InlineKind::SmallCaps:
            if (st.inline_mode == 0) markup_span(style_of(in.kind()), children(in), out, st);
            else rst_inlines(children(in), out, st);
            break;
        case ast::InlineKind::Quoted: {
            const auto& q = in.as<ast::Quoted>();
            const bool single = q.quote_type == ast::QuoteType::SingleQuote;
            std::string fresh = single ? "\u2018" : "\u201C";
            rst_inlines(q.content, fresh, st);
            out += fresh;
            out += single ? "\u2019" : "\u201D";
            break;
        }
        // Their content is a list of its own, joined from a fresh start;
        // the markup at its ends is bounded by the text around it.
        case ast::InlineKind::Cite: {
            std::string fresh;
            const MarkupEdges edges = rst_inlines(in.as<ast::Cite>().content, fresh, st);
            out += fresh;
            return edges;
        }
        case ast::InlineKind::Span: {
            // A link to it leads to a target before its block.
            if (!in.as<ast::Span>().attr.identifier.empty()) st.spans_met.push_back(in.as<ast::Span>().attr.identifier);
            std::string fresh;
            const MarkupEdges edges = rst_inlines(in.as<ast::Span>().content, fresh, st);
            out += fresh;
            return edges;
        }
        case ast::InlineKind::Code: code_text(in.as<ast::Code>().text, out, st); break;
        case ast::InlineKind::Space: out += MARK_SPACE; break;
        case ast::InlineKind::SoftBreak: out += MARK_SOFT_BREAK; break;
        case ast::InlineKind::LineBreak: out += '\n'; break;
        case ast::InlineKind::Math:
            if (st.inline_mode != 0) {
                // A span or a link's text holds no role: the TeX as text.
                std::string tex;
                ast::append_unmarked(tex, ast::trim_white_space(in.as<ast::Math>().text));
                escape_str(tex, out, true);
                break;
            }
            // A role can neither start nor end with white space, nor be
            // empty; the white space at the ends of TeX means nothing.
            if (const std::string_view tex = ast::trim_white_space(in.as<ast::Math>().text); !tex.empty())
                tex_role(":math:`", tex, out, st);
            break;
        case ast::InlineKind::RawInline: {
            const auto& r = in.as<ast::RawInline>();
            if (r.format.text == "rst") {
                ast::append_unmarked(out, r.text);
            } else if ((r.format.text == "tex" || r.format.text == "latex") && st.inline_mode == 0) {
                if (const std::string_view tex = ast::trim_white_space(r.text); !tex.empty())
                    tex_role(":raw-latex:`", tex, out, st);
            }
            break;
        }
        case ast::InlineKind::Link: link(in.as<ast::Link>(), out, st); break;
        case ast::InlineKind::Image: {
            const auto& img = in.as<ast::Image>();
            if (st.inline_mode != 0) {
                // A span or a link's text holds no substitution.
                rst_inlines(img.content, out, st);
                break;
            }
            image_reference(img, std::nullopt, out, st);
            break;
        }
        case ast::InlineKind::Note:
            // A note inside a note has a footnote too.
            ++st.note_counter;
            // Inside a span or a link's text the reference waits for its end.
            (st.inline_mode != 0 || st.defer_notes ? st.deferred_notes : out) += " [" + std::to_string(st.note_counter) + "]_";
            st.pending_notes.push_back({&in.as<ast::Note>().content.get()});
            break;
    }
    return {};
}

}  // namespace

void append_tex(std::string& out, std::string_view tex, RstWriterState& st) {
    if (tex.size() <= kLongLine) {
        ast::append_unmarked(out, tex);
        return;
    }
    std::string text;
    ast::append_unmarked(text, tex);
    bool escaped = false, white = false;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (space && !escaped) {
            if (!white) out += MARK_SPACE;
            white = true;
            continue;
        }
        escaped = c == '\\' && !escaped;
        white = false;
        out += c;
    }
    st.wrote_other = true;
}

std::string target_reference(std::string_view id) {
    const std::string line = one_line(id);
    const std::string_view name = ast::trim_white_space(line);
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // A colon would read as a URI scheme, a final underscore as one
        // more of the reference's own.
        if (c == '\\' || c == '<' || c == '>' || c == '`' || c == ':' || (c == '_' && (i == 0 || i + 1 == name.size())))
            out += '\\';
        out += c;
    }
    out += '_';
    return out;
}

QueueMark queue_mark(const RstWriterState& st) {
    return {st.images.size(), st.pending_notes.size(), st.note_counter, st.image_counter, st.text_counter};
}

namespace {

// docutils takes no substitution whose text passes its line-length limit:
// longer text is shared among several.
constexpr uint64_t kSubstitutionText = kLongText;

// The content a styled inline, a link or a quote shows (none for others).
const ast::Inlines* shown_content(const ast::Inline& in) {
    switch (in.kind()) {
        case ast::InlineKind::Emph: case ast::InlineKind::Underline: case ast::InlineKind::Strong:
        case ast::InlineKind::Strikeout: case ast::InlineKind::Superscript: case ast::InlineKind::Subscript:
        case ast::InlineKind::SmallCaps:
            return &children(in);
        case ast::InlineKind::Quoted: return &in.as<ast::Quoted>().content;
        case ast::InlineKind::Cite: return &in.as<ast::Cite>().content;
        case ast::InlineKind::Link: return &in.as<ast::Link>().content;
        case ast::InlineKind::Span: return &in.as<ast::Span>().content;
        default: return nullptr;
    }
}

// The characters of a text, counted up to `cap` (past it, more than cap).
uint64_t capped_count(std::string_view text, uint64_t cap) {
    // A character takes four bytes at most.
    if (text.size() / 4 > cap) return cap + 1;
    return std::max<uint64_t>(1, ast::char_count(text));
}

// The characters an inline shows, counted up to `cap` (each inline counts
// one at least, so the walk stops there too).
uint64_t shown_size(const ast::Inline& in, uint64_t cap) {
    switch (in.kind()) {
        case ast::InlineKind::Str: return capped_count(in.as<ast::Str>().text, cap);
        case ast::InlineKind::Code: return capped_count(in.as<ast::Code>().text, cap);
        case ast::InlineKind::Math: return capped_count(in.as<ast::Math>().text, cap);
        case ast::InlineKind::RawInline: return capped_count(in.as<ast::RawInline>().text, cap);
        default: break;
    }
    uint64_t n = 1;
    if (const ast::Inlines* c = shown_content(in)) {
        for (const ast::Inline& x : *c) {
            if (n > cap) break;
            n += shown_size(x, cap - n + 1);
        }
    }
    return n;
}

// The inlines as pieces none of which shows more than kSubstitutionText
// characters: a longer word or code is cut, and a longer span, link or
// quote gives its content in its place (its style or link dropped, its
// words kept); math and raw text stay whole.
void cut_inlines(std::span<const ast::Inline> inlines, ast::Inlines& out, int depth) {
    for (const ast::Inline& in : inlines) {
        if (shown_size(in, kSubstitutionText) <= kSubstitutionText || depth > kMaxRenderDepth) {
            out.push_back(in);
            continue;
        }
        auto cut = [&](std::string_view text, auto make) {
            uint64_t count = 0;
            size_t from = 0;
            for (size_t i = 0; i < text.size(); ++i) {
                if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
                if (count++ == kSubstitutionText) {
                    out.push_back(make(text.substr(from, i - from)));
                    from = i;
                    count = 1;
                }
            }
            out.push_back(make(text.substr(from)));
        };
        if (const auto* str = in.get_if<ast::Str>()) {
            cut(str->text, [](std::string_view t) { return ast::Inline(ast::Str{ast::CompactString(t)}); });
        } else if (const auto* code = in.get_if<ast::Code>()) {
            cut(code->text, [&](std::string_view t) { return ast::Inline(ast::Code{code->attr, ast::CompactString(t)}); });
        } else if (const ast::Inlines* c = shown_content(in)) {
            const auto* q = in.get_if<ast::Quoted>();
            const bool single = q && q->quote_type == ast::QuoteType::SingleQuote;
            if (q) out.push_back(ast::Str{ast::CompactString(single ? "\u2018" : "\u201C")});
            cut_inlines(*c, out, depth + 1);
            if (q) out.push_back(ast::Str{ast::CompactString(single ? "\u2019" : "\u201D")});
        } else {
            out.push_back(in);
        }
    }
}

}  // namespace

std::string substitution_for(std::span<const ast::Inline> inlines, RstWriterState& st) {
    auto is_break = [](const ast::Inline& in) {
        return in.is<ast::Space>() || in.is<ast::SoftBreak>() || in.is<ast::LineBreak>();
    };
    // Pieces copied, kept as long as the writer (its notes are rendered
    // after the body).
    st.kept_inlines.emplace_back();
    ast::Inlines& pieces = st.kept_inlines.back();
    cut_inlines(inlines, pieces, 0);
    std::string refs;
    size_t from = 0;
    while (from < pieces.size()) {
        // A run of pieces showing kSubstitutionText characters at most; the
        // spaces between runs stand between their references.
        bool spaced = false;
        while (from < pieces.size() && is_break(pieces[from])) {
            spaced = true;
            ++from;
        }
        if (from == pieces.size()) break;
        size_t to = from;
        uint64_t size = 0;
        while (to < pieces.size()) {
            const uint64_t n = shown_size(pieces[to], kSubstitutionText);
            if (to > from && size + n > kSubstitutionText) break;
            size += n;
            ++to;
        }
        while (to > from + 1 && is_break(pieces[to - 1])) --to;
        const bool kept = std::exchange(st.defer_notes, true);
        std::string outer = std::exchange(st.deferred_notes, {});
        std::string text;
        rst_inlines(std::span<const ast::Inline>(pieces).subspan(from, to - from), text, st);
        st.defer_notes = kept;
        const std::string notes = std::exchange(st.deferred_notes, std::move(outer));
        from = to;
        // One paragraph: its line breaks are spaces, and its start reads as
        // no other block.
        for (char& c : text) {
            if (c == '\n' || c == '\r') c = MARK_SPACE;
        }
        std::string body(trim_marks(text));
        if (body.empty()) {
            refs += notes;
            continue;
        }
        if (starts_like_list(body)) body.insert(0, 1, '\\');
        std::string name;
        do {
            name = "text" + std::to_string(++st.text_counter);
        } while (st.image_names.contains(name));
        add_image(st, {name, "", std::nullopt, std::move(body), std::nullopt});
        if (!refs.empty()) refs += spaced ? " " : "\\ ";
        refs.append("|").append(name).append("|").append(notes);
    }
    return refs;
}

void undo_queued(RstWriterState& st, const QueueMark& mark) {
    for (size_t i = mark.images; i < st.images.size(); ++i) st.image_names.erase(st.images[i].name);
    st.images.resize(mark.images);
    st.pending_notes.resize(mark.notes);
    st.note_counter = mark.note_counter;
    st.image_counter = mark.image_counter;
    st.text_counter = mark.text_counter;
}

MarkupEdges rst_inlines(std::span<const ast::Inline> inlines, std::string& out, RstWriterState& st) {
    const char space_byte = st.space_byte;
    st.space_byte = MARK_SPACE;
    Level level(st.depth);
    if (st.depth > kMaxRenderDepth) {
        st.flattened = true;
        std::string text;
        ast::append_flat_text(text, {}, inlines);
        escape_str(text, out, false, &st);
        st.wrote_other = true;
        return {};
    }
    MarkupEdges edges;
    // Where a line may last break (a space or a line break of the text), as
    // far as the text is looked at: an escaped space after a run longer
    // than a piece without one is an escaped line break instead, so that
    // adjacent markup (images, code, emphasis next to words) never makes a
    // line docutils refuses. Each byte is looked at once. Taken before the
    // run writer makes room at the end.
    const size_t first = out.size();
    size_t last_break = first, looked_at = first;
    // Pieces are rendered in place; an escaped space goes in front of a
    // piece when the markup before or in it needs a boundary there. Only
    // appending, so what stands before a piece is still there after it.
    // Words and spaces, the most of the pieces, skip the dispatch and go
    // through the run writer; the string is whole again around any other.
    ast::RunWriter w(out);
    // Room for the usual words at once rather than a chunk at a time.
    w.room(4 * inlines.size());
    bool after_space = false, pending_end = false;
    const ast::Inline* it = inlines.data();
    const ast::Inline* const end = it + inlines.size();
    while (it != end) {
        // After no markup, a plain word needs no boundary: a run of them
        // and spaces is written in a loop of its own.
        if (!pending_end) {
            it = words_run(it, end, w, after_space, space_byte, st.wrote_soft_break);
            if (it == end) break;
        }
        const ast::Inline& in = *it++;
        const ast::InlineKind kind = in.kind();
        if (kind == ast::InlineKind::RawInline) {
            // An empty HTML anchor: a link to it leads to a target before
            // its block, as to a span.
            for (std::string_view id : inline_anchor_ids(inlines, static_cast<size_t>(&in - inlines.data()), st))
                st.spans_met.push_back(id);
        }
        if (kind == ast::InlineKind::Space || kind == ast::InlineKind::SoftBreak) {
            // A marker is a boundary on both sides: nothing to escape.
            if (after_space) continue;
            w.put(kind == ast::InlineKind::Space ? space_byte : MARK_SOFT_BREAK);
            if (kind == ast::InlineKind::SoftBreak) st.wrote_soft_break = true;
            after_space = true;
            pending_end = false;
            continue;
        }
        if (kind == ast::InlineKind::Code && after_space && !pending_end && st.inline_mode == 0) {
            // After a marker, which is a boundary, and no markup: the
            // literal needs no escaped space on either side.
            if (put_plain_literal(in.as<ast::Code>().text, w)) {
                after_space = false;
                pending_end = true;
                continue;
            }
        }
        w.finish();
        const size_t at = out.size();
        MarkupEdges inner;
        if (kind == ast::InlineKind::Str) {
            const auto& text = in.as<ast::Str>().text;
            // A separator first or last in it is markup the text around bounds.
            escape_str(text, out, st.inline_mode != 0, st.inline_mode == 0 ? &st : nullptr, &inner);
            // A word with a line feed counts as another piece.
            if (std::memchr(text.data(), '\n', text.size())) st.wrote_other = true;
        } else {
            if (kind != ast::InlineKind::Code) st.wrote_other = true;
            else if (std::memchr(in.as<ast::Code>().text.data(), '\n', in.as<ast::Code>().text.size()))
                st.wrote_other = true;
            inner = rst_inline(in, out, st);
        }
        if (out.size() != at) {
            auto is_marker = [](char c) { return c == MARK_SPACE || c == MARK_SOFT_BREAK; };
            // Code brings the spaces at its ends as markers, and so may a
            // span split around code: a space before or after it is then
            // one of them.
            const bool markup = is_markup(in);
            if (markup && (is_marker(out[at]) || is_marker(out.back()))) {
                st.wrote_other = true;
                // Its leading space is not wanted at a line start or after one.
                if (is_marker(out[at]) &&
                    (at == 0 || out[at - 1] == '\n' || out[at - 1] == ' ' || is_marker(out[at - 1]))) {
                    out.erase(at, 1);
                    if (out.size() == at) {
                        w.resume();
                        continue;
                    }
                }
            }
            after_space = markup && is_marker(out.back());
            bool escape = pending_end && !is_markup_boundary(first_char(std::string_view(out).substr(at)), kEnd);
            // Markup first in a span's content opens where the span does.
            const bool opens = (markup || inner.opens) && !is_marker(out[at]);
            if (at == first) edges.opens = opens;
            if (!escape && opens) {
                const char32_t before = last_char(std::string_view(out).substr(0, at));
                escape = !is_markup_boundary(before, kStart) || opens_on_closer(before, std::string_view(out).substr(at));
            }
            if (escape && space_byte == MARK_SPACE) {
                // The last break not yet looked at, found from the end: a
                // space is seldom far. (Text written with plain spaces is
                // broken where it is laid out.)
                for (size_t i = at; i > looked_at; --i) {
                    const char c = out[i - 1];
                    if (c == MARK_SPACE || c == MARK_SOFT_BREAK || c == '\n') {
                        last_break = i - 1;
                        break;
                    }
                }
                looked_at = at;
            }
            if (escape) {
                if (space_byte == MARK_SPACE && at - last_break > kLongPiece) {
                    // Escaped white space is no text; a line break is white space.
                    const char line_break[] = {'\\', MARK_SOFT_BREAK};
                    out.insert(at, line_break, 2);
                    last_break = at + 1;
                } else {
                    out.insert(at, "\\ ");
                }
                looked_at = at + 2;
            }
            // A footnote reference's own space is a place a long line may
            // break, as any other space between pieces (not first, where it
            // is dropped).
            if (kind == ast::InlineKind::Note && space_byte == MARK_SPACE && at > first && out[at] == ' ')
                out[at] = MARK_SPACE;
            // A footnote reference also needs its end boundary, and so does
            // markup last in a span's content.
            pending_end = (markup && !after_space) || kind == ast::InlineKind::Note || inner.closes;
        }
        w.resume();
    }
    w.finish();
    edges.closes = pending_end;
    return edges;
}

}  // namespace quillery::rst::detail
