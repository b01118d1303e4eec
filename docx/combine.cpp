// Run combining. Everything is moved, never copied, and a list the fold has
// joined already is not joined again, so folding the runs of one paragraph
// costs time linear in its content; the recursion of combine_two follows
// the wrapper depth, which the element tree's nesting limit bounds.
#include "docx/combine.hpp"

#include <memory>
#include <utility>

namespace quillery::docx {

using namespace ast;

namespace {

Inline wrap(const FormattingWrapper& w, Inlines content) {
    switch (w.kind) {
        case FormattingWrapper::Emph: return Emph{std::move(content)};
        case FormattingWrapper::Strong: return Strong{std::move(content)};
        case FormattingWrapper::SmallCaps: return SmallCaps{std::move(content)};
        case FormattingWrapper::Strikeout: return Strikeout{std::move(content)};
        case FormattingWrapper::Underline: return Underline{std::move(content)};
        case FormattingWrapper::Superscript: return Superscript{std::move(content)};
        case FormattingWrapper::Subscript: return Subscript{std::move(content)};
        case FormattingWrapper::Link: return ast::Link{w.attr, std::move(content), w.target};
        case FormattingWrapper::Span: return ast::Span{w.attr, std::move(content)};
    }
    return Str{};
}

// The wrapper an inline stands for and its children, or null.
Inlines* peel(Inline& i, WrapperStack& stack) {
    FormattingWrapper w;
    Inlines* children = nullptr;
    switch (i.kind()) {
        case InlineKind::Emph: w.kind = FormattingWrapper::Emph; children = &i.as<Emph>().content; break;
        case InlineKind::Underline: w.kind = FormattingWrapper::Underline; children = &i.as<Underline>().content; break;
        case InlineKind::Strong: w.kind = FormattingWrapper::Strong; children = &i.as<Strong>().content; break;
        case InlineKind::Strikeout: w.kind = FormattingWrapper::Strikeout; children = &i.as<Strikeout>().content; break;
        case InlineKind::Superscript: w.kind = FormattingWrapper::Superscript; children = &i.as<Superscript>().content; break;
        case InlineKind::Subscript: w.kind = FormattingWrapper::Subscript; children = &i.as<Subscript>().content; break;
        case InlineKind::SmallCaps: w.kind = FormattingWrapper::SmallCaps; children = &i.as<SmallCaps>().content; break;
        case InlineKind::Link: {
            auto& l = i.as<ast::Link>();
            w.kind = FormattingWrapper::Link;
            w.attr = std::move(l.attr);
            w.target = std::move(l.target);
            children = &l.content;
            break;
        }
        case InlineKind::Span: {
            auto& s = i.as<ast::Span>();
            w.kind = FormattingWrapper::Span;
            w.attr = std::move(s.attr);
            children = &s.content;
            break;
        }
        default: return nullptr;
    }
    stack.push_back(std::move(w));
    return children;
}

// ---- the fold's own form of inline lists ----
//
// The fold moves the trailing spaces of the last formatted stretch out of
// it at every seam, and doing so joins the stretch's content anew (texts,
// spaces, breaks). A stretch the seams do not change would be joined again
// at each of them: many empty hyperlinks after a long bold run. So while a
// paragraph is folded, each list carries what is known of it, and a list
// known to be joined already only loses its trailing spaces.
//
// `settled`: no two neighbours from the list's first element that is no
// space onwards are ones append_inlines would join (its leading spaces may
// be anything). `words`: how many of its elements are no space. A wrapper
// is opened (its children made such a list) only when the fold reaches
// into it, so the subtrees it passes by are moved, never walked.

struct Opened;

struct Node {
    Inline inl;                    // a node not opened: any inline
    std::unique_ptr<Opened> open;  // an opened wrapper
};

struct List {
    std::vector<Node> items;
    bool settled = true;
    size_t words = 0;
};

struct Opened {
    FormattingWrapper wrapper;
    List children;
};

InlineKind wrapper_inline_kind(FormattingWrapper::Kind k) {
    switch (k) {
        case FormattingWrapper::Emph: return InlineKind::Emph;
        case FormattingWrapper::Strong: return InlineKind::Strong;
        case FormattingWrapper::SmallCaps: return InlineKind::SmallCaps;
        case FormattingWrapper::Strikeout: return InlineKind::Strikeout;
        case FormattingWrapper::Underline: return InlineKind::Underline;
        case FormattingWrapper::Superscript: return InlineKind::Superscript;
        case FormattingWrapper::Subscript: return InlineKind::Subscript;
        case FormattingWrapper::Link: return InlineKind::Link;
        case FormattingWrapper::Span: return InlineKind::Span;
    }
    return InlineKind::Str;
}

InlineKind kind_of(const Node& n) { return n.open ? wrapper_inline_kind(n.open->wrapper.kind) : n.inl.kind(); }

bool is_space_kind(InlineKind k) { return k == InlineKind::Space || k == InlineKind::SoftBreak; }
bool is_space(const Node& n) { return is_space_kind(kind_of(n)); }

// Whether append_inlines does anything but append `next` after `last`.
bool joins(InlineKind last, InlineKind next) {
    if (last == next && (last == InlineKind::Str || last == InlineKind::Emph || last == InlineKind::Strong ||
                         last == InlineKind::Strikeout || last == InlineKind::Superscript ||
                         last == InlineKind::Subscript))
        return true;
    bool last_break = last == InlineKind::SoftBreak || last == InlineKind::LineBreak;
    if (next == InlineKind::Space) return last == InlineKind::Space || last_break;
    if (next == InlineKind::SoftBreak) return last == InlineKind::Space || last_break;
    if (next == InlineKind::LineBreak) return last == InlineKind::Space || last == InlineKind::SoftBreak;
    return false;
}

// Settled and words of a list, counted.
void measure(List& l) {
    const auto& xs = l.items;
    size_t lead = 0;
    while (lead < xs.size() && is_space(xs[lead])) ++lead;
    l.settled = true;
    for (size_t i = lead == 0 ? 1 : lead; i < xs.size() && l.settled; ++i)
        l.settled = !joins(kind_of(xs[i - 1]), kind_of(xs[i]));
    l.words = 0;
    for (const Node& n : xs) l.words += !is_space(n);
}

List from_inlines(Inlines xs) {
    List l;
    l.items.reserve(xs.size());
    for (Inline& i : xs) l.items.push_back(Node{std::move(i), nullptr});
    measure(l);
    return l;
}

List single(Node n) {
    List l;
    l.words = !is_space(n);
    l.items.push_back(std::move(n));
    return l;
}

// The wrapper a node stands for, with its children as a list; null for an
// inline that is no wrapper.
Opened* open_node(Node& n) {
    if (n.open) return n.open.get();
    WrapperStack stack;
    Inlines* children = peel(n.inl, stack);
    if (!children) return nullptr;
    n.open = std::make_unique<Opened>(Opened{std::move(stack.back()), from_inlines(std::move(*children))});
    n.inl = Space{};
    return n.open.get();
}

// Recursion follows the opened wrappers' nesting, which the element tree's
// nesting limit bounds.
Inlines to_inlines(List l) {
    Inlines out;
    out.reserve(l.items.size());
    for (Node& n : l.items) {
        if (!n.open) {
            out.push_back(std::move(n.inl));
            continue;
        }
        Opened& o = *n.open;
        Inlines children = to_inlines(std::move(o.children));
        out.push_back(wrap(o.wrapper, std::move(children)));
    }
    return out;
}

// append_inlines on the fold's lists.
void append(List& acc, List more) {
    if (acc.items.empty()) {
        // Every neighbour of the result is made here.
        acc.settled = true;
        acc.words = 0;
        acc.items.reserve(more.items.size());
    }
    // Spaces before the first word may be anything in a settled list; a
    // line break taking the place of the last of several of them makes a
    // pair that would join.
    const bool spaces_only = !acc.items.empty() && acc.words == 0;
    for (Node& next : more.items) {
        if (acc.items.empty()) {
            acc.words += !is_space(next);
            acc.items.push_back(std::move(next));
            continue;
        }
        Node& last = acc.items.back();
        InlineKind lk = kind_of(last), nk = kind_of(next);
        if (lk == InlineKind::Str && nk == InlineKind::Str) {
            last.inl.as<Str>().text += next.inl.as<Str>().text;
            continue;
        }
        if (lk == nk && (lk == InlineKind::Emph || lk == InlineKind::Strong || lk == InlineKind::Strikeout ||
                         lk == InlineKind::Superscript || lk == InlineKind::Subscript)) {
            Opened* a = open_node(last);
            Opened* b = open_node(next);
            append(a->children, std::move(b->children));
            continue;
        }
        bool last_break = lk == InlineKind::SoftBreak || lk == InlineKind::LineBreak;
        if (nk == InlineKind::Space && (lk == InlineKind::Space || last_break)) continue;
        if (nk == InlineKind::SoftBreak && last_break) continue;
        if ((nk == InlineKind::SoftBreak || nk == InlineKind::LineBreak) && lk == InlineKind::Space) {
            if (nk == InlineKind::LineBreak) {
                if (acc.words == 0 && spaces_only && acc.items.size() >= 2) acc.settled = false;
                ++acc.words;
            }
            last = std::move(next);
            continue;
        }
        if (nk == InlineKind::LineBreak && lk == InlineKind::SoftBreak) {
            if (acc.words == 0 && spaces_only && acc.items.size() >= 2) acc.settled = false;
            ++acc.words;
            last = std::move(next);
            continue;
        }
        acc.words += !is_space(next);
        acc.items.push_back(std::move(next));
    }
}

// The list under the wrappers of a single wrapper inline, and those
// wrappers, outermost first.
struct Unstack {
    WrapperStack stack;
    List content;
};

Unstack unstack(List l) {
    Unstack r;
    while (l.items.size() == 1) {
        Opened* o = open_node(l.items[0]);
        if (!o) break;
        r.stack.push_back(std::move(o->wrapper));
        List inner = std::move(o->children);
        l = std::move(inner);
    }
    r.content = std::move(l);
    return r;
}

List stack(const WrapperStack& stack, List content) {
    for (size_t i = stack.size(); i-- > 0;) {
        if (content.items.empty() && stack[i].kind != FormattingWrapper::Span) continue;
        Node n{Space{}, std::make_unique<Opened>(Opened{stack[i], std::move(content)})};
        content = single(std::move(n));
    }
    return content;
}

struct EdgeSplit {
    List leading;
    WrapperStack stack;
    List content;
    List trailing;
};

EdgeSplit split_edge_spaces(List list) {
    EdgeSplit r;
    Unstack u = unstack(std::move(list));
    r.stack = std::move(u.stack);
    List& c = u.content;
    auto& xs = c.items;
    size_t lead = 0;
    while (lead < xs.size() && is_space(xs[lead])) ++lead;
    r.leading.items.assign(std::make_move_iterator(xs.begin()), std::make_move_iterator(xs.begin() + lead));
    if (lead == xs.size()) return r;
    size_t end = xs.size();
    while (end > lead && is_space(xs[end - 1])) --end;
    r.trailing.items.assign(std::make_move_iterator(xs.begin() + end), std::make_move_iterator(xs.end()));
    r.trailing.settled = c.settled;
    xs.erase(xs.begin() + end, xs.end());
    xs.erase(xs.begin(), xs.begin() + lead);
    // The words all stay; from its first element on the content is what
    // the list was from its first word on.
    r.content = std::move(c);
    return r;
}

// Leading spaces, and the rest rewrapped.
std::pair<List, List> space_out_left(List list) {
    EdgeSplit s = split_edge_spaces(std::move(list));
    append(s.content, std::move(s.trailing));
    return {std::move(s.leading), stack(s.stack, std::move(s.content))};
}

// The list rewrapped, and its trailing spaces.
std::pair<List, List> space_out_right(List list) {
    Unstack u = unstack(std::move(list));
    List& c = u.content;
    if (c.settled) {
        // Joined already from its first word on: only the trailing spaces
        // leave (a list of spaces alone keeps them).
        size_t end = c.items.size();
        while (end > 0 && is_space(c.items[end - 1])) --end;
        List trailing;
        if (end > 0) {
            trailing.items.assign(std::make_move_iterator(c.items.begin() + end), std::make_move_iterator(c.items.end()));
            c.items.erase(c.items.begin() + end, c.items.end());
        }
        return {stack(u.stack, std::move(c)), std::move(trailing)};
    }
    EdgeSplit s = split_edge_spaces(stack(u.stack, std::move(c)));
    append(s.leading, std::move(s.content));
    measure(s.leading);
    return {stack(s.stack, std::move(s.leading)), std::move(s.trailing)};
}

WrapperStack wrapper_difference(const WrapperStack& a, const WrapperStack& b) {
    std::vector<bool> matched(b.size(), false);
    WrapperStack out;
    for (const auto& w : a) {
        bool dropped = false;
        for (size_t j = 0; j < b.size(); ++j) {
            if (!matched[j] && formatting_wrapper_equal(w, b[j])) {
                matched[j] = true;
                dropped = true;
                break;
            }
        }
        if (!dropped) out.push_back(w);
    }
    return out;
}

// Each span wrapper of the stack over nothing, outermost first: the
// anchors of the stack without the formatting.
List span_wrappers_over_nothing(const WrapperStack& stack_) {
    WrapperStack spans;
    for (const auto& w : stack_)
        if (w.kind == FormattingWrapper::Span) spans.push_back(w);
    return stack(spans, {});
}

// combine_two on the fold's lists.
List combine(List x, List y) {
    List xl, yf;
    if (!x.items.empty()) {
        Node last = std::move(x.items.back());
        x.items.pop_back();
        x.words -= !is_space(last);
        xl = single(std::move(last));
    }
    if (!y.items.empty()) {
        yf = single(std::move(y.items.front()));
        y.items.erase(y.items.begin());
    }
    Unstack xu = unstack(std::move(xl));
    Unstack yu = unstack(std::move(yf));
    const WrapperStack& xw = xu.stack;
    const WrapperStack& yw = yu.stack;

    WrapperStack shared;
    {
        std::vector<bool> matched(yw.size(), false);
        for (const auto& w : xw) {
            for (size_t j = 0; j < yw.size(); ++j) {
                if (!matched[j] && formatting_wrapper_equal(w, yw[j])) {
                    matched[j] = true;
                    shared.push_back(w);
                    break;
                }
            }
        }
    }
    WrapperStack xr = wrapper_difference(xw, shared);
    WrapperStack yr = wrapper_difference(yw, shared);

    List m;
    bool xc_empty = xu.content.items.empty();
    bool yc_empty = yu.content.items.empty();
    if (!shared.empty()) {
        m = stack(shared, combine(stack(xr, std::move(xu.content)), stack(yr, std::move(yu.content))));
    } else if (!xc_empty && !yc_empty) {
        auto [x1, t] = space_out_right(stack(xw, std::move(xu.content)));
        auto [l, y1] = space_out_left(stack(yw, std::move(yu.content)));
        m = std::move(x1);
        append(m, std::move(t));
        append(m, std::move(l));
        append(m, std::move(y1));
    } else if (xc_empty && !yc_empty) {
        auto [l, y1] = space_out_left(stack(yw, std::move(yu.content)));
        m = span_wrappers_over_nothing(xr);
        append(m, std::move(l));
        append(m, std::move(y1));
    } else if (!xc_empty && yc_empty) {
        auto [x1, t] = space_out_right(stack(xw, std::move(xu.content)));
        m = std::move(x1);
        append(m, std::move(t));
        append(m, span_wrappers_over_nothing(yr));
    } else {
        m = span_wrappers_over_nothing(xr);
        append(m, span_wrappers_over_nothing(yr));
    }
    append(x, std::move(m));
    append(x, std::move(y));
    return x;
}

template <class T>
bool merge_children(Inline& last, Inline& next) {
    if (!last.is<T>() || !next.is<T>()) return false;
    append_inlines(last.as<T>().content, std::move(next.as<T>().content));
    return true;
}

}  // namespace

bool formatting_wrapper_equal(const FormattingWrapper& a, const FormattingWrapper& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == FormattingWrapper::Link) return a.attr == b.attr && a.target == b.target;
    if (a.kind == FormattingWrapper::Span) return a.attr == b.attr;
    return true;
}

