"""Shapes every writer meets, given as the JSON form so that each writer
gets the same tree: repeated identifiers, many images, notes and internal
links, and nesting at a fixed depth repeated (each nested piece must be
rendered once, whatever its depth); and, from HTML, table cells with
identifiers, which the reStructuredText and AsciiDoc writers make targets
of."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402

WRITERS = ["html", "json", "gfm", "commonmark", "markdown", "latex", "rst", "asciidoc", "plain",
           "ipynb", "docx", "odt", "epub"]
# Deep enough that rendering a level twice shows (2^8, 3^8), shallow enough
# for every writer's nesting limit.
DEPTH = 8


def doc(blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": blocks})


def s(text):
    return {"t": "Str", "c": text}


def para(*inlines):
    return {"t": "Para", "c": list(inlines)}


def table(cell_blocks):
    cell = [["", [], []], {"t": "AlignDefault"}, 1, 1, cell_blocks]
    return {"t": "Table", "c": [["", [], []], [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]],
                                [["", [], []], []], [[["", [], []], 0, [], [[["", [], []], [cell]]]]],
                                [["", [], []], []]]}


def nested_table(depth):
    blocks = [para(s("x"))]
    for _ in range(depth):
        blocks = [table(blocks)]
    return blocks[0]


def nested_link(depth):
    inl = [s("x")]
    for i in range(depth):
        inl = [{"t": "Link", "c": [["", [], []], inl, [f"http://e.com/{i}", ""]]}]
    return inl[0]


def nested_quote_list(depth):
    blocks = [para(s("x"))]
    for i in range(depth):
        blocks = [{"t": "BlockQuote", "c": blocks}] if i % 2 else [{"t": "BulletList", "c": [blocks]}]
    return blocks[0]


def raw(text):
    return {"t": "RawInline", "c": ["html", text]}


def link(target):
    return {"t": "Link", "c": [["", [], []], [s("x")], [f"#{target}", ""]]}


def anchor(i):
    """An empty HTML anchor as Markdown reads it: an opening and a closing
    tag."""
    return [raw(f'<a id="a_{i}">'), raw("</a>")]


def code_table_figure(i):
    k = i % 3
    if k == 0:
        return {"t": "CodeBlock", "c": [[f"c_{i}", [], []], "x"]}
    if k == 1:
        t = table([para(s("x"))])
        t["c"][0] = [f"c_{i}", [], []]
        return t
    return {"t": "Figure", "c": [[f"c_{i}", [], []], [None, [para(s("cap"))]], [para(s("x"))]]}


def cell_ids(ident):
    """A table of n rows, each of a cell with an identifier, an empty one
    with one and a cell of two paragraphs with one, and a link to each
    (identifiers made by `ident` from a number)."""
    def make(n):
        rows = "".join(f'<tr><td id="{ident(3 * i)}">a</td><td id="{ident(3 * i + 1)}"></td>'
                       f'<td id="{ident(3 * i + 2)}"><p>b</p><p>c</p></td></tr>' for i in range(n))
        links = " ".join(f'<a href="#{ident(i)}">l</a>' for i in range(3 * n))
        return f"<p>{links}</p><table>{rows}</table>"
    return make


SHAPES = [
    Shape("headers-same-id", "json", WRITERS,
          lambda n: doc([{"t": "Header", "c": [1, ["a", [], []], [s("x")]]}] * n), 500),
    Shape("images", "json", WRITERS,
          lambda n: doc([para(*[{"t": "Image", "c": [["", [], []], [s("x")], [f"i{i}.png", ""]]}
                                for i in range(n)])]), 500),
    Shape("notes", "json", WRITERS,
          lambda n: doc([para(*[{"t": "Note", "c": [para(s("n"))]}] * n)]), 500),
    Shape("internal-links", "json", WRITERS,
          lambda n: doc([{"t": "Header", "c": [2, [f"h{i}", [], []], [s("x")]]} for i in range(n)]
                        + [para(*[{"t": "Link", "c": [["", [], []], [s("x")], [f"#h{i}", ""]]}
                                  for i in range(n)])]), 300),
    # A long identifier on a highlighted code block of many lines: each
    # line once carried a name made of it, the output identifier x lines.
    Shape("long-code-id", "json", WRITERS,
          lambda n: doc([{"t": "CodeBlock", "c": [["x" * n, ["python"], []], "a\n" * n]}]), 2000),
    # Empty HTML anchors and the links to them: a paragraph each, all in one
    # paragraph, raw blocks of their own; and code blocks, tables and
    # figures of identifiers that links name.
    Shape("anchors", "json", WRITERS,
          lambda n: doc([para(*anchor(i), s("x"), {"t": "Space"}, link(f"a_{i}")) for i in range(n)]), 500),
    Shape("anchors-one-paragraph", "json", WRITERS,
          lambda n: doc([para(*[x for i in range(n) for x in anchor(i) + [{"t": "Space"}, link(f"a_{i}")]])]), 500),
    Shape("anchor-blocks", "json", WRITERS,
          lambda n: doc([b for i in range(n) for b in ({"t": "RawBlock", "c": ["html", f'<a name="a_{i}"></a>']},
                                                        para(link(f"a_{i}")))]), 500),
    # An anchor's value of many "&" that start no reference (each once
    # searched to the value's end for its ";"), and of many references.
    Shape("anchor-ampersands", "json", WRITERS,
          lambda n: doc([{"t": "RawBlock", "c": ["html", '<a id="' + "&" * n + '&#65;"></a>']},
                         para(link("&" * n + "A"))]), 20000),
    Shape("block-identifiers", "json", WRITERS,
          lambda n: doc([b for i in range(n) for b in (code_table_figure(i), para(link(f"c_{i}")))]), 300),
    Shape("nested-tables", "json", WRITERS, lambda n: doc([nested_table(DEPTH)] * n), 20),
    Shape("nested-links", "json", WRITERS, lambda n: doc([para(nested_link(DEPTH))] * n), 50),
    Shape("nested-lists-quotes", "json", WRITERS, lambda n: doc([nested_quote_list(DEPTH)] * n), 50),
    Shape("cell-ids", "html", ["rst", "asciidoc"], cell_ids(lambda i: f"c{i}"), 1000),
    Shape("cell-ids-same", "html", ["rst", "asciidoc"], cell_ids(lambda i: "c"), 1000),
]
