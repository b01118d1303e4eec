"""Footnote references wherever they stand: in the pieces of a document the
`markdown` dialect reads again on their own (table rows split again, quotes
joined to a paragraph, Markdown inside HTML blocks), and inside notes."""
import json

import pytest

import _quillery as q
import rst_check
from jsondoc import NOATTR as NA, SOFT as SB, SPACE as SP, S, words
from jsondoc import P as Para, Pl as Plain, code as Code, note as Note


def blocks(text, dialect):
    return json.loads(q.convert(text, dialect, "json"))["blocks"]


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


# ---- notes citing notes ----
def Emph(*inl):
    return {"t": "Emph", "c": list(inl)}


BOTH = ["gfm", "markdown"]


@pytest.mark.parametrize("dialect, text, expected", [
    # A note cited only from inside another note keeps its words: a note
    # inside the note.
    *[(d, "a[^1]\n\n[^1]: b[^2]\n\n[^2]: c\n", [Para(S("a"), Note(Para(S("b"), Note(Para(S("c"))))))])
      for d in BOTH],
    ("markdown", "a^[outer ^[inner] end]\n",
     [Para(S("a"), Note(Para(S("outer"), SP, Note(Para(S("inner"))), SP, S("end"))))]),
    # A note citing itself cites itself as written.
    *[(d, "a[^1]\n\n[^1]: see [^1]\n", [Para(S("a"), Note(Para(S("see"), SP, S("[^1]"))))]) for d in BOTH],
    # Two notes citing each other: each cited from the body holds the
    # other, which cites the first as written.
    *[(d, "a[^1] b[^2]\n\n[^1]: x[^2]\n\n[^2]: y[^1]\n",
       [Para(S("a"), Note(Para(S("x"), Note(Para(S("y"), S("[^1]"))))), SP,
             S("b"), Note(Para(S("y"), Note(Para(S("x"), S("[^2]"))))))]) for d in BOTH],
    # Three notes round: the one cited inside the cycle holds the rest of it.
    ("gfm", "a[^1] b[^2]\n\n[^1]: x[^3]\n\n[^2]: y[^3]\n\n[^3]: z[^1]\n",
     [Para(S("a"), Note(Para(S("x"), Note(Para(S("z"), S("[^1]"))))), SP,
           S("b"), Note(Para(S("y"), Note(Para(S("z"), Note(Para(S("x"), S("[^3]"))))))))]),
    # A note cited twice inside a note, and one cited from the body and from
    # a note: each place holds the note.
    *[(d, "a[^1] b[^2]\n\n[^1]: x[^2] and *[^2]*\n\n[^2]: y\n",
       [Para(S("a"), Note(Para(S("x"), Note(Para(S("y"))), SP, S("and"), SP, Emph(Note(Para(S("y")))))), SP,
             S("b"), Note(Para(S("y"))))]) for d in BOTH],
    # A note holding a note, cited twice from the body.
    *[(d, "a[^1] b[^1]\n\n[^1]: x[^2]\n\n[^2]: y\n",
       [Para(S("a"), Note(Para(S("x"), Note(Para(S("y"))))), SP, S("b"), Note(Para(S("x"), Note(Para(S("y"))))))])
      for d in BOTH],
    # Inline notes and written notes inside each other.
    ("markdown", "a[^1]\n\n[^1]: x^[inner]\n", [Para(S("a"), Note(Para(S("x"), Note(Para(S("inner"))))))]),
    ("markdown", "a^[see [^1]]\n\n[^1]: words\n", [Para(S("a"), Note(Para(S("see"), SP, Note(Para(S("words"))))))]),
    # In a row read again on its own, inside the body and inside a note.
    ("markdown", "| a |\n|---|\n| `c` ^[o ^[i]] |\n",
     [Table([[S("a")]], [[Code("c"), SP, Note(Para(S("o"), SP, Note(Para(S("i")))))]])]),
    ("markdown", "a[^1]\n\n[^1]: | h |\n    |---|\n    | `c` [^2] ^[o [^1] ^[i]] |\n\n[^2]: words\n",
     [Para(S("a"), Note(Table([[S("h")]], [[Code("c"), SP, Note(Para(S("words"))), SP,
                                             Note(Para(S("o"), SP, S("[^1]"), SP, Note(Para(S("i")))))]])))]),
    # A note defined before the one citing it, and a long paragraph of
    # references inside a note.
    *[(d, "[^2]: y\n\na[^1]\n\n[^1]: " + "x[^2] " * 3000 + "\n",
       [Para(S("a"), Note(Para(*[i for _ in range(3000) for i in (S("x"), Note(Para(S("y"))), SP)][:-1])))])
      for d in BOTH],
], ids=lambda v: v if isinstance(v, str) and len(v) < 12 else None)
def test_notes_citing_notes(dialect, text, expected):
    assert blocks(text, dialect) == expected


