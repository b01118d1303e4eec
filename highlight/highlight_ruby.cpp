// Ruby lexing. Only here-documents and "=begin" blocks cross lines; the
// previous significant token decides whether "/" starts a regular
// expression and "<<" a here-document.
#include "highlight/highlight_lex.hpp"

namespace quillery::highlight::lex {
namespace {

using T = TokenKind;

// Characters that general() gathers into one maximal OperatorTok run. '/' and '<' are in the set,
// so a division or a shift that is not read as a regex or a here-document opener still becomes
// part of an operator run.
constexpr std::string_view kRubyOperatorChars = "!%&*+-/:<=>?^{|}~";

bool is_ruby_operator(char c) { return kRubyOperatorChars.find(c) != npos; }

// ASCII letters are tested directly. Below 0xAA (0xC0 for the upper-case test), non-ASCII code
// points are rejected without a Unicode lookup.
bool is_lower_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xAA && unicode::is_lowercase(c)); }
bool is_upper_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && unicode::is_uppercase(c)); }

// A keyword from the "ruby" language table wins. The table is looked up once and kept in a
// function-local static. Otherwise a word that starts with an upper-case letter is DataTypeTok if
// it holds any lower-case letter, and ConstantTok if it holds none. For example, "String" gives
// DataTypeTok and "MAX_2" gives ConstantTok. Any other word is NormalTok.
TokenKind ruby_word_kind(std::string_view word) {
    static const HighlightLanguage* const kRuby = highlight_language("ruby");
    if (auto kind = kRuby->keyword_kind(word)) return *kind;
    if (word.empty()) return T::NormalTok;
    U8 first = decode_at(word, 0);
    if (!is_upper_letter(first.cp)) return T::NormalTok;
    for (size_t i = 0; i < word.size();) {
        U8 c = decode_at(word, i);
        if (is_lower_letter(c.cp)) return T::DataTypeTok;
        i += c.len;
    }
    return T::ConstantTok;
}

// End of the identifier run at `from`, with a "?" or "!" suffix unless "="
// follows that suffix.
size_t ruby_identifier_end(std::string_view s, size_t from) {
    size_t e = identifier_end(s, from);
    // For example, "empty?" keeps its "?", but in "x!=y" the identifier ends at "x" so that "!="
    // is left for the operator run.
    if (e < s.size() && (s[e] == '?' || s[e] == '!') && !(e + 1 < s.size() && s[e + 1] == '=')) ++e;
    return e;
}

// Looks back through the tokens already pushed for this line and judges from the last one that is
// not all white space. With no such token, as at the start of a line, an expression is expected.
bool ruby_expression_expected(const HighlightTokens& tokens) {
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        if (all_white(it->text)) continue;
        const std::string& t = it->text;
        switch (it->kind) {
        case T::KeywordTok:
        case T::ControlFlowTok:
            for (std::string_view w : {"and", "begin", "do", "elsif", "if", "not", "or", "rescue", "then", "unless",
                                       "until", "when", "while"}) {
                if (t == w) return true;
            }
            return false;
        case T::NormalTok:
            // The text cannot be empty here, because an empty text counts as all white and was
            // skipped above. After "foo(" an expression is expected. After a plain identifier such
            // as "x" it is not, so in "x / 2" the "/" is division.
            return t.back() == '(' || t.back() == ',';
        case T::OperatorTok:
            // Only operators ending in one of these characters count, so "=", "=~" or "||" open an
            // expression, but "+" does not.
            return std::string_view("=~&|?").find(t.back()) != npos;
        default:
            return false;
        }
    }
    return true;
}

// A lexer for one line. Tokens are appended to out as byte ranges of line. st carries the
// here-document and "=begin" state between lines. depth counts interpolation nesting. def_pending
// is set by the word "def" and cleared by "self", by ";" or by its first use in word().
struct Ruby {
    std::string_view line;
    HighlightState& st;
    HighlightTokens& out;
    int depth;
    bool def_pending = false;

