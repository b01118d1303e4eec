// Shell lexing: commands, words, quotes, expansions, redirections,
// here-documents, case patterns and tests. Here-document bodies and an open
// single quote are continued across lines through the HighlightState.
#include "highlight/highlight_lex.hpp"

namespace quillery::highlight::lex {
namespace {

using T = TokenKind;

// Characters that can continue a bare word; blanks, quotes, '$', control operators, '=', '#',
// backslash, globs and backquote end it, while '[', ']', '{', '}', '!' and '-' do not, so "[[",
// "{" and "!" come through as words.
bool is_shell_word_char(char c) {
    if (is_blank(c)) return false;
    switch (c) {
    case '\'': case '"': case '$': case ';': case '|': case '&': case '<': case '>': case '=':
    case '(': case ')': case '#': case '\\': case '*': case '?': case '`':
        return false;
    default:
        return true;
    }
}

// False on an empty string, so an empty subscript such as "[]" is not coloured as a number.
bool is_all_ascii_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!is_ascii_digit(c)) return false;
    }
    return true;
}

// Per-call values of one lex_shell invocation.
struct Locals {
    // Open '(' counted within this call; whatever is still unclosed at the line end is added to
    // st->paren_depth.
    uint32_t local_paren_depth = 0;
    // Set after read, local, export and similar builtins, so the following plain words are
    // coloured as names.
    bool declaration_pending = false;
    // Set by NAME= or NAME[i]= and cleared by the next blank, unless an array literal is open.
    bool assignment_pending = false;
    // Set when '(' follows an assignment, as in NAME=( ... ), until its ')'.
    bool array_pending = false;
};

// What makes a nested command list stop.
enum class Nest { None, Paren, Backquote };

// Holds one line and the lexing state; lex_shell drives the loop and calls the other methods, each
// of which takes the position to start at, pushes tokens to out and returns where it stopped.
struct Shell {
    std::string_view line;
    // A pointer so arithmetic and here-document bodies can aim it at a scratch state and put it
    // back.
    HighlightState* st;
    HighlightTokens& out;
    // Built over the same line and used to look ahead for ']', '}' and white space.
    Finder find;
    // Current recursion of nested command lists, bounded by kMaxNesting.
    int depth = 0;

    Shell(std::string_view l, HighlightState& s, HighlightTokens& o) : line(l), st(&s), out(o), find(l) {}

    size_t n() const { return line.size(); }
    void push(T kind, size_t from, size_t to) { push_highlight_token(out, kind, line.substr(from, to - from)); }
    // End of the character at i, or i itself at or past the line end, so a trailing backslash
    // gives a one-byte token.
    size_t whole_char_end(size_t i) const { return i < n() ? i + decode_at(line, i).len : i; }

    // Returns n() at the line end, or the position of the ')' or '`' that ended a nested list,
    // which the caller then consumes.
    size_t lex_shell(size_t start, Nest nest);
    size_t nested(size_t start, Nest nest);
    size_t expansion(size_t p);
    size_t parameter_expansion(size_t p);
    size_t double_quoted(size_t p);
    size_t arithmetic(size_t p, T close_kind);
    size_t paren(size_t p, Locals& loc);
    void word_text(size_t from, size_t to, T base);
    size_t heredoc_opener(size_t p);
    size_t word(size_t p, size_t w_end, Locals& loc);
    bool starts_expansion(size_t p) const;
    // A '#' opens a comment only at the start of the output or after a token ending in a space, so
    // the '#' in a#b is not a comment.
    bool last_token_ends_with_space() const { return out.empty() || out.back().text.ends_with(' '); }
};

// A nested command list, or the rest of the line as one NormalTok once the
// nesting is too deep.
size_t Shell::nested(size_t start, Nest nest) {
    // Past kMaxNesting the rest of the line is one NormalTok and n() is returned, so the caller
    // finds no closer and stops.
    if (depth >= kMaxNesting) {
        push(T::NormalTok, start, n());
        return n();
    }
    ++depth;
    size_t r = lex_shell(start, nest);
    --depth;
    return r;
}

bool Shell::starts_expansion(size_t p) const {
    // A '$' at the end of the line expands nothing.
    if (p + 1 >= n()) return false;
    U8 c = decode_at(line, p + 1);
    if (is_alnum(c.cp)) return true;
    // The cp < 0x80 test stops a non-ASCII code point whose low byte, after the cast, equals one
    // of these characters from passing.
    return std::string_view("!#$'(*-?@_{").find(static_cast<char>(c.cp)) != npos && c.cp < 0x80;
}

