"""The plain-text writer: tables nested in grid cells (each level measures
its cells and shows them again at their width) and deep containers."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402

A = ["", [], []]


def chain(depth):
    return "<table><tr><td>" * depth + "x" + "</td></tr></table>" * depth


def cell(*blocks):
    return [A, {"t": "AlignDefault"}, 1, 1, list(blocks)]


def grid(rows, width):
    """A one-column table with a column width: a grid when a cell holds more
    than one paragraph or a table."""
    column = [{"t": "AlignDefault"}, {"t": "ColWidth", "c": width} if width else {"t": "ColWidthDefault"}]
    return {"t": "Table", "c": [A, [None, []], [column], [A, []], [[A, 0, [], [[A, [c]] for c in rows]]], [A, []]]}


def nested_with_notes(depth):
    """Each level a wider sibling row (so the level below is shown at a width
    of its own), the innermost cell a rule and a note."""
    note = {"t": "Note", "c": [{"t": "Para", "c": [{"t": "Str", "c": "n"}]}]}
    inner = cell({"t": "HorizontalRule"}, {"t": "Para", "c": [{"t": "Str", "c": "x"}, note]})
    for level in range(depth):
        inner = cell(grid([inner, cell({"t": "Plain", "c": [{"t": "Str", "c": "w" * (10 + 3 * level)}]})],
                          0.5 if level % 2 else None))
    return inner[4][0]


def doc(blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": blocks})


def wide_table(columns, first=None):
    """One row of `columns` cells holding "a", the first one `first` if given."""
    cells = [cell({"t": "Plain", "c": [{"t": "Str", "c": "a"}]}) for _ in range(columns)]
    if first is not None:
        cells[0] = cell(first)
    specs = [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * columns
    return {"t": "Table", "c": [A, [None, []], specs, [A, []], [[A, 0, [], [[A, cells]]]], [A, []]]}


def tall_cell(n):
    """A cell of n lines beside n columns: padding every line to every column
    would write n * n."""
    lines = [x for _ in range(n) for x in ({"t": "Str", "c": "x"}, {"t": "LineBreak"})]
    return wide_table(n, {"t": "Plain", "c": lines})


def spanning_over_padded(rows, columns=1000):
    """A first row of one cell spanning all columns, then rows of empty
    cells (as a reader pads short rows)."""
    first = [A, {"t": "AlignDefault"}, 1, columns, [{"t": "Plain", "c": [{"t": "Str", "c": "x"}]}]]
    padded = [[A, [cell() for _ in range(columns)]] for _ in range(rows)]
    specs = [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * columns
    return {"t": "Table", "c": [A, [None, []], specs, [A, []], [[A, 0, [], [[A, [first]]] + padded]], [A, []]]}


SHAPES = [
    # Tables ten deep, more of them at each step.
    Shape("nested-tables", "html", ["plain"], lambda n: chain(10) * n, 20),
    Shape("nested-grids-notes", "json", ["plain"], lambda n: doc([nested_with_notes(8)] * n), 10),
    # Lists nested 90 deep (each level indents the text below it) around a
    # growing paragraph.
    Shape("deep-list-paragraph", "gfm", ["plain"],
          lambda n: "".join("  " * i + "- a\n" for i in range(90)) + "  " * 90 + "word " * (2000 * n) + "\n", 1),
    Shape("long-line", "json", ["plain", "asciidoc"],
          lambda n: doc([{"t": "Para", "c": [{"t": "Str", "c": "x" * n}]}]), 4_000_000),
    Shape("many-columns", "json", ["plain", "asciidoc"], lambda n: doc([wide_table(n)]), 10_000),
    # Below 2^26 padded characters a table is padded (so a tall cell beside
    # many columns costs lines times columns, at most 64 MiB per table);
    # from there on it is written as its cells: sizes from there.
    Shape("tall-cell-many-columns", "json", ["plain"], lambda n: doc([tall_cell(n)]), 5_000),
    # A 1,000-column grid whose first row spans all columns, over empty rows.
    Shape("spanning-row-padded", "json", ["plain"], lambda n: doc([spanning_over_padded(n)]), 100),
]
