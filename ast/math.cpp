/*
 * Converts a small subset of TeX math into document inlines, or returns nullopt so the caller can
 * fall back to something else. tex_math_to_inlines checks the UTF-8 and hands the text to
 * MathParser. The parser reads a sequence of scripted atoms (a command, a brace group or one
 * character, each with at most one superscript and one subscript) into MathItems tagged with a
 * spacing class. apply_math_spacing then joins each sequence, putting space characters around
 * operators and relations and after punctuation, and writing a sign with no space where no operand
 * precedes it. Commands are resolved through the symbol, accent and font tables, and letters
 * become emphasis. Any construct outside the subset, or nesting past kMaxMathNesting, fails the
 * whole conversion.
 */
#include "ast/math.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "unicode/unicode.hpp"

namespace quillery::ast {
namespace {

// Atoms and commands may nest this deep; the parser recurses once per level.
constexpr int kMaxMathNesting = 200;

// The spacing class of an item: Ord gets no space, Bin and Rel get a space character on each side,
// and Punct gets one only after it.
enum class MathClass : uint8_t { Ord, Bin, Rel, Punct };

// One parsed atom, with its scripts already appended to inlines; the flags and the class are read
// only by apply_math_spacing and parse_math_scripted_atom.
struct MathItem {
    Inlines inlines;
    // Set only for '+' and '-', which apply_math_spacing writes unspaced when no operand comes
    // before them.
    bool sign = false;
    // Set only for \sum, \prod, \int, \iint and \oint; such a base with both scripts, one of them
    // braced, fails the parse.
    bool large_operator = false;
    MathClass cls = MathClass::Ord;
};

struct MathSymbol {
    std::string_view name;
    char32_t code_point;
    MathClass cls;
};

constexpr MathClass O = MathClass::Ord;
constexpr MathClass B = MathClass::Bin;
constexpr MathClass R = MathClass::Rel;

// Command names looked up linearly by parse_math_command. Several names share a code point (\le
// and \leq, \to and \rightarrow), and an Ord entry whose code point is a letter is written as
// emphasis.
constexpr std::array<MathSymbol, 126> math_symbol_table{{
    // Greek letters
    {"alpha", 0x03B1, O}, {"beta", 0x03B2, O}, {"gamma", 0x03B3, O}, {"delta", 0x03B4, O},
    {"epsilon", 0x03F5, O}, {"varepsilon", 0x03B5, O}, {"zeta", 0x03B6, O}, {"eta", 0x03B7, O},
    {"theta", 0x03B8, O}, {"vartheta", 0x03D1, O}, {"iota", 0x03B9, O}, {"kappa", 0x03BA, O},
    {"lambda", 0x03BB, O}, {"mu", 0x03BC, O}, {"nu", 0x03BD, O}, {"xi", 0x03BE, O},
    {"pi", 0x03C0, O}, {"varpi", 0x03D6, O}, {"rho", 0x03C1, O}, {"varrho", 0x03F1, O},
    {"sigma", 0x03C3, O}, {"varsigma", 0x03C2, O}, {"tau", 0x03C4, O}, {"upsilon", 0x03C5, O},
    {"phi", 0x03D5, O}, {"varphi", 0x03C6, O}, {"chi", 0x03C7, O}, {"psi", 0x03C8, O},
    {"omega", 0x03C9, O}, {"Gamma", 0x0393, O}, {"Delta", 0x0394, O}, {"Theta", 0x0398, O},
    {"Lambda", 0x039B, O}, {"Xi", 0x039E, O}, {"Pi", 0x03A0, O}, {"Sigma", 0x03A3, O},
    {"Upsilon", 0x03A5, O}, {"Phi", 0x03A6, O}, {"Psi", 0x03A8, O}, {"Omega", 0x03A9, O},
    // binary operators
    {"times", 0x00D7, B}, {"div", 0x00F7, B}, {"pm", 0x00B1, B}, {"mp", 0x2213, B},
    {"cdot", 0x22C5, B}, {"ast", 0x2217, B}, {"star", 0x22C6, B}, {"circ", 0x2218, B},
    {"bullet", 0x2219, B}, {"cup", 0x222A, B}, {"cap", 0x2229, B}, {"vee", 0x2228, B},
    {"wedge", 0x2227, B}, {"oplus", 0x2295, B}, {"otimes", 0x2297, B}, {"setminus", 0x2216, B},
    // relations
    {"leq", 0x2264, R}, {"le", 0x2264, R}, {"geq", 0x2265, R}, {"ge", 0x2265, R},
    {"neq", 0x2260, R}, {"ne", 0x2260, R}, {"approx", 0x2248, R}, {"equiv", 0x2261, R},
    {"sim", 0x223C, R}, {"simeq", 0x2243, R}, {"cong", 0x2245, R}, {"propto", 0x221D, R},
    {"in", 0x2208, R}, {"notin", 0x2209, R}, {"ni", 0x220B, R}, {"subset", 0x2282, R},
    {"supset", 0x2283, R}, {"subseteq", 0x2286, R}, {"supseteq", 0x2287, R}, {"ll", 0x226A, R},
    {"gg", 0x226B, R}, {"perp", 0x22A5, R}, {"parallel", 0x2225, R}, {"mid", 0x2223, R},
    {"to", 0x2192, R}, {"rightarrow", 0x2192, R}, {"leftarrow", 0x2190, R}, {"gets", 0x2190, R},
    {"leftrightarrow", 0x2194, R}, {"Rightarrow", 0x21D2, R}, {"Leftarrow", 0x21D0, R},
    {"Leftrightarrow", 0x21D4, R}, {"mapsto", 0x21A6, R}, {"implies", 0x27F9, R}, {"iff", 0x27FA, R},
    // other ordinary symbols
    {"infty", 0x221E, O}, {"partial", 0x2202, O}, {"nabla", 0x2207, O}, {"forall", 0x2200, O},
    {"exists", 0x2203, O}, {"neg", 0x00AC, O}, {"emptyset", 0x2205, O}, {"varnothing", 0x2205, O},
    {"aleph", 0x2135, O}, {"hbar", 0x210F, O}, {"ell", 0x2113, O}, {"Re", 0x211C, O},
    {"Im", 0x2111, O}, {"prime", 0x2032, O}, {"degree", 0x00B0, O}, {"angle", 0x2220, O},
    {"sum", 0x2211, O}, {"prod", 0x220F, O}, {"int", 0x222B, O}, {"iint", 0x222C, O},
    {"oint", 0x222E, O}, {"surd", 0x221A, O}, {"dots", 0x2026, O}, {"ldots", 0x2026, O},
    {"cdots", 0x22EF, O}, {"vdots", 0x22EE, O}, {"ddots", 0x22F1, O}, {"therefore", 0x2234, O},
    {"because", 0x2235, O}, {"langle", 0x27E8, O}, {"rangle", 0x27E9, O}, {"lfloor", 0x230A, O},
    {"rfloor", 0x230B, O}, {"lceil", 0x2308, O}, {"rceil", 0x2309, O},
}};

struct Accent {
    std::string_view name;
    char32_t mark;
};

// Each character of an accent's argument is followed by its mark, so \hat{ab} gives a, mark, b,
// mark.
constexpr std::array<Accent, 12> accents{{
    {"hat", 0x0302}, {"widehat", 0x0302}, {"bar", 0x0304}, {"overline", 0x0304},
    {"vec", 0x20D7}, {"dot", 0x0307}, {"tilde", 0x0303}, {"widetilde", 0x0303},
    {"acute", 0x0301}, {"grave", 0x0300}, {"check", 0x030C}, {"breve", 0x0306},
}};

enum class FontStyle { Roman, Italic, Bold, DoubleStruck, Script };

struct FontCommand {
    std::string_view name;
    FontStyle style;
};

// Commands whose braced argument is raw text restyled as a whole: Roman becomes a plain Str,
// Italic an Emph, Bold a Strong, and DoubleStruck and Script map every character through their
// alphabet.
constexpr std::array<FontCommand, 13> font_commands{{
    {"text", FontStyle::Roman}, {"mbox", FontStyle::Roman}, {"textrm", FontStyle::Roman},
    {"mathrm", FontStyle::Roman}, {"operatorname", FontStyle::Roman},
    {"mathit", FontStyle::Italic}, {"textit", FontStyle::Italic}, {"mathnormal", FontStyle::Italic},
    {"mathbf", FontStyle::Bold}, {"textbf", FontStyle::Bold}, {"boldsymbol", FontStyle::Bold},
    {"mathbb", FontStyle::DoubleStruck}, {"mathcal", FontStyle::Script},
}};

// Only tab, line feed and space separate atoms; any other byte is parsed as part of an atom.
bool is_math_white(char c) { return c == '\t' || c == '\n' || c == ' '; }

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ASCII letters, and non-ASCII code points from 0xAA upward that unicode::is_alphabetic accepts;
// the parser writes these in italic (Emph) instead of plain.
bool is_math_letter(char32_t c) {
    return is_ascii_letter(c) || (c >= 0xAA && unicode::is_alphabetic(c));
}

std::string utf8_of(char32_t c) {
    std::string s;
    unicode::append_utf8(s, c);
    return s;
}

Inline str_of(std::string text) { return Inline(Str{std::move(text)}); }

// An Emph holding one Str, which is how letters are set in italic.
Inline emph_of(std::string text) {
    Emph e;
    e.content.push_back(str_of(std::move(text)));
    return Inline(std::move(e));
}

// The letters in the switch map to their own code points. Every other ASCII letter maps by offset,
// so 'B' gives 0x1D538 + 1 and 'b' gives 0x1D552 + 1. Anything else has no image.
std::optional<char32_t> double_struck_letter(char32_t c) {
    switch (c) {
        case 'C': return 0x2102;
        case 'H': return 0x210D;
        case 'N': return 0x2115;
        case 'P': return 0x2119;
        case 'Q': return 0x211A;
        case 'R': return 0x211D;
        case 'Z': return 0x2124;
        default: break;
    }
    if (c >= 'A' && c <= 'Z') return 0x1D538 + (c - 'A');
    if (c >= 'a' && c <= 'z') return 0x1D552 + (c - 'a');
    return std::nullopt;
}

// The same scheme as the double-struck alphabet: 'A' gives 0x1D49C and 'a' gives 0x1D4B6 by
// offset, while B, E, F, H, I, L, M, R, e, g and o come from the switch.
std::optional<char32_t> script_letter(char32_t c) {
    switch (c) {
        case 'B': return 0x212C;
        case 'E': return 0x2130;
        case 'F': return 0x2131;
        case 'H': return 0x210B;
        case 'I': return 0x2110;
        case 'L': return 0x2112;
        case 'M': return 0x2133;
        case 'R': return 0x211B;
        case 'e': return 0x212F;
        case 'g': return 0x210A;
        case 'o': return 0x2134;
        default: break;
    }
    if (c >= 'A' && c <= 'Z') return 0x1D49C + (c - 'A');
    if (c >= 'a' && c <= 'z') return 0x1D4B6 + (c - 'a');
    return std::nullopt;
}

// Maps each decoded code point. One character with no image, such as a digit or a space, fails the
// whole text; empty text yields an empty string.
std::optional<std::string> map_chars_through_alphabet(std::string_view text,
                                                      std::optional<char32_t> (*map)(char32_t)) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        auto image = map(unicode::decode_utf8(text, i));
        if (!image) return std::nullopt;
        unicode::append_utf8(out, *image);
    }
    return out;
}

