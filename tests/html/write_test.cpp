// The HTML writer on trees built in C++: structure, notes, code numbering,
// hostile text and depth.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ast/tree.hpp"
#include "html/write/write.hpp"

namespace {

using namespace quillery;
using namespace quillery::ast;

std::string html(Blocks blocks, bool epub = false) {
    const Pandoc doc = document_from_blocks(std::move(blocks));
    if (epub) return html::write_html_for_epub(doc);
    std::string out;
    html::write_html_default(out, doc);
    return out;
}

Inlines words(std::initializer_list<const char*> ws) {
    Inlines out;
    for (const char* w : ws) {
        if (!out.empty()) out.push_back(Space{});
        out.push_back(Str{w});
    }
    return out;
}

Block para(Inlines xs) { return Para{std::move(xs)}; }
Inline note(Blocks body) { return Note{std::move(body)}; }
Block code(std::string text, std::vector<std::string> classes = {}, std::string id = "") {
    CodeBlock cb;
    cb.attr.identifier = std::move(id);
    cb.attr.classes = std::move(classes);
    cb.text = std::move(text);
    return cb;
}

TEST(HtmlWrite, EmptyDocumentIsOneNewline) { EXPECT_EQ(html({}), "\n"); }

TEST(HtmlWrite, AppendsToOutput) {
    std::string out = "x";
    html::write_html_default(out, document_from_blocks({para(words({"a"}))}));
    EXPECT_EQ(out, "x<p>a</p>\n");
}

TEST(HtmlWrite, HeaderAndPara) {
    Header h;
    h.level = 1;
    h.attr.identifier = "x";
    h.content = words({"T"});
    EXPECT_EQ(html({h, para(words({"a", "b"}))}), "<h1 id=\"x\">T</h1>\n<p>a b</p>\n");
}

TEST(HtmlWrite, OneNote) {
    const std::string out = html({para({Str{"a"}, note({para(words({"x"}))})})});
    EXPECT_EQ(out,
              "<p>a<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\" role=\"doc-noteref\"><sup>1</sup></a></p>\n"
              "<section id=\"footnotes\" class=\"footnotes footnotes-end-of-document\" role=\"doc-endnotes\">\n"
              "<hr />\n<ol>\n"
              "<li id=\"fn1\"><p>x<a href=\"#fnref1\" class=\"footnote-back\" role=\"doc-backlink\">\u21A9\uFE0E</a></p></li>\n"
              "</ol>\n</section>\n");
}

TEST(HtmlWrite, CodeNumbersFollowNoteReferences) {
    // Only highlighted blocks show their number, so every block names c.
    const std::string out = html({code("a", {"c"}), para({note({code("b", {"c"})})}), code("c", {"c"})});
    const size_t section = out.find("<section");
    ASSERT_NE(section, std::string::npos);
    EXPECT_LT(out.find("id=\"cb1\""), out.find("id=\"cb3\""));
    EXPECT_LT(out.find("id=\"cb3\""), section);
    EXPECT_GT(out.find("id=\"cb2\""), section);
}

TEST(HtmlWrite, NestedNotesBreadthFirst) {
    const std::string out = html({para({note({para({Str{"one"}, note({para(words({"three"}))})})}),
                                        note({para(words({"two"}))})})});
    const size_t one = out.find("<li id=\"fn1\"><p>one");
    const size_t two = out.find("<li id=\"fn2\"><p>two");
    const size_t three = out.find("<li id=\"fn3\"><p>three");
    ASSERT_NE(one, std::string::npos) << out;
    ASSERT_NE(two, std::string::npos) << out;
    ASSERT_NE(three, std::string::npos) << out;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
}

// The text is rendered without numbering notes until one is met; then the
// document is rendered again with its notes numbered.
TEST(HtmlWrite, NotesAreFoundWhereverTheyStand) {
    Image img;
    img.content = {Str{"alt"}, note({para(words({"hidden"}))})};
    const std::string in_alt = html({code("a", {"c"}), para({img})});
    EXPECT_NE(in_alt.find("alt=\"alt\""), std::string::npos) << in_alt;
    EXPECT_NE(in_alt.find("<li id=\"fn1\"><p>hidden"), std::string::npos) << in_alt;
    EXPECT_EQ(in_alt.find("id=\"cb1\""), in_alt.rfind("id=\"cb1\""));

    // Past the rendering depth, content is flat text, and its note still counts.
    Inline deep = note({para(words({"deep"}))});
    for (int i = 0; i < 1000; ++i) deep = Emph{{std::move(deep)}};
    const std::string flat = html({para(words({"x"})), para({deep})});
    EXPECT_NE(flat.find("<li id=\"fn1\"><p>deep"), std::string::npos);
    EXPECT_EQ(flat.find("fnref2"), std::string::npos);

    // A note after many blocks numbers the code blocks as one met first would.
    const std::string late = html({code("a", {"c"}), code("b", {"c"}), para({note({code("n", {"c"})})}),
                                   code("d", {"c"})});
    EXPECT_LT(late.find("id=\"cb4\""), late.find("<section"));
    EXPECT_GT(late.find("id=\"cb3\""), late.find("<section"));
}

// Without line filling the writer puts the final text down directly; it is
// exactly what the layout pass makes of the rendering with markers.
TEST(HtmlWrite, FinalFormIsTheLayoutOfTheMarkedText) {
    Link link;
    link.target.url = "u";
    link.target.title = "t";
    link.attr.classes = {"k"};
    link.content = {Str{"l"}, SoftBreak{}, Str{"m"}};
    const Blocks blocks = {
        para({Str{"a"}, Space{}, Str{"b"}, SoftBreak{}, Str{"c"}, link, note({para(words({"n", "o"}))})}),
        code("x = 1\ny\n", {"python"}), code("plain\n"), BulletList{{{para(words({"\u2610", "task"}))}}}};
    const std::string marked = html::write_html_marked(blocks, "p-", false, false);
    EXPECT_NE(marked.find(html::MARK_SPACE), std::string::npos);
    for (auto mode : {html::WrapMode::none(), html::WrapMode::preserve()}) {
        EXPECT_EQ(html::write_html(blocks, "p-", mode, false, false), html::layout_lines(marked, mode));
    }
    // A kept line break at the very end is not a trailing newline to trim.
    const Blocks soft_end = {Plain{{SoftBreak{}}}, para({note({Plain{{Str{"n"}, SoftBreak{}}}})})};
    for (auto mode : {html::WrapMode::none(), html::WrapMode::preserve()}) {
        EXPECT_EQ(html::write_html(soft_end, "", mode, false, false),
                  html::layout_lines(html::write_html_marked(soft_end, "", false, false), mode));
    }
}

TEST(HtmlWrite, MarkerCharactersInTextAreNeutralised) {
    const std::string text = std::string("a\0b\1c\2d\3e", 9);
    const std::string out = html({para({Str{text}}), code(text), code(text, {"python"})});
    EXPECT_EQ(out.find('\0'), std::string::npos);
    EXPECT_EQ(out.find('\1'), std::string::npos);
    EXPECT_EQ(out.find('\2'), std::string::npos);
    EXPECT_NE(out.find("a\uFFFDb\uFFFDc\uFFFDd\3e"), std::string::npos);
}

TEST(HtmlWrite, AttributeNamesCannotOpenAttributes) {
    Span s;
    s.attr.attributes = {{std::string("x\0y\" onclick=\"z", 15), "v"}};
    const std::string out = html({para({s})});
    EXPECT_EQ(out, "<p><span data-xyonclickz=\"v\"></span></p>\n");
}

TEST(HtmlWrite, DeepNestingIsBounded) {
    // Far deeper than any reader builds, and past the writer's own limit:
    // rendering falls back to text. The tree is moved, never copied, so the
    // test itself stays within the stack of a sanitizer build.
    Inline in = Str{"core"};
    for (int i = 0; i < 1000; ++i) {
        Emph e;
        e.content.push_back(std::move(in));
        in = std::move(e);
    }
    Inlines content;
    content.push_back(std::move(in));
    Block b = para(std::move(content));
    for (int i = 0; i < 1000; ++i) {
        BlockQuote q;
        q.content.push_back(std::move(b));
        b = std::move(q);
    }
    Blocks blocks;
    blocks.push_back(std::move(b));
    const std::string out = html(std::move(blocks));
    EXPECT_NE(out.find("core"), std::string::npos);
    auto count = [&](std::string_view tag) {
        size_t n = 0;
        for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) ++n;
        return n;
    };
    // Nesting stops at the writer's limit of 400 levels; what is deeper is text.
    EXPECT_EQ(count("<blockquote>"), 400u);
    EXPECT_EQ(count("<em>"), 0u);
}

