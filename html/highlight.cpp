// Token list operations, the line dispatch and the LaTeX rendering.
#include "highlight.hpp"

#include <array>

namespace quillery::html {
namespace {

// Indexed by TokenKind's numeric value, so the order must follow the enum's.
constexpr std::array<std::string_view, kTokenKindCount> kKindNames = {
    "NormalTok",   "KeywordTok",      "ControlFlowTok",    "DataTypeTok",   "DecValTok",   "BaseNTok",
    "FloatTok",    "BuiltInTok",      "StringTok",         "CharTok",       "SpecialCharTok", "CommentTok",
    "OperatorTok", "PreprocessorTok", "ImportTok",         "VariableTok",   "AttributeTok", "SpecialStringTok",
    "FunctionTok", "ExtensionTok",    "OtherTok",          "VerbatimStringTok", "ConstantTok", "AlertTok",
    "InformationTok", "ErrorTok",     "DocStringTok",      "DocumentationTok", "WarningTok",
};

// Parallel to kKindNames: NormalTok gets no class, and DocStringTok shares "co" with CommentTok.
constexpr std::array<std::string_view, kTokenKindCount> kHtmlClasses = {
    "",   "kw", "cf", "dt", "dv", "bn", "fl", "bu", "st", "ch", "sc", "co", "op", "pp", "im",
    "va", "at", "ss", "fu", "ex", "ot", "vs", "cn", "al", "in", "er", "co", "do", "wa",
};

// A kind value outside the tables falls back to index 0, NormalTok, so lookups never index past
// either table.
size_t kind_index(TokenKind kind) {
    size_t i = static_cast<size_t>(kind);
    return i < kTokenKindCount ? i : 0;
}

}  // namespace

// Empty text adds nothing. Text of the same kind as the last token is appended to it, so pushing
// KeywordTok "int" and then KeywordTok " x" leaves a single token "int x".
void push_highlight_token(HighlightTokens& tokens, TokenKind kind, std::string_view text) {
    if (text.empty()) return;
    if (!tokens.empty() && tokens.back().kind == kind) {
        tokens.back().text.append(text);
        return;
    }
    tokens.push_back(HighlightToken{kind, std::string(text)});
}

std::string_view token_kind_name(TokenKind kind) { return kKindNames[kind_index(kind)]; }

// DocStringTok is written with the CommentTok macro; every other kind uses its own name.
std::string_view token_latex_macro(TokenKind kind) {
    return kind == TokenKind::DocStringTok ? kKindNames[static_cast<size_t>(TokenKind::CommentTok)]
                                           : token_kind_name(kind);
}

std::string_view token_html_class(TokenKind kind) { return kHtmlClasses[kind_index(kind)]; }

// Returns the whole line as one NormalTok whatever the language and state. An empty line is pushed
// directly rather than through push_highlight_token, so it still yields one token with empty text.
HighlightTokens highlight_line(std::string_view line, std::string_view language, HighlightState& state) {
    (void)state;
    (void)language;
    HighlightTokens tokens;
    tokens.push_back(HighlightToken{TokenKind::NormalTok, std::string(line)});
    return tokens;
}

std::string latex_tokens(const HighlightTokens& tokens) {
    std::string out;
    for (const HighlightToken& t : tokens) {
        out += t.text;
    }
    return out;
}

}  // namespace quillery::html
