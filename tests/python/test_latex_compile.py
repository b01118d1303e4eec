"""pdflatex compiles the writer's LaTeX of a varied corpus inside the test
preamble (tests/fixtures/latex_preamble.tex), with -halt-on-error: every
CommonMark and GFM conformance example, the Pro Git book in chapters, and
documents with tables, notes, math, highlighted code and hostile text."""
import lzma
import re

import pytest

import _quillery as q
from conftest import SHARED_ABSENT, shared
from jsondoc import (BR, HR, SOFT, SPACE, I, P, Pl, S, bullets, cell, code, code_block, colspec, deflist, div, doc,
                     figure, header, image, link, math, note, ordered, para, plain, quote, row, span, table, words)
from latex_compile import PDFLATEX, compile_errors
from test_markdown_roundtrip import examples

pytestmark = pytest.mark.skipif(PDFLATEX is None, reason="pdflatex is not installed")


def _check(named):
    failures = compile_errors(named)
    assert not failures, "\n\n".join(f"{name}:\n{error}" for name, error in failures[:10])


@pytest.mark.parametrize("dialect", ["commonmark", "gfm"])
def test_conformance_examples_compile(dialect):
    cases = examples(dialect)
    if not cases:
        pytest.skip(SHARED_ABSENT)
    _check([(f"{dialect} example {n}", q.convert(md, dialect, "latex")) for n, _, md in cases])


def test_pro_git_chapters_compile():
    with lzma.open(shared("corpus", "progit.md.xz")) as f:
        book = f.read().decode("utf-8")
    chapters = re.split(r"(?m)^(?=# )", book)
    _check([(f"chapter {i}", q.convert(ch, "commonmark", "latex")) for i, ch in enumerate(chapters)])


HOSTILE = "#$%&_{}[]^~\\|<>'\"`-- -\u2013\u2014\u2018\u2019\u201c\u201d\u2026\u00a0\u00ad\u200b\u202f \x01\x02\x03\x07\x7f"

PY = "def f(x):\n    s = 'a|b' % {x}  # note \\ here\n    return s\n\\end{verbatim}\n"


def _documents():
    two = [colspec("AlignLeft"), colspec("AlignRight")]
    docs = {
        "simple table": [table(two, [row(cell(plain("H1")), cell(plain("H2")))],
                               [row(cell(plain("a b")), cell(plain("c")))], caption=[plain("A caption")])],
        "table with widths": [table([colspec("AlignCenter", 0.3), colspec(width=0.7)],
                                    [row(cell(plain("H")), cell(plain("I")))],
                                    [row(cell(plain("a")), cell(P(S("b"), note(para("in a cell")))))])],
        "table with block cells": [table(two, [], [row(cell(para("a"), para("b")), cell(code_block(PY, ["python"]))),
                                                  row(cell(Pl(S("x"), BR, S("y"))), cell(code_block(PY))),
                                                  row(cell(bullets([plain("i")])), cell())],
                                         foot_rows=[row(cell(plain("foot")))])],
        "table without colspecs": [table([], [], [row(cell(plain("a")), cell(plain("b")))])],
        "wide table": [table([colspec()] * 60, [row(*[cell(plain(str(i))) for i in range(60)])],
                             [row(*[cell(plain("x"))] * 60)])],
        "huge widths": [table([colspec(width=1e300), colspec(width=float("nan") if False else -5.0)], [],
                              [row(cell(plain("a")), cell(plain("b")))])],
        "notes": [P(S("a"), note(para("one"), code_block(PY), para("after")), SPACE, S("b"),
                    note(P(S("nested"), note(para("inner")), SOFT, S("more"))), SOFT,
                    note(P(S("line"), BR)), note(code_block(PY, ["python"])))],
        "note in a heading": [header(2, [S("Title"), note(para("n"))], ident="t 1"), para("x")],
        "image in a heading": [header(3, [image([S("alt")], "a b.png"), S("x")])],
        "math": [P(math("x^2 + \\frac{a}{b}"), SPACE, math("\\sum_{i=1}^n i", display=True))],
        "highlighted code": [code_block(PY, ["python"]), code_block("int main() { return 0; }", ["c"]),
                             code_block("echo \"$HOME\" | cat <<EOF\nx\nEOF", ["bash"]),
                             code_block("plain | text\n\\end{verbatim}", ["text"]),
                             P(code("a|b {c} %d \\e", ["python"]), SPACE, code("x|y", ["unknown"]))],
        "code holding its end": [code_block(PY), bullets([plain("i"), code_block(PY)])],
        "hostile text": [header(1, [S(HOSTILE)], ident=HOSTILE), para(HOSTILE),
                         P(code(HOSTILE), SPACE, link([S(HOSTILE)], HOSTILE, ident=HOSTILE),
                           SPACE, link([S("u")], "u"), image([S(HOSTILE)], HOSTILE), span([S("s")], ident=HOSTILE)),
                         div([para("d")], ident=HOSTILE), code_block("x", ident=HOSTILE),
                         P(code("a\nb\n\nc")), P(S("a\n\nb"), I("Emph", [S("c\n\nd")]))],
        "lists": [ordered([[plain("a"), ordered([[plain("b"), ordered([[plain("c"), ordered([[plain("d")]],
                                                                                           style="LowerRoman")]],
                                                                 style="UpperAlpha", delim="TwoParens")]],
                                                start=0, style="LowerAlpha", delim="OneParen")]], start=5),
                  bullets([Pl(S("\u2610"), SPACE, S("todo"))], [Pl(S("\u2612"), SPACE, S("done"))]),
                  bullets([header(2, [S("h")])], [HR], [quote(para("q"))]),
                  deflist(([S("t")], [[code_block("x")], [para("y")]]), ([S("u")], [[bullets([plain("z")])]]),
                          ([S("v")], []))],
        "figure": [figure([para("Cap")], [Pl(image([], "x.png"))]), figure([], [para("no caption")])],
        "line block": [I("LineBlock", [words("a b"), [], [S("c")]])],
        "deep nesting": [_nest(40)],
        "quotes": [P(I("Quoted", [{"t": "DoubleQuote"}, [I("Quoted", [{"t": "SingleQuote"}, [S("x")]])]]))],
    }
    return [(name, doc(*blocks)) for name, blocks in docs.items()]


def _nest(depth):
    b = para("deep")
    for i in range(depth):
        b = [quote, lambda x: bullets([x]), lambda x: ordered([[x]]), lambda x: div([x])][i % 4](b)
    return b


def test_documents_compile():
    _check([(name, q.convert(d, "json", "latex")) for name, d in _documents()])