// Colours [i, to), a range already bounded by the caller: quotes, $name, escapes and glob runs get
// their own kinds and every other run gets base; it never reads past to and changes no state.
void Shell::word_text(size_t i, size_t to, T base) {
    while (i < to) {
        char c = line[i];
        if (c == '"') {
            push(T::StringTok, i, i + 1);
            ++i;
        } else if (c == '$') {
            size_t e = i + 1;
            while (e < to) {
                U8 d = decode_at(line, e);
                // A name stops before a character that would run past to.
                if (!is_ident_char(d.cp) || e + d.len > to) break;
                e += d.len;
            }
            push(T::VariableTok, i, e);
            i = e;
        } else if (c == '\\') {
            // The escaped character is clipped at to.
            size_t e = std::min(to, whole_char_end(i + 1));
            push(T::DataTypeTok, i, e);
            i = e;
        } else if (c == '*' || c == '?') {
            size_t e = i;
            while (e < to && (line[e] == '*' || line[e] == '?')) ++e;
            push(T::PreprocessorTok, i, e);
            i = e;
        } else {
            size_t e = i + 1;
            while (e < to && std::string_view("\"$*?\\").find(line[e]) == npos) ++e;
            push(base, i, e);
            i = e;
        }
    }
}

// Lexes an arithmetic body up to the first "))", which is pushed with close_kind; single
// parentheses are plain NormalTok and are not counted.
size_t Shell::arithmetic(size_t p, T close_kind) {
    while (p < n()) {
        char c = line[p];
        if (starts_at(line, p, "))")) {
            push(close_kind, p, p + 2);
            return p + 2;
        }
        if (starts_at(line, p, "${")) {
            // State changes inside it are discarded.
            HighlightState scratch;
            // st is swapped rather than copied into, so expansion and whatever it calls write to
            // scratch, and saved is put back afterwards.
            HighlightState* saved = st;
            st = &scratch;
            p = expansion(p);
            st = saved;
            continue;
        }
        if (is_blank(c)) {
            size_t e = p;
            while (e < n() && is_blank(line[e])) ++e;
            push(T::NormalTok, p, e);
            p = e;
            continue;
        }
        // Names, numbers and $-names run together: 0x1F is BaseNTok, 42 DecValTok, $i or i
        // VariableTok.
        if (c == '$' || c == '_' || is_ascii_alpha(c) || is_ascii_digit(c)) {
            size_t e = p;
            while (e < n() && (line[e] == '$' || line[e] == '_' || is_ascii_alpha(line[e]) || is_ascii_digit(line[e]))) ++e;
            T kind = T::VariableTok;
            if (e - p > 1 && (starts_at(line, p, "0x") || starts_at(line, p, "0X"))) {
                kind = T::BaseNTok;
            } else if (is_ascii_digit(c)) {
                kind = T::DecValTok;
            }
            push(kind, p, e);
            p = e;
            continue;
        }
        // Any other character, taken whole, is an operator, except parentheses, which stay
        // NormalTok.
        size_t e = whole_char_end(p);
        push(c == '(' || c == ')' ? T::NormalTok : T::OperatorTok, p, e);
        p = e;
    }
    // Without "))" the expression ends with the line; nothing is carried to the next one.
    return n();
}

// Lexes a double-quoted string from its opening quote; when unclosed it ends with the line and,
// unlike a single quote, sets no open_quote.
size_t Shell::double_quoted(size_t p) {
    push(T::StringTok, p, p + 1);
    ++p;
    while (p < n()) {
        char c = line[p];
        // Only a '$' that starts an expansion leaves the string; a lone '$' is kept as string text
        // by the run below.
        if (c == '$' && starts_expansion(p)) {
            p = expansion(p);
            continue;
        }
        if (c == '"') {
            push(T::StringTok, p, p + 1);
            return p + 1;
        }
        if (c == '\\') {
            // Only escapes of the double quote, '$', backslash and backquote are special; any
            // other backslash stays in the string together with the character after it.
            if (p + 1 < n() && std::string_view("\"$\\`").find(line[p + 1]) != npos) {
                push(T::DataTypeTok, p, p + 2);
                p += 2;
            } else {
                size_t e = whole_char_end(p + 1);
                push(T::StringTok, p, e);
                p = e;
            }
            continue;
        }
        size_t e = p + 1;
        while (e < n() && line[e] != '"' && line[e] != '$' && line[e] != '\\') ++e;
        push(T::StringTok, p, e);
        p = e;
    }
    return n();
}

