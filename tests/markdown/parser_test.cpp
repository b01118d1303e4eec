// The parser's node tree: kinds, fields, flags, positions and the
// extensions, as compact tree texts.
#include "markdown/parse/parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace md = quillery::markdown;
using md::NodeKind;

namespace {

const char* kind_name(NodeKind k) {
    // The array is indexed by the enum's integer value, so the names must stand in NodeKind's
    // declaration order. A kind added to the enum needs its name inserted at the same position.
    static const char* names[] = {
        "Document", "FrontMatter", "BlockQuote", "List", "Item", "TaskItem", "DescriptionList", "DescriptionItem",
        "DescriptionTerm", "DescriptionDetails", "CodeBlock", "HtmlBlock", "Paragraph", "Heading", "ThematicBreak",
        "FootnoteDefinition", "Table", "TableRow", "TableCell", "Text", "SoftBreak", "LineBreak", "Code",
        "HtmlInline", "Emph", "Strong", "Strikethrough", "Superscript", "Subscript", "Link", "Image",
        "FootnoteReference", "Math"};
    return names[static_cast<int>(k)];
}

// Only line feeds and double quotes are escaped, so each expected tree stays on one line.
// Backslashes pass through unescaped.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out + "\"";
}

// Kind, the kind's data, then the children in brackets.
std::string tree_text(const md::Node* n) {
    std::string out = kind_name(n->kind);
    switch (n->kind) {
    case NodeKind::Text:
    case NodeKind::Code:
    case NodeKind::HtmlInline:
    case NodeKind::FrontMatter:
        out += quoted(n->literal);
        break;
    case NodeKind::Math:
        out += (n->display_math ? "$$" : "$") + quoted(n->literal);
        break;
    case NodeKind::CodeBlock:
        // A code block prints as (fenced closed info="..." "literal"), with each flag word present
        // only when it is set.
        out += std::string("(") + (n->fenced ? "fenced " : "") + (n->closed ? "closed " : "") + "info=" +
               quoted(n->info) + " " + quoted(n->literal) + ")";
        break;
    case NodeKind::HtmlBlock:
        out += "(" + std::to_string(n->html_block_kind) + " " + quoted(n->literal) + ")";
        break;
    case NodeKind::Heading:
        out += "(" + std::to_string(n->heading_level) + ")";
        break;
    case NodeKind::List:
        // Bullet lists print "(bullet" and ordered ones "(ordered N" with their start number. Then
        // come paren, tight or loose, and tasks.
        out += n->list_type == md::ListType::Bullet ? "(bullet" : "(ordered " + std::to_string(n->start);
        if (n->delimiter == md::ListDelim::Paren) out += " paren";
        out += n->tight ? " tight" : " loose";
        if (n->task_list) out += " tasks";
        out += ")";
        break;
    case NodeKind::TaskItem:
        // A zero box_symbol prints as "( )"; any other prints as the symbol itself, such as "(x)"
        // or "(X)".
        out += n->box_symbol ? "(" + std::string(1, char(n->box_symbol)) + ")" : "( )";
        break;
    case NodeKind::DescriptionItem:
        out += n->tight ? "(tight)" : "(loose)";
        break;
    case NodeKind::Link:
    case NodeKind::Image:
        // The title is printed only when it is non-empty.
        out += "(" + quoted(n->url()) + (n->title().empty() ? "" : " " + quoted(n->title())) + ")";
        break;
    case NodeKind::FootnoteDefinition:
    case NodeKind::FootnoteReference:
        out += "(" + quoted(n->name()) + ")";
        break;
    case NodeKind::Table: {
        out += "(";
        // One letter per column: l, c, r, or '-' for no alignment. So "|:--|:-:|--:|" prints as
        // (lcr).
        for (md::TableAlign a : n->alignments)
            out += a == md::TableAlign::Left     ? "l"
                   : a == md::TableAlign::Center ? "c"
                   : a == md::TableAlign::Right  ? "r"
                                                 : "-";
        out += ")";
        break;
    }
    case NodeKind::TableRow:
        if (n->header_row) out += "(header)";
        break;
    default:
        break;
    }
    // Attributes print only for these five kinds, whatever other nodes carry. The id comes first,
    // then " .class" and " key="value"" entries, so a heading with only a class prints "{ .d}".
    const bool attributed = n->kind == NodeKind::Heading || n->kind == NodeKind::CodeBlock ||
                            n->kind == NodeKind::Code || n->kind == NodeKind::Link || n->kind == NodeKind::Image;
    if (const md::ParserAttributes* a = attributed ? n->attributes : nullptr) {
        out += "{";
        if (a->has_id) out.append("#").append(a->id);
        for (auto c : a->classes) out.append(" .").append(c);
        for (auto& [k, v] : a->pairs) out.append(" ").append(k).append("=").append(quoted(v));
        out += "}";
    }
    // Children follow in brackets, separated by commas, walked through first_child and next.
    if (n->first_child) {
        out += "[";
        for (const md::Node* c = n->first_child; c; c = c->next) {
            if (c != n->first_child) out += ", ";
            out += tree_text(c);
        }
        out += "]";
    }
    return out;
}

