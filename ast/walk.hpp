// One walk over the document tree for every pass that visits the blocks and
// inlines at any depth (estimates, media and link rewrites, anchor clean-up):
// the passes say which containers they enter, and the walk alone knows where
// each container keeps its children, so a pass leaves a container out only
// by saying so.
//
// The walk keeps its own stack (hostile nesting never reaches the call
// stack) and holds each list being walked as one entry: a paragraph of a
// million inlines or a table of a million cells costs one entry, not a
// million.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <vector>

#include "ast/tree.hpp"

namespace quillery::ast {

// The child lists a walk can enter, one for each place the tree keeps
// children, named for the node that holds them.
enum class Container : uint8_t {
    // Blocks.
    Plain,               // inlines
    Para,                // inlines
    LineBlock,           // each line's inlines
    BlockQuote,          // blocks
    OrderedList,         // each item's blocks
    BulletList,          // each item's blocks
    DefinitionTerm,      // each item's term (inlines)
    Definition,          // each item's definitions (blocks each)
    Header,              // inlines
    TableShortCaption,   // inlines, where the caption has a short form
    TableCaption,        // blocks
    TableCell,           // each cell's blocks: head rows, then each body's
                         // head and body rows, then foot rows
    FigureShortCaption,  // inlines, where the caption has a short form
    FigureCaption,       // blocks
    FigureContent,       // blocks
    Div,                 // blocks
    // Inlines.
    Emph,
    Underline,
    Strong,
    Strikeout,
    Superscript,
    Subscript,
    SmallCaps,
    Quoted,
    CitationAffixes,  // each citation's prefix, then its suffix (inlines)
    Cite,             // the cite's own inlines, after its citations
    Link,
    Image,
    Note,  // blocks
    Span,
};
inline constexpr unsigned kContainerCount = static_cast<unsigned>(Container::Span) + 1;

// A set of containers.
class Containers {
public:
    constexpr Containers() = default;
    constexpr Containers(std::initializer_list<Container> list) {
        for (Container c : list) bits_ |= bit(c);
    }
    static constexpr Containers all() {
        Containers s;
        s.bits_ = (uint64_t{1} << kContainerCount) - 1;
        return s;
    }
    constexpr bool has(Container c) const { return bits_ & bit(c); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr Containers operator|(Containers o) const { return from_bits(bits_ | o.bits_); }
    constexpr Containers operator&(Containers o) const { return from_bits(bits_ & o.bits_); }
    // The set without the containers of `o`.
    constexpr Containers operator-(Containers o) const { return from_bits(bits_ & ~o.bits_); }
    constexpr bool operator==(const Containers&) const = default;

private:
    static constexpr uint64_t bit(Container c) { return uint64_t{1} << static_cast<unsigned>(c); }
    static constexpr Containers from_bits(uint64_t b) {
        Containers s;
        s.bits_ = b;
        return s;
    }
    uint64_t bits_ = 0;
};

inline constexpr Containers kEveryContainer = Containers::all();
// The inline lists that blocks hold.
inline constexpr Containers kBlockInlines = {Container::Plain,          Container::Para,   Container::LineBlock,
                                             Container::DefinitionTerm, Container::Header, Container::TableShortCaption,
                                             Container::FigureShortCaption};
// The block lists that blocks hold: what a walk over blocks alone enters.
inline constexpr Containers kBlockBlocks = {Container::BlockQuote,   Container::OrderedList,   Container::BulletList,
                                            Container::Definition,   Container::TableCaption,  Container::TableCell,
                                            Container::FigureCaption, Container::FigureContent, Container::Div};

// Walks `roots` (a list of blocks or of inlines, const or not) in document
// order, entering the containers of `enters`, and calls on `visitor`
// whichever of these it has (the node types const when the tree is):
//   enter_block(Block&), enter_inline(Inline&)
//       before a node's children; returning false (where it returns bool)
//       skips the node's children
//   leave_block(Block&), leave_inline(Inline&)
//       after a node's children (right after enter when none are walked)
//   enter_cell(Cell&)
//       before a table cell's blocks, where the walk enters table cells
//   block_list(Blocks&, Container), inline_list(Inlines&, Container)
//       before the elements of a child list the walk enters (not for the
//       roots); returning false skips its elements
//   done() const
//       before each step; returning true ends the walk there (a search
//       that has found what it looks for)
// (Each hook has a name of its own: a Block converts from anything, so an
// overload taking a Block would take inlines too.) A node's children are
// its child lists in the tree's order (a figure's short caption, caption,
// then content; a cite's citations, then its own inlines). Only what a
// node holds outside its child lists (texts, attributes, targets) may
// change under the walk, with two exceptions: an enter hook may replace
// its node or change the node's lists, and a list hook its list, since the
// walk takes a node's children, and a list's elements, only after the hook
// returns (a link replaced by a span is walked as the span). A list may
// change once the walk is done with it (collect it, change it after the
// walk or when the walk leaves the node holding it).
template <class Roots, class Visitor>
void walk_tree(Roots&& roots, Containers enters, Visitor&& visitor);

// A visitor of two callables, for the passes that need only enter_block and
// enter_inline (a lambda each).
template <class OnBlock, class OnInline>
struct EnterHooks {
    OnBlock enter_block;
    OnInline enter_inline;
};
template <class OnBlock, class OnInline>
EnterHooks(OnBlock, OnInline) -> EnterHooks<OnBlock, OnInline>;

namespace walk_detail {

// The containers each node kind has, to spare a frame for nodes the walk
// will not enter.
constexpr Containers block_containers(BlockKind k) {
    using C = Container;
    switch (k) {
        case BlockKind::Plain: return {C::Plain};
        case BlockKind::Para: return {C::Para};
        case BlockKind::LineBlock: return {C::LineBlock};
        case BlockKind::BlockQuote: return {C::BlockQuote};
        case BlockKind::OrderedList: return {C::OrderedList};
        case BlockKind::BulletList: return {C::BulletList};
        case BlockKind::DefinitionList: return {C::DefinitionTerm, C::Definition};
        case BlockKind::Header: return {C::Header};
        case BlockKind::Table: return {C::TableShortCaption, C::TableCaption, C::TableCell};
        case BlockKind::Figure: return {C::FigureShortCaption, C::FigureCaption, C::FigureContent};
        case BlockKind::Div: return {C::Div};
        case BlockKind::CodeBlock:
        case BlockKind::RawBlock:
        case BlockKind::HorizontalRule: break;
    }
    return {};
}
constexpr Containers inline_containers(InlineKind k) {
    using C = Container;
    switch (k) {
        case InlineKind::Emph: return {C::Emph};
        case InlineKind::Underline: return {C::Underline};
        case InlineKind::Strong: return {C::Strong};
        case InlineKind::Strikeout: return {C::Strikeout};
        case InlineKind::Superscript: return {C::Superscript};
        case InlineKind::Subscript: return {C::Subscript};
        case InlineKind::SmallCaps: return {C::SmallCaps};
        case InlineKind::Quoted: return {C::Quoted};
        case InlineKind::Cite: return {C::CitationAffixes, C::Cite};
        case InlineKind::Link: return {C::Link};
        case InlineKind::Image: return {C::Image};
        case InlineKind::Note: return {C::Note};
        case InlineKind::Span: return {C::Span};
        default: break;
    }
    return {};
}

// The visitor's hooks, where it has them.
template <class V, class N>
bool call_enter(V& v, N& n) {
    constexpr bool block = std::is_same_v<std::remove_const_t<N>, Block>;
    if constexpr (block && requires { { v.enter_block(n) } -> std::convertible_to<bool>; }) return v.enter_block(n);
    else if constexpr (block && requires { v.enter_block(n); }) v.enter_block(n);
    else if constexpr (!block && requires { { v.enter_inline(n) } -> std::convertible_to<bool>; }) return v.enter_inline(n);
    else if constexpr (!block && requires { v.enter_inline(n); }) v.enter_inline(n);
    return true;
}
template <class V, class N>
void call_leave(V& v, N& n) {
    if constexpr (std::is_same_v<std::remove_const_t<N>, Block>) {
        if constexpr (requires { v.leave_block(n); }) v.leave_block(n);
    } else if constexpr (requires { v.leave_inline(n); }) {
        v.leave_inline(n);
    }
}
template <class V, class C>
void call_cell(V& v, C& cell) {
    if constexpr (requires { v.enter_cell(cell); }) v.enter_cell(cell);
}
template <class V>
bool call_done(const V& v) {
    if constexpr (requires { { v.done() } -> std::convertible_to<bool>; }) return v.done();
    else return false;
}
template <class V, class L>
bool call_list(V& v, L& l, Container where) {
    constexpr bool blocks = std::is_same_v<std::remove_const_t<L>, Blocks>;
    if constexpr (blocks && requires { { v.block_list(l, where) } -> std::convertible_to<bool>; }) return v.block_list(l, where);
    else if constexpr (blocks && requires { v.block_list(l, where); }) v.block_list(l, where);
    else if constexpr (!blocks && requires { { v.inline_list(l, where) } -> std::convertible_to<bool>; }) return v.inline_list(l, where);
    else if constexpr (!blocks && requires { v.inline_list(l, where); }) v.inline_list(l, where);
    return true;
}

template <bool Const, class Visitor>
class Walk {
    template <class T>
    using Q = std::conditional_t<Const, const T, T>;

public:
    Walk(Containers enters, Visitor& v) : enters_(enters), v_(v) {}

