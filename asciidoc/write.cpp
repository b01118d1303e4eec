// The AsciiDoc writer: the document entry, every block but tables, list
// items and delimiter lines.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "asciidoc/asciidoc.hpp"
#include "asciidoc/writer.hpp"
#include "ast/html_tags.hpp"
#include "ast/run_writer.hpp"
#include "ast/table_grid.hpp"
#include "ast/walk.hpp"
#include "unicode/unicode.hpp"

namespace quillery::asciidoc {
namespace detail {
namespace {

// asciidoctor reads headings of up to six "=" (its HTML h6); a line of more
// is a paragraph.
constexpr int64_t kMaxHeadingMarks = 6;

bool is_mark(char c) { return c == MARK_SPACE || c == MARK_SOFT_BREAK; }

std::string fence(std::string_view content, char c) {
    uint64_t n = 0;
    for_each_line(content, [&](std::string_view line) {
        if (!line.empty() && std::all_of(line.begin(), line.end(), [&](char x) { return x == c; }))
            n = std::max<uint64_t>(n, line.size());
    });
    return std::string(static_cast<size_t>(std::max<uint64_t>(4, n + 1)), c);
}

// Whether a line starts like a list item: "1. ", "- ", ". " to "..... ",
// "a. ", "iv) " (and "1) ", which the paragraph rule has always taken).
bool starts_list_item(std::string_view t) {
    auto space_at = [&](size_t i) { return i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == MARK_SPACE); };
    if (t.empty()) return false;
    size_t i = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i > 0) return i < t.size() && (t[i] == '.' || t[i] == ')') && space_at(i + 1);
    if (t[0] == '-') return space_at(1);
    if (t[0] == '.') {
        while (i < t.size() && t[i] == '.') ++i;
        return i <= 5 && space_at(i);
    }
    const char c = t[0];
    if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && t.size() > 1 && t[1] == '.' && space_at(2)) return true;
    while (i < t.size() && std::string_view("IVXivx").find(t[i]) != std::string_view::npos) ++i;
    return i > 0 && i < t.size() && t[i] == ')' && space_at(i + 1);
}

// Whether a paragraph's first line would start a list item, be a block
// title (".x", "..x") or be indented (a literal paragraph): asciidoctor
// reads those at the start of a block, whatever text follows.
bool starts_block_syntax(std::string_view t) {
    if (t.empty()) return false;
    if (t[0] == ' ' || t[0] == '\t' || t[0] == MARK_SPACE) return true;
    if (starts_list_item(t)) return true;
    size_t dots = 0;
    while (dots < t.size() && t[dots] == '.') ++dots;
    return dots >= 1 && dots <= 2 && dots < t.size() && t[dots] != ' ' && t[dots] != '\t' && t[dots] != '.' &&
           t[dots] != '\n' && t[dots] != '\r' && t[dots] != MARK_SPACE && t[dots] != MARK_SOFT_BREAK;
}

// Where a text's first line ends when it reads as a block attribute line
// or a block anchor ("[" and "]" at its ends, a name, "#", ".", "%", a
// quote, ",", "{" or "[" after the "["), which would take the line for the
// paragraph's attributes; npos when it does not.
size_t attribute_line_end(std::string_view text) {
    if (text.size() < 2 || text[0] != '[') return std::string_view::npos;
    const unsigned char c = static_cast<unsigned char>(text[1]);
    if (!(c == ']' || c >= 0x80 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') ||
          std::string_view("_#.%{,\"'[").find(static_cast<char>(c)) != std::string_view::npos))
        return std::string_view::npos;
    size_t end = 0;
    while (end < text.size() && text[end] != '\n' && text[end] != MARK_SOFT_BREAK) ++end;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                       text[end - 1] == MARK_SPACE))
        --end;
    return end >= 2 && text[end - 1] == ']' ? end : std::string_view::npos;
}

}  // namespace

