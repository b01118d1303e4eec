// HTML reader: block content.
#include <algorithm>
#include <string>
#include <utility>

#include "html/read/read_internal.hpp"

namespace quillery::html::detail {

namespace {

bool one_of(std::string_view n, std::initializer_list<std::string_view> names) {
    for (auto k : names)
        if (k == n) return true;
    return false;
}

bool triggers_promotion(const ast::Block& b, PlainPromotion p) {
    switch (b.kind()) {
    case ast::BlockKind::Para:
    case ast::BlockKind::LineBlock:
    case ast::BlockKind::CodeBlock:
    case ast::BlockKind::RawBlock:
    case ast::BlockKind::BlockQuote:
    case ast::BlockKind::DefinitionList:
    case ast::BlockKind::Header: return true;
    case ast::BlockKind::OrderedList:
    case ast::BlockKind::BulletList: return p == PlainPromotion::AnyBlock;
    default: return false;
    }
}

void promote(ast::Blocks& blocks, PlainPromotion p) {
    if (p == PlainPromotion::Never) return;
    bool any = false;
    for (const auto& b : blocks)
        if (triggers_promotion(b, p)) {
            any = true;
            break;
        }
    if (!any) return;
    for (auto& b : blocks)
        if (auto* plain = b.get_if<ast::Plain>()) b = ast::Para{std::move(plain->content)};
}

// Whether an element read as a block of its own (a `details` is one, with or
// without block children).
bool is_block_container(std::string_view name) { return dom::is_block_element(name) || name == "details"; }

// Only the element's own children are looked at, so each node is tested once,
// by its parent.
bool has_block_child(const Node* el) {
    for (const Node* c : dom::dom_children(el))
        if (dom::is_element(c) && is_block_container(dom::element_local_name(c))) return true;
    return false;
}

bool is_endnotes(const Node* el) {
    auto role = dom::html_attr_value(el, "role");
    return role && *role == "doc-endnotes";
}

bool html_division(HtmlReaderState& st, std::string_view name, const Node* el, ast::Blocks& out);

// The blocks of a `details`: its summary (the first `summary` child, wherever
// it stands) first, as a browser shows it, then the rest in order. A later
// `summary` is no summary but a block of the rest (a browser shows it as
// one): a division of the class "summary", apart from the text around it.
bool html_details_content(HtmlReaderState& st, const Node* el, ast::Blocks& content) {
    dom::NodeList children = dom::dom_children(el);
    const Node* summary = nullptr;
    Nodes rest;
    rest.reserve(children.size());
    for (const Node* c : children) {
        if (!summary && dom::is_element(c) && dom::element_local_name(c) == "summary") summary = c;
        else rest.push_back(c);
    }
    if (summary) {
        ast::Blocks blocks;
        if (!html_blocks_nested(st, dom::dom_children(summary), blocks)) return false;
        if (auto id = element_identifier(summary)) carry_identifier(summary, std::string(*id), blocks);
        for (auto& b : blocks) content.push_back(std::move(b));
    }
    size_t from = 0;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !(dom::is_element(rest[i]) && dom::element_local_name(rest[i]) == "summary")) continue;
        if (!html_blocks(st, NodeSpan(rest).subspan(from, i - from), PlainPromotion::Never, content)) return false;
        if (i == rest.size()) break;
        if (!enter(st)) return false;
        bool ok = html_division(st, "summary", rest[i], content);
        leave(st);
        if (!ok) return false;
        from = i + 1;
    }
    return true;
}

