// The HTML writer: the document driver and the rendering of every block.
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "ast/pool.hpp"
#include "ast/run_writer.hpp"
#include "highlight/highlight.hpp"
#include "html/write/write.hpp"
#include "html/write/layout.hpp"
#include "html/write/write_internal.hpp"

namespace quillery::html {
namespace detail {
namespace {

// Rendering recurses once per nesting level of blocks and inlines; readers
// nest at most a few hundred levels, and anything deeper is written as
// flat text so the stack stays bounded.
constexpr int kMaxRenderDepth = 400;

// A percentage as a signed 64-bit integer: NaN gives 0, values past the
// limits saturate.
int64_t saturating_i64(double v) {
    // Example: 1e30 gives INT64_MAX, -0.7 truncates toward zero to 0.
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// A task item's first block is a Plain or Para whose inlines begin with a Str holding exactly ☐ or
// ☒ followed by a Space; an empty item or one with fewer than two inlines is not one.
bool is_task_item(const ast::Blocks& item) {
    if (item.empty()) return false;
    const ast::Inlines* content = nullptr;
    if (const auto* p = item.front().get_if<ast::Plain>()) content = &p->content;
    else if (const auto* p = item.front().get_if<ast::Para>()) content = &p->content;
    if (!content || content->size() < 2) return false;
    const auto* box = (*content)[0].get_if<ast::Str>();
    return box && (box->text == "\u2610" || box->text == "\u2612") && (*content)[1].is<ast::Space>();
}

// Writes inline and block text without structure, for content nested past
// the rendering limit.
struct FlatText {
    // The writer's own output buffer, so flat text lands in place among the tags.
    std::string& out;
    HtmlWriter& writer;
    bool first_block = true;

    // Separates consecutive blocks with one newline and writes nothing before the first.
    void enter_block(const ast::Block&) {
        if (!first_block) out += '\n';
        first_block = false;
    }
    // A note is written as its reference, its blocks left for the notes.
    bool enter_inline(const ast::Inline& in);
};

}  // namespace

// depth_ is raised by each Level guard, so this turns true once rendering is more than 400 levels
// deep.
bool HtmlWriter::too_deep() const { return depth_ > kMaxRenderDepth; }

// Renders every block; when a pass ends with note_seen_ set, the output is cut back to where this
// call began and the blocks are rendered again with a note plan, and next_code_ restarts at 0 so
// code blocks get the same numbers on the retry.
void HtmlWriter::document(std::span<const ast::Block> blocks) {
    const size_t start = out_.size();
    for (;;) {
        for (const auto& b : blocks) {
            html_block(b);
            out_ += '\n';
        }
        if (!note_seen_) break;
        out_.resize(start);
        set_notes(plan_notes(blocks));
        planned_ = true;
        note_seen_ = false;
        next_code_ = 0;
    }
    // An empty document still ends with one newline.
    if (blocks.empty()) out_ += '\n';
    // A block whose text ends in '\n' plus the separator above leaves "\n\n"; the extra newline is
    // removed.
    if (std::string_view(out_).substr(start).ends_with("\n\n")) out_.pop_back();
    if (!notes_.bodies.empty()) write_footnotes_section();
}

// Inside the planned range, which begins at code_skip_, the planned number is used. Past it, or
// when no plan is set, the number is k + 1 + code_shift_, in unsigned arithmetic, so a shift that
// wraps below zero still adds up. Example: next_code_ 4 and first_code 10 at begin_unplanned give
// shift 6, so the first call returns 11.
uint64_t HtmlWriter::take_code_number() {
    const uint64_t k = next_code_;
    next_code_ = saturating_add(next_code_, 1);
    const uint64_t planned = k - code_skip_;
    if (k >= code_skip_ && planned < notes_.code_numbers.size()) return notes_.code_numbers[planned];
    return saturating_add(k, 1) + code_shift_;
}

void HtmlWriter::start_streamed(const ast::Block* block) {
    streamed_ = block;
    streamed_clean_ = false;
    // SIZE_MAX turns off the size check in html_block when nothing is streamed or no flusher is
    // set.
    flush_at_ = block && flusher_ ? flush_bytes_ : SIZE_MAX;
}

// Hands out_ to the flusher only when the text can no longer change. Once the walk finds a note,
// note_seen_ makes every later html_block return at once, so the rest of the block stops
// rendering, and SIZE_MAX stops further checks.
void HtmlWriter::flush_if_final() {
    if (note_seen_ || !flusher_ || !streamed_) return;
    if (!planned_ && !streamed_clean_) {
        // Text rendered without a plan is final only if no note follows:
        // asked once, by a walk over the block.
        if (blocks_have_notes({streamed_, 1})) {
            note_seen_ = true;
            flush_at_ = SIZE_MAX;
            return;
        }
        // Remembers that the walk found no note, so the walk is not repeated on later flushes of
        // the same block.
        streamed_clean_ = true;
    }
    flusher_->flush(out_);
}

// block_first_code_ records where this block's code numbering began, so that begin_planned can
// rewind to it and a planned rendering of the same block reuses the same indices.
void HtmlWriter::begin_unplanned(uint64_t first_code) {
    notes_.code_numbers.clear();
    notes_.numbers.clear();
    planned_ = false;
    note_seen_ = false;
    block_first_code_ = next_code_;
    code_skip_ = next_code_;
    code_shift_ = first_code - next_code_;
}

void HtmlWriter::begin_planned(NotePlan plan) {
    set_notes(std::move(plan));
    planned_ = true;
    note_seen_ = false;
    // Rewinds to the code index saved by the last begin_unplanned, so take_code_number gives the
    // code blocks the numbers they had on the unplanned pass.
    next_code_ = block_first_code_;
}

// The unplanned first rendering; streamed_block_again renders the same block once more with a
// plan, after begin_unplanned has saved the starting code index.
void HtmlWriter::streamed_block(const ast::Block& block, uint64_t first_code) {
    begin_unplanned(first_code);
    start_streamed(&block);
    html_block(block);
    start_streamed(nullptr);
}

void HtmlWriter::streamed_block_again(const ast::Block& block, NotePlan plan) {
    begin_planned(std::move(plan));
    start_streamed(&block);
    html_block(block);
    start_streamed(nullptr);
}

// Leaves streamed_ and flush_at_ as they were; the Level guard raises depth_ just as html_block
// does for a block.
void HtmlWriter::streamed_piece(std::span<const ast::Inline> piece) {
    planned_ = false;
    note_seen_ = false;
    Level level(depth_);
    html_inlines(piece);
}

// streamed_ points at rest, so any note check made while flushing walks rest and not only the
// inlines given.
void HtmlWriter::streamed_rest(const ast::Block& rest, std::span<const ast::Inline> content, uint64_t first_code) {
    begin_unplanned(first_code);
    start_streamed(&rest);
    {
        Level level(depth_);
        html_inlines(content);
    }
    start_streamed(nullptr);
}

void HtmlWriter::streamed_rest_again(const ast::Block& rest, std::span<const ast::Inline> content, NotePlan plan) {
    begin_planned(std::move(plan));
    start_streamed(&rest);
    {
        Level level(depth_);
        html_inlines(content);
    }
    start_streamed(nullptr);
}

void HtmlWriter::streamed_footnotes(NotePlan plan) {
    set_notes(std::move(plan));
    planned_ = true;
    note_seen_ = false;
    block_first_code_ = next_code_;
    code_skip_ = next_code_;
    // With no shift, code blocks past the plan are numbered from next_code_ + 1.
    code_shift_ = 0;
    write_footnotes_section();
}

// flattened_ records that some content was written flat; the same visitor walks the blocks and
// then the inlines, so block separators carry across both.
void HtmlWriter::flat_text(std::span<const ast::Block> blocks, std::span<const ast::Inline> inlines) {
    flattened_ = true;
    FlatText v{out_, *this};
    ast::walk_tree(blocks, kRenderedContainers, v);
    ast::walk_tree(inlines, kRenderedContainers, v);
}

// Str, Code and Math are escaped; spaces and breaks become writer.space(); other inlines add only
// the text of their children, which the walk visits because true is returned.
bool FlatText::enter_inline(const ast::Inline& in) {
    if (const auto* s = in.get_if<ast::Str>()) escape_html_content(out, s->text);
    else if (const auto* c = in.get_if<ast::Code>()) escape_html_content(out, c->text);
    else if (const auto* m = in.get_if<ast::Math>()) escape_html_content(out, m->text);
    else if (in.is<ast::Space>() || in.is<ast::SoftBreak>() || in.is<ast::LineBreak>()) out += writer.space();
    else if (in.is<ast::Note>()) {
        writer.html_inline(in);  // its reference
        // false keeps the walk out of the note's blocks, which are written with the footnotes.
        return false;
    }
    return true;
}

void HtmlWriter::blocks_joined(std::span<const ast::Block> blocks) {
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i) out_ += '\n';
        html_block(blocks[i]);
    }
}

void HtmlWriter::html_block(const ast::Block& block) {
    // The flush check comes before this block's tags, so a flush ends on a block boundary.
    if (out_.size() >= flush_at_) flush_if_final();
    // A note found during a streamed unplanned render stops all further output for that render.
    if (note_seen_) return;
    Level level(depth_);
    if (too_deep()) {
        flat_text({&block, 1}, {});
        return;
    }
    block.visit([&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, ast::Plain>) {
            html_inlines(x.content);
        } else if constexpr (std::is_same_v<X, ast::Para>) {
            out_ += "<p>";
            html_inlines(x.content);
            out_ += "</p>";
        } else if constexpr (std::is_same_v<X, ast::LineBlock>) {
            out_ += "<div class=\"line-block\">";
            for (size_t i = 0; i < x.lines.size(); ++i) {
                if (i) out_ += "<br />\n";
                html_inlines(x.lines[i]);
            }
            out_ += "</div>";
        } else if constexpr (std::is_same_v<X, ast::CodeBlock>) {
            code_block(x);
        } else if constexpr (std::is_same_v<X, ast::RawBlock>) {
            // Raw blocks in any format other than html write nothing.
            if (x.format.text == "html") push_raw_html(out_, x.text);
        } else if constexpr (std::is_same_v<X, ast::BlockQuote>) {
            out_ += "<blockquote>\n";
            blocks_joined(x.content);
            out_ += "\n</blockquote>";
        } else if constexpr (std::is_same_v<X, ast::OrderedList>) {
            out_ += "<ol";
            // A start of 1 is the HTML default, so the attribute is left off.
            if (x.list_attributes.start != 1) {
                out_ += space_;
                out_ += "start=\"";
                out_ += std::to_string(x.list_attributes.start);
                out_ += '"';
            }
            std::string_view type;
            switch (x.list_attributes.style) {
                case ast::ListNumberStyle::DefaultStyle: break;
                // Example lists also get the example class; DefaultStyle writes no type.
                case ast::ListNumberStyle::Example:
                    out_ += space_;
                    out_ += "class=\"example\"";
                    type = "1";
                    break;
                case ast::ListNumberStyle::Decimal: type = "1"; break;
                case ast::ListNumberStyle::LowerRoman: type = "i"; break;
                case ast::ListNumberStyle::UpperRoman: type = "I"; break;
                case ast::ListNumberStyle::LowerAlpha: type = "a"; break;
                case ast::ListNumberStyle::UpperAlpha: type = "A"; break;
            }
            if (!type.empty()) {
                out_ += space_;
                out_ += "type=\"";
                out_ += type;
                out_ += '"';
            }
            out_ += ">\n";
            for (const auto& item : x.items) list_item(item);
            out_ += "</ol>";
        } else if constexpr (std::is_same_v<X, ast::BulletList>) {
            bool all_tasks = true;
            // A list with no items counts as all tasks and so gets the task-list class.
            for (const auto& item : x.items) all_tasks = all_tasks && is_task_item(item);
            if (all_tasks) {
                out_ += "<ul";
                out_ += space_;
                out_ += "class=\"task-list\">\n";
            } else {
                out_ += "<ul>\n";
            }
            for (const auto& item : x.items) list_item(item);
            out_ += "</ul>";
        } else if constexpr (std::is_same_v<X, ast::DefinitionList>) {
            out_ += "<dl>\n";
            for (const auto& entry : x.items) {
                out_ += "<dt>";
                html_inlines(entry.term);
                out_ += "</dt>\n";
                for (const auto& def : entry.definitions) {
                    out_ += "<dd>\n";
                    blocks_joined(def);
                    out_ += "\n</dd>\n";
                }
            }
            out_ += "</dl>";
        } else if constexpr (std::is_same_v<X, ast::Header>) {
            header(x.level, x.attr.identifier, x.attr.classes, x.attr.attributes, x.content);
        } else if constexpr (std::is_same_v<X, ast::HorizontalRule>) {
            out_ += "<hr />";
        } else if constexpr (std::is_same_v<X, ast::Table>) {
            table(x);
        } else if constexpr (std::is_same_v<X, ast::Figure>) {
            figure(x);
        } else if constexpr (std::is_same_v<X, ast::Div>) {
            div(x);
        }
    });
}

