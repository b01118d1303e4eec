"""The line ends docutils finds besides the line feed and the carriage return
(U+001C, U+001D, U+001E, U+0085, U+2028, U+2029) in inline text: written as
substitutions of the unicode directive, so that docutils reads the text as
written, each character where it stands, without a message."""
import pytest

import _quillery as q
from jsondoc import SPACE, I, P, Pl, S, bullets, cell, code, colspec, deflist, doc, row, table
from rst_check import docutils, doctree, judge

needs_docutils = pytest.mark.skipif(docutils is None, reason="docutils is not installed")

SEPARATORS = ["\x1c", "\x1d", "\x1e", "\x85", "\u2028", "\u2029"]
NAMES = {c: f"U+{ord(c):04X}" for c in SEPARATORS}


def link(inlines, url):
    return I("Link", [["", [], []], list(inlines), [url, ""]])


def header(inlines):
    return I("Header", [1, ["", [], []], list(inlines)])


def block_texts(tree):
    """The text of each paragraph, title, term... docutils read, in order
    (the substitution definitions left out)."""
    return [n.astext() for n in tree.findall(docutils.nodes.TextElement)
            if not isinstance(n.parent, docutils.nodes.TextElement) and n.tagname != "substitution_definition"]


# (name, blocks holding the character c, the text docutils reads).
CONTEXTS = [
    ("word end before a space", lambda c: [P(S("alpha" + c), SPACE, S("beta"))], "alpha{c} beta"),
    ("inside a word", lambda c: [P(S("alpha" + c + "beta"))], "alpha{c}beta"),
    ("alone", lambda c: [P(S("a"), SPACE, S(c), SPACE, S("b"))], "a {c} b"),
    ("two in a row after markup characters", lambda c: [P(S("*" + c + c + "_"))], "*{c}{c}_"),
    ("a word after emphasis", lambda c: [P(I("Emph", [S("e")]), S(c + "x"))], "e{c}x"),
    ("inline code", lambda c: [P(S("x"), SPACE, code("in" + c + "  code"), SPACE, S("y"))], "x in{c}  code y"),
    ("ends of inline code", lambda c: [P(S("x"), code(c + "a`b" + c), S("y"))], "x{c}a`b{c}y"),
    ("list item", lambda c: [bullets([Pl(S("item" + c), SPACE, S("more"))])], "item{c} more"),
    ("emphasis", lambda c: [P(S("x"), I("Emph", [S("a" + c), SPACE, S("b")]), S("y"))], "xa{c} by"),
    ("strong at its ends", lambda c: [P(I("Strong", [S(c + "a" + c)]))], "{c}a{c}"),
    ("code in emphasis", lambda c: [P(I("Emph", [S("a"), SPACE, code("b" + c + "c")]))], "a b{c}c"),
    ("superscript", lambda c: [P(S("a"), I("Superscript", [S("2" + c + "3")]))], "a2{c}3"),
    ("link text", lambda c: [P(S("see"), SPACE, link([S("x" + c + "y")], "http://u"))], "see x{c}y"),
    ("heading", lambda c: [header([S("Head" + c + "ing")]), P(S("body"))], "Head{c}ing/body"),
    ("definition term", lambda c: [deflist(([S("term" + c)], [[P(S("def"))]]))], "term{c}/def"),
    ("table cell", lambda c: [table([colspec(), colspec()], [], [row(cell(Pl(S("a" + c + "b"))), cell(Pl(S("c"))))])],
     "a{c}b/c"),
    ("grid table cell", lambda c: [table([colspec()], [], [row(cell(Pl(S("a" + c), SPACE, S("b")), P(S("d"))))])],
     "a{c} b/d"),
    ("math", lambda c: [P(I("Math", [{"t": "InlineMath"}, "x" + c + "y"]))], "x{c}y"),
]


@needs_docutils
@pytest.mark.parametrize("c", SEPARATORS, ids=NAMES.values())
@pytest.mark.parametrize("name, make, read", CONTEXTS, ids=[x[0] for x in CONTEXTS])
def test_docutils_reads_the_character_as_written(name, make, read, c):
    json_text = doc(*make(c))
    out = q.convert(json_text, "json", "rst")
    messages, tree = doctree(out)
    assert messages == []
    assert "/".join(block_texts(tree)) == read.format(c=c)
    assert judge(json_text, out) == []


