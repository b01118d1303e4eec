"""EPUB reader and writer: packages and documents that once took quadratic time
or grew the output far past the input."""
import base64
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402
from linear._zip import package  # noqa: E402

CONTAINER = ('<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
             '<rootfiles><rootfile full-path="O/p.opf"/></rootfiles></container>')


def xhtml(body):
    return ('<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml" '
            'xmlns:epub="http://www.idpf.org/2007/ops"><head><title>t</title></head><body>' + body + '</body></html>')


def book(chapters, spine=None, hrefs=None):
    """chapters: [body]; spine: manifest ids in reading order (all by default)."""
    hrefs = hrefs or [f"c{k}.xhtml" for k in range(len(chapters))]
    items = "".join(f'<item id="i{k}" href="{h}" media-type="application/xhtml+xml"/>' for k, h in enumerate(hrefs))
    refs = "".join(f'<itemref idref="{r}"/>' for r in (spine or [f"i{k}" for k in range(len(chapters))]))
    opf = (f'<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata/><manifest>{items}</manifest>'
           f'<spine>{refs}</spine></package>')
    files = {"META-INF/container.xml": CONTAINER, "O/p.opf": opf}
    files.update({f"O/{h}": xhtml(body) for h, body in zip(hrefs, chapters)})
    return package(files, "application/epub+zip")


def note_refs(n):
    # One footnote of n words cited n times: every citation copies the note.
    refs = '<a class="footnote-ref" href="#fn">1</a> ' * n
    aside = f'<aside epub:type="footnote" id="fn"><p>{"w " * n}</p></aside>'
    return book([f"<p>{refs}</p>{aside}"])


def headers_json(n):
    h = {"t": "Header", "c": [2, ["a", [], []], [{"t": "Str", "c": "a"}]]}
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": [h] * n})


def ids_json(n):
    # Identifiers that become the same XML name, spans named like the lines
    # of the highlighted code blocks named after them, and the writer's own
    # names, all in one chapter.
    span = lambda i: {"t": "Span", "c": [[i, [], []], [{"t": "Str", "c": "s"}]]}
    inlines = [span(i) for k in range(n) for i in ("a b", "a:b", f"x-{k + 1}", "cb1", "fn1")]
    code = {"t": "CodeBlock", "c": [["x", ["python"], []], "a\nb\nc"]}
    note = {"t": "Note", "c": [{"t": "Para", "c": [{"t": "Str", "c": "n"}]}]}
    blocks = [{"t": "Para", "c": inlines + [note]}, {"t": "CodeBlock", "c": [["", ["python"], []], "y"]}] + [code] * n
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": blocks})


def svg_image(svg):
    return "![s](data:image/svg+xml;base64," + base64.b64encode(svg.encode()).decode() + ")\n"


def svg_links(n):
    # An image of n links of every kind, the "#" ones to a header.
    kinds = ['<a xlink:href="p.html"><rect/></a>', '<a href="http://e.com/">x</a>', '<a href="#h"><text>t</text></a>']
    return "# H\n\n" + svg_image('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">'
                                  + "".join(kinds[k % 3] for k in range(n)) + "</svg>")


def svg_nested_links(n):
    # n links inside each other around a long text: each title takes a
    # bounded part of it.
    return svg_image('<svg xmlns="http://www.w3.org/2000/svg">' + '<a href="http://e.com/">' * n
                     + "<text>" + "w " * n + "</text>" + "</a>" * n + "</svg>")