void HtmlWriter::header(int64_t level, std::string_view identifier, std::span<const std::string> classes,
                        std::span<const std::pair<std::string, std::string>> keyvals,
                        std::span<const ast::Inline> content) {
    const std::string lv = std::to_string(level);
    out_ += "<h";
    out_ += lv;
    write_tag_classes(out_, classes, space_);
    // The first "number" pair comes first; later ones are dropped.
    bool numbered = false;
    for (const auto& [k, v] : keyvals) {
        if (k == "number") {
            write_tag_keyvals(out_, k, v, space_);
            numbered = true;
            break;
        }
    }
    // Names already written, which write_tag_keyval_list skips; slots that do not apply are left
    // empty.
    const std::string_view taken[] = {classes.empty() ? "" : "class", numbered ? "data-number" : "",
                                      identifier.empty() ? "" : "id"};
    write_tag_keyval_list(out_, keyvals, space_, taken);
    write_tag_id(out_, identifier, space_);
    out_ += '>';
    html_inlines(content);
    out_ += "</h";
    out_ += lv;
    out_ += '>';
}

void HtmlWriter::code_block(const ast::CodeBlock& cb) {
    // Taken before the language check, so every block without an identifier uses up a number
    // whether or not it is highlighted, and numbering does not shift with highlighting.
    const uint64_t number = cb.attr.identifier.empty() ? take_code_number() : 0;
    const highlight::HighlightLanguage* language = nullptr;
    std::string_view language_class;
    if (!no_highlight_) {
        for (const auto& c : cb.attr.classes) {
            // The first class that names a known language wins; later ones are only written as
            // classes.
            if ((language = highlight::highlight_language(c))) {
                language_class = c;
                break;
            }
        }
    }
    if (!language) {
        out_ += "<pre";
        write_tag_attrs(out_, cb.attr, space_);
        out_ += "><code>";
        // Marks the start of preformatted text for the layout pass, which measures only the text
        // before the mark when filling lines and then drops the mark.
        if (markers_) out_ += MARK_PRE_START;
        escape_html(out_, cb.text);
        out_ += "</code></pre>";
        return;
    }

    // Example: a block without identifier given number 3 gets id cb3, and its lines get ids cb3-1,
    // cb3-2 and so on.
    const std::string identifier = cb.attr.identifier.empty() ? "cb" + std::to_string(number) : cb.attr.identifier;
    bool numbered = false;
    for (const auto& c : cb.attr.classes) numbered = numbered || c == "numberLines";

    out_ += "<div";
    out_ += space_;
    out_ += "class=\"sourceCode\"";
    write_tag_id(out_, identifier, space_);
    const std::string_view taken[] = {"class", "id"};
    write_tag_keyval_list(out_, cb.attr.attributes, space_, taken);
    out_ += '>';

    out_ += "<pre";
    out_ += space_;
    out_ += "class=\"sourceCode";
    if (numbered) out_ += " numberSource";
    for (const auto& c : cb.attr.classes) {
        if (c == "sourceCode") continue;
        out_ += ' ';
        escape_html(out_, c);
    }
    out_ += "\"><code class=\"sourceCode ";
    out_ += language->name;
    out_ += "\">";
    if (markers_) out_ += MARK_PRE_START;

    std::string_view text = cb.text;
    // One trailing newline is dropped so the code does not end with an empty line span.
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (!text.empty()) {
        const bool named = code_lines_named(identifier);
        std::string escaped_id;
        if (named) escape_html(escaped_id, identifier);
        // Carried from line to line, so a highlighted construct can run over several lines.
        highlight::HighlightState state;
        uint64_t k = 0;
        size_t start = 0;
        for (;;) {
            const size_t nl = text.find('\n', start);
            const std::string_view line = text.substr(start, nl == text.npos ? text.npos : nl - start);
            k = saturating_add(k, 1);
            if (k > 1) out_ += '\n';
            if (named) {
                const std::string number = std::to_string(k);
                out_ += "<span id=\"";
                out_ += escaped_id;
                out_ += '-';
                out_ += number;
                out_ += "\"><a href=\"#";
                out_ += escaped_id;
                out_ += '-';
                out_ += number;
                out_ += '"';
                // Without numberLines, the per-line anchors are hidden from screen readers and
                // skipped by keyboard focus.
                if (!numbered) out_ += " aria-hidden=\"true\" tabindex=\"-1\"";
                out_ += "></a>";
            } else {
                out_ += "<span>";
            }
            for (const auto& tok : highlight::highlight_line(line, language_class, state)) {
                const std::string_view cls = highlight::token_html_class(tok.kind);
                if (cls.empty()) {
                    escape_html(out_, tok.text);
                } else {
                    out_ += "<span class=\"";
                    out_ += cls;
                    out_ += "\">";
                    escape_html(out_, tok.text);
                    out_ += "</span>";
                }
            }
            out_ += "</span>";
            if (nl == text.npos) break;
            start = nl + 1;
        }
    }
    out_ += "</code></pre></div>";
}