// Letters become Emph and stay Ord. '+', '-' and '*' are Bin, and the first two are also signs.
// ',' and ';' are Punct and '<', '=' and '>' are Rel. Digits and every other character are plain
// Ord.
MathItem math_char_item(char32_t c) {
    MathItem item;
    if (is_math_letter(c)) {
        item.inlines.push_back(emph_of(utf8_of(c)));
        return item;
    }
    std::string text = utf8_of(c);
    switch (c) {
        case '*': item.cls = MathClass::Bin; break;
        case '+': item.cls = MathClass::Bin; item.sign = true; break;
        // '-' is written as code point 0x2212 instead of the ASCII hyphen.
        case '-': item.cls = MathClass::Bin; item.sign = true; text = utf8_of(0x2212); break;
        case ',': case ';': item.cls = MathClass::Punct; break;
        case '<': case '=': case '>': item.cls = MathClass::Rel; break;
        default: break;  // '/' and everything else: ordinary
    }
    item.inlines.push_back(str_of(std::move(text)));
    return item;
}

// Moves the inlines of each item out into one list, and operand_expected tracks whether the last
// item left an operand open. For a=-b: a is Ord, and '=' gets a space on each side and opens an
// operand. The '-' after it is then a sign written with no space, followed by b.
Inlines apply_math_spacing(std::vector<MathItem>& items) {
    Inlines out;
    auto append = [&out](Inlines& from) {
        for (auto& x : from) out.push_back(std::move(x));
    };
    bool operand_expected = true;
    for (auto& item : items) {
        if (operand_expected && item.sign) {
            append(item.inlines);
            operand_expected = false;
            continue;
        }
        switch (item.cls) {
            case MathClass::Ord:
                append(item.inlines);
                operand_expected = false;
                break;
            case MathClass::Bin:
            case MathClass::Rel: {
                // Binary operators and relations each get their own space character, before and
                // after. After either of them, a following sign counts as unary.
                const char32_t space = item.cls == MathClass::Bin ? 0x2005 : 0x2004;
                out.push_back(str_of(utf8_of(space)));
                append(item.inlines);
                out.push_back(str_of(utf8_of(space)));
                operand_expected = true;
                break;
            }
            // Punctuation gets a space only after it and, like an operator, leaves a following
            // sign unary.
            case MathClass::Punct:
                append(item.inlines);
                out.push_back(str_of(utf8_of(0x2006)));
                operand_expected = true;
                break;
        }
    }
    return out;
}