    size_t n() const { return line.size(); }
    void push(T kind, size_t from, size_t to) { push_highlight_token(out, kind, line.substr(from, to - from)); }

    void run();
    void heredoc_line();
    void interpolation(size_t from, size_t to);
    size_t double_quoted(size_t p);
    size_t percent_literal(size_t p);
    size_t general(size_t p);
    size_t heredoc_opener(size_t p);
    size_t number(size_t p);
    size_t word(size_t p);
    size_t regex(size_t p);
};

// The text [from, to) of an interpolation, lexed as a line of its own with
// a fresh state.
void Ruby::interpolation(size_t from, size_t to) {
    // The sub-lexer appends to the same out, so the tokens stay in left-to-right order. It also
    // means ruby_expression_expected inside the interpolation sees the outer tokens, starting with
    // the "#{" SpecialCharTok. A here-document opened inside only touches the discarded fresh
    // state.
    std::string_view text = line.substr(from, to - from);
    if (depth >= kMaxNesting) {
        push_highlight_token(out, T::NormalTok, text);
        return;
    }
    HighlightState fresh;
    Ruby sub{text, fresh, out, depth + 1};
    sub.run();
}

// The line ends the here-document when, once white space is trimmed from both ends, it equals the
// terminator. The trimming is done whether or not the opener used "~" or "-". A body from a quoted
// opener is plain text. Otherwise the text is split around "#{...}" interpolations, and the Finder
// keeps repeated unmatched "#{" from rescanning the line.
void Ruby::heredoc_line() {
    const PendingHeredoc& hd = *st.pending_heredoc;
    size_t b = 0;
    size_t e = n();
    while (b < e) {
        U8 c = decode_at(line, b);
        if (!is_white(c.cp)) break;
        b += c.len;
    }
    while (e > b) {
        U8 c = decode_before(line, e);
        if (!is_white(c.cp)) break;
        e -= c.len;
    }
    // For example, with terminator "EOS" and the line "  EOS ", b is 2 and e is 5.
    if (line.substr(b, e - b) == hd.terminator) {
        push(T::DocumentationTok, 0, b);
        push(T::ControlFlowTok, b, e);
        push(T::DocumentationTok, e, n());
        st.pending_heredoc.reset();
        return;
    }
    if (!hd.expands) {
        push(T::DocumentationTok, 0, n());
        return;
    }
    Finder find(line);
    size_t p = 0;
    while (p < n()) {
        if (starts_at(line, p, "#{")) {
            size_t close = find.next('}', p + 2);
            if (close != npos) {
                push(T::SpecialCharTok, p, p + 2);
                interpolation(p + 2, close);
                push(T::SpecialCharTok, close, close + 1);
                p = close + 1;
                continue;
            }
        }
        // The search starts at p + 1 so that an unmatched "#{" at p is taken as text. Starting at
        // p would find p again, push an empty token and never advance.
        size_t q = line.find("#{", p + 1);
        if (q == npos) q = n();
        push(T::DocumentationTok, p, q);
        p = q;
    }
}

// Returns the offset just past the closing quote. An unterminated string ends the line, and
// nothing is carried to the next one. A backslash takes the following character with it; at the
// end of the line it stands alone. An interpolation closes at the first "}", and without one it
// takes the rest of the line.
size_t Ruby::double_quoted(size_t p) {
    push(T::StringTok, p, p + 1);
    ++p;
    while (p < n()) {
        char c = line[p];
        if (c == '\\') {
            size_t e = p + 1 + char_len(line, p + 1);
            push(T::SpecialCharTok, p, e);
            p = e;
        } else if (c == '"') {
            push(T::StringTok, p, p + 1);
            return p + 1;
        } else if (starts_at(line, p, "#{")) {
            push(T::SpecialCharTok, p, p + 2);
            size_t close = line.find('}', p + 2);
            if (close == npos) {
                interpolation(p + 2, n());
                return n();
            }
            interpolation(p + 2, close);
            push(T::SpecialCharTok, close, close + 1);
            p = close + 1;
        } else {
            // Starting at p + 1 makes progress even when p holds a "#" that does not begin "#{".
            size_t e = p + 1;
            while (e < n() && line[e] != '"' && line[e] != '#' && line[e] != '\\') ++e;
            push(T::StringTok, p, e);
            p = e;
        }
    }
    return n();
}