std::string own_section_id(std::span<const ast::Inline> title) {
    // Lower case; letters and digits kept, every run of spaces, ".", "-"
    // and "_" one "_" between them, any other character dropped; "_" first.
    // Only for titles of text, marks and code alone, in ASCII without "&"
    // or "(": what anything else becomes first (entities, replacements,
    // macros) is not told here.
    std::string id = "_";
    bool apart = false;
    auto text = [&](std::string_view t) {
        for (const char c : t) {
            const unsigned char b = static_cast<unsigned char>(c);
            if (b >= 0x80 || b < ' ' || c == '&' || c == '(') return false;
            if (((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || (b >= '0' && b <= '9')) {
                if (apart && id.size() > 1) id += '_';
                apart = false;
                id += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            } else if (c == ' ' || c == '.' || c == '-' || c == '_') {
                apart = true;
            }
        }
        return true;
    };
    std::vector<std::pair<const ast::Inline*, const ast::Inline*>> stack{{title.data(), title.data() + title.size()}};
    while (!stack.empty()) {
        auto& [p, end] = stack.back();
        if (p == end) {
            stack.pop_back();
            continue;
        }
        const ast::Inline& in = *p++;
        switch (in.kind()) {
            case ast::InlineKind::Str:
                if (!text(in.as<ast::Str>().text)) return {};
                break;
            case ast::InlineKind::Code:
                if (!text(in.as<ast::Code>().text)) return {};
                break;
            case ast::InlineKind::Space:
            case ast::InlineKind::SoftBreak: apart = true; break;
            case ast::InlineKind::Emph: {
                const ast::Inlines& inner = in.as<ast::Emph>().content;
                stack.emplace_back(inner.data(), inner.data() + inner.size());
                break;
            }
            case ast::InlineKind::Strong: {
                const ast::Inlines& inner = in.as<ast::Strong>().content;
                stack.emplace_back(inner.data(), inner.data() + inner.size());
                break;
            }
            default: return {};
        }
    }
    return id.size() > 1 ? id : std::string();
}

std::string take_id(std::string id, Context& cx) {
    if (cx.taken.insert(id).second) return id;
    uint64_t& n = cx.next_number[id];
    for (n = std::max<uint64_t>(n, 2);; ++n) {
        std::string numbered = id + "_" + std::to_string(n);
        if (cx.taken.insert(numbered).second) return numbered;
    }
}

static std::vector<RawAnchor> raw_anchors(const std::string& text, std::vector<ast::HtmlAnchorId> ids) {
    std::vector<RawAnchor> anchors;
    for (auto& a : ids) anchors.push_back({text.data() + a.at, std::move(a.id)});
    return anchors;
}

std::vector<RawAnchor> block_anchors(const ast::Block& b) {
    const auto* r = b.get_if<ast::RawBlock>();
    return r ? raw_anchors(r->text, ast::html_anchor_ids(r->format.text, r->text)) : std::vector<RawAnchor>{};
}

std::vector<RawAnchor> inline_anchors(std::span<const ast::Inline> inlines, size_t at) {
    const auto* r = inlines[at].get_if<ast::RawInline>();
    return r ? raw_anchors(r->text, ast::html_anchor_at(inlines, at)) : std::vector<RawAnchor>{};
}

const void* own_key(const ast::Block& b) {
    switch (b.kind()) {
        case ast::BlockKind::CodeBlock: return &b.as<ast::CodeBlock>();
        case ast::BlockKind::Table: return &b.as<ast::Table>();
        case ast::BlockKind::Figure: return &b.as<ast::Figure>();
        default: return &b;
    }
}

namespace {

// The identifier written for an element's anchor: the rewritten one, or
// that with a number where it is taken; the first element of a document
// identifier gives it to the links to it.
const std::string& take_anchor(const void* element, const std::string& id, Context& cx) {
    auto [it, fresh] = cx.anchors.try_emplace(element);
    if (fresh) {
        it->second = take_id(asciidoc_id(id), cx);
        cx.targets.try_emplace(id, it->second);
    }
    return it->second;
}

// Gathers the identifiers of headings and divisions (blocks alone), or
// with `spans` those of spans, which stand among the many words of inline
// lists: a loop of their own looks only at the containers there.
struct IdScan {
    Context& cx;
    bool spans;
    // One stack of inline lists per level of notes being scanned; a deque,
    // so that the stack of a level stays in place while a note inside it
    // adds the next level's.
    std::deque<std::vector<std::pair<const ast::Inline*, const ast::Inline*>>> stacks{};
    size_t level = 0;

    void enter_block(const ast::Block& b) {
        if (spans) return;
        if (const auto* h = b.get_if<ast::Header>()) {
            std::string own = own_section_id(h->content);
            if (h->attr.identifier.empty()) {
                // asciidoctor numbers its own the same way.
                if (!own.empty()) take_id(std::move(own), cx);
                return;
            }
            if (take_anchor(h, h->attr.identifier, cx) == own) cx.anchors[h].clear();
        } else if (const auto* d = b.get_if<ast::Div>()) {
            if (!d->attr.identifier.empty()) take_anchor(d, d->attr.identifier, cx);
        } else if (const std::string* id = ast::own_identifier(b)) {
            if (!id->empty()) take_anchor(own_key(b), *id, cx);
            // Its cells' anchors too, each keyed by its cell.
            if (const auto* t = b.get_if<ast::Table>()) {
                ast::for_each_row(*t, [&](const ast::Row& r) {
                    for (const ast::Cell& c : r.cells) {
                        if (!c.attr->identifier.empty()) take_anchor(&c, c.attr->identifier, cx);
                    }
                });
            }
        } else if (b.is<ast::RawBlock>()) {
            for (const RawAnchor& a : block_anchors(b)) take_anchor(a.key, a.id, cx);
        }
    }

    bool inline_list(const ast::Inlines& list, ast::Container) {
        if (stacks.size() == level) stacks.emplace_back();
        auto& stack = stacks[level];
        stack.assign(1, {list.data(), list.data() + list.size()});
        while (!stack.empty()) {
            const ast::Inline* p = stack.back().first;
            const ast::Inline* const end = stack.back().second;
            const ast::Inlines* inner = nullptr;
            for (; p != end && !inner; ++p) {
                switch (p->kind()) {
                    case ast::InlineKind::Str:
                    case ast::InlineKind::Space:
                    case ast::InlineKind::SoftBreak:
                    case ast::InlineKind::LineBreak:
                    case ast::InlineKind::Code:
                    case ast::InlineKind::Math: break;
                    case ast::InlineKind::RawInline:
                        for (const RawAnchor& a : inline_anchors({p, end}, 0)) take_anchor(a.key, a.id, cx);
                        break;
                    case ast::InlineKind::Note:
                        // Its blocks in place, a level deeper (notes nest
                        // as deep as the readers let them).
                        ++level;
                        ast::walk_tree(p->as<ast::Note>().content.get(), ast::kBlockBlocks | ast::kBlockInlines, *this);
                        --level;
                        break;
                    case ast::InlineKind::Span: {
                        const auto& sp = p->as<ast::Span>();
                        if (!sp.attr.identifier.empty()) take_anchor(&sp, sp.attr.identifier, cx);
                        inner = &sp.content;
                        break;
                    }
                    case ast::InlineKind::Emph: inner = &p->as<ast::Emph>().content; break;
                    case ast::InlineKind::Underline: inner = &p->as<ast::Underline>().content; break;
                    case ast::InlineKind::Strong: inner = &p->as<ast::Strong>().content; break;
                    case ast::InlineKind::Strikeout: inner = &p->as<ast::Strikeout>().content; break;
                    case ast::InlineKind::Superscript: inner = &p->as<ast::Superscript>().content; break;
                    case ast::InlineKind::Subscript: inner = &p->as<ast::Subscript>().content; break;
                    case ast::InlineKind::SmallCaps: inner = &p->as<ast::SmallCaps>().content; break;
                    case ast::InlineKind::Quoted: inner = &p->as<ast::Quoted>().content; break;
                    case ast::InlineKind::Cite: inner = &p->as<ast::Cite>().content; break;
                    case ast::InlineKind::Link: {
                        const auto& l = p->as<ast::Link>();
                        if (!l.attr.identifier.empty()) link_anchor(&l, l.attr.identifier, cx);
                        inner = &l.content;
                        break;
                    }
                    case ast::InlineKind::Image: inner = &p->as<ast::Image>().content; break;
                }
            }
            if (p == end && !inner) {
                stack.pop_back();
            } else {
                stack.back().first = p;
                if (inner) stack.emplace_back(inner->data(), inner->data() + inner->size());
            }
        }
        return false;
    }
};

}  // namespace

size_t collect_ids(std::span<const ast::Block> blocks, Context& cx) {
    cx.document = blocks;
    IdScan scan{cx, false};
    return ast::estimated_text_size(blocks, [&](const ast::Block& b) { scan.enter_block(b); });
}

std::string anchor_id(const void* element, std::string_view id, Context& cx) {
    return take_anchor(element, std::string(id), cx);
}

const std::string* link_anchor(const void* link, const std::string& id, Context& cx) {
    // Only the first element of an identifier is linked to: a link
    // repeating one (a heading's own self-link) needs no anchor.
    if (auto it = cx.anchors.find(link); it != cx.anchors.end()) {
        auto target = cx.targets.find(id);
        return target != cx.targets.end() && target->second == it->second ? &it->second : nullptr;
    }
    if (cx.targets.contains(id)) return nullptr;
    return &take_anchor(link, id, cx);
}

const std::string* link_target(const std::string& id, Context& cx) {
    auto it = cx.targets.find(id);
    if (it == cx.targets.end() && !cx.spans_collected) {
        // A span's, or none: the spans are gathered once, the first time a
        // link names an identifier not met yet.
        cx.spans_collected = true;
        IdScan scan{cx, true};
        ast::walk_tree(cx.document, ast::kBlockBlocks | ast::kBlockInlines, scan);
        it = cx.targets.find(id);
    }
    return it == cx.targets.end() ? nullptr : &it->second;
}

void block_title(std::string_view caption, std::string& out) {
    const std::string_view text = ast::trim_white_space(caption);
    // A "." alone is no title: it would join the block below it to a
    // paragraph. Nor is "..x", so a title starting with "." is guarded.
    if (text.empty()) return;
    out += text.starts_with('.') ? ".{empty}" : ".";
    const size_t at = out.size();
    out += text;
    for (size_t k = at; k < out.size(); ++k) {
        // A title is one line: soft breaks too become spaces.
        if (out[k] == '\n' || is_mark(out[k])) out[k] = ' ';
    }
    out += '\n';
}

void insert_before(std::string& out, size_t from, const std::vector<size_t>& at, std::string_view text) {
    if (at.empty()) return;
    std::string rebuilt;
    rebuilt.reserve(out.size() - from + text.size() * at.size());
    size_t run = from;
    for (size_t p : at) {
        rebuilt.append(out, run, p - run);
        rebuilt += text;
        run = p;
    }
    rebuilt.append(out, run, std::string::npos);
    out.resize(from);
    out += rebuilt;
}

bool directive_line(std::string_view rest) {
    // The line: up to a line feed or a soft break, without the white space
    // at its end (which asciidoctor drops before it looks).
    size_t end = 0;
    while (end < rest.size() && rest[end] != '\n' && rest[end] != MARK_SOFT_BREAK) ++end;
    auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == MARK_SPACE; };
    while (end > 0 && white(rest[end - 1])) --end;
    const std::string_view line = rest.substr(0, end);
    if (!line.ends_with(']')) return false;
    if (line.starts_with("include::")) {
        // A target that starts with no "[", then the first "[" (the line
        // ends with "]").
        return line.size() > 9 && line[9] != '[' && line.find('[', 9) != std::string_view::npos;
    }
    for (std::string_view d : {"ifdef::", "ifndef::", "ifeval::", "endif::"}) {
        if (!line.starts_with(d)) continue;
        // A target without white space, then "[" (the line ends with "]").
        for (size_t i = d.size(); i < line.size(); ++i) {
            if (line[i] == '[') return true;
            if (white(line[i])) return false;
        }
        return false;
    }
    return false;
}

namespace {

// A line of a list item's text after its first that starts like a list
// item would start one: "{empty}" goes in front (asciidoctor ends list
// item text there, not paragraphs). Such lines are rare: their places are
// gathered first, and the text is rebuilt once.
void guard_item_lines(std::string& out, size_t base) {
    std::vector<size_t> at;
    for (size_t i = base; i < out.size(); ++i) {
        if ((out[i] == '\n' || out[i] == MARK_SOFT_BREAK) && starts_list_item(std::string_view(out).substr(i + 1)))
            at.push_back(i + 1);
    }
    insert_before(out, base, at, "{empty}");
}

std::string code_guarded(std::string_view code) {
    // Preprocessor directives are read in every block, listings included;
    // a backslash in front makes one a plain line (and is dropped).
    std::string out;
    out.reserve(code.size());
    size_t start = 0;
    for (;;) {
        size_t nl = code.find('\n', start);
        const std::string_view line = code.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (directive_line(line)) out += '\\';
        ast::append_unmarked(out, line);
        if (nl == std::string_view::npos) break;
        out += '\n';
        start = nl + 1;
    }
    return out;
}

// The end of out[from, end) trimmed of trailing white space: ASCII white
// space after ASCII text, the most common end, without decoding.
size_t trimmed_end(const std::string& out, size_t from) {
    const char* const p = out.data();
    size_t end = out.size();
    while (end > from && (p[end - 1] == ' ' || (p[end - 1] >= '\t' && p[end - 1] <= '\r'))) --end;
    if (end > from && static_cast<unsigned char>(p[end - 1]) >= 0x80) {
        // Every white space character past ASCII ends in one of these
        // bytes (U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
        // U+202F, U+205F, U+3000); any other ends the text.
        const unsigned char last = static_cast<unsigned char>(p[end - 1]);
        if ((last >= 0x80 && last <= 0x8A) || last == 0x9F || last == 0xA0 || last == 0xA8 || last == 0xA9 ||
            last == 0xAF)
            end = from + ast::trailing_trimmed(std::string_view(out).substr(from, end - from)).size();
    }
    return end;
}

// Whether a line of code, its final carriage return aside, is made of
// `f` alone (a delimiter line the fence must outgrow).
bool fence_line(std::string_view line, char f) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return !line.empty() && std::all_of(line.begin(), line.end(), [&](char x) { return x == f; });
}

// A listing or literal block: the code copied as it stands, trimmed at the
// end, between fences longer than any line of fence characters in it. A
// code with a marker byte or a preprocessor directive (rare) is rebuilt
// line by line.
void code_block(std::string_view code, char f, std::string& out) {
    const size_t open = out.size();
    const std::string_view shortest = f == '-' ? "----\n" : "....\n";
    out += shortest;
    const size_t body = out.size();
    uint64_t longest = 0;
    bool plain = true;
    // A line start that needs a look: a directive's first letter or the
    // fence character.
    auto look = [&](size_t start) {
        const char first = code[start];
        if (first == 'i' || first == 'e') {
            for (std::string_view d : {"include::", "ifdef::", "ifndef::", "ifeval::", "endif::"}) {
                if (code.substr(start).starts_with(d)) plain = false;
            }
        } else if (first == f) {
            size_t stop = code.find('\n', start);
            if (stop == std::string_view::npos) stop = code.size();
            const std::string_view line = code.substr(start, stop - start);
            if (fence_line(line, f)) longest = std::max<uint64_t>(longest, line.size() - line.ends_with('\r'));
        }
    };
    const size_t n = code.size();
    if (n > 0) look(0);
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the bytes after a line feed that start with
    // a letter to look at, and any marker byte.
    const __m128i nl = _mm_set1_epi8('\n'), three = _mm_set1_epi8(3), ci = _mm_set1_epi8('i'),
                  ce = _mm_set1_epi8('e'), cf = _mm_set1_epi8(f);
    unsigned carry = 0;  // a line feed ended the previous block
    for (; i + 16 <= n && plain; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code.data() + i));
        const unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, nl)));
        const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, three), x)));
        const unsigned firsts = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, ci), _mm_cmpeq_epi8(x, ce)), _mm_cmpeq_epi8(x, cf))));
        unsigned starts = firsts & ((feeds << 1) | carry) & 0xFFFF;
        carry = feeds >> 15;
        if (marks) plain = false;
        for (; starts; starts &= starts - 1) look(i + static_cast<size_t>(std::countr_zero(starts)));
    }
    if (carry && i < n) look(i);