TEST(HtmlWrite, EpubKeepsSectionDivs) {
    Header h;
    h.level = 2;
    h.content = words({"T"});
    Div d;
    d.attr.identifier = "s";
    d.attr.classes = {"section"};
    d.content = {h, para(words({"x"}))};
    EXPECT_EQ(html({d}, true), "<section id=\"s\">\n<h2>T</h2>\n<p>x</p>\n</section>\n");
    EXPECT_EQ(html({d}), "<h2 id=\"s\">T</h2>\n<p>x</p>\n");
}

TEST(HtmlWrite, WrapModesAndPrefix) {
    const Blocks blocks = {para({Str{"a"}, Space{}, Str{"b"}, SoftBreak{}, Str{"c"}, note({para(words({"n"}))})})};
    const std::string preserve = html::write_html(blocks, "p-", html::WrapMode::preserve(), false, false);
    EXPECT_TRUE(preserve.starts_with(
        "<p>a b\nc<a href=\"#p-fn1\" class=\"footnote-ref\" id=\"p-fnref1\" role=\"doc-noteref\">"))
        << preserve;
    EXPECT_NE(preserve.find("<section id=\"p-footnotes\""), std::string::npos);
    EXPECT_NE(preserve.find("<li id=\"p-fn1\">"), std::string::npos);
    const std::string autowrap = html::write_html(blocks, "", html::WrapMode::automatic(10), false, false);
    EXPECT_TRUE(autowrap.starts_with("<p>a b c<a\nhref")) << autowrap;
    // The prefix is an attribute value like any other.
    const std::string hostile = html::write_html(blocks, "\"<", html::WrapMode::none(), false, false);
    EXPECT_NE(hostile.find("href=\"#&quot;&lt;fn1\""), std::string::npos);
}

