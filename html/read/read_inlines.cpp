// HTML reader: inline content.
#include <algorithm>
#include <array>
#include <bit>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ast/base64.hpp"

#include "html/read/read_internal.hpp"

namespace quillery::html::detail {

namespace {

// The white space HTML text is split at, as a table: the reader asks for
// every byte of the page's text.
constexpr auto kHtmlSpace = [] {
    std::array<bool, 256> t{};
    t[' '] = t['\t'] = t['\n'] = t['\r'] = true;
    return t;
}();
bool is_html_space(char c) { return kHtmlSpace[static_cast<unsigned char>(c)]; }

ast::Inline svg_to_image(const HtmlReaderState& st, const Node* el) {
    std::string url = "data:image/svg+xml;base64,";
    ast::base64_encode_into(url, dom::serialize_outer_html(*st.document, el));
    return ast::Image{ast::Attr{}, ast::Inlines{}, ast::Target{std::move(url), ""}};
}

// Removes Space/SoftBreak after a LineBreak (also after other removed ones).
void drop_space_after_breaks(ast::Inlines& v) {
    bool after_break = false;
    erase_if(v, [&](const ast::Inline& in) {
        if (in.is<ast::LineBreak>()) {
            after_break = true;
            return false;
        }
        if (is_space_or_break(in)) return after_break;
        after_break = false;
        return false;
    });
}

void drop_space_before_breaks(ast::Inlines& v) {
    size_t w = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i].is<ast::Space>() && i + 1 < v.size() && v[i + 1].is<ast::LineBreak>()) continue;
        if (w != i) v[w] = std::move(v[i]);
        ++w;
    }
    v.resize(w);
}

template <class T>
ast::Inline formatting(ast::Inlines content) { return T{std::move(content)}; }

// Formatting elements move their leading and trailing white space outside.
template <class T>
bool formatting_element(HtmlReaderState& st, NodeSpan children, ast::Inlines& out) {
    ast::Inlines inner;
    if (!html_child_inlines(st, children, inner)) return false;
    bool lead = !inner.empty() && is_space_or_break(inner.front());
    bool trail = !inner.empty() && is_space_or_break(inner.back());
    trim_inline_space(inner);
    if (lead) out.push_back(ast::Space{});
    out.push_back(T{std::move(inner)});
    if (trail) out.push_back(ast::Space{});
    return true;
}

// Inlines of an element's children with the white space at either edge
// moved outside it: "a<a href=x> b</a>" must not glue "a" to "b".
struct EdgeSpace {
    bool lead = false;
    bool trail = false;
};

[[nodiscard]] bool edge_trimmed_inlines(HtmlReaderState& st, NodeSpan children, ast::Inlines& inner, EdgeSpace& edge) {
    if (!html_child_inlines(st, children, inner)) return false;
    edge.lead = !inner.empty() && is_space_or_break(inner.front());
    edge.trail = !inner.empty() && is_space_or_break(inner.back());
    trim_inline_space(inner);
    return true;
}

void push_with_edges(ast::Inlines& out, ast::Inline element, EdgeSpace edge) {
    if (edge.lead) out.push_back(ast::Space{});
    out.push_back(std::move(element));
    if (edge.trail) out.push_back(ast::Space{});
}

// Counts the nodes of a note body, for the note-copy budget. The body was
// built under the nesting limit, so the recursion is bounded.
uint64_t count_inlines(const ast::Inlines& v);

