// A scan of the rewritten source, before parsing, that models the HTML5
// tree builder closely enough to refuse, in one linear pass, what the parser
// could not build in linear time or what the conversion would refuse anyway:
// the tree builder checks scopes and runs the adoption agency by walking its
// stack of open elements, so a very deep document costs it time quadratic in
// the depth. The same pass caps the attributes of each tag (the parser's
// duplicate check is quadratic in them) and marks the table-structure tags
// inside SVG and MathML for renaming.
//
// The model keeps the stack of open elements and the list of active
// formatting elements as the tree builder does (reconstruction, the Noah's
// Ark clause, the adoption agency with its furthest block), so misnested
// formatting that re-opens elements again and again grows the model as it
// grows the DOM. Each element also records whether the conversion would
// spend a nesting level on it: content the conversion never walks (inside
// inline SVG, preformatted text, a skipped title page, outside `main`) is
// not counted against the conversion's limit, only against the parser's.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <cstring>
#include <vector>

#include "html/read/read_internal.hpp"

namespace quillery::html::detail {

namespace {

bool in(std::string_view n, std::initializer_list<std::string_view> names) {
    for (auto k : names)
        if (k == n) return true;
    return false;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_heading(std::string_view n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }

// What the scan needs to know of a tag name, as bits: each tag's name is
// looked up once, and every question about it is then a bit test.
enum TagFlag : uint32_t {
    kTablePart = 1u << 0,
    kFormatting = 1u << 1,
    // Names the tree builder reads as table or document structure even on
    // SVG and MathML elements, which then derails it (the parser library
    // fails an assertion). Neither vocabulary has such elements, so inside
    // foreign content these tags are renamed before parsing.
    kTableStructure = 1u << 2,
    kSpecialHtml = 1u << 3,
    kClosesP = 1u << 4,
    kVoid = 1u << 5,
    kBreaksOutOfForeign = 1u << 6,  // `font` only with some attributes (see breaks_out_of_foreign)
    // The conversion reads these through without a level of their own.
    kCountsNoLevel = 1u << 7,
    // The conversion takes the text of these, or nothing, without walking.
    kHidesContent = 1u << 8,
    kMayBeTitlePage = 1u << 9,
    kMarksFormatting = 1u << 10,
    kDefaultScopeBoundary = 1u << 11,
    kRawText = 1u << 12,        // its content is text up to its end tag
    kTableContext = 1u << 13,   // table, tbody, thead, tfoot, tr
    kImpliedEnd = 1u << 14,     // closed by the generation of implied end tags
    kClosedInScope = 1u << 15,  // an end tag that closes the element of its name in scope
    kSvgIsland = 1u << 16,      // an HTML integration point inside SVG
    kMathIsland = 1u << 17,     // a text integration point inside MathML
    // Phrasing elements the tree builder only opens and closes when they
    // hold nothing but text (see Scanner::simple_element_end).
    kSimpleInline = 1u << 18,
    // Blocks the tree builder only opens and closes when they hold nothing
    // but text and simple phrasing elements (see Scanner::simple_block_end).
    kSimpleBlock = 1u << 19,
    // The parser library has a tag of its own for the name (see
    // Scanner::match_parser_end).
    kParserTag = 1u << 20,
};

struct FlaggedNames {
    uint32_t flag;
    std::initializer_list<std::string_view> names;
};

class TagTable {
public:
    TagTable() {
        const FlaggedNames groups[] = {
            {kTablePart, {"caption", "colgroup", "col", "tbody", "td", "tfoot", "th", "thead", "tr"}},
            {kFormatting, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"}},
            {kTableStructure, {"caption", "col", "colgroup", "frame", "frameset", "html", "optgroup", "option", "select",
                               "tbody", "td", "template", "tfoot", "th", "thead", "tr"}},
            {kSpecialHtml, {"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote",
                            "body", "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div",
                            "dl", "dt", "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset",
                            "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img",
                            "input", "keygen", "li", "link", "listing", "main", "marquee", "menu", "meta", "nav",
                            "noembed", "noframes", "noscript", "object", "ol", "p", "param", "plaintext", "pre",
                            "script", "search", "section", "select", "source", "style", "summary", "table", "tbody",
                            "td", "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr",
                            "xmp"}},
            {kClosesP, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
                        "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol",
                        "p", "search", "section", "summary", "ul", "pre", "listing", "form", "table", "hr", "xmp",
                        "li", "dd", "dt", "plaintext", "h1", "h2", "h3", "h4", "h5", "h6"}},
            {kVoid, {"area", "base", "basefont", "bgsound", "br", "embed", "frame", "hr", "img", "image", "input",
                     "keygen", "link", "meta", "param", "source", "track", "wbr"}},
            {kBreaksOutOfForeign, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt",
                                   "em", "embed", "head", "hr", "i", "img", "li", "listing", "menu", "meta", "nobr",
                                   "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup",
                                   "table", "tt", "u", "ul", "var", "h1", "h2", "h3", "h4", "h5", "h6"}},
            {kCountsNoLevel, {"template", "tbody", "thead", "tfoot", "tr", "colgroup", "dt"}},
            {kHidesContent, {"pre", "code", "tt", "samp", "var", "script", "style", "title", "textarea", "head", "meta",
                             "link", "svg"}},
            {kMayBeTitlePage, {"dl", "hr", "ol", "ul", "div", "pre", "blockquote", "figure", "main", "p", "section"}},
            {kMarksFormatting, {"applet", "marquee", "object", "td", "th", "caption", "template"}},
            {kDefaultScopeBoundary, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"}},
            {kRawText, {"script", "style", "xmp", "iframe", "noembed", "noframes", "title", "textarea"}},
            {kTableContext, {"table", "tbody", "thead", "tfoot", "tr"}},
            {kImpliedEnd, {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"}},
            {kClosedInScope, {"address", "article", "aside", "blockquote", "button", "center", "details", "dialog", "dir",
                              "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "listing",
                              "main", "menu", "nav", "ol", "pre", "search", "section", "summary", "ul", "dd", "dt",
                              "applet", "marquee", "object"}},
            {kSvgIsland, {"foreignobject", "desc", "title"}},
            {kMathIsland, {"mi", "mo", "mn", "ms", "mtext"}},
            {kSimpleInline, {"b", "big", "code", "em", "i", "s", "small", "strike", "strong", "tt", "u", "span", "kbd",
                             "samp", "var", "sub", "sup", "abbr", "cite", "dfn", "q", "mark", "ins", "del"}},
            {kSimpleBlock, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "pre"}},
        };
        for (const auto& g : groups)
            for (std::string_view n : g.names) add(n, g.flag);
        for (Entry& e : entries_)
            if (e.size && dom::parser_knows_tag(std::string_view(e.name, e.size))) e.flags |= kParserTag;
    }

    // The flags of a lower-cased tag name (0 for names the scan does not know).
    uint32_t flags(std::string_view n) const {
        if (n.empty() || n.size() > kLongest) return 0;
        for (uint32_t i = bucket(n);; i = (i + 1) & kMask) {
            const Entry& e = entries_[i];
            if (e.size == 0) return 0;
            if (e.size == n.size() && std::memcmp(e.name, n.data(), n.size()) == 0) return e.flags;
        }
    }

private:
    static constexpr size_t kLongest = 15;
    static constexpr uint32_t kMask = 511;  // open addressing, a quarter full
    struct Entry {
        char name[kLongest];
        unsigned char size = 0;
        uint32_t flags = 0;
    };
    static uint32_t bucket(std::string_view n) {
        uint32_t h = static_cast<uint32_t>(n.size()) * 0x9E3779B1u;
        for (char c : n) h = (h ^ static_cast<unsigned char>(c)) * 0x01000193u;
        return (h ^ (h >> 15)) & kMask;
    }
    void add(std::string_view n, uint32_t flag) {
        for (uint32_t i = bucket(n);; i = (i + 1) & kMask) {
            Entry& e = entries_[i];
            if (e.size == 0) {
                std::memcpy(e.name, n.data(), n.size());
                e.size = static_cast<unsigned char>(n.size());
            }
            if (e.size == n.size() && std::memcmp(e.name, n.data(), n.size()) == 0) {
                e.flags |= flag;
                return;
            }
        }
    }
    Entry entries_[kMask + 1];
};

const TagTable kTags;

uint32_t tag_flags(std::string_view n) { return kTags.flags(n); }

// Whether the parser library lacks a tag for a name with these flags.
bool parser_lacks_tag(std::string_view n, uint32_t flags) {
    return flags ? !(flags & kParserTag) : !dom::parser_knows_tag(n);
}

bool breaks_out_of_foreign(std::string_view n, uint32_t flags, std::string_view attrs) {
    if (n == "font") {
        // Only with color, face or size; the raw attribute text is searched,
        // which errs towards breaking out (closing more).
        std::string a;
        for (char c : attrs) a += lower(c);
        return a.find("color") != std::string::npos || a.find("face") != std::string::npos ||
               a.find("size") != std::string::npos;
    }
    return flags & kBreaksOutOfForeign;
}

// Refuse when the conversion certainly nests deeper than this: far beyond
// the 200 levels it accepts, since the model's count is only a lower bound
// of the conversion's.
constexpr size_t kCertainDepth = 500;
// The parser's stack of open elements may hold this many elements, counted
// or not, above the nearest element where its walks of the stack stop (a
// template, table, cell or integration point).
constexpr size_t kParserDepth = 5000;
// The parser walks its stack of open elements and its list of formatting
// elements for scopes and the adoption agency; the model walks them the
// same way and counts the elements visited. Past this many plus so many
// per input byte, deep content met by many such walks would make the parse
// quadratic: it is refused.
constexpr uint64_t kStepAllowance = 10'000'000;
constexpr uint64_t kStepsPerByte = 32;
// The tree builder frees a body replaced by a frameset recursively: it may
// do so only for a body at most this deep.
constexpr size_t kFramesetDepth = 1000;
// Attributes of one tag beyond this many are dropped before parsing: the
// parser checks each new attribute against all earlier ones.
constexpr size_t kMaxAttributes = 1000;
// Elements re-opened by the formatting reconstruction or the adoption
// agency may number this many plus so many per tag of the input; more means
// misnested formatting multiplying the document.
constexpr uint64_t kCloneAllowance = 1'000'000;
constexpr uint64_t kClonesPerTag = 16;
// Runs of plain text shorter than this reach the parser as they are: a
// marker costs two or three characters and a lookup when the DOM is built.
constexpr size_t kMinHiddenRun = 6;
// Comments shorter than this reach the parser as they are.
constexpr size_t kMinHiddenComment = 12;
// A simple formatting element is hidden only when this many entries of
// the list of active formatting elements show none of its name.
constexpr size_t kSimpleAfeLook = 8;

// How a byte of text counts for hiding: as the end of a run, as white
// space or a hyphen (inside a run only: a run's edges are what the
// tokenizer and tree builder may treat apart), as '&', which also ends
// the characters of its reference, or as plain text. Non-ASCII bytes are
// decoded.
enum RunByte : unsigned char { kBreak, kEdge, kPlain, kAmpersand, kMultibyte };
constexpr auto kRunBytes = [] {
    std::array<RunByte, 256> t{};
    for (unsigned c = 0x20; c < 0x7F; ++c) t[c] = kPlain;
    for (unsigned c = 0x80; c < 0x100; ++c) t[c] = kMultibyte;
    t[' '] = t['\n'] = t['\t'] = t['-'] = kEdge;
    t['<'] = t['>'] = kBreak;
    t['&'] = kAmpersand;
    return t;
}();

bool is_reference_char(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '#' || c == ';'; }

// The length of the UTF-8 character at `i` when the parser passes it
// through unchanged (valid, no C1 control, no noncharacter); 0 otherwise.
// `to` bounds the text.
inline size_t plain_multibyte(std::string_view s, size_t i, size_t to) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    auto cont = [&](size_t k) { return i + k < to && (b(k) & 0xC0) == 0x80; };
    unsigned char lead = b(0);
    if (lead >= 0xC2 && lead <= 0xDF) return cont(1) && !(lead == 0xC2 && b(1) < 0xA0) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        char32_t c = ((lead & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || c >= 0xFFFE) return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        char32_t c = ((lead & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        if (c < 0x10000 || c > 0x10FFFF || (c & 0xFFFE) == 0xFFFE) return 0;
        return 4;
    }
    return 0;
}

// The end of the plain non-ASCII characters from s[i] (i when there are none).
size_t multibyte_word(std::string_view s, size_t i, size_t to) {
    const auto* u = reinterpret_cast<const unsigned char*>(s.data());
    auto cont = [&](size_t k) { return k < to && (u[k] & 0xC0) == 0x80; };
    size_t j = i;
    while (j < to && u[j] >= 0x80) {
        const unsigned char lead = u[j];
        size_t n;
        if (lead >= 0xC3 && lead <= 0xDF) n = cont(j + 1) ? 2 : 0;
        else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE) n = cont(j + 1) && cont(j + 2) ? 3 : 0;
        else n = plain_multibyte(s, j, to);
        if (!n) break;
        j += n;
    }
    return j;
}

// The runs of text worth hiding from the parser, found as the scan goes:
// a run grows through text and through the simple elements the scan lets
// it take, and ends at anything else.
class TextRuns {
public:
    // Text in s[from, to); the run open before it goes on.
    void text(std::string_view s, size_t from, size_t to);
    // A simple element in s[at, after), with no text between it and the
    // open run (if any) that the run does not take.
    void element(size_t at, size_t after) {
        if (start_ == std::string_view::npos) start_ = at;
        end_ = after;
        elements_ = true;
    }
    // The content of a comment, in s[at, at + length).
    void comment(size_t at, size_t length) {
        close();
        if (runs_.size() < dom::kMaxHiddenRuns) runs_.push_back({at, length, true});
    }
    void close() {
        if (start_ != std::string_view::npos && (end_ - start_ >= kMinHiddenRun || elements_) &&
            runs_.size() < dom::kMaxHiddenRuns)
            runs_.push_back({start_, end_ - start_});
        start_ = std::string_view::npos;
        elements_ = false;
    }
    std::vector<dom::TextRun> take() {
        close();
        return std::move(runs_);
    }

private:
    std::vector<dom::TextRun> runs_;
    size_t start_ = std::string_view::npos, end_ = 0;
    bool elements_ = false;
};

void TextRuns::text(std::string_view s, size_t from, size_t to) {
    size_t& start = start_;
    size_t& end = end_;
    size_t i = from;
    while (i < to) {
        // Inside a run, printable ASCII goes sixteen bytes at a time.
        if (start != std::string_view::npos) {
            using Bytes = unsigned char __attribute__((vector_size(16)));
            while (to - i >= 16) {
                Bytes v;
                std::memcpy(&v, s.data() + i, 16);
                auto stop = (v - 0x20 > 0x5E) | (v == '<') | (v == '>') | (v == '&');
                uint64_t halves[2];
                std::memcpy(halves, &stop, 16);
                // The bytes before the first that stops are plain or edge.
                size_t k = halves[0] ? static_cast<size_t>(__builtin_ctzll(halves[0])) / 8
                           : halves[1] ? 8 + static_cast<size_t>(__builtin_ctzll(halves[1])) / 8 : 16;
                if (k > 0) {
                    i += k;
                    end = i;
                    while (kRunBytes[static_cast<unsigned char>(s[end - 1])] == kEdge) --end;
                }
                if (k < 16) break;
            }
        }
        if (i >= to) break;
        switch (kRunBytes[static_cast<unsigned char>(s[i])]) {
        case kPlain:
            if (start == std::string_view::npos) start = i;
            end = ++i;
            break;
        case kEdge: ++i; break;
        case kMultibyte: {
            // A whole word of non-ASCII text at once. Two-byte characters
            // led by C3..DF and three-byte ones led by E1..EC or EE are
            // plain whenever they are well formed.
            const size_t j = multibyte_word(s, i, to);
            if (j > i) {
                if (start == std::string_view::npos) start = i;
                end = i = j;
            }
            if (i < to && static_cast<unsigned char>(s[i]) >= 0x80) {  // not a plain character
                close();
                ++i;
            }
            break;
        }
        case kAmpersand: {
            // A reference the DOM can decode alike stays in the run.
            char utf8[4];
            size_t size = 0;
            if (size_t n = dom::read_simple_reference(s.substr(i, std::min(to - i, dom::kMaxSimpleReference)), utf8, size)) {
                if (start == std::string_view::npos) start = i;
                end = i += n;
                break;
            }
            close();
            for (++i; i < to && is_reference_char(s[i]);) ++i;
            break;
        }
        case kBreak:
            close();
            ++i;
            break;
        }
    }
}

// Whether the parser keeps the comment content s[from, to) as it stands:
// no carriage returns, controls or bytes that are not plain UTF-8.
bool is_plain_comment(std::string_view s, size_t from, size_t to) {
    size_t i = from;
    while (i < to) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const size_t j = multibyte_word(s, i, to);
            if (j == i) return false;
            i = j;
        } else if (c >= 0x20 ? c == 0x7F : c != '\n' && c != '\t') {
            return false;
        } else {
            ++i;
        }
    }
    return true;
}

// Whether s[from, to) is text a run may take whole; `plain` is set when
// it holds a character that is not an edge.
bool is_run_text(std::string_view s, size_t from, size_t to, bool& plain) {
    size_t i = from;
    while (i < to) {
        // Printable ASCII and line feeds sixteen bytes at a time.
        using Bytes = unsigned char __attribute__((vector_size(16)));
        while (to - i >= 16) {
            Bytes v;
            std::memcpy(&v, s.data() + i, 16);
            auto stop = ((v - 0x20 > 0x5E) & (v != '\n')) | (v == '<') | (v == '>') | (v == '&');
            uint64_t halves[2];
            std::memcpy(halves, &stop, 16);
            size_t k = halves[0] ? static_cast<size_t>(__builtin_ctzll(halves[0])) / 8
                       : halves[1] ? 8 + static_cast<size_t>(__builtin_ctzll(halves[1])) / 8 : 16;
            for (size_t j = i; j < i + k && !plain; ++j) plain = kRunBytes[static_cast<unsigned char>(s[j])] == kPlain;
            i += k;
            if (k < 16) break;
        }
        if (i >= to) break;
        switch (kRunBytes[static_cast<unsigned char>(s[i])]) {
        case kPlain:
            plain = true;
            ++i;
            break;
        case kEdge: ++i; break;
        case kMultibyte: {
            const size_t j = multibyte_word(s, i, to);
            if (j == i) return false;
            plain = true;
            i = j;
            break;
        }
        case kAmpersand: {
            char utf8[4];
            size_t size = 0;
            size_t n = dom::read_simple_reference(s.substr(i, std::min(to - i, dom::kMaxSimpleReference)), utf8, size);
            if (!n) return false;
            plain = true;
            i += n;
            break;
        }
        case kBreak: return false;
        }
    }
    return true;
}

enum class Kind : unsigned char { Html, Svg, Math, Island };

struct Tag {
    size_t end = std::string_view::npos;  // position of the closing '>'
    bool self_closing = false;
};

// Runs the tokenizer's attribute states from `i` (just after the tag name)
// to the '>' that ends the tag.
// `names` receives the start of each attribute name.
Tag scan_tag(std::string_view s, size_t i, std::vector<size_t>& names) {
    enum { BeforeName, Name, AfterName, BeforeValue, DQ, SQ, Unquoted, AfterQuoted, SelfClose } st = BeforeName;
    Tag tag;
    names.clear();
    for (; i < s.size(); ++i) {
        char c = s[i];
        bool ws = is_space(c);
        if (st == DQ || st == SQ) {
            // A quoted value ends only at its quote: find that at once.
            const void* q = std::memchr(s.data() + i, st == DQ ? '"' : '\'', s.size() - i);
            if (!q) break;
            i = static_cast<size_t>(static_cast<const char*>(q) - s.data());
            st = AfterQuoted;
            continue;
        }
        if (c == '>') {
            tag.end = i;
            tag.self_closing = st == SelfClose;
            return tag;
        }
        auto start_name = [&] {
            names.push_back(i);
            st = Name;
        };
        switch (st) {
        case BeforeName:
        case SelfClose:
        case AfterQuoted:
            if (ws) st = BeforeName;
            else if (c == '/') st = SelfClose;
            else start_name();
            break;
        case Name: st = ws ? AfterName : c == '/' ? SelfClose : c == '=' ? BeforeValue : Name; break;
        case AfterName:
            if (ws) st = AfterName;
            else if (c == '/') st = SelfClose;
            else if (c == '=') st = BeforeValue;
            else start_name();
            break;
        case BeforeValue: st = ws ? BeforeValue : c == '"' ? DQ : c == '\'' ? SQ : Unquoted; break;
        case Unquoted: if (ws) st = BeforeName; break;
        default: break;
        }
    }
    return {};
}

// Calls `f(name, value)` for each attribute of the tag text between the end
// of the name and the '>' (names lower-cased, values as written).
template <class F>
void for_each_attribute(std::string_view t, F f) {
    size_t i = 0;
    std::string name;
    while (i < t.size()) {
        while (i < t.size() && (is_space(t[i]) || t[i] == '/')) ++i;
        if (i >= t.size()) break;
        name.clear();
        do name += lower(t[i++]);
        while (i < t.size() && !is_space(t[i]) && t[i] != '/' && t[i] != '=');
        while (i < t.size() && is_space(t[i])) ++i;
        std::string_view value;
        if (i < t.size() && t[i] == '=') {
            ++i;
            while (i < t.size() && is_space(t[i])) ++i;
            if (i < t.size() && (t[i] == '"' || t[i] == '\'')) {
                char q = t[i++];
                size_t e = t.find(q, i);
                if (e == std::string_view::npos) e = t.size();
                value = t.substr(i, e - i);
                i = e + 1;
            } else {
                size_t b = i;
                while (i < t.size() && !is_space(t[i])) ++i;
                value = t.substr(b, i - b);
            }
        }
        f(std::string_view(name), value);
    }
}

// An element's name: compared with literals by length first.
struct TagName {
    std::string text;
    operator std::string_view() const noexcept { return text; }
    void assign(std::string_view v) { text.assign(v); }
    friend bool operator==(const TagName& a, std::string_view b) { return std::string_view(a.text) == b; }
    friend bool operator==(const TagName& a, const TagName& b) { return a.text == b.text; }
};

class Scanner {
public:
    Scanner(std::string_view s, bool hide_text)
        : s_(s), step_budget_(kStepAllowance + kStepsPerByte * s.size()), hide_text_(hide_text) {}

