// Inline content: one left-to-right pass that makes text, code, HTML and
// link nodes and records emphasis-like delimiter runs and brackets on
// explicit stacks; emphasis is resolved afterwards over the delimiter list.
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <vector>

#include "markdown/parse/arena.hpp"
#include "markdown/parse/chars.hpp"
#include "markdown/parse/internal.hpp"
#include "markdown/parse/parser.hpp"
#include "unicode/unicode.hpp"

namespace quillery::markdown {

// Link labels longer than this never match a definition.
constexpr size_t kMaxLabelLength = 999;
// Longest entity name in the HTML table, plus slack.
constexpr size_t kMaxEntityName = 48;
// A scheme of a "<scheme:...>" autolink has 2 to 32 characters.
constexpr size_t kMaxSchemeLength = 32;
// Parentheses nested deeper than this end a bare link destination: scanning
// deeper ones again for every "](" would make "[a](b[a](b..." quadratic.
constexpr int64_t kMaxDestinationParens = 32;

// ---- characters ----

char32_t decode_at(std::string_view s, size_t i, size_t* len) {
    if (i >= s.size()) {
        if (len) *len = 0;
        return '\n';
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        if (len) *len = 1;
        return c;
    }
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > s.size()) {
        if (len) *len = 1;
        return 0xFFFD;
    }
    char32_t v = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            if (len) *len = 1;
            return 0xFFFD;
        }
        v = (v << 6) | (cc & 0x3F);
    }
    if (len) *len = n;
    return v;
}

char32_t decode_before(std::string_view s, size_t i) {
    if (i == 0) return '\n';
    size_t j = i - 1;
    int back = 0;
    while (j > 0 && back < 3 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) {
        --j;
        ++back;
    }
    size_t len;
    char32_t c = decode_at(s, j, &len);
    return j + len == i ? c : 0xFFFD;
}

namespace {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// An entity or numeric character reference at s[pos] == '&': its length, with
// the decoded text appended to `out`; 0 when there is none.
size_t scan_entity(std::string_view s, size_t pos, std::string& out) {
    size_t p = pos + 1;
    if (p < s.size() && s[p] == '#') {
        ++p;
        bool hex = p < s.size() && (s[p] == 'x' || s[p] == 'X');
        if (hex) ++p;
        size_t start = p;
        uint32_t v = 0;
        size_t max_digits = hex ? 6 : 7;
        while (p < s.size() && p - start < max_digits) {
            char c = s[p];
            int d;
            if (is_ascii_digit(c))
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                break;
            v = v * (hex ? 16 : 10) + uint32_t(d);
            ++p;
        }
        if (p == start || p >= s.size() || s[p] != ';') return 0;
        if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
        append_utf8(out, v);
        return p + 1 - pos;
    }
    size_t start = p;
    while (p < s.size() && is_ascii_alnum(s[p]) && p - start <= kMaxEntityName) ++p;
    if (p == start || p >= s.size() || s[p] != ';') return 0;
    std::string_view value = lookup_entity(s.substr(start, p - start));
    if (value.empty()) return 0;
    out.append(value);
    return p + 1 - pos;
}

bool is_ws_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

uint32_t noncharacters_read(std::string_view text, std::initializer_list<std::string_view> chars) {
    uint32_t found = 0;
    const auto note = [&](auto&& holds) {
        uint32_t bit = 1;
        for (std::string_view c : chars) {
            if (holds(c)) found |= bit;
            bit <<= 1;
        }
    };
    note([&](std::string_view c) { return text.find(c) != std::string_view::npos; });
    std::string decoded;
    for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
        decoded.clear();
        if (scan_entity(text, at, decoded)) note([&](std::string_view c) { return decoded == c; });
    }
    return found;
}

std::string_view unescape_text(Arena& arena, std::string_view s) {
    size_t first = s.find_first_of("\\&");
    if (first == std::string_view::npos) return s;
    std::string out(s.substr(0, first));
    bool changed = false;
    for (size_t i = first; i < s.size();) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && is_ascii_punct(static_cast<unsigned char>(s[i + 1]))) {
            out.push_back(s[i + 1]);
            i += 2;
            changed = true;
        } else if (c == '&') {
            size_t n = scan_entity(s, i, out);
            if (n) {
                i += n;
                changed = true;
            } else {
                out.push_back(c);
                ++i;
            }
        } else {
            out.push_back(c);
            ++i;
        }
    }
    if (!changed) return s;
    return arena.copy(out);
}

std::string normalize_label(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    bool space = false;
    for (size_t i = 0; i < label.size();) {
        unsigned char c = static_cast<unsigned char>(label[i]);
        if (is_ws_char(char(c))) {
            space = true;
            ++i;
            continue;
        }
        if (space && !out.empty()) out.push_back(' ');
        space = false;
        if (c < 0x80) {
            out.push_back(ascii_lower(char(c)));
            ++i;
            continue;
        }
        size_t len;
        char32_t cp = decode_at(label, i, &len);
        i += len;
        // Case folding: lower case, with the sharp s folded to "ss" and the
        // final sigma to sigma as full folding does.
        if (cp == 0xDF || cp == 0x1E9E) {
            out += "ss";
        } else if (cp == 0x3C2) {
            append_utf8(out, 0x3C3);
        } else {
            unicode::append_lower(out, cp);
        }
    }
    return out;
}

size_t scan_link_label(std::string_view s, size_t pos, std::string_view* label) {
    if (pos >= s.size() || s[pos] != '[') return kNpos;
    size_t p = pos + 1;
    while (p < s.size() && p - pos - 1 <= kMaxLabelLength) {
        char c = s[p];
        if (c == '\\' && p + 1 < s.size() && is_ascii_punct(static_cast<unsigned char>(s[p + 1]))) {
            p += 2;
            continue;
        }
        if (c == '[') return kNpos;
        if (c == ']') {
            if (p - pos - 1 > kMaxLabelLength) return kNpos;
            *label = s.substr(pos + 1, p - pos - 1);
            return p + 1;
        }
        ++p;
    }
    return kNpos;
}

size_t scan_link_destination(std::string_view s, size_t pos, std::string_view* raw) {
    if (pos < s.size() && s[pos] == '<') {
        size_t p = pos + 1;
        while (p < s.size()) {
            char c = s[p];
            if (c == '\\' && p + 1 < s.size() && is_ascii_punct(static_cast<unsigned char>(s[p + 1]))) {
                p += 2;
                continue;
            }
            if (c == '\n' || c == '\r' || c == '<') return kNpos;
            if (c == '>') {
                *raw = s.substr(pos + 1, p - pos - 1);
                return p + 1;
            }
            ++p;
        }
        return kNpos;
    }
    size_t p = pos;
    int64_t depth = 0;
    while (p < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[p]);
        if (c == '\\' && p + 1 < s.size() && is_ascii_punct(static_cast<unsigned char>(s[p + 1]))) {
            p += 2;
            continue;
        }
        if (c <= 0x20 || c == 0x7F) break;
        if (c == '(' && ++depth > kMaxDestinationParens) return kNpos;
        if (c == ')') {
            if (depth == 0) break;
            --depth;
        }
        ++p;
    }
    if (p == pos || depth != 0) return kNpos;
    *raw = s.substr(pos, p - pos);
    return p;
}

size_t scan_link_title(std::string_view s, size_t pos, std::string_view* raw) {
    if (pos >= s.size()) return kNpos;
    char open = s[pos];
    char close = open == '(' ? ')' : open;
    if (open != '"' && open != '\'' && open != '(') return kNpos;
    size_t p = pos + 1;
    while (p < s.size()) {
        char c = s[p];
        if (c == '\\' && p + 1 < s.size() && is_ascii_punct(static_cast<unsigned char>(s[p + 1]))) {
            p += 2;
            continue;
        }
        if (c == close) {
            *raw = s.substr(pos + 1, p - pos - 1);
            return p + 1;
        }
        if (open == '(' && c == '(') return kNpos;
        ++p;
    }
    return kNpos;
}

namespace {

bool is_attr_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_bare_value_char(char c) {
    return is_ascii_alnum(c) || c == '%' || c == '-' || c == '.' || c == ':' || c == '_';
}
bool is_key_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == ':' || c == '_'; }

// A value after "#", "." or "=": its end, with the value (escapes resolved)
// in `out`; npos when there is none.
size_t scan_attr_value(std::string_view s, size_t p, std::string& out) {
    out.clear();
    if (p < s.size() && s[p] == '"') {
        ++p;
        while (p < s.size()) {
            if (s[p] == '\\' && p + 1 < s.size()) {
                out.push_back(s[p + 1]);
                p += 2;
                continue;
            }
            if (s[p] == '"') return p + 1;
            out.push_back(s[p]);
            ++p;
        }
        return kNpos;
    }
    size_t start = p;
    while (p < s.size() && is_bare_value_char(s[p])) ++p;
    if (p == start) return kNpos;
    out.assign(s.substr(start, p - start));
    return p;
}

}  // namespace

size_t scan_attributes(ParseContext& ctx, std::string_view s, size_t pos, const ParserAttributes** out) {
    if (pos >= s.size() || s[pos] != '{') return kNpos;
    size_t p = pos + 1;
    bool has_id = false;
    std::string id, value;
    std::vector<std::string> classes;
    std::vector<std::pair<std::string, std::string>> pairs;
    while (true) {
        while (p < s.size() && is_attr_ws(s[p])) ++p;
        if (p >= s.size()) return kNpos;
        char c = s[p];
        if (c == '}') {
            ++p;
            break;
        }
        size_t e;
        if (c == '#' || c == '.') {
            e = scan_attr_value(s, p + 1, value);
            if (e == kNpos) return kNpos;
            if (out) {
                if (c == '#') {
                    has_id = true;
                    id = value;
                } else {
                    classes.push_back(value);
                }
            }
        } else if (is_ascii_alpha(c)) {
            size_t k = p;
            while (k < s.size() && is_key_char(s[k])) ++k;
            if (k >= s.size() || s[k] != '=') return kNpos;
            std::string_view key = s.substr(p, k - p);
            e = scan_attr_value(s, k + 1, value);
            if (e == kNpos) return kNpos;
            if (out) pairs.emplace_back(std::string(key), value);
        } else {
            return kNpos;
        }
        p = e;
        if (p >= s.size() || !(is_attr_ws(s[p]) || s[p] == '}')) return kNpos;
    }
    if (out) {
        ParserAttributes* a = ctx.arena.make<ParserAttributes>();
        a->has_id = has_id;
        a->id = ctx.arena.copy(id);
        std::string_view* cl = ctx.arena.make_array<std::string_view>(classes.size());
        for (size_t i = 0; i < classes.size(); ++i) cl[i] = ctx.arena.copy(classes[i]);
        a->classes = std::span<const std::string_view>(cl, classes.size());
        auto* pr = ctx.arena.make_array<std::pair<std::string_view, std::string_view>>(pairs.size());
        for (size_t i = 0; i < pairs.size(); ++i)
            pr[i] = {ctx.arena.copy(pairs[i].first), ctx.arena.copy(pairs[i].second)};
        a->pairs = std::span<const std::pair<std::string_view, std::string_view>>(pr, pairs.size());
        *out = a;
    }
    return p;
}

// ---- raw HTML ----

namespace {

size_t skip_html_ws(std::string_view s, size_t p, bool* any) {
    size_t start = p;
    while (p < s.size() && is_ws_char(s[p])) ++p;
    if (any) *any = p > start;
    return p;
}

size_t scan_tag_name(std::string_view s, size_t p) {
    if (p >= s.size() || !is_ascii_alpha(s[p])) return kNpos;
    ++p;
    while (p < s.size() && (is_ascii_alnum(s[p]) || s[p] == '-')) ++p;
    return p;
}

}  // namespace

