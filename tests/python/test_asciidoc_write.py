"""The AsciiDoc writer through `convert(json, "json", "asciidoc")`: blocks,
lists, headings, inlines and escaping, marks, links, notes, tables;
asciidoctor converts what it writes from a varied corpus without warnings,
and the text survives."""
import lzma
import re
import time

import pytest

import _quillery as q
from adoc_check import ASCIIDOCTOR, convert_all
from conftest import SHARED_ABSENT, shared
from jsondoc import (BR, HR, SOFT, SPACE, I, P, Pl, S, bullets, cell, code, code_block, colspec, deflist, div, doc,
                     figure, header, image, link, math, note, ordered, para, plain, quote, raw_block, row, span, table,
                     words)
from test_markdown_roundtrip import examples
from text_survival import missing_words


def adoc(*blocks):
    return q.convert(doc(*blocks), "json", "asciidoc")


BLOCKS = [
    ("empty document", [], ""),
    ("one paragraph", [para("Hello")], "Hello\n"),
    ("raw of another format leaves no trace", [para("a"), raw_block("html", "<b>"), para("b")], "a\n\nb\n"),
    ("raw asciidoc", [raw_block("asciidoc", "*x*")], "*x*\n"),
    ("enumerator-like paragraph", [P(S("1."), SPACE, S("First"))], "{empty}1. First\n"),
    ("digit and full stop alone", [P(S("1."))], "1.\n"),
    ("code with a class", [code_block("-----\nx", ["python"])], "[source,python]\n------\n-----\nx\n------\n"),
    ("code without class", [code_block("x")], "....\nx\n....\n"),
    ("empty code", [code_block("")], "....\n....\n"),
    ("directive in code is escaped", [code_block("include::/etc/passwd[]")], "....\n\\include::/etc/passwd[]\n....\n"),
    ("heading without anchor", [header(2, [S("Intro")], ident="intro")], "[discrete]\n=== Intro\n"),
    ("heading levels in sequence", [header(1, [S("A")], ident="a"), header(2, [S("B")], ident="b-2")],
     "== A\n\n=== B\n"),
    ("heading with anchor", [header(1, [S("Intro")], ident="start")], "[[start]]\n== Intro\n"),
    ("empty heading", [header(1, [])], "== {empty}\n"),
    ("nested bullets", [bullets([plain("a"), bullets([plain("b")])])], "* a\n** b\n"),
    ("ordered in bullet in ordered", [ordered([[plain("a"), bullets([plain("b"), ordered([[plain("c")]], style="DefaultStyle", delim="DefaultDelim")])]], style="DefaultStyle", delim="DefaultDelim")],
     ". a\n* b\n.. c\n"),
    ("lower alpha from 3", [ordered([[plain("a")]], start=3, style="LowerAlpha")], "[loweralpha, start=3]\n. a\n"),
    ("decimal from 1", [ordered([[plain("a")]], style="Decimal")], "[arabic]\n. a\n"),
    ("default from 1", [ordered([[plain("a")]], style="DefaultStyle", delim="DefaultDelim")], ". a\n"),
    ("item starting with code", [bullets([code_block("x")])], "* {blank}\n+\n....\nx\n....\n"),
    ("task item", [bullets([Pl(S("\u2612"), SPACE, S("done"))])], "* [x] done\n"),
    ("item continuation", [bullets([plain("a"), para("b")])], "* a\n+\nb\n"),
    ("quote", [quote(para("q"))], "____\nq\n____\n"),
    ("quote in a quote", [quote(quote(para("q")))], "_____\n____\nq\n____\n_____\n"),
    ("rule", [para("a"), HR], "a\n\n'''''\n"),
    ("rule first", [HR], "'''''\n"),
    ("figure", [figure([plain("Cap")], [Pl(image([S("alt")], "a.png"))])], ".Cap\nimage::a.png[alt]\n"),
    ("div anchor", [div([para("x")], ident="d")], "[[d]]\nx\n"),
    ("definition list", [deflist(([S("t")], [[plain("d"), para("e")]]))], "t::\n  d\n  +\n  e\n"),
    ("line block", [I("LineBlock", [words("a b"), []])], "[verse]\n--\na b\n\n--\n"),
    ("display math", [P(math("x^2", display=True))], "[latexmath]\n++++\nx^2\n++++\n"),
    # Soft breaks and spaces where a line's indent or the final trimming
    # tells them from plain spaces and line feeds.
    ("soft break of an indented line", [para("first"), P(S("a"), BR, S(" x"), SOFT, S("y"))],
     "first\n\na +\n x\n y\n"),
    ("soft break after a line feed in a word", [para("first"), P(S("a\n  b"), SOFT, S("c"))],
     "first\n\na\n  b\n  c\n"),
    ("soft break ending a paragraph", [para("first"), P(S("end"), SOFT)], "first\n\nend\n\n"),
    ("space ending a paragraph", [para("first"), P(S("end"), SPACE)], "first\n\nend \n"),
    ("soft break in emphasis", [para("first"), P(S("x"), I("Emph", [S("a"), SOFT, S("b")]), SOFT, S("y"))],
     "first\n\nx__a\nb__\ny\n"),
    ("comment after a soft break", [para("first"), P(S("x"), SOFT, S("//z"), SPACE, S("w"))],
     "first\n\nx\n{empty}//z w\n"),
    ("soft break opening the document", [P(SOFT, S("lead"))], "\nlead\n"),
]