// `div`, `header` and `section`, and the containers read as divisions after
// them: a `details`, and an element of a name the reader gives no meaning
// that holds blocks (`form`, `center`, a custom element...); those carry
// their own name as their first class, as a section does.
bool html_division(HtmlReaderState& st, std::string_view name, const Node* el, ast::Blocks& out) {
    ast::Attr attr = html_attr(el);
    if (name != "div" && name != "header") attr.classes.insert(attr.classes.begin(), std::string(name));
    // Whether a `details` starts open says what a browser hides; every
    // writer shows the content, and on a division the attribute is invalid.
    if (name == "details") drop_pairs(attr.attributes, {"open"});
    ast::Blocks content;
    if (!enter(st)) return false;
    bool ok = name == "details" ? html_details_content(st, el, content)
                                : html_blocks(st, dom::dom_children(el), PlainPromotion::Never, content);
    leave(st);
    if (!ok) return false;
    if (!attr.identifier.empty() && !content.empty())
        if (auto* h = content.front().get_if<ast::Header>(); h && h->attr.identifier == attr.identifier)
            h->attr.identifier.clear();
    // The wrapper a highlighted code block is written in: its identifier and
    // key-value pairs are the block's own, so the block stands alone again.
    if (name == "div" && attr.classes.size() == 1 && attr.classes[0] == "sourceCode" && content.size() == 1)
        if (auto* code = content.front().get_if<ast::CodeBlock>();
            code && code->attr.identifier.empty() && !code->attr.classes.empty() &&
            code->attr.classes[0] == "sourceCode") {
            // "numberSource" after "sourceCode" is the writer's mark of numbered lines.
            auto& classes = code->attr.classes;
            if (classes.size() > 1 && classes[1] == "numberSource" &&
                std::find(classes.begin() + 2, classes.end(), "numberLines") != classes.end())
                classes.erase(classes.begin() + 1);
            code->attr.identifier = std::move(attr.identifier);
            attr.attributes.insert(attr.attributes.end(), std::make_move_iterator(code->attr.attributes.begin()),
                                   std::make_move_iterator(code->attr.attributes.end()));
            code->attr.attributes = std::move(attr.attributes);
            out.push_back(std::move(content.front()));
            return true;
        }
    out.push_back(ast::Div{std::move(attr), std::move(content)});
    return true;
}

// Whether a node carries text the code block would show (white space
// between a `pre` and its `code` does not count).
bool has_visible_content(const Node* n) {
    if (dom::is_element(n)) return true;
    if (dom::node_kind(n) != dom::NodeKind::Text) return false;
    for (char c : dom::node_text(n))
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') return true;
    return false;
}

bool html_pre(const Node* el, ast::Blocks& out) {
    ast::Attr attr = html_attr(el);
    dom::NodeList children = dom::dom_children(el);
    // The first `code` child lends its attributes; its text alone is the
    // block's only when nothing else in the `pre` shows (pages often put
    // two variants of one example in two `code` elements).
    const Node* sole_code = nullptr;
    size_t shown = 0;
    for (const Node* c : children)
        if (has_visible_content(c)) {
            ++shown;
            if (dom::is_element(c) && dom::element_local_name(c) == "code") sole_code = c;
        }
    if (shown != 1) sole_code = nullptr;
    for (const Node* c : children) {
        if (!dom::is_element(c) || dom::element_local_name(c) != "code") continue;
        ast::Attr code = html_attr(c);
        for (auto& cls : code.classes)
            if (cls.size() > 8 && cls.compare(0, 9, "language-") == 0) cls = cls.substr(9);
        if (attr.classes.empty()) attr.classes = std::move(code.classes);
        for (auto& kv : code.attributes) attr.attributes.push_back(std::move(kv));
        if (attr.identifier.empty()) attr.identifier = std::move(code.identifier);
        if (c == sole_code) children = dom::dom_children(c);
        break;
    }
    std::string text = html_text_with_breaks(children);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    out.push_back(ast::CodeBlock{std::move(attr), std::move(text)});
    return true;
}

