"""The HTML reader, through convert(html, "html", "json")."""
import base64
import collections
import json
import lzma
import re

import pytest

import _quillery
from conftest import shared


def read(html):
    return json.loads(_quillery.convert(html, "html", "json"))


def blocks(html):
    return read(html)["blocks"]


def meta(html):
    return read(html)["meta"]


# ---- tiny constructors for the expected JSON ----
def S(s):
    return {"t": "Str", "c": s}


SP = {"t": "Space"}
SB = {"t": "SoftBreak"}
LB = {"t": "LineBreak"}


def A(ident="", classes=(), kv=()):
    return [ident, list(classes), [list(p) for p in kv]]


def Para(*c):
    return {"t": "Para", "c": list(c)}


def Plain(*c):
    return {"t": "Plain", "c": list(c)}


def Div(attr, *c):
    return {"t": "Div", "c": [attr, list(c)]}


def Header(level, ident, *c, classes=(), kv=()):
    return {"t": "Header", "c": [level, A(ident, classes, kv), list(c)]}


def Span(attr, *c):
    return {"t": "Span", "c": [attr, list(c)]}


def Code(attr, text):
    return {"t": "Code", "c": [attr, text]}


def CodeBlock(attr, text):
    return {"t": "CodeBlock", "c": [attr, text]}


def Link(attr, content, url, title=""):
    return {"t": "Link", "c": [attr, content, [url, title]]}


def Image(attr, content, url, title=""):
    return {"t": "Image", "c": [attr, content, [url, title]]}


def Bullet(*items):
    return {"t": "BulletList", "c": [list(i) for i in items]}


def OL(start, style, *items):
    return {"t": "OrderedList", "c": [[start, {"t": style}, {"t": "DefaultDelim"}], [list(i) for i in items]]}


def fmt(tag, *c):
    return {"t": tag, "c": list(c)}


def MI(*c):
    return {"t": "MetaInlines", "c": list(c)}


def short_id(value):
    text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


NEST_ERROR = "invalid html input: html nests deeper than 200 levels"


# ---------------------------------------------------------------------------
# Entry, body root, metadata
# ---------------------------------------------------------------------------

BLOCK_CASES = [
    # body root and main
    ("<p>a</p><main>x<p>y</p></main>", [Plain(S("x")), Para(S("y"))]),
    ("<div role=main>x<p>y</p></div><p>z</p>", [Plain(S("x")), Para(S("y"))]),
    ("", []),
    ("\ufeff<p>a</p>", [Para(S("a"))]),
    # paragraphs and loose text
    ("<p> </p><p></p>", []),
    # neighbours join: texts, formatting of one kind (not code), and white
    # space, where a soft break wins
    ("<p>a<!-- x -->b <!-- x --> c <!-- x -->\nd\n<!-- x --> e</p>", [Para(S("ab"), SP, S("c"), SB, S("d"), SB, S("e"))]),
    ("<p><b>a</b><b>b</b><i>c</i><em>d</em><u>e</u><ins>f</ins><s>g</s><del>h</del><sup>i</sup><sup>j</sup>"
     "<sub>k</sub><sub>l</sub><code>m</code><code>n</code><b>o</b> <b>p</b></p>",
     [Para(fmt("Strong", S("a"), S("b")), fmt("Emph", S("c"), S("d")), fmt("Underline", S("e"), S("f")),
           fmt("Strikeout", S("g"), S("h")), fmt("Superscript", S("i"), S("j")), fmt("Subscript", S("k"), S("l")),
           Code(A(), "m"), Code(A(), "n"), fmt("Strong", S("o")), SP, fmt("Strong", S("p")))]),
    ("<p>a</p>", [Para(S("a"))]),
    ("x<p>y</p>", [Para(S("x")), Para(S("y"))]),
    ("x<ul><li>y</li></ul>", [Para(S("x")), Bullet([Plain(S("y"))])]),
    ("<ul><li>x<ul><li>y</li></ul></li></ul>", [Bullet([Plain(S("x")), Bullet([Plain(S("y"))])])]),
    ("<ul><li>x<p>y</p></li></ul>", [Bullet([Para(S("x")), Para(S("y"))])]),
    ("<div>x<p>y</p></div>", [Div(A(), Plain(S("x")), Para(S("y")))]),
    ("<blockquote>x<p>y</p></blockquote>", [{"t": "BlockQuote", "c": [Para(S("x")), Para(S("y"))]}]),
    # (its classes are dropped, its identifier kept on a division around it)
    ("<blockquote id=q class=c>x</blockquote>", [Div(A("q"), {"t": "BlockQuote", "c": [Plain(S("x"))]})]),
    ("a <br> b", [Plain(S("a"), SP, LB, S("b"))]),
    # divisions, sections and headings
    ("<div id=a><h2 id=a>T</h2></div>", [Div(A("a"), Header(2, "", S("T")))]),
    ("<div id=a><h2 id=b>T</h2></div>", [Div(A("a"), Header(2, "b", S("T")))]),
    ("<section class=x>y</section>", [Div(A("", ["section", "x"]), Plain(S("y")))]),
    ("<header>h</header>", [Div(A(), Plain(S("h")))]),
    ("<div></div>", [Div(A())]),
    ("<div><span><p>a</p><p>b</p></span></div>", [Div(A(), Plain(Span(A(), S("a"), SB, S("b"))))]),
    ("<nav><p>a</p></nav><article>b</article>", [Para(S("a")), Para(S("b"))]),
    ("<aside>a<p>b</p></aside>", [Para(S("a")), Para(S("b"))]),
    ("<del><p>x</p></del>", [Para(S("x"))]),
    ("<del>x</del>", [Plain(fmt("Strikeout", S("x")))]),
    ("<section role=doc-endnotes><p>n</p></section><p>a</p>", [Para(S("a"))]),
    ("<ol role=doc-endnotes><li>a</li></ol>", [{"t": "OrderedList", "c": [[1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}], [[Plain(S("a"))]]]}]),
    ("<div epub:type=titlepage><p>t</p></div><p>a</p>", [Para(S("a"))]),
    ("<div epub:type='cover titlepage'>t</div>", []),
    ("<p>x<span epub:type=titlepage>t</span></p>",
     [Para(S("x"), Span(A("", ["titlepage"], [("epub:type", "titlepage")]), S("t")))]),
    ("<hr class=x>", [{"t": "HorizontalRule"}]),
    # a details element is a division of the class "details", its summary first
    ("<details><summary>S</summary><p>a</p><ol><li>x</li></ol><pre>code\nline</pre></details>",
     [Div(A("", ["details"]), Plain(S("S")), Para(S("a")), OL(1, "DefaultStyle", [Plain(S("x"))]),
          CodeBlock(A(), "code\nline"))]),
    ("<details><p>a</p><summary>S</summary>tail</details>",
     [Div(A("", ["details"]), Plain(S("S")), Para(S("a")), Plain(S("tail")))]),
    # (whether it starts open is a browser's business: every writer shows it)
    ("x<details open id=d class=c title=t><summary>S</summary>t</details>y",
     [Plain(S("x")), Div(A("d", ["details", "c"], [("title", "t")]), Plain(S("S")), Plain(S("t"))), Plain(S("y"))]),
    # a second summary is no summary: a block of the content where it stands
    ("<details><summary>S1</summary>x<summary id=s class=c>S2</summary>y<summary>S3<p>p</p></summary>z</details>",
     [Div(A("", ["details"]), Plain(S("S1")), Plain(S("x")), Div(A("s", ["summary", "c"]), Plain(S("S2"))),
          Plain(S("y")), Div(A("", ["summary"]), Plain(S("S3")), Para(S("p"))), Plain(S("z")))]),
    ("<details><p>a</p><summary>S1</summary><summary>S2</summary></details>",
     [Div(A("", ["details"]), Plain(S("S1")), Para(S("a")), Div(A("", ["summary"]), Plain(S("S2"))))]),
    ("<details></details>", [Div(A("", ["details"]))]),
    ("<details>t</details>", [Div(A("", ["details"]), Plain(S("t")))]),
    ("<details><summary>S<p>P</p></summary></details>", [Div(A("", ["details"]), Plain(S("S")), Para(S("P")))]),
    ("<details id=d><summary><h2 id=d>T</h2></summary>b</details>",
     [Div(A("d", ["details"]), Header(2, "", S("T")), Plain(S("b")))]),
    ("<ul><li>x<details><summary>S</summary><p>a</p></details></li></ul>",
     [Bullet([Plain(S("x")), Div(A("", ["details"]), Plain(S("S")), Para(S("a")))])]),
    ("<del><details>a</details></del>", [Div(A("", ["details"]), Plain(S("a")))]),
    # an element the reader gives no meaning holds blocks: a division of its name
    ("<center>a<p>b</p></center>", [Div(A("", ["center"]), Plain(S("a")), Para(S("b")))]),
    ("<form id=f action=/s><div>a</div></form>", [Div(A("f", ["form"], [("action", "/s")]), Div(A(), Plain(S("a"))))]),
    ("<my-el><pre>x\ny</pre></my-el>", [Div(A("", ["my-el"]), CodeBlock(A(), "x\ny"))]),
    ("<summary><p>a</p></summary>", [Div(A("", ["summary"]), Para(S("a")))]),
    ("<my-notes role=doc-endnotes><p>n</p></my-notes><p>a</p>", [Para(S("a"))]),
    # ...and stays inline content without them; known inline elements stay inline
    ("<center>a <b>b</b></center>", [Plain(S("a"), SP, fmt("Strong", S("b")))]),
    ("<span><p>a</p></span>", [Plain(Span(A(), S("a")))]),
    ("<a href=u><div>a</div></a>", [Plain(Link(A(), [S("a")], "u"))]),
    # code blocks
    ("<pre><code class=language-sh>ls</code></pre>", [CodeBlock(A("", ["sh"]), "ls")]),
    ("<pre><code class=language->x</code></pre>", [CodeBlock(A("", [""]), "x")]),
    ("<pre class=p><code class=language-c id=i data-k=v>x</code></pre>", [CodeBlock(A("i", ["p"], [("k", "v")]), "x")]),
    ("<pre>a<br>b\n</pre>", [CodeBlock(A(), "a\nb")]),
    ("<pre>\nx</pre>", [CodeBlock(A(), "\nx")]),
    ("<PRE class=a>\nx\n\n</PRE>", [CodeBlock(A("", ["a"]), "\nx\n")]),
    ("<pre>x\n\tb\n</pre>", [CodeBlock(A(), "x\n    b")]),
    ("<pre>a\tb</pre>", [CodeBlock(A(), "a  b")]),
    ("<pre>x<code>c</code>y</pre>", [CodeBlock(A(), "xcy")]),
    # the division a highlighted block is written in is the block's own
    ('<div class="sourceCode" id="cb1" data-k="v"><pre class="sourceCode numberSource c numberLines">'
     '<code class="sourceCode c"><span id="cb1-1"><a href="#cb1-1"></a><span class="dt">int</span> a</span></code>'
     '</pre></div>', [CodeBlock(A("cb1", ["sourceCode", "c", "numberLines"], [("k", "v")]), "int a")]),
    ('<div class="sourceCode"><pre class="sourceCode numberSource c"><code>a</code></pre></div>',
     [CodeBlock(A("", ["sourceCode", "numberSource", "c"]), "a")]),
    ('<div class="sourceCode x" id=d><pre class="sourceCode c"><code>a</code></pre></div>',
     [Div(A("d", ["sourceCode", "x"]), CodeBlock(A("", ["sourceCode", "c"]), "a"))]),
    ('<div class="sourceCode" id=d><pre class="c"><code>a</code></pre></div>',
     [Div(A("d", ["sourceCode"]), CodeBlock(A("", ["c"]), "a"))]),
    ('<div class="sourceCode" id=d><pre class="sourceCode c" id=p><code>a</code></pre></div>',
     [Div(A("d", ["sourceCode"]), CodeBlock(A("p", ["sourceCode", "c"]), "a"))]),
    ('<div class="sourceCode"><pre class="sourceCode c"><code>a</code></pre><p>b</p></div>',
     [Div(A("", ["sourceCode"]), CodeBlock(A("", ["sourceCode", "c"]), "a"), Para(S("b")))]),
    # figures
    ("<figure><img src=a.png><figcaption>C</figcaption></figure>",
     [{"t": "Figure", "c": [A(), [None, [Plain(S("C"))]], [Plain(Image(A(), [], "a.png"))]]}]),
    ("<figure id=f><figcaption>a</figcaption><figcaption>b</figcaption></figure>",
     [{"t": "Figure", "c": [A("f"), [None, [Plain(S("b"))]], []]}]),
    # rewriting visible in documents
    ("<p><![CDATA[a<b&c]]></p>", [Para(S("a<b&c"))]),
    ("<?xml version='1.0'?><p>x</p>", [Para(S("x"))]),
    ("<div/>text", [Div(A()), Plain(S("text"))]),
    ("<p>a<br/>b</p>", [Para(S("a"), LB, S("b"))]),
    ("<p><span/>x</p>", [Para(Span(A()), S("x"))]),
    ("<!-- <div/> --><p>a</p>", [Para(S("a"))]),
    ("<script>if (a<b/c) x()</script><p>a</p>", [Para(S("a"))]),
    ("<p><a href=\"x\"/>t</p>", [Para(Link(A(), [], "x"), S("t"))]),
    # a '/' ending an unquoted value does not close the tag
    ("<p><a href=x/>t</a></p>", [Para(Link(A(), [S("t")], "x/"))]),
    ("<p><a href=http://x.org/>text</a></p>", [Para(Link(A(), [S("text")], "http://x.org/"))]),
    # "<?" without "?>" drops text only up to the next ">"
    ("<p>a<?b>c</p>", [Para(S("ac"))]),
]


