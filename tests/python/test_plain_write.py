"""The plain-text writer through `convert(json, "json", "plain")`: blocks,
lists, notes, inlines, scripts and tables, and hostile input."""

import pytest

import _quillery as q
from jsondoc import (BR, HR, SOFT, SPACE, I, P, Pl, S, bullets, cell, code, code_block, colspec, deflist, div, doc,
                     figure, header, image, link, math, note, ordered, para, plain, quote, raw_block, row, span, table,
                     words)

RULE72 = "-" * 72


def plain_text(*blocks):
    return q.convert(doc(*blocks), "json", "plain")


BLOCKS = [
    ("empty document", [], ""),
    ("one paragraph", [para("a")], "a\n"),
    ("two paragraphs", [para("a"), para("b")], "a\n\nb\n"),
    ("raw block adds nothing", [para("a"), raw_block("html", "<b>"), para("b")], "a\n\nb\n"),
    ("empty paragraph between", [para("a"), P(), para("b")], "a\n\n\n\nb\n"),
    ("tight bullets", [bullets([plain("a")], [plain("b")])], "- a\n- b\n"),
    ("loose bullets", [bullets([para("a")], [para("b")])], "- a\n\n- b\n"),
    ("ordered from 9", [ordered([[plain("x")], [plain("y")]], start=9)], "9.  x\n10. y\n"),
    ("roman two parens", [ordered([[plain("x")], [plain("y")]], start=3, style="LowerRoman", delim="TwoParens")],
     "(iii) x\n(iv)  y\n"),
    ("largest start saturates", [ordered([[plain("x")], [plain("y")]], start=2**63 - 1)],
     "9223372036854775807. x\n9223372036854775807. y\n"),
    ("two plains in a tight item", [bullets([plain("a"), plain("b")])], "- a\n  b\n"),
    ("code then plain in an item", [bullets([code_block("c"), plain("b")])], "- c\n\n  b\n"),
    ("code alone in an item", [bullets([code_block("x\ny")])], "- x\n      y\n"),
    ("rule first in an item", [bullets([HR])], "- \n\n  " + RULE72 + "\n"),
    ("empty item", [bullets([])], "- \n"),
    ("quote", [quote(para("q"))], "  q\n"),
    ("empty quote", [quote()], "  \n"),
    ("rule first in a quote", [quote(HR)], "  \n\n  " + RULE72 + "\n"),
    ("header on one line", [header(1, [S("Title"), SOFT, S("part")])], "Title part\n"),
    ("code drops trailing newlines", [code_block("x\n\n")], "    x\n"),
    ("rule", [HR], RULE72 + "\n"),
    ("line block", [I("LineBlock", [words("a b"), [S("c"), BR, S("d")]])], "a b\nc\nd\n"),
    ("figure with caption", [figure([plain("Cap")], [Pl(image([S("i")], "i.png"))])], "[Cap]\n"),
    ("figure without caption", [figure([], [Pl(image([S("i")], "i.png"))])], "[i]\n"),
    ("div", [div([para("a"), para("b")])], "a\n\nb\n"),
    ("definition list tight", [deflist(([S("t")], [[plain("d")]]))], "t\n    d\n"),
    ("definition list loose", [deflist(([S("t")], [[para("d")]]))], "t\n\n    d\n"),
    ("notes", [P(S("a"), note(para("first")), S("b"), note(para("second note")))],
     "a[1]b[2]\n\n[1] first\n\n[2] second note\n"),
    ("note in a note", [P(note(P(S("n"), note(para("m")))), note(para("o")))],
     "[1][2]\n\n[1] n[3]\n\n[2] o\n\n[3] m\n"),
    ("notes three deep", [P(S("Body"), note(P(S("outer"), note(P(S("inner"), note(para("deepest")))))), S("end"))],
     "Body[1]end\n\n[1] outer[2]\n\n[2] inner[3]\n\n[3] deepest\n"),
    ("empty note", [P(note())], "[1]\n\n[1] \n"),
]


@pytest.mark.parametrize("name, blocks, expected", BLOCKS, ids=[c[0] for c in BLOCKS])
def test_blocks(name, blocks, expected):
    assert plain_text(*blocks) == expected