uint64_t count_inline(const ast::Inline& in) {
    return 1 + in.visit([](const auto& x) -> uint64_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ast::Note>) return count_blocks(x.content);
        else if constexpr (requires { x.content; }) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x.content)>, ast::Inlines>) return count_inlines(x.content);
            else return 0;
        } else return 0;
    });
}
uint64_t count_inlines(const ast::Inlines& v) {
    uint64_t n = 0;
    for (const auto& in : v) n += count_inline(in);
    return n;
}
uint64_t count_cells(const std::vector<ast::Row>& rows) {
    uint64_t n = 0;
    for (const auto& r : rows)
        for (const auto& c : r.cells) n += 1 + count_blocks(c.blocks);
    return n;
}
uint64_t count_block(const ast::Block& b) {
    return 1 + b.visit([](const auto& x) -> uint64_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ast::Plain> || std::is_same_v<T, ast::Para>) return count_inlines(x.content);
        else if constexpr (std::is_same_v<T, ast::Header>) return count_inlines(x.content);
        else if constexpr (std::is_same_v<T, ast::LineBlock>) {
            uint64_t n = 0;
            for (const auto& l : x.lines) n += count_inlines(l);
            return n;
        } else if constexpr (std::is_same_v<T, ast::BlockQuote> || std::is_same_v<T, ast::Div>) return count_blocks(x.content);
        else if constexpr (std::is_same_v<T, ast::OrderedList> || std::is_same_v<T, ast::BulletList>) {
            uint64_t n = 0;
            for (const auto& item : x.items) n += count_blocks(item);
            return n;
        } else if constexpr (std::is_same_v<T, ast::DefinitionList>) {
            uint64_t n = 0;
            for (const auto& item : x.items) {
                n += count_inlines(item.term);
                for (const auto& d : item.definitions) n += count_blocks(d);
            }
            return n;
        } else if constexpr (std::is_same_v<T, ast::Figure>) {
            return count_blocks(x.caption.blocks) + count_blocks(x.content);
        } else if constexpr (std::is_same_v<T, ast::Table>) {
            uint64_t n = count_blocks(x.caption.blocks) + x.colspecs.size() + count_cells(x.head.rows) +
                         count_cells(x.foot.rows);
            for (const auto& b : x.bodies) n += count_cells(b.body) + count_cells(b.head);
            return n;
        } else {
            return 0;
        }
    });
}

bool html_link(HtmlReaderState& st, const Node* el, NodeSpan children, ast::Inlines& out) {
    auto href = dom::html_attr_value(el, "href");
    if (auto role = dom::html_attr_value(el, "role"); role && *role == "doc-noteref" && href &&
                                                      !href->empty() && (*href)[0] == '#' && st.notes) {
        auto it = st.notes->find(std::string(href->substr(1)));
        if (it != st.notes->end()) {
            // Each reference gets its own copy of the body, within a budget
            // for the whole document; past it the reference stays a link.
            uint64_t cost = 1 + count_blocks(it->second);
            if (!st.note_copy_budget || *st.note_copy_budget >= cost) {
                if (st.note_copy_budget) *st.note_copy_budget -= cost;
                out.push_back(ast::Note{it->second});
                return true;
            }
        }
    }
    ast::Attr attr = html_attr(el);
    if (attr.identifier.empty()) {
        for (const auto& [k, v] : attr.attributes)
            if (k == "name") {
                attr.identifier = v;
                break;
            }
    }
    drop_pairs(attr.attributes, {"name"});
    ast::Inlines content;
    EdgeSpace edge;
    if (!edge_trimmed_inlines(st, children, content, edge)) return false;
    if (href) {
        auto title = dom::html_attr_value(el, "title");
        drop_pairs(attr.attributes, {"title", "href"});
        push_with_edges(out,
                        ast::Link{std::move(attr), std::move(content),
                                  ast::Target{std::string(*href), title ? std::string(*title) : std::string()}},
                        edge);
    } else {
        push_with_edges(out, ast::Span{std::move(attr), std::move(content)}, edge);
    }
    return true;
}

