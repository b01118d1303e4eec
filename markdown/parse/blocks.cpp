// Block structure: the text is read line by line against the stack of open
// blocks (document, containers, then at most one leaf at the top). Inline
// content is only collected here and parsed afterwards (inlines.cpp).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ast/html_tags.hpp"
#include "markdown/parse/arena.hpp"
#include "markdown/parse/chars.hpp"
#include "markdown/parse/internal.hpp"
#include "markdown/parse/parser.hpp"

namespace quillery::markdown {

// Columns of indentation that make an indented code block.
constexpr int kCodeIndent = 4;
// An ordered list marker has at most this many digits (so it fits in 32 bits).
constexpr int kMaxListDigits = 9;
// Braces tried, from the end, when looking for an attribute block at the end
// of a heading or fence line: more would make long brace runs quadratic.
constexpr int kMaxAttributeCandidates = 16;
// Footnote names and link labels longer than this are not recognised.
constexpr size_t kMaxLabel = 999;

namespace {

// Bits kept in Node::parser_flags while blocks are parsed: kLastLineBlank is set or cleared for
// the container on every line, and kEndsBlank is raised in close_top as lists and items close,
// innermost first.
enum ParserFlag : uint8_t {
    kLastLineBlank = 1,
    kEndsBlank = 4,  // a List or Item whose last descendant chain ends in a blank line
};

bool last_line_blank(const Node* n) { return n->parser_flags & kLastLineBlank; }
// Sets or clears only the kLastLineBlank bit, leaving kEndsBlank and any other bits as they are.
void set_last_line_blank(Node* n, bool v) {
    if (v)
        n->parser_flags |= kLastLineBlank;
    else
        n->parser_flags &= uint8_t(~kLastLineBlank);
}

// Blocks that hold arbitrary blocks as children; List, DescriptionList and DescriptionItem take
// only the particular children named in can_contain, and leaves take none.
bool is_container_kind(NodeKind k) {
    switch (k) {
    case NodeKind::Document:
    case NodeKind::BlockQuote:
    case NodeKind::Item:
    case NodeKind::TaskItem:
    case NodeKind::FootnoteDefinition:
    case NodeKind::DescriptionDetails:
        return true;
    default:
        return false;
    }
}

// Decides what add_block may attach: it closes open blocks until the top one can take the new
// kind. A Paragraph started while a List is on top closes the List, and an Item is refused by
// every kind but List, so list_item_start adds a List before its first Item.
bool can_contain(NodeKind parent, NodeKind child) {
    switch (parent) {
    case NodeKind::List:
        return child == NodeKind::Item || child == NodeKind::TaskItem;
    case NodeKind::DescriptionList:
        return child == NodeKind::DescriptionItem;
    case NodeKind::DescriptionItem:
        return child == NodeKind::DescriptionTerm || child == NodeKind::DescriptionDetails;
    default:
        return is_container_kind(parent) && child != NodeKind::Item && child != NodeKind::TaskItem &&
               child != NodeKind::DescriptionItem && child != NodeKind::DescriptionTerm &&
               child != NodeKind::DescriptionDetails;
    }
}

// Only `a` is lowered, so `lower` must already be in lower case; differing lengths fail at once.
bool equals_ignore_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != lower[i]) return false;
    return true;
}

// `pos` is clamped, so a start past the end leaves zero bytes to compare and substr is never
// handed an out-of-range position.
bool starts_with_ignore_case(std::string_view s, size_t pos, std::string_view lower) {
    return s.size() - std::min(pos, s.size()) >= lower.size() && equals_ignore_case(s.substr(pos, lower.size()), lower);
}

// Tries each start in turn, so the cost is the two lengths multiplied; a needle longer than the
// text fails at once.
bool contains_ignore_case(std::string_view s, std::string_view lower) {
    if (lower.size() > s.size()) return false;
    for (size_t i = 0; i + lower.size() <= s.size(); ++i)
        if (equals_ignore_case(s.substr(i, lower.size()), lower)) return true;
    return false;
}

// Kind (1..6) of an HTML block starting at s[pos] == '<', or 0. Kind 7 is
// checked separately as it cannot interrupt a paragraph.
int html_block_start(std::string_view s, size_t pos) {
    // Past the end this reads '\0', which the checks below accept like a space, so "<pre" ending
    // the line still opens kind 1.
    auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
    size_t p = pos + 1;
    // Kind 1 needs the name followed by a space, tab, '>', newline or the end, so "<prex" is not
    // kind 1 here (it may still match a later kind).
    for (std::string_view name : {std::string_view("pre"), std::string_view("script"), std::string_view("style"),
                                  std::string_view("textarea")}) {
        if (starts_with_ignore_case(s, p, name)) {
            char c = at(p + name.size());
            if (c == ' ' || c == '\t' || c == '>' || c == '\0' || c == '\n') return 1;
        }
    }
    if (s.substr(p).starts_with("!--")) return 2;
    if (at(p) == '?') return 3;
    // Kind 4 is "<!" followed by an ASCII letter; "<!--" was taken as kind 2 just above, and
    // "<![CDATA[" fails here because '[' is not a letter, reaching the kind 5 test.
    if (at(p) == '!' && is_ascii_alpha(at(p + 1))) return 4;
    if (s.substr(p).starts_with("![CDATA[")) return 5;
    // A closing tag is tried under the same names, so "</div>" gives kind 6 just as "<div>" does,
    // provided ast::is_html_block_tag_name accepts the name.
    if (at(p) == '/') ++p;
    size_t q = p;
    while (q < s.size() && is_ascii_alnum(s[q])) ++q;
    // The name ends at the first non-alphanumeric byte and must be followed by a space, tab,
    // newline, the end, '>' or "/>"; any other byte there gives 0.
    if (q > p && ast::is_html_block_tag_name(s.substr(p, q - p))) {
        char c = at(q);
        if (c == ' ' || c == '\t' || c == '\0' || c == '\n' || c == '>' || (c == '/' && at(q + 1) == '>')) return 6;
    }
    return 0;
}

// Kinds 1 to 5 close on the first line holding their end marker (kind 1 on any of the four closing
// tags, whichever tag opened it); kinds 6 and 7 close at a blank line, which match_continuation
// handles, hence false.
bool html_block_ends(int kind, std::string_view line) {
    switch (kind) {
    case 1:
        return contains_ignore_case(line, "</pre>") || contains_ignore_case(line, "</script>") ||
               contains_ignore_case(line, "</style>") || contains_ignore_case(line, "</textarea>");
    case 2:
        return line.find("-->") != std::string_view::npos;
    case 3:
        return line.find("?>") != std::string_view::npos;
    case 4:
        return line.find('>') != std::string_view::npos;
    case 5:
        return line.find("]]>") != std::string_view::npos;
    default:
        return false;
    }
}

// One block on the stack of open blocks, with what the parser needs while it
// is open.
struct OpenBlock {
    // The tree node this entry tracks; close_top writes last_line and last_column into it before
    // the entry is popped.
    Node* node = nullptr;
    int64_t content_offset = 0;  // Item, DescriptionDetails: indentation of the content
    char list_char = 0;      // List: bullet character, or '.' / ')' for ordered lists
    char fence_char = 0;     // fenced CodeBlock
    // Length of the opening fence run; a closing fence of the same character must be at least this
    // long.
    int64_t fence_length = 0;
    // Indentation of the opening fence in columns; up to this many leading spaces or tabs are
    // stripped from each content line.
    int64_t fence_offset = 0;
    uint64_t table_bytes = 0;   // Table: bytes of its lines so far
    uint64_t padded_cells = 0;  // Table: empty cells added to short rows so far
    // close_top copies these into the node's end position; blank lines inside indented code leave
    // them unchanged.
    uint32_t last_line = 0;  // last source line that belonged to the block
    uint32_t last_column = 0;
    std::string content;               // Paragraph, CodeBlock, HtmlBlock
    // Where `content` stands as it is in the parsed text (most paragraphs
    // and code outside containers), or null: the tree then points there
    // instead of keeping a copy.
    const char* source = nullptr;
    // One entry per line: its offset in `content`, its source line and the 1-based byte column of
    // its first non-space, copied into the inline job so inline positions can be mapped back.
    std::vector<LineOrigin> origins;   // Paragraph
};

// Trailing attribute block of a heading text or an info string: its start
// offset, or npos.
size_t find_trailing_attributes(ParseContext& ctx, std::string_view s, const ParserAttributes** out) {
    size_t end = s.size();
    while (end > 0 && is_ascii_space(s[end - 1])) --end;
    // Trailing whitespace is skipped first, so "Title {#id}  " still qualifies; anything but '}'
    // as the last visible byte means no attributes.
    if (end == 0 || s[end - 1] != '}') return kNpos;
    int tried = 0;
    size_t p = end;
    // Candidates are '{' bytes found scanning leftwards from the end; the first whose attribute
    // block, as scan_attributes reads it, runs exactly to `end` wins. For "a {b} {#c}" the nearest
    // brace, that of "{#c}", is tried first.
    while (p > 0 && tried < kMaxAttributeCandidates) {
        size_t b = s.rfind('{', p - 1);
        if (b == std::string_view::npos) break;
        ++tried;
        // The first scan, with a null output, only measures, so rejected candidates record
        // nothing; the accepted one is scanned again to fill *out.
        if (scan_attributes(ctx, s, b, nullptr) == end) {
            scan_attributes(ctx, s, b, out);
            return b;
        }
        p = b;
    }
    return kNpos;
}