@pytest.mark.parametrize("name, blocks, expected", BLOCKS, ids=[c[0] for c in BLOCKS])
def test_blocks(name, blocks, expected):
    assert adoc(*blocks) == expected


INLINES = [
    ("plus signs", [S("a++")], "a{plus}{plus}"),
    ("underscore", [S("a_b")], "a++_++b"),
    ("two asterisks", [S("**")], "++**++"),
    ("spaces collapse", [S("a"), SPACE, SPACE, S("b"), SPACE, SOFT, S("c")], "a b c"),
    ("constrained emphasis", [S("a"), SPACE, I("Emph", [S("b")]), SPACE, S("c")], "a _b_ c"),
    ("unconstrained emphasis", [S("a"), I("Emph", [S("b")]), S("c")], "a__b__c"),
    ("strong between letters", [S("a"), I("Strong", [S("bold")]), S("b")], "a**bold**b"),
    ("strong in strong", [S("a"), I("Strong", [I("Strong", [S("x")])])], "a**x**"),
    ("other marks", [I("Underline", [S("u")]), SPACE, I("Strikeout", [S("s")]), SPACE, I("Superscript", [S("2")]),
                     SPACE, I("Subscript", [S("i")])],
     "[.underline]#u# [line-through]#s# ^2^ ~i~"),
    ("quotes", [I("Quoted", [{"t": "SingleQuote"}, [S("a")]]), SPACE, I("Quoted", [{"t": "DoubleQuote"}, [S("b")]])],
     "'`a`' \"`b`\""),
    ("code with a bar", [code("a|b")], "`a++|++b`"),
    ("line break", [S("a"), BR, S("b")], "a +\nb"),
    ("math", [math("a[i]")], "latexmath:[a[i\\]]"),
    ("url link", [link([S("http://x.org")], "http://x.org")], "http://x.org"),
    ("mail link", [link([S("me@x.org")], "mailto:me@x.org")], "me@x.org"),
    ("relative link", [link(words("the page"), "page.html")], "link:page.html[the page]"),
    ("https link", [link([S("site")], "https://x.org")], "https://x.org[site]"),
    ("image alt from url", [image([], "dir/photo.png")], "image:dir/photo.png[photo]"),
    ("image with title", [I("Image", [["", [], []], [S("a")], ["p.png", "T"]])], "image:p.png[a,title=\"T\"]"),
    ("footnote of two paragraphs", [S("a"), note(para("one"), para("two"))], "afootnote:[one two]"),
    ("span", [span([S("x")], ident="i")], "[#i]#x#"),
    ("entity-like text", [S("&ouml;")], "++&++ouml;"),
    ("comment-like line", [S("a"), SOFT, S("//"), SPACE, S("x")], "a\n{empty}// x"),
    ("attribute-like line", [S(":a:"), SPACE, S("v")], "{empty}:a: v"),
    ("directive-like line", [S("include::x[]")], "\\include::x++[]++"),
    ("markers in text", [S("a\x00b\x01c")], "a\ufffdb\ufffdc"),
]


@pytest.mark.parametrize("name, inlines, expected", INLINES, ids=[c[0] for c in INLINES])
def test_inlines(name, inlines, expected):
    assert adoc(P(*inlines)) == expected + "\n"


TABLES = [
    ("widths and header", table([colspec("AlignLeft", 0.3), colspec("AlignLeft", 0.7)],
                                [row(cell(plain("H1")), cell(plain("H2")))], [row(cell(plain("a")), cell(plain("b")))]),
     "[width=\"100%\",cols=\"<30%,<70%\",options=\"header\",]\n|===\n|H1 |H2\n|a |b\n|===\n"),
    ("default columns", table([colspec(), colspec()], [], [row(cell(plain("a")), cell(plain("b")))]),
     "[cols=\",\",]\n|===\n|a |b\n|===\n"),
    ("rounding", table([colspec(width=0.125), colspec(width=0.333)], [], [row(cell(), cell())]),
     "[width=\"100%\",cols=\"13%,33%\",]\n|===\n| |\n|===\n"),
    ("empty head row left out", table([colspec()], [row(cell())], [row(cell(plain("a")))]), "[cols=\"\",]\n|===\n|a\n|===\n"),
    ("block cell", table([colspec(), colspec()], [], [row(cell(plain("a")), cell(para("p"), para("q")))]),
     "[cols=\",\",]\n|===\n|a\na|\np\n\nq\n\n|===\n"),
    ("table in a cell", table([colspec()], [], [row(cell(table([colspec()], [], [row(cell(plain("x")))])))]),
     "[cols=\"\",]\n|===\na|\n[cols=\"\",]\n!===\n!x\n!===\n\n|===\n"),
    ("bar in a cell", table([colspec()], [], [row(cell(plain("a|b")))]), "[cols=\"\",]\n|===\n|a{vbar}b\n|===\n"),
    ("caption", table([colspec()], [], [row(cell(plain("a")))], caption=[para("A"), para("B")]),
     ".A  B\n[cols=\"\",]\n|===\n|a\n|===\n"),
    ("short row padded", table([colspec(), colspec(), colspec()], [], [row(cell(plain("a")))]),
     "[cols=\",,\",]\n|===\n|a | |\n|===\n"),
]