    // Runs the scan; the result says what is refused, if anything.
    std::optional<HtmlNestingError> run() {
        size_t pos = 0;
        while (pos < s_.size() && !refusal_) {
            size_t lt = s_.find('<', pos);
            if (lt == std::string_view::npos) {
                text(pos, s_.size());
                break;
            }
            text(pos, lt);
            pos = lt + 1;
            if (lt + 1 >= s_.size()) {
                text(lt, lt + 1);
                break;
            }
            char c = s_[lt + 1];
            if (c == '!') {
                // In SVG and MathML a CDATA section is text up to its "]]>"
                // (the rewriting before left only those it took for raw text).
                if (!stack_.empty() && top().kind != Kind::Html && s_.compare(lt, 9, "<![CDATA[") == 0) {
                    size_t end = s_.find("]]>", lt + 9);
                    if (end == std::string_view::npos) break;  // the rest is its text
                    pos = end + 3;
                    continue;
                }
                if (s_.compare(lt, 4, "<!--") == 0) {
                    size_t after = lt + 4;
                    if (s_.compare(after, 1, ">") == 0) { pos = after + 1; continue; }
                    if (s_.compare(after, 2, "->") == 0) { pos = after + 2; continue; }
                    size_t end = comment_end(after);
                    if (end == std::string_view::npos) break;
                    pos = end;
                    // The terminator is "-->" or "--!>".
                    const size_t content_end = end - (s_[end - 2] == '!' ? 4 : 3);
                    if (hide_text_ && content_end - after >= kMinHiddenComment &&
                        is_plain_comment(s_, after, content_end))
                        runs_.comment(after, content_end - after);
                    continue;
                }
                size_t gt = s_.find('>', lt);
                if (gt == std::string_view::npos) break;
                pos = gt + 1;
                continue;
            }
            if (c == '?') {
                size_t gt = s_.find('>', lt);
                if (gt == std::string_view::npos) break;
                pos = gt + 1;
                continue;
            }
            bool end_tag = c == '/';
            size_t name_start = lt + (end_tag ? 2 : 1);
            if (name_start >= s_.size()) break;
            if (!is_alpha(s_[name_start])) {
                if (end_tag) {
                    // "</>" is dropped; "</" and anything else is a comment up to '>'.
                    size_t gt = s_.find('>', name_start);
                    if (gt == std::string_view::npos) break;
                    pos = gt + 1;
                    // The parser library would take "</>" into the source
                    // text of the next tag, whose name it then misreads:
                    // the parser never sees it. Before the first tag or
                    // text only white space, comments and a doctype come
                    // before it, which nothing after it can join, and an end
                    // tag there would make the document a quirks one.
                    if (gt == name_start) {
                        if (tags_ == 0 && !text_seen_) cuts_.push_back({lt, 3});
                        else ignored_end_tag(lt, pos);
                    }
                } else {
                    text(lt, lt + 1);  // a '<' that starts no tag is text
                }
                continue;
            }
            size_t name_end = name_start;
            while (name_end < s_.size() && !is_space(s_[name_end]) && s_[name_end] != '/' && s_[name_end] != '>')
                ++name_end;
            name_.clear();
            for (size_t k = name_start; k < name_end; ++k) name_ += lower(s_[k]);
            Tag tag = scan_tag(s_, name_end, attr_names_);
            if (tag.end == std::string_view::npos) break;  // a tag cut off by the end of the text is dropped
            if (attr_names_.size() > 1) drop_extra_attributes(tag);
            pos = tag.end + 1;
            pos_ = pos;
            ++tags_;
            std::string_view attrs = s_.substr(name_end, tag.end - name_end);
            uint32_t flags = tag_flags(name_);
            if (!end_tag && (flags & (kSimpleInline | kSimpleBlock)) && tag.end == name_end && hide_text_ &&
                simple_context()) {
                // A simple element is modelled tag by tag, as below, but
                // hidden whole.
                inner_.clear();
                size_t after = (flags & kSimpleInline) ? simple_inline_end(name_, flags, tag.end + 1)
                                                       : simple_block_end(flags, tag.end + 1);
                if (after != npos) {
                    const size_t depth = stack_.size();
                    if (!start(name_, flags, name_start, attrs, false, pos)) break;
                    if (!checks()) break;
                    // A block that closed another (a `p`, a heading) is read
                    // as usual from here.
                    if (stack_.size() != depth + 1) continue;
                    size_t from = tag.end + 1;
                    for (const Inner& e : inner_) {
                        model_text(from, e.at);
                        if (!model_simple_inline(e)) break;
                        from = e.after;
                    }
                    if (refusal_) break;
                    const size_t close = after - name_.size() - 3;
                    model_text(from, close);
                    pos = pos_ = after;
                    ++tags_;
                    end(name_, flags, close + 2);
                    if (!checks()) break;
                    runs_.element(lt, after);
                    continue_run_ = true;
                    continue;
                }
            }
            if (end_tag) end(name_, flags, name_start);
            else if (!start(name_, flags, name_start, attrs, tag.self_closing, pos)) break;
            if (clones_ > kCloneAllowance + kClonesPerTag * tags_) refuse(HtmlNestingError::Reason::Reopened);
            if (steps_ > step_budget_) refuse(HtmlNestingError::Reason::ParserDepth);
        }
        runs_.close();
        if (!refusal_ && (main_found_ ? max_main_ : max_all_) > kCertainDepth)
            refusal_ = HtmlNestingError{};
        return refusal_;
    }