INLINES = [
    ("spaces collapse", [S("a"), SPACE, SPACE, S("b")], "a b"),
    ("raw between spaces", [S("a"), SPACE, I("RawInline", ["html", "x"]), SOFT, S("b")], "a b"),
    ("soft break is a space", [S("a"), SOFT, S("b")], "a b"),
    ("line break", [S("a"), BR, S("b")], "a\nb"),
    ("superscript digit", [I("Superscript", [S("2")])], "\u00b2"),
    ("superscript letter", [I("Superscript", [S("n")])], "^(n)"),
    ("subscript digits", [I("Subscript", [S("10")])], "\u2081\u2080"),
    ("subscript with a letter", [I("Subscript", [S("i+1")])], "_(i+1)"),
    ("superscript minus", [I("Superscript", [S("-1")]), I("Superscript", [S("\u22121")])],
     "\u207b\u00b9\u207b\u00b9"),
    ("superscript with a space", [I("Superscript", [S("1"), SPACE, S("2")])], "^(1 2)"),
    ("empty superscript", [S("a"), I("Superscript", [])], "a"),
    ("double quotes", [I("Quoted", [{"t": "DoubleQuote"}, [S("x")]])], "\u201cx\u201d"),
    ("single quotes", [I("Quoted", [{"t": "SingleQuote"}, [S("x")]])], "\u2018x\u2019"),
    ("strikeout", [I("Strikeout", [S("x")])], "~~x~~"),
    ("small caps", [I("SmallCaps", [S("stra\u00dfe")])], "STRASSE"),
    ("markup dropped", [I("Emph", [S("a")]), I("Strong", [S("b")]), span([S("c")]), code("d*")], "abcd*"),
    ("unconvertible math", [math("\\frac{a}{b}")], "$\\frac{a}{b}$"),
    ("unconvertible display math", [math("\\frac{a}{b}", display=True)], "$$\\frac{a}{b}$$"),
    ("empty display math", [math("", display=True)], "$$$$"),
    ("converted math", [math("x^2")], "x\u00b2"),
    ("link", [link([S("here")], "http://x")], "here"),
    ("image", [image([S("logo")], "l.png")], "[logo]"),
    ("cite", [I("Cite", [[], [S("[@a]")]])], "[@a]"),
    ("marker characters in text", [S("a\x00b\x01c"), SPACE, S("d")], "a\ufffdb\ufffdc d"),
]


@pytest.mark.parametrize("name, inlines, expected", INLINES, ids=[c[0] for c in INLINES])
def test_inlines(name, inlines, expected):
    assert plain_text(Pl(*inlines)) == expected + "\n"


# ---- tables ----

def simple(specs, head, body, caption=()):
    return table(specs, [row(*[cell(plain(t)) for t in head])] if head else [],
                 [row(*[cell(plain(t)) for t in r]) for r in body], caption=caption)


TABLES = [
    ("no cells", table([colspec()], [], [row()]), ""),
    ("simple with header", simple([colspec(), colspec()], ["H1", "H2"], [["a", "b"]]),
     "  H1   H2\n  ---- ----\n  a    b\n"),
    ("simple without header", simple([colspec(), colspec()], [], [["a", "b"]]),
     "  --- ---\n  a   b\n  --- ---\n"),
    ("right and centre", simple([colspec("AlignRight"), colspec("AlignCenter"), colspec()], ["12345", "abcde", "z"],
                                [["7", "ab", "z"]]),
     "    12345  abcde  z\n  ------- ------- ---\n        7   ab    z\n"),
    ("empty one-column line", table([colspec()], [], [row(cell(plain("a"))), row(cell())]),
     "  ---\n  a\n\n  ---\n"),
    ("caption", simple([colspec()], [], [["a"]], caption=[plain("Cap")]), "  ---\n  a\n  ---\n\n  : Cap\n"),
    ("multiline with header", table([colspec(), colspec()], [row(cell(plain("H")), cell(plain("I")))],
                                    [row(cell(Pl(S("a"), BR, S("b"))), cell(plain("c")))]),
     "  -------\n  H   I\n  --- ---\n  a   c\n  b   \n\n  -------\n"),
    ("empty head row dropped", table([colspec()], [row(cell())], [row(cell(plain("a")))]), "  ---\n  a\n  ---\n"),
    ("grid", table([colspec("AlignLeft"), colspec("AlignRight")], [row(cell(plain("H")), cell(plain("I")))],
                   [row(cell(para("a"), para("b")), cell(plain("c")))]),
     "+---+---+\n| H | I |\n+:==+==:+\n| a | c |\n|   |   |\n| b |   |\n+---+---+\n"),
    ("without colspecs not a grid", table([], [], [row(cell(para("a"), para("b")))]), "  -----\n  a b\n  -----\n"),
    ("grid with widths", table([colspec(width=0.5), colspec(width=0.5)], [],
                               [row(cell(para("a"), para("b")), cell(plain("c")))]),
     "+" + "-" * 35 + "+" + "-" * 35 + "+\n| a" + " " * 32 + " | c" + " " * 32 + " |\n|" + " " * 35 + "|"
     + " " * 35 + "|\n| b" + " " * 32 + " | " + " " * 33 + " |\n+" + "-" * 35 + "+" + "-" * 35 + "+\n"),
    ("table in an item", bullets([simple([colspec()], [], [["a"]])]), "- ---\n    a\n    ---\n"),
    # The grid a reader makes of a first row spanning all columns over rows
    # padded with empty cells: the first row is one cell over all four.
    ("spanning row over padded rows", table([colspec()] * 4, [], [
        row(cell(plain("x"), colspan=4)), row(cell(), cell(), cell(), cell()),
        row(cell(plain("y")), cell(), cell(), cell())]),
     "+---+--+--+--+\n| x          |\n+---+--+--+--+\n|   |  |  |  |\n+---+--+--+--+\n| y |  |  |  |\n+---+--+--+--+\n"),
]