size_t scan_html_open_tag(std::string_view s, size_t pos) {
    if (pos >= s.size() || s[pos] != '<') return kNpos;
    size_t p = scan_tag_name(s, pos + 1);
    if (p == kNpos) return kNpos;
    while (true) {
        bool ws;
        size_t q = skip_html_ws(s, p, &ws);
        if (q >= s.size()) return kNpos;
        if (s[q] == '>') return q + 1;
        if (s[q] == '/') return (q + 1 < s.size() && s[q + 1] == '>') ? q + 2 : kNpos;
        if (!ws) return kNpos;
        // attribute name
        char c = s[q];
        if (!(is_ascii_alpha(c) || c == '_' || c == ':')) return kNpos;
        ++q;
        while (q < s.size() && (is_ascii_alnum(s[q]) || s[q] == '_' || s[q] == '.' || s[q] == ':' || s[q] == '-'))
            ++q;
        p = q;
        size_t r = skip_html_ws(s, q, nullptr);
        if (r < s.size() && s[r] == '=') {
            r = skip_html_ws(s, r + 1, nullptr);
            if (r >= s.size()) return kNpos;
            char qc = s[r];
            if (qc == '"' || qc == '\'') {
                size_t e = s.find(qc, r + 1);
                if (e == std::string_view::npos) return kNpos;
                p = e + 1;
            } else {
                size_t e = r;
                while (e < s.size() && !is_ws_char(s[e]) && s[e] != '"' && s[e] != '\'' && s[e] != '=' &&
                       s[e] != '<' && s[e] != '>' && s[e] != '`')
                    ++e;
                if (e == r) return kNpos;
                p = e;
            }
        }
    }
}

size_t scan_html_close_tag(std::string_view s, size_t pos) {
    if (pos + 1 >= s.size() || s[pos] != '<' || s[pos + 1] != '/') return kNpos;
    size_t p = scan_tag_name(s, pos + 2);
    if (p == kNpos) return kNpos;
    p = skip_html_ws(s, p, nullptr);
    return (p < s.size() && s[p] == '>') ? p + 1 : kNpos;
}

// ---- the inline parser ----

namespace {

// Puts every node of the subtree at `root` (unlinked from its parent or
// not) into `spare`, children first, so they can be made again.
void give_back_subtree(Node* root, FreeNodes& spare) {
    for (Node* x = root; x;) {
        if (x->first_child) {
            Node* c = x->first_child;
            x->first_child = nullptr;
            x = c;
            continue;
        }
        Node* up = x == root ? nullptr : (x->next ? x->next : x->parent);
        spare.push(x);
        x = up;
    }
}

// kMarkedQuote: a quote where smart punctuation is marked.
enum InlineFlag : uint8_t { kDelimiterText = 2, kBareAutolink = 8, kMarkedQuote = 16 };

// What searches have already failed from where, so that repeated openers
// without closers (HTML comments, math) cost linear time in total.
struct FailedSearches {
    size_t comment = kNpos;
    size_t processing = kNpos;
    size_t declaration = kNpos;
    size_t cdata = kNpos;
    size_t math_inline = kNpos;
    size_t math_display = kNpos;
};

bool failed_after(size_t failed_from, size_t pos) { return failed_from != kNpos && pos >= failed_from; }

// Delimiter runs longer than this are text: the record counts in 32 bits.
constexpr size_t kMaxDelimiterRun = UINT32_MAX;
// A paragraph's delimiter runs past this many are text: records link each
// other by 32-bit index.
constexpr size_t kMaxDelimiters = INT32_MAX;

// An emphasis-like delimiter run on the delimiter list, kept as a place in
// the content: text and delimiters share text nodes, and a node is cut only
// when a run in it is matched. A run that can close ends its node (the node
// is flagged and never extended), so text after it starts a new node; a run
// that can only open lies anywhere in its node (`inside`), and everything
// after it in the node is cut off into the emphasis when it matches. A
// quote is a node of its own. A flood of runs inside a bracket that may
// still close keeps every record, so they are packed small.
struct Delim {
    Node* node;
    size_t offset : 48;  // content offset of the run's first character
    size_t c : 8;
    size_t can_open : 1;
    size_t can_close : 1;
    size_t inside : 1;
    int32_t prev;
    int32_t next;
    uint32_t count;
    uint32_t orig;

    static Delim make(Node* node, size_t offset, char c, bool can_open, bool can_close, bool inside, int32_t prev) {
        Delim d;
        d.node = node;
        d.offset = offset;
        d.c = static_cast<unsigned char>(c);
        d.can_open = can_open;
        d.can_close = can_close;
        d.inside = inside;
        d.prev = prev;
        d.next = -1;
        d.count = d.orig = 1;
        return d;
    }
};
static_assert(sizeof(Delim) == 32);
// Offsets are kept in 48 bits: no text that long fits in memory.
static_assert(sizeof(size_t) == 8);

// A list of records that grows a block at a time instead of doubling: a
// paragraph that keeps hundreds of thousands of them holds what they take
// (and one block more), where a doubled array would hold up to twice that
// and, while it grows, three times. The first block stays for the next
// paragraph; the others are mapped apart and go back to the system as
// soon as the list is cleared, so that a flood's records do not stay
// resident beside what the rest of the conversion builds.
template <class T>
class BlockList {
public:
    BlockList() = default;
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    ~BlockList() {
        release_extra_blocks();
        if (!blocks_.empty()) std::free(blocks_[0]);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return blocks_[i >> kShift][i & kMask]; }
    T& front() { return blocks_[0][0]; }
    T& back() { return (*this)[size_ - 1]; }
    void push_back(const T& v) {
        if ((size_ >> kShift) == blocks_.size()) add_block();
        (*this)[size_] = v;
        ++size_;
    }
    void pop_back() { --size_; }
    void clear() {
        size_ = 0;
        release_extra_blocks();
    }
    // Keeps the first `n` records; blocks past them go back.
    void truncate(size_t n) {
        size_ = n;
        const size_t keep = std::max<size_t>(1, (n + kMask) >> kShift);
        if (blocks_.size() <= keep) return;
        for (size_t i = keep; i < blocks_.size(); ++i) munmap(blocks_[i], kBlockBytes);
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(keep), blocks_.end());
    }

private:
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static constexpr size_t kShift = 11;
    static constexpr size_t kBlock = size_t{1} << kShift;
    static constexpr size_t kMask = kBlock - 1;
    static constexpr size_t kBlockBytes = kBlock * sizeof(T);

    void add_block() {
        if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.empty() ? 8 : 2 * blocks_.size());
        void* p;
        if (blocks_.empty()) {
            p = std::malloc(kBlockBytes);
            if (!p) throw std::bad_alloc();
        } else {
            p = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
        }
        blocks_.push_back(static_cast<T*>(p));
    }

    void release_extra_blocks() {
        if (blocks_.size() <= 1) return;
        for (size_t i = 1; i < blocks_.size(); ++i) munmap(blocks_[i], kBlockBytes);
        // Erasing the tail only shrinks (resize would also carry the code
        // that grows the list, which the compiler then warns about).
        blocks_.erase(blocks_.begin() + 1, blocks_.end());
    }

    std::vector<T*> blocks_;
    size_t size_ = 0;
};

// An opening "[", "![" or "^[" on the bracket stack.
// A run of openers of one kind with nothing between them is one record, so
// a flood of them costs no memory per bracket; the fields describe the run's
// last opener (each one before it has a bracket after it).
struct Bracket {
    Node* node;
    size_t pos : 48;    // content offset after the opening "[", "![" or "^["
    size_t image : 1;
    size_t inline_note : 1;
    size_t bracket_after : 1;
    int32_t prev_delim;
    uint32_t run;       // openers in the run
    size_t bare_links;  // bare autolinks made before the bracket opened

    static Bracket make(Node* node, size_t pos, bool image, bool inline_note, size_t bare_links, int32_t prev_delim) {
        Bracket b;
        b.node = node;
        b.pos = pos;
        b.image = image;
        b.inline_note = inline_note;
        b.bracket_after = false;
        b.prev_delim = prev_delim;
        b.run = 1;
        b.bare_links = bare_links;
        return b;
    }
};
static_assert(sizeof(Bracket) == 32);

// With a sink, a paragraph hands its finished leading inlines over once
// this many nodes were made since the last time: rare enough to cost
// ordinary paragraphs nothing, often enough to keep a flood's nodes few.
constexpr size_t kNodesPerHandOver = 512;

// Matching leaves at least this many records before they are compacted.
constexpr size_t kCompactDelimsFloor = 8192;

// A hand-over converts this many of the paragraph's top-level nodes at a
// time before it gives their nodes back.
constexpr size_t kHandOverSlice = 4096;

// A job that ends with this many nodes let go of looks for arena blocks
// they fill (a block holds about 8700 nodes).
constexpr size_t kSpareNodesToRelease = 16384;

// Backtick runs of these lengths are found by scanning ahead; longer ones
// (rare: each takes this many bytes) are listed by length.
constexpr size_t kListedTickRuns = 16;

// Working lists of the inline parser, kept across the jobs of one parse so
// that each paragraph reuses their memory.
struct InlineScratch {
    BlockList<Delim> delims;
    BlockList<Bracket> brackets;
    std::array<size_t, kListedTickRuns + 1> last_tick_run;  // by length: the last run scanned, or kNpos
    std::unordered_map<size_t, std::vector<size_t>> long_tick_runs;
    std::unordered_map<size_t, size_t> long_tick_cursor;
    std::vector<Node*> extra_roots;
    std::vector<size_t> ws_positions;
    FreeNodes spare_nodes;  // unlinked by emphasis matching, free for reuse

    void clear() {
        delims.clear();
        brackets.clear();
        last_tick_run.fill(kNpos);
        if (!long_tick_runs.empty()) long_tick_runs.clear();
        if (!long_tick_cursor.empty()) long_tick_cursor.clear();
        extra_roots.clear();
        ws_positions.clear();
        // Nodes are reused only within the job that made them, so the
        // job's count of made nodes stays a bound on its depth.
        spare_nodes.clear();
    }
};

class InlineParser {
public:
    InlineParser(ParseContext& ctx, const InlineJob& job, InlineScratch& scratch)
        : ctx_(ctx), opt_(ctx.options), parent_(job.node), s_(job.content), lines_(job.lines),
          line_count_(job.line_count), scratch_(scratch), delims_(scratch.delims), brackets_(scratch.brackets),
          extra_roots_(scratch.extra_roots) {
        scratch.clear();
        build_specials();
    }

