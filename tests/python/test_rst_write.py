"""The reStructuredText writer through `convert(json, "json", "rst")`:
blocks, lists, headings, notes, substitutions, inlines and escaping, tables;
docutils reads what it writes from a varied corpus without warnings, and
the text survives."""
import itertools
import lzma
import re
import subprocess

import pytest

import _quillery as q
from conftest import SHARED_ABSENT, shared, soffice_command
from jsondoc import (BR, HR, SOFT, SPACE, I, P, Pl, S, bullets, cell, code, code_block, colspec, deflist, div, doc,
                     figure, header, image, link, math, note, ordered, para, plain, quote, raw_block, row, span, table,
                     words)
from html_pages import LINKED_IDS_PAGE
from rst_check import docutils, doctree, judge
from test_markdown_roundtrip import examples


def rst(*blocks):
    return q.convert(doc(*blocks), "json", "rst")


BLOCKS = [
    ("empty document", [], ""),
    ("only a raw inline", [Pl(I("RawInline", ["html", "<b>"]))], ""),
    ("paragraphs", [para("a"), para("b")], "a\n\nb\n"),
    ("quote after a list takes a comment", [bullets([plain("a")]), quote(para("q"))],
     "- a\n\n..\n\n   q\n"),
    ("quote after a paragraph", [para("a"), quote(para("q"))], "a\n\n   q\n"),
    ("two quotes", [quote(para("a")), quote(para("b"))], "   a\n\n..\n\n   b\n"),
    # Underlines by section depth, so that docutils reads a skipped level
    # as the next one down.
    ("heading levels", [header(1, [S("A")]), header(3, [S("B")]), header(6, [S("C")]), header(9, [S("D")]),
                        header(0, [S("E")])],
     "A\n=\n\nB\n-\n\nC\n~\n\nD\n^\n\nE\n=\n"),
    ("underlines of six depths and deeper", [header(n, [S(str(n))]) for n in range(1, 9)],
     "1\n=\n\n2\n-\n\n3\n~\n\n4\n^\n\n5\n\"\n\n6\n'\n\n7\n'\n\n8\n'\n"),
    ("heading in a quote is a rubric", [quote(header(2, [S("T")]))], "   .. rubric:: T\n"),
    ("auto identifier writes no label", [header(1, words("Hello World"), ident="hello-world")],
     "Hello World\n===========\n"),
    ("other identifier writes a label", [header(1, words("Hello World"), ident="intro")],
     ".. _intro:\n\nHello World\n===========\n"),
    ("tight list", [bullets([plain("a")], [plain("b")]), para("x")], "- a\n- b\n\nx\n"),
    ("loose list", [bullets([para("a")], [para("b")])], "- a\n\n- b\n"),
    ("ordered one paren from 3", [ordered([[plain("a")], [plain("b")]], start=3, style="Decimal", delim="OneParen")],
     "3) a\n4) b\n"),
    ("default ordered", [ordered([[plain("a")], [plain("b")]], start=5, style="DefaultStyle", delim="DefaultDelim")],
     "#. a\n#. b\n"),
    ("soft break in a default ordered item", [ordered([[para("a")], [P(S("b"), SOFT, S("c"))]], style="DefaultStyle",
                                                    delim="DefaultDelim")], "#. a\n\n#. b\n   c\n"),
    ("soft break in a parenthesised item", [ordered([[P(S("b"), SOFT, S("c"))]], start=12, style="Decimal",
                                                    delim="TwoParens")], "(12) b\n     c\n"),
    ("nested list alone on its marker line", [bullets([bullets([plain("x")])])], "- \n\n  - x\n"),
    ("code with classes", [code_block("x = 1", ["sourceCode", "example"])], ".. code:: example\n\n   x = 1\n"),
    # Code is looked at sixteen bytes at a time, the last sixteen ending at
    # its end: markers and line ends are found in each stretch.
    ("a marker past sixteen bytes of code", [code_block("0123456789abcdef\x01gh")],
     "::\n\n   0123456789abcdef\ufffdgh\n"),
    ("a carriage return at the end of code", [code_block("0123456789abcdefghi\r")], "::\n\n   0123456789abcdefghi\n"),
    ("a marker and a carriage return in code", [code_block("\x02short\rx")], "::\n\n   \ufffdshort\n   x\n"),
    ("a line separator past sixteen bytes of code", [code_block("0123456789abcdef\u2028x")],
     "::\n\n   0123456789abcdef\n   x\n"),
    ("code without classes", [code_block("a\n\nb")], "::\n\n   a\n\n   b\n"),
    ("empty code", [code_block("")], "..\n"),
    ("raw tex", [raw_block("tex", "\\x")], ".. raw:: latex\n\n   \\x\n"),
    ("raw html", [raw_block("html", "<b>")], ".. raw:: html\n\n   <b>\n"),
    ("raw rst", [raw_block("rst", "*x*")], "*x*\n"),
    ("display math paragraph", [P(math("x^2", display=True))], ".. math:: x^2\n"),
    ("display math of two lines", [P(math("a\n.. include:: x", display=True))],
     ".. math::\n\n   a\n   .. include:: x\n"),
    ("inline math", [P(S("a"), SPACE, math("x"))], "a :math:`x`\n"),
    ("line breaks make a line block", [P(S("a"), BR, S("b"), BR)], "| a\n| b\n"),
    ("line break in a plain", [Pl(S("a"), BR, S("b"))], "a\nb\n"),
    ("line block", [I("LineBlock", [words("a b"), [], [S("c")]])], "| a b\n| \n| c\n"),
    ("rule between paragraphs", [para("a"), HR, para("b")], "a\n\n--------------\n\nb\n"),
    ("rule first and last", [HR], "..\n\n--------------\n\n..\n"),
    ("rule in a list", [bullets([HR])], "- \n\n  \\--------------\n"),
    ("definition list", [deflist(([S("t")], [[plain("d")]]))], "t\n   d\n"),
    ("figure", [figure([plain("Cap")], [Pl(image([S("alt")], "a.png"))])],
     ".. figure:: a.png\n   :alt: alt\n\n   Cap\n"),
    ("div", [div([para("x")], ident="d")], ".. container::\n   :name: d\n\n   x\n"),
    ("notes then substitutions", [P(S("a"), note(para("n")), SPACE, image([S("i")], "i.png"))],
     "a [1]_ |i|\n\n.. [1]\n   n\n\n.. |i| image:: i.png\n"),
    ("definition with a quote, and a second", [deflist(([S("t")], [[quote(para("q"))], [plain("d")]]))],
     "t\n   ..\n\n      q\n\n   d\n"),
    ("figure of other content", [figure([plain("Cap")], [para("body")])], "body\n\n   Cap\n"),
    ("div without classes", [div([para("x")])], ".. container::\n\n   x\n"),
    ("item starting with a quote", [bullets([quote(para("q"))])], "- ..\n\n     q\n"),
    ("item starting with a table", [bullets([table([colspec(), colspec()], [], [row(cell(plain("a")), cell(plain("b")))])])],
     "- \n\n  = =\n  a b\n  = =\n"),
    ("item starting with a directive", [bullets([code_block("x\ny", ["py"])])],
     "- \n\n  .. code:: py\n\n     x\n     y\n"),
    ("roman and letter labels", [ordered([[plain("a")], [plain("b")]], start=4, style="LowerRoman", delim="TwoParens"),
                                 ordered([[plain("a")], [plain("b")]], start=26, style="UpperAlpha", delim="Period")],
     "(iv) a\n(v) b\n\nZ. a\nA. b\n"),
    ("heading in a list item is a rubric", [bullets([header(2, [S("T")])])], "- .. rubric:: T\n"),
    ("empty divs are left out", [div([]), para("x"), div([plain("")], ident="d"), div([quote()])], "x\n"),
    ("notes", [P(S("a"), note(para("one")), S("b"), note(P(S("two"), note(para("inner")))), S("c"), note(para("3")))],
     "a [1]_\\ b [2]_\\ c [3]_\n\n.. [1]\n   one\n\n.. [2]\n   two [4]_\n\n.. [3]\n   3\n\n.. [4]\n   inner\n"),
    ("notes nested as deep as allowed", [P(S("a"), note(P(S("b"), note(P(S("c"), note(para("d")))))))],
     "a [1]_\n\n.. [1]\n   b [2]_\n\n.. [2]\n   c [3]_\n\n.. [3]\n   d\n"),
    ("image names are plain text", [P(image([I("Emph", [S("a|b")]), SPACE, code("c`d"), note(para("n"))], "x.png"))],
     "|ab cd| [1]_\n\n.. [1]\n   n\n\n.. |ab cd| image:: x.png\n"),
    ("images", [P(image([S("logo")], "a.png"), SPACE, image([S("logo")], "a.png"), SPACE, image([S("logo")], "b.png"),
                  SPACE, link([image([], "c.png")], "http://x"))],
     "|logo| |logo| |image1| |image2|\n\n.. |logo| image:: a.png\n.. |image1| image:: b.png\n"
     ".. |image2| image:: c.png\n   :target: http://x\n"),
]