// Dispatches on the character after '$': $'...', $((...)), $(...), ${...}, or a plain name or
// special parameter.
size_t Shell::expansion(size_t p) {
    // A '$' that expands nothing is one NormalTok byte.
    if (!starts_expansion(p)) {
        push(T::NormalTok, p, p + 1);
        return p + 1;
    }
    char c = line[p + 1];
    // ANSI-C quoting: backslash escapes are DataTypeTok and the quote runs to its closing
    // apostrophe or to the line end.
    if (c == '\'') {
        push(T::StringTok, p, p + 2);
        size_t i = p + 2;
        while (i < n()) {
            if (line[i] == '\\') {
                size_t e = whole_char_end(i + 1);
                push(T::DataTypeTok, i, e);
                i = e;
            } else if (line[i] == '\'') {
                push(T::StringTok, i, i + 1);
                return i + 1;
            } else {
                size_t e = line.find_first_of("\\'", i);
                if (e == npos) e = n();
                push(T::StringTok, i, e);
                i = e;
            }
        }
        return n();
    }
    // Checked before "$(" so arithmetic is not taken as a command substitution.
    if (starts_at(line, p, "$((")) {
        push(T::VariableTok, p, p + 3);
        return arithmetic(p + 3, T::VariableTok);
    }
    if (c == '(') {
        push(T::VariableTok, p, p + 2);
        // The inner list starts in command position and outside any test; the outer word_state and
        // in_test come back afterwards.
        uint8_t saved_word_state = st->word_state;
        bool saved_in_test = st->in_test;
        st->word_state = 0;
        st->in_test = false;
        // Raised before nesting; if no ')' closes it on this line the count stays raised, and
        // Shell::paren on a later line closes it with VariableTok.
        ++st->substitution_depth;
        size_t r = nested(p + 2, Nest::Paren);
        st->word_state = saved_word_state;
        st->in_test = saved_in_test;
        // The nested list stops at the unmatched ')' that ends the substitution.
        if (r < n() && line[r] == ')') {
            push(T::VariableTok, r, r + 1);
            if (st->substitution_depth > 0) --st->substitution_depth;
            return r + 1;
        }
        return n();
    }
    if (c == '{') return parameter_expansion(p);
    // Identifier characters after '$' make the name, e.g. $HOME.
    size_t e = p + 1;
    while (e < n()) {
        U8 d = decode_at(line, e);
        if (!is_ident_char(d.cp)) break;
        e += d.len;
    }
    if (e == p + 1) e = p + 2;  // one of ! # $ * - ? @
    push(T::VariableTok, p, e);
    return e;
}

// Lexes ${...} from "${": an optional length '#', the name, an optional subscript, then one
// operator whose argument runs to the end of the body.
size_t Shell::parameter_expansion(size_t p) {
    push(T::VariableTok, p, p + 2);
    size_t b = p + 2;
    // The first '}' after the opening ends the body, whichever brace it closes; with none, the
    // body runs to the line end.
    size_t close = find.next('}', b);
    size_t end = close == npos ? n() : close;  // end of the body
    size_t i = b;
    while (true) {
        // A leading '#' is the length operator only when more text follows, so in ${#} the '#' is
        // the name.
        if (end - i > 1 && line[i] == '#') {
            push(T::OperatorTok, i, i + 1);
            ++i;
        }
        size_t name_end = i;
        while (name_end < end && std::string_view("-=#%+/:?[").find(line[name_end]) == npos) ++name_end;
        // The name runs to the first operator character, e.g. arr in ${arr[1]} or x in ${x:-y}.
        push(T::VariableTok, i, name_end);
        i = name_end;
        if (i >= end) break;
        char c = line[i];
        if (c == '[') {
            size_t rb = find.next(']', i + 1);
            bool closed = rb != npos && rb < end;
            size_t idx_end = closed ? rb : end;
            std::string_view index = line.substr(i + 1, idx_end - (i + 1));
            // [@] and [*] are one OperatorTok; a numeric index is DecValTok and any other index is
            // lexed as word text.
            if (closed && (index == "@" || index == "*")) {
                push(T::OperatorTok, i, rb + 1);
            } else {
                push(T::OperatorTok, i, i + 1);
                if (is_all_ascii_digits(index)) {
                    push(T::DecValTok, i + 1, idx_end);
                } else {
                    word_text(i + 1, idx_end, T::NormalTok);
                }
                if (closed) push(T::OperatorTok, rb, rb + 1);
            }
            // After a subscript the loop runs again to take an operator that follows it, as in
            // ${a[1]:-x}.
            i = closed ? rb + 1 : end;
            continue;
        }
        // Default, assign, alternate and error forms: one operator character, then the word.
        if (c == '+' || c == '-' || c == '=' || c == '?') {
            push(T::OperatorTok, i, i + 1);
            word_text(i + 1, end, T::NormalTok);
        } else if (c == '/') {
            // Substitution: "/" or "//" and then the pattern as SpecialStringTok; in ${v//a/b} the
            // pattern is a, the next '/' is an operator and b is the replacement.
            size_t op_end = (i + 1 < end && line[i + 1] == '/') ? i + 2 : i + 1;
            push(T::OperatorTok, i, op_end);
            // Searching within substr(0, end) keeps the search inside the body.
            size_t slash = line.substr(0, end).find('/', op_end);
            if (slash == npos) {
                word_text(op_end, end, T::SpecialStringTok);
            } else {
                word_text(op_end, slash, T::SpecialStringTok);
                push(T::OperatorTok, slash, slash + 1);
                word_text(slash + 1, end, T::NormalTok);
            }
        } else if (c == ':') {
            // A ':' as the last body character stands alone.
            if (i + 1 == end) {
                push(T::OperatorTok, i, i + 1);
            } else if (std::string_view("-=+?").find(line[i + 1]) != npos) {
                // The colon forms :-, :=, :+ and :? are two-character operators.
                push(T::OperatorTok, i, i + 2);
                word_text(i + 2, end, T::NormalTok);
            } else {
                // Otherwise these are substring offsets: ${s:1:2} gives ':' 1 ':' 2, with digit
                // pieces as DecValTok.
                size_t k = i;
                while (k < end) {
                    // k is at a ":"
                    push(T::OperatorTok, k, k + 1);
                    size_t next = line.substr(0, end).find(':', k + 1);
                    size_t piece_end = next == npos ? end : next;
                    if (is_all_ascii_digits(line.substr(k + 1, piece_end - (k + 1)))) {
                        push(T::DecValTok, k + 1, piece_end);
                    } else {
                        word_text(k + 1, piece_end, T::NormalTok);
                    }
                    k = piece_end;
                }
            }
        } else {
            // The only operators left are '#' and '%', taken as two characters when doubled, as in
            // ## or %%.
            size_t op_end = (i + 1 < end && line[i + 1] == c) ? i + 2 : i + 1;
            push(T::OperatorTok, i, op_end);
            word_text(op_end, end, T::NormalTok);
        }
        // Only one operator is lexed; its argument took the rest of the body.
        break;
    }
    // An unclosed expansion ends with the line.
    if (close == npos) return n();
    push(T::VariableTok, close, close + 1);
    return close + 1;
}

