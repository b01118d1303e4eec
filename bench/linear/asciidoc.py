"""The AsciiDoc writer: tables inside table cells, notes inside notes,
quotes inside quotes, emphasis touching letters, links and headings with
anchors, identifiers alike once rewritten, linked images beside commas,
notes in notes of lists, roles touching letters and roles, spans deep in
roles and links, code of quotes, macro names in link text, image
descriptions and code, and in text, divisions' anchors in list items and
around headings, links' identifiers, code of directives."""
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


def colliding_ids(n):
    """Divisions whose identifiers are one once rewritten, each linked to,
    and headings of one title (asciidoctor numbers its own ids alike)."""
    return "".join(f'<div id="a b">x</div><div id="a_b">y</div><div id="a_b_{i}">z</div><a href="#a b">l</a>'
                   f"<h2>Same</h2>" for i in range(n))


def linked_images(n):
    return "[![b](a.svg?x=1) x, y=z, `c=d`](http://u.v/) a :: b\n\n" * n


def notes_in_list_notes(n):
    """Paragraphs holding a note of a list whose item holds a note, eight deep."""
    para = {"t": "Para", "c": [{"t": "Str", "c": "x"}]}
    for _ in range(8):
        para = {"t": "Para", "c": [{"t": "Str", "c": "a"},
                                   {"t": "Note", "c": [{"t": "BulletList", "c": [[para]]}]}]}
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": [para] * n})


def roles(n):
    """Roles touching letters, roles and roles in roles; spans with
    identifiers in link text; code of a quote between letters."""
    return "".join(f'<p>x<s><u>a<span class="c">b</span></u></s>y<span id="s{i}">z</span><span class="e">w</span> '
                   f'<a href="http://u.v/"><span id="t{i}">l</span> <span class="d">m</span></a> <a href="#t{i}">to</a> '
                   f'<code>"</code>q<code>"</code></p>' for i in range(n))


def deep_roles(n):
    """Spans with identifiers thirty deep, touching letters, in and out of
    a link."""
    chain = "".join(f'<span id="d{{0}}_{k}" class="c">a' for k in range(DEPTH)) + "x" + "</span>b" * DEPTH
    return "".join(f'<p>{chain.format(i)} <a href="http://u.v/">{chain.format(str(i) + "l")}</a></p>' for i in range(n))


def link_text_images(n):
    """One link whose text is many "image:" names, none with its "]"."""
    return "[" + "image:x\\[ " * n + "](http://e.com/)\n"


def image_words(n):
    """The word "image:" over and over: as text, in a link's text, in an
    image's description (alone and in a link), and in code inside a
    link's text."""
    words = "image: " * n
    return (f"{words}\n\n[{words}](http://e.com/)\n\n![{words}](a.png)\n\n[![{words}](a.png)](http://e.com/)\n\n"
            f"[`{words}`](http://e.com/)\n")


def badge_links(n):
    """Links each holding an image (a README's badges): many in one
    paragraph, and one to a paragraph. Each link's text is read for the
    macros asciidoctor sets aside in it, not the output before it."""
    badge = "[![b](x.png)](http://u.v/) "
    return badge * n + "\n\n" + (badge + "\n\n") * n


def anchored_divisions(n):
    """Divisions with identifiers, nested, around headings, paragraphs and
    tables, in list items and at the top; headings' self-links; anchors
    with replacements; code of directive lines."""
    def part(i):
        return (f'<ul><li><div id="a{i}"><div id="b{i}"><p>x</p><table><tr><td>t</td></tr></table></div></div>'
                f'<p>b</p></li><li>c</li></ul><div id="c{i}"><div id="d{i}"><h2 id="h{i}">T<a href="#s{i}--x" '
                f'id="s{i}--x">#</a></h2><p><a id="e{i}__f"></a> y</p></div></div>'
                f'<pre>include::x[]\nifdef::y[]\nendif::[]</pre><p><a href="#a{i}">a</a> <a href="#d{i}">d</a></p>')
    return "".join(part(i) for i in range(n))


SHAPES = [
    Shape("nested-tables", "html", ["asciidoc"], nested_tables, 4),
    Shape("nested-quotes", "gfm", ["asciidoc"], nested_quotes, 40),
    Shape("nested-notes", "json", ["asciidoc"], nested_notes, 500),
    Shape("marks", "gfm", ["asciidoc"], marks, 2000),
    Shape("anchors", "gfm", ["asciidoc"], anchors, 1000),
    Shape("colliding-ids", "html", ["asciidoc"], colliding_ids, 500),
    Shape("linked-images", "gfm", ["asciidoc"], linked_images, 1000),
    Shape("notes-in-list-notes", "json", ["asciidoc"], notes_in_list_notes, 300),
    Shape("roles", "html", ["asciidoc"], roles, 1000),
    Shape("deep-roles", "html", ["asciidoc"], deep_roles, 100),
    Shape("link-text-images", "gfm", ["asciidoc"], link_text_images, 4000),
    Shape("image-words", "gfm", ["asciidoc"], image_words, 10000),
    Shape("anchored-divisions", "html", ["asciidoc"], anchored_divisions, 300),
    Shape("badge-links", "gfm", ["asciidoc"], badge_links, 3000),
]