// A task item's first block is written with a checkbox inside a label, its first two inlines (box
// and space) left out; ☒ marks the box checked.
void HtmlWriter::list_item(const ast::Blocks& item) {
    out_ += "<li>";
    if (is_task_item(item)) {
        const ast::Block& first = item.front();
        const bool para = first.is<ast::Para>();
        const ast::Inlines& content = para ? first.as<ast::Para>().content : first.as<ast::Plain>().content;
        const bool checked = content[0].as<ast::Str>().text == "\u2612";
        if (para) out_ += "<p>";
        out_ += "<label><input";
        out_ += space_;
        out_ += "type=\"checkbox\"";
        if (checked) {
            out_ += space_;
            out_ += "checked=\"\"";
        }
        out_ += " />";
        html_inlines(std::span<const ast::Inline>(content).subspan(2));
        out_ += "</label>";
        if (para) out_ += "</p>";
        for (size_t i = 1; i < item.size(); ++i) {
            out_ += '\n';
            html_block(item[i]);
        }
    } else {
        blocks_joined(item);
    }
    out_ += "</li>\n";
}

void HtmlWriter::table(const ast::Table& t) {
    out_ += "<table";
    double sum = 0;
    bool any_width = false;
    for (const auto& cs : t.colspecs) {
        if (cs.width.value) {
            sum += *cs.width.value;
            any_width = true;
        }
    }
    // Only widths summing to more than 0 and less than 1 set a table width. Example: 0.3 and 0.4
    // give style="width:70%;", while a sum of 1 or more writes no style.
    const bool styled = sum > 0 && sum < 1;
    const std::string_view taken[] = {styled ? "style" : ""};
    write_tag_attrs(out_, t.attr, space_, taken);
    if (styled) {
        out_ += space_;
        out_ += "style=\"width:";
        out_ += std::to_string(saturating_i64(std::round(sum * 100)));
        out_ += "%;\"";
    }
    out_ += '>';
    if (!t.caption.blocks.empty()) {
        out_ += "\n<caption>";
        blocks_joined(t.caption.blocks);
        out_ += "</caption>";
    }
    if (any_width) {
        out_ += "\n<colgroup>";
        for (const auto& cs : t.colspecs) {
            if (cs.width.value) {
                out_ += "\n<col style=\"width: ";
                // Column widths are truncated, not rounded: 0.333 gives 33%.
                out_ += std::to_string(saturating_i64(std::trunc(*cs.width.value * 100)));
                out_ += "%\" />";
            } else {
                out_ += "\n<col />";
            }
        }
        out_ += "\n</colgroup>";
    }
    // A head with no content writes no thead, but r still skips its rows so grid row indices match
    // the sections below.
    bool head_has_content = false;
    for (const auto& row : t.head.rows) {
        for (const auto& cell : row.cells) head_has_content = head_has_content || !cell.blocks.empty();
    }
    // Where cells span, each is written under the column it stands in as a
    // browser lays the table out, its spans clipped to the table and to
    // its section, and takes the alignment of that column.
    std::optional<ast::CellGrid> grid;
    if (ast::table_has_spans(t)) grid.emplace(ast::CellGrid::of_table(t, ast::table_width(t)));
    // r numbers rows across all sections in the order they are written: head, then each body's
    // head and body rows, then the foot.
    size_t r = 0;
    auto rows = [&](const std::vector<ast::Row>& section, std::string_view element) {
        for (const auto& row : section) {
            if (grid) placed_row(*grid, r++, element, t.colspecs);
            else table_row(row, element, t.colspecs);
        }
    };
    if (head_has_content) {
        out_ += "\n<thead>";
        rows(t.head.rows, "th");
        out_ += "\n</thead>";
    } else {
        r += t.head.rows.size();
    }
    for (const auto& body : t.bodies) {
        out_ += "\n<tbody>";
        rows(body.head, "td");
        rows(body.body, "td");
        out_ += "\n</tbody>";
    }
    if (!t.foot.rows.empty()) {
        out_ += "\n<tfoot>";
        rows(t.foot.rows, "td");
        out_ += "\n</tfoot>";
    }
    out_ += "\n</table>";
}