    void run(Q<Block>* first, size_t n) { run(Frame::blocks(first, n)); }
    void run(Q<Inline>* first, size_t n) { run(Frame::inlines(first, n)); }

private:
    // A list being walked (its elements from `i` on are still to visit), or
    // a node whose child lists are being entered (the cursor `phase`, `i`,
    // `j`, `k` says which comes next).
    struct Frame {
        enum class Kind : uint8_t { BlockList, InlineList, BlockNode, InlineNode };
        Kind kind;
        uint8_t phase = 0;
        void* p;
        size_t n;
        size_t i = 0, j = 0, k = 0;

        Frame(Kind kind_, void* p_, size_t n_) : kind(kind_), p(p_), n(n_) {}
        static Frame blocks(Q<Block>* first, size_t n) { return Frame(Kind::BlockList, unq(first), n); }
        static Frame inlines(Q<Inline>* first, size_t n) { return Frame(Kind::InlineList, unq(first), n); }
        static Frame node(Q<Block>& b) { return Frame(Kind::BlockNode, unq(&b), 0); }
        static Frame node(Q<Inline>& i) { return Frame(Kind::InlineNode, unq(&i), 0); }
        template <class T>
        static void* unq(T* x) { return const_cast<void*>(static_cast<const void*>(x)); }
    };