// Lexes "<<" or "<<-", blanks, an optional quote and the terminator word as one OperatorTok, and
// records the terminator so the following lines are treated as body lines.
size_t Shell::heredoc_opener(size_t p) {
    size_t i = p + 2;
    if (i < n() && line[i] == '-') ++i;
    size_t j = i;
    while (j < n() && is_blank(line[j])) ++j;
    // Blanks are skipped only when something follows them.
    if (j < n()) i = j;
    char quote = 0;
    if (i < n() && (line[i] == '\'' || line[i] == '"')) {
        quote = line[i];
        ++i;
    }
    size_t t = i;
    i = identifier_end(line, i);
    std::string_view terminator = line.substr(t, i - t);
    if (quote != 0 && i < n() && line[i] == quote) ++i;
    push(T::OperatorTok, p, i);
    // A quoted terminator, as in <<'EOF', turns expansion off in the body; an empty terminator
    // records nothing.
    if (!terminator.empty()) st->pending_heredoc = PendingHeredoc{std::string(terminator), quote == 0};
    return i;
}

// Handles a character that cannot start a word: "((" in command position, '(', ')', and anything
// else as one NormalTok character, such as a '#' inside a word.
size_t Shell::paren(size_t p, Locals& loc) {
    if (starts_at(line, p, "((") && st->word_state == 0) {
        push(T::KeywordTok, p, p + 2);
        return arithmetic(p + 2, T::KeywordTok);
    }
    char c = line[p];
    if (c == '(') {
        // After an assignment '(' opens an array literal whose elements are arguments; otherwise
        // it opens a subshell and the next word is a command.
        push(loc.assignment_pending ? T::VariableTok : T::KeywordTok, p, p + 1);
        loc.array_pending = loc.assignment_pending;
        st->word_state = loc.assignment_pending ? 2 : 0;
        ++loc.local_paren_depth;
        return p + 1;
    }
    if (c == ')') {
        T kind = T::KeywordTok;
        // A ')' closes, in this order, a '(' from this call, one carried in st->paren_depth from
        // earlier lines, or a $( left open on an earlier line, which keeps the substitution
        // colour.
        if (loc.local_paren_depth > 0) {
            --loc.local_paren_depth;
            kind = loc.array_pending ? T::VariableTok : T::KeywordTok;
        } else if (st->paren_depth > 0) {
            --st->paren_depth;
        } else if (st->substitution_depth > 0) {
            --st->substitution_depth;
            kind = T::VariableTok;
        }
        push(kind, p, p + 1);
        // Closing an array literal ends the assignment and returns to command position.
        if (loc.array_pending) {
            loc.array_pending = false;
            loc.assignment_pending = false;
            st->word_state = 0;
        }
        return p + 1;
    }
    size_t e = whole_char_end(p);
    push(T::NormalTok, p, e);
    return e;
}