md::ParseOptions gfm() {
    md::ParseOptions o;
    o.strikethrough = o.tables = o.task_lists = o.footnotes = o.math_dollars = o.autolinks = true;
    return o;
}

md::ParseOptions pandoc() {
    md::ParseOptions o = gfm();
    // The `markdown` dialect takes the GFM set minus bare autolinks, as the "no bare autolinks"
    // case checks, and adds the extensions listed here.
    o.autolinks = false;
    o.superscript = o.subscript = o.inline_footnotes = o.description_lists = o.heading_attributes =
        o.fenced_code_attributes = o.inline_code_attributes = o.link_attributes = o.front_matter = o.smart = true;
    return o;
}

// 0 gives default options, which the Case comment calls CommonMark; 1 gives GFM; any other value
// gives the `markdown` dialect.
md::ParseOptions options_of(int i) { return i == 0 ? md::ParseOptions{} : i == 1 ? gfm() : pandoc(); }

std::string parse_text(std::string_view input, const md::ParseOptions& o) {
    md::Tree t = md::parse(input, o);
    std::string s = tree_text(t.root());
    // Strips the leading "Document[" (nine characters) and the final "]". A document with no
    // children prints just "Document" and gives an empty string.
    if (s.rfind("Document[", 0) == 0) return s.substr(9, s.size() - 10);
    return "";
}

struct Case {
    const char* name;
    const char* input;
    int options;  // 0 CommonMark, 1 GFM, 2 the `markdown` dialect
    const char* expected;
};