@pytest.mark.parametrize("html,expected", BLOCK_CASES, ids=short_id)
def test_blocks(html, expected):
    assert blocks(html) == expected


def test_divisions_of_details_and_other_containers_read_back_as_written():
    # (no "open" on a division, where it is no attribute; a second summary a
    # division of its own)
    page = ("<details open id=d><summary>S</summary><p>a</p><pre>x\ny</pre><summary>T</summary>t</details>"
            "<center><p>c</p></center>")
    html = _quillery.convert(page, "html", "html")
    assert html == ('<div id="d" class="details">\nS\n<p>a</p>\n<pre><code>x\ny</code></pre>\n'
                    '<div class="summary">\nT\n</div>\nt\n</div>\n'
                    '<div class="center">\n<p>c</p>\n</div>\n')
    assert read(html) == read(page)
    assert _quillery.convert(html, "html", "html") == html


def test_links_to_identifiers_of_every_element_land_in_html():
    from html_pages import LINKED_IDS, LINKED_IDS_PAGE
    html = _quillery.convert(LINKED_IDS_PAGE, "html", "html")
    assert html == (
        '<p>To <a href="#p">p</a> <a href="#dl">dl</a> <a href="#t">dt</a> <a href="#d">dd</a> <a href="#ul">ul</a> '
        '<a href="#q">blockquote</a> <a href="#n">nav</a> <a href="#s">sup</a> <a href="#b">b</a> '
        '<a href="#c">cite</a> <a href="#m">summary</a> <a href="#h">th</a> <a href="#r">td</a></p>\n'
        '<p><span id="p">Para <span id="b"><strong>bold</strong></span> <span id="c">cite</span>.</span></p>\n'
        '<div id="dl">\n<dl>\n<dt><span id="t">Term</span></dt>\n<dd>\n<span id="d">Def</span>\n</dd>\n</dl>\n</div>\n'
        '<div id="ul">\n<ul>\n<li>item</li>\n</ul>\n</div>\n'
        '<div id="q">\n<blockquote>\n<p>quote</p>\n</blockquote>\n</div>\n<div id="n">\n<p>nav</p>\n</div>\n'
        '<p>Mark<span id="s"><sup>1</sup></span></p>\n<div class="details">\n<span id="m">Sum</span>\n<p>more</p>\n</div>\n'
        '<table>\n<thead>\n<tr>\n<th id="h">H</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td id="r">cell</td>\n</tr>\n'
        '</tbody>\n</table>\n')
    assert re.findall(r'href="#([^"]*)"', html) == LINKED_IDS
    assert sorted(re.findall(r' id="([^"]*)"', html)) == sorted(LINKED_IDS)
    # What is written reads back as the same document.
    assert read(html) == read(LINKED_IDS_PAGE)
    assert _quillery.convert(html, "html", "html") == html