void HtmlWriter::table_row(const ast::Row& row, std::string_view element, const std::vector<ast::ColSpec>& colspecs) {
    out_ += "\n<tr>";
    uint64_t column = 0;
    for (const auto& cell : row.cells) {
        // A col_span below 2 counts as 1. The column advances by the span, so after cells spanning
        // 2 and 1 the third cell takes colspecs[3]'s alignment.
        const uint64_t span = cell.col_span >= 2 ? static_cast<uint64_t>(cell.col_span) : 1;
        table_cell(cell, element, 1, span, column < colspecs.size() ? colspecs[column].alignment : kNoAlignment);
        column = saturating_add(column, span);
    }
    // Adds one empty cell for each colspec beyond the row's cell count, each aligned by its
    // column.
    if (pad_short_rows_) {
        static const ast::Cell kEmpty{};
        for (size_t i = row.cells.size(); i < colspecs.size(); ++i) {
            table_cell(kEmpty, element, 1, 1, column < colspecs.size() ? colspecs[column].alignment : kNoAlignment);
            ++column;
        }
    }
    out_ += "\n</tr>";
}

void HtmlWriter::placed_row(const ast::CellGrid& grid, size_t r, std::string_view element,
                            const std::vector<ast::ColSpec>& colspecs) {
    out_ += "\n<tr>";
    const auto placed = grid.cells(r);
    for (const ast::PlacedCell& c : placed) {
        table_cell(*c.cell, element, c.row_span, c.col_span,
                   c.column < colspecs.size() ? colspecs[c.column].alignment : kNoAlignment);
    }
    // Cells with no free column left stand after the last one.
    const auto& cells = grid.row(r).cells;
    // These cells are written after the placed ones, with no span and no column alignment.
    for (size_t i = placed.size(); i < cells.size(); ++i) table_cell(cells[i], element, 1, 1, kNoAlignment);
    out_ += "\n</tr>";
}