TEST(HtmlWrite, NoHighlightWritesPlainCode) {
    const Blocks blocks = {code("x\n", {"python"})};
    EXPECT_EQ(html::write_html(blocks, "", html::WrapMode::none(), false, true),
              "<pre class=\"python\"><code>x\n</code></pre>\n");
}

// Long fragments are assembled from pieces; the result is the same text.
TEST(HtmlWrite, LongDocumentsJoinExactly) {
    const std::string half(524288, 'x');
    const std::string p = "<p>" + half + "</p>\n";
    // The second paragraph fills the first piece; the raw block after it
    // writes nothing, and only one newline may end the text.
    EXPECT_EQ(html({para({Str{half}}), para({Str{half}}), RawBlock{Format{"latex"}, "x"}}), p + p);

    Blocks many;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        many.push_back(para({Str{std::string(997, 'a')}, Space{}, Str{"b"}, SoftBreak{}, Str{"c"}}));
        expected += "<p>" + std::string(997, 'a') + " b c</p>\n";
    }
    for (int i = 0; i < 3; ++i) many.push_back(para({note({para({Str{std::string(600000, 'n')}})})}));
    many.push_back(code("z", {"c"}));
    const std::string out = html(many);
    ASSERT_TRUE(out.starts_with(expected));
    EXPECT_NE(out.find("<div class=\"sourceCode\" id=\"cb1\">"), std::string::npos);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_NE(out.find("<li id=\"fn" + std::to_string(n) + "\"><p>" + std::string(600000, 'n') + "<a href=\"#fnref" +
                           std::to_string(n) + "\""),
                  std::string::npos);
    }
    EXPECT_TRUE(out.ends_with("</li>\n</ol>\n</section>\n"));
    const std::string preserve = html::write_html(many, "", html::WrapMode::preserve(), false, false);
    EXPECT_TRUE(preserve.starts_with("<p>" + std::string(997, 'a') + " b\nc</p>\n<p>"));
    EXPECT_EQ(preserve.size(), out.size());
    const std::string filled = html::write_html(many, "", html::WrapMode::automatic(72), false, false);
    EXPECT_TRUE(filled.starts_with("<p>" + std::string(997, 'a') + "\nb c</p>\n<p>"));
}