// process_line runs once per line in three phases: open blocks are matched from the document down,
// new block starts are tried inside the deepest matched one, and the rest of the line goes to the
// top block or lazily to an open paragraph. Paragraph, heading and table-row text is queued in
// ctx_.jobs for the inline pass rather than parsed here.
class BlockParser {
public:
    // The text must outlive the tree: kept(), add_table_row and front_matter leave views into it
    // in nodes.
    BlockParser(ParseContext& ctx, std::string_view text) : ctx_(ctx), text_(text) {}

    void run() {
        Node* doc = ctx_.root;
        doc->start_line = 1;
        doc->start_column = 1;
        // open_[0] is the document; the final loop of run closes everything above it.
        open_.push_back(OpenBlock{});
        open_.back().node = doc;
        size_t pos = 0;
        // front_matter returns 0 when it finds no block, so scanning starts at the top; otherwise
        // it starts after the closing "---" line, with line_no_ already set to that line.
        if (ctx_.options.front_matter) pos = front_matter();
        // Normalised input holds no CR: then a line ends at the next LF.
        const bool has_cr = text_.find('\r', pos) != std::string_view::npos;
        while (pos < text_.size()) {
            size_t e = pos;
            if (has_cr) {
                while (e < text_.size() && text_[e] != '\n' && text_[e] != '\r') ++e;
            } else {
                e = text_.find('\n', pos);
                if (e == std::string_view::npos) e = text_.size();
            }
            line_ = text_.substr(pos, e - pos);
            // Saturates at the largest 32-bit value, so a text with more lines numbers the rest
            // with that value.
            if (line_no_ < 0xFFFFFFFFu) ++line_no_;
            process_line();
            // Once a block goes past max_depth the remaining lines are not read, and parse then
            // also skips the inline pass.
            if (ctx_.too_deep) break;
            // A CR directly followed by LF counts as one line end; a lone CR or a lone LF ends a
            // line on its own.
            if (e < text_.size() && text_[e] == '\r' && e + 1 < text_.size() && text_[e + 1] == '\n') ++e;
            pos = e + 1;
        }
        while (open_.size() > 1) close_top();
        doc->end_line = line_no_;
        doc->end_column = sat32(line_.size());
        // The document's end moves out to its last child's when that is later, and is never left
        // before the last line number.
        set_end_from_children(doc);
        if (doc->end_line < line_no_) doc->end_line = line_no_;
    }

private:
    // ---- line scanning ----
    char peek(size_t i) const { return i < line_.size() ? line_[i] : '\0'; }

    // Scans spaces and tabs from offset_, expanding tabs to stops of 4 (from column 1 a tab
    // reaches column 4), and sets first_nonspace_, its column, indent_ (columns from column_) and
    // blank_ when only whitespace remains.
    void find_first_nonspace() {
        // Within the indentation the first non-space does not move: reuse it,
        // so deep containers do not rescan long runs of spaces.
        if (nonspace_valid_ && offset_ <= first_nonspace_) {
            // Only indent_ depends on column_, which advance_offset may have moved since the scan;
            // blank_ and the non-space position stay valid.
            indent_ = first_nonspace_column_ - column_;
            return;
        }
        nonspace_valid_ = true;
        size_t i = offset_;
        int64_t col = column_;
        while (i < line_.size()) {
            char c = line_[i];
            if (c == ' ') {
                ++i;
                ++col;
            } else if (c == '\t') {
                col += 4 - col % 4;
                ++i;
            } else {
                break;
            }
        }
        first_nonspace_ = i;
        first_nonspace_column_ = col;
        indent_ = col - column_;
        blank_ = i >= line_.size();
    }

    // Moves forward by `count` columns when `columns` is true, else by `count` characters, a tab
    // then jumping to its stop. In column mode a tab wider than what is left is only partly used:
    // from column 2 with count 1 the stop is 2 columns away, so column_ becomes 3, offset_ stays
    // on the tab and partial_tab_ is set.
    void advance_offset(int64_t count, bool columns) {
        while (count > 0 && offset_ < line_.size()) {
            if (line_[offset_] == '\t') {
                int64_t to_tab = 4 - column_ % 4;
                if (columns) {
                    partial_tab_ = to_tab > count;
                    int64_t step = std::min(count, to_tab);
                    column_ += step;
                    if (!partial_tab_) ++offset_;
                    count -= step;
                } else {
                    partial_tab_ = false;
                    column_ += to_tab;
                    ++offset_;
                    --count;
                }
            } else {
                partial_tab_ = false;
                ++offset_;
                ++column_;
                --count;
            }
        }
    }

    // Skips to first_nonspace_ by characters, so tabs jump to their full stops and none is left
    // partly used.
    void advance_to_nonspace() {
        find_first_nonspace();
        advance_offset(int64_t(first_nonspace_ - offset_), false);
    }

    // The rest of the line from the offset, with a partly used tab given back
    // as spaces.
    void append_rest(OpenBlock& b) {
        std::string& out = b.content;
        size_t from = offset_;
        // note_source runs before anything is appended, so an append that continues where the
        // content left off keeps the view into the text.
        note_source(b, line_.data() + std::min(from, line_.size()));
        // A tab partly consumed by a container's indentation still has columns of its own; they go
        // in as spaces and the tab byte is skipped. With column_ at 6 on a tab, 4 - 6 % 4 = 2
        // spaces are written. The content then differs from the text, so `source` is dropped.
        if (partial_tab_) {
            b.source = nullptr;
            ++from;
            out.append(size_t(4 - column_ % 4), ' ');
        }
        if (from < line_.size()) out.append(line_.substr(from));
        out.push_back('\n');
    }

    // ---- tree ----
    OpenBlock& top() { return open_.back(); }

    // Blocks that failed to match this line are closed first, then any top that cannot hold
    // `kind`; the new node becomes the last child of the top and the new top of the stack.
    Node* add_block(NodeKind kind, uint32_t column) {
        close_unmatched();
        while (!can_contain(top().node->kind, kind)) close_top();
        // A paragraph may yet be dropped (link definitions) or moved; its
        // depth counts with its inline content.
        if (kind != NodeKind::Paragraph) note_depth(open_.size());
        Node* n = ctx_.make(kind);
        n->start_line = line_no_;
        n->start_column = column;
        append_child(top().node, n);
        open_.push_back(OpenBlock{});
        top().node = n;
        // Only blocks that gather text take spare buffers from closed ones.
        if (kind == NodeKind::Paragraph || kind == NodeKind::CodeBlock || kind == NodeKind::HtmlBlock) reuse_buffers(top());
        top().last_line = line_no_;
        top().last_column = sat32(line_.size());
        // container_ moves to the new block so further starts on this line nest inside it, and
        // started_new_ rules out lazy continuation for the line.
        container_ = open_.size() - 1;
        started_new_ = true;
        return n;
    }

    // A block stays at `depth` below the root for good.
    void note_depth(size_t depth) {
        // depth_bound keeps the deepest level seen; a max_depth of 0 sets no limit.
        ctx_.depth_bound = std::max(ctx_.depth_bound, sat32(depth));
        if (ctx_.options.max_depth && depth > ctx_.options.max_depth) ctx_.too_deep = true;
    }

    // Entries above container_ did not match this line: they are closed innermost first.
    void close_unmatched() {
        while (open_.size() > container_ + 1) close_top();
    }

    // Only the last child is compared; the end moves only when that child ends strictly later.
    static void set_end_from_children(Node* n) {
        const Node* c = n->last_child;
        if (c && (c->end_line > n->end_line || (c->end_line == n->end_line && c->end_column > n->end_column))) {
            n->end_line = n->last_child->end_line;
            n->end_column = n->last_child->end_column;
        }
    }

    // Fills in the top block's end from its last matched line, finishes its content by kind, then
    // pops it. Leaves turn their gathered text into literals or inline jobs; lists also decide
    // tightness.
    void close_top() {
        OpenBlock& b = top();
        Node* n = b.node;
        n->end_line = b.last_line;
        n->end_column = b.last_column;
        switch (n->kind) {
        case NodeKind::Paragraph:
            finish_paragraph(b);
            break;
        case NodeKind::CodeBlock:
            finish_code(b);
            break;
        case NodeKind::HtmlBlock:
            n->literal = kept(b, b.content);
            break;
        case NodeKind::List:
            set_end_from_children(n);
            finish_list(n);
            break;
        case NodeKind::BlockQuote:
            set_end_from_children(n);
            break;
        default:
            // Other containers end where their last child ends, or at their own start when they
            // have no child.
            if (is_container_kind(n->kind) || n->kind == NodeKind::DescriptionList ||
                n->kind == NodeKind::DescriptionItem) {
                n->end_line = n->start_line;
                n->end_column = n->start_column;
                set_end_from_children(n);
            }
            if (n->kind == NodeKind::FootnoteDefinition) give_back_lone_paragraph(n);
            break;
        }
        // When container_ pointed at the block being closed, or past it, it drops to the block
        // that becomes the top; index 0 is left as is.
        if (container_ >= open_.size() - 1 && container_ > 0) container_ = open_.size() - 2;
        // Children close before parents, so a blank end found deep inside nested items is passed
        // up one level each time a List or Item closes; finish_list reads it through
        // ends_with_blank_line.
        if (n->kind == NodeKind::List || n->kind == NodeKind::Item || n->kind == NodeKind::TaskItem) {
            const Node* last = n->last_child;
            if (last && (last_line_blank(last) || (last->parser_flags & kEndsBlank))) n->parser_flags |= kEndsBlank;
        }
        pop_open();
    }