// Each expected text is the root's children as tree_text prints them. A nine-digit list number
// starts a list, but ten digits stay text. Without front matter, "---\na: b\n---" reads as a
// thematic break and a level-2 setext heading. "[a]: b" is taken as a link definition, leaving ":
// c" as a paragraph. An undefined footnote reference stays text.
const Case kCases[] = {
    {"soft and hard breaks", "a\nb  \nc\\\nd", 0,
     R"(Paragraph[Text"a", SoftBreak, Text"b", LineBreak, Text"c", LineBreak, Text"d"])"},
    {"html block kinds", "<pre>\nx\n</pre>\n<!-- c -->\n<?p ?>\n<!X>\n<![CDATA[ y ]]>\n<div>\n\n<custom>\n", 0,
     R"(HtmlBlock(1 "<pre>\nx\n</pre>\n"), HtmlBlock(2 "<!-- c -->\n"), HtmlBlock(3 "<?p ?>\n"), )"
     R"(HtmlBlock(4 "<!X>\n"), HtmlBlock(5 "<![CDATA[ y ]]>\n"), HtmlBlock(6 "<div>\n"), HtmlBlock(7 "<custom>\n"))"},
    {"unclosed fence", "```js\ncode\n", 0, R"(CodeBlock(fenced info="js" "code\n"))"},
    {"closed fence", "~~~\na\n~~~\n", 0, R"(CodeBlock(fenced closed info="" "a\n"))"},
    {"indented code", "    a\n\n    b\n\n", 0, R"(CodeBlock(info="" "a\n\nb\n"))"},
    {"ordered list with paren", "3) a\n4) b\n", 0,
     R"(List(ordered 3 paren tight)[Item[Paragraph[Text"a"]], Item[Paragraph[Text"b"]]])"},
    {"loose list", "- a\n\n- b\n", 0, R"(List(bullet loose)[Item[Paragraph[Text"a"]], Item[Paragraph[Text"b"]]])"},
    {"list number of nine digits", "123456789. a\n", 0, R"(List(ordered 123456789 tight)[Item[Paragraph[Text"a"]]])"},
    {"list number of ten digits is text", "1234567890. a\n", 0, R"(Paragraph[Text"1234567890. a"])"},
    {"no extensions in CommonMark", "~~a~~ $x$ | a |\n| - |\n\n[^1]\n\n[^1]: b\n", 0,
     R"(Paragraph[Text"~~a~~ $x$ | a |", SoftBreak, Text"| - |"], Paragraph[Link("b")[Text"^1"]])"},
    // A short row's padding is left to the reader.
    {"table", "| a | b | c |\n|:--|:-:|--:|\n| 1 | `\\|` \\| |\n", 1,
     R"(Table(lcr)[TableRow(header)[TableCell[Text"a"], TableCell[Text"b"], TableCell[Text"c"]], )"
     R"(TableRow[TableCell[Text"1"], TableCell[Code"|", Text" |"]]])"},
    {"task items", "- [ ] a\n- [x] b\n- c\n", 1,
     R"(List(bullet tight tasks)[TaskItem( )[Paragraph[Text"a"]], TaskItem(x)[Paragraph[Text"b"]], )"
     R"(Item[Paragraph[Text"c"]]])"},
    {"empty task item", "- [ ]\n", 1, R"(List(bullet tight tasks)[TaskItem( )])"},
    {"task box in ordered list", "1. [X] a\n", 1, R"(List(ordered 1 tight tasks)[TaskItem(X)[Paragraph[Text"a"]]])"},
    {"strikethrough", "~~a~~ ~b~ ~~~c~~~", 1,
     R"(Paragraph[Strikethrough[Text"a"], Text" ", Strikethrough[Text"b"], Text" ~~~c~~~"])"},
    {"dollar math", "$a$ $$b c$$ $ d$ 5$ and $6", 1,
     R"(Paragraph[Math$"a", Text" ", Math$$"b c", Text" $ d$ 5$ and $6"])"},
    {"footnote definitions stay where they stand", "x[^a]\n\n[^a]: one\n\n[^A]: two\n", 1,
     R"(Paragraph[Text"x", FootnoteReference("a")], FootnoteDefinition("a")[Paragraph[Text"one"]], )"
     R"(FootnoteDefinition("A")[Paragraph[Text"two"]])"},
    {"undefined footnote stays text", "x[^b]", 1, R"(Paragraph[Text"x[^b]"])"},
    {"extended autolinks", "see www.a.com, https://b.org/x?y). and c.d@e.fg.", 1,
     R"(Paragraph[Text"see ", Link("http://www.a.com")[Text"www.a.com"], Text", ", )"
     R"(Link("https://b.org/x?y")[Text"https://b.org/x?y"], Text"). and ", )"
     R"(Link("mailto:c.d@e.fg")[Text"c.d@e.fg"], Text"."])"},
    {"escaped character starts no e-mail address", "<foo\\+@bar.example.com>", 1,
     R"(Paragraph[Text"<foo+@bar.example.com>"])"},
    {"bare addresses in link text stay text", "[see *www.a.com* b@c.de](u) [x www.d.com ] www.e.com", 1,
     R"(Paragraph[Link("u")[Text"see ", Emph[Text"www.a.com"], Text" b@c.de"], Text" [x www.d.com ] ", )"
     R"(Link("http://www.e.com")[Text"www.e.com"]])"},
    {"no bare autolinks in the Pandoc set", "www.a.com", 2, R"(Paragraph[Text"www.a.com"])"},
    {"superscript and subscript", "2^10^ H~2~O ~~s~~", 2,
     R"(Paragraph[Text"2", Superscript[Text"10"], Text" H", Subscript[Text"2"], Text"O ", Strikethrough[Text"s"]])"},
    {"inline footnote", "a^[b *c*]", 2,
     R"(Paragraph[Text"a", FootnoteReference("inline note 1")], )"
     R"(FootnoteDefinition("inline note 1")[Paragraph[Text"b ", Emph[Text"c"]]])"},
    {"heading attributes", "# T {#i .c k=v q=\"x y\"}\n\nS {.d}\n==\n", 2,
     R"(Heading(1){#i .c k="v" q="x y"}[Text"T"], Heading(1){ .d}[Text"S"])"},
    {"invalid heading attributes stay text", "# T {#}\n# U {a}\n# V {.x!}\n", 2,
     R"(Heading(1)[Text"T {#}"], Heading(1)[Text"U {a}"], Heading(1)[Text"V {.x!}"])"},
    {"code block attributes", "``` py {#x .y}\na\n```\n", 2, R"(CodeBlock(fenced closed info="py" "a\n"){#x .y})"},
    {"inline code and link attributes", "`c`{.k} [l](u){#i} ![m](s){width=\"50%\"} `d` {.no}", 2,
     R"(Paragraph[Code"c"{ .k}, Text" ", Link("u"){#i}[Text"l"], Text" ", Image("s"){ width="50%"}[Text"m"], )"
     R"(Text" ", Code"d", Text" {.no}"])"},
    {"quoted attribute value with escape", "`c`{k=\"a\\\"b\"}", 2, R"(Paragraph[Code"c"{ k="a\"b"}])"},
    {"description list", "T\n: d\n\nU\n\n:   e\n", 2,
     R"(DescriptionList[DescriptionItem(tight)[DescriptionTerm[Paragraph[Text"T"]], )"
     R"(DescriptionDetails[Paragraph[Text"d"]]], DescriptionItem(loose)[DescriptionTerm[Paragraph[Text"U"]], )"
     R"(DescriptionDetails[Paragraph[Text"e"]]]])"},
    {"two definitions of one term", "T\n: d\n: e\n\nU\n: f\n\n: g\n", 2,
     R"(DescriptionList[DescriptionItem(tight)[DescriptionTerm[Paragraph[Text"T"]], )"
     R"(DescriptionDetails[Paragraph[Text"d"]], DescriptionDetails[Paragraph[Text"e"]]], )"
     R"(DescriptionItem(loose)[DescriptionTerm[Paragraph[Text"U"]], DescriptionDetails[Paragraph[Text"f"]], )"
     R"(DescriptionDetails[Paragraph[Text"g"]]]])"},
    {"front matter", "---\na: b\n---\nText\n", 2, R"(FrontMatter"---\na: b\n---\n", Paragraph[Text"Text"])"},
    {"no front matter in GFM", "---\na: b\n---\n", 1, R"(ThematicBreak, Heading(2)[Text"a: b"])"},
    {"marker at the end of the input", "* ", 2, R"(List(bullet tight)[Item])"},
    {"term made of definitions only", "[a]: b\n: c\n", 2, R"(Paragraph[Text": c"])"},
    {"smart punctuation", "\"a\" 'b' it's -- --- ...", 2,
     "Paragraph[Text\"\u201Ca\u201D \u2018b\u2019 it\u2019s \u2013 \u2014 \u2026\"]"},
};

class ParserCase : public ::testing::TestWithParam<Case> {};

TEST_P(ParserCase, Tree) {
    const Case& c = GetParam();
    EXPECT_EQ(parse_text(c.input, options_of(c.options)), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ParserCase, ::testing::ValuesIn(kCases), [](const auto& info) {
    // Test names must be identifiers, so every character that is not a letter or digit becomes
    // '_'. The cast keeps negative char values away from isalnum.
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(MarkdownParser, EmptyInputGivesDocument) {
    md::Tree tree = md::parse("", md::ParseOptions{});
    ASSERT_NE(tree.root(), nullptr);
    EXPECT_EQ(tree.root()->kind, NodeKind::Document);
    EXPECT_EQ(tree.root()->first_child, nullptr);
}

TEST(MarkdownParser, InlineNotePrefix) {
    md::ParseOptions o = pandoc();
    // The prefix takes the place of "inline note " in generated footnote names, and numbering
    // still starts at 1.
    o.inline_note_prefix = "nested ";
    EXPECT_EQ(parse_text("a^[b]", o),
              R"(Paragraph[Text"a", FootnoteReference("nested 1")], FootnoteDefinition("nested 1")[Paragraph[Text"b"]])");
}

TEST(MarkdownParser, NulReadsAsReplacementCharacter) {
    // The length 8 is given explicitly, because constructing from the literal alone would stop at
    // its first NUL.
    std::string input("a\0b\n`\0`\n", 8);
    // The literal is split after the escape because b is a hex digit and would otherwise become
    // part of the escape.
    EXPECT_EQ(parse_text(input, md::ParseOptions{}),
              "Paragraph[Text\"a\xEF\xBF\xBD" "b\", SoftBreak, Code\"\xEF\xBF\xBD\"]");
}

TEST(MarkdownParser, SourcePositions) {
    md::Tree t = md::parse("para\nline\n\n> - a\n>   b\n\n```\nx\n```\n", md::ParseOptions{});
    const md::Node* para = t.root()->first_child;
    EXPECT_EQ(para->start_line, 1u);
    EXPECT_EQ(para->start_column, 1u);
    EXPECT_EQ(para->end_line, 2u);
    EXPECT_EQ(para->parent, t.root());
    const md::Node* quote = para->next;
    ASSERT_EQ(quote->kind, NodeKind::BlockQuote);
    EXPECT_EQ(quote->start_line, 4u);
    EXPECT_EQ(quote->end_line, 5u);
    const md::Node* item = quote->first_child->first_child;
    ASSERT_EQ(item->kind, NodeKind::Item);
    EXPECT_EQ(item->start_line, 4u);
    EXPECT_EQ(item->start_column, 3u);
    EXPECT_EQ(item->end_line, 5u);
    const md::Node* text = item->first_child->first_child;
    EXPECT_EQ(text->start_line, 4u);
    EXPECT_EQ(text->start_column, 5u);
    const md::Node* code = quote->next;
    EXPECT_EQ(code->start_line, 7u);
    EXPECT_EQ(code->end_line, 9u);
}

TEST(MarkdownParser, ListItemEndsBeforeTrailingBlankLines) {
    md::Tree t = md::parse("- a\n\n\n- b\n", md::ParseOptions{});
    const md::Node* first = t.root()->first_child->first_child;
    EXPECT_EQ(first->end_line, 1u);
    EXPECT_EQ(first->next->start_line, 4u);
}

TEST(MarkdownParser, TableAfterParagraphLines) {
    md::Tree t = md::parse("intro\n| a |\n| - |\n| b |\n", gfm());
    const md::Node* para = t.root()->first_child;
    ASSERT_EQ(para->kind, NodeKind::Paragraph);
    EXPECT_EQ(para->end_line, 1u);
    const md::Node* table = para->next;
    ASSERT_EQ(table->kind, NodeKind::Table);
    EXPECT_EQ(table->start_line, 2u);
    EXPECT_EQ(table->first_child->start_line, 2u);
    EXPECT_EQ(table->last_child->start_line, 4u);
}

// A preorder walk over parent, first_child and next links, without recursion, so trees 40000
// levels deep can be measured. After a node with no children it climbs, lowering depth each step,
// until it reaches a node with a next sibling. The walk ends when the climb runs out of parents.
size_t max_depth_of(const md::Node* root) {
    size_t depth = 0, max_depth = 0;
    const md::Node* n = root;
    while (n) {
        max_depth = std::max(max_depth, depth);
        if (n->first_child) {
            n = n->first_child;
            ++depth;
            continue;
        }
        while (n && !n->next) {
            n = n->parent;
            --depth;
        }
        if (n) n = n->next;
    }
    return max_depth;
}

// Deep nesting is parsed without recursion: the tree is as deep as the input.
TEST(MarkdownParser, DeepNestingBuildsDeepTrees) {
    // Each '>' adds a block quote, giving depth n. Each "- " adds both a List and an Item, giving
    // 2n. The asterisks may pair two at a time into one node, so only n/2 is required. Each "!["
    // adds an Image, giving n.
    const size_t n = 20000;
    std::string items, images;
    for (size_t i = 0; i < n; ++i) {
        items += "- ";
        images += "![";
    }
    images += "a";
    for (size_t i = 0; i < n; ++i) images += "](u)";
    EXPECT_GE(max_depth_of(md::parse(std::string(n, '>') + " a\n", pandoc()).root()), n);
    EXPECT_GE(max_depth_of(md::parse(items + "a\n", pandoc()).root()), 2 * n);
    EXPECT_GE(max_depth_of(md::parse(std::string(n, '*') + "a" + std::string(n, '*'), pandoc()).root()), n / 2);
    EXPECT_GE(max_depth_of(md::parse(images, pandoc()).root()), n);
}

// Hostile inputs finish and read as plain paragraphs.
TEST(MarkdownParser, HostileInputsGiveText) {
    // 30000 repeats each of unclosed comments, unclosed brackets, and link definitions whose '<'
    // destination never closes. Each flood must read as exactly one paragraph under GFM.
    const size_t n = 30000;
    std::string comments, brackets, defs;
    for (size_t i = 0; i < n; ++i) {
        comments += "a <!-- ";
        brackets += "[a";
        defs += "[a]: <b\n";
    }
    for (const std::string& s : {comments, brackets, defs}) {
        md::Tree t = md::parse(s, gfm());
        const md::Node* p = t.root()->first_child;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->kind, NodeKind::Paragraph);
        EXPECT_EQ(p->next, nullptr);
    }
}

}  // namespace

namespace {

std::string times(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// With a depth limit the parser's own record agrees with a walk of the tree,
// on both sides of the limit and whatever kind of node lies deepest.
TEST(MarkdownParser, DepthLimitAgreesWithTheTree) {
    const uint32_t limit = 20;
    std::vector<std::string> inputs;
    // Nesting depths just below, at and above the limit of 20, each in several shapes so that a
    // different kind of node ends up deepest, as the trailing notes say.
    for (size_t n : {17, 18, 19, 20, 21}) {
        inputs.push_back(times(">", n) + " word\n");
        inputs.push_back(times(">", n) + " [a]: /u\n");                   // paragraph dropped
        inputs.push_back(times(">", n) + " ---\n");                       // thematic break
        inputs.push_back(times("- ", n) + "\n");                          // empty items
        inputs.push_back(times(">", n) + " | a |\n" + times(">", n) + " | - |\n");  // table cells
        inputs.push_back(times(">", n) + " Term\n" + times(">", n) + " : details\n");
        inputs.push_back(times("*", n) + "a" + times("*", n));
        inputs.push_back("> " + times("[", n) + "a" + times("](u)", n));
        inputs.push_back(times(">", n) + " a ^[" + times("*", n) + "b" + times("*", n) + "]\n");
    }
    for (const std::string& s : inputs) {
        md::ParseOptions o = pandoc();
        md::Tree unlimited = md::parse(s, o);
        // 1 << 30 is far above any depth here, so depth is the unlimited tree's full depth.
        int depth = md::depth_below(unlimited.root(), 1 << 30);
        // The parser's recorded bound must be at least the walked depth.
        EXPECT_GE(unlimited.depth_bound(), uint32_t(depth)) << s;
        o.max_depth = limit;
        md::Tree t = md::parse(s, o);
        // A limited parse counts as refused when it sets too_deep, or when its bound passes the
        // limit and a walk capped at the limit confirms the tree really is deeper. Either way,
        // refusal must agree with whether the unlimited tree is deeper than 20.
        bool refused = t.too_deep() || (t.depth_bound() > limit && md::depth_below(t.root(), limit) > int(limit));
        EXPECT_EQ(refused, depth > int(limit)) << s;
    }
}

// Nesting past the limit stops the parse before its memory is spent.
TEST(MarkdownParser, DepthLimitStopsEarly) {
    md::ParseOptions o = gfm();
    o.max_depth = 200;
    for (std::string_view marker : {"- ", "> ", "1. "}) {
        // 500000 markers against a limit of 200. The arena must stay under 1 MiB, so the parse has
        // to stop long before reaching the input's full nesting.
        md::Tree t = md::parse(times(marker, 500000) + "a\n", o);
        EXPECT_TRUE(t.too_deep());
        EXPECT_LT(t.arena_bytes(), size_t(1) << 20);
    }
}

// Inline notes nest as their references do once read (each note's
// paragraph one level below the reference to it): nested past the limit
// (101 notes of a word and a space, two levels each) they stop the parse
// where the first such paragraph is read, the paragraphs after it left
// unparsed; 100 pass. Paragraphs of notes nested 50 deep each pass too.
TEST(MarkdownParser, InlineNotesNestedPastTheLimitStopTheParse) {
    md::ParseOptions o = pandoc();
    o.max_depth = 200;
    // n notes nested one inside another around x, followed by a blank line, so each call makes one
    // paragraph.
    const auto nested = [](size_t n) { return times("^[a ", n) + "x" + times("]", n) + "\n\n"; };
    const std::string later = "later *words*\n";
    md::Tree t = md::parse(nested(101) + later, o);
    EXPECT_TRUE(t.too_deep());
    // Moves along the root's paragraphs to the last one, which must have no children.
    const md::Node* last = t.root()->first_child;
    while (last->next && last->next->kind == NodeKind::Paragraph) last = last->next;
    EXPECT_EQ(last->first_child, nullptr);
    EXPECT_FALSE(md::parse(nested(100) + later, o).too_deep());
    // 64 paragraphs of notes nested 50 deep all pass, so the limit applies to nesting, not to a
    // total over the document.
    EXPECT_FALSE(md::parse(times(nested(50), 64) + later, o).too_deep());
    // Inside emphasis each note is three levels below the one around it.
    const auto emphasised = [](size_t n) { return times("^[*a ", n) + "x" + times("*]", n) + "\n"; };
    // 68 notes at three levels each stack well over 200 levels, past the limit.
    EXPECT_TRUE(md::parse(emphasised(68), o).too_deep());
}

}  // namespace

namespace {

// Floods of openers that never close cost a small multiple of the input,
// not a node or a record per bracket.
TEST(MarkdownParser, BracketFloodsStayCompact) {
    // Each unit is repeated to about three million bytes. The arena must stay under three times
    // the input size. The whole flood must come back as one paragraph holding a single Text node,
    // so no bracket became a node of its own.
    for (std::string_view unit : {"[", "[a", "[a]", "[a](", "![a]", "^["}) {
        std::string s;
        while (s.size() < 3000000) s += unit;
        md::Tree t = md::parse(s, pandoc());
        EXPECT_LT(t.arena_bytes(), 3 * s.size()) << unit;
        const md::Node* p = t.root()->first_child;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->first_child->kind, NodeKind::Text);
        EXPECT_EQ(p->first_child->next, nullptr) << unit;
    }
}

}  // namespace
