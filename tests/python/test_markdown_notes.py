"""Footnote references wherever they stand: in the pieces of a document the
`markdown` dialect reads again on their own (table rows split again, quotes
joined to a paragraph, Markdown inside HTML blocks), and inside notes."""
import json

import pytest

import _quillery as q


def blocks(text, dialect):
    return json.loads(q.convert(text, dialect, "json"))["blocks"]


def S(t):
    return {"t": "Str", "c": t}


SP = {"t": "Space"}
SB = {"t": "SoftBreak"}
NA = ["", [], []]


def words(text):
    out = []
    for i, w in enumerate(text.split(" ")):
        if i:
            out.append(SP)
        out.append(S(w))
    return out


def Para(*inl):
    return {"t": "Para", "c": list(inl)}


def Plain(*inl):
    return {"t": "Plain", "c": list(inl)}


def Note(*bl):
    return {"t": "Note", "c": list(bl)}


def Code(text):
    return {"t": "Code", "c": [NA, text]}


def Div(*bl):
    return {"t": "Div", "c": [NA, list(bl)]}


def Table(head, *rows):
    """A table of default columns, one header row and body rows of inlines."""
    def row(cells):
        return [NA, [[NA, {"t": "AlignDefault"}, 1, 1, [Plain(*c)] if c else []] for c in cells]]
    cols = [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}] for _ in head]
    return {"t": "Table", "c": [NA, [None, []], cols, [NA, [row(head)]], [[NA, 0, [], [row(r) for r in rows]]],
                                [NA, []]]}


WORDS = Note(Para(*words("Some words.")))
# A note of four lines, as a README writes one.
LONG_DEF = "[^r]: First line of the note,\n    second line,\n    third line,\n    fourth line.\n"
LONG = Note(Para(*words("First line of the note,"), SB, *words("second line,"), SB, *words("third line,"), SB,
                 *words("fourth line.")))


@pytest.mark.parametrize("dialect", ["gfm", "markdown"])
@pytest.mark.parametrize("text, expected", [
    # A row whose line holds a backtick is split again in the `markdown`
    # dialect, each cell read on its own: its references still find the
    # document's notes.
    ("| a | b |\n|---|---|\n| `c` | y[^r] |\n\n[^r]: Some words.\n",
     [Table([[S("a")], [S("b")]], [[Code("c")], [S("y"), WORDS]])]),
    ("| a | b |\n|---|---|\n| `c` | y[^r] |\n\n" + LONG_DEF,
     [Table([[S("a")], [S("b")]], [[Code("c")], [S("y"), LONG]])]),
    # In the header row too, and with the reference written in other case.
    ("| `a` | b[^R] |\n|---|---|\n| c | d |\n\n[^r]: Some words.\n",
     [Table([[Code("a")], [S("b"), WORDS]], [[S("c")], [S("d")]])]),
], ids=["row", "long-note", "header"])
def test_references_in_rows_split_again(dialect, text, expected):
    assert blocks(text, dialect) == expected


@pytest.mark.parametrize("text, expected", [
    # A pipe table the parser leaves a paragraph, read as a table from its
    # lines.
    ("a | b\n--|--\n`c` | y[^r]\n\n[^r]: Some words.\n",
     [Table([[S("a")], [S("b")]], [[Code("c")], [S("y"), WORDS]])]),
    # A quote line joined to the paragraph before it.
    ("para\n> see[^r]\n\n[^r]: Some words.\n", [Para(S("para"), SB, S(">"), SP, S("see"), WORDS)]),
    # Markdown between block-level HTML tags.
    ("<div>\nsee[^r]\n</div>\n\n[^r]: Some words.\n", [Div(Para(S("see"), WORDS))]),
    # A name nothing defines stays text there as anywhere.
    ("| a |\n|---|\n| `c` [^nope] |\n", [Table([[S("a")]], [[Code("c"), SP, S("[^nope]")]])]),
], ids=["paragraph-table", "joined-quote", "html-block", "undefined"])
def test_references_in_pieces_read_again(text, expected):
    assert blocks(text, "markdown") == expected


def test_front_matter_cites_no_note():
    # Metadata is no place for the body's notes: the text stays as written.
    text = "---\ntitle: see [^r]\n---\n\nx[^r]\n\n[^r]: Some words.\n"
    doc = json.loads(q.convert(text, "markdown", "json"))
    assert doc["meta"] == {"title": {"t": "MetaInlines", "c": [S("see"), SP, S("[^r]")]}}
    assert doc["blocks"] == [Para(S("x"), WORDS)]


def test_note_of_a_row_split_again_is_written():
    # What a reader of the HTML sees: the reference in its cell, the note's
    # words at the end.
    out = q.convert("| a | b |\n|---|---|\n| `c` | y[^r] |\n\n[^r]: Some words.\n", "markdown", "html")
    assert out == ('<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n'
                   '<td><code>c</code></td>\n'
                   '<td>y<a href="#fn1" class="footnote-ref" id="fnref1" role="doc-noteref"><sup>1</sup></a></td>\n'
                   '</tr>\n</tbody>\n</table>\n'
                   '<section id="footnotes" class="footnotes footnotes-end-of-document" role="doc-endnotes">\n'
                   '<hr />\n<ol>\n<li id="fn1"><p>Some words.<a href="#fnref1" class="footnote-back" '
                   'role="doc-backlink">↩︎</a></p></li>\n</ol>\n</section>\n')