@pytest.mark.parametrize("name, block, expected", TABLES, ids=[c[0] for c in TABLES])
def test_tables(name, block, expected):
    assert plain_text(block) == expected


def test_table_notes_keep_their_numbers_in_grids():
    t = table([colspec(), colspec()], [], [row(cell(P(S("a"), note(para("n1")))), cell(para("x"), para("y"))),
                                          row(cell(P(S("b"), note(para("n2")))), cell(plain("z")))])
    out = plain_text(t)
    assert "a[1]" in out and "b[2]" in out
    assert out.endswith("[1] n1\n\n[2] n2\n")


# ---- tables nested in grid cells: each rendered once per width ----
# A grid measures its cells and shows them again at their width, and a table
# nested in a cell is laid out again at each width that cell is shown at.

NESTED_HTML = """\
+---------------------------------------------------------------------------+
| +------------------------------------------------------------------------+ |
| |   ---                                                                  | |
| |   x                                                                    | |
| |   ---                                                                  | |
| +------------------------------------------------------------------------+ |
+---------------------------------------------------------------------------+
"""


def test_nested_html_tables():
    html = "<table><tr><td>" * 3 + "x" + "</td></tr></table>" * 3
    assert q.convert(html, "html", "plain") == NESTED_HTML


def one_column_grid(cells, width=None):
    return table([colspec(width=width)], [], [row(c) for c in cells])


# The inner grid is shown narrower than it measures (its rule follows the
# width), its sibling rows are wider, and the notes in and after it keep
# their numbers.
NESTED_GRIDS = """\
+------------------------------------------------------------------------------+
| +--------------------------------------------------------------------------+ |
| | ------------------------------------------------------------------------ | |
| |                                                                          | |
| | x[1]                                                                     | |
| +--------------------------------------------------------------------------+ |
| | wwwwwwwwww                                                               | |
| +--------------------------------------------------------------------------+ |
+------------------------------------------------------------------------------+
| y[2]                                                                         |
+------------------------------------------------------------------------------+
| zzzzzzzzzzzzzz                                                               |
+------------------------------------------------------------------------------+

[1] n1

[2] n2
"""

# The first cell's first code block follows first_block; the cells after
# it, measured and shown, do not.
GRID_IN_QUOTE = """\
  +------------+--------+
  |     c1     |     c2 |
  |            |        |
  | a          |        |
  +------------+--------+
  | +--------+ | d      |
  | |     c3 | |        |
  | |        | |        |
  | | b      | |        |
  | +--------+ |        |
  +------------+--------+
"""


# Notes of a grid nested in a cell that is shown at a width of its own keep
# their numbers.
NOTES_IN_NESTED_GRID = """\
+--------------------------------+
| +------+------+                |
| | a[1] | b[2] |                |
| +------+------+                |
| | c    | e    |                |
| |      |      |                |
| | d    |      |                |
| +------+------+                |
+--------------------------------+
| ffffffffffffffffffffffffffffff |
+--------------------------------+

[1] n1

[2] n2
"""

