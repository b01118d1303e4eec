"""reStructuredText writer: nested link texts, image substitution names,
captioned and nested tables, tables padded to many columns, text too long
for a line (titles, terms, code, wide tables), targets of linked spans."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402

ATTR = ["", [], []]


def _doc(blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": blocks})


def _str(text):
    return {"t": "Str", "c": text}


def _link(content, url):
    return {"t": "Link", "c": [ATTR, content, [url, ""]]}


def _chain(depth, wrap):
    """Links nested `depth` deep, each holding a word, the next level (wrapped
    by `wrap`), a note and a word."""
    inner = [_str("x")]
    for level in range(depth):
        note = {"t": "Note", "c": [{"t": "Para", "c": [_str(f"n{level}")]}]}
        inner = [_str("a"), {"t": "Space"}, *wrap(inner), note, {"t": "Space"}, _str("b")]
        inner = [_link(inner, f"http://x/{level}")]
    return inner


def nested_links(wrap):
    # Each paragraph nests links 24 deep (near what the JSON reader's
    # nesting limit allows): once 2^24 renderings of the innermost text.
    return lambda n: _doc([{"t": "Para", "c": _chain(24, wrap)} for _ in range(n)])


def _emph(inner):
    return [{"t": "Emph", "c": inner}]


def _image(alt, url):
    return {"t": "Image", "c": [ATTR, [_str(alt)] if alt else [], [url, ""]]}


def images(alt):
    # One paragraph of images, each looked up among all the names before it.
    return lambda n: _doc([{"t": "Para", "c": [_image(alt(i), f"u{i}.png") for i in range(n)]}])


def nested_tables(n):
    # Tables with captions nested 8 deep, each level once copied whole to
    # write it without its caption.
    cell = "<p>x</p>"
    for level in range(8):
        cell = f"<table><caption>c{level}</caption><tr><td>{cell}</td><td>y</td></tr></table>"
    return cell * n


def padded_table(n):
    # One cell spanning 1,000 columns, then n empty rows, each padded to
    # every column: 8 kB of grid per row of the input until the table is
    # written as its cells (at 4x, the 38 kB input once written as 77 MB).
    return "<table><tr><td colspan=1000>x</td></tr>" + "<tr>" * n


def _words(n):
    out = []
    for i in range(n):
        if out:
            out.append({"t": "Space"})
        out.append(_str(f"w{i}"))
    return out


def long_title(n):
    # A heading longer than docutils takes on a line: shared among
    # substitutions.
    return _doc([{"t": "Header", "c": [1, ATTR, [{"t": "Emph", "c": _words(n)}]]},
                 {"t": "DefinitionList", "c": [[_words(n), [[{"t": "Para", "c": [_str("d")]}]]]]}])


def wide_table(n):
    # A grid table of n columns, each too wide together for a line: a list
    # table.
    cell = {"t": "Plain", "c": [_str("abcdefghij")]}
    cells = [[ATTR, {"t": "AlignDefault"}, 1, 1, [cell]] for _ in range(n)]
    colspec = [{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]
    table = [ATTR, [None, []], [colspec] * n, [ATTR, []], [[ATTR, 0, [], [[ATTR, cells]] * 4]], [ATTR, []]]
    return _doc([{"t": "Table", "c": table}])


def long_lines(n):
    # A code block, inline code and math, each one line of n words.
    text = " ".join(f"w{i}" for i in range(n))
    return _doc([{"t": "CodeBlock", "c": [ATTR, text + "\t*`"]},
                 {"t": "Para", "c": [{"t": "Code", "c": [ATTR, text + "`"]}, {"t": "Space"},
                                     {"t": "Math", "c": [{"t": "InlineMath"}, text]}, {"t": "Space"},
                                     _str("\\" * n)]}])


def span_links(n):
    # Paragraphs each holding a span a link leads to.
    span = lambda i: {"t": "Span", "c": [[f"s_{i}", [], []], [_str("x")]]}
    return _doc([{"t": "Para", "c": [span(i), {"t": "Space"}, _link([_str("go")], f"#s_{i}")]} for i in range(n)])


def link_ids(n):
    # Paragraphs each holding a link with an identifier a link leads to.
    own = lambda i: {"t": "Link", "c": [[f"l_{i}", [], []], [_str("x")], ["http://x.y/", ""]]}
    return _doc([{"t": "Para", "c": [own(i), {"t": "Space"}, _link([_str("go")], f"#l_{i}")]} for i in range(n)])


def heading_targets(renamed):
    # Headings whose targets only links need (docutils makes another id of
    # "h_i"), every other one linked from the end; with `renamed`, the name
    # of the first is taken again by a last heading's own identifier.
    head = lambda i, ident: {"t": "Header", "c": [1, [ident, [], []], [_str(f"h_{i}")]]}

    def make(n):
        blocks = [head(i, f"h_{i}") for i in range(n)] + ([head(n, "H_0")] if renamed else [])
        blocks.append({"t": "Para", "c": [_link([_str("go")], f"#h_{i}") for i in range(0, n, 2)]})
        return _doc(blocks)
    return make


SHAPES = [
    Shape("rst-nested-links", "json", ["rst"], nested_links(lambda inner: inner), 20),
    Shape("rst-nested-links-in-emphasis", "json", ["rst"], nested_links(_emph), 20),
    Shape("rst-image-names", "json", ["rst"], images(lambda i: f"a{i}"), 5000),
    Shape("rst-image-same-names", "json", ["rst"], images(lambda i: "a"), 5000),
    Shape("rst-image-no-names", "json", ["rst"], images(lambda i: ""), 5000),
    Shape("rst-nested-captioned-tables", "html", ["rst"], nested_tables, 100),
    Shape("rst-padded-table", "html", ["rst"], padded_table, 2400),
    Shape("rst-long-title", "json", ["rst"], long_title, 5000),
    Shape("rst-wide-table", "json", ["rst"], wide_table, 2000),
    Shape("rst-long-lines", "json", ["rst"], long_lines, 5000),
    Shape("rst-span-links", "json", ["rst"], span_links, 2000),
    Shape("rst-link-ids", "json", ["rst"], link_ids, 2000),
    Shape("rst-heading-targets", "json", ["rst"], heading_targets(False), 2000),
    Shape("rst-heading-targets-renamed", "json", ["rst"], heading_targets(True), 2000),
]