#endif
    for (; i < n && plain; ++i) {
        if (static_cast<unsigned char>(code[i]) <= 3) plain = false;
        else if (code[i] == '\n' && i + 1 < n) look(i + 1);
    }
    if (plain) {
        out.append(code);
    } else {
        longest = 0;
        out += code_guarded(code);
        for_each_line(std::string_view(out).substr(body), [&](std::string_view line) {
            if (fence_line(line, f)) longest = std::max<uint64_t>(longest, line.size() - line.ends_with('\r'));
        });
    }
    out.resize(trimmed_end(out, body));
    // Trimming may leave a last line of fence characters alone.
    const size_t last = out.rfind('\n') + 1;  // the opening fence ends in one
    if (fence_line(std::string_view(out).substr(last), f)) longest = std::max<uint64_t>(longest, out.size() - last);
    if (out.size() > body) out += '\n';
    if (longest < 4) {
        out += shortest;
        return;
    }
    out.insert(open, longest - 3, f);
    out.append(longest + 1, f);
    out += '\n';
}

// Blocks with their divisions opened, for where blocks are attached one
// by one ("+" lines): a division's blocks stand in its place, where a
// blank line between them would end the list or description. Each
// division stays in the list, right before its blocks, to give its anchor
// to the first block that shows (see take_divisions).
void open_divisions(std::span<const ast::Block> blocks, std::vector<const ast::Block*>& seq) {
    std::vector<std::pair<const ast::Block*, const ast::Block*>> stack{{blocks.data(), blocks.data() + blocks.size()}};
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.first == top.second) {
            stack.pop_back();
            continue;
        }
        const ast::Block& b = *top.first++;
        seq.push_back(&b);
        if (const auto* d = b.get_if<ast::Div>()) stack.emplace_back(d->content.data(), d->content.data() + d->content.size());
    }
}

