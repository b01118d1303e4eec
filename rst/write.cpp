// The reStructuredText writer: the document entry, the footnote and image
// definitions, and every block but tables.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "ast/html_tags.hpp"
#include "ast/labels.hpp"
#include "ast/pool.hpp"
#include "ast/run_writer.hpp"
#include "ast/walk.hpp"
#include "rst/rst.hpp"
#include "rst/writer.hpp"
#include "unicode/unicode.hpp"

namespace quillery::rst {
namespace detail {
namespace {

constexpr char kUnderlines[] = {'=', '-', '~', '^', '"', '\''};

bool is_mark(char c) { return c == MARK_SPACE || c == MARK_SOFT_BREAK; }

// for_each_line, the line feeds found sixteen bytes at a time.
template <class F>
void each_line(std::string_view text, F&& f) {
    const char* s = text.data();
    const size_t n = text.size();
    size_t start = 0, i = 0;
    auto line = [&](size_t nl) {
        std::string_view l(s + start, nl - start);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        f(l);
        start = nl + 1;
    };
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        auto m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), lf)));
        for (; m; m &= m - 1) line(i + static_cast<size_t>(__builtin_ctz(m)));
    }
#endif
    for (; i < n; ++i) {
        if (s[i] == '\n') line(i);
    }
    if (start < n) line(n);
}

void indented_lines(std::string_view text, std::string& out) {
    for_each_line(text, [&](std::string_view line) {
        if (!line.empty()) out.append("   ").append(line);
        out += '\n';
    });
}

// Whether `text` holds a byte below 4 (a marker append_unmarked replaces).
bool has_low_byte(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i three = _mm_set1_epi8(3);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, three), x))) return true;
    }
#endif
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(text[i]) <= 3) return true;
    }
    return false;
}

// The bytes that may start a line end of docutils_line_end.
constexpr std::array<bool, 256> kMayEndLine = [] {
    std::array<bool, 256> t{};
    for (int c : {0x0D, 0x1C, 0x1D, 0x1E, 0xC2, 0xE2}) t[c] = true;
    return t;
}();

// What one pass over code finds: whether it holds a marker byte (below 4),
// and where a line end of docutils other than "\n" and "\r\n" (which the
// line splitting takes as one) starts (npos when none does; where one does,
// the pass stops there and `low_byte` tells nothing).
struct CodeBytes {
    bool low_byte = false;
    size_t line_end = std::string_view::npos;
};

CodeBytes scan_code(std::string_view text) {
    const size_t n = text.size();
    const auto other = [&](size_t k) {
        const size_t len = docutils_line_end(text, k);
        return len != 0 && !(len == 2 && text[k] == '\r');
    };
    CodeBytes found;
#if defined(__SSE2__)
    if (n >= 16) {
        // Sixteen bytes at a time, looking closer only at a control byte
        // other than a tab or line feed (markers among them) and at a byte
        // that may start a line end; the last sixteen bytes end at the
        // text's end.
        const __m128i control = _mm_set1_epi8(0x1F), lf = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t'),
                      c2 = _mm_set1_epi8(static_cast<char>(0xC2)), e2 = _mm_set1_epi8(static_cast<char>(0xE2));
        for (size_t i = 0;; i += 16) {
            const bool last = i + 16 >= n;
            if (last) i = n - 16;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            const __m128i look = _mm_or_si128(
                _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, tab)),
                                 _mm_cmpeq_epi8(_mm_min_epu8(x, control), x)),
                _mm_or_si128(_mm_cmpeq_epi8(x, c2), _mm_cmpeq_epi8(x, e2)));
            for (auto m = static_cast<unsigned>(_mm_movemask_epi8(look)); m; m &= m - 1) {
                const size_t k = i + static_cast<size_t>(__builtin_ctz(m));
                found.low_byte |= static_cast<unsigned char>(text[k]) <= 3;
                if (other(k)) {
                    found.line_end = k;
                    return found;
                }
            }
            if (last) return found;
        }
    }
#endif
    for (size_t k = 0; k < n; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        found.low_byte |= c <= 3;
        if (kMayEndLine[c] && other(k)) {
            found.line_end = k;
            return found;
        }
    }
    return found;
}

// The text of an indented block (a literal block, a raw directive's body)
// with each other line end of docutils made a line feed: docutils would end
// the line there, and the unindented rest would leave the block. `text`
// itself when it holds none, else the text made in `scratch`; `marked` tells
// whether the text given back holds a marker byte.
std::string_view docutils_lines(std::string_view text, std::string& scratch, bool& marked) {
    const CodeBytes found = scan_code(text);
    size_t at = found.line_end;
    if (at == std::string_view::npos) {
        marked = found.low_byte;
        return text;
    }
    scratch.assign(text.substr(0, at));
    while (at < text.size()) {
        const size_t len = docutils_line_end(text, at);
        if (len) {
            scratch += '\n';
            at += len;
        } else {
            scratch += text[at++];
        }
    }
    marked = has_low_byte(scratch);
    return scratch;
}

// indented_lines of the text unmarked, in one pass.
void indented_unmarked_lines(std::string_view text, std::string& out, bool marked) {
    if (!marked) {
        // Nothing to replace (the usual code block): lines copied whole.
        ast::RunWriter w(out);
        // Room for lines of twelve bytes and more at once.
        w.room(text.size() + text.size() / 4 + 64);
        each_line(text, [&](std::string_view line) {
            if (!line.empty()) {
                w.put(std::string_view("   "));
                w.put(line);
            }
            w.put('\n');
        });
        w.finish();
        return;
    }
    for_each_line(text, [&](std::string_view line) {
        if (!line.empty()) {
            out.append("   ");
            ast::append_unmarked(out, line);
        }
        out += '\n';
    });
}

// out[from, end): the piece just written (no bounds check on the way).
std::string_view tail_of(const std::string& out, size_t from) { return {out.data() + from, out.size() - from}; }

// Each MARK_SPACE of text[0, n) turned into a space, in place.
void spaces_in_place(char* text, size_t n) {
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i zero = _mm_setzero_si128(), space = _mm_set1_epi8(' ');
        auto turn = [&](size_t i) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(text + i),
                             _mm_or_si128(x, _mm_and_si128(_mm_cmpeq_epi8(x, zero), space)));
        };
        size_t i = 0;
        for (; i + 32 <= n; i += 32) {
            turn(i);
            turn(i + 16);
        }
        if (i + 16 <= n) turn(i);
        // The last sixteen bytes again: turning is idempotent.
        turn(n - 16);
        return;
    }
#endif
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == MARK_SPACE) text[i] = ' ';
    }
}

constexpr std::array<bool, 256> kAsciiAlnum = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    return t;
}();

// Each marker of text[0, n) turned into a space, in place.
void marks_to_spaces(char* text, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1), space = _mm_set1_epi8(' ');
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i m = _mm_cmpeq_epi8(_mm_min_epu8(x, one), x);
        if (_mm_movemask_epi8(m))
            _mm_storeu_si128(reinterpret_cast<__m128i*>(text + i),
                             _mm_or_si128(_mm_andnot_si128(m, x), _mm_and_si128(m, space)));
    }
#endif
    for (; i < n; ++i) {
        if (is_mark(text[i])) text[i] = ' ';
    }
}

bool is_ascii_alnum(char c) { return kAsciiAlnum[static_cast<unsigned char>(c)]; }

// Whether a soft break on the line starting at `p` continues it at the
// line start: the line has no indent and, from its first byte, cannot start
// with a list or line-block marker (whose width the continuation would
// take); unsure cases answer no.
bool breaks_at_column_0(const char* p, const char* end) {
    const char c = *p;
    if (c == ' ' || c == '-' || c == '|' || c == '#' || c == '(') return false;
    while (p < end && is_ascii_alnum(*p)) ++p;
    return p == end || (*p != '.' && *p != ')');
}

// The layout of text[0, n), whole lines holding soft breaks, done in place
// when every line holding one continues at the line start: its spaces and
// soft breaks become spaces and line feeds (spaces alone when `preserve`
// is false). False, nothing changed, otherwise.
bool breaks_in_place(char* text, size_t n, bool preserve) {
    const char* const end = text + n;
    // Each soft break after the first looks back to the one before it
    // for a line feed: its line is checked once.
    const char* prev = nullptr;
    for (const char* at = text;
         preserve && (at = static_cast<const char*>(std::memchr(at, MARK_SOFT_BREAK, static_cast<size_t>(end - at))));
         prev = at++) {
        const char* back = prev ? prev : text;
        const char* nl = static_cast<const char*>(memrchr(back, '\n', static_cast<size_t>(at - back)));
        if ((nl || !prev) && !breaks_at_column_0(nl ? nl + 1 : text, end)) return false;
    }
    const char soft = preserve ? '\n' : ' ';
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1), space = _mm_set1_epi8(' '),
                  brk = _mm_set1_epi8(soft);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i z = _mm_cmpeq_epi8(x, zero), o = _mm_cmpeq_epi8(x, one);
        if (_mm_movemask_epi8(_mm_or_si128(z, o))) {
            const __m128i y = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(z, o), x),
                                           _mm_or_si128(_mm_and_si128(z, space), _mm_and_si128(o, brk)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(text + i), y);
        }
    }
#endif
    for (; i < n; ++i) {
        if (text[i] == MARK_SPACE) text[i] = ' ';
        else if (text[i] == MARK_SOFT_BREAK) text[i] = soft;
    }
    return true;
}

