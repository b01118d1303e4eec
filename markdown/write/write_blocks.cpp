// Blocks written as Markdown lines, and the attribute texts of the writer.
#include <algorithm>
#include <cstring>

#include "ast/layout.hpp"
#include "ast/run_writer.hpp"
#include "ast/table_grid.hpp"
#include "ast/tree.hpp"
#include "ast/url.hpp"
#include "markdown/write/write_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::markdown::mdw {
namespace {

using namespace ast;

// Tables needing more columns than this for their widest row are written as
// HTML rather than widened: spans that large would make huge Markdown.
constexpr size_t kMaxWidenedColumns = 1024;

// Characters of a value the attribute reader takes without quotes.
bool is_bare_value(std::string_view v) {
    if (v.empty()) return false;
    for (char c : v) {
        bool ok = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '%' || c == '-' ||
                  c == '.' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_attr_key(std::string_view k) {
    if (k.empty() || !((k[0] | 0x20) >= 'a' && (k[0] | 0x20) <= 'z')) return false;
    for (char c : k) {
        bool ok = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '.' ||
                  c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// A value as the attribute reader reads it back: bare when it can be,
// otherwise quoted with backslash escapes.
void append_attr_value(std::string& out, std::string_view v) {
    if (is_bare_value(v)) {
        out.append(v);
        return;
    }
    out.push_back('"');
    for (char c : v) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c == '\0') out.append("\xEF\xBF\xBD");
        else out.push_back(c);
    }
    out.push_back('"');
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Whether the run of "_" at v[i, j) could close emphasis, by the flanking of
// its neighbours (one outside the value counts as punctuation: the "#", ".",
// quote, "}" or space around it; one beyond ASCII is taken to close). The
// writer's text holds no "_" that could open emphasis and no other closer,
// so a run that cannot close opens nothing either.
bool underscores_could_close(std::string_view v, size_t i, size_t j) {
    enum Kind { Space, Punct, Other, Unknown };
    const auto kind = [](char c) {
        if (c == ' ') return Space;
        if (is_ascii_alnum(c)) return Other;
        return static_cast<unsigned char>(c) >= 0x80 ? Unknown : Punct;
    };
    const Kind prev = i == 0 ? Punct : kind(v[i - 1]);
    const Kind next = j == v.size() ? Punct : kind(v[j]);
    if (prev == Unknown || next == Unknown) return true;
    const bool left = next != Space && (next != Punct || prev != Other);
    const bool right = prev != Space && (prev != Punct || next != Other);
    return right && (!left || next == Punct);
}

// A bracketed span's attribute block is read from the paragraph's text after
// the inline syntax in it: what could read as syntax there gets a backslash,
// so the text reads back as written. Quotes, which smart punctuation would
// curl, are kept straight.
void append_span_text(std::string& out, std::string_view v) {
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        switch (c) {
            case '_': {
                size_t j = i;
                while (j < v.size() && v[j] == '_') ++j;
                const bool escape = underscores_could_close(v, i, j);
                for (; i < j; ++i) {
                    if (escape) out.push_back('\\');
                    out.push_back('_');
                }
                --i;
                continue;
            }
            case '&':
                if (char_ref_follows(v, i + 1)) out.push_back('\\');
                break;
            case '\\': case '`': case '*': case '[': case ']': case '<': case '$': case '^': case '~': case '|':
            case '"': case '\'':
                out.push_back('\\');
                break;
            default:
                break;
        }
        if (c == '\0') out.append("\xEF\xBF\xBD");
        else out.push_back(c);
    }
}

// The quote a raw span tag's value is written between: one it does not
// hold, or 0.
char span_value_quote(std::string_view v) {
    if (v.find('"') == std::string_view::npos) return '"';
    if (v.find('\'') == std::string_view::npos) return '\'';
    return 0;
}

struct ValueQuotes {
    std::string_view open, close;
};

// The marks a bracketed span's value is written between: a straight quote
// it does not hold or, holding both, a curly pair whose closing mark it
// does not hold (the reader pairs those too, as smart punctuation leaves
// them); none where it holds every closing mark.
std::optional<ValueQuotes> span_text_quotes(std::string_view v) {
    if (const char q = span_value_quote(v)) return q == '"' ? ValueQuotes{"\"", "\""} : ValueQuotes{"'", "'"};
    if (v.find("\xE2\x80\x9D") == std::string_view::npos) return ValueQuotes{"\xE2\x80\x9C", "\xE2\x80\x9D"};
    if (v.find("\xE2\x80\x99") == std::string_view::npos) return ValueQuotes{"\xE2\x80\x98", "\xE2\x80\x99"};
    return std::nullopt;
}

// The span's block reads back from the text: an identifier or a class runs
// to the next white space, a quoted value keeps single spaces (a run of
// them reads as one), and the block ends at the first "}".
bool fits_span_text(const Attr& attr) {
    const auto word = [](std::string_view v) {
        if (v.find('}') != std::string_view::npos) return false;
        for (size_t i = 0; i < v.size();) {
            const unsigned char c = static_cast<unsigned char>(v[i]);
            if (c < 0x80) {
                if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return false;
                ++i;
            } else if (unicode::is_white_space(unicode::decode_utf8(v, i))) {
                return false;
            }
        }
        return true;
    };
    if (!attr.identifier.empty() && !word(attr.identifier)) return false;
    for (const std::string& c : attr.classes)
        if (c.empty() || !word(c)) return false;
    for (const auto& [k, v] : attr.attributes) {
        if (!is_attr_key(k) || is_bare_value(v)) continue;
        if (!span_text_quotes(v) || v.find('}') != std::string_view::npos || v.find("  ") != std::string_view::npos)
            return false;
        for (char c : v)
            if (c >= 0x09 && c <= 0x0D) return false;
    }
    return true;
}

// An attribute name HTML reads as one name.
bool is_html_attr_name(std::string_view k) {
    if (k.empty()) return false;
    for (unsigned char c : k) {
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '>' || c == '<' || c == '/' || c == '=' ||
            c == '`')
            return false;
    }
    return true;
}

void header_text_into(std::string& out, const Inlines& xs, int depth) {
    if (depth > kMaxWriteDepth) return;
    for (const Inline& x : xs) {
        x.visit([&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Str> || std::is_same_v<T, Math> || std::is_same_v<T, Code>) {
                out.append(v.text);
            } else if constexpr (std::is_same_v<T, Space> || std::is_same_v<T, SoftBreak> ||
                                 std::is_same_v<T, LineBreak>) {
                out.push_back(' ');
            } else if constexpr (std::is_same_v<T, RawInline> || std::is_same_v<T, Note>) {
            } else {
                header_text_into(out, v.content, depth + 1);
            }
        });
    }
}

std::string_view trim_lf_end(std::string_view t) {
    while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
    return t;
}

std::string_view trim_ws_end(std::string_view t) {
    while (!t.empty()) {
        size_t i = t.size() - 1;
        while (i > 0 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
        size_t j = i;
        if (!is_ws_char(next_char(t, j))) break;
        t = t.substr(0, i);
    }
    return t;
}

// Paragraph text without white space at its ends: readers drop it, and a
// leading space would shift a list item's content. A line break at the end
// cannot be written (a final backslash or two spaces read as text or
// nothing) and goes too. Returns the kept range [b, e) of out[from, end).
std::pair<size_t, size_t> trim_paragraph(std::string_view out, size_t from) {
    auto ws = [](char c) { return c == ' ' || c == '\n' || c == kBreak; };
    size_t b = from, e = out.size();
    while (b < e && ws(out[b])) ++b;
    while (e > b && ws(out[e - 1])) {
        bool lf = out[e - 1] == '\n';
        --e;
        if (lf) {
            size_t run = 0;
            while (run < e - b && out[e - 1 - run] == '\\') ++run;
            if (run % 2 == 1) --e;
        }
    }
    return {b, e};
}

// A paragraph's inlines written in place under the prefix: rendered right
// after the prefix, trimmed there, and the prefix put after each line feed
// (only text that is filled goes through a copy).
void write_text_block(Settings& s, std::string& out, const Inlines& xs, std::string_view prefix) {
    const size_t line = out.size();
    out.append(prefix);
    const size_t from = out.size();
    write_md_inlines_into(s, out, xs);
    const auto [b, e] = trim_paragraph(out, from);
    if (s.wrap_width) {
        std::string& text = s.scratch;
        text.assign(out, b, e - b);
        out.resize(line);
        write_md_paragraph(out, prefix, text, s.wrap_width);
        return;
    }
    if (b == e) {
        out.resize(line);
        out.append(trim_prefix_end(prefix));
        out.push_back('\n');
        return;
    }
    out.resize(e);
    if (b > from) out.erase(from, b - from);
    if (!prefix.empty()) {
        const void* lf = std::memchr(out.data() + from, '\n', out.size() - from);
        if (lf) {
            // Every line after the first takes the prefix (a blank one
            // the prefix without its trailing spaces).
            const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - out.data()) + 1;
            std::string& rest = s.scratch;
            rest.assign(out, at);
            out.resize(at);
            std::string_view r = rest;
            while (true) {
                const size_t nl = r.find('\n');
                const std::string_view piece = r.substr(0, nl);
                out.append(piece.empty() ? trim_prefix_end(prefix) : prefix).append(piece);
                if (nl == std::string_view::npos) break;
                out.push_back('\n');
                r.remove_prefix(nl + 1);
            }
        }
    }
    out.push_back('\n');
}

// The lines of a text written as they stand under the prefix, each one
// that is not blank after `indent`, NUL replaced.
void write_verbatim_lines(std::string& out, std::string_view prefix, std::string_view indent, std::string_view text) {
    if (prefix.empty() && indent.empty() && !std::memchr(text.data(), 0, text.size())) {
        out.append(text).push_back('\n');
        return;
    }
    const std::string_view blank = trim_prefix_end(prefix);
    if (std::memchr(text.data(), 0, text.size())) {
        while (true) {
            const size_t at = text.find('\n');
            const std::string_view piece = text.substr(0, at);
            if (piece.empty()) {
                out.append(blank);
            } else {
                out.append(prefix).append(indent);
                append_verbatim(out, piece);
            }
            out.push_back('\n');
            if (at == std::string_view::npos) break;
            text.remove_prefix(at + 1);
        }
        return;
    }
    ast::RunWriter w(out);
    while (true) {
        const void* lf = std::memchr(text.data(), '\n', text.size());
        const size_t at = lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
        if (at == 0) {
            w.put(blank);
        } else {
            w.put(prefix);
            w.put(indent);
            w.put(text.substr(0, at));
        }
        w.put('\n');
        if (!lf) break;
        text.remove_prefix(at + 1);
    }
    w.finish();
}

void write_code_block(Settings& s, std::string& out, const CodeBlock& cb, std::string_view prefix,
                      BlockContext ctx) {
    std::string lines;
    std::string_view text = ast::lone_returns_as_line_feeds(cb.text, lines);
    if (cb.attr.empty() && !ctx.after_container && !ctx.item_start && !ctx.after_code && !ctx.after_text &&
        !text.empty() && text.front() != '\n' && text.back() != '\n') {
        write_verbatim_lines(out, prefix, "    ", text);
        return;
    }
    std::string info;
    if (s.pandoc()) {
        const Attr& a = cb.attr;
        if (a.classes.size() == 1 && a.identifier.empty() && a.attributes.empty() &&
            is_bare_value(a.classes[0])) {
            info.append(a.classes[0]);
        } else if (auto attrs = write_md_attributes(a)) {
            info.append(*attrs);
        }
    } else {
        for (const std::string& c : cb.attr.classes) {
            if (c != "sourceCode") {
                // The info text reads backslash escapes and entities.
                for (char ch : c) {
                    if (ch == '\\' || ch == '&') info.push_back('\\');
                    if (ch == '\0') info.append("\xEF\xBF\xBD");
                    else info.push_back(ch);
                }
                break;
            }
        }
    }
    // Backtick fences, longer than any line made of that character alone;
    // tildes when the info text holds a backtick, which a backtick fence's
    // info may not.
    const char fc = info.find('`') == std::string::npos ? '`' : '~';
    size_t longest = 0;
    size_t start = std::memchr(text.data(), fc, text.size()) ? 0 : text.size() + 1;
    while (start <= text.size()) {
        size_t at = text.find('\n', start);
        std::string_view piece = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        size_t b = piece.find_first_not_of(" \t");
        if (b != std::string_view::npos) {
            size_t e = piece.find_last_not_of(" \t");
            std::string_view core = piece.substr(b, e - b + 1);
            if (core.find_first_not_of(fc) == std::string_view::npos && core.size() > longest) longest = core.size();
        }
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    std::string fence(std::max<size_t>(3, longest + 1), fc);
    std::string open = fence;
    if (!info.empty()) open.append(" ").append(info);
    write_prefixed_line(out, prefix, open);
    if (!text.empty()) write_verbatim_lines(out, prefix, "", text);
    write_prefixed_line(out, prefix, fence);
}

void write_definition_list(Settings& s, std::string& out, const DefinitionList& dl, std::string_view prefix) {
    bool first_item = true;
    for (const DefinitionItem& item : dl.items) {
        if (!first_item) write_prefixed_line(out, prefix, "");
        first_item = false;
        std::string term = write_md_inlines(s, item.term);
        if (s.pandoc()) {
            write_md_paragraph(out, prefix, term, s.wrap_width);
            for (const Blocks& def : item.definitions) {
                if (def.empty() || !def.front().is<Plain>()) write_prefixed_line(out, prefix, "");
                s.opening = 1;
                std::string text;
                write_md_block_list(s, text, def, "");
                std::string_view t = trim_ws_end(text);
                size_t start = 0;
                bool first = true;
                std::string line;
                while (true) {
                    size_t at = t.find('\n', start);
                    std::string_view piece = t.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
                    line.clear();
                    if (first) {
                        line.append(":   ").append(piece);
                    } else if (!piece.empty()) {
                        line.append("    ").append(piece);
                    }
                    write_prefixed_line(out, prefix, line);
                    first = false;
                    if (at == std::string_view::npos) break;
                    start = at + 1;
                }
            }
        } else {
            if (!item.definitions.empty()) {
                s.opening = 2;
                std::string text;
                write_md_block_list(s, text, item.definitions.front(), "");
                term.append("  \n").append(trim_lf_end(text));
            }
            write_md_paragraph(out, prefix, term, s.wrap_width);
            for (size_t d = 1; d < item.definitions.size(); ++d) {
                write_prefixed_line(out, prefix, "");
                write_md_block_list(s, out, item.definitions[d], prefix);
            }
        }
    }
}

void write_header(Settings& s, std::string& out, const Header& h, std::string_view prefix) {
    // The ATX form, rendered in place after its marks; a text over several
    // lines takes the setext form instead (levels 1 and 2).
    const size_t line = out.size();
    const int64_t level = h.level < 1 ? 1 : h.level > 6 ? 6 : h.level;
    out.append(prefix);
    out.append(static_cast<size_t>(level), '#');
    out.push_back(' ');
    const size_t from = out.size();
    bool saved = s.nested_inline;
    s.nested_inline = true;
    write_md_inlines_into(s, out, h.content);
    s.nested_inline = saved;
    if (s.pandoc()) {
        Attr a = h.attr;
        if (!a.identifier.empty() && a.identifier == auto_identifier(writer_header_text(h.content)))
            a.identifier.clear();
        if (auto attrs = write_md_attributes(a)) {
            out.append(" ").append(*attrs);
        } else {
            // The parser takes a block in braces ending the text (a span's,
            // a link's) for the header's own: an empty one after it keeps
            // it in the text.
            size_t end = out.size();
            while (end > from && (out[end - 1] == ' ' || out[end - 1] == kBreak)) --end;
            if (end > from && out[end - 1] == '}') out.append(" {}");
        }
    }
    bool lines = false;
    for (size_t i = from; i < out.size(); ++i) {
        if (out[i] == kBreak) out[i] = ' ';
        else if (out[i] == '\n') lines = true;
    }
    if (lines && (h.level == 1 || h.level == 2)) {
        std::string& text = s.scratch;
        text.assign(out, from);
        out.resize(line);
        write_md_paragraph(out, prefix, text, std::nullopt);
        write_prefixed_line(out, prefix, h.level == 1 ? "===" : "---");
        return;
    }
    if (lines) std::replace(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '\n', ' ');
    out.push_back('\n');
}

void write_rule(std::string& out, std::string_view prefix, BlockContext ctx, char bullet) {
    // Right under a line of text a dash line would underline it as a
    // header; at the start of an item a blank line would end the item, and
    // the rule's character differs from the bullet's ("- ***", "* ---").
    if (ctx.item_start) {
        write_prefixed_line(out, prefix, bullet == '*' ? "---" : "***");
        return;
    }
    if (ctx.after_text) {
        write_prefixed_line(out, prefix, "***");
        return;
    }
    if (ctx.item_start || ctx.first_under_prefix || ctx.opening == 1) {
        out.append(prefix);
        out.push_back('\n');
        write_prefixed_line(out, prefix, "");
    } else if (ctx.opening == 2) {
        write_prefixed_line(out, prefix, "");
    }
    write_prefixed_line(out, prefix, std::string(72, '-'));
}

// Columns a row fills (column spans counted), stopping once past `limit`.
size_t row_columns(const Row& r, size_t limit) {
    size_t n = 0;
    for (const Cell& c : r.cells) {
        n += c.col_span > 1 ? static_cast<size_t>(std::min<int64_t>(c.col_span, static_cast<int64_t>(limit) + 1)) : 1;
        if (n > limit) break;
    }
    return n;
}

// The columns the rows of a table fill, at most `limit` + 1.
size_t table_columns_used(const Table& t, size_t limit) {
    size_t most = 0;
    auto see = [&](const Row& r) { most = std::max(most, row_columns(r, limit)); };
    for (const Row& r : t.head.rows) see(r);
    for (const TableBody& b : t.bodies) {
        for (const Row& r : b.head) see(r);
        for (const Row& r : b.body) see(r);
    }
    for (const Row& r : t.foot.rows) see(r);
    return std::min(most, limit + 1);
}

void write_table(Settings& s, std::string& out, const Block& block, std::string_view prefix, BlockContext ctx) {
    const Table& t = block.as<Table>();
    Cols cols = t.colspecs;
    std::vector<ColSpec> wide;
    if (!s.commonmark()) {
        // Rows with more cells than the table has columns (pages with fewer
        // <col> than cells) would lose the extra cells: the table is widened
        // with default columns, or written as HTML when that would be huge.
        size_t used = table_columns_used(t, kMaxWidenedColumns);
        if (used > t.colspecs.size()) {
            if (used > kMaxWidenedColumns) {
                write_block_as_html(out, block, prefix);
                return;
            }
            wide.assign(t.colspecs.begin(), t.colspecs.end());
            wide.resize(used);
            cols = wide;
        }
    }
    auto as_html = [&] {
        if (wide.empty()) {
            write_block_as_html(out, block, prefix);
        } else {
            Table w = t;
            w.colspecs = std::move(wide);
            write_block_as_html(out, Block(std::move(w)), prefix);
        }
    };
    if (s.commonmark() || !pads_within_allowance(t, cols.size())) {
        as_html();
    } else if (s.gfm_like()) {
        // A pipe table has no spans: a table whose cells span rows or
        // columns goes as HTML, which keeps each cell under its column.
        if (!cols.empty() && fits_pipe_table(t) && !CellGrid::of_table(t, cols.size()).spans())
            write_pipe_table(s, out, t, cols, prefix);
        else as_html();
    } else {
        bool all_default = true;
        for (const ColSpec& c : cols) all_default = all_default && c.width.is_default();
        const bool simple = !cols.empty() && all_default && fits_simple_table(t);
        if ((simple || fits_multiline_table(t, cols)) && ctx.after_bullets) {
            // Its lines, indented by two spaces, would go on the last item.
            write_prefixed_line(out, prefix, "<!-- -->");
            write_prefixed_line(out, prefix, "");
        }
        if (simple) write_simple_table(s, out, t, cols, prefix, ctx);
        else if (fits_multiline_table(t, cols)) write_multiline_table(s, out, t, cols, prefix);
        else if (fits_grid_table(t, cols)) write_grid_table(s, out, t, cols, prefix);
        else as_html();
    }
}

bool write_pandoc_figure(Settings& s, std::string& out, const Figure& f, std::string_view prefix) {
    if (f.content.size() != 1) return false;
    const Plain* p = f.content[0].get_if<Plain>();
    if (!p || p->content.size() != 1) return false;
    const Image* im = p->content[0].get_if<Image>();
    if (!im) return false;
    std::string caption;
    if (f.caption.blocks.size() == 1) {
        const Block& cb = f.caption.blocks[0];
        if (auto* cp = cb.get_if<Plain>()) caption = write_md_inlines_nested(s, cp->content);
        else if (auto* cq = cb.get_if<Para>()) caption = write_md_inlines_nested(s, cq->content);
    }
    std::string desc = write_md_inlines_nested(s, im->content);
    Attr a = f.attr;
    if (!desc.empty() && desc != caption) a.attributes.emplace_back("alt", desc);
    std::string line = "![" + caption + "](";
    link_destination(line, im->target.url);
    line.push_back(')');
    if (auto attrs = write_md_attributes(a)) line.append(*attrs);
    write_prefixed_line(out, prefix, line);
    return true;
}

void write_div(Settings& s, std::string& out, const Div& d, std::string_view prefix) {
    if (d.attr.classes.size() == 1 && d.attr.classes[0] == "sourceCode" && d.content.size() == 1 &&
        d.content[0].is<CodeBlock>()) {
        write_md_block_list(s, out, d.content, prefix);
        return;
    }
    if (s.pandoc()) {
        std::string open = "::: ";
        const Attr& a = d.attr;
        if (a.classes.size() == 1 && a.identifier.empty() && a.attributes.empty() && is_bare_value(a.classes[0]))
            open.append(a.classes[0]);
        else if (auto attrs = write_md_attributes(a)) open.append(*attrs);
        else open.append("{}");
        write_prefixed_line(out, prefix, open);
        s.opening = 2;
        write_md_block_list(s, out, d.content, prefix);
        write_prefixed_line(out, prefix, ":::");
        return;
    }
    std::string open = "<div";
    write_html_attributes(open, d.attr);
    open.push_back('>');
    write_prefixed_line(out, prefix, open);
    write_prefixed_line(out, prefix, "");
    write_md_block_list(s, out, d.content, prefix);
    write_prefixed_line(out, prefix, "");
    write_prefixed_line(out, prefix, "</div>");
}

}  // namespace

std::optional<std::string> write_md_attributes(const Attr& attr, AttrPlace place) {
    if (attr.empty()) return std::nullopt;
    std::string r = "{";
    bool first = true;
    auto sep = [&] {
        if (!first) r.push_back(' ');
        first = false;
    };
    // Identifiers and classes: quoted where the parser reads the block, bare
    // (escaped) in a span's block, which reads them up to white space.
    const auto name = [&](std::string_view v) {
        if (place == AttrPlace::Parsed) append_attr_value(r, v);
        else append_span_text(r, v);
    };
    if (!attr.identifier.empty()) {
        sep();
        r.push_back('#');
        name(attr.identifier);
    }
    for (const std::string& c : attr.classes) {
        sep();
        r.push_back('.');
        name(c);
    }
    for (const auto& [k, v] : attr.attributes) {
        // A key the reader would not take would void the whole block.
        if (!is_attr_key(k)) continue;
        sep();
        r.append(k).push_back('=');
        if (place == AttrPlace::Parsed) {
            append_attr_value(r, v);
        } else if (is_bare_value(v)) {
            append_span_text(r, v);
        } else {
            // Without a pair of marks the span is written as raw tags.
            const ValueQuotes q = span_text_quotes(v).value_or(ValueQuotes{"\"", "\""});
            r.append(q.open);
            append_span_text(r, v);
            r.append(q.close);
        }
    }
    r.push_back('}');
    if (first) return std::nullopt;
    return r;
}

void escape_html_text(std::string& out, std::string_view text) {
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '&' && c != '"' && c != '<') continue;
        out.append(text.data() + run, i - run);
        out.append(c == '&' ? "&amp;" : c == '"' ? "&quot;" : "&lt;");
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

bool span_attributes_fit(const Attr& attr) { return fits_span_text(attr); }

void write_raw_span_attributes(std::string& out, const Attr& attr) {
    // The reader takes a value up to its closing quote and decodes no
    // character reference: a value holding both quotes keeps only what it can.
    const auto value = [&](std::string_view v) {
        const char q = span_value_quote(v) ? span_value_quote(v) : '"';
        out.push_back(q);
        for (char c : v) {
            if (c == q) out.append("&quot;");
            else if (c == '\0') out.append("\xEF\xBF\xBD");
            else out.push_back(c);
        }
        out.push_back(q);
    };
    if (!attr.identifier.empty()) {
        out.append(" id=");
        value(attr.identifier);
    }
    if (!attr.classes.empty()) {
        std::string joined;
        for (size_t i = 0; i < attr.classes.size(); ++i) {
            if (i) joined.push_back(' ');
            joined.append(attr.classes[i]);
        }
        out.append(" class=");
        value(joined);
    }
    for (const auto& [k, v] : attr.attributes) {
        // A pair named like the identifier or the classes would replace them.
        if (!is_attr_key(k) || ast::equals_ascii_lower(k, "id") || ast::equals_ascii_lower(k, "class")) continue;
        out.append(" ").append(k).push_back('=');
        value(v);
    }
}

void write_html_attributes(std::string& out, const Attr& attr) {
    if (!attr.identifier.empty()) {
        out.append(" id=\"");
        escape_html_text(out, attr.identifier);
        out.push_back('"');
    }
    if (!attr.classes.empty()) {
        out.append(" class=\"");
        for (size_t i = 0; i < attr.classes.size(); ++i) {
            if (i) out.push_back(' ');
            escape_html_text(out, attr.classes[i]);
        }
        out.push_back('"');
    }
    for (const auto& [k, v] : attr.attributes) {
        if (!is_html_attr_name(k)) continue;
        out.append(" ").append(k).append("=\"");
        escape_html_text(out, v);
        out.push_back('"');
    }
}

std::string writer_header_text(const Inlines& inlines) {
    std::string r;
    header_text_into(r, inlines, 0);
    return r;
}

void write_lines(std::string& out, std::string_view prefix, std::string_view text) {
    size_t start = 0;
    while (true) {
        size_t at = text.find('\n', start);
        write_prefixed_line(out, prefix,
                            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
}

void write_block_as_html(std::string& out, const Block& block, std::string_view prefix) {
    Blocks one;
    one.push_back(block);
    ast::Pandoc doc = ast::document_from_blocks(std::move(one));
    std::string html;
    html_fragment(html, doc);
    write_lines(out, prefix, trim_lf_end(html));
}

void write_md_block(Settings& s, std::string& out, const Block& block, std::string_view prefix, BlockContext ctx) {
    DepthGuard guard(s);
    if (guard.too_deep()) return;
    const bool pandoc = s.pandoc();
    switch (block.kind()) {
        case BlockKind::Plain: write_text_block(s, out, block.as<Plain>().content, prefix); break;
        case BlockKind::Para: write_text_block(s, out, block.as<Para>().content, prefix); break;
        case BlockKind::LineBlock: {
            const auto& lb = block.as<LineBlock>();
            if (pandoc) {
                for (const Inlines& line : lb.lines) {
                    std::string t = write_md_inlines(s, line);
                    write_prefixed_line(out, prefix, "| " + t);
                }
            } else {
                std::string joined;
                for (size_t i = 0; i < lb.lines.size(); ++i) {
                    if (i) joined.append("  \n");
                    joined.append(write_md_inlines(s, lb.lines[i]));
                }
                write_md_paragraph(out, prefix, joined, s.wrap_width);
            }
            break;
        }
        case BlockKind::CodeBlock: write_code_block(s, out, block.as<CodeBlock>(), prefix, ctx); break;
        case BlockKind::RawBlock: {
            const auto& r = block.as<RawBlock>();
            if (!pandoc && r.format.text != "html") break;
            std::string text;
            append_verbatim(text, trim_lf_end(r.text));
            write_lines(out, prefix, text);
            break;
        }
        case BlockKind::BlockQuote: {
            const auto& q = block.as<BlockQuote>();
            if (q.content.empty()) {
                out.append(prefix).append(">\n");
            } else {
                std::string inner(prefix);
                inner.append("> ");
                write_md_block_list(s, out, q.content, inner);
            }
            break;
        }
        case BlockKind::OrderedList: write_ordered_list(s, out, block.as<OrderedList>(), prefix); break;
        case BlockKind::BulletList: write_bullet_list(s, out, block.as<BulletList>(), prefix); break;
        case BlockKind::DefinitionList: write_definition_list(s, out, block.as<DefinitionList>(), prefix); break;
        case BlockKind::Header: write_header(s, out, block.as<Header>(), prefix); break;
        case BlockKind::HorizontalRule: write_rule(out, prefix, ctx, s.bullet); break;
        case BlockKind::Table: write_table(s, out, block, prefix, ctx); break;
        case BlockKind::Figure:
            if (!(pandoc && write_pandoc_figure(s, out, block.as<Figure>(), prefix)))
                write_block_as_html(out, block, prefix);
            break;
        case BlockKind::Div: write_div(s, out, block.as<Div>(), prefix); break;
    }
}

}  // namespace quillery::markdown::mdw
