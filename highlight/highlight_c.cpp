// C and Python lexing, driven by the fields of the language record, and the
// C/Python branch of the line dispatch (open triple-quoted literals, block
// comments and continued preprocessor lines).
#include <optional>
#include <vector>

#include "highlight/highlight_lex.hpp"

namespace quillery::highlight::lex {
namespace {

using T = TokenKind;

// f-string fields nest; the bytes their expressions scan, over all levels,
// are bounded by this multiple of the line's length (plus a little slack
// for short lines), keeping hostile lines linear with a small constant.
constexpr size_t kNestedScanFactor = 16;
// Added to the budget so that short lines do not run out at once. A 10-byte line may scan
// 16*10+4096 = 4256 bytes in nested expressions.
constexpr size_t kNestedScanSlack = 4096;

// The Python-only rules are keyed on the canonical name rather than on a flag: match/case as soft
// keywords and ":=" as an operator.
bool is_python(const HighlightLanguage& lang) { return lang.name == "python"; }

// Length of the printf-style conversion at text[p], if any; `find` is the
// text's finder (a mapping key's ")" is looked up through it).
std::optional<size_t> scan_format_spec(std::string_view text, size_t p, std::string_view letters, Finder& find) {
    // Returns the length from '%' through the conversion letter; "%-5.2f" with 'f' among the
    // letters gives 6. A "(key)" directly after '%' is only accepted when 'r' is among the
    // letters. An unclosed key, or flags that do not end in a letter, give nothing, so the '%'
    // stays string text.
    if (p >= text.size() || text[p] != '%') return std::nullopt;
    size_t i = p + 1;
    if (letters.find('r') != npos && i < text.size() && text[i] == '(') {
        size_t close = find.next(')', i);
        if (close == npos) return std::nullopt;
        i = close + 1;
    }
    constexpr std::string_view kFlags = "-+ #0123456789.*hlLqjzt";
    while (i < text.size() && kFlags.find(text[i]) != npos) ++i;
    if (i >= text.size() || letters.find(text[i]) == npos) return std::nullopt;
    return i + 1 - p;
}

// True only when all n characters after the escape letter lie inside the text and are hex digits.
bool is_hex_escape(std::string_view text, size_t letter, size_t n) {
    if (letter + n >= text.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
        if (!is_ascii_hex(text[letter + k])) return false;
    }
    return true;
}

// One lexing pass over a text: the line, or one part of an f-string
// replacement field, which is lexed as a text of its own.
struct CText {
    std::string_view line;
    const HighlightLanguage& lang;
    HighlightState& st;
    HighlightTokens& out;
    // The nesting level: 0 for the line, plus one for each f-string expression lexed as a
    // sub-text. Past kMaxNesting the rest of the text becomes NormalTok.
    int depth;
    // Bytes that nested f-string expressions of this line may still scan;
    // shared by all levels (see kNestedScanFactor).
    size_t& nested_budget;
    // Built from this text, so a sub-text gets its own finder and all of its positions are
    // relative to the sub-text.
    Finder find;

    CText(std::string_view l, const HighlightLanguage& lg, HighlightState& s, HighlightTokens& o, int d,
          size_t& budget)
        : line(l), lang(lg), st(s), out(o), depth(d), nested_budget(budget), find(l) {}

    size_t n() const { return line.size(); }
    // Takes half-open [from, to) positions in this text; an empty range adds nothing.
    void push(T kind, size_t from, size_t to) { push_highlight_token(out, kind, line.substr(from, to - from)); }
    bool has(uint8_t flag) const { return (lang.lexer_flags & flag) != 0; }

    // Tells whether everything pushed so far is white space, which marks "line start" for
    // decorators and docstrings. Because out is shared with sub-texts, it checks the whole line's
    // tokens, not just this text's.
    bool tokens_all_white() const {
        for (const HighlightToken& t : out) {
            if (!all_white(t.text)) return false;
        }
        return true;
    }

