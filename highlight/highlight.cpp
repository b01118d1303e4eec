// Token list operations, the line dispatch and the LaTeX rendering.
#include "highlight/highlight.hpp"

#include <array>

#include "highlight/highlight_lex.hpp"

namespace quillery::highlight {
namespace {

// Indexed by TokenKind.
constexpr std::array<std::string_view, kTokenKindCount> kKindNames = {
    "NormalTok", "KeywordTok", "ControlFlowTok", "DataTypeTok", "DecValTok",
    "BaseNTok", "FloatTok", "BuiltInTok", "StringTok", "CharTok",
    "SpecialCharTok", "CommentTok", "OperatorTok", "PreprocessorTok", "ImportTok",
    "VariableTok", "AttributeTok", "SpecialStringTok", "FunctionTok", "ExtensionTok",
    "OtherTok", "VerbatimStringTok", "ConstantTok", "AlertTok", "InformationTok",
    "ErrorTok", "DocStringTok", "DocumentationTok", "WarningTok",
};

// Indexed by TokenKind; NormalTok gets no span, DocStringTok looks like a comment.
constexpr std::array<std::string_view, kTokenKindCount> kHtmlClasses = {
    "",   "kw", "cf", "dt", "dv", "bn", "fl", "bu", "st", "ch", "sc", "co", "op", "pp", "im",
    "va", "at", "ss", "fu", "ex", "ot", "vs", "cn", "al", "in", "er", "co", "do", "wa",
};

// Maps a kind to its slot in the name and class tables. A value outside the enum's range falls
// back to slot 0, so lookups give the NormalTok entries instead of reading past the arrays.
size_t kind_index(TokenKind kind) {
    size_t i = static_cast<size_t>(kind);
    return i < kTokenKindCount ? i : 0;
}

}  // namespace

// Empty texts are dropped, so no token ever holds an empty string. Equal kinds merge into one run:
// pushing CommentTok "//" and then CommentTok " x" leaves a single CommentTok "// x".
void push_highlight_token(HighlightTokens& tokens, TokenKind kind, std::string_view text) {
    if (text.empty()) return;
    if (!tokens.empty() && tokens.back().kind == kind) {
        tokens.back().text.append(text);
        return;
    }
    tokens.push_back(HighlightToken{kind, std::string(text)});
}

std::string_view token_kind_name(TokenKind kind) { return kKindNames[kind_index(kind)]; }

// DocStringTok shares the comment macro, so LaTeX output needs no DocStringTok macro. Every other
// kind uses its own name as the macro.
std::string_view token_latex_macro(TokenKind kind) {
    return kind == TokenKind::DocStringTok ? kKindNames[static_cast<size_t>(TokenKind::CommentTok)]
                                           : token_kind_name(kind);
}

std::string_view token_html_class(TokenKind kind) { return kHtmlClasses[kind_index(kind)]; }

namespace {

// Alert words marked inside comments, tried in this order.
constexpr std::string_view kAlertWords[] = {
    "###",  "ALERT", "ATTENTION", "BUG",    "CAUTION",  "DANGER", "DEPRECATED",
    "FIXME", "HACK", "NOTE",      "NOTICE", "SECURITY", "TODO",   "WARNING",
};

// '#' counts as a word character, so "###" followed by another '#' does not match: in "####" the
// word continues past the alert word.
bool is_alert_word_char(char32_t c) { return c == '#' || lex::is_ident_char(c); }

// A plain substring test with no word-boundary rule. It can accept a comment in which the boundary
// scan of mark_alerts then marks nothing; that only costs a rebuild of the list.
bool holds_alert_word(std::string_view text) {
    for (std::string_view w : kAlertWords) {
        if (text.find(w) != std::string_view::npos) return true;
    }
    return false;
}

// Rebuilds the list with alert words inside comments as AlertTok.
HighlightTokens mark_alerts(HighlightTokens tokens) {
    // Most lines carry no alert word, so the list is returned untouched unless some comment token
    // contains one.
    bool any = false;
    for (const HighlightToken& t : tokens) {
        if (t.kind == TokenKind::CommentTok && holds_alert_word(t.text)) {
            any = true;
            break;
        }
    }
    if (!any) return tokens;
    HighlightTokens out;
    out.reserve(tokens.size() + 2);
    for (HighlightToken& t : tokens) {
        if (t.kind != TokenKind::CommentTok) {
            push_highlight_token(out, t.kind, t.text);
            continue;
        }
        std::string_view s = t.text;
        bool after_word_char = false;
        size_t i = 0;
        while (i < s.size()) {
            if (!after_word_char) {
                std::string_view hit;
                for (std::string_view w : kAlertWords) {
                    // The first listed word that matches with a boundary after it wins, so the
                    // order of kAlertWords decides between candidates.
                    if (!s.substr(i).starts_with(w)) continue;
                    size_t e = i + w.size();
                    if (e == s.size() || !is_alert_word_char(lex::decode_at(s, e).cp)) {
                        hit = w;
                        break;
                    }
                }
                if (!hit.empty()) {
                    push_highlight_token(out, TokenKind::AlertTok, hit);
                    i += hit.size();
                    after_word_char = true;  // every alert word ends in a word character
                    continue;
                }
            }
            lex::U8 c = lex::decode_at(s, i);
            // Code points that are not alert words are pushed one at a time; push_highlight_token
            // merges them back into a single CommentTok run.
            push_highlight_token(out, TokenKind::CommentTok, s.substr(i, c.len));
            after_word_char = is_alert_word_char(c.cp);
            i += c.len;
        }
    }
    return out;
}

// Escapes the characters LaTeX treats specially. '#', '%', '&', '_' and the braces get a
// backslash; backslash, caret, backquote and tilde become text macros followed by an empty group.
void escape_latex(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '#': case '%': case '&': case '_': case '{': case '}':
            out += '\\';
            out += c;
            break;
        case '\\': out += "\\textbackslash{}"; break;
        case '^': out += "\\^{}"; break;
        case '`': out += "\\textasciigrave{}"; break;
        case '~': out += "\\textasciitilde{}"; break;
        default: out += c;
        }
    }
}

}  // namespace

