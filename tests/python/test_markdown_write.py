"""The Markdown writer through `convert`: JSON documents written as
CommonMark, GFM and the `markdown` dialect."""
import json

import pytest

import _quillery as q


# ---- tree builders (the JSON form) ----
def doc(*blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": list(blocks)})


def attr(ident="", classes=(), kv=()):
    return [ident, list(classes), [list(p) for p in kv]]


def S(t):
    return {"t": "Str", "c": t}


SP = {"t": "Space"}
SB = {"t": "SoftBreak"}
LB = {"t": "LineBreak"}


def W(text):
    out = []
    for i, w in enumerate(text.split(" ")):
        if i:
            out.append(SP)
        out.append(S(w))
    return out


def P(*xs):
    return {"t": "Para", "c": W(xs[0]) if len(xs) == 1 and isinstance(xs[0], str) else list(xs)}


def Pl(*xs):
    return {"t": "Plain", "c": W(xs[0]) if len(xs) == 1 and isinstance(xs[0], str) else list(xs)}


def bullets(*items):
    return {"t": "BulletList", "c": [list(i) for i in items]}


def ordered(start, style, delim, *items):
    return {"t": "OrderedList", "c": [[start, {"t": style}, {"t": delim}], [list(i) for i in items]]}


def quote(*bs):
    return {"t": "BlockQuote", "c": list(bs)}


def code(text, a=None):
    return {"t": "CodeBlock", "c": [a or attr(), text]}


def raw(fmt, text):
    return {"t": "RawBlock", "c": [fmt, text]}


def header(level, xs, a=None):
    return {"t": "Header", "c": [level, a or attr(), xs]}


def emph(*xs):
    return {"t": "Emph", "c": list(xs)}


def link(xs, url, title="", a=None):
    return {"t": "Link", "c": [a or attr(), xs, [url, title]]}


def image(xs, url, title="", a=None):
    return {"t": "Image", "c": [a or attr(), xs, [url, title]]}


def note(*bs):
    return {"t": "Note", "c": list(bs)}


def cell(*bs, colspan=1, align="AlignDefault", rowspan=1):
    bs = [Pl(b) if isinstance(b, str) else b for b in bs]
    return [attr(), {"t": align}, rowspan, colspan, bs]


def row(*cells):
    return [attr(), list(cells)]


def col(align="AlignDefault", width=None):
    return [{"t": align}, {"t": "ColWidthDefault"} if width is None else {"t": "ColWidth", "c": width}]


def table(cols, head=(), body=(), caption=(), foot=()):
    bodies = [[attr(), 0, [], list(body)]] if body else []
    return {"t": "Table", "c": [attr(), [None, list(caption)], list(cols), [attr(), list(head)], bodies,
                                [attr(), list(foot)]]}


def figure(caption, content, a=None):
    return {"t": "Figure", "c": [a or attr(), [None, list(caption)], list(content)]}


def div(a, *bs):
    return {"t": "Div", "c": [a, list(bs)]}


RULE = "-" * 72

CASES = [
    # frame
    ("empty document", "gfm", doc(), ""),
    ("only a dropped raw block", "gfm", doc(raw("latex", "x")), ""),
    ("one paragraph", "gfm", doc(P("hello world")), "hello world\n"),
    ("bullet lists alternate", "gfm", doc(bullets([Pl("a")]), bullets([Pl("b")]), bullets([Pl("c")])),
     "- a\n\n* b\n\n- c\n"),
    ("switch lasts past a paragraph", "gfm", doc(bullets([Pl("a")]), bullets([Pl("b")]), P("p"), bullets([Pl("d")])),
     "- a\n\n* b\n\np\n\n* d\n"),
    ("pandoc separates bullet lists by their character", "markdown", doc(bullets([Pl("a")]), bullets([Pl("b")])),
     "- a\n\n* b\n"),
    ("ordered lists with one delimiter", "commonmark",
     doc(ordered(1, "Decimal", "Period", [Pl("a")]), ordered(1, "Decimal", "Period", [Pl("b")])),
     "1.  a\n\n<!-- -->\n\n1.  b\n"),
    ("ordered lists with two delimiters", "gfm",
     doc(ordered(1, "Decimal", "Period", [Pl("a")]), ordered(1, "Decimal", "OneParen", [Pl("b")])),
     "1.  a\n\n1)  b\n"),
    ("quote blank line", "gfm", doc(quote(P("x"), P("y"))), "> x\n>\n> y\n"),
    ("empty quote", "gfm", doc(quote()), ">\n"),
    ("gfm notes", "gfm", doc(P(S("a"), note(P("one"), P("two")))), "a[^1]\n\n[^1]: one\n\n    two\n"),
    ("commonmark notes", "commonmark", doc(P(S("a"), note(P("one"), P("two")))), "a[1]\n\n[1] one\n\ntwo\n"),
    ("note inside a note is kept", "gfm", doc(P(S("a"), note(P(S("b"), note(P("c")))))),
     "a[^1]\n\n[^1]: b[^2]\n\n[^2]: c\n"),
    # blocks
    ("indented code", "gfm", doc(code("x = 1")), "    x = 1\n"),
    ("code after a list is fenced", "gfm", doc(bullets([Pl("a")]), code("x")), "- a\n\n```\nx\n```\n"),
    ("code first in an item", "gfm", doc(bullets([code("x")])), "- ```\n  x\n  ```\n"),
    ("fence outgrows backtick lines", "gfm", doc(code("a\n`````\nb", attr("", ["c"]))),
     "`````` c\na\n`````\nb\n``````\n"),
    ("inner backticks do not count", "gfm", doc(code("a````b", attr("", ["c"]))), "``` c\na````b\n```\n"),
    ("backtick in info takes tildes", "gfm", doc(code("x", attr("", ["a`b"]))), "~~~ a`b\nx\n~~~\n"),
    ("nested empty items are no rule", "gfm", doc(bullets([bullets([bullets([])])])), "-\n  - - \n"),
    ("adjacent lists in a tight item", "gfm", doc(bullets([bullets([Pl("a")]), bullets([Pl("b")])])), "- - a\n  * b\n"),
    ("gfm skips sourceCode", "gfm", doc(code("x", attr("", ["sourceCode", "diagram"]))), "``` diagram\nx\n```\n"),
    ("pandoc code attributes", "markdown", doc(code("x", attr("i", ["sourceCode", "diagram"]))),
     "``` {#i .sourceCode .diagram}\nx\n```\n"),
    ("setext header", "gfm", doc(header(2, [S("a"), LB, S("b")])), "a  \nb\n---\n"),
    ("atx header with break", "gfm", doc(header(3, [S("a"), LB, S("b")])), "### a   b\n"),
    ("gfm drops header attributes", "gfm", doc(header(1, W("x"), attr("y", ["c"]))), "# x\n"),
    ("pandoc header attributes", "markdown", doc(header(1, W("x"), attr("y", ["c"]))), "# x {#y .c}\n"),
    ("rule", "gfm", doc({"t": "HorizontalRule"}), RULE + "\n"),
    ("rule first in a gfm item", "gfm", doc(bullets([{"t": "HorizontalRule"}])), "- ***\n"),
    ("raw latex in pandoc", "markdown", doc(raw("latex", "\\x")), "\\x\n"),
    ("raw HTML in capitals vanishes", "gfm", doc(P("a"), raw("HTML", "<b>"), P("b")), "a\n\nb\n"),
    ("gfm div", "gfm", doc(div(attr("i", ["c"]), P("x"))), '<div id="i" class="c">\n\nx\n\n</div>\n'),
    ("pandoc div", "markdown", doc(div(attr("", ["note"]), P("x"))), "::: note\nx\n:::\n"),
    ("gfm definition list", "gfm", doc({"t": "DefinitionList", "c": [[W("term"), [[P("def")]]]]}),
     "term  \ndef\n"),
    ("pandoc definition list", "markdown", doc({"t": "DefinitionList", "c": [[W("term"), [[Pl("def")]]]]}),
     "term\n:   def\n"),
    ("pandoc line block", "markdown", doc({"t": "LineBlock", "c": [W("a b"), W("c")]}), "| a b\n| c\n"),
    ("gfm line block", "gfm", doc({"t": "LineBlock", "c": [W("a b"), W("c")]}), "a b  \nc\n"),
    ("pandoc figure with alt", "markdown",
     doc(figure([Pl("cap")], [Pl(image(W("desc"), "a.png"))], attr("f"))), "![cap](a.png){#f alt=desc}\n"),
    ("pandoc figure without alt", "markdown", doc(figure([Pl("cap")], [Pl(image(W("cap"), "a.png"))])),
     "![cap](a.png)\n"),
    ("gfm figure as HTML", "gfm", doc(figure([Pl("cap")], [Pl(image(W("d"), "a.png"))])),
     '<figure>\n<img src="a.png" alt="d" />\n<figcaption>cap</figcaption>\n</figure>\n'),
    # lists
    ("one-paren list from 3", "gfm", doc(ordered(3, "Decimal", "OneParen", [Pl("a"), Pl("b")], [Pl("c")])),
     "3)  a\n    b\n4)  c\n"),
    ("roman numerals in pandoc", "markdown", doc(ordered(1, "LowerRoman", "Period", [Pl("a")], [Pl("b")])),
     "i.  a\nii. b\n"),
    ("roman numerals as numbers in gfm", "gfm", doc(ordered(1, "LowerRoman", "Period", [Pl("a")], [Pl("b")])),
     "1.  a\n2.  b\n"),
    ("nine and ten", "gfm", doc(ordered(9, "Decimal", "Period", [Pl("a")], [Pl("b")])), "9.  a\n10. b\n"),
    ("numbers saturate", "gfm", doc(ordered(2**63 - 1, "Decimal", "Period", [Pl("a")], [Pl("b")])),
     "9223372036854775807. a\n9223372036854775807. b\n"),
    ("loose list", "gfm", doc(bullets([P("a"), P("b")], [Pl("c")])), "- a\n\n  b\n\n- c\n"),
    ("task items", "gfm", doc(bullets([Pl(S("\u2612"), SP, S("done"))], [Pl("plain")])), "- [x] done\n- plain\n"),
    ("no task items in commonmark", "commonmark", doc(bullets([Pl(S("\u2610"), SP, S("open"))])),
     "- \u2610 open\n"),
    ("empty item", "gfm", doc(bullets([], [Pl("a")])), "- \n- a\n"),
    ("tight item in a quote", "gfm", doc(quote(bullets([Pl("a"), Pl("b")]))), "> - a\n>   b\n"),
    # tables
    ("pipe table", "gfm", doc(table([col(), col("AlignRight")], [row(cell("a"), cell("b"))], [row(cell("1"), cell("2"))])),
     "| a   |   b |\n|-----|----:|\n| 1   |   2 |\n"),
    ("pipe table without head", "gfm", doc(table([col(), col()], [], [row(cell("x"), cell("y"))])),
     "|     |     |\n|-----|-----|\n| x   | y   |\n"),
    ("pipe escaping", "gfm", doc(table([col()], [row(cell("a|b"))])), "| a\\|b |\n|------|\n"),
    # A pipe table has no spans: a table with a cell spanning columns or
    # rows is HTML (the columns widened for the extra cell).
    ("a column span makes HTML in gfm", "gfm",
     doc(table([col(), col()], [], [row(cell("ab", colspan=2)), row(cell("1"), cell("2"), cell("3"))])),
     "<table>\n<tbody>\n<tr>\n<td colspan=\"2\">ab</td>\n</tr>\n<tr>\n<td>1</td>\n<td>2</td>\n<td>3</td>\n</tr>\n"
     "</tbody>\n</table>\n"),
    ("a row span makes HTML in gfm", "gfm",
     doc(table([col(), col()], [], [row(cell("a", rowspan=2), cell("b")), row(cell("c"))])),
     "<table>\n<tbody>\n<tr>\n<td rowspan=\"2\">a</td>\n<td>b</td>\n</tr>\n<tr>\n<td>c</td>\n</tr>\n</tbody>\n</table>\n"),
    ("a row span past the body's end is none", "gfm",
     doc(table([col(), col()], [], [row(cell("a"), cell("b")), row(cell("c", rowspan=2), cell("d"))])),
     "|     |     |\n|-----|-----|\n| a   | b   |\n| c   | d   |\n"),
    ("an extra cell widens the table", "gfm",
     doc(table([col(), col()], [], [row(cell("ab")), row(cell("1"), cell("2"), cell("3"))])),
     "|     |     |     |\n|-----|-----|-----|\n| ab  |     |     |\n| 1   | 2   | 3   |\n"),
    ("pipe caption", "gfm", doc(table([col()], [row(cell("a"))], caption=[P("cap")])), "| a   |\n|-----|\n\ncap\n"),
    ("two paragraphs in a gfm cell make HTML", "gfm", doc(table([col()], [], [row(cell(P("a"), P("b")))])),
     "<table>\n<tbody>\n<tr>\n<td><p>a</p>\n<p>b</p></td>\n</tr>\n</tbody>\n</table>\n"),
    ("simple table", "markdown", doc(table([col(), col()], [row(cell("A"), cell("BB"))], [row(cell("1"), cell("22"))])),
     "  A   BB\n  --- ----\n  1   22\n"),
    ("simple table without head", "markdown", doc(table([col(), col()], [], [row(cell("1"), cell("22"))])),
     "  --- ----\n  1   22\n  --- ----\n"),
    ("multiline table", "markdown",
     doc(table([col(width=0.1), col()], [row(cell("A"), cell("BB"))], [row(cell("1"), cell("22"))])),
     "  ------------\n  A       BB\n  ------- ----\n  1       22\n\n  ------------\n"),
    ("grid table", "markdown",
     doc(table([col(), col("AlignCenter")], [row(cell("A"), cell("BB"))],
               [row(cell(P("1"), P("2")), cell(bullets([Pl("x")], [Pl("y")])))], caption=[P("cap")])),
     "+---+-----+\n| A | BB  |\n+===+:===:+\n| 1 | - x |\n|   | - y |\n| 2 |     |\n+---+-----+\n\n: cap\n"),
    # A simple or multiline table's lines, indented by two spaces, would go
    # on a bullet list's last item; ordered items are indented further.
    ("simple table after a bullet list", "markdown",
     doc(bullets([Pl("a")]), table([col()], [row(cell("h"))], [row(cell("1"))])),
     "- a\n\n<!-- -->\n\n  h\n  ---\n  1\n"),
    ("simple table after a list in an item", "markdown",
     doc(bullets([P("a"), bullets([Pl("x")]), table([col()], [], [row(cell("1"))])])),
     "- a\n\n  - x\n\n  <!-- -->\n\n    ---\n    1\n    ---\n"),
    ("multiline table after a bullet list", "markdown",
     doc(bullets([Pl("a")]), table([col(width=0.1)], [row(cell("A"))], [row(cell("1"))])),
     "- a\n\n<!-- -->\n\n  -------\n  A\n  -------\n  1\n\n  -------\n"),
    ("simple table after an ordered list", "markdown",
     doc(ordered(1, "Decimal", "Period", [Pl("a")]), table([col()], [row(cell("h"))], [row(cell("1"))])),
     "1.  a\n\n  h\n  ---\n  1\n"),
    ("grid table after a bullet list", "markdown",
     doc(bullets([Pl("a")]), table([col()], [], [row(cell(P("1"), P("2")))])),
     "- a\n\n+---+\n| 1 |\n|   |\n| 2 |\n+---+\n"),
    # A carriage return alone is a line end to CommonMark: in code it is a
    # line break, indented or fenced with the others.
    ("a carriage return in indented code", "gfm", doc(code("a\rb\r\nc")), "    a\n    b\r\n    c\n"),
    ("a carriage return in code in an item", "commonmark", doc(bullets([code("a\rb")])), "- ```\n  a\n  b\n  ```\n"),
    ("a fence after a carriage return in code", "markdown", doc(code("a\r```", attr(classes=["c"]))),
     "```` c\na\n```\n````\n"),
    ("spans in pandoc make HTML", "markdown", doc(table([col(), col()], [], [row(cell("a", colspan=2))])),
     "<table>\n<tbody>\n<tr>\n<td colspan=\"2\">a</td>\n</tr>\n</tbody>\n</table>\n"),
]


@pytest.mark.parametrize("name,to,data,expected", CASES, ids=[c[0] for c in CASES])
def test_blocks(name, to, data, expected):
    assert q.convert(data, "json", to) == expected


INLINE_CASES = [
    ("double emphasis", "gfm", [emph(emph(S("w")))], "*_w_*"),
    ("emphasis beside emphasis", "gfm", [emph(S("a"), SP, emph(S("b")))], "*a *b**"),
    ("gfm strikeout hugs text", "gfm", [S("a"), {"t": "Strikeout", "c": [SP, S("w"), SP]}, S("b")], "a ~~w~~ b"),
    ("adjacent strikeouts merge", "gfm", [{"t": "Strikeout", "c": [S("a")]}, {"t": "Strikeout", "c": [S("b")]}], "~~ab~~"),
    ("commonmark strikeout", "commonmark", [{"t": "Strikeout", "c": [S("a")]}], "<s>a</s>"),
    ("pandoc superscript", "markdown", [{"t": "Superscript", "c": W("a b")}], "^a\\ b^"),
    ("pandoc underline", "markdown", [{"t": "Underline", "c": [S("a")]}], "[a]{.underline}"),
    ("gfm small caps", "gfm", [{"t": "SmallCaps", "c": [S("a")]}], '<span class="smallcaps">a</span>'),
    ("curly quotes", "gfm", [{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [S("a")]]}], "\u201ca\u201d"),
    ("curly quotes in pandoc too", "markdown", [{"t": "Quoted", "c": [{"t": "SingleQuote"}, [S("a")]]}], "\u2018a\u2019"),
    ("code with a backtick", "gfm", [{"t": "Code", "c": [attr(), "a`b"]}], "`` a`b ``"),
    ("code of spaces", "gfm", [{"t": "Code", "c": [attr(), "   "]}], "`   `"),
    ("autolink", "gfm", [link([S("http://x.y")], "http://x.y", a=attr("", ["uri"]))], "<http://x.y>"),
    ("gfm link with class is HTML", "gfm", [link(W("t"), "u&v", 'a"b', attr("", ["c"]))],
     '<a href="u&amp;v" title="a&quot;b" class="c">t</a>'),
    ("pandoc link with class", "markdown", [link(W("t"), "u", a=attr("", ["c"]))], "[t](u){.c}"),
    ("no autolink with an angle bracket", "gfm", [link([S("http://x>")], "http://x>")], "[http\\://x\\>](http://x\\>)"),
    ("no autolink for a bad e-mail", "gfm", [link([S("a@b_c")], "mailto:a@b_c")], "[a\\@b_c](mailto:a@b_c)"),
    ("reference in a url", "gfm", [link(W("t"), "u?a&amp;b&c")], "[t](u?a\\&amp;b&c)"),
    ("empty url", "gfm", [link(W("t"), "")], "[t](<>)"),
    ("url with a space", "gfm", [link(W("t"), "a b")], "[t](<a b>)"),
    ("title with a quote", "gfm", [link(W("t"), "u", 'a"b')], '[t](u "a\\"b")'),
    ("image drops attributes", "gfm", [image(W("d"), "p.png", a=attr("i"))], "![d](p.png)"),
    ("break at paragraph start", "gfm", [LB, S("a")], "\\\na"),
    ("break mid line", "gfm", [S("a"), LB, S("b")], "a  \nb"),
    ("pandoc break", "markdown", [S("a"), LB, S("b")], "a\\\nb"),
    ("gfm math", "gfm", [{"t": "Math", "c": [{"t": "InlineMath"}, "x^2"]}], "$x^2$"),
    ("pandoc display math", "markdown", [{"t": "Math", "c": [{"t": "DisplayMath"}, "x"]}], "$$x$$"),
    ("commonmark math fallback", "commonmark", [{"t": "Math", "c": [{"t": "DisplayMath"}, "\\unknowncommand*"]}],
     "$$\\unknowncommand\\*$$"),
    ("raw latex dropped", "gfm", [S("a"), {"t": "RawInline", "c": ["latex", "\\x"]}], "a"),
    ("raw latex in pandoc", "markdown", [{"t": "RawInline", "c": ["latex", "\\x"]}], "`\\x`{=latex}"),
    ("second note reference", "gfm", [note(P("a")), note(P("b"))], "[^1][^2]\n\n[^1]: a\n\n[^2]: b"),
    ("second note in commonmark", "commonmark", [note(P("a")), note(P("b"))], "[1][2]\n\n[1] a\n\n[2] b"),
    ("gfm span escapes values", "gfm", [{"t": "Span", "c": [attr("i", [], [("bad key", "1"), ("k", "<&")]), [S("x")]]}],
     '<span id="i" k="&lt;&amp;">x</span>'),
    ("pandoc span quotes values", "markdown", [{"t": "Span", "c": [attr("", ["c"], [("k", "a b")]), [S("x")]]}],
     '[x]{.c k="a b"}'),
    # A span's block reads a class up to white space: the span is written
    # between raw span tags, which the reader pairs.
    ("pandoc span with a spaced class", "markdown",
     [{"t": "Span", "c": [attr("", ["c d"], [("k", "a b")]), [S("x")]]}], '<span class="c d" k="a b">x</span>'),
    ("link guard", "gfm", [S("a!"), link(W("t"), "u")], "a\\![t](u)"),
    ("no guard before an image", "gfm", [S("a!"), image(W("t"), "u")], "a!![t](u)"),
]