    // A closed top-level definition holding one paragraph, whose job was
    // the last queued, gives the paragraph's node back until the job comes
    // (only for a parse whose definitions go to a note sink, which frees
    // them once parsed: nothing looks into a closed top-level block before).
    void give_back_lone_paragraph(Node* def) {
        Node* para = def->first_child;
        if (!ctx_.options.note_sink || def->parent != ctx_.root || !para || para != def->last_child ||
            para->kind != NodeKind::Paragraph || ctx_.jobs.empty() || ctx_.jobs.back().node != para)
            return;
        // The job is retargeted to the definition and keeps the paragraph's position and flags in
        // a ParagraphPlace made in the arena, so the paragraph node itself can be unlinked and put
        // in free_nodes.
        ctx_.jobs.back().node = def;
        ctx_.jobs.back().given_back = ctx_.arena.make<ParagraphPlace>(
            para->start_line, para->start_column, para->end_line, para->end_column, para->parser_flags);
        unlink(para);
        ctx_.free_nodes.push(para);
    }

    // ---- paragraphs ----
    void add_paragraph_line(OpenBlock& b) {
        find_first_nonspace();
        // The offset is where this line starts in `content` and the column is the 1-based byte
        // position of its first non-space; leading whitespace of every line is dropped.
        b.origins.push_back(LineOrigin{sat32(b.content.size()), line_no_, sat32(first_nonspace_ + 1)});
        note_source(b, line_.data() + first_nonspace_);
        b.content.append(line_.substr(first_nonspace_));
        b.content.push_back('\n');
        // Each added line moves the paragraph's end to the full byte length of this line.
        b.last_line = line_no_;
        b.last_column = sat32(line_.size());
    }

    // Takes link reference definitions off the front of a paragraph's content.
    void resolve_definitions(OpenBlock& b) {
        std::string_view s = b.content;
        size_t pos = 0;
        // Definitions are taken one after another while the rest starts with '['; the first one
        // that fails to parse ends the loop and keeps the rest as text.
        while (pos < s.size() && s[pos] == '[') {
            size_t e = parse_definition(s, pos);
            if (e == kNpos) break;
            pos = e;
        }
        if (pos == 0) return;
        // Each definition ends at a line end or at the end of the content, so `pos` is a line
        // start: origins before it are dropped whole and the rest shifted down by `pos`, and
        // `source` moves with the content so kept() still maps it. The node's start moves to the
        // first line kept.
        b.content.erase(0, pos);
        if (b.source) b.source += pos;
        std::vector<LineOrigin> kept;
        for (const LineOrigin& o : b.origins)
            if (o.offset >= pos) kept.push_back(LineOrigin{sat32(o.offset - pos), o.line, o.column});
        b.origins = std::move(kept);
        if (!b.origins.empty()) {
            b.node->start_line = b.origins.front().line;
            b.node->start_column = b.origins.front().column;
        }
    }

    static size_t skip_spaces(std::string_view s, size_t p) {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
        return p;
    }
    // Spaces and tabs with at most one line end among them.
    static size_t skip_spnl(std::string_view s, size_t p) {
        p = skip_spaces(s, p);
        // A second line end stops the skip, so a title after a blank line is not part of the
        // definition.
        if (p < s.size() && s[p] == '\n') p = skip_spaces(s, p + 1);
        return p;
    }

    // Parses "[label]: destination" with an optional title and returns the offset just past its
    // line end, or kNpos. A title is taken only if whitespace separates it from the destination
    // and only spaces follow it; otherwise the definition must end right after the destination.
    size_t parse_definition(std::string_view s, size_t pos) {
        std::string_view label;
        size_t p = scan_link_label(s, pos, &label);
        if (p == kNpos || p >= s.size() || s[p] != ':') return kNpos;
        // A label made only of spaces, tabs and newlines defines nothing.
        if (label.find_first_not_of(" \t\n") == std::string_view::npos) return kNpos;
        p = skip_spnl(s, p + 1);
        std::string_view dest;
        size_t d = scan_link_destination(s, p, &dest);
        if (d == kNpos) return kNpos;
        size_t end = kNpos;
        std::string_view title;
        bool has_title = false;
        size_t t = skip_spnl(s, d);
        if (t > d && t < s.size()) {
            std::string_view raw;
            size_t te = scan_link_title(s, t, &raw);
            if (te != kNpos) {
                size_t q = skip_spaces(s, te);
                if (q >= s.size() || s[q] == '\n') {
                    end = q < s.size() ? q + 1 : q;
                    title = raw;
                    has_title = true;
                }
            }
        }
        // Without a title: in "[a]: /u\n'x' y" the title is rejected for the trailing "y", so the
        // definition ends after "/u" and "'x' y" stays in the paragraph.
        if (end == kNpos) {
            size_t q = skip_spaces(s, d);
            if (q < s.size() && s[q] != '\n') return kNpos;
            end = q < s.size() ? q + 1 : q;
        }
        std::string key = normalize_label(label);
        // Labels are compared after normalize_label; the first definition of a label is kept, and
        // later ones are still consumed but store nothing.
        if (!ctx_.links.count(key)) {
            LinkDefinition def;
            def.url = ctx_.arena.copy(unescape_text(ctx_.arena, dest));
            if (has_title) def.title = ctx_.arena.copy(unescape_text(ctx_.arena, title));
            ctx_.links.emplace(std::move(key), def);
        }
        return end;
    }

    void finish_paragraph(OpenBlock& b) {
        resolve_definitions(b);
        Node* n = b.node;
        std::string_view c = b.content;
        while (!c.empty() && is_ascii_space(c.back())) c.remove_suffix(1);
        // A paragraph that held only definitions or whitespace leaves the tree; its node stays in
        // the arena.
        if (c.empty()) {
            unlink(n);
            return;
        }
        // Trailing whitespace, including the last line end, has been trimmed before the text is
        // queued.
        queue_inlines(n, c, b.origins, &b);
    }

    // A block's content goes on at `from` in the parsed text, if it did so far.
    static void note_source(OpenBlock& b, const char* from) {
        // `source` stays set only while every append continues exactly where the previous one
        // ended in the text. "a\nb" stays contiguous; in "a\n  b" the second line skips two
        // spaces, so `source` becomes null and the content is later copied.
        if (b.content.empty())
            b.source = from;
        else if (b.source && b.source + b.content.size() != from)
            b.source = nullptr;
    }

    // `c` (a part of the block's content) where it stands in the parsed
    // text, or else a copy in the arena.
    std::string_view kept(const OpenBlock& b, std::string_view c) {
        // Gives a view into the input when `c` lies inside the content and the same bytes stand at
        // the matching place in the text; the bounds and byte checks catch a line end added past
        // the text's end or standing for a CR. Otherwise `c` is copied into the arena.
        if (b.source && c.data() >= b.content.data() && c.data() + c.size() <= b.content.data() + b.content.size()) {
            const char* at = b.source + (c.data() - b.content.data());
            if (at >= text_.data() && at + c.size() <= text_.data() + text_.size() &&
                std::memcmp(at, c.data(), c.size()) == 0)
                return {at, c.size()};
        }
        return ctx_.arena.copy(c);
    }

    // The origins are copied into the arena (make_array allocates one slot even for none) so the
    // job outlives the open block; with `b` given, kept() picks a view or a copy of the text.
    void queue_inlines(Node* n, std::string_view content, const std::vector<LineOrigin>& origins,
                       const OpenBlock* b = nullptr) {
        std::string_view copy = b ? kept(*b, content) : ctx_.arena.copy(content);
        LineOrigin* lines = ctx_.arena.make_array<LineOrigin>(origins.size());
        std::copy(origins.begin(), origins.end(), lines);
        ctx_.jobs.push_back(InlineJob{n, copy, lines, sat32(origins.size())});
    }

    // Single-line jobs, as for ATX headings, always copy their text and map it from offset 0 to
    // the given line and column.
    void queue_inline_line(Node* n, std::string_view content, uint32_t line, uint32_t column) {
        std::string_view copy = ctx_.arena.copy(content);
        LineOrigin* lines = ctx_.arena.make_array<LineOrigin>(1);
        lines[0] = LineOrigin{0, line, column};
        ctx_.jobs.push_back(InlineJob{n, copy, lines, 1});
    }