    void run() {
        while (pos_ < s_.size() && !notes_too_deep_) {
            if (made_since_hand_over_ >= nodes_per_hand_over_ && opt_.inline_sink) hand_over();
            char c = s_[pos_];
            if (!special_[static_cast<unsigned char>(c)]) {
                text_run();
                continue;
            }
            switch (c) {
            case '\n':
                line_end();
                break;
            case '\\':
                backslash();
                break;
            case '`':
                code_span();
                break;
            case '*':
            case '_':
                delimiter_run(c);
                break;
            case '~':
                tilde();
                break;
            case '^':
                caret();
                break;
            case '\'':
            case '"':
                quote(c);
                break;
            case '[':
                open_bracket(false, false, 1);
                break;
            case '!':
                if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '[')
                    open_bracket(true, false, 2);
                else
                    text_run(1);
                break;
            case ']':
                close_bracket();
                break;
            case '<':
                angle();
                break;
            case '&':
                entity();
                break;
            case '$':
                dollar();
                break;
            case '-':
                dashes();
                break;
            case '.':
                ellipsis();
                break;
            case 'w':
            case 'h':
            case 'f':
                // Not an address: the letter is text, and so is the rest of
                // its run.
                if (!extended_url()) text_run(1);
                break;
            case '@':
                if (!extended_email()) text_run(1);
                break;
            default:
                text_run(1);
                break;
            }
        }
        process_pending();
        while (last_delim_ >= 0) remove_delim(last_delim_);
        merge_text(parent_);
        settle_tail();
        for (Node* n : extra_roots_) merge_text(n);
    }

    void build_specials() {
        special_.fill(false);
        for (char c : std::string_view("\n\\`*_[]!<&")) special_[static_cast<unsigned char>(c)] = true;
        if (opt_.strikethrough || opt_.subscript) special_['~'] = true;
        if (opt_.superscript || opt_.inline_footnotes) special_['^'] = true;
        if (opt_.smart) {
            for (char c : std::string_view("'\"-.")) special_[static_cast<unsigned char>(c)] = true;
        }
        if (opt_.math_dollars) special_['$'] = true;
        if (opt_.autolinks) {
            special_['w'] = special_['h'] = special_['f'] = special_['@'] = true;
        }
    }

    // ---- positions ----
    void locate(size_t off, uint32_t* line, uint32_t* column) const {
        if (line_count_ == 0) {
            *line = parent_->start_line;
            *column = parent_->start_column;
            return;
        }
        // Nodes come mostly in content order: try the line found last first.
        uint32_t h = locate_hint_;
        if (lines_[h].offset <= off && (h + 1 == line_count_ || lines_[h + 1].offset > off)) {
            *line = lines_[h].line;
            *column = sat32(uint64_t(lines_[h].column) + (off - lines_[h].offset));
            return;
        }
        uint32_t lo = 0, hi = line_count_;
        while (hi - lo > 1) {
            uint32_t mid = (lo + hi) / 2;
            if (lines_[mid].offset <= off)
                lo = mid;
            else
                hi = mid;
        }
        locate_hint_ = lo;
        *line = lines_[lo].line;
        *column = sat32(uint64_t(lines_[lo].column) + (off - std::min<size_t>(off, lines_[lo].offset)));
    }

    void set_pos(Node* n, size_t start, size_t end) {
        locate(start, &n->start_line, &n->start_column);
        locate(end > start ? end - 1 : start, &n->end_line, &n->end_column);
    }

    // Deepest level below the job's node among the inlines handed over
    // (they are no longer in the tree for a depth walk to find).
    uint32_t handed_over_depth() const { return handed_over_depth_; }
    // Inline notes nested past the options' limit stopped the parse.
    bool notes_too_deep() const { return notes_too_deep_; }
    // Deepest level below the root of the inline notes the note sink took
    // (they left the tree).
    uint32_t notes_taken_depth() const { return notes_taken_depth_; }