@pytest.mark.parametrize("name, blocks, expected", BLOCKS, ids=[c[0] for c in BLOCKS])
def test_blocks(name, blocks, expected):
    assert rst(*blocks) == expected


INLINES = [
    ("lone asterisk", [S("*")], "\\*"),
    ("asterisk inside a word", [S("a*b")], "a*b"),
    ("underscores", [S("_a"), SPACE, S("a_"), SPACE, S("a__b")], "\\_a a\\_ a\\__b"),
    ("backslash doubled", [S("a\\b")], "a\\\\b"),
    ("emph between words", [S("a"), I("Emph", [S("x")]), S("b")], "a\\ *x*\\ b"),
    ("emph between spaces", [S("a"), SPACE, I("Emph", [S("x")]), SPACE, S("b")], "a *x* b"),
    ("emph after a parenthesis", [S("("), I("Emph", [S("x")]), S(")")], "(*x*)"),
    ("emph in strong loses its markup", [I("Strong", [S("a"), I("Emph", [S("b")])])], "**a\\ b**"),
    ("strong in emph splits", [I("Emph", [S("a"), SPACE, I("Strong", [S("b")]), SPACE, S("c")])],
     "*a* **b** *c*"),
    ("roles", [I("Superscript", [S("2")]), SPACE, I("Subscript", [S("i")]), SPACE, I("Strikeout", [S("x")])],
     ":sup:`2` :sub:`i` [STRIKEOUT:x]"),
    ("url link", [link([S("http://x.org")], "http://x.org")], "http://x.org"),
    ("mail link", [link([S("me@x.org")], "mailto:me@x.org")], "me@x.org"),
    ("link", [link(words("the site"), "http://x.org")], "`the site <http://x.org>`__"),
    ("link url with a line break", [link([S("a")], "u\n.. include:: x")], "`a <u\\ ..\\ include::\\ x>`__"),
    ("link url escaped", [link([S("a")], "a\\b<c>`d_")], "`a <a\\\\b\\<c\\>\\`d\\_>`__"),
    ("code", [code("a*b")], "``a*b``"),
    ("code with backquote", [code("a`b")], ":literal:`a\\`b`"),
    ("code with backquote at the start", [code("`b")], ":literal:`\\`b`"),
    ("code of white space", [S("a"), code(" "), S("b")], "a b"),
    ("spaces at the ends of code stand outside it", [S("a"), code(" b "), S("c"), SPACE, code(" d")], "a ``b`` c ``d``"),
    ("quotes", [I("Quoted", [{"t": "DoubleQuote"}, [S("x")]])], "\u201cx\u201d"),
    ("spaces collapse", [S("a"), SPACE, SPACE, S("b"), SPACE, SOFT, S("c")], "a b c"),
    ("soft break", [S("a"), SOFT, S("b")], "a\nb"),
    ("raw latex role", [I("RawInline", ["tex", "\\x"])], ":raw-latex:`\\x`"),
    ("comment-like text", [S(".."), SPACE, S("include::"), SPACE, S("x")], "\\.. include:\\: x"),
    ("adornment-like text", [S("a"), SOFT, S("====")], "a\n\\===="),
    ("literal-block-like text", [S("this::")], "this:\\:"),
    ("list-like text", [S("1."), SPACE, S("x")], "\\1. x"),
    ("bullet-like text", [S("-"), SPACE, S("x")], "\\- x"),
    ("field-like text", [S(":a:"), SPACE, S("x")], "\\:a: x"),
    ("pipe and backquote at word ends", [S("|a"), SPACE, S("b`"), SPACE, S("c|d")], "\\|a b\\` c|d"),
    ("backquotes in code between spaces and at the end", [code("a ` b"), SPACE, code("a`")],
     ":literal:`a \\` b` :literal:`a\\``"),
    ("superscript keeps spaces, emphasis keeps breaks", [I("Superscript", [S("a"), SOFT, S("b")]), SPACE,
                                                         I("Emph", [S("a"), SOFT, S("b")])], ":sup:`a b` *a\nb*"),
    ("soft break after a space is dropped", [S("a"), SPACE, SOFT, S("b")], "a b"),
    ("markers in text", [S("a\x00b\x01c")], "a\ufffdb\ufffdc"),
    # Words are looked at for the characters to escape sixteen bytes at once.
    ("markup characters last in a word", [S("a*"), SPACE, S("a|"), SPACE, S("b\\"), SPACE, S("a^]")],
     "a\\* a\\| b\\\\ a^]"),
    ("markup characters after characters past ASCII", [S("\u00e9*"), SPACE, S("\u2019_"), SPACE, S("\u044f\u2019|")],
     "\u00e9\\* \u2019\\_ \u044f\u2019\\|"),
    ("a markup character as the sixteenth byte and the seventeenth",
     [S("0123456789abcde*"), SPACE, S("0123456789abcdef*"), SPACE, S("\u00e9" * 7 + "x*")],
     "0123456789abcde\\* 0123456789abcdef\\* " + "\u00e9" * 7 + "x\\*"),
]


@pytest.mark.parametrize("name, inlines, expected", INLINES, ids=[c[0] for c in INLINES])
def test_inlines(name, inlines, expected):
    assert rst(P(*inlines)) == expected + "\n"


TABLES = [
    ("simple", table([colspec(), colspec()], [row(cell(plain("H1")), cell(plain("Head")))],
                     [row(cell(plain("a")), cell(plain("b c")))]),
     "== ====\nH1 Head\n== ====\na  b c\n== ====\n"),
    ("simple with an empty first cell", table([colspec(), colspec()], [], [row(cell(), cell(plain("b")))]),
     "== =\n\\  b\n== =\n"),
    ("empty head row left out", table([colspec(), colspec()], [row(cell(), cell())], [row(cell(plain("a")), cell(plain("b")))]),
     "= =\na b\n= =\n"),
    ("soft break stays on the row", table([colspec(), colspec()], [], [row(cell(Pl(S("a"), SOFT, S("b"))), cell(plain("c")))]),
     "=== =\na b c\n=== =\n"),
    ("one column is a grid", table([colspec()], [row(cell(plain("H")))], [row(cell(plain("abc")))]),
     "+-----+\n| H   |\n+=====+\n| abc |\n+-----+\n"),
    ("grid with a fraction", table([colspec(width=0.25), colspec(), colspec()], [], [row(cell(plain("a")), cell(plain("b")), cell(plain("c")))]),
     "+" + "-" * 17 + "+---+---+\n| a" + " " * 15 + "| b | c |\n+" + "-" * 17 + "+---+---+\n"),
    ("grid keeps paragraphs apart", table([colspec(width=0.1)], [], [row(cell(para("aaa bbb"), para("x")))]),
     "+---------+\n| aaa bbb |\n|         |\n| x       |\n+---------+\n"),
    ("wide characters count two columns", table([colspec(), colspec()], [], [row(cell(plain("\u4e2d\u6587")), cell(plain("b")))]),
     "==== =\n\u4e2d\u6587 b\n==== =\n"),
    ("caption", table([colspec(), colspec()], [], [row(cell(plain("a")), cell(plain("b")))], caption=[plain("Cap")]),
     ".. table:: Cap\n\n   = =\n   a b\n   = =\n"),
    ("no rows", table([colspec(), colspec()], [], []), ""),
    ("grid widths 3 and 5", table([colspec(width=0.01), colspec(width=0.01)], [row(cell(plain("abc")), cell(plain("abcde")))],
                                  [row(cell(plain("x")), cell(plain("y")))]),
     "+-----+-------+\n| abc | abcde |\n+=====+=======+\n| x   | y     |\n+-----+-------+\n"),
    ("grid keeps an empty head row", table([colspec()], [row(cell())], [row(cell(plain("a")))]),
     "+---+\n|   |\n+===+\n| a |\n+---+\n"),
    ("a span makes a grid", table([colspec(), colspec()], [], [row(cell(plain("a"), colspan=2))]),
     "+---+---+\n| a     |\n+---+---+\n"),
    ("a set width only widens a column", table([colspec(width=0.05), colspec(width=0.05)], [],
                                               [row(cell(plain("aaa bbbbbbbbbbbb")), cell(plain("c")))]),
     "+------------------+---+\n| aaa bbbbbbbbbbbb | c |\n+------------------+---+\n"),
    ("caption without rows", table([colspec(), colspec()], [], [], caption=[plain("Cap")]), ".. table:: Cap\n"),
    ("foot rows follow the body", table([colspec(), colspec()], [row(cell(plain("h")), cell(plain("i")))],
                                        [row(cell(plain("a")), cell(plain("b")))],
                                        foot_rows=[row(cell(plain("f")), cell(plain("g")))]),
     "= =\nh i\n= =\na b\nf g\n= =\n"),
]