    // ---- code ----
    void finish_code(OpenBlock& b) {
        // The literal keeps the final line end; fenced code keeps every line, blank ones included.
        Node* n = b.node;
        std::string_view c = b.content;
        if (!n->fenced) {
            // Trailing blank lines are not part of an indented code block.
            size_t end = c.size();
            // Walks back one line at a time while lines are whitespace only. For "x\n  \n" the
            // last line "  \n" is blank, so end drops to 2, then "x\n" stops the walk, leaving
            // "x\n".
            while (end > 0) {
                size_t ls = c.rfind('\n', end >= 2 ? end - 2 : 0);
                ls = (ls == std::string_view::npos || end < 2) ? 0 : ls + 1;
                std::string_view line = c.substr(ls, end - ls);
                bool blank = std::all_of(line.begin(), line.end(), [](char ch) { return is_ascii_space(ch); });
                if (!blank) break;
                end = ls;
            }
            c = c.substr(0, end);
        }
        n->literal = kept(b, c);
    }

    // ---- lists ----
    // Whether the node or, through lists and items, its last descendants
    // end with a blank line (the descent is remembered when a block closes).
    static bool ends_with_blank_line(const Node* n) {
        return last_line_blank(n) || (n->parser_flags & kEndsBlank);
    }

    // Content buffers of closed blocks serve the next ones, so a paragraph
    // costs no allocation once a few have been read.
    void reuse_buffers(OpenBlock& b) {
        // Buffers come back from pop_open already cleared, so the content and origins start empty
        // but keep their capacity.
        if (!spare_content_.empty()) {
            b.content = std::move(spare_content_.back());
            spare_content_.pop_back();
        }
        if (!spare_origins_.empty()) {
            b.origins = std::move(spare_origins_.back());
            spare_origins_.pop_back();
        }
    }

    void pop_open() {
        OpenBlock& b = open_.back();
        // Strings whose capacity is no larger than a std::string object are not kept; the others
        // go to the spare pool cleared.
        if (b.content.capacity() > sizeof(std::string)) {
            b.content.clear();
            spare_content_.push_back(std::move(b.content));
        }
        if (b.origins.capacity()) {
            b.origins.clear();
            spare_origins_.push_back(std::move(b.origins));
        }
        open_.pop_back();
        // Both cached prefixes are cut to the stack's new size, so an entry later pushed at a
        // freed index is examined afresh.
        if (false_upto_ > open_.size()) false_upto_ = open_.size();
        if (blank_stable_ > open_.size()) blank_stable_ = open_.size();
    }

    // A block that every blank line continues, whatever its spaces.
    static bool continues_on_blank(const Node* n) {
        switch (n->kind) {
        case NodeKind::Document:
        case NodeKind::List:
        case NodeKind::DescriptionList:
        case NodeKind::DescriptionItem:
        case NodeKind::FootnoteDefinition:
        case NodeKind::CodeBlock:
            return true;
        case NodeKind::Item:
        case NodeKind::TaskItem:
        case NodeKind::DescriptionDetails:
            // An item with no content yet ends at a blank line, so an empty item followed by a
            // blank line does not continue.
            return n->first_child != nullptr;
        case NodeKind::HtmlBlock:
            // HTML kinds 1 to 5 run across blank lines until their end marker; kinds 6 and 7 stop
            // at one.
            return n->html_block_kind <= 5;
        default:
            return false;
        }
    }

    // Number of open blocks from the bottom that every blank line continues.
    size_t blank_stable_prefix() {
        while (blank_stable_ < open_.size() && continues_on_blank(open_[blank_stable_].node)) ++blank_stable_;
        // blank_stable_ only grows here and is cut back by pop_open, so blocks below it are not
        // tested again on later blank lines until a pop lowers it.
        return blank_stable_;
    }

    // A list is loose when an item that is not the last ends in a blank line, or a child of an
    // item ends in one and is not the last block of the last item. For "- a\n\n- b" the blank line
    // marks the first item, which has a next, so tight becomes false. Every item is still visited
    // so task_list is set if any is a TaskItem.
    static void finish_list(Node* list) {
        bool tight = true;
        for (Node* item = list->first_child; item; item = item->next) {
            if (item->kind == NodeKind::TaskItem) list->task_list = true;
            if (last_line_blank(item) && item->next) tight = false;
            for (Node* c = item->first_child; c && tight; c = c->next)
                if (ends_with_blank_line(c) && (item->next || c->next)) tight = false;
        }
        list->tight = tight;
    }

    // ---- the line ----
    enum class Match { No, Yes, LineDone };

    // Tests whether the open block `b` goes on in the current line and, if so, consumes its marker
    // or indentation from offset_. LineDone means the line was a closing fence and nothing more is
    // done with it.
    Match match_continuation(OpenBlock& b) {
        Node* n = b.node;
        find_first_nonspace();
        switch (n->kind) {
        case NodeKind::BlockQuote:
            // A quote marker may have up to 3 columns of indentation; one following space or tab
            // is consumed as a column, so a tab there may be left partly used.
            if (indent_ <= 3 && peek(first_nonspace_) == '>') {
                advance_offset(indent_ + 1, true);
                if (peek(offset_) == ' ' || peek(offset_) == '\t') advance_offset(1, true);
                b.last_line = line_no_;
                b.last_column = sat32(line_.size());
                return Match::Yes;
            }
            return Match::No;
        case NodeKind::Item:
        case NodeKind::TaskItem:
        case NodeKind::DescriptionDetails:
            // An item continues on a line indented at least to its content offset and consumes
            // exactly that many columns; a blank line continues it only once it has content.
            if (indent_ >= b.content_offset) {
                advance_offset(b.content_offset, true);
                return Match::Yes;
            }
            if (blank_ && n->first_child) {
                advance_offset(int64_t(first_nonspace_ - offset_), false);
                return Match::Yes;
            }
            return Match::No;
        case NodeKind::FootnoteDefinition:
            // A footnote definition's body goes on at 4 columns of indentation or on a blank line.
            if (indent_ >= kCodeIndent) {
                advance_offset(kCodeIndent, true);
                return Match::Yes;
            }
            if (blank_) {
                advance_offset(int64_t(first_nonspace_ - offset_), false);
                return Match::Yes;
            }
            return Match::No;
        case NodeKind::CodeBlock:
            if (n->fenced) {
                if (indent_ <= 3 && peek(first_nonspace_) == b.fence_char) {
                    size_t p = first_nonspace_;
                    while (p < line_.size() && line_[p] == b.fence_char) ++p;
                    // A closing fence uses the same character, is at least as long as the opening
                    // one and is followed only by spaces or tabs; "``` x" does not close and
                    // becomes content.
                    if (int64_t(p - first_nonspace_) >= b.fence_length) {
                        size_t q = p;
                        while (q < line_.size() && is_space_or_tab(line_[q])) ++q;
                        if (q == line_.size()) {
                            n->closed = true;
                            b.last_line = line_no_;
                            b.last_column = sat32(line_.size());
                            return Match::LineDone;
                        }
                    }
                }
                // Content lines lose up to fence_offset columns of leading whitespace, one column
                // at a time, so a tab may be split.
                for (int64_t i = b.fence_offset; i > 0 && is_space_or_tab(peek(offset_)); --i) advance_offset(1, true);
                return Match::Yes;
            }
            if (indent_ >= kCodeIndent) {
                advance_offset(kCodeIndent, true);
                return Match::Yes;
            }
            if (blank_) {
                advance_offset(int64_t(first_nonspace_ - offset_), false);
                return Match::Yes;
            }
            return Match::No;
        case NodeKind::HtmlBlock:
            // HTML kinds 6 and 7 end at a blank line, which they do not take; kinds 1 to 5 take
            // every line until their marker.
            return (blank_ && n->html_block_kind >= 6) ? Match::No : Match::Yes;
        case NodeKind::Paragraph:
        case NodeKind::Table:
            return blank_ ? Match::No : Match::Yes;
        case NodeKind::List:
        case NodeKind::DescriptionList:
        case NodeKind::DescriptionItem:
            // These wrappers always match: they end only when a block they cannot hold is added,
            // through can_contain.
            return Match::Yes;
        default:
            return Match::No;
        }
    }