void HtmlWriter::table_cell(const ast::Cell& cell, std::string_view element, uint64_t row_span, uint64_t col_span,
                            ast::Alignment column_alignment) {
    out_ += "\n<";
    out_ += element;
    // A cell's identifier is a place links land on; its other attributes
    // are not written.
    write_tag_id(out_, cell.attr->identifier, space_);
    if (row_span != 1) {
        out_ += space_;
        out_ += "rowspan=\"";
        out_ += std::to_string(row_span);
        out_ += '"';
    }
    if (col_span != 1) {
        out_ += space_;
        out_ += "colspan=\"";
        out_ += std::to_string(col_span);
        out_ += '"';
    }
    ast::Alignment align = cell.alignment;
    // A cell's own alignment overrides its column's; the column's is used only when the cell has
    // none.
    if (align == ast::Alignment::AlignDefault) align = column_alignment;
    std::string_view side;
    switch (align) {
        case ast::Alignment::AlignLeft: side = "left"; break;
        case ast::Alignment::AlignRight: side = "right"; break;
        case ast::Alignment::AlignCenter: side = "center"; break;
        case ast::Alignment::AlignDefault: break;
    }
    if (!side.empty()) {
        out_ += space_;
        out_ += "style=\"text-align: ";
        out_ += side;
        out_ += ";\"";
    }
    out_ += '>';
    blocks_joined(cell.blocks);
    out_ += "</";
    out_ += element;
    out_ += '>';
}