// Classifies the word [p, w_end) and returns where lexing goes on.
size_t Shell::word(size_t p, size_t w_end, Locals& loc) {
    std::string_view w = line.substr(p, w_end - p);
    const uint8_t ws = st->word_state;
    // A word is read as a possible name when it is in command position or follows a declaration
    // builtin.
    const bool lead = ws == 0 || loc.declaration_pending;
    if (lead) {
        size_t lb = w.find('[');
        // NAME[index]= or NAME[index]+= assigns an array element, and lb != 0 requires a name
        // before '['. In arr[2]=v, arr is VariableTok, 2 is DecValTok, "]=" is an operator, and
        // lexing goes on at v.
        if (lb != npos && lb != 0) {
            size_t open = p + lb;
            size_t rb = find.next(']', open + 1);
            if (rb != npos) {
                bool eq = rb + 1 < n() && line[rb + 1] == '=';
                bool plus_eq = starts_at(line, rb + 1, "+=");
                if (eq || plus_eq) {
                    push(T::VariableTok, p, open);
                    push(T::OperatorTok, open, open + 1);
                    std::string_view index = line.substr(open + 1, rb - (open + 1));
                    if (is_all_ascii_digits(index)) {
                        push(T::DecValTok, open + 1, rb);
                    } else {
                        word_text(open + 1, rb, T::NormalTok);
                    }
                    size_t after = plus_eq ? rb + 2 : rb + 1;
                    push(T::OperatorTok, rb, after);
                    st->word_state = 2;
                    loc.assignment_pending = true;
                    return after;
                }
            }
        }
    }
    // The name after "function" may contain '-', '.' and ':' and takes an optional "()" after
    // spaces; the blanks after the keyword belong to the FunctionTok.
    if (ws == 0 && w == "function") {
        push(T::KeywordTok, p, w_end);
        st->word_state = 0;
        size_t e = w_end;
        while (e < n() && is_blank(line[e])) ++e;
        while (e < n()) {
            U8 d = decode_at(line, e);
            if (!(is_alnum(d.cp) || d.cp == '_' || d.cp == '-' || d.cp == '.' || d.cp == ':')) break;
            e += d.len;
        }
        size_t s = e;
        while (s < n() && line[s] == ' ') ++s;
        if (starts_at(line, s, "()")) e = s + 2;
        push(T::FunctionTok, w_end, e);
        return e;
    }
    // NAME() defines a function.
    if (ws == 0 && starts_at(line, w_end, "()")) {
        push(T::FunctionTok, p, w_end + 2);
        return w_end + 2;
    }
    // In a test, "!" and "!=" are OtherTok.
    if (w == "!" && st->in_test) {
        size_t e = (w_end < n() && line[w_end] == '=') ? w_end + 1 : w_end;
        push(T::OtherTok, p, e);
        return e;
    }
    // NAME= or NAME+= starts an assignment; '+' is a word character, so it ends w here. The '=' is
    // left to lex_shell, which colours it OperatorTok because assignment_pending is set.
    if (lead && w_end < n() && line[w_end] == '=') {
        if (w.ends_with('+')) {
            push(T::VariableTok, p, w_end - 1);
            push(T::OperatorTok, w_end - 1, w_end);
        } else {
            push(T::VariableTok, p, w_end);
        }
        st->word_state = 2;
        loc.assignment_pending = true;
        return w_end;
    }
    // After declare and similar builtins plain words are names; words starting with '-' go on to
    // the argument rules below.
    if (loc.declaration_pending && !loc.assignment_pending && !w.starts_with('-')) {
        push(T::VariableTok, p, w_end);
        return w_end;
    }
    if (w == "[" || w == "]" || w == "[[" || w == "]]") {
        push(w.size() == 1 ? T::BuiltInTok : T::KeywordTok, p, w_end);
        // [ and [[ enter a test, ] and ]] leave it.
        st->in_test = w[0] == '[';
        st->word_state = 2;
        return w_end;
    }
    if (w == "{" || w == "}") {
        push(T::KeywordTok, p, w_end);
        // Braces group commands, so the next word is a command.
        st->word_state = 0;
        loc.declaration_pending = false;
        return w_end;
    }
    if (ws != 0) {
        // An option must start the line or follow white space, so a-b is no option; inside tests
        // options such as -f or -eq become OtherTok.
        if (w.starts_with('-') && (p == 0 || is_white(decode_before(line, p).cp))) {
            push(st->in_test ? T::OtherTok : T::AttributeTok, p, w_end);
        } else if (w == "in") {
            push(T::KeywordTok, p, w_end);
            // Inside case, "in" switches to pattern mode.
            if (st->in_case) st->word_state = 1;
        } else {
            push(T::NormalTok, p, w_end);
        }
        return w_end;
    }
    // In command position "!" negates a pipeline and takes the blanks after it, unless only blanks
    // remain.
    if (w == "!") {
        size_t e = w_end;
        while (e < n() && is_blank(line[e])) ++e;
        if (e == n()) e = w_end;
        push(T::OtherTok, p, e);
        return e;
    }
    // A command word.
    push(highlight_language("bash")->keyword_kind(w).value_or(T::ExtensionTok), p, w_end);
    // These keep the next word in command position, e.g. the command after then or do.
    if (w == "then" || w == "else" || w == "elif" || w == "while" || w == "until" || w == "break" ||
        w == "continue" || w == "if" || w == "do") {
        loc.declaration_pending = false;
        st->word_state = 0;
    } else if (w == "read" || w == "local" || w == "unset" || w == "export" || w == "declare" || w == "typeset" ||
               w == "readonly") {
        // Declaration builtins make the following words names.
        loc.declaration_pending = true;
        st->word_state = 2;
    } else {
        // Any other command makes the following words arguments.
        loc.declaration_pending = false;
        st->word_state = 2;
    }
    // case and esac bound the region in which "in" and ";;" switch to pattern mode.
    if (w == "case") st->in_case = true;
    if (w == "esac") st->in_case = false;
    return w_end;
}