// Passes the divisions at seq[i] on: their identifiers wait for the next
// block (Context::lead_ids).
void take_divisions(const std::vector<const ast::Block*>& seq, size_t& i, Context& cx) {
    for (; i < seq.size(); ++i) {
        if (const auto* d = seq[i]->get_if<ast::Div>()) {
            if (!d->attr.identifier.empty()) cx.lead_ids.push_back(anchor_id(d, d->attr.identifier, cx));
            continue;
        }
        // Empty HTML anchors of a raw block of their own wait the same way.
        std::vector<RawAnchor> anchors = block_anchors(*seq[i]);
        if (anchors.empty()) break;
        for (const RawAnchor& a : anchors) cx.lead_ids.push_back(anchor_id(a.key, a.id, cx));
    }
}

}  // namespace

// Anchors of divisions no block took, as an item's text: inline, before
// "{empty}" (alone on its line, an anchor would be the next block's).
std::string lead_anchors_text(Context& cx) {
    std::string text;
    for (const std::string& id : cx.lead_ids) append_inline_anchor(text, id);
    cx.lead_ids.clear();
    return text.empty() ? text : text + "{empty}";
}

namespace {

void list_item(const ast::Blocks& item, std::string_view marker, std::string& out, AsciidocWriterState st, Context& cx) {
    struct Nested {
        int& n;
        explicit Nested(int& v) : n(v) { ++n; }
        ~Nested() { --n; }
    } nested(cx.nested);
    static const ast::Block rule{ast::HorizontalRule{}};
    static const ast::Block nothing{ast::Plain{}};
    std::vector<const ast::Block*> seq;
    open_divisions(item, seq);
    size_t next = 0;
    take_divisions(seq, next, cx);
    // An item of divisions alone holds no more than their anchors as its
    // text.
    const ast::Block& first = next < seq.size() ? *seq[next++] : item.empty() ? rule : nothing;
    const ast::Inlines* content = nullptr;
    if (const auto* p = first.get_if<ast::Plain>()) content = &p->content;
    else if (const auto* q = first.get_if<ast::Para>()) content = &q->content;
    if (content) {
        // Anchors of divisions around it go at the text's start (after a
        // task's box): no anchor line can stand before an item.
        std::string leads;
        for (const std::string& id : cx.lead_ids) append_inline_anchor(leads, id);
        cx.lead_ids.clear();
        const ast::Str* box = content->size() >= 2 ? (*content)[0].get_if<ast::Str>() : nullptr;
        if (box && (box->text == "\u2610" || box->text == "\u2612") && (*content)[1].is<ast::Space>()) {
            std::string rest;
            asciidoc_inline(std::span<const ast::Inline>(*content).subspan(2), rest, cx);
            std::string text = box->text == "\u2610" ? "[ ] " : "[x] ";
            text += leads;
            size_t b = 0;
            while (b < rest.size() && (rest[b] == ' ' || rest[b] == '\t' || rest[b] == '\n' || is_mark(rest[b]))) ++b;
            text += rest.substr(b);
            ast::trim_trailing_white_space(text);
            const size_t base = out.append(marker).append(" ").size();
            out += text;
            guard_line_starts_from(out, base, false);
            guard_item_lines(out, base);
            out += '\n';
        } else {
            out.append(marker).append(" ");
            const size_t base = out.size();
            asciidoc_inline_from(*content, out, base, cx);
            out.resize(base + ast::trailing_trimmed(std::string_view(out).substr(base)).size());
            // Text that starts with a break would leave the marker alone on
            // its line, which is no list item.
            size_t lead = base;
            while (lead < out.size() && (out[lead] == ' ' || out[lead] == '\t' || out[lead] == '\n' || is_mark(out[lead])))
                ++lead;
            out.erase(base, lead - base);
            // A marker with no text after it is no list item; nor is "+"
            // there a line break.
            if (out.size() == base && leads.empty()) out += "{blank}";
            else if (out.compare(base, 2, "+\n") == 0) out.insert(base, "{empty} ");
            out.insert(base, leads);
            guard_line_starts_from(out, base, false);
            guard_item_lines(out, base);
            out += '\n';
        }
    } else {
        Scratch scratch(cx);
        std::string& text = scratch.text();
        cx.attached = true;
        asciidoc_block(first, text, st, cx);
        ast::trim_trailing_white_space(text);
        out.append(marker).append(" {blank}");
        if (!first.is<ast::OrderedList>() && !first.is<ast::BulletList>()) out += "\n+";
        out += '\n';
        if (!text.empty()) out.append(text).append("\n");
    }
    // The nesting level of the item whose attached paragraph ends what
    // this item writes (-1: none): a list item line right after it is
    // read as that paragraph's text unless it is the same item's sibling.
    int tail = -1;
    if (!content && (first.is<ast::OrderedList>() || first.is<ast::BulletList>())) tail = cx.attached_tail;
    const ast::Block* before = &first;
    bool before_first = true;
    for (;;) {
        take_divisions(seq, next, cx);
        if (next == seq.size()) break;
        const ast::Block& b = *seq[next++];
        Scratch scratch(cx);
        std::string& text = scratch.text();
        cx.attached_tail = -1;
        cx.attached = true;
        asciidoc_block(b, text, st, cx);
        ast::trim_trailing_white_space(text);
        if (b.is<ast::OrderedList>() || b.is<ast::BulletList>()) {
            // Right after a paragraph attached with "+", a deeper list's
            // first line would be read as that paragraph's text.
            if (!before_first &&
                (before->is<ast::Para>() || before->is<ast::Plain>() || before->is<ast::DefinitionList>()))
                out += '\n';
            out.append(text).append("\n");
            tail = cx.attached_tail;
        } else {
            out.append("+\n").append(text).append("\n");
            const bool text_block = b.is<ast::Para>() || b.is<ast::Plain>() || b.is<ast::DefinitionList>();
            tail = text_block ? cx.nested : -1;
        }
        before = &b;
        before_first = false;
    }
    // Anchors of divisions at the item's end that hold nothing.
    if (const std::string rest = lead_anchors_text(cx); !rest.empty()) {
        out.append("+\n").append(rest).append("\n");
        tail = cx.nested;
    }
    cx.attached_tail = tail;
}

void list_items(const std::vector<ast::Blocks>& items, std::string_view marker, std::string& out, AsciidocWriterState st,
                Context& cx) {
    cx.attached_tail = -1;
    for (const auto& item : items) {
        // After a paragraph attached to a deeper item, the next item's line
        // would be read as its text: a blank line ends that paragraph.
        if (cx.attached_tail > cx.nested + 1) out += '\n';
        list_item(item, marker, out, st, cx);
    }
}

// The first bytes of a line that any guard can start with.
constexpr std::array<bool, 256> kGuardStart = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("ie/=-._*+'<>~`#NTIWC:")) t[c] = true;
    return t;
}();