void HtmlWriter::figure(const ast::Figure& f) {
    out_ += "<figure";
    write_tag_attrs(out_, f.attr, space_);
    out_ += ">\n";
    blocks_joined(f.content);
    if (!f.caption.blocks.empty()) {
        // A caption that repeats the lone image's description is hidden from
        // screen readers, which read the alt text already.
        bool repeats_alt = false;
        // Applies only to a single Plain block holding one Image, with a one-block Plain or Para
        // caption whose text equals the image's description text.
        if (f.content.size() == 1 && f.caption.blocks.size() == 1) {
            const auto* body = f.content[0].get_if<ast::Plain>();
            const ast::Block& cap = f.caption.blocks[0];
            const ast::Inlines* cap_inlines = nullptr;
            if (const auto* p = cap.get_if<ast::Plain>()) cap_inlines = &p->content;
            else if (const auto* p = cap.get_if<ast::Para>()) cap_inlines = &p->content;
            if (body && cap_inlines && body->content.size() == 1) {
                if (const auto* img = body->content[0].get_if<ast::Image>()) {
                    repeats_alt = ast::inline_text(img->content) == ast::inline_text(*cap_inlines);
                }
            }
        }
        out_ += repeats_alt ? "\n<figcaption aria-hidden=\"true\">" : "\n<figcaption>";
        blocks_joined(f.caption.blocks);
        out_ += "</figcaption>";
    }
    out_ += "\n</figure>";
}