// The spaces of text[0, n) where a line would pass kLongLine characters
// turned into soft breaks, each at the last space before that point; a
// soft break continues a line by kMaxContinuation columns at most.
void break_long_lines(char* text, size_t n) {
    for (size_t start = 0; start < n;) {
        const void* nl = std::memchr(text + start, '\n', n - start);
        const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : n;
        // Bytes are at least characters: a shorter line needs no count.
        if (end - start > kLongLine) {
            uint64_t column = 0, since = 0;
            char* space = nullptr;
            for (size_t i = start; i < end; ++i) {
                const char c = text[i];
                if (c == MARK_SOFT_BREAK) {
                    column = kMaxContinuation;
                    space = nullptr;
                    continue;
                }
                if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
                ++column;
                if (c == MARK_SPACE) {
                    space = text + i;
                    since = 0;
                    continue;
                }
                ++since;
                if (column > kLongLine && space) {
                    *space = MARK_SOFT_BREAK;
                    column = kMaxContinuation + since;
                    space = nullptr;
                }
            }
        }
        start = end + 1;
    }
}

// Lays out out[from, end), whole lines from a line start, as the layout of
// the whole text would: a text without soft breaks only has its spaces
// turned, in place. The white space that ends it is left as it is, for the
// final trim (markers are not white space, so what stands before it is
// kept whatever the layout makes of it). An `unmarked` text, written with
// no marker, is laid out as it is.
void settle(std::string& out, size_t from, RstWriterState& st, bool unmarked = false) {
    const size_t end = from + trimmed_size(tail_of(out, from));
    if (end == from) return;
    if (unmarked) {
        st.settled = end;
        return;
    }
    if (end - from > kLongLine) break_long_lines(out.data() + from, end - from);
    if (std::memchr(out.data() + from, MARK_SOFT_BREAK, end - from) &&
        !breaks_in_place(out.data() + from, end - from, st.settle->kind == ast::WrapMode::Kind::Preserve)) {
        const std::string marked(out, from, end - from), tail(out, end);
        out.resize(from);
        ast::append_marked_lines(out, marked, *st.settle, ast::LayoutVariant::ListMarker);
        st.settled = out.size();
        out += tail;
        return;
    }
    spaces_in_place(out.data() + from, end - from);
    st.settled = end;
}

// Characters on the last line of `out`.
uint64_t last_line_columns(const std::string& out) {
    const size_t nl = out.rfind('\n');
    return ast::char_count(std::string_view(out).substr(nl == std::string::npos ? 0 : nl + 1));
}

// A directive's URI argument or option; one longer than a line may be goes
// on over lines indented by `indent` (docutils joins them, dropping the
// white space), from the next line when the line so far is long.
void append_uri_argument(std::string& out, std::string_view uri, std::string_view indent = "   ") {
    if (uri.size() <= kLongLine && (out.size() < kLongPiece || uri.size() + last_line_columns(out) <= kLongLine)) {
        out += uri;
        return;
    }
    uint64_t count = 0;
    if (last_line_columns(out) > kLongPiece) {
        out += '\n';
        out += indent;
    }
    for (size_t i = 0; i < uri.size(); ++i) {
        if ((static_cast<unsigned char>(uri[i]) & 0xC0) != 0x80 && ++count > kLongPiece) {
            out += '\n';
            out += indent;
            count = 1;
        }
        out += uri[i];
    }
}

// An option's value of text (a description), its line breaks spaces; one
// longer than a line may be goes on over indented lines, broken at its
// spaces, or inside a word longer than a line (no form keeps it whole).
void append_option_text(std::string& out, std::string_view text) {
    uint64_t column = last_line_columns(out);
    size_t space = SIZE_MAX;
    uint64_t since = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' || c == '\r' || is_mark(c)) c = ' ';
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            if (column >= kLongLine) {
                if (space != SIZE_MAX) {
                    out.replace(space, 1, "\n      ");
                    column = 6 + since;
                } else {
                    out += "\n      ";
                    column = 6;
                }
                space = SIZE_MAX;
            }
            ++column;
            ++since;
        }
        if (c == ' ') {
            space = out.size();
            since = 0;
        }
        if (c == 2 || c == 3) out += "\uFFFD";
        else out += c;
    }
}

bool is_docutils_id(std::string_view id);

// Whether a name or class is too long for the line it stands on.
bool is_long_name(std::string_view name) { return name.size() > kLongText && ast::char_count(name) > kLongText; }

// A raw block's text whose lines are longer than a line may be broken at
// white space, as HTML and TeX read a line break as a space (not in
// preformatted or verbatim text); a line without white space stays whole.
std::string broken_raw_lines(std::string_view text) {
    std::string out;
    for_each_line(text, [&](std::string_view line) {
        uint64_t column = 3;
        size_t space = SIZE_MAX;
        uint64_t since = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                column = c == '\t' ? (column / 8 + 1) * 8 : column + 1;
                ++since;
            }
            if (column > kLongLine && space != SIZE_MAX) {
                out[space] = '\n';
                column = 3 + since;
                space = SIZE_MAX;
            }
            if (c == ' ' || c == '\t') {
                space = out.size();
                since = 0;
            }
            out += c;
        }
        out += '\n';
    });
    return out;
}

// Columns of a line as docutils counts them against its line-length
// limit: characters, a tab reaching the next multiple of eight.
uint64_t tab_columns(std::string_view line, uint64_t column) {
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') column = (column / 8 + 1) * 8;
        else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
    }
    return column;
}

// Whether a line of the code, indented by a directive's three spaces, is
// longer than a line may be (a tab takes eight columns at most).
bool has_long_code_line(std::string_view code) {
    if (code.size() <= (kLongLine - 3) / 8) return false;
    bool long_line = false;
    each_line(code, [&](std::string_view line) {
        if (!long_line && line.size() > (kLongLine - 3) / 8) long_line = tab_columns(line, 3) > kLongLine;
    });
    return long_line;
}

// A code block with a line longer than docutils takes: a literal block
// whose lines cannot be broken is refused, so the code is a parsed literal
// (shown the same), its markup characters escaped and its long lines cut
// by escaped line breaks, which docutils drops. Tabs are expanded from the
// start of each line of the code, as a cut line would otherwise move them.
void parsed_literal(std::string_view code, std::string_view cls, std::string& out) {
    out += ".. parsed-literal::\n";
    // The classes the code directive gives, where the option takes the
    // language's name as it is.
    out += "   :class: code";
    if (is_docutils_id(cls) && !is_long_name(cls)) out.append(" ").append(cls);
    out += "\n\n";
    for_each_line(code, [&](std::string_view line) {
        if (line.empty()) {
            out += '\n';
            return;
        }
        out += "   ";
        uint64_t column = 0, count = 0;
        for (size_t i = 0; i < line.size();) {
            const size_t at = i;
            const char32_t c = unicode::decode_utf8(line, i);
            if (count >= kLongPiece) {
                out += "\\\n   ";
                count = 0;
            }
            if (c == '\t') {
                const uint64_t to = (column / 8 + 1) * 8;
                out.append(static_cast<size_t>(to - column), ' ');
                count += to - column;
                column = to;
                continue;
            }
            ++column;
            ++count;
            if (c <= 3) {
                out += "\uFFFD";
            } else {
                // Inline markup, references and standalone links start at
                // these; escaped, each is the character itself.
                if (c == '\\' || c == '*' || c == '`' || c == '_' || c == '|' || c == ':' || c == '@') out += '\\';
                out.append(line.data() + at, i - at);
            }
        }
        out += '\n';
    });
}

std::string rendered_blocks(std::span<const ast::Block> blocks, RstWriterState& st) {
    std::string s;
    rst_blocks(blocks, s, st);
    return s;
}

// Whether indented text right after the block would be read as part of it
// (a list's last item, a directive's content, a quote going on): a block
// quote after it needs an empty comment before it.
bool takes_indented_text(const ast::Block& b, const RstWriterState& st) {
    switch (b.kind()) {
        case ast::BlockKind::LineBlock: case ast::BlockKind::CodeBlock: case ast::BlockKind::BlockQuote:
        case ast::BlockKind::OrderedList: case ast::BlockKind::BulletList: case ast::BlockKind::DefinitionList:
        case ast::BlockKind::RawBlock: case ast::BlockKind::Div: case ast::BlockKind::Figure:
            return true;
        case ast::BlockKind::Table: return !b.as<ast::Table>().caption.blocks.empty();
        // A rubric (a heading below the top level) has no content.
        case ast::BlockKind::Header: return st.nested;
        case ast::BlockKind::Plain: case ast::BlockKind::Para: {
            const ast::Inlines& in = b.is<ast::Plain>() ? b.as<ast::Plain>().content : b.as<ast::Para>().content;
            return in.size() == 1 && in[0].is<ast::Math>() && in[0].as<ast::Math>().math_type == ast::MathType::DisplayMath;
        }
        default: return false;
    }
}

// Whether a block holds inline text that a target written before it leads
// to.
bool holds_text(const ast::Block& b) {
    return b.is<ast::Plain>() || b.is<ast::Para>() || b.is<ast::Header>() || b.is<ast::LineBlock>() ||
           b.is<ast::DefinitionList>();
}

