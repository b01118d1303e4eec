// The Markdown writer's frame: entries, block lists, prefixes, paragraph
// filling and the notes section.
#include <cstring>

#include "ast/run_writer.hpp"
#include "markdown/write/write_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::markdown {
namespace mdw {

size_t char_count(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

void append_verbatim(std::string& out, std::string_view text) {
    size_t start = 0;
    while (true) {
        const void* hit = std::memchr(text.data() + start, 0, text.size() - start);
        if (!hit) break;
        size_t at = static_cast<const char*>(hit) - text.data();
        out.append(text.substr(start, at - start));
        out.append("\xEF\xBF\xBD");
        start = at + 1;
    }
    out.append(text.substr(start));
}

char32_t next_char(std::string_view s, size_t& i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) { ++i; return b; }
    int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (len == 1 || i + len > s.size()) { ++i; return 0xFFFD; }
    char32_t c = b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        unsigned char cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) { ++i; return 0xFFFD; }
        c = (c << 6) | (cb & 0x3F);
    }
    i += len;
    return c;
}

bool is_ws_char(char32_t c) { return unicode::is_white_space(c); }

std::string_view trim_prefix_end(std::string_view prefix) {
    // Prefixes are made of spaces and ">": ASCII white space suffices.
    while (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == '\t')) prefix.remove_suffix(1);
    return prefix;
}

void write_prefixed_line(std::string& out, std::string_view prefix, std::string_view line) {
    if (line.empty()) {
        out.append(trim_prefix_end(prefix));
    } else {
        out.append(prefix);
        // A line feed inside the line (from an attribute value or a line of
        // a line block) starts a line under the prefix too: the text stays
        // inside its quote, note or list item.
        const void* lf = prefix.empty() ? nullptr : std::memchr(line.data(), '\n', line.size());
        while (lf) {
            const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - line.data()) + 1;
            out.append(line.substr(0, at));
            line.remove_prefix(at);
            out.append(line.empty() || line.front() == '\n' ? trim_prefix_end(prefix) : prefix);
            lf = std::memchr(line.data(), '\n', line.size());
        }
        out.append(line);
    }
    out.push_back('\n');
}

std::vector<std::string> fill_md_lines(std::string_view line, size_t width) {
    std::vector<std::string_view> words;
    size_t start = 0;
    while (true) {
        size_t at = line.find(kBreak, start);
        if (at == std::string_view::npos) { words.push_back(line.substr(start)); break; }
        words.push_back(line.substr(start, at - start));
        start = at + 1;
    }
    std::vector<std::string> result;
    std::string cur;
    size_t cur_w = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string_view word = words[i];
        size_t w = char_count(word);
        size_t c = cur_w + 1 + w;
        if (cur.empty()) {
            cur.append(word);
            cur_w = w;
            continue;
        }
        bool wrap = c > width;
        if (!wrap && i + 1 < words.size()) {
            std::string_view nx = words[i + 1];
            if (nx == "*" || nx == "+" || nx == "-" || nx == ">" || nx == "1." || nx == "1)") {
                wrap = c + 1 + char_count(nx) > width;
            }
        }
        if (wrap) {
            result.push_back(std::move(cur));
            cur.assign(word);
            cur_w = w;
        } else {
            cur.push_back(' ');
            cur.append(word);
            cur_w = c;
        }
    }
    result.push_back(std::move(cur));
    return result;
}