@pytest.mark.parametrize("name,to,inlines,expected", INLINE_CASES, ids=[c[0] for c in INLINE_CASES])
def test_inlines(name, to, inlines, expected):
    assert q.convert(doc(P(*inlines)), "json", to) == expected + "\n"


ESCAPES = [
    ("gfm", "a*b", "a\\*b"), ("gfm", "a_b", "a_b"), ("gfm", "a_", "a\\_"),
    ("gfm", "1.", "1\\."), ("gfm", "a 2) b", "a 2) b"),
    ("gfm", "&copy;", "&amp;copy;"), ("gfm", "&#x41;", "&amp;#x41;"), ("gfm", "&#X41;", "&amp;#X41;"),
    ("gfm", "& x", "& x"), ("gfm", "&;", "&;"),
    ("commonmark", "$5", "$5"), ("gfm", "$5", "\\$5"), ("markdown", "$5", "\\$5"),
    ("gfm", "http://x", "http\\://x"), ("gfm", "xhttp://x", "xhttp://x"),
    ("gfm", "a@b", "a\\@b"), ("gfm", "@b", "@b"), ("gfm", "www.x", "www\\.x"),
    ("gfm", "a~b~c", "a\\~b\\~c"), ("gfm", "~~", "\\~\\~"), ("gfm", "~", "\\~"),
    ("commonmark", "~~~", "\\~~~"),
    ("markdown", "it\u2019s", "it's"), ("markdown", "it's", "it\\'s"),
    ("markdown", "a\u2013b", "a--b"), ("markdown", "--", "\\--"), ("markdown", "....", "\\...."), ("markdown", "-\u2013", "\\---"),
    ("gfm", "a\nb", "a&#10;b"), ("gfm", "\tx", "&#9;x"), ("gfm", "x\ty", "x\ty"),
    ("gfm", "# x", "\\# x"), ("gfm", "- x", "\\- x"), ("gfm", "![x]", "\\!\\[x\\]"),
    ("gfm", "a\\", "a\\\\"), ("gfm", "a|b", "a\\|b"), ("commonmark", "a|b", "a|b"),
    # Inside a word: only what the bytes before and after decide.
    ("gfm", "end.", "end."), ("gfm", "v2.", "v2."), ("gfm", "12.", "12\\."), ("gfm", "awww.b", "awww.b"),
    ("gfm", "www.b", "www\\.b"), ("gfm", "e.g.", "e.g."), ("gfm", "a..b", "a..b"), ("markdown", "a...", "a\\..."),
    ("gfm", "a-b", "a-b"), ("markdown", "a--b", "a\\--b"), ("markdown", "a-\u2014", "a\\----"),
    ("gfm", "ftp:x", "ftp\\:x"), ("gfm", "note:", "note:"), ("gfm", "a)", "a)"), ("gfm", "2)", "2\\)"),
    ("gfm", "a_b_c", "a_b_c"), ("gfm", "a_\u00e9", "a_\u00e9"), ("gfm", "a_ b", "a\\_ b"), ("gfm", "C#", "C#"), ("gfm", "a=b+c", "a=b+c"),
]