// A percent literal at p, or npos when there is none.
size_t Ruby::percent_literal(size_t p) {
    size_t i = p + 1;
    if (i >= n()) return npos;
    T body_kind = T::StringTok;
    switch (line[i]) {
    case 'I': case 'Q': case 'W': case 'r': body_kind = T::StringTok; ++i; break;
    case 'i': case 'q': case 'w': body_kind = T::VerbatimStringTok; ++i; break;
    case 's': body_kind = T::WarningTok; ++i; break;
    case 'x': body_kind = T::InformationTok; ++i; break;
    default: break;
    }
    if (i >= n()) return npos;
    U8 d = decode_at(line, i);
    if (is_ident_char(d.cp) || is_white(d.cp)) return npos;
    std::string_view closing = line.substr(i, d.len);
    switch (d.cp) {
    case '(': closing = ")"; break;
    case '[': closing = "]"; break;
    case '{': closing = "}"; break;
    case '<': closing = ">"; break;
    default: break;
    }
    size_t body = i + d.len;
    push(T::OtherTok, p, body);
    size_t close = line.find(closing, body);
    if (close == npos) {
        push(body_kind, body, n());
        return n();
    }
    push(body_kind, body, close);
    push(T::OtherTok, close, close + closing.size());
    return close + closing.size();
}

// Accepts "<<", then an optional "~" or "-", an optional quote and a required identifier; without
// the identifier it returns npos and leaves the "<<" to the operator run. The terminator is the
// bare identifier. The body expands only when no quote was used. The body starts on the next line;
// a second opener on the same line replaces the first.
size_t Ruby::heredoc_opener(size_t p) {
    size_t op_end = p + 2;
    if (op_end < n() && (line[op_end] == '~' || line[op_end] == '-')) ++op_end;
    size_t i = op_end;
    char quote = 0;
    if (i < n() && (line[i] == '\'' || line[i] == '"')) {
        quote = line[i];
        ++i;
    }
    size_t t = i;
    size_t t_end = identifier_end(line, t);
    if (t_end == t) return npos;
    size_t e = t_end;
    if (quote != 0 && e < n() && line[e] == quote) ++e;
    push(T::OperatorTok, p, op_end);
    push(T::ControlFlowTok, op_end, e);
    st.pending_heredoc = PendingHeredoc{std::string(line.substr(t, t_end - t)), quote == 0};
    return e;
}

// "0x", "0b" and "0o" take any following letters, digits and underscores, and a leading "0" before
// a digit takes a digit run; both give BaseNTok. A fraction needs a digit after the ".", so "1..5"
// and "3.times" stay integers. An "e" makes the token a float even without exponent digits; for
// example, "1.5e-3" gives FloatTok.
size_t Ruby::number(size_t p) {
    size_t e = p;
    if (p + 1 < n() && line[p] == '0' && (line[p + 1] == 'x' || line[p + 1] == 'b' || line[p + 1] == 'o')) {
        e = p + 2;
        while (e < n() && (line[e] == '_' || is_ascii_digit(line[e]) || is_ascii_alpha(line[e]))) ++e;
        push(T::BaseNTok, p, e);
        return e;
    }
    auto digits = [&] {
        while (e < n() && (is_ascii_digit(line[e]) || line[e] == '_')) ++e;
    };
    if (p + 1 < n() && line[p] == '0' && is_ascii_digit(line[p + 1])) {
        digits();
        push(T::BaseNTok, p, e);
        return e;
    }
    digits();
    bool is_float = false;
    if (e + 1 < n() && line[e] == '.' && is_ascii_digit(line[e + 1])) {
        is_float = true;
        ++e;
        digits();
    }
    if (e < n() && (line[e] == 'e' || line[e] == 'E')) {
        is_float = true;
        ++e;
        if (e < n() && (line[e] == '+' || line[e] == '-')) ++e;
        while (e < n() && is_ascii_digit(line[e])) ++e;
    }
    push(is_float ? T::FloatTok : T::DecValTok, p, e);
    return e;
}

