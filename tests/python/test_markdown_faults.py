"""Markdown that reads back the same: the writer and reader faults found on
real documents, each as a round trip (read, write, read again, compare) in
every dialect it touches, the reader cases seen as HTML, and random
documents with a fixed seed."""
import importlib.util
import io
import json
import os
import re

import pytest

import _quillery as q
from conftest import SHARED_ABSENT, conformance_suite

FENCE = "`" * 32


# ---- documents that must read back the same -------------------------------
# Each case is read (from Markdown of the same dialect, or from the JSON
# form), written, and read again; the two trees must be equal.
ATTR = ["", [], []]
DIALECTS = ("commonmark", "gfm", "pandoc_markdown")
EXTENDED = ("gfm", "pandoc_markdown")


def S(t):
    return {"t": "Str", "c": t}


SP = {"t": "Space"}
SB = {"t": "SoftBreak"}


def P(*xs):
    return {"t": "Para", "c": list(xs)}


def Pl(*xs):
    return {"t": "Plain", "c": list(xs)}


def Code(t):
    return {"t": "Code", "c": [ATTR, t]}


def CodeBlock(t):
    return {"t": "CodeBlock", "c": [ATTR, t]}


def Emph(*xs):
    return {"t": "Emph", "c": list(xs)}


def Strong(*xs):
    return {"t": "Strong", "c": list(xs)}


def Math(kind, t):
    return {"t": "Math", "c": [{"t": kind}, t]}


def Bullets(*items):
    return {"t": "BulletList", "c": [list(i) for i in items]}


def Ordered(start, *items):
    return {"t": "OrderedList", "c": [[start, {"t": "Decimal"}, {"t": "Period"}], [list(i) for i in items]]}