void block_loop(std::span<const ast::Block> blocks, std::string& out, RstWriterState& st) {
    const ast::Block* last = nullptr;
    const bool settling = st.settle && !st.nested;
    size_t unsettled = SIZE_MAX, unsettled_end = SIZE_MAX;
    bool unsettled_unmarked = false;
    for (const ast::Block& b : blocks) {
        if (settling && unsettled != SIZE_MAX) {
            // A laid-out paragraph, the most, only moves the settled end.
            if (unsettled_end != SIZE_MAX) {
                if (unsettled_end != unsettled) st.settled = unsettled_end;
            } else {
                settle(out, unsettled, st, unsettled_unmarked);
            }
            unsettled = SIZE_MAX;
        }
        if (b.is<ast::BlockQuote>() && last && takes_indented_text(*last, st)) out += "..\n\n";
        // A transition may not begin the document or a section, nor follow
        // another: an empty comment stands before it there.
        if (b.is<ast::HorizontalRule>() && !st.nested &&
            (!last || last->is<ast::Header>() || last->is<ast::HorizontalRule>())) {
            out += "..\n\n";
        }
        const size_t before = out.size();
        st.laid_out = false;
        std::vector<std::string_view> outer_spans = std::exchange(st.spans_met, {});
        rst_block(b, out, st);
        std::vector<std::string_view> spans = std::exchange(st.spans_met, std::move(outer_spans));
        // The targets of the spans of a block holding text, which links
        // lead to, before it; where none may stand (a caption), they are
        // left to the block around.
        if (!spans.empty() && holds_text(b)) {
            if (st.no_span_targets) {
                st.spans_met.insert(st.spans_met.end(), spans.begin(), spans.end());
            } else if (const std::string targets = span_targets(spans, st); !targets.empty()) {
                out.insert(before, targets);
                st.laid_out_end += targets.size();
                // A heading's pending target (top level only) stands after them.
                if (!st.nested) {
                    for (auto& t : st.pending_targets) {
                        if (t.at >= before) t.at += targets.size();
                    }
                }
            }
        }
        if (out.size() == before) continue;
        last = &b;
        if (!(out.size() >= 2 && out.ends_with("\n\n"))) out += '\n';
        if (settling) {
            unsettled = before;
            // Code and raw blocks are written unmarked, and so are section
            // titles (their markers turned into spaces).
            unsettled_unmarked = st.laid_out || b.is<ast::CodeBlock>() || b.is<ast::RawBlock>() || b.is<ast::Header>();
            unsettled_end = st.laid_out ? st.laid_out_end : SIZE_MAX;
        }
    }
    // Nor may it end the document.
    if (last && last->is<ast::HorizontalRule>() && !st.nested) out += "..\n\n";
    if (settling) st.unsettled = unsettled;
}

// Whether `id` is the identifier a header gets when none is given: the
// words of its text (split at white space), each keeping its letters,
// digits, "-", "." and "_", lowercased, joined by "-"; "section" when no
// word keeps anything. Compared as it is made, nothing built; the class and
// lowercase of other than ASCII characters come from a small cache, as a
// book's titles repeat few of them.
// The class and lowercase of a character beyond ASCII, from the cache of
// the state; `scratch` holds one whose lowercase is too long to cache.
const IdChar& id_char(char32_t c, std::vector<IdChar>& cache, IdChar& scratch) {
    static constexpr size_t kCacheSlots = 256;
    if (cache.empty()) cache.resize(kCacheSlots);
    IdChar& e = cache[(c ^ (c >> 8)) % kCacheSlots];
    if (e.c == c) return e;
    e.c = c;
    e.size = 0;
    if (unicode::is_white_space(c)) {
        e.kind = IdChar::kWhite;
    } else if (unicode::is_alphabetic(c) || unicode::is_numeric(c)) {
        e.kind = IdChar::kKeep;
        std::string lower;
        unicode::append_lower(lower, c);
        if (lower.size() > sizeof e.bytes) {
            // Never so long; a mapping that were is not cached.
            e.c = 0;
            scratch = IdChar{c, IdChar::kKeep, 0, {}};
            return scratch;
        }
        e.size = static_cast<uint8_t>(lower.size());
        std::memcpy(e.bytes, lower.data(), lower.size());
    } else {
        e.kind = IdChar::kDrop;
    }
    return e;
}

class IdentifierMatch {
public:
    IdentifierMatch(std::string_view id, std::vector<IdChar>& cache) : id_(id), cache_(cache) {}

    void feed(std::string_view text) {
        for (size_t i = 0; i < text.size() && ok_;) {
            const auto b = static_cast<unsigned char>(text[i]);
            if (b < 0x80) {
                ++i;
                if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
                    in_word_ = false;
                } else if (kKeep[b]) {
                    start_word();
                    put(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
                }
                continue;
            }
            const IdChar& c = id_char(unicode::decode_utf8(text, i), cache_, scratch_);
            if (c.kind == IdChar::kWhite) {
                in_word_ = false;
            } else if (c.kind == IdChar::kKeep) {
                start_word();
                for (uint8_t k = 0; k < c.size && ok_; ++k) put(c.bytes[k]);
            }
        }
    }
    bool matches() const { return any_ ? ok_ && at_ == id_.size() : id_ == "section"; }

private:
    static constexpr std::array<bool, 128> kKeep = [] {
        std::array<bool, 128> t{};
        for (int c = 0; c < 128; ++c)
            t[c] = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '.' || c == '_';
        return t;
    }();
    void start_word() {
        if (in_word_) return;
        if (any_) put('-');
        in_word_ = any_ = true;
    }
    void put(char c) {
        if (at_ >= id_.size() || id_[at_] != c) ok_ = false;
        ++at_;
    }
    std::string_view id_;
    std::vector<IdChar>& cache_;
    IdChar scratch_{};
    size_t at_ = 0;
    bool in_word_ = false, any_ = false, ok_ = true;
};

bool is_auto_identifier(std::string_view id, std::span<const ast::Inline> inlines, RstWriterState& st) {
    IdentifierMatch m(id, st.id_chars);
    // Words and spaces alone are read where they stand; anything else goes
    // through the text of the whole.
    const bool flat = std::all_of(inlines.begin(), inlines.end(), [](const ast::Inline& in) {
        return in.is<ast::Str>() || in.is<ast::Space>() || in.is<ast::SoftBreak>() || in.is<ast::LineBreak>();
    });
    if (flat) {
        for (const ast::Inline& in : inlines) m.feed(in.is<ast::Str>() ? std::string_view(in.as<ast::Str>().text) : " ");
    } else {
        m.feed(ast::inline_text(inlines));
    }
    return m.matches();
}

// Symbols and punctuation beyond ASCII whose compatibility form holds ASCII
// characters ("\u2026" is "...", "\u2122" is "TM"): docutils builds an id
// from that form, so a title holding one gets an id not worked out here.
constexpr std::pair<char32_t, char32_t> kAsciiCompatible[] = {
    {0xA8, 0xA8}, {0xAF, 0xAF}, {0xB4, 0xB4}, {0xB8, 0xB8}, {0x2D8, 0x2DD}, {0x37E, 0x37E}, {0x384, 0x385},
    {0x1FBD, 0x1FBD}, {0x1FBF, 0x1FC1}, {0x1FCD, 0x1FCF}, {0x1FDD, 0x1FDF}, {0x1FED, 0x1FEF}, {0x1FFD, 0x1FFE},
    {0x2017, 0x2017}, {0x2024, 0x2026}, {0x203C, 0x203C}, {0x203E, 0x203E}, {0x2047, 0x2049}, {0x207A, 0x207A},
    {0x207C, 0x207E}, {0x208A, 0x208A}, {0x208C, 0x208E}, {0x20A8, 0x20A8}, {0x2100, 0x2101}, {0x2103, 0x2103},
    {0x2105, 0x2106}, {0x2109, 0x2109}, {0x2116, 0x2116}, {0x2120, 0x2122}, {0x213B, 0x213B}, {0x2260, 0x2260},
    {0x226E, 0x226F}, {0x249C, 0x24E9}, {0x2A74, 0x2A76}, {0x309B, 0x309C}, {0x3200, 0x321E}, {0x322A, 0x3243},
    {0x3250, 0x3250}, {0x32C0, 0x32CF}, {0x3358, 0x337A}, {0x3380, 0x33FF}, {0xFB29, 0xFB29}, {0xFE10, 0xFE10},
    {0xFE13, 0xFE16}, {0xFE19, 0xFE19}, {0xFE30, 0xFE30}, {0xFE33, 0xFE38}, {0xFE47, 0xFE50}, {0xFE52, 0xFE52},
    {0xFE54, 0xFE57}, {0xFE59, 0xFE5C}, {0xFE5F, 0xFE66}, {0xFE68, 0xFE6B}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF20},
    {0xFF3B, 0xFF40}, {0xFF5B, 0xFF5E}, {0xFFE3, 0xFFE3}, {0x1F110, 0x1F12E}, {0x1F130, 0x1F14F}, {0x1F16A, 0x1F16C},
    {0x1F190, 0x1F190},
};

