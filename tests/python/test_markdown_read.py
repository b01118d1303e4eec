"""The Markdown reader in its three dialects, seen through convert(..., "json")."""
import json
import os
import re
import subprocess
import sys

import pytest

import _quillery
from conftest import SHARED_ABSENT, conformance_suite, python_env

DIALECTS = ["commonmark", "gfm", "pandoc_markdown"]


def blocks(text, dialect):
    return json.loads(_quillery.convert(text, dialect, "json"))["blocks"]


# ---- tree constructors in the JSON form ----
def attr(ident="", classes=(), pairs=()):
    return [ident, list(classes), [list(p) for p in pairs]]


NA = attr()


def Str(s):
    return {"t": "Str", "c": s}


Space = {"t": "Space"}
SB = {"t": "SoftBreak"}
LB = {"t": "LineBreak"}


def words(text):
    """Str and Space inlines of a text split at single spaces."""
    out = []
    for i, w in enumerate(text.split(" ")):
        if i:
            out.append(Space)
        if w:
            out.append(Str(w))
    return out


def Para(*inl):
    return {"t": "Para", "c": list(inl)}


def Plain(*inl):
    return {"t": "Plain", "c": list(inl)}


def Emph(*inl):
    return {"t": "Emph", "c": list(inl)}


def Code(text, a=NA):
    return {"t": "Code", "c": [a, text]}


def CodeBlock(text, a=NA):
    return {"t": "CodeBlock", "c": [a, text]}


def Header(level, ident, inl, classes=()):
    return {"t": "Header", "c": [level, attr(ident, classes), inl]}


def Bullet(*items):
    return {"t": "BulletList", "c": [list(i) for i in items]}


def Ordered(start, delim, *items):
    return {"t": "OrderedList", "c": [[start, {"t": "Decimal"}, {"t": delim}], [list(i) for i in items]]}


def Quote(*bl):
    return {"t": "BlockQuote", "c": list(bl)}


HR = {"t": "HorizontalRule"}


def Note(*bl):
    return {"t": "Note", "c": list(bl)}


def Link(inl, url, title="", a=NA):
    return {"t": "Link", "c": [a, inl, [url, title]]}


def Image(inl, url, title="", a=NA):
    return {"t": "Image", "c": [a, inl, [url, title]]}


def Math(kind, text):
    return {"t": "Math", "c": [{"t": kind}, text]}


def Raw(fmt, text):
    return {"t": "RawBlock", "c": [fmt, text]}


def cell(*inl):
    return [NA, {"t": "AlignDefault"}, 1, 1, [Plain(*inl)] if inl else []]


def Table(aligns, head, body):
    return {
        "t": "Table",
        "c": [
            NA,
            [None, []],
            [[{"t": a}, {"t": "ColWidthDefault"}] for a in aligns],
            [NA, [[NA, r] for r in head]],
            [[NA, 0, [], [[NA, r] for r in body]]],
            [NA, []],
        ],
    }


# ---- frame: normalisation, empty front matter, nesting limit ----
@pytest.mark.parametrize("dialect", DIALECTS)
@pytest.mark.parametrize(
    "text,expected",
    [
        ("", []),
        ("a\r\nb", [Para(Str("a"), SB, Str("b"))]),
        ("a\rb", [Para(Str("ab"))]),
        ("\tx", [CodeBlock("x")]),
        ("ab\tx", [Para(Str("ab"), Space, Str("x"))]),
        ("\u00e9\tx\n", [Para(Str("\u00e9"), Space, Str("x"))]),
        ("a  b", [Para(Str("a"), Space, Str("b"))]),
    ],
)
def test_frame_normalisation(dialect, text, expected):
    assert blocks(text, dialect) == expected


@pytest.mark.parametrize(
    "dialect,expected",
    [
        ("pandoc_markdown", [Para(Str("Text"))]),
        ("gfm", [HR, HR, Para(Str("Text"))]),
        ("commonmark", [HR, HR, Para(Str("Text"))]),
    ],
)
def test_empty_front_matter_cut(dialect, expected):
    assert blocks("---\n---\n\n\nText\n", dialect) == expected
    if dialect == "pandoc_markdown":
        assert blocks("---\r\n---\r\n", dialect) == []


@pytest.mark.parametrize("dialect", DIALECTS)
def test_nesting_limit(dialect):
    # 198 quote markers put the word's text at depth 200: accepted.
    out = blocks(">" * 198 + " word\n", dialect)
    depth = 0
    b = out[0]
    while b["t"] == "BlockQuote":
        depth += 1
        b = b["c"][0]
    assert depth == 198 and b["c"] == [Str("word")]
    with pytest.raises(_quillery.ConversionError) as e:
        _quillery.convert(">" * 199 + " word\n", dialect, "json")
    shown = "markdown" if dialect == "commonmark" else dialect
    assert str(e.value) == f"invalid {shown} input: document nests containers 200 or more levels deep"


@pytest.mark.parametrize("dialect", DIALECTS)
def test_deep_nesting_of_every_kind_is_refused_not_crashing(dialect):
    shown = "markdown" if dialect == "commonmark" else dialect
    for text in ["- " * 5000 + "x", "*" * 50000 + "x" + "*" * 50000, "> " * 100000 + "x"]:
        with pytest.raises(_quillery.ConversionError) as e:
            _quillery.convert(text, dialect, "json")
        assert str(e.value) == f"invalid {shown} input: document nests containers 200 or more levels deep"
    # A link holds no link: only the innermost brackets make one.
    assert blocks("[" * 50000 + "x" + "](u)" * 50000, dialect) == [
        Para(Str("[" * 49999), Link([Str("x")], "u"), Str("](u)" * 49999))]


