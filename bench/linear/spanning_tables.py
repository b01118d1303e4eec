"""Tables whose cells span rows and columns, in every text writer: each
cell is placed under its column once, with a look-up among the columns held
from above, never by a walk over the rows above or over every column."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402

WRITERS = ["plain", "rst", "asciidoc", "latex", "gfm"]
A = ["", [], []]
COLUMN = [{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]


def _cell(text, rows=1, cols=1):
    return [A, {"t": "AlignDefault"}, rows, cols, [{"t": "Plain", "c": [{"t": "Str", "c": text}]}]]


def _table(columns, rows):
    table = {"t": "Table", "c": [A, [None, []], [COLUMN] * columns, [A, []], [[A, 0, [], rows]], [A, []]]}
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": [table]})


def wide_spans(n):
    """n columns: a head of cells each spanning two columns, then rows of
    cells each spanning two rows, each pair of rows one cell short in
    turn."""
    head = [A, [_cell(f"h{k}", 1, 2) for k in range(n // 2)]]
    rows = []
    for r in range(8):
        if r % 2 == 0:
            rows.append([A, [_cell(f"r{r}c{k}", 2) if k % 2 == 0 else _cell("x") for k in range(n)]])
        else:
            rows.append([A, [_cell("y") for _ in range(n // 2)]])
    return _table(n, [head] + rows)


def row_spans(n):
    """n rows of three columns, each first cell spanning two rows and a
    middle one spanning three, the cells after them moving right."""
    rows = []
    for r in range(n):
        cells = []
        if r % 2 == 0:
            cells.append(_cell("a", 2))
        if r % 3 == 0:
            cells.append(_cell("b", 3))
        rows.append([A, cells + [_cell("c"), _cell("d"), _cell("e")]])
    return _table(3, rows)


def held_columns(n):
    """A thousand cells spanning every row over n rows of one cell: each row
    holds a thousand columns from above."""
    rows = [[A, [_cell("s", 2 ** 31) for _ in range(1000)]]] + [[A, [_cell("y")]]] * n
    return _table(1001, rows)


SHAPES = [
    Shape("wide-spans", "json", WRITERS, wide_spans, 8000),
    Shape("row-spans", "json", WRITERS, row_spans, 16000),
    # Padded, each row writes the thousand held columns: past the padding a
    # writer leaves them out (LaTeX: the cells take one row each).
    Shape("held-columns", "json", WRITERS, held_columns, 2000),
]