enum class LineGuard : uint8_t { None, Backslash, Empty };

// What a line start needs in front: a backslash before a preprocessor
// directive, "{empty}" before a comment, a delimiter, a heading, an
// admonition or an attribute entry. `rest` runs from the line start to the
// end of the text.
LineGuard line_guard(std::string_view rest) {
    if (rest.empty() || !kGuardStart[static_cast<unsigned char>(rest[0])]) return LineGuard::None;
    // The line ends at a line feed or a soft break; neither is one of the
    // characters looked for, so each run below stops at the line's end.
    auto ends_line = [&](size_t i) { return i == rest.size() || rest[i] == '\n' || rest[i] == MARK_SOFT_BREAK; };
    if (rest[0] == 'i' || rest[0] == 'e') return directive_line(rest) ? LineGuard::Backslash : LineGuard::None;
    if (rest[0] >= 'A' && rest[0] <= 'Z') {
        // Only an admonition starts with a capital.
        for (std::string_view a : {"NOTE:", "TIP:", "IMPORTANT:", "WARNING:", "CAUTION:"}) {
            if (rest.starts_with(a) && !ends_line(a.size()) && (rest[a.size()] == ' ' || rest[a.size()] == MARK_SPACE))
                return LineGuard::Empty;
        }
        return LineGuard::None;
    }
    bool repeated = false;
    if (std::string_view("=-._*+/'<>~`#").find(rest[0]) != std::string_view::npos) {
        size_t same = 1;
        while (same < rest.size() && rest[same] == rest[0]) ++same;
        repeated = same >= 2 && ends_line(same);
    }
    size_t hashes = 0;
    while (hashes < rest.size() && (rest[hashes] == '#' || rest[hashes] == '=')) ++hashes;
    const bool heading = hashes > 0 && !ends_line(hashes) && (rest[hashes] == ' ' || rest[hashes] == MARK_SPACE);
    bool admonition = false;
    for (std::string_view a : {"NOTE:", "TIP:", "IMPORTANT:", "WARNING:", "CAUTION:"}) {
        admonition = admonition || (rest.starts_with(a) && !ends_line(a.size()) &&
                                    (rest[a.size()] == ' ' || rest[a.size()] == MARK_SPACE));
    }
    if (rest.starts_with("//") || repeated || heading || admonition) return LineGuard::Empty;
    if (rest.starts_with(":")) {
        // An attribute entry: ":name:" then the end or a space.
        size_t i = 1;
        while (i < rest.size() && rest[i] != ':' && rest[i] != ' ' && !is_mark(rest[i]) && rest[i] != '\n') ++i;
        if (i > 1 && i < rest.size() && rest[i] == ':' &&
            (i + 1 == rest.size() || rest[i + 1] == ' ' || is_mark(rest[i + 1]) || rest[i + 1] == '\n'))
            return LineGuard::Empty;
    }
    return LineGuard::None;
}

// The next line feed or soft break at or after `i`, sixteen bytes at a time
// where SSE2 is there, else eight, through text without either.
size_t next_line_start(std::string_view text, size_t i) {
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n'), soft = _mm_set1_epi8(MARK_SOFT_BREAK);
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, nl), _mm_cmpeq_epi8(x, soft)));
        if (hits) return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
#endif
    constexpr uint64_t ones = ~uint64_t{0} / 255, highs = ones * 128;
    for (uint64_t x; i + 8 <= text.size(); i += 8) {
        std::memcpy(&x, text.data() + i, 8);
        const uint64_t nl = x ^ (ones * '\n'), soft = x ^ (ones * static_cast<unsigned char>(MARK_SOFT_BREAK));
        if ((((nl - ones) & ~nl) | ((soft - ones) & ~soft)) & highs) break;
    }
    for (; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == MARK_SOFT_BREAK) return i;
    }
    return std::string_view::npos;
}

// Writes the anchors of divisions waiting for a block (see
// Context::lead_ids) as anchor lines: the block after them takes the last.
// One anchor line stands for one block: where more wait, the others go
// before it as a paragraph of inline anchors, which `attached` blocks (in
// list items and descriptions) join with a "+" line, others with a blank
// line.
void write_lead_lines(std::string& out, Context& cx, bool attached = false) {
    if (cx.lead_ids.empty()) return;
    if (cx.lead_ids.size() > 1) {
        for (size_t k = 0; k + 1 < cx.lead_ids.size(); ++k) append_inline_anchor(out, cx.lead_ids[k]);
        out += attached ? "{empty}\n+\n" : "{empty}\n\n";
    }
    out.append("[[").append(cx.lead_ids.back()).append("]]\n");
    cx.lead_ids.clear();
}