    // The next child list of a node; none when the node is done.
    struct Child {
        Q<Blocks>* blocks = nullptr;
        Q<Inlines>* inlines = nullptr;
        Container where{};
    };

    void run(Frame root) {
        std::vector<Frame> stack;
        stack.push_back(root);
        while (!stack.empty() && !call_done(v_)) {
            Frame& f = stack.back();
            switch (f.kind) {
                case Frame::Kind::BlockList: {
                    if (f.i == f.n) {
                        stack.pop_back();
                        break;
                    }
                    Q<Block>& b = static_cast<Q<Block>*>(f.p)[f.i++];
                    if (call_enter(v_, b) && !(enters_ & block_containers(b.kind())).empty()) {
                        stack.push_back(Frame::node(b));
                    } else {
                        call_leave(v_, b);
                    }
                    break;
                }
                case Frame::Kind::InlineList: {
                    if (f.i == f.n) {
                        stack.pop_back();
                        break;
                    }
                    Q<Inline>& in = static_cast<Q<Inline>*>(f.p)[f.i++];
                    if (call_enter(v_, in) && !(enters_ & inline_containers(in.kind())).empty()) {
                        stack.push_back(Frame::node(in));
                    } else {
                        call_leave(v_, in);
                    }
                    break;
                }
                case Frame::Kind::BlockNode:
                case Frame::Kind::InlineNode: {
                    const bool is_block = f.kind == Frame::Kind::BlockNode;
                    Child c;
                    const bool more = is_block ? next_child(*static_cast<Q<Block>*>(f.p), f, c)
                                               : next_child(*static_cast<Q<Inline>*>(f.p), f, c);
                    if (!more) {
                        void* node = f.p;
                        stack.pop_back();
                        if (is_block) call_leave(v_, *static_cast<Q<Block>*>(node));
                        else call_leave(v_, *static_cast<Q<Inline>*>(node));
                    } else if (c.blocks) {
                        // An empty list (the cells padding a wide table) has
                        // nothing to visit: it takes no entry.
                        if (call_list(v_, *c.blocks, c.where) && !c.blocks->empty())
                            stack.push_back(Frame::blocks(c.blocks->data(), c.blocks->size()));
                    } else if (call_list(v_, *c.inlines, c.where) && !c.inlines->empty()) {
                        stack.push_back(Frame::inlines(c.inlines->data(), c.inlines->size()));
                    }
                    break;
                }
            }
        }
    }

