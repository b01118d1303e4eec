// Run combining. Everything is moved, never copied, so folding the runs of
// one paragraph costs time linear in its content (a paragraph of 10^5 runs
// included); the recursion of combine_two follows the wrapper depth, which
// the element tree's nesting limit bounds.
#include "docx/combine.hpp"

#include <utility>

namespace quillery::docx {

using namespace ast;

namespace {

bool is_space(const Inline& i) { return i.is<Space>() || i.is<SoftBreak>(); }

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

struct EdgeSplit {
    Inlines leading;
    WrapperStack stack;
    Inlines content;
    Inlines trailing;
};

EdgeSplit split_edge_spaces(Inlines list) {
    EdgeSplit r;
    Unstacked u = unstack_wrappers(std::move(list));
    r.stack = std::move(u.stack);
    Inlines& c = u.content;
    size_t lead = 0;
    while (lead < c.size() && is_space(c[lead])) ++lead;
    r.leading.assign(std::make_move_iterator(c.begin()), std::make_move_iterator(c.begin() + lead));
    if (lead == c.size()) return r;
    size_t end = c.size();
    while (end > lead && is_space(c[end - 1])) --end;
    r.trailing.assign(std::make_move_iterator(c.begin() + end), std::make_move_iterator(c.end()));
    c.erase(c.begin() + end, c.end());
    c.erase(c.begin(), c.begin() + lead);
    r.content = std::move(c);
    return r;
}

// Leading spaces, and the rest rewrapped.
std::pair<Inlines, Inlines> space_out_left(Inlines list) {
    EdgeSplit s = split_edge_spaces(std::move(list));
    append_inlines(s.content, std::move(s.trailing));
    return {std::move(s.leading), stack_wrappers(s.stack, std::move(s.content))};
}

// The list rewrapped, and its trailing spaces.
std::pair<Inlines, Inlines> space_out_right(Inlines list) {
    EdgeSplit s = split_edge_spaces(std::move(list));
    append_inlines(s.leading, std::move(s.content));
    return {stack_wrappers(s.stack, std::move(s.leading)), std::move(s.trailing)};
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
Inlines span_wrappers_over_nothing(const WrapperStack& stack) {
    WrapperStack spans;
    for (const auto& w : stack)
        if (w.kind == FormattingWrapper::Span) spans.push_back(w);
    return stack_wrappers(spans, {});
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

Inlines combine_two(Inlines x, Inlines y) {
    Inlines xl, yf;
    if (!x.empty()) {
        xl.push_back(std::move(x.back()));
        x.pop_back();
    }
    if (!y.empty()) {
        yf.push_back(std::move(y.front()));
        y.erase(y.begin());
    }
    Unstacked xu = unstack_wrappers(std::move(xl));
    Unstacked yu = unstack_wrappers(std::move(yf));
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

    Inlines m;
    bool xc_empty = xu.content.empty();
    bool yc_empty = yu.content.empty();
    if (!shared.empty()) {
        m = stack_wrappers(shared, combine_two(stack_wrappers(xr, std::move(xu.content)),
                                               stack_wrappers(yr, std::move(yu.content))));
    } else if (!xc_empty && !yc_empty) {
        auto [x1, t] = space_out_right(stack_wrappers(xw, std::move(xu.content)));
        auto [l, y1] = space_out_left(stack_wrappers(yw, std::move(yu.content)));
        m = std::move(x1);
        append_inlines(m, std::move(t));
        append_inlines(m, std::move(l));
        append_inlines(m, std::move(y1));
    } else if (xc_empty && !yc_empty) {
        auto [l, y1] = space_out_left(stack_wrappers(yw, std::move(yu.content)));
        m = span_wrappers_over_nothing(xr);
        append_inlines(m, std::move(l));
        append_inlines(m, std::move(y1));
    } else if (!xc_empty && yc_empty) {
        auto [x1, t] = space_out_right(stack_wrappers(xw, std::move(xu.content)));
        m = std::move(x1);
        append_inlines(m, std::move(t));
        append_inlines(m, span_wrappers_over_nothing(yr));
    } else {
        m = span_wrappers_over_nothing(xr);
        append_inlines(m, span_wrappers_over_nothing(yr));
    }
    append_inlines(x, std::move(m));
    append_inlines(x, std::move(y));
    return x;
}

Inlines combine_runs(std::vector<Inlines> items) {
    Inlines acc;
    for (auto& item : items) acc = combine_two(std::move(acc), std::move(item));
    return combine_two(std::move(acc), {});
}

void combine_two_blocks(Blocks& acc, Blocks next) {
    size_t from = 0;
    if (!acc.empty() && !next.empty()) {
        Block& last = acc.back();
        Block& first = next.front();
        auto* lc = last.get_if<CodeBlock>();
        auto* fc = first.get_if<CodeBlock>();
        if (lc && fc && lc->attr == fc->attr) {
            lc->text += '\n';
            lc->text += fc->text;
            from = 1;
        } else if (last.is<BlockQuote>() && first.is<BlockQuote>()) {
            auto& into = last.as<BlockQuote>().content;
            for (auto& b : first.as<BlockQuote>().content) into.push_back(std::move(b));
            from = 1;
        }
    }
    for (size_t i = from; i < next.size(); ++i) acc.push_back(std::move(next[i]));
}

Blocks combine_blocks(std::vector<Blocks> lists) {
    Blocks acc;
    for (auto& l : lists) combine_two_blocks(acc, std::move(l));
    return acc;
}

}  // namespace quillery::docx