def code_block_json(text, classes=(), ident="", kv=()):
    return {"t": "CodeBlock", "c": [[ident, list(classes), [list(p) for p in kv]], text]}


HIGHLIGHTED = ('<div class="sourceCode" id="cb1"><pre class="sourceCode python"><code class="sourceCode python">'
               '<span id="cb1-1"><a href="#cb1-1" aria-hidden="true" tabindex="-1"></a><span class="bu">print</span>'
               '(<span class="dv">1</span>)</span></code></pre></div>\n'
               '<pre class="haskell"><code>plain</code></pre>\n'
               '<div class="sourceCode" id="cb3" data-k="v"><pre class="sourceCode numberSource c numberLines">'
               '<code class="sourceCode c"><span id="cb3-1"><a href="#cb3-1"></a><span class="dt">int</span> a</span>'
               '</code></pre></div>\n')


@pytest.mark.parametrize("blocks_json,expected", [
    ([code_block_json("print(1)\n", ["python"]), code_block_json("plain", ["haskell"]),
      code_block_json("int a", ["c", "numberLines"], kv=[("k", "v")])], HIGHLIGHTED),
    ([code_block_json("ls", ["bash"], "mine")],
     '<div class="sourceCode" id="mine"><pre class="sourceCode bash"><code class="sourceCode bash">'
     '<span id="mine-1"><a href="#mine-1" aria-hidden="true" tabindex="-1"></a><span class="fu">ls</span></span>'
     '</code></pre></div>\n'),
    ([{"t": "BulletList", "c": [[code_block_json("x", ["c"])]]}],
     '<ul>\n<li><div class="sourceCode" id="cb1"><pre class="sourceCode c"><code class="sourceCode c">'
     '<span id="cb1-1"><a href="#cb1-1" aria-hidden="true" tabindex="-1"></a>x</span></code></pre></div></li>\n'
     '</ul>\n'),
], ids=["three", "own-identifier", "in-a-list"])
def test_highlighted_code_read_back_writes_the_same_html(blocks_json, expected):
    written = _quillery.convert(json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": blocks_json}),
                                "json", "html")
    assert written == expected
    assert _quillery.convert(written, "html", "html") == expected


META_CASES = [
    ("<html lang=en><title> T  x </title><p>a</p>", {"lang": MI(S("en")), "title": MI(S("T"), SP, S("x"))}),
    ("<meta name=keywords content=''>", {"keywords": MI()}),
    ("<meta charset=utf-8>", {}),
    ("<html lang=''>", {}),
    ("<meta name='' content=x><meta content=y><meta name=z>", {}),
    ("<meta name=author content=A><meta name=author content=B>",
     {"author": {"t": "MetaList", "c": [MI(S("A")), MI(S("B"))]}}),
    ("<meta name=author content=A><meta name=author content=B><meta name=author content=C>",
     {"author": {"t": "MetaList", "c": [MI(S("A")), MI(S("B")), MI(S("C"))]}}),
    ("<meta name=d content=' A '>", {"d": MI(SP, S("A"), SP)}),
    ("<meta name=Key content=v>", {"Key": MI(S("v"))}),
    ("<title>a</title><title>b</title>", {"title": {"t": "MetaList", "c": [MI(S("a")), MI(S("b"))]}}),
    ("<title>a<b/></title>", {"title": MI(S("a<b/>"))}),
    ("<title>  </title>", {}),
    ("<body><svg><title>x</title></svg></body>", {}),
]


@pytest.mark.parametrize("html,expected", META_CASES, ids=short_id)
def test_metadata(html, expected):
    assert meta(html) == expected


def nested(tag, n, inner="x", close=True):
    return f"<{tag}>" * n + inner + (f"</{tag}>" * n if close else "")


def test_nesting_limit_of_divisions():
    doc = blocks(nested("div", 100))
    depth = 0
    while doc and doc[0]["t"] == "Div":
        doc = doc[0]["c"][1]
        depth += 1
    assert depth == 100
    with pytest.raises(_quillery.ConversionError) as e:
        read(nested("div", 101))
    assert str(e.value) == NEST_ERROR


def test_nesting_limit_of_inlines():
    read("<p>" + nested("span", 199) + "</p>")
    with pytest.raises(_quillery.ConversionError, match="html nests deeper than 200 levels"):
        read("<p>" + nested("span", 200) + "</p>")


# End tags inside a MathML text element (`mi`, `mtext`) close foreign
# elements by name, so siblings do not nest.
@pytest.mark.parametrize("html,text", [
    ("<math><mi>x</mi></math>", "x"),
    ("<math><mtext>y</mtext></math>", "y"),
    ("<math><mi>z</math>", "z"),
], ids=short_id)
def test_sibling_math_elements_do_not_nest(html, text):
    assert blocks("<p>" + html * 300 + "</p>") == [Para(S(text * 300))]


@pytest.mark.parametrize("html", [
    "<div>" * 100000,
    "<section>" * 100000,
    "<span>" * 100000,
    "<table><tr><td>" * 30000,
    "<ul><li>" * 50000,
    "<b>" * 100000,
    "<section>" * 100000 + "<frameset>",
    # misnested formatting re-opened again and again
    "".join(f"<p><b id={i}>x" for i in range(20000)),
], ids=short_id)
def test_deep_input_is_refused(html):
    with pytest.raises(_quillery.ConversionError) as e:
        read(html)
    assert str(e.value) == NEST_ERROR


PARSER_DEPTH_ERROR = "invalid html input: html nests too deeply for the HTML parser"
MB = 1_000_000


