"""Identifiers the `markdown` writer writes read back as the same identifiers,
and links to them still land: a bracketed span's attribute block is read from
the paragraph's text after its inline syntax, a header's, code's or link's by
the parser."""
import html
import json
import urllib.parse

import pytest

import _quillery as q


def span_and_link(ident):
    e = html.escape(ident)
    return f'<p><span id="{e}">t</span> <a href="#{e}">l</a></p>'


CASES = [
    ("plain", span_and_link("plain-id"), "[t]{#plain-id} [l](#plain-id)\n"),
    ("plus", span_and_link("x+y"), "[t]{#x+y} [l](#x+y)\n"),
    ("backtick", span_and_link("a`b"), "[t]{#a\\`b} [l](#a\\`b)\n"),
    ("brackets", span_and_link("a[1]"), "[t]{#a\\[1\\]} [l](#a[1])\n"),
    ("letter beyond ASCII", span_and_link("\u00e9"), "[t]{#\u00e9} [l](#\u00e9)\n"),
    ("quotes", span_and_link("x\"y'z"), "[t]{#x\\\"y\\'z} [l](#x\"y'z)\n"),
    ("dollar and emphasis marks", span_and_link("$x*y~z^"), "[t]{#\\$x\\*y\\~z\\^} [l](#$x*y~z^)\n"),
    ("angle bracket and reference", span_and_link("<a&amp;"), "[t]{#\\<a\\&amp;} [l](#\\<a\\&amp;)\n"),
    # An "_" that could close emphasis gets a backslash; one that cannot
    # (between letters, or opening a word after punctuation) stays bare.
    ("underscores", span_and_link("_a_b-_c_"), "[t]{#_a_b-_c\\_} [l](#_a_b-_c_)\n"),
    ("lone underscore", span_and_link("_"), "[t]{#\\_} [l](#_)\n"),
    # A span's block reads an identifier up to white space or "}": raw span
    # tags, which the reader pairs, hold these.
    ("brace", span_and_link("x}y"), '<span id="x}y">t</span> [l](#x}y)\n'),
    ("space", span_and_link("a b"), '<span id="a b">t</span> [l](<#a b>)\n'),
    ("space and double quote", span_and_link('a "b"'), "<span id='a \"b\"'>t</span> [l](<#a \"b\">)\n"),
    # The parser takes a block ending a header's text for the header's own:
    # an empty one after it keeps it in the text.
    ("span ending a header", '<h2>About<span id="x" class="legacy"></span></h2>', "## About[]{#x .legacy} {}\n"),
    ("link ending a header", '<h2 id="idle">IDLE<a class="headerlink" href="#idle">\u00b6</a></h2>',
     "## IDLE[\u00b6](#idle){.headerlink} {}\n"),
    ("braces ending a header", "<h3>Objects {}</h3>", "### Objects {} {}\n"),
    ("span ending a header with an identifier", '<h2 id="h">T <span id="s">x</span></h2>', "## T [x]{#s} {#h}\n"),
    # Where the parser reads the block, the identifier stays quoted.
    ("header", '<h2 id="x+y">T</h2>', '## T {#"x+y"}\n'),
    ("code and link", '<p><code id="a`b">c</code> <a id="x+y" href="u">l</a></p>',
     '`c`{#"a`b"} [l](u){#"x+y"}\n'),
    ("classes and values of a span", '<p><span id="x+y" class="c/d e" data-k="v*w" data-q="a \'b\'">t</span></p>',
     "[t]{#x+y .c/d .e k=\"v\\*w\" q=\"a \\'b\\'\"}\n"),
]


@pytest.mark.parametrize("name,source,expected", CASES, ids=[c[0] for c in CASES])
def test_written(name, source, expected):
    assert q.convert(source, "html", "markdown") == expected


# Each character that made the quoted form, a letter beyond ASCII, and a
# plain identifier as control.
IDENTIFIERS = (["x" + c + "y" for c in "+/()[]!@$&*=,;?~'\"<>\\|^`"]
               + ["\u00e9", "caf\u00e9", "a--b", "a...", "_x_", "plain-id", "x}y", "a b"])