// Writes a paragraph and returns where its text ends (before its line
// feed). A top-level one writes its spaces directly where it can (see
// Context::direct) and scans for line starts only when it broke a line.
size_t paragraph(const ast::Inlines& inlines, std::string& out, Context& cx, bool top = false, bool feed = true) {
    const bool display = inlines.size() == 1 && inlines[0].is<ast::Math>() &&
                         inlines[0].as<ast::Math>().math_type == ast::MathType::DisplayMath;
    const bool attached = std::exchange(cx.attached, false);
    // The anchors of divisions around it: the innermost on a line of its
    // own, the others at the text's start.
    std::string leads;
    if (!cx.lead_ids.empty()) {
        const size_t n = cx.lead_ids.size();
        for (size_t k = 0; k < n; ++k) {
            if (display || (k + 1 == n && !cx.lead_inline)) continue;
            append_inline_anchor(leads, cx.lead_ids[k]);
        }
        if (display) write_lead_lines(out, cx, attached);
        else if (!cx.lead_inline) out.append("[[").append(cx.lead_ids.back()).append("]]\n");
        cx.lead_ids.clear();
    }
    if (display) {
        std::string tex;
        ast::append_unmarked(tex, inlines[0].as<ast::Math>().text);
        const std::string f = fence(tex, '+');
        out += "[latexmath]\n" + f + "\n" + tex + "\n" + f;
        const size_t end = out.size();
        if (feed) out += '\n';
        return end;
    }
    // Rendered in place as a text of its own, then trimmed and guarded.
    const size_t base = out.size();
    out += leads;
    if (top) {
        cx.direct = true;
        asciidoc_inline_from(inlines, out, base, cx);
        cx.direct = false;
        // Written again with markers where a space could tell (rare).
        if (cx.soft || trimmed_end(out, base) != out.size()) {
            out.resize(base + leads.size());
            top = false;
        }
    }
    if (!top) {
        asciidoc_inline_from(inlines, out, base, cx);
        out.resize(trimmed_end(out, base));
    }
    const std::string_view text = std::string_view(out).substr(base);
    const bool lead = starts_block_syntax(text);
    // "{empty}" after it, not before: in front it would keep a span there
    // from being read.
    if (const size_t at = attribute_line_end(text); at != std::string_view::npos) out.insert(base + at, "{empty}");
    if (!top || cx.lines) {
        guard_line_starts_from(out, base);
    } else if (const LineGuard g = line_guard(text); g != LineGuard::None) {
        out.insert(base, g == LineGuard::Backslash ? "\\" : "{empty}");
    }
    if (lead) out.insert(base, "{empty}");
    const size_t end = out.size();
    if (feed) out += '\n';
    return end;
}

}  // namespace

std::string guard_line_starts(std::string text, bool first_starts_line) {
    guard_line_starts_from(text, 0, first_starts_line);
    return text;
}

void guard_line_starts_from(std::string& out, size_t base, bool first_starts_line) {
    // Lines needing a guard are rare: their places are gathered first, and
    // the text is rebuilt once only when there are any.
    std::vector<std::pair<size_t, LineGuard>> guards;
    size_t start = base;
    for (;;) {
        const std::string_view rest = std::string_view(out).substr(start);
        // A backslash where no line starts would not be dropped.
        if (const LineGuard g = line_guard(rest);
            g != LineGuard::None && !(g == LineGuard::Backslash && start == base && !first_starts_line))
            guards.emplace_back(start, g);
        // A later line that reads as a block attribute line would end the
        // text there and take the rest for the next block's attributes:
        // "{empty}" after it (the first line is the caller's).
        if (start > base && !rest.empty() && rest[0] == '[') {
            if (const size_t end = attribute_line_end(rest); end != std::string_view::npos)
                guards.emplace_back(start + end, LineGuard::Empty);
        }
        const size_t next = next_line_start(out, start);
        if (next == std::string_view::npos) break;
        start = next + 1;
    }
    if (guards.empty()) return;
    std::string guarded;
    guarded.reserve(out.size() - base + 7 * guards.size());
    size_t from = base;
    for (const auto& [at, g] : guards) {
        guarded.append(out, from, at - from);
        guarded += g == LineGuard::Backslash ? "\\" : "{empty}";
        from = at;
    }
    guarded.append(out, from, std::string::npos);
    out.resize(base);
    out += guarded;
}

void block_sequence(std::span<const ast::Block> blocks, std::string& out, AsciidocWriterState st, Context& cx,
                    bool nested) {
    if (nested) ++cx.nested;
    const bool waiting = !cx.lead_ids.empty();
    for (const ast::Block& b : blocks) {
        const size_t before = out.size();
        asciidoc_block(b, out, st, cx);
        if (out.size() > before && !(out.size() >= 2 && out.ends_with("\n\n"))) out += '\n';
    }
    // Anchors of raw blocks that no block after them took (at the end of a
    // quote, say, where an anchor line would be no block's): a paragraph
    // of their own. Those that waited before are the caller's.
    if (!waiting && !cx.lead_ids.empty()) out += lead_anchors_text(cx) + "\n\n";
    if (nested) --cx.nested;
}