TEST(HtmlWrite, HugeSpansSaturate) {
    Table t;
    Row row;
    for (int i = 0; i < 3; ++i) {
        Cell c;
        c.col_span = INT64_MAX;
        c.row_span = INT64_MIN;
        row.cells.push_back(c);
    }
    t.colspecs = {ColSpec{Alignment::AlignLeft, ColWidth{1e300}}, ColSpec{Alignment::AlignRight, ColWidth{-1e300}}};
    t.bodies.push_back(TableBody{{}, 0, {}, {row}});
    const std::string out = html({Block(t)});
    EXPECT_NE(out.find("width: 9223372036854775807%"), std::string::npos) << out;
    EXPECT_NE(out.find("width: -9223372036854775808%"), std::string::npos) << out;
    // The first cell takes the table's three columns; the others, left
    // without a column, follow without spans.
    EXPECT_NE(out.find("<td colspan=\"3\" style=\"text-align: left;\"></td>\n<td></td>\n<td></td>\n</tr>"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("9223372036854775807\""), std::string::npos) << out;
}

namespace stream_cases {

struct StringSink final : html::TextSink {
    void append(std::string_view piece) override {
        pieces += 1;
        // Every piece ends on a character boundary.
        EXPECT_FALSE(!piece.empty() && (static_cast<unsigned char>(piece.front()) & 0xC0) == 0x80);
        text.append(piece);
    }
    std::string text;
    size_t pieces = 0;
};

// The text of `blocks` given one by one to a stream; nullopt when the
// stream asks for the whole document.
std::optional<std::string> streamed(Blocks blocks, size_t* pieces = nullptr) {
    StringSink sink;
    {
        html::HtmlBlockStream stream(sink);
        for (Block& b : blocks) {
            if (!stream.block(b)) return std::nullopt;
            EXPECT_TRUE(b == Block()) << "a written block is freed";
        }
        if (!stream.finish()) return std::nullopt;
    }
    if (pieces) *pieces = sink.pieces;
    return sink.text;
}

Block raw_html(std::string text) {
    RawBlock r;
    r.format = Format{"html"};
    r.text = std::move(text);
    return r;
}

}  // namespace stream_cases

// Written block by block, a document is the text written whole: notes
// numbered across blocks (those inside notes after all of the main text),
// code numbers counting the code inside notes where the note stands, the
// doubled final line break dropped.
TEST(HtmlWrite, StreamedBlocksJoinAsTheWholeDocument) {
    using stream_cases::raw_html;
    using stream_cases::streamed;
    Image img;
    img.content = {Str{"alt"}, note({code("in alt", {"c"})})};
    const std::vector<Blocks> documents = {
        {},
        {raw_html("<div>\n")},
        {para(words({"a"})), raw_html("<div>\n")},
        {code("a", {"c"}), para({note({code("b", {"c"})})}), code("c", {"c"})},
        {code("a", {"c"}), code("b", {"c"}), para({note({code("n", {"c"})})}), code("d", {"c"}),
         para({note({para({Str{"x"}, note({code("nested", {"c"})})}), code("m", {"c"})}),
               note({para(words({"two"}))})}),
         code("e", {"c"}), para({img}), code("f")},
        {para({note({para({Str{"one"}, note({para({Str{"three"}, note({code("five", {"c"})})})})})}),
               note({para(words({"two"}))})}),
         para({note({code("four", {"c"})})})},
    };
    for (const Blocks& doc : documents) {
        const std::string whole = html(doc);
        EXPECT_EQ(streamed(doc), whole) << whole;
    }
}

TEST(HtmlWrite, StreamedTextGoesOutInPieces) {
    Blocks doc;
    for (int i = 0; i < 4000; ++i) {
        doc.push_back(para({Str{"paragraph " + std::to_string(i)}, note({code("n", {"c"})})}));
        doc.push_back(code("x\ny", {"c"}));
        doc.push_back(stream_cases::raw_html("<i>\u00e9</i>\u20ac"));
    }
    size_t pieces = 0;
    const std::string whole = html(doc);
    EXPECT_EQ(stream_cases::streamed(doc, &pieces), whole);
    EXPECT_GT(pieces, 2u);
}

// A long block goes out while it is written, once its text is final: with
// its notes numbered, or when it has none.
TEST(HtmlWrite, LongStreamedBlocksGoOutInPieces) {
    auto long_para = [](bool with_note) {
        Inlines xs;
        for (int i = 0; i < 60000; ++i) {
            xs.push_back(Str{"word" + std::to_string(i)});
            xs.push_back(Space{});
        }
        if (with_note) xs.push_back(note({code("n", {"c"})}));
        return para(std::move(xs));
    };
    auto long_list = [&](bool with_note) {
        BulletList list;
        for (int i = 0; i < 3000; ++i) list.items.push_back({para(words({"item", "text", "here"})), code("x", {"c"})});
        if (with_note) list.items.push_back({para({note({code("n", {"c"})})})});
        return Block(std::move(list));
    };
    auto raw_blocks = [](bool with_note) {
        // Each block's text ends in a character of several bytes.
        Div d;
        for (int i = 0; i < 40000; ++i) d.content.push_back(stream_cases::raw_html("<b>\u00e9\u20ac</b>\u00e9"));
        if (with_note) d.content.push_back(para({note({para(words({"\u00e9"}))})}));
        return Block(std::move(d));
    };
    for (bool with_note : {false, true}) {
        for (Block b : {long_para(with_note), long_list(with_note), raw_blocks(with_note)}) {
            const Blocks doc = {code("a", {"c"}), std::move(b), code("z", {"c"})};
            size_t pieces = 0;
            const std::string whole = html(doc);
            EXPECT_EQ(stream_cases::streamed(doc, &pieces), whole);
            EXPECT_GT(pieces, whole.size() / (192u << 10)) << whole.size();
        }
    }
}

// A long paragraph given in pieces ahead of the blocks before it is
// written at its place; a piece holding a note asks for the whole document.
TEST(HtmlWrite, ParagraphPiecesAreWrittenInPlace) {
    auto write = [](bool note_in_piece) -> std::optional<std::string> {
        stream_cases::StringSink sink;
        html::HtmlBlockStream stream(sink);
        Inlines first = words({"one", "\u00e9"});
        first.push_back(Space{});
        if (note_in_piece) first.push_back(note({para(words({"n"}))}));
        Inlines second = {Emph{words({"two"})}, Space{}};
        if (!stream.paragraph_piece(7, first) || !stream.paragraph_piece(7, second)) return std::nullopt;
        EXPECT_TRUE(first.empty() && second.empty());
        Block before = code("c", {"c"});
        Block rest = para({Str{"three"}, note({code("n", {"c"})})});
        if (!stream.block(before) || !stream.paragraph_end(7, rest) || !stream.finish()) return std::nullopt;
        return sink.text;
    };
    Inlines all = words({"one", "\u00e9"});
    all.push_back(Space{});
    all.push_back(Emph{words({"two"})});
    all.push_back(Space{});
    all.push_back(Str{"three"});
    all.push_back(note({code("n", {"c"})}));
    EXPECT_EQ(write(false), html({code("c", {"c"}), para(std::move(all))}));
    EXPECT_EQ(write(true), std::nullopt);
}

// Past the rendering depth, code numbers depend on the whole document: the
// stream says so and the caller writes it whole.
TEST(HtmlWrite, StreamedDeepContentAsksForTheWholeDocument) {
    Inline deep = note({para(words({"deep"}))});
    for (int i = 0; i < 1000; ++i) deep = Emph{{std::move(deep)}};
    Blocks doc;
    doc.push_back(para(words({"x"})));
    doc.push_back(para({std::move(deep)}));
    EXPECT_EQ(stream_cases::streamed(std::move(doc)), std::nullopt);
}

}  // namespace