@pytest.mark.parametrize("name, block, expected", TABLES, ids=[c[0] for c in TABLES])
def test_tables(name, block, expected):
    assert rst(block) == expected


# Shapes that once took exponential or quadratic time, at a small size: the
# text of a link is rendered once (links inside links, with their notes and
# images, queued once and in order), image names are looked up, not
# searched, and a captioned table is written without copying it.
LINEAR = [
    ("links inside links", [P(link([S("a"), SPACE, link([S("b"), note(para("n")), link([S("c")], "http://c")],
                                                        "http://b"), SPACE, S("d")], "http://a"))],
     "`a <http://a>`__ `b <http://b>`__ [1]_\\ `c <http://c>`__ `d <http://a>`__\n\n.. [1]\n   n\n"),
    ("a link inside a link to the same url", [P(link([link([S("http://a")], "http://a")], "http://a"))],
     "http://a\n"),
    ("a link in emphasis in a link", [P(link([S("a"), I("Emph", [link([S("b"), note(para("n"))], "http://b")]),
                                              note(para("m"))], "http://a"))],
     "`a\\ \\ b <http://a>`__ [1]_ [2]_\n\n.. [1]\n   n\n\n.. [2]\n   m\n"),
    ("images in links inside a link", [P(link([link([image([], "i.png")], "http://b"), image([S("x")], "j.png"),
                                               image([], "k.png")], "http://a"))],
     "|image1|\\ |x|\\ |image2|\n\n.. |image1| image:: i.png\n   :target: http://b\n"
     ".. |x| image:: j.png\n   :target: http://a\n.. |image2| image:: k.png\n   :target: http://a\n"),
    ("a note and an image in a link in emphasis in a link",
     [P(link([link([S("b")], "http://b"), I("Emph", [link([S("c"), note(para("n")), SPACE, image([], "i.png"),
                                                            I("Emph", [S("e")])], "http://c")])], "http://a"))],
     "`b <http://b>`__\\ `c e <http://a>`__ [1]_\n\n.. [1]\n   n\n"),
    ("a linked image three links deep",
     [P(link([link([link([image([I("Superscript", [S("s")])], "i.png")], "http://c"), S("b")], "http://b")],
             "http://a"))],
     "|s|\\ `b <http://b>`__\n\n.. |s| image:: i.png\n   :target: http://c\n"),
    ("a generated image name skips a description's",
     [P(image([S("image1")], "1.png"), SPACE, image([], "2.png"))],
     "|image1| |image2|\n\n.. |image1| image:: 1.png\n.. |image2| image:: 2.png\n"),
    ("image names", [P(image([S("a")], "1.png"), image([S("b")], "2.png"), image([S("a")], "3.png"),
                       image([], "4.png"), image([S("image2")], "5.png"), image([], "6.png"))],
     "|a|\\ |b|\\ |image1|\\ |image2|\\ |image3|\\ |image4|\n\n.. |a| image:: 1.png\n.. |b| image:: 2.png\n"
     ".. |image1| image:: 3.png\n.. |image2| image:: 4.png\n.. |image3| image:: 5.png\n.. |image4| image:: 6.png\n"),
    ("captioned table in a captioned table",
     [table([colspec()], [], [row(cell(table([colspec(), colspec()], [],
                                             [row(cell(plain("x")), cell(P(S("y"), note(para("n")))))],
                                             caption=[plain("inner")])))], caption=[plain("outer")])],
     ".. table:: outer\n\n   +------------------+\n   | .. table:: inner |\n   |                  |\n"
     "   |    = ======      |\n   |    x y [1]_      |\n   |    = ======      |\n   +------------------+\n\n"
     ".. [1]\n   n\n"),
    ("line block with notes", [P(S("a"), note(para("n")), BR, link([S("l"), note(para("m"))], "http://x"), BR)],
     "| a [1]_\n| `l <http://x>`__ [2]_\n\n.. [1]\n   n\n\n.. [2]\n   m\n"),
]


@pytest.mark.parametrize("name, blocks, expected", LINEAR, ids=[c[0] for c in LINEAR])
def test_linear_shapes(name, blocks, expected):
    assert rst(*blocks) == expected


# ---- docutils reads what we write ----

needs_docutils = pytest.mark.skipif(docutils is None, reason="docutils is not installed")


def _check(cases):
    """Each (name, JSON document) written as rst and judged by docutils: no
    message, the words in order, no markup left as text."""
    failures = []
    for name, json_text in cases:
        out = q.convert(json_text, "json", "rst")
        problems = judge(json_text, out)
        if problems:
            failures.append(f"{name}: {problems[:3]}\n{out[:500]}")
    assert not failures, "\n\n".join(failures[:5])


def _abcd(n):
    return " ".join(["abcd"] * n)


# The references of 1,500 footnotes, a space between each two; the last
# space at or before column 9,000 is the 8,997th character.
_NOTE_REFS = " ".join(f"[{k}]_" for k in range(1, 1501))
_XS = " + ".join(["x"] * 2300)


def _nested_notes(depth, inner):
    blocks = inner
    for _ in range(depth):
        blocks = [P(S("n"), note(*blocks))]
    return blocks


