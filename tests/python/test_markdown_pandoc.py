"""The `markdown` dialect's own reading: bracketed spans, smart quotes, raw span
tags and front matter, seen through convert(..., "json")."""
import json
import re

import pytest

import _quillery
from adoc_check import ASCIIDOCTOR, convert_all, landing_links


def blocks(text, dialect="pandoc_markdown"):
    return json.loads(_quillery.convert(text, dialect, "json"))["blocks"]


def attr(ident="", classes=(), pairs=()):
    return [ident, list(classes), [list(p) for p in pairs]]


def Str(s):
    return {"t": "Str", "c": s}


Space = {"t": "Space"}
SB = {"t": "SoftBreak"}


def Para(*inl):
    return {"t": "Para", "c": list(inl)}


def Emph(*inl):
    return {"t": "Emph", "c": list(inl)}


def Span(a, *inl):
    return {"t": "Span", "c": [a, list(inl)]}


def SmallCaps(*inl):
    return {"t": "SmallCaps", "c": list(inl)}


def Quoted(kind, *inl):
    return {"t": "Quoted", "c": [{"t": kind}, list(inl)]}


def Raw(text):
    return {"t": "RawInline", "c": ["html", text]}


def MI(*inl):
    return {"t": "MetaInlines", "c": list(inl)}


@pytest.mark.parametrize(
    "text,expected",
    [
        ("[hello]{.smallcaps}", [SmallCaps(Str("hello"))]),
        ("[hello]{#x .smallcaps}", [Span(attr("x"), SmallCaps(Str("hello")))]),
        ("[a *b* c]{.note lang=de}",
         [Span(attr("", ["note"], [("lang", "de")]), Str("a"), Space, Emph(Str("b")), Space, Str("c"))]),
        ("[x]{}", [Span(attr(), Str("x"))]),
        # The apostrophes arrive curly from smart punctuation and still quote.
        ("[x]{key='a b'}", [Span(attr("", [], [("key", "a b")]), Str("x"))]),
        ("[x]{.}", [Str("[x]{.}")]),
        ("[x]{#}", [Str("[x]{#}")]),
        ("[x]{word}", [Str("[x]{word}")]),
        # Spans nest, inside emphasis or not.
        ("[a [b]{.x} c]{.y}", [Span(attr("", ["y"]), Str("a"), Space, Span(attr("", ["x"]), Str("b")), Space, Str("c"))]),
        ("[x [a]{.c}]{.d}", [Span(attr("", ["d"]), Str("x"), Space, Span(attr("", ["c"]), Str("a")))]),
        ("*[x [a]{.c}]{.d}*", [Emph(Span(attr("", ["d"]), Str("x"), Space, Span(attr("", ["c"]), Str("a"))))]),
        ("[a [b]{.x}", [Str("[a"), Space, Span(attr("", ["x"]), Str("b"))]),
        ("[x [a]{.smallcaps}]{#i}", [Span(attr("i"), Str("x"), Space, SmallCaps(Str("a")))]),
        ("see [x]{.a} and [y]{.b}",
         [Str("see"), Space, Span(attr("", ["a"]), Str("x")), Space, Str("and"), Space,
          Span(attr("", ["b"]), Str("y"))]),
        ("[x]{.a\n.b}", [Str("[x]{.a"), SB, Str(".b}")]),
        # Escaped brackets stay brackets inside the spans made of them.
        ("[a \\[b\\]]{.c}", [Span(attr("", ["c"]), Str("a"), Space, Str("[b]"))]),
        ("[a \\[b\\]]{.smallcaps}", [SmallCaps(Str("a"), Space, Str("[b]"))]),
        ('[x "a \\[b\\]"]{.c}', [Span(attr("", ["c"]), Str("x"), Space, Quoted("DoubleQuote", Str("a"), Space, Str("[b]")))]),
    ],
)
def test_bracketed_spans(text, expected):
    assert blocks(text) == [Para(*expected)]


def Link(a, target, *inl):
    return {"t": "Link", "c": [a, list(inl), [target, ""]]}


def Image(a, target, *inl):
    return {"t": "Image", "c": [a, list(inl), [target, ""]]}


def Code(a, text):
    return {"t": "Code", "c": [a, text]}


EN, EM, ELLIPSIS = "\u2013", "\u2014", "\u2026"