bool ascii_compatible(char32_t c) {
    const auto* it = std::upper_bound(std::begin(kAsciiCompatible), std::end(kAsciiCompatible), c,
                                      [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
    return it != std::begin(kAsciiCompatible) && c <= (it - 1)->second;
}

// Whether `id` is one docutils makes: a lowercase ASCII letter, then
// letters, digits and single hyphens, no hyphen at the end.
bool is_docutils_id(std::string_view id) {
    if (id.empty() || id[0] < 'a' || id[0] > 'z' || id.back() == '-') return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (c == '-' ? id[i - 1] == '-' : !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Whether docutils gives a section of this title the id `id`: from the
// title's text, ASCII letters and digits lowercased, every run of other
// ASCII characters and white space one hyphen, other characters left out,
// digits and hyphens at the start dropped. A title holding a note, image
// or raw text, a letter or digit beyond ASCII, or a character whose
// compatibility form is ASCII, has an id not worked out here: no.
bool is_docutils_title_id(std::string_view id, std::span<const ast::Inline> inlines) {
    if (!is_docutils_id(id)) return false;
    // The id as it is made, compared as it goes.
    size_t at = 0;
    bool gap = false;
    auto feed = [&](std::string_view text) {
        for (size_t i = 0; i < text.size();) {
            const auto b = static_cast<unsigned char>(text[i]);
            char32_t c = b;
            if (b < 0x80) {
                ++i;
            } else {
                c = unicode::decode_utf8(text, i);
                if (unicode::is_white_space(c)) {
                    gap = true;
                    continue;
                }
                if (unicode::is_alphabetic(c) || unicode::is_numeric(c) || ascii_compatible(c)) return false;
                continue;  // left out
            }
            const char l = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            const bool alnum = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
            if (!alnum) {
                gap = true;
                continue;
            }
            // Digits (and the gaps around them) before the first letter are
            // dropped.
            if (at == 0 && l <= '9') continue;
            if (gap && at > 0) {
                if (at >= id.size() || id[at] != '-') return false;
                ++at;
            }
            gap = false;
            if (at >= id.size() || id[at] != l) return false;
            ++at;
        }
        return true;
    };
    // Words and spaces alone (the most titles) are read where they stand.
    const bool flat = std::all_of(inlines.begin(), inlines.end(), [](const ast::Inline& in) {
        return in.is<ast::Str>() || in.is<ast::Space>() || in.is<ast::SoftBreak>() || in.is<ast::LineBreak>();
    });
    if (flat) {
        for (const ast::Inline& in : inlines) {
            if (!feed(in.is<ast::Str>() ? std::string_view(in.as<ast::Str>().text) : " ")) return false;
        }
        return at == id.size();
    }
    struct Odd {
        bool found = false;
        bool enter_inline(const ast::Inline& in) {
            found = found || in.is<ast::Note>() || in.is<ast::Image>() || in.is<ast::RawInline>();
            return !found;
        }
        bool done() const { return found; }
    } odd;
    ast::walk_tree(inlines, ast::kEveryContainer, odd);
    if (odd.found) return false;
    return feed(ast::inline_text(inlines)) && at == id.size();
}

// A name as docutils compares names: lowercased, white space runs one space.
std::string name_key(std::string_view name, RstWriterState& st) {
    std::string key;
    key.reserve(name.size());
    IdChar scratch;
    bool gap = false;
    for (size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x80 && b != ' ' && (b < '\t' || b > '\r')) {
            // ASCII, the most, without the tables.
            if (gap && !key.empty()) key += ' ';
            gap = false;
            key += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        // Beyond ASCII, letters and digits (the most) take their lowercase
        // from the cache of identifier characters.
        const char32_t c = unicode::decode_utf8(name, i);
        const IdChar& e = id_char(c, st.id_chars, scratch);
        if (e.kind == IdChar::kWhite) {
            gap = true;
            continue;
        }
        if (gap && !key.empty()) key += ' ';
        gap = false;
        if (e.size != 0) key.append(e.bytes, e.size);
        else unicode::append_lower(key, c);
    }
    return key;
}

// Decides the pending targets not yet decided, by the links of the whole
// document, in the order they were met: a target a link leads to is kept,
// unless one of its name was written before it.
void resolve_pending_targets(RstWriterState& st, bool by_walk) {
    for (auto& t : st.pending_targets) {
        if (t.resolved) continue;
        t.resolved = true;
        t.kept = by_walk ? is_linked(t.id, st) : st.rendered_fragments.contains(t.id);
        // A name no target took is free again.
        if (t.kept) t.name->second = false;
        else st.target_names.erase(t.name);
    }
}

// Takes a target name (as docutils compares names) for a target written
// now: false when one of that name is written already. A pending target of
// that name comes first: it is decided now.
bool claim_name(std::string key, RstWriterState& st) {
    auto [it, fresh] = st.target_names.try_emplace(std::move(key), false);
    if (fresh) return true;
    if (!it->second) return false;
    const std::string k = it->first;
    resolve_pending_targets(st, true);
    return st.target_names.try_emplace(k, false).second;
}

// ".. _name:" with the name escaped where it would end early or read as
// another kind of target.
void append_target(std::string_view name, std::string& out) {
    out += ".. _";
    size_t run = 0;  // start of the text not yet copied
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c != '\\' && c != '`' && c != ':' && c != '_') continue;
        bool escape = c == '\\' || c == '`' || (c == '_' && i == 0);
        if (c == ':') {
            size_t j = i + 1;
            escape = j == name.size() || unicode::is_white_space(unicode::decode_utf8(name, j));
        }
        if (!escape) continue;
        out.append(name, run, i - run);
        out += '\\';
        run = i;
    }
    out.append(name, run);
    out += ":\n\n";
}

// The name of a target for `id`, as it stands on the target's line: none
// for a name longer than such a line may hold (a name cannot be broken over
// lines).
std::string_view target_name(std::string_view id, std::string& line) {
    // Most identifiers hold no marker or line break: taken as they are.
    const bool plain = std::none_of(id.begin(), id.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 3 || c == '\n' || c == '\r';
    });
    if (!plain) line = one_line(id);
    const std::string_view name = ast::trim_white_space(plain ? id : std::string_view(line));
    return is_long_name(name) ? std::string_view() : name;
}

// A target for `id` unless one of its name is written already (a name
// defined twice is an error for docutils).
void write_target(std::string_view id, std::string& out, RstWriterState& st) {
    std::string line;
    const std::string_view name = target_name(id, line);
    if (name.empty()) return;
    if (claim_name(name_key(name, st), st)) append_target(name, out);
}

// The target of a top-level heading that only a link to it needs (its
// identifier the one its title makes), met before the links after it:
// where it stands (`at`) is kept, and it is written there at the end if a
// link leads to it.
void pend_target(std::string_view id, size_t at, RstWriterState& st) {
    // The identifier a title makes holds lowercase letters and digits, "-",
    // "." and "_", no white space and no marker: it is its target's name,
    // and (lowercase mapping being idempotent) the name's key.
    if (is_long_name(id)) return;
    auto [it, fresh] = st.target_names.try_emplace(std::string(id), true);
    if (!fresh) {
        if (!it->second) return;  // written already
        // Another pending target of that name: both are decided by the
        // walk now.
        const std::string key = it->first;
        resolve_pending_targets(st, true);
        if (!is_linked(id, st) || !st.target_names.try_emplace(key, false).second) return;
        st.pending_targets.push_back({at, id, st.target_names.find(key), true, true});
        return;
    }
    if (st.linked) {
        // Decided by the walk taken before.
        const bool kept = is_linked(id, st);
        if (kept) it->second = false;
        else st.target_names.erase(it);
        if (kept) st.pending_targets.push_back({at, id, st.target_names.end(), true, true});
        return;
    }
    st.pending_targets.push_back({at, id, it});
}

// Whether a link to "#id" lands on a heading as docutils writes it: its
// target's id, or with no target the section's own id, is the same.
// `auto_id`: the id is the one its title makes.
bool reaches_heading(const ast::Header& h, bool section, bool auto_id) {
    const std::string& id = h.attr.identifier;
    if (!auto_id) return is_docutils_id(id);
    // A heading below the top level is a rubric, which has no id of its own.
    return section && is_docutils_title_id(id, h.content);
}

bool ends_marker(std::string_view rest) { return rest.empty() || rest[0] == ' ' || is_mark(rest[0]); }


// Whether a paragraph's first line would read as a bullet, an enumerated
// item or a field: its first character is then escaped.
bool reads_as_list_start(std::string_view t) {
    if (t.empty()) return false;
    const char c0 = t[0];
    // The most paragraphs start with a letter or digit: an enumerator then
    // if the run of them is followed by "." or ")" and a boundary.
    if (is_ascii_alnum(c0)) {
        size_t i = 1;
        while (i < t.size() && is_ascii_alnum(t[i])) ++i;
        return i < t.size() && (t[i] == '.' || t[i] == ')') && ends_marker(t.substr(i + 1));
    }
    // Each form below is told by the first byte.
    if (c0 == '-' || c0 == '+') return ends_marker(t.substr(1));
    if (c0 == '\xE2') {
        for (std::string_view bullet : {"\u2022", "\u2023", "\u2043"}) {
            if (t.starts_with(bullet) && ends_marker(t.substr(bullet.size()))) return true;
        }
        return false;
    }
    if (c0 != '(' && c0 != '#' && c0 != ':' && !is_ascii_alnum(c0)) return false;
    size_t i = c0 == '(' ? 1 : 0;
    const size_t first = i;
    if (i < t.size() && t[i] == '#') ++i;
    else
        while (i < t.size() && is_ascii_alnum(t[i])) ++i;
    if (i > first && i < t.size() && (t[i] == '.' || t[i] == ')') && (first == 0 || t[i] == ')') &&
        ends_marker(t.substr(i + 1)))
        return true;
    if (t.starts_with(":")) {
        const size_t close = t.find(':', 1);
        if (close != std::string_view::npos && close > 1 && ends_marker(t.substr(close + 1))) return true;
    }
    return false;
}

// White space and markers at the start of out[start, end) removed: a
// paragraph, title or term whose text starts with them (an empty span
// before a space) would be indented, and read as a block quote.
[[gnu::always_inline]] inline void drop_leading_space(std::string& out, size_t start) {
    // Most texts start with a word: nothing to drop.
    if (start < out.size() && static_cast<unsigned char>(out[start]) > ' ') return;
    size_t i = start;
    while (i < out.size() && (out[i] == ' ' || out[i] == '\t' || out[i] == '\n' || out[i] == '\r' || is_mark(out[i]))) ++i;
    if (i > start) out.erase(start, i - start);
}

// Whether these inlines surely render to more bytes than a line may hold
// characters (their words, code and math, a byte for each space, three for
// an image reference): such a paragraph goes straight to the way that can
// break its lines, not first the way that cannot.
bool surely_long(std::span<const ast::Inline> inlines) {
    // A shorter paragraph that is long after all is written again.
    if (inlines.size() < 1024) return false;
    size_t bytes = 0;
    for (const ast::Inline& in : inlines) {
        switch (in.kind()) {
            case ast::InlineKind::Str: bytes += in.as<ast::Str>().text.size(); break;
            case ast::InlineKind::Code: bytes += in.as<ast::Code>().text.size(); break;
            case ast::InlineKind::Math: bytes += in.as<ast::Math>().text.size(); break;
            case ast::InlineKind::Space: case ast::InlineKind::SoftBreak: ++bytes; break;
            case ast::InlineKind::Image: bytes += 3; break;
            default: break;
        }
    }
    return bytes > kLongLine;
}

bool has_line_break(const ast::Inlines& inlines) {
    return std::any_of(inlines.begin(), inlines.end(), [](const ast::Inline& i) { return i.is<ast::LineBreak>(); });
}

void paragraph(const ast::Inlines& inlines, bool plain, std::string& out, RstWriterState& st) {
    // A Para with a line break is a line block, written as lines. Any
    // other text at a line start renders in place, as it would on its own.
    const bool has_break = !plain && has_line_break(inlines);
    if (!has_break && (out.empty() || out.back() == '\n') && st.depth < kMaxRenderDepth &&
        !(inlines.size() == 1 && inlines[0].is<ast::Math>())) {
        const size_t start = out.size();
        const QueueMark mark = queue_mark(st);
        auto undo = [&] {
            out.resize(start);
            undo_queued(st, mark);
        };
        // A top-level block being settled is written with spaces, not
        // markers, where that lays out the same: a single line (no line
        // feed, no trailing white space a marker would have kept), a soft
        // break only where it continues at the line start.
        if (st.settle && !st.nested && !inlines.empty() && !inlines.front().is<ast::Space>() &&
            !inlines.front().is<ast::SoftBreak>() && !surely_long(inlines)) {
            st.space_byte = ' ';
            st.wrote_soft_break = st.wrote_other = false;
            rst_inlines(inlines, out, st);
            drop_leading_space(out, start);
            // Only a piece other than words and code spans, or one holding a
            // line feed, can have written a line feed.
            if (trimmed_size(tail_of(out, start)) == out.size() - start && out.size() - start <= kLongLine &&
                (!st.wrote_other || !std::memchr(out.data() + start, '\n', out.size() - start))) {
                if (reads_as_list_start(tail_of(out, start))) out.insert(start, 1, '\\');
                if (!st.wrote_soft_break || out.size() == start ||
                    breaks_at_column_0(out.data() + start, out.data() + out.size())) {
                    st.laid_out_end = out.size();
                    out += '\n';
                    st.laid_out = !st.wrote_soft_break && !st.wrote_other;
                    return;
                }
            }
            undo();
        }
        rst_inlines(inlines, out, st);
        drop_leading_space(out, start);
        out.resize(start + trimmed_size(tail_of(out, start)));
        if (reads_as_list_start(tail_of(out, start))) out.insert(start, 1, '\\');
        out += '\n';
        return;
    }
    if (has_break) {
        std::vector<std::span<const ast::Inline>> pieces;
        size_t from = 0;
        for (size_t i = 0; i < inlines.size(); ++i) {
            if (!inlines[i].is<ast::LineBreak>()) continue;
            pieces.push_back(std::span<const ast::Inline>(inlines).subspan(from, i - from));
            from = i + 1;
        }
        pieces.push_back(std::span<const ast::Inline>(inlines).subspan(from));
        for (size_t k = 0; k < pieces.size(); ++k) {
            std::string text;
            rst_inlines(pieces[k], text, st);
            trim_trailing(text);
            if (text.empty() && k + 1 == pieces.size() && k > 0) continue;
            const auto lines = text_lines(text);
            out.append("| ").append(lines.empty() ? std::string_view() : lines[0]).append("\n");
            for (size_t j = 1; j < lines.size(); ++j) out.append("  ").append(lines[j]).append("\n");
        }
        return;
    }
    if (inlines.size() == 1 && inlines[0].is<ast::Math>() &&
        inlines[0].as<ast::Math>().math_type == ast::MathType::DisplayMath) {
        const std::string_view tex = inlines[0].as<ast::Math>().text;
        if (tex.size() > kLongLine) {
            // Long, in the directive's content, where its lines can break.
            std::string marked;
            append_tex(marked, tex, st);
            out += ".. math::\n\n";
            indented_lines(trim_marks(marked), out);
        } else if (tex.find_first_of("\r\n") == std::string::npos) {
            out += ".. math:: ";
            ast::append_unmarked(out, tex);
            out += '\n';
        } else {
            // Several lines go into the directive's content, where a line
            // break cannot end it.
            std::string safe;
            ast::append_unmarked(safe, tex);
            out += ".. math::\n\n";
            indented_lines(safe, out);
        }
        return;
    }
    if (!out.empty() && out.back() != '\n') {
        std::string text;
        rst_inlines(inlines, text, st);
        drop_leading_space(text, 0);
        trim_trailing(text);
        if (reads_as_list_start(text)) out += '\\';
        out += text;
        out += '\n';
        return;
    }
    // At a line start the text renders in place, as it would on its own.
    const size_t start = out.size();
    rst_inlines(inlines, out, st);
    drop_leading_space(out, start);
    out.resize(start + trimmed_size(tail_of(out, start)));
    if (reads_as_list_start(tail_of(out, start))) out.insert(start, 1, '\\');
    out += '\n';
}

// Wide characters the shared measure takes as narrow.
constexpr std::pair<char32_t, char32_t> kAlsoWide[] = {
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x16FE0, 0x16FE4}, {0x16FF0, 0x16FF1},
    {0x17000, 0x187F7}, {0x18800, 0x18CD5}, {0x18D00, 0x18D08}, {0x1AFF0, 0x1AFF3}, {0x1AFF5, 0x1AFFB},
    {0x1AFFD, 0x1AFFE}, {0x1B000, 0x1B122}, {0x1B150, 0x1B152}, {0x1B164, 0x1B167}, {0x1B170, 0x1B2FB},
};

}  // namespace