void HtmlWriter::div(const ast::Div& d) {
    // A div whose first block is a header without an identifier can be written as that header or
    // as a section, unless section divs are kept.
    const ast::Header* eligible = nullptr;
    if (!keep_section_divs_ && !d.content.empty()) {
        const auto* h = d.content.front().get_if<ast::Header>();
        if (h && h->attr.identifier.empty()) eligible = h;
    }
    std::vector<std::string_view> other_classes;
    bool has_section = false;
    for (const auto& c : d.attr.classes) {
        if (c == "section") has_section = true;
        else other_classes.push_back(c);
    }
    // Any class other than "section" rules this out. Of the div's own attributes only its
    // identifier carries over, to the header; the rest of its blocks follow after newlines.
    if (eligible && other_classes.empty()) {
        // The section is written as its header, carrying the identifier.
        header(eligible->level, d.attr.identifier, eligible->attr.classes, eligible->attr.attributes,
               eligible->content);
        for (size_t i = 1; i < d.content.size(); ++i) {
            out_ += '\n';
            html_block(d.content[i]);
        }
        return;
    }
    // The "section" class itself is not written; it only picks the element name.
    const std::string_view name = eligible || has_section ? "section" : "div";
    ast::Attr attr;
    attr.identifier = d.attr.identifier;
    std::unordered_set<std::string_view> seen;
    // Keeps the first occurrence of each class, header classes before the div's.
    auto add_class = [&](std::string_view c) {
        if (seen.insert(c).second) attr.classes.emplace_back(c);
    };
    if (eligible) {
        for (const auto& c : eligible->attr.classes) add_class(c);
    }
    for (auto c : other_classes) add_class(c);
    attr.attributes = d.attr.attributes;
    // Header key-values override the div's for the same key and are appended otherwise. Example:
    // div a=1 with header a=2, b=3 gives a=2, b=3.
    if (eligible) {
        std::unordered_map<std::string, size_t> first_of;
        for (size_t i = 0; i < attr.attributes.size(); ++i) first_of.emplace(attr.attributes[i].first, i);
        for (const auto& [k, v] : eligible->attr.attributes) {
            auto [it, added] = first_of.emplace(k, attr.attributes.size());
            if (added) attr.attributes.emplace_back(k, v);
            else attr.attributes[it->second].second = v;
        }
    }
    out_ += '<';
    out_ += name;
    write_tag_attrs(out_, attr, space_);
    out_ += ">\n";
    blocks_joined(d.content);
    out_ += "\n</";
    out_ += name;
    out_ += '>';
}

}  // namespace detail

