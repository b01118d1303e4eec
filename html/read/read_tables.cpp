// HTML reader: bullet, ordered and definition lists, and tables.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <optional>
#include <string>

#include "ast/table_grid.hpp"
#include "html/read/read_internal.hpp"

namespace quillery::html::detail {

namespace {

// Spans beyond these are clamped: no real table is wider or taller, and the
// column count sizes an allocation.
constexpr int64_t kMaxColSpan = 1000;
constexpr int64_t kMaxRowSpan = 65534;

// True only for an element whose local name equals `name`, so text and comment nodes never match.
bool named(const Node* n, std::string_view name) {
    return dom::is_element(n) && dom::element_local_name(n) == name;
}

// Returns false on the first piece `split_unicode_space` yields, so the text counts as space only
// when the split produces nothing at all.
bool is_text_space_only(std::string_view s) {
    for (auto w : split_unicode_space(s)) {
        (void)w;
        return false;
    }
    return true;
}

// Looks only at the first child that is an element or text that is not space only. Text there
// gives true, and an element gives true unless it is a block element. Comments are skipped, and a
// run with no such child gives false.
bool starts_inline(const Node* li) {
    for (const Node* c : dom::dom_children(li)) {
        auto kind = dom::node_kind(c);
        if (kind == dom::NodeKind::Text) {
            if (is_text_space_only(dom::node_text(c))) continue;
            return true;
        }
        if (kind == dom::NodeKind::Element) return !dom::is_block_element(dom::element_local_name(c));
    }
    return false;
}

}  // namespace

// Attaches an `li` or `dd` id to its converted content. When the first block is Plain or Para and
// the element starts inline, the id goes on a Span wrapping that block's inlines; otherwise every
// block is wrapped in one Div, which also happens on empty `blocks`. Example: `<li id="a">x</li>`
// gives [Plain [Span#a "x"]], while `<li id="a"><p>x</p></li>` gives [Div#a [Para "x"]].
void carry_identifier(const Node* el, std::string identifier, ast::Blocks& blocks) {
    ast::Attr attr;
    attr.identifier = std::move(identifier);
    ast::Inlines* first = nullptr;
    if (!blocks.empty()) {
        if (auto* p = blocks.front().get_if<ast::Plain>()) first = &p->content;
        else if (auto* q = blocks.front().get_if<ast::Para>()) first = &q->content;
    }
    if (first && starts_inline(el)) {
        // The moved-from vector is cleared so the Span becomes its only member.
        ast::Inlines inner = std::move(*first);
        first->clear();
        first->push_back(ast::Span{std::move(attr), std::move(inner)});
    } else {
        ast::Blocks wrapped;
        wrapped.push_back(ast::Div{std::move(attr), std::move(blocks)});
        blocks = std::move(wrapped);
    }
}

namespace {

// Whether a run of nodes holds an element or text other than white space
// (comments and the white space between items are not content).
bool shows_something(NodeSpan run) {
    for (const Node* n : run) {
        if (dom::is_element(n)) return true;
        if (dom::node_kind(n) == dom::NodeKind::Text && !is_text_space_only(dom::node_text(n))) return true;
    }
    return false;
}

// Converts a run of nodes that stand in a list outside its items (text, a
// paragraph, a list written directly in a list: browsers show them with
// the item before), as the content of an item would be.
bool loose_list_content(HtmlReaderState& st, NodeSpan run, ast::Blocks& out) {
    // `enter` must succeed before the nested conversion, and `leave` follows it whatever that
    // conversion returns; a refusal from `enter` fails the whole read.
    if (!enter(st)) return false;
    bool ok = html_blocks(st, run, PlainPromotion::ParagraphBlock, out);
    leave(st);
    return ok;
}

// Runs of non-`li` nodes are appended to the item before them, or to a new first item when none
// exists yet. Example: `<ul>t<li>a</li>b</ul>` gives two items, [t] and [a, b].
bool html_list_items(HtmlReaderState& st, NodeSpan children, std::vector<ast::Blocks>& items) {
    size_t i = 0;
    while (i < children.size()) {
        const Node* li = children[i];
        if (!named(li, "li")) {
            // `j` stops at the next `li` or the end, so the run [i, j) is never empty.
            size_t j = i;
            while (j < children.size() && !named(children[j], "li")) ++j;
            ast::Blocks loose;
            // Runs of white space or comments are not converted, so they never create an empty
            // first item.
            if (shows_something(children.subspan(i, j - i)) &&
                !loose_list_content(st, children.subspan(i, j - i), loose))
                return false;
            if (!loose.empty()) {
                if (items.empty()) items.emplace_back();
                for (auto& b : loose) items.back().push_back(std::move(b));
            }
            i = j;
            continue;
        }
        ++i;
        ast::Blocks blocks;
        if (!enter(st)) return false;
        bool ok = html_blocks(st, dom::dom_children(li), PlainPromotion::ParagraphBlock, blocks);
        leave(st);
        if (!ok) return false;
        // The id is applied after conversion because `carry_identifier` inspects the converted
        // blocks.
        if (auto id = dom::html_attr_value(li, "id")) carry_identifier(li, std::string(*id), blocks);
        items.push_back(std::move(blocks));
    }
    return true;
}

// Accepts a trimmed number followed by `%` and returns it as a fraction. A single leading `+` is
// dropped before parsing, and the whole number must be consumed. Example: " +25 %" gives 0.25,
// "-10%" gives -0.1, and "12px" gives none.
std::optional<double> parse_percentage(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    if (t.empty() || t.back() != '%') return std::nullopt;
    std::string_view num = trim_unicode_space(t.substr(0, t.size() - 1));
    if (!num.empty() && num[0] == '+') num.remove_prefix(1);
    // An empty number (a bare "%") or a second `+` ("++5%") is rejected.
    if (num.empty() || num[0] == '+') return std::nullopt;
    double v = 0;
    auto r = std::from_chars(num.data(), num.data() + num.size(), v);
    if (r.ec != std::errc() || r.ptr != num.data() + num.size()) return std::nullopt;
    // A width that is not a finite number counts as none.
    if (!std::isfinite(v / 100.0)) return std::nullopt;
    return v / 100.0;
}

// A `width` attribute decides alone, even when it does not parse. Otherwise the style is split on
// `;`, and the first declaration whose trimmed name is exactly "width" decides. Example:
// style="color: red; width: 30%" gives 0.3.
std::optional<double> col_width(const Node* col) {
    if (auto w = dom::html_attr_value(col, "width")) return parse_percentage(*w);
    auto style = dom::html_attr_value(col, "style");
    if (!style) return std::nullopt;
    std::string_view s = *style;
    size_t start = 0;
    // `start` may equal the size after a trailing `;`, which yields an empty part; the npos break
    // ends the loop.
    while (start <= s.size()) {
        size_t semi = s.find(';', start);
        std::string_view part = s.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        size_t colon = part.find(':');
        if (colon != std::string_view::npos && trim_unicode_space(part.substr(0, colon)) == "width")
            return parse_percentage(part.substr(colon + 1));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    return std::nullopt;
}

// Only exact lowercase "left", "right" and "center" (after trimming) are recognised; "justify" or
// "LEFT" give none.
std::optional<ast::Alignment> alignment_of(std::string_view v) {
    v = trim_unicode_space(v);
    if (v == "left") return ast::Alignment::AlignLeft;
    if (v == "right") return ast::Alignment::AlignRight;
    if (v == "center") return ast::Alignment::AlignCenter;
    return std::nullopt;
}

// A missing or unparsable value, or one below 2, gives 1, and larger values are capped at `max`.
// Example: colspan="5000" gives 1000, and rowspan="0" gives 1.
int64_t span_attribute(const Node* cell, std::string_view name, int64_t max) {
    auto v = dom::html_attr_value(cell, name);
    int64_t n = 0;
    if (!v || !parse_i64(*v, n) || n < 2) return 1;
    return n > max ? max : n;
}

// Rows go straight into the table's own vectors, sized beforehand: a table
// of a million rows holds one vector of them, not two, and none doubled.
// `first_header` tells whether the first row of `rows` has header cells
// only (once it is known).
bool html_table_rows(HtmlReaderState& st, NodeSpan children, std::vector<ast::Row>& rows,
                     std::optional<bool>& first_header) {
    // Only `tr` children become rows, and inside them only `th` and `td` become cells; other nodes
    // are dropped.
    for (const Node* tr : children) {
        if (!named(tr, "tr")) continue;
        ast::Row row;
        // Any `td` clears this flag. A row with no cells keeps it set, which is why the check
        // below also requires cells.
        bool all_th = true;
        for (const Node* c : dom::dom_children(tr)) {
            if (!dom::is_element(c)) continue;
            std::string name = dom::element_local_name(c);
            if (name != "th" && name != "td") continue;
            if (name != "th") all_th = false;
            ast::Cell cell;
            ast::Attr attr = html_attr(c);
            auto& pairs = attr.attributes;
            // Spans are kept in `row_span` and `col_span`, so they are removed from the
            // pass-through attributes.
            drop_pairs(pairs, {"rowspan", "colspan"});
            std::optional<ast::Alignment> align;
            // The first `align` attribute sets the alignment (none if unrecognised), and then
            // every `align` pair is dropped.
            for (const auto& [k, v] : pairs)
                if (k == "align") {
                    align = alignment_of(v);
                    break;
                }
            drop_pairs(pairs, {"align"});
            // Only the first `style` pair is rewritten. Its `text-align` declarations are removed,
            // and a recognised one overrides the `align` attribute (the last one wins). Other
            // declarations are kept as "name: value" joined by "; ", and parts without a colon are
            // dropped. Example: "text-align:right;color : red" gives right and "color: red".
            for (auto& [k, v] : pairs) {
                if (k != "style") continue;
                std::string rewritten;
                std::string_view s = v;
                size_t start = 0;
                while (true) {
                    size_t semi = s.find(';', start);
                    std::string_view part =
                        s.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
                    size_t colon = part.find(':');
                    if (colon != std::string_view::npos) {
                        std::string_view pn = trim_unicode_space(part.substr(0, colon));
                        std::string_view pv = trim_unicode_space(part.substr(colon + 1));
                        if (pn == "text-align") {
                            if (auto a = alignment_of(pv)) align = a;
                        } else {
                            if (!rewritten.empty()) rewritten += "; ";
                            rewritten.append(pn);
                            rewritten += ": ";
                            rewritten.append(pv);
                        }
                    }
                    if (semi == std::string_view::npos) break;
                    start = semi + 1;
                }
                v = std::move(rewritten);
                break;
            }
            // A style left empty by the rewrite is removed altogether.
            std::erase_if(pairs, [](const auto& p) { return p.first == "style" && p.second.empty(); });
            cell.attr = std::move(attr);
            cell.alignment = align.value_or(ast::Alignment::AlignDefault);
            cell.row_span = span_attribute(c, "rowspan", kMaxRowSpan);
            cell.col_span = span_attribute(c, "colspan", kMaxColSpan);
            if (!enter(st)) return false;
            bool ok = html_blocks(st, dom::dom_children(c), PlainPromotion::ParagraphBlock, cell.blocks);
            leave(st);
            if (!ok) return false;
            row.cells.push_back(std::move(cell));
        }
        // Only the first row seen sets the flag. Because the optional is shared across calls,
        // later sections cannot change it.
        if (!first_header) first_header = !row.cells.empty() && all_th;
        rows.push_back(std::move(row));
    }
    return true;
}

// Any block other than Plain or Para counts as complex. Plain or Para counts only when a LineBreak
// stands directly among its inlines.
bool complex_block(const ast::Block& b) {
    const ast::Inlines* inl = nullptr;
    if (auto* p = b.get_if<ast::Plain>()) inl = &p->content;
    else if (auto* q = b.get_if<ast::Para>()) inl = &q->content;
    else return true;
    for (const auto& in : *inl)
        if (in.is<ast::LineBreak>()) return true;
    return false;
}

bool has_complex_cells(const std::vector<const std::vector<ast::Row>*>& groups) {
    for (auto* g : groups)
        for (const auto& r : *g)
            for (const auto& c : r.cells)
                for (const auto& b : c.blocks)
                    if (complex_block(b)) return true;
    return false;
}

}  // namespace

bool html_list(HtmlReaderState& st, std::string_view name, const Node* el, ast::Blocks& out) {
    ast::ListAttributes la;
    if (name == "ol") {
        int64_t start = 1;
        // A missing or unparsable `start` gives 1.
        if (auto s = dom::html_attr_value(el, "start"); !s || !parse_i64(*s, start)) start = 1;
        la.start = start;
        // Only a one-character `type` is mapped. Other values leave the default style.
        if (auto t = dom::html_attr_value(el, "type"); t && t->size() == 1) {
            switch ((*t)[0]) {
            case '1': la.style = ast::ListNumberStyle::Decimal; break;
            case 'a': la.style = ast::ListNumberStyle::LowerAlpha; break;
            case 'A': la.style = ast::ListNumberStyle::UpperAlpha; break;
            case 'i': la.style = ast::ListNumberStyle::LowerRoman; break;
            case 'I': la.style = ast::ListNumberStyle::UpperRoman; break;
            default: break;
            }
        }
    }
    // The flag is restored before `ok` is checked, so a failed read of a nested list still leaves
    // the outer value in place.
    bool saved = st.in_list;
    st.in_list = true;
    std::vector<ast::Blocks> items;
    bool ok = html_list_items(st, dom::dom_children(el), items);
    st.in_list = saved;
    if (!ok) return false;
    if (name == "ol") out.push_back(ast::OrderedList{la, std::move(items)});
    else out.push_back(ast::BulletList{std::move(items)});
    return true;
}

bool html_definition_list(HtmlReaderState& st, NodeSpan children, ast::Blocks& out) {
    ast::DefinitionList dl;
    // Groups may be wrapped in `div` elements: their children are read as
    // if they stood in the list itself (a stack keeps deep wrapping off the
    // call stack).
    // Content outside `dt` and `dd` (text after a term, or the rest of a
    // page when the list is never closed) joins the last definition.
    Nodes work(children.rbegin(), children.rend());
    Nodes kids;
    Nodes loose;
    auto flush_loose = [&]() -> bool {
        if (loose.empty()) return true;
        ast::Blocks blocks;
        bool ok = !shows_something(loose) || loose_list_content(st, loose, blocks);
        loose.clear();
        if (!ok) return false;
        if (blocks.empty()) return true;
        if (dl.items.empty()) dl.items.push_back(ast::DefinitionItem{});
        auto& defs = dl.items.back().definitions;
        if (defs.empty()) defs.emplace_back();
        for (auto& b : blocks) defs.back().push_back(std::move(b));
        return true;
    };
    // `work` holds the children reversed, so `back()` is the next node in document order. The
    // children of a `div` are pushed reversed as well, so they are read next, before the `div`'s
    // siblings.
    while (!work.empty()) {
        const Node* c = work.back();
        work.pop_back();
        std::string name = dom::element_local_name(c);
        if (name == "div") {
            kids.clear();
            dom::append_dom_children(c, kids);
            work.insert(work.end(), kids.rbegin(), kids.rend());
            continue;
        }
        // Anything other than `div`, `dt` or `dd` waits in `loose` until the next `dt` or `dd`, or
        // the end.
        if (name != "dt" && name != "dd") {
            loose.push_back(c);
            continue;
        }
        // Flushed first so loose content joins the definition before this element.
        if (!flush_loose()) return false;
        if (name == "dt") {
            ast::Inlines term;
            if (!html_trimmed_inlines(st, dom::dom_children(c), term)) return false;
            if (auto id = element_identifier(c)) {
                ast::Inlines inner = std::move(term);
                term.clear();
                term.push_back(ast::Span{ast::Attr{std::string(*id), {}, {}}, std::move(inner)});
            }
            // Terms with no definition between them merge into one, joined by a LineBreak.
            // Example: `<dt>a</dt><dt>b</dt><dd>x</dd>` gives term [a, LineBreak, b] with
            // definitions [x].
            if (dl.items.empty() || !dl.items.back().definitions.empty()) {
                dl.items.push_back(ast::DefinitionItem{std::move(term), {}});
            } else {
                auto& t = dl.items.back().term;
                t.push_back(ast::LineBreak{});
                for (auto& x : term) t.push_back(std::move(x));
            }
        } else if (name == "dd") {
            ast::Blocks def;
            if (!enter(st)) return false;
            bool ok = html_blocks(st, dom::dom_children(c), PlainPromotion::ParagraphBlock, def);
            leave(st);
            if (!ok) return false;
            if (auto id = element_identifier(c)) carry_identifier(c, std::string(*id), def);
            // A `dd` before any `dt` gets an item with an empty term.
            if (dl.items.empty()) dl.items.push_back(ast::DefinitionItem{});
            dl.items.back().definitions.push_back(std::move(def));
        }
    }
    // Loose content after the last `dt` or `dd` is flushed here.
    if (!flush_loose()) return false;
    out.push_back(std::move(dl));
    return true;
}

bool html_table(HtmlReaderState& st, const Node* el, ast::Blocks& out) {
    dom::NodeList children = dom::dom_children(el);
    std::vector<std::optional<double>> widths;
    for (const Node* c : children) {
        // Widths come only from `col` elements inside a `colgroup`.
        if (!named(c, "colgroup")) continue;
        for (const Node* col : dom::dom_children(c))
            if (named(col, "col")) widths.push_back(col_width(col));
    }
    struct Section { std::string kind; dom::NodeList nodes; };
    std::vector<Section> sections;
    Nodes bare_rows;
    // Sections keep document order, while `tr` elements directly under the table are gathered into
    // one `tbody` placed after every section.
    for (const Node* c : children) {
        if (!dom::is_element(c)) continue;
        std::string name = dom::element_local_name(c);
        if (name == "tr") bare_rows.push_back(c);
        else if (name == "thead" || name == "tbody" || name == "tfoot" || name == "caption")
            sections.push_back({name, dom::dom_children(c)});
    }
    if (!bare_rows.empty()) sections.push_back({"tbody", dom::NodeList(std::move(bare_rows))});
    ast::Table table;
    std::vector<ast::Row>& head = table.head.rows;
    table.bodies.emplace_back();
    std::vector<ast::Row>& body = table.bodies.back().body;
    std::vector<ast::Row>& foot = table.foot.rows;
    {
        // Rows are counted per target vector (0 head, 1 body, 2 foot) so the reserves below fit
        // exactly; captions are skipped.
        size_t counts[3] = {0, 0, 0};
        for (const auto& s : sections) {
            if (s.kind == "caption") continue;
            size_t& n = counts[s.kind == "thead" ? 0 : s.kind == "tfoot" ? 2 : 1];
            for (const Node* c : s.nodes) n += named(c, "tr");
        }
        head.reserve(counts[0]);
        body.reserve(counts[1]);
        foot.reserve(counts[2]);
    }
    // `unused` takes the header flags of `thead` and `tfoot`, so only the first body row sets
    // `body_header`.
    std::optional<bool> body_header, unused;
    ast::Blocks caption;
    // Where each body's rows end in the one body list: a browser ends a row
    // span with its row group, and the rows of the next body must not take
    // it on.
    std::vector<size_t> body_ends;
    for (const auto& s : sections) {
        if (s.kind == "caption") {
            ast::Blocks blocks;
            if (!enter(st)) return false;
            bool ok = html_blocks(st, s.nodes, PlainPromotion::ParagraphBlock, blocks);
            leave(st);
            if (!ok) return false;
            // With several captions, the last one read is kept.
            caption = std::move(blocks);
            continue;
        }
        const bool in_body = s.kind != "thead" && s.kind != "tfoot";
        auto& target = s.kind == "thead" ? head : s.kind == "tfoot" ? foot : body;
        if (!html_table_rows(st, s.nodes, target, in_body ? body_header : unused)) return false;
        // Records the body size after each body section, so row spans can be cut at section ends
        // below.
        if (in_body) body_ends.push_back(body.size());
    }
    // Every body section except the last has each row span cut to the rows left in that section.
    // Example: body_ends {3, 5} gives row 1 of the first section a cap of 2, so rowspan 10 becomes
    // 2.
    for (size_t g = 0, start = 0; g + 1 < body_ends.size(); start = body_ends[g++]) {
        for (size_t i = start; i < body_ends[g]; ++i) {
            const auto left = static_cast<int64_t>(body_ends[g] - i);
            for (auto& c : body[i].cells) c.row_span = std::min(c.row_span, left);
        }
    }
    // A first row of header cells becomes the head, unless a cell of it
    // spans into the rows below: the head's spans end with it, and those
    // rows' cells would move to the columns it holds.
    const bool spans_on = !body.empty() && std::any_of(body.front().cells.begin(), body.front().cells.end(),
                                                       [](const ast::Cell& c) { return c.row_span > 1; });
    // The first body row moves to the head only when there are no `thead` rows and that row has
    // header cells only. It is also kept in the body when one of its cells spans down and more
    // rows follow.
    if (head.empty() && !body.empty() && body_header.value_or(false) && !(spans_on && body.size() > 1)) {
        head.push_back(std::move(body.front()));
        body.erase(body.begin());
    }
    // The column count covers every cell as a browser places it, even where
    // fewer `col` elements are given: a row's cells stand right of the
    // columns that row spans from above hold, and a writer may drop cells
    // beyond the last column.
    uint64_t columns = ast::CellGrid::of_sections({&head, &body, &foot}, SIZE_MAX).used_width();
    // When more `col` elements are given than the grid uses, their count wins, so the extra
    // columns are kept.
    if (columns <= widths.size()) {
        columns = widths.size();
    } else {
        // Column specifications made from spans share one budget per read,
        // so many wide tables cannot multiply a small input.
        if (st.colspec_budget) {
            // Over budget, the count falls back to the most cells in any row, but never below the
            // `col` count. Example: budget 100, grid width 500, widest row 4, 2 cols gives 4
            // columns and leaves 96. The subtraction is capped at the budget, so it cannot wrap
            // below zero.
            if (columns > *st.colspec_budget) {
                uint64_t cells = 0;
                for (auto* g : {&head, &body, &foot})
                    for (const auto& r : *g) cells = std::max<uint64_t>(cells, r.cells.size());
                columns = std::max<uint64_t>(std::min(columns, cells), widths.size());
            }
            *st.colspec_budget -= std::min(columns, *st.colspec_budget);
        }
    }
    bool complex = has_complex_cells({&head, &body, &foot});
    // Alignment is taken by cell index from the first body row, or else from the first head row,
    // without regard to column spans.
    const ast::Row* reference = !body.empty() ? &body.front() : !head.empty() ? &head.front() : nullptr;
    table.colspecs.reserve(columns);
    for (uint64_t i = 0; i < columns; ++i) {
        ast::ColSpec colspec;
        if (reference && i < reference->cells.size()) colspec.alignment = reference->cells[i].alignment;
        if (i < widths.size()) colspec.width.value = widths[i];
        else if (complex) colspec.width.value = 1.0 / static_cast<double>(columns);
        table.colspecs.push_back(colspec);
    }
    table.attr = html_attr(el);
    table.caption.blocks = std::move(caption);
    out.push_back(std::move(table));
    return true;
}

}  // namespace quillery::html::detail
