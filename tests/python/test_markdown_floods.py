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


def E(*content):
    return {"t": "Emph", "c": list(content)}


SP = {"t": "Space"}


# Lines ended by a lone CR: each CR is dropped where it stands (the text
# reads as one line), and the TABs among them widen to the columns the
# dropped CRs do not take.
@pytest.mark.parametrize("dialect", ["commonmark", "gfm", "markdown"])
@pytest.mark.parametrize("text, expected", [
    ("a\r" * 3, [{"t": "Para", "c": [S("aaa")]}]),
    ("a\r" * N, [{"t": "Para", "c": [S("a" * N)]}]),
    ("\tx\ty\rz\tw\r\n\ta\r\tb\n", [{"t": "CodeBlock", "c": [["", [], []], "x   yz  w\na   b"]}]),
    ("\t" + "a\r" * 1000 + "\tb\r\tc\n", [{"t": "CodeBlock", "c": [["", [], []], "a" * 1000 + "    b   c"]}]),
    ("\t\r" * 3 + "x", [{"t": "CodeBlock", "c": [["", [], []], "        x"]}]),
])
def test_lone_carriage_returns(dialect, text, expected):
    assert blocks(text, dialect) == expected


@pytest.mark.parametrize("dialect", ["commonmark", "gfm"])
def test_lone_carriage_returns_to_html(dialect):
    assert q.convert("a\r" * 3 + "\r\r*b*\r", dialect, "html") == "<p>aaa<em>b</em></p>\n"


# Emphasis openers of one kind, then closers of the other kind around them:
# each "*" closer matches the nearest "*" opener, and the "_" closers find
# no opener. Deep enough, the nesting is refused.
def test_emphasis_openers_then_closers_of_the_other_kind():
    text = "*a " * 3 + "_a*_ " * 3
    inner = E(S("a"), SP, S("_a"))
    middle = E(S("a"), SP, inner, S("_"), SP, S("_a"))
    outer = E(S("a"), SP, middle, S("_"), SP, S("_a"))
    assert blocks(text, "commonmark") == [{"t": "Para", "c": [outer, S("_")]}]
    assert q.convert(text, "commonmark", "html") == "<p><em>a <em>a <em>a _a</em>_ _a</em>_ _a</em>_</p>\n"


@pytest.mark.parametrize("text", [
    "*a " * 300 + "_a*_ " * 300,
    "_a " * 300 + "*a_* " * 300,
    "**a " * 300 + "_a**_ " * 300,
])
def test_emphasis_of_two_kinds_nested_too_deep_is_refused(text):
    with pytest.raises(q.ConversionError) as e:
        q.convert(text, "commonmark", "json")
    assert str(e.value) == "invalid markdown input: document nests containers 200 or more levels deep"


# Span attribute blocks that do not close until the end: each "[" reads the
# text from its "]{" to the one "}" (which does not read but from the last
# "]{"), and only the last bracket makes a span.
def test_span_attribute_blocks_open_to_the_end():
    empty = ["", [], []]
    span = {"t": "Span", "c": [empty, [S("a")]]}
    assert blocks("[a]{" * 3 + "}", "markdown") == [{"t": "Para", "c": [S("[a]{[a]{"), span]}]
    assert blocks("[a]{ " * 3 + "}", "markdown") == [{"t": "Para", "c": [S("[a]{"), SP, S("[a]{"), SP, span]}]
    assert blocks("[a]{" * N + "}", "markdown") == [{"t": "Para", "c": [S("[a]{" * (N - 1)), span]}]
    spaced = [S("[a]{"), SP] * (N - 1)
    assert blocks("[a]{ " * N + "}", "markdown") == [{"t": "Para", "c": spaced + [span]}]
    # A block that reads from an earlier "]{" takes the brackets after it;
    # one that does not leaves them to be tried in turn.
    assert blocks("[a]{k=[b]{ x=1}", "markdown") == [
        {"t": "Para", "c": [{"t": "Span", "c": [["", [], [["k", "[b]{"], ["x", "1"]]], [S("a")]]}]}]
    assert blocks("[a]{k=v [b]{ x=1 [c]{}", "markdown") == [
        {"t": "Para", "c": [S("[a]{k=v"), SP, S("[b]{"), SP, S("x=1"), SP, {"t": "Span", "c": [empty, [S("c")]]}]}]


# Lazy lines of a paragraph deep in containers. A continuation line takes
# its line's indent, cut to 256 spaces; the text grows by that indent at
# each line, all the way to the end.
LAZY = 3000


@pytest.mark.parametrize("text, to, expected", [
    (">" * 3 + " a\n" + "b\n" * 2, "rst", " " * 9 + "a\n" + (" " * 9 + "b\n") * 2),
    (">" * 190 + " a\n" + "b\n" * LAZY, "rst", " " * 570 + "a\n" + (" " * 256 + "b\n") * LAZY),
    ("1. " * 95 + "a\n" + "b\n" * LAZY, "rst",
     "".join(" " * (3 * k) + "1. \n\n" for k in range(94)) + " " * 282 + "1. a\n" + (" " * 256 + "b\n") * LAZY),
    ("- " * 95 + "a\n" + "b\n" * LAZY, "rst",
     "".join(" " * (2 * k) + "- \n\n" for k in range(94)) + " " * 188 + "- a\n" + (" " * 190 + "b\n") * LAZY),
    (">" * 3 + " a\n" + "b\n" * 2, "latex", "\\begin{quote}\n" * 3 + "a\nb\nb\n" + "\\end{quote}\n" * 3),
    ("- " * 95 + "a\n" + "b\n" * LAZY, "latex",
     "".join(" " * (2 * k) + "\\begin{itemize}\n" + " " * (2 * k) + "\\tightlist\n" + " " * (2 * k) + "\\item\n"
             for k in range(95))
     + (" " * 190 + "a\n") + (" " * 190 + "b\n") * LAZY
     + "".join(" " * (2 * k) + "\\end{itemize}\n" for k in reversed(range(95)))),
])
def test_lazy_lines_in_deep_containers(text, to, expected):
    assert q.convert(text, "gfm", to) == expected