std::string write_html(const ast::Blocks& blocks, std::string_view id_prefix, WrapMode wrap,
                       bool keep_section_divs, bool no_highlight) {
    std::string out;
    detail::HtmlWriter writer(out, id_prefix, keep_section_divs, no_highlight, wrap);
    writer.document(blocks);
    // Only WrapMode None skips the layout pass; Preserve and Auto both go through layout_lines.
    if (wrap.kind != WrapMode::Kind::None) return layout_lines(std::move(out), wrap);
    return out;
}

std::string write_html_marked(const ast::Blocks& blocks, std::string_view id_prefix, bool keep_section_divs,
                              bool no_highlight) {
    std::string out;
    // The output is returned without the layout pass, so any marker characters the writer puts in
    // stay in it.
    detail::HtmlWriter writer(out, id_prefix, keep_section_divs, no_highlight, WrapMode::automatic(0));
    writer.document(blocks);
    return out;
}

void write_html_default(std::string& out, const ast::Pandoc& doc) {
    // Room for the whole page at once, twice the text's guessed size for
    // the tags: growing by appends would copy it several times and leave
    // doubled capacity, and room never written costs no memory.
    const size_t guess = ast::estimated_text_size(doc.blocks);
    // Example: a text guessed at 1 MB reserves about 2 MB plus 4096 bytes beyond what out already
    // holds.
    out.reserve(out.size() + 2 * guess + 4096);
    ast::prefer_huge_pages(out.data(), out.capacity());
    detail::HtmlWriter writer(out, "", false, false, WrapMode::none());
    writer.document(doc.blocks);
}

std::string write_html_for_epub(const ast::Pandoc& doc) {
    // Section divs are kept for EPUB and no wrapping is applied.
    return write_html(doc.blocks, "", WrapMode::none(), true, false);
}

}  // namespace quillery::html
