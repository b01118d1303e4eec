// A document that holds every block, inline and metadata variant, every
// enumeration value, tables with head, several bodies and foot, citations,
// captions with and without short caption, extreme integers and float edge
// cases. tests/fixtures/canonical.json is exactly its JSON form.
#pragma once

#include <climits>
#include <cmath>
#include <limits>

#include "ast/tree.hpp"

namespace canonical {

using namespace quillery::ast;

// Builds an Attr from an identifier, classes and key-value pairs; classes and pairs default to
// empty, so attr("") gives a fully empty Attr.
inline Attr attr(std::string id, std::vector<std::string> classes = {},
                 std::vector<std::pair<std::string, std::string>> kv = {}) {
    return Attr{std::move(id), std::move(classes), std::move(kv)};
}

// Two words as the three inlines Str, Space, Str; for example words("emph", "text") yields Str
// "emph", Space, Str "text".
inline Inlines words(const std::string& a, const std::string& b) {
    return {Str{a}, Space{}, Str{b}};
}

// A cell holding one Plain block with a single Str. Spans default to 1 by 1 but are stored
// unchecked, so callers below pass zero, negative and extreme spans.
inline Cell cell(const std::string& text, Alignment al = Alignment::AlignDefault, int64_t rs = 1, int64_t cs = 1) {
    Cell c;
    c.alignment = al;
    c.row_span = rs;
    c.col_span = cs;
    c.blocks = {Plain{{Str{text}}}};
    return c;
}

inline Row row(std::vector<Cell> cells, Attr a = {}) { return Row{std::move(a), std::move(cells)}; }

inline Pandoc document() {
    // Starts from an empty block list; the blocks and the metadata are both assigned in full
    // further down.
    Pandoc doc = document_from_blocks({});

    // Inlines: every variant, nested.
    Citation c1;
    c1.citation_id = "doe99";
    c1.citation_prefix = {Str{"see"}};
    c1.citation_suffix = {Str{","}, Space{}, Str{"p. 3"}};
    c1.citation_mode = CitationMode::AuthorInText;
    // c1 has a prefix, a suffix and note number and hash at the two ends of the 64-bit range,
    // INT64_MIN and INT64_MAX.
    c1.citation_note_num = INT64_MIN;
    c1.citation_hash = INT64_MAX;
    // c2 has no prefix or suffix, a zero note number and a negative hash.
    Citation c2;
    c2.citation_id = "roe";
    c2.citation_mode = CitationMode::SuppressAuthor;
    c2.citation_note_num = 0;
    c2.citation_hash = -1;
    Citation c3;
    // An identifier holding a double quote, which has to be escaped wherever it is written quoted.
    c3.citation_id = "x\"y";
    c3.citation_mode = CitationMode::NormalCitation;
    c3.citation_note_num = 7;
    c3.citation_hash = 42;

    // The first Str mixes a double quote, a backslash, C0 controls, DEL, a slash and multi-byte
    // UTF-8, so a text writer's escaping is exercised on a single string.
    Inlines all_inlines = {
        Str{"plain \"quoted\" \\ tab\t nl\n cr\r bs\b ff\f us\x1f del\x7f / \xc3\xa9 \xf0\x9f\x98\x80"},
        Emph{words("emph", "text")},
        Underline{{Str{"under"}}},
        Strong{{Emph{{Str{"nested"}}}}},
        Strikeout{{Str{"gone"}}},
        Superscript{{Str{"2"}}},
        Subscript{{Str{"i"}}},
        SmallCaps{{Str{"Caps"}}},
        Quoted{QuoteType::SingleQuote, {Str{"single"}}},
        Quoted{QuoteType::DoubleQuote, {Str{"double"}}},
        Cite{{c1, c2, c3}, {Str{"[@doe99;"}, Space{}, Str{"-@roe]"}}},
        Code{attr("c", {"haskell"}, {{"k", "v"}}), "x <- y"},
        Space{},
        SoftBreak{},
        LineBreak{},
        Math{MathType::DisplayMath, "e^{i\\pi}+1=0"},
        Math{MathType::InlineMath, "x_1"},
        RawInline{Format{"html"}, "<b>"},
        Link{attr("l"), {Str{"link"}}, Target{"https://example.org/a?b=c&d", "title"}},
        Image{attr("", {"figure"}), {Str{"alt"}}, Target{"img.png", ""}},
        Note{{Para{{Str{"footnote"}}}}},
        Span{attr("s", {"a", "b"}, {{"data-x", "1"}, {"data-x", "2"}}), {Str{"span"}}},
    };

    // A table with head, two bodies (one with row head columns and head rows) and a foot.
    Table t;
    t.attr = attr("tbl", {"wide"});
    t.caption.short_caption = Inlines{Str{"Short"}};
    t.caption.blocks = {Plain{{Str{"Long"}, Space{}, Str{"caption"}}}};
    // Sixteen widths: simple fractions, -0.0 beside 0.0, the smallest subnormal, the largest
    // finite double, the smallest normal, a value with a long shortest form, and pairs on each
    // side of the switch to exponent notation, such as 1e15 and 1e16 or 1e-5 and 1e-6.
    const double widths[] = {0.5, 1.0, 0.1, 1e16, 1.25e-7, -0.0, 0.0, 1e15, 1e-5, 1e-6, 123.456,
                             5e-324, std::numeric_limits<double>::max(), 2.2250738585072014e-308,
                             0.30000000000000004, -2.5e300};
    for (size_t i = 0; i < sizeof widths / sizeof widths[0]; ++i) {
        // i % 4 cycles through the first four Alignment values, so over sixteen widths each of
        // those alignments is used four times.
        t.colspecs.push_back(ColSpec{static_cast<Alignment>(i % 4), ColWidth{widths[i]}});
    }
    // A seventeenth column with ColWidth{}, the default width, which carries no number.
    t.colspecs.push_back(ColSpec{Alignment::AlignDefault, ColWidth{}});
    t.head = TableHead{attr("h"), {row({cell("H1", Alignment::AlignLeft), cell("H2", Alignment::AlignRight)})}};
    TableBody b1;
    b1.attr = attr("b1");
    // b1 has one row head column and a head row whose single cell spans two columns.
    b1.row_head_columns = 1;
    b1.head = {row({cell("bh", Alignment::AlignCenter, 1, 2)})};
    // The second body row has a zero row span and a negative column span, both kept as given.
    b1.body = {row({cell("a"), cell("b")}, attr("r1")), row({cell("c", Alignment::AlignDefault, 0, -1)})};
    TableBody b2;
    b2.row_head_columns = 0;
    // b2 has no head rows and one cell whose spans sit at the extremes of the 64-bit range.
    b2.body = {row({cell("d", Alignment::AlignLeft, INT64_MAX, INT64_MIN)})};
    t.bodies = {b1, b2};
    t.foot = TableFoot{attr("f"), {row({cell("foot")})}};

    // A table with no short caption, no rows and no bodies.
    Table empty_table;

    Figure fig_short;
    fig_short.attr = attr("fig1");
    // A short caption that is present but empty, which must stay distinct from the absent one in
    // fig_none.
    fig_short.caption.short_caption = Inlines{};
    fig_short.caption.blocks = {Para{{Str{"Figure"}}}};
    // An image whose title is "fig:", inside the figure's only Plain block.
    fig_short.content = {Plain{{Image{attr(""), {Str{"pic"}}, Target{"pic.png", "fig:"}}}}};
    Figure fig_none;
    // fig_none keeps every other field at its default and has no content.
    fig_none.content = {};

    // Together, the seven lists use seven number styles and four delimiters, with starts ranging
    // from INT64_MIN to INT64_MAX. The second item of ol1 nests a bullet list.
    OrderedList ol1{ListAttributes{1, ListNumberStyle::DefaultStyle, ListNumberDelim::DefaultDelim},
                    {{Plain{{Str{"one"}}}}, {Plain{{Str{"two"}}}, BulletList{{{Plain{{Str{"sub"}}}}}}}}};
    OrderedList ol2{ListAttributes{-5, ListNumberStyle::Example, ListNumberDelim::Period}, {{Para{{Str{"ex"}}}}}};
    // ol3 has no items at all, whereas ol4 has one item that holds no blocks.
    OrderedList ol3{ListAttributes{INT64_MIN, ListNumberStyle::Decimal, ListNumberDelim::OneParen}, {}};
    OrderedList ol4{ListAttributes{INT64_MAX, ListNumberStyle::LowerRoman, ListNumberDelim::TwoParens}, {{}}};
    // ol5 to ol7 each hold one item made of an empty Plain, only to reach their styles and
    // delimiters.
    OrderedList ol5{ListAttributes{3, ListNumberStyle::UpperRoman, ListNumberDelim::Period}, {{Plain{}}}};
    OrderedList ol6{ListAttributes{2, ListNumberStyle::LowerAlpha, ListNumberDelim::OneParen}, {{Plain{}}}};
    OrderedList ol7{ListAttributes{0, ListNumberStyle::UpperAlpha, ListNumberDelim::TwoParens}, {{Plain{}}}};

    // Edge blocks sit beside full ones: an empty Para, a line block with an empty middle line, a
    // code block with a TAB and a quote, an empty nested block quote, empty bullet and definition
    // items, and headers of level 0 and -3.
    doc.blocks = {
        Plain{{Str{"plain"}}},
        Para{all_inlines},
        Para{},
        LineBlock{{{Str{"line"}, Space{}, Str{"one"}}, {}, {Str{"three"}}}},
        CodeBlock{attr("code", {"python", "numberLines"}, {{"startFrom", "10"}}), "print(1)\n\tx = \"y\""},
        RawBlock{Format{"latex"}, "\\newpage"},
        BlockQuote{{Para{{Str{"quote"}}}, BlockQuote{{}}}},
        ol1, ol2, ol3, ol4, ol5, ol6, ol7,
        BulletList{{{Plain{{Str{"bullet"}}}}, {}}},
        DefinitionList{{DefinitionItem{{Str{"term"}}, {{Para{{Str{"def1"}}}}, {Para{{Str{"def2"}}}}}},
                        DefinitionItem{{}, {}}}},
        Header{1, attr("intro", {"unnumbered"}), {Str{"Intro"}}},
        Header{0, attr(""), {}},
        Header{-3, attr(""), {Str{"neg"}}},
        HorizontalRule{},
        t,
        empty_table,
        fig_short,
        fig_none,
        Div{attr("d", {"note"}, {{"lang", "fr"}}), {Para{{Str{"in div"}}}, Div{{}, {}}}},
    };

    // Metadata: every MetaValue variant, keys in byte order once stored.
    MetaMap inner;
    // Inserted as "b" before "a", so the stored order differs from the order of insertion.
    inner.entries["b"] = MetaBool{false};
    inner.entries["a"] = MetaString{"x"};
    doc.meta["title"] = MetaInlines{{Str{"The"}, Space{}, Str{"Title"}}};
    // 'Z' is 0x5A and 'a' is 0x61, so in byte order "Zeta" precedes "abstract". The key starting
    // with byte 0xC3 follows every ASCII key.
    doc.meta["Zeta"] = MetaBool{true};
    doc.meta["\xc3\xa9t\xc3\xa9"] = MetaString{""};
    doc.meta["abstract"] = MetaBlocks{{Para{{Str{"Abstract."}}}}};
    // A list mixing an inline value, a string, an empty list and an empty map.
    doc.meta["authors"] = MetaList{{MetaInlines{{Str{"A"}}}, MetaString{"B"}, MetaList{}, MetaMap{}}};
    doc.meta["nested"] = inner;
    // A key holding a double quote, which needs escaping wherever keys are written quoted.
    doc.meta["quote\"key"] = MetaString{"v"};
    return doc;
}

}  // namespace canonical