size_t Shell::lex_shell(size_t start, Nest nest) {
    // Lexes from start until the line end or, when nested, the closer; Locals are fresh for each
    // call, so a nested list has its own paren count and flags.
    if (start >= n()) return n();
    Locals loc;
    size_t p = start;
    auto end_of_line = [&] {
        // Hands this call's unclosed parentheses to st so a ')' on a later line can close them;
        // used on the exits at the line end, at an unclosed single quote and at an unclosed nested
        // list.
        st->paren_depth += loc.local_paren_depth;
        return n();
    };
    auto blank_run = [&] {
        size_t e = p;
        while (e < n() && is_blank(line[e])) ++e;
        push(T::NormalTok, p, e);
        p = e;
        // A blank ends a plain assignment: in "x=1 cmd" cmd is a command again, while after "local
        // a=1" the next word stays a name; an open array literal keeps going.
        if (loc.assignment_pending && !loc.array_pending) {
            loc.assignment_pending = false;
            st->word_state = loc.declaration_pending ? 2 : 0;
        }
    };
    while (p < n()) {
        char c = line[p];
        // A nested list stops at a ')' that none of its own parentheses claims, leaving it for the
        // caller.
        if (nest != Nest::None && loc.local_paren_depth == 0 && st->paren_depth == 0 && c == ')') return p;
        if (nest == Nest::Backquote && c == '`') return p;
        // esac as a whole word leaves pattern mode before the pattern rules run, so it is lexed as
        // a command word, which clears in_case.
        bool esac = starts_at(line, p, "esac") && (p + 4 >= n() || !is_alnum(decode_at(line, p + 4).cp));
        if (esac) {
            st->word_state = 0;
        } else if (st->word_state == 1) {
            if (is_blank(c)) {
                blank_run();
                continue;
            }
            if (c == '#' && last_token_ends_with_space()) {
                push(T::CommentTok, p, n());
                return n();
            }
            if (c == '"') {
                p = double_quoted(p);
                continue;
            }
            if (c == '$') {
                p = expansion(p);
                continue;
            }
            if (c == '\'') {
                // An unclosed quote in a pattern runs to the line end without setting open_quote.
                size_t close = line.find('\'', p + 1);
                size_t e = close == npos ? n() : close + 1;
                push(T::StringTok, p, e);
                p = e;
                continue;
            }
            if (c == ')') {
                push(T::KeywordTok, p, p + 1);
                st->word_state = 0;
                ++p;
                continue;
            }
            if (c == '*' || c == '?') {
                size_t e = p;
                while (e < n() && (line[e] == '*' || line[e] == '?')) ++e;
                push(T::PreprocessorTok, p, e);
                p = e;
                continue;
            }
            if (c == '|') {
                push(T::KeywordTok, p, p + 1);
                ++p;
                continue;
            }
            // A '#' not after a space falls through to the ordinary rules.
            if (c != '#') {
                size_t e = whole_char_end(p);
                while (e < n() && !is_blank(line[e]) && std::string_view("\"$')*?|").find(line[e]) == npos) ++e;
                push(T::SpecialStringTok, p, e);
                p = e;
                continue;
            }
        }
        // Ordinary rules.
        if (is_blank(c)) {
            blank_run();
            continue;
        }
        if (c == '#' && last_token_ends_with_space()) {
            push(T::CommentTok, p, n());
            return n();
        }
        // Inside an array literal, [key]=value: a quoted key is StringTok and the '=' is
        // VariableTok.
        if (c == '[' && loc.array_pending) {
            size_t rb = find.next(']', p + 1);
            if (rb != npos) {
                push(T::OperatorTok, p, p + 1);
                bool quoted = rb > p + 1 && (line[p + 1] == '\'' || line[p + 1] == '"');
                push(quoted ? T::StringTok : T::NormalTok, p + 1, rb);
                push(T::OperatorTok, rb, rb + 1);
                p = rb + 1;
                if (p < n() && line[p] == '=') {
                    push(T::VariableTok, p, p + 1);
                    ++p;
                }
                continue;
            }
        }
        if (c == '"') {
            p = double_quoted(p);
            // A quoted string or expansion fills a word, so what follows it is an argument.
            st->word_state = 2;
            continue;
        }
        if (c == '$') {
            p = expansion(p);
            st->word_state = 2;
            continue;
        }
        if (c == '\'') {
            size_t close = line.find('\'', p + 1);
            if (close != npos) {
                push(T::StringTok, p, close + 1);
                st->word_state = 2;
                p = close + 1;
                continue;
            }
            // An unclosed single quote is recorded in st so highlight_shell_line continues the
            // string on the next lines.
            push(T::StringTok, p, n());
            st->open_quote = '\'';
            st->open_quote_kind = T::StringTok;
            st->open_quote_raw = false;
            return end_of_line();
        }
        // The backslash and the whole character after it.
        if (c == '\\') {
            size_t e = whole_char_end(p + 1);
            push(T::DataTypeTok, p, e);
            p = e;
            continue;
        }
        // "<<<" is a here-string and goes on to the redirection rule.
        if (starts_at(line, p, "<<") && !starts_at(line, p, "<<<")) {
            p = heredoc_opener(p);
            continue;
        }
        // Process substitution: a nested list ended by ')'; without one on this line the nested
        // call has already taken the rest.
        if (starts_at(line, p, "<(") || starts_at(line, p, ">(")) {
            push(T::OperatorTok, p, p + 2);
            uint8_t saved = st->word_state;
            st->word_state = 0;
            size_t r = nested(p + 2, Nest::Paren);
            st->word_state = saved;
            if (r >= n()) return end_of_line();
            push(T::OperatorTok, r, r + 1);
            p = r + 1;
            continue;
        }
        // Redirection operators, then any file descriptor digits: in >&2 the 2 is DecValTok.
        if (c == '<' || c == '>') {
            size_t e = p;
            while (e < n() && (line[e] == '<' || line[e] == '>' || line[e] == '&')) ++e;
            push(T::OperatorTok, p, e);
            p = e;
            while (e < n() && is_ascii_digit(line[e])) ++e;
            push(T::DecValTok, p, e);
            p = e;
            continue;
        }
        if (c == '*' || c == '?') {
            size_t e = p;
            while (e < n() && (line[e] == '*' || line[e] == '?')) ++e;
            push(T::PreprocessorTok, p, e);
            p = e;
            continue;
        }
        // A bracket glob such as [a-z] has no white space before its ']', and each '-' in it is
        // PreprocessorTok; "[ -f x ]" has a blank inside and falls through to the test word.
        if (c == '[') {
            size_t rb = find.next(']', p + 1);
            if (rb != npos) {
                size_t white = find.next_white(p + 1);
                if (white == npos || white > rb) {
                    push(T::PreprocessorTok, p, p + 1);
                    size_t i = p + 1;
                    while (i < rb) {
                        size_t dash = line.substr(0, rb).find('-', i);
                        if (dash == npos) {
                            push(T::SpecialStringTok, i, rb);
                            break;
                        }
                        push(T::SpecialStringTok, i, dash);
                        push(T::PreprocessorTok, dash, dash + 1);
                        i = dash + 1;
                    }
                    push(T::PreprocessorTok, rb, rb + 1);
                    st->word_state = 2;
                    p = rb + 1;
                    continue;
                }
            }
        }
        // "&>" and "&>>" redirect both output streams.
        if (starts_at(line, p, "&>")) {
            size_t e = starts_at(line, p, "&>>") ? p + 3 : p + 2;
            push(T::OperatorTok, p, e);
            st->word_state = 2;
            p = e;
            continue;
        }
        // Two-character separators are checked before the one-character ones; ";;" ends a case arm
        // and returns to pattern mode while in_case is set.
        if (starts_at(line, p, "&&") || starts_at(line, p, "||") || starts_at(line, p, ";;")) {
            bool dsemi = c == ';';
            push(dsemi ? T::ControlFlowTok : T::KeywordTok, p, p + 2);
            st->word_state = dsemi && st->in_case ? 1 : 0;
            loc.declaration_pending = false;
            p += 2;
            continue;
        }
        if (c == '&' || c == ';' || c == '|') {
            push(T::KeywordTok, p, p + 1);
            st->word_state = 0;
            loc.declaration_pending = false;
            ++p;
            continue;
        }
        // '=' is a comparison in tests, an assignment operator after NAME= or after an option such
        // as --opt=val, and plain text otherwise.
        if (c == '=') {
            T kind = T::NormalTok;
            if (st->in_test) {
                kind = T::OtherTok;
            } else if (loc.assignment_pending || (!out.empty() && out.back().kind == T::AttributeTok)) {
                kind = T::OperatorTok;
            }
            push(kind, p, p + 1);
            ++p;
            continue;
        }
        // Backquote substitution: the inner list starts in command position; if it stops at a ')'
        // rather than a '`', that ')' is left for this loop.
        if (c == '`') {
            push(T::KeywordTok, p, p + 1);
            bool saved_test = st->in_test;
            uint8_t saved_ws = st->word_state;
            st->in_test = false;
            st->word_state = 0;
            size_t r = nested(p + 1, Nest::Backquote);
            st->word_state = saved_ws;
            st->in_test = saved_test;
            if (r >= n()) return end_of_line();
            if (line[r] == '`') {
                push(T::KeywordTok, r, r + 1);
                p = r + 1;
            } else {
                p = r;
            }
            continue;
        }
        // A digit run is a number only after return or right before a redirection, as in 2>file;
        // otherwise it is lexed as a word.
        if (is_ascii_digit(c)) {
            size_t e = p;
            while (e < n() && is_ascii_digit(line[e])) ++e;
            bool after_return = false;
            // Steps back past tokens that are only white space to find the previous word.
            for (auto it = out.rbegin(); it != out.rend(); ++it) {
                if (all_white(it->text)) continue;
                after_return = it->kind == T::ControlFlowTok && it->text == "return";
                break;
            }
            if (after_return || (e < n() && (line[e] == '<' || line[e] == '>'))) {
                push(T::DecValTok, p, e);
                p = e;
                continue;
            }
        }
        // A run of word characters is a word; an empty run means a single non-word character,
        // which is left to paren.
        size_t w_end = p;
        while (w_end < n() && is_shell_word_char(line[w_end])) ++w_end;
        if (w_end == p) {
            p = paren(p, loc);
        } else {
            p = word(p, w_end, loc);
        }
    }
    return end_of_line();
}

}  // namespace

