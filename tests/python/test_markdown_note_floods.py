"""Footnote references by the thousand: a long paragraph of them reads as the
same notes as a short one does, wherever the references stand, and a
document citing notes past its note budget stops with the budget's error."""
import json

import pytest

import _quillery as q

# Enough references for several of the reader's hand-overs of a long
# paragraph.
N = 12000

DIALECTS = ["gfm", "markdown"]


def blocks(text, dialect):
    return json.loads(q.convert(text, dialect, "json"))["blocks"]


def S(t):
    return {"t": "Str", "c": t}


SP = {"t": "Space"}
EMPTY = S("")


def para(*inlines):
    return {"t": "Para", "c": list(inlines)}


def note(*blocks_):
    return {"t": "Note", "c": list(blocks_)}


def spaced(items):
    out = []
    for x in items:
        if out:
            out.append(SP)
        out.append(x)
    return out


def flatten(items):
    out = []
    for x in items:
        out.extend(x if isinstance(x, list) else [x])
    return out


N1 = note(para(S("n")))


@pytest.mark.parametrize("dialect", DIALECTS)
@pytest.mark.parametrize("text, expected", [
    # One note cited throughout, its definition after the paragraph or before.
    ("[^1] " * N + "\n\n[^1]: n\n", [para(*spaced([N1] * N))]),
    ("[^1]: n\n\n" + "[^1] " * N, [para(*spaced([N1] * N))]),
    # A note of its own for each reference.
    ("".join(f"a[^{i}] " for i in range(N)) + "\n\n" + "".join(f"[^{i}]: n{i}\n" for i in range(N)),
     [para(*flatten(spaced([[S("a"), note(para(S(f"n{i}")))] for i in range(N)])))]),
    # Undefined names stay text; a reference inside emphasis is still a note.
    ("[^1] [^2] " * N + "*[^1]*\n\n[^1]: n\n",
     [para(*spaced([N1, S("[^2]")] * N + [{"t": "Emph", "c": [N1]}]))]),
    # The first of two definitions of one name counts; an unused one is dropped.
    ("[^1] " * N + "\n\n[^1]: first\n\n[^1]: second\n\n[^9]: unused\n",
     [para(*spaced([note(para(S("first")))] * N))]),
    # Words before and after: the words before may go on ahead of the notes.
    ("w " * N + "[^1] " * N + "v " * N + "\n\n[^1]: n\n", [para(*spaced([S("w")] * N + [N1] * N + [S("v")] * N))]),
], ids=["after", "before", "distinct", "undefined-and-nested", "duplicate-and-unused", "between-words"])
def test_long_paragraph_of_references(dialect, text, expected):
    got = blocks(text, dialect)
    # Lengths first: a mismatch in 24000 inlines prints badly.
    assert [len(b["c"]) for b in got] == [len(b["c"]) for b in expected]
    assert got == expected


def test_short_paragraph_of_distinct_notes():
    got = blocks("a[^1] a[^2]\n\n[^1]: x\n\n[^2]: y\n", "gfm")
    assert got == [para(S("a"), note(para(S("x"))), SP, S("a"), note(para(S("y"))))]


# Where the long paragraph stands changes nothing: each container holds the
# same inlines as the paragraph alone.
@pytest.mark.parametrize("dialect", DIALECTS)
@pytest.mark.parametrize("wrap", [
    lambda body: "> " + body,
    lambda body: "- " + body,
    lambda body: "1. " + body,
    lambda body: "| h |\n|---|\n| " + body + " |",
], ids=["quote", "bullet", "ordered", "table"])
def test_references_in_containers(dialect, wrap):
    # Ending in many pieces of text, so that the parts taken hold every
    # reference and the rest none.
    body = "[^1] " * N + "&amp;" * N
    got = json.dumps(blocks(wrap(body) + "\n\n[^1]: n\n", dialect))
    alone = blocks(body + "\n\n[^1]: n\n", dialect)[0]["c"]
    assert json.dumps(alone)[1:-1] in got
    assert got.count('"Note"') == N


@pytest.mark.parametrize("dialect", DIALECTS)
def test_references_inside_notes(dialect):
    # A note's references to itself read as written, one to another note as
    # that note, in a long paragraph of the note as in a short one.
    text = ("[^a] [^b]\n\n[^a]: " + "[^a] " * N + "x\n\n[^b]: [^a] [^b] y\n")
    got = blocks(text, dialect)
    a = para(*spaced([S("[^a]")] * N + [S("x")]))
    assert got == [para(note(a), SP, note(para(note(a), SP, S("[^b]"), SP, S("y"))))]


def test_inline_notes_in_long_paragraph():
    text = " ".join(f"^[n{i}]" for i in range(N))
    assert blocks(text, "markdown") == [para(*spaced([note(para(S(f"n{i}"))) for i in range(N)]))]