def repeat(piece, size=MB):
    return piece * (size // len(piece))


# Shapes the parser would build only in quadratic time: refused from the
# scan before parsing, which models its stack of open elements, its list of
# formatting elements and the adoption agency.
@pytest.mark.parametrize("html,message", [
    ("<p>" + repeat("<b>x</b><b>"), NEST_ERROR),
    (repeat("<a><div>"), NEST_ERROR),
    (repeat("<a><b><div>"), NEST_ERROR),
    (repeat("<div><a href=x>item"), NEST_ERROR),
    (repeat("<nobr><div>"), NEST_ERROR),
    (repeat("<table><tr><td><b>x"), NEST_ERROR),
    ("<svg>" + "<g>" * 100000, PARSER_DEPTH_ERROR),
    # deep content the conversion skips, met by a flood of end tags
    ("<div>" * 990 + repeat("</p>") + "<main>x</main>", PARSER_DEPTH_ERROR),
    ("<svg>" + "<g>" * 990 + repeat("</x>"), PARSER_DEPTH_ERROR),
    ("<p>" + "".join(f"<b id={i}>" for i in range(100)) + "x" + "</p><p>x" * 125_000,
     "invalid html input: html re-opens misnested formatting elements too often for the HTML parser"),
    ("<svg>" + "<g>" * 1500 + "</svg><frameset>",
     "invalid html input: html frameset replaces a body nested too deeply for the HTML parser"),
], ids=short_id)
def test_hostile_shapes_are_refused_with_what_was_refused(html, message):
    with pytest.raises(_quillery.ConversionError) as e:
        read(html)
    assert str(e.value) == message


# Valid documents the conversion reads: the scan before parsing must not
# refuse them.
@pytest.mark.parametrize("html,expected", [
    # a stray frameset is ignored once the body has content
    ("<p>para</p>" * 2000 + "<frameset>", [Para(S("para"))] * 2000),
    # deep content the conversion never enters
    ("<p>x<svg>" + "<g>" * 800 + "</g>" * 800 + "</svg>y</p>", None),
    ("<div>" * 800 + "</div>" * 800 + "<main><p>in</p></main>", [Para(S("in"))]),
    ("<section epub:type=titlepage>" + "<div>" * 800 + "</div>" * 800 + "</section><p>after</p>", [Para(S("after"))]),
    ("<head>" + "<template>" * 1000 + "</template>" * 1000 + "</head><p>z</p>", [Para(S("z"))]),
    ("<pre>" + "<span>" * 800 + "x</pre>", [CodeBlock(A(), "x")]),
    # misnested formatting that stays shallow
    ("<p><b>a<i>b</b>c</i></p>", [Para(fmt("Strong", S("a"), fmt("Emph", S("b"))), fmt("Emph", S("c")))]),
    ("<a href=u>x<div>y</div></a>", None),
], ids=short_id)
def test_valid_shapes_are_not_refused(html, expected):
    doc = blocks(html)
    if expected is not None:
        assert doc == expected


@pytest.mark.parametrize("html,count", [
    # flat pages of many small elements fit the parser's memory budget
    ("<p>word</p>\n" * 250_000, 250_000),
    ("<table>" + "<tr><td>a</td><td>b</td><td>c</td><td>d</td></tr>\n" * 110_000 + "</table>", 1),
    ("<table>" + "<tr><td>a<td>b<td>c<td>d\n" * 150_000 + "</table>", 1),
    ("<p>" + repeat("<br>", 3 * MB) + "x</p>", 1),
], ids=short_id)
def test_flat_pages_of_small_elements_convert(html, count):
    assert len(blocks(html)) == count


def test_attributes_past_the_cap_are_dropped():
    many = " ".join(f"data-a{i}=v" for i in range(100_000))
    doc = blocks(f"<p><span {many}>x</span></p>")
    span = doc[0]["c"][0]
    assert span["t"] == "Span" and len(span["c"][0][2]) == 1000
    assert span["c"][0][2][999] == ["a999", "v"]
    # the cut keeps the tag self-closing
    assert blocks("<p><span" + " a" * 100_000 + "/>x</p>") == [Para(Span(A("", [], [("a", "")])), S("x"))]


def test_table_tags_in_svg_keep_their_names_in_the_image():
    import base64
    doc = blocks("<p><svg><tr><td>x</td></tr></svg></p><p><svg><x-td>y</x-td></svg></p>")
    images = [base64.b64decode(p["c"][0]["c"][2][0].split(",", 1)[1]).decode() for p in doc]
    assert images == ["<svg><tr><td>x</td></tr></svg>", "<svg><x-td>y</x-td></svg>"]


@pytest.mark.parametrize("html,count", [
    ("<p>x" * 100000, 100000),
    ("<li>x" * 50000, 1),
    ("<template>" * 100000, 0),
    ("<div>x</div>" * 50000, 50000),
    ("<frameset><frame>" * 10, 0),
], ids=short_id)
def test_long_flat_input_converts(html, count):
    assert len(blocks(html)) == count


def test_deep_preformatted_text_is_not_walked_recursively():
    # 150 levels: within the limit for the DOM scan, below the conversion's
    assert blocks("<pre>" + nested("span", 150, "x") + "</pre>") == [CodeBlock(A(), "x")]


def test_invalid_utf8_is_refused_by_the_front_end():
    with pytest.raises(_quillery.ConversionError) as e:
        _quillery.convert(b"a\xff", "html", "json")
    assert str(e.value) == "invalid html input: not UTF-8: invalid utf-8 sequence of 1 bytes from index 1"


@pytest.mark.parametrize("ref,char", [
    ("&#8364;", "\u20ac"),
    ("&#x10FFFF;", "\U0010ffff"),
    ("&#x110000;", "\ufffd"),
    ("&#2766666666;", "\ufffd"),
    ("&#4294967297;", "\ufffd"),
    ("&#x7FFFFFFFFFFF;", "\ufffd"),
    ("&#99999999999999999999999", "\ufffd"),
])
def test_numeric_references_past_unicode_read_as_replacement_character(ref, char):
    # Huge numbers once overflowed into bytes that are not UTF-8.
    assert blocks(f"<p>a{ref}b</p>") == [Para(S(f"a{char}b"))]
    link = blocks(f'<p><a href="x{ref}">t</a></p>')[0]["c"][0]
    assert link["c"][2][0] == f"x{char}"


# ---------------------------------------------------------------------------
# Endnotes
# ---------------------------------------------------------------------------

NOTES = ("<p>a<a role=doc-noteref href=#fn1>1</a> b<a role=doc-noteref href=#fn2>2</a>"
         " c<a role=doc-noteref href=#fn1>1</a> d<a role=doc-noteref href=#fn3>3</a></p>"
         "<section role=doc-endnotes><ol>"
         "<li id=fn1><p>one <a href=#r1 class=footnote-back>↩</a></p></li>"
         "<li id=fn2>two<a href=#r2 role=doc-backlink>↩</a></li>"
         "</ol></section>")


def test_endnotes():
    note1 = {"t": "Note", "c": [Para(S("one"))]}
    note2 = {"t": "Note", "c": [Plain(S("two"))]}
    assert blocks(NOTES) == [Para(
        S("a"), note1, SP, S("b"), note2, SP, S("c"), note1, SP, S("d"),
        Link(A("", [], [("role", "doc-noteref")]), [S("3")], "#fn3"))]


@pytest.mark.parametrize("html,expected", [
    # the first of two notes with one id wins
    ("<p><a role=doc-noteref href=#n>1</a></p><aside role=doc-endnotes><div id=n>A</div><div id=n>B</div></aside>",
     [Para({"t": "Note", "c": [Plain(S("A"))]})]),
    ("<p><a role=doc-noteref href=#n>1</a></p><div role=doc-endnotes><p id=n>P</p></div>",
     [Para({"t": "Note", "c": [Plain(S("P"))]})]),
    ("<p><a role=doc-noteref href=n>1</a></p><div role=doc-endnotes><p id=n>P</p></div>",
     [Para(Link(A("", [], [("role", "doc-noteref")]), [S("1")], "n"))]),
    ("<p><a role=doc-noteref href=##n>1</a></p><div role=doc-endnotes><p id=#n>P</p></div>",
     [Para({"t": "Note", "c": [Plain(S("P"))]})]),
    # headings in a note get identifiers unique within the note only
    ("<h1>T</h1><p><a role=doc-noteref href=#n>1</a></p><div role=doc-endnotes><div id=n><h1>T</h1></div></div>",
     [Header(1, "t", S("T")), Para({"t": "Note", "c": [Header(1, "t", S("T"))]})]),
])
def test_note_references(html, expected):
    assert blocks(html) == expected


# ---------------------------------------------------------------------------
# Lists and tables
# ---------------------------------------------------------------------------

LIST_CASES = [
    ("<ol start=3 type=i><li>a</ol>", [OL(3, "LowerRoman", [Plain(S("a"))])]),
    ("<ol start=x><li>a</ol>", [OL(1, "DefaultStyle", [Plain(S("a"))])]),
    ("<ol start=' 3'><li>a</ol>", [OL(1, "DefaultStyle", [Plain(S("a"))])]),
    ("<ol start=+4 type=A><li>a</ol>", [OL(4, "UpperAlpha", [Plain(S("a"))])]),
    ("<ol start=99999999999999999999><li>a</ol>", [OL(1, "DefaultStyle", [Plain(S("a"))])]),
    ("<ol start=-2 type=disc reversed><li>a</ol>", [OL(-2, "DefaultStyle", [Plain(S("a"))])]),
    ("<ol type=1><li>a</ol><ol type=a></ol><ol type=I></ol>",
     [OL(1, "Decimal", [Plain(S("a"))]), OL(1, "LowerAlpha"), OL(1, "UpperRoman")]),
    ("<ul><li>a</li><li><p>b</p></li></ul>", [Bullet([Plain(S("a"))], [Para(S("b"))])]),
    # content outside the items is kept, with the item before (a new one first)
    ("<ul>text<div>d</div><li>a</li></ul>", [Bullet([Plain(S("text")), Div(A(), Plain(S("d")))], [Plain(S("a"))])]),
    ("<ul><li>a</li> <!-- c --> </ul>", [Bullet([Plain(S("a"))])]),
    ("<ul></ul>", [Bullet()]),
    ("<ul><li id=x class=c>a</li></ul>", [Bullet([Plain(Span(A("x"), S("a")))])]),
    ("<ul><li id=x><p>a</p></li></ul>", [Bullet([Div(A("x"), Para(S("a")))])]),
    ("<ul><li id=''>a</li></ul>", [Bullet([Plain(Span(A(), S("a")))])]),
    ("<ul><li id=x></li></ul>", [Bullet([Div(A("x"))])]),
    ("<ul><li><input type=checkbox checked> done<li><input type=checkbox>open</ul>",
     [Bullet([Plain(S("☒"), SP, S("done"))], [Plain(S("☐"), SP, S("open"))])]),
    ("<p><input type=checkbox checked>x</p>", [Para(S("x"))]),
    ("<dl><dt>a</dt><dt>b</dt><dd>c</dd></dl>",
     [{"t": "DefinitionList", "c": [[[S("a"), LB, S("b")], [[Plain(S("c"))]]]]}]),
    ("<dl><dd>c</dd><dt>t</dt><dd><p>d</p></dd><dd>e</dd></dl>",
     [{"t": "DefinitionList", "c": [[[], [[Plain(S("c"))]]], [[S("t")], [[Para(S("d"))], [Plain(S("e"))]]]]}]),
    ("<dl><div><dt>a</dt></div></dl>", [{"t": "DefinitionList", "c": [[[S("a")], []]]}]),
]


@pytest.mark.parametrize("html,expected", LIST_CASES, ids=short_id)
def test_lists(html, expected):
    assert blocks(html) == expected


def DL(*items):
    return {"t": "DefinitionList", "c": [[list(term), [list(d) for d in defs]] for term, defs in items]}


# Identifiers of elements the tree keeps no attributes for stay where the
# element's content goes, as a list item's do: links to them land.
IDENTIFIER_CASES = [
    # a paragraph's with its text (an empty one is still a place to land)
    ("<p id=x class=c>a <b>b</b></p>", [Para(Span(A("x"), S("a"), SP, fmt("Strong", S("b"))))]),
    ("<p id=x></p><p id=''>z</p><p id=y> </p>", [Para(Span(A("x"))), Para(S("z")), Para(Span(A("y")))]),
    # terms, each of a run; definitions as list items
    ("<dl id=d><dt id=t1>T1</dt><dt id=t2>T2</dt><dd id=d1>D</dd><dd id=d2><p>P</p></dd></dl>",
     [Div(A("d"), DL(([Span(A("t1"), S("T1")), LB, Span(A("t2"), S("T2"))],
                      [[Plain(Span(A("d1"), S("D")))], [Div(A("d2"), Para(S("P")))]])))]),
    ("<dl><dt id=''>T</dt><dd id=a>A<p>B</p></dd><dd id=b><ul><li>l</li></ul></dd></dl>",
     [DL(([S("T")], [[Para(Span(A("a"), S("A"))), Para(S("B"))], [Div(A("b"), Bullet([Plain(S("l"))]))]]))]),
    # lists, quotations and unwrapped elements in a division around them
    ("<ol id=o start=2><li>y</li></ol><ul id=''><li>z</li></ul><hr id=h>",
     [Div(A("o"), OL(2, "DefaultStyle", [Plain(S("y"))])), Bullet([Plain(S("z"))]), {"t": "HorizontalRule"}]),
    ("<nav id=n><p>n</p></nav><article id=a></article><del id=d><p>x</p></del>"
     "<aside id=e role=doc-endnotes><p>e</p></aside>",
     [Div(A("n"), Para(S("n"))), Div(A("a")), Div(A("d"), Para(S("x")))]),
    # a summary's as a list item's
    ("<details><summary id=s>S</summary>t</details><details><summary id=u><p>U</p></summary></details>",
     [Div(A("", ["details"]), Plain(Span(A("s"), S("S"))), Plain(S("t"))),
      Div(A("", ["details"]), Div(A("u"), Para(S("U"))))]),
    # inline: a span around what the element gives, white space outside it
    ("<p>a<sup id=s>1</sup> <b id=b> bold </b><q id=q>c</q>d<sub id=''>e</sub></p>",
     [Para(S("a"), Span(A("s"), fmt("Superscript", S("1"))), SP, Span(A("b"), fmt("Strong", S("bold"))), SP,
           Span(A("q"), {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [S("c")]]}), S("d"), fmt("Subscript", S("e")))]),
    ("<p><cite id=c>C</cite> x<font id=f> F</font><i id=old></i>y</p>",
     [Para(Span(A("c"), S("C")), SP, S("x"), SP, Span(A("f"), S("F")), Span(A("old"), fmt("Emph")), S("y"))]),
    # cells and rows met in inline content keep theirs too
    ("<span><table><tr><td>a</td><td id=x>b</td></tr></table></span>",
     [Plain(Span(A(), S("a"), SP, Span(A("x"), S("b"))))]),
    # form controls' identifiers are for scripts
    ("<p><button id=b>B</button><select id=s><option id=o>O</option></select></p>", [Para(S("BO"))]),
]