    void lex_c_like(size_t start);
    size_t lex_string(size_t p, std::string_view delim, T kind, bool fstring);
    size_t string_literal(size_t p, size_t prefix_len);
    size_t ordinary_body(size_t p, char quote, std::string_view delim, T kind);
    size_t fstring_expression(size_t p, size_t end);
    size_t number(size_t p);
    size_t escape(size_t p);
};

void CText::lex_c_like(size_t start) {
    // Depth guard for the recursion through fstring_expression: the whole remaining text becomes
    // one NormalTok.
    if (depth > kMaxNesting) {
        push(T::NormalTok, start, n());
        return;
    }
    size_t p = start;
    while (p < n()) {
        char c = line[p];
        bool done = false;
        // Line comments run to the end of the line. They are checked at each position before
        // anything else, so a comment marker is never split into operators or string prefixes.
        for (std::string_view lc : lang.line_comments) {
            if (starts_at(line, p, lc)) {
                push(T::CommentTok, p, n());
                done = true;
                break;
            }
        }
        if (done) return;
        // A block comment closed on this line becomes one CommentTok. An unclosed one takes the
        // rest of the line and sets block_state 1, which highlight_c_family_line resumes on the
        // next line.
        if (!lang.block_comment_open.empty() && starts_at(line, p, lang.block_comment_open)) {
            size_t close = line.find(lang.block_comment_close, p + lang.block_comment_open.size());
            if (close == npos) {
                push(T::CommentTok, p, n());
                st.block_state = 1;
                return;
            }
            size_t e = close + lang.block_comment_close.size();
            push(T::CommentTok, p, e);
            p = e;
            continue;
        }
        // A decorator is only recognised when nothing but white space precedes it. Its name may
        // contain dots, so "@app.route" is one AttributeTok.
        if (c == '@' && has(kLexDecorators) && tokens_all_white()) {
            size_t e = p + 1;
            while (e < n()) {
                U8 d = decode_at(line, e);
                if (d.cp != '.' && !is_ident_char(d.cp)) break;
                e += d.len;
            }
            push(T::AttributeTok, p, e);
            p = e;
            continue;
        }
        {
            // A quote, or one or two prefix letters directly before one.
            size_t k = 0;
            while (k < 2 && p + k < n() && lang.string_prefixes.find(line[p + k]) != npos) ++k;
            auto is_quote = [&](size_t i) {
                if (i >= n()) return false;
                for (const HighlightQuote& q : lang.quote_kinds) {
                    if (q.quote == line[i]) return true;
                }
                return false;
            };
            // A quote starts a literal directly. Otherwise up to two prefix letters must be
            // followed by a quote: with 'r' and 'b' as prefixes, rb"x" takes prefix 2, while "rbx"
            // is lexed as an identifier.
            size_t prefix = npos;
            if (is_quote(p)) {
                prefix = 0;
            } else if (k > 0 && is_quote(p + k)) {
                prefix = k;
            }
            if (prefix != npos) {
                p = string_literal(p, prefix);
                continue;
            }
        }
        if (is_ascii_digit(c)) {
            p = number(p);
            continue;
        }
        // Identifiers take their kind from the sorted keyword table; words not found there stay
        // NormalTok.
        if (is_ascii_alpha(c) || c == '_') {
            size_t e = identifier_end(line, p);
            std::string_view word = line.substr(p, e - p);
            T kind = lang.keyword_kind(word).value_or(T::NormalTok);
            // Python's match and case are keywords only when followed by one space and then
            // neither '=' nor another space. "match x:" is a keyword, while "match = 1" and a bare
            // "match" at line end stay NormalTok.
            if (is_python(lang) && (word == "match" || word == "case")) {
                bool statement = e + 1 < n() && line[e] == ' ' && line[e + 1] != '=' && line[e + 1] != ' ';
                if (!statement) kind = T::NormalTok;
            }
            push(kind, p, e);
            p = e;
            continue;
        }
        // These pairs are operators even when '#' or ':' is not among operator_chars.
        if ((has(kLexPreprocessor) && starts_at(line, p, "##")) || (is_python(lang) && starts_at(line, p, ":="))) {
            push(T::OperatorTok, p, p + 2);
            p += 2;
            continue;
        }
        // A backslash that ends the line is a continuation mark, shown as an operator.
        if (c == '\\' && p + 1 == n()) {
            push(T::OperatorTok, p, p + 1);
            ++p;
            continue;
        }
        if (lang.operator_chars.find(c) != npos) {
            size_t e = p;
            while (e < n() && lang.operator_chars.find(line[e]) != npos) ++e;
            push(T::OperatorTok, p, e);
            p = e;
            continue;
        }
        // Anything else is one code point of NormalTok. Brackets update bracket_depth, which
        // persists in the state across lines and keeps docstring detection off while a bracket is
        // open; closing brackets never take it below zero.
        size_t len = decode_at(line, p).len;
        push(T::NormalTok, p, p + len);
        if (c == '(' || c == '[' || c == '{') {
            ++st.bracket_depth;
        } else if ((c == ')' || c == ']' || c == '}') && st.bracket_depth > 0) {
            --st.bracket_depth;
        }
        p += len;
    }
}

size_t CText::number(size_t p) {
    // Prefixed integers: the run after "0x", "0b" or "0o" accepts any hex digit whichever letter
    // follows the '0'. For example, "0x1F" is one BaseNTok.
    if (p + 1 < n() && line[p] == '0' && std::string_view("xXbBoO").find(line[p + 1]) != npos) {
        size_t e = p + 2;
        while (e < n() && is_ascii_hex(line[e])) ++e;
        push(T::BaseNTok, p, e);
        p = e;
    } else {
        // The integer part may contain the language's digit separator, so "1_000" is one run when
        // '_' is the separator.
        auto in_int = [&](char ch) { return is_ascii_digit(ch) || (lang.digit_separator && ch == *lang.digit_separator); };
        size_t e = p;
        while (e < n() && in_int(line[e])) ++e;
        size_t int_len = e - p;
        bool is_float = false;
        auto exponent = [&] {
            ++e;  // the "e" or "E"
            if (e < n() && (line[e] == '+' || line[e] == '-')) ++e;
            while (e < n() && is_ascii_digit(line[e])) ++e;
        };
        // A '.' makes a float only when a digit or an exponent letter follows, so "1." and "1.x"
        // end the number before the dot. In "1.5e-3", the fraction is taken first and exponent()
        // then takes "e-3".
        if (e + 1 < n() && line[e] == '.' &&
            (is_ascii_digit(line[e + 1]) || line[e + 1] == 'e' || line[e + 1] == 'E')) {
            is_float = true;
            ++e;
            while (e < n() && is_ascii_digit(line[e])) ++e;
            if (e < n() && (line[e] == 'e' || line[e] == 'E')) exponent();
        } else if (e < n() && (line[e] == 'e' || line[e] == 'E')) {
            is_float = true;
            exponent();
        }
        // A multi-digit integer with a leading zero counts as base-N: "017" is BaseNTok, while
        // "17" and "0" are DecValTok.
        T kind = is_float ? T::FloatTok : (int_len > 1 && line[p] == '0') ? T::BaseNTok : T::DecValTok;
        push(kind, p, e);
        p = e;
    }
    // Letters directly after the number form a suffix token: "10UL" pushes "UL" as BuiltInTok. An
    // empty suffix adds nothing.
    size_t e = p;
    while (e < n() && is_ascii_alpha(line[e])) ++e;
    push(T::BuiltInTok, p, e);
    return e;
}

// A string literal whose prefix (0 to 2 letters) starts at p.
size_t CText::string_literal(size_t p, size_t prefix_len) {
    std::string_view prefix = line.substr(p, prefix_len);
    char quote = line[p + prefix_len];
    T kind = T::StringTok;
    // The kind comes from the prefix. With no prefix, the quote's own kind from quote_kinds is
    // used. A prefix containing r/R makes the literal verbatim; otherwise f/F makes it special.
    // Other prefixes such as "b" keep StringTok.
    if (prefix.empty()) {
        for (const HighlightQuote& q : lang.quote_kinds) {
            if (q.quote == quote) {
                kind = q.kind;
                break;
            }
        }
    } else if (prefix.find_first_of("rR") != npos) {
        kind = T::VerbatimStringTok;
    } else if (prefix.find_first_of("fF") != npos) {
        kind = T::SpecialStringTok;
    }
    bool fstring = prefix.find_first_of("fF") != npos;
    // Only a lowercase 'r' selects the regular-expression body; an "R" prefix takes the verbatim
    // path below.
    bool regex = prefix.find('r') != npos;
    // A plain or verbatim literal is a docstring when it is outside brackets and only white space
    // precedes it on the line. Docstrings are never lexed as regular expressions.
    if (has(kLexDocstrings) && (kind == T::StringTok || kind == T::VerbatimStringTok) && st.bracket_depth == 0 &&
        tokens_all_white()) {
        kind = T::DocStringTok;
        regex = false;
    }
    size_t q = p + prefix_len;
    // A triple quote needs all three characters on the line. For example, "" at the end of a line
    // is an empty single-quoted literal.
    bool triple = q + 2 < n() && line[q + 1] == quote && line[q + 2] == quote;
    std::string_view delim = line.substr(q, triple ? 3 : 1);
    size_t body = q + delim.size();
    // The prefix and the opening delimiter are pushed in the literal's kind before the body.
    push(kind, p, body);
    if (regex) return lex_string(body, delim, kind, fstring);
    // Verbatim bodies run to the closing delimiter with no escape handling, or to the end of the
    // line when it is not found.
    if (kind == T::VerbatimStringTok) {
        size_t close = line.find(delim, body);
        size_t e = close == npos ? n() : close + delim.size();
        push(kind, body, e);
        return e;
    }
    return ordinary_body(body, quote, delim, kind);
}

// One escape at the backslash p, pushed with the record's escape kind.
size_t CText::escape(size_t p) {
    // Without the extended table, a backslash takes the next code point, whatever it is, and
    // adjacent escapes are consumed together: "\n\t" is one 4-byte escape token.
    if (!has(kLexExtendedEscapes)) {
        size_t e = p;
        // Backslash pairs run together; a final lone backslash is left to
        // the end-of-line rule.
        while (e < n() && line[e] == '\\' && (e == p || e + 1 < n())) e += 1 + char_len(line, e + 1);
        push(lang.escape_kind, p, e);
        return e;
    }
    // With the extended (Python) table, each form has its own length: "\x4f" is 4 bytes, an octal
    // escape up to 4 (backslash plus three digits), and "\N{...}" runs through its closing brace.
    // A form that does not fit pushes only the backslash, as ErrorTok.
    size_t len = 0;
    if (p + 1 < n()) {
        char x = line[p + 1];
        if (std::string_view("\n\"'\\abfnrtv").find(x) != npos) {
            len = 2;
        } else if (x >= '0' && x <= '7') {
            len = 2;
            while (len < 4 && p + len < n() && line[p + len] >= '0' && line[p + len] <= '7') ++len;
        } else if (x == 'x' && is_hex_escape(line, p + 1, 2)) {
            len = 4;
        } else if (x == 'u' && is_hex_escape(line, p + 1, 4)) {
            len = 6;
        } else if (x == 'U' && is_hex_escape(line, p + 1, 8)) {
            len = 10;
        } else if (x == 'N' && p + 2 < n() && line[p + 2] == '{') {
            size_t close = find.next('}', p + 3);
            if (close != npos) len = close + 1 - p;
        }
    }
    if (len == 0) {
        push(T::ErrorTok, p, p + 1);
        return p + 1;
    }
    push(lang.escape_kind, p, p + len);
    return p + len;
}

size_t CText::ordinary_body(size_t p, char quote, std::string_view delim, T kind) {
    // printf conversions apply only to plain strings, never to docstrings or f-strings; format
    // fields depend on the flag alone.
    const bool printf = kind == T::StringTok && has(kLexPrintfConversions);
    const bool fields = has(kLexFormatFields);
    const bool fstring = kind == T::SpecialStringTok;
    // When a field's "{" is read, pending records where its ":" or "!" part starts. Once p reaches
    // that position, the rest of the field up to "}" becomes one SpecialCharTok.
    size_t pending = npos;  // where an open field's conversion or format part starts
    while (p < n()) {
        char c = line[p];
        if (printf) {
            if (auto len = scan_format_spec(line, p, lang.format_letters, find)) {
                push(T::SpecialCharTok, p, p + *len);
                p += *len;
                continue;
            }
        }
        if (c == '\\' && p + 1 == n()) {
            push(T::OperatorTok, p, p + 1);
            return n();
        }
        if (c == '\\') {
            p = escape(p);
            continue;
        }
        // In strings that are not f-strings, a "{...}" closed on the line is one SpecialCharTok,
        // such as "{0:>5}". An unclosed "{" is ordinary text.
        if (fields && !fstring && c == '{') {
            size_t close = find.next('}', p + 1);
            if (close != npos) {
                push(T::SpecialCharTok, p, close + 1);
                p = close + 1;
                continue;
            }
        }
        // In f-strings the braces are pushed one at a time. A "}" that reaches this point is
        // pushed on its own, whether it closes a field or not.
        if (fstring && c == '}') {
            push(T::SpecialCharTok, p, p + 1);
            ++p;
            continue;
        }
        // Example: for f"{a.b!r}", reading "{" sets pending to the '!'. The expression "a.b" is
        // lexed up to that point, and then "!r}" becomes one SpecialCharTok.
        if (fstring && c == '{') {
            push(T::SpecialCharTok, p, p + 1);
            pending = npos;
            size_t close = find.next('}', p + 1);
            if (close != npos) {
                size_t part = line.substr(p + 1, close - (p + 1)).find_first_of(":!");
                if (part != npos) pending = p + 1 + part;
            }
            ++p;
            continue;
        }
        if (pending == p) {
            size_t close = find.next('}', p);
            size_t e = close == npos ? n() : close + 1;
            push(T::SpecialCharTok, p, e);
            pending = npos;
            p = e;
            continue;
        }
        // The token just pushed is a field's "{", so an expression starts here. It runs to its ":"
        // or "!" part, or else to the next "}" or the end of the line.
        if (fstring && !out.empty() && out.back().kind == T::SpecialCharTok && out.back().text.ends_with('{')) {
            size_t end = pending;
            if (end == npos || end < p) {
                size_t close = find.next('}', p);
                end = close == npos ? n() : close;
            }
            p = fstring_expression(p, end);
            continue;
        }
        if (starts_at(line, p, delim)) {
            push(kind, p, p + delim.size());
            return p + delim.size();
        }
        // Plain text runs until a character that one of the rules above may claim. The first code
        // point is always taken, so the loop always advances.
        size_t e = p + decode_at(line, p).len;
        while (e < n()) {
            char d = line[e];
            if (d == '\\' || d == quote || (printf && d == '%') || (fields && (d == '{' || d == '}'))) break;
            ++e;
        }
        push(kind, p, e);
        p = e;
    }
    // An unclosed triple-quoted literal is recorded so that the next line continues it;
    // single-quoted literals end with the line.
    if (delim.size() == 3) {
        st.open_quote = quote;
        st.open_quote_kind = kind;
        st.open_quote_raw = false;
    }
    return n();
}

// An f-string field's expression [p, end): split at "." outside brackets,
// each part lexed as a text of its own.
size_t CText::fstring_expression(size_t p, size_t end) {
    // Each nesting level rescans the expressions inside it; past the
    // budget (or the depth limit) the expression is one NormalTok.
    if (depth + 1 > kMaxNesting || nested_budget < end - p) {
        push(T::NormalTok, p, end);
        return end;
    }
    // The shared budget is charged before recursing. A 100-byte line starts with 16*100+4096 =
    // 5696 bytes, and every expression at every level subtracts its length.
    nested_budget -= end - p;
    // Only a '.' outside brackets splits the expression into parts. "obj.f(a.b).c" gives the parts
    // "obj", "f(a.b)" and "c", each lexed as its own sub-text, with the two dots as
    // SpecialCharTok.
    int brackets = 0;
    size_t part = p;
    auto lex_part = [&](size_t to) {
        if (to <= part) return;
        // The sub-text shares the state and the output with its caller, so its tokens merge into
        // the line's list and its bracket counts reach the line's state.
        CText sub(line.substr(part, to - part), lang, st, out, depth + 1, nested_budget);
        sub.lex_c_like(0);
    };
    for (size_t i = p; i < end; ++i) {
        char c = line[i];
        if (c == '(' || c == '[' || c == '{') {
            ++brackets;
        } else if (c == ')' || c == ']' || c == '}') {
            if (brackets > 0) --brackets;
        } else if (c == '.' && brackets == 0) {
            lex_part(i);
            push(T::SpecialCharTok, i, i + 1);
            part = i + 1;
        }
    }
    lex_part(end);
    return end;
}

// The body of a regular-expression string from p.
size_t CText::lex_string(size_t p, std::string_view delim, T kind, bool fstring) {
    // Holds the kind pushed for each open group, so each ")" gets the kind of its own group; a ")"
    // with no open group is KeywordTok.
    std::vector<T> groups;
    // An escape is the backslash plus one code point. Letter escapes such as "\d" are DecValTok,
    // and others such as "\." are CharTok.
    auto push_escape = [&](size_t at) {
        size_t e = at + 1 + char_len(line, at + 1);
        bool letter = at + 1 < n() && is_ascii_alpha(line[at + 1]);
        push(letter ? T::DecValTok : T::CharTok, at, e);
        return e;
    };
    while (p < n()) {
        char c = line[p];
        // The closing delimiter ends the literal and clears any open quote carried over from an
        // earlier line.
        if (starts_at(line, p, delim)) {
            push(kind, p, p + delim.size());
            st.open_quote.reset();
            return p + delim.size();
        }
        // Inside a triple-quoted pattern, "#" starts a comment that runs to the closing delimiter
        // or the end of the line.
        if (delim.size() == 3 && c == '#') {
            size_t close = line.find(delim, p);
            size_t e = close == npos ? n() : close;
            push(T::CommentTok, p, e);
            p = e;
            continue;
        }
        if (c == '\\') {
            p = push_escape(p);
            continue;
        }
        if (fstring && c == '{') {
            size_t close = find.next('}', p + 1);
            if (close != npos) {
                push(T::SpecialCharTok, p, p + 1);
                push(T::NormalTok, p + 1, close);
                push(T::SpecialCharTok, close, close + 1);
                p = close + 1;
                continue;
            }
        }
        // "(?" forms whose ")" is on the line come first: "(?#...)" as a comment, "(?P=name)" as
        // VariableTok, and lowercase flags such as "(?im)" as FunctionTok. The other group openers
        // record their kind for the matching ")".
        if (c == '(') {
            size_t close = find.next(')', p + 1);
            if (close != npos && p + 1 < n() && line[p + 1] == '?') {
                if (starts_at(line, p, "(?#")) {
                    push(T::CommentTok, p, close + 1);
                    p = close + 1;
                    continue;
                }
                if (starts_at(line, p, "(?P=")) {
                    push(T::VariableTok, p, close + 1);
                    p = close + 1;
                    continue;
                }
                size_t e = p + 2;
                while (e < n() && is_ascii_lower(line[e])) ++e;
                if (e > p + 2 && e == close) {
                    push(T::FunctionTok, p, close + 1);
                    p = close + 1;
                    continue;
                }
            }
            if (starts_at(line, p, "(?:")) {
                push(T::NormalTok, p, p + 3);
                groups.push_back(T::NormalTok);
                p += 3;
            } else if (starts_at(line, p, "(?=") || starts_at(line, p, "(?!")) {
                push(T::ExtensionTok, p, p + 1);
                push(T::FunctionTok, p + 1, p + 3);
                groups.push_back(T::ExtensionTok);
                p += 3;
            } else if (starts_at(line, p, "(?<")) {
                push(T::KeywordTok, p, p + 1);
                push(T::FunctionTok, p + 1, p + 3);
                groups.push_back(T::KeywordTok);
                p += 3;
            } else if (size_t gt = starts_at(line, p, "(?P<") ? find.next('>', p + 4) : npos; gt != npos) {
                push(T::KeywordTok, p, p + 1);
                push(T::FunctionTok, p + 1, gt + 1);
                groups.push_back(T::KeywordTok);
                p = gt + 1;
            } else {
                push(T::KeywordTok, p, p + 1);
                groups.push_back(T::KeywordTok);
                ++p;
            }
            continue;
        }
        if (c == ')') {
            T k = T::KeywordTok;
            if (!groups.empty()) {
                k = groups.back();
                groups.pop_back();
            }
            push(k, p, p + 1);
            ++p;
            continue;
        }
        // A class runs to the first "]" after an optional "^" and a leading "]", so "[]a]" is one
        // class. Escapes inside it keep their own tokens, and the rest is PreprocessorTok.
        if (c == '[') {
            size_t from = p + 1;
            if (from < n() && line[from] == '^') ++from;
            if (from < n() && line[from] == ']') ++from;
            size_t close = find.next(']', from);
            size_t e = close == npos ? n() : close + 1;
            size_t i = p;
            while (i < e) {
                if (line[i] == '\\') {
                    i = push_escape(i);
                } else {
                    // The search is bounded by e, so text after the class is never taken.
                    size_t j = line.substr(0, e).find('\\', i);
                    if (j == npos) j = e;
                    push(T::PreprocessorTok, i, j);
                    i = j;
                }
            }
            p = i;
            continue;
        }
        if (c == '*' || c == '+' || c == '?') {
            push(T::OperatorTok, p, p + 1);
            ++p;
            continue;
        }
        // A counted repetition such as "{3}", "{2,}" or "{1,4}" is one OperatorTok. Anything else,
        // for example "{a}" or "{1,2,3}", falls through as text.
        if (c == '{') {
            size_t e = p + 1;
            int commas = 0;
            while (e < n() && (is_ascii_digit(line[e]) || line[e] == ',')) {
                if (line[e] == ',') ++commas;
                ++e;
            }
            if (e < n() && line[e] == '}' && e > p + 1 && commas <= 1) {
                push(T::OperatorTok, p, e + 1);
                p = e + 1;
                continue;
            }
        }
        T k = kind;
        // '$', '.' and '^' are DecValTok and '|' is ControlFlowTok; every other code point keeps
        // the literal's kind.
        if (c == '$' || c == '.' || c == '^') {
            k = T::DecValTok;
        } else if (c == '|') {
            k = T::ControlFlowTok;
        }
        size_t len = decode_at(line, p).len;
        push(k, p, p + len);
        p += len;
    }
    // An unclosed triple-quoted pattern is recorded as raw, so the next line resumes in
    // lex_string.
    if (delim.size() == 3) {
        st.open_quote = delim[0];
        st.open_quote_kind = kind;
        st.open_quote_raw = true;
    }
    return n();
}

// The head of a preprocessor directive; 0 when the line is no directive.
size_t lex_c_preprocessor(std::string_view line, const HighlightLanguage& lang, HighlightTokens& out) {
    size_t n = line.size();
    size_t i = 0;
    while (i < n) {
        U8 c = decode_at(line, i);
        if (!is_white(c.cp)) break;
        i += c.len;
    }
    // A directive is optional white space followed by one or more '#'. The name may be separated
    // from them by white space, as in "  # define X 1".
    if (i >= n || line[i] != '#') return 0;
    while (i < n && line[i] == '#') ++i;
    auto skip_white = [&](size_t k) {
        while (k < n) {
            U8 c = decode_at(line, k);
            if (!is_white(c.cp)) break;
            k += c.len;
        }
        return k;
    };
    i = skip_white(i);
    size_t name_end = i;
    while (name_end < n && is_ascii_alpha(line[name_end])) ++name_end;
    std::string_view name = line.substr(i, name_end - i);
    // For "define", the head takes the macro name and the white space after it, so the body is
    // lexed as code. "#define MAX 10" gives the head "#define MAX ", and "10" is then lexed as a
    // number.
    if (name == "define") {
        size_t h = skip_white(name_end);
        h = identifier_end(line, h);
        h = skip_white(h);
        push_highlight_token(out, T::PreprocessorTok, line.substr(0, h));
        return h;
    }
    // For "include", the head runs to the first '"' or '<', and the path through its matching
    // close is ImportTok. "#include <vector>" gives "#include " and "<vector>".
    if (name == "include") {
        size_t k = line.find_first_of("\"<");
        if (k == npos) {
            push_highlight_token(out, T::PreprocessorTok, line);
            return n;
        }
        push_highlight_token(out, T::PreprocessorTok, line.substr(0, k));
        size_t close = line.find(line[k] == '"' ? '"' : '>', k + 1);
        size_t e = close == npos ? n : close + 1;
        push_highlight_token(out, T::ImportTok, line.substr(k, e - k));
        return e;
    }
    // Other directives take the line up to the first comment marker, so a trailing comment is
    // still lexed as a comment by lex_c_like.
    size_t h = n;
    if (!lang.line_comments.empty()) h = std::min(h, line.find(lang.line_comments[0]));
    if (!lang.block_comment_open.empty()) h = std::min(h, line.find(lang.block_comment_open));
    push_highlight_token(out, T::PreprocessorTok, line.substr(0, h));
    return h;
}

// Every NormalTok becomes PreprocessorTok; equal neighbours merge.
void retag_as_preprocessor(HighlightTokens& tokens) {
    // Applied after the rest of a directive is lexed: identifiers and plain punctuation read as
    // part of the directive, while literals, numbers, keywords and comments keep their kinds.
    HighlightTokens out;
    out.reserve(tokens.size());
    for (HighlightToken& t : tokens) {
        T kind = t.kind == T::NormalTok ? T::PreprocessorTok : t.kind;
        // Retagging can make neighbours equal in kind, so they are merged here to keep one token
        // per run.
        if (!out.empty() && out.back().kind == kind) {
            out.back().text += t.text;
        } else {
            out.push_back(HighlightToken{kind, std::move(t.text)});
        }
    }
    tokens = std::move(out);
}

// The text of an open, non-raw triple-quoted literal of kind K before its
// closing delimiter (or the whole line).
void continue_literal(std::string_view text, const HighlightLanguage& lang, T kind, HighlightTokens& out) {
    Finder find(text);
    // Docstrings get neither printf conversions nor format fields.
    const bool printf = kind != T::DocStringTok && (lang.lexer_flags & kLexPrintfConversions);
    const bool fields = kind != T::DocStringTok && (lang.lexer_flags & kLexFormatFields);
    size_t i = 0;
    while (i < text.size()) {
        if (i + 1 == text.size() && text[i] == '\\') {
            push_highlight_token(out, T::OperatorTok, text.substr(i));
            return;
        }
        if (printf) {
            if (auto len = scan_format_spec(text, i, lang.format_letters, find)) {
                push_highlight_token(out, T::SpecialCharTok, text.substr(i, *len));
                i += *len;
                continue;
            }
        }
        if (fields && text[i] == '{') {
            size_t close = find.next('}', i + 1);
            if (close != npos) {
                push_highlight_token(out, T::SpecialCharTok, text.substr(i, close + 1 - i));
                i = close + 1;
                continue;
            }
        }
        // Text runs to the next '%', '{' or backslash. Escapes are not lexed here, so such a
        // character only starts a new run of the same kind, which then merges.
        size_t e = text.find_first_of("%{\\", i + decode_at(text, i).len);
        if (e == npos) e = text.size();
        push_highlight_token(out, kind, text.substr(i, e - i));
        i = e;
    }
}

bool ends_with_backslash(std::string_view line) { return !line.empty() && line.back() == '\\'; }

}  // namespace

void highlight_c_family_line(std::string_view line, const HighlightLanguage& lang, HighlightState& st,
                             HighlightTokens& out) {
    // A 100-byte line allows 16*100+4096 = 5696 bytes of nested f-string scanning, shared by every
    // level.
    size_t budget = kNestedScanFactor * line.size() + kNestedScanSlack;
    CText text(line, lang, st, out, 0, budget);
    // An open triple-quoted literal from an earlier line takes priority over everything else; an
    // empty line leaves it unchanged.
    if (st.open_quote) {
        if (line.empty()) return;
        const char quote = *st.open_quote;
        const char delim_chars[3] = {quote, quote, quote};
        std::string_view delim(delim_chars, 3);
        // Raw (pattern) literals resume in lex_string, which clears open_quote when it finds the
        // close. Only then is the rest of the line lexed as code.
        if (st.open_quote_raw) {
            size_t p = text.lex_string(0, delim, st.open_quote_kind, false);
            if (!st.open_quote) text.lex_c_like(p);
            return;
        }
        // For a non-raw literal, the body before the first triple quote is pushed, then the
        // delimiter, then the rest is lexed as code.
        size_t close = line.find(delim);
        continue_literal(line.substr(0, close == npos ? line.size() : close), lang, st.open_quote_kind, out);
        if (close == npos) return;
        push_highlight_token(out, st.open_quote_kind, delim);
        st.open_quote.reset();
        text.lex_c_like(close + 3);
        return;
    }
    // A directive continued by a trailing backslash: the whole line is lexed as code and retagged,
    // and block_state stays 2 while lines keep ending in a backslash.
    if (st.block_state == 2) {
        st.block_state = ends_with_backslash(line) ? 2 : 0;
        text.lex_c_like(0);
        retag_as_preprocessor(out);
        return;
    }
    // A block comment that is still open takes the line up to its close, or all of it when there
    // is none.
    if (st.block_state == 1 && !lang.block_comment_close.empty()) {
        size_t close = line.find(lang.block_comment_close);
        if (close == npos) {
            push_highlight_token(out, T::CommentTok, line);
            return;
        }
        size_t e = close + lang.block_comment_close.size();
        push_highlight_token(out, T::CommentTok, line.substr(0, e));
        st.block_state = 0;
        text.lex_c_like(e);
        return;
    }
    // The preprocessor check comes after the carried-over states, so a '#' line inside a block
    // comment or an open literal stays comment or string.
    if (lang.lexer_flags & kLexPreprocessor) {
        size_t head = lex_c_preprocessor(line, lang, out);
        if (head > 0) {
            // Set before the rest is lexed, so an unclosed block comment in the rest, which sets
            // block_state 1, replaces it.
            if (ends_with_backslash(line)) st.block_state = 2;
            text.lex_c_like(head);
            retag_as_preprocessor(out);
            return;
        }
    }
    text.lex_c_like(0);
}

}  // namespace quillery::highlight::lex