unsigned columns(char32_t c) {
    if (c == 0x200B || c == 0x200D || c == 0xFE0F) return 1;
    if (c >= 0x2B1B) {
        const auto* it = std::upper_bound(std::begin(kAlsoWide), std::end(kAlsoWide), c,
                                          [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
        if (it != std::begin(kAlsoWide) && c <= (it - 1)->second) return 2;
    }
    return ast::display_width(c);
}

uint64_t columns(std::string_view text) {
    uint64_t w = 0;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            w += ast::display_width(b);
            ++i;
            continue;
        }
        // Well-formed sequences are decoded; any other byte takes a column.
        const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (n > 1 && i + n <= text.size() && unicode::is_valid_utf8(text.substr(i, n))) {
            size_t j = i;
            w += columns(unicode::decode_utf8(text, j));
            i += n;
        } else {
            ++w;
            ++i;
        }
    }
    return w;
}

namespace {

// Columns of a title line, as docutils measures them: a wide character
// takes two. An ASCII character above the markers, the most, takes a column
// a byte, and so does a character of two bytes (all below U+1100); the rest
// of a run of other bytes is measured whole (no character's bytes span an
// ASCII byte).
uint64_t title_width(std::string_view line) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const size_t n = line.size();
    uint64_t w = 0;
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
#if defined(__SSE2__)
        // Sixteen bytes of ASCII above the markers take sixteen columns.
        if (i + 16 <= n && !_mm_movemask_epi8(_mm_cmplt_epi8(
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), _mm_set1_epi8(3)))) {
            w += 16;
            i += 16;
            continue;
        }
#endif
        if (b < 0x80) {
            w += b > 2;
            ++i;
        } else if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            ++w;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80 &&
                   (b != 0xE0 || p[i + 1] >= 0xA0) && (b != 0xED || p[i + 1] < 0xA0)) {
            // A well-formed character of three bytes, measured as the
            // whole run would measure it.
            w += columns(static_cast<char32_t>(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F)));
            i += 3;
        } else {
            size_t j = i + 1;
            while (j < n && p[j] >= 0x80) ++j;
            w += columns(line.substr(i, j - i));
            i = j;
        }
    }
    return w;
}

// A heading is given a target when its identifier is not the one its
// title would make, or when a link can reach it by no other name.
enum class TargetNeed : uint8_t { None, Always, IfLinked };
TargetNeed target_need(const ast::Header& h, RstWriterState& st) {
    const std::string& id = h.attr.identifier;
    if (id.empty()) return TargetNeed::None;
    if (!is_auto_identifier(id, h.content, st)) return TargetNeed::Always;
    return reaches_heading(h, !st.nested, true) ? TargetNeed::None : TargetNeed::IfLinked;
}
bool needs_target(const ast::Header& h, RstWriterState& st) {
    const TargetNeed need = target_need(h, st);
    return need == TargetNeed::Always || (need == TargetNeed::IfLinked && is_linked(h.attr.identifier, st));
}