@pytest.mark.parametrize("to,text,expected", ESCAPES)
def test_escaping(to, text, expected):
    assert q.convert(doc(P(S(text))), "json", to) == expected + "\n"


def test_line_start_markers_after_breaks():
    assert q.convert(doc(P(S("a"), SB, S("-"), SP, S("b"))), "json", "gfm") == "a\n\\- b\n"
    assert q.convert(doc(P(S("a"), SB, S("="))), "json", "gfm") == "a\n\\=\n"
    assert q.convert(doc(P(S("a"), LB, S("1."), SP, S("x"))), "json", "gfm") == "a  \n1\\. x\n"


@pytest.mark.parametrize("to", ["gfm", "commonmark"])
def test_line_feed_in_an_attribute_stays_in_its_quote(to):
    # A line feed inside a line the writer builds (here an attribute value
    # of raw HTML) starts a line under the prefix like any other.
    data = doc(bullets([P("i"), quote(div(attr("", [], [("title", "a\nb")]), P("x")))]))
    out = q.convert(data, "json", to)
    assert out == '- i\n\n  > <div title="a\n  > b">\n  >\n  > x\n  >\n  > </div>\n'
    back = json.loads(q.convert(out, to, "json"))["blocks"]
    assert back[0]["c"][0][1]["c"][0] == raw("html", '<div title="a\nb">\n')