    void process_line() {
        offset_ = 0;
        column_ = 0;
        partial_tab_ = false;
        started_new_ = false;
        nonspace_valid_ = false;
        break_fail_char_ = '\0';
        bool all_matched = true;
        // The document always matches, so counting starts at 1 and the loop at open_[1].
        size_t matched = 1;
        bool blank_line = std::all_of(line_.begin(), line_.end(), [](char ch) { return is_space_or_tab(ch); });
        for (size_t i = 1; i < open_.size(); ++i) {
            // Only when nothing of the line is left and no tab is half used can the prefix of
            // blocks that accept any blank line be skipped in one step.
            if (blank_line && offset_ >= line_.size() && !partial_tab_) {
                // Nothing left of a blank line: the blocks that continue on any
                // blank line match without looking (deep nesting stays linear).
                size_t stable = blank_stable_prefix();
                if (stable > i) {
                    matched += stable - i;
                    // i is set one short because the loop's increment moves it to the first block
                    // that must really be tested.
                    i = stable - 1;
                    continue;
                }
            }
            Match m = match_continuation(open_[i]);
            // On a closing fence container_ is set to the block's index, so close_top's adjustment
            // leaves it on the block below; the line adds no content and skips the blank-line
            // bookkeeping.
            if (m == Match::LineDone) {
                // A closing fence: the code block ends with this line.
                container_ = i;
                while (open_.size() > i) close_top();
                return;
            }
            if (m == Match::No) {
                all_matched = false;
                break;
            }
            ++matched;
        }
        // container_ is the deepest block that matched; new block starts are looked for inside it.
        container_ = matched - 1;
        // When the top is a paragraph, an indented line never starts code: it continues the
        // paragraph, normally or lazily.
        bool maybe_lazy = top().node->kind == NodeKind::Paragraph;
        bool consumed = false;

        // Each start that opens a container continues the loop to look for another start inside
        // it, so "> - a" opens a quote, a list and an item before the text becomes a paragraph;
        // leaf starts end the loop.
        while (true) {
            if (ctx_.too_deep) return;
            Node* cn = open_[container_].node;
            // Inside code and HTML blocks no block start is recognised.
            if (cn->kind == NodeKind::CodeBlock || cn->kind == NodeKind::HtmlBlock) break;
            find_first_nonspace();
            bool indented = indent_ >= kCodeIndent;
            char c = blank_ ? '\0' : line_[first_nonspace_];
            if (!indented && c == '>') {
                advance_offset(int64_t(first_nonspace_ + 1 - offset_), false);
                if (peek(offset_) == ' ' || peek(offset_) == '\t') advance_offset(1, true);
                add_block(NodeKind::BlockQuote, sat32(first_nonspace_ + 1));
                continue;
            }
            // consumed means the heading took the whole line, so nothing is added to a block
            // afterwards.
            if (!indented && c == '#' && atx_heading()) {
                consumed = true;
                break;
            }
            if (!indented && (c == '`' || c == '~') && open_fence()) {
                consumed = true;
                break;
            }
            if (!indented && c == '<') {
                int kind = html_block_start(line_, first_nonspace_);
                // Kind 7 cannot interrupt a paragraph, so it is tried only when the container is
                // not one.
                if (kind == 0 && cn->kind != NodeKind::Paragraph && html_block_7()) kind = 7;
                if (kind) {
                    Node* n = add_block(NodeKind::HtmlBlock, sat32(first_nonspace_ + 1));
                    n->html_block_kind = uint8_t(kind);
                    // The HTML block's first line is added below by append_rest, which may close
                    // the block at once if its end marker stands on that line.
                    break;
                }
            }
            // Setext underlines are tried before thematic breaks, so "---" under a paragraph line
            // makes a heading rather than a rule.
            if (!indented && cn->kind == NodeKind::Paragraph && (c == '=' || c == '-') && setext_heading(c)) {
                consumed = true;
                break;
            }
            if (!indented && cn->kind == NodeKind::Paragraph && ctx_.options.tables && table_start()) {
                consumed = true;
                break;
            }
            // Tried before list items, so "- - -" is a rule and not a list item.
            if (!indented && (c == '*' || c == '-' || c == '_') && thematic_break()) {
                Node* n = add_block(NodeKind::ThematicBreak, sat32(first_nonspace_ + 1));
                (void)n;
                // A rule holds no content, so it is closed on the line that opens it.
                close_top();
                consumed = true;
                break;
            }
            // These starts open containers and keep looking: the rest of the line may start
            // another block inside them.
            if (!indented && c == '[' && ctx_.options.footnotes && footnote_start()) continue;
            if (!indented && c == ':' && ctx_.options.description_lists && description_start()) continue;
            if (!indented && list_item_start(cn)) continue;
            // An indented line starts code only if it is not blank; 4 columns are consumed so the
            // code keeps any indentation beyond them.
            if (indented && !maybe_lazy && !blank_) {
                advance_offset(kCodeIndent, true);
                add_block(NodeKind::CodeBlock, sat32(first_nonspace_ + 1));
                break;
            }
            break;
        }

        find_first_nonspace();
        Node* cn = open_[container_].node;
        // A blank line marks the container's last child, such as a paragraph just ended inside an
        // item, which finish_list later reads.
        if (blank_ && cn->last_child) set_last_line_blank(cn->last_child, true);
        // The container itself is marked unless it is a quote, heading, rule or fenced code, or an
        // item opened on this very line with nothing after its marker.
        bool llb = blank_ && cn->kind != NodeKind::BlockQuote && cn->kind != NodeKind::Heading &&
                   cn->kind != NodeKind::ThematicBreak && !(cn->kind == NodeKind::CodeBlock && cn->fenced) &&
                   !((cn->kind == NodeKind::Item || cn->kind == NodeKind::TaskItem) && !cn->first_child &&
                     cn->start_line == line_no_);
        set_last_line_blank(cn, llb);
        // The ancestors of the container are the open blocks below it; those
        // already cleared on an earlier line are not walked again.
        for (size_t i = std::min(false_upto_, container_); i < container_; ++i)
            set_last_line_blank(open_[i].node, false);
        false_upto_ = container_;
        if (consumed) return;

        // Lazy continuation: a non-blank line that failed some match and started nothing joins the
        // open paragraph without closing anything, so in "> a\nb" the "b" stays in the quote's
        // paragraph.
        if (!started_new_ && !all_matched && !blank_ && top().node->kind == NodeKind::Paragraph) {
            add_paragraph_line(top());  // lazy continuation
            return;
        }
        // Otherwise the unmatched blocks close before the rest of the line is added to the new
        // top.
        close_unmatched();
        OpenBlock& b = top();
        Node* n = b.node;
        switch (n->kind) {
        case NodeKind::CodeBlock:
            append_rest(b);
            // Blank lines inside indented code go into its content but do not move its end,
            // matching finish_code, which drops trailing ones.
            if (n->fenced || !blank_) {
                b.last_line = line_no_;
                b.last_column = sat32(line_.size());
            }
            break;
        case NodeKind::HtmlBlock:
            append_rest(b);
            b.last_line = line_no_;
            b.last_column = sat32(line_.size());
            // Only kinds 1 to 5 close on a line holding their marker; the test reads the line from
            // the current offset.
            if (n->html_block_kind <= 5 && html_block_ends(n->html_block_kind, line_.substr(offset_))) close_top();
            break;
        case NodeKind::Paragraph:
            if (!blank_) add_paragraph_line(b);
            break;
        case NodeKind::Table:
            // A row refused by the padding allowance ends the table, and the line starts a
            // paragraph instead.
            if (!add_table_row(false, line_.substr(first_nonspace_), sat32(first_nonspace_ + 1))) {
                close_top();
                add_block(NodeKind::Paragraph, sat32(first_nonspace_ + 1));
                add_paragraph_line(top());
                break;
            }
            b.last_line = line_no_;
            b.last_column = sat32(line_.size());
            break;
        default:
            // The container is a container block here, so a non-blank rest of the line starts a
            // paragraph in it.
            if (!blank_) {
                add_block(NodeKind::Paragraph, sat32(first_nonspace_ + 1));
                add_paragraph_line(top());
            }
            break;
        }
    }

    // ---- block starts ----
    bool atx_heading() {
        size_t p = first_nonspace_;
        int level = 0;
        // The scan stops at seven '#' so a longer run is refused without reading it all; the run
        // must end at a space, tab or line end, so "#5" is not a heading.
        while (p < line_.size() && line_[p] == '#' && level < 7) {
            ++p;
            ++level;
        }
        if (level > 6 || (p < line_.size() && !is_space_or_tab(line_[p]))) return false;
        Node* n = add_block(NodeKind::Heading, sat32(first_nonspace_ + 1));
        n->heading_level = uint8_t(level);
        size_t s = p;
        while (s < line_.size() && is_space_or_tab(line_[s])) ++s;
        size_t e = line_.size();
        while (e > s && is_space_or_tab(line_[e - 1])) --e;
        // Closing sequence: "#"s preceded by a space or tab (or making the whole content).
        size_t h = e;
        while (h > s && line_[h - 1] == '#') --h;
        // A closing run of '#' is dropped only when a space or tab precedes it or it is all that
        // is left: "# foo ##" gives "foo", "# foo#" keeps "foo#", and "### ###" gives empty
        // content.
        if (h < e && (h == s || is_space_or_tab(line_[h - 1]))) {
            e = h;
            while (e > s && is_space_or_tab(line_[e - 1])) --e;
        }
        std::string_view content = line_.substr(s, e - s);
        if (ctx_.options.heading_attributes) {
            size_t a = find_trailing_attributes(ctx_, content, &n->attributes);
            if (a != kNpos) {
                content = content.substr(0, a);
                while (!content.empty() && is_space_or_tab(content.back())) content.remove_suffix(1);
            }
        }
        // The column is the 1-based byte position where the heading's content starts.
        queue_inline_line(n, content, line_no_, sat32(s + 1));
        // An ATX heading is one line, so it is closed at once.
        close_top();
        return true;
    }