// A word followed by a single ":" becomes a WarningTok that includes the colon, as in "key: 1".
// "Foo::Bar" is excluded because "::" does not count. While def_pending is set, the word keeps its
// ordinary kind and the ":" is lexed separately.
size_t Ruby::word(size_t p) {
    size_t e = identifier_end(line, p);
    if (e < n() && (line[e] == '?' || line[e] == '!') && !(e + 1 < n() && line[e + 1] == '=')) ++e;
    std::string_view w = line.substr(p, e - p);
    if (e < n() && line[e] == ':' && !starts_at(line, e, "::")) {
        if (def_pending) {
            push(ruby_word_kind(w), p, e);
            def_pending = false;
            return e;
        }
        push(T::WarningTok, p, e + 1);
        return e + 1;
    }
    if (w == "def") def_pending = true;
    if (w == "self") def_pending = false;
    push(ruby_word_kind(w), p, e);
    return e;
}

// Runs of ordinary text are SpecialStringTok, and each backslash pair is a SpecialCharTok. The
// closing "/" takes any ASCII letter flags after it, as in "/ab/i". Without a closing "/" the
// regex runs to the end of the line.
size_t Ruby::regex(size_t p) {
    size_t seg = p;  // start of the pending SpecialStringTok text
    size_t i = p + 1;
    while (i < n()) {
        char c = line[i];
        if (c == '\\') {
            push(T::SpecialStringTok, seg, i);
            size_t e = i + 1 + char_len(line, i + 1);
            push(T::SpecialCharTok, i, e);
            i = e;
            seg = i;
        } else if (c == '/') {
            size_t e = i + 1;
            while (e < n() && is_ascii_alpha(line[e])) ++e;
            push(T::SpecialStringTok, seg, e);
            return e;
        } else {
            size_t e = line.find_first_of("\\/", i);
            i = e == npos ? n() : e;
        }
    }
    push(T::SpecialStringTok, seg, n());
    return n();
}

// "<<" and "/" are read as a here-document opener or a regex only when ruby_expression_expected
// says so; otherwise they fall through to the operator run, as in "a << b". A non-ASCII lead byte
// becomes one NormalTok character, so non-ASCII letters never start a word.
size_t Ruby::general(size_t p) {
    char c = line[p];
    if (p + 1 < n() && starts_at(line, p, "<<") && ruby_expression_expected(out)) {
        size_t e = heredoc_opener(p);
        if (e != npos) return e;
    } else if (c == '/' && ruby_expression_expected(out)) {
        return regex(p);
    }
    if (is_ascii_digit(c)) return number(p);
    if (is_ascii_alpha(c) || c == '_') return word(p);
    if (static_cast<unsigned char>(c) >= 0x80) {
        size_t e = p + decode_at(line, p).len;
        push(T::NormalTok, p, e);
        return e;
    }
    if (is_ruby_operator(c)) {
        size_t e = p;
        while (e < n() && is_ruby_operator(line[e])) ++e;
        // Leave a symbol inside the run to be lexed as one.
        size_t colon = line.substr(0, e).find(':', p + 1);
        // A ":" that completes a "::" scope operator stays in the run.
        if (colon != npos && line[colon - 1] != ':' && colon + 1 < n() &&
            is_ident_char(decode_at(line, colon + 1).cp)) {
            // Cuts a run such as "=:foo" after "=", so that the ":" branch of run() lexes ":foo"
            // as a symbol.
            e = colon;
        }
        push(T::OperatorTok, p, e);
        return e;
    }
    push(T::NormalTok, p, p + 1);
    return p + 1;
}

