// Raw HTML in the `markdown` dialect: the tag scanner, attribute reading and
// the pairing of span and div tags into Span and Div elements.
#include <algorithm>
#include <array>
#include <vector>

#include "markdown/read/pandoc_passes.hpp"
#include "unicode/unicode.hpp"

namespace quillery::markdown {
namespace {

// Span and div pairs nested deeper than this stay raw: pairing recurses once per level.
constexpr int kMaxPairingDepth = 200;

// Setting bit 0x20 folds 'A'..'Z' onto 'a'..'z', so one range test covers both cases: 'Q' (0x51)
// becomes 0x71, 'q'. Neighbouring bytes such as '@' (0x40 to 0x60) and '[' (0x5B to 0x7B) still
// fall outside the range.
bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// Tag-name bytes are letters, digits and '-'; next() also requires the first byte to be a letter.
bool is_name_char(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-'; }

// Only bytes 'A'..'Z' are shifted, by 32; UTF-8 bytes pass through unchanged.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// is_block_html_tag searches this with std::binary_search, so the names must stay in ascending
// byte order and the count must equal the number listed.
constexpr std::array<std::string_view, 107> kBlockTags = {
    "address", "area", "article", "aside", "audio", "bibliolist", "blockquote", "body", "button",
    "calloutlist", "canvas", "caption", "case", "caution", "center", "classsynopsis", "cmdsynopsis", "col",
    "colgroup", "dd", "default", "del", "details", "dir", "div", "dl", "dt", "embed", "epigraph", "equation",
    "example", "fieldset", "figcaption", "figure", "footer", "form", "formalpara", "frameset", "funcsynopsis",
    "glosslist", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe",
    "important", "informalequation", "informalexample", "informalfigure", "informaltable", "ins", "isindex",
    "itemizedlist", "li", "literallayout", "main", "map", "mediaobject", "menu", "meta", "msgset", "nav",
    "noframes", "noscript", "note", "object", "ol", "orderedlist", "output", "p", "para", "procedure",
    "programlisting", "progress", "qandaset", "screen", "section", "segmentedlist", "sidebar", "simpara",
    "simplelist", "source", "summary", "switch", "synopsis", "table", "task", "tbody", "td", "tfoot", "th",
    "thead", "tip", "title", "tr", "track", "ul", "variablelist", "video", "warning"};

// The text is exactly one opening tag with that name.
bool is_single_open_tag(std::string_view text, std::string_view name) {
    if (text.empty() || text[0] != '<') return false;
    HtmlTagScanner scanner(text);
    // next(0) may find a tag that starts later or ends early, so the checks below demand that it
    // spans the whole text: "<span>x" and "<span><b>" both fail. Comments carry an empty name and
    // never match.
    auto tag = scanner.next(0);
    return tag && tag->start == 0 && tag->end == text.size() && !tag->closing && tag->name == name;
}

bool is_raw_html(const ast::Format& f) { return f.text == "html"; }

bool is_span_opener(const ast::Inline& x) {
    auto* r = x.get_if<ast::RawInline>();
    return r && is_raw_html(r->format) && is_single_open_tag(r->text, "span");
}
bool is_span_closer(const ast::Inline& x) {
    auto* r = x.get_if<ast::RawInline>();
    // A closer must be exactly "</span>", ignoring case; "</span >" is not one. An opener may
    // carry attributes.
    return r && is_raw_html(r->format) && unicode::ascii_iequal(r->text, "</span>");
}
bool is_div_opener(const ast::Block& x) {
    auto* r = x.get_if<ast::RawBlock>();
    // Raw blocks are trimmed of Unicode white space first, so a trailing line break does not stop
    // a match.
    return r && is_raw_html(r->format) && is_single_open_tag(trim_white_space(r->text), "div");
}
bool is_div_closer(const ast::Block& x) {
    auto* r = x.get_if<ast::RawBlock>();
    return r && is_raw_html(r->format) && unicode::ascii_iequal(trim_white_space(r->text), "</div>");
}

// For each opener, the index of its closer, or -1. An opener's closer is the
// first later closer met with as many openers as closers between them.
std::vector<ptrdiff_t> match_pairs(const std::vector<int8_t>& marks) {
    // Openers are kept on a stack. A closer pairs with the newest open one, or is ignored when
    // none is open. For marks [1,1,-1,0,-1], match[1]=2 and match[0]=4; closers and unmatched
    // openers keep -1.
    std::vector<ptrdiff_t> match(marks.size(), -1);
    std::vector<size_t> open;
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i] > 0) {
            open.push_back(i);
        } else if (marks[i] < 0 && !open.empty()) {
            match[open.back()] = static_cast<ptrdiff_t>(i);
            open.pop_back();
        }
    }
    return match;
}

}  // namespace