@pytest.mark.parametrize(
    "text,expected",
    [
        # Attribute blocks keep dashes, ellipses and straight quotes as written.
        ("[]{#a--b}", [Span(attr("a--b"))]),
        ('[x]{#c--d .e k="a--b"}', [Span(attr("c--d", ["e"], [("k", "a--b")]), Str("x"))]),
        ("[x]{k=\"a 'b' c\" #a...b}", [Span(attr("a...b", [], [("k", "a 'b' c")]), Str("x"))]),
        ("[x]{title=\"it's\"}", [Span(attr("", [], [("title", "it's")]), Str("x"))]),
        ('[x]{#a--b k="c -- d"}', [Span(attr("a--b", [], [("k", "c -- d")]), Str("x"))]),
        ("[x]{#a---b k=a----b}", [Span(attr("a---b", [], [("k", "a----b")]), Str("x"))]),
        # The span's content, and what stands around it, keep theirs.
        ("[x -- y...]{#z---w}", [Span(attr("z---w"), Str("x"), Space, Str(EN), Space, Str("y" + ELLIPSIS))]),
        ("[a]{#b}--c...", [Span(attr("b"), Str("a")), Str(EN + "c" + ELLIPSIS)]),
        ('"q [x]{k=\'v--w\'}" r',
         [Quoted("DoubleQuote", Str("q"), Space, Span(attr("", [], [("k", "v--w")]), Str("x"))), Space, Str("r")]),
        ("[x]{a [b--c]{#d--e}", [Str("[x]{a"), Space, Span(attr("d--e"), Str("b" + EN + "c"))]),
        ("[x]{a--b...[y]{#c--d}", [Str("[x]{a" + EN + "b" + ELLIPSIS), Span(attr("c--d"), Str("y"))]),
        # A "]" or "{" written as a reference or escaped opens a block too.
        ("[x&#93;{#a--b}", [Span(attr("a--b"), Str("x"))]),
        ("[x]\\{#a--b}", [Span(attr("a--b"), Str("x"))]),
        ("[x]&#123;#a--b}", [Span(attr("a--b"), Str("x"))]),
        # Curly quotes written as such still enclose a value.
        ("[x]{k=\u201ca b\u201d}", [Span(attr("", [], [("k", "a b")]), Str("x"))]),
        # What does not read as an attribute block keeps its punctuation.
        ("[x]{a -- b}", [Str("[x]{a"), Space, Str(EN), Space, Str("b}")]),
        ('[x]{a ""} b', [Str("[x]{a"), Space, Str("\u201c\u201d}"), Space, Str("b")]),
        # As written, the value's quote is not closed.
        ('[x]{k="}', [Str("[x]{k=\u201d}")]),
        ("[x]{#a--b\nc}", [Str("[x]{#a" + EN + "b"), SB, Str("c}")]),
        ("[x]{k=*a--b*}", [Str("[x]{k="), Emph(Str("a" + EN + "b")), Str("}")]),
        ("[x]{k=[a--b](u)}", [Str("[x]{k="), Link(attr(), "u", Str("a" + EN + "b")), Str("}")]),
        ("[x\\]{#a--b}", [Str("[x]{#a" + EN + "b}")]),
        ('a]{b--c} "d"', [Str("a]{b" + EN + "c}"), Space, Quoted("DoubleQuote", Str("d"))]),
        # A noncharacter in the text stays in it.
        ('\ufdd2 [x]{#a} "q"--',
         [Str("\ufdd2"), Space, Span(attr("a"), Str("x")), Space, Quoted("DoubleQuote", Str("q")), Str(EN)]),
        # The attribute blocks of links, images and code.
        ('[t](u){#a--b k="c--d"}', [Link(attr("a--b", [], [("k", "c--d")]), "u", Str("t"))]),
        ("a ![i](s){#a--b}", [Str("a"), Space, Image(attr("a--b"), "s", Str("i"))]),
        ("`c`{#x--y k=\"...\"}", [Code(attr("x--y", [], [("k", "...")]), "c")]),
    ],
)
def test_attribute_blocks_read_as_written(text, expected):
    assert blocks(text, "markdown") == [Para(*expected)]