CITING_NOTES = [
    "a[^1] b[^1] c[^2]\n\n[^1]: x[^2] and [^2]\n\n[^2]: y[^3]\n\n[^3]: z\n",
    "a[^1] b[^2]\n\n[^1]: x[^2]\n\n[^2]: y[^1]\n",
    "a[^1] b[^1]\n\n[^1]: | h |\n    |---|\n    | `c` ^[i] |\n",
    "[^1] " * 3000 + "\n\n[^1]: n[^2] m[^2]\n\n[^2]: deep[^3]\n\n[^3]: d3\n",
    "---\ntitle: t\n---\n\nx[^1] y[^1]\n\n[^1]: n[^2]\n\n[^2]: deep\n",
    "a^[outer ^[inner] end] b^[z]\n",
]


@pytest.mark.parametrize("dialect", BOTH)
@pytest.mark.parametrize("text", CITING_NOTES, ids=range(len(CITING_NOTES)))
def test_notes_in_notes_write_as_their_tree(dialect, text):
    # Every place a note stands at is a note of its own to the writers
    # (which number notes by their place): the document writes as its tree
    # read back from the JSON form does, where nothing is shared.
    tree = q.convert(text, dialect, "json")
    for to in ["html", "latex", "rst", "plain", "asciidoc", "gfm", "markdown", "ipynb", "docx", "odt", "epub"]:
        assert q.convert(text, dialect, to) == q.convert(tree, "json", to), to


@pytest.mark.skipif(rst_check.docutils is None, reason="docutils is not installed")
@pytest.mark.parametrize("dialect", BOTH)
def test_notes_in_notes_read_by_docutils(dialect):
    # docutils reads every note of the reStructuredText written for them,
    # words in order, and reports nothing.
    for text in CITING_NOTES:
        # (Long documents take docutils long.)
        if (dialect == "gfm" and "^[" in text) or len(text) > 1000:
            continue
        assert rst_check.judge(q.convert(text, dialect, "json"), q.convert(text, dialect, "rst")) == [], text


def test_notes_in_notes_as_html():
    out = q.convert("a[^1] b[^1]\n\n[^1]: x[^2]\n\n[^2]: y\n", "gfm", "html")

    def ref(n):
        return f'<a href="#fn{n}" class="footnote-ref" id="fnref{n}" role="doc-noteref"><sup>{n}</sup></a>'

    def item(n, text):
        return (f'<li id="fn{n}"><p>{text}<a href="#fnref{n}" class="footnote-back" role="doc-backlink">↩︎</a>'
                f'</p></li>\n')

    assert out == (f'<p>a{ref(1)} b{ref(2)}</p>\n'
                   '<section id="footnotes" class="footnotes footnotes-end-of-document" role="doc-endnotes">\n'
                   '<hr />\n<ol>\n' + item(1, "x" + ref(3)) + item(2, "x" + ref(4)) + item(3, "y") + item(4, "y")
                   + '</ol>\n</section>\n')