@pytest.mark.parametrize("html,expected", IDENTIFIER_CASES, ids=short_id)
def test_identifiers_stay_with_the_content(html, expected):
    assert blocks(html) == expected


def cell(*blocks_, align="AlignDefault", rs=1, cs=1, attr=None):
    return [attr or A(), {"t": align}, rs, cs, list(blocks_)]


def row(*cells):
    return [A(), list(cells)]


def table(colspecs, head=(), body=(), foot=(), caption=(), attr=None):
    return {"t": "Table", "c": [
        attr or A(), [None, list(caption)],
        [[{"t": a}, {"t": "ColWidthDefault"} if w is None else {"t": "ColWidth", "c": w}] for a, w in colspecs],
        [A(), list(head)], [[A(), 0, [], list(body)]], [A(), list(foot)]]}


D = ("AlignDefault", None)

TABLE_CASES = [
    ("<table></table>", table([])),
    ("<table id=t><tr><th>a<th>b<tr><td>c<td>d</table>",
     table([D, D], head=[row(cell(Plain(S("a"))), cell(Plain(S("b"))))],
           body=[row(cell(Plain(S("c"))), cell(Plain(S("d"))))], attr=A("t"))),
    ("<table><thead><tr><td>h</thead><tr><th>a</table>",
     table([D], head=[row(cell(Plain(S("h"))))], body=[row(cell(Plain(S("a"))))])),
    ("<table><colgroup><col style='width: 25%'><col width=120></colgroup><tr><td>a<td>b<td>c</table>",
     table([("AlignDefault", 0.25), D, D], body=[row(*(cell(Plain(S(x))) for x in "abc"))])),
    ("<table><colgroup><col width=' 50 %'><col style='color:red;width:inf%'><col width=1e999%></colgroup></table>",
     table([("AlignDefault", 0.5), D, D])),
    ("<table><tr><td colspan=2>a<td>b<tr><td>c</table>",
     table([D, D, D], body=[row(cell(Plain(S("a")), cs=2), cell(Plain(S("b")))), row(cell(Plain(S("c"))))])),
    ("<table><tr><td colspan=2>a<br>x<td>b<tr><td>c</table>",
     table([("AlignDefault", 1 / 3)] * 3,
           body=[row(cell(Plain(S("a"), LB, S("x")), cs=2), cell(Plain(S("b")))), row(cell(Plain(S("c"))))])),
    ("<table><tr><td><ul><li>x</ul><td>b</table>",
     table([("AlignDefault", 0.5)] * 2, body=[row(cell(Bullet([Plain(S("x"))])), cell(Plain(S("b"))))])),
    ("<table><tr><td align=center style='text-align: right; color: red'>a<td style='text-align:left'>b"
     "<td align=' left ' style=';x'>c<td align=middle style='text-align: top'>d</table>",
     table([("AlignRight", None), ("AlignLeft", None), ("AlignLeft", None), D],
           body=[row(cell(Plain(S("a")), align="AlignRight", attr=A("", [], [("style", "color: red")])),
                     cell(Plain(S("b")), align="AlignLeft"),
                     cell(Plain(S("c")), align="AlignLeft"),
                     cell(Plain(S("d"))))])),
    ("<table><tr><td rowspan=0>a<td rowspan=1>b<td rowspan=abc colspan=3>c<td rowspan=2>d</table>",
     table([D] * 6, body=[row(cell(Plain(S("a"))), cell(Plain(S("b"))), cell(Plain(S("c")), cs=3),
                              cell(Plain(S("d")), rs=2))])),
    # A row's cells stand right of the columns that row spans from above
    # hold: "e", "f" and "g" in the third to fifth columns.
    ("<table><tr><td rowspan=2>a<td>b<tr><td>c<td>d</table>",
     table([D] * 3, body=[row(cell(Plain(S("a")), rs=2), cell(Plain(S("b")))),
                          row(cell(Plain(S("c"))), cell(Plain(S("d"))))])),
    ("<table><tr><td rowspan=3>a<td>b<tr><td rowspan=2>c<td>d<tr><td>e<td>f<td>g</table>",
     table([D] * 5, body=[row(cell(Plain(S("a")), rs=3), cell(Plain(S("b")))),
                          row(cell(Plain(S("c")), rs=2), cell(Plain(S("d")))),
                          row(*(cell(Plain(S(x))) for x in "efg"))])),
    # Row spans end with their section: the head's and a body's span holds
    # no column of the rows after it.
    ("<table><thead><tr><td rowspan=2>a<td>b</thead><tbody><tr><td rowspan=3>c<td>d</tbody>"
     "<tbody><tr><td>e<td>f</tbody></table>",
     table([D] * 2, head=[row(cell(Plain(S("a")), rs=2), cell(Plain(S("b"))))],
           body=[row(cell(Plain(S("c"))), cell(Plain(S("d")))), row(cell(Plain(S("e"))), cell(Plain(S("f"))))])),
    # A cell spanning rows and columns holds them all.
    ("<table><tr><td rowspan=2 colspan=2>a<td>b<tr><td>c<td>d</table>",
     table([D] * 4, body=[row(cell(Plain(S("a")), rs=2, cs=2), cell(Plain(S("b")))),
                          row(cell(Plain(S("c"))), cell(Plain(S("d"))))])),
    # spans are clamped
    ("<table><tr><td rowspan=99999999 colspan=5000>a</table>",
     table([D] * 1000, body=[row(cell(Plain(S("a")), rs=65534, cs=1000))])),
    ("<table><caption>a</caption><caption><p>b</p></caption><tr><td>x</table>",
     table([D], body=[row(cell(Plain(S("x"))))], caption=[Para(S("b"))])),
    ("<table><tfoot><tr><td>f</tfoot><tbody><tr><td>b</tbody><tbody><tr><td>c</tbody></table>",
     table([D], body=[row(cell(Plain(S("b")))), row(cell(Plain(S("c"))))], foot=[row(cell(Plain(S("f"))))])),
    ("<table><tr><td>x<p>y</p></table>", table([D], body=[row(cell(Para(S("x")), Para(S("y"))))])),
]