// A recursive-descent parser that advances pos_ through s_. Each parse method returns nullopt on
// anything outside the subset, and every caller passes that straight up, so one failure ends the
// whole run.
class MathParser {
public:
    explicit MathParser(std::string_view src) : s_(src) {}

    // Reads scripted atoms until the text ends. Blank input and a stray '}' or '^' at top level
    // both yield nullopt.
    std::optional<Inlines> run() {
        std::vector<MathItem> items;
        for (;;) {
            skip_white();
            if (at_end()) {
                if (items.empty()) return std::nullopt;
                return apply_math_spacing(items);
            }
            auto item = parse_math_scripted_atom();
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
    // The current nesting of atoms and commands, kept by Level. It is checked against
    // kMaxMathNesting so that deeply nested input fails instead of recursing without bound.
    int depth_ = 0;

    // Holds one level of the nesting counter for the duration of a call.
    struct Level {
        int& depth;
        // Restoring the count in the destructor covers every early return of the guarded call.
        explicit Level(int& d) : depth(d) { ++depth; }
        ~Level() { --depth; }
    };

    bool at_end() const { return pos_ >= s_.size(); }
    char peek() const { return s_[pos_]; }
    void skip_white() {
        while (!at_end() && is_math_white(peek())) ++pos_;
    }
    // Decodes one UTF-8 character at pos_ and moves past it; the input was checked as valid UTF-8
    // before parsing began.
    char32_t take_char() { return unicode::decode_utf8(s_, pos_); }

    // Parses an atom, then any run of '^' and '_' in either order, each at most once, so x^2^3
    // fails. The scripts are appended to the base's inlines in source order, as Superscript and
    // Subscript.
    std::optional<MathItem> parse_math_scripted_atom() {
        auto base = parse_math_atom();
        if (!base) return std::nullopt;
        bool sup_taken = false, sub_taken = false, braced = false;
        Inlines scripts;
        for (;;) {
            skip_white();
            const bool sup = !at_end() && peek() == '^';
            const bool sub = !at_end() && peek() == '_';
            if (!sup && !sub) break;
            bool& taken = sup ? sup_taken : sub_taken;
            if (taken) return std::nullopt;
            ++pos_;
            skip_white();
            // Records that any script argument starts with '{', for the large-operator check
            // below.
            if (!at_end() && peek() == '{') braced = true;
            auto atom = parse_math_atom();
            if (!atom) return std::nullopt;
            if (sup) {
                scripts.push_back(Inline(Superscript{std::move(atom->inlines)}));
            } else {
                scripts.push_back(Inline(Subscript{std::move(atom->inlines)}));
            }
            taken = true;
        }
        // \sum_{i=1}^n fails here, while \sum_i^n is accepted.
        if (base->large_operator && sup_taken && sub_taken && braced) return std::nullopt;
        for (auto& x : scripts) base->inlines.push_back(std::move(x));
        return base;
    }

    // Parses a command, a brace group whose items are spaced by themselves and returned as one
    // item, or a single character.
    std::optional<MathItem> parse_math_atom() {
        if (depth_ >= kMaxMathNesting) return std::nullopt;
        Level level(depth_);
        if (at_end()) return std::nullopt;
        const char c = peek();
        if (c == '\\') return parse_math_command();
        if (c == '{') {
            ++pos_;
            std::vector<MathItem> items;
            for (;;) {
                skip_white();
                if (at_end()) return std::nullopt;
                if (peek() == '}') {
                    ++pos_;
                    break;
                }
                auto item = parse_math_scripted_atom();
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
            }
            // The group keeps the default class and sign flag, so a{-}b is spaced as three
            // operands with no operator spacing.
            MathItem group;
            group.inlines = apply_math_spacing(items);
            return group;
        }
        // These characters cannot start an atom; '$' and '&' are outside the subset everywhere.
        if (c == '^' || c == '_' || c == '}' || c == '$' || c == '&') return std::nullopt;
        return math_char_item(take_char());
    }

    // A command name is a run of ASCII letters only; a non-letter right after the backslash leaves
    // the name empty.
    std::string_view take_command_letters() {
        const size_t start = pos_;
        while (!at_end() && is_ascii_letter(static_cast<unsigned char>(peek()))) ++pos_;
        return s_.substr(start, pos_ - start);
    }

    // White space, "{", the text up to the first "}", and "}".
    std::optional<std::string_view> take_braced_argument() {
        skip_white();
        if (at_end() || peek() != '{') return std::nullopt;
        ++pos_;
        const size_t start = pos_;
        // The argument ends at the first '}', with no nesting, and is kept as raw text that is
        // never parsed as math.
        const size_t close = s_.find('}', pos_);
        if (close == std::string_view::npos) return std::nullopt;
        pos_ = close + 1;
        return s_.substr(start, close - start);
    }

    // Resolves the command after its backslash in a fixed order: control symbols, accents, \left
    // and \right, font commands, then the symbol table. An unknown name fails.
    std::optional<MathItem> parse_math_command() {
        if (depth_ >= kMaxMathNesting) return std::nullopt;
        Level level(depth_);
        ++pos_;  // the backslash
        const std::string_view name = take_command_letters();
        if (name.empty()) {
            if (at_end()) return std::nullopt;
            const char32_t c = take_char();
            switch (c) {
                case ' ': case '!': case ',': case ';': {
                    MathItem item;
                    item.inlines.push_back(str_of(" "));
                    return item;
                }
                // Escaped specials go through math_char_item, so \_ and \{ become ordinary
                // characters of their own.
                case '#': case '$': case '%': case '&': case '_': case '{': case '}':
                    return math_char_item(c);
                default:
                    return std::nullopt;
            }
        }
        for (const auto& accent : accents) {
            if (accent.name == name) return parse_accent(accent.mark);
        }
        // \left and \right keep only their delimiter: either a command, parsed recursively and
        // counted toward the depth limit, or one character. So \left( gives an ordinary '('.
        if (name == "left" || name == "right") {
            skip_white();
            if (at_end()) return std::nullopt;
            if (peek() == '\\') return parse_math_command();
            return math_char_item(take_char());
        }
        for (const auto& font : font_commands) {
            if (font.name == name) return parse_font(font.style);
        }
        for (const auto& sym : math_symbol_table) {
            if (sym.name != name) continue;
            MathItem item;
            // Ord symbols that are letters, such as the Greek entries, are set in italic and stay
            // Ord. Code point 0x210F is excluded and falls through to be written plain.
            if (sym.cls == MathClass::Ord && is_math_letter(sym.code_point) && sym.code_point != 0x210F) {
                item.inlines.push_back(emph_of(utf8_of(sym.code_point)));
                return item;
            }
            item.inlines.push_back(str_of(utf8_of(sym.code_point)));
            item.cls = sym.cls;
            // The symbol keeps its Ord class for spacing; the flag only feeds the script check in
            // parse_math_scripted_atom.
            item.large_operator = name == "sum" || name == "prod" || name == "int" || name == "iint" ||
                                  name == "oint";
            return item;
        }
        return std::nullopt;
    }

    // Needs a non-empty braced argument. The result is italic only when every code point is a
    // letter, so \vec{v} gives an Emph but \vec{1} a plain Str.
    std::optional<MathItem> parse_accent(char32_t mark) {
        auto arg = take_braced_argument();
        if (!arg || arg->empty()) return std::nullopt;
        std::string text;
        bool all_letters = true;
        size_t i = 0;
        while (i < arg->size()) {
            const char32_t c = unicode::decode_utf8(*arg, i);
            all_letters = all_letters && is_math_letter(c);
            unicode::append_utf8(text, c);
            unicode::append_utf8(text, mark);
        }
        MathItem item;
        item.inlines.push_back(all_letters ? emph_of(std::move(text)) : str_of(std::move(text)));
        return item;
    }

    // Fails only when the braced argument is missing or, for DoubleStruck and Script, when a
    // character has no image. An empty argument gives an item with empty text.
    std::optional<MathItem> parse_font(FontStyle style) {
        auto arg = take_braced_argument();
        if (!arg) return std::nullopt;
        MathItem item;
        switch (style) {
            case FontStyle::Roman:
                item.inlines.push_back(str_of(std::string(*arg)));
                break;
            case FontStyle::Italic:
                item.inlines.push_back(emph_of(std::string(*arg)));
                break;
            case FontStyle::Bold: {
                Strong strong;
                strong.content.push_back(str_of(std::string(*arg)));
                item.inlines.push_back(Inline(std::move(strong)));
                break;
            }
            case FontStyle::DoubleStruck:
            case FontStyle::Script: {
                auto mapped = map_chars_through_alphabet(
                    *arg, style == FontStyle::DoubleStruck ? double_struck_letter : script_letter);
                if (!mapped) return std::nullopt;
                item.inlines.push_back(str_of(std::move(*mapped)));
                break;
            }
        }
        return item;
    }
};

}  // namespace

// Returns nullopt for invalid UTF-8, for blank text and for any construct the parser rejects.
// Otherwise it returns the spaced inlines of the whole expression.
std::optional<Inlines> tex_math_to_inlines(std::string_view tex) {
    // The character-level steps decode UTF-8; text that is not UTF-8 is
    // outside the subset and left to the caller's fallback.
    if (!unicode::is_valid_utf8(tex)) return std::nullopt;
    return MathParser(tex).run();
}

}  // namespace quillery::ast
