"""The attributes of spans the `markdown` writer cannot put in a bracketed
span's block as it is (which reads an identifier or a class up to white
space, a value between quotes it does not hold, up to the first "}"): raw
span tags the reader pairs into the same span or, for a value holding both
straight quotes, curly quotes around it in the block. The whole Markdown
text, and what it reads back as."""
import json

import pytest

import _quillery as q
from jsondoc import I, P, S, attr, doc


def blocks(text, fmt):
    return json.loads(q.convert(text, fmt, "json"))["blocks"]


# (name, html, markdown): each reads back as the attributes the HTML gave.
FROM_HTML = [
    # White space beyond ASCII ends an identifier or a class in a block.
    ("identifier holding U+00A0", '<p><span id="a\u00a0b">t</span></p>', '<span id="a\u00a0b">t</span>\n'),
    ("identifier holding U+3000", '<p><span id="a\u3000b" class="c">t</span></p>',
     '<span id="a\u3000b" class="c">t</span>\n'),
    ("letters beyond ASCII are no space", '<p><span id="\u00e9\u3042" class="\u00fc">t</span></p>',
     "[t]{#\u00e9\u3042 .\u00fc}\n"),
    # Classes and pairs beside an identifier holding a space.
    ("classes beside a spaced identifier", '<p><span id="a b" class="c d" data-k="v">t</span></p>',
     '<span id="a b" class="c d" k="v">t</span>\n'),
    # A value holding one kind of quote goes between the other.
    ("value holding double quotes", '<p><span data-k="a &quot;b&quot;">t</span></p>',
     "[t]{k='a \\\"b\\\"'}\n"),
    ("value holding single quotes", "<p><span data-k=\"a 'b'\">t</span></p>", "[t]{k=\"a \\'b\\'\"}\n"),
    # One holding both goes between curly quotes, which the reader pairs as
    # it pairs those smart punctuation makes: "\u201c" and "\u201d" where it
    # holds no "\u201d", else "\u2018" and "\u2019".
    ("value holding both quote kinds", "<p><span data-k=\"a &quot;b&quot; 'c'\">t</span></p>",
     "[t]{k=\u201ca \\\"b\\\" \\'c\\'\u201d}\n"),
    ("both quote kinds and a closing curly quote", "<p><span id=\"x\" data-k=\"&quot;'\u201c\u201d\u2018\">t</span></p>",
     "[t]{#x k=\u2018\\\"\\'\u201c\u201d\u2018\u2019}\n"),
    # The HTML reader expands a tab to spaces: a run the block cannot hold.
    ("value holding a tab", '<p><span data-k="a\tb">t</span></p>', '<span k="a  b">t</span>\n'),
]


@pytest.mark.parametrize("html, markdown", [c[1:] for c in FROM_HTML], ids=[c[0] for c in FROM_HTML])
def test_html_attributes_round_trip(html, markdown):
    written = q.convert(html, "html", "markdown")
    assert written == markdown
    assert blocks(written, "markdown") == blocks(html, "html")


def span(a):
    return doc(P(I("Span", [a, [S("t")]])))


def read_span(a):
    return [P(I("Span", [a, [S("t")]]))]


# (name, attributes, markdown, attributes read back) of what HTML cannot
# give: an empty class (none reads back, as none is written), pairs named
# like the identifier or the classes beside them in raw tags (left out: the
# tag's own would be replaced), a tab in a value (markdown reads tabs in
# text as spaces).
FROM_JSON = [
    ("an empty class", attr("", [""]), '<span class="">t</span>\n', attr()),
    ("an empty class among others", attr("", ["", "c"]), '<span class=" c">t</span>\n', attr("", ["c"])),
    ("an empty class beside an identifier", attr("x", ["c", ""]), '<span id="x" class="c ">t</span>\n',
     attr("x", ["c"])),
    ("class and id pairs beside classes", attr("a b", ["c", "d"], [("class", "z"), ("CLASS", "y"), ("Id", "w"),
                                                                    ("k", "v")]),
     '<span id="a b" class="c d" k="v">t</span>\n', attr("a b", ["c", "d"], [("k", "v")])),
    ("class pair beside classes, a tab in a value", attr("", ["c"], [("class", "z"), ("k", "a\tb")]),
     '<span class="c" k="a\tb">t</span>\n', attr("", ["c"], [("k", "a    b")])),
    ("a tab alone", attr("", [], [("k", "\t")]), '<span k="\t">t</span>\n', attr("", [], [("k", "   ")])),
    # A value holding every closing mark: raw tags, whose reader decodes no
    # character reference, keep what they can.
    ("every closing quote in a value", attr("", [], [("k", "\"'\u201d\u2019")]),
     '<span k="&quot;\'\u201d\u2019">t</span>\n', attr("", [], [("k", "&quot;'\u201d\u2019")])),
    ("a line feed in a value", attr("", [], [("k", "a\nb")]), '<span k="a\nb">t</span>\n',
     attr("", [], [("k", "a\nb")])),
]


@pytest.mark.parametrize("a, markdown, back", [c[1:] for c in FROM_JSON], ids=[c[0] for c in FROM_JSON])
def test_attributes_a_block_cannot_hold(a, markdown, back):
    written = q.convert(span(a), "json", "markdown")
    assert written == markdown
    assert blocks(written, "markdown") == read_span(back)


def test_a_tab_a_character_reference_gives_reads_back_as_spaces():
    # Markdown text holds no tab its reader keeps (each is spaces to the
    # next tab stop), so the raw tag's tab comes back as the spaces HTML
    # gives a tab written as itself.
    written = q.convert('<p><span data-k="a&#9;b">t</span></p>', "html", "markdown")
    assert written == '<span k="a\tb">t</span>\n'
    assert blocks(written, "markdown") == blocks('<p><span data-k="a\tb">t</span></p>', "html") == read_span(
        attr("", [], [("k", "a  b")]))