# What docutils once read otherwise than meant, written as it can hold it:
# headings that skip a level, inline markup inside a link or inside other
# markup (which reStructuredText cannot nest), empty containers and links
# without a target.
CONSUMED = [
    # A carriage return alone in code is a line break (docutils ends a line
    # there, as at its other line ends, and the unindented rest would leave
    # the literal block); one before a line feed is one line break with it.
    ("a carriage return in preformatted text", "html", "<pre>a&#13;b\nc</pre>", "::\n\n   a\n   b\n   c\n"),
    ("a carriage return in code in a list item", "html", "<ul><li><pre>a&#13;b</pre><p>after</p></li></ul>",
     "- ::\n\n     a\n     b\n\n  after\n"),
    ("docutils' line ends in code", "json",
     doc(code_block("x\ry\r\nz\x1cw\x1dv\x1eu\x85t\u2028s\u2029r\x0bq\x0cp", ["python"])),
     ".. code:: python\n\n   x\n   y\n   z\n   w\n   v\n   u\n   t\n   s\n   r\x0bq\x0cp\n"),
    ("docutils' line ends in a long code line", "json", doc(code_block("a\r" + "b" * 9000)),
     ".. parsed-literal::\n   :class: code\n\n   a\n   " + "b" * 4000 + "\\\n   " + "b" * 4000 + "\\\n   "
     + "b" * 1000 + "\n"),
    ("a carriage return in a raw block", "json", doc(raw_block("html", "<b>x\r</b>"), para("y")),
     ".. raw:: html\n\n   <b>x\n   </b>\n\ny\n"),
    ("skipped heading levels read as sections", "markdown",
     "# A\n\n## B\n\n### C\n\n## D\n\n#### E\n\n###### F\n\n### G\n",
     "A\n=\n\nB\n-\n\nC\n~\n\nD\n-\n\nE\n~\n\nF\n^\n\nG\n~\n"),
    ("a first heading below level 1", "markdown", "## B\n\nx\n\n# A\n\ny\n", "B\n=\n\nx\n\nA\n=\n\ny\n"),
    ("a figure's caption stays out of the code or list before it", "html",
     "<figure><pre><code>x = 1\n</code></pre><figcaption>Cap</figcaption></figure>"
     "<figure><ul><li>a</li></ul><figcaption>Cap2</figcaption></figure>"
     "<figure><p>b</p><figcaption>Cap3</figcaption></figure>",
     "::\n\n   x = 1\n\n..\n\n   Cap\n\n- a\n\n..\n\n   Cap2\n\nb\n\n   Cap3\n"),
    ("code in a link is text", "markdown", "[`f`](http://x.y/)\n", "`f <http://x.y/>`__\n"),
    ("emphasis in a link is text", "markdown", "[a *b* **c**](http://x.y/)\n", "`a b c <http://x.y/>`__\n"),
    ("a note in a link follows it", "markdown", "[a^[note]](http://x.y/) b\n",
     "`a <http://x.y/>`__ [1]_ b\n\n.. [1]\n   note\n"),
    ("an image in a link's text is a linked image", "markdown", "[![i](a.png) text](http://x.y/)\n",
     "|i| `text <http://x.y/>`__\n\n.. |i| image:: a.png\n   :target: http://x.y/\n"),
    ("code in emphasis splits it", "markdown", "*a `c` b*\n", "*a* ``c`` *b*\n"),
    ("code at the end of strong text", "markdown", "**a `c`**\n", "**a** ``c``\n"),
    ("math in emphasis splits it", "markdown", "*a $x$ b*\n", "*a* :math:`x` *b*\n"),
    ("a note in emphasis follows it", "markdown", "*a^[note] b*\n", "*a b* [1]_\n\n.. [1]\n   note\n"),
    ("strong text in emphasis, escaped spaces outside the markup", "commonmark", "*(**foo**)*\n",
     "*(*\\ **foo**\\ *)*\n"),
    ("strong text between emphasis", "commonmark", "*foo**bar**baz*\n", "*foo*\\ **bar**\\ *baz*\n"),
    ("two strong texts in emphasis", "commonmark", "***a** **b***\n", "**a** **b**\n"),
    ("a link with an empty target is its text", "commonmark", "[foo]: <>\n\n[foo]\n", "foo\n"),
    ("a link without text shows its URL", "commonmark", "[](./target.md)\n", "`<./target.md>`__\n"),
    ("a backslash in a URL", "commonmark", "<http://a.b/c\\d>\n", "`http://a.b/c\\\\d <http://a.b/c\\\\d>`__\n"),
    ("a space in a URL", "commonmark", "[x](<a b>)\n", "`x <a\\ b>`__\n"),
    # A role cannot start or end with white space, nor be empty.
    ("white space at the ends of math", "json",
     doc(P(S("x"), SPACE, math("a "), SPACE, S("y"), SPACE, math(" "), SPACE, S("z"), SPACE, math("\tb + c\n"))),
     "x :math:`a` y z :math:`b + c`\n"),
    ("spaces at the ends of code", "commonmark", "a ` b ` c and ` d` e\n", "a ``b`` c and ``d`` e\n"),
    ("an empty container", "json", doc(div([]), para("x"), div([plain("")], ident="d")), "x\n"),
    ("a table of head rows only", "json",
     doc(table([colspec()], [row(cell(plain("h"))), row(cell(plain("i")))], [])),
     "+---+\n| h |\n+---+\n| i |\n+---+\n"),
    # White space at the ends of a URL is left out (escaped at the end it
    # kept the reference from being read); white space beyond ASCII inside
    # it, which docutils drops even escaped, is percent-encoded.
    ("a URL ending in white space", "json",
     doc(P(link([S("a")], "http://x.y/ \t"), SPACE, link([S("b")], "http://x.y/\u00a0"), SPACE,
           link([S("c")], "http://x.y/a\u00a0b"))),
     "`a <http://x.y/>`__ `b <http://x.y/>`__ `c <http://x.y/a%C2%A0b>`__\n"),
    # Bytes inside a character are no white space: U+2020 and U+300C end in
    # the bytes of a space and a form feed, and the second byte of U+0142
    # and the first of the next one make the bytes of U+0085.
    ("characters ending in the bytes of white space in URLs", "gfm",
     "[1](#a\u2020) [2](https://e.com/\u300cx\u300d) [3](#\u0142\u0142)\n",
     "`1 <#a\u2020>`__ `2 <https://e.com/\u300cx\u300d>`__ `3 <#\u0142\u0142>`__\n"),
    # The backslash escaping the next character ends a reference name.
    ("an underscore before an escaped character", "json", doc(P(S("THROW_ERR_*"), SPACE, S("a_|"), SPACE, S("a_`"))),
     "THROW_ERR\\_\\* a\\_\\| a\\_\\`\n"),
    # Inside markup any markup character before an escaped one: the
    # backslash would let it end the markup early.
    ("markup characters before escaped ones in emphasis", "json",
     doc(P(I("Emph", [S("***"), SPACE, S("Commands"), SPACE, S("***")]))), "*\\*\\*\\* Commands \\*\\*\\**\n"),
    # No start-string between an opening and a closing bracket or quote.
    ("markup between an opening and a closing bracket", "json",
     doc(P(S("x<"), I("Strong", [S(">")]), SPACE, S("a'"), link([S("'")], "http://x.y/"), SPACE, S("\u201c"),
           I("Emph", [S("\u201d")]), S("("), code(")"))),
     "x<\\ **>** a'\\ `' <http://x.y/>`__ \u201c\\ *\u201d*\\ (\\ ``)``\n"),
    # Punctuation beyond ASCII bounds inline markup as ASCII punctuation does.
    ("punctuation beyond ASCII beside markup characters", "json",
     doc(P(S("\u6211\u4eec\u79f0_refspec_\u3002"), SPACE, S("\u201c*a\u201d"), SPACE, S("\u00ab|b|\u00bb"), SPACE,
           S("x\u2014_y"))),
     "\u6211\u4eec\u79f0_refspec\\_\u3002 \u201c\\*a\u201d \u00ab\\|b\\|\u00bb x\u2014\\_y\n"),
    ("a backquote before a quote or full stop in code", "json",
     doc(P(code("a`'b"), SPACE, code('x`"'), SPACE, code("p`.q"))),
     ":literal:`a\\`'b` :literal:`x\\`\"` :literal:`p\\`.q`\n"),
    # docutils counts a variation selector as a column, and these emoji as
    # two.
    ("an emoji with a variation selector in a title", "json",
     doc(header(1, [S("\u263a\ufe0f")]), para("x"), header(2, [S("\u2b50"), SPACE, S("a")])),
     "\u263a\ufe0f\n==\n\nx\n\n\u2b50 a\n----\n"),
    ("a line break in a title", "json", doc(header(1, [S("a"), BR, S("b")]), para("x")), "a b\n===\n\nx\n"),
    ("an identifier starting with an underscore", "json", doc(header(1, [S("Priv")], ident="_priv"), para("x")),
     ".. _\\_priv:\n\nPriv\n====\n\nx\n"),
    # docutils refuses a document with a line of over 10,000 characters:
    # lines of text break at spaces, long words are cut by escaped line
    # breaks (which docutils drops), long URIs over lines.
    ("a long paragraph line", "json", doc(P(*words(" ".join(["abcd"] * 4000)))),
     "\n".join(" ".join(["abcd"] * n) for n in (1800, 1749, 451)) + "\n"),
    ("a long word", "json", doc(P(S("y"), SPACE, S("x" * 9001))),
     "y " + "x" * 4000 + "\\\n" + "x" * 4000 + "\\\n" + "x" * 1001 + "\n"),
    ("long punctuation", "json", doc(P(S("a*" * 4501))),
     ("a*" * 1999 + "a\\*\\\n") * 2 + "a*" * 500 + "a\\*\n"),
    ("a long link and image", "json", doc(P(link([S("l")], "http://x.y/" + "q" * 8990), SPACE,
                                            image([S("i")], "data:," + "A" * 8995))),
     "`l <" + "http://x.y/" + "q" * 3989 + "\n" + "q" * 4000 + "\n" + "q" * 1001 + ">`__ |i|\n\n"
     ".. |i| image:: data:," + "A" * 3994 + "\n   " + "A" * 4000 + "\n   " + "A" * 1001 + "\n"),
    # A block quote after a directive would be read as its content.
    ("a quote after a raw block", "json", doc(raw_block("html", "<b>"), quote(para("q"))),
     ".. raw:: html\n\n   <b>\n\n..\n\n   q\n"),
    ("a quote after a container", "json", doc(div([para("d")]), quote(para("q"))),
     ".. container::\n\n   d\n\n..\n\n   q\n"),
    ("a quote after a figure", "json",
     doc(figure([plain("Cap")], [Pl(image([S("alt")], "a.png"))]), quote(para("q"))),
     ".. figure:: a.png\n   :alt: alt\n\n   Cap\n\n..\n\n   q\n"),
    ("a quote after display math", "json", doc(P(math("x^2", display=True)), quote(para("q"))),
     ".. math:: x^2\n\n..\n\n   q\n"),
    ("a quote after a captioned table", "json",
     doc(table([colspec(), colspec()], [], [row(cell(plain("a")), cell(plain("b")))], caption=[plain("Cap")]),
         quote(para("q"))),
     ".. table:: Cap\n\n   = =\n   a b\n   = =\n\n..\n\n   q\n"),
    ("a quote after a rubric", "json", doc(quote(header(2, [S("T")]), quote(para("q")))),
     "   .. rubric:: T\n\n   ..\n\n      q\n"),
    # docutils gives a section the id of its title ("napi_finalize" becomes
    # napi-finalize): a link to a heading or container whose id it makes
    # otherwise names a target written for it; others stay as they were.
    ("a link to a heading named otherwise", "gfm",
     "# napi_finalize\n\nSee [it](#napi_finalize), [this](#other) and [](#napi_finalize).\n\n## Other\n",
     ".. _napi_finalize:\n\nnapi_finalize\n=============\n\n"
     "See `it <napi_finalize_>`__, `this <#other>`__ and `<napi_finalize_>`__.\n\nOther\n-----\n"),
    ("links to containers", "html",
     '<p><a href="#a:b"><img src="i.png" alt="im"></a> <a href="#e_mpty">e</a> <a href="#ok">k</a></p>'
     '<div id="a:b"><p>d</p></div><div id="e_mpty"></div><div id="ok"><p>o</p></div>',
     "|im| `e <e_mpty_>`__ `k <#ok>`__\n\n.. container::\n   :name: a:b\n\n   d\n\n.. _e_mpty:\n\n"
     ".. container::\n   :name: ok\n\n   o\n\n.. |im| image:: i.png\n   :target: `a:b`_\n"),
    ("a target name defined once", "json",
     doc(header(1, [S("A")], ident="x"), header(1, [S("B")], ident="X"), div([para("d")], ident="x"),
         P(link([S("l")], "#x"))),
     ".. _x:\n\nA\n=\n\nB\n=\n\n.. container::\n\n   d\n\n`l <#x>`__\n"),
    # Links to a paragraph, a term and its definition, lists, a quotation,
    # an unwrapped element, formatting, a summary and table cells of a web
    # page.
    ("links to the identifiers of a page's elements", "html", LINKED_IDS_PAGE,
     "To `p <#p>`__ `dl <#dl>`__ `dt <#t>`__ `dd <#d>`__ `ul <#ul>`__ `blockquote <#q>`__ `nav <#n>`__ "
     "`sup <#s>`__ `b <#b>`__ `cite <#c>`__ `summary <#m>`__ `th <#h>`__ `td <#r>`__\n\n"
     ".. _p:\n\n.. _b:\n\n.. _c:\n\nPara **bold** cite.\n\n"
     ".. container::\n   :name: dl\n\n   .. _t:\n\n   Term\n      .. _d:\n\n      Def\n\n"
     ".. container::\n   :name: ul\n\n   - item\n\n.. container::\n   :name: q\n\n   ..\n\n      quote\n\n"
     ".. container::\n   :name: n\n\n   nav\n\n.. _s:\n\nMark\\ :sup:`1`\n\n"
     ".. container:: details\n\n   .. _m:\n\n   Sum\n\n   more\n\n"
     "+--------+\n| .. _h: |\n|        |\n| H      |\n+========+\n| .. _r: |\n|        |\n| cell   |\n"
     "+--------+\n"),
    # A link's identifier is a target too: a heading's link to itself, as
    # documentation sites write them, and a link in a paragraph.
    ("links to links", "html",
     '<h2>Title<a href="#all_x" id="all_x">#</a></h2>'
     '<p>See <a href="#all_x">it</a>, <a id="p1" href="http://e.com/">e</a> and <a href="#p1">back</a>.</p>',
     ".. _all_x:\n\nTitle\\ `# <all_x_>`__\n=====================\n\n.. _p1:\n\n"
     "See `it <all_x_>`__, `e <http://e.com/>`__ and `back <#p1>`__.\n"),
    # Markup first or last in a span's (or citation's) content is bounded by
    # what stands around the span: "Word`# <#t>`__" shows as text, and a
    # name reference read as "v_" finds no target.
    ("a link right after a word inside a span", "markdown", "# A {#t-_-v}\n\nWord[[#](#t-_-v)]{.c} and\n",
     ".. _t-_-v:\n\nA\n=\n\nWord\\ `# <t-_-v_>`__ and\n"),
    ("markup at the ends of spans and citations", "json",
     doc(P(S("a"), span([I("Emph", [S("b")])]), S("c"), SPACE, span([span([S("x"), code("d")])]), S("e"), SPACE,
           S("f"), I("Cite", [[], [link([S("g")], "http://x.y/"), S("h")]]), SPACE, S("("), span([I("Strong", [S("i")])]),
           S(")"), SPACE, span([S("j"), note(para("n"))]), S("k"))),
     "a\\ *b*\\ c x\\ ``d``\\ e f\\ `g <http://x.y/>`__\\ h (**i**) j [1]_\\ k\n\n.. [1]\n   n\n"),
    # An empty span before a space left the paragraph indented: a block
    # quote.
    ("an empty strong span before text", "html", "<p><strong></strong> The technique</p>", "The technique\n"),
] + [(name, "json", src, expected) for name, src, expected in [
    # docutils refuses a document with a line of over 10,000 characters.
    # Code is a parsed literal, its markup escaped, its tabs expanded and
    # its long lines cut by escaped line breaks (a literal block's lines
    # cannot break).
    ("a code line too long for a line",
     doc(code_block("a*b\tc:`d`_|@\\\n" + "x" * 9000 + "y" * 10, classes=["python"])),
     ".. parsed-literal::\n   :class: code python\n\n   a\\*b     c\\:\\`d\\`\\_\\|\\@\\\\\n   " + "x" * 4000 +
     "\\\n   " + "x" * 4000 + "\\\n   " + "x" * 1000 + "y" * 10 + "\n"),
    # A title or term is one line: a longer one stands in substitutions
    # (each holding at most 8,000 characters, as docutils takes none whose
    # text passes its limit); a note's reference follows them.
    ("a title too long for a line", doc(header(1, words(_abcd(1801))), para("x")),
     "|text1| |text2|\n===============\n\nx\n\n.. |text1| replace::\n   " + _abcd(1600) +
     "\n.. |text2| replace::\n   " + _abcd(201) + "\n"),
    ("a word too long for a title", doc(header(1, [S("t" * 9001), note(para("n"))]), para("x")),
     "|text1|\\ |text2| [1]_\n=====================\n\nx\n\n.. [1]\n   n\n\n.. |text1| replace::\n   " + "t" * 8000 +
     "\n.. |text2| replace::\n   " + "t" * 1001 + "\n"),
    ("emphasis too long for a term", doc(deflist(([I("Emph", words(_abcd(1801)))], [[para("d")]]))),
     "|text1| |text2|\n   d\n\n.. |text1| replace::\n   " + _abcd(1600) + "\n.. |text2| replace::\n   " +
     _abcd(201) + "\n"),
    ("line breaks in a term", doc(deflist(([S("a"), SOFT, S("b"), BR, S("c")], [[para("d")]]))), "a b c\n   d\n"),
    # A rubric, a table caption and an alternate text go on over lines.
    ("a rubric too long for a line", doc(quote(header(2, words(_abcd(1801))))),
     "   .. rubric:: " + _abcd(1797) + "\n      " + _abcd(4) + "\n"),
    ("a table caption too long for a line",
     doc(table([colspec(), colspec()], [], [row(cell(plain("a")), cell(plain("b")))], caption=[plain(_abcd(1801))])),
     ".. table:: " + _abcd(1798) + "\n   " + _abcd(3) + "\n\n   = =\n   a b\n   = =\n"),
    ("an alternate text too long for a line",
     doc(figure([plain("cap")], [Pl(image(words(_abcd(1801)), "a.png"))])),
     ".. figure:: a.png\n   :alt: " + _abcd(1798) + "\n      " + _abcd(3) + "\n\n   cap\n"),
    # Its spaces were replacement characters.
    ("spaces in an alternate text", doc(figure([plain("cap")], [Pl(image(words("a b"), "a.png"))])),
     ".. figure:: a.png\n   :alt: a b\n\n   cap\n"),
    # A description too long for a substitution name names none: its start
    # is the image's alternate text. A long target goes on over lines.
    ("an image description too long for a name",
     doc(P(image(words(_abcd(1601)), "a.png"), SPACE, link([image([S("i")], "b.png")], "http://x.y/" + "q" * 8990))),
     "|image1| |i|\n\n.. |image1| image:: a.png\n   :alt: " + _abcd(1600) + "\n.. |i| image:: b.png\n"
     "   :target: http://x.y/" + "q" * 3989 + "\n      " + "q" * 4000 + "\n      " + "q" * 1001 + "\n"),
    # A table too wide for a line is a list table.
    ("a grid table too wide for a line",
     doc(table([colspec()] * 3, [row(*[cell(plain("h"))] * 3)],
               [row(cell(para("x" * 3000)), cell(plain("y" * 3000)), cell(para("p"), para("z" * 3000))),
                row(cell(quote(para("q"))))])),
     ".. list-table::\n   :header-rows: 1\n\n   -\n\n     - h\n     - h\n     - h\n   -\n\n     - " + "x" * 3000 +
     "\n     - " + "y" * 3000 + "\n     - p\n\n       " + "z" * 3000 + "\n\n   -\n\n     - ..\n\n          q\n"
     "     -\n     -\n"),
    ("a simple table too wide for a line",
     doc(table([colspec()] * 2, [row(cell(plain("h")), cell(plain("i")))],
               [row(cell(plain("1.")), cell(plain("x" * 9000)))])),
     ".. list-table::\n   :header-rows: 1\n\n   -\n\n     - h\n     - i\n   -\n\n     - \\1.\n     - " + "x" * 9000 + "\n"),
    # A line of escaped backslashes reads as an underline or a transition:
    # it starts with an escaped space, which docutils drops; a long word of
    # them is cut too.
    ("words of backslashes", doc(P(S("\\\\")), P(S("a"), SOFT, S("\\" * 3)), P(S("\\" * 9001))),
     "\\ \\\\\\\\\n\na\n\\ " + "\\" * 6 + "\n\n\\ " + "\\\\" * 3999 + "\\\n\\ " + "\\\\" * 4000 + "\\\n\\ " +
     "\\\\" * 1002 + "\n"),
    # Code is cut into the literal role's lines; math and roles break at
    # their spaces.
    ("code too long for a line", doc(P(S("a"), SPACE, code("c" * 9001), SPACE, code("`" + "d" * 8999 + " e"))),
     "a :literal:`" + "c" * 4000 + "\\\n" + "c" * 4000 + "\\\n" + "c" * 1001 + "` :literal:`\\`" + "d" * 3999 +
     "\\\n" + "d" * 4000 + "\\\n" + "d" * 1000 + " e`\n"),
    # Not after a backquote that is not escaped (the break would end the
    # role there), nor before white space (which would indent the line).
    ("code too long for a line, cut where it may be",
     doc(P(code("c" * 3999 + "`" + "d" * 5010)), P(link([code("x" * 4000 + " " + "y" * 5001)], "http://x.y/"))),
     ":literal:`" + "c" * 3999 + "\\`\\\n" + "d" * 4000 + "\\\n" + "d" * 1010 + "`\n\n`" + "x" * 4000 + " \\\n" +
     "y" * 4000 + "\\\n" + "y" * 1001 + " <http://x.y/>`__\n"),
    ("math too long for a line", doc(P(S("a"), SPACE, math(_XS)), P(math("y = " + _XS.replace("x", "y"), display=True))),
     "a :math:`" + _XS[:8991] + "\n" + _XS[8992:] + "`\n\n.. math::\n\n   " + ("y = " + _XS.replace("x", "y"))[:8997] +
     "\n   " + ("y = " + _XS.replace("x", "y"))[8998:] + "\n"),
    ("a superscript too long for a line", doc(P(S("a"), I("Superscript", words(_abcd(1801))))),
     "a\\ :sup:`" + _abcd(1798) + "\n" + _abcd(3) + "`\n"),
    # Markup right beside other pieces takes an escaped space; after a run of
    # over 4,000 characters with no space, an escaped line break instead.
    ("markup beside words too long for a line",
     doc(P(S("x" * 4001), code("c"), S("y" * 5000)),
         bullets([P(S("x" * 4000), code("c"), S("y"))], [P(S("x" * 4001), I("Strong", [S("s")]), S("y"))])),
     "x" * 4001 + "\\\n``c``\\ " + "y" * 5000 + "\n\n- " + "x" * 4000 + "\\ ``c``\\\n  y\n\n- " + "x" * 4001 +
     "\\\n  **s**\\ y\n"),
    # A footnote reference's space is a place to break a long line.
    ("footnote references too many for a line", doc(P(*[note(para("n"))] * 1500)),
     _NOTE_REFS[:8996] + "\n" + _NOTE_REFS[8997:] + "\n\n" + "\n".join(f".. [{k}]\n   n\n" for k in range(1, 1501))),
    ("images beside images too long for a line",
     doc(P(*[image([S("x")], f"i{k}.png") for k in range(1000)])),
     "".join(("|x|" if k == 0 else f"|image{k}|") + ("" if k == 999 else "\\\n" if k in (343, 677) else "\\ ")
             for k in range(1000)) + "\n\n" + ".. |x| image:: i0.png\n" +
     "".join(f".. |image{k}| image:: i{k}.png\n" for k in range(1, 1000))),
    # Raw HTML breaks at a space.
    ("raw HTML too long for a line", doc(raw_block("html", "<b>" + " x" * 4600 + "</b>")),
     ".. raw:: html\n\n   <b>" + " x" * 4496 + "\n   x" + " x" * 103 + "</b>\n"),
    # A link to a span lands on a target before the block holding it
    # (named by its identifier where docutils makes another id of it).
    ("links to spans", doc(P(span([S("x")], ident="s"), SPACE, span([S("y")], ident="my_span")), P(S("z"),
                             note(para("n"), Pl(span([S("w")], ident="in-note")))),
                           P(link([S("a")], "#s"), SPACE, link([S("b")], "#my_span"), SPACE, link([S("c")], "#in-note"))),
     ".. _s:\n\n.. _my_span:\n\nx y\n\nz [1]_\n\n`a <#s>`__ `b <my_span_>`__ `c <#in-note>`__\n\n.. [1]\n   n\n\n"
     "   .. _in-note:\n\n   w\n"),
    ("links to spans in a list, a term and a table", doc(
        bullets([plain("a"), Pl(span([S("x")], ident="l"))]), deflist(([span([S("t")], ident="t")], [[para("d")]])),
        table([colspec(), colspec()], [], [row(cell(Pl(span([S("c")], ident="c"))), cell(plain("y")))]),
        P(link([S("1")], "#l"), SPACE, link([S("2")], "#t"), SPACE, link([S("3")], "#c"))),
     "- a\n\n  .. _l:\n\n  x\n\n.. _t:\n\nt\n   d\n\n+--------+---+\n| .. _c: | y |\n|        |   |\n| c      |   |\n"
     "+--------+---+\n\n`1 <#l>`__ `2 <#t>`__ `3 <#c>`__\n"),
    ("links to spans in captions", doc(
        table([colspec(), colspec()], [], [row(cell(plain("a")), cell(plain("b")))], caption=[Pl(span([S("t")], ident="t"))]),
        figure([Pl(span([S("f")], ident="f"))], [Pl(image([S("i")], "a.png"))]),
        P(link([S("1")], "#t"), SPACE, link([S("2")], "#f"))),
     ".. _t:\n\n.. table:: t\n\n   = =\n   a b\n   = =\n\n.. _f:\n\n.. figure:: a.png\n   :alt: i\n\n   f\n\n"
     "`1 <#t>`__ `2 <#f>`__\n"),
    # A link's identifier is a target too, in a cell as well.
    ("a link to a link in a table",
     doc(table([colspec(), colspec()], [], [row(cell(Pl(link([S("c")], "http://x.y/", ident="c"))), cell(plain("y")))]),
         P(link([S("1")], "#c"))),
     "+---------------------+---+\n| .. _c:              | y |\n|                     |   |\n"
     "| `c <http://x.y/>`__ |   |\n+---------------------+---+\n\n`1 <#c>`__\n"),
    # The target a link needs before a heading is written where the heading
    # starts, whether the link comes before it, after it or in a note; one
    # of a name taken already is not written again.
    ("targets of headings that links need",
     doc(P(link([S("up")], "#a_b")), header(1, [S("a_b")], ident="a_b"), header(1, [S("c_d")], ident="c_d"),
         header(1, [S("Other")], ident="A_B"), header(1, [S("e_f")], ident="e_f"),
         P(S("x"), note(P(link([S("l")], "#e_f"))), SPACE, link([S("2")], "#A_B"))),
     "`up <a_b_>`__\n\n.. _a_b:\n\na_b\n===\n\nc_d\n===\n\nOther\n=====\n\n.. _e_f:\n\ne_f\n===\n\n"
     "x [1]_ `2 <A_B_>`__\n\n.. [1]\n   `l <e_f_>`__\n"),
    ("the target of a last heading before the notes",
     doc(P(link([S("up")], "#a_b"), note(para("n"))), header(1, [S("a_b")], ident="a_b")),
     "`up <a_b_>`__ [1]_\n\n.. _a_b:\n\na_b\n===\n\n.. [1]\n   n\n"),
    ("the target of a heading after those of its spans",
     doc(header(1, [S("a_b"), SPACE, span([S("s")], ident="s_p")], ident="a_b-s"), para("x"), header(2, [S("c_d")], ident="c_d"),
         P(link([S("1")], "#a_b-s"), SPACE, link([S("2")], "#s_p"), SPACE, link([S("3")], "#c_d"))),
     ".. _s_p:\n\n.. _a_b-s:\n\na_b s\n=====\n\nx\n\n.. _c_d:\n\nc_d\n---\n\n`1 <a_b-s_>`__ `2 <s_p_>`__ `3 <c_d_>`__\n"),
    # A rubric has no id of its own: a link to one names a target.
    ("a link to a rubric", doc(quote(header(2, [S("Deep")], ident="deep")), P(link([S("go")], "#deep"))),
     "   .. _deep:\n\n   .. rubric:: Deep\n\n`go <deep_>`__\n"),
    # Notes inside notes are written however deep they nest: a link to what
    # the ninth holds lands on a target written in its footnote.
    ("a link into notes nested nine deep", doc(*_nested_notes(9, [header(1, [S("Deep")], ident="deep")]),
                                               P(link([S("go")], "#deep"))),
     "n [1]_\n\n`go <deep_>`__\n\n" + "".join(f".. [{k}]\n   n [{k + 1}]_\n\n" for k in range(1, 9))
     + ".. [9]\n   .. _deep:\n\n   .. rubric:: Deep\n"),
]]