    bool take(Child& c, Q<Blocks>& l, Container where) {
        c.blocks = &l;
        c.where = where;
        return true;
    }
    bool take(Child& c, Q<Inlines>& l, Container where) {
        c.inlines = &l;
        c.where = where;
        return true;
    }
    // A node with one child list: it, when entered, once.
    template <class L>
    bool once(Frame& f, Child& c, L& l, Container where) {
        if (f.phase++ == 0 && enters_.has(where)) return take(c, l, where);
        return false;
    }
    // Each list of `lists` in turn, `i` counting.
    template <class Ls>
    bool each(Frame& f, Child& c, Ls& lists, Container where) {
        if (!enters_.has(where) || f.i >= lists.size()) return false;
        return take(c, lists[f.i++], where);
    }
    template <class Cap>
    bool caption(Frame& f, Child& c, Cap& cap, Container short_where, Container where) {
        if (f.phase == 0) {
            f.phase = 1;
            if (cap.short_caption && enters_.has(short_where)) return take(c, *cap.short_caption, short_where);
        }
        if (f.phase == 1) {
            f.phase = 2;
            if (enters_.has(where)) return take(c, cap.blocks, where);
        }
        return false;
    }
    // The rows of a table in order, by section: the head's, each body's
    // head and body rows, the foot's; none past the last.
    static Q<std::vector<Row>>* table_rows(Q<Table>& t, size_t section) {
        if (section == 0) return &t.head.rows;
        const size_t body = (section - 1) / 2;
        if (body < t.bodies.size()) return section % 2 ? &t.bodies[body].head : &t.bodies[body].body;
        return section == 2 * t.bodies.size() + 1 ? &t.foot.rows : nullptr;
    }

    bool next_child(Q<Block>& b, Frame& f, Child& c) {
        using C = Container;
        switch (b.kind()) {
            case BlockKind::Plain: return once(f, c, b.template as<Plain>().content, C::Plain);
            case BlockKind::Para: return once(f, c, b.template as<Para>().content, C::Para);
            case BlockKind::LineBlock: return each(f, c, b.template as<LineBlock>().lines, C::LineBlock);
            case BlockKind::BlockQuote: return once(f, c, b.template as<BlockQuote>().content, C::BlockQuote);
            case BlockKind::OrderedList: return each(f, c, b.template as<OrderedList>().items, C::OrderedList);
            case BlockKind::BulletList: return each(f, c, b.template as<BulletList>().items, C::BulletList);
            case BlockKind::DefinitionList: {
                // i: the item; j: 0 for its term, d + 1 for definition d.
                auto& items = b.template as<DefinitionList>().items;
                while (f.i < items.size()) {
                    auto& item = items[f.i];
                    if (f.j == 0) {
                        f.j = 1;
                        if (enters_.has(C::DefinitionTerm)) return take(c, item.term, C::DefinitionTerm);
                    }
                    if (enters_.has(C::Definition) && f.j - 1 < item.definitions.size()) {
                        return take(c, item.definitions[f.j++ - 1], C::Definition);
                    }
                    ++f.i;
                    f.j = 0;
                }
                return false;
            }
            case BlockKind::Header: return once(f, c, b.template as<Header>().content, C::Header);
            case BlockKind::Table: {
                auto& t = b.template as<Table>();
                if (f.phase < 2 && caption(f, c, t.caption, C::TableShortCaption, C::TableCaption)) return true;
                if (!enters_.has(C::TableCell)) return false;
                // i: the section of rows; j: the row; k: the cell.
                while (auto* rows = table_rows(t, f.i)) {
                    if (f.j >= rows->size()) {
                        ++f.i;
                        f.j = 0;
                        continue;
                    }
                    auto& cells = (*rows)[f.j].cells;
                    if (f.k >= cells.size()) {
                        ++f.j;
                        f.k = 0;
                        continue;
                    }
                    call_cell(v_, cells[f.k]);
                    return take(c, cells[f.k++].blocks, C::TableCell);
                }
                return false;
            }
            case BlockKind::Figure: {
                auto& fig = b.template as<Figure>();
                if (f.phase < 2 && caption(f, c, fig.caption, C::FigureShortCaption, C::FigureCaption)) return true;
                if (f.phase++ == 2 && enters_.has(C::FigureContent)) return take(c, fig.content, C::FigureContent);
                return false;
            }
            case BlockKind::Div: return once(f, c, b.template as<Div>().content, C::Div);
            case BlockKind::CodeBlock:
            case BlockKind::RawBlock:
            case BlockKind::HorizontalRule: break;
        }
        return false;
    }

