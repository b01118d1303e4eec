"""Padded tables of the plain-text, reStructuredText and AsciiDoc writers:
rows written as wide as the table cost rows times columns. Padded tables
take at most 200 characters for each byte of the input and 32 MiB besides,
all of a conversion's tables together (and 64 Mi characters each); past
that a table is written unpadded. Run with --sizes for the output sizes and
peak memory beside that bound."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402

A = ["", [], []]
COLUMN = [{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]


def _cell(text, span=1):
    return [A, {"t": "AlignDefault"}, 1, span, [{"t": "Plain", "c": [{"t": "Str", "c": text}]}]]


def wide_spanning_table(n):
    """n columns, a first row of one cell spanning them all, then n rows of
    one cell: n times n padded (2 MB in, 328 MB of AsciiDoc at n = 12,800)."""
    rows = [[A, [_cell("x", n)]]] + [[A, [_cell("y")]]] * n
    table = {"t": "Table", "c": [A, [None, []], [COLUMN] * n, [A, []], [[A, 0, [], rows]], [A, []]]}
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": [table]})


# 8 kB of HTML, 1.8 MB of AsciiDoc padded, 5.4 MB of plain text and 7.2 MB
# of reStructuredText.
PADDED_TABLE = "<table><tr><td colspan=1000>x</td></tr>" + "<tr><td>y" * 900 + "</table>"


def rows_under_spanning_cell(n):
    """One table of n one-cell rows under a cell spanning 1,000 columns:
    2 kB of AsciiDoc a row padded."""
    return "<table><tr><td colspan=1000>x</td></tr>" + "<tr><td>y" * n + "</table>"


SHAPES = [
    # Padded, the table grows with the square of n until it passes 64 Mi
    # characters (n near 5,800 in AsciiDoc, 2,900 in the others): sizes
    # from there on.
    Shape("wide-spanning-table", "json", ["asciidoc", "rst", "plain"], wide_spanning_table, 8000),
    # More copies of one padded table: all padded at 1x, at 16x the budget
    # of the 520 kB input spent on fewer of them than there are.
    Shape("padded-table-copies", "html", ["asciidoc", "rst", "plain"], lambda n: PADDED_TABLE * n, 4),
    # One table growing: padded while within 64 Mi characters (33,000
    # rows), its short rows spanning the columns they lack from there on.
    Shape("rows-under-spanning-cell", "html", ["asciidoc"], rows_under_spanning_cell, 40_000),
]
