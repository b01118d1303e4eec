// The tree walk: every container in document order, enter before and leave
// after a node's children, only the containers a pass names, skipping on a
// pass's word, and nesting far deeper than a call stack holds.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/layout.hpp"
#include "ast/tree.hpp"
#include "ast/walk.hpp"

namespace {

using namespace quillery::ast;
using C = Container;

// Indexed by a block's kind(), so the order must follow the order of Block's kinds.
constexpr const char* kBlockNames[] = {"Plain",       "Para",       "LineBlock",      "CodeBlock", "RawBlock",
                                       "BlockQuote",  "OrderedList", "BulletList",    "DefinitionList",
                                       "Header",      "HorizontalRule", "Table",      "Figure",    "Div"};
// Indexed by an inline's kind(), in the same way.
constexpr const char* kInlineNames[] = {"Str",       "Emph",      "Underline", "Strong",    "Strikeout",
                                        "Superscript", "Subscript", "SmallCaps", "Quoted",   "Cite",
                                        "Code",      "Space",     "SoftBreak", "LineBreak", "Math",
                                        "RawInline", "Link",      "Image",     "Note",      "Span"};

// Writes a node's name and "(" on enter and ")" on leave; a Str is its text.
struct Recorder {
    std::string out;
    // Returning true has the walk go on into the node's children.
    bool enter_block(const Block& b) {
        out += kBlockNames[static_cast<int>(b.kind())];
        out += '(';
        return true;
    }
    void leave_block(const Block&) { out += ')'; }
    bool enter_inline(const Inline& i) {
        // A Str writes only its text, with no brackets, so the words of nested nodes show up
        // between their parent's brackets.
        if (const auto* s = i.get_if<Str>()) {
            out += std::string_view(s->text);
        } else {
            out += kInlineNames[static_cast<int>(i.kind())];
            out += '(';
        }
        return true;
    }
    void leave_inline(const Inline& i) {
        if (!i.is<Str>()) out += ')';
    }
};

// One Plain holding one word, so each list made with it has exactly one element, as the I1 and B1
// sizes below show.
Blocks plain(const char* text) { return {Plain{Inlines{Str{text}}}}; }

Cell cell(const char* text) {
    Cell c;
    c.blocks = plain(text);
    return c;
}

// One of every block and inline, every one that holds children holding a
// word, and each container of tables, figures, definitions and cites used.
Blocks every_container() {
    // The citation's prefix and suffix are walked before the cite's own inlines, giving
    // Cite(presufc) in the record.
    Citation citation;
    citation.citation_id = "key";
    citation.citation_prefix = {Str{"pre"}};
    citation.citation_suffix = {Str{"suf"}};
    Inlines inlines = {
        Emph{{Str{"e"}}},
        Underline{{Str{"u"}}},
        Strong{{Str{"s"}}},
        Strikeout{{Str{"k"}}},
        Superscript{{Str{"sup"}}},
        Subscript{{Str{"sub"}}},
        SmallCaps{{Str{"sc"}}},
        Quoted{QuoteType::SingleQuote, {Str{"q"}}},
        Cite{{citation}, {Str{"c"}}},
        Code{{}, "code"},
        Space{},
        SoftBreak{},
        LineBreak{},
        Math{MathType::InlineMath, "x"},
        RawInline{Format{"html"}, "<b>"},
        Link{{}, {Str{"l"}}, Target{"#a", ""}},
        Image{{}, {Str{"i"}}, Target{"a.png", ""}},
        Note{NoteBlocks(Blocks{Para{Inlines{Str{"n"}}}})},
        Span{{}, {Str{"sp"}}},
    };
    Table table;
    table.caption.short_caption = Inlines{Str{"tsc"}};
    table.caption.blocks = plain("tc");
    table.head.rows = {Row{{}, {cell("th")}}};
    TableBody body;
    body.head = {Row{{}, {cell("bh")}}};
    // An empty row and an empty body add nothing to the record.
    body.body = {Row{{}, {cell("b1"), cell("b2")}}, Row{{}, {}}};
    table.bodies = {body, TableBody{}};
    table.foot.rows = {Row{{}, {cell("tf")}}};
    Figure figure;
    figure.caption.short_caption = Inlines{Str{"fsc"}};
    figure.caption.blocks = plain("fc");
    figure.content = plain("fig");
    DefinitionList definitions;
    definitions.items = {DefinitionItem{{Str{"t1"}}, std::vector<Blocks>{plain("d1"), plain("d2")}},
                         DefinitionItem{{Str{"t2"}}, {}}};
    OrderedList ordered;
    ordered.items = std::vector<Blocks>{plain("o1"), plain("o2")};
    return {
        Plain{Inlines{Str{"p"}}},
        Para{std::move(inlines)},
        LineBlock{{Inlines{Str{"l1"}}, Inlines{Str{"l2"}}}},
        CodeBlock{{}, "code"},
        RawBlock{Format{"html"}, "<hr>"},
        BlockQuote{plain("bq")},
        std::move(ordered),
        BulletList{std::vector<Blocks>{plain("b")}},
        std::move(definitions),
        Header{2, {}, {Str{"h"}}},
        HorizontalRule{},
        std::move(table),
        std::move(figure),
        Div{{}, plain("div")},
    };
}

// Leaves with nothing to walk, such as Code, Math or HorizontalRule, are still entered and left,
// so they read as Name(). A table is walked as short caption, caption blocks, head, body head,
// body rows, foot; a definition as its term, then its definitions.
const std::string kEverything =
    "Plain(p)"
    "Para(Emph(e)Underline(u)Strong(s)Strikeout(k)Superscript(sup)Subscript(sub)SmallCaps(sc)Quoted(q)"
    "Cite(presufc)Code()Space()SoftBreak()LineBreak()Math()RawInline()Link(l)Image(i)Note(Para(n))Span(sp))"
    "LineBlock(l1l2)"
    "CodeBlock()"
    "RawBlock()"
    "BlockQuote(Plain(bq))"
    "OrderedList(Plain(o1)Plain(o2))"
    "BulletList(Plain(b))"
    "DefinitionList(t1Plain(d1)Plain(d2)t2)"
    "Header(h)"
    "HorizontalRule()"
    "Table(tscPlain(tc)Plain(th)Plain(bh)Plain(b1)Plain(b2)Plain(tf))"
    "Figure(fscPlain(fc)Plain(fig))"
    "Div(Plain(div))";

TEST(Walk, EveryContainerInDocumentOrderEachNodeEnteredThenLeft) {
    const Blocks doc = every_container();
    Recorder r;
    // Hooks taking const references walk a const tree; AMutableTreeIsWalkedAlike walks the same
    // tree through hooks taking mutable ones.
    walk_tree(doc, kEveryContainer, r);
    EXPECT_EQ(r.out, kEverything);
}

TEST(Walk, AMutableTreeIsWalkedAlike) {
    Blocks doc = every_container();
    struct Mutable : Recorder {
        bool enter_block(Block& b) { return Recorder::enter_block(b); }
        void leave_block(Block& b) { Recorder::leave_block(b); }
        bool enter_inline(Inline& i) { return Recorder::enter_inline(i); }
        void leave_inline(Inline& i) { Recorder::leave_inline(i); }
    } r;
    walk_tree(doc, kEveryContainer, r);
    EXPECT_EQ(r.out, kEverything);
}

TEST(Walk, OnlyTheContainersAPassNamesAreEntered) {
    const Blocks doc = every_container();
    Recorder r;
    // Leaving out a container skips its lists: Emph and Note print empty brackets, Cite keeps only
    // c, and the figure loses its caption blocks (fc) but keeps its short caption fsc, which
    // FigureCaption does not cover.
    walk_tree(doc,
              kEveryContainer - Containers{C::Note, C::CitationAffixes, C::LineBlock, C::DefinitionTerm,
                                           C::TableShortCaption, C::TableCell, C::FigureCaption, C::Emph},
              r);
    EXPECT_EQ(r.out,
              "Plain(p)"
              "Para(Emph()Underline(u)Strong(s)Strikeout(k)Superscript(sup)Subscript(sub)SmallCaps(sc)Quoted(q)"
              "Cite(c)Code()Space()SoftBreak()LineBreak()Math()RawInline()Link(l)Image(i)Note()Span(sp))"
              "LineBlock()"
              "CodeBlock()"
              "RawBlock()"
              "BlockQuote(Plain(bq))"
              "OrderedList(Plain(o1)Plain(o2))"
              "BulletList(Plain(b))"
              "DefinitionList(Plain(d1)Plain(d2))"
              "Header(h)"
              "HorizontalRule()"
              "Table(Plain(tc))"
              "Figure(fscPlain(fig))"
              "Div(Plain(div))");
}

TEST(Walk, BlocksAloneAndInlineRoots) {
    const Blocks doc = every_container();
    Recorder r;
    // kBlockBlocks walks only block lists, so every block still shows but no inline list is
    // entered; the table's six Plain are its caption blocks and its five cells.
    walk_tree(doc, kBlockBlocks, r);
    EXPECT_EQ(r.out,
              "Plain()Para()LineBlock()CodeBlock()RawBlock()BlockQuote(Plain())OrderedList(Plain()Plain())"
              "BulletList(Plain())DefinitionList(Plain()Plain())Header()HorizontalRule()"
              "Table(Plain()Plain()Plain()Plain()Plain()Plain())Figure(Plain()Plain())Div(Plain())");

    const Inlines line = {Str{"a"}, Strong{{Emph{{Str{"b"}}}, Str{"c"}}}, Note{NoteBlocks(plain("d"))}};
    Recorder inl;
    // An inline list can be the root too; the note's blocks under it are walked.
    walk_tree(line, kEveryContainer, inl);
    EXPECT_EQ(inl.out, "aStrong(Emph(b)c)Note(Plain(d))");
}

TEST(Walk, APassSkipsTheChildrenOfNodesAndListsItChooses) {
    const Blocks doc = every_container();
    // Children of every Emph and Figure are skipped (the nodes still leave),
    // and so are the table's cells and the citations' affixes, told apart
    // by their container.
    struct Skipper : Recorder {
        std::string lists;
        // Returning false from enter skips the node's children, but leave is still called, so
        // Figure() and Emph() still close.
        bool enter_block(const Block& b) { return Recorder::enter_block(b) && !b.is<Figure>(); }
        bool enter_inline(const Inline& i) { return Recorder::enter_inline(i) && !i.is<Emph>(); }
        // block_list and inline_list see each list, with the container it fills, before its items;
        // returning false skips the list. Affix and cell lists are still reported, as the sizes
        // below show, though their words are not written.
        bool block_list(const Blocks& l, Container where) {
            lists += "B" + std::to_string(l.size());
            return where != C::TableCell;
        }
        bool inline_list(const Inlines& l, Container where) {
            lists += "I" + std::to_string(l.size());
            return where != C::CitationAffixes;
        }
    } r;
    // Emph's list is never reported, since its node's enter returned false; the Cite adds three
    // I1: its two affixes and its content.
    walk_tree(doc, kEveryContainer, r);
    EXPECT_EQ(r.out,
              "Plain(p)"
              "Para(Emph()Underline(u)Strong(s)Strikeout(k)Superscript(sup)Subscript(sub)SmallCaps(sc)Quoted(q)"
              "Cite(c)Code()Space()SoftBreak()LineBreak()Math()RawInline()Link(l)Image(i)Note(Para(n))Span(sp))"
              "LineBlock(l1l2)"
              "CodeBlock()"
              "RawBlock()"
              "BlockQuote(Plain(bq))"
              "OrderedList(Plain(o1)Plain(o2))"
              "BulletList(Plain(b))"
              "DefinitionList(t1Plain(d1)Plain(d2)t2)"
              "Header(h)"
              "HorizontalRule()"
              "Table(tscPlain(tc))"
              "Figure()"
              "Div(Plain(div))");
    // Every list entered, with its size, the skipped ones too; the Emph's
    // own list is not, nor anything inside the figure.
    EXPECT_EQ(r.lists,
              "I1"                                        // Plain
              "I19I1I1I1I1I1I1I1I1I1I1I1I1B1I1I1"         // Para and its inlines
              "I1I1"                                      // LineBlock
              "B1I1B1I1B1I1B1I1"                          // quote, items
              "I1B1I1B1I1I1"                              // definitions
              "I1"                                        // Header
              "I1B1I1B1B1B1B1B1"                          // table
              "B1I1");                                    // Div
}

TEST(Walk, APassEndsTheWalkOnceDone) {
    const Blocks doc = every_container();
    // Done once the first item of the ordered list is met: nothing after it
    // is entered or left.
    struct Search : Recorder {
        bool found = false;
        bool enter_inline(const Inline& i) {
            if (const auto* s = i.get_if<Str>(); s && std::string_view(s->text) == "o1") found = true;
            return Recorder::enter_inline(i);
        }
        // done() is checked after each hook: once o1 is entered the walk stops at once, so no ')'
        // of the nodes around it is written.
        bool done() const { return found; }
    } r;
    walk_tree(doc, kEveryContainer, r);
    EXPECT_EQ(r.out, kEverything.substr(0, kEverything.find("o1") + 2));
}

TEST(Walk, ListsMayChangeOnceTheWalkIsDone) {
    // Collect every inline list, then change them descendants first: what
    // a pass that erases from the lists does.
    Blocks doc = {Para{Inlines{Str{"a"}, Span{{}, {Str{"x"}, Emph{{Str{"x"}, Str{"b"}}}}}, Str{"x"}}}};
    struct Lists {
        std::vector<Inlines*> lists;
        // A list hook with no return value leaves every list walked.
        void inline_list(Inlines& l, Container) { lists.push_back(&l); }
    } v;
    walk_tree(doc, kEveryContainer, v);
    ASSERT_EQ(v.lists.size(), 3u);
    // Erasing from a list can move the nodes after the erased ones, and the later lists live
    // inside those nodes, so the inner lists are changed first while every pointer still points at
    // a live list.
    for (size_t k = v.lists.size(); k-- > 0;) {
        erase_if(*v.lists[k], [](const Inline& i) { return i.is<Str>() && i.as<Str>().text == "x"; });
    }
    Recorder r;
    walk_tree(doc, kEveryContainer, r);
    // The x inside the Span, the one inside the Emph and the trailing one are gone; a and b
    // remain.
    EXPECT_EQ(r.out, "Para(aSpan(Emph(b)))");
}

TEST(Walk, HooksMayReplaceANodeOrChangeAListBeforeItIsWalked) {
    DefinitionList definitions;
    definitions.items = {DefinitionItem{{Str{"t1"}}, std::vector<Blocks>{plain("d1")}},
                         DefinitionItem{{Str{"t2"}}, std::vector<Blocks>{plain("d2")}}};
    // The paragraph starts with a raw inline, and the paragraph and the quote hold an x and a rule
    // for the hooks to remove.
    Blocks doc = {Para{Inlines{RawInline{Format{"html"}, "<b>"}, Str{"x"}, Str{"a"}}}, std::move(definitions),
                  BlockQuote{Blocks{HorizontalRule{}, Plain{Inlines{Str{"b"}}}}}};
    // Records the walk as it changes the tree: a raw inline becomes a span,
    // a definition list's items swap, lists lose their "x" and their rules.
    struct Change : Recorder {
        bool enter_inline(Inline& i) {
            // Replacing the node before returning lets the walk go into the new Span, so raw is
            // recorded.
            if (i.is<RawInline>()) i = Span{{}, {Str{"raw"}}};
            return Recorder::enter_inline(i);
        }
        bool enter_block(Block& b) {
            // The items are swapped before the walk reaches them, so t2 comes first.
            if (auto* d = b.get_if<DefinitionList>()) std::swap(d->items[0], d->items[1]);
            return Recorder::enter_block(b);
        }
        void inline_list(Inlines& l, Container) {
            // List hooks run before a list's items are walked, so the erased x and the erased rule
            // are never entered.
            erase_if(l, [](const Inline& i) { return i.is<Str>() && i.as<Str>().text == "x"; });
        }
        void block_list(Blocks& l, Container) {
            erase_if(l, [](const Block& b) { return b.is<HorizontalRule>(); });
        }
    } v;
    walk_tree(doc, kEveryContainer, v);
    EXPECT_EQ(v.out, "Para(Span(raw)a)DefinitionList(t2Plain(d2)t1Plain(d1))BlockQuote(Plain(b))");
    Recorder after;
    walk_tree(doc, kEveryContainer, after);
    // A second walk of the changed tree records the same, so the changes were made to the tree
    // itself.
    EXPECT_EQ(after.out, v.out);
}

TEST(Walk, AMutableWalkChangesNodesAndTakesANoteOfItsOwn) {
    const Blocks shared = plain("n");
    // note and the document's Note share one block list until the walk changes it.
    NoteBlocks note(shared);
    Blocks doc = {Para{Inlines{Note{note}, Image{{}, {Str{"alt"}}, Target{"a.png", ""}}}}};
    struct Rename {
        // These hooks return nothing, so the walk enters every child; they change each Str's text
        // and the image's url in place.
        void enter_inline(Inline& i) {
            if (auto* img = i.get_if<Image>()) img->target.url = "media/" + img->target.url;
            if (auto* s = i.get_if<Str>()) s->text = std::string(s->text) + "!";
        }
    } v;
    walk_tree(doc, kEveryContainer, v);
    Recorder r;
    walk_tree(doc, kEveryContainer, r);
    // The second walk sees the changes: n! inside the note and alt! as the image's words.
    EXPECT_EQ(r.out, "Para(Note(Plain(n!))Image(alt!))");
    EXPECT_EQ(doc[0].as<Para>().content[1].as<Image>().target.url, "media/a.png");
    // The note the document shared with `note` was copied before it changed.
    Recorder original;
    walk_tree(note.get(), kEveryContainer, original);
    EXPECT_EQ(original.out, "Plain(n)");
}

// Nesting a recursive walk could not survive: each level a quote holding a
// paragraph holding emphasis holding a note. Built and taken apart level by
// level, since the tree's own destructors recurse.
constexpr size_t kDeepLevels = 200000;

// Each level moves the tree built so far into a Note, inside an Emph, inside a Para, inside a
// BlockQuote, so nothing is copied.
Blocks deep_document() {
    Blocks inner = plain("core");
    for (size_t d = 0; d < kDeepLevels; ++d) {
        Inlines note = {Note{NoteBlocks(std::move(inner))}};
        Blocks para = {Para{Inlines{Emph{std::move(note)}}}};
        inner = Blocks{BlockQuote{std::move(para)}};
    }
    return inner;
}

void take_apart(Blocks doc) {
    // Each level's next one is moved out before the assignment frees it, so each destructor meets
    // only an emptied level.
    while (!doc.empty() && doc[0].is<BlockQuote>()) {
        Blocks para = std::move(doc[0].as<BlockQuote>().content);
        Inlines emph = std::move(para[0].as<Para>().content);
        Inlines note = std::move(emph[0].as<Emph>().content);
        // mut() changes the note's blocks in place here, since this note is their only holder.
        Blocks next = std::move(note[0].as<Note>().content.mut());
        doc = std::move(next);
    }
}

// Flat text, a pass on the walk: the words of every container a reader sees
// one space apart; captions, citation affixes, notes and raw text left out.
TEST(Walk, FlatTextTakesTheWordsOfWhatAReaderSees) {
    const Blocks blocks = every_container();
    std::string out;
    // Empty inlines are passed, so only the blocks' words are written.
    append_flat_text(out, blocks, {});
    // The paragraph's Space, SoftBreak and LineBreak come out as one space here, where inline_text
    // keeps three.
    EXPECT_EQ(out, "p eusksupsubscqccode xlisp l1l2 code bq o1 o2 b t1 d1 d2t2 h th bh b1 b2 tf fig div");
    const Inlines inlines = {Str{"a"}, Note{NoteBlocks(Blocks{Para{Inlines{Str{"n"}}}})}, LineBreak{},
                             Emph{{Str{"b"}}}, SoftBreak{}, Str{"c"}};
    std::string both = "x";
    // The first block, Plain p, follows x after a space, and the inlines follow it with no space
    // before a; the note's n is left out and each break becomes a space.
    append_flat_text(both, std::span<const Block>(blocks).first(1), inlines);
    EXPECT_EQ(both, "x pa b c");
}

// Inline text, the same over inlines alone: a space for every break.
TEST(Walk, InlineTextTakesTheWordsOfEveryInlineContainer) {
    const Blocks blocks = every_container();
    // blocks[1] is the paragraph holding one of each inline.
    EXPECT_EQ(inline_text(blocks[1].get_if<Para>()->content), "eusksupsubscqccode   xlisp");
}

TEST(Walk, DeepNestingWalksWithoutTheCallStack) {
    Blocks doc = deep_document();
    struct Count {
        // depth rises on every enter and falls on every leave; deepest keeps its highest value.
        size_t depth = 0, deepest = 0, entered = 0, left = 0;
        std::string core;
        void enter_block(const Block&) { step_in(); }
        void leave_block(const Block&) { step_out(); }
        void enter_inline(const Inline& i) {
            step_in();
            if (const auto* s = i.get_if<Str>()) core = std::string(s->text);
        }
        void leave_inline(const Inline&) { step_out(); }
        void step_in() {
            ++entered;
            deepest = std::max(deepest, ++depth);
        }
        void step_out() {
            ++left;
            --depth;
        }
    } v;
    // std::as_const picks the walk over a const tree.
    walk_tree(std::as_const(doc), kEveryContainer, v);
    // Each level enters four nodes (BlockQuote, Para, Emph and Note) and the core adds Plain and
    // Str: 4 * 200000 + 2. Every node sits inside the one before, so the deepest depth equals that
    // count.
    EXPECT_EQ(v.entered, 4 * kDeepLevels + 2);
    EXPECT_EQ(v.left, v.entered);
    EXPECT_EQ(v.deepest, 4 * kDeepLevels + 2);
    EXPECT_EQ(v.core, "core");
    take_apart(std::move(doc));
}

}  // namespace