@pytest.mark.parametrize("html,expected", TABLE_CASES, ids=short_id)
def test_tables(html, expected):
    assert blocks(html) == [expected]


def test_many_wide_tables_share_a_column_budget():
    doc = blocks("<table><tr><td colspan=1000>a</table>" * 1200)
    widths = [len(t["c"][2]) for t in doc]
    assert widths[0] == 1000 and widths[-1] == 1
    assert sum(widths) <= 1_000_000 + 1200


# ---------------------------------------------------------------------------
# Inlines
# ---------------------------------------------------------------------------

def P(html):
    return blocks("<p>" + html + "</p>")


INLINE_CASES = [
    ("a \n b", [S("a"), SB, S("b")]),
    ("a   b", [S("a"), SP, S("b")]),
    ("a\u00a0b\x0cc", [S("a\u00a0b\x0cc")]),
    ("x<b> y </b>z", [S("x"), SP, fmt("Strong", S("y")), SP, S("z")]),
    ("x<i>\ny</i>", [S("x"), SP, fmt("Emph", S("y"))]),
    ("<b>a</b><b>c</b>", [fmt("Strong", S("a"), S("c"))]),
    ("<em>a</em><i>b</i>", [fmt("Emph", S("a"), S("b"))]),
    ("<strong>a</strong> <strong>b</strong>", [fmt("Strong", S("a")), SP, fmt("Strong", S("b"))]),
    ("<b></b>", [fmt("Strong")]),
    ("<s>a</s><strike>b</strike><del>c</del><u>d</u><ins>e</ins><sup>f</sup><sub>g</sub>",
     [fmt("Strikeout", S("a"), S("b"), S("c")), fmt("Underline", S("d"), S("e")), fmt("Superscript", S("f")),
      fmt("Subscript", S("g"))]),
    ("<q>a <q>b</q></q>", [{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [S("a"), SP, {"t": "Quoted", "c": [{"t": "SingleQuote"}, [S("b")]]}]]}]),
    ("<q> a </q>", [{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [S("a")]]}]),
    ("a <br> b", [S("a"), LB, S("b")]),
    ("a <br>\n<br> b", [S("a"), LB, LB, S("b")]),
    ("<code>a  b<br>c</code>", [Code(A(), "a b c")]),
    ("<samp class=x>s</samp><var>v</var><tt>t</tt>",
     [Code(A("", ["sample", "x"]), "s"), Code(A("", ["variable"]), "v"), Code(A(), "t")]),
    ("<kbd>k</kbd><abbr title=t>a</abbr>", [Span(A("", ["kbd"]), S("k")), Span(A("", ["abbr"], [("title", "t")]), S("a"))]),
    ("<dfn> d </dfn><mark>m</mark><small>s</small>",
     [Span(A("", ["dfn"]), S("d")), SP, Span(A("", ["mark"]), S("m")), Span(A("", ["small"]), S("s"))]),
    ("<span class=smallcaps>A</span>", [fmt("SmallCaps", S("A"))]),
    ("<span class=smallcaps id=i>A</span>", [Span(A("i", ["smallcaps"]), S("A"))]),
    ("<span class='smallcaps x'>A</span>", [Span(A("", ["smallcaps", "x"]), S("A"))]),
    ("<bdo class=smallcaps title=t>A</bdo>", [Span(A("", ["smallcaps"], [("title", "t")]), S("A"))]),
    ("<a name=top></a>", [Span(A("top"))]),
    ("<a href=u title=t id=i>x</a>", [Link(A("i"), [S("x")], "u", "t")]),
    ("<a href='' name=n rel=r> x </a>", [Link(A("n", [], [("rel", "r")]), [S("x")], "")]),
    ("<a title=t>x</a>", [Span(A("", [], [("title", "t")]), S("x"))]),
    ("<a role=doc-noteref href=#note-a>1</a>", [Link(A("", [], [("role", "doc-noteref")]), [S("1")], "#note-a")]),
    ("<img src=a.png alt='two words' width=10 title=t>",
     [Image(A("", [], [("width", "10")]), [S("two"), SP, S("words")], "a.png", "t")]),
    ("<img>", [Image(A(), [], "")]),
    ("<svg width=1 viewBox='0 0 1 1'><rect/></svg>",
     [Image(A(), [], "data:image/svg+xml;base64,PHN2ZyB3aWR0aD0iMSIgdmlld0JveD0iMCAwIDEgMSI+PHJlY3Q+PC9yZWN0Pjwvc3ZnPg==")]),
    ("<!-- c -->x", [S("x")]),
    ("a<cite>b</cite> <font color=red>c</font><label>d</label>", [S("ab"), SP, S("cd")]),
    ("<time>t</time><noscript>n</noscript>", [S("tn")]),
    ("a<script>x</script><style>y</style><textarea>z</textarea>b", [S("ab")]),
    ("<template><b>t</b></template>", [fmt("Strong", S("t"))]),
    ("<u> </u>", [fmt("Underline")]),
    ("a<u> </u>b", [S("a"), SP, fmt("Underline"), SP, S("b")]),
]


@pytest.mark.parametrize("html,expected", INLINE_CASES, ids=short_id)
def test_inlines(html, expected):
    assert P(html) == ([Para(*expected)] if expected else [])


# ---------------------------------------------------------------------------
# Attributes and identifiers
# ---------------------------------------------------------------------------

ATTR_CASES = [
    ("class='a  b a'", A("", ["a", "b", "a"])),
    ("id=x id=y", A("x")),
    ("data-foo=1", A("", [], [("foo", "1")])),
    ("data-href=1 data-role=r", A("", [], [("data-href", "1"), ("data-role", "r")])),
    ("data-=1", A("", [], [("", "1")])),
    ("class=chapter epub:type='chapter bodymatter'",
     A("", ["chapter", "bodymatter"], [("epub:type", "chapter bodymatter")])),
    ("EPUB:TYPE=x STYLE=y", A("", ["x"], [("epub:type", "x"), ("style", "y")])),
    ("class='a\u3000b'", A("", ["a", "b"])),
    # repeated names: the first counts, and later ones never run together
    ("a a a b=1 B=2 c", A("", [], [("a", ""), ("b", "1"), ("c", "")])),
]