Inlines stack_wrappers(const WrapperStack& stack, Inlines content) {
    for (size_t i = stack.size(); i-- > 0;) {
        if (content.empty() && stack[i].kind != FormattingWrapper::Span) continue;
        Inline wrapped = wrap(stack[i], std::move(content));
        content = Inlines{};
        content.push_back(std::move(wrapped));
    }
    return content;
}

Unstacked unstack_wrappers(Inlines inlines) {
    Unstacked r;
    while (inlines.size() == 1) {
        Inlines* children = peel(inlines[0], r.stack);
        if (!children) break;
        Inlines inner = std::move(*children);
        inlines = std::move(inner);
    }
    r.content = std::move(inlines);
    return r;
}

void append_inlines(Inlines& acc, Inlines more) {
    if (acc.empty()) {
        // Nothing to compare with but each other.
        acc.reserve(more.size());
    }
    for (Inline& next : more) {
        if (acc.empty()) {
            acc.push_back(std::move(next));
            continue;
        }
        Inline& last = acc.back();
        InlineKind lk = last.kind();
        InlineKind nk = next.kind();
        if (lk == InlineKind::Str && nk == InlineKind::Str) {
            last.as<Str>().text += next.as<Str>().text;
            continue;
        }
        if (merge_children<Emph>(last, next) || merge_children<Strong>(last, next) ||
            merge_children<Strikeout>(last, next) || merge_children<Superscript>(last, next) ||
            merge_children<Subscript>(last, next))
            continue;
        bool last_break = lk == InlineKind::SoftBreak || lk == InlineKind::LineBreak;
        if (nk == InlineKind::Space && (lk == InlineKind::Space || last_break)) continue;
        if (nk == InlineKind::SoftBreak && last_break) continue;
        if ((nk == InlineKind::SoftBreak || nk == InlineKind::LineBreak) && lk == InlineKind::Space) {
            last = std::move(next);
            continue;
        }
        if (nk == InlineKind::LineBreak && lk == InlineKind::SoftBreak) {
            last = std::move(next);
            continue;
        }
        acc.push_back(std::move(next));
    }
}