def test_inline_notes_placed_as_handed_over_keep_their_places():
    # Inline notes are placed as a long paragraph is handed over; references
    # to written notes, and inline notes holding notes, once every note is
    # read. Each stays at its place: in the JSON written while the
    # paragraph is read, in the document read whole and in its HTML.
    def item(i):
        return [f"^[n{i}]", f"[^w{i % 5}]", f"^[h{i} ^[i{i}]]"][i % 3]

    def read(i):
        return [note(para(S(f"n{i}"))), note(para(S(f"w{i % 5}"))),
                note(para(S(f"h{i}"), SP, note(para(S(f"i{i}")))))][i % 3]

    body = " ".join(item(i) for i in range(N)) + "\n\n" + "".join(f"[^w{k}]: w{k}\n\n" for k in range(5))
    want = [para(*spaced([read(i) for i in range(N)]))]
    assert blocks(body, "markdown") == want
    assert json.loads(q.convert("---\ntitle: t\n---\n\n" + body, "markdown", "json"))["blocks"] == want
    assert q.convert(body, "markdown", "html") == q.convert(json.dumps(
        {"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": want}), "json", "html")


def copies_error(dialect):
    name = "gfm" if dialect == "gfm" else "pandoc_markdown"
    return (f"invalid {name} input: notes cited more than once would be repeated past the 16777216 bytes of note "
            "copies a document this size may make")


@pytest.mark.parametrize("dialect", DIALECTS)
def test_note_budget_past_long_note(dialect):
    # Every reference repeats a 20 kB note, a copy estimated at 490,096
    # bytes (a block, 10,000 words and 9,999 spaces): the first reference
    # and 34 copies fit in the budget of a document this size, 16 MiB, and
    # are all read; one more stops the conversion, to every output.
    def text(n):
        return "[^1] " * n + "\n\n[^1]: " + "a " * 10000 + "\n"

    got = blocks(text(35), dialect)[0]["c"]
    assert [x["t"] for x in got] == ["Note", "Space"] * 34 + ["Note"]
    assert all(x == got[0] for x in got if x["t"] == "Note")
    assert got[0] == note(para(*spaced([S("a")] * 10000)))
    for to in ["json", "html"]:
        with pytest.raises(q.ConversionError) as e:
            q.convert(text(36), dialect, to)
        assert str(e.value) == copies_error(dialect)


@pytest.mark.parametrize("dialect", DIALECTS)
def test_a_flood_of_one_short_note_reads_whole_or_stops(dialect):
    # The budget of a small document is 16 MiB of copies, a copy of "n"
    # estimated at 145 bytes (a block, an inline and its byte; what writers
    # spend on any note comes with each reference's own text): 115,704
    # copies, after the first reference, which is free. Every reference is
    # read, or none.
    got = blocks("[^1] " * 115705 + "\n\n[^1]: n\n", dialect)[0]["c"]
    assert got == spaced([N1] * 115705)
    for to in ["json", "html"]:
        with pytest.raises(q.ConversionError) as e:
            q.convert("[^1] " * 115706 + "\n\n[^1]: n\n", dialect, to)
        assert str(e.value) == copies_error(dialect)


@pytest.mark.parametrize("dialect", DIALECTS)
def test_paragraphs_citing_one_short_note_read_whole(dialect):
    # 50,000 paragraphs each citing one note of one word (639 kB).
    n = 50000
    got = blocks("".join(f"p{i} [^c]\n\n" for i in range(n)) + "[^c]: C\n", dialect)
    assert got == [para(S(f"p{i}"), SP, note(para(S("C")))) for i in range(n)]


@pytest.mark.parametrize("dialect", DIALECTS)
def test_notes_cited_once_are_never_cut(dialect):
    # Their estimated copies (20 MB) pass the budget of a document this size
    # (16 MiB), yet each note's first reference costs nothing.
    n = 50000
    text = "".join(f"a[^{i}] " for i in range(n)) + "\n\n" + "".join(f"[^{i}]: n\n" for i in range(n))
    got = blocks(text, dialect)[0]["c"]
    assert sum(1 for x in got if x == N1) == n


def test_long_paragraph_read_again_inside_a_definition():
    # A quote joined to the paragraph before it in a note is read again on
    # its own, while the document is still parsed: its long paragraph
    # belongs to the note, whole, and goes nowhere ahead of it.
    words = [f"w{i}" for i in range(6000)]
    text = "x[^1]\n\n[^1]: para\n    > " + " ".join(words) + "\n"
    got = json.dumps(blocks(text, "markdown"))
    assert all(f'"{w}"' in got for w in words)
    assert "pieces sent" not in got
    html = q.convert(text, "markdown", "html")
    assert all(f"{w} " in html or f"{w}<" in html for w in words)


@pytest.mark.parametrize("dialect", DIALECTS)
def test_streamed_and_whole_documents_agree(dialect):
    # A metadata block makes the reader keep the document whole before
    # handing it over; without one it hands over block by block.
    body = "".join(f"x[^{i % 7}] " for i in range(N)) + "\n\n" + "".join(f"[^{i}]: n{i}\n\n" for i in range(7))
    streamed = blocks(body, dialect)
    if dialect == "markdown":
        whole = json.loads(q.convert("---\ntitle: t\n---\n\n" + body, dialect, "json"))["blocks"]
        assert whole == streamed
    for to in ["html", "latex", "rst", "plain", "gfm"]:
        assert q.convert(body, dialect, to) == q.convert(json.dumps(
            {"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": streamed}), "json", to)
