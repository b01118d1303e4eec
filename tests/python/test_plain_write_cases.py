"""The plain-text writer through `convert(json, "json", "plain")`: whole
outputs for the list separators and labels, block prefixes, the script maps,
and the table layouts and their row sets."""

import pytest

import _quillery as q
from jsondoc import (BR, HR, SOFT, SPACE, I, P, Pl, S, bullets, cell, code_block, colspec, deflist, div, doc, figure,
                     header, image, note, ordered, para, plain, quote, row, table, words)

RULE72 = "-" * 72


def plain_text(*blocks):
    return q.convert(doc(*blocks), "json", "plain")


def mkrow(cells):
    """A row of cells given as texts (each a Plain) or as cells."""
    return row(*[cell(plain(c)) if isinstance(c, str) else c for c in cells])


def tbl(specs, head, body, foot=(), caption=(), bodies=None):
    t = table(specs, [mkrow(r) for r in head], [mkrow(r) for r in body], caption=caption,
              foot_rows=[mkrow(r) for r in foot])
    if bodies is not None:
        t["c"][4] = bodies
    return t


def rows(*texts_rows):
    return [mkrow(r) for r in texts_rows]


BLOCKS = [
    # A blank line follows a nested list, a quote or a table inside a tight
    # item; other blocks follow on the next line.
    ("list then plain in a tight item", [bullets([plain("a"), bullets([plain("b")]), plain("c")])],
     "- a\n  - b\n\n  c\n"),
    ("ordered list then plain in a tight item", [bullets([plain("a"), ordered([[plain("b")]]), plain("c")])],
     "- a\n  1.  b\n\n  c\n"),
    ("quote then plain in a tight item", [bullets([quote(plain("q")), plain("c")])], "-   q\n\n  c\n"),
    ("table then plain in a tight item", [bullets([tbl([colspec()], [], [["a"]]), plain("c")])],
     "- ---\n    a\n    ---\n\n  c\n"),
    ("header then plain in a tight item", [bullets([header(1, [S("h")]), plain("c")])], "- h\n  c\n"),
    ("rule then plain in a tight item", [bullets([plain("a"), HR, plain("c")])], "- a\n  " + RULE72 + "\n  c\n"),
    ("loose item separates its blocks", [bullets([para("a"), plain("b")])], "- a\n\n  b\n"),
    # Only an item's own paragraphs make a list loose.
    ("nested paragraph keeps the list tight", [bullets([quote(para("a"))], [plain("b")])], "-   a\n- b\n"),
    ("one loose item makes all loose", [bullets([plain("a")], [para("b")])], "- a\n\n- b\n"),
    ("one paren", [ordered([[plain("x")]], delim="OneParen")], "1)  x\n"),
    ("default delimiter", [ordered([[plain("x")]], delim="DefaultDelim")], "1.  x\n"),
    ("upper alpha wraps", [ordered([[plain("x")], [plain("y")]], start=26, style="UpperAlpha")], "Z.  x\nA.  y\n"),
    ("labels of four characters", [ordered([[plain("x")], [plain("y")]], start=99)], "99.  x\n100. y\n"),
    ("ordered continuation indent", [ordered([[plain("a"), plain("b")]], start=100)], "100. a\n     b\n"),
    ("nested bullets", [bullets([plain("a"), bullets([plain("b"), plain("c")])])], "- a\n  - b\n    c\n"),
    ("item starting with a paragraph of two lines", [bullets([P(S("a"), BR, S("b"))])], "- a\n  b\n"),
    ("code first in a quote", [quote(code_block("x\ny"))], "  x\n      y\n"),
    ("code first in a definition", [deflist(([S("t")], [[code_block("x")]]))], "t\n\n    x\n"),
    ("quote in a quote", [quote(quote(para("q")))], "    q\n"),
    ("rule in a quote after a paragraph", [quote(para("p"), HR)], "  p\n\n  " + RULE72 + "\n"),
    ("rule in a nested list item", [bullets([plain("a"), bullets([HR])])], "- a\n  - \n\n    " + RULE72 + "\n"),
    ("header with a line break", [header(2, [S("a"), BR, S("b"), SPACE, S("c")])], "a b c\n"),
    ("header in a quote", [quote(header(1, words("a b")))], "  a b\n"),
    ("line block in a quote", [quote(I("LineBlock", [[S("a")], [S("b"), SPACE, S("c")]]))], "  a\n  b c\n"),
    ("line block without lines", [para("a"), I("LineBlock", []), para("b")], "a\n\n\n\nb\n"),
    ("line block keeps soft breaks as spaces", [I("LineBlock", [[S("a"), SOFT, S("b")]])], "a b\n"),
    ("figure caption of two blocks", [figure([plain("A"), para("B")], [para("body")])], "[A\nB]\n"),
    ("figure caption trimmed", [figure([Pl(SPACE, S("A"), SPACE)], [para("body")])], "[A]\n"),
    ("figure in a quote", [quote(figure([plain("Cap")], [para("body")]))], "  [Cap]\n"),
    ("figure without caption keeps its blocks", [figure([], [para("a"), para("b")])], "a\n\nb\n"),
    ("empty div adds nothing", [para("a"), div([]), para("b")], "a\n\nb\n"),
    ("div in a quote", [quote(div([para("a"), code_block("c")]))], "  a\n\n      c\n"),
    ("definition with two definitions", [deflist(([S("t")], [[plain("d")], [plain("e")]]))], "t\n    d\n    e\n"),
    ("definition list loose when a definition is empty", [deflist(([S("t")], [[plain("d")], []]))], "t\n\n    d\n"),
    ("definition without definitions", [deflist(([S("t")], []))], "t\n"),
    ("two definition items", [deflist(([S("t")], [[plain("d")]]), ([S("u")], [[plain("e")]]))],
     "t\n    d\n\nu\n    e\n"),
    ("definition of two paragraphs", [deflist(([S("t")], [[para("d"), para("e")]]))], "t\n\n    d\n\n    e\n"),
    ("definition in a quote", [quote(deflist(([S("t")], [[plain("d")]])))], "  t\n      d\n"),
    ("notes after a table and a list", [bullets([P(S("a"), note(para("n")))]), para("b")], "- a[1]\n\nb\n\n[1] n\n"),
    ("note of two paragraphs", [P(note(para("a"), para("b")))], "[1]\n\n[1] a\n\nb\n"),
    ("note holding a list", [P(note(bullets([plain("a")], [plain("b")])))], "[1]\n\n[1] - a\n- b\n"),
    ("three notes", [P(note(para("a")), note(para("b")), note(para("c")))], "[1][2][3]\n\n[1] a\n\n[2] b\n\n[3] c\n"),
    # A carriage return alone in code is a line break, indented as the others.
    ("a carriage return in code", [code_block("a\rb\r\nc\r")], "    a\n    b\r\n    c\n"),
    ("a carriage return in code in an item", [bullets([code_block("a\rb")], [plain("c")])], "- a\n      b\n- c\n"),
    ("a carriage return in code in a quote", [quote(para("q"), code_block("a\rb"))], "  q\n\n      a\n      b\n"),
]


