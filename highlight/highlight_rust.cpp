// Rust lexing. Only nested block comments (comment_depth) cross lines.
#include "highlight/highlight_lex.hpp"

namespace quillery::highlight::lex {
namespace {

using T = TokenKind;

// Characters grouped into OperatorTok runs; '#', quotes, the apostrophe, parentheses and square
// brackets are absent and are handled by their own rules in highlight_rust_line, or fall to its
// final one-character NormalTok case.
constexpr std::string_view kRustOperatorChars = "!$%&*+,-./:;<=>?@^{|}~";

bool is_rust_operator(char c) { return kRustOperatorChars.find(c) != npos; }

// Continues an open block comment from p; returns where code resumes.
size_t skip_rust_block_comment(std::string_view line, size_t p, HighlightState& st, HighlightTokens& out) {
    // With no comment open nothing is pushed and p comes back unchanged, which is how
    // highlight_rust_line starts at column 0 on an ordinary line.
    if (st.comment_depth == 0) return p;
    size_t n = line.size();
    size_t q = starts_at(line, p, "/*") ? p + 2 : p;  // an opening here is already counted
    while (q < n && st.comment_depth > 0) {
        if (starts_at(line, q, "/*")) {
            ++st.comment_depth;
            q += 2;
        } else if (starts_at(line, q, "*/")) {
            --st.comment_depth;
            q += 2;
        } else {
            // Other text is skipped one whole UTF-8 sequence at a time, so q never lands inside a
            // multibyte character.
            q += decode_at(line, q).len;
        }
    }
    // Everything from p to q, closers included, is one CommentTok; if the line ends while
    // comment_depth is still above zero, the count stays in st and the next line's call at column
    // 0 continues the comment.
    push_highlight_token(out, T::CommentTok, line.substr(p, q - p));
    return q;
}

// A string literal at p, or npos when there is none.
size_t rust_string(std::string_view line, size_t p, HighlightTokens& out) {
    size_t n = line.size();
    // True for a quote or '#' at i, guarded against reading past the end.
    auto quote_or_hash = [&](size_t i) { return i < n && (line[i] == '"' || line[i] == '#'); };
    size_t prefix = npos;
    // The two-letter prefix br is tried before the one-letter ones, so br"x" is not taken as b
    // followed by r"x"; p is below n here because the caller only calls inside its loop.
    if (starts_at(line, p, "br") && quote_or_hash(p + 2)) {
        prefix = 2;
    } else if ((line[p] == 'b' || line[p] == 'r') && quote_or_hash(p + 1)) {
        prefix = 1;
    } else if (quote_or_hash(p)) {
        prefix = 0;
    }
    // None of the prefixes matched, e.g. the identifier b followed by '+', so the caller tries its
    // other rules.
    if (prefix == npos) return npos;
    // Only a prefix containing 'r' makes the literal raw; a plain b"..." keeps backslash escapes.
    bool raw = line.substr(p, prefix).find('r') != npos;
    size_t q = p + prefix;
    size_t hashes = 0;
    while (q < n && line[q] == '#') {
        ++q;
        ++hashes;
    }
    // Hashes not followed by a quote, as in r#name, open no string; npos lets the identifier and
    // '#' rules take them.
    if (q >= n || line[q] != '"') return npos;
    size_t open_end = q + 1;
    if (raw) {
        // The closing delimiter is a quote and as many "#" as the opening had.
        size_t i = open_end;
        // Without a matching closer the raw string runs to the end of the line; nothing is stored
        // in the state, so the next line starts outside it.
        size_t end = n;
        while (i < n) {
            size_t d = line.find('"', i);
            if (d == npos) break;
            size_t h = d + 1;
            while (h < n && h - (d + 1) < hashes && line[h] == '#') ++h;
            // Up to `hashes` '#' are counted after each quote. With r##"a"#b"## the quote after a
            // has only one '#', so the search goes on, and the quote before ## ends the literal
            // just after those two hashes.
            if (h - (d + 1) == hashes) {
                end = h;
                break;
            }
            i = d + 1;
        }
        push_highlight_token(out, T::StringTok, line.substr(p, end - p));
        return end;
    }
    // The prefix and opening quote form one token, then the body is split so escapes can be
    // coloured apart.
    push_highlight_token(out, T::StringTok, line.substr(p, open_end - p));
    size_t i = open_end;
    while (i < n) {
        if (line[i] == '\\') {
            // An escape is the backslash plus the whole character after it, e.g. \n gives a
            // two-byte SpecialCharTok.
            size_t len = 1 + char_len(line, i + 1);
            push_highlight_token(out, T::SpecialCharTok, line.substr(i, len));
            i += len;
        } else if (line[i] == '"') {
            push_highlight_token(out, T::StringTok, "\"");
            return i + 1;
        } else {
            // Plain text runs to the next quote or backslash, or to the line end.
            size_t e = line.find_first_of("\"\\", i);
            if (e == npos) e = n;
            push_highlight_token(out, T::StringTok, line.substr(i, e - i));
            i = e;
        }
    }
    // An unclosed literal ends with the line; no state records it.
    return n;
}

// A character literal or a lifetime at the apostrophe p.
size_t rust_apostrophe(std::string_view line, size_t p, HighlightTokens& out) {
    size_t n = line.size();
    size_t body = p + 1;
    size_t body_end = body;
    if (body < n) {
        // body_end is one character past body, or for an escape the backslash plus one character,
        // so both 'a' and '\n' put body_end on the closing apostrophe.
        body_end = line[body] == '\\' ? body + 1 + char_len(line, body + 1) : body + char_len(line, body);
    }
    // A backslash after which no character was taken cannot form a character literal.
    bool backslash_alone = body < n && line[body] == '\\' && body_end == body + 1;
    // A literal needs its closing apostrophe right after that one character and gives three
    // tokens; anything else, such as an apostrophe followed by a longer name, is a lifetime.
    if (body < n && !backslash_alone && body_end < n && line[body_end] == '\'') {
        push_highlight_token(out, T::CharTok, "'");
        push_highlight_token(out, line[body] == '\\' ? T::SpecialCharTok : T::CharTok,
                             line.substr(body, body_end - body));
        push_highlight_token(out, T::CharTok, "'");
        return body_end + 1;
    }
    // A lifetime or label: the apostrophe and the identifier after it, e.g. 'static, as one
    // OtherTok.
    size_t e = identifier_end(line, p + 1);
    push_highlight_token(out, T::OtherTok, line.substr(p, e - p));
    return e;
}

}  // namespace

// Lexes one line into out, reading and updating only comment_depth in st; attribute nesting and
// string literals do not carry into the next line.
void highlight_rust_line(std::string_view line, HighlightState& st, HighlightTokens& out) {
    const HighlightLanguage& lang = *highlight_language("rust");
    size_t n = line.size();
    // An open block comment from an earlier line is finished first; p stays 0 if none was open.
    size_t p = skip_rust_block_comment(line, 0, st, out);
    // Bracket nesting inside #[...] or #![...]; it is local, so an attribute split over lines is
    // tracked only on the line where it opens.
    uint32_t attribute_depth = 0;
    while (p < n) {
        char c = line[p];
        // A line comment takes the rest of the line and ends lexing.
        if (starts_at(line, p, "//")) {
            push_highlight_token(out, T::CommentTok, line.substr(p));
            return;
        }
        if (starts_at(line, p, "/*")) {
            // The depth is set to one here because skip_rust_block_comment steps over an opener at
            // p without counting it.
            st.comment_depth = 1;
            p = skip_rust_block_comment(line, p, st, out);
            continue;
        }
        // Inside an attribute, brackets and parentheses become AttributeTok and move the depth, so
        // in #[derive(Debug)] it goes 1, 2, 1, 0 and the final ']' closes it; other characters
        // inside use the normal rules.
        if (attribute_depth > 0 && (c == '(' || c == ')' || c == '[' || c == ']')) {
            push_highlight_token(out, T::AttributeTok, line.substr(p, 1));
            if (c == '(' || c == '[') {
                ++attribute_depth;
            } else {
                --attribute_depth;
            }
            ++p;
            continue;
        }
        if (starts_at(line, p, "#![")) {
            push_highlight_token(out, T::AttributeTok, "#![");
            ++attribute_depth;
            p += 3;
            continue;
        }
        if (starts_at(line, p, "#[")) {
            push_highlight_token(out, T::AttributeTok, "#[");
            ++attribute_depth;
            p += 2;
            continue;
        }
        // Strings are tried before identifiers and the '#' rule so prefixes such as b, r, br and
        // r# open literals instead of words.
        if (size_t e = rust_string(line, p, out); e != npos) {
            p = e;
            continue;
        }
        if (c == '#') {
            // A run of "#" that opens no string: each of them would count the
            // rest of the run again, so take the run at once, up to the "#"
            // that starts an attribute, if any.
            size_t e = p;
            while (e < n && line[e] == '#') ++e;
            // The last '#' is left for the attribute rules: "##[" pushes one '#' and the next turn
            // sees "#[". The run is never empty here, since a lone "#[" or "#![" was taken above.
            if (starts_at(line, e, "[") || starts_at(line, e, "![")) --e;
            push_highlight_token(out, T::NormalTok, line.substr(p, e - p));
            p = e;
            continue;
        }
        if (c == '\'') {
            p = rust_apostrophe(line, p, out);
            continue;
        }
        // A number runs over identifier characters and dots, so suffixes and exponents such as
        // 1.5e3f64 or 0xFF_u8 stay one DecValTok.
        if (is_ascii_digit(c)) {
            size_t e = p;
            while (e < n) {
                U8 d = decode_at(line, e);
                if (d.cp != '.' && !is_ident_char(d.cp)) break;
                e += d.len;
            }
            push_highlight_token(out, T::DecValTok, line.substr(p, e - p));
            p = e;
            continue;
        }
        if (is_ascii_alpha(c) || c == '_') {
            size_t e = identifier_end(line, p);
            std::string_view word = line.substr(p, e - p);
            // A name directly followed by '!' is a macro call, taken with the '!' as one
            // PreprocessorTok, e.g. println!.
            if (e < n && line[e] == '!') {
                push_highlight_token(out, T::PreprocessorTok, line.substr(p, e + 1 - p));
                p = e + 1;
                continue;
            }
            if (auto kind = lang.keyword_kind(word)) {
                push_highlight_token(out, *kind, word);
            } else {
                // A name before "::" is a path segment coloured PreprocessorTok, e.g. std in
                // std::io.
                push_highlight_token(out, starts_at(line, e, "::") ? T::PreprocessorTok : T::NormalTok, word);
            }
            p = e;
            continue;
        }
        // Checked before the operator rule, whose set also contains ':'.
        if (starts_at(line, p, "::")) {
            push_highlight_token(out, T::PreprocessorTok, "::");
            p += 2;
            continue;
        }
        // Adjacent operator characters form one token, e.g. -> or +=.
        if (is_rust_operator(c)) {
            size_t e = p;
            while (e < n && is_rust_operator(line[e])) ++e;
            push_highlight_token(out, T::OperatorTok, line.substr(p, e - p));
            p = e;
            continue;
        }
        // Everything else, such as parentheses, brackets outside attributes, spaces and non-ASCII
        // text, goes out one whole character at a time.
        size_t len = decode_at(line, p).len;
        push_highlight_token(out, T::NormalTok, line.substr(p, len));
        p += len;
    }
}

}  // namespace quillery::highlight::lex
