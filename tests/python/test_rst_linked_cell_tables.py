"""rst tables of one-line cells, which are written simple, but for a cell a
link leads to: a simple table's cell cannot hold the cell's target, so the
table is a grid table with the target at the top of the cell. The linked
cell stands in each part of a table (the head, a body's head rows, a body's
later row, a second body, the foot) and in a column past the first; the
link before the table or after it. A span's or an empty HTML anchor's
target inside a cell past the first column makes a grid table too."""
import pytest

import _quillery as q
from jsondoc import NOATTR, SPACE, P, I, Pl, S, cell, colspec, doc, link, plain, row, span, table
from rst_check import docutils, judge


def three_columns(linked):
    """A table of three columns: a head row, a body of a head row and two
    rows, a second body and a foot; the cell at `linked` (part, row,
    column) has the identifier "t"."""
    def cells(part, k, texts):
        return row(*[cell(plain(t), ident="t" if (part, k, i) == linked else "") for i, t in enumerate(texts)])

    return I("Table", [NOATTR, [None, []], [colspec()] * 3, [NOATTR, [cells("head", 0, ["H1", "H2", "H3"])]],
                       [[NOATTR, 0, [cells("bodyhead", 0, ["m1", "m2", "m3"])],
                         [cells("body", k, [f"b{k}1", f"b{k}2", f"b{k}3"]) for k in range(2)]],
                        [NOATTR, 0, [], [cells("second", 0, ["s1", "s2", "s3"])]]],
                       [NOATTR, [cells("foot", 0, ["f1", "f2", "f3"])]]])


def document(linked, link_first=True):
    go = P(link([S("go")], "#t"))
    return doc(go, three_columns(linked)) if link_first else doc(three_columns(linked), go)


# (name, the linked cell, whether the link comes first, rst)
CASES = [
    ("the head's middle cell", ("head", 0, 1), True,
     "`go <#t>`__\n"
     "\n"
     "+-----+--------+-----+\n"
     "| H1  | .. _t: | H3  |\n"
     "|     |        |     |\n"
     "|     | H2     |     |\n"
     "+=====+========+=====+\n"
     "| m1  | m2     | m3  |\n"
     "+-----+--------+-----+\n"
     "| b01 | b02    | b03 |\n"
     "+-----+--------+-----+\n"
     "| b11 | b12    | b13 |\n"
     "+-----+--------+-----+\n"
     "| s1  | s2     | s3  |\n"
     "+-----+--------+-----+\n"
     "| f1  | f2     | f3  |\n"
     "+-----+--------+-----+\n"),
    ("a body head row's last cell", ("bodyhead", 0, 2), True,
     "`go <#t>`__\n"
     "\n"
     "+-----+-----+--------+\n"
     "| H1  | H2  | H3     |\n"
     "+=====+=====+========+\n"
     "| m1  | m2  | .. _t: |\n"
     "|     |     |        |\n"
     "|     |     | m3     |\n"
     "+-----+-----+--------+\n"
     "| b01 | b02 | b03    |\n"
     "+-----+-----+--------+\n"
     "| b11 | b12 | b13    |\n"
     "+-----+-----+--------+\n"
     "| s1  | s2  | s3     |\n"
     "+-----+-----+--------+\n"
     "| f1  | f2  | f3     |\n"
     "+-----+-----+--------+\n"),
    ("the second body row's last cell", ("body", 1, 2), True,
     "`go <#t>`__\n"
     "\n"
     "+-----+-----+--------+\n"
     "| H1  | H2  | H3     |\n"
     "+=====+=====+========+\n"
     "| m1  | m2  | m3     |\n"
     "+-----+-----+--------+\n"
     "| b01 | b02 | b03    |\n"
     "+-----+-----+--------+\n"
     "| b11 | b12 | .. _t: |\n"
     "|     |     |        |\n"
     "|     |     | b13    |\n"
     "+-----+-----+--------+\n"
     "| s1  | s2  | s3     |\n"
     "+-----+-----+--------+\n"
     "| f1  | f2  | f3     |\n"
     "+-----+-----+--------+\n"),
    ("a second body's middle cell", ("second", 0, 1), True,
     "`go <#t>`__\n"
     "\n"
     "+-----+--------+-----+\n"
     "| H1  | H2     | H3  |\n"
     "+=====+========+=====+\n"
     "| m1  | m2     | m3  |\n"
     "+-----+--------+-----+\n"
     "| b01 | b02    | b03 |\n"
     "+-----+--------+-----+\n"
     "| b11 | b12    | b13 |\n"
     "+-----+--------+-----+\n"
     "| s1  | .. _t: | s3  |\n"
     "|     |        |     |\n"
     "|     | s2     |     |\n"
     "+-----+--------+-----+\n"
     "| f1  | f2     | f3  |\n"
     "+-----+--------+-----+\n"),
    ("the foot's last cell", ("foot", 0, 2), True,
     "`go <#t>`__\n"
     "\n"
     "+-----+-----+--------+\n"
     "| H1  | H2  | H3     |\n"
     "+=====+=====+========+\n"
     "| m1  | m2  | m3     |\n"
     "+-----+-----+--------+\n"
     "| b01 | b02 | b03    |\n"
     "+-----+-----+--------+\n"
     "| b11 | b12 | b13    |\n"
     "+-----+-----+--------+\n"
     "| s1  | s2  | s3     |\n"
     "+-----+-----+--------+\n"
     "| f1  | f2  | .. _t: |\n"
     "|     |     |        |\n"
     "|     |     | f3     |\n"
     "+-----+-----+--------+\n"),
    ("the second body row's last cell, the link after", ("body", 1, 2), False,
     "+-----+-----+--------+\n"
     "| H1  | H2  | H3     |\n"
     "+=====+=====+========+\n"
     "| m1  | m2  | m3     |\n"
     "+-----+-----+--------+\n"
     "| b01 | b02 | b03    |\n"
     "+-----+-----+--------+\n"
     "| b11 | b12 | .. _t: |\n"
     "|     |     |        |\n"
     "|     |     | b13    |\n"
     "+-----+-----+--------+\n"
     "| s1  | s2  | s3     |\n"
     "+-----+-----+--------+\n"
     "| f1  | f2  | f3     |\n"
     "+-----+-----+--------+\n"
     "\n"
     "`go <#t>`__\n"),

]