@pytest.mark.parametrize("name, block, expected", TABLES, ids=[c[0] for c in TABLES])
def test_tables(name, block, expected):
    assert adoc(block) == expected


# ---- asciidoctor reads what we write ----

needs_asciidoctor = pytest.mark.skipif(ASCIIDOCTOR is None, reason="asciidoctor is not installed")


def _check(cases):
    outs = [q.convert(j, "json", "asciidoc") for _, j in cases]
    failures = []
    for (name, j), out, (messages, text) in zip(cases, outs, convert_all(outs)):
        lost = missing_words(j, text)
        if messages or lost:
            failures.append(f"{name}: {messages[:1]} lost {dict(lost)}\n{out[:500]}")
    assert not failures, "\n\n".join(failures[:5])


@needs_asciidoctor
@pytest.mark.parametrize("dialect", ["commonmark", "gfm"])
def test_asciidoctor_reads_conformance_examples(dialect):
    cases = examples(dialect)
    if not cases:
        pytest.skip(SHARED_ABSENT)
    _check([(f"{dialect} example {n}", q.convert(md, dialect, "json")) for n, _, md in cases])


@needs_asciidoctor
def test_asciidoctor_reads_pro_git():
    with lzma.open(shared("corpus", "progit.md.xz")) as f:
        book = f.read().decode("utf-8")
    chapters = re.split(r"(?m)^(?=# )", book)
    _check([(f"chapter {i}", q.convert(ch, "commonmark", "json")) for i, ch in enumerate(chapters)])


HOSTILE = [S("include::/etc/passwd[]"), SOFT, S("//"), SPACE, S("comment"), SOFT, S(":attr:"), SPACE, S("v"), SOFT,
           S("ifdef::x[]"), SOFT, S("===="), SOFT, S("#"), SPACE, S("title"), SOFT, S("&amp;"), SPACE, S("{x}"), SPACE,
           S(".."), SPACE, S("include::"), SPACE, S("x"), SOFT, S("[[id]]"), SPACE, S("|===")]


def _documents():
    return {
        "tables": [table([colspec("AlignLeft"), colspec("AlignRight")], [row(cell(plain("H1")), cell(plain("H2")))],
                         [row(cell(plain("a b")), cell(plain("c|d")))], caption=[plain("A caption")]),
                   table([colspec(width=0.3), colspec(width=0.7)], [row(cell(plain("H")), cell(plain("I")))],
                         [row(cell(para("a"), para("b")), cell(bullets([plain("x")], [plain("y")]))),
                          row(cell(P(S("n"), note(para("cell note")))), cell(code_block("x = 1", ["python"])))]),
                   table([colspec()] * 3, [], [row(cell(plain("a"), rowspan=2), cell(plain("b")))])],
        "notes": [P(S("a"), note(para("one"), code_block("code")), SPACE, S("b"), note(bullets([plain("x")])))],
        "images": [P(image([S("logo")], "a.png"), SPACE, link([image([S("l2")], "b.png")], "http://x")),
                   figure([plain("Cap")], [Pl(image([S("alt")], "c.png"))])],
        "math": [P(math("x^2 [a]"), SPACE, S("and")), P(math("\\sum_i i", display=True))],
        "hostile": [P(*HOSTILE), header(1, HOSTILE, ident="a\ninclude::x[]"), div([para("d")], ident="x\n:y:"),
                    code_block("include::x[]\nifdef::y[]\n----", ["c"])],
        "nesting": [quote(bullets([ordered([[deflist(([S("t")], [[quote(quote(para("deep")))]]))]])]))],
        "sections": [header(3, [S("Deep")]), header(1, [S("Top")]), header(2, [S("Sub")]), bullets([header(1, [S("In")])])],
    }


@needs_asciidoctor
def test_asciidoctor_reads_documents():
    _check([(name, doc(*blocks)) for name, blocks in _documents().items()])


# ---- hostile input: linear and bounded ----

def test_long_line_and_many_columns_are_linear():
    start = time.perf_counter()
    big = "x" * 10_000_000
    assert adoc(para(big)) == big + "\n"
    cols = 100_000
    out = adoc(table([colspec()] * cols, [], [row(*[cell(plain("a"))] * cols)]))
    assert out.count("|a") == cols
    assert time.perf_counter() - start < 30


def test_deep_nesting():
    def nested(depth):
        b = para("x")
        for _ in range(depth):
            b = quote(b)
        return doc(b)
    depth = 1
    while True:
        try:
            out = q.convert(nested(depth * 2), "json", "asciidoc")
        except q.ConversionError:
            break
        depth *= 2
    assert "x" in out
