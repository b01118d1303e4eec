// Escaping of text runs so that a reader of the same flavour reads back the
// same text.
#include "markdown/write/write_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::markdown::mdw {
namespace {

constexpr char32_t kEnd = 0xFFFFFFFF;  // "no character" (end of text, empty output)
// Characters after "&" that can belong to one character reference.
constexpr size_t kCharRefWindow = 34;

bool is_alnum(char32_t c) {
    if (c == kEnd) return false;
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

bool is_ascii_punct(char32_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The last character of a text, or kEnd.
char32_t last_char(std::string_view s) {
    if (s.empty()) return kEnd;
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
    size_t j = i;
    return next_char(s, j);
}

bool at_line_start(std::string_view out) { return out.empty() || out.back() == '\n'; }

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The word at the end of the output starts a word there.
bool word_at_end(std::string_view out, std::string_view word) {
    if (!ends_with(out, word)) return false;
    std::string_view before = out.substr(0, out.size() - word.size());
    return before.empty() || !is_alnum(last_char(before));
}

// "." or ")" that would make the digits before it an ordered-list marker.
bool ordered_list_marker(std::string_view out, char32_t next, const Settings& s) {
    if (next != kEnd && next != ' ') return false;
    size_t i = out.size();
    while (i > 0 && is_ascii_digit(out[i - 1])) --i;
    if (i == out.size()) return false;
    if (i == 0) return !s.nested_inline;
    // After a line feed (also one of a backslash break: a list starting
    // with 1 interrupts a paragraph there too, in every dialect we read).
    return out[i - 1] == '\n' && out.size() - i == 1 && out[i] == '1';
}

void escaped(std::string& out, char c) {
    out.push_back('\\');
    out.push_back(c);
}

}  // namespace

// A character reference would begin at text[pos] ("&" at pos - 1).
bool char_ref_follows(std::string_view text, size_t pos) {
    // The window holds at most 34 characters; the runs tested are ASCII, so
    // byte and character positions agree up to the ";".
    size_t limit = pos;
    for (size_t n = 0; n < kCharRefWindow && limit < text.size(); ++n) next_char(text, limit);
    auto is_letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    if (pos >= limit) return false;
    size_t i = pos;
    if (is_letter(text[i])) {
        while (i < limit && (is_letter(text[i]) || is_ascii_digit(text[i]))) ++i;
        return i < limit && text[i] == ';';
    }
    if (text[i] == '#') {
        ++i;
        // Both "x" and "X" introduce a hexadecimal reference.
        auto ok = [&](char c) {
            return c == 'x' || c == 'X' || is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        };
        while (i < limit && ok(text[i])) ++i;
        return i < limit && text[i] == ';';
    }
    return false;
}

bool autolink_trigger(std::string_view out, char32_t c) {
    switch (c) {
        case ':': return word_at_end(out, "http") || word_at_end(out, "https") || word_at_end(out, "ftp");
        case '.': return word_at_end(out, "www");
        case '@': {
            char32_t p = last_char(out);
            return is_alnum(p) || p == '+' || p == '-' || p == '.' || p == '_';
        }
        default: return false;
    }
}

namespace {

// Writes the character at text[i], one of the special bytes, advancing i;
// out[base, end) is the text written before it.
void escape_char(std::string& out, size_t base, std::string_view text, size_t& i, const Settings& s) {
    // Every decision below is taken before anything is appended.
    const std::string_view done(out.data() + base, out.size() - base);
    const bool pandoc = s.pandoc();
    const bool gfm = s.gfm_like();
    const bool cm = s.commonmark();
    const size_t at = i;
    char32_t c = next_char(text, i);
    // Other characters led by 0xE2 stand as they are.
    if (c >= 0x80 && !(pandoc && (c == 0x2013 || c == 0x2014 || c == 0x2019 || c == 0x201D || c == 0x2026))) {
        out.append(text.substr(at, i - at));
        return;
    }
    size_t j = i;
    const char32_t next = i < text.size() ? next_char(text, j) : kEnd;
    // At a real line start: the start of a top-level list, or after a
    // line feed this call wrote (a nested list sits mid-line only at its
    // very start).
    const bool line_start = at_line_start(done) && (!s.nested_inline || !done.empty());

    if (pandoc) {
        switch (c) {
            case 0x2013: out.append("--"); return;
            case 0x2014: out.append("---"); return;
            // Closing marks become straight quotes where smart
            // punctuation reads them back as closing marks: after text,
            // and for the double mark before no letter or digit. Opening
            // marks (left in text only when nothing closes them) and
            // closing marks elsewhere ("”a”" in Swedish) stay as they are.
            case 0x2019:
            case 0x201D: {
                char32_t p = last_char(done);
                bool after_text = p != kEnd && p != ' ' && p != '\n' && p != '\t' && p != 0;
                if (after_text && (c == 0x2019 || !is_alnum(next))) out.push_back(c == 0x2019 ? '\'' : '"');
                else out.append(text.substr(at, i - at));
                return;
            }
            case 0x2026: out.append("..."); return;
            case '\\': case '^': case '|': case '~': case '"': case '\'':
                escaped(out, static_cast<char>(c));
                return;
            case '-':
                // Dashes written as hyphens count as hyphens here.
                if (next == '-' || next == 0x2013 || next == 0x2014) { escaped(out, '-'); return; }
                break;
            case '.': {
                size_t k = j;
                char32_t next2 = (next != kEnd && k < text.size()) ? next_char(text, k) : kEnd;
                if ((next == '.' && next2 == '.' && last_char(done) != '.') || next == 0x2026) {
                    escaped(out, '.');
                    return;
                }
                if (ordered_list_marker(done, next, s)) escaped(out, '.');
                else out.push_back('.');
                return;
            }
            default: break;
        }
    }

    switch (c) {
        case 0: out.append("\xEF\xBF\xBD"); break;
        case '\t':
            if (at_line_start(done)) out.append("&#9;");
            else out.push_back('\t');
            break;
        case '\n': out.append("&#10;"); break;
        case '!':
            // The "[" after it is escaped too: left bare it could still
            // open a link's brackets.
            if (next == '[') escaped(out, '!');
            else out.push_back('!');
            break;
        case '#': {
            char32_t p = last_char(done);
            if (at_line_start(done) || p == ' ' || p == 0) escaped(out, '#');
            else out.push_back('#');
            break;
        }
        case '$':
            if (cm) out.push_back('$');
            else escaped(out, '$');
            break;
        case '&':
            if (i < text.size() && char_ref_follows(text, i)) out.append("&amp;");
            else out.push_back('&');
            break;
        case ')':
            if (ordered_list_marker(done, next, s)) escaped(out, ')');
            else out.push_back(')');
            break;
        case '*': case '<': case '>': case ']': case '`': escaped(out, static_cast<char>(c)); break;
        case '[': escaped(out, '['); break;
        case '+': case '-':
            if (line_start && (next == kEnd || next == ' ' || next == c)) escaped(out, static_cast<char>(c));
            else out.push_back(static_cast<char>(c));
            break;
        case '.':
            if ((gfm && autolink_trigger(done, '.')) || ordered_list_marker(done, next, s)) escaped(out, '.');
            else out.push_back('.');
            break;
        case ':': case '@':
            // `markdown`: ": " at a line start opens a definition.
            if ((gfm && autolink_trigger(done, c)) ||
                (pandoc && c == ':' && line_start && (next == kEnd || next == ' ' || next == '\t')))
                escaped(out, static_cast<char>(c));
            else out.push_back(static_cast<char>(c));
            break;
        case '=':
            // A "=" line under a paragraph line would make it a heading.
            if (!done.empty() && line_start && (next == '=' || next == kEnd || next == ' '))
                escaped(out, '=');
            else out.push_back('=');
            break;
        case '\\':
            if (next == kEnd || is_ascii_punct(next)) escaped(out, '\\');
            else out.push_back('\\');
            break;
        case '_':
            if (is_alnum(last_char(done)) && is_alnum(next)) out.push_back('_');
            else escaped(out, '_');
            break;
        case '|':
            if (gfm) escaped(out, '|');
            else out.push_back('|');
            break;
        case '~':
            if (gfm) {
                // One tilde can open or close a strikeout, also with a
                // tilde of another text run: every tilde is escaped.
                escaped(out, '~');
            } else {
                // Three tildes at a line start would open a code fence.
                size_t k = j;
                char32_t next2 = (next != kEnd && k < text.size()) ? next_char(text, k) : kEnd;
                if (line_start && next == '~' && next2 == '~') escaped(out, '~');
                else out.push_back('~');
            }
            break;
        default: out.append(text.substr(at, i - at)); break;
    }
}

}  // namespace

void escape_md_text(std::string& out, size_t base, std::string_view text, const Settings& s) {
    const ByteSet& special = special_bytes_of(s.flavour);
    const char* p = text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // Words, spaces and plain punctuation, most of any text, are copied
        // in runs.
        const size_t run = i;
        while (i < n && !special[static_cast<unsigned char>(p[i])]) ++i;
        out.append(p + run, i - run);
        if (i < n) escape_char(out, base, text, i, s);
    }
}

}  // namespace quillery::markdown::mdw
