"""The AsciiDoc writer: tables inside table cells, notes inside notes,
quotes inside quotes, emphasis touching letters, links and headings with
anchors."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402

DEPTH = 30


def nested_tables(n):
    chain = "<table><tr><td>a|b<p>x</p>" * DEPTH + "x" + "</td></tr></table>" * DEPTH
    return "\n".join([chain] * n)


def nested_quotes(n):
    return ("> " * DEPTH + "q\n\n") * n


def nested_notes(n):
    """Paragraphs holding a note that holds a note, eight deep."""
    para = {"t": "Para", "c": [{"t": "Str", "c": "x"}]}
    for _ in range(8):
        para = {"t": "Para", "c": [{"t": "Str", "c": "a"}, {"t": "Note", "c": [para]}, {"t": "Space"},
                                   {"t": "Str", "c": "b"}]}
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": [para] * n})


def marks(n):
    return "a*b*c `unref()`ed (C) -- ... [l](u){.c}\n" * n


def anchors(n):
    return "".join(f"# {i} head\n\n[to](#{i}-head)\n\n" for i in range(n))


SHAPES = [
    Shape("nested-tables", "html", ["asciidoc"], nested_tables, 4),
    Shape("nested-quotes", "gfm", ["asciidoc"], nested_quotes, 40),
    Shape("nested-notes", "json", ["asciidoc"], nested_notes, 500),
    Shape("marks", "gfm", ["asciidoc"], marks, 2000),
    Shape("anchors", "gfm", ["asciidoc"], anchors, 1000),
]