@pytest.mark.parametrize(
    "text,expected",
    [
        ("[x]{.b} y&#xFDD2;", [Span(attr("", ["b"]), Str("x")), Space, Str("y\ufdd2")]),
        ('&#64978; [x]{#a} "q"--',
         [Str("\ufdd2"), Space, Span(attr("a"), Str("x")), Space, Quoted("DoubleQuote", Str("q")), Str(EN)]),
        ("a -- &#xfdd2;", [Str("a"), Space, Str(EN), Space, Str("\ufdd2")]),
        ("x&#xFDD0; [a&#xFDD1;{.b}", [Str("x\ufdd0"), Space, Str("[a\ufdd1{.b}")]),
    ],
)
def test_noncharacters_written_as_references_stay(text, expected):
    # As a noncharacter written as it is: the reader makes no marks of its own
    # where the text may hold them.
    assert blocks(text, "markdown") == [Para(*expected)]


def test_attribute_blocks_in_headings_and_cells_read_as_written():
    cell = blocks("| [x]{#c--d} |\n|---|\n", "markdown")[0]["c"][3][1][0][1][0][4]
    assert cell == [{"t": "Plain", "c": [Span(attr("c--d"), Str("x"))]}]
    assert blocks("# A [x]{#h--i} b\n\n# H {#j--k}\n", "markdown") == [
        {"t": "Header", "c": [1, attr("a-x-b"), [Str("A"), Space, Span(attr("h--i"), Str("x")), Space, Str("b")]]},
        {"t": "Header", "c": [1, attr("j--k"), [Str("H")]]},
    ]


LANDING = "[]{#a--b}Target text.\n\nSee [l](#a--b).\n"


def test_a_link_lands_on_a_span_identifier_written_with_dashes():
    page = _quillery.convert(LANDING, "markdown", "html")
    assert page == '<p><span id="a--b"></span>Target text.</p>\n<p>See <a href="#a--b">l</a>.</p>\n'
    assert re.findall(r'href="#([^"]*)"', page) == re.findall(r'id="([^"]*)"', page) == ["a--b"]
    assert _quillery.convert(LANDING, "markdown", "asciidoc") == "[[a\\--b]]Target text.\n\nSee link:++#a--b++[l].\n"


@pytest.mark.skipif(ASCIIDOCTOR is None, reason="asciidoctor is not installed")
def test_asciidoctor_lands_the_link_on_a_span_identifier_written_with_dashes():
    (messages, _, page), = convert_all([_quillery.convert(LANDING, "markdown", "asciidoc")])
    assert not messages
    assert landing_links(page) == 1


def test_attribute_blocks_read_as_written_in_a_long_paragraph():
    # Long enough to be read and written in pieces.
    words = " ".join(f"w{i}--x" for i in range(12000))
    text = (f'{words} [x]{{#a--b k="c \'d\'"}} "q" e--f... [y]{{#g...h}} {words}\n\n'
            f"{words} t]{{u--v}} {words}\n")
    page = _quillery.convert(text, "markdown", "html")
    assert page == _quillery.convert(_quillery.convert(text, "markdown", "json"), "json", "html")
    assert "\ufdd2" not in page
    spans = re.findall(r"<span[^>]*>[^<]*</span>", page)
    assert spans == ['<span id="a--b" data-k="c &#39;d&#39;">x</span>', '<span id="g...h">y</span>']
    assert page.count("w11999" + EN + "x") == 4
    assert f" t]{{u{EN}v}} " in page


def test_bracketed_spans_are_text_outside_the_pandoc_dialect():
    for dialect in ("commonmark", "gfm"):
        assert blocks("[hello]{.smallcaps}", dialect) == [Para(Str("[hello]{.smallcaps}"))]


@pytest.mark.parametrize(
    "text,expected",
    [
        ('"Hello"', [Quoted("DoubleQuote", Str("Hello"))]),
        ('"Hello world"!', [Quoted("DoubleQuote", Str("Hello"), Space, Str("world")), Str("!")]),
        ("'I don't'", [Quoted("SingleQuote", Str("I"), Space, Str("don")), Str("t\u2019")]),
        ('"a', [Str("\u201ca")]),
        ('*"q"*', [Emph(Quoted("DoubleQuote", Str("q")))]),
        ('"a \\[b\\]" c', [Quoted("DoubleQuote", Str("a"), Space, Str("[b]")), Space, Str("c")]),
    ],
)
def test_smart_quotes(text, expected):
    assert blocks(text) == [Para(*expected)]


def test_quotes_stay_characters_outside_the_pandoc_dialect():
    assert blocks('"Hello"', "gfm") == [Para(Str('"Hello"'))]