private:
    // A new node, reusing one that emphasis matching or a hand-over let go.
    Node* make(NodeKind kind) {
        ++made_since_hand_over_;
        if (scratch_.spare_nodes.empty()) return ctx_.make(kind);
        Node* n = scratch_.spare_nodes.pop();
        *n = Node{};
        n->kind = kind;
        return n;
    }

    void release(Node* n) {
        unlink(n);
        scratch_.spare_nodes.push(n);
    }

    Node* add(NodeKind kind, size_t start, size_t end) {
        Node* n = make(kind);
        set_pos(n, start, end);
        append_child(parent_, n);
        return n;
    }

    // Text, extending the previous text node when the two are adjacent in
    // the content (most text is one slice).
    Node* add_text(std::string_view lit, size_t start, size_t end) {
        Node* last = parent_->last_child;
        if (last && last->kind == NodeKind::Text && !(last->parser_flags & kDelimiterText) &&
            last->literal.data() + last->literal.size() == lit.data() && lit.data() >= s_.data() &&
            lit.data() <= s_.data() + s_.size()) {
            last->literal = std::string_view(last->literal.data(), last->literal.size() + lit.size());
            locate(end > start ? end - 1 : start, &last->end_line, &last->end_column);
            return last;
        }
        Node* n = add(NodeKind::Text, start, end);
        n->literal = lit;
        return n;
    }

    void literal_text(size_t n) {
        add_text(s_.substr(pos_, n), pos_, pos_ + n);
        pos_ += n;
    }

    bool is_special(size_t p) const { return special_[static_cast<unsigned char>(s_[p])]; }

    // Text up to the next byte that may start something, from `skip` bytes
    // on (bytes known to be text). A "w", "h" or "f" inside a word starts no
    // address, so the run goes on over it.
    void text_run(size_t skip = 0) {
        const size_t start = pos_, n = s_.size();
        size_t p = pos_ + skip;
        while (true) {
            // One test for four bytes, without a branch for each.
            while (p + 4 <= n && !(int{is_special(p)} | int{is_special(p + 1)} | int{is_special(p + 2)} |
                                   int{is_special(p + 3)}))
                p += 4;
            while (p < n && !is_special(p)) ++p;
            if (p < n && p > start && opt_.autolinks && (s_[p] == 'w' || s_[p] == 'h' || s_[p] == 'f') &&
                (!autolink_boundary(s_[p - 1]) || !address_prefix(p))) {
                ++p;
                continue;
            }
            break;
        }
        pos_ = p;
        add_text(s_.substr(start, pos_ - start), start, pos_);
    }

    // ---- line ends ----
    void line_end() {
        size_t nl = pos_;
        ++pos_;
        size_t spaces = 0;
        Node* last = parent_->last_child;
        if (last && last->kind == NodeKind::Text && !(last->parser_flags & kDelimiterText)) {
            std::string_view& l = last->literal;
            while (!l.empty() && l.back() == ' ') {
                l.remove_suffix(1);
                ++spaces;
            }
        }
        add(spaces >= 2 ? NodeKind::LineBreak : NodeKind::SoftBreak, nl, nl + 1);
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }

    void backslash() {
        char next = pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0';
        if (next == '\n') {
            add(NodeKind::LineBreak, pos_, pos_ + 2);
            pos_ += 2;
            while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
        } else if ((next == '[' || next == ']') && opt_.mark_escaped_brackets) {
            add_text(next == '[' ? "\xEF\xB7\x90" : "\xEF\xB7\x91", pos_, pos_ + 2);
            pos_ += 2;
        } else if (is_ascii_punct(static_cast<unsigned char>(next))) {
            add_text(s_.substr(pos_ + 1, 1), pos_, pos_ + 2);
            pos_ += 2;
            if (next == ']') after_text_close_bracket();
        } else if (next == ' ' && opt_.escaped_spaces) {
            add_text("\u00A0", pos_, pos_ + 2);
            pos_ += 2;
        } else {
            literal_text(1);
        }
    }

    void entity() {
        std::string out;
        size_t n = scan_entity(s_, pos_, out);
        if (!n) {
            literal_text(1);
            return;
        }
        add_text(ctx_.arena.copy(out), pos_, pos_ + n);
        pos_ += n;
        if (out == "]") after_text_close_bracket();
    }

    // A "]" of text ends just before pos_: when a "{" of text follows, a
    // bracketed span's attributes may stand from there to the next "}" (a
    // line end ends them too), and the smart punctuation made there is
    // marked. The stops are found moving forward only, each text looked
    // through once.
    void after_text_close_bracket() {
        if (!opt_.mark_attribute_smart || !brace_follows(pos_)) return;
        if (brace_stop_ < pos_) {
            brace_stop_ = s_.find_first_of("}\n", pos_);
            if (brace_stop_ == kNpos) brace_stop_ = s_.size();
        }
        marked_from_ = pos_;
        marked_to_ = brace_stop_;
    }

    // Whether what stands at p reads as the text "{".
    bool brace_follows(size_t p) const {
        if (p >= s_.size()) return false;
        if (s_[p] == '{') return true;
        if (s_[p] == '\\') return p + 1 < s_.size() && s_[p + 1] == '{';
        std::string out;
        return s_[p] == '&' && scan_entity(s_, p, out) && out == "{";
    }

    bool smart_marked_at(size_t p) const { return p >= marked_from_ && p < marked_to_; }

    // ---- code spans ----
    size_t run_length(size_t p, char c) const {
        size_t e = p;
        while (e < s_.size() && s_[e] == c) ++e;
        return e - p;
    }

    // Start of the first backtick run of exactly `len` that starts at or
    // after `from` (which never lies inside a run, and never decreases from
    // one call to the next). The content is scanned ahead once, keeping the
    // last run of each short length seen and listing the long ones; a short
    // run known to lie in the scanned part is looked for again from `from`,
    // and the span it closes then takes in what was read. No list grows
    // with the short runs, so a flood of them costs no memory.
    size_t find_backtick_run(size_t from, size_t len) {
        if (len <= kListedTickRuns) {
            const size_t last = scratch_.last_tick_run[len];
            if (from < ticks_scanned_ && last != kNpos && last >= from) {
                for (size_t p = s_.find('`', from);; p = s_.find('`', p)) {
                    const size_t n = run_length(p, '`');
                    if (n == len) return p;
                    p += n;
                }
            }
        } else if (auto it = scratch_.long_tick_runs.find(len); it != scratch_.long_tick_runs.end()) {
            size_t& cur = scratch_.long_tick_cursor[len];
            const std::vector<size_t>& v = it->second;
            while (cur < v.size() && v[cur] < from) ++cur;
            if (cur < v.size()) return v[cur];
        }
        for (size_t p = std::max(from, ticks_scanned_); (p = s_.find('`', p)) != kNpos;) {
            const size_t n = run_length(p, '`');
            if (n <= kListedTickRuns)
                scratch_.last_tick_run[n] = p;
            else
                scratch_.long_tick_runs[n].push_back(p);
            p += n;
            ticks_scanned_ = p;
            if (n == len) return p - n;
        }
        ticks_scanned_ = s_.size();
        return kNpos;
    }

    // The text of a code span from what stands between its backtick runs.
    std::string_view code_literal(std::string_view raw) {
        std::string_view lit = raw;
        if (raw.find('\n') != std::string_view::npos) {
            std::string t(raw);
            std::replace(t.begin(), t.end(), '\n', ' ');
            lit = ctx_.arena.copy(t);
        }
        if (lit.size() >= 2 && lit.front() == ' ' && lit.back() == ' ' &&
            lit.find_first_not_of(' ') != std::string_view::npos)
            lit = lit.substr(1, lit.size() - 2);
        return lit;
    }

    void code_span() {
        size_t start = pos_;
        size_t n = run_length(pos_, '`');
        size_t close = find_backtick_run(pos_ + n, n);
        if (close == kNpos) {
            literal_text(n);
            return;
        }
        std::string_view lit = code_literal(s_.substr(pos_ + n, close - pos_ - n));
        pos_ = close + n;
        Node* node = add(NodeKind::Code, start, pos_);
        node->literal = lit;
        if (opt_.inline_code_attributes) trailing_attributes(node);
    }

    void trailing_attributes(Node* node) {
        if (pos_ < s_.size() && s_[pos_] == '{') {
            size_t e = scan_attributes(ctx_, s_, pos_, &node->attributes);
            if (e != kNpos) {
                pos_ = e;
                locate(e - 1, &node->end_line, &node->end_column);
            }
        }
    }

    // ---- delimiters ----

    void flanking(size_t start, size_t n, bool* left, bool* right, bool* punct_before, bool* punct_after) {
        char32_t before = decode_before(s_, start);
        char32_t after = decode_at(s_, start + n, nullptr);
        bool ws_before = is_md_whitespace(before), ws_after = is_md_whitespace(after);
        *punct_before = is_md_punctuation(before);
        *punct_after = is_md_punctuation(after);
        *left = !ws_after && (!*punct_after || ws_before || *punct_before);
        *right = !ws_before && (!*punct_before || ws_after || *punct_after);
    }

    // A flagged node is never extended, so its run stays the end of it.
    // Outside brackets the new run is matched at once: what it closes
    // becomes a node now, and a flood of pairs keeps no list behind it.
    void push_delim(Node* node, char c, size_t count, bool can_open, bool can_close, size_t offset) {
        bool inside = can_open && !can_close && c != '\'' && c != '"';
        if (!inside) node->parser_flags |= kDelimiterText;
        run_end_ = offset + count;
        Delim d = Delim::make(node, offset, c, can_open, can_close, inside, last_delim_);
        d.count = d.orig = uint32_t(count);
        delims_.push_back(d);
        ++listed_delims_;
        int32_t idx = int32_t(delims_.size() - 1);
        if (last_delim_ >= 0)
            delims_[size_t(last_delim_)].next = idx;
        else
            first_delim_ = idx;
        last_delim_ = idx;
        // A run that cannot close has nothing to match yet.
        if (can_close && !bracket_may_close()) process_pending();
    }

    void remove_delim(int64_t i) {
        Delim& d = delims_[size_t(i)];
        if (d.c == '\'' || d.c == '"') unmatched_quote(d);
        if (d.prev >= 0)
            delims_[size_t(d.prev)].next = d.next;
        else
            first_delim_ = d.next;
        if (d.next >= 0)
            delims_[size_t(d.next)].prev = d.prev;
        else
            last_delim_ = d.prev;
        if (!d.inside) d.node->parser_flags &= uint8_t(~kDelimiterText);
        if (listed_delims_ > 0) --listed_delims_;
    }

    // Whether a run of `n` delimiters can have a record (else it is text).
    bool recordable(size_t n) const { return n <= kMaxDelimiterRun && delims_.size() < kMaxDelimiters; }

    // The text node a run of `n` delimiters at pos_ ends.
    Node* delimiter_node(size_t n) { return add_text(s_.substr(pos_, n), pos_, pos_ + n); }

    // A node of its own for a quote, whose text is replaced when it is resolved.
    Node* quote_node() {
        Node* node = add(NodeKind::Text, pos_, pos_ + 1);
        node->literal = s_.substr(pos_, 1);
        return node;
    }

    void delimiter_run(char c) {
        size_t n = run_length(pos_, c);
        bool left, right, pb, pa;
        flanking(pos_, n, &left, &right, &pb, &pa);
        bool can_open = left, can_close = right;
        if (c == '_') {
            can_open = left && (!right || pb);
            can_close = right && (!left || pa);
        }
        if ((!can_open && !can_close) || !recordable(n)) {
            literal_text(n);
            return;
        }
        push_delim(delimiter_node(n), c, n, can_open, can_close, pos_);
        pos_ += n;
    }

    void tilde() {
        size_t n = run_length(pos_, '~');
        bool usable = (n == 1 && (opt_.subscript || opt_.strikethrough)) || (n == 2 && opt_.strikethrough);
        if (!usable || !recordable(n)) {
            literal_text(n);
            return;
        }
        bool left, right, pb, pa;
        flanking(pos_, n, &left, &right, &pb, &pa);
        if (!left && !right) {
            literal_text(n);
            return;
        }
        push_delim(delimiter_node(n), '~', n, left, right, pos_);
        pos_ += n;
    }

    void caret() {
        if (opt_.inline_footnotes && pos_ + 1 < s_.size() && s_[pos_ + 1] == '[') {
            open_bracket(false, true, 2);
            return;
        }
        if (!opt_.superscript) {
            literal_text(1);
            return;
        }
        size_t n = run_length(pos_, '^');
        bool left, right, pb, pa;
        flanking(pos_, n, &left, &right, &pb, &pa);
        if ((!left && !right) || !recordable(n)) {
            literal_text(n);
            return;
        }
        push_delim(delimiter_node(n), '^', n, left, right, pos_);
        pos_ += n;
    }

    void quote(char c) {
        bool left, right, pb, pa;
        flanking(pos_, 1, &left, &right, &pb, &pa);
        Node* node = quote_node();
        if (smart_marked_at(pos_)) node->parser_flags |= kMarkedQuote;
        bool can_open = left && !right;
        bool can_close = right;
        if (c == '\'' && can_close) can_open = false;
        if ((can_open || can_close) && recordable(1)) {
            push_delim(node, c, 1, can_open, can_close, pos_);
        } else {
            Delim d = Delim::make(node, pos_, c, false, right, false, -1);
            unmatched_quote(d);
        }
        pos_ += 1;
    }

    static void unmatched_quote(Delim& d) {
        if (d.c == '\'')
            set_quote(d.node, kRightSingle);
        else if (d.c == '"')
            set_quote(d.node, d.can_open ? kLeftDouble : kRightDouble);
    }

    // The curly quotes, each after kSmartMark: a quote's text is the whole
    // or its last three bytes.
    static constexpr std::string_view kMarkedQuotes =
        "\xEF\xB7\x92\u2018\xEF\xB7\x92\u2019\xEF\xB7\x92\u201C\xEF\xB7\x92\u201D";
    enum QuoteChar : size_t { kLeftSingle = 0, kRightSingle = 1, kLeftDouble = 2, kRightDouble = 3 };
    static void set_quote(Node* node, QuoteChar q) {
        const std::string_view marked = kMarkedQuotes.substr(q * 6, 6);
        node->literal = node->parser_flags & kMarkedQuote ? marked : marked.substr(3);
    }

    void dashes() {
        size_t n = run_length(pos_, '-');
        if (n < 2) {
            literal_text(1);
            return;
        }
        size_t em, en;
        if (n % 3 == 0) {
            em = n / 3;
            en = 0;
        } else if (n % 2 == 0) {
            em = 0;
            en = n / 2;
        } else if (n % 3 == 2) {
            em = (n - 2) / 3;
            en = 1;
        } else {
            em = (n - 4) / 3;
            en = 2;
        }
        std::string out;
        const bool mark = smart_marked_at(pos_);
        for (size_t i = 0; i < em + en; ++i) {
            if (mark) out += kSmartMark;
            out += i < em ? "\u2014" : "\u2013";
        }
        add_text(ctx_.arena.copy(out), pos_, pos_ + n);
        pos_ += n;
    }

    void ellipsis() {
        if (s_.substr(pos_, 3) == "...") {
            static constexpr std::string_view kMarkedEllipsis = "\xEF\xB7\x92\u2026";
            add_text(smart_marked_at(pos_) ? kMarkedEllipsis : kMarkedEllipsis.substr(3), pos_, pos_ + 3);
            pos_ += 3;
        } else {
            literal_text(1);
        }
    }

    // Index of the emphasis bottom slot for a closer.
    static int bottom_slot(const Delim& d) {
        switch (d.c) {
        case '*':
            return (d.can_open ? 3 : 0) + int(d.orig % 3);
        case '_':
            return 6 + (d.can_open ? 3 : 0) + int(d.orig % 3);
        case '~':
            return 12 + int(d.orig - 1);
        case '^':
            return 14;
        case '\'':
            return 15;
        default:
            return 16;
        }
    }
    static constexpr int kSlots = 17;

    bool compatible(const Delim& op, const Delim& cl) {
        if (op.c != cl.c) return false;
        if (cl.c == '*' || cl.c == '_') {
            if ((op.can_close || cl.can_open) && (op.orig + cl.orig) % 3 == 0 &&
                !(op.orig % 3 == 0 && cl.orig % 3 == 0))
                return false;
        }
        if (cl.c == '~' && op.count != cl.count) return false;
        // Superscripts and subscripts hold no unescaped white space:
        // "2^31 and 2^32" is text.
        if (cl.c == '^' || (cl.c == '~' && cl.count == 1 && opt_.subscript))
            return !whitespace_between(op.offset, cl.offset);
        return true;
    }

    // Unescaped white space in the content from `from` up to `to`; the
    // positions are gathered once per content, on first need.
    bool whitespace_between(size_t from, size_t to) {
        if (!ws_indexed_) {
            ws_indexed_ = true;
            for (size_t i = 0; i < s_.size(); ++i) {
                if (s_[i] == '\\') {
                    ++i;
                } else if (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\n') {
                    scratch_.ws_positions.push_back(i);
                }
            }
        }
        auto it = std::lower_bound(scratch_.ws_positions.begin(), scratch_.ws_positions.end(), from);
        return it != scratch_.ws_positions.end() && *it < to;
    }

    // Resolves the delimiters above `bottom` (those inside a bracket that
    // closes) and removes them from the list.
    void process_emphasis(int64_t bottom) {
        std::array<int64_t, kSlots> openers_bottom;
        openers_bottom.fill(bottom);
        int64_t closer = last_delim_;
        if (closer <= bottom) return;
        while (closer >= 0 && delims_[size_t(closer)].prev > bottom) closer = delims_[size_t(closer)].prev;
        match_closers(closer, bottom, openers_bottom);
        while (last_delim_ > bottom) remove_delim(last_delim_);
    }

    // Matches the closers pushed since the last call against every opener
    // on the list. Closers are taken in order either way, and a bracket
    // that may still close holds them back, so resolving them early gives
    // what resolving all at the end would. Openers stay on the list.
    void process_pending() {
        int64_t first = last_delim_;
        if (first < 0 || first < examined_) return;
        while (delims_[size_t(first)].prev >= examined_) first = delims_[size_t(first)].prev;
        match_closers(first, -1, global_bottoms_);
        examined_ = int64_t(delims_.size());
        if (bracket_may_close()) return;
        if (last_delim_ < 0) {
            // Nothing refers to the records any more: reuse their memory.
            delims_.clear();
            listed_delims_ = 0;
            examined_ = 0;
            global_bottoms_.fill(-1);
        } else if (delims_.size() >= kCompactDelimsFloor && listed_delims_ * 4 < delims_.size()) {
            compact_delims();
        }
    }

    // Moves the records still on the list to the front, in order, and lets
    // the rest go: a flood held back by a bracket that can no longer close
    // leaves few of them once it is matched. Only outside brackets that may
    // close (no record index of theirs is read again). Each compaction
    // keeps at most a quarter of the records, so the copying stays linear.
    void compact_delims() {
        std::array<int64_t, kSlots> bottoms;
        bottoms.fill(-1);
        int32_t k = 0;
        for (int32_t i = first_delim_; i >= 0; ++k) {
            Delim d = delims_[size_t(i)];
            const int32_t next = d.next;
            // A bottom at or past this record (and before the next one on
            // the list) becomes this record's new place.
            for (int slot = 0; slot < kSlots; ++slot) {
                if (global_bottoms_[size_t(slot)] >= i) bottoms[size_t(slot)] = k;
            }
            d.prev = k - 1;
            d.next = next >= 0 ? k + 1 : -1;
            delims_[size_t(k)] = d;
            i = next;
        }
        global_bottoms_ = bottoms;
        delims_.truncate(size_t(k));
        listed_delims_ = size_t(k);
        first_delim_ = k > 0 ? 0 : -1;
        last_delim_ = k - 1;
        examined_ = k;
        for (size_t b = 0; b < brackets_.size(); ++b) brackets_[b].prev_delim = -1;
    }

    void match_closers(int64_t closer, int64_t bottom, std::array<int64_t, kSlots>& openers_bottom) {
        while (closer >= 0) {
            Delim& cl = delims_[size_t(closer)];
            if (!cl.can_close) {
                closer = cl.next;
                continue;
            }
            int slot = bottom_slot(cl);
            int64_t opener = cl.prev;
            bool found = false;
            // Records stand in document order, so a bottom is a place, not a
            // record: matching may take the record a bottom named off the
            // list, and the search must still stop where it stood, not run
            // down to the start again for every closer.
            const int64_t floor = std::max(bottom, openers_bottom[size_t(slot)]);
            while (opener > floor) {
                const Delim& op = delims_[size_t(opener)];
                if (op.can_open && compatible(op, cl)) {
                    found = true;
                    break;
                }
                opener = op.prev;
            }
            int64_t old = closer;
            if (found) {
                closer = match(opener, closer);
            } else {
                closer = cl.next;
                openers_bottom[size_t(slot)] = delims_[size_t(old)].prev;
                if (!delims_[size_t(old)].can_open) remove_delim(old);
            }
        }
    }

    // Makes the node for a matched pair; returns the next closer to look at.
    int64_t match(int64_t opener, int64_t closer) {
        Delim& op = delims_[size_t(opener)];
        Delim& cl = delims_[size_t(closer)];
        if (cl.c == '\'' || cl.c == '"') {
            set_quote(op.node, cl.c == '\'' ? kLeftSingle : kLeftDouble);
            set_quote(cl.node, cl.c == '\'' ? kRightSingle : kRightDouble);
            op.c = cl.c = 0;  // matched: no unmatched replacement
            int64_t next = cl.next;
            remove_delim(opener);
            remove_delim(closer);
            return next;
        }
        size_t use;
        NodeKind kind;
        switch (cl.c) {
        case '~':
            use = cl.count;
            kind = (use == 1 && opt_.subscript) ? NodeKind::Subscript : NodeKind::Strikethrough;
            break;
        case '^':
            use = 1;
            kind = NodeKind::Superscript;
            break;
        default:
            use = (cl.count >= 2 && op.count >= 2) ? 2 : 1;
            kind = use == 2 ? NodeKind::Strong : NodeKind::Emph;
            break;
        }
        // The opener gives the end of its run, the closer the start of its.
        // What follows an opener's used characters in its node goes inside
        // the pair (the closer's run too, when they share the node).
        Node* on = op.node;
        size_t keep_end = op.offset + op.count - use;
        size_t resume = op.offset + op.count;
        if (op.inside) {
            size_t node_start = size_t(on->literal.data() - s_.data());
            size_t node_end = node_start + on->literal.size();
            if (resume < node_end) {
                Node* rest = make(NodeKind::Text);
                rest->literal = s_.substr(resume, node_end - resume);
                set_pos(rest, resume, node_end);
                rest->parser_flags = on->parser_flags;
                on->parser_flags &= uint8_t(~kDelimiterText);
                insert_after(on, rest);
                if (cl.node == on) cl.node = rest;
            }
            on->literal = s_.substr(node_start, keep_end - node_start);
        } else {
            on->literal.remove_suffix(use);
        }
        // Text before the closer's run, in the closer's node, goes inside.
        size_t closer_text = cl.node->literal.size() - cl.count;
        op.count -= uint32_t(use);
        cl.count -= uint32_t(use);
        size_t start = op.offset + op.count;
        size_t end = cl.offset + (cl.orig - cl.count - use) + use;
        if (op.count == 0 && !op.node->literal.empty()) locate(start - 1, &op.node->end_line, &op.node->end_column);
        Node* emph = make(kind);
        set_pos(emph, start, end);
        insert_after(op.node, emph);
        for (Node* n = emph->next; n && n != cl.node;) {
            Node* next = n->next;
            unlink(n);
            append_child(emph, n);
            n = next;
        }
        Node* inner = nullptr;  // the closer node's text, moved inside
        if (closer_text > 0) {
            if (cl.count == 0) {
                inner = cl.node;
                inner->literal = inner->literal.substr(0, closer_text);
            } else {
                // The run's rest stays after the pair in a node of its own.
                inner = make(NodeKind::Text);
                inner->literal = cl.node->literal.substr(0, closer_text);
                inner->start_line = cl.node->start_line;
                inner->start_column = cl.node->start_column;
                cl.node->literal.remove_prefix(closer_text + use);
                set_pos(cl.node, end, cl.offset + cl.orig);
            }
            locate(end - use - 1, &inner->end_line, &inner->end_column);
            inner->parser_flags &= uint8_t(~kDelimiterText);
            if (inner == cl.node) unlink(inner);
            append_child(emph, inner);
        } else {
            cl.node->literal.remove_prefix(use);
        }
        // Delimiters between the pair can no longer match.
        for (int64_t d = cl.prev; d != opener && d >= 0;) {
            int64_t prev = delims_[size_t(d)].prev;
            remove_delim(d);
            d = prev;
        }
        if (op.count == 0) {
            remove_delim(opener);
            if (op.node->literal.empty()) release(op.node);
        }
        if (cl.count == 0) {
            int64_t next = cl.next;
            remove_delim(closer);
            if (cl.node != inner) release(cl.node);
            return next;
        }
        return closer;
    }

    // ---- brackets ----

    // An opener is text like any other (a flood of "[" is one node); the
    // bracket records where in its node it stands, and the node is cut
    // there only when the bracket closes.
    void open_bracket(bool image, bool inline_note, size_t len) {
        Node* node = add_text(s_.substr(pos_, len), pos_, pos_ + len);
        ++bracket_count_;
        if (inline_note) ++note_openers_;
        if (!brackets_.empty()) {
            Bracket& last = brackets_.back();
            if (image == last.image && inline_note == last.inline_note && last.pos == pos_ && last.node == node &&
                last.prev_delim == last_delim_ && last.bare_links == bare_links_ && last.run < UINT32_MAX) {
                ++last.run;
                last.pos = pos_ + len;
                last.bracket_after = false;
                pos_ += len;
                return;
            }
            last.bracket_after = true;
        }
        brackets_.push_back(Bracket::make(node, pos_ + len, image, inline_note, bare_links_, last_delim_));
        pos_ += len;
    }

    void pop_bracket() {
        Bracket& last = brackets_.back();
        if (last.inline_note) --note_openers_;
        if (last.run > 1) {
            --last.run;
            last.pos -= last.image || last.inline_note ? 2 : 1;
            last.bracket_after = true;
        } else {
            brackets_.pop_back();
        }
        --bracket_count_;
        if (links_floor_ > bracket_count_) links_floor_ = bracket_count_;
    }

    // Cuts the opener of a closing bracket out of its text node: the text
    // before it stays (it may hold openers further down the stack), the
    // text after it goes to a node of its own after the opener. Returns the
    // opener's node.
    Node* isolate_opener(const Bracket& op) {
        Node* n = op.node;
        size_t len = op.image || op.inline_note ? 2 : 1;
        size_t open = op.pos - len;
        size_t before = open - size_t(n->literal.data() - s_.data());
        size_t after = n->literal.size() - before - len;
        if (after > 0) {
            Node* rest = make(NodeKind::Text);
            rest->literal = n->literal.substr(before + len);
            set_pos(rest, op.pos, op.pos + after);
            insert_after(n, rest);
        }
        if (before == 0) {
            n->literal = n->literal.substr(0, len);
            locate(op.pos - 1, &n->end_line, &n->end_column);
            return n;
        }
        Node* opener = make(NodeKind::Text);
        opener->literal = n->literal.substr(before, len);
        set_pos(opener, open, op.pos);
        insert_after(n, opener);
        n->literal = n->literal.substr(0, before);
        locate(open - 1, &n->end_line, &n->end_column);
        return opener;
    }

    size_t skip_ws(size_t p) const {
        while (p < s_.size() && is_ws_char(s_[p])) ++p;
        return p;
    }

    // Moves every node after `from` into `into`.
    void move_after(Node* from, Node* into) {
        for (Node* n = from->next; n;) {
            Node* next = n->next;
            unlink(n);
            append_child(into, n);
            n = next;
        }
    }

    void close_bracket() {
        size_t close_pos = pos_;
        ++pos_;
        if (brackets_.empty()) {
            add_text(s_.substr(close_pos, 1), close_pos, pos_);
            after_text_close_bracket();
            return;
        }
        Bracket op = brackets_.back();
        size_t index = bracket_count_ - 1;
        bool active = op.image || op.inline_note || index >= links_floor_;
        if (!active) {
            pop_bracket();
            add_text(s_.substr(close_pos, 1), close_pos, pos_);
            after_text_close_bracket();
            return;
        }
        size_t open_pos = op.pos - (op.image || op.inline_note ? 2 : 1);
        if (op.inline_note) {
            make_inline_note(op, open_pos);
            return;
        }
        std::string_view inner = s_.substr(op.pos, close_pos - op.pos);

        if (opt_.footnotes && inner.size() > 1 && inner[0] == '^' && inner.size() - 1 <= kMaxLabelLength) {
            if (const std::string_view* name = ctx_.find_note(normalize_label(inner.substr(1)))) {
                process_emphasis(op.prev_delim);
                Node* opener = isolate_opener(op);
                // The label's nodes are dropped; plain text nodes (no record
                // points to them once emphasis is settled) are reused, so a
                // flood of references costs only the nodes it keeps.
                for (Node* n = opener->next; n;) {
                    Node* next = n->next;
                    if (n->kind == NodeKind::Text && !n->first_child && n != tail_node_) release(n);
                    else unlink(n);
                    n = next;
                }
                Node* ref = make(NodeKind::FootnoteReference);
                ref->info = *name;
                // "![^1]" is a "!" and the note reference: no image.
                set_pos(ref, op.image ? open_pos + 1 : open_pos, pos_);
                insert_after(opener, ref);
                // The opener's node is free unless the bracket record, which
                // stays for the other brackets of its run, still names it.
                const bool image = op.image;
                const bool opener_free = (opener != op.node || op.run == 1) && opener != tail_node_;
                pop_bracket();
                // Nothing refers to the delimiter records any more (those
                // inside the label are gone): a paragraph of references
                // keeps none behind it.
                if (last_delim_ < 0 && !bracket_may_close()) {
                    delims_.clear();
                    examined_ = 0;
                    global_bottoms_.fill(-1);
                }
                if (image)
                    opener->literal = opener->literal.substr(0, 1);
                else if (opener_free)
                    release(opener);
                else
                    unlink(opener);
                return;
            }
        }

        bool matched = false;
        std::string_view url, title;
        size_t end = pos_;
        if (pos_ < s_.size() && s_[pos_] == '(') {
            size_t p = skip_ws(pos_ + 1);
            std::string_view dest;
            size_t d = p;
            if (p < s_.size() && s_[p] == ')') {
                dest = {};
            } else {
                d = scan_link_destination(s_, p, &dest);
            }
            if (d != kNpos) {
                size_t t = skip_ws(d);
                size_t e = t;
                std::string_view raw_title;
                bool has_title = false;
                if (t > d && t < s_.size()) {
                    size_t te = scan_link_title(s_, t, &raw_title);
                    if (te != kNpos) {
                        e = skip_ws(te);
                        has_title = true;
                    }
                }
                if (e < s_.size() && s_[e] == ')') {
                    matched = true;
                    end = e + 1;
                    url = ctx_.arena.copy(unescape_text(ctx_.arena, dest));
                    if (has_title) title = ctx_.arena.copy(unescape_text(ctx_.arena, raw_title));
                }
            }
        }
        if (!matched) {
            std::string_view label;
            size_t e = scan_link_label(s_, pos_, &label);
            bool use_inner = false;
            if (e != kNpos && !label.empty()) {
                end = e;
            } else if (!op.bracket_after) {
                use_inner = true;
                end = (e != kNpos) ? e : pos_;
            } else {
                e = kNpos;
            }
            std::string_view key_text = use_inner ? inner : label;
            bool blank = key_text.find_first_not_of(" \t\n") == std::string_view::npos;
            if ((e != kNpos || use_inner) && !blank && key_text.size() <= kMaxLabelLength) {
                auto it = ctx_.links.find(normalize_label(key_text));
                if (it != ctx_.links.end()) {
                    matched = true;
                    url = it->second.url;
                    title = it->second.title;
                }
            }
        }
        if (!matched) {
            pop_bracket();
            add_text(s_.substr(close_pos, 1), close_pos, close_pos + 1);
            after_text_close_bracket();
            return;
        }
        pos_ = end;
        Node* link = make(op.image ? NodeKind::Image : NodeKind::Link);
        link->info = url;
        link->literal = title;
        set_pos(link, open_pos, pos_);
        process_emphasis(op.prev_delim);
        Node* opener = isolate_opener(op);
        insert_after(opener, link);
        Node* old_parent = parent_;
        (void)old_parent;
        for (Node* n = link->next; n;) {
            Node* next = n->next;
            unlink(n);
            append_child(link, n);
            n = next;
        }
        unlink(opener);
        pop_bracket();
        if (!op.image) {
            links_floor_ = bracket_count_;  // no links inside links
            if (bare_links_ > op.bare_links) unwrap_bare_links(link);
        }
        if (opt_.link_attributes) trailing_attributes(link);
    }

    // How deep an inline note's blocks reach once read, each inline note
    // inside standing below its reference (its paragraph at 1): at most one
    // level deeper than the reader finds (a paragraph of dashes alone reads
    // as a rule, a level less). The notes inside were made before it, and
    // their references keep their heights.
    static uint64_t inline_note_height(const Node* para) {
        uint64_t height = 1, depth = 1;
        const Node* n = para;
        while (true) {
            if (n->first_child) {
                n = n->first_child;
                ++depth;
            } else {
                while (n != para && !n->next) {
                    n = n->parent;
                    --depth;
                }
                if (n == para) return height;
                n = n->next;
            }
            height = std::max(height, n->kind == NodeKind::FootnoteReference ? depth + n->start : depth);
        }
    }

    void make_inline_note(const Bracket& op, size_t open_pos) {
        process_emphasis(op.prev_delim);
        Node* opener = isolate_opener(op);
        Node* para = make(NodeKind::Paragraph);
        para->start_line = opener->start_line;
        para->start_column = opener->start_column;
        move_after(opener, para);
        locate(pos_ - 1, &para->end_line, &para->end_column);
        // Read, each note stands below its reference: notes nested past
        // the limit stop the parse here, not after the rest of the text.
        const uint64_t height = inline_note_height(para);
        if (opt_.max_depth && height > uint64_t(opt_.max_depth) + 1) notes_too_deep_ = true;
        Node* def = make(NodeKind::FootnoteDefinition);
        ctx_.has_note_definitions = true;
        ++ctx_.inline_note_count;
        def->info = ctx_.arena.copy(std::string(opt_.inline_note_prefix) + std::to_string(ctx_.inline_note_count));
        def->start_line = para->start_line;
        def->start_column = para->start_column;
        def->end_line = para->end_line;
        def->end_column = para->end_column;
        append_child(def, para);
        append_child(ctx_.root, def);
        Node* ref = make(NodeKind::FootnoteReference);
        ref->info = def->info;
        ref->start = height;
        set_pos(ref, open_pos, pos_);
        insert_after(opener, ref);
        // The opener's node is free unless the bracket record, which stays
        // for the other brackets of its run, still names it.
        const bool opener_free = (opener != op.node || op.run == 1) && opener != tail_node_;
        pop_bracket();
        if (opener_free)
            release(opener);
        else
            unlink(opener);
        if (!hand_over_note(def, para)) extra_roots_.push_back(para);
    }

    // Offers the note just ended to the note sink: nothing later in the
    // paragraph changes it (the delimiters and brackets inside it are
    // settled; a tail of text is joined only where no bracket can close, so
    // none lies inside a note). Its nodes are made again, by later
    // paragraphs too, once the sink took it. A note too deep to convert
    // (conversion recurses) stays, for the depth check after the job; so
    // does every note of a parse that stops for depth.
    bool hand_over_note(Node* def, Node* para) {
        if (!opt_.note_sink || notes_too_deep_) return false;
        merge_text(para, true);
        const uint32_t limit = opt_.max_depth ? opt_.max_depth : UINT32_MAX;
        // The paragraph stands two levels below the root.
        const uint64_t depth = 2 + uint64_t(depth_below(para, int(std::min<uint32_t>(limit, INT32_MAX - 2))));
        if (depth > limit || !opt_.note_sink->take_inline_note(def, note_openers_ > 0)) return false;
        notes_taken_depth_ = std::max(notes_taken_depth_, uint32_t(depth));
        unlink(def);
        give_back_subtree(def, ctx_.free_nodes);
        return true;
    }

    // ---- "<": autolinks and raw HTML ----
    void angle() {
        size_t start = pos_;
        // URI autolink
        size_t p = pos_ + 1;
        if (p < s_.size() && is_ascii_alpha(s_[p])) {
            size_t q = p + 1;
            while (q < s_.size() && (is_ascii_alnum(s_[q]) || s_[q] == '+' || s_[q] == '.' || s_[q] == '-') &&
                   q - p <= kMaxSchemeLength)
                ++q;
            if (q < s_.size() && s_[q] == ':' && q - p >= 2 && q - p <= kMaxSchemeLength) {
                size_t e = q + 1;
                while (e < s_.size() && static_cast<unsigned char>(s_[e]) > 0x20 && s_[e] != '<' && s_[e] != '>')
                    ++e;
                if (e < s_.size() && s_[e] == '>') {
                    std::string_view uri = s_.substr(p, e - p);
                    make_autolink(uri, uri, start, e + 1);
                    return;
                }
            }
        }
        // e-mail autolink
        {
            size_t q = p;
            while (q < s_.size() && (is_ascii_alnum(s_[q]) || std::string_view(".!#$%&'*+/=?^_`{|}~-").find(s_[q]) !=
                                                                 std::string_view::npos))
                ++q;
            if (q > p && q < s_.size() && s_[q] == '@') {
                size_t e = q + 1;
                bool ok = true;
                while (ok) {
                    size_t label_start = e;
                    while (e < s_.size() && (is_ascii_alnum(s_[e]) || s_[e] == '-') && e - label_start < 64) ++e;
                    size_t len = e - label_start;
                    if (len == 0 || len > 63 || s_[label_start] == '-' || s_[e - 1] == '-') {
                        ok = false;
                        break;
                    }
                    if (e < s_.size() && s_[e] == '.') {
                        ++e;
                        continue;
                    }
                    break;
                }
                if (ok && e < s_.size() && s_[e] == '>') {
                    std::string_view addr = s_.substr(p, e - p);
                    make_autolink(ctx_.arena.copy("mailto:" + std::string(addr)), addr, start, e + 1);
                    return;
                }
            }
        }
        size_t e = raw_html(pos_);
        if (e != kNpos) {
            Node* n = add(NodeKind::HtmlInline, start, e);
            n->literal = s_.substr(start, e - start);
            pos_ = e;
            return;
        }
        literal_text(1);
    }

    void make_autolink(std::string_view url, std::string_view text, size_t start, size_t end) {
        Node* link = add(NodeKind::Link, start, end);
        link->info = url;
        Node* t = make(NodeKind::Text);
        t->literal = text;
        set_pos(t, start + 1, end - 1);
        append_child(link, t);
        pos_ = end;
    }

    size_t find_from(std::string_view needle, size_t from, size_t& failed) {
        if (failed_after(failed, from)) return kNpos;
        size_t e = s_.find(needle, from);
        if (e == std::string_view::npos) {
            failed = from;
            return kNpos;
        }
        return e;
    }

    size_t raw_html(size_t p) {
        std::string_view rest = s_.substr(p);
        if (rest.starts_with("<!--")) {
            if (rest.starts_with("<!-->")) return p + 5;
            if (rest.starts_with("<!--->")) return p + 6;
            size_t e = find_from("-->", p + 4, failed_.comment);
            return e == kNpos ? kNpos : e + 3;
        }
        if (rest.starts_with("<?")) {
            size_t e = find_from("?>", p + 2, failed_.processing);
            return e == kNpos ? kNpos : e + 2;
        }
        if (rest.starts_with("<![CDATA[")) {
            size_t e = find_from("]]>", p + 9, failed_.cdata);
            return e == kNpos ? kNpos : e + 3;
        }
        if (rest.starts_with("<!") && rest.size() > 2 && is_ascii_alpha(rest[2])) {
            size_t e = find_from(">", p + 2, failed_.declaration);
            return e == kNpos ? kNpos : e + 1;
        }
        size_t e = scan_html_open_tag(s_, p);
        if (e != kNpos) return e;
        return scan_html_close_tag(s_, p);
    }

    // ---- math ----
    void dollar() {
        size_t start = pos_;
        // GitHub's "$`x`$": a code span between dollars is math.
        if (opt_.math_code_dollars && pos_ + 1 < s_.size() && s_[pos_ + 1] == '`') {
            size_t n = run_length(pos_ + 1, '`');
            size_t close = find_backtick_run(pos_ + 1 + n, n);
            if (close != kNpos && close + n < s_.size() && s_[close + n] == '$') {
                Node* m = add(NodeKind::Math, start, close + n + 1);
                m->literal = code_literal(s_.substr(pos_ + 1 + n, close - pos_ - 1 - n));
                pos_ = close + n + 1;
                return;
            }
        }
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '$') {
            size_t from = pos_ + 2;
            size_t e = find_from("$$", from, failed_.math_display);
            if (e != kNpos && e > from) {
                Node* n = add(NodeKind::Math, start, e + 2);
                n->display_math = true;
                n->literal = s_.substr(from, e - from);
                pos_ = e + 2;
                return;
            }
            literal_text(2);
            return;
        }
        char next = pos_ + 1 < s_.size() ? s_[pos_ + 1] : ' ';
        if (is_ws_char(next) || failed_after(failed_.math_inline, pos_ + 1)) {
            literal_text(1);
            return;
        }
        size_t q = pos_ + 1;
        while (true) {
            q = s_.find('$', q + 1);
            if (q == std::string_view::npos) {
                failed_.math_inline = pos_ + 1;
                literal_text(1);
                return;
            }
            char before = s_[q - 1];
            char after = q + 1 < s_.size() ? s_[q + 1] : ' ';
            if (!is_ws_char(before) && before != '\\' && !is_ascii_digit(after)) break;
        }
        Node* n = add(NodeKind::Math, start, q + 1);
        n->literal = s_.substr(pos_ + 1, q - pos_ - 1);
        pos_ = q + 1;
    }

    // ---- extended autolinks ----
    static bool autolink_boundary(char b) { return is_ws_char(b) || b == '*' || b == '_' || b == '~' || b == '('; }
    bool at_autolink_boundary() const { return pos_ == 0 || autolink_boundary(s_[pos_ - 1]); }

    // End of a valid domain starting at p, or npos.
    size_t scan_domain(size_t p, size_t limit) const {
        size_t segments = 0;
        bool underscore_last = false, underscore_prev = false;
        size_t e = p;
        while (true) {
            size_t seg = e;
            bool underscore = false;
            while (e < limit && (is_ascii_alnum(s_[e]) || s_[e] == '-' || s_[e] == '_' ||
                                 static_cast<unsigned char>(s_[e]) >= 0x80)) {
                if (s_[e] == '_') underscore = true;
                ++e;
            }
            if (e == seg) break;
            ++segments;
            underscore_prev = underscore_last;
            underscore_last = underscore;
            if (e + 1 < limit && s_[e] == '.' &&
                (is_ascii_alnum(s_[e + 1]) || s_[e + 1] == '-' || s_[e + 1] == '_' ||
                 static_cast<unsigned char>(s_[e + 1]) >= 0x80)) {
                ++e;
                continue;
            }
            break;
        }
        if (segments == 0 || underscore_last || underscore_prev) return kNpos;
        return e;
    }

    // Trailing punctuation and unbalanced ")" are not part of an extended
    // autolink.
    size_t trim_autolink(size_t start, size_t end) const {
        size_t open = 0, close = 0;
        for (size_t i = start; i < end; ++i) {
            if (s_[i] == '(') ++open;
            if (s_[i] == ')') ++close;
        }
        while (end > start) {
            char c = s_[end - 1];
            if (std::string_view("?!.,:*_~'\"").find(c) != std::string_view::npos) {
                --end;
                continue;
            }
            if (c == ')') {
                if (close > open) {
                    --close;
                    --end;
                    continue;
                }
                break;
            }
            if (c == ';') {
                size_t k = end - 1;
                while (k > start && is_ascii_alnum(s_[k - 1])) --k;
                if (k > start && k < end - 1 && s_[k - 1] == '&') {
                    end = k - 1;
                    continue;
                }
                break;
            }
            break;
        }
        return end;
    }

    // The length of the "www.", "http://", "https://" or "ftp://" at p, or 0.
    size_t address_prefix(size_t p) const {
        const std::string_view rest = s_.substr(p);
        switch (rest.empty() ? '\0' : rest[0]) {
        case 'w': return rest.starts_with(std::string_view("www.")) ? 4 : 0;
        case 'h':
            if (rest.starts_with(std::string_view("http://"))) return 7;
            return rest.starts_with(std::string_view("https://")) ? 8 : 0;
        case 'f': return rest.starts_with(std::string_view("ftp://")) ? 6 : 0;
        default: return 0;
        }
    }

    bool extended_url() {
        // Links are resolved before bare addresses: an address inside
        // brackets would otherwise run on over "](target)". (Bare e-mail
        // addresses stop at "]" and are unwrapped inside a link's text.)
        if (!opt_.autolinks || !brackets_.empty() || !at_autolink_boundary()) return false;
        size_t prefix = address_prefix(pos_);
        if (prefix == 0) return false;
        // "www." stays part of the domain.
        const bool www = prefix == 4;
        if (www) prefix = 0;
        size_t e = pos_ + prefix;
        while (e < s_.size() && !is_ws_char(s_[e]) && s_[e] != '<') ++e;
        e = trim_autolink(pos_, e);
        // The domain is checked without the trailing punctuation cut off
        // above ("_www.example.com_"), and "www." must have one after it.
        size_t d = scan_domain(pos_ + prefix, e);
        if (d == kNpos || (www && d <= pos_ + 4)) return false;
        if (e <= pos_ + prefix) return false;
        std::string_view text = s_.substr(pos_, e - pos_);
        std::string_view url = www ? ctx_.arena.copy("http://" + std::string(text)) : text;
        size_t start = pos_;
        Node* link = add(NodeKind::Link, start, e);
        link->parser_flags |= kBareAutolink;
        ++bare_links_;
        link->info = url;
        Node* t = make(NodeKind::Text);
        t->literal = text;
        set_pos(t, start, e);
        append_child(link, t);
        pos_ = e;
        return true;
    }

    bool extended_email() {
        if (!opt_.autolinks) return false;
        Node* last = parent_->last_child;
        if (!last || last->kind != NodeKind::Text || (last->parser_flags & kDelimiterText)) return false;
        std::string_view lit = last->literal;
        if (lit.data() + lit.size() != s_.data() + pos_) return false;
        // An address starts after the last delimiter run, resolved or not.
        size_t lit_start = size_t(lit.data() - s_.data());
        size_t floor = run_end_ > lit_start ? run_end_ - lit_start : 0;
        size_t k = lit.size();
        while (k > floor && (is_ascii_alnum(lit[k - 1]) || lit[k - 1] == '.' || lit[k - 1] == '+' ||
                         lit[k - 1] == '-' || lit[k - 1] == '_'))
            --k;
        if (k == lit.size()) return false;
        size_t e = pos_ + 1;
        size_t dots = 0;
        while (e < s_.size() && (is_ascii_alnum(s_[e]) || s_[e] == '-' || s_[e] == '_' || s_[e] == '.')) {
            if (s_[e] == '.') {
                if (e + 1 >= s_.size() || !(is_ascii_alnum(s_[e + 1]) || s_[e + 1] == '-' || s_[e + 1] == '_'))
                    break;
                ++dots;
            }
            ++e;
        }
        if (dots == 0 || e == pos_ + 1) return false;
        char lastc = s_[e - 1];
        if (lastc == '-' || lastc == '_') return false;
        size_t local_len = lit.size() - k;
        size_t start = pos_ - local_len;
        if (start > 0 && s_[start - 1] == '\\') return false;  // an escaped character starts no address
        std::string_view text = s_.substr(start, e - start);
        last->literal = lit.substr(0, k);
        if (last->literal.empty())
            unlink(last);
        else
            locate(start - 1, &last->end_line, &last->end_column);
        Node* link = add(NodeKind::Link, start, e);
        link->parser_flags |= kBareAutolink;
        ++bare_links_;
        link->info = ctx_.arena.copy("mailto:" + std::string(text));
        Node* t = make(NodeKind::Text);
        t->literal = text;
        set_pos(t, start, e);
        append_child(link, t);
        pos_ = e;
        return true;
    }

    // A link's text keeps bare addresses as text: links do not nest. The walk
    // runs once per link that holds such addresses, and every node lies in
    // at most one link, so it stays linear.
    void unwrap_bare_links(Node* root) {
        Node* n = root->first_child;
        while (n && n != root) {
            if (n->kind == NodeKind::Link && (n->parser_flags & kBareAutolink)) {
                Node* text = n->first_child;
                unlink(text);
                insert_after(n, text);
                Node* after = text;
                unlink(n);
                n = after;
            } else if (n->first_child) {
                n = n->first_child;
                continue;
            }
            while (n != root && !n->next) n = n->parent;
            if (n == root) break;
            n = n->next;
        }
    }

    // ---- hand-over ----
    // Gives the sink the paragraph's leading nodes that nothing can change
    // any more: those before the first delimiter run still on the list, the
    // first open bracket, a footnote reference (unless the sink resolves
    // references itself; one nested in another node or in a table cell
    // always stops) and the text run at the end (more text may join it).
    // Their nodes are reused for what follows.
    void hand_over() {
        made_since_hand_over_ = 0;
        if (note_reached_) return;
        Node* first = converted_ ? converted_->next : parent_->first_child;
        const Node* delim_node = first_delim_ >= 0 ? delims_[size_t(first_delim_)].node : nullptr;
        const Node* bracket_node = bracket_may_close() ? brackets_.front().node : nullptr;
        Node* stop = first;
        // A cell may be converted as soon as it is parsed, before the notes
        // are known: its references stay in the tree.
        const bool takes_references =
            opt_.inline_sink->takes_note_references() && parent_->kind != NodeKind::TableCell;
        while (stop && stop != delim_node && stop != bracket_node) {
            if (!(takes_references && stop->kind == NodeKind::FootnoteReference) && holds_note_reference(stop)) {
                // Nothing after it is handed over either: the part taken
                // is always the paragraph's beginning.
                note_reached_ = true;
                break;
            }
            stop = stop->next;
        }
        const bool open_end = !stop && !note_reached_ && !delim_node && !bracket_node;
        if (!stop) stop = parent_->last_child;
        // Text joins the text beside it when the paragraph ends.
        if (stop && stop->kind == NodeKind::Text) {
            while (stop != first && stop->prev->kind == NodeKind::Text) stop = stop->prev;
            if (open_end && stop != parent_->last_child) join_tail(stop);
        } else if (stop == parent_->last_child && stop && stop != delim_node && stop != bracket_node &&
                   !note_reached_) {
            stop = nullptr;  // the last node is finished too
        }
        if (stop == first) return;
        for (Node* n = first; n != stop;) {
            Node* next = merge_text_run(n, true);
            if (n->first_child) merge_text(n, true);
            n = next;
        }
        first = converted_ ? converted_->next : parent_->first_child;  // an empty text may have gone
        if (first == stop) return;
        const uint32_t limit = opt_.max_depth ? opt_.max_depth : UINT32_MAX;
        for (Node* n = first; n != stop; n = n->next) {
            uint32_t d = 1 + uint32_t(depth_below(n, int(std::min<uint32_t>(limit, INT32_MAX - 1))));
            // Too deep to convert (conversion recurses): left in the tree,
            // where the depth check after the parse finds it.
            if (d > limit) {
                note_reached_ = true;
                return;
            }
            handed_over_depth_ = std::max(handed_over_depth_, d);
        }
        // The part goes in slices: every node of a slice taken, children
        // first, becomes spare at once, and the arena blocks such nodes
        // fill go back while the rest is converted.
        for (Node* from = first; from != stop;) {
            Node* to = from;
            for (size_t k = 0; to != stop && k < kHandOverSlice; ++k) to = to->next;
            chunk_ = opt_.inline_sink->take(chunk_, from, to, pos_, s_.size());
            for (Node* n = from; n != to;) {
                Node* next = n->next;
                give_back_subtree(n, scratch_.spare_nodes);
                n = next;
            }
            from = to;
            if (scratch_.spare_nodes.size() >= spare_kept_ + std::max(kSpareNodesToRelease, spare_kept_ / 2))
                release_spare_blocks();
        }
        if (!converted_) {
            converted_ = make(NodeKind::Converted);
            converted_->start = chunk_;
            converted_->parent = parent_;
            converted_->start_line = parent_->start_line;
            converted_->start_column = parent_->start_column;
        }
        parent_->first_child = converted_;
        converted_->prev = nullptr;
        converted_->next = stop;
        if (stop) {
            stop->prev = converted_;
        } else {
            parent_->last_child = converted_;
        }
    }

    // Gives back the arena blocks that hold only spare nodes, which are
    // then no longer listed. The next time waits for half as many new
    // spare nodes as were kept, so the walks over the list stay linear.
    void release_spare_blocks() {
        FreeNodes& spare = scratch_.spare_nodes;
        ctx_.arena.release_dead_blocks(
            sizeof(Node), [&](auto dead) { spare.for_each(dead); },
            [&](auto released) {
                spare.remove_if(released);
                // A joined tail handed over is spare too: no longer ours to settle.
                if (tail_node_ && released(static_cast<const void*>(tail_node_))) tail_node_ = nullptr;
            });
        spare_kept_ = spare.size();
    }

    // Joins the text nodes from `t` to the end of the paragraph into `t`,
    // whose text is then held in `tail_text_`: pieces of text that do not
    // touch in the input (entities, escapes) would otherwise all wait as
    // nodes for the paragraph's end, and each hand-over would walk them.
    // Growing one text keeps the joining linear.
    void join_tail(Node* t) {
        if (t != tail_node_ || t->literal.data() != tail_text_.data() || t->literal.size() != tail_text_.size()) {
            settle_tail();  // the last tail may still wait, to be handed over
            tail_text_.assign(t->literal);
        }
        // A last text that is a slice of the content stays a node of its
        // own, as it would be without the hand-over: more text may extend
        // it, and an address after it reads back into it.
        Node* end = parent_->last_child;
        if (end == t || !in_content(end->literal)) end = nullptr;
        Node* last = t;
        for (Node* x = t->next; x != end;) {
            Node* next = x->next;
            tail_text_.append(x->literal);
            last = x;
            release(x);
            x = next;
        }
        t->end_line = last->end_line;
        t->end_column = last->end_column;
        t->parser_flags &= uint8_t(~kDelimiterText);
        t->literal = tail_text_;
        tail_node_ = t;
    }

    bool in_content(std::string_view t) const {
        return !t.empty() && t.data() >= s_.data() && t.data() + t.size() <= s_.data() + s_.size();
    }

    // The joined tail's text moves into the arena, which outlives the parser.
    void settle_tail() {
        if (!tail_node_ || tail_node_->kind != NodeKind::Text || tail_text_.empty()) return;
        const std::string_view t = tail_node_->literal;
        if (t.data() < tail_text_.data() || t.data() >= tail_text_.data() + tail_text_.size()) return;
        char* buf = static_cast<char*>(ctx_.arena.allocate(t.size() ? t.size() : 1, 1));
        std::copy(t.begin(), t.end(), buf);
        tail_node_->literal = std::string_view(buf, t.size());
    }

    // Whether an open bracket may still close. None can once no "]" is left
    // in the paragraph: the brackets then stay text, hold no emphasis back
    // and keep nothing from the hand-over (their records are never read
    // again), so a "[" before a flood costs what the flood costs.
    bool bracket_may_close() {
        if (brackets_.empty()) return false;
        if (last_close_ == kUnknownClose) {
            const void* at = memrchr(s_.data(), ']', s_.size());
            last_close_ = at ? size_t(static_cast<const char*>(at) - s_.data()) : kNpos;
        }
        return last_close_ != kNpos && last_close_ >= pos_;
    }

    // ---- clean-up ----
    // Joins the text nodes from `c` on (when `c` is text) into `c`, and
    // drops `c` when it is then empty; returns the node after them. The
    // nodes let go are reused when `reuse` is set.
    Node* merge_text_run(Node* c, bool reuse) {
        Node* next = c->next;
        c->parser_flags &= uint8_t(~kDelimiterText);
        if (c->kind != NodeKind::Text) return next;
        if (next && next->kind == NodeKind::Text) {
            size_t total = 0;
            bool contiguous = true;
            Node* e = c;
            for (; e && e->kind == NodeKind::Text; e = e->next) {
                if (e != c && e->prev->literal.data() + e->prev->literal.size() != e->literal.data())
                    contiguous = false;
                total += e->literal.size();
            }
            if (contiguous) {
                c->literal = std::string_view(c->literal.data(), total);
            } else {
                char* buf = static_cast<char*>(ctx_.arena.allocate(total ? total : 1, 1));
                size_t off = 0;
                for (Node* x = c; x != e; x = x->next) {
                    std::copy(x->literal.begin(), x->literal.end(), buf + off);
                    off += x->literal.size();
                }
                c->literal = std::string_view(buf, total);
            }
            Node* lastt = c;
            for (Node* x = c->next; x != e;) {
                Node* xn = x->next;
                lastt = x;
                drop(x, reuse);
                x = xn;
            }
            if (lastt != c) {
                c->end_line = lastt->end_line;
                c->end_column = lastt->end_column;
            }
            next = e;
        }
        if (c->literal.empty()) drop(c, reuse);
        return next;
    }

    void drop(Node* n, bool reuse) {
        if (reuse)
            release(n);
        else
            unlink(n);
    }

    // Joins adjacent text nodes and drops empty ones, over the whole subtree
    // (walked without recursion).
    void merge_text(Node* root, bool reuse = false) {
        Node* n = root;
        while (n) {
            for (Node* c = n->first_child; c;) c = merge_text_run(c, reuse);
            // next node in document order (children first), without recursion
            if (n->first_child && !n->first_child->is_block()) {
                n = n->first_child;
                continue;
            }
            while (n && n != root && !n->next) n = n->parent;
            if (!n || n == root) break;
            n = n->next;
        }
    }

    ParseContext& ctx_;
    const ParseOptions& opt_;
    Node* parent_;
    std::string_view s_;
    const LineOrigin* lines_;
    uint32_t line_count_;
    size_t pos_ = 0;
    mutable uint32_t locate_hint_ = 0;  // index of the line locate found last
    std::array<bool, 256> special_{};
    InlineScratch& scratch_;
    BlockList<Delim>& delims_;
    int32_t last_delim_ = -1;
    int32_t first_delim_ = -1;  // the first delimiter still on the list
    size_t listed_delims_ = 0;  // records on the list
    BlockList<Bracket>& brackets_;
    size_t bracket_count_ = 0;  // openers on the stack, runs counted in full
    size_t note_openers_ = 0;   // of which "^[" (an inline note's)
    size_t links_floor_ = 0;  // brackets below this index may not form links
    size_t ticks_scanned_ = 0;  // every backtick run before this offset has been seen
    bool ws_indexed_ = false;
    FailedSearches failed_;
    std::vector<Node*>& extra_roots_;
    size_t bare_links_ = 0;  // bare autolinks made so far
    // Delimiters below this index have been matched as closers outside
    // brackets, with these bottoms for the opener search.
    int64_t examined_ = 0;
    size_t run_end_ = 0;  // content offset after the last delimiter run
    size_t made_since_hand_over_ = 0;
    const size_t nodes_per_hand_over_ = cut_everywhere() ? 1 : kNodesPerHandOver;
    static constexpr size_t kUnknownClose = kNpos - 1;
    size_t last_close_ = kUnknownClose;  // offset of the paragraph's last "]" (kNpos: none)
    // Where smart punctuation is marked (see after_text_close_bracket), and
    // the first "}" or line end at or after the last place looked from.
    size_t marked_from_ = 0, marked_to_ = 0;
    size_t brace_stop_ = 0;
    Node* tail_node_ = nullptr;  // the text join_tail grows, if any
    std::string tail_text_;
    Node* converted_ = nullptr;  // the node standing for the inlines handed over
    uint64_t chunk_ = InlineSink::kNewChunk;
    uint32_t handed_over_depth_ = 0;
    uint32_t notes_taken_depth_ = 0;  // deepest level of the notes the note sink took (the root at 0)
    bool notes_too_deep_ = false;
    size_t spare_kept_ = 0;  // spare nodes left by the last release of arena blocks
    bool note_reached_ = false;  // a footnote reference (or a part too deep to convert) ended the hand-over
    std::array<int64_t, kSlots> global_bottoms_ = filled_bottoms();
    static std::array<int64_t, kSlots> filled_bottoms() {
        std::array<int64_t, kSlots> a;
        a.fill(-1);
        return a;
    }
};

}  // namespace