# Notes citing notes to any depth: a chain of thirty, each citing the
# next, and notes two to a level, each citing both of the level below (nine
# levels: 1,023 notes, the 512 of the last level among them), each have a
# footnote, which docutils reads.
def _note_chain(n):
    return "body[^c0]\n\n" + "".join(f"[^c{i}]: Wix{i} [^c{i + 1}]\n\n" for i in range(n - 1)) + f"[^c{n - 1}]: Wix{n - 1}\n"


def _note_diamond(depth):
    return "body[^a0]\n\n" + "".join(f"[^a{i}]: A{i} [^a{i + 1}] [^b{i + 1}]\n\n[^b{i}]: B{i} [^a{i + 1}] [^b{i + 1}]\n\n"
                                      for i in range(depth)) + f"[^a{depth}]: LEAFA\n\n[^b{depth}]: LEAFB\n"


@pytest.mark.parametrize("dialect", ["markdown", "gfm"])
def test_notes_in_notes_as_deep_as_they_nest(dialect):
    out = q.convert(_note_chain(30), dialect, "rst")
    assert out == ("body [1]_\n\n" + "".join(f".. [{k + 1}]\n   Wix{k}  [{k + 2}]_\n\n" for k in range(29))
                   + ".. [30]\n   Wix29\n")
    if docutils is not None:
        assert judge(q.convert(_note_chain(30), dialect, "json"), out) == []
    out = q.convert(_note_diamond(9), dialect, "rst")
    assert (out.count("\n.. ["), out.count("LEAFA"), out.count("LEAFB")) == (1023, 256, 256)
    # Footnotes in the order their references are met: each level's after
    # the one above.
    bodies = re.findall(r"^\.\. \[(\d+)\]\n   (\w+)", out, re.M)
    assert [int(k) for k, _ in bodies] == list(range(1, 1024))
    assert [w for _, w in bodies[:7]] == ["A0", "A1", "B1", "A2", "B2", "A2", "B2"]
    assert [w for _, w in bodies[-512:]] == ["LEAFA", "LEAFB"] * 256
    if docutils is not None:
        assert judge(q.convert(_note_diamond(9), dialect, "json"), out) == []