    std::vector<size_t> take_renames() { return std::move(renames_); }
    struct Cut { size_t at, length; };
    std::vector<Cut> take_cuts() { return std::move(cuts_); }
    // Text the parser gets before the source's character at `at`.
    struct Insert {
        size_t at;
        std::string text;
    };
    std::vector<Insert> take_inserts() { return std::move(inserts_); }
    std::vector<dom::TextRun> take_runs() { return runs_.take(); }

private:
    static constexpr uint32_t kMarker = UINT32_MAX;

    struct Element {
        TagName name;
        uint32_t flags = 0;  // of the name (see TagFlag)
        std::string attrs;  // formatting elements: their attributes, for the Noah's Ark clause
        Kind kind = Kind::Html;
        // Whether the conversion spends a level on it, and whether it walks
        // its children: once supposing the whole body is converted, once
        // supposing only the first `main` is.
        bool counted_all = false, entered_all = false, counted_main = false, entered_main = false;
        bool on_stack = false;
        bool in_afe = false;
        bool special = false;
        // A template opened inside a select: the select's reading (0 none,
        // 1 in a select, 2 in a select inside a table) comes back with its end.
        uint8_t select_below = 0;
        // A template's content: 0 not yet decided, 1 read as a body's, 2 as
        // a table's (by the first start tag in it that is not a head's).
        uint8_t template_mode = 0;
    };