@pytest.mark.parametrize("attrs,expected", ATTR_CASES)
def test_attributes(attrs, expected):
    assert P(f"<span {attrs}>x</span>") == [Para(Span(expected, S("x")))]


HEADING_CASES = [
    (["Intro", "Intro", "Intro"], ["intro", "intro-1", "intro-2"]),
    (["<h1 id=intro-1>A</h1>", "Intro", "Intro"], ["intro-1", "intro", "intro-2"]),
    (["2. Über uns"], ["über-uns"]),
    (["123", "!!!"], ["section", "section-1"]),
    (["A_b.c-d"], ["a_b.c-d"]),
    (["<q>quoted</q>"], ["section"]),
    (["<em>Big</em> <code>Code</code> x<br>y"], ["big-code-x-y"]),
    (["<h1 id=a>A</h1>", "<h1 id=a>B</h1>"], ["a", "a"]),
    (["İx"], ["i̇x"]),
]


@pytest.mark.parametrize("headings,ids", HEADING_CASES)
def test_heading_identifiers(headings, ids):
    html = "".join(h if h.startswith("<h1") else f"<h1>{h}</h1>" for h in headings)
    assert [b["c"][1][0] for b in blocks(html)] == ids


def test_heading_levels_and_attributes():
    assert blocks("<h3 class=c data-x=1> T </h3><h6>u</h6>") == [
        Header(3, "t", S("T"), classes=["c"], kv=[("x", "1")]), Header(6, "u", S("u"))]


# ---------------------------------------------------------------------------
# Whole documents
# ---------------------------------------------------------------------------

def _corpus():
    with lzma.open(shared("corpus", "progit.html.xz")) as f:
        return f.read()


def _plain_text(html):
    html = re.sub(r"(?s)<(script|style|head)\b.*?</\1>", " ", html)
    html = re.sub(r"<[^>]*>", " ", html)
    return html


@pytest.fixture(scope="module")
def progit():
    return _corpus()


def _words(doc):
    out = []
    stack = [doc["blocks"]]
    while stack:
        v = stack.pop()
        if isinstance(v, dict):
            if v.get("t") == "Str":
                out.append(v["c"])
            elif "c" in v:
                stack.append(v["c"])
        elif isinstance(v, list):
            stack.extend(reversed(v))
    return "".join(out)


def _round_trip(html):
    doc_json = _quillery.convert(html, "html", "json")
    doc = json.loads(doc_json)
    out = _quillery.convert(doc_json, "json", "html")
    again = json.loads(_quillery.convert(out, "html", "json"))
    return doc, again


def test_progit_converts_and_keeps_its_text(progit):
    doc, again = _round_trip(progit)
    assert len(doc["blocks"]) > 1000
    assert _words(again) == _words(doc)


def test_progit_piece_converts(progit):
    piece = progit[: 1_200_000].decode("utf-8", "ignore")
    doc, again = _round_trip(piece)
    assert len(doc["blocks"]) > 100
    assert _words(again) == _words(doc)


# Foreign elements named like table parts derail the HTML5 parser library
# (it fails an internal assertion): inside SVG and MathML such tags are
# renamed before parsing.
PARSER_ASSERTION = "<svg><tfoot><title><template></template><td><thead><figcaption><select><tbody></body>"


def test_table_part_names_in_svg_do_not_derail_the_parser():
    doc = blocks(PARSER_ASSERTION)
    assert doc[0]["c"][0]["t"] == "Image"
    assert blocks("<p><svg><tr><td>x</td></tr></svg></p><table><tr><td>c</td></tr></table>")[1]["t"] == "Table"


def SvgImage(svg):
    return Image(A(), [], "data:image/svg+xml;base64," + base64.b64encode(svg.encode()).decode())


# An end tag `</p>` or `</br>` in SVG or MathML closes the foreign elements first, so the paragraph or line
# break, and what follows it, are outside the image; at an integration point (`foreignObject`, `desc`) it
# stays inside. Long text after it takes the road of hidden text runs.
@pytest.mark.parametrize("html,expected", [
    ("<svg></p><p>visible words</p>", [Para(SvgImage("<svg></svg>")), Para(S("visible"), SP, S("words"))]),
    ("<svg></br>text after</svg>", [Plain(SvgImage("<svg></svg>"), LB, S("text"), SP, S("after"))]),
    ("<svg><G><td></P>x", [Plain(SvgImage("<svg><g><td></td></g></svg>")), Plain(S("x"))]),
    ("<svg><desc></br>d</desc><g></br>e",
     [Plain(SvgImage("<svg><desc><br>d</desc><g></g></svg>"), LB, S("e"))]),
    ("<svg><foreignObject></p>x</foreignObject></svg>y",
     [Plain(SvgImage("<svg><foreignObject><p></p>x</foreignObject></svg>"), S("y"))]),
    ("<p>a<svg><g></p><p>" + "word " * 99 + "end</p>",
     [Para(S("a"), SvgImage("<svg><g></g></svg>"))] + [Para(*[S("word"), SP] * 99, S("end"))]),
])
def test_paragraph_and_break_end_tags_leave_svg(html, expected):
    assert blocks(html) == expected


# The text outputs show what the image took; a foreign element named like a table cell closes as itself,
# not as the cell around the image.
@pytest.mark.parametrize("html,expected", [
    ("<svg></p><p>visible words</p>", "[]\n\nvisible words\n"),
    ("<svg></br>text after</svg>", "[]\ntext after\n"),
    ("<table><tr><td><svg><td></p>x</td><td>y</td></tr></table>",
     "+----+---+\n| [] | y |\n|    |   |\n| x  |   |\n+----+---+\n"),
])
def test_text_after_a_paragraph_end_tag_in_svg_is_plain_text(html, expected):
    assert _quillery.convert(html, "html", "plain") == expected


# The parser library tells apart only the element names it knows: left alone, an end tag of another name
# closed the innermost open element of any such name (`</y>` closed `<ba>`), and "</>" spoiled the name of
# the tag after it (so `</svg>` closed nothing). The page reads as its HTML5 tree holds, shown beside each
# case as html5lib builds it.
@pytest.mark.parametrize("html,tree,expected", [
    ("<ba><a></y><h1>k</h1>", "<ba><a><h1>k</h1></a></ba>", [Plain(Span(A(), S("k")))]),
    ("<ba><i>x</y>z", "<ba><i>xz</i></ba>", [Plain(fmt("Emph", S("xz")))]),
    ("<x-a><b>x</x-b>y", "<x-a><b>xy</b></x-a>", [Plain(fmt("Strong", S("xy")))]),
    ("<y><ba><zz>x</y><p>z</p>", "<y><ba><zz>x</zz></ba></y><p>z</p>", [Para(S("x")), Para(S("z"))]),
    ("<svg></><g></g>x", "<svg><g/>x</svg>", [Plain(SvgImage("<svg><g></g>x</svg>"))]),
    # An end tag the parser must not see leaves no gap for the text around it to close up: no new tag, no
    # new character reference.
    ("<ba><</y    <  ->/y    h0>", "<ba>&lt;/y    h0&gt;</ba>", [Plain(S("</y"), SP, S("h0>"))]),
    ("<ba>&am</y>p;", "<ba>&amp;amp;</ba>", [Plain(S("&amp;"))]),
    ("a<</>/y>b", "a&lt;/y&gt;b", [Plain(S("a</y>b"))]),
    ("<p>&am</>p;</p>", "<p>&amp;amp;</p>", [Para(S("&amp;"))]),
    # Before any element "</>" is nothing (an end tag there would make the page a quirks one, where a
    # table does not close the paragraph).
    ("</><!DOCTYPE html><p>a<table><tr><td>b</table>", "<p>a</p><table><tbody><tr><td>b</td></tr></tbody></table>",
     [Para(S("a")), table([D], body=[row(cell(Plain(S("b"))))])]),
])
def test_end_tags_the_parser_library_misreads(html, tree, expected):
    html5lib = pytest.importorskip("html5lib")
    body = html5lib.parse(html, treebuilder="dom", namespaceHTMLElements=False).getElementsByTagName("body")[0]
    assert "".join(c.toxml() for c in body.childNodes) == tree
    assert blocks(html) == expected