def test_line_feed_in_an_attribute_stays_in_its_note():
    out = q.convert(doc(P(S("t"), note(div(attr("", [], [("title", "a\nb")]), P("x"))))), "json", "gfm")
    assert out == 't[^1]\n\n[^1]: <div title="a\n    b">\n\n    x\n\n    </div>\n'


def test_nested_list_marker_not_escaped():
    assert q.convert(doc(P(emph(S("1.")))), "json", "gfm") == "*1.*\n"


@pytest.mark.parametrize("name", ["markdown", "commonmark", "gfm", "pandoc_markdown", "md", "markdown_github"])
def test_format_names_reach_the_writer(name):
    assert q.convert(doc(P("x")), "json", name) == "x\n"


# ---- hostile sizes: no crash, output of the expected shape ----
@pytest.mark.parametrize("to", ["commonmark", "gfm", "markdown"])
def test_ten_megabyte_line(to):
    text = "a*b_c [d] e`f 1. ~ & | $ " * 400000  # 10 MB on one line
    out = q.convert(text, "gfm", to)
    assert out.count("\n") == 1 and len(out) > len(text)


@pytest.mark.parametrize("to", ["commonmark", "gfm", "markdown"])
def test_deep_quotes_and_lists(to):
    out = q.convert("> " * 90 + "x\n", "gfm", to)
    assert out.rstrip("\n").endswith("x")
    out = q.convert("".join("  " * i + "- a\n" for i in range(60)), "gfm", to)
    assert out.count("a") == 60


