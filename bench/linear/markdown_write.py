"""The Markdown writer: tables inside table cells, which the `markdown` dialect
writes as grid tables measured cell by cell."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402

MARKDOWN = ["markdown", "gfm", "commonmark"]
DEPTH = 30


def html_chains(n):
    """n tables, each nested DEPTH deep (cells holding tables get widths)."""
    chain = "<table><tr><td>" * DEPTH + "x" + "</td></tr></table>" * DEPTH
    return "\n".join([chain] * n)


def _doc(blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": blocks})


def _para(text):
    words = []
    for w in text.split():
        if words:
            words.append({"t": "Space"})
        words.append({"t": "Str", "c": w})
    return {"t": "Para", "c": words}


def _table(cells, width=None):
    cols = [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"} if width is None else {"t": "ColWidth", "c": width}]]
    cols = cols * len(cells)
    row = [["", [], []], [[["", [], []], {"t": "AlignDefault"}, 1, 1, c] for c in cells]]
    return {"t": "Table", "c": [["", [], []], [None, []], cols, [["", [], []], []],
                                [[["", [], []], 0, [], [row]]], [["", [], []], []]]}


def json_chains(width, text):
    def make(n):
        blocks = []
        for _ in range(n):
            t = _para("core")
            for _ in range(12):
                t = _table([[_para(text), t], [_para(text)]], width)
            blocks.append(t)
        return _doc(blocks)
    return make


def nested_notes(n):
    """Paragraphs holding a note that holds a note, eight deep."""
    para = {"t": "Para", "c": [{"t": "Str", "c": "x"}]}
    for _ in range(8):
        para = {"t": "Para", "c": [{"t": "Str", "c": "a"}, {"t": "Note", "c": [para]}, {"t": "Space"},
                                   {"t": "Str", "c": "b"}]}
    return _doc([para] * n)


SHAPES = [
    Shape("nested-notes", "json", MARKDOWN, nested_notes, 500),
    Shape("html-nested-tables", "html", MARKDOWN, html_chains, 4),
    # Columns without widths: every level measured, the cells that fit
    # written from their measured text.
    Shape("nested-grid-tables", "json", ["markdown"], json_chains(None, "a b"), 4),
    # Long paragraphs squeeze every column: every cell is written again at
    # its width, its tables measured once.
    Shape("squeezed-grid-tables", "json", ["markdown"], json_chains(None, " ".join(["word"] * 40)), 2),
    Shape("grid-tables-with-widths", "json", ["markdown"], json_chains(0.5, "a b"), 4),
]