    bool open_fence() {
        char f = line_[first_nonspace_];
        size_t p = first_nonspace_;
        while (p < line_.size() && line_[p] == f) ++p;
        size_t len = p - first_nonspace_;
        // Fewer than three marks make no fence.
        if (len < 3) return false;
        std::string_view info = line_.substr(p);
        // A backtick fence's info string may hold no backtick, so "```a`b" is not a fence; a tilde
        // fence has no such rule.
        if (f == '`' && info.find('`') != std::string_view::npos) return false;
        Node* n = add_block(NodeKind::CodeBlock, sat32(first_nonspace_ + 1));
        n->fenced = true;
        OpenBlock& b = top();
        b.fence_char = f;
        b.fence_length = int64_t(len);
        // indent_ is the opening fence's indentation, at most 3 here, which match_continuation
        // strips from content lines.
        b.fence_offset = indent_;
        while (!info.empty() && is_ascii_space(info.front())) info.remove_prefix(1);
        while (!info.empty() && is_ascii_space(info.back())) info.remove_suffix(1);
        if (ctx_.options.fenced_code_attributes) {
            size_t a = find_trailing_attributes(ctx_, info, &n->attributes);
            if (a != kNpos) {
                info = info.substr(0, a);
                while (!info.empty() && is_ascii_space(info.back())) info.remove_suffix(1);
            }
        }
        // The info string is trimmed, stripped of a trailing attribute block when that option is
        // on, unescaped and copied into the arena.
        n->info = ctx_.arena.copy(unescape_text(ctx_.arena, info));
        return true;
    }

    // The line must hold one complete opening or closing tag followed only by spaces or tabs; a
    // tag followed by text on the same line does not qualify.
    bool html_block_7() {
        size_t p = first_nonspace_;
        size_t e = scan_html_open_tag(line_, p);
        if (e != kNpos) {
            // Not the verbatim elements (those are kind 1).
            size_t q = p + 1;
            size_t r = q;
            while (r < line_.size() && (is_ascii_alnum(line_[r]) || line_[r] == '-')) ++r;
            // The name is read again to refuse the verbatim elements, which kind 1 covers; closing
            // tags are not checked this way.
            std::string_view name = line_.substr(q, r - q);
            if (equals_ignore_case(name, "pre") || equals_ignore_case(name, "script") ||
                equals_ignore_case(name, "style") || equals_ignore_case(name, "textarea"))
                return false;
        } else {
            e = scan_html_close_tag(line_, p);
        }
        if (e == kNpos) return false;
        while (e < line_.size() && is_space_or_tab(line_[e])) ++e;
        return e == line_.size();
    }

    bool setext_heading(char c) {
        size_t p = first_nonspace_;
        while (p < line_.size() && line_[p] == c) ++p;
        while (p < line_.size() && is_space_or_tab(line_[p])) ++p;
        // The underline is one run of the character with only trailing spaces or tabs, so "= =" is
        // not an underline.
        if (p != line_.size()) return false;
        OpenBlock& b = open_[container_];
        // Definitions come off first; a paragraph that held only definitions gets no heading, and
        // the line may still be a rule or a list item.
        resolve_definitions(b);
        std::string_view content = b.content;
        while (!content.empty() && is_ascii_space(content.back())) content.remove_suffix(1);
        if (content.empty()) return false;
        close_unmatched();
        Node* n = b.node;
        // The paragraph node becomes the heading in place, and pop_open removes it without
        // close_top, so finish_paragraph never queues it a second time.
        n->kind = NodeKind::Heading;
        n->setext = true;
        n->heading_level = c == '=' ? 1 : 2;
        if (ctx_.options.heading_attributes) {
            size_t a = find_trailing_attributes(ctx_, content, &n->attributes);
            if (a != kNpos) {
                content = content.substr(0, a);
                while (!content.empty() && is_ascii_space(content.back())) content.remove_suffix(1);
            }
        }
        queue_inlines(n, content, b.origins, &b);
        b.last_line = line_no_;
        b.last_column = sat32(line_.size());
        // The heading ends at the underline line.
        n->end_line = line_no_;
        n->end_column = sat32(line_.size());
        pop_open();
        container_ = open_.size() - 1;
        return true;
    }

    // Three or more of one character with only spaces or tabs among them.
    bool thematic_break() {
        char c = line_[first_nonspace_];
        // A failed scan also fails from any later start on the same stretch
        // ("- - - ... x" opens many list items on one line).
        if (break_fail_char_ == c && first_nonspace_ < break_fail_pos_) return false;
        int64_t count = 0;
        for (size_t p = first_nonspace_; p < line_.size(); ++p) {
            if (line_[p] == c) {
                ++count;
            } else if (!is_space_or_tab(line_[p])) {
                // Example: "- - - x" fails at the 'x' at offset 6; after a list item opens at
                // offset 0, the scan from offset 2 is refused at once, as 2 < 6.
                break_fail_char_ = c;
                break_fail_pos_ = p;
                return false;
            }
        }
        return count >= 3;
    }

    // Each cell must be dashes with an optional colon at either end: ":-" left, "-:" right, ":-:"
    // center, "-" none. A lone ":" leaves no dashes and fails, as does an empty cell.
    bool parse_delimiter_row(std::string_view s, std::vector<TableAlign>& aligns) {
        // A row with none of '|', ':' or '-' fails before any splitting.
        if (s.find('|') == std::string_view::npos && s.find(':') == std::string_view::npos &&
            s.find('-') == std::string_view::npos)
            return false;
        for (std::string_view cell : split_table_row(s)) {
            if (cell.empty()) return false;
            bool left = cell.front() == ':';
            bool right = cell.size() > 1 && cell.back() == ':';
            size_t a = left ? 1 : 0, b = cell.size() - (right ? 1 : 0);
            if (a >= b) return false;
            for (size_t i = a; i < b; ++i)
                if (cell[i] != '-') return false;
            aligns.push_back(left && right ? TableAlign::Center
                             : left        ? TableAlign::Left
                             : right       ? TableAlign::Right
                                           : TableAlign::None);
        }
        return !aligns.empty();
    }

    bool table_start() {
        std::string_view row = line_.substr(first_nonspace_);
        char c = row.empty() ? '\0' : row[0];
        if (c != '|' && c != ':' && c != '-') return false;
        std::vector<TableAlign> aligns;
        if (!parse_delimiter_row(row, aligns)) return false;
        OpenBlock& b = open_[container_];
        // The header is the paragraph's last line. Its cells are checked
        // before link definitions are taken off the paragraph, so that
        // delimiter rows under the wrong header cost no rescan.
        auto last_line = [&b] {
            std::string_view content = b.content;
            std::string_view body = content.substr(0, content.empty() ? 0 : content.size() - 1);
            size_t nl = body.rfind('\n');
            return nl == std::string_view::npos ? size_t(0) : nl + 1;
        };
        if (b.content.empty()) return false;
        // The header is copied out because the paragraph's content is cut below. For content
        // "x\n|a|b|\n", last_line() gives 2 and the header is "|a|b|".
        std::string header_text = b.content.substr(last_line(), b.content.size() - 1 - last_line());
        std::string_view header = header_text;
        // At least one of the header and the delimiter row must contain a pipe.
        if (header.find('|') == std::string_view::npos && row.find('|') == std::string_view::npos) return false;
        // A header line of a lone "|" has no cell, so it heads no table.
        std::string_view bare = header;
        while (!bare.empty() && is_ascii_space(bare.back())) bare.remove_suffix(1);
        while (!bare.empty() && is_ascii_space(bare.front())) bare.remove_prefix(1);
        if (bare == "|") return false;
        std::vector<std::string_view> cells = split_table_row(header);
        // The header must have exactly as many cells as the delimiter row.
        if (cells.size() != aligns.size()) return false;
        resolve_definitions(b);
        if (b.content.empty()) return false;
        size_t hstart = last_line();
        LineOrigin header_origin = b.origins.back();
        // What stands before the header stays a paragraph.
        close_unmatched();
        Node* para = b.node;
        // When the header was the paragraph's only line, the paragraph is dropped without being
        // queued; otherwise its earlier lines are kept and closed as a paragraph ending on the
        // line before the header.
        if (hstart == 0) {
            pop_open();
            unlink(para);
        } else {
            b.content.resize(hstart);
            b.origins.pop_back();
            b.last_line = header_origin.line - 1;
            close_top();
        }
        container_ = open_.size() - 1;
        Node* table = add_block(NodeKind::Table, header_origin.column);
        table->start_line = header_origin.line;
        TableAlign* al = ctx_.arena.make_array<TableAlign>(aligns.size());
        std::copy(aligns.begin(), aligns.end(), al);
        table->alignments = TableAlignments{al, aligns.size()};
        // line_no_ briefly takes the header's line so the header row records it.
        uint32_t saved = line_no_;
        line_no_ = header_origin.line;
        add_table_row(true, header, header_origin.column);
        line_no_ = saved;
        // The table ends at the delimiter row until more rows are added.
        top().last_line = line_no_;
        top().last_column = sat32(line_.size());
        return true;
    }