@pytest.mark.parametrize(
    "text,expected",
    [
        ('a <span class="x" id=y>b</span> c',
         [Str("a"), Space, Span(attr("y", ["x"]), Str("b")), Space, Str("c")]),
        ("<SPAN>a</SPAN>", [Span(attr(), Str("a"))]),
        ("a <span>b", [Str("a"), Space, Raw("<span>"), Str("b")]),
        ("<span id=o><span id=i>x</span>y</span>", [Span(attr("o"), Span(attr("i"), Str("x")), Str("y"))]),
    ],
)
def test_span_tags(text, expected):
    assert blocks(text) == [Para(*expected)]


def test_deeply_nested_span_tags_stay_raw_past_the_limit():
    out = blocks("<span>" * 300 + "x" + "</span>" * 300)
    node, depth = out[0]["c"], 0
    while len(node) == 1 and node[0]["t"] == "Span":
        node, depth = node[0]["c"][1], depth + 1
    assert depth <= 200
    assert any(x["t"] == "RawInline" for x in node)


@pytest.mark.parametrize(
    "line",
    ["- x", "k: [a, b]", "k: {a: 1}", "k: &x a", "k: *x", "  k: v", "plain text"],
)
def test_front_matter_refusals(line):
    with pytest.raises(_quillery.ConversionError) as e:
        _quillery.convert(f"---\n{line}\n---\n\nText\n", "pandoc_markdown", "json")
    assert str(e.value) == (
        f"invalid pandoc_markdown input: metadata block: {line.rstrip()} is outside the YAML subset this reads "
        "(`key: value`, `key:` with `- item` lines, `#` comments)"
    )


def test_front_matter_values():
    meta = json.loads(_quillery.convert(
        "---\na: b: c\nk: |2\nnote: v # kept\nquoted: 'true'\nstrip: |-\n  x\nfolded: >\n  One\n  Two\n"
        "t: 1\nt: 2\n---\n", "pandoc_markdown", "json"))["meta"]
    assert meta["a"] == MI(Str("b:"), Space, Str("c"))
    assert meta["k"] == MI(Str("|2"))
    assert meta["note"] == MI(Str("v"), Space, Str("#"), Space, Str("kept"))
    assert meta["quoted"] == {"t": "MetaBool", "c": True}
    assert meta["strip"] == MI(Str("x"))
    assert meta["folded"] == {"t": "MetaBlocks", "c": [Para(Str("One"), Space, Str("Two"))]}
    assert meta["t"] == MI(Str("2"))


def test_a_real_document():
    doc = """---
title: A "quoted" *title*
authors:
- Ann
- Bob
abstract: |
  First line.

  Second paragraph.
draft: false
---

<div class="warning" id=w>

He said "stop" and [left]{.smallcaps}.

</div>

A <span lang=fr>mot</span> and [more]{#m key=v}.
"""
    out = json.loads(_quillery.convert(doc, "pandoc_markdown", "json"))
    assert out["meta"] == {
        # Scalars are read as CommonMark: the quotes stay straight.
        "title": MI(Str("A"), Space, Str('"quoted"'), Space, Emph(Str("title"))),
        "authors": {"t": "MetaList", "c": [MI(Str("Ann")), MI(Str("Bob"))]},
        "abstract": {"t": "MetaBlocks", "c": [Para(Str("First"), Space, Str("line.")),
                                              Para(Str("Second"), Space, Str("paragraph."))]},
        "draft": {"t": "MetaBool", "c": False},
    }
    assert out["blocks"] == [
        {"t": "Div", "c": [attr("w", ["warning"]), [
            Para(Str("He"), Space, Str("said"), Space, Quoted("DoubleQuote", Str("stop")), Space, Str("and"), Space,
                 SmallCaps(Str("left")), Str("."))]]},
        Para(Str("A"), Space, Span(attr("", [], [("lang", "fr")]), Str("mot")), Space, Str("and"), Space,
             Span(attr("m", [], [("key", "v")]), Str("more")), Str(".")),
    ]


@pytest.mark.parametrize("unit", ["[", "\u201c", "\"", "'", "[x]{", "<span>"])
def test_many_unmatched_marks_convert(unit):
    # Each would be retried against the rest of the text by a naive pass.
    out = blocks((unit + "w ") * 100000)
    assert out and out[0]["t"] == "Para"