@pytest.mark.parametrize("to", ["gfm", "markdown", "commonmark"])
def test_ten_thousand_columns(to):
    cells = [cell("x") for _ in range(10000)]
    out = q.convert(doc(table([col()] * 10000, [row(*cells)], [row(*cells)])), "json", to)
    assert out.count("x") == 20000


def test_ten_thousand_columns_grid_and_multiline():
    cells = [cell(P("x"), P("y")) for _ in range(10000)]
    grid = q.convert(doc(table([col()] * 10000, [], [row(*cells)])), "json", "markdown")
    assert grid.startswith("+") and grid.count("x") == 10000
    multi = q.convert(doc(table([col(width=0.0001)] * 10000, [], [row(*[cell("x")] * 10000)])), "json", "markdown")
    assert multi.count("x") == 10000


def test_huge_cells():
    big = " ".join(["word"] * 200000)
    out = q.convert(doc(table([col(), col()], [], [row(cell(P(big), P("z")), cell("y"))])), "json", "markdown")
    assert out.count("word") == 200000
    out = q.convert(doc(table([col()], [row(cell(big))], [])), "json", "gfm")
    assert out.count("word") == 200000


# Grid table cells are written once where they can be: a cell whose
# measured text fits its column is written from that text; a squeezed cell,
# or one holding a table laid out by its own widths, is written again at
# its column's width. Notes and the bullet character come out as if every
# cell had been written once, in order.
_WORDS = " ".join(["word"] * 12)
GRID_CELLS = [
    ("a squeezed column and one that fits, notes in both",
     doc(table([col(), col()], [row(cell("A"), cell("B"))],
               [row(cell(P(S("n"), note(P("first"))), P("x")),
                    cell(P(S("long"), note(P("second"))), P(" ".join(["word"] * 30))))]),
         P(S("after"), note(P("third")))),
     "+-------+--------------------------------------------------------------+\n"
     "| A     | B                                                            |\n"
     "+=======+==============================================================+\n"
     "| n[^1] | long[^2]                                                     |\n"
     "|       |                                                              |\n"
     "| x     | word word word word word word word word word word word word  |\n"
     "|       | word word word word word word word word word word word word  |\n"
     "|       | word word word word word word                                |\n"
     "+-------+--------------------------------------------------------------+\n"
     "\nafter[^3]\n\n[^1]: first\n\n[^2]: second\n\n[^3]: third\n"),
    ("bullet lists in a cell switch the character for the rest",
     doc(table([col()], [], [row(cell(bullets([Pl("a")]), bullets([Pl("b")])))]), bullets([Pl("c")])),
     "+-----+\n| - a |\n|     |\n| * b |\n+-----+\n\n* c\n"),
    ("a squeezed table inside a cell, measured once",
     doc(table([col()], [], [row(cell(P(S("x"), note(P("n0"))),
                                      table([col(), col()], [], [row(cell(P(S("a"), note(P("n1"))), P(_WORDS)),
                                                                     cell(P(_WORDS), bullets([Pl("b")])))])))])),
     "+----------------------------------------------------------------------+\n"
     "| x[^1]                                                                |\n"
     "|                                                                      |\n"
     "| +--------------------------------+---------------------------------+ |\n"
     "| | a[^2]                          | word word word word word word   | |\n"
     "| |                                | word word word word word word   | |\n"
     "| | word word word word word word  |                                 | |\n"
     "| | word word word word word word  | - b                             | |\n"
     "| +--------------------------------+---------------------------------+ |\n"
     "+----------------------------------------------------------------------+\n"
     "\n[^1]: n0\n\n[^2]: n1\n"),
    # Measured, a table with widths takes the widths of its text: the
    # column around it is as wide as that; written, it divides the column.
    ("a table with widths inside a grid table without",
     doc(table([col()], [], [row(cell(P("x"), table([col(width=0.5), col(width=0.5)], [],
                                                          [row(cell("a"), cell("b"))])))])),
     "+-----------+\n| x         |\n|           |\n|   ---- ---- |\n|   a    b  |\n|           |\n"
     "|   ---- ---- |\n+-----------+\n"),
]


