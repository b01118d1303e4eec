// The `markdown` dialect's tree passes, on hand-built inline and block lists.
#include <gtest/gtest.h>

#include <string>

#include "ast/debug.hpp"
#include "markdown/read/pandoc_passes.hpp"

namespace quillery::markdown {
namespace {

using namespace ast;

// Shorthands for the cases: S wraps a Str, Raw and RawB wrap HTML-format raw inlines and blocks,
// and P wraps a paragraph.
Inline S(std::string s) { return Str{std::move(s)}; }
Inline Raw(std::string s) { return RawInline{Format{"html"}, std::move(s)}; }
Block RawB(std::string s) { return RawBlock{Format{"html"}, std::move(s)}; }
Block P(Inlines xs) { return Para{std::move(xs)}; }
// Builds an Attr from an id, classes and key-value pairs; the last two default to empty.
Attr A(std::string id, std::vector<std::string> cls = {}, std::vector<std::pair<std::string, std::string>> kv = {}) {
    return Attr{std::move(id), std::move(cls), std::move(kv)};
}
const std::string LDQ = "\xE2\x80\x9C", RDQ = "\xE2\x80\x9D", LSQ = "\xE2\x80\x98", RSQ = "\xE2\x80\x99";

TEST(HtmlTagScanner, Tags) {
    struct Case {
        std::string text;
        size_t from;
        bool found;
        size_t start, end;
        std::string name;
        bool closing;
    };
    // start and end are byte offsets, with end one past the closing '>', so "</DIV>" spans 0 to 6,
    // and names come back lower case. Comments and processing instructions are found with an empty
    // name. Declarations, a space or digit after '<', and a tag cut off at the end are not found.
    // A '>' inside a quoted value does not end a tag, an unclosed comment or quote does not hide a
    // later tag, and from skips everything before it.
    const Case cases[] = {
        {"a <span class=\"x>y\">b", 0, true, 2, 20, "span", false},
        {"</DIV>", 0, true, 0, 6, "div", true},
        {"x <!-- c --> y", 0, true, 2, 12, "", false},
        {"<?php x ?>", 0, true, 0, 10, "", false},
        {"<!DOCTYPE html>", 0, false, 0, 0, "", false},
        {"< a>", 0, false, 0, 0, "", false},
        {"<1a>", 0, false, 0, 0, "", false},
        {"<span", 0, false, 0, 0, "", false},
        {"<!-- open <b>", 0, true, 10, 13, "b", false},
        {"<a 'x> <b>", 0, true, 7, 10, "b", false},
        {"<a>b<c>", 1, true, 4, 7, "c", false},
    };
    for (const Case& c : cases) {
        auto tag = next_html_tag(c.text, c.from);
        ASSERT_EQ(tag.has_value(), c.found) << c.text;
        if (!tag) continue;
        EXPECT_EQ(tag->start, c.start) << c.text;
        EXPECT_EQ(tag->end, c.end) << c.text;
        EXPECT_EQ(tag->name, c.name) << c.text;
        EXPECT_EQ(tag->closing, c.closing) << c.text;
    }
}

// Inputs that a rescanning implementation would take minutes over.
TEST(HtmlTagScanner, ManyFailedOpeners) {
    std::string text;
    // Each "<a \"" starts a quoted value that stays open until the single '>' at the end. Each
    // "<!-- <? " repeats openers of kinds that never close.
    for (int i = 0; i < 100000; ++i) text += "<a \"";
    text += ">";
    std::string comments;
    for (int i = 0; i < 100000; ++i) comments += "<!-- <? ";
    HtmlTagScanner scanner(text);
    size_t count = 0;
    // One scanner serves the whole loop, and each search resumes at the previous tag's end. At
    // most one tag may be found in the whole text.
    for (auto tag = scanner.next(0); tag; tag = scanner.next(tag->end)) ++count;
    EXPECT_LE(count, 1u);
    EXPECT_FALSE(next_html_tag(comments, 0).has_value());
}

TEST(HtmlAttributes, Reading) {
    // id and class are taken out of the pairs and matched in any letter case, and class is split
    // on white space. Other keys keep their case and order. A bare name gets an empty value, a
    // repeated class keeps the last one, and an unclosed quote stops before the '>'. A trailing
    // '/' is not part of a value, and spaces may surround '='.
    EXPECT_EQ(parse_html_attributes("<span class=\"a b\" id=x lang='de'>"), A("x", {"a", "b"}, {{"lang", "de"}}));
    EXPECT_EQ(parse_html_attributes("<div data-X=1 ID=y Class=c/>"), A("y", {"c"}, {{"data-X", "1"}}));
    EXPECT_EQ(parse_html_attributes("<div hidden class=a class=b>"), A("", {"b"}, {{"hidden", ""}}));
    EXPECT_EQ(parse_html_attributes("<div title=\"unclosed>"), A("", {}, {{"title", "unclosed"}}));
    EXPECT_EQ(parse_html_attributes("<div a = \"1\">"), A("", {}, {{"a", "1"}}));
}

TEST(HtmlTags, BlockLevelNames) {
    // Names must already be lower case, since "DIV" is refused; this matches the lower-cased names
    // that next_html_tag returns.
    EXPECT_TRUE(is_block_html_tag("div"));
    EXPECT_TRUE(is_block_html_tag("warning"));
    EXPECT_TRUE(is_block_html_tag("address"));
    EXPECT_FALSE(is_block_html_tag("span"));
    EXPECT_FALSE(is_block_html_tag("pre"));
    EXPECT_FALSE(is_block_html_tag("DIV"));
}

TEST(PairInlineHtml, Spans) {
    // A raw opener and its closer around some inlines become one Span carrying the parsed
    // attributes, whatever the case of the tag name.
    Inlines in = {Raw("<span class=\"a b\" id=x lang='de'>"), S("hi"), Raw("</span>")};
    Inlines want = {Span{A("x", {"a", "b"}, {{"lang", "de"}}), {S("hi")}}};
    EXPECT_EQ(pair_inline_html(in), want);

    EXPECT_EQ(pair_inline_html({Raw("<SPAN>"), S("a"), Raw("</SPAN>")}), (Inlines{Span{A(""), {S("a")}}}));
    Inlines spaced = {Raw("<span>"), S("a"), Raw("</span >")};
    // A closer with a space before '>' is not taken, and an opener that is never closed is left
    // alone. In both cases the list comes back unchanged.
    EXPECT_EQ(pair_inline_html(spaced), spaced);
    Inlines open = {Raw("<span>"), S("a"), Space{}, S("b")};
    EXPECT_EQ(pair_inline_html(open), open);

    // Each closer ends the innermost open span, so i wraps x, and o wraps the inner span and y.
    Inlines nested = {Raw("<span id=o>"), Raw("<span id=i>"), S("x"), Raw("</span>"), S("y"), Raw("</span>")};
    Inlines nested_want = {Span{A("o"), {Span{A("i"), {S("x")}}, S("y")}}};
    EXPECT_EQ(pair_inline_html(nested), nested_want);
}

TEST(PairInlineHtml, DeepNestingStopsAtTheLimit) {
    Inlines in;
    const int levels = 100000;
    for (int i = 0; i < levels; ++i) in.push_back(Raw("<span>"));
    in.push_back(S("x"));
    for (int i = 0; i < levels; ++i) in.push_back(Raw("</span>"));
    Inlines out = pair_inline_html(std::move(in));
    int depth = 0;
    const Inlines* cur = &out;
    // Walks down while a level holds exactly one Span. The 200 outermost openers pair up, and the
    // level below them starts with an opener left raw.
    while (cur->size() == 1 && (*cur)[0].is<Span>()) {
        cur = &(*cur)[0].as<Span>().content;
        ++depth;
    }
    EXPECT_EQ(depth, 200);
    EXPECT_TRUE((*cur)[0].is<RawInline>());
}

TEST(PairHtmlDivs, Divs) {
    // A closer may carry leading spaces and a line feed. An opener that is never closed takes
    // every block after it, up to the end of the list, into its Div.
    Blocks in = {RawB("<div class=note>"), P({S("a")}), RawB("  </div>\n")};
    EXPECT_EQ(pair_html_divs(in), (Blocks{Div{A("", {"note"}), {P({S("a")})}}}));

    Blocks unclosed = {P({S("x")}), RawB("<div>"), P({S("a")}), P({S("b")})};
    EXPECT_EQ(pair_html_divs(unclosed), (Blocks{P({S("x")}), Div{A(""), {P({S("a")}), P({S("b")})}}}));

    Blocks deep;
    for (int i = 0; i < 201; ++i) deep.push_back(RawB("<div>"));
    for (int i = 0; i < 201; ++i) deep.push_back(RawB("</div>"));
    // There are 201 nested pairs: the outer 200 become Divs, and the innermost opener and closer
    // stay raw blocks.
    Blocks out = pair_html_divs(deep);
    int depth = 0;
    const Blocks* cur = &out;
    while (cur->size() == 1 && (*cur)[0].is<Div>()) {
        cur = &(*cur)[0].as<Div>().content;
        ++depth;
    }
    EXPECT_EQ(depth, 200);
    EXPECT_EQ(*cur, (Blocks{RawB("<div>"), RawB("</div>")}));
}

TEST(SmartQuotes, Pairing) {
    struct Case {
        Inlines in, want;
    };
    // An LDQ right after a letter opens nothing. A second LDQ closes the first, as in LDQ a LDQ b.
    // A single quote ends at the first RSQ, even one inside a word, leaving later ones as text.
    // Marks on different levels, such as inside and outside an Emph, do not pair, but two marks at
    // the same level enclose an Emph lying between them. A closer standing alone after a Space
    // closes the quote, and that Space is dropped.
    const Case cases[] = {
        {{S(LDQ + "Hello" + RDQ)}, {Quoted{QuoteType::DoubleQuote, {S("Hello")}}}},
        {{S(LDQ + "Hello"), Space{}, S("world" + RDQ + "!")},
         {Quoted{QuoteType::DoubleQuote, {S("Hello"), Space{}, S("world")}}, S("!")}},
        {{S(LDQ + "Hi" + LDQ), Space{}, S("there")},
         {Quoted{QuoteType::DoubleQuote, {S("Hi")}}, Space{}, S("there")}},
        {{S(LDQ + "a" + LDQ + "b")}, {Quoted{QuoteType::DoubleQuote, {S("a")}}, S("b")}},
        {{S(LSQ + "I"), Space{}, S("don" + RSQ + "t" + RSQ)},
         {Quoted{QuoteType::SingleQuote, {S("I"), Space{}, S("don")}}, S("t" + RSQ)}},
        {{S("x" + LDQ + "y")}, {S("x" + LDQ + "y")}},
        {{S("a"), Emph{{S(LDQ + "b")}}, S("c" + RDQ)}, {S("a"), Emph{{S(LDQ + "b")}}, S("c" + RDQ)}},
        {{S(LDQ + "a"), Space{}, Emph{{S("b")}}, S("c" + RDQ)},
         {Quoted{QuoteType::DoubleQuote, {S("a"), Space{}, Emph{{S("b")}}, S("c")}}}},
        {{S(LDQ + "a"), Space{}, S(RDQ)}, {Quoted{QuoteType::DoubleQuote, {S("a")}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(pair_smart_quotes(c.in), c.want);
}

// Only asserts that a result comes back, for 200000 unmatched openers in separate Strs followed by
// 100000 pairs packed into one Str.
TEST(SmartQuotes, ManyUnmatchedMarks) {
    Inlines in;
    for (int i = 0; i < 100000; ++i) {
        in.push_back(S(LDQ + LDQ + "w"));
        in.push_back(Space{});
    }
    std::string many;
    for (int i = 0; i < 100000; ++i) many += LDQ + "a" + RDQ;
    in.push_back(S(many));
    Inlines out = pair_smart_quotes(std::move(in));
    EXPECT_FALSE(out.empty());
}

TEST(BracketedSpans, Spans) {
    struct Case {
        Inlines in, want;
    };
    // A lone .smallcaps class yields SmallCaps, wrapped in a Span when an id comes with it. The
    // attribute block may run across Space-separated Strs, and quoted values keep their spaces
    // with either quote kind. "{}" gives a bare Span. A lone "." or "#", a bare word, a key-less
    // word beside a pair, an unclosed quote, or a SoftBreak inside the block leaves everything as
    // text. Text on either side of a span splits off into its own Strs.
    const Case cases[] = {
        {{S("[hello]{.smallcaps}")}, {SmallCaps{{S("hello")}}}},
        {{S("[hello]{#x"), Space{}, S(".smallcaps}")}, {Span{A("x"), {SmallCaps{{S("hello")}}}}}},
        {{S("[a"), Space{}, Emph{{S("b")}}, Space{}, S("c]{.note"), Space{}, S("lang=de}")},
         {Span{A("", {"note"}, {{"lang", "de"}}), {S("a"), Space{}, Emph{{S("b")}}, Space{}, S("c")}}}},
        {{S("[x]{}")}, {Span{A(""), {S("x")}}}},
        {{S("[x]{key='a"), Space{}, S("b'}")}, {Span{A("", {}, {{"key", "a b"}}), {S("x")}}}},
        {{S("[x]{key=" + LSQ + "a"), Space{}, S("b" + RSQ + "}")}, {Span{A("", {}, {{"key", "a b"}}), {S("x")}}}},
        {{S("[x]{.}")}, {S("[x]{.}")}},
        {{S("[x]{#}")}, {S("[x]{#}")}},
        {{S("[x]{word}")}, {S("[x]{word}")}},
        {{S("[x]{a"), Space{}, S("b=c}")}, {S("[x]{a"), Space{}, S("b=c}")}},
        {{S("[x]{key='a}")}, {S("[x]{key='a}")}},
        // Spans nest: a "]{" closes the innermost "[" still open.
        {{S("[a"), Space{}, S("[b]{.x}"), Space{}, S("c]{.y}")},
         {Span{A("", {"y"}), {S("a"), Space{}, Span{A("", {"x"}), {S("b")}}, Space{}, S("c")}}}},
        {{S("[x"), Space{}, S("[a]{.c}]{.d}")}, {Span{A("", {"d"}), {S("x"), Space{}, Span{A("", {"c"}), {S("a")}}}}}},
        {{S("[[[a]{.b}]{.c}x]{.d}")},
         {Span{A("", {"d"}), {Span{A("", {"c"}), {Span{A("", {"b"}), {S("a")}}}}, S("x")}}}},
        // An outer "[" without a closer of its own stays text before the
        // inner span; an unclosed "[" inside a span stays text in it.
        {{S("[a"), Space{}, S("[b]{.x}")}, {S("[a"), Space{}, Span{A("", {"x"}), {S("b")}}}},
        {{S("[[a]{.b}")}, {S("["), Span{A("", {"b"}), {S("a")}}}},
        {{S("[a"), Space{}, S("[b"), Space{}, S("c]{.x}")}, {S("[a"), Space{}, Span{A("", {"x"}), {S("b"), Space{}, S("c")}}}},
        // A "]" that no "{" follows is text inside the span; a block that
        // does not read leaves every "[" open before it text.
        {{S("[a]b]{.c}")}, {Span{A("", {"c"}), {S("a]b")}}}},
        {{S("[a"), Space{}, S("[b]{bad}"), Space{}, S("c]{.y}")}, {S("[a"), Space{}, S("[b]{bad}"), Space{}, S("c]{.y}")}},
        // Across other inlines, and with the block over several inlines.
        {{S("[a"), Space{}, Emph{{S("e")}}, S("[b]{#i"), Space{}, S(".x}]{.y}")},
         {Span{A("", {"y"}), {S("a"), Space{}, Emph{{S("e")}}, Span{A("i", {"x"}), {S("b")}}}}}},
        {{S("see"), Space{}, S("[x]{.a}"), Space{}, S("and"), Space{}, S("[y]{.b}")},
         {S("see"), Space{}, Span{A("", {"a"}), {S("x")}}, Space{}, S("and"), Space{}, Span{A("", {"b"}), {S("y")}}}},
        {{S("[x]{.a"), SoftBreak{}, S(".b}")}, {S("[x]{.a"), SoftBreak{}, S(".b}")}},
        {{S("a[x]{.c}b")}, {S("a"), Span{A("", {"c"}), {S("x")}}, S("b")}},
    };
    for (const Case& c : cases) EXPECT_EQ(pair_bracketed_spans(c.in), c.want);
}

TEST(BracketedSpans, ManyUnmatchedBrackets) {
    Inlines in;
    in.push_back(S(std::string(100000, '[')));
    for (int i = 0; i < 50000; ++i) {
        in.push_back(S("[w"));
        in.push_back(Space{});
    }
    in.push_back(S("]{bad"));
    for (int i = 0; i < 50000; ++i) {
        in.push_back(Space{});
        in.push_back(S("x"));
    }
    // The single "]{bad" never reads as attributes, so no span forms. The output keeps exactly as
    // many items as the input, with nothing merged or split.
    Inlines out = pair_bracketed_spans(in);
    EXPECT_EQ(out.size(), in.size());
}

TEST(BracketedSpans, NestingStopsAtTheLimit) {
    // 300 spans inside each other: the 200 innermost nest, the brackets
    // around them stay text.
    const int levels = 300;
    std::string text(levels, '[');
    text += "x";
    for (int i = 0; i < levels; ++i) text += "]{.a}";
    // With 300 levels the result is three items: 100 '[' as text, the 200-deep chain of spans, and
    // 100 copies of "]{.a}" as text.
    Inlines out = pair_bracketed_spans({S(text)});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], Inline(S(std::string(levels - 200, '['))));
    std::string rest;
    for (int i = 0; i < levels - 200; ++i) rest += "]{.a}";
    EXPECT_EQ(out[2], Inline(S(rest)));
    int depth = 0;
    const Inline* cur = &out[1];
    while (const auto* span = cur->get_if<Span>()) {
        ++depth;
        ASSERT_EQ(span->content.size(), 1u);
        cur = &span->content[0];
    }
    EXPECT_EQ(depth, 200);
    EXPECT_EQ(*cur, Inline(S("x")));
}

// The attribute text from (item, offset) read the slow way: gathered up
// to the first "}" as the span pass gathers it, then read.
bool attribute_text_reads(const Inlines& items, size_t index, size_t offset) {
    // This reference check starts at offset in the Str. It then appends a space for each Space and
    // the text of each Str until a '}' turns up. Running out of items, or meeting any other
    // inline, means there is no attribute text.
    std::string text = std::string(items[index].as<Str>().text).substr(offset);
    size_t close = text.find('}');
    for (size_t k = index + 1; close == std::string::npos; ++k) {
        if (k >= items.size()) return false;
        if (items[k].is<Space>()) {
            text += ' ';
        } else if (const auto* str = items[k].get_if<Str>()) {
            const size_t before = text.size();
            text += str->text;
            if (str->text.find('}') != std::string::npos) close = before + str->text.find('}');
        } else {
            return false;
        }
    }
    return read_span_attributes(trim_white_space(std::string_view(text).substr(0, close))).has_value();
}

TEST(BracketedSpans, AttributeReadsFromEveryPlace) {
    // Pieces that keys, values, quotes, white space and ends are made of.
    const std::vector<std::string> pieces = {"a", "b", "=", ".", "#", " ", "\"", "'", "}", "[", "]{", "\xC2\xA0",
                                             LDQ, RDQ, LSQ, RSQ, "k=", "=v", "x\"y"};
    // A fixed seed and a linear congruential step make every round repeat exactly, so a failure
    // message can name its round. Each draw uses the bits from 33 upward.
    uint64_t seed = 12345;
    const auto next = [&](uint64_t bound) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % bound;
    };
    for (int round = 0; round < 3000; ++round) {
        Inlines items;
        // Each round builds one to six items: about a tenth Spaces, a tenth SoftBreaks, and the
        // rest Strs of up to seven pieces.
        const size_t count = 1 + next(6);
        for (size_t i = 0; i < count; ++i) {
            const uint64_t kind = next(10);
            if (kind == 0) {
                items.push_back(Space{});
            } else if (kind == 1) {
                items.push_back(SoftBreak{});
            } else {
                std::string text;
                const size_t length = next(8);
                for (size_t k = 0; k < length; ++k) text += pieces[next(pieces.size())];
                items.push_back(S(text));
            }
        }
        // AttributeReads is built once per item list. It is then asked about every Str at every
        // character offset, including the offset just past the end, and each answer is compared
        // with the slow reference read.
        const AttributeReads reads(items);
        for (size_t i = 0; i < items.size(); ++i) {
            const auto* str = items[i].get_if<Str>();
            if (!str) continue;
            const std::string_view text = str->text;
            for (size_t offset = 0; offset <= text.size(); ++offset) {
                // Attribute texts start at character boundaries.
                if (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) continue;
                ASSERT_EQ(reads.reads(i, offset), attribute_text_reads(items, i, offset))
                    << "round " << round << ", item " << i << ", offset " << offset << ": "
                    << debug_blocks({P(items)});
            }
        }
    }
}

FrontMatterReaders fake_readers() {
    FrontMatterReaders r;
    // Stand-ins for the Markdown reads: a paragraph of one Str, a heading for "# ...".
    r.read_commonmark_blocks = [](std::string_view text) -> std::optional<Blocks> {
        // A "# " prefix becomes a level-1 Header. Anything else becomes a paragraph with one Str
        // holding the whole text, line feeds included.
        if (text.substr(0, 2) == "# ") return Blocks{Header{1, Attr{}, {S(std::string(text.substr(2)))}}};
        return Blocks{P({S(std::string(text))})};
    };
    r.parse_pandoc_blocks = [](std::string_view text) { return Blocks{P({S(std::string(text))})}; };
    return r;
}

MetaValue MI(std::string s) { return MetaInlines{{S(std::move(s))}}; }

TEST(FrontMatter, Scalars) {
    auto r = fake_readers();
    // Only lower-case "true", quoted or not, becomes MetaBool. Double quotes are stripped, and a
    // lone quote stays as text. "# H" comes back as inline text, even though the fake block reader
    // would make it a heading.
    EXPECT_EQ(front_matter_scalar("true", r), MetaValue(MetaBool{true}));
    EXPECT_EQ(front_matter_scalar("'true'", r), MetaValue(MetaBool{true}));
    EXPECT_EQ(front_matter_scalar("True", r), MI("True"));
    EXPECT_EQ(front_matter_scalar("\"a b\"", r), MI("a b"));
    EXPECT_EQ(front_matter_scalar("'", r), MI("'"));
    EXPECT_EQ(front_matter_scalar("# H", r), MI("# H"));
}

TEST(FrontMatter, Lines) {
    auto r = fake_readers();
    Meta meta;
    auto err = read_front_matter_text(
        "---\ntitle: My book\n# comment\ntags:\n- a\n  - b\nempty:\nabstract: |\n  One\n  Two\n"
        "folded: >\n  One\n  Two\n\n  Three\nstrip: |-\n  x\nk: |2\na: b: c\nnote: v # not a comment\n"
        "title: Last\n---\n",
        meta, r);
    // gtest evaluates the streamed *err only when the assertion fails, which is exactly when err
    // holds a message.
    ASSERT_FALSE(err.has_value()) << *err;
    // The later title wins, and list items are collected whatever their indent. A key with no
    // value becomes an empty MetaList. "|" keeps line breaks, and ">" folds lines into spaces with
    // a blank line kept as a break; both give blocks. "|-" gives inlines. "|2" with no body, a
    // second colon, and " #" inside a value all stay text.
    Meta want;
    want["title"] = MI("Last");
    want["tags"] = MetaList{{MI("a"), MI("b")}};
    want["empty"] = MetaList{};
    want["abstract"] = MetaBlocks{{P({S("One\nTwo\n")})}};
    want["folded"] = MetaBlocks{{P({S("One Two\nThree\n")})}};
    want["strip"] = MetaInlines{{S("x\n")}};
    want["k"] = MI("|2");
    want["a"] = MI("b: c");
    want["note"] = MI("v # not a comment");
    EXPECT_EQ(meta, want);
}

TEST(FrontMatter, Refusals) {
    auto r = fake_readers();
    const std::pair<std::string, std::string> cases[] = {
        {"- x\n", "- x"},          {"k: [a, b]\n", "k: [a, b]"}, {"k: {a: 1}\n", "k: {a: 1}"},
        {"k: &x a\n", "k: &x a"},  {"k: *x\n", "k: *x"},         {"  k: v  \n", "  k: v"},
        {"plain text\n", "plain text"},
    };
    // Each refusal returns the offending line with trailing spaces removed but leading ones kept.
    // The cases are top-level list items, flow lists and maps, anchors, aliases, indented keys,
    // and lines with no key.
    for (const auto& [text, line] : cases) {
        Meta meta;
        auto err = read_front_matter_text(text, meta, r);
        ASSERT_TRUE(err.has_value()) << text;
        EXPECT_EQ(*err, line);
    }
}

}  // namespace
}  // namespace quillery::markdown
