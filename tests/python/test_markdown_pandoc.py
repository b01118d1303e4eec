"""The `markdown` dialect's own reading: bracketed spans, smart quotes, raw span
tags and front matter, seen through convert(..., "json")."""
import json

import pytest

import _quillery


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
