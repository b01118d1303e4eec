// The body of content.xml: blocks as paragraphs, headings, lists and
// tables; inlines as escaped text with styled spans, links, notes and
// framed pictures; and the automatic styles they collect.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "ast/html_tags.hpp"
#include "ast/table_grid.hpp"
#include "ast/url.hpp"
#include "package/media.hpp"
#include "package/raw_html.hpp"
#include "odt/write_state.hpp"
#include "xml/tokenizer.hpp"

namespace quillery::odt {

using namespace ast;

namespace {

using xml::forbidden_length;

void paragraph(std::string& out, std::string_view style, std::string_view text) {
    write_paragraph(out, style, [&](std::string& o) { o += text; });
}

// Bookmarks are rare: written out of line, they leave the inlining of the
// writers of every paragraph and inline as it was without them.
[[gnu::noinline]] void append_bookmark(std::string& out, std::string_view name) {
    out += "<text:bookmark text:name=\"";
    out += escape_xml(name);
    out += "\"/>";
}

// A bookmark of the identifier where an internal link points at it (the
// first place only); nothing elsewhere.
[[gnu::noinline]] void claimed_bookmark(OdtWriterState& state, std::string& out, std::string_view identifier) {
    if (state.bookmark_targets.claim(identifier)) append_bookmark(out, identifier);
}
void bookmark(OdtWriterState& state, std::string& out, std::string_view identifier) {
    if (!identifier.empty()) claimed_bookmark(state, out, identifier);
}

// The bookmarks of the blocks around that have no paragraph of their own,
// at the start of their first paragraph.
[[gnu::noinline]] void write_paragraph_bookmarks(OdtWriterState& state, std::string& out) {
    for (const std::string& name : state.paragraph_bookmarks) append_bookmark(out, name);
    state.paragraph_bookmarks.clear();
}
void paragraph_bookmarks(OdtWriterState& state, std::string& out) {
    if (!state.paragraph_bookmarks.empty()) write_paragraph_bookmarks(state, out);
}

// A styled span's name until its key is numbered: NUL, the key's code, NUL
// (no NUL reaches the body otherwise: the escapes drop it).
constexpr char kMark = '\0';
constexpr char kFirstCode = 0x20;

size_t key_code(const OdtTextStyle& k) {
    return (k.bold | k.italic << 1 | k.underline << 2 | k.strikeout << 3 | k.small_caps << 4) + 32 * size_t{k.position};
}

void append_mark(std::string& out, const OdtTextStyle& key) {
    out += kMark;
    out += static_cast<char>(kFirstCode + key_code(key));
    out += kMark;
}

std::string format_number(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// The paragraph style's name when asking for it now gives what asking after
// the paragraph's text would: outside quotes, or once it is registered. Only
// a note in the text could register a style first.
std::optional<std::string> settled_paragraph_style(const OdtWriterState& state, std::string_view parent) {
    if (state.indentation == 0) return std::string(parent);
    uint64_t level = std::min<uint64_t>(state.indentation, 6);
    for (size_t n = 0; n < state.paragraph_styles.size(); ++n)
        if (state.paragraph_styles[n].parent == parent && state.paragraph_styles[n].level == level)
            return "P" + std::to_string(n + 1);
    return std::nullopt;
}

// A paragraph whose style is asked for after its text is written.
template <class Content>
void styled_after(OdtWriterState& state, std::string& out, std::string_view parent, Content&& content) {
    if (auto name = settled_paragraph_style(state, parent)) {
        write_paragraph(out, *name, content);
    } else {
        std::string text;
        content(text);
        paragraph(out, odt_paragraph_style(state, parent), text);
    }
}

void write_image(OdtWriterState& state, std::string& out, const Image& image, OdtTextStyle key) {
    std::optional<std::string> bytes;
    if (state.lookup) bytes = (*state.lookup)(image.target.url);
    std::optional<package::ImageInfo> info;
    if (bytes) info = package::sniff_image(*bytes);
    if (!info) {
        key.italic = 1;
        write_odt_inlines(state, out, image.content, key);
        return;
    }
    size_t index;
    if (auto it = state.image_by_target.find(image.target.url); it != state.image_by_target.end()) {
        index = it->second;
    } else {
        index = state.images.size();
        state.images.push_back(OdtImage{"Pictures/" + std::to_string(index) + "." + std::string(info->extension),
                                        std::move(*bytes), std::string(info->mime_type)});
        state.image_by_target.emplace(image.target.url, index);
    }
    auto size = [&](std::string_view name, uint32_t pixels, uint32_t dpi) {
        for (const auto& [k, v] : image.attr.attributes)
            if (k == name) return v;
        return format_number("%.1fpt", pixels * 72.0 / (dpi == 0 ? 72.0 : dpi));
    };
    out += "<draw:frame draw:name=\"img" + std::to_string(++state.frames) + "\" svg:width=\"" +
           escape_xml(size("width", info->width, info->dpi_x)) + "\" svg:height=\"" +
           escape_xml(size("height", info->height, info->dpi_y)) + "\"><draw:image xlink:href=\"" +
           escape_xml(state.images[index].path) +
           "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>";
}

// The lists' elements, closed around a table, open again for what follows in them.
void reopen_lists(OdtWriterState& state, std::string& out) {
    if (!state.lists_closed) return;
    for (OdtOpenList& list : state.lists) {
        out += "<text:list text:style-name=\"L" + std::to_string(list.style) + "\" text:continue-numbering=\"true\">";
        if (list.in_item) {
            out += "<text:list-header>";
            list.header = true;
        }
    }
    state.lists_closed = false;
}

void close_lists(OdtWriterState& state, std::string& out) {
    if (state.lists_closed || state.lists.empty()) return;
    // An item that begins with a table holds its number in an empty
    // paragraph: an item without one shows no number and counts none.
    const OdtOpenList& innermost = state.lists.back();
    if (innermost.in_item && !innermost.header && out.size() == innermost.item_start)
        paragraph(out, odt_paragraph_style(state, "Text_20_body"), "");
    for (auto it = state.lists.rbegin(); it != state.lists.rend(); ++it) {
        if (it->in_item) out += it->header ? "</text:list-header>" : "</text:list-item>";
        out += "</text:list>";
    }
    state.lists_closed = true;
}

// Table cells and note bodies hold lists of their own, apart from those around.
template <class Write>
void apart_from_lists(OdtWriterState& state, Write&& write) {
    std::vector<OdtOpenList> around = std::move(state.lists);
    bool closed = state.lists_closed;
    state.lists.clear();
    state.lists_closed = false;
    write();
    state.lists = std::move(around);
    state.lists_closed = closed;
}

void write_list(OdtWriterState& state, std::string& out, bool bullet, const ListAttributes& attributes,
                const std::vector<Blocks>& items) {
    ++state.list_depth;
    state.list_styles.push_back(OdtListStyle{bullet, attributes, std::min<uint64_t>(state.list_depth, 10)});
    size_t me = state.lists.size();
    state.lists.push_back(OdtOpenList{state.list_styles.size()});
    out += "<text:list text:style-name=\"L" + std::to_string(state.list_styles.size()) + "\">";
    for (const Blocks& item : items) {
        reopen_lists(state, out);
        out += "<text:list-item>";
        state.lists[me].in_item = true;
        state.lists[me].item_start = out.size();
        write_odt_blocks(state, out, item);
        if (!state.lists_closed) out += state.lists[me].header ? "</text:list-header>" : "</text:list-item>";
        state.lists[me].in_item = state.lists[me].header = false;
    }
    if (!state.lists_closed) out += "</text:list>";
    state.lists.pop_back();
    if (state.lists.empty()) state.lists_closed = false;
    --state.list_depth;
}

// A cell over `cols` columns and `rows` rows; the covered cells of its own
// row follow it, those of the rows below stand in them.
void write_cell(OdtWriterState& state, std::string& out, const Cell& cell, std::string_view style, uint64_t cols,
                uint64_t rows) {
    out += "<table:table-cell";
    if (cols >= 2) out += " table:number-columns-spanned=\"" + std::to_string(cols) + "\"";
    if (rows >= 2) out += " table:number-rows-spanned=\"" + std::to_string(rows) + "\"";
    out += " office:value-type=\"string\">";
    // A cell an internal link points at marks its first paragraph; one
    // whose blocks write none gets an empty one for the mark.
    if (state.bookmark_targets.claim(cell.attr->identifier)) state.paragraph_bookmarks.push_back(cell.attr->identifier);
    if (!cell.blocks.empty()) apart_from_lists(state, [&] { write_odt_blocks(state, out, cell.blocks); });
    if (cell.blocks.empty() || !state.paragraph_bookmarks.empty())
        write_paragraph(out, odt_paragraph_style(state, style), [&](std::string& o) { paragraph_bookmarks(state, o); });
    out += "</table:table-cell>";
    for (uint64_t i = 1; i < cols; ++i) out += "<table:covered-table-cell/>";
}

void write_row(OdtWriterState& state, std::string& out, const Row& row, std::string_view style) {
    out += "<table:table-row>";
    for (const Cell& cell : row.cells) write_cell(state, out, cell, style, 1, 1);
    out += "</table:table-row>";
}

// Row r of a table whose cells span, as the grid places them: a covered
// cell at each position a span takes, an empty cell at each column the
// row's own cells leave before a covered one.
void write_placed_row(OdtWriterState& state, std::string& out, const ast::CellGrid& grid, size_t r,
                      std::span<const ast::PlacedCell* const> held, std::string_view style) {
    out += "<table:table-row>";
    static const Cell kEmpty{};
    ast::for_each_slot(grid, r, held, [&](const ast::RowSlot& s) {
        switch (s.kind) {
            case ast::RowSlot::Kind::Own: write_cell(state, out, *s.cell->cell, style, s.span, s.cell->row_span); break;
            case ast::RowSlot::Kind::Held:
                for (size_t i = 0; i < s.span; ++i) out += "<table:covered-table-cell/>";
                break;
            case ast::RowSlot::Kind::Empty:
                if (s.column + s.span < grid.width())
                    for (size_t i = 0; i < s.span; ++i) write_cell(state, out, kEmpty, style, 1, 1);
                break;
        }
    });
    // Cells with no free column left stand after the last one.
    const auto& cells = grid.row(r).cells;
    for (size_t i = grid.cells(r).size(); i < cells.size(); ++i) write_cell(state, out, cells[i], style, 1, 1);
    out += "</table:table-row>";
}

// The covered and empty cells the grid's rows write: each row writes a
// cell at every column up to its last own or held one, its own cells at
// their first columns and a covered or empty cell at each of the others.
// The cells held in each row are found by the last column they take (a
// heap of the cells spanning rows, each let go once it ends), so the count
// takes time near linear in the cells however many rows they span.
uint64_t written_positions(const ast::CellGrid& grid) {
    struct Spanning {
        size_t end, last_row;
        bool operator<(const Spanning& o) const { return end < o.end; }
    };
    std::vector<Spanning> heap;
    uint64_t n = 0;
    for (size_t r = 0; r < grid.rows(); ++r) {
        while (!heap.empty() && heap.front().last_row < r) {
            std::pop_heap(heap.begin(), heap.end());
            heap.pop_back();
        }
        const auto own = grid.cells(r);
        size_t end = grid.end_column(r);
        if (!heap.empty()) end = std::max(end, heap.front().end);
        n += end - own.size();
        for (const ast::PlacedCell& c : own) {
            if (c.row_span < 2) continue;
            heap.push_back(Spanning{c.column + c.col_span, r + c.row_span - 1});
            std::push_heap(heap.begin(), heap.end());
        }
    }
    return n;
}

void write_table(OdtWriterState& state, std::string& out, const Table& table) {
    close_lists(state, out);
    out += "<table:table table:name=\"Table" + std::to_string(++state.tables) + "\">";
    // Where cells span, each stands under its column as the grid places
    // it. Covered and empty cells are written against a budget of the
    // whole document: past it, cells span one row, and then nothing.
    std::optional<ast::CellGrid> grid;
    if (ast::table_has_spans(table)) {
        const size_t width = ast::table_width(table);
        grid.emplace(ast::CellGrid::of_table(table, width));
        uint64_t cost = written_positions(*grid);
        if (cost > state.covered_left) {
            grid.emplace(ast::CellGrid::of_table(table, width, false));
            cost = written_positions(*grid);
        }
        if (cost > state.covered_left) grid.reset();
        else state.covered_left -= cost;
    }
    // Cells with no free column stand in columns of their own after the
    // last.
    size_t columns = table.colspecs.size();
    if (grid) columns = grid->width() + ast::unplaced_columns(*grid);
    for (size_t i = 0; i < columns; ++i) out += "<table:table-column/>";
    std::optional<ast::HeldCells> held;
    if (grid) held.emplace(*grid);
    size_t r = 0;
    auto rows = [&](const std::vector<Row>& section, std::string_view style) {
        for (const Row& row : section) {
            if (grid) {
                write_placed_row(state, out, *grid, r, held->at(r), style);
                ++r;
            } else {
                write_row(state, out, row, style);
            }
        }
    };
    if (!table.head.rows.empty()) {
        out += "<table:table-header-rows>";
        rows(table.head.rows, "Table_20_Heading");
        out += "</table:table-header-rows>";
    }
    for (const TableBody& body : table.bodies) {
        rows(body.head, "Table_20_Contents");
        rows(body.body, "Table_20_Contents");
    }
    rows(table.foot.rows, "Table_20_Contents");
    out += "</table:table>";
    // The caption stays with the table, outside the lists.
    apart_from_lists(state, [&] { write_odt_blocks(state, out, table.caption.blocks); });
}

void write_block(OdtWriterState& state, std::string& out, const Block& block) {
    block.visit([&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        // Blocks that write an element of their own open the lists around first.
        if constexpr (std::is_same_v<T, CodeBlock>) {
            if (!b.text.empty()) reopen_lists(state, out);
        } else if constexpr (std::is_same_v<T, DefinitionList>) {
            if (!b.items.empty()) reopen_lists(state, out);
        } else if constexpr (!std::is_same_v<T, Table> && !std::is_same_v<T, BlockQuote> && !std::is_same_v<T, Div> &&
                             !std::is_same_v<T, Figure> && !std::is_same_v<T, RawBlock>) {
            reopen_lists(state, out);
        }
        if constexpr (std::is_same_v<T, Div> || std::is_same_v<T, Figure> || std::is_same_v<T, Table> ||
                      std::is_same_v<T, CodeBlock>) {
            if (state.bookmark_targets.claim(b.attr.identifier)) state.paragraph_bookmarks.push_back(b.attr.identifier);
        } else if constexpr (std::is_same_v<T, RawBlock>) {
            // Empty HTML anchors, dropped with the raw block, mark the next
            // paragraph as a division does.
            if (!state.bookmark_targets.empty()) {
                for (HtmlAnchorId& a : html_anchor_ids(b.format.text, b.text))
                    if (state.bookmark_targets.claim(a.id)) state.paragraph_bookmarks.push_back(std::move(a.id));
            }
        }
        if constexpr (std::is_same_v<T, Plain> || std::is_same_v<T, Para>) {
            styled_after(state, out, "Text_20_body", [&](std::string& o) {
                paragraph_bookmarks(state, o);
                write_odt_inlines(state, o, b.content, {});
            });
        } else if constexpr (std::is_same_v<T, LineBlock>) {
            styled_after(state, out, "Text_20_body", [&](std::string& o) {
                paragraph_bookmarks(state, o);
                for (size_t i = 0; i < b.lines.size(); ++i) {
                    if (i) o += "<text:line-break/>";
                    write_odt_inlines(state, o, b.lines[i], {});
                }
            });
        } else if constexpr (std::is_same_v<T, CodeBlock>) {
            std::string style = odt_paragraph_style(state, "Preformatted_20_Text");
            std::string_view code = b.text;
            while (!code.empty()) {
                size_t nl = code.find('\n');
                std::string_view line = code.substr(0, nl);
                if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
                write_paragraph(out, style, [&](std::string& o) {
                    paragraph_bookmarks(state, o);
                    append_odt_text(o, line);
                });
                code = nl == std::string_view::npos ? std::string_view{} : code.substr(nl + 1);
            }
        } else if constexpr (std::is_same_v<T, BlockQuote>) {
            ++state.indentation;
            write_odt_blocks(state, out, b.content);
            --state.indentation;
        } else if constexpr (std::is_same_v<T, OrderedList>) {
            write_list(state, out, false, b.list_attributes, b.items);
        } else if constexpr (std::is_same_v<T, BulletList>) {
            write_list(state, out, true, ListAttributes{}, b.items);
        } else if constexpr (std::is_same_v<T, DefinitionList>) {
            for (const DefinitionItem& item : b.items) {
                styled_after(state, out, "Definition_20_Term",
                             [&](std::string& o) {
                                 paragraph_bookmarks(state, o);
                                 write_odt_inlines(state, o, item.term, {});
                             });
                for (const Blocks& d : item.definitions) write_odt_blocks(state, out, d);
            }
        } else if constexpr (std::is_same_v<T, Header>) {
            std::string level = std::to_string(std::clamp<int64_t>(b.level, 1, 10));
            out += "<text:h text:style-name=\"Heading_20_" + level + "\" text:outline-level=\"" + level + "\">";
            std::string name = b.attr.identifier.empty() ? "" : escape_xml(b.attr.identifier);
            paragraph_bookmarks(state, out);
            if (!b.attr.identifier.empty()) out += "<text:bookmark-start text:name=\"" + name + "\"/>";
            write_odt_inlines(state, out, b.content, {});
            if (!b.attr.identifier.empty()) out += "<text:bookmark-end text:name=\"" + name + "\"/>";
            out += "</text:h>";
        } else if constexpr (std::is_same_v<T, HorizontalRule>) {
            paragraph(out, "Horizontal_20_Line", "");
        } else if constexpr (std::is_same_v<T, Table>) {
            write_table(state, out, b);
        } else if constexpr (std::is_same_v<T, Figure>) {
            write_odt_blocks(state, out, b.content);
            write_odt_blocks(state, out, b.caption.blocks);
        } else if constexpr (std::is_same_v<T, Div>) {
            write_odt_blocks(state, out, b.content);
        }
    });
}

}  // namespace

std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (size_t skip = forbidden_length(text, i)) {
            i += skip;
            continue;
        }
        char c = text[i++];
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// Bytes escape_odt_text must look at: spaces, markup characters, controls
// and the lead byte of U+FFFE and U+FFFF; every other byte is copied in runs.
constexpr std::array<bool, 256> kOdtTextSpecial = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    for (unsigned char c : {' ', '&', '<', '>'}) t[c] = true;
    t[0xEF] = true;
    return t;
}();

}  // namespace