    bool next_child(Q<Inline>& in, Frame& f, Child& c) {
        using C = Container;
        switch (in.kind()) {
            case InlineKind::Emph: return once(f, c, in.template as<Emph>().content, C::Emph);
            case InlineKind::Underline: return once(f, c, in.template as<Underline>().content, C::Underline);
            case InlineKind::Strong: return once(f, c, in.template as<Strong>().content, C::Strong);
            case InlineKind::Strikeout: return once(f, c, in.template as<Strikeout>().content, C::Strikeout);
            case InlineKind::Superscript: return once(f, c, in.template as<Superscript>().content, C::Superscript);
            case InlineKind::Subscript: return once(f, c, in.template as<Subscript>().content, C::Subscript);
            case InlineKind::SmallCaps: return once(f, c, in.template as<SmallCaps>().content, C::SmallCaps);
            case InlineKind::Quoted: return once(f, c, in.template as<Quoted>().content, C::Quoted);
            case InlineKind::Cite: {
                // phase 0: the citations (i: the citation; j: 0 for its
                // prefix, 1 for its suffix); then the cite's own inlines.
                auto& cite = in.template as<Cite>();
                if (f.phase == 0) {
                    if (enters_.has(C::CitationAffixes) && f.i < cite.citations.size()) {
                        auto& citation = cite.citations[f.i];
                        if (f.j == 0) {
                            f.j = 1;
                            return take(c, citation.citation_prefix, C::CitationAffixes);
                        }
                        ++f.i;
                        f.j = 0;
                        return take(c, citation.citation_suffix, C::CitationAffixes);
                    }
                    f.phase = 1;
                }
                if (f.phase++ == 1 && enters_.has(C::Cite)) return take(c, cite.content, C::Cite);
                return false;
            }
            case InlineKind::Link: return once(f, c, in.template as<Link>().content, C::Link);
            case InlineKind::Image: return once(f, c, in.template as<Image>().content, C::Image);
            case InlineKind::Note: {
                auto& note = in.template as<Note>();
                if (f.phase++ != 0 || !enters_.has(C::Note)) return false;
                // A walk that may change the tree takes the note's own blocks.
                if constexpr (Const) return take(c, note.content.get(), C::Note);
                else return take(c, note.content.mut(), C::Note);
            }
            case InlineKind::Span: return once(f, c, in.template as<Span>().content, C::Span);
            default: break;
        }
        return false;
    }

    Containers enters_;
    Visitor& v_;
};

}  // namespace walk_detail

template <class Roots, class Visitor>
void walk_tree(Roots&& roots, Containers enters, Visitor&& visitor) {
    using Element = std::remove_reference_t<decltype(*std::data(roots))>;
    using V = std::remove_reference_t<Visitor>;
    walk_detail::Walk<std::is_const_v<Element>, V> walk(enters, visitor);
    walk.run(std::data(roots), std::size(roots));
}

}  // namespace quillery::ast