void write_md_paragraph(std::string& out, std::string_view prefix, std::string_view text,
                        std::optional<size_t> wrap_width) {
    size_t fill = 1;
    if (wrap_width) {
        size_t pw = char_count(prefix);
        fill = *wrap_width > pw ? *wrap_width - pw : 1;
    }
    size_t start = 0;
    while (true) {
        size_t at = text.find('\n', start);
        std::string_view piece = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (!wrap_width) {
            write_prefixed_line(out, prefix, piece);
        } else {
            for (const std::string& l : fill_md_lines(piece, fill)) write_prefixed_line(out, prefix, l);
        }
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
}

namespace {

// Inlines that write something.
bool visible_inlines(const Settings& s, const ast::Inlines& xs, int depth) {
    if (depth > kMaxWriteDepth) return true;
    for (const ast::Inline& x : xs) {
        switch (x.kind()) {
            case ast::InlineKind::Space:
            case ast::InlineKind::SoftBreak: break;
            case ast::InlineKind::Str:
                if (!x.as<ast::Str>().text.empty()) return true;
                break;
            case ast::InlineKind::Code:
                if (s.pandoc() || !x.as<ast::Code>().text.empty()) return true;
                break;
            case ast::InlineKind::Emph:
                if (visible_inlines(s, x.as<ast::Emph>().content, depth + 1)) return true;
                break;
            case ast::InlineKind::Strong:
                if (visible_inlines(s, x.as<ast::Strong>().content, depth + 1)) return true;
                break;
            default: return true;
        }
    }
    return false;
}

// A paragraph that writes nothing (white space, empty emphasis) is left out
// with its blank line: a blank-only paragraph would end a list item or let
// an indented code block join the list before it.
bool invisible(const Settings& s, const Block& b) {
    if (auto* p = b.get_if<ast::Para>()) return !p->content.empty() && !visible_inlines(s, p->content, 0);
    if (auto* p = b.get_if<ast::Plain>()) return !p->content.empty() && !visible_inlines(s, p->content, 0);
    return false;
}

// Blocks whose first line ends a paragraph line right above it and whose
// reading does not depend on a blank line before them.
bool interrupts_paragraph(const Block& b) {
    if (auto* h = b.get_if<ast::Header>()) {
        // The setext form (a header text over several lines) would take the
        // paragraph in.
        for (const ast::Inline& x : h->content)
            if (x.is<ast::LineBreak>() || x.is<ast::SoftBreak>()) return h->level > 2;
        return true;
    }
    if (auto* bl = b.get_if<ast::BulletList>()) return !bl->items.empty() && !bl->items.front().empty();
    if (auto* ol = b.get_if<ast::OrderedList>())
        return !ol->items.empty() && !ol->items.front().empty() && ol->list_attributes.start == 1;
    return false;
}

bool is_container(const Block& b) {
    auto k = b.kind();
    return k == ast::BlockKind::BlockQuote || k == ast::BlockKind::OrderedList || k == ast::BlockKind::BulletList;
}

}  // namespace

void write_md_block_list(Settings& s, std::string& out, const Blocks& blocks, std::string_view prefix,
                         const Block* first) {
    const Block* prev = nullptr;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = (i == 0 && first) ? *first : blocks[i];
        if (!s.pandoc()) {
            if (auto* raw = b.get_if<ast::RawBlock>(); raw && raw->format.text != "html") continue;
        }
        if (invisible(s, b)) continue;
        BlockContext ctx;
        if (prev && s.pandoc() && prev->is<ast::Plain>() && interrupts_paragraph(b)) {
            // `markdown`: text directly followed by a header or a list reads
            // as Plain; a blank line between would make it Para.
            ctx.after_container = is_container(*prev);
        } else if (prev) {
            write_prefixed_line(out, prefix, "");
            if (prev->is<ast::BulletList>() && b.is<ast::BulletList>()) {
                // Another bullet character starts another list in every
                // dialect we read; a comment between would read as a block.
                s.bullet = s.bullet == '-' ? '*' : '-';
            } else if (prev->is<ast::OrderedList>() && b.is<ast::OrderedList>() &&
                       prev->as<ast::OrderedList>().list_attributes.delim ==
                           b.as<ast::OrderedList>().list_attributes.delim) {
                write_prefixed_line(out, prefix, "<!-- -->");
                write_prefixed_line(out, prefix, "");
            }
            ctx.after_container = is_container(*prev);
            ctx.after_code = prev->is<ast::CodeBlock>();
            ctx.after_bullets = prev->is<ast::BulletList>();
        } else {
            // Under a quote or a note; unfilled, the blocks right under a
            // list item stand at its start (see write_item).
            ctx.first_under_prefix = !prefix.empty() && prefix != s.item_cont;
        }
        ctx.item_start = s.item_start;
        s.item_start = false;
        ctx.opening = s.opening;
        s.opening = 0;
        write_md_block(s, out, b, prefix, ctx);
        prev = &b;
    }
}

