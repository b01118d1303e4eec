// Line-oriented syntax highlighter for code blocks: C, shell, Ruby, Rust and
// Python. Each line becomes a list of tokens whose texts, concatenated, give
// the line back exactly; constructs that cross lines (block comments,
// triple-quoted strings, here-documents, shell nesting) live in a
// HighlightState that the caller keeps for one code block.
//
// Nothing here fails, allocates global state or keeps anything between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillery::highlight {

// The names are also the LaTeX macro names (DocStringTok renders as a comment).
enum class TokenKind : uint8_t {
    NormalTok,
    KeywordTok,
    ControlFlowTok,
    DataTypeTok,
    DecValTok,
    BaseNTok,
    FloatTok,
    BuiltInTok,
    StringTok,
    CharTok,
    SpecialCharTok,
    CommentTok,
    OperatorTok,
    PreprocessorTok,
    ImportTok,
    VariableTok,
    AttributeTok,
    SpecialStringTok,
    FunctionTok,
    ExtensionTok,
    OtherTok,
    VerbatimStringTok,
    ConstantTok,
    AlertTok,
    InformationTok,
    ErrorTok,
    DocStringTok,
    DocumentationTok,
    WarningTok,
};
inline constexpr int kTokenKindCount = 29;

struct HighlightToken {
    TokenKind kind = TokenKind::NormalTok;
    std::string text;
    bool operator==(const HighlightToken&) const = default;
};
using HighlightTokens = std::vector<HighlightToken>;

struct HighlightKeyword {
    std::string_view word;
    TokenKind kind;
};

struct HighlightQuote {
    char quote;
    TokenKind kind;
};

// lexer_flags bits.
inline constexpr uint8_t kLexPreprocessor = 1;       // "#" lines are directives; "##" an operator
inline constexpr uint8_t kLexPrintfConversions = 2;  // % conversions in plain strings
inline constexpr uint8_t kLexDocstrings = 4;         // leading string literal is a docstring
inline constexpr uint8_t kLexDecorators = 8;         // "@name" at line start
inline constexpr uint8_t kLexFormatFields = 16;      // "{...}" fields in non-f-strings
inline constexpr uint8_t kLexExtendedEscapes = 32;   // Python escape table

// A constant record per language.
struct HighlightLanguage {
    std::string_view name;  // canonical name: HTML class, LaTeX
    std::span<const std::string_view> aliases;
    std::span<const HighlightKeyword> keywords;  // sorted by bytes, unique
    std::span<const std::string_view> line_comments;
    std::span<const HighlightQuote> quote_kinds;
    std::string_view format_letters;
    std::string_view operator_chars;
    std::string_view string_prefixes;
    std::string_view block_comment_open;   // empty: no block comments
    std::string_view block_comment_close;  // empty exactly when the opening is
    std::optional<char> digit_separator;
    TokenKind escape_kind = TokenKind::SpecialCharTok;
    uint8_t lexer_flags = 0;

    // Binary search in `keywords`; nullopt when the word is not there.
    std::optional<TokenKind> keyword_kind(std::string_view word) const;
};

struct PendingHeredoc {
    std::string terminator;
    bool expands = true;
    bool operator==(const PendingHeredoc&) const = default;
};

// Everything that crosses a line boundary within one code block. Start
// with a default-constructed value; never share one between blocks.
struct HighlightState {
    std::optional<PendingHeredoc> pending_heredoc;
    std::optional<char> open_quote;
    TokenKind open_quote_kind = TokenKind::StringTok;
    bool open_quote_raw = false;
    uint32_t comment_depth = 0;       // Rust nested block comments
    uint32_t substitution_depth = 0;  // shell "$(" still open
    uint32_t paren_depth = 0;         // shell parentheses left open
    uint32_t bracket_depth = 0;       // C/Python brackets
    bool in_test = false;             // shell "[" / "[[" test
    bool in_case = false;             // shell case ... esac
    uint8_t block_state = 0;          // 1 block comment, 2 C directive continued by "\"
    uint8_t word_state = 0;           // shell: 0 command, 1 case pattern, 2 argument
    bool operator==(const HighlightState&) const = default;
};

// The record for a class name (ASCII letters compared case-insensitively),
// or null when the name is not one of the known aliases.
const HighlightLanguage* highlight_language(std::string_view name);
bool is_highlight_language(std::string_view name);
// Canonical name ("c", "bash", "ruby", "rust", "python") or empty.
std::string_view highlight_language_name(std::string_view name);

// Tokens of one line (without its line break) in the named language. An
// unknown language gives one NormalTok holding the whole line, even empty.
HighlightTokens highlight_line(std::string_view line, std::string_view language, HighlightState& state);

// Appends text as a token of the kind, merging into the last token when the
// kinds are equal; an empty text adds nothing.
void push_highlight_token(HighlightTokens& tokens, TokenKind kind, std::string_view text);

// "NormalTok", "KeywordTok", ... (DocStringTok gives "DocStringTok").
std::string_view token_kind_name(TokenKind kind);
// The LaTeX macro name of a kind (DocStringTok uses "CommentTok").
std::string_view token_latex_macro(TokenKind kind);
// The HTML class of a kind inside a highlighted code block ("kw", "co", ...);
// empty for NormalTok, which gets no span.
std::string_view token_html_class(TokenKind kind);

// One line's tokens as LaTeX: "\KindTok{escaped}" per token, white-space-only
// NormalTok tokens verbatim. No line break is added.
std::string latex_tokens(const HighlightTokens& tokens);

}  // namespace quillery::highlight