# The two pages of the report, whole, in the forms that show them: the heading's text stays in the link that
# holds it, and the code after the image stays outside it (the `</br>` closes the image first, as an HTML5
# parser of today has it).
@pytest.mark.parametrize("html,to,expected", [
    ("<ba><a></y><h1>k</h1>", "json",
     '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Plain","c":[{"t":"Span","c":[["",[],[]],'
     '[{"t":"Str","c":"k"}]]}]}]}\n'),
    ("<ba><a></y><h1>k</h1>", "html", "<span>k</span>\n"),
    ("<svg></></br><code>i</code>", "json",
     '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Plain","c":[{"t":"Image","c":[["",[],[]],[],'
     '["data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=",""]]},{"t":"LineBreak"},{"t":"Code","c":[["",[],[]],"i"]}]}]}\n'),
    ("<svg></></br><code>i</code>", "plain", "[]\ni\n"),
    ("<svg></></br><code>i</code>", "html",
     '<img src="data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=" /><br />\n<code>i</code>\n'),
])
def test_reported_pages(html, to, expected):
    assert _quillery.convert(html, "html", to) == expected


# Inside a select the tree builder ignores the start tags of raw text elements other than script and
# textarea, and table tags unless the select is in a table (a template whose content starts with other
# than a table part is no table): what follows stays markup, so the `xmp` after them holds raw text (its
# reference is not read) as the parser has it. A template inside a select has its content read as a body's.
@pytest.mark.parametrize("html,expected", [
    ("<select><title><input><xmp></title>a &amp; b</xmp>", "</title>a &amp; b\n"),
    ("<select></table><style><input><xmp></style>a &amp; b</xmp>", "</style>a &amp; b\n"),
    ("<p><template><rb><tfoot><select><tr><title><input><xmp></title>a &amp; b</xmp>", "</title>a &amp; b\n"),
    ("<select><template><xmp>a &amp; b</xmp></template></select>", "a &amp; b\n"),
    # A CDATA section in MathML is text, references and all.
    ("<select><style><textarea></textarea><math><mi><![CDATA[</script>&amp;&amp;<![CDATA[x<y]]>&amp;",
     "</script>&amp;&amp;<![CDATA[x<y&\n"),
    # However the tags before are read, text the parser reads raw (here a script's) keeps its references.
    ("<table><b><table></table><code><select><title><script></title>a &amp; b</script></code>",
     "\n\n</title>a &amp; b\n"),
])
def test_raw_text_tags_a_select_ignores_start_no_raw_text(html, expected):
    assert _quillery.convert(html, "html", "plain") == expected


def test_concurrent_reads():
    import threading
    docs = [PARSER_ASSERTION, "<p>a <b>b</b></p>" * 2000, nested("div", 101), "<table><tr><td>x</table>" * 500]
    results = {}

    def work(i):
        out = []
        for _ in range(5):
            for d in docs:
                try:
                    out.append(len(read(d)["blocks"]))
                except _quillery.ConversionError as e:
                    out.append(str(e))
        results[i] = out

    threads = [threading.Thread(target=work, args=(i,)) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 6
    assert all(r == results[0] for r in results.values())
    assert results[0][:4] == [1, 2000, NEST_ERROR, 500]


def test_note_copies_share_a_budget():
    body = "w " * 20000  # about 40,000 inlines
    refs = "<a role=doc-noteref href=#n>1</a>" * 60
    doc = blocks(f"<p>{refs}</p><section role=doc-endnotes><div id=n>{body}</div></section>")
    kinds = [i["t"] for i in doc[0]["c"]]
    notes = kinds.count("Note")
    assert 20 < notes < 60
    assert kinds == ["Note"] * notes + ["Link"] * (60 - notes)


# ---------------------------------------------------------------------------
# Shapes of real pages whose words must all reach the document
# ---------------------------------------------------------------------------

CONTENT_CASES = [
    # a pre holding two variants of one example keeps both
    ("<pre><code class=language-sh>one</code>\n<code>two</code></pre>", [CodeBlock(A("", ["sh"]), "one\ntwo")]),
    ("<pre>\n<code class=language-c>x</code>\n</pre>", [CodeBlock(A("", ["c"]), "x")]),
    # a list written directly in a list joins the item before it
    ("<ul><li>a</li><ul><li>b</li></ul></ul>", [Bullet([Plain(S("a")), Bullet([Plain(S("b"))])])]),
    ("<ul><ul><li>b</li></ul><li>c</li></ul>", [Bullet([Bullet([Plain(S("b"))])], [Plain(S("c"))])]),
    # a table in inline content keeps its cells and rows apart
    ("a<span><table><tr><th>Version</th><th>Changes</th></tr>"
     "<tr><td>1</td><td>x y</td></tr></table></span>",
     [Plain(S("a"), SP, Span(A(), S("Version"), SP, S("Changes"), LB, S("1"), SP, S("x"), SP, S("y")))]),
    ("a<span><li>x</li><li>y</li></span>", [Plain(S("a"), SP, Span(A(), S("x"), SB, S("y")))]),
    # white space at the edge of a link or span moves outside it
    ("<p>Structure<a href=u> next</a></p>", [Para(S("Structure"), SP, Link(A(), [S("next")], "u"))]),
    ("<p>a<span class=c>b </span>c<q> d</q></p>",
     [Para(S("a"), Span(A("", ["c"]), S("b")), SP, S("c"), SP, fmt("Quoted", {"t": "DoubleQuote"}, [S("d")]))]),
    ("<p>a<kbd> k </kbd>b</p>", [Para(S("a"), SP, Span(A("", ["kbd"]), S("k")), SP, S("b"))]),
    # content in a description list outside its terms and definitions
    ("<dl><dt>-gui</dt> (the default) a dialog<dt>-no-gui</dt> text mode</dl>",
     [{"t": "DefinitionList", "c": [[[S("-gui")], [[Plain(S("(the"), SP, S("default)"), SP, S("a"), SP, S("dialog"))]]],
                                    [[S("-no-gui")], [[Plain(S("text"), SP, S("mode"))]]]]}]),
    ("<dl><dt>t</dt><dd>d</dd><p>after</p></dl>",
     [{"t": "DefinitionList", "c": [[[S("t")], [[Plain(S("d")), Para(S("after"))]]]]}]),
    # description groups wrapped in div elements
    ("<dl><div><dt>t</dt><dd>d</dd></div><div><dt>u</dt><dd>e</dd></div></dl>",
     [{"t": "DefinitionList", "c": [[[S("t")], [[Plain(S("d"))]]], [[S("u")], [[Plain(S("e"))]]]]}]),
]


@pytest.mark.parametrize("html,expected", CONTENT_CASES, ids=short_id)
def test_content_of_real_page_shapes(html, expected):
    assert blocks(html) == expected


def test_column_count_covers_the_widest_row():
    doc = blocks("<table><colgroup><col style='width: 30%'></colgroup><tr><td>a<td>b<td colspan=2>c</table>")
    colspecs = doc[0]["c"][2]
    assert colspecs == [[{"t": "AlignDefault"}, {"t": "ColWidth", "c": 0.3}]] + \
        [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * 3
    assert "| a" in _quillery.convert("<table><col><tr><td>a<td>b<td>c</table>", "html", "gfm").replace("  ", " ")
    gfm = _quillery.convert("<table><colgroup><col></colgroup><tr><th>h<th>i<tr><td>a<td>b</table>", "html", "gfm")
    assert "b" in gfm and "i" in gfm


def test_page_of_real_shapes_keeps_every_word_in_gfm():
    from html_pages import WORD, content_words, shapes_page, words_kept
    page = shapes_page()
    reference = content_words(page)
    gfm = _quillery.convert(page, "html", "gfm")
    found = collections.Counter(WORD.findall(gfm))
    lost = {w: n - found[w] for w, n in reference.items() if found[w] < n}
    assert words_kept(reference, gfm) == sum(reference.values()), (lost, gfm)
    assert "outside" not in found  # navigation and footer lie outside main