@pytest.mark.parametrize("name,data,expected", GRID_CELLS, ids=[c[0] for c in GRID_CELLS])
def test_grid_cells(name, data, expected):
    assert q.convert(data, "json", "markdown") == expected


def test_nested_html_tables():
    # Tables holding tables get column widths from the HTML reader: each
    # is laid out within the cell around it, with no measuring pass.
    html = "<table><tr><td>" * 3 + "x" + "</td></tr></table>" * 3
    assert q.convert(html, "html", "markdown") == (
        "+-----------------------------------------------------------------------+\n"
        "| +--------------------------------------------------------------------+ |\n"
        "| |   ---                                                              | |\n"
        "| |   x                                                                | |\n"
        "| |   ---                                                              | |\n"
        "| +--------------------------------------------------------------------+ |\n"
        "+-----------------------------------------------------------------------+\n")


def test_nested_grid_tables():
    t = P("core")
    for _ in range(12):
        t = table([col()], [], [row(cell(P("a"), t))])
    assert "core" in q.convert(doc(t), "json", "markdown")


@pytest.mark.parametrize("to", ["gfm", "pandoc_markdown"])
def test_tables_padded_past_their_allowance_are_written_as_html(to):
    # Rows padded to a width one wide span or one wide row sets would make
    # the Markdown hundreds of times the input; HTML keeps it small.
    spans = "<table><tr><td colspan=1000>x</td></tr>\n" + "<tr><td>a</td></tr>\n" * 5000 + "</table>"
    wide = "<table><tr>" + "<td>a</td>" * 1000 + "</tr>\n" + "<tr><td>a</td></tr>\n" * 500 + "</table>"
    for html in (spans, wide):
        out = q.convert(html, "html", to)
        assert len(out) < 2 * len(html)
        assert out.startswith("<table>")
    # A table with a few short rows is still a text table.
    small = "<table><tr><th>a</th><th>b</th><th>c</th></tr><tr><td>x</td></tr></table>"
    out = q.convert(small, "html", to)
    assert not out.startswith("<table>") and "x" in out