namespace {

// Byte length of the trailing Unicode white space of a text.
std::string_view trim_end_ws(std::string_view t) {
    while (!t.empty()) {
        size_t i = t.size() - 1;
        while (i > 0 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
        size_t j = i;
        char32_t c = next_char(t, j);
        if (!is_ws_char(c)) break;
        t = t.substr(0, i);
    }
    return t;
}

}  // namespace

}  // namespace mdw

std::string write_markdown(const ast::Blocks& blocks, MarkdownWriterFlavour flavour,
                           std::optional<size_t> wrap_width, int64_t table_columns) {
    using namespace mdw;
    Settings s;
    s.wrap_width = wrap_width;
    s.flavour = flavour;
    s.table_columns = table_columns == -1 ? 72 : table_columns < 0 ? 0 : static_cast<size_t>(table_columns);
    std::string out;
    // Blocks are written straight into the output: room for all of it at
    // once spares the copies of growing.
    out.reserve(ast::estimated_text_size(blocks) + 16);
    write_md_block_list(s, out, blocks, "");

    // Notes, including notes met inside notes (appended while this runs).
    for (size_t i = 0; i < s.collected_notes.size(); ++i) {
        Blocks note = std::move(s.collected_notes[i]);
        s.collected_notes[i] = Blocks{};
        bool saved = s.inside_note;
        s.inside_note = true;
        std::string text;
        write_md_block_list(s, text, note, s.commonmark() ? "" : "    ");
        s.inside_note = saved;
        s.rendered_notes.push_back(std::move(text));
    }
    for (size_t i = 0; i < s.rendered_notes.size(); ++i) {
        out.push_back('\n');
        std::string_view t = trim_end_ws(s.rendered_notes[i]);
        std::string num = std::to_string(i + 1);
        if (s.commonmark()) {
            out.append("[").append(num).append("] ");
        } else {
            if (t.substr(0, 4) == "    ") t.remove_prefix(4);
            out.append("[^").append(num).append("]: ");
        }
        out.append(t);
        out.push_back('\n');
    }

    while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    // Break markers left where text was placed without filling read as
    // spaces; no marker ever reaches the caller.
    for (size_t at = out.find(kBreak); at != std::string::npos; at = out.find(kBreak, at + 1)) out[at] = ' ';
    return out;
}

std::string write_commonmark(const ast::Pandoc& doc) {
    return write_markdown(doc.blocks, MarkdownWriterFlavour::CommonMark, std::nullopt, 72);
}
std::string write_gfm(const ast::Pandoc& doc) {
    return write_markdown(doc.blocks, MarkdownWriterFlavour::Gfm, std::nullopt, 72);
}
std::string write_pandoc_markdown(const ast::Pandoc& doc) {
    return write_markdown(doc.blocks, MarkdownWriterFlavour::Pandoc, std::nullopt, 72);
}
std::string write_cell_markdown(const ast::Pandoc& doc) {
    return write_markdown(doc.blocks, MarkdownWriterFlavour::Notebook, std::nullopt, 72);
}
std::string write_cell_markdown_wrapped(const ast::Pandoc& doc, size_t width) {
    return write_markdown(doc.blocks, MarkdownWriterFlavour::Notebook, width,
                          width > static_cast<size_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(width));
}

}  // namespace quillery::markdown