# A quote in a cell starts first_block afresh each time the cell is laid
# out; in the grid inside it, the cell after the first (of two blocks) does
# not lose its code indent.
QUOTED_GRID_IN_GRID = """\
+--------------------------------+
|   +---+-------+                |
|   | a |     c |                |
|   |   |       |                |
|   | b |       |                |
|   +---+-------+                |
+--------------------------------+
| gggggggggggggggggggggggggggggg |
+--------------------------------+
"""


def nested_grid_cases():
    inner = one_column_grid([cell(HR, P(S("x"), note(para("n1")))), cell(plain("w" * 10))])
    noted = table([colspec(), colspec()], [], [row(cell(P(S("a"), note(para("n1")))), cell(P(S("b"), note(para("n2"))))),
                                               row(cell(para("c"), para("d")), cell(plain("e")))])
    first = table([colspec(), colspec()], [], [row(cell(plain("a"), plain("b")), cell(code_block("c")))])
    return [
        ("rule and notes", one_column_grid([cell(inner), cell(P(S("y"), note(para("n2")))), cell(plain("z" * 14))],
                                           width=0.5), NESTED_GRIDS),
        ("first block in a quote", quote(table(
            [colspec(), colspec()], [], [row(cell(code_block("c1"), plain("a")), cell(code_block("c2"))),
                                         row(cell(one_column_grid([cell(code_block("c3"), plain("b"))])),
                                             cell(plain("d")))])), GRID_IN_QUOTE),
        ("notes in a nested grid", one_column_grid([cell(noted), cell(plain("f" * 30))]), NOTES_IN_NESTED_GRID),
        ("quoted grid in a grid", one_column_grid([cell(quote(first)), cell(plain("g" * 30))]), QUOTED_GRID_IN_GRID),
    ]


@pytest.mark.parametrize("name, block, expected", nested_grid_cases(), ids=[c[0] for c in nested_grid_cases()])
def test_nested_grids(name, block, expected):
    assert plain_text(block) == expected


# Code lines are copied in blocks of sixteen bytes up to each line feed, and
# the prefix stored in one piece when it is short: lines around those sizes,
# empty lines and control bytes, under a short and a long prefix.
CODE_LINES = "\n".join(["", "a", "x" * 15, "y" * 16, "z" * 17, "", "\r", "w" * 31 + "\x01", "v" * 32, "u" * 33,
                        "\t" * 48, "", "", "end"])


def prefixed(text, prefix):
    return "\n".join(prefix + line if line else "" for line in text.split("\n"))


@pytest.mark.parametrize("depth", [0, 1, 9])
def test_code_lines_take_the_prefix(depth):
    block, lead = code_block(CODE_LINES + "\n\n"), ""
    if depth:
        block = quote(para("p"), block)
        for _ in range(depth - 1):
            block = quote(block)
        lead = "  " * depth + "p\n\n"
    assert plain_text(block, para("q")) == lead + prefixed(CODE_LINES, "  " * depth + "    ") + "\n\nq\n"


# ---- hostile input: linear and bounded ----

def test_long_line_and_many_columns():
    big = "x" * 10_000_000
    assert plain_text(para(big)) == big + "\n"
    cols = 100_000
    out = plain_text(table([colspec()] * cols, [], [row(*[cell(plain("a"))] * cols)]))
    rule = "  " + " ".join(["---"] * cols) + "\n"
    assert out == rule + "  " + "   ".join(["a"] * cols) + "\n" + rule
    # A tall cell across many columns: padding every line would write
    # columns times lines.
    tall = Pl(*([S("x"), BR] * 20_000))
    out = plain_text(table([colspec()] * 20_000, [], [row(cell(tall), *[cell(plain("a"))] * 19_999)]))
    assert len(out) < 10_000_000


def test_deep_nesting():
    def nested(depth):
        b = para("x")
        for _ in range(depth):
            b = bullets([b])
        return doc(b)
    depth = 1
    while True:
        try:
            out = q.convert(nested(depth * 2), "json", "plain")
        except q.ConversionError:
            break
        depth *= 2
    assert out.strip().endswith("- x")