bool html_figure(HtmlReaderState& st, const Node* el, ast::Blocks& out) {
    Nodes content_nodes;
    ast::Blocks caption;
    for (const Node* c : dom::dom_children(el)) {
        if (dom::is_element(c) && dom::element_local_name(c) == "figcaption") {
            ast::Blocks blocks;
            if (!enter(st)) return false;
            bool ok = html_blocks(st, dom::dom_children(c), PlainPromotion::Never, blocks);
            leave(st);
            if (!ok) return false;
            caption = std::move(blocks);
        } else {
            content_nodes.push_back(c);
        }
    }
    ast::Attr attr = html_attr(el);
    ast::Blocks content;
    if (!enter(st)) return false;
    bool ok = html_blocks(st, content_nodes, PlainPromotion::Never, content);
    leave(st);
    if (!ok) return false;
    ast::Figure fig;
    fig.attr = std::move(attr);
    fig.caption.blocks = std::move(caption);
    fig.content = std::move(content);
    out.push_back(std::move(fig));
    return true;
}

}  // namespace

std::string html_text_with_breaks(NodeSpan nodes) {
    std::string out;
    Nodes stack(nodes.rbegin(), nodes.rend());
    Nodes kids;
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        switch (dom::node_kind(n)) {
        case dom::NodeKind::Text: out += dom::node_text(n); break;
        case dom::NodeKind::Element:
            if (dom::element_local_name(n) == "br") {
                out += '\n';
                break;
            }
            kids.clear();
            dom::append_dom_children(n, kids);
            stack.insert(stack.end(), kids.rbegin(), kids.rend());
            break;
        default: break;
        }
    }
    return out;
}

void flush_pending_inlines(ast::Blocks& out, ast::Inlines& pending) {
    trim_inline_space(pending);
    tidy_inlines(pending);
    bool after_break = false;
    erase_if(pending, [&](const ast::Inline& in) {
        if (in.is<ast::LineBreak>()) {
            after_break = true;
            return false;
        }
        if (is_space_or_break(in)) return after_break;
        after_break = false;
        return false;
    });
    if (!pending.empty()) out.push_back(ast::Plain{std::move(pending)});
    pending.clear();
}

bool html_blocks(HtmlReaderState& st, NodeSpan nodes, PlainPromotion promotion, ast::Blocks& result) {
    dom::ParsedDocument* release = std::exchange(st.release, nullptr);  // nested lists release nothing
    ast::Blocks out;
    ast::Inlines pending;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (release && i > 0) release->release_through(i - 1);
        const Node* node = nodes[i];
        if (!dom::is_element(node)) {
            if (!html_inlines(st, node, pending)) return false;
            continue;
        }
        std::string name = dom::element_local_name(node);
        if (one_of(name, {"dl", "hr", "ol", "ul", "div", "pre", "blockquote", "figure", "main", "p", "section"})) {
            auto et = dom::html_attr_value(node, "epub:type");
            if (et && et->find("titlepage") != std::string_view::npos) continue;
        }
        // Formatting that wraps blocks is dropped around them; an element
        // read as nothing in particular becomes a division once it holds
        // blocks, so their lines and structure are kept.
        bool block = is_block_container(name) ||
                     ((one_of(name, {"s", "u", "strike", "del", "ins"}) || !has_inline_reading(name)) &&
                      has_block_child(node));
        if (block) {
            flush_pending_inlines(out, pending);
            if (!enter(st)) return false;
            bool ok = html_block_element(st, name, node, out);
            leave(st);
            if (!ok) return false;
        } else {
            if (!html_inlines(st, node, pending)) return false;
        }
    }
    flush_pending_inlines(out, pending);
    promote(out, promotion);
    // Handing the list over whole keeps one copy of a long body at a time.
    if (result.empty()) {
        result = std::move(out);
        return true;
    }
    for (auto& b : out) result.push_back(std::move(b));
    return true;
}

bool html_blocks_nested(HtmlReaderState& st, NodeSpan nodes, ast::Blocks& out) {
    if (!enter(st)) return false;
    bool ok = html_blocks(st, nodes, PlainPromotion::Never, out);
    leave(st);
    return ok;
}