void header(const ast::Header& h, std::string& out, RstWriterState& st) {
    if (st.nested) {
        std::string title;
        rst_inlines(h.content, title, st);
        trim_trailing(title);
        if (needs_target(h, st)) write_target(h.attr.identifier, out, st);
        // A rubric needs a title; an empty heading writes none.
        if (trim_marks(title).empty()) return;
        out += ".. rubric:: ";
        append_argument(out, title);
        out += '\n';
        return;
    }
    // The target first, then the title rendered in place after it (a line
    // start, as the start of a text of its own is). One that only a link
    // needs waits for the links after it where the text is laid out in
    // place (so that where it stands stays known).
    const TargetNeed need = target_need(h, st);
    const size_t pending = st.pending_targets.size();
    if (need == TargetNeed::IfLinked && st.settle && !st.linked) pend_target(h.attr.identifier, out.size(), st);
    else if (need == TargetNeed::Always || (need == TargetNeed::IfLinked && is_linked(h.attr.identifier, st)))
        write_target(h.attr.identifier, out, st);
    const size_t start = out.size();
    const QueueMark mark = queue_mark(st);
    rst_inlines(h.content, out, st);
    drop_leading_space(out, start);
    out.resize(start + trimmed_size(tail_of(out, start)));
    marks_to_spaces(out.data() + start, out.size() - start);
    // A title is one line: its line breaks are spaces.
    std::replace_if(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                    [](char c) { return c == '\n' || c == '\r'; }, ' ');
    // One longer than a line may be (so is its underline) stands in a
    // substitution.
    if (out.size() - start > kLongLine && title_width(tail_of(out, start)) > kLongLine) {
        out.resize(start);
        undo_queued(st, mark);
        out += substitution_for(h.content, st);
    }
    // The underline tells the heading's depth among the sections open
    // before it, not its level: docutils reads a style it has not seen as
    // one level below the current section, so a level skipped (a level 4
    // heading under a level 2 one) would be refused, and a first heading
    // below level 1 would make later level 1 headings its subsections.
    const int64_t level = std::max<int64_t>(h.level, 1);
    while (!st.sections.empty() && st.sections.back() >= level) st.sections.pop_back();
    const char u = kUnderlines[std::min<size_t>(st.sections.size(), std::size(kUnderlines) - 1)];
    st.sections.push_back(level);
    uint64_t width = 0;
    for_each_line(tail_of(out, start), [&](std::string_view line) { width = std::max(width, title_width(line)); });
    if (out.size() == start && st.pending_targets.size() > pending) {
        // An empty title would leave the target the end of the text so far,
        // which is trimmed: it is decided, and written, now.
        resolve_pending_targets(st, true);
        if (st.pending_targets.back().kept) {
            std::string line;
            append_target(target_name(h.attr.identifier, line), out);
        }
        st.pending_targets.pop_back();
    }
    out += '\n';
    out.append(static_cast<size_t>(width), u);
    out += '\n';
}

void list_item(const ast::Blocks& item, std::string_view marker, bool tight, std::string& out, RstWriterState& st) {
    std::string b = rendered_blocks(item, st);
    trim_trailing(b);
    if (b.empty()) {
        if (!tight) out += '\n';
        return;
    }
    list_item_text(b, item.empty() ? nullptr : &item.front(), marker, tight, out);
}

void list(const std::vector<ast::Blocks>& items, const ast::ListAttributes* ordered, std::string& out,
          RstWriterState& st) {
    if (items.empty()) return;
    const bool tight = std::none_of(items.begin(), items.end(), [](const ast::Blocks& item) {
        return std::any_of(item.begin(), item.end(), [](const ast::Block& b) { return b.is<ast::Para>(); });
    });
    for (size_t i = 0; i < items.size(); ++i) {
        std::string marker = "-";
        if (ordered) {
            if (ordered->style == ast::ListNumberStyle::DefaultStyle &&
                ordered->delim == ast::ListNumberDelim::DefaultDelim) {
                marker = "#.";
            } else {
                marker = ast::list_item_label(*ordered, i);
            }
        }
        list_item(items[i], marker, tight, out, st);
    }
}

}  // namespace

bool starts_like_list(std::string_view text) { return reads_as_list_start(text); }

void list_item_text(std::string_view b, const ast::Block* first, std::string_view marker, bool tight,
                    std::string& out) {
    const std::string indent(static_cast<size_t>(ast::char_count(marker) + 1), ' ');
    bool alone = false;
    if (first) {
        const ast::Block& f = *first;
        if (f.is<ast::OrderedList>() || f.is<ast::BulletList>() || f.is<ast::DefinitionList>() ||
            f.is<ast::HorizontalRule>() || f.is<ast::Table>()) {
            out.append(marker).append(" \n\n");
            alone = true;
        } else if (f.is<ast::BlockQuote>()) {
            out.append(marker).append(" ..\n\n");
            alone = true;
        }
    }
    // b is trimmed: it has two lines or more when it holds a line feed.
    if (!alone && b.size() >= 3 && b.starts_with(".. ") && b.find('\n') != std::string::npos) {
        out.append(marker).append(" \n\n");
        alone = true;
    }
    bool first_line = true;
    for_each_line(b, [&](std::string_view line) {
        if (first_line && !alone) out.append(marker).append(" ").append(line).append("\n");
        else if (!line.empty()) out.append(indent).append(line).append("\n");
        else out += '\n';
        first_line = false;
    });
    if (!(tight && b.find("\n\n") == std::string::npos)) out += '\n';
}

// A directive's argument of inline text (markers in it), on the directive's
// line; one longer than a line may be goes on over indented lines, broken
// at its spaces (docutils joins them with spaces; a long word is cut by
// escaped line breaks already). A line is not begun with a colon, which
// would start an option.
void append_argument(std::string& out, std::string_view text) {
    // The line so far is measured from the directive's start.
    uint64_t column = last_line_columns(out);
    size_t last_break = SIZE_MAX;
    uint64_t since = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' || c == '\r') c = MARK_SPACE;
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
            ++since;
        }
        if (is_mark(c)) {
            if (i + 1 < text.size() && text[i + 1] != ':') {
                last_break = out.size();
                since = 0;
            }
            c = ' ';
        }
        if (c == 2 || c == 3) out += "\uFFFD";
        else out += c;
        if (column > kLongLine && last_break != SIZE_MAX) {
            out.replace(last_break, 1, "\n   ");
            column = 3 + since;
            last_break = SIZE_MAX;
        }
    }
}


size_t trimmed_size(std::string_view text) {
    size_t end = text.size();
    for (; end > 0; --end) {
        const auto b = static_cast<unsigned char>(text[end - 1]);
        if (b == ' ' || (b >= '\t' && b <= '\r')) continue;
        if (b < 0x80) return end;
        break;
    }
    // The other white space characters: U+0085, U+00A0, U+1680, U+2000 to
    // U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. A last character
    // of other bytes is not white space; the exact path takes the rest.
    size_t lead = end;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
        const auto* c = reinterpret_cast<const unsigned char*>(text.data()) + lead - 1;
        const size_t n = end - (lead - 1);
        const size_t length = c[0] >= 0xF0 ? 4 : c[0] >= 0xE0 ? 3 : c[0] >= 0xC0 ? 2 : 0;
        const bool maybe_white = n != length || (n == 2 && c[0] == 0xC2 && (c[1] == 0x85 || c[1] == 0xA0)) ||
                           (n == 3 && ((c[0] == 0xE1 && c[1] == 0x9A && c[2] == 0x80) ||
                                       (c[0] == 0xE2 && c[1] == 0x80 &&
                                        (c[2] <= 0x8A || c[2] == 0xA8 || c[2] == 0xA9 || c[2] == 0xAF)) ||
                                       (c[0] == 0xE2 && c[1] == 0x81 && c[2] == 0x9F) ||
                                       (c[0] == 0xE3 && c[1] == 0x80 && c[2] == 0x80)));
        if (!maybe_white) return end;
    }
    return ast::trailing_trimmed(text.substr(0, end)).size();
}

void trim_trailing(std::string& text) { text.resize(trimmed_size(text)); }

std::string_view trim_marks(std::string_view text) {
    for (;;) {
        const std::string_view t = ast::trim_white_space(text);
        size_t b = 0, e = t.size();
        while (b < e && is_mark(t[b])) ++b;
        while (e > b && is_mark(t[e - 1])) --e;
        if (b == 0 && e == t.size()) return t;
        text = t.substr(b, e - b);
    }
}

std::string rst_indent_block(std::string_view text) {
    std::string t(text);
    trim_trailing(t);
    std::string out;
    indented_lines(t, out);
    out += '\n';
    return out;
}

void rst_blocks(std::span<const ast::Block> blocks, std::string& out, RstWriterState& st) {
    const bool kept = st.nested;
    st.nested = true;
    block_loop(blocks, out, st);
    st.nested = kept;
}