@pytest.mark.parametrize("name, blocks, expected", BLOCKS, ids=[c[0] for c in BLOCKS])
def test_blocks(name, blocks, expected):
    assert plain_text(*blocks) == expected


SUPER = "0123456789+-\u2212=()"
SUPER_OUT = "\u2070\u00b9\u00b2\u00b3\u2074\u2075\u2076\u2077\u2078\u2079\u207a\u207b\u207b\u207c\u207d\u207e"
SUB_OUT = "\u2080\u2081\u2082\u2083\u2084\u2085\u2086\u2087\u2088\u2089\u208a\u208b\u208b\u208c\u208d\u208e"

INLINES = [
    ("every superscript form", [I("Superscript", [S(SUPER)])], SUPER_OUT),
    ("every subscript form", [I("Subscript", [S(SUPER)])], SUB_OUT),
    ("a superscript letter among digits", [I("Superscript", [S("12a")])], "^(12a)"),
    ("a subscript letter among digits", [I("Subscript", [S("1x")])], "_(1x)"),
    ("a subscript with a space", [I("Subscript", [S("1"), SPACE, S("2")])], "_(1 2)"),
    ("superscript of emphasis", [I("Superscript", [I("Emph", [S("2")])])], "\u00b2"),
    ("a superscript of superscript", [I("Superscript", [I("Superscript", [S("2")])])], "^(\u00b2)"),
    ("underline and emphasis", [I("Underline", [S("u")]), SPACE, I("Emph", [S("e")])], "u e"),
    ("quotes nest", [I("Quoted", [{"t": "DoubleQuote"}, [I("Quoted", [{"t": "SingleQuote"}, [S("x")]])]])],
     "\u201c\u2018x\u2019\u201d"),
    ("small caps of emphasis", [I("SmallCaps", [I("Emph", [S("ab")]), SPACE, S("c")])], "AB C"),
    ("image description with a space", [image([S("a"), SPACE, S("b")], "x.png")], "[a b]"),
    ("leading space kept once", [SPACE, SOFT, S("a")], " a"),
    ("spaces inside emphasis start afresh", [S("a"), SPACE, I("Emph", [SPACE, S("b")])], "a  b"),
    ("line break then space", [S("a"), BR, SPACE, S("b")], "a\n b"),
]