@pytest.mark.parametrize("name, frm, src, expected", CONSUMED, ids=[c[0] for c in CONSUMED])
def test_written_as_docutils_reads_it(name, frm, src, expected):
    json_text = src if frm == "json" else q.convert(src, frm, "json")
    out = q.convert(json_text, "json", "rst")
    assert out == expected
    if docutils is not None:
        assert judge(json_text, out) == []


@needs_docutils
@pytest.mark.parametrize("text", ["a\rb\nc", "a\r\nb\rc\r", "a\u2028b\x1cc", "a\x85b\u2029c"])
def test_docutils_reads_code_with_other_line_ends_as_one_block(text):
    messages, tree = doctree(q.convert(doc(code_block(text)), "json", "rst"))
    assert messages == []
    assert [n.astext() for n in tree.findall(docutils.nodes.literal_block)] == ["a\nb\nc"]


@needs_docutils
def test_docutils_reads_every_short_code_as_written():
    # Every code of up to three characters drawn from those that start, end
    # or escape inline markup, each in a paragraph of its own between words:
    # docutils reads back each literal's text exactly, with no message.
    alphabet = ["`", "'", '"', "(", ")", ".", "\\", "*", " ", "a"]
    codes = ["".join(t) for n in (1, 2, 3) for t in itertools.product(alphabet, repeat=n)]
    codes = [c for c in codes if c.strip()]
    rst_text = q.convert(doc(*[P(S("x"), SPACE, code(c), SPACE, S("y")) for c in codes]), "json", "rst")
    tree = docutils.core.publish_doctree(rst_text, settings_overrides={"report_level": 5, "halt_level": 5})
    messages = [m.astext() for m in tree.findall(docutils.nodes.system_message)]
    assert messages == []
    assert [n.astext() for n in tree.findall(docutils.nodes.literal)] == [c.strip() for c in codes]