// Dispatches on the canonical name. rust, ruby and bash have their own lexers, and every other
// known language uses the record-driven C-family lexer; whichever lexer runs reads and updates the
// state.
HighlightTokens highlight_line(std::string_view line, std::string_view language, HighlightState& state) {
    HighlightTokens tokens;
    const HighlightLanguage* lang = highlight_language(language);
    // For an unknown language the line is kept verbatim as one token, even when empty, so the
    // caller still gets the text back.
    if (lang == nullptr) {
        tokens.push_back(HighlightToken{TokenKind::NormalTok, std::string(line)});
        return tokens;
    }
    if (lang->name == "rust") {
        lex::highlight_rust_line(line, state, tokens);
    } else if (lang->name == "ruby") {
        lex::highlight_ruby_line(line, state, tokens);
    } else if (lang->name == "bash") {
        lex::highlight_shell_line(line, state, tokens);
    } else {
        lex::highlight_c_family_line(line, *lang, state, tokens);
    }
    // An empty result, as from an empty line, skips alert marking.
    if (tokens.empty()) return tokens;
    return mark_alerts(std::move(tokens));
}

std::string latex_tokens(const HighlightTokens& tokens) {
    std::string out;
    for (const HighlightToken& t : tokens) {
        // White-space-only NormalTok text is emitted raw, without a macro. Example: tokens
        // [KeywordTok "if", NormalTok " ", OperatorTok "&"] give "\KeywordTok{if}
        // \OperatorTok{\&}".
        if (t.kind == TokenKind::NormalTok && lex::all_white(t.text)) {
            out += t.text;
            continue;
        }
        out += '\\';
        out += token_latex_macro(t.kind);
        out += '{';
        escape_latex(out, t.text);
        out += '}';
    }
    return out;
}

}  // namespace quillery::highlight