namespace {

// Parses one job's inlines; false when they lie deeper than the options
// allow (the parse then stops).
bool run_inline_job(ParseContext& ctx, const InlineJob& job, InlineScratch& scratch) {
    uint32_t depth = 0;
    for (const Node* p = job.node->parent; p; p = p->parent) ++depth;
    uint64_t before = ctx.node_count;
    InlineParser parser(ctx, job, scratch);
    parser.run();
    if (parser.notes_too_deep()) {
        ctx.too_deep = true;
        return false;
    }
    // The nodes the job let go of are not made again by later jobs; when
    // they fill whole blocks of the arena, those go back now.
    if (scratch.spare_nodes.size() >= kSpareNodesToRelease) {
        ctx.arena.release_dead_blocks(
            sizeof(Node), [&](auto dead) { scratch.spare_nodes.for_each(dead); }, [](auto) {});
        scratch.spare_nodes.clear();
    }
    // Every level below the job's node is a node made for it (inline
    // notes move theirs to a definition at depth 1, under depth 2).
    uint64_t bound = std::max<uint64_t>(depth, 2) + (ctx.node_count - before);
    uint32_t limit = ctx.options.max_depth;
    if (limit && bound > limit) {
        bound = depth + std::max<uint64_t>(uint64_t(depth_below(job.node, int(limit))), parser.handed_over_depth());
        // The job's inline notes stand at the root (their paragraphs at
        // depth 2), each walked once.
        for (const Node* para : scratch.extra_roots)
            bound = std::max<uint64_t>(bound, 2 + uint64_t(depth_below(para, int(limit))));
        bound = std::max<uint64_t>(bound, parser.notes_taken_depth());
        if (bound > limit) {
            ctx.too_deep = true;
            return false;
        }
    }
    ctx.depth_bound = std::max(ctx.depth_bound, sat32(bound));
    return true;
}

// Gives the nodes of a cell the sink took back to the parse, children first.
void free_cell(ParseContext& ctx, Node* cell) {
    unlink(cell);
    give_back_subtree(cell, ctx.free_nodes);
}

// Makes the written cells of a table row (its job holds the row's text) and
// parses each on its own; a cell sink takes each as soon as it is parsed.
bool parse_row_cells(ParseContext& ctx, const InlineJob& job, InlineScratch& scratch) {
    Node* row = job.node;
    const size_t columns = row->parent->alignments.size();
    const std::string_view text = job.content;
    const uint32_t line = job.lines[0].line, column = job.lines[0].column;
    TableCells walk(text);
    std::string_view ct;
    for (size_t i = 0; i < columns && walk.next(ct); ++i) {
        Node* cell = ctx.make(NodeKind::TableCell);
        cell->start = i;
        cell->start_line = cell->end_line = line;
        cell->start_column = column;
        append_child(row, cell);
        if (!ct.empty()) {
            cell->start_column = sat32(column + (ct.data() - text.data()));
            cell->end_column = sat32(cell->start_column + ct.size() - 1);
            // "\|" stands for "|" in a cell, even inside code spans.
            if (ct.find("\\|") != std::string_view::npos) {
                std::string unpiped;
                for (size_t k = 0; k < ct.size(); ++k) {
                    if (ct[k] == '\\' && k + 1 < ct.size() && ct[k + 1] == '|') continue;
                    unpiped.push_back(ct[k]);
                }
                ct = ctx.arena.copy(unpiped);
            }
            const LineOrigin origin{0, line, cell->start_column};
            if (!run_inline_job(ctx, InlineJob{cell, ct, &origin, 1}, scratch)) return false;
        }
        if (ctx.options.cell_sink && ctx.options.cell_sink->take(cell, row->start)) free_cell(ctx, cell);
    }
    return true;
}

}  // namespace