@needs_docutils
@pytest.mark.parametrize("dialect", ["commonmark", "gfm"])
def test_docutils_reads_conformance_examples(dialect):
    cases = examples(dialect)
    if not cases:
        pytest.skip(SHARED_ABSENT)
    _check([(f"{dialect} example {n}", q.convert(md, dialect, "json")) for n, _, md in cases])


@needs_docutils
def test_docutils_reads_pro_git():
    with lzma.open(shared("corpus", "progit.md.xz")) as f:
        book = f.read().decode("utf-8")
    chapters = re.split(r"(?m)^(?=# )", book)
    _check([(f"chapter {i}", q.convert(ch, "commonmark", "json")) for i, ch in enumerate(chapters)])


HOSTILE = [S(".."), SPACE, S("include::"), SPACE, S("/etc/passwd"), SOFT, S(".."), SPACE, S("raw::"), SPACE, S("html"),
           SOFT, S(":role:`x`"), SPACE, S("|sub|"), SPACE, S("_target:"), SPACE, S("`x`_"), SPACE, S("*"), SOFT,
           S("include::x[]"), SOFT, S(":attr:"), SPACE, S("v"), SOFT, S("----"), SOFT, S("#."), SPACE, S("x")]


def _documents():
    two = [colspec("AlignLeft"), colspec("AlignRight")]
    return {
        "tables": [table(two, [row(cell(plain("H1")), cell(plain("H2")))], [row(cell(plain("a b")), cell(plain("c")))],
                         caption=[plain("A caption")]),
                   table([colspec(width=0.3), colspec(width=0.7)], [row(cell(plain("H")), cell(plain("I")))],
                         [row(cell(para("a"), para("b")), cell(bullets([plain("x")], [plain("y")]))),
                          row(cell(P(S("n"), note(para("cell note")))), cell(code_block("x = 1", ["python"])))]),
                   table([colspec()] * 3, [], [row(cell(plain("a"), rowspan=2), cell(plain("b")))])],
        "notes": [P(S("a"), note(para("one"), code_block("code")), SPACE, S("b"), note(bullets([plain("x")])))],
        "images": [P(image([S("logo")], "a.png"), SPACE, link([image([S("l2")], "b.png")], "http://x")),
                   figure([plain("Cap")], [Pl(image([S("alt")], "c.png"))])],
        "math": [P(math("x^2"), SPACE, S("and")), P(math("\\sum_i i", display=True))],
        "hostile": [P(*HOSTILE), header(1, HOSTILE, ident="a\n.. include:: x"), div([para("d")], ident="x\n.. y::")],
        "nesting": [quote(bullets([ordered([[deflist(([S("t")], [[quote(para("deep"))]]))]])]))],
        "rules": [HR, HR, header(1, [S("S")]), HR, para("x"), HR],
        "headings": [header(3, [S("three")]), para("a"), header(1, [S("one")]), header(5, [S("five")]),
                     header(2, [S("two")]), header(9, [S("nine")]), quote(header(1, [S("quoted")])), para("b")],
        "inline nesting": [P(link([S("see"), SPACE, code("f()"), SPACE, I("Emph", [S("now"), note(para("why"))]),
                                   SPACE, image([S("pic")], "p.png"), SPACE, link([S("inner")], "http://i")],
                                  "http://o"), SPACE,
                             I("Emph", [S("a"), SPACE, code("c"), SPACE, math("x"), SPACE, link([S("l")], "http://l"),
                                        note(para("n")), SPACE, I("RawInline", ["tex", "\\x"]), S("b")]), SPACE,
                             I("Strong", [code(" padded "), S("s")]), SPACE,
                             I("Superscript", [code("sup")]), SPACE, link([], "http://empty-text"), SPACE,
                             link([S("no target")], ""))],
        "empty blocks": [div([]), div([bullets()]), para("x"), div([], ident="i"), quote()],
    }