# The names errors give the dialects by.
NAMES = {"gfm": "gfm", "markdown": "pandoc_markdown"}


def copies_error(dialect):
    return (f"invalid {NAMES[dialect]} input: notes cited more than once would be repeated past the 16777216 bytes "
            "of note copies a document this size may make")


def test_a_cycle_of_notes_stays_bounded():
    # Forty notes round, each cited from the body: each holds the rest of
    # the cycle, 1600 notes in all.
    n = 40
    text = "".join(f"a[^{i}] " for i in range(n)) + "\n\n" + "".join(f"[^{i}]: c{i}[^{(i + 1) % n}]\n\n"
                                                                      for i in range(n))
    out = q.convert(text, "gfm", "json")
    assert out.count('"Note"') == n * n
    assert out.count('"[^') == n
    # Notes each citing all of them make every order of them: eight give
    # 13,700 notes, copied in the budget of a small document (16 MiB of
    # estimated copies); nine would give 109,601.
    def all_citing_all(k):
        return "a[^0]\n\n" + "".join(f"[^{i}]: c{i}" + "".join(f"[^{j}]" for j in range(k)) + "\n\n"
                                     for i in range(k))

    out = q.convert(all_citing_all(8), "gfm", "json")
    assert (out.count('"Note"'), out.count('"[^')) == (13700, 95901)
    with pytest.raises(q.ConversionError) as e:
        q.convert(all_citing_all(9), "gfm", "json")
    assert str(e.value) == copies_error("gfm")


@pytest.mark.parametrize("dialect", BOTH)
def test_a_note_cited_from_many_notes(dialect):
    # A short note cited from 10000 notes: 10000 copies.
    n = 10000
    refs = "".join(f"a[^{i}] " for i in range(n)) + "\n\n"
    out = json.loads(q.convert(refs + "".join(f"[^{i}]: see [^g]\n\n" for i in range(n)) + "[^g]: glossary\n",
                               dialect, "json"))
    assert out["blocks"][0]["c"][1] == Note(Para(S("see"), SP, Note(Para(S("glossary")))))
    assert json.dumps(out).count('"glossary"') == n
    # A long one would make some 100 MB: refused.
    with pytest.raises(q.ConversionError) as e:
        q.convert(refs + "".join(f"[^{i}]: see [^big]\n\n" for i in range(n)) + "[^big]: " + "w " * 5000 + "\n",
                  dialect, "json")
    assert str(e.value) == copies_error(dialect)


def cycle_note(a, n, start):
    """The note a reference from outside cycle `a` of n notes makes of its
    note `start`: each cites the next, the one that would cite `start`
    again cites it as written."""
    inner = S(f"[^c{a}_{start}]")
    for _ in range(n):
        inner = Note(Para(S("Wix"), SP, inner))
    return inner


@pytest.mark.parametrize("dialect", BOTH)
@pytest.mark.parametrize("cycles, n", [(4, 100), (16, 50)])
def test_cycles_of_notes_cost_their_copies(dialect, cycles, n):
    # The body cites one note of each cycle: n copies per cycle are made,
    # each the first of its note, and nothing else is copied or charged.
    defs = "".join(f"[^c{a}_{i}]: Wix [^c{a}_{(i + 1) % n}]\n\n" for a in range(cycles) for i in range(n))
    body = " ".join(f"x[^c{a}_0]" for a in range(cycles)) + "\n\n"
    want = [Para(*[x for a in range(cycles) for x in ([SP] if a else []) + [S("x"), cycle_note(a, n, 0)]])]
    assert blocks(body + defs, dialect) == want
    # Each note cited from the body: every copy is made (n * n of each
    # cycle), each charged but a note's first.
    body = " ".join(f"x[^c{a}_{i}]" for a in range(cycles) for i in range(n)) + "\n\n"
    got = blocks(body + defs, dialect)[0]["c"]
    assert got[1] == cycle_note(0, n, 0) and got[-1] == cycle_note(cycles - 1, n, n - 1)
    assert json.dumps(got).count('"Note"') == cycles * n * n