@pytest.mark.parametrize("name, inlines, expected", INLINES, ids=[c[0] for c in INLINES])
def test_inlines(name, inlines, expected):
    assert plain_text(Pl(*inlines)) == expected + "\n"


# ---- tables ----

TABLES = [
    # Foot rows and a body's own head rows are body rows.
    ("foot rows are written", tbl([colspec()], [["H"]], [["a"]], foot=[["f"]]), "  H\n  ---\n  a\n  f\n"),
    ("body head rows come first", tbl([colspec()], [], [], bodies=[[["", [], []], 0, rows(["bh"]), rows(["b"])]]),
     "  ----\n  bh\n  b\n  ----\n"),
    ("two bodies in order", tbl([colspec()], [], [], bodies=[[["", [], []], 0, [], rows(["a"])],
                                                           [["", [], []], 0, [], rows(["b"])]]),
     "  ---\n  a\n  b\n  ---\n"),
    ("centre pad split", tbl([colspec("AlignCenter"), colspec()], [["abcde", "x"]], [["ab", "y"]]),
     "   abcde  x\n  ------- ---\n    ab    y\n"),
    ("right in the last column", tbl([colspec(), colspec("AlignRight")], [["ab", "cde"]], [["x", "y"]]),
     "  ab     cde\n  ---- -----\n  x        y\n"),
    ("a short row", tbl([colspec(), colspec()], [], [["a", "b"], ["c"]]), "  --- ---\n  a   b\n  c   \n  --- ---\n"),
    ("columns measured from the cells alone", tbl([], [], [["a", "bb"]]), "  --- ----\n  a   bb\n  --- ----\n"),
    ("multiline without header", tbl([colspec()], [], [[cell(Pl(S("a"), BR, S("b")))], ["c"]]),
     "  ---\n  a\n  b\n\n  c\n  ---\n"),
    ("multiline from a column width", tbl([colspec(width=0.1), colspec()], [["H", "I"]], [["a", "b"], ["c", "d"]]),
     "  -----------\n  H       I\n  ------- ---\n  a       b\n\n  c       d\n  -----------\n"),
    ("line break nested in emphasis is not multiline",
     tbl([colspec()], [], [[cell(Pl(I("Emph", [S("a"), BR, S("b")])))]]), "  ---\n  a\n  b\n  ---\n"),
    ("column width zero", tbl([colspec(width=0.0)], [], [["abc"]]), "  -----\n  abc\n\n  -----\n"),
    ("grid from a code cell", tbl([colspec()], [], [[cell(code_block("x"))]]), "+-------+\n|     x |\n+-------+\n"),
    # "b" stands past the last column.
    ("grid from a column span", tbl([colspec(), colspec()], [], [[cell(plain("a"), colspan=2), "b"]]),
     "+--+--+\n| a   |\n+--+--+\n"),
    ("grid from a row span", tbl([colspec()], [], [[cell(plain("a"), rowspan=2)]]), "+---+\n| a |\n+---+\n"),
    # A cell spanning columns is as wide as they are and the rules between
    # them: its text widens the last of them by what it lacks, and a rule in
    # it is as wide as its text may be.
    ("grid widened by a column span",
     tbl([colspec()] * 3, [], [["a", "bb", "c"], [cell(plain("spanning text"), colspan=3)]]),
     "+---+----+------+\n| a | bb | c    |\n+---+----+------+\n| spanning text |\n+---+----+------+\n"),
    ("rule in a column span", tbl([colspec()] * 3, [], [["a", cell(plain("b"), HR, colspan=2)], ["pp", "qqq", "r"]]),
     "+----+-----+" + "-" * 68 + "+\n| a  | b" + " " * 71 + " |\n|    |" + " " * 74 + "|\n|    | " + "-" * 72
     + " |\n+----+-----+" + "-" * 68 + "+\n| pp | qqq | r" + " " * 65 + " |\n+----+-----+" + "-" * 68 + "+\n"),
    ("grid without header", tbl([colspec("AlignCenter"), colspec("AlignRight")], [],
                                [[cell(para("a"), para("b")), "c"]]),
     "+:-:+--:+\n| a | c |\n|   |   |\n| b |   |\n+---+---+\n"),
    ("grid of header rows only", tbl([colspec("AlignCenter")], [[cell(para("a"), para("b"))], ["c"]], []),
     "+---+\n| a |\n|   |\n| b |\n| c |\n+:=:+\n"),
    ("grid drops cells beyond its columns", tbl([colspec()], [], [[cell(para("a"), para("b")), "z"]]),
     "+---+\n| a |\n|   |\n| b |\n+---+\n"),
    ("grid short row", tbl([colspec(), colspec()], [], [[cell(para("a"), para("b"))], ["c", "dd"]]),
     "+---+----+\n| a |    |\n|   |    |\n| b |    |\n+---+----+\n| c | dd |\n+---+----+\n"),
    ("grid column without cells", tbl([colspec(), colspec()], [], [[cell(para("a"), para("b"))]]),
     "+---+--+\n| a |  |\n|   |  |\n| b |  |\n+---+--+\n"),
    ("grid keeps foot rows", tbl([colspec()], [], [[cell(para("a"), para("b"))]], foot=[["f"]]),
     "+---+\n| a |\n|   |\n| b |\n+---+\n| f |\n+---+\n"),
    ("grid empty head row printed as a body row", tbl([colspec()], [[cell()]], [[cell(para("a"), para("b"))]]),
     "+---+\n|   |\n+---+\n| a |\n|   |\n| b |\n+---+\n"),
    ("grid column width with a default", tbl([colspec(width=0.5), colspec()], [], [[cell(para("a"), para("b")), "c"]]),
     "+" + "-" * 35 + "+" + "-" * 35 + "+\n| a" + " " * 32 + " | c" + " " * 32 + " |\n|" + " " * 35 + "|"
     + " " * 35 + "|\n| b" + " " * 32 + " | " + " " * 33 + " |\n+" + "-" * 35 + "+" + "-" * 35 + "+\n"),
    ("table in a quote", quote(tbl([colspec()], [["H"]], [["a"]])), "  \n    H\n    ---\n    a\n"),
    ("rule-first table first in a quote", quote(tbl([colspec()], [], [["a"]])), "  ---\n    a\n    ---\n"),
    ("rule-first table after a paragraph in a quote", quote(para("p"), tbl([colspec()], [], [["a"]])),
     "  p\n\n    ---\n    a\n    ---\n"),
    ("table with a header in an item", bullets([tbl([colspec()], [["H"]], [["a"]])]), "- \n    H\n    ---\n    a\n"),
    ("caption in a quote", quote(tbl([colspec()], [], [["a"]], caption=[plain("Cap")])),
     "  ---\n    a\n    ---\n\n    : Cap\n"),
    ("caption of an empty table", tbl([colspec()], [], [], caption=[plain("Cap")]), "  : Cap\n"),
]


@pytest.mark.parametrize("name, block, expected", TABLES, ids=[c[0] for c in TABLES])
def test_tables(name, block, expected):
    assert plain_text(block) == expected


def test_table_notes():
    # Notes of cells are collected header first, then body rows left to right.
    t = tbl([colspec(), colspec()], [[cell(P(S("h"), note(para("n1")))), "x"]],
            [[cell(P(S("a"), note(para("n2")))), cell(P(S("b"), note(para("n3"))))]])
    assert plain_text(t) == "  h[1]   x\n  ------ ------\n  a[2]   b[3]\n\n[1] n1\n\n[2] n2\n\n[3] n3\n"