namespace {

// The blocks of an element the tree keeps no attributes for (a list, a
// quotation, an element only unwrapped), from `from` on in `out`, go into a
// division carrying the element's identifier, so that links to it land.
void keep_identifier(std::string_view id, ast::Blocks& out, size_t from) {
    ast::Blocks content(std::make_move_iterator(out.begin() + static_cast<ptrdiff_t>(from)),
                        std::make_move_iterator(out.end()));
    out.resize(from);
    out.push_back(ast::Div{ast::Attr{std::string(id), {}, {}}, std::move(content)});
}

// A paragraph's identifier goes with its text, in a span around it (an
// empty paragraph with one is still a place links land on). Apart from
// the paragraph's reading, which most paragraphs take without one.
[[gnu::noinline]] void identify_paragraph(std::string_view id, ast::Inlines& inl) {
    ast::Inlines inner = std::move(inl);
    inl.clear();
    inl.push_back(ast::Span{ast::Attr{std::string(id), {}, {}}, std::move(inner)});
}

bool html_block_reading(HtmlReaderState& st, std::string_view name, const Node* el, ast::Blocks& out);

}  // namespace

bool html_block_element(HtmlReaderState& st, std::string_view name, const Node* el, ast::Blocks& out) {
    // Most elements carry no identifier, and their names are not looked at
    // again for one.
    const auto id = element_identifier(el);
    if (name == "p") {
        ast::Inlines inl;
        if (!html_trimmed_inlines(st, dom::dom_children(el), inl)) return false;
        if (id) identify_paragraph(*id, inl);
        if (!inl.empty()) out.push_back(ast::Para{std::move(inl)});
        return true;
    }
    const size_t from = out.size();
    if (!html_block_reading(st, name, el, out)) return false;
    if (id &&
        (name == "ul" || name == "ol" || name == "dl" || name == "blockquote" ||
         one_of(name, {"s", "u", "del", "ins", "strike", "nav", "aside", "footer", "article"})) &&
        !is_endnotes(el))
        keep_identifier(*id, out, from);
    return true;
}

namespace {

// Every block element but a paragraph.
bool html_block_reading(HtmlReaderState& st, std::string_view name, const Node* el, ast::Blocks& out) {
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        ast::Attr attr = html_attr(el);
        ast::Inlines inl;
        if (!html_trimmed_inlines(st, dom::dom_children(el), inl)) return false;
        attr.identifier = heading_identifier(st, attr.identifier, inl);
        out.push_back(ast::Header{name[1] - '0', std::move(attr), std::move(inl)});
        return true;
    }
    if (name == "hr") {
        out.push_back(ast::HorizontalRule{});
        return true;
    }
    if (name == "ul" || name == "ol") return html_list(st, name, el, out);
    if (name == "dl") return html_definition_list(st, dom::dom_children(el), out);
    if (name == "table") return html_table(st, el, out);
    if (name == "pre") return html_pre(el, out);
    if (name == "blockquote") {
        ast::Blocks content;
        if (!html_blocks(st, dom::dom_children(el), PlainPromotion::AnyBlock, content)) return false;
        out.push_back(ast::BlockQuote{std::move(content)});
        return true;
    }
    if (name == "main") {
        if (!enter(st)) return false;
        bool ok = html_blocks(st, dom::dom_children(el), PlainPromotion::Never, out);
        leave(st);
        return ok;
    }
    if (name == "figure") return html_figure(st, el, out);
    if (is_endnotes(el)) return true;
    // s, u, del, ins, strike, nav, aside, footer, article: only unwrapped.
    if (one_of(name, {"s", "u", "del", "ins", "strike", "nav", "aside", "footer", "article"}))
        return html_blocks(st, dom::dom_children(el), PlainPromotion::AnyBlock, out);
    return html_division(st, name, el, out);
}

}  // namespace

}  // namespace quillery::html::detail