void asciidoc_block(const ast::Block& block, std::string& out, AsciidocWriterState st, Context& cx) {
    Depth level(cx.depth);
    const bool attached = std::exchange(cx.attached, false);
    // A code block, table or figure takes the anchor line of its identifier,
    // after those of the divisions around it.
    if (const std::string* id = ast::own_identifier(block); id && !id->empty())
        cx.lead_ids.push_back(anchor_id(own_key(block), *id, cx));
    // Paragraphs and headings take the anchors waiting for them themselves;
    // a division, and a table written as its cells' blocks, pass them on,
    // and what writes nothing leaves them.
    if (!cx.lead_ids.empty() && !block.is<ast::Para>() && !block.is<ast::Plain>() && !block.is<ast::Header>() &&
        !block.is<ast::Div>() && !(block.is<ast::Table>() && st.table_level >= kMaxTableLevels) &&
        !(block.is<ast::RawBlock>() && block.as<ast::RawBlock>().format.text != "asciidoc"))
        write_lead_lines(out, cx, attached);
    if (cx.depth > kMaxRenderDepth) {
        std::string text;
        ast::append_flat_text(text, {&block, 1}, {});
        out += escape_asciidoc(one_line(ast::trim_white_space(text)));
        out += '\n';
        return;
    }
    switch (block.kind()) {
        case ast::BlockKind::Plain:
            cx.attached = attached;
            paragraph(block.as<ast::Plain>().content, out, cx);
            break;
        case ast::BlockKind::Para:
            cx.attached = attached;
            paragraph(block.as<ast::Para>().content, out, cx);
            break;
        case ast::BlockKind::LineBlock:
            out += "[verse]\n--\n";
            for (const auto& line : block.as<ast::LineBlock>().lines) {
                const size_t base = out.size();
                asciidoc_inline_from(line, out, base, cx);
                guard_line_starts_from(out, base);
                out += '\n';
            }
            out += "--\n";
            break;
        case ast::BlockKind::CodeBlock: {
            const auto& c = block.as<ast::CodeBlock>();
            char f = '.';
            if (!c.attr.classes.empty()) {
                out += "[source";
                for (const auto& cls : c.attr.classes) {
                    // The class on one line, as one_line gives it, in place.
                    out += ',';
                    const size_t at = out.size();
                    ast::append_unmarked(out, cls);
                    for (size_t k = at; k < out.size(); ++k) {
                        if (out[k] == '\n' || out[k] == '\r') out[k] = ' ';
                    }
                }
                out += "]\n";
                f = '-';
            }
            code_block(c.text, f, out);
            break;
        }
        case ast::BlockKind::RawBlock: {
            const auto& r = block.as<ast::RawBlock>();
            if (r.format.text == "asciidoc") {
                ast::append_unmarked(out, r.text);
                out += '\n';
                break;
            }
            // Empty HTML anchors wait for the next block that shows, as a
            // division's do (see block_sequence for where none does).
            for (const RawAnchor& a : block_anchors(block)) cx.lead_ids.push_back(anchor_id(a.key, a.id, cx));
            break;
        }
        case ast::BlockKind::BlockQuote: {
            const auto& q = block.as<ast::BlockQuote>();
            Scratch scratch(cx);
            std::string& text = scratch.text();
            block_sequence(q.content, text, st, cx);
            // A quote inside a quote has a shorter fence than its own (an
            // open block around it would end at a list continuation).
            {
                const std::string f = fence(text, '_');
                ast::trim_trailing_white_space(text);
                if (text.empty()) out += f + "\n" + f + "\n";
                else out += f + "\n" + text + "\n" + f + "\n";
            }
            break;
        }
        case ast::BlockKind::OrderedList: {
            const auto& l = block.as<ast::OrderedList>();
            const std::string marker(st.ordered_depth + 1, '.');
            std::string_view name;
            switch (l.list_attributes.style) {
                case ast::ListNumberStyle::Decimal: name = "arabic"; break;
                case ast::ListNumberStyle::LowerRoman: name = "lowerroman"; break;
                case ast::ListNumberStyle::UpperRoman: name = "upperroman"; break;
                case ast::ListNumberStyle::LowerAlpha: name = "loweralpha"; break;
                case ast::ListNumberStyle::UpperAlpha: name = "upperalpha"; break;
                default: break;
            }
            if (l.list_attributes.start == 1) {
                if (!name.empty()) out.append("[").append(name).append("]\n");
            } else {
                out.append("[").append(name.empty() ? "arabic" : name).append(", start=");
                out.append(std::to_string(l.list_attributes.start)).append("]\n");
            }
            AsciidocWriterState inner = st;
            ++inner.ordered_depth;
            list_items(l.items, marker, out, inner, cx);
            break;
        }
        case ast::BlockKind::BulletList: {
            const std::string marker(st.bullet_depth + 1, '*');
            AsciidocWriterState inner = st;
            ++inner.bullet_depth;
            list_items(block.as<ast::BulletList>().items, marker, out, inner, cx);
            break;
        }
        case ast::BlockKind::DefinitionList:
            for (const auto& item : block.as<ast::DefinitionList>().items) {
                std::string term;
                asciidoc_inline(item.term, term, cx);
                // A term is one line ("term::"): its line breaks are spaces
                // (" +" ends no line there).
                std::string line;
                line.reserve(term.size());
                for (size_t i = 0; i < term.size(); ++i) {
                    if (term.compare(i, 3, " +\n") == 0) {
                        line += ' ';
                        i += 2;
                    } else {
                        line += term[i] == '\n' || term[i] == MARK_SOFT_BREAK ? ' ' : term[i];
                    }
                }
                // (It ends with "::" once written: no directive.)
                out += guard_line_starts(std::string(ast::trim_white_space(line)), false);
                out += "::\n";
                bool first = true;
                ++cx.nested;
                // The first text is indented under its term; any other
                // block is attached with a "+" line at the line's start
                // and not indented (indented, "+" stays text and a
                // paragraph reads as a literal block).
                auto put = [&](std::string& text, bool paragraph) {
                    ast::trim_trailing_white_space(text);
                    if (text.empty()) return;
                    if (first && paragraph) {
                        for (std::string_view line : text_lines(text)) {
                            if (!line.empty()) out += "  ";
                            // Indented, a directive is none: its guard
                            // would show.
                            if (line.starts_with('\\') && directive_line(line.substr(1))) line.remove_prefix(1);
                            out += line;
                            out += '\n';
                        }
                    } else {
                        out.append("+\n").append(text).append("\n");
                    }
                    first = false;
                };
                std::vector<const ast::Block*> seq;
                for (const auto& d : item.definitions) open_divisions(d, seq);
                for (size_t i = 0;;) {
                    take_divisions(seq, i, cx);
                    if (i == seq.size()) break;
                    const ast::Block& b = *seq[i++];
                    const bool paragraph = b.is<ast::Para>() || b.is<ast::Plain>();
                    std::string text;
                    // The first paragraph has no line of its own for anchors.
                    cx.lead_inline = first && paragraph;
                    cx.attached = true;
                    asciidoc_block(b, text, st, cx);
                    cx.lead_inline = false;
                    put(text, paragraph);
                }
                std::string rest = lead_anchors_text(cx);
                put(rest, true);
                --cx.nested;
            }
            break;
        case ast::BlockKind::Header: {
            const auto& h = block.as<ast::Header>();
            // The anchor where asciidoctor's own identifier would differ
            // (none where the header has none).
            bool own_line = false;
            if (!h.attr.identifier.empty()) {
                const std::string id = anchor_id(&h, h.attr.identifier, cx);
                if (!id.empty()) out += "[[" + id + "]]\n";
                // A heading whose identifier is asciidoctor's own needs no
                // line, but another would replace it.
                own_line = true;
            }
            // The anchors of divisions around it: one may take its line
            // where it has none; the others stand at the title's start.
            std::string leads;
            for (size_t k = 0; k < cx.lead_ids.size(); ++k) {
                if (k + 1 == cx.lead_ids.size() && !own_line) out.append("[[").append(cx.lead_ids[k]).append("]]\n");
                else append_inline_anchor(leads, cx.lead_ids[k]);
            }
            cx.lead_ids.clear();
            const int64_t level = std::clamp<int64_t>(h.level, 1, 6);
            // A section must follow its parent level and cannot start inside
            // a block: any other heading is written as a discrete one, and
            // so is one deeper than asciidoctor's sections go.
            const int64_t marks = std::min<int64_t>(level + 1, kMaxHeadingMarks);
            if (cx.nested > 0 || level > cx.section + 1 || marks <= level) out += "[discrete]\n";
            else cx.section = level;
            out.append(static_cast<size_t>(marks), '=');
            out += ' ';
            // The title, rendered in place as a text of its own, on one line.
            const size_t title = out.size();
            out += leads;
            asciidoc_inline_from(h.content, out, title, cx);
            out.resize(trimmed_end(out, title));
            for (size_t k = title; k < out.size(); ++k) {
                if (is_mark(out[k]) || out[k] == '\n') out[k] = ' ';
            }
            // A title of white space alone would leave a line of "=" (a
            // delimiter) once the text is trimmed.
            if (out.find_first_not_of(' ', title) == std::string::npos) out.resize(title);
            if (out.size() == title) out += "{empty}";
            out += '\n';
            break;
        }
        case ast::BlockKind::HorizontalRule:
            if (!(out.size() >= 2 && out.ends_with("\n\n"))) out += '\n';
            out += "'''''\n";
            break;
        case ast::BlockKind::Table: asciidoc_table(block.as<ast::Table>(), out, st, cx); break;
        case ast::BlockKind::Figure: {
            const auto& f = block.as<ast::Figure>();
            if (!f.caption.blocks.empty()) {
                Scratch scratch(cx);
                std::string& cap = scratch.text();
                block_sequence(f.caption.blocks, cap, st, cx);
                block_title(cap, out);
            }
            Scratch scratch(cx);
            std::string& body = scratch.text();
            block_sequence(f.content, body, st, cx);
            const size_t at = body.find("image:");
            if (at == std::string::npos) {
                out += body;
            } else {
                out.append(body, 0, at + 6);
                out += ':';
                out.append(body, at + 6);
            }
            break;
        }
        case ast::BlockKind::Div: {
            const auto& d = block.as<ast::Div>();
            const bool waiting = !cx.lead_ids.empty();
            if (!d.attr.identifier.empty()) cx.lead_ids.push_back(anchor_id(&d, d.attr.identifier, cx));
            block_sequence(d.content, out, st, cx, cx.nested > 0);
            // Anchors no block inside took stand where the division ends
            // (the outermost of those waiting).
            if (!waiting) write_lead_lines(out, cx);
            break;
        }
    }
}

}  // namespace detail