@pytest.mark.parametrize("name, linked, link_first, expected", CASES, ids=[c[0] for c in CASES])
def test_a_linked_cell_makes_a_grid_table(name, linked, link_first, expected):
    assert q.convert(document(linked, link_first), "json", "rst") == expected


@pytest.mark.parametrize("linked", [None, ("body", 1, 2)], ids=["no cell has the identifier", "a linked cell"])
def test_a_link_to_no_cell_leaves_the_table_simple(linked):
    # The link leads elsewhere: no cell needs a target.
    tree = doc(P(link([S("go")], "#elsewhere")), three_columns(linked))
    assert q.convert(tree, "json", "rst") == (
        "`go <#elsewhere>`__\n\n=== === ===\nH1  H2  H3\n=== === ===\nm1  m2  m3\nb01 b02 b03\nb11 b12 b13\n"
        "s1  s2  s3\nf1  f2  f3\n=== === ===\n")


# A target a link needs inside a cell past the first column: a span's, an
# empty HTML anchor's.
INNER = [
    ("a linked span in the last column", [S("b"), SPACE, span([S("s")], ident="t")], "b s"),
    ("a linked HTML anchor in the last column", [S("b"), SPACE, I("RawInline", ["html", '<a id="t"></a>']), S("c")],
     "b c"),
]


def inner_target(inlines):
    return doc(P(link([S("go")], "#t")),
               table([colspec()] * 3, [row(cell(plain("H1")), cell(plain("H2")), cell(plain("H3")))],
                     [row(cell(plain("a")), cell(plain("b")), cell(Pl(*inlines)))],
                     foot_rows=[row(cell(plain("f1")), cell(plain("f2")), cell(plain("f3")))]))


@pytest.mark.parametrize("name, inlines, text", INNER, ids=[c[0] for c in INNER])
def test_a_target_inside_a_cell_makes_a_grid_table(name, inlines, text):
    assert q.convert(inner_target(inlines), "json", "rst") == (
        "`go <#t>`__\n\n+----+----+--------+\n| H1 | H2 | H3     |\n+====+====+========+\n"
        "| a  | b  | .. _t: |\n|    |    |        |\n|    |    | " + f"{text:<6}" + " |\n+----+----+--------+\n"
        "| f1 | f2 | f3     |\n+----+----+--------+\n")


@pytest.mark.skipif(docutils is None, reason="docutils is not installed")
@pytest.mark.parametrize("name, inlines, text", INNER, ids=[c[0] for c in INNER])
def test_docutils_lands_the_link_inside_the_cell(name, inlines, text):
    tree = inner_target(inlines)
    assert judge(tree, q.convert(tree, "json", "rst")) == []


@pytest.mark.skipif(docutils is None, reason="docutils is not installed")
@pytest.mark.parametrize("name, linked, link_first, expected", CASES, ids=[c[0] for c in CASES])
def test_docutils_lands_the_link_on_the_cell(name, linked, link_first, expected):
    tree = document(linked, link_first)
    assert judge(tree, q.convert(tree, "json", "rst")) == []