    // Adds a row to the table on top; false, adding nothing, when the row
    // would pad the table past its allowance. The row's text waits for the
    // inline parse, which makes its cells (only those written).
    bool add_table_row(bool header, std::string_view text, uint32_t column) {
        OpenBlock& b = top();
        Node* table = b.node;
        size_t columns = table->alignments.size();
        size_t cells = 0;
        TableCells walk(text);
        // Cells beyond the column count are not counted, so only missing cells add padding.
        for (std::string_view cell; cells < columns && walk.next(cell);) ++cells;
        b.table_bytes += text.size() + 1;
        if (cells < columns) {
            b.padded_cells += columns - cells;
            if (!padding_allowed(b.padded_cells, b.table_bytes)) return false;
        }
        note_depth(open_.size() + 1);  // the cells, two below the table
        Node* row = ctx_.make(NodeKind::TableRow);
        row->header_row = header;
        row->start = kNoCellSlot;
        row->start_line = row->end_line = line_no_;
        row->start_column = column;
        // The end column is the byte column of the row text's last byte.
        row->end_column = sat32(column + text.size() - 1);
        append_child(table, row);
        // A row of the input (not the header, which is copied from the
        // paragraph) is read in place: the input outlives the tree.
        const auto at = [](const char* p) { return reinterpret_cast<uintptr_t>(p); };
        // Header text lives in a std::string in table_start and fails this test, so it is copied
        // into the arena.
        const bool in_place = at(text.data()) >= at(text_.data()) &&
                              at(text.data()) + text.size() <= at(text_.data()) + text_.size();
        LineOrigin* lines = ctx_.arena.make_array<LineOrigin>(1);
        lines[0] = LineOrigin{0, line_no_, column};
        ctx_.jobs.push_back(InlineJob{row, in_place ? text : ctx_.arena.copy(text), lines, 1});
        return true;
    }

    // Recognises "[^name]:" whose name is not empty, holds no whitespace or brackets and has at
    // most kMaxLabel bytes; "[^a b]:" and "[^]:" fail.
    bool footnote_start() {
        size_t p = first_nonspace_;
        if (peek(p + 1) != '^') return false;
        size_t q = p + 2;
        while (q < line_.size() && line_[q] != ']' && !is_ascii_space(line_[q]) && line_[q] != '[') ++q;
        if (q == p + 2 || q >= line_.size() || line_[q] != ']' || peek(q + 1) != ':') return false;
        if (q - (p + 2) > kMaxLabel) return false;
        std::string_view name = line_.substr(p + 2, q - (p + 2));
        // The offset moves past the colon before the block is added, then past the spaces, so the
        // definition's first line begins its content.
        advance_offset(int64_t(q + 2 - offset_), false);
        Node* n = add_block(NodeKind::FootnoteDefinition, sat32(p + 1));
        n->info = ctx_.arena.copy(name);
        // emplace keeps the first name registered under a normalised key.
        ctx_.notes.emplace(normalize_label(name), n->info);
        advance_to_nonspace();
        return true;
    }

    // Spaces after a marker: returns the content offset from the marker's
    // column and leaves the line offset at the content.
    int64_t marker_padding(int64_t marker_width) {
        // One to four columns of whitespace after the marker are padding. With five or more (the
        // content is then indented code), or none before the line ends, only one column counts:
        // "-" alone gives 2 and consumes nothing, while "1.  x" gives 2 + 2 = 4. The scan stops
        // after six columns.
        size_t save_offset = offset_;
        int64_t save_column = column_;
        bool save_partial = partial_tab_;
        while (column_ - save_column <= 5 && is_space_or_tab(peek(offset_))) advance_offset(1, true);
        int64_t i = column_ - save_column;
        if (i >= 5 || i < 1 || offset_ >= line_.size()) {
            offset_ = save_offset;
            column_ = save_column;
            partial_tab_ = save_partial;
            if (i > 0) advance_offset(1, true);
            return marker_width + 1;
        }
        return marker_width + i;
    }

    bool description_start() {
        size_t p = first_nonspace_;
        char after = peek(p + 1);
        // The ':' marker must be followed by a space or tab.
        if (after != ' ' && after != '\t') return false;
        Node* cn = open_[container_].node;
        Node* item = nullptr;
        // Inside an open description item, the line adds further details to the same term.
        if (cn->kind == NodeKind::DescriptionItem) {
            item = cn;
            // Another definition of the same term: loose after a blank line.
            if (item->last_child && ends_with_blank_line(item->last_child)) item->tight = false;
        } else {
            Node* para = nullptr;
            bool tight = false;
            // An open paragraph right above becomes the term of a tight item, as in "Term\n: def".
            if (cn->kind == NodeKind::Paragraph) {
                OpenBlock& b = open_[container_];
                resolve_definitions(b);
                if (std::all_of(b.content.begin(), b.content.end(), [](char ch) { return is_ascii_space(ch); }))
                    return false;  // only link definitions: no term
                close_unmatched();
                close_top();
                container_ = open_.size() - 1;
                para = cn;
                tight = true;
            } else if (cn->last_child && cn->last_child->kind == NodeKind::Paragraph &&
                       open_.size() == container_ + 1) {
                // A paragraph already closed, as by the blank line in "Term\n\n: def", becomes the
                // term of a loose item.
                para = cn->last_child;
            } else if (cn->last_child && cn->last_child->kind == NodeKind::Paragraph) {
                // Blocks left open above the container are closed first; that may close a
                // paragraph, which then becomes the term.
                close_unmatched();
                if (cn->last_child && cn->last_child->kind == NodeKind::Paragraph) para = cn->last_child;
            }
            if (!para) return false;
            close_unmatched();
            Node* parent = para->parent;
            Node* list = para->prev;
            // A description list directly before the paragraph is extended; otherwise a new one is
            // placed where the paragraph stands.
            if (!list || list->kind != NodeKind::DescriptionList) {
                list = ctx_.make(NodeKind::DescriptionList);
                list->start_line = para->start_line;
                list->start_column = para->start_column;
                insert_after(para, list);
            }
            // The paragraph moves under a new term in a new item; its queued inline job still
            // points at the same node.
            unlink(para);
            (void)parent;
            item = ctx_.make(NodeKind::DescriptionItem);
            item->tight = tight;
            item->start_line = para->start_line;
            item->start_column = para->start_column;
            append_child(list, item);
            Node* term = ctx_.make(NodeKind::DescriptionTerm);
            term->start_line = para->start_line;
            term->start_column = para->start_column;
            term->end_line = para->end_line;
            term->end_column = para->end_column;
            append_child(item, term);
            append_child(term, para);
            note_depth(open_.size() + 2);  // the term, below the list and the item
            // List and item are pushed as open blocks so following lines match against them and
            // the details below nest in the item.
            open_.push_back(OpenBlock{});
            top().node = list;
            open_.push_back(OpenBlock{});
            top().node = item;
            container_ = open_.size() - 1;
        }
        int64_t marker_indent = indent_;
        advance_offset(int64_t(p + 1 - offset_), false);
        int64_t padding = marker_padding(1);
        Node* details = add_block(NodeKind::DescriptionDetails, sat32(p + 1));
        (void)details;
        // content_offset is the marker's indentation plus its width and padding; later lines
        // indented that far continue the details.
        top().content_offset = marker_indent + padding;
        return true;
    }

    bool list_item_start(Node* cn) {
        if (blank_) return false;
        size_t p = first_nonspace_;
        char c = line_[p];
        bool interrupts = cn->kind == NodeKind::Paragraph;
        ListType type;
        char list_char;
        uint64_t start = 0;
        if (c == '*' || c == '+' || c == '-') {
            type = ListType::Bullet;
            list_char = c;
            ++p;
        } else if (is_ascii_digit(c)) {
            int digits = 0;
            // At most one digit past kMaxListDigits is read, so a longer number is refused after
            // ten bytes.
            while (p < line_.size() && is_ascii_digit(line_[p]) && digits < kMaxListDigits + 1) {
                start = start * 10 + uint64_t(line_[p] - '0');
                ++p;
                ++digits;
            }
            if (digits > kMaxListDigits) return false;
            if (p >= line_.size() || (line_[p] != '.' && line_[p] != ')')) return false;
            list_char = line_[p];
            ++p;
            type = ListType::Ordered;
            // A list interrupts a paragraph only if it is ordered from 1 or bulleted, and not
            // empty: "a\n2. b" and "a\n-" stay paragraph text.
            if (interrupts && start != 1) return false;
        } else {
            return false;
        }
        if (p < line_.size() && !is_space_or_tab(line_[p])) return false;
        if (interrupts) {
            size_t q = p;
            while (q < line_.size() && is_space_or_tab(line_[q])) ++q;
            if (q == line_.size()) return false;
        }
        int64_t marker_indent = indent_;
        int64_t marker_width = int64_t(p - first_nonspace_);
        uint32_t column = sat32(first_nonspace_ + 1);
        advance_offset(int64_t(p - offset_), false);
        int64_t padding = marker_padding(marker_width);

        // A new item joins the container's list only with the same type and the same bullet or
        // delimiter; "- a\n+ b" makes two lists, as add_block closes the first.
        bool same_list = cn->kind == NodeKind::List && cn->list_type == type &&
                         open_[container_].list_char == list_char;
        if (!same_list) {
            Node* list = add_block(NodeKind::List, column);
            list->list_type = type;
            list->start = start;
            list->delimiter = type == ListType::Bullet ? ListDelim::None
                              : list_char == '.'       ? ListDelim::Period
                                                       : ListDelim::Paren;
            top().list_char = list_char;
        }
        Node* item = add_block(NodeKind::Item, column);
        // Continuation lines need the marker's indentation plus width and padding, e.g. 4 columns
        // for "1.  x".
        top().content_offset = marker_indent + padding;

        // A box "[ ]", "[x]" or "[X]" right at the content start, not after a half-used tab and
        // followed by a space, tab or line end, makes the item a TaskItem; box_symbol is 0 for an
        // empty box.
        if (ctx_.options.task_lists && !partial_tab_ && offset_ + 2 < line_.size() && line_[offset_] == '[' &&
            line_[offset_ + 2] == ']') {
            char box = line_[offset_ + 1];
            char after = peek(offset_ + 3);
            if ((box == ' ' || box == 'x' || box == 'X') && (after == '\0' || is_space_or_tab(after))) {
                item->kind = NodeKind::TaskItem;
                item->box_symbol = box == ' ' ? 0 : char32_t(box);
                advance_offset(3, false);
                advance_to_nonspace();
            }
        }
        return true;
    }