@pytest.mark.parametrize("dialect", BOTH)
def test_a_shared_note_holding_a_note_costs_its_copies(dialect):
    # 32,000 notes cite one note that holds another (1.15 MB): each of the
    # 31,999 copies past the first is charged what it copies, a block and
    # three inlines and the copy of the note it holds.
    n = 32000
    text = ("".join(f"p{i} [^n{i}]\n\n" for i in range(n)) + "".join(f"[^n{i}]: Wix [^s]\n\n" for i in range(n))
            + "[^s]: S [^t]\n\n[^t]: T\n")
    assert len(text) > 1_150_000
    want = Note(Para(S("Wix"), SP, Note(Para(S("S"), SP, Note(Para(S("T")))))))
    assert blocks(text, dialect) == [Para(S(f"p{i}"), SP, want) for i in range(n)]


@pytest.mark.parametrize("dialect", BOTH)
def test_notes_doubling_inside_notes_are_refused(dialect):
    # Each note cites the next twice: 2**60 copies of the last.
    n = 60
    text = "a[^0]\n\n" + "".join(f"[^{i}]: c{i}[^{i + 1}][^{i + 1}]\n\n" for i in range(n)) + f"[^{n}]: end\n"
    with pytest.raises(q.ConversionError) as e:
        q.convert(text, dialect, "json")
    assert str(e.value) == copies_error(dialect)


@pytest.mark.parametrize("dialect", BOTH)
def test_notes_inside_notes_nest_up_to_the_limit(dialect):
    def chain(n):
        return "a[^0]\n\n" + "".join(f"[^{i}]: c{i}[^{i + 1}]\n\n" for i in range(n)) + f"[^{n}]: end\n"
    # 99 notes inside each other (each two levels below the one citing it)
    # reach 200 levels.
    out = q.convert(chain(99), dialect, "json")
    assert out.count('"Note"') == 100 and '"end"' in out
    with pytest.raises(q.ConversionError) as e:
        q.convert(chain(100), dialect, "json")
    assert str(e.value) == f"invalid {NAMES[dialect]} input: document nests containers 200 or more levels deep"
    # A cycle that long nests as deep.
    ring = "a[^0]\n\n" + "".join(f"[^{i}]: c{i}[^{(i + 1) % 150}]\n\n" for i in range(150))
    with pytest.raises(q.ConversionError) as e:
        q.convert(ring, dialect, "json")
    assert str(e.value) == f"invalid {NAMES[dialect]} input: document nests containers 200 or more levels deep"


def test_inline_notes_nested_up_to_the_limit():
    # Each inline note stands two levels below the one around it: 100
    # nested reach 200 levels, 101 are refused, also where they stand in
    # the first of many paragraphs.
    def nested(n):
        return "^[a " * n + "x" + "]" * n

    inner = S("x")
    for _ in range(100):
        inner = Note(Para(S("a"), SP, inner))
    assert blocks(nested(100) + "\n\nafter\n", "markdown") == [Para(inner), Para(S("after"))]
    for text in [nested(101), (nested(150) + "\n\n") * 1000, (nested(50) + "\n\n") * 1000 + nested(101)]:
        with pytest.raises(q.ConversionError) as e:
            q.convert(text, "markdown", "json")
        assert str(e.value) == "invalid pandoc_markdown input: document nests containers 200 or more levels deep"


def N(*inlines):
    return Note(Para(*inlines))