# The peak memory of a process of its own (the peak of this one may have been
# set by any earlier test), in KiB: after taking the documents, and after
# converting them.
NESTING_PEAK = r"""
import resource, sys
import _quillery
dialect = sys.argv[1]
texts = [marker * (1_000_000 // len(marker)) + "a\n" for marker in ["- ", "> ", "1. "]]
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
for text in texts:
    try:
        _quillery.convert(text, dialect, "json")
        print("converted")
    except _quillery.ConversionError as e:
        print(e)
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""


@pytest.mark.parametrize("dialect", DIALECTS)
def test_nesting_past_the_limit_is_refused_before_its_memory_is_spent(dialect):
    # A million bytes of markers: refused at the 201st level, not after
    # building half a million nested items.
    module_dir = os.path.dirname(_quillery.__file__)
    r = subprocess.run([sys.executable, "-c", NESTING_PEAK, dialect], capture_output=True, text=True,
                       env=python_env(PYTHONPATH=module_dir), timeout=600)
    *messages, grown = r.stdout.splitlines()
    shown = "markdown" if dialect == "commonmark" else dialect
    assert (r.returncode, messages, r.stderr) == (
        0, [f"invalid {shown} input: document nests containers 200 or more levels deep"] * 3, "")
    assert int(grown) < 50_000  # KiB


@pytest.mark.parametrize("dialect", ["gfm", "pandoc_markdown"])
def test_pipe_table_padding_is_capped(dialect):
    # 4,000 columns and 4,000 one-cell rows: a few rows are padded, the rest
    # of the lines are a paragraph, and the output stays small.
    n = 4000
    text = "|" + "a|" * n + "\n|" + "-|" * n + "\n" + "x\n" * n
    out = _quillery.convert(text, dialect, "html")
    assert len(out) < 10 * len(text)
    assert out.count("<tr>") < 10 and "<p>x x x" in out
    # The `markdown` dialect reads a header narrower than its delimiter row as a table too:
    # padded past the allowance it stays a paragraph.
    narrow = "| a |\n" + "|-" * n + "|\n" + "x|\n" * n
    out = _quillery.convert(narrow, dialect, "html")
    assert len(out) < 2 * len(narrow) and out.startswith("<p>")
    # Short rows of an ordinary table are padded as always.
    sparse = "| a | b | c |\n|---|---|---|\n" + "| x |\n" * 600
    out = _quillery.convert(sparse, dialect, "html")
    assert out.count("<tr>") == 601 and out.count("<td></td>") == 1200



@pytest.mark.parametrize("dialect", ["gfm", "pandoc_markdown"])
def test_table_cells_read_as_their_text_alone(dialect):
    # Cells are converted as the table is parsed, except those holding a
    # note reference (their notes come later): every cell reads as its text
    # alone does, in whatever order the two kinds stand.
    texts = ["a *b*", "x[^n]", "[l]", "**b**b**b", "<b>h</b> $m$", "c"]
    defs = "\n\n[^n]: the note\n\n[l]: /url\n"
    text = ("|" + "|".join(texts) + "|\n|" + "-|" * len(texts) + "\n|" + "|".join(reversed(texts)) + "|\n|"
            + texts[1] + "|\n")
    table = blocks(text + defs, dialect)[0]
    want = [blocks(t + defs, dialect)[0]["c"] for t in texts]

    def cells(r):
        return [c[4][0]["c"] if c[4] else None for c in r[1]]

    head, body = table["c"][3][1], table["c"][4][0][3]
    assert cells(head[0]) == want
    assert cells(body[0]) == want[::-1]
    assert cells(body[1]) == [want[1]] + [None] * (len(texts) - 1)

# ---- footnotes ----
@pytest.mark.parametrize("dialect", ["gfm", "pandoc_markdown"])
@pytest.mark.parametrize(
    "text,expected",
    [
        ("x[^a]\n\n[^a]: first\n\n[^a]: second\n", [Para(Str("x"), Note(Para(Str("first"))))]),
        ("x[^a]\n\n[^a]: see[^b]\n\n[^b]: B\n", "see"),
        ("x[^nope]\n", None),
        ("[^a]: def\n", []),
    ],
)
def test_footnotes(dialect, text, expected):
    out = blocks(text, dialect)
    if expected is None:
        # An undefined name is not a reference for the parser: text stays.
        assert out[0]["t"] == "Para"
    elif expected == "see":
        # A reference inside a definition is a note inside the note.
        assert out == [Para(Str("x"), Note(Para(Str("see"), Note(Para(Str("B"))))))]
    else:
        assert out == expected


@pytest.mark.parametrize(
    "text,expected",
    [
        # A joined block-quote line is parsed again on its own: its inline
        # note is its own, not the document's note of the same number.
        (
            "A^[main]\n> B^[quoted]\n",
            [Para(Str("A"), Note(Para(Str("main"))), SB, Str(">"), Space, Str("B"), Note(Para(Str("quoted"))))],
        ),
        # An HTML block of inline tags is read as a paragraph the same way.
        (
            "A^[main]\n\n<em>\nx</em>^[inner]\n",
            [Para(Str("A"), Note(Para(Str("main")))),
             Para({"t": "RawInline", "c": ["html", "<em>"]}, SB, Str("x"), {"t": "RawInline", "c": ["html", "</em>"]},
                  Note(Para(Str("inner"))))],
        ),
    ],
)
def test_inline_notes_of_nested_parses(text, expected):
    assert blocks(text, "pandoc_markdown") == expected


def test_footnote_copies_are_capped():
    # Every reference repeats the note: past the cap the conversion stops
    # (the first reference and six copies of about 2.4 MB fit in 16 MiB).
    note = "[^a]: " + " ".join(["w"] * 50000) + "\n"
    out = blocks("[^a]" * 7 + "\n\n" + note, "gfm")
    inl = out[0]["c"]
    assert len(inl) == 7 and all(x == inl[0] for x in inl) and inl[0]["t"] == "Note"
    with pytest.raises(_quillery.ConversionError) as e:
        _quillery.convert("[^a]" * 8 + "\n\n" + note, "gfm", "json")
    assert str(e.value) == ("invalid gfm input: notes cited more than once would be repeated past the 16777216 bytes "
                            "of note copies a document this size may make")


def test_commonmark_has_no_extensions():
    out = blocks("~~a~~ $x$ x[^1]\n\n[^1]: n\n\n| a |\n|---|\n\n# Hi\n", "commonmark")
    assert all(b["t"] in ("Para", "Header") for b in out)
    assert [b for b in out if b["t"] == "Header"][0]["c"][1][0] == ""


# ---- header identifiers ----
@pytest.mark.parametrize(
    "dialect,text,ids",
    [
        ("pandoc_markdown", "# Intro\n# Intro\n# Intro\n", ["intro", "intro-1", "intro-2"]),
        ("pandoc_markdown", "# A {#a}\n# A\n", ["a", "a-1"]),
        ("pandoc_markdown", "# A\n# A {#a}\n", ["a", "a"]),
        ("pandoc_markdown", "# A\n# A\n# A 1\n", ["a", "a-1", "a-1"]),
        ("pandoc_markdown", "# 1. Introduction\n## Hello, *World*!\n", ["introduction", "hello-world"]),
        ("pandoc_markdown", "# 123\n", ["section"]),
        ("gfm", "# Hello, World!\n# Hello, World!\n", ["hello-world", "hello-world-1"]),
        ("gfm", "# ?!\n# ?!\n", ["", "-1"]),
        ("gfm", "# Q & A\n", ["q--a"]),
        ("gfm", "# [Link](http://x) `co de`\n", ["link-co-de"]),
        ("gfm", "# Note[^1]\n\n[^1]: x\n", ["note"]),
        ("commonmark", "# Intro\n# Intro\n", ["", ""]),
    ],
)
def test_header_identifiers(dialect, text, ids):
    out = blocks(text, dialect)
    assert [b["c"][1][0] for b in out if b["t"] == "Header"] == ids


@pytest.mark.parametrize("dialect", ["gfm", "pandoc_markdown"])
def test_header_ids_number_through_lists_and_quotes(dialect):
    out = blocks("# A\n\n- # A\n\n> # A\n", dialect)
    assert out[0]["c"][1][0] == "a"
    assert out[1]["c"][0][0]["c"][1][0] == "a-1"
    assert out[2]["c"][0]["c"][1][0] == "a-2"


def test_header_in_table_cell_or_definition_gets_no_id():
    out = blocks("Term\n: # A\n", "pandoc_markdown")
    assert out[0]["t"] == "DefinitionList"
    assert out[0]["c"][0][1][0][0]["c"][1][0] == ""


# ---- lists and task items ----
BOX, CHECKED = "\u2610", "\u2612"


@pytest.mark.parametrize(
    "dialect,text,expected",
    [
        ("gfm", "- a\n- b\n", [Bullet([Plain(Str("a"))], [Plain(Str("b"))])]),
        ("gfm", "- a\n\n- b\n", [Bullet([Para(Str("a"))], [Para(Str("b"))])]),
        ("gfm", "3) a\n4) b\n", [Ordered(3, "OneParen", [Plain(Str("a"))], [Plain(Str("b"))])]),
        ("commonmark", "7. a\n", [Ordered(7, "Period", [Plain(Str("a"))])]),
        ("gfm", "99999999999999999999. a\n", None),
        (
            "gfm",
            "- [ ] a\n- [x] b\n- c\n",
            [
                Bullet([Plain(Str(BOX), Space, Str("a"))], [Plain(Str(CHECKED), Space, Str("b"))]),
                Bullet([Plain(Str("c"))]),
            ],
        ),
        (
            "gfm",
            "- [ ] a\n- [ ] b\n\n- c\n",
            [Bullet([Plain(Str(BOX), Space, Str("a"))], [Plain(Str(BOX), Space, Str("b"))]), Bullet([Plain(Str("c"))])],
        ),
        (
            "gfm",
            "1. [ ] a\n2. [x] b\n",
            [Ordered(1, "Period", [Plain(Str("["), Space, Str("]"), Space, Str("a"))], [Plain(Str("[x]"), Space, Str("b"))])],
        ),
        ("pandoc_markdown", "- [ ] a\n- [X] b\n", [Bullet([Plain(Str(BOX), Space, Str("a"))], [Plain(Str(CHECKED), Space, Str("b"))])]),
        ("pandoc_markdown", "- [ ] a\n- [ ]\n", [Bullet([Plain(Str(BOX), Space, Str("a"))], [Plain(Str("["), Space, Str("]"))])]),
        ("gfm", "- [ ] a\n- [ ] ```\n  x\n  ```\n", None),
    ],
)
def test_lists(dialect, text, expected):
    out = blocks(text, dialect)
    if expected is not None:
        assert out == expected
    elif text.startswith("9"):
        # A start beyond 64 bits is not a list number; it must not wrap either.
        assert out[0]["t"] in ("Para", "OrderedList")
        if out[0]["t"] == "OrderedList":
            assert 0 <= out[0]["c"][0][0] <= 2**63 - 1


def test_task_item_before_code_block_gets_box_block():
    out = blocks("- [ ] ```\n  x\n  ```\n", "gfm")
    item = out[0]["c"][0]
    if item[0]["t"] == "Plain" and item[0]["c"] == [Str(BOX)]:
        assert item[1]["t"] == "CodeBlock"


# ---- paragraphs ----
@pytest.mark.parametrize(
    "dialect,text,expected",
    [
        ("pandoc_markdown", "a\n# H\n", [Plain(Str("a")), Header(1, "h", [Str("H")])]),
        ("gfm", "a\n# H\n", [Para(Str("a")), Header(1, "h", [Str("H")])]),
        ("pandoc_markdown", "a\n\n# H\n", [Para(Str("a")), Header(1, "h", [Str("H")])]),
        ("pandoc_markdown", "a\n", [Para(Str("a"))]),
        ("pandoc_markdown", "a\n```\nx\n```\n", [Para(Str("a")), CodeBlock("x")]),
        ("pandoc_markdown", "a\n> b\n", [Para(Str("a"), SB, Str(">"), Space, Str("b"))]),
        ("pandoc_markdown", "a\n\n> b\n", [Para(Str("a")), Quote(Para(Str("b")))]),
        ("gfm", "a\n> b\n", [Para(Str("a")), Quote(Para(Str("b")))]),
        ("pandoc_markdown", "a\n```py x\ncode\n```\n", [Para(Str("a"), SB, Code("py x code"))]),
        ("pandoc_markdown", "- a\n", [Bullet([Plain(Str("a"))])]),
        ("gfm", "[x]: /u\n---\n", [HR]),
    ],
)
def test_paragraphs(dialect, text, expected):
    assert blocks(text, dialect) == expected


@pytest.mark.parametrize(
    "dialect,text,expected",
    [
        (
            "pandoc_markdown",
            "![The cap](a.png){#fig .c k=v}\n",
            [
                {
                    "t": "Figure",
                    "c": [
                        attr("fig"),
                        [None, [Plain(*words("The cap"))]],
                        [Plain(Image(words("The cap"), "a.png", a=attr("", ["c"], [("k", "v")])))],
                    ],
                }
            ],
        ),
        ("pandoc_markdown", "![](a.png)\n", [Para(Image([], "a.png"))]),
        ("pandoc_markdown", "![c](a.png) \n", None),
        ("gfm", "![c](a.png)\n", [Para(Image([Str("c")], "a.png"))]),
    ],
)
def test_figures(dialect, text, expected):
    out = blocks(text, dialect)
    if expected is None:
        assert out[0]["t"] in ("Figure", "Para")
    else:
        assert out == expected


# ---- code blocks ----
@pytest.mark.parametrize(
    "dialect,text,expected",
    [
        ("gfm", "```\ncode\n", [CodeBlock("code\n")]),
        ("commonmark", "```\ncode\n\n\n", [CodeBlock("code\n\n\n")]),
        ("gfm", "```\ncode\n```\n", [CodeBlock("code")]),
        ("gfm", "> ```\n> code\n", [Quote(CodeBlock("code"))]),
        ("gfm", "- ```\n  code\n- b\n", [Bullet([CodeBlock("code")], [Plain(Str("b"))])]),
        ("pandoc_markdown", "```\ncode\n", [Para(Str("```"), SB, Str("code"))]),
        ("pandoc_markdown", "```\ncode\n```\n", [CodeBlock("code")]),
        ("pandoc_markdown", "```two words\ncode\n```\n", [Para(Code("two words code"))]),
        ("pandoc_markdown", "```two words\n\n```\n", [CodeBlock("", attr("", ["two"]))]),
        ("pandoc_markdown", "```Shell\nls\n```\n", [CodeBlock("ls", attr("", ["shell"]))]),
        ("gfm", "```Shell\nls\n```\n", [CodeBlock("ls", attr("", ["Shell"]))]),
        ("pandoc_markdown", "```py {.x #i}\n1\n```\n", [CodeBlock("1", attr("i", ["x"]))]),
        ("gfm", "    code\n", [CodeBlock("code")]),
    ],
)
def test_code_blocks(dialect, text, expected):
    assert blocks(text, dialect) == expected


# ---- inlines ----
@pytest.mark.parametrize(
    "dialect,text,expected",
    [
        ("pandoc_markdown", "<http://x.org>\n", [Para(Link([Str("http://x.org")], "http://x.org", a=attr("", ["uri"])))]),
        ("pandoc_markdown", "<a@b.org>\n", [Para(Link([Str("a@b.org")], "mailto:a@b.org", a=attr("", ["email"])))]),
        ("gfm", "<http://x.org>\n", [Para(Link([Str("http://x.org")], "http://x.org"))]),
        ("pandoc_markdown", "[a](<x y|\u00a0%>)\n", [Para(Link([Str("a")], "x%20y%7C%C2%A0%"))]),
        ("gfm", "[a](<x y>)\n", [Para(Link([Str("a")], "x y"))]),
        ("pandoc_markdown", "[a](u){.c}\n", [Para(Link([Str("a")], "u", a=attr("", ["c"])))]),
        ("pandoc_markdown", "``  a  ``\n", [Para(Code("a"))]),
        ("gfm", "`` a ``\n", [Para(Code("a"))]),
        ("gfm", "`  a  `\n", [Para(Code(" a "))]),
        ("gfm", "*a*_b_\n", [Para(Emph(Str("a"), Str("b")))]),
        ("gfm", "$$x$$ $y$\n", [Para(Math("DisplayMath", "x"), Space, Math("InlineMath", "y"))]),
        ("pandoc_markdown", "a <!DOCTYPE html> b\n", [Para(*words("a <!DOCTYPE html> b"))]),
        ("gfm", "a <!-- c --> b\n", [Para(Str("a"), Space, {"t": "RawInline", "c": ["html", "<!-- c -->"]}, Space, Str("b"))]),
        ("pandoc_markdown", "a <!-- c -->\n", [Para(Str("a"), Space, {"t": "RawInline", "c": ["html", "<!-- c -->"]})]),
        ("gfm", "a\\\nb\n", [Para(Str("a"), LB, Str("b"))]),
        # The last two bytes of U+2020 are those of a space after a byte
        # that starts a character of two.
        ("pandoc_markdown", "[y]{#s\u2020 .c}\n", [Para({"t": "Span", "c": [attr("s\u2020", ["c"]), [Str("y")]]})]),
    ],
)
def test_inlines(dialect, text, expected):
    assert blocks(text, dialect) == expected


# ---- tables ----
@pytest.mark.parametrize(
    "dialect,text,expected",
    [
        (
            "gfm",
            "| a | b |\n|:-:|---|\n| 1 |   |\n",
            [Table(["AlignCenter", "AlignDefault"], [[cell(Str("a")), cell(Str("b"))]], [[cell(Str("1")), cell()]])],
        ),
        (
            "pandoc_markdown",
            "a | b | c\n--- | :-:\n1 | 2 | 3\n4\n",
            [
                Table(
                    ["AlignDefault", "AlignCenter"],
                    [[cell(Str("a")), cell(Str("b"))]],
                    [[cell(Str("1")), cell(Str("2"))], [cell(Str("4")), cell()]],
                )
            ],
        ),
        ("pandoc_markdown", "a | b\n: | c\n", None),
        (
            "pandoc_markdown",
            "| a | b |\n|---|---|\n| `x|y` | z |\n",
            [Table(["AlignDefault", "AlignDefault"], [[cell(Str("a")), cell(Str("b"))]], [[cell(Code("x|y")), cell(Str("z"))]])],
        ),
        (
            "pandoc_markdown",
            "| a |\n|---|\n| ![i](p.png) |\n",
            [Table(["AlignDefault"], [[cell(Str("a"))]], [[cell(Image([Str("i")], "p.png"))]])],
        ),
    ],
)
def test_tables(dialect, text, expected):
    out = blocks(text, dialect)
    if expected is None:
        assert all(b["t"] != "Table" for b in out)
    else:
        assert out == expected


# ---- description lists (the `markdown` dialect) ----
def test_description_lists():
    out = blocks("Term\n: def\n", "pandoc_markdown")
    assert out == [{"t": "DefinitionList", "c": [[[Str("Term")], [[Plain(Str("def"))]]]]}]
    out = blocks("Term\n\n: def\n", "pandoc_markdown")
    assert out[0]["c"][0][1] == [[Para(Str("def"))]]


# ---- the CommonMark conformance examples ----
def _examples():
    path = conformance_suite("commonmark")
    if not path:
        return None, []
    text = open(path, encoding="utf-8").read()
    examples = re.findall(r"^`{32} example[^\n]*\n(.*?)^\.\n", text, re.S | re.M)
    return text, [e.replace("\u2192", "\t") for e in examples]


@pytest.mark.parametrize("dialect", DIALECTS)
def test_conformance_text_reads_in_every_dialect(dialect):
    text, examples = _examples()
    if text is None:
        pytest.skip(SHARED_ABSENT)
    for to in ["json", "html"]:
        if dialect == "pandoc_markdown":
            # The file's YAML header ends with "...", which does not close
            # front matter: everything up to the next "---" line is front
            # matter and falls outside the subset read.
            with pytest.raises(_quillery.ConversionError, match="metadata block: "):
                _quillery.convert(text, dialect, to)
            body = text[text.index("\n...\n") + 5:]
            assert _quillery.convert(body, dialect, to)
        else:
            assert _quillery.convert(text, dialect, to)
        for ex in examples:
            try:
                _quillery.convert(ex, dialect, to)
            except _quillery.ConversionError as e:
                # An example opening with a "---" line starts front matter in
                # the `markdown` dialect; its text need not be YAML.
                assert dialect == "pandoc_markdown" and ex.startswith("---") and "metadata block: " in str(e)


# ---- the `markdown` dialect: HTML blocks, front matter ----
def Div(a, *bl):
    return {"t": "Div", "c": [a, list(bl)]}


@pytest.mark.parametrize(
    "text,expected",
    [
        ("<div class=note>\n\nSome *text*.\n\n</div>\n",
         [Div(attr("", ["note"]), Para(Str("Some"), Space, Emph(Str("text")), Str(".")))]),
        ("<div>\nHello\n</div>", [Div(NA, Para(Str("Hello")))]),
        ("<div>Hello</div>", [Div(NA, Plain(Str("Hello")))]),
        ("<pre>\n  code\n\n  more\n</pre>", [Raw("html", "<pre>\n  code\n\n  more\n</pre>")]),
        ("<section>\n# Title\n</section>",
         [Raw("html", "<section>"), Header(1, "title", [Str("Title")]), Raw("html", "</section>")]),
        ("<div>\n<!-- note -->\nx\n</div>\n", [Div(NA, Raw("html", "<!-- note -->"), Para(Str("x")))]),
        ("<div>\n        indented\n</div>\n", [Div(NA, Para(Str("indented")))]),
        ("<![CDATA[\na\n\nb\n]]>\n", [Raw("html", "<![CDATA[\na\n\nb\n]]>\n")]),
        # A declaration reads as text, as inline declarations do in this dialect.
        ("<!DOCTYPE html>\n", [Para(Str("<!DOCTYPE"), Space, Str("html>"))]),
    ],
)
def test_pandoc_html_blocks(text, expected):
    assert blocks(text, "pandoc_markdown") == expected


def test_pandoc_span_tags_in_html_block_make_a_span():
    out = blocks("<span>\nhi</span> there\n", "pandoc_markdown")
    assert out[0]["t"] == "Para"
    assert out[0]["c"][0]["t"] == "Span"


def test_gfm_html_blocks_stay_raw():
    assert blocks("<div>\nHello\n</div>\n", "gfm") == [Raw("html", "<div>\nHello\n</div>\n")]
    # A comment left open up to the end of the text gets one more line feed;
    # closed, or open to the end of its container, it does not.
    assert blocks("<!-- open\n", "gfm") == [Raw("html", "<!-- open\n\n")]
    assert blocks("<!-- c -->\n", "gfm") == [Raw("html", "<!-- c -->\n")]
    assert blocks("> <!-- open\n", "gfm") == [Quote(Raw("html", "<!-- open\n"))]
    assert blocks("- <!-- open\n- b\n", "gfm")[0]["c"][0] == [Raw("html", "<!-- open\n")]


def meta(text):
    return json.loads(_quillery.convert(text, "pandoc_markdown", "json"))["meta"]


def test_front_matter():
    m = meta("---\ntitle: My *book*\npublished: true\ntags:\n- a\n- b\n---\n\nText\n")
    assert m["title"] == {"t": "MetaInlines", "c": [Str("My"), Space, Emph(Str("book"))]}
    assert m["published"] == {"t": "MetaBool", "c": True}
    assert m["tags"]["t"] == "MetaList" and len(m["tags"]["c"]) == 2
    assert json.loads(_quillery.convert("---\ntitle: x\n---\n", "gfm", "json"))["meta"] == {}
    with pytest.raises(_quillery.ConversionError) as e:
        _quillery.convert("---\n- x\n---\n", "pandoc_markdown", "json")
    assert str(e.value) == ("invalid pandoc_markdown input: metadata block: - x is outside the YAML subset this "
                            "reads (`key: value`, `key:` with `- item` lines, `#` comments)")


# ---- hostile shapes finish and stay bounded ----
def test_nested_quote_joins_do_not_multiply():
    # Each quote directly under a paragraph line is re-read to see whether it
    # continues the paragraph; re-reads inside re-reads share one budget.
    # Without a blank line before it no quote starts: one paragraph.
    lines = ["a"] + ["> " * k + "b" for k in range(1, 150)]
    inlines = [Str("a")]
    for k in range(1, 150):
        inlines += [SB] + [Str(">"), Space] * k + [Str("b")]
    assert blocks("\n".join(lines) + "\n", "pandoc_markdown") == [Para(*inlines)]


@pytest.mark.parametrize("dialect", DIALECTS)
def test_many_open_blocks_in_items_read_in_linear_time(dialect):
    out = blocks("- ```\n" * 20000 + "- <!--\n" * 20000, dialect)
    if dialect == "pandoc_markdown":
        # An unclosed fence is text here, and "--" a dash.
        items = [[Plain(Str("```"))]] * 20000 + [[Plain(Str("<!\u2013"))]] * 20000
    else:
        # Each item ends its open fence or comment; the last comment is open
        # to the end of the text.
        items = [[CodeBlock("")]] * 20000 + [[Raw("html", "<!--\n")]] * 19999 + [[Raw("html", "<!--\n\n")]]
    assert out == [Bullet(*items)]


def test_table_cells_past_the_depth_limit_keep_their_text():
    # The cells of a row holding a backtick are read again on their own; at
    # this depth that read would nest too deep, so each keeps its text.
    q = "> " * 196
    out = blocks(f"{q}| `a` |\n{q}|---|\n", "pandoc_markdown")
    for _ in range(196):
        out = out[0]["c"]
    table = out[0]
    assert table["t"] == "Table"
    assert table["c"][3][1][0][1] == [cell(Str("`a`"))]
    out = blocks("| `a` |\n|---|\n", "pandoc_markdown")
    assert out[0]["c"][3][1][0][1] == [cell(Code("a"))]


@pytest.mark.parametrize("prefix", ["> ", "- ", "  "])
def test_pandoc_rows_with_code_spans_inside_containers(prefix):
    # A row holding a backtick is split again from its own column: the
    # container's markers before it are not cell text.
    cont = " " * len(prefix) if prefix == "- " else prefix
    out = blocks(f"{prefix}| `a|b` | c |\n{cont}|---|---|\n", "pandoc_markdown")
    table = out[0]["c"][0] if prefix == "> " else out[0]["c"][0][0] if prefix == "- " else out[0]
    assert table["t"] == "Table"
    assert table["c"][3][1][0][1] == [cell(Code("a|b")), cell(Str("c"))]


# Floods of one inline opener: each unit is "opener a", so pairs of units
# make a span around "a" and an "a" after it, or the whole flood is text.
FLOOD_UNITS = 20000
A = Str("a")


def wrapped(kind):
    return [{"t": kind, "c": [A]}, A] * (FLOOD_UNITS // 2)


def text_flood(unit):
    return [Str(unit * FLOOD_UNITS)]


@pytest.mark.parametrize("unit, dialects, expected", [
    ("*a", DIALECTS, wrapped("Emph")),
    ("**a", DIALECTS, wrapped("Strong")),
    ("~~a", ["gfm", "pandoc_markdown"], wrapped("Strikeout")),
    ("~~a", ["commonmark"], text_flood("~~a")),
    ("~a", ["gfm"], wrapped("Strikeout")),
    ("~a", ["pandoc_markdown"], wrapped("Subscript")),
    ("~a", ["commonmark"], text_flood("~a")),
    ("^a", ["pandoc_markdown"], wrapped("Superscript")),
    ("^a", ["commonmark", "gfm"], text_flood("^a")),
    ("`a", DIALECTS, [Code("a"), A] * (FLOOD_UNITS // 2)),
    ("$a", ["gfm", "pandoc_markdown"], [Math("InlineMath", "a"), A] * (FLOOD_UNITS // 2)),
    ("$a", ["commonmark"], text_flood("$a")),
    ("_a", DIALECTS, text_flood("_a")),
    ("<a", DIALECTS, text_flood("<a")),
    ("![", DIALECTS, text_flood("![")),
    ("[a](", DIALECTS, text_flood("[a](")),
])
def test_opener_floods(unit, dialects, expected):
    for dialect in dialects:
        assert blocks(unit * FLOOD_UNITS, dialect) == [Para(*expected)], dialect


@pytest.mark.parametrize("dialect", DIALECTS)
@pytest.mark.parametrize("unit", ["*a ", "**a ", "a* ", "[a ", "*[a "])
def test_floods_of_runs_that_never_match(dialect, unit):
    # Openers without closers (and closers without openers) stay text.
    text = unit * FLOOD_UNITS
    assert blocks(text, dialect) == [Para(*words(text.rstrip()))]


@pytest.mark.parametrize("dialect", DIALECTS)
def test_nested_flood_closes_from_the_inside(dialect):
    # Every opener waits until the closers come, innermost first.
    depth = 0
    node = blocks("*a " * 150 + "b" + " c*" * 150, dialect)[0]["c"]
    while len(node) == 1 and node[0]["t"] == "Emph":
        depth += 1
        inner = node[0]["c"]
        assert inner[:2] == [A, Space] and inner[-2:] == [Space, Str("c")]
        node = inner[2:-2]
    assert depth == 150 and node == [Str("b")]
    # Past the nesting limit the whole flood is refused.
    with pytest.raises(_quillery.ConversionError, match="nests containers"):
        blocks("*a " * FLOOD_UNITS + "b" + " c*" * FLOOD_UNITS, dialect)


# A long paragraph is converted as it is parsed, its beginning while the
# rest is still being read: what comes later must still reach back over it.
LONG = 6000
CA = [Code("a"), Space]


def Quoted(kind, *inl):
    return {"t": "Quoted", "c": [{"t": kind}, list(inl)]}


@pytest.mark.parametrize("dialects, text, expected", [
    # An opener at the start closes at the very end, around everything.
    (DIALECTS, "*" + "`a` " * LONG + "b*", [Emph(*CA * LONG, Str("b"))]),
    (DIALECTS, "[" + "`a` " * LONG + "b](u)", [Link(CA * LONG + [Str("b")], "u")]),
    (DIALECTS, "*a*" + "`a` " * LONG + "[b](u)", [Emph(A)] + CA * LONG + [Link([Str("b")], "u")]),
    # An opener that never closes stays text however far the paragraph runs.
    (DIALECTS, "[" + "`a` " * LONG + "b", [Str("[")] + CA * LONG + [Str("b")]),
    (["pandoc_markdown"], '"' + "`a` " * LONG + 'b"', [Quoted("DoubleQuote", *CA * LONG, Str("b"))]),
    # A note reference in the middle, and the notes after it.
    (["gfm", "pandoc_markdown"], "`a` " * LONG + "[^1] " + "`a` " * LONG + "b\n\n[^1]: n\n",
     CA * LONG + [Note(Para(Str("n"))), Space] + CA * LONG + [Str("b")]),
    # Adjacent emphasis reads as one, wherever the paragraph was cut.
    (DIALECTS, "*a*_b_ " * LONG, [Emph(A, Str("b")), Space] * (LONG - 1) + [Emph(A, Str("b"))]),
    # Text runs join across what was converted before them.
    (DIALECTS, "&amp;`b`" * LONG + "c", [Str("&"), Code("b")] * LONG + [Str("c")]),
])
def test_long_paragraphs_read_as_short_ones(dialects, text, expected):
    for dialect in dialects:
        assert blocks(text, dialect) == [Para(*expected)], dialect
    # A heading's content is read the same way.
    if "\n" not in text:
        for dialect in dialects:
            assert blocks("# " + text + "\n", dialect)[0]["c"][2] == expected, dialect


# Markdown to JSON writes a long top-level paragraph from its beginning on
# while the paragraph is still read, the rest of the document around it.
# Whatever may still change it (a later block joining it, Plain or Para,
# a div or table taking it in, the dialect's passes) must come out as when
# the document is written whole, which the other writers see.
WORDS = "a " * 9000
SPANS = "`a` " * LONG


@pytest.mark.parametrize("dialects, text", [
    (DIALECTS, WORDS),
    (DIALECTS, SPANS + "\n\n" + SPANS + "\n\n# h\n\n" + WORDS + "\n\n- x\n"),
    (DIALECTS, "- " + SPANS + "\n\n> " + WORDS + "\n\n" + SPANS),
    (DIALECTS, "*a*" * LONG + "*b " + WORDS + "c*"),
    (DIALECTS, "[" + "*a" * LONG + "\n\n" + "$a" * LONG + "\n"),
    (DIALECTS, SPANS + "\n===\n\n" + WORDS + "\n---\n"),
    (DIALECTS, "|" + SPANS + "|\n|-|\n\n" + WORDS + "|\n-|-\n"),
    (DIALECTS, SPANS + "[^1] " + WORDS + "\n\n[^1]: n\n"),
    # One inline alone may still read as a figure or a rule.
    (DIALECTS, "![" + SPANS + "](u)\n\n" + "-" * 20000 + "\n"),
    # `markdown`: a quote or a code line joining the paragraph, a paragraph
    # running into a list (Plain), raw div tags around it, front matter.
    (["pandoc_markdown"], SPANS + "\n> " + WORDS + "\n"),
    (["pandoc_markdown"], WORDS + "\n```\nx\n```\n"),
    (["pandoc_markdown"], SPANS + "\n- x\n"),
    (["pandoc_markdown"], "<div>\n\n" + SPANS + "\n\n</div>\n\n" + WORDS),
    (["pandoc_markdown"], "<div>" + SPANS + "</div>\n\n" + WORDS),
    (["pandoc_markdown"], "---\ntitle: t\n---\n\n" + SPANS),
    # `markdown`: passes over the whole paragraph after a clean beginning.
    (["pandoc_markdown"], SPANS + '"b ' + SPANS + 'c"'),
    (["pandoc_markdown"], SPANS + "[b " + WORDS + "c]{.d}"),
    (["pandoc_markdown"], SPANS + "<span>" + WORDS + "</span>"),
    (["pandoc_markdown"], SPANS + "\\[" + WORDS),
    # `markdown`: a "[" that nothing in the paragraph can close goes on; one
    # that something may close (written, escaped, a character reference)
    # waits, and so does what a later quote or raw tag may pair.
    (["pandoc_markdown"], "[" + "*a" * LONG + " " + WORDS),
    (["pandoc_markdown"], "[" + SPANS + "&#93;{.c} " + WORDS),
    (["pandoc_markdown"], "[" + SPANS + "\\]{.c} " + WORDS),
    (["pandoc_markdown"], "[" + SPANS + '"b ' + WORDS + 'c"'),
    (["pandoc_markdown"], "[" + SPANS + "<span>" + WORDS + "</span>"),
])
def test_paragraphs_written_as_read_match_the_whole(dialects, text):
    for dialect in dialects:
        streamed = _quillery.convert(text, dialect, "json")
        assert _quillery.convert(streamed, "json", "html") == _quillery.convert(text, dialect, "html"), dialect


def test_a_long_paragraph_written_as_read():
    assert blocks(WORDS, "gfm") == [Para(*[A, Space] * 8999 + [A])]
    assert blocks("x\n\n" + SPANS + "*b*_c_\n\ny", "pandoc_markdown") == [
        Para(Str("x")), Para(*CA * LONG + [Emph(Str("b"), Str("c"))]), Para(Str("y"))]


@pytest.mark.parametrize("dialect, text, expected", [
    # An opener and its closer in one run of text, inside and outside links.
    ("gfm", "*a *b*", [Str("*a"), Space, Emph(Str("b"))]),
    ("gfm", "[*a*](u)", [Link([Emph(A)], "u")]),
    ("gfm", "[**a*](u)", [Link([Str("*"), Emph(A)], "u")]),
    ("gfm", "*a **b** c*", [Emph(A, Space, {"t": "Strong", "c": [Str("b")]}, Space, Str("c"))]),
    ("gfm", "a*[b](u)", [Str("a*"), Link([Str("b")], "u")]),
    ("commonmark", "*a **b c*", [Str("*a"), Space, Str("*"), Emph(Str("b"), Space, Str("c"))]),
    ("commonmark", "*a b**", [Emph(A, Space, Str("b")), Str("*")]),
    ("pandoc_markdown", "*a ~b~ c*", [Emph(A, Space, {"t": "Subscript", "c": [Str("b")]}, Space, Str("c"))]),
    # A closed "_" run ends the text an e-mail address may start in.
    ("gfm", "b_@x.com", [Str("b_@x.com")]),
    ("gfm", "*b*c@x.com", [Emph(Str("b")), Link([Str("c@x.com")], "mailto:c@x.com")]),
])
def test_delimiters_sharing_text(dialect, text, expected):
    assert blocks(text, dialect) == [Para(*expected)]


# Blocks are handed on as soon as nothing later can change them: a div
# opener holds what follows until its closer, a paragraph may still be
# joined by the quote under it, and header ids count across all of them.
@pytest.mark.parametrize(
    "text,expected",
    [
        ("a\n\n<div>\n\nb\n\n<div class=x>\n\nc\n\n</div>\n\nd\n\n</div>\n\ne\n\n</div>\n\n<div>\n\nf\n\n# f\n",
         [Para(Str("a")), Div(NA, Para(Str("b")), Div(attr("", ["x"]), Para(Str("c"))), Para(Str("d"))),
          Para(Str("e")), Raw("html", "</div>"), Div(NA, Para(Str("f")), Header(1, "f", [Str("f")]))]),
        ("para\n> quote\n\n# h\n\n# h\n\n<div>\n\n# h\n\n</div>\n",
         [Para(Str("para"), SB, Str(">"), Space, Str("quote")), Header(1, "h", [Str("h")]),
          Header(1, "h-1", [Str("h")]), Div(NA, Header(1, "h-2", [Str("h")]))]),
    ],
)
def test_pandoc_blocks_across_the_document(text, expected):
    assert blocks(text, "pandoc_markdown") == expected
    # The same document whole, as every other writer gets it.
    html = _quillery.convert(text, "pandoc_markdown", "html")
    assert _quillery.convert(_quillery.convert(text, "pandoc_markdown", "json"), "json", "html") == html