bool html_element_inlines(HtmlReaderState& st, std::string_view name, const Node* el, ast::Inlines& out) {
    dom::NodeList children = dom::dom_children(el);
    if (name == "a") return html_link(st, el, children, out);
    if (name == "b" || name == "strong") return formatting_element<ast::Strong>(st, children, out);
    if (name == "i" || name == "em") return formatting_element<ast::Emph>(st, children, out);
    if (name == "s" || name == "del" || name == "strike") return formatting_element<ast::Strikeout>(st, children, out);
    if (name == "u" || name == "ins") return formatting_element<ast::Underline>(st, children, out);
    if (name == "sup") return formatting_element<ast::Superscript>(st, children, out);
    if (name == "sub") return formatting_element<ast::Subscript>(st, children, out);
    if (name == "q") {
        ++st.quote_depth;
        ast::Inlines inner;
        EdgeSpace edge;
        bool ok = edge_trimmed_inlines(st, children, inner, edge);
        unsigned d = st.quote_depth--;
        if (!ok) return false;
        push_with_edges(out,
                        ast::Quoted{d % 2 == 1 ? ast::QuoteType::DoubleQuote : ast::QuoteType::SingleQuote,
                                    std::move(inner)},
                        edge);
        return true;
    }
    if (name == "br") {
        out.push_back(ast::LineBreak{});
        return true;
    }
    if (name == "code" || name == "tt" || name == "samp" || name == "var") {
        ast::Attr attr = html_attr(el);
        if (name == "samp") attr.classes.insert(attr.classes.begin(), "sample");
        if (name == "var") attr.classes.insert(attr.classes.begin(), "variable");
        out.push_back(ast::Code{std::move(attr), collapse_html_space(html_text_with_breaks(children))});
        return true;
    }
    if (name == "dfn" || name == "kbd" || name == "abbr" || name == "mark" || name == "small") {
        ast::Attr attr = html_attr(el);
        attr.classes.insert(attr.classes.begin(), std::string(name));
        ast::Inlines inner;
        EdgeSpace edge;
        if (!edge_trimmed_inlines(st, children, inner, edge)) return false;
        push_with_edges(out, ast::Span{std::move(attr), std::move(inner)}, edge);
        return true;
    }
    if (name == "span" || name == "bdo") {
        ast::Attr attr = html_attr(el);
        ast::Inlines inner;
        EdgeSpace edge;
        if (!edge_trimmed_inlines(st, children, inner, edge)) return false;
        if (attr.identifier.empty() && attr.attributes.empty() && attr.classes.size() == 1 &&
            attr.classes[0] == "smallcaps")
            push_with_edges(out, ast::SmallCaps{std::move(inner)}, edge);
        else
            push_with_edges(out, ast::Span{std::move(attr), std::move(inner)}, edge);
        return true;
    }
    if (name == "img") {
        auto src = dom::html_attr_value(el, "src");
        auto title = dom::html_attr_value(el, "title");
        auto alt = dom::html_attr_value(el, "alt");
        ast::Inlines desc;
        if (alt) html_text_to_inlines(*alt, desc);
        ast::Attr attr = html_attr(el);
        drop_pairs(attr.attributes, {"title", "src", "alt"});
        out.push_back(ast::Image{std::move(attr), std::move(desc),
                                 ast::Target{src ? std::string(*src) : std::string(),
                                             title ? std::string(*title) : std::string()}});
        return true;
    }
    if (name == "svg") {
        out.push_back(svg_to_image(st, el));
        return true;
    }
    if (name == "input" && st.in_list) {
        if (auto type = dom::html_attr_value(el, "type"); type && *type == "checkbox") {
            out.push_back(ast::Str{dom::html_attr_value(el, "checked") ? "\u2612" : "\u2610"});
            out.push_back(ast::Space{});
            return true;
        }
    }
    if (name == "head" || name == "meta" || name == "link" || name == "style" || name == "title" ||
        name == "script" || name == "textarea")
        return true;
    // Table rows, cells and list items met in inline content (a table in a
    // `details`, say) stay apart: rows end in a line break, cells and items
    // are set off by white space before them.
    if (name == "tr" || name == "caption") {
        for (const Node* c : children)
            if (!html_inlines(st, c, out)) return false;
        out.push_back(ast::LineBreak{});
        return true;
    }
    bool block = dom::is_block_element(name) || name == "li" || name == "dt" || name == "dd";
    bool cell = name == "td" || name == "th";
    // The break is there even at the start: moved out of an enclosing span
    // or link, it keeps the words before that apart.
    if (block) out.push_back(ast::SoftBreak{});
    if (cell && !out.empty() && !out.back().is<ast::LineBreak>()) out.push_back(ast::Space{});
    for (const Node* c : children)
        if (!html_inlines(st, c, out)) return false;
    if (name == "table")  // the last row's break would end the paragraph
        while (!out.empty() && (out.back().is<ast::LineBreak>() || out.back().is<ast::Space>())) out.pop_back();
    if (block) out.push_back(ast::SoftBreak{});
    return true;
}

// Whether the inlines of an element of this name lose its identifier
// (formatting, quotations, elements only their children stand for). Those
// that keep it, show no content or drop it are left out, and so are form
// controls, whose identifiers are for scripts, not for links.
bool drops_identifier(std::string_view name) {
    static constexpr std::string_view kLeftOut[] = {
        "a",      "code",   "tt",     "samp",   "var",      "dfn",      "kbd",    "abbr",    "mark",
        "small",  "span",   "bdo",    "img",    "svg",      "br",       "head",   "meta",    "link",
        "style",  "title",  "script", "input",  "textarea", "button",   "select", "option",  "optgroup",
        "output", "meter",  "progress", "datalist"};
    for (std::string_view k : kLeftOut)
        if (k == name) return false;
    return true;
}

