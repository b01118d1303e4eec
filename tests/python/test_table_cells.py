"""Table cells and rows: their attributes and spans through the readers and
writers that keep them, and the cells of Markdown pipe tables."""
import json

import pytest

import _quillery as q
from jsondoc import I, S, doc

ATTR = ["c", ["x", "y"], [["k", "v"]]]
NONE = ["", [], []]


def cell(attr, align, rs, cs, *blocks):
    return [attr, {"t": align}, rs, cs, list(blocks)]


def plain(text):
    return I("Plain", [S(text)])


def table(head, body, width):
    cols = [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * width
    return I("Table", [NONE, [None, []], cols, [NONE, head], [[NONE, 0, [], body]], [NONE, []]])


def body_rows(d):
    return d["blocks"][0]["c"][4][0][3]


@pytest.mark.parametrize("attr", [NONE, ATTR, ["only-id", [], []], ["", [], [["k", ""]]]])
@pytest.mark.parametrize("spans", [(1, 1), (2, 3), (0, -1), (2**40, 2**62)])
def test_cell_and_row_attributes_and_spans_survive_json(attr, spans):
    rows = [[attr, [cell(attr, "AlignRight", *spans, plain("a")), cell(NONE, "AlignDefault", 1, 1)]],
            [NONE, [cell(NONE, "AlignCenter", 1, 1, plain("b"), plain("c"))]]]
    d = doc(table([rows[0]], rows, 2))
    assert json.loads(q.convert(d, "json", "json")) == json.loads(d)


def test_html_cell_attributes_and_spans_are_read():
    html = ('<table><tr><td id="c" class="x y" data-k="v" colspan="2" rowspan="3" '
            'style="text-align: right; color: red">a</td><td>b</td></tr></table>')
    (first, second), = [r[1] for r in body_rows(json.loads(q.convert(html, "html", "json")))]
    assert first == cell(["c", ["x", "y"], [["k", "v"], ["style", "color: red"]]], "AlignRight", 3, 2, plain("a"))
    assert second == cell(NONE, "AlignDefault", 1, 1, plain("b"))


def test_docx_keeps_spans_and_alignment():
    rows = [[NONE, [cell(NONE, "AlignRight", 2, 2, plain("a")), cell(NONE, "AlignDefault", 1, 1, plain("b"))]],
            [NONE, [cell(NONE, "AlignDefault", 1, 1, plain("c"))]]]
    d = doc(table([], rows, 3))
    back = json.loads(q.convert(q.convert(d, "json", "docx"), "docx", "json"))
    assert [[c[1:4] for c in r[1]] for r in body_rows(back)] == [[c[1:4] for c in r[1]] for r in rows]


@pytest.mark.parametrize("dialect", ["gfm", "pandoc_markdown"])
@pytest.mark.parametrize("text, cells", [
    # Short rows are padded to the header's width, long rows cut to it.
    ("|a|b|c|\n|-|-|-|\n|1|\n|1|2|3|4|\n", [["1", None, None], ["1", "2", "3"]]),
    # "\|" is a pipe inside a cell; a row of nothing is one empty cell.
    ("|a|b|\n|-|-|\n|x\\|y|z|\n|\n", [["x|y", "z"], [None, None]]),
    ("a|b\n-|-\n   1   |   2   \n", [["1", "2"]]),
])
def test_pipe_table_cells(dialect, text, cells):
    d = json.loads(q.convert(text, dialect, "json"))
    got = [[c[4][0]["c"][0]["c"] if c[4] else None for c in r[1]] for r in body_rows(d)]
    assert got == cells


@pytest.mark.parametrize("dialect", ["gfm", "markdown"])
@pytest.mark.parametrize("text", [
    # Short rows, with alignments, cells left out in the middle (a note
    # reference keeps its cell in the tree), rows longer than the header.
    "|a|b|c|\n|:-|-:|:-:|\n|1|\n|1|2|3|4|\n|\n||x|\n",
    "| a | b | c | d |\n|---|---|---|---|\n| x [^1] |\n| `y|z` | w |\n\n[^1]: n\n",
    "> |a|b|\n> |-|-|\n> |1|\n\n- |a|b|c|\n  |-|-|-|\n  |q|\n",
    "|" + "h|" * 300 + "\n" + "|" + ":-:|" * 300 + "\n" + "|b|\n" * 300,
])
def test_pipe_table_html_matches_the_html_of_its_document(dialect, text):
    # The Markdown to HTML road writes short rows padded as it writes them;
    # the document read whole holds them padded.
    assert q.convert(text, dialect, "html") == q.convert(q.convert(text, dialect, "json"), "json", "html")


@pytest.mark.parametrize("dialect", ["gfm", "markdown"])
def test_wide_table_then_long_paragraph_of_pipes(dialect):
    # The shape of bench/compare.py's pipe-table flood, small: the first
    # short row is padded, later ones (past the padding allowance) are a
    # paragraph, which the `markdown` dialect need not keep whole to read as a
    # table (its second line is no alignment row).
    cols = 5000
    text = "|" + "a|" * cols + "\n" + "|" + "-|" * cols + "\n" + "|b|\n" * 3000
    html = q.convert(text, dialect, "html")
    assert html == q.convert(q.convert(text, dialect, "json"), "json", "html")
    assert html.count("<th>a</th>") == cols
    assert html.count("<td></td>") == cols - 1
    assert html.count("|b|") == 2999