// Every word of the document goes through here: the appends are inlined,
// whatever the size of the rest of this file.
[[gnu::flatten]] void append_odt_text(std::string& out, std::string_view text) {
    uint64_t spaces = 0;
    bool at_start = true;
    auto flush = [&] {
        if (spaces == 0) return;
        if (at_start) {
            out += "<text:s text:c=\"" + std::to_string(spaces) + "\"/>";
        } else {
            out += ' ';
            if (spaces > 1) out += "<text:s text:c=\"" + std::to_string(spaces - 1) + "\"/>";
        }
        spaces = 0;
    };
    for (size_t i = 0; i < text.size();) {
        size_t run = i;
        while (run < text.size() && !kOdtTextSpecial[static_cast<unsigned char>(text[run])]) ++run;
        if (run > i) {
            flush();
            at_start = false;
            out.append(text.data() + i, run - i);
            i = run;
            continue;
        }
        if (size_t skip = forbidden_length(text, i)) {
            i += skip;
            continue;
        }
        char c = text[i++];
        if (c == ' ') {
            ++spaces;
            continue;
        }
        flush();
        at_start = false;
        switch (c) {
            case '\t': out += "<text:tab/>"; break;
            // A line feed or carriage return in text is white space that a
            // consumer shows as a space: written as one, it reads back as
            // the space shown, where a raw one would read as a soft break.
            case '\n':
            case '\r': out += ' '; break;
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    flush();
}

std::string escape_odt_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_odt_text(out, text);
    return out;
}

std::string odt_paragraph_style(OdtWriterState& state, std::string_view parent) {
    if (state.indentation == 0) return std::string(parent);
    uint64_t level = std::min<uint64_t>(state.indentation, 6);
    size_t n = 0;
    for (; n < state.paragraph_styles.size(); ++n)
        if (state.paragraph_styles[n].parent == parent && state.paragraph_styles[n].level == level) break;
    if (n == state.paragraph_styles.size()) state.paragraph_styles.push_back({std::string(parent), level});
    return "P" + std::to_string(n + 1);
}

namespace {

void write_note(OdtWriterState& state, std::string& out, const Blocks& content) {
    std::string n = std::to_string(++state.notes);
    auto note = [&](std::string& o) {
        o += "<text:note text:id=\"ftn" + n + "\" text:note-class=\"footnote\"><text:note-citation>" + n +
             "</text:note-citation><text:note-body>";
        apart_from_lists(state, [&] { write_odt_blocks(state, o, content); });
        o += "</text:note-body></text:note>";
    };
    if (state.in_note) {
        // Within a note, a reference to this one, which follows the outermost note.
        out += "<text:note-ref text:note-class=\"footnote\" text:reference-format=\"text\" text:ref-name=\"ftn" + n +
               "\">" + n + "</text:note-ref>";
        size_t slot = state.later_notes.size();
        state.later_notes.emplace_back();
        std::string written;
        note(written);
        state.later_notes[slot] = std::move(written);
        return;
    }
    state.in_note = true;
    note(out);
    state.in_note = false;
    for (const std::string& later : state.later_notes) out += later;
    state.later_notes.clear();
}

}  // namespace

void write_odt_blocks(OdtWriterState& state, std::string& out, const Blocks& blocks) {
    if (state.depth >= WRITE_NESTING_LIMIT) return;
    ++state.depth;
    for (const Block& b : blocks) write_block(state, out, b);
    --state.depth;
}

void write_odt_inlines(OdtWriterState& state, std::string& out, const Inlines& inlines, OdtTextStyle key) {
    if (state.depth >= WRITE_NESTING_LIMIT) return;
    ++state.depth;
    // Text of a styled group waits here for its span; plain text goes out at once.
    const bool plain = key.plain();
    std::string pending;
    std::string& text = plain ? out : pending;
    bool spanned = false;
    auto flush = [&] {
        if (plain || pending.empty()) return;
        out += "<text:span text:style-name=\"";
        append_mark(out, key);
        out += "\">";
        out += pending;
        out += "</text:span>";
        pending.clear();
        spanned = true;
    };
    auto nested = [&](const Inlines& children, OdtTextStyle k) {
        flush();
        write_odt_inlines(state, out, children, k);
    };
    for (size_t i = 0; i < inlines.size(); ++i) {
        if (inlines[i].is<Space>()) {
            // Consumers collapse plain spaces: the spaces of a run after its
            // first, and after a line break all, are written as explicit spaces.
            size_t end = i + 1;
            while (end < inlines.size() && inlines[end].is<Space>()) ++end;
            uint64_t run = end - i;
            if (i == 0 || !inlines[i - 1].is<LineBreak>()) {
                text += ' ';
                --run;
            }
            if (run > 0) text += "<text:s text:c=\"" + std::to_string(run) + "\"/>";
            i = end - 1;
            continue;
        }
        if (inlines[i].is<RawInline>()) {
            // Raw content is dropped; a block or break tag among it still
            // parts the words on either side (<br>, </li><li>).
            const package::DroppedRaw dropped = package::dropped_raw_inlines(inlines, i);
            // Empty HTML anchors among it are bookmarks where a link points.
            if (!state.bookmark_targets.empty()) {
                for (size_t k = i; k < dropped.end; ++k) {
                    for (const HtmlAnchorId& a : html_anchor_at(inlines, k)) {
                        if (!state.bookmark_targets.claim(a.id)) continue;
                        flush();
                        append_bookmark(out, a.id);
                    }
                }
            }
            if (dropped.space) text += ' ';
            i = dropped.end - 1;
            continue;
        }
        inlines[i].visit([&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            OdtTextStyle k = key;
            if constexpr (std::is_same_v<T, Str>) append_odt_text(text, v.text);
            else if constexpr (std::is_same_v<T, SoftBreak>) text += ' ';
            else if constexpr (std::is_same_v<T, LineBreak>) text += "<text:line-break/>";
            else if constexpr (std::is_same_v<T, Math>) append_odt_text(text, v.text);
            else if constexpr (std::is_same_v<T, Emph>) k.italic = 1, nested(v.content, k);
            else if constexpr (std::is_same_v<T, Underline>) k.underline = 1, nested(v.content, k);
            else if constexpr (std::is_same_v<T, Strong>) k.bold = 1, nested(v.content, k);
            else if constexpr (std::is_same_v<T, Strikeout>) k.strikeout = 1, nested(v.content, k);
            else if constexpr (std::is_same_v<T, SmallCaps>) k.small_caps = 1, nested(v.content, k);
            else if constexpr (std::is_same_v<T, Superscript>) k.position = 1, nested(v.content, k);
            else if constexpr (std::is_same_v<T, Subscript>) k.position = 0, nested(v.content, k);
            else if constexpr (std::is_same_v<T, Quoted>) {
                bool single = v.quote_type == QuoteType::SingleQuote;
                text += single ? "\u2018" : "\u201C";
                nested(v.content, key);
                text += single ? "\u2019" : "\u201D";
            } else if constexpr (std::is_same_v<T, Cite>) {
                nested(v.content, key);
            } else if constexpr (std::is_same_v<T, Span>) {
                flush();
                bookmark(state, out, v.attr.identifier);
                nested(v.content, key);
            } else if constexpr (std::is_same_v<T, Code>) {
                flush();
                if (!v.attr.empty()) bookmark(state, out, v.attr->identifier);
                out += "<text:span text:style-name=\"Source_Text\">";
                append_odt_text(out, v.text);
                out += "</text:span>";
            } else if constexpr (std::is_same_v<T, Link>) {
                flush();
                bookmark(state, out, v.attr.identifier);
                // A relative path is read from inside the package: one level up.
                const std::string& t = v.target.url;
                // A link into the document names the bookmark it goes to.
                std::string url = t.starts_with("#")        ? state.bookmark_targets.link_url(t)
                                  : ast::has_url_scheme(t) ? t
                                                           : "../" + t;
                out += "<text:a xlink:type=\"simple\" xlink:href=\"" + escape_xml(url) + "\">";
                write_odt_inlines(state, out, v.content, key);
                out += "</text:a>";
            } else if constexpr (std::is_same_v<T, Image>) {
                flush();
                bookmark(state, out, v.attr.identifier);
                write_image(state, out, v, key);
            } else if constexpr (std::is_same_v<T, Note>) {
                flush();
                write_note(state, out, v.content);
            }
        });
    }
    flush();
    --state.depth;
    // A key is numbered when a group of its own wrote a span, inner groups first.
    if (spanned) {
        uint32_t& number = state.text_style_numbers[key_code(key)];
        if (number == 0) {
            state.text_styles.push_back(key);
            number = static_cast<uint32_t>(state.text_styles.size());
        }
    }
}

void resolve_text_styles(const OdtWriterState& state, std::string& text) {
    size_t at = text.find(kMark);
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (; at != std::string::npos; at = text.find(kMark, from)) {
        out.append(text, from, at - from);
        size_t code = static_cast<unsigned char>(text[at + 1]) - kFirstCode;
        out += 'T';
        out += std::to_string(state.text_style_numbers[code]);
        from = at + 3;
    }
    out.append(text, from);
    text = std::move(out);
}

std::string write_automatic_styles(const OdtWriterState& state) {
    std::string out;
    for (size_t i = 0; i < state.text_styles.size(); ++i) {
        const OdtTextStyle& k = state.text_styles[i];
        out += "<style:style style:name=\"T" + std::to_string(i + 1) +
               "\" style:family=\"text\"><style:text-properties";
        if (k.bold) out += " fo:font-weight=\"bold\"";
        if (k.italic) out += " fo:font-style=\"italic\"";
        if (k.underline) out += " style:text-underline-style=\"solid\"";
        if (k.strikeout) out += " style:text-line-through-style=\"solid\"";
        if (k.small_caps) out += " fo:font-variant=\"small-caps\"";
        if (k.position == 1) out += " style:text-position=\"super 58%\"";
        if (k.position == 0) out += " style:text-position=\"sub 58%\"";
        out += "/></style:style>";
    }
    for (size_t i = 0; i < state.paragraph_styles.size(); ++i) {
        const OdtParagraphStyle& p = state.paragraph_styles[i];
        out += "<style:style style:name=\"P" + std::to_string(i + 1) +
               "\" style:family=\"paragraph\" style:parent-style-name=\"" + p.parent +
               "\"><style:paragraph-properties fo:margin-left=\"" + format_number("%.4f", p.level * 0.3937) +
               "in\" fo:margin-right=\"0.3937in\"/></style:style>";
    }
    for (size_t i = 0; i < state.list_styles.size(); ++i) {
        const OdtListStyle& l = state.list_styles[i];
        out += "<text:list-style style:name=\"L" + std::to_string(i + 1) + "\">";
        std::string_view format = "1", prefix = "", suffix = ".";
        switch (l.attributes.style) {
            case ListNumberStyle::LowerRoman: format = "i"; break;
            case ListNumberStyle::UpperRoman: format = "I"; break;
            case ListNumberStyle::LowerAlpha: format = "a"; break;
            case ListNumberStyle::UpperAlpha: format = "A"; break;
            default: break;
        }
        if (l.attributes.delim == ListNumberDelim::OneParen) suffix = ")";
        if (l.attributes.delim == ListNumberDelim::TwoParens) prefix = "(", suffix = ")";
        for (uint64_t level = 1; level <= l.levels; ++level) {
            std::string props = "<style:list-level-properties text:space-before=\"" +
                                format_number("%.2f", level * 0.25) + "in\" text:min-label-width=\"0.25in\"/>";
            if (l.bullet) {
                out += "<text:list-level-style-bullet text:level=\"" + std::to_string(level) +
                       "\" text:bullet-char=\"\u2022\">" + props + "</text:list-level-style-bullet>";
            } else {
                out += "<text:list-level-style-number text:level=\"" + std::to_string(level) + "\" style:num-format=\"" +
                       std::string(format) + "\" style:num-prefix=\"" + std::string(prefix) + "\" style:num-suffix=\"" +
                       std::string(suffix) + "\" text:start-value=\"" + std::to_string(l.attributes.start) + "\">" +
                       props + "</text:list-level-style-number>";
            }
        }
        out += "</text:list-style>";
    }
    return out;
}

}  // namespace quillery::odt