// Requires i < s.size(). For a non-ASCII byte, decode_utf8 moves j past the whole character, so
// the result is its encoded length: 3 for U+3000.
size_t white_space_length(std::string_view s, size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return unicode::is_white_space(b) ? 1 : 0;
    size_t j = i;
    char32_t c = unicode::decode_utf8(s, j);
    return unicode::is_white_space(c) ? j - i : 0;
}

std::string_view trim_white_space_start(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t n = white_space_length(s, i);
        if (!n) break;
        i += n;
    }
    return s.substr(i);
}

std::string_view trim_white_space_end(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        // The character is trimmed only if it is white space and reaches exactly to `end`. For "a"
        // followed by U+3000 (E3 80 80), start moves back to E3 and the length 3 equals end-start.
        // Cutting to `end` keeps the decoder from reading further.
        if (white_space_length(s.substr(0, end), start) != end - start) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) { return trim_white_space_end(trim_white_space_start(s)); }

// Returns the first '>' at or after `from` that lies outside quotes, or npos. Once the table is
// built, every later call answers from it in constant time.
size_t HtmlTagScanner::close_gt(size_t from) {
    const std::string_view t = text_;
    if (gt_from_.empty()) {
        // Direct scan; most tags close soon after their name.
        char quote = 0;
        for (size_t i = from; i < t.size(); ++i) {
            char c = t[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i;
            }
        }
        // A failed scan can repeat for every later "<": from now on answer from
        // a table of "first unquoted '>' when starting outside quotes here".
        gt_from_.assign(t.size() + 1, std::string_view::npos);
        size_t next_dq = std::string_view::npos, next_sq = std::string_view::npos;
        // The table is filled right to left. next_dq and next_sq hold the nearest later quote of
        // each kind, so at a quote the answer jumps past its partner. For a"b>"c> (indices 0..6),
        // entry 1 is taken from entry 5, which is 6, and the '>' at 3 inside the quotes is
        // skipped. A quote with no partner yields npos, as the direct scan does.
        for (size_t i = t.size(); i-- > 0;) {
            char c = t[i];
            if (c == '>') {
                gt_from_[i] = i;
            } else if (c == '"' || c == '\'') {
                size_t close = c == '"' ? next_dq : next_sq;
                gt_from_[i] = close == std::string_view::npos ? close : gt_from_[close + 1];
            } else {
                gt_from_[i] = gt_from_[i + 1];
            }
            if (c == '"') next_dq = i;
            if (c == '\'') next_sq = i;
        }
    }
    // gt_from_ holds size+1 entries, so from == size yields npos.
    return gt_from_[from];
}