// Lexes one line, continuing a here-document body or an open single quote from st, and resets the
// per-command state at the line end unless the line continues.
void highlight_shell_line(std::string_view line, HighlightState& st, HighlightTokens& out) {
    Shell sh(line, st, out);
    // A pending here-document turns the line into body text until its terminator line.
    if (st.pending_heredoc) {
        size_t b = 0;
        size_t e = line.size();
        // The line is compared with white space trimmed at both ends, so "  EOF  " ends a block
        // opened with <<EOF.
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
        if (line.substr(b, e - b) == st.pending_heredoc->terminator) {
            push_highlight_token(out, T::OperatorTok, line);
            st.pending_heredoc.reset();
            return;
        }
        // With a quoted terminator the body is literal.
        if (!st.pending_heredoc->expands) {
            push_highlight_token(out, T::StringTok, line);
            return;
        }
        // Expansions in a body line leave the block's state alone.
        HighlightState scratch = st;
        sh.st = &scratch;
        size_t p = 0;
        while (p < line.size()) {
            // Only '$' expansions are lexed in the body; quotes and backslashes stay string text.
            if (line[p] == '$') {
                p = sh.expansion(p);
                continue;
            }
            size_t q = line.find('$', p + 1);
            if (q == npos) q = line.size();
            push_highlight_token(out, T::StringTok, line.substr(p, q - p));
            p = q;
        }
        return;
    }
    size_t start = 0;
    // Continues a single-quoted string up to and including the first apostrophe, or over the whole
    // line if there is none.
    if (st.open_quote) {
        size_t close = line.find('\'');
        if (close == npos) {
            push_highlight_token(out, T::StringTok, line);
            return;
        }
        push_highlight_token(out, T::StringTok, line.substr(0, close + 1));
        st.open_quote.reset();
        start = close + 1;
    }
    // A backslash as the last character before any trailing white space continues the command on
    // the next line.
    size_t e = line.size();
    while (e > 0) {
        U8 c = decode_before(line, e);
        if (!is_white(c.cp)) break;
        e -= c.len;
    }
    bool continued = e > 0 && line[e - 1] == '\\';
    sh.lex_shell(start, Nest::None);
    // After a complete command the next line starts in command position and outside tests; pattern
    // mode (word_state 1) survives so a case body spanning lines keeps its patterns.
    if (!st.open_quote && !continued) {
        if (st.word_state != 1) st.word_state = 0;
        st.in_test = false;
    }
}

}  // namespace quillery::highlight::lex
