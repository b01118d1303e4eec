"""Long paragraphs of text pieces that do not touch in the input (entities,
escapes): their pieces are joined as the paragraph is read, and the result
is the same words as a short paragraph gives."""
import json

import pytest

import _quillery as q

# Enough pieces for several of the reader's hand-overs of a long paragraph.
N = 12000


def blocks(text, dialect):
    return json.loads(q.convert(text, dialect, "json"))["blocks"]


def S(t):
    return {"t": "Str", "c": t}


@pytest.mark.parametrize("dialect", ["commonmark", "gfm", "markdown"])
@pytest.mark.parametrize("text, expected", [
    ("&amp;a" * N, [S("&a" * N)]),
    ("\\*a" * N, [S("*a" * N)]),
    # A hard break ends the joined text; the text before it loses its spaces.
    ("&amp;a" * N + "  \n" + "&lt;b" * N, [S("&a" * N), {"t": "LineBreak"}, S("<b" * N)]),
    ("&amp;a" * N + " *b*", [S("&a" * N), {"t": "Space"}, {"t": "Emph", "c": [S("b")]}]),
    ("*b* " + "&amp;a" * N + "\nc", [{"t": "Emph", "c": [S("b")]}, {"t": "Space"}, S("&a" * N), {"t": "SoftBreak"}, S("c")]),
    # Words after the joined text start a new one.
    ("&amp;a" * N + " " + "&gt;b" * N, [S("&a" * N), {"t": "Space"}, S(">b" * N)]),
])
def test_long_runs_of_separate_text_pieces(dialect, text, expected):
    assert blocks(text, dialect) == [{"t": "Para", "c": expected}]



# A "[" that no "]" follows stays text and holds nothing back: the paragraph
# reads as it does with the bracket escaped.
@pytest.mark.parametrize("dialect", ["commonmark", "gfm", "markdown"])
@pytest.mark.parametrize("flood", [
    "*a" * N,
    "*a* " * N,
    "**a*" * N + "*",
    "_a_ b* " * N,
    "[*a" * N,
    "*a*" * N + "] ](u) *b*" + "*c" * N,  # the brackets before the last "]" may close
    "![x*a" * N,
    "&amp;a" * N + " *b*",
])
def test_unclosable_bracket_before_a_flood(dialect, flood):
    text = "[" + flood
    assert blocks(text, dialect) == blocks("\\[" + flood.replace("[", "\\["), dialect)


# Emphasis held back by a bracket that may still close, until the bracket
# fails, reads as it does with the brackets escaped (nothing held back):
# the records left once the flood is matched, and those matched later
# against them, keep their order.
@pytest.mark.parametrize("dialect", ["commonmark", "gfm", "markdown"])
@pytest.mark.parametrize("text", [
    "_x [" + "*a* " * N + "] *b* y_",
    "_x ![" + "**a** ~~c~~ ^d^ 'e' \"f\" " * N + "] *b* y_ _z_",
    "*x [" + "*a " * N + "] b* " + "*c* " * N,
    "**x [" + "*a* " * N + "] *y*** [" + "_b_ " * N + "]",
    "*a_a**a~~a~a^a<a![[a](a\"a'a" * N,
])
def test_flood_held_back_by_a_bracket_that_fails(dialect, text):
    assert blocks(text, dialect) == blocks(text.replace("[", "\\[").replace("]", "\\]"), dialect)