std::atomic<bool> g_cut_everywhere{false};

namespace {

// The footnote definition among the document's top-level blocks that holds
// `node`, if any.
Node* top_note_definition(const ParseContext& ctx, Node* node) {
    if (!node->parent) return nullptr;
    Node* top = node;
    while (top->parent && top->parent != ctx.root) top = top->parent;
    return top->parent == ctx.root && top->kind == NodeKind::FootnoteDefinition ? top : nullptr;
}

// Offers a definition whose inlines are all parsed to the note sink; the
// nodes below one it takes are made again.
void hand_over_definition(ParseContext& ctx, Node* def) {
    if (!ctx.options.note_sink->take(def)) return;
    for (Node* c = def->first_child; c;) {
        Node* next = c->next;
        give_back_subtree(c, ctx.free_nodes);
        c = next;
    }
    def->first_child = def->last_child = nullptr;
    def->start = kTakenNote;
}

}  // namespace

void parse_all_inlines(ParseContext& ctx) {
    InlineScratch scratch;
    // Each top-level definition counts the jobs below it, so that it can go
    // to the note sink after its last one.
    const bool hand_over_notes = ctx.options.note_sink != nullptr;
    if (hand_over_notes) {
        for (const InlineJob& job : ctx.jobs) {
            if (Node* def = top_note_definition(ctx, job.node)) ++def->start;
        }
    }
    // Jobs may be added while running (none today), so index rather than iterate.
    for (size_t i = 0; i < ctx.jobs.size(); ++i) {
        InlineJob job = ctx.jobs[i];
        if (!job.node->parent && job.node != ctx.root) continue;  // removed block
        if (const ParagraphPlace* place = job.given_back) {
            // The definition's paragraph, made again where it stood.
            Node* para = ctx.make(NodeKind::Paragraph);
            para->start_line = place->start_line;
            para->start_column = place->start_column;
            para->end_line = place->end_line;
            para->end_column = place->end_column;
            para->parser_flags = place->parser_flags;
            append_child(job.node, para);
            job.node = para;
        }
        const bool ok = job.node->kind == NodeKind::TableRow ? parse_row_cells(ctx, job, scratch)
                                                             : run_inline_job(ctx, job, scratch);
        if (!ok) break;
        if (hand_over_notes) {
            Node* def = top_note_definition(ctx, job.node);
            if (def && def->start != kTakenNote && def->start > 0 && --def->start == 0) hand_over_definition(ctx, def);
        }
    }
}

}  // namespace quillery::markdown