ELEMENTS = {
    "span": lambda e: f'<p><span id="{e}">t</span> <a href="#{e}">l</a></p>',
    "span in emphasis": lambda e: f'<p><em>a <span id="{e}">t</span></em> b_ <a href="#{e}">l</a> `c`</p>',
    "header": lambda e: f'<h2 id="{e}">T</h2><p><a href="#{e}">l</a></p>',
    "span ending a header": lambda e: f'<h2>T <span id="{e}">t</span></h2><p><a href="#{e}">l</a></p>',
    "code": lambda e: f'<p><code id="{e}">c</code> <a href="#{e}">l</a></p>',
}


def targets(blocks):
    """(kind, identifier) of every element with one, and ("link", url) of every link."""
    found = []

    def walk(x):
        if isinstance(x, dict):
            t, c = x.get("t"), x.get("c")
            if t in ("Span", "Code", "Header", "Link"):
                ident = (c[1] if t == "Header" else c[0])[0]
                if ident:
                    found.append((t, ident))
            if t == "Link":
                found.append(("link", c[2][0]))
            for v in x.values():
                walk(v)
        elif isinstance(x, list):
            for v in x:
                walk(v)

    walk(blocks)
    return found


@pytest.mark.parametrize("element", ELEMENTS, ids=list(ELEMENTS))
@pytest.mark.parametrize("ident", IDENTIFIERS)
def test_identifier_round_trip(element, ident):
    source = ELEMENTS[element](html.escape(ident))
    read = json.loads(q.convert(source, "html", "json"))["blocks"]
    md = q.convert(source, "html", "markdown")
    back = json.loads(q.convert(md, "markdown", "json"))["blocks"]
    want = [(k, v) for k, v in targets(read) if k != "link"]
    assert [(k, v) for k, v in targets(back) if k != "link"] == want, md
    # The link lands: its target is "#" and the identifier, or decodes to it.
    [url] = [v for k, v in targets(back) if k == "link"]
    assert url == "#" + ident or urllib.parse.unquote(url) == "#" + ident, md
    # A second round trip changes nothing.
    md2 = q.convert(json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": back}), "json", "markdown")
    assert json.loads(q.convert(md2, "markdown", "json"))["blocks"] == back, md2
    assert q.convert(q.convert(md2, "markdown", "json"), "json", "markdown") == md2


def test_escaped_brackets_in_a_span_block_are_brackets():
    blocks = json.loads(q.convert("[t]{#a\\[1\\] .c\\] k=\"v\\[\"} \\[x\\]", "markdown", "json"))["blocks"]
    assert blocks == [{"t": "Para", "c": [
        {"t": "Span", "c": [["a[1]", ["c]"], [["k", "v["]]], [{"t": "Str", "c": "t"}]]},
        {"t": "Space"}, {"t": "Str", "c": "[x]"}]}]



# (attributes written, attributes read back): the same but where raw span
# tags hold them, whose class attribute splits at white space.
SPAN_ATTRS = [
    (["x+y", ["c/d", "w-1/2", "lg:flex", "_a_"], [["k", "v*w"], ["q", "a 'b'"], ["r", 'say "hi"'],
                                                   ["s", "`c` $x$"], ["t", "a b"], ["u", ""], ["v", "a_"]]], None),
    (["", ["c d"], [["k", "a b"]]], ["", ["c", "d"], [["k", "a b"]]]),
    (["i", [], [["k", "a}b"]]], None),
    (["i", [], [["k", "a  b"]]], None),
    (["a`b", ["x"], [["id", "j"], ["class", "k"]]], None),
]


@pytest.mark.parametrize("attr,expected", SPAN_ATTRS, ids=[str(i) for i in range(len(SPAN_ATTRS))])
def test_span_attributes_round_trip(attr, expected):
    doc = {"pandoc-api-version": [1, 23, 1], "meta": {},
           "blocks": [{"t": "Para", "c": [{"t": "Span", "c": [attr, [{"t": "Str", "c": "t"}]]}]}]}
    md = q.convert(json.dumps(doc), "json", "markdown")
    read = json.loads(q.convert(md, "markdown", "json"))["blocks"]
    assert read == [{"t": "Para", "c": [{"t": "Span", "c": [expected or attr, [{"t": "Str", "c": "t"}]]}]}], md