std::optional<HtmlTag> HtmlTagScanner::next(size_t from) {
    const std::string_view t = text_;
    const size_t npos = std::string_view::npos;
    for (size_t lt = t.find('<', from); lt != npos; lt = t.find('<', lt + 1)) {
        std::string_view rest = t.substr(lt);
        if (rest.substr(0, 4) == "<!--") {
            // The last "-->" is looked up once. A "<!--" after it can never close, so it is
            // skipped in constant time instead of searching forward to the end for each one.
            if (comment_close_ == npos_unknown) comment_close_ = t.rfind("-->");
            if (comment_close_ == npos || comment_close_ < lt + 4) continue;
            size_t close = t.find("-->", lt + 4);
            // The tag ends just past "-->", and the name is left empty.
            return HtmlTag{lt, close + 3, "", false};
        }
        if (rest.substr(0, 2) == "<?") {
            if (pi_close_ == npos_unknown) pi_close_ = t.rfind("?>");
            if (pi_close_ == npos || pi_close_ < lt + 2) continue;
            size_t close = t.find("?>", lt + 2);
            return HtmlTag{lt, close + 2, "", false};
        }
        bool closing = rest.size() > 1 && rest[1] == '/';
        size_t name_start = lt + (closing ? 2 : 1);
        size_t name_end = name_start;
        while (name_end < t.size() && is_name_char(t[name_end])) ++name_end;
        // Rejected: no name, a name starting with a digit or '-', or a name running to the end of
        // the text, which leaves no room for '>'.
        if (name_end == name_start || !is_ascii_alpha(t[name_start]) || name_end >= t.size()) continue;
        // The search starts after the name so that quoted attribute values are honoured: <a
        // title="x>y"> ends at its final '>'.
        size_t gt = close_gt(name_end);
        if (gt == npos) continue;
        return HtmlTag{lt, gt + 1, ascii_lower(t.substr(name_start, name_end - name_start)), closing};
    }
    return std::nullopt;
}

// Each call builds a fresh scanner whose cached state is discarded, so a loop over many tags
// should keep one HtmlTagScanner.
std::optional<HtmlTag> next_html_tag(std::string_view text, size_t from) { return HtmlTagScanner(text).next(from); }

bool is_block_html_tag(std::string_view name) {
    // The lookup is exact and case-sensitive; names from the scanner are already lower-cased.
    return std::binary_search(kBlockTags.begin(), kBlockTags.end(), name);
}

ast::Attr parse_html_attributes(std::string_view tag) {
    ast::Attr attr;
    // Leading '<' and trailing '>' and '/' are cut, and then the tag name is skipped. For <div
    // id="a" class="x  y" data-k=v>, the result is identifier "a", classes x and y, and the
    // attribute (data-k, v).
    size_t b = 0, e = tag.size();
    while (b < e && tag[b] == '<') ++b;
    while (e > b && tag[e - 1] == '>') --e;
    while (e > b && tag[e - 1] == '/') --e;
    std::string_view s = tag.substr(b, e - b);
    size_t i = 0;
    while (i < s.size() && is_name_char(s[i])) ++i;
    auto skip_ws = [&] {
        while (i < s.size()) {
            size_t n = white_space_length(s, i);
            if (!n) break;
            i += n;
        }
    };
    for (;;) {
        skip_ws();
        size_t name_start = i;
        while (i < s.size() && s[i] != '=' && s[i] != '>' && !white_space_length(s, i)) ++i;
        // An empty name, as at a stray '=', ends the reading, and the rest of the tag is dropped.
        if (i == name_start) break;
        std::string_view name = s.substr(name_start, i - name_start);
        skip_ws();
        std::string_view value;
        // An attribute without '=' keeps an empty value.
        if (i < s.size() && s[i] == '=') {
            ++i;
            skip_ws();
            if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                char q = s[i++];
                size_t close = s.find(q, i);
                // An unterminated quote makes the value run to the end of the text.
                if (close == std::string_view::npos) close = s.size();
                value = s.substr(i, close - i);
                i = close < s.size() ? close + 1 : close;
            } else {
                size_t v = i;
                while (i < s.size() && !white_space_length(s, i)) ++i;
                value = s.substr(v, i - v);
            }
        }
        // Names are matched ignoring case, but other attributes keep the name as written.
        std::string lname = ascii_lower(name);
        if (lname == "id") {
            // A later id overwrites an earlier one, and a later class list replaces the earlier
            // list entirely.
            attr.identifier = std::string(value);
        } else if (lname == "class") {
            attr.classes.clear();
            size_t k = 0;
            while (k < value.size()) {
                while (k < value.size() && white_space_length(value, k)) k += white_space_length(value, k);
                size_t w = k;
                while (k < value.size() && !white_space_length(value, k)) ++k;
                if (k > w) attr.classes.emplace_back(value.substr(w, k - w));
            }
        } else {
            // Other attributes keep their order, duplicates included.
            attr.attributes.emplace_back(std::string(name), std::string(value));
        }
    }
    return attr;
}