Inlines combine_two(Inlines x, Inlines y) { return to_inlines(combine(from_inlines(std::move(x)), from_inlines(std::move(y)))); }

Inlines combine_runs(std::vector<Inlines> items) {
    List acc;
    for (auto& item : items) acc = combine(std::move(acc), from_inlines(std::move(item)));
    return to_inlines(combine(std::move(acc), {}));
}

void combine_two_blocks(Blocks& acc, Blocks next, std::unordered_map<std::string, std::string>* joined_ids) {
    size_t from = 0;
    if (!acc.empty() && !next.empty()) {
        Block& last = acc.back();
        Block& first = next.front();
        auto* lc = last.get_if<CodeBlock>();
        auto* fc = first.get_if<CodeBlock>();
        // Code paragraphs in a row are one code block, whatever bookmarks
        // name them: the block takes the first identifier, and the later
        // one is joined to it.
        if (lc && fc && lc->attr.classes == fc->attr.classes && lc->attr.attributes == fc->attr.attributes) {
            lc->text += '\n';
            lc->text += fc->text;
            if (lc->attr.identifier.empty()) lc->attr.identifier = std::move(fc->attr.identifier);
            else if (joined_ids && !fc->attr.identifier.empty())
                joined_ids->insert_or_assign(std::move(fc->attr.identifier), lc->attr.identifier);
            from = 1;
        } else if (last.is<BlockQuote>() && first.is<BlockQuote>()) {
            auto& into = last.as<BlockQuote>().content;
            for (auto& b : first.as<BlockQuote>().content) into.push_back(std::move(b));
            from = 1;
        }
    }
    for (size_t i = from; i < next.size(); ++i) acc.push_back(std::move(next[i]));
}

Blocks combine_blocks(std::vector<Blocks> lists, std::unordered_map<std::string, std::string>* joined_ids) {
    Blocks acc;
    for (auto& l : lists) combine_two_blocks(acc, std::move(l), joined_ids);
    return acc;
}

}  // namespace quillery::docx