    // ---- elements and the two lists ----

    uint32_t make(std::string_view name, Kind kind, uint32_t flags) {
        uint32_t id;
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
        } else {
            id = static_cast<uint32_t>(pool_.size());
            pool_.emplace_back();
        }
        Element& e = pool_[id];
        e.name.assign(name);
        e.flags = flags;
        e.attrs.clear();
        e.kind = kind;
        e.on_stack = e.in_afe = false;
        e.special = kind == Kind::Island || (kind == Kind::Html && (flags & kSpecialHtml));
        e.select_below = 0;
        e.template_mode = 0;
        return id;
    }
    void release_if_unused(uint32_t id) {
        if (pool_[id].on_stack || pool_[id].in_afe) return;
        if (id == form_) form_ = kMarker;  // the pointer stays set, to nothing that is open
        free_.push_back(id);
    }
    Element& el(uint32_t id) { return pool_[id]; }
    const Element& top() const { return pool_[stack_.back()]; }

    void place(uint32_t id) {
        Element& e = el(id);
        bool parent_all = stack_.empty() || top().entered_all;
        bool parent_main = stack_.empty() ? false : top().entered_main;
        bool levels = e.kind != Kind::Html || !(e.flags & kCountsNoLevel);
        bool hides = (e.kind == Kind::Html && (e.flags & kHidesContent)) || (e.kind == Kind::Svg && e.name == "svg");
        e.counted_all = parent_all && levels;
        e.entered_all = parent_all && !hides;
        e.counted_main = parent_main && levels;
        e.entered_main = parent_main && !hides;
        e.on_stack = true;
        stack_.push_back(id);
        if (e.counted_all) ++depth_all_;
        if (e.counted_main) ++depth_main_;
        note_depth();
    }

    bool is_stopper(const Element& e) const {
        return e.kind == Kind::Island || (e.kind == Kind::Html && (e.flags & kDefaultScopeBoundary));
    }

    void note_depth() {
        if (depth_all_ > max_all_) max_all_ = depth_all_;
        if (depth_main_ > max_main_) max_main_ = depth_main_;
        if (stack_.size() > max_stack_) max_stack_ = stack_.size();
        // Inside `main` the body's count is larger still, so this refusal
        // holds under both suppositions; the body's count alone decides only
        // when no `main` can follow.
        if (depth_main_ > kCertainDepth) refuse(HtmlNestingError::Reason::Nesting);
        if (!main_found_ && depth_all_ > kCertainDepth) {
            if (!main_may_follow_) main_may_follow_ = main_ahead();
            if (!*main_may_follow_) refuse(HtmlNestingError::Reason::Nesting);
        }
        size_t walk = stack_.size() - (stoppers_.empty() ? 0 : stoppers_.back() + 1);
        if (walk > kParserDepth) refuse(HtmlNestingError::Reason::ParserDepth);
    }

    void refuse(HtmlNestingError::Reason r) {
        if (!refusal_) refusal_ = HtmlNestingError{r};
    }