SHAPES = [
    # Unclosed: every <aside looked for its end to the end of the chapter.
    Shape("aside-in-open-comment", "epub", ["json"], lambda n: book(["<p>x</p><!-- " + "<aside>" * n]), 4000),
    # Each open aside counted its way through all later ones to the one end.
    Shape("asides-one-end", "epub", ["json"], lambda n: book(["<p>x</p><!-- " + "<aside>" * n + "</aside> -->"]), 4000),
    # Each aside's start tag ran to the one ">" at the end of the chapter.
    Shape("aside-tags-one-gt", "epub", ["json"], lambda n: book(["<p>x</p><!-- " + "<aside</aside" * n + " -->"]), 4000),
    # One chapter read again and again: each reading counts against the
    # archive's budget.
    Shape("spine-repeats", "epub", ["json"], lambda n: book(["<p>one chapter</p>"], spine=["i0"] * n), 500),
    # A 5 KB chapter of short words named again and again: each naming is a
    # copy of the first reading, counted as what it adds to the book, so the
    # copies stop at the archive's budget instead of reaching gigabytes.
    Shape("spine-copies", "epub", ["json"], lambda n: book(["<p>" + "a " * 2500 + "</p>"], spine=["i0"] * n), 20),
    # The same with a chapter of many small blocks.
    Shape("spine-copies-blocks", "epub", ["json"], lambda n: book(["<p>a</p>" * 2000], spine=["i0"] * n), 20),
    # One item in a long folder named by every spine entry: its path is made
    # once, not per entry.
    Shape("spine-long-folder", "epub", ["json"],
          lambda n: book([], spine=["i0"] * n, hrefs=["d" * n + "/c.xhtml"]), 1000),
    # One note cited again and again: the copies stop at an allowance.
    Shape("footnote-citations", "epub", ["json"], note_refs, 500),
    # A long file name prefixes every anchor, identifier and internal link of
    # its chapter, and a long folder every image path: all count against the
    # archive's budget.
    Shape("long-chapter-path", "epub", ["json"],
          lambda n: book(['<h2 id="a">x</h2><p><a href="#a">x</a><img src="i.png" alt=""/></p>' * 100],
                         spine=["i0"] * 4, hrefs=["d" * n + "/" + "n" * n + ".xhtml"]), 2000),
    # One identifier on every header: each looked for a free suffix from 1.
    Shape("same-section-id", "json", ["epub"], headers_json, 2000),
    Shape("same-header-text", "html", ["epub"], lambda n: "<h2>a</h2>" * n, 2000),
    # Each identifier made unique in its chapter goes on from the suffix its
    # name reached, past the names code lines and notes take.
    Shape("same-chapter-ids", "json", ["epub"], ids_json, 500),
    # Raw HTML of many elements: each element searched the whole fragment.
    Shape("raw-html-elements", "gfm", ["epub"], lambda n: "<div>" + "<b>x</b>" * n + "</div>\n", 2000),
    # The chapter walk: a paragraph of links reduced to their text, raw HTML
    # read into its words and images not packaged, each list rebuilt once.
    Shape("unwrapped-links", "gfm", ["epub"], lambda n: "[a *b*](c.html) " * n + "\n", 2000),
    Shape("raw-inline-words", "gfm", ["epub"], lambda n: 'x <span style="c">w</span> ' * n + "\n", 1000),
    Shape("missing-images", "gfm", ["epub"], lambda n: "![a](m.png) " * n + "\n", 2000),
    # Links unwrapped inside emphasis, and emphasis inside their texts.
    Shape("nested-unwrapped", "gfm", ["epub"], lambda n: "*[a **[b](c)**](d) [e](f)* " * n + "\n", 1000),
    # The same from Markdown: a long identifier on highlighted code of many
    # lines names no lines, so neither output grows as identifier x lines.
    Shape("long-code-id-markdown", "pandoc_markdown", ["html", "epub"],
          lambda n: "```{#" + "x" * n + " .python}\n" + "a\n" * n + "```\n", 2000),
    # Definition lists: every term walked before the definitions.
    Shape("definition-terms", "markdown", ["epub"], lambda n: "[t](u.html)\n:   [d](v.html)\n\n" * n, 1000),
    # Links inside an SVG image, written for the media folder.
    Shape("svg-links", "markdown", ["epub"], svg_links, 2000),
    Shape("svg-nested-links", "markdown", ["epub"], svg_nested_links, 500),
]