    size_t front_matter() {
        auto line_at = [&](size_t pos, size_t* next) {
            size_t e = pos;
            while (e < text_.size() && text_[e] != '\n' && text_[e] != '\r') ++e;
            size_t n = e;
            if (n < text_.size() && text_[n] == '\r' && n + 1 < text_.size() && text_[n + 1] == '\n') ++n;
            *next = n < text_.size() ? n + 1 : n;
            std::string_view l = text_.substr(pos, e - pos);
            while (!l.empty() && is_space_or_tab(l.back())) l.remove_suffix(1);
            return l;
        };
        size_t next;
        if (line_at(0, &next) != "---") return 0;
        uint32_t lines = 1;
        size_t pos = next;
        while (pos < text_.size()) {
            std::string_view l = line_at(pos, &next);
            ++lines;
            if (l == "---") {
                note_depth(1);
                Node* n = ctx_.make(NodeKind::FrontMatter);
                // The literal is a view into the text, not a copy.
                n->literal = text_.substr(0, next);
                n->start_line = 1;
                n->start_column = 1;
                n->end_line = lines;
                n->end_column = 3;
                append_child(ctx_.root, n);
                // line_no_ is left at the closing line, so the next line read is numbered one
                // higher.
                line_no_ = lines;
                return next;
            }
            pos = next;
        }
        return 0;
    }

    ParseContext& ctx_;
    std::string_view text_;
    std::string_view line_;
    // Current line number, 1-based once a line is read; run saturates it.
    uint32_t line_no_ = 0;
    // offset_ is a byte index into line_ and column_ the tab-expanded column from 0; they differ
    // after tabs and while a tab is partly used.
    size_t offset_ = 0;
    int64_t column_ = 0;
    bool partial_tab_ = false;
    size_t first_nonspace_ = 0;
    int64_t first_nonspace_column_ = 0;
    // Columns from column_ to first_nonspace_column_.
    int64_t indent_ = 0;
    bool blank_ = false;
    // Set when a block starts on this line, which rules out lazy continuation.
    bool started_new_ = false;
    bool nonspace_valid_ = false;
    char break_fail_char_ = '\0';  // last failed thematic-break scan of this line
    size_t break_fail_pos_ = 0;
    // Index into open_ of the deepest block matched or opened on this line.
    size_t container_ = 0;
    size_t false_upto_ = 0;    // open_[0, false_upto_) have no last-line-blank mark
    size_t blank_stable_ = 0;  // open_[0, blank_stable_) continue on any blank line
    // open_[0] is the document; at most one leaf sits at the top.
    std::vector<OpenBlock> open_;
    std::vector<std::string> spare_content_;
    std::vector<std::vector<LineOrigin>> spare_origins_;
};

}  // namespace

// Trailing whitespace is trimmed and a leading pipe skipped; spaces before that pipe are not.
TableCells::TableCells(std::string_view row) : s_(row) {
    while (!s_.empty() && is_ascii_space(s_.back())) s_.remove_suffix(1);
    if (!s_.empty() && s_[0] == '|') p_ = 1;
    start_ = p_;
}

// Yields cells split at pipes not escaped by a backslash, the escape staying in the cell. A
// trailing pipe adds no empty cell: "|a|b|" and "a|b" both give "a" and "b". An empty row gives
// one empty cell, and so does "|", which is why table_start refuses a lone pipe.
bool TableCells::next(std::string_view& cell) {
    auto trimmed = [](std::string_view c) {
        while (!c.empty() && is_space_or_tab(c.front())) c.remove_prefix(1);
        while (!c.empty() && is_space_or_tab(c.back())) c.remove_suffix(1);
        return c;
    };
    while (p_ < s_.size()) {
        if (s_[p_] == '\\' && p_ + 1 < s_.size()) {
            p_ += 2;
            continue;
        }
        if (s_[p_] == '|') {
            cell = trimmed(s_.substr(start_, p_ - start_));
            start_ = ++p_;
            any_ = true;
            return true;
        }
        ++p_;
    }
    // done_ keeps the text after the last pipe from being yielded twice.
    if (done_) return false;
    done_ = true;
    // Text after the last pipe is a cell; so is an empty row's nothing.
    if (start_ < s_.size() || !any_) {
        cell = trimmed(s_.substr(start_));
        any_ = true;
        return true;
    }
    return false;
}

std::vector<std::string_view> split_table_row(std::string_view s) {
    std::vector<std::string_view> cells;
    TableCells walk(s);
    for (std::string_view cell; walk.next(cell);) cells.push_back(cell);
    return cells;
}

// Links `child` as the last child of `parent`; its old siblings are not updated, so a node that
// had a place must be unlinked first, as description_start does.
void append_child(Node* parent, Node* child) {
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last_child;
    if (parent->last_child)
        parent->last_child->next = child;
    else
        parent->first_child = child;
    parent->last_child = child;
}

// Places `node` right after `at` under the same parent, updating the parent's last child when `at`
// was last.
void insert_after(Node* at, Node* node) {
    node->parent = at->parent;
    node->prev = at;
    node->next = at->next;
    if (at->next)
        at->next->prev = node;
    else if (at->parent)
        at->parent->last_child = node;
    at->next = node;
}

// Detaches the node from its parent and siblings; its own children stay attached to it.
void unlink(Node* node) {
    if (node->prev)
        node->prev->next = node->next;
    else if (node->parent)
        node->parent->first_child = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else if (node->parent)
        node->parent->last_child = node->prev;
    node->parent = node->next = node->prev = nullptr;
}

// The greatest depth below `root` (root at 0), walked through the tree's
// links without a stack; stops early once `limit` is passed.
int depth_below(const Node* root, int limit) {
    int deepest = 0, depth = 0;
    const Node* node = root;
    while (true) {
        if (node->first_child) {
            node = node->first_child;
            // The new deepest depth is returned at once when it exceeds `limit`, so any deeper
            // tree reports limit + 1.
            if (++depth > deepest && (deepest = depth) > limit) return deepest;
            continue;
        }
        // Climbs through parents to the nearest ancestor with a next sibling, so the walk needs no
        // stack.
        while (node != root && !node->next) {
            node = node->parent;
            --depth;
        }
        if (node == root) return deepest;
        node = node->next;
    }
}

// Whether a note reference lies below `root` (walked without recursion).
bool holds_note_reference(const Node* root) {
    // The root's own kind is tested too.
    const Node* n = root;
    while (true) {
        if (n->kind == NodeKind::FootnoteReference) return true;
        if (n->first_child) {
            n = n->first_child;
            continue;
        }
        while (n != root && !n->next) n = n->parent;
        if (n == root) return false;
        n = n->next;
    }
}

Tree::Tree() = default;
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;
Tree::~Tree() = default;
// A tree without an arena, default-made or moved from, reports 0 bytes.
size_t Tree::arena_bytes() const { return arena_ ? arena_->bytes() : 0; }

Tree parse(std::string_view text, const ParseOptions& options) {
    Tree tree;
    tree.arena_ = std::make_unique<Arena>();
    ParseContext ctx{*tree.arena_, options, {}, {}, {}, nullptr, 0};
    ctx.root = ctx.make(NodeKind::Document);
    tree.root_ = ctx.root;
    // A text without NUL bytes is not copied, so nodes may view the caller's text, which has to
    // stay alive while the tree is used.
    if (text.find('\0') != std::string_view::npos) {
        // U+0000 is never passed on: it reads as U+FFFD (the copy lives in
        // the arena; columns after it on its line move by two bytes).
        std::string clean;
        clean.reserve(text.size() + 16);
        for (char c : text) {
            if (c == '\0')
                clean += "\xEF\xBF\xBD";
            else
                clean += c;
        }
        // The cleaned copy lives in the arena, so views into it last as long as the tree.
        text = tree.arena_->copy(clean);
    }
    BlockParser(ctx, text).run();
    // Note names are moved out, when asked for, before the inline pass runs.
    if (options.note_names_out) *options.note_names_out = std::move(ctx.notes);
    // The inline pass runs once all blocks are built and ctx.links holds every definition; it is
    // skipped when the depth limit was passed.
    if (!ctx.too_deep) parse_all_inlines(ctx);
    tree.too_deep_ = ctx.too_deep;
    tree.depth_bound_ = ctx.depth_bound;
    tree.has_note_definitions_ = ctx.has_note_definitions;
    return tree;
}

}  // namespace quillery::markdown