namespace {

// Builds the paired list of items[lo, hi) from the matching of the whole
// list: a pair's content is balanced, so its inner pairs are those of the
// whole list, and nothing is scanned twice.
ast::Inlines build_spans(ast::Inlines& items, const std::vector<int8_t>& marks, const std::vector<ptrdiff_t>& match,
                         size_t lo, size_t hi, int depth) {
    // Items are moved out of `items`, so the caller's list is left moved-from. The opener and
    // closer themselves are dropped. Setting i = m makes the loop's ++i step past the closer. At
    // the depth limit, openers and closers go out raw at this level.
    ast::Inlines out;
    out.reserve(hi - lo);
    for (size_t i = lo; i < hi; ++i) {
        if (marks[i] > 0 && match[i] >= 0 && depth < kMaxPairingDepth) {
            auto m = static_cast<size_t>(match[i]);
            ast::Attr attr = parse_html_attributes(items[i].as<ast::RawInline>().text);
            out.push_back(ast::Span{std::move(attr), build_spans(items, marks, match, i + 1, m, depth + 1)});
            i = m;
        } else {
            out.push_back(std::move(items[i]));
        }
    }
    return out;
}

// Closers met here are unpaired and are passed through raw, because marks <= 0. For [open, P,
// open, Q, close], match[0] = -1, so the outer Div takes P and a Div holding Q, whose pair is 2 to
// 4.
ast::Blocks build_divs(ast::Blocks& items, const std::vector<int8_t>& marks, const std::vector<ptrdiff_t>& match,
                       size_t lo, size_t hi, int depth) {
    ast::Blocks out;
    out.reserve(hi - lo);
    for (size_t i = lo; i < hi; ++i) {
        if (marks[i] <= 0 || depth >= kMaxPairingDepth) {
            out.push_back(std::move(items[i]));
            continue;
        }
        // An opener without a closer takes every remaining block of the list.
        size_t end = match[i] >= 0 ? static_cast<size_t>(match[i]) : hi;
        // The text is trimmed because the attribute reader only strips '<' and '>' at the very
        // ends.
        ast::Attr attr = parse_html_attributes(trim_white_space(items[i].as<ast::RawBlock>().text));
        out.push_back(ast::Div{std::move(attr), build_divs(items, marks, match, i + 1, end, depth + 1)});
        i = end;
    }
    return out;
}

}  // namespace

// Only this list's own inlines are examined; span tags nested inside other inlines are not paired
// here.
ast::Inlines pair_inline_html(ast::Inlines inlines, int depth) {
    if (depth >= kMaxPairingDepth) return inlines;
    std::vector<int8_t> marks(inlines.size(), 0);
    bool any_opener = false;
    for (size_t i = 0; i < inlines.size(); ++i) {
        if (is_span_opener(inlines[i])) marks[i] = 1, any_opener = true;
        else if (is_span_closer(inlines[i])) marks[i] = -1;
    }
    // With no opener, the list is returned unchanged and no pairs are matched or built.
    if (!any_opener) return inlines;
    return build_spans(inlines, marks, match_pairs(marks), 0, inlines.size(), depth);
}

// Uses the same tests pair_html_divs uses to mark blocks.
int html_div_mark(const ast::Block& b) { return is_div_opener(b) ? 1 : is_div_closer(b) ? -1 : 0; }

ast::Blocks pair_html_divs(ast::Blocks blocks, int depth) {
    // `depth` lets a caller already inside nested content count from its own level. At the limit,
    // the blocks are returned unchanged.
    if (depth >= kMaxPairingDepth) return blocks;
    std::vector<int8_t> marks(blocks.size(), 0);
    bool any_opener = false;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (is_div_opener(blocks[i])) marks[i] = 1, any_opener = true;
        else if (is_div_closer(blocks[i])) marks[i] = -1;
    }
    if (!any_opener) return blocks;
    return build_divs(blocks, marks, match_pairs(marks), 0, blocks.size(), depth);
}

}  // namespace quillery::markdown