void rst_block(const ast::Block& block, std::string& out, RstWriterState& st) {
    Level level(st.depth);
    if (st.depth > kMaxRenderDepth) {
        st.flattened = true;
        std::string text;
        ast::append_flat_text(text, {&block, 1}, {});
        const ast::Inlines words{ast::Str{std::string(ast::trim_white_space(text))}};
        std::string para;
        rst_inlines(words, para, st);
        out += one_line(para);
        out += '\n';
        return;
    }
    // A code block, table or figure that a link leads to: a target before
    // it gives it the link's id (or the name the link gives).
    if (const std::string* id = ast::own_identifier(block); id && !id->empty() && is_linked(*id, st)) write_target(*id, out, st);
    switch (block.kind()) {
        case ast::BlockKind::Plain: paragraph(block.as<ast::Plain>().content, true, out, st); break;
        case ast::BlockKind::Para: paragraph(block.as<ast::Para>().content, false, out, st); break;
        case ast::BlockKind::LineBlock:
            for (const auto& line : block.as<ast::LineBlock>().lines) {
                std::string t;
                rst_inlines(line, t, st);
                out.append("| ").append(t).append("\n");
            }
            break;
        case ast::BlockKind::CodeBlock: {
            const auto& c = block.as<ast::CodeBlock>();
            std::string lines;
            bool marked = false;
            const std::string_view code = docutils_lines(c.text, lines, marked);
            // A first byte of visible ASCII, the usual, tells it is not all
            // white space.
            const bool visible_start = !code.empty() && static_cast<unsigned char>(code[0]) > ' ' &&
                                       static_cast<unsigned char>(code[0]) < 0x80;
            if (!visible_start && ast::is_white_space_text(code)) {
                // A literal block cannot be empty: an empty comment holds
                // the place.
                out += "..\n";
                break;
            }
            const auto cls = std::find_if(c.attr.classes.begin(), c.attr.classes.end(),
                                          [](const std::string& s) { return s != "sourceCode"; });
            if (has_long_code_line(code) || (cls != c.attr.classes.end() && is_long_name(*cls))) {
                parsed_literal(code, cls != c.attr.classes.end() ? std::string_view(*cls) : "", out);
                out += '\n';
                break;
            }
            if (cls != c.attr.classes.end()) {
                // one_line of the class, in place.
                out += ".. code:: ";
                const size_t at = out.size();
                ast::append_unmarked(out, *cls);
                std::replace_if(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(),
                                [](char ch) { return ch == '\n' || ch == '\r'; }, ' ');
                out += "\n\n";
            }
            else out += "::\n\n";
            indented_unmarked_lines(code, out, marked);
            out += '\n';
            break;
        }
        case ast::BlockKind::RawBlock: {
            const auto& r = block.as<ast::RawBlock>();
            if (r.format.text == "rst") {
                ast::append_unmarked(out, r.text);
                out += '\n';
            } else {
                // Empty HTML anchors that a link leads to are targets (in
                // every output docutils writes, unlike the raw HTML).
                bool targets = false;
                for (std::string_view id : block_anchor_ids(block, st)) {
                    if (!is_linked(id, st)) continue;
                    write_target(id, out, st);
                    targets = true;
                }
                if (targets) break;
                out += ".. raw:: " + one_line(r.format.text == "tex" ? std::string_view("latex") : r.format.text) + "\n\n";
                // Markers become U+FFFD, which holds no line feed: the lines
                // are those of the text.
                std::string lines;
                bool marked = false;
                const std::string_view raw = docutils_lines(r.text, lines, marked);
                if (has_long_code_line(raw)) {
                    const std::string broken = broken_raw_lines(raw);
                    indented_unmarked_lines(broken, out, has_low_byte(broken));
                } else {
                    indented_unmarked_lines(raw, out, marked);
                }
            }
            break;
        }
        case ast::BlockKind::BlockQuote: out += rst_indent_block(rendered_blocks(block.as<ast::BlockQuote>().content, st)); break;
        case ast::BlockKind::OrderedList: {
            const auto& l = block.as<ast::OrderedList>();
            list(l.items, &l.list_attributes, out, st);
            break;
        }
        case ast::BlockKind::BulletList: list(block.as<ast::BulletList>().items, nullptr, out, st); break;
        case ast::BlockKind::DefinitionList:
            for (const auto& item : block.as<ast::DefinitionList>().items) {
                std::string term;
                const QueueMark mark = queue_mark(st);
                rst_inlines(item.term, term, st);
                drop_leading_space(term, 0);
                trim_trailing(term);
                // A term is one line: its breaks are spaces, and one longer
                // than a line may be stands in a substitution.
                if (term.size() > kLongLine && ast::char_count(term) > kLongLine) {
                    undo_queued(st, mark);
                    term = substitution_for(item.term, st);
                }
                for (char& c : term) {
                    if (c == '\n' || c == '\r' || c == MARK_SOFT_BREAK) c = MARK_SPACE;
                }
                out += term;
                out += '\n';
                for (const auto& d : item.definitions) {
                    std::string text = !d.empty() && d.front().is<ast::BlockQuote>() ? "..\n\n" : "";
                    rst_blocks(d, text, st);
                    out += rst_indent_block(text);
                }
            }
            break;
        case ast::BlockKind::Header: header(block.as<ast::Header>(), out, st); break;
        case ast::BlockKind::HorizontalRule:
            // Transitions exist only between the top-level blocks of a
            // section; elsewhere the rule is a paragraph of dashes.
            out += st.nested ? "\\--------------\n" : "--------------\n";
            break;
        case ast::BlockKind::Table: rst_table(block.as<ast::Table>(), out, st); break;
        case ast::BlockKind::Figure: {
            const auto& f = block.as<ast::Figure>();
            const ast::Inlines* only = nullptr;
            if (f.content.size() == 1) {
                if (const auto* p = f.content[0].get_if<ast::Plain>()) only = &p->content;
                else if (const auto* q = f.content[0].get_if<ast::Para>()) only = &q->content;
            }
            if (only && only->size() == 1 && (*only)[0].is<ast::Image>()) {
                const auto& img = (*only)[0].as<ast::Image>();
                const size_t figure = out.size();
                out += ".. figure:: ";
                append_uri_argument(out, one_line(img.target.url));
                out += '\n';
                std::string alt;
                rst_inlines(img.content, alt, st);
                if (!alt.empty()) {
                    // Its spaces and breaks as spaces.
                    out += "   :alt: ";
                    append_option_text(out, trim_marks(alt));
                    out += '\n';
                }
                if (!f.caption.blocks.empty()) {
                    out += '\n';
                    // The caption's first paragraph is the caption: the
                    // targets of its spans stand before the figure.
                    const bool kept = std::exchange(st.no_span_targets, true);
                    out += rst_indent_block(rendered_blocks(f.caption.blocks, st));
                    st.no_span_targets = kept;
                    out.insert(figure, span_targets(std::exchange(st.spans_met, {}), st));
                }
            } else {
                rst_blocks(f.content, out, st);
                if (!f.caption.blocks.empty()) {
                    // The caption stands indented after the content: an
                    // empty comment first where the last block would take
                    // it in (code would show it as code).
                    if (!f.content.empty() && takes_indented_text(f.content.back(), st)) out += "..\n\n";
                    out += rst_indent_block(rendered_blocks(f.caption.blocks, st));
                }
            }
            break;
        }
        case ast::BlockKind::Div: {
            const auto& d = block.as<ast::Div>();
            std::string text = !d.content.empty() && d.content.front().is<ast::BlockQuote>() ? "..\n\n" : "";
            const size_t start = text.size();
            rst_blocks(d.content, text, st);
            trim_trailing(text);
            // A container must hold something: an empty one is left out,
            // but for a target where a link leads to it.
            if (text.size() <= start || trim_marks(std::string_view(text).substr(start)).empty()) {
                if (!d.attr.identifier.empty() && is_linked(d.attr.identifier, st))
                    write_target(d.attr.identifier, out, st);
                break;
            }
            std::string line = ".. container::";
            // Classes on lines of their own where they would be too long
            // for one (one longer than a line is left out).
            uint64_t width = line.size();
            for (const auto& c : d.attr.classes) {
                const std::string cls = one_line(c);
                if (is_long_name(cls)) continue;
                const uint64_t n = ast::char_count(cls);
                if (width + n + 1 > kLongLine) {
                    line += "\n  ";
                    width = 2;
                }
                line += " " + cls;
                width += n + 1;
            }
            trim_trailing(line);
            out += line;
            out += '\n';
            const std::string name = one_line(d.attr.identifier);
            const std::string_view trimmed = ast::trim_white_space(name);
            if (!trimmed.empty() && !is_long_name(trimmed) && claim_name(name_key(trimmed, st), st))
                out.append("   :name: ").append(trimmed).append("\n");
            out += '\n';
            indented_lines(text, out);
            break;
        }
    }
}

// Walks the document as far as it is written (short captions and
// citations are not written) and calls on_block for each block, on_leave
// after its content, on_inline for each inline, and on_anchor for each
// identifier of an empty HTML anchor (a raw block, or raw inlines: see
// ast::html_anchor_at) and of a table cell (targets written as text).
template <class OnBlock, class OnLeave, class OnInline, class OnAnchor>
void walk_written(std::span<const ast::Block> blocks, OnBlock&& on_block, OnLeave&& on_leave, OnInline&& on_inline,
                  OnAnchor&& on_anchor, RstWriterState& st) {
    struct Walker {
        OnBlock& on_block;
        OnLeave& on_leave;
        OnInline& on_inline;
        OnAnchor& on_anchor;
        RstWriterState& st;
        void enter_block(const ast::Block& b) {
            on_block(b);
            if (b.is<ast::RawBlock>()) {
                for (std::string_view id : block_anchor_ids(b, st)) on_anchor(id);
            }
        }
        void leave_block(const ast::Block& b) { on_leave(b); }
        void enter_cell(const ast::Cell& c) {
            if (!c.attr->identifier.empty()) on_anchor(c.attr->identifier);
        }
        bool inline_list(const ast::Inlines& list, ast::Container) {
            for (size_t i = 0; i < list.size(); ++i) {
                if (!list[i].is<ast::RawInline>()) continue;
                for (std::string_view id : inline_anchor_ids(list, i, st)) on_anchor(id);
            }
            return true;
        }
        void enter_inline(const ast::Inline& in) { on_inline(in); }
    } walker{on_block, on_leave, on_inline, on_anchor, st};
    using C = ast::Container;
    ast::walk_tree(blocks,
                   ast::kEveryContainer - ast::Containers{C::CitationAffixes, C::TableShortCaption, C::FigureShortCaption},
                   walker);
}