def Table(ncols, *rows):
    def cell(t):
        return [ATTR, {"t": "AlignDefault"}, 1, 1, [Pl(S(t))]]
    body = [[ATTR, [cell(t) for t in r]] for r in rows]
    return {"t": "Table", "c": [ATTR, [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * ncols,
                                [ATTR, []], [[ATTR, 0, [], body]], [ATTR, []]]}


def json_doc(*blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": list(blocks)})


def read(text, fmt):
    return json.loads(q.convert(text, fmt, "json"))["blocks"]


ROUND_TRIPS = [
    # (fault, dialects, source format ("md": the dialect itself), source)
    ("code block after text in a tight item", DIALECTS, "md", "- a\n  ```\n  c\n  ```\n"),
    ("code block after text in a tight item", DIALECTS, "json", json_doc(Bullets([Pl(S("a")), CodeBlock("c")]))),
    ("rule after text in a tight item", DIALECTS, "md", "- a\n  ***\n- b\n"),
    ("rule at an item start", DIALECTS, "json", json_doc(Bullets([{"t": "HorizontalRule"}], [Pl(S("b"))]))),
    ("list starting at 2 under text", DIALECTS, "json",
     json_doc(Bullets([P(S("a")), Ordered(2, [Pl(S("x"))])], [P(S("b"))]))),
    ("adjacent code blocks", DIALECTS, "json", json_doc(CodeBlock("a"), CodeBlock("b"))),
    ("adjacent code blocks in a loose item", DIALECTS, "json",
     json_doc(Bullets([P(S("x")), CodeBlock("a"), CodeBlock("b")], [P(S("y"))]))),
    ("code spans side by side", ("pandoc_markdown",), "json", json_doc(P(Code("a"), Code("b")))),
    ("gfm math", ("gfm",), "md", "$x^2$ and $$\\sum$$ and $`a $ b`$ and $`x`$2\n"),
    ("gfm math", ("gfm",), "json",
     json_doc(P(Math("InlineMath", " \\$x"), SP, Math("DisplayMath", "y"), SP, S("b"), Math("InlineMath", "x"), S("2")))),
    ("strong around emphasis", DIALECTS, "json", json_doc(P(Strong(Emph(S("a")))))),
    ("strong around emphasis", DIALECTS, "md", "**_a_** and *_b_* and _*c*_ and ***d***\n"),
    ("list marker after a line feed", DIALECTS, "json", json_doc(P(S("a"), SB, S("1."), SP, S("b"), SB, S(":"), SP, S("c")))),
    ("escaped brackets before braces", DIALECTS, "json", json_doc(P(S("[a]{.b}")))),
    ("empty code", ("pandoc_markdown",), "json", json_doc(P(S("a"), Code(""), S("b")))),
    ("adjacent bullet lists", DIALECTS, "md", "- a\n\n* b\n"),
    ("autolink inside a link's text", ("gfm",), "md", "[see https://example.com/a](https://example.com/b)\n"),
    ("note reference after !", EXTENDED, "md", "text![^1]\n\n[^1]: note\n"),
    ("a lone | over a delimiter row", EXTENDED, "md", "|\n-|\n"),
    ("spaces around carets", ("pandoc_markdown",), "md", "2^31 and 2^32, 2^a\\ b^ and H~2~O\n"),
    ("byte-order mark", DIALECTS, "md", "\ufeff# T\n"),
    ("bare addresses", ("gfm",), "md", "_www.example.com_ and www. and http://例え.jp/パス\n"),
    ("quotation marks of other languages", DIALECTS, "md",
     "v části „Changes to be committed“, tedy „Změny“. ”Citat” and ‘a’ we’ll\n"),
    ("text right above a header or a list", DIALECTS, "md", "Text\n# Header\n\nMore\n- item\n"),
]


@pytest.mark.parametrize("fault,dialect,source_format,source",
                         [(f, d, s, t) for f, ds, s, t in ROUND_TRIPS for d in ds],
                         ids=[f"{f}-{d}-{s}" for f, ds, s, _ in ROUND_TRIPS for d in ds])
def test_reads_back_the_same(fault, dialect, source_format, source):
    first = read(source, dialect if source_format == "md" else "json")
    written = q.convert(json_doc(*first), "json", dialect)
    assert read(written, dialect) == first, written


# Trees whose written form reads back as the documented equivalent.
WRITTEN_AS = [
    ("code spans side by side keep apart", ("commonmark", "gfm"), [P(Code("a"), Code("b"))],
     [P(Code("a"), {"t": "RawInline", "c": ["html", "<!-- -->"]}, Code("b"))]),
    ("empty and white-space emphasis", DIALECTS, [P(S("a"), Strong(), S("b"), Emph(SP), S("c"), SP, Strong(SP, S("d"), SB))],
     [P(S("ab"), SP, S("c"), SP, Strong(S("d")))]),
    ("empty code holds nothing", ("commonmark", "gfm"), [P(S("a"), Code(""), S("b"))], [P(S("ab"))]),
    ("row cells past the columns", EXTENDED, [Table(1, ["h"], ["a", "b", "c"])], None),
]


@pytest.mark.parametrize("name,dialect,tree,expected",
                         [(n, d, t, e) for n, ds, t, e in WRITTEN_AS for d in ds],
                         ids=[f"{n}-{d}" for n, ds, _, _ in WRITTEN_AS for d in ds])
def test_written_as(name, dialect, tree, expected):
    written = q.convert(json_doc(*tree), "json", dialect)
    back = read(written, dialect)
    if expected is not None:
        assert back == expected, written
    else:
        # A row never loses cells: every cell's text is in the table read back.
        texts = re.findall(r'"c": "([a-z])"', json.dumps(back))
        assert sorted(texts) == ["a", "b", "c", "h"], written


# ---- the reader faults, seen as HTML --------------------------------------
READ_AS_HTML = [
    ("gfm", "[see https://example.com/a](https://example.com/b)\n",
     '<p><a href="https://example.com/b">see https://example.com/a</a></p>'),
    ("gfm", "![see https://example.com/a.png](https://example.com/b)\n",
     '<p><img src="https://example.com/b" alt="see https://example.com/a.png" /></p>'),
    ("gfm", "[see https://example.com/a] more\n", "<p>[see https://example.com/a] more</p>"),
    ("gfm", "|\n-|\n", "<p>| -|</p>"),
    ("pandoc_markdown", "|\n-|\n", "<p>| -|</p>"),
    ("pandoc_markdown", "2^31 and 2^32\n", "<p>2^31 and 2^32</p>"),
    ("pandoc_markdown", "2^a\\ b^\n", "<p>2<sup>a\u00a0b</sup></p>"),
    ("pandoc_markdown", "\\[a\\]{.b} [c]{.d}\n", '<p>[a]{.b} <span class="d">c</span></p>'),
    ("commonmark", "\ufeff# T\n", "<h1>T</h1>"),
    ("gfm", "\ufeff# T\n", '<h1 id="t">T</h1>'),
    ("pandoc_markdown", "\ufeff# T\n", '<h1 id="t">T</h1>'),
    ("gfm", "_www.example.com_ www. http://例え.jp/パス\n",
     '<p><em><a href="http://www.example.com">www.example.com</a></em> www. '
     '<a href="http://例え.jp/パス">http://例え.jp/パス</a></p>'),
    ("gfm", "$`a $ b`$\n", '<p><span class="math inline">$a $ b$</span></p>'),
]


@pytest.mark.parametrize("dialect,text,html", READ_AS_HTML, ids=[f"{d}-{t!r}" for d, t, _ in READ_AS_HTML])
def test_reads_as_html(dialect, text, html):
    assert q.convert(text, dialect, "html").strip() == html


@pytest.mark.parametrize("dialect", EXTENDED)
def test_note_reference_right_after_a_bang(dialect):
    body = read("text![^1]\n\n[^1]: note\n", dialect)
    assert body[0]["c"][0] == S("text!")
    assert body[0]["c"][1]["t"] == "Note"


@pytest.mark.skipif(not conformance_suite("gfm"), reason=SHARED_ABSENT)
def test_gfm_autolink_examples_through_convert():
    with open(conformance_suite("gfm"), encoding="utf-8") as f:
        text = f.read()
    blocks = re.findall(FENCE + r" example autolink\n(.*?)\n\.\n(.*?)" + FENCE, text, re.S)
    assert len(blocks) == 11
    for md, html in blocks:
        md = md + "\n" if md else ""
        assert q.convert(md, "gfm", "html").strip() == html.strip(), md


# ---- random documents -----------------------------------------------------
def explorer():
    path = os.path.join(os.path.dirname(__file__), "..", "..", "bench", "md_roundtrip_explore.py")
    found = importlib.util.spec_from_file_location("md_roundtrip_explore", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@pytest.mark.parametrize("dialect", DIALECTS)
def test_random_documents_read_back_the_same(dialect):
    # The full run (10^5 documents per dialect) is bench/md_roundtrip_explore.py.
    out = io.StringIO()
    failed = explorer().explore(q, dialect, 1500, seed=7, out=out)
    assert failed == 0, out.getvalue()