def defined(*names):
    return "\n\n" + "\n".join(f".. |{n}| unicode:: {n}" for n in names)


# (name, blocks, the whole rst written).
WRITTEN = [
    ("a word's end before a space", [P(S("alpha\u2028"), SPACE, S("beta"))],
     "alpha\\ |U+2028| beta" + defined("U+2028")),
    ("inside a word, escaped on both sides", [P(S("a\x1cb"))], "a\\ |U+001C|\\ b" + defined("U+001C")),
    ("after an opening bracket, before a full stop", [P(S("(\x1d."))], "(|U+001D|." + defined("U+001D")),
    ("first in a word right after another", [P(S("a"), S("\u2028b"))], "a\\ |U+2028|\\ b" + defined("U+2028")),
    ("last in a word right before another", [P(S("a\u2028"), S("b"))], "a\\ |U+2028|\\ b" + defined("U+2028")),
    ("past sixteen bytes of a word", [P(S("0123456789abcdefgh\u2029i"))],
     "0123456789abcdefgh\\ |U+2029|\\ i" + defined("U+2029")),
    ("after a wide character", [P(S("\u2014\u2028"))], "\u2014|U+2028|" + defined("U+2028")),
    ("two in a row", [P(S("a\x1e\x85b"))], "a\\ |U+001E|\\ |U+0085|\\ b" + defined("U+001E", "U+0085")),
    ("a markup character beside one is escaped", [P(S("a*\u2029*b"))], "a\\*\\ |U+2029|\\*b" + defined("U+2029")),
    ("first and last between markup", [P(I("Emph", [S("e")]), S("\u2028x\u2028"), code("c"))],
     "*e*\\ |U+2028|\\ x\\ |U+2028|\\ ``c``" + defined("U+2028")),
    ("inline code: literals around it, its spaces kept", [P(S("x"), SPACE, code("in\u2028  code"), SPACE, S("y"))],
     "x ``in``\\ |U+2028|  ``code`` y" + defined("U+2028")),
    ("code with a backquote", [P(code("a`\x1cb"))], ":literal:`a\\``\\ |U+001C|\\ ``b``" + defined("U+001C")),
    ("emphasis split around it", [P(I("Emph", [S("a\u2028"), SPACE, S("b")]))],
     "*a*\\ |U+2028| *b*" + defined("U+2028")),
    ("link text: a reference on each side", [P(link([S("x\x85y")], "http://u"))],
     "`x <http://u>`__\\ |U+0085|\\ `y <http://u>`__" + defined("U+0085")),
    ("a list item", [bullets([Pl(S("item\u2029"), SPACE, S("more"))])], "- item\\ |U+2029| more" + defined("U+2029")),
    ("a heading's underline as long as the reference",
     [header([S("H\u2028")])], "H\\ |U+2028|\n===========" + defined("U+2028")),
    ("an image's name takes a space for it", [P(I("Image", [["", [], []], [S("x\u2028y")], ["i.png", ""]]))],
     "|x y|\n\n.. |x y| image:: i.png"),
    ("an image named as a separator gets a name of its own",
     [P(I("Image", [["", [], []], [S("u+2028")], ["i.png", ""]]), SPACE, S("\u2028"))],
     "|image1| |U+2028|\n\n.. |U+2028| unicode:: U+2028\n.. |image1| image:: i.png"),
    ("a code block's line ends are its own", [I("CodeBlock", [["", [], []], "a\u2028b"])], "::\n\n   a\n   b"),
]


@pytest.mark.parametrize("name, blocks, expected", WRITTEN, ids=[x[0] for x in WRITTEN])
def test_written(name, blocks, expected):
    json_text = doc(*blocks)
    out = q.convert(json_text, "json", "rst")
    assert out == expected + "\n"
    if docutils is not None:
        assert doctree(out)[0] == []