// The identifier of a span or link, which a target written before its block
// carries; empty for any other inline.
std::string_view inline_target_id(const ast::Inline& in) {
    if (const auto* sp = in.get_if<ast::Span>()) return sp->attr.identifier;
    if (const auto* l = in.get_if<ast::Link>()) return l->attr.identifier;
    return {};
}

std::string link_url(const ast::Link& l, RstWriterState& st) {
    std::string url(ast::trim_white_space(one_line(l.target.url)));
    // "#a%20b" goes to the element "a b", as in a browser, where none is
    // "a%20b" itself.
    if (url.size() > 1 && url[0] == '#' && url.find('%') != std::string::npos) {
        const std::string_view fragment = std::string_view(url).substr(1);
        if (const std::string_view id = st.fragments.target(fragment); id != fragment) url = "#" + std::string(id);
    }
    return url;
}

static std::vector<std::string_view> kept_anchor_ids(std::vector<ast::HtmlAnchorId> ids, RstWriterState& st) {
    std::vector<std::string_view> views;
    for (auto& a : ids) views.push_back(st.anchor_ids.emplace_back(std::move(a.id)));
    return views;
}

std::vector<std::string_view> block_anchor_ids(const ast::Block& b, RstWriterState& st) {
    const auto* r = b.get_if<ast::RawBlock>();
    return r ? kept_anchor_ids(ast::html_anchor_ids(r->format.text, r->text), st) : std::vector<std::string_view>{};
}

std::vector<std::string_view> inline_anchor_ids(std::span<const ast::Inline> inlines, size_t at, RstWriterState& st) {
    return kept_anchor_ids(ast::html_anchor_at(inlines, at), st);
}

static void ignore_anchor(std::string_view) {}

bool is_linked(std::string_view id, RstWriterState& st) {
    if (!st.linked) {
        st.linked.emplace();
        walk_written(
            st.document, [](const ast::Block&) {}, [](const ast::Block&) {},
            [&](const ast::Inline& in) {
                if (const auto* l = in.get_if<ast::Link>()) {
                    const std::string url = link_url(*l, st);
                    if (url.size() > 1 && url[0] == '#') st.linked->insert(url.substr(1));
                }
            },
            ignore_anchor, st);
    }
    return st.linked->contains(id);
}

bool has_linked_span(const ast::Block& b, RstWriterState& st) {
    struct Find {
        RstWriterState& st;
        bool found = false;
        bool enter_inline(const ast::Inline& in) {
            const std::string_view id = inline_target_id(in);
            found = !id.empty() && is_linked(id, st);
            return !in.is<ast::Note>();
        }
        bool inline_list(const ast::Inlines& list, ast::Container) {
            for (size_t i = 0; i < list.size() && !found; ++i) {
                if (!list[i].is<ast::RawInline>()) continue;
                for (std::string_view id : inline_anchor_ids(list, i, st)) found = found || is_linked(id, st);
            }
            return !found;
        }
        bool done() const { return found; }
    } find{st};
    ast::walk_tree(std::span<const ast::Block>(&b, 1), ast::kEveryContainer, find);
    return find.found;
}

std::string span_targets(std::span<const std::string_view> ids, RstWriterState& st) {
    std::string targets;
    for (std::string_view id : ids) {
        if (is_linked(id, st)) write_target(id, targets, st);
    }
    return targets;
}

bool names_target(std::string_view id, RstWriterState& st) {
    // A name too long for a target's line has none.
    if (is_long_name(id)) return false;
    if (!st.named) {
        st.named.emplace();
        size_t depth = 0;  // of blocks around the block entered
        walk_written(
            st.document,
            [&](const ast::Block& b) {
                if (const auto* h = b.get_if<ast::Header>()) {
                    if (!h->attr.identifier.empty() && !reaches_heading(*h, depth == 0, is_auto_identifier(h->attr.identifier, h->content, st)))
                        st.named->insert(h->attr.identifier);
                } else if (const auto* d = b.get_if<ast::Div>()) {
                    if (!d->attr.identifier.empty() && !is_docutils_id(d->attr.identifier))
                        st.named->insert(d->attr.identifier);
                } else if (const std::string* id = ast::own_identifier(b)) {
                    // A code block's, table's or figure's target, as a
                    // division's.
                    if (!id->empty() && !is_docutils_id(*id)) st.named->insert(*id);
                }
                ++depth;
            },
            [&](const ast::Block&) { --depth; },
            [&](const ast::Inline& in) {
                // A span's or link's target, written before the block
                // holding it, is named by its identifier.
                const std::string_view id = inline_target_id(in);
                if (!id.empty() && !is_docutils_id(id)) st.named->insert(std::string(id));
            },
            // An anchor's too.
            [&](std::string_view id) {
                if (!id.empty() && !is_docutils_id(id)) st.named->insert(std::string(id));
            },
            st);
    }
    return st.named->contains(id);
}

// Once every link is rendered: the pending targets a link leads to are
// written where they stand, and the places kept in the state move on with
// the text after them.
void write_linked_targets(std::string& out, RstWriterState& st) {
    // Links in content written as flat text were not rendered: the walk
    // finds them (and where it was taken already, it tells).
    resolve_pending_targets(st, st.flattened || st.linked.has_value());
    std::vector<std::pair<size_t, std::string>> texts;
    for (const auto& t : st.pending_targets) {
        if (!t.kept) continue;
        std::string target, line;
        append_target(target_name(t.id, line), target);
        texts.emplace_back(t.at, std::move(target));
    }
    st.pending_targets.clear();
    if (texts.empty()) return;
    // A place moves on by the targets written before it (a block that
    // starts at a target starts at it still).
    auto moved = [&](size_t at) {
        size_t on = 0;
        for (const auto& [to, text] : texts) {
            if (to < at) on += text.size();
        }
        return at + on;
    };
    st.settled = moved(st.settled);
    if (st.unsettled != SIZE_MAX) st.unsettled = moved(st.unsettled);
    // One pass from the end: each stretch of text moves on by the targets
    // before it.
    size_t grow = 0;
    for (const auto& [to, text] : texts) grow += text.size();
    size_t end = out.size();
    out.resize(end + grow);
    for (size_t k = texts.size(); k-- > 0;) {
        const auto& [to, text] = texts[k];
        std::memmove(out.data() + to + grow, out.data() + to, end - to);
        grow -= text.size();
        std::memcpy(out.data() + to + grow, text.data(), text.size());
        end = to;
    }
}

}  // namespace detail

std::string write_rst(const ast::Pandoc& doc, ast::WrapMode wrap, ast::PaddingBudget budget) {
    using namespace detail;
    RstWriterState st;
    st.budget = budget;
    st.auto_wrap = wrap.kind == ast::WrapMode::Kind::Auto;
    if (!st.auto_wrap) st.settle = &wrap;
    std::string out;
    // Room for the whole text, a quarter over the guess: no doubling at the
    // end, and the layout works in the same buffer.
    const size_t guess = ast::estimated_text_size(doc.blocks);
    out.reserve(guess + guess / 4 + 4096);
    ast::prefer_huge_pages(out.data(), out.capacity());
    st.document = doc.blocks;
    st.fragments = ast::LinkFragments(doc.blocks);
    block_loop(doc.blocks, out, st);
    for (size_t i = 0; i < st.pending_notes.size(); ++i) {
        const PendingNote note = st.pending_notes[i];
        st.in_note = true;
        std::string body;
        rst_blocks(*note.blocks, body, st);
        st.in_note = false;
        st.footnotes.emplace_back(trim_marks(body));
    }
    if (!st.pending_targets.empty()) write_linked_targets(out, st);
    // Line feeds of the marked text are taken back; settled text keeps its
    // own (a soft break that ended it is one).
    size_t unsettled = std::min(st.unsettled, out.size());
    auto separate = [&] {
        if (out.empty()) return;
        while (out.size() > st.settled && out.back() == '\n') out.pop_back();
        unsettled = std::min(unsettled, out.size());
        out += "\n\n";
    };
    for (size_t n = 0; n < st.footnotes.size(); ++n) {
        separate();
        out += ".. [" + std::to_string(n + 1) + "]\n";
        indented_lines(st.footnotes[n], out);
    }
    if (!st.images.empty() || st.separators) {
        separate();
        separator_definitions(out, st);
        for (const auto& im : st.images) {
            if (im.text) {
                out += ".. |" + im.name + "| replace::\n";
                indented_lines(*im.text, out);
                continue;
            }
            out += ".. |" + im.name + "| image:: ";
            append_uri_argument(out, im.url);
            out += '\n';
            if (im.alt) {
                out += "   :alt: ";
                append_option_text(out, *im.alt);
                out += '\n';
            }
            if (im.target) {
                out += "   :target: ";
                append_uri_argument(out, *im.target, "      ");
                out += '\n';
            }
        }
    }
    std::string result;
    if (st.settle) {
        // The last block with the notes and substitution definitions.
        settle(out, unsettled, st);
        out.resize(std::max(trimmed_size(out), st.settled));
        result = std::move(out);
    } else {
        trim_trailing(out);
        // The text is laid out in its own buffer.
        result = ast::wrap_marked_lines(std::move(out), wrap, ast::LayoutVariant::ListMarker);
    }
    if (!result.empty()) result += '\n';
    return result;
}

std::string document_to_rst(const ast::Pandoc& doc, ast::PaddingBudget budget) {
    return write_rst(doc, ast::WrapMode::preserve(), budget);
}

}  // namespace quillery::rst