// An element whose inlines would lose its identifier: they go into a span
// carrying it, the white space at their edges left outside, so that links
// to the element land.
bool html_identified_inlines(HtmlReaderState& st, std::string_view name, const Node* el, std::string identifier,
                             ast::Inlines& out) {
    // A cell's white space before it looks at what stands before the span.
    if ((name == "td" || name == "th") && !out.empty() && !out.back().is<ast::LineBreak>()) out.push_back(ast::Space{});
    ast::Inlines inner;
    if (!html_element_inlines(st, name, el, inner)) return false;
    tidy_inlines(inner);
    size_t b = 0, e = inner.size();
    while (b < e && is_space_or_break(inner[b])) ++b;
    while (e > b && is_space_or_break(inner[e - 1])) --e;
    for (size_t i = 0; i < b; ++i) out.push_back(std::move(inner[i]));
    ast::Inlines content(std::make_move_iterator(inner.begin() + static_cast<ptrdiff_t>(b)),
                         std::make_move_iterator(inner.begin() + static_cast<ptrdiff_t>(e)));
    out.push_back(ast::Span{ast::Attr{std::move(identifier), {}, {}}, std::move(content)});
    for (size_t i = e; i < inner.size(); ++i) out.push_back(std::move(inner[i]));
    return true;
}

}  // namespace

bool has_inline_reading(std::string_view name) {
    // The names html_element_inlines reads as something of their own.
    static constexpr std::string_view kNames[] = {
        "a", "b", "strong", "i", "em", "s", "del", "strike", "u", "ins", "sup", "sub", "q", "br",
        "code", "tt", "samp", "var", "dfn", "kbd", "abbr", "mark", "small", "span", "bdo", "img", "svg", "input",
        "head", "meta", "link", "style", "title", "script", "textarea", "tr", "caption", "li", "dt", "dd", "td", "th"};
    for (std::string_view k : kNames)
        if (k == name) return true;
    return false;
}

uint64_t count_blocks(const ast::Blocks& v) {
    uint64_t n = 0;
    for (const auto& b : v) n += count_block(b);
    return n;
}

void trim_inline_space(ast::Inlines& v) {
    size_t b = 0;
    while (b < v.size() && is_space_or_break(v[b])) ++b;
    v.erase(v.begin(), v.begin() + static_cast<ptrdiff_t>(b));
    while (!v.empty() && is_space_or_break(v.back())) v.pop_back();
}

void html_text_to_inlines(std::string_view text, ast::Inlines& out) {
    size_t i = 0;
    while (i < text.size()) {
        if (is_html_space(text[i])) {
            bool lf = false;
            while (i < text.size() && is_html_space(text[i])) {
                if (text[i] == '\n') lf = true;
                ++i;
            }
            if (lf) out.emplace_back(ast::SoftBreak{});
            else out.emplace_back(ast::Space{});
        } else {
            size_t start = i;
            while (i < text.size() && !is_html_space(text[i])) ++i;
            out.emplace_back(ast::Str{ast::CompactString(text.substr(start, i - start))});
        }
    }
}

std::string collapse_html_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (is_html_space(text[i])) {
            while (i < text.size() && is_html_space(text[i])) ++i;
            out += ' ';
        } else {
            out += text[i++];
        }
    }
    return out;
}

namespace {

bool is_space_or_break_kind(ast::InlineKind k) { return k == ast::InlineKind::Space || k == ast::InlineKind::SoftBreak; }

template <class T>
void append_content(ast::Inline& to, ast::Inline& from) {
    for (auto& x : from.as<T>().content) to.as<T>().content.push_back(std::move(x));
}

}  // namespace

void tidy_inlines(ast::Inlines& v) {
    // Compacts in place: v[0, w) is the tidied prefix. Adjacent texts join,
    // and so do adjacent formatting of one kind and runs of white space (a
    // soft break among them wins); most neighbours differ in kind, which
    // one comparison tells.
    size_t w = 0;
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
        ast::Inline& in = v[i];
        if (w > 0) {
            ast::Inline& last = v[w - 1];
            const ast::InlineKind k = in.kind(), lk = last.kind();
            if (k == lk) {
                switch (k) {
                case ast::InlineKind::Str: last.as<ast::Str>().text += in.as<ast::Str>().text; continue;
                case ast::InlineKind::Emph: append_content<ast::Emph>(last, in); continue;
                case ast::InlineKind::Underline: append_content<ast::Underline>(last, in); continue;
                case ast::InlineKind::Strong: append_content<ast::Strong>(last, in); continue;
                case ast::InlineKind::Strikeout: append_content<ast::Strikeout>(last, in); continue;
                case ast::InlineKind::Superscript: append_content<ast::Superscript>(last, in); continue;
                case ast::InlineKind::Subscript: append_content<ast::Subscript>(last, in); continue;
                case ast::InlineKind::Space:
                case ast::InlineKind::SoftBreak: continue;
                default: break;
                }
            } else if (is_space_or_break_kind(k) && is_space_or_break_kind(lk)) {
                if (k == ast::InlineKind::SoftBreak) last = ast::SoftBreak{};
                continue;
            }
        }
        if (w != i) v[w] = std::move(in);
        ++w;
    }
    v.resize(w);
}