    // Takes the element off the stack (wherever it stands).
    void unstack_at(size_t i) {
        uint32_t id = stack_[i];
        Element& e = el(id);
        if (e.counted_all) --depth_all_;
        if (e.counted_main) --depth_main_;
        e.on_stack = false;
        if (is_stopper(e)) {
            for (size_t k = stoppers_.size(); k-- > 0 && ++steps_;)
                if (stoppers_[k] == i) {
                    stoppers_.erase(stoppers_.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
        }
        for (size_t k = stoppers_.size(); k-- > 0 && stoppers_[k] > i && ++steps_;) --stoppers_[k];
        steps_ += stack_.size() - i;
        stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(i));
        if (e.kind == Kind::Html && (e.flags & kMarksFormatting)) clear_afe_to_marker();
        if (e.select_below) {
            select_ = true;
            select_in_table_ = e.select_below == 2;
        }
        release_if_unused(id);
    }

    void pop_to(size_t size) {
        while (stack_.size() > size) unstack_at(stack_.size() - 1);
    }

    size_t stack_index(uint32_t id) const {
        for (size_t i = stack_.size(); i-- > 0 && ++steps_;)
            if (stack_[i] == id) return i;
        return npos;
    }

    template <class P>
    size_t find_top(P pred) const {
        for (size_t i = stack_.size(); i-- > 0 && ++steps_;)
            if (pred(pool_[stack_[i]])) return i;
        return npos;
    }

    void afe_erase(size_t i) {
        uint32_t id = afe_[i];
        afe_.erase(afe_.begin() + static_cast<std::ptrdiff_t>(i));
        if (id != kMarker) {
            el(id).in_afe = false;
            release_if_unused(id);
        }
    }

    void clear_afe_to_marker() {
        while (!afe_.empty()) {
            bool marker = afe_.back() == kMarker;
            afe_erase(afe_.size() - 1);
            if (marker) break;
        }
    }

    // Pushes a formatting element onto the list (Noah's Ark: at most three
    // equal ones after the last marker).
    void afe_push(uint32_t id) {
        size_t equal = 0, earliest = npos, since_marker = 0;
        for (size_t i = afe_.size(); i-- > 0 && ++steps_;) {
            uint32_t o = afe_[i];
            if (o == kMarker) break;
            ++since_marker;
            const Element& x = el(o);
            if (x.name == el(id).name && x.kind == el(id).kind && x.attrs == el(id).attrs) {
                ++equal;
                earliest = i;
            }
        }
        if (equal >= 3) afe_erase(earliest);
        afe_.push_back(id);
        el(id).in_afe = true;
        // The parser's walks of the list stop at a marker.
        if (since_marker > kParserDepth) refuse(HtmlNestingError::Reason::ParserDepth);
    }

    uint32_t clone(uint32_t id) {
        std::string name = el(id).name.text, attrs = el(id).attrs;  // `make` may move the pool
        uint32_t c = make(name, el(id).kind, el(id).flags);
        el(c).attrs = std::move(attrs);
        ++clones_;
        return c;
    }

    size_t afe_index(uint32_t id) const {
        for (size_t i = afe_.size(); i-- > 0 && ++steps_;)
            if (afe_[i] == id) return i;
        return npos;
    }

    // The conversion's view of an element placed under `parent`.
    void set_flags_under(uint32_t id, uint32_t parent) {
        Element& e = el(id);
        const Element& p = el(parent);
        bool levels = e.kind != Kind::Html || !(e.flags & kCountsNoLevel);
        bool hides = (e.kind == Kind::Html && (e.flags & kHidesContent)) || (e.kind == Kind::Svg && e.name == "svg");
        e.counted_all = p.entered_all && levels;
        e.entered_all = p.entered_all && !hides;
        e.counted_main = p.entered_main && levels;
        e.entered_main = p.entered_main && !hides;
    }

    void reconstruct() {
        if (afe_.empty()) return;
        auto settled = [&](uint32_t id) { return id == kMarker || el(id).on_stack; };
        if (settled(afe_.back())) return;
        size_t i = afe_.size() - 1;
        while (i > 0 && !settled(afe_[i - 1])) --i;
        for (; i < afe_.size() && !refusal_; ++i) {
            uint32_t old = afe_[i];
            uint32_t c = clone(old);
            place(c);
            afe_[i] = c;
            el(c).in_afe = true;
            el(old).in_afe = false;
            release_if_unused(old);
        }
    }

    // ---- scopes ----

    bool is_boundary(const Element& e, bool button, bool list) const {
        if (e.kind == Kind::Island) return true;
        if (e.kind != Kind::Html) return false;
        return (e.flags & kDefaultScopeBoundary) || (button && e.name == "button") ||
               (list && (e.name == "ol" || e.name == "ul"));
    }

    // Index of the topmost element satisfying `pred` if it is in scope.
    template <class P>
    size_t in_scope(P pred, bool button = false, bool list = false) const {
        for (size_t i = stack_.size(); i-- > 0 && ++steps_;) {
            const Element& e = pool_[stack_[i]];
            if (pred(e)) return i;
            if (is_boundary(e, button, list)) return npos;
        }
        return npos;
    }
    size_t in_scope_named(std::string_view name, bool button = false, bool list = false) const {
        return in_scope([&](const Element& e) { return e.kind == Kind::Html && e.name == name; }, button, list);
    }

    bool foreign() const { return !stack_.empty() && (top().kind == Kind::Svg || top().kind == Kind::Math); }

    void close_p() {
        size_t i = in_scope_named("p", true);
        if (i != npos) pop_to(i);
    }

    // The tags that close a select inside a table (and are then read again).
    static bool closes_select_in_table(std::string_view name) {
        return in(name, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"});
    }

    // Whether the tree builder reads in one of its table modes, where a
    // select it opens is one inside a table: the nearest HTML element on the
    // stack that sets a mode is part of a table (foreign elements set none).
    bool in_table_mode() const {
        for (size_t i = stack_.size(); i-- > 0 && ++steps_;) {
            const Element& e = pool_[stack_[i]];
            if (e.kind != Kind::Html) continue;
            if (in(e.name, {"td", "th", "tr", "tbody", "thead", "tfoot", "caption", "colgroup", "table"})) return true;
            if (e.name == "template") return e.template_mode == 2;
        }
        return false;
    }

    // The nearest element of the name in table scope (html, table and
    // template bound it), or npos.
    size_t in_table_scope_named(std::string_view name) const {
        for (size_t i = stack_.size(); i-- > 0 && ++steps_;) {
            const Element& e = pool_[stack_[i]];
            if (e.kind == Kind::Html && e.name == name) return i;
            if (e.kind == Kind::Html && (e.name == "table" || e.name == "template")) return npos;
        }
        return npos;
    }

    // The table, or the template whose content is read as a table's, that
    // table tags act on; npos when they are ignored.
    size_t top_table_context() const {
        size_t i = find_top([](const Element& e) { return e.kind == Kind::Html && (e.name == "table" || e.name == "template"); });
        if (i != npos && pool_[stack_[i]].name == "template" && pool_[stack_[i]].template_mode == 1) return npos;
        return i;
    }

    // The list-item loop of li (and of dd/dt): the nearest item closes unless
    // a special element other than address, div and p stands above it.
    void close_item(bool definition) {
        for (size_t i = stack_.size(); i-- > 0 && ++steps_;) {
            const Element& e = el(stack_[i]);
            bool item = e.kind == Kind::Html && (definition ? (e.name == "dd" || e.name == "dt") : e.name == "li");
            if (item) {
                pop_to(i);
                return;
            }
            if (e.special && e.name != "address" && e.name != "div" && e.name != "p") return;
        }
    }

    // ---- the adoption agency ----

    // Runs the adoption agency for an end tag (or a re-opened `a` or
    // `nobr`); false when the tag is to be handled as any other end tag.
    bool adoption(std::string_view name) {
        if (!stack_.empty() && top().kind == Kind::Html && top().name == name && !top().in_afe) {
            pop_to(stack_.size() - 1);
            return true;
        }
        for (int outer = 0; outer < 8; ++outer) {
            size_t fa = npos;
            for (size_t i = afe_.size(); i-- > 0 && ++steps_;) {
                if (afe_[i] == kMarker) break;
                if (el(afe_[i]).name == name && el(afe_[i]).kind == Kind::Html) {
                    fa = i;
                    break;
                }
            }
            if (fa == npos) return false;
            uint32_t fe = afe_[fa];
            if (!el(fe).on_stack) {
                afe_erase(fa);
                return true;
            }
            size_t fi = in_scope([&](const Element& e) { return &e == &el(fe); });
            if (fi == npos) return true;  // not in scope: ignored
            size_t fbi = npos;
            for (size_t i = fi + 1; i < stack_.size() && ++steps_; ++i)
                if (el(stack_[i]).special) {
                    fbi = i;
                    break;
                }
            if (fbi == npos) {
                pop_to(fi);  // the formatting element goes with everything above it
                size_t at = afe_index(fe);
                if (at != npos) afe_erase(at);
                return true;
            }
            uint32_t fb = stack_[fbi];
            size_t bookmark = fa;
            uint32_t last = fb;
            size_t ni = fbi;
            for (int inner = 1;; ++inner) {
                --ni;
                uint32_t node = stack_[ni];
                if (node == fe) break;
                if (inner > 3 && el(node).in_afe) {
                    size_t at = afe_index(node);
                    afe_erase(at);
                    if (at < bookmark) --bookmark;
                }
                if (!el(node).in_afe) {
                    unstack_at(ni);  // everything above shifts down by one
                    continue;
                }
                uint32_t c = clone(node);
                size_t at = afe_index(node);
                afe_[at] = c;
                el(c).in_afe = true;
                el(node).in_afe = false;
                // The clone takes the node's place on the stack.
                Element& ce = el(c);
                const Element& ne = el(node);
                ce.counted_all = ne.counted_all;
                ce.entered_all = ne.entered_all;
                ce.counted_main = ne.counted_main;
                ce.entered_main = ne.entered_main;
                ce.on_stack = true;
                el(node).on_stack = false;
                stack_[ni] = c;
                release_if_unused(node);
                if (last == fb) bookmark = at + 1;
                last = c;
            }
            // A copy of the formatting element takes the furthest block's
            // children, goes right below it on the stack and into the
            // formatting element's place in the list.
            uint32_t n = clone(fe);
            afe_.insert(afe_.begin() + static_cast<std::ptrdiff_t>(std::min(bookmark, afe_.size())), n);
            el(n).in_afe = true;
            afe_erase(afe_index(fe));
            set_flags_under(n, fb);
            unstack_at(stack_index(fe));
            size_t fbpos = stack_index(fb);
            el(n).on_stack = true;
            stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(fbpos + 1), n);
            for (size_t k = stoppers_.size(); k-- > 0 && stoppers_[k] > fbpos && ++steps_;) ++stoppers_[k];
            if (el(n).counted_all) ++depth_all_;
            if (el(n).counted_main) ++depth_main_;
            note_depth();
            if (refusal_) return true;
        }
        return true;
    }

    // ---- tokens ----

    void text(size_t from, size_t to) {
        if (hide_text_) {
            if (!continue_run_) runs_.close();
            continue_run_ = false;
            if (!frameset_mode_ && from < to) runs_.text(s_, from, to);
        }
        model_text(from, to);
        for (size_t i = from; i < to && !text_seen_; ++i) text_seen_ = !is_space(s_[i]);
    }

    // The checks made after each tag; false once the scan is refused.
    bool checks() {
        if (clones_ > kCloneAllowance + kClonesPerTag * tags_) refuse(HtmlNestingError::Reason::Reopened);
        if (steps_ > step_budget_) refuse(HtmlNestingError::Reason::ParserDepth);
        return !refusal_;
    }

    // Where the tree builder reads simple elements as it reads text (a
    // character that is not white space): in HTML content, not where a
    // table, column group, template or select reads tags and text apart.
    // Before the body both open it.
    bool simple_context() const {
        if (frameset_mode_ || select_) return false;
        if (stack_.empty()) return true;
        return top().kind == Kind::Html && !(top().flags & kTableContext) && top().name != "colgroup" &&
               top().name != "template";
    }

    // A simple phrasing element inside a hidden block.
    struct Inner {
        size_t at, after;  // its start tag's '<', the end of its end tag
        size_t name_size;
        uint32_t flags;
        char name[8];
    };
    std::vector<Inner> inner_;

    // Whether s_[at, at + size) is the end tag of `name` ("</name>").
    bool is_end_tag(size_t at, std::string_view name) const {
        const size_t n = name.size();
        if (s_.size() - at < n + 3 || s_[at + 1] != '/' || s_[at + 2 + n] != '>') return false;
        for (size_t k = 0; k < n; ++k)
            if (lower(s_[at + 2 + k]) != name[k]) return false;
        return true;
    }

    // The end of a simple phrasing element (a kSimpleInline name, no
    // attributes) whose content starts at `content`: text a run may take
    // whole, with a character that is not an edge, up to its exact end
    // tag; for a formatting element, no element of its name in the list
    // of active formatting elements that the Noah's Ark clause could drop.
    // npos when it is not one.
    size_t simple_inline_end(std::string_view name, uint32_t flags, size_t content) const {
        if (flags & kFormatting) {
            size_t looked = 0;
            for (size_t i = afe_.size(); i-- > 0;) {
                if (afe_[i] == kMarker) break;
                if (++looked > kSimpleAfeLook || pool_[afe_[i]].name == name) return npos;
            }
        }
        const size_t close = s_.find('<', content);
        if (close == npos || !is_end_tag(close, name)) return npos;
        bool plain = false;
        if (!is_run_text(s_, content, close, plain) || !plain) return npos;
        return close + 3 + name.size();
    }

    // The end of a simple block (a kSimpleBlock name, no attributes) whose
    // content starts at `content`: text a run may take and simple phrasing
    // elements (listed in inner_), with a character that is not an edge,
    // up to its exact end tag; the list of active formatting elements has
    // nothing to reopen (the block's text would reopen it inside the block,
    // a marker outside), and a `pre` does not start with the line feed the
    // tree builder drops. npos when it is not one.
    size_t simple_block_end(uint32_t flags, size_t content) {
        (void)flags;
        if (!afe_.empty() && afe_.back() != kMarker && !el(afe_.back()).on_stack) return npos;
        if (name_ == "pre" && content < s_.size() && s_[content] == '\n') return npos;
        bool plain = false;
        size_t i = content;
        while (true) {
            const size_t lt = s_.find('<', i);
            if (lt == npos || !is_run_text(s_, i, lt, plain)) return npos;
            if (is_end_tag(lt, name_)) return plain ? lt + 3 + name_.size() : npos;
            // `<name>` of a simple phrasing element
            Inner e{};
            e.at = lt;
            size_t k = lt + 1;
            while (k < s_.size() && is_alpha(s_[k]) && e.name_size < sizeof e.name) e.name[e.name_size++] = lower(s_[k++]);
            if (k >= s_.size() || s_[k] != '>' || e.name_size == 0) return npos;
            const std::string_view name(e.name, e.name_size);
            e.flags = tag_flags(name);
            if (!(e.flags & kSimpleInline)) return npos;
            e.after = simple_inline_end(name, e.flags, k + 1);
            if (e.after == npos) return npos;
            plain = true;
            inner_.push_back(e);
            i = e.after;
        }
    }

    // Models a simple phrasing element inside a hidden block tag by tag;
    // false once the scan is refused.
    bool model_simple_inline(const Inner& e) {
        const std::string_view name(e.name, e.name_size);
        const size_t content = e.at + name.size() + 2;
        const size_t close = e.after - name.size() - 3;
        size_t ignored = content;
        pos_ = content;
        ++tags_;
        if (!start(name, e.flags, e.at + 1, {}, false, ignored) || !checks()) return false;
        model_text(content, close);
        pos_ = e.after;
        ++tags_;
        end(name, e.flags, close + 2);
        return checks();
    }

    void model_text(size_t from, size_t to) {
        if (from >= to || frameset_mode_ || select_ || foreign()) return;
        bool blank = true;
        for (size_t i = from; i < to && blank; ++i) blank = is_space(s_[i]);
        if (!blank) frameset_ok_ = false;
        if (blank && !stack_.empty() && top().kind == Kind::Html &&
            (top().flags & kTableContext))
            return;  // white space in a table is inserted as it is
        reconstruct();
    }

    uint32_t push(std::string_view name, uint32_t flags, Kind kind, std::string_view attrs = {}) {
        uint32_t id = make(name, kind, flags);
        bool main = false, title_page = false;
        if (kind == Kind::Html) {
            main = !main_found_ && name == "main";
            bool role = !main_found_ && attrs.find("main") != std::string_view::npos;
            bool epub = (flags & kMayBeTitlePage) && attrs.find(':') != std::string_view::npos;
            if (role || epub)
                for_each_attribute(attrs, [&](std::string_view n, std::string_view v) {
                    if (role && n == "role" && v == "main") main = true;
                    if (epub && n == "epub:type" && v.find("titlepage") != std::string_view::npos) title_page = true;
                    role = role && n != "role";  // the first attribute of a name counts
                    epub = epub && n != "epub:type";
                });
        }
        if (stack_.empty()) {
            Element& e = el(id);
            bool levels = kind != Kind::Html || !(flags & kCountsNoLevel);
            bool hides = (kind == Kind::Html && (flags & kHidesContent)) || (kind == Kind::Svg && name == "svg");
            e.counted_all = levels;
            e.entered_all = !hides;
            e.counted_main = e.entered_main = false;
        } else {
            set_flags_under(id, stack_.back());
        }
        Element& e = el(id);
        if (main) {
            main_found_ = true;
            e.counted_main = false;
            e.entered_main = true;
        }
        if (title_page) e.entered_all = e.entered_main = false;
        e.on_stack = true;
        if (is_stopper(e)) stoppers_.push_back(stack_.size());
        stack_.push_back(id);
        if (e.counted_all) ++depth_all_;
        if (e.counted_main) ++depth_main_;
        note_depth();
        return id;
    }

    void push_formatting(std::string_view name, uint32_t flags, std::string_view attrs) {
        uint32_t id = push(name, flags, Kind::Html, attrs);
        // The Noah's Ark clause compares attributes as sets. The pairs'
        // list is kept from tag to tag (values are views of the source).
        size_t count = 0;
        for_each_attribute(attrs, [&](std::string_view n, std::string_view v) {
            for (size_t k = 0; k < count; ++k)
                if (pairs_[k].first == n) return;
            if (count == pairs_.size()) pairs_.emplace_back();
            pairs_[count].first.assign(n);
            pairs_[count++].second = v;
        });
        const auto pairs_end = pairs_.begin() + static_cast<std::ptrdiff_t>(count);
        std::sort(pairs_.begin(), pairs_end);
        std::string& key = el(id).attrs;
        key.clear();
        for (auto p = pairs_.begin(); p != pairs_end; ++p) {
            key += p->first;
            key += '\0';
            key += p->second;
            key += '\0';
        }
        afe_push(id);
    }

    // Attributes past the cap, and repeated names (the first one counts; the
    // parser library would run the later ones together into wrong names),
    // are cut from the tag before parsing.
    void drop_extra_attributes(const Tag& tag) {
        const std::vector<size_t>& at = attr_names_;
        size_t to = tag.self_closing ? tag.end - 1 : tag.end;  // keep a self-closing '/'
        size_t kept = std::min(at.size(), kMaxAttributes);
        auto name_of = [&](size_t k) {
            size_t b = at[k], e = b + 1;
            while (e < tag.end && !is_space(s_[e]) && s_[e] != '/' && s_[e] != '=' && s_[e] != '>') ++e;
            return s_.substr(b, e - b);
        };
        auto same = [](std::string_view a, std::string_view b) {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (lower(a[i]) != lower(b[i])) return false;
            return true;
        };
        repeated_.assign(kept, false);
        if (kept <= 16) {
            for (size_t k = 1; k < kept; ++k)
                for (size_t j = 0; j < k && !repeated_[k]; ++j) repeated_[k] = same(name_of(j), name_of(k));
        } else {
            order_.clear();
            for (size_t k = 0; k < kept; ++k) {
                std::string n;
                for (char c : name_of(k)) n += lower(c);
                order_.emplace_back(std::move(n), k);
            }
            std::sort(order_.begin(), order_.end());
            for (size_t k = 1; k < order_.size(); ++k)
                if (order_[k].first == order_[k - 1].first) repeated_[order_[k].second] = true;
        }
        for (size_t k = 0; k < kept; ++k) {
            if (!repeated_[k]) continue;
            size_t end = k + 1 < at.size() ? at[k + 1] : to;
            if (end > at[k]) cuts_.push_back({at[k], end - at[k]});
        }
        if (at.size() > kept && at[kept] < to) cuts_.push_back({at[kept], to - at[kept]});
    }

    // Whether the rest of the text may hold a `main` element or a role of
    // "main" (erring towards yes).
    bool main_ahead() const {
        for (size_t i = pos_; i + 4 <= s_.size(); ++i) {
            if (lower(s_[i]) != 'm' || lower(s_[i + 1]) != 'a' || lower(s_[i + 2]) != 'i' || lower(s_[i + 3]) != 'n')
                continue;
            size_t b = i;
            while (b > pos_ && (s_[b - 1] == '"' || s_[b - 1] == '\'' || is_space(s_[b - 1]))) --b;
            if (b > pos_ && (s_[b - 1] == '<' || s_[b - 1] == '=')) return true;
        }
        return false;
    }

    bool template_open() const {
        return find_top([](const Element& e) { return e.kind == Kind::Html && e.name == "template"; }) != npos;
    }

    bool is_hidden_input(std::string_view attrs) const {
        bool hidden = false, seen = false;
        for_each_attribute(attrs, [&](std::string_view n, std::string_view v) {
            if (seen || n != "type") return;
            seen = true;
            hidden = v.size() == 6;
            for (size_t i = 0; hidden && i < 6; ++i) hidden = lower(v[i]) == "hidden"[i];
        });
        return hidden;
    }

    void generate_implied_end_tags(std::string_view except = {}) {
        while (!stack_.empty() && top().kind == Kind::Html && top().name != except &&
               (top().flags & kImpliedEnd))
            pop_to(stack_.size() - 1);
    }

    bool start(std::string_view name, uint32_t f, size_t name_at, std::string_view attrs, bool self_closing, size_t& pos) {
        if (frameset_mode_) {
            // After a frameset replaced the body only frames are built.
            if (name == "frameset") push(name, f, Kind::Html);
            if (name == "noframes") return skip_raw_text(name, pos);
            return true;
        }
        if (foreign()) {
            if (!breaks_out_of_foreign(name, f, attrs)) {
                if (f & kTableStructure) renames_.push_back(name_at);
                if (self_closing) return true;
                Kind parent = top().kind;
                bool island = f & (parent == Kind::Svg ? kSvgIsland : kMathIsland);
                push(name, f, island ? Kind::Island : parent);
                return true;
            }
            while (foreign()) pop_to(stack_.size() - 1);
        }
        if (!stack_.empty() && top().kind == Kind::Html && top().name == "template" && top().template_mode == 0 &&
            !in(name, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"}))
            el(stack_.back()).template_mode = (f & kTablePart) ? 2 : 1;
        // A select ignores the start tags of other raw text elements (only
        // a script is read, as in the head, and a textarea closes the
        // select): what follows them stays markup.
        if (select_ && ((f & kRawText) || name == "plaintext") && name != "script" && name != "textarea") return true;
        if (f & kRawText) {
            if (name == "xmp") {
                close_p();
                reconstruct();
            }
            if (in(name, {"xmp", "iframe", "textarea"})) frameset_ok_ = false;
            if (name == "textarea") select_ = false;
            return skip_raw_text(name, pos);
        }
        if (name == "plaintext") return false;  // the rest is text
        if (select_) {
            if (name == "select") {
                select_ = false;
                return true;
            }
            if (name == "template") {
                // Read as in the head: its content is read as the body's
                // until it ends, and then the select's again.
                const uint8_t below = select_in_table_ ? 2 : 1;
                select_ = false;
                uint32_t id = push(name, f, Kind::Html, attrs);
                el(id).select_below = below;
                afe_.push_back(kMarker);
                return true;
            }
            // Only a select inside a table is closed by table tags.
            if (!(in(name, {"input", "keygen"}) || (select_in_table_ && closes_select_in_table(name)))) return true;
            select_ = false;
        }
        if (name == "html" || name == "head") return true;
        if (name == "body") {
            if (body_seen_) frameset_ok_ = false;
            body_seen_ = true;
            return true;
        }
        if (name == "frameset") {
            // Ignored once the body has content; otherwise it replaces the
            // body, which the parser frees recursively.
            if (!frameset_ok_ || template_open()) return true;
            if (max_stack_ > kFramesetDepth) {
                refuse(HtmlNestingError::Reason::Frameset);
                return false;
            }
            pop_to(0);
            while (!afe_.empty()) afe_erase(afe_.size() - 1);
            frameset_mode_ = true;
            push(name, f, Kind::Html);
            return true;
        }
        if (f & kTablePart) {
            size_t t = top_table_context();
            if (t == npos) return true;
            pop_to(t + 1);
            if (name != "col") {
                push(name, f, Kind::Html, attrs);
                if (in(name, {"td", "th", "caption"})) afe_.push_back(kMarker);
            }
            return true;
        }
        if (f & kVoid) {
            if (name == "hr") {
                close_p();
                frameset_ok_ = false;
            } else if (in(name, {"area", "br", "embed", "img", "image", "keygen", "wbr", "input"})) {
                reconstruct();
                if (name != "input" || !is_hidden_input(attrs)) frameset_ok_ = false;
            }
            return true;
        }
        if (name == "table") {
            close_p();
            if (!stack_.empty() && (top().flags & kTableContext)) {
                size_t t = find_top([](const Element& e) { return e.kind == Kind::Html && e.name == "table"; });
                if (t != npos) pop_to(t);
            }
            push(name, f, Kind::Html, attrs);
            frameset_ok_ = false;
            return true;
        }
        if (name == "select") {
            reconstruct();
            frameset_ok_ = false;
            select_ = true;
            select_in_table_ = in_table_mode();
            return true;
        }
        if (name == "svg" || name == "math") {
            reconstruct();
            if (!self_closing) push(name, f, name == "svg" ? Kind::Svg : Kind::Math);
            return true;
        }
        if (name == "template") {
            push(name, f, Kind::Html, attrs);
            afe_.push_back(kMarker);
            return true;
        }
        if (name == "a") {
            // An `a` still in the list is first closed by the adoption
            // agency, and then taken out of both lists if it is still there.
            size_t fa = npos;
            for (size_t i = afe_.size(); i-- > 0 && ++steps_;) {
                if (afe_[i] == kMarker) break;
                if (el(afe_[i]).name == "a") {
                    fa = i;
                    break;
                }
            }
            if (fa != npos) {
                uint32_t old = afe_[fa];
                adoption("a");
                if (refusal_) return false;
                if (size_t at = afe_index(old); at != npos) afe_erase(at);
                if (size_t at = stack_index(old); at != npos) unstack_at(at);
            }
            reconstruct();
            push_formatting(name, f, attrs);
            return true;
        }
        if (name == "nobr") {
            reconstruct();
            if (in_scope_named("nobr") != npos) {
                adoption("nobr");
                reconstruct();
            }
            push_formatting(name, f, attrs);
            return true;
        }
        if (f & kFormatting) {
            reconstruct();
            push_formatting(name, f, attrs);
            return true;
        }
        if (in(name, {"applet", "marquee", "object"})) {
            reconstruct();
            push(name, f, Kind::Html, attrs);
            afe_.push_back(kMarker);
            frameset_ok_ = false;
            return true;
        }
        if (name == "li" || name == "dd" || name == "dt") {
            frameset_ok_ = false;
            close_item(name != "li");
            close_p();
            push(name, f, Kind::Html, attrs);
            return true;
        }
        if (name == "form") {
            if (form_live_ && !template_open()) return true;  // one form at a time
            close_p();
            form_ = push(name, f, Kind::Html, attrs);
            form_live_ = true;
            return true;
        }
        if (f & kClosesP) {
            close_p();
            if (is_heading(name) && !stack_.empty() && is_heading(top().name)) pop_to(stack_.size() - 1);
            if (name == "pre" || name == "listing") frameset_ok_ = false;
            push(name, f, Kind::Html, attrs);
            return true;
        }
        if (name == "button") {
            if (size_t b = in_scope_named("button"); b != npos) pop_to(b);
            reconstruct();
            push(name, f, Kind::Html, attrs);
            frameset_ok_ = false;
            return true;
        }
        if (name == "option" || name == "optgroup") {
            if (!stack_.empty() && top().name == "option") pop_to(stack_.size() - 1);
            reconstruct();
            push(name, f, Kind::Html, attrs);
            return true;
        }
        if (in(name, {"rb", "rtc", "rp", "rt"})) {
            if (in_scope_named("ruby") != npos) generate_implied_end_tags(name == "rp" || name == "rt" ? "rtc" : "");
            push(name, f, Kind::Html, attrs);
            return true;
        }
        reconstruct();
        push(name, f, Kind::Html, attrs);
        return true;
    }

    // The parser library tells apart only the names it has a tag for: an
    // end tag of any other name closes the innermost open element whose name
    // it lacks too, whatever it is called (unless a special element comes
    // first). When that is not the element the end tag closes, `target`
    // (npos: none), the end tag is replaced by one that closes nothing, or
    // repeated once per such element it closes. (An end tag of `search` or
    // `dialog`, names the library lacks, that HTML5 takes past a special
    // element to its own is still ignored by the library.)
    void match_parser_end(std::string_view name, uint32_t f, size_t name_at, size_t target) {
        if (!parser_lacks_tag(name, f)) return;
        size_t unnamed = 0;  // elements the parser cannot name, down to `target`
        size_t innermost = npos;
        for (size_t i = stack_.size(); i-- > 0 && ++steps_;) {
            const Element& e = el(stack_[i]);
            const bool html = e.kind == Kind::Html;
            if (html && parser_lacks_tag(e.name, e.flags)) {
                if (innermost == npos) innermost = i;
                ++unnamed;
            }
            if (i == target || e.special) break;
        }
        if (innermost == target) return;
        const size_t lt = name_at - 2;
        if (target == npos) {
            ignored_end_tag(lt, pos_);
            return;
        }
        if (unnamed < 2) return;
        std::string& more = inserts_.emplace_back(Insert{lt, {}}).text;
        for (size_t k = 1; k < unnamed; ++k) more.append("</").append(name).append(">");
    }

    // The tag in s_[lt, end) reaches the parser as the end tag of a name it
    // knows and no open element has, which closes nothing; cut out, it
    // could join the text around it into markup ("<" before "/y>", "&am"
    // before "p;"). Past the first special element an end tag finds nothing
    // (HTML elements) or has been read as HTML (foreign ones). Should every
    // such name be open, the tag stays as it is.
    void ignored_end_tag(size_t lt, size_t end) {
        static constexpr std::string_view kFreeNames[] = {"abbr", "bdi", "bdo", "data", "dfn"};
        for (std::string_view free : kFreeNames) {
            bool open = false;
            for (size_t i = stack_.size(); i-- > 0 && ++steps_ && !open;) {
                const Element& e = el(stack_[i]);
                open = e.name == free;
                if (e.kind == Kind::Html && e.special) break;
            }
            if (open) continue;
            while (!cuts_.empty() && cuts_.back().at >= lt) cuts_.pop_back();  // the tag's dropped attributes
            cuts_.push_back({lt, end - lt});
            inserts_.push_back({lt, std::string("</").append(free).append(">")});
            return;
        }
    }

    // An end tag the tree builder handles as "any other" closes the nearest
    // element of its name unless a special element comes first: the
    // element's position, or npos.
    size_t any_other_end_target(std::string_view name) {
        for (size_t i = stack_.size(); i-- > 0 && ++steps_;) {
            const Element& e = el(stack_[i]);
            if (e.kind == Kind::Html && e.name == name) return i;
            if (e.special) return npos;
        }
        return npos;
    }

    void any_other_end(std::string_view name) {
        if (size_t i = any_other_end_target(name); i != npos) pop_to(i);
    }

    void end(std::string_view name, uint32_t f, size_t name_at) {
        if (frameset_mode_) {
            if (name == "frameset" && stack_.size() > 1) pop_to(stack_.size() - 1);
            return;
        }
        if (foreign() && (f & kTableStructure)) {
            renames_.push_back(name_at);  // renamed, it can only close its own kind
            size_t i = find_top([&](const Element& e) { return e.name == name; });
            if (i != npos) pop_to(i);
            return;
        }
        if (select_) {
            if (name == "select") {
                select_ = false;
                return;
            }
            // Read as in the head: it closes the template the select is in
            // (when there is one), and the select with it.
            if (name == "template") {
                size_t i = find_top([](const Element& e) { return e.kind == Kind::Html && e.name == "template"; });
                if (i != npos) {
                    select_ = false;
                    pop_to(i);
                }
                return;
            }
            // Only a select inside a table is closed by a table end tag,
            // and only by one of an element in table scope.
            if (!(select_in_table_ && closes_select_in_table(name)) || in_table_scope_named(name) == npos) return;
            select_ = false;
        }
        // End tags follow the foreign-content rules also when the current
        // node is an integration point (only its start tags and text are
        // read as HTML), so `</mi>` and `</math>` close what they name.
        if (foreign() || (!stack_.empty() && top().kind == Kind::Island)) {
            if (name == "p" || name == "br") {
                // The parser library predates this rule and would put the
                // `p` or `br`, and what follows, inside the SVG or MathML:
                // it gets the end tags of the foreign elements first.
                if (foreign()) {
                    std::string& closing = inserts_.emplace_back(Insert{name_at - 2, {}}).text;
                    while (foreign()) {
                        const Element& e = top();
                        closing += (e.flags & kTableStructure) ? "</x-" : "</";  // renamed at its start tag
                        closing += e.name.text;
                        closing += '>';
                        pop_to(stack_.size() - 1);
                    }
                }
            } else {
                // Foreign elements close by name down to the first HTML one.
                for (size_t i = stack_.size(); i-- > 0 && ++steps_;) {
                    const Element& e = el(stack_[i]);
                    if (e.kind == Kind::Html) break;
                    if (e.name == name) {
                        pop_to(i);
                        return;
                    }
                }
            }
        }
        if (name == "br") {
            reconstruct();
            frameset_ok_ = false;
            return;
        }
        if (name == "html" || name == "body" || name == "head") return;
        if (f & kTablePart) {
            size_t t = top_table_context();
            if (t != npos) pop_to(t + 1);
            return;
        }
        if (name == "table" || name == "template") {
            size_t i = find_top([&](const Element& e) { return e.kind == Kind::Html && e.name == name; });
            if (i != npos) pop_to(i);
            return;
        }
        if (name == "p") {
            if (size_t i = in_scope_named("p", true); i != npos) pop_to(i);
            return;
        }
        if (name == "li") {
            if (size_t i = in_scope_named("li", false, true); i != npos) pop_to(i);
            return;
        }
        if (is_heading(name)) {
            size_t i = in_scope([](const Element& e) { return e.kind == Kind::Html && is_heading(e.name); });
            if (i != npos) pop_to(i);
            return;
        }
        if (name == "form") {
            if (template_open()) {
                if (size_t i = in_scope_named("form"); i != npos) pop_to(i);
                return;
            }
            bool live = form_live_;
            form_live_ = false;
            if (!live || form_ == kMarker || !el(form_).on_stack) return;
            size_t i = in_scope([&](const Element& e) { return &e == &el(form_); });
            if (i == npos) return;
            generate_implied_end_tags();
            if (size_t at = stack_index(form_); at != npos) unstack_at(at);  // only the form itself closes
            return;
        }
        if (f & kClosedInScope) {
            size_t i = in_scope_named(name);
            match_parser_end(name, f, name_at, i);
            if (i != npos) pop_to(i);
            return;
        }
        if (f & kFormatting) {
            if (!adoption(name)) any_other_end(name);
            return;
        }
        size_t i = any_other_end_target(name);
        match_parser_end(name, f, name_at, i);
        if (i != npos) pop_to(i);
    }

    // Position after the "-->" or "--!>" that ends a comment, or npos.
    size_t comment_end(size_t from) const {
        while (true) {
            size_t d = s_.find("--", from);
            if (d == std::string_view::npos) return d;
            if (s_.compare(d + 2, 1, ">") == 0) return d + 3;
            if (s_.compare(d + 2, 2, "!>") == 0) return d + 4;
            from = d + 1;
        }
    }

    // Skips the content of a raw text element; false when the scan should
    // stop (no end tag, or script text whose end the scan cannot place).
    bool skip_raw_text(std::string_view name, size_t& pos) {
        size_t from = pos;
        while (true) {
            size_t lt = s_.find("</", from);
            if (lt == std::string_view::npos) return false;
            size_t k = lt + 2;
            bool match = s_.size() - k > name.size();
            for (size_t j = 0; match && j < name.size(); ++j)
                if (lower(s_[k + j]) != name[j]) match = false;
            if (match) {
                char after = s_[k + name.size()];
                if (is_space(after) || after == '/' || after == '>') {
                    if (name == "script" && s_.substr(pos, lt - pos).find("<!--") != std::string_view::npos)
                        return false;  // escaped script text: leave it to the parser
                    pos = lt;
                    return true;
                }
            }
            from = lt + 2;
        }
    }

    static constexpr size_t npos = std::string_view::npos;

    std::string_view s_;
    std::string name_;
    std::vector<Element> pool_;
    std::vector<uint32_t> free_;
    std::vector<uint32_t> stack_;
    std::vector<uint32_t> afe_;
    std::vector<size_t> stoppers_;  // stack positions of the elements where the parser's walks stop
    size_t depth_all_ = 0, depth_main_ = 0, max_all_ = 0, max_main_ = 0, max_stack_ = 0;
    uint64_t tags_ = 0, clones_ = 0;
    mutable uint64_t steps_ = 0;  // elements visited by walks of the two lists
    uint64_t step_budget_;
    uint32_t form_ = kMarker;  // the form element pointer (kMarker: none)
    bool form_live_ = false;
    bool main_found_ = false;
    std::optional<bool> main_may_follow_;
    size_t pos_ = 0;  // where the scan stands
    bool select_ = false;
    bool select_in_table_ = false;
    bool frameset_ok_ = true;
    bool frameset_mode_ = false;
    bool body_seen_ = false;
    std::optional<HtmlNestingError> refusal_;
    std::vector<size_t> renames_;
    std::vector<Cut> cuts_;
    std::vector<Insert> inserts_;
    bool hide_text_ = false;
    TextRuns runs_;  // text worth hiding from the parser
    bool text_seen_ = false;  // text other than white space has come
    bool continue_run_ = false;  // the next text goes on with the open run
    std::vector<size_t> attr_names_;
    std::vector<bool> repeated_;
    std::vector<std::pair<std::string, std::string_view>> pairs_;  // a formatting tag's attributes
    std::vector<std::pair<std::string, size_t>> order_;
};

}  // namespace

PreparedSource prepare_for_parsing(std::string_view source, bool hide_text) {
    PreparedSource result;
    std::vector<size_t> renames;
    std::vector<Scanner::Cut> cuts;
    std::vector<Scanner::Insert> inserts;
    std::vector<dom::TextRun> runs;
    {
        Scanner scanner(source, hide_text);
        result.refusal = scanner.run();
        if (result.refusal) return result;
        renames = scanner.take_renames();
        cuts = scanner.take_cuts();
        inserts = scanner.take_inserts();
        runs = scanner.take_runs();
    }
    char32_t marker = runs.empty() ? 0 : dom::choose_text_marker(source);
    if (!marker) runs.clear();
    if (renames.empty() && cuts.empty() && inserts.empty() && runs.empty()) return result;
    // The four lists are in text order; merge them into one edit pass.
    std::string& out = result.text;
    size_t hidden = 0, inserted = 0;
    for (const auto& run : runs) hidden += run.length;
    for (const auto& insert : inserts) inserted += insert.text.size();
    out.reserve(source.size() - hidden + inserted + dom::kMaxMarkerBytes * runs.size() + 2 * renames.size());
    constexpr size_t kEnd = std::string::npos;
    size_t from = 0, r = 0, c = 0, t = 0, i = 0;
    while (true) {
        size_t rename_at = r < renames.size() ? renames[r] : kEnd;
        size_t cut_at = c < cuts.size() ? cuts[c].at : kEnd;
        size_t run_at = t < runs.size() ? runs[t].at : kEnd;
        size_t insert_at = i < inserts.size() ? inserts[i].at : kEnd;
        size_t at = std::min({rename_at, cut_at, run_at, insert_at});
        if (at == kEnd) break;
        out.append(source.substr(from, at - from));
        if (at == insert_at) {
            out += inserts[i++].text;
            from = at;
        } else if (at == rename_at) {
            result.renamed.push_back(out.size() - 1);  // the tag's '<' (or "</") ends the copied text
            out += "x-";
            from = at;
            ++r;
        } else if (at == cut_at) {
            from = at + cuts[c++].length;
        } else {
            dom::append_text_marker(out, marker, t);
            from = at + runs[t++].length;
        }
    }
    out.append(source.substr(from));
    result.hidden = dom::HiddenText{source, std::move(runs), marker};
    return result;
}

}  // namespace quillery::html::detail