@pytest.mark.parametrize("text, expected", [
    # A "^[" that ends up text: the inline notes ended after it, waiting
    # for it to close, are read where they stand.
    ("^[ a ^[b] c ^[d ^[e]]", [Para(S("^["), SP, S("a"), SP, N(S("b")), SP, S("c"), SP, N(S("d"), SP, N(S("e"))))]),
    # Also when the next paragraph's first note ends before the
    # paragraph is over.
    ("^[ ^[a]\n\n^[b ^[c]]", [Para(S("^["), SP, N(S("a"))), Para(N(S("b"), SP, N(S("c"))))]),
    # Beside a reference to a written note holding an inline note.
    ("x ^[y ^[a] [^w]\n\n[^w]: W ^[z]\n",
     [Para(S("x"), SP, S("^[y"), SP, N(S("a")), SP, N(S("W"), SP, N(S("z"))))]),
    # Inside a written note.
    ("[^n]\n\n[^n]: ^[ ^[a] b\n", [Para(N(S("^["), SP, N(S("a")), SP, S("b")))]),
    # An inline note inside a link inside an inline note.
    ("^[[x ^[y]](u)]", [Para(N({"t": "Link", "c": [NA, [S("x"), SP, N(S("y"))], ["u", ""]]}))]),
], ids=["stray-opener", "next-paragraph", "written-note", "in-a-note", "in-a-link"])
def test_inline_notes_inside_brackets_that_may_not_close(text, expected):
    assert blocks(text, "markdown") == expected


def test_inline_notes_nested_in_a_piece_read_again():
    # Markdown inside an HTML block is read on its own: inline notes nested
    # there past the nesting limit leave its text as written.
    deep = "a" + "^[x " * 120 + "]" * 120
    out = blocks("<div>\n" + deep + "\n</div>\n", "markdown")
    assert out == [Div(Para(SB, *words(deep)))]
    out = blocks("<div>\na^[x ^[y]]\n</div>\n", "markdown")
    assert out == [Div(Para(S("a"), Note(Para(S("x"), SP, Note(Para(S("y")))))))]


@pytest.mark.parametrize("dialect", BOTH)
def test_references_to_a_note_holding_notes_read_whole_or_stop(dialect):
    # A copy of "n[^2]" (a block, two inlines) holds a copy of "m" (a block
    # and an inline): 169 and 145 estimated bytes, 53,430 copies of both
    # after the first reference in the budget of 16 MiB. Every reference is
    # read whole, or the conversion stops.
    def text(n):
        return "[^1] " * n + "\n\n[^1]: n[^2]\n\n[^2]: m\n"

    whole = Note(Para(S("n"), Note(Para(S("m")))))
    assert blocks(text(53431), dialect) == [Para(*([whole, SP] * 53430 + [whole]))]
    with pytest.raises(q.ConversionError) as e:
        q.convert(text(53432), dialect, "json")
    assert str(e.value) == copies_error(dialect)


# Pieces the `markdown` dialect reads again on their own (table rows read
# from their line, quote lines continuing a paragraph, Markdown inside HTML)
# cite the document's notes under the same budget as the body (and as the
# block quotes of gfm): a 20 kB note is copied 34 times after its first
# reference, and one more reference anywhere stops the conversion.
PIECES = {
    "table-rows": lambda n: "| h `c` |\n|---|\n" + "| x [^1] `c` |\n" * n + "\n",
    "quote-lines": lambda n: "".join(f"p{i}\n> [^1]\n\n" for i in range(n)),
    "html": lambda n: "<div>\n[^1]\n</div>\n\n" * n,
    "mixed": lambda n: "[^1]\n\n" * (n // 2) + "<div>\n[^1]\n</div>\n\n" * (n - n // 2),
}


@pytest.mark.parametrize("dialect, shape", [("markdown", shape) for shape in PIECES] + [("gfm", "quote-lines")])
def test_pieces_read_again_cite_notes_whole_or_stop(dialect, shape):
    note = "\n\n[^1]: " + "a " * 10000 + "\n"
    want = Note(Para(*words(" ".join(["a"] * 10000))))
    got = json.dumps(blocks(PIECES[shape](35) + note, dialect))
    assert got.count('"Note"') == 35 and got.count(json.dumps(want)) == 35
    with pytest.raises(q.ConversionError) as e:
        q.convert(PIECES[shape](36) + note, dialect, "json")
    assert str(e.value) == copies_error(dialect)