bool html_inlines(HtmlReaderState& st, const Node* node, ast::Inlines& out) {
    switch (dom::node_kind(node)) {
    case dom::NodeKind::Text:
        html_text_to_inlines(dom::node_text(node), out);
        return true;
    case dom::NodeKind::Comment:
        if (st.keep_comments) {
            std::string raw = "<!--";
            raw += dom::node_text(node);
            raw += "-->";
            out.push_back(ast::RawInline{ast::Format{"html"}, std::move(raw)});
        }
        return true;
    case dom::NodeKind::Element: break;
    default: return true;
    }
    if (!enter(st)) return false;
    std::string name = dom::element_local_name(node);
    bool ok;
    // The identifier first: most elements have none, and their names are
    // not looked up.
    auto id = element_identifier(node);
    if (id && drops_identifier(name))
        ok = html_identified_inlines(st, name, node, std::string(*id), out);
    else
        ok = html_element_inlines(st, name, node, out);
    leave(st);
    return ok;
}

namespace {

// The inlines a text node gives: its runs of white space and of other
// characters.
size_t count_text_runs(std::string_view text) {
    if (text.empty()) return 0;
    size_t changes = 0;
    bool prev = is_html_space(text[0]);
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the changes are the bits where the white
    // space mask differs from itself shifted by one byte.
    for (; text.size() - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i space =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
        const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(space));
        changes += static_cast<size_t>(std::popcount((mask ^ ((mask << 1) | (prev ? 1u : 0u))) & 0xFFFFu));
        prev = (mask >> 15) & 1u;
    }
#endif
    for (char c : text.substr(i)) {
        bool space = is_html_space(c);
        changes += space != prev;
        prev = space;
    }
    return changes + 1;
}

// The children's inlines, tidied; sized up front (a text node gives one
// inline per run, an element usually one), so most lists never grow or
// shrink after the fact.
[[nodiscard]] bool collect_child_inlines(HtmlReaderState& st, NodeSpan nodes, ast::Inlines& v) {
    size_t expected = 0;
    for (const Node* n : nodes)
        expected += dom::node_kind(n) == dom::NodeKind::Text ? count_text_runs(dom::node_text(n)) : 1;
    v.reserve(expected);
    for (const Node* n : nodes)
        if (!html_inlines(st, n, v)) return false;
    tidy_inlines(v);
    // White space next to a line break goes; most lists have no break.
    if (std::any_of(v.begin(), v.end(), [](const ast::Inline& in) { return in.is<ast::LineBreak>(); })) {
        drop_space_after_breaks(v);
        drop_space_before_breaks(v);
    }
    return true;
}

}  // namespace

bool html_child_inlines(HtmlReaderState& st, NodeSpan nodes, ast::Inlines& out) {
    ast::Inlines v;
    if (!collect_child_inlines(st, nodes, v)) return false;
    append_inlines(out, std::move(v));
    return true;
}

bool html_trimmed_inlines(HtmlReaderState& st, NodeSpan nodes, ast::Inlines& out) {
    ast::Inlines v;
    if (!collect_child_inlines(st, nodes, v)) return false;
    size_t b = 0, e = v.size();
    while (b < e && is_space_or_break(v[b])) ++b;
    while (e > b && is_space_or_break(v[e - 1])) --e;
    if (b == 0 && e == v.size()) {
        append_inlines(out, std::move(v));
        return true;
    }
    // Moves only the kept middle, into a list of its own size when `out`
    // is empty.
    out.reserve(out.size() + (e - b));
    for (size_t i = b; i < e; ++i) out.push_back(std::move(v[i]));
    return true;
}

void append_inlines(ast::Inlines& out, ast::Inlines&& v) {
    if (out.empty()) {
        out = std::move(v);
        out.shrink_to_fit();  // the lists stay in the document: no slack
        return;
    }
    out.reserve(out.size() + v.size());
    for (auto& x : v) out.push_back(std::move(x));
}

}  // namespace quillery::html::detail