// A pending here-document takes the whole line first, so "=begin" inside its body is plain text.
// An "=begin" block starts only at column 0. The "=end" line is itself a comment.
void Ruby::run() {
    if (st.pending_heredoc) {
        heredoc_line();
        return;
    }
    if (st.block_state == 1) {
        push(T::CommentTok, 0, n());
        if (line.starts_with("=end")) st.block_state = 0;
        return;
    }
    if (line.starts_with("=begin")) {
        st.block_state = 1;
        push(T::CommentTok, 0, n());
        return;
    }
    size_t p = 0;
    while (p < n()) {
        char c = line[p];
        if (is_blank(c)) {
            size_t e = p;
            while (e < n() && is_blank(line[e])) ++e;
            push(T::NormalTok, p, e);
            p = e;
        } else if (c == '[' || c == ']') {
            push(T::KeywordTok, p, p + 1);
            ++p;
        } else if (c == '"') {
            p = double_quoted(p);
        } else if (c == '#') {
            push(T::CommentTok, p, n());
            return;
        } else if (c == '$') {
            size_t e = ruby_identifier_end(line, p + 1);
            // A "$" with no identifier after it takes one character, as in "$!". At the end of the
            // line it stands alone.
            if (e == p + 1) e = p + 1 + char_len(line, p + 1);
            push(T::VariableTok, p, e);
            p = e;
        } else if (c == '%') {
            size_t e = percent_literal(p);
            p = e != npos ? e : general(p);
        } else if (c == '\'') {
            size_t close = line.find('\'', p + 1);
            size_t e = close == npos ? n() : close + 1;
            size_t chars = 0;
            // Characters are counted up to four, quotes included. Exactly three, as in "'a'",
            // gives CharTok, while "'ab'" gives VerbatimStringTok. Backslashes are not treated as
            // escapes when looking for the closing quote.
            for (size_t i = p; i < e && chars <= 3; i += decode_at(line, i).len) ++chars;
            push(chars == 3 ? T::CharTok : T::VerbatimStringTok, p, e);
            p = e;
        } else if (c == '.') {
            if (starts_at(line, p, "...")) {
                push(T::OperatorTok, p, p + 3);
                p += 3;
            } else if (starts_at(line, p, "..")) {
                push(T::OperatorTok, p, p + 2);
                p += 2;
            } else if (p + 1 < n() && (line[p + 1] == '_' || is_lower_letter(decode_at(line, p + 1).cp))) {
                size_t e = ruby_identifier_end(line, p + 1);
                push(T::AttributeTok, p, e);
                p = e;
            } else {
                push(T::AttributeTok, p, p + 1);
                ++p;
            }
        } else if (c == ':') {
            // For "::", e is p + 1, so the test below fails and general() lexes "::" as an
            // operator run. A ":" followed by an identifier, such as ":foo?", becomes a symbol.
            size_t e = starts_at(line, p, "::") ? p + 1 : ruby_identifier_end(line, p + 1);
            if (e > p + 1) {
                push(T::WarningTok, p, e);
                p = e;
            } else {
                p = general(p);
            }
        } else if (c == '@') {
            // Covers both instance variables ("@x") and class variables ("@@x").
            size_t at_end = (p + 1 < n() && line[p + 1] == '@') ? p + 2 : p + 1;
            size_t e = ruby_identifier_end(line, at_end);
            push(T::OtherTok, p, e);
            p = e;
        } else {
            if (c == ';') def_pending = false;
            p = general(p);
        }
    }
}

}  // namespace

void highlight_ruby_line(std::string_view line, HighlightState& st, HighlightTokens& out) {
    // Each line starts at depth zero with def_pending clear. Only st carries over to the next
    // line.
    Ruby ruby{line, st, out, 0};
    ruby.run();
}

}  // namespace quillery::highlight::lex