std::string write_asciidoc(const ast::Pandoc& doc, ast::WrapMode wrap, ast::PaddingBudget budget) {
    detail::Context cx;
    cx.budget = budget;
    std::string out;
    // Room for the whole text, a quarter over the guess: no doubling at the
    // end, and the layout works in the same buffer.
    const size_t guess = detail::collect_ids(doc.blocks, cx);
    out.reserve(guess + guess / 4 + 4096);
    if (wrap.kind == ast::WrapMode::Kind::Auto) {
        detail::block_sequence(doc.blocks, out, detail::AsciidocWriterState{}, cx, false);
        size_t lead = 0;
        while (lead < out.size() && out[lead] == '\n') ++lead;
        out.erase(0, lead);
        ast::trim_trailing_white_space(out);
        std::string result = ast::wrap_marked_lines(std::move(out), wrap, ast::LayoutVariant::PlainIndent);
        if (!result.empty()) result += '\n';
        return result;
    }
    // Without a width, each top-level block is laid out in place as soon as
    // it is written, while it is in the cache. The text is the one the
    // whole would give: the leading line feeds and the trailing white space
    // are cut from the marked text, so a block of white space alone waits
    // for the next with content, and the final cut stops where the last
    // content ended.
    cx.preserve = wrap.kind == ast::WrapMode::Kind::Preserve;
    size_t done = 0;  // out[0, done) is laid out
    size_t kept = 0;  // the end of the last content in it
    // Anchors of raw blocks that no block after them took stand last, a
    // paragraph of their own (see block_sequence).
    static const ast::Block kLast{ast::Plain{}};
    for (size_t k = 0; k <= doc.blocks.size(); ++k) {
        const ast::Block& b = k < doc.blocks.size() ? doc.blocks[k] : kLast;
        const size_t before = out.size();
        cx.marked = false;
        size_t content = 0;
        if (&b == &kLast) {
            if (cx.lead_ids.empty()) break;
            out += detail::lead_anchors_text(cx);
            content = out.size() - before;
            out += "\n\n";
        } else if (b.is<ast::Para>() || b.is<ast::Plain>()) {
            detail::Depth level(cx.depth);
            const ast::Inlines& inlines = b.is<ast::Para>() ? b.as<ast::Para>().content : b.as<ast::Plain>().content;
            // Before the first content, a soft break written as a line
            // feed would be cut with the leading line feeds.
            content = detail::paragraph(inlines, out, cx, done > 0, false) - before;
            // Its line feed, and the blank line after it.
            if (content > 0) {
                out += "\n\n";
            } else {
                out += '\n';
                if (!out.ends_with("\n\n")) out += '\n';
            }
        } else {
            detail::asciidoc_block(b, out, detail::AsciidocWriterState{}, cx);
            if (out.size() > before && !(out.size() >= 2 && out.ends_with("\n\n"))) out += '\n';
            content = detail::trimmed_end(out, before) - before;
        }
        if (content == 0) continue;
        // White space after the content holds no marker: the layout keeps it.
        const size_t tail = out.size() - (before + content);
        if (done == 0) {
            size_t lead = 0;
            while (lead < out.size() && out[lead] == '\n') ++lead;
            out.erase(0, lead);
        }
        // Text without a marker is laid out as it stands.
        if (cx.marked) ast::lay_out_in_place(out, done, wrap, ast::LayoutVariant::PlainIndent);
        done = out.size();
        kept = done - tail;
    }
    if (done == 0) {
        size_t lead = 0;
        while (lead < out.size() && out[lead] == '\n') ++lead;
        out.erase(0, lead);
        ast::trim_trailing_white_space(out);
        ast::lay_out_in_place(out, 0, wrap, ast::LayoutVariant::PlainIndent);
    } else {
        out.resize(kept);
    }
    if (!out.empty()) out += '\n';
    return out;
}

std::string document_to_asciidoc(const ast::Pandoc& doc, ast::PaddingBudget budget) {
    return write_asciidoc(doc, ast::WrapMode::preserve(), budget);
}

}  // namespace quillery::asciidoc