@needs_docutils
@pytest.mark.parametrize("style, delim", [("DefaultStyle", "DefaultDelim"), ("Decimal", "TwoParens"),
                                          ("LowerAlpha", "TwoParens"), ("UpperRoman", "OneParen"),
                                          ("Decimal", "Period")])
def test_docutils_keeps_list_items_across_soft_breaks(style, delim):
    out = rst(ordered([[P(S("one"), SOFT, S("more"))], [P(S("two"), SOFT, S("lines"))]], start=1, style=style,
                      delim=delim))
    tree = docutils.core.publish_doctree(out, settings_overrides={"report_level": 5})
    items = [n.astext() for n in tree.findall(docutils.nodes.list_item)]
    assert items == ["one\nmore", "two\nlines"], out


@needs_docutils
def test_docutils_reads_documents():
    _check([(name, doc(*blocks)) for name, blocks in _documents().items()])


@needs_docutils
@pytest.mark.parametrize("fmt", ["docx", "odt"])
def test_docutils_reads_office_corpus(fmt):
    with open(shared("corpus", f"progit1m.{fmt}"), "rb") as f:
        _check([(f"progit1m.{fmt}", q.convert(f.read(), fmt, "json"))])


# Made into office documents by LibreOffice: headings of every level, some
# skipped, tables nested three deep, notes, lists and inline markup.
OFFICE_HTML = """<html><body><h2>Starts at two</h2><p>Opening words.</p><h1>Top heading</h1>
<p>A <em>paragraph</em> with <code>code</code> in it.</p><h4>Skipped to four</h4>
<ul><li>one item</li><li>two item<ul><li>nested item</li></ul></li></ul><h2>Back to two</h2>
<table border="1"><tr><th>Head one</th><th>Head two</th></tr><tr><td>outer cell</td><td><table border="1">
<tr><td>deep cell</td><td>other deep</td></tr><tr><td>more</td><td><table><tr><td>third level</td></tr></table></td>
</tr></table></td></tr><tr><td>last</td><td>row</td></tr></table><h6>Level six</h6><p>Six words follow.</p>
<h3>Level three</h3><p><a href="http://x.y/"><em>linked</em> <code>f</code> words</a> after.</p><h5>Level five</h5>
<ol><li>first</li><li>second</li></ol></body></html>"""


def _office_blocks():
    two = [colspec(), colspec()]
    inner = table(two, [row(cell(plain("inner head")), cell(plain("second")))],
                  [row(cell(para("deep cell")), cell(P(S("noted"), note(para("table note")))))])
    return [header(1, words("Top heading")), para("Opening words here."), header(2, words("Second level")),
            P(*words("A paragraph with a note"), note(para("The note text."))), header(4, words("Skipped to four")),
            bullets([plain("one item")], [plain("two item")]), header(2, words("Back to two")),
            table(two, [row(cell(plain("Head one")), cell(plain("Head two")))],
                  [row(cell(para("outer cell")), cell(inner)), row(cell(plain("last")), cell(plain("row")))]),
            header(6, words("Level six")), para("Six words follow the heading."), header(3, words("Level three")),
            P(I("Emph", [S("emphasis"), SPACE, code("code")]), SPACE, link([code("f"), SPACE, S("link")], "http://x.y/"))]


@needs_docutils
def test_docutils_reads_libreoffice_documents(tmp_path):
    soffice = soffice_command(tmp_path)
    if not soffice:
        pytest.skip("LibreOffice (soffice) is not installed")
    (tmp_path / "page.html").write_text(OFFICE_HTML)
    (tmp_path / "ours.docx").write_bytes(q.convert(doc(*_office_blocks()), "json", "docx"))
    cases = []
    for target, ext in (("odt", "odt"), ("docx:MS Word 2007 XML", "docx")):
        out = tmp_path / ext
        subprocess.run([*soffice, "--convert-to", target, "--outdir", str(out), str(tmp_path / "page.html"),
                        str(tmp_path / "ours.docx")], check=True, capture_output=True, timeout=300)
        for name in ("page", "ours"):
            data = (out / f"{name}.{ext}").read_bytes()
            cases.append((f"{name}.{ext}", q.convert(data, ext, "json")))
    _check(cases)


# ---- hostile input: linear and bounded ----

def test_long_line_and_many_columns():
    big = "x" * 10_000_000
    # In pieces joined by escaped line breaks, which docutils drops.
    assert rst(para(big)) == "\\\n".join(big[i:i + 4000] for i in range(0, len(big), 4000)) + "\n"
    # Too wide for a line: a list table.
    cols = 100_000
    assert rst(table([colspec()] * cols, [], [row(*[cell(plain("a"))] * cols)])) == \
        ".. list-table::\n\n   -\n\n" + "     - a\n" * cols
    # A fraction beyond the whole width counts as the whole width.
    rule = "+" + "-" * 72 + "+\n"
    assert rst(table([colspec(width=1e300)], [], [row(cell(plain("a")))])) == rule + "| a" + " " * 70 + "|\n" + rule


def test_padded_table_is_capped():
    shape = "<table><tr><td colspan={}>x</td></tr>" + "<tr>" * 2
    assert q.convert(shape.format(3), "html", "rst") == \
        "+---+---+---+\n| x         |\n+---+---+---+\n|   |   |   |\n+---+---+---+\n|   |   |   |\n+---+---+---+\n"
    # Padded, 9,600 rows of 1,000 columns would be 77 MB: past 64 Mi
    # characters a table is written as its cells, the empty ones left out.
    assert q.convert("<table><tr><td colspan=1000>x</td></tr>" + "<tr>" * 9600, "html", "rst") == "x\n"
    # A simple table the same way; a cell that would read as a list item is
    # escaped.
    rows = [row(cell(plain("1."))), row(cell(plain("a")), cell(plain("b")))] + [row(cell(plain("c")))] * 3400
    json_text = doc(table([colspec()] * 10_000, [], rows))
    out = q.convert(json_text, "json", "rst")
    assert out == "\\1.\n\na\n\nb\n\n" + "c\n\n" * 3399 + "c\n"
    if docutils is not None:
        assert judge(json_text, out) == []


def test_deep_nesting():
    def nested(depth):
        b = para("x")
        for _ in range(depth):
            b = quote(b)
        return doc(b)
    depth = 1
    while True:
        try:
            out = q.convert(nested(depth * 2), "json", "rst")
        except q.ConversionError:
            break
        depth *= 2
    assert out.strip() == "x"
