"""The HTML writer through `convert(json, "json", "html")`: every block and
inline kind, attributes and escaping, footnotes, code numbering, TeX math,
hostile text, and well-formedness under an HTML5 parser."""
import json
import lzma
import os

import pytest

import _quillery as q
from conftest import shared


# ---- building documents ----

def doc(*blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": list(blocks)})


def html(*blocks):
    return q.convert(doc(*blocks), "json", "html")


def attr(ident="", classes=(), kvs=()):
    return [ident, list(classes), [list(kv) for kv in kvs]]


NOATTR = attr()
SPACE = {"t": "Space"}
SOFT = {"t": "SoftBreak"}
BR = {"t": "LineBreak"}


def S(text):
    return {"t": "Str", "c": text}


def words(text):
    out = []
    for w in text.split(" "):
        if out:
            out.append(SPACE)
        out.append(S(w))
    return out


def I(tag, c=None):
    return {"t": tag} if c is None else {"t": tag, "c": c}


def P(*inl):
    return I("Para", list(inl))


def PL(*inl):
    return I("Plain", list(inl))


def note(*blocks):
    return I("Note", list(blocks))


def code_block(text, classes=(), ident="", kvs=()):
    return I("CodeBlock", [attr(ident, classes, kvs), text])


def header(level, inl, ident="", classes=(), kvs=()):
    return I("Header", [level, attr(ident, classes, kvs), inl])


def div(blocks, ident="", classes=(), kvs=()):
    return I("Div", [attr(ident, classes, kvs), blocks])


def cell(blocks, align="AlignDefault", rs=1, cs=1):
    return [NOATTR, I(align), rs, cs, blocks]


def row(*cells):
    return [NOATTR, list(cells)]


def table(bodies, head_rows=(), foot_rows=(), colspecs=(), caption=(), tattr=NOATTR):
    return I("Table", [tattr, [None, list(caption)], list(colspecs), [NOATTR, list(head_rows)],
                       [[NOATTR, 0, [], list(b)] for b in bodies], [NOATTR, list(foot_rows)]])


def colspec(align="AlignDefault", width=None):
    return [I(align), I("ColWidthDefault") if width is None else I("ColWidth", width)]


def citation(cid, prefix=()):
    return {"citationId": cid, "citationPrefix": list(prefix), "citationSuffix": [],
            "citationMode": I("NormalCitation"), "citationNoteNum": 0, "citationHash": 0}


def link(inl, url, title="", a=NOATTR):
    return I("Link", [a, inl, [url, title]])


def image(inl, url, title="", a=NOATTR):
    return I("Image", [a, inl, [url, title]])


def math(text, display=False):
    return I("Math", [I("DisplayMath" if display else "InlineMath"), text])


# ---- blocks ----

BLOCK_CASES = [
    ("empty", [], "\n"),
    ("para", [P(S("a"))], "<p>a</p>\n"),
    ("plain", [PL(*words("a b"))], "a b\n"),
    ("header_para", [header(1, [S("T")], "x"), P(*words("a b"))], '<h1 id="x">T</h1>\n<p>a b</p>\n'),
    ("line_block", [I("LineBlock", [[S("a")], [S("b"), SPACE, S("c")]])],
     '<div class="line-block">a<br />\nb c</div>\n'),
    ("code_plain", [code_block('x < "y" & \'z\'\n', ["haskell"])],
     '<pre class="haskell"><code>x &lt; &quot;y&quot; &amp; &#39;z&#39;\n</code></pre>\n'),
    ("code_no_class", [code_block("a")], "<pre><code>a</code></pre>\n"),
    ("raw_html", [I("RawBlock", ["html", "<x>"])], "<x>\n"),
    ("raw_html_ending_newline", [I("RawBlock", ["html", "x\n"])], "x\n"),
    ("raw_upper_html", [I("RawBlock", ["HTML", "<x>"]), P(S("a"))], "\n<p>a</p>\n"),
    ("raw_latex", [I("RawBlock", ["latex", "\\x"])], "\n"),
    ("block_quote", [I("BlockQuote", [P(S("a")), P(S("b"))])], "<blockquote>\n<p>a</p>\n<p>b</p>\n</blockquote>\n"),
    ("ordered", [I("OrderedList", [[3, I("LowerRoman"), I("Period")], [[PL(S("a"))], [PL(S("b"))]]])],
     '<ol start="3" type="i">\n<li>a</li>\n<li>b</li>\n</ol>\n'),
    ("ordered_default", [I("OrderedList", [[1, I("DefaultStyle"), I("DefaultDelim")], [[PL(S("a"))]]])],
     "<ol>\n<li>a</li>\n</ol>\n"),
    ("ordered_example", [I("OrderedList", [[1, I("Example"), I("TwoParens")], [[PL(S("a"))]]])],
     '<ol class="example" type="1">\n<li>a</li>\n</ol>\n'),
    ("ordered_negative", [I("OrderedList", [[-2, I("UpperAlpha"), I("OneParen")], []])],
     '<ol start="-2" type="A">\n</ol>\n'),
    ("bullet", [I("BulletList", [[PL(S("a"))], [P(S("b")), P(S("c"))], []])],
     "<ul>\n<li>a</li>\n<li><p>b</p>\n<p>c</p></li>\n<li></li>\n</ul>\n"),
    ("bullet_empty_is_task_list", [I("BulletList", [])], '<ul class="task-list">\n</ul>\n'),
    ("task_list", [I("BulletList", [[PL(S("\u2610"), SPACE, S("a"))], [P(S("\u2612"), SPACE, S("b")), P(S("c"))]])],
     '<ul class="task-list">\n<li><label><input type="checkbox" />a</label></li>\n'
     '<li><p><label><input type="checkbox" checked="" />b</label></p>\n<p>c</p></li>\n</ul>\n'),
    ("task_mixed", [I("BulletList", [[PL(S("\u2610"), SPACE, S("a"))], [PL(S("\u2610"), S("b"))]])],
     '<ul>\n<li><label><input type="checkbox" />a</label></li>\n<li>\u2610b</li>\n</ul>\n'),
    ("task_in_ordered", [I("OrderedList", [[1, I("DefaultStyle"), I("DefaultDelim")], [[PL(S("\u2612"), SPACE)]]])],
     '<ol>\n<li><label><input type="checkbox" checked="" /></label></li>\n</ol>\n'),
    ("definition_list", [I("DefinitionList", [[[S("t")], [[P(S("a"))], [PL(S("b")), PL(S("c"))]]]])],
     "<dl>\n<dt>t</dt>\n<dd>\n<p>a</p>\n</dd>\n<dd>\nb\nc\n</dd>\n</dl>\n"),
    ("header_attrs", [header(2, [S("T")], "h", ["c1", "c2"], [("number", "1"), ("number", "2"), ("x", "y")])],
     '<h2 class="c1 c2" data-number="1" data-x="y" id="h">T</h2>\n'),
    ("header_level_odd", [header(7, [S("T")])], "<h7>T</h7>\n"),
    ("rule", [I("HorizontalRule")], "<hr />\n"),
    ("div", [div([P(S("a"))], "d", ["c"], [("k", "v")])], '<div id="d" class="c" data-k="v">\n<p>a</p>\n</div>\n'),
    ("div_empty", [div([])], "<div>\n\n</div>\n"),
    ("section_merge", [div([header(2, [S("T")], "", ["h"], [("a", "1")]), P(S("x"))], "s", ["section"], [("k", "v")])],
     '<h2 class="h" data-a="1" id="s">T</h2>\n<p>x</p>\n'),
    ("section_with_class", [div([header(2, [S("T")], "", ["h", "note"], [("k", "2"), ("a", "1")]), P(S("x"))],
                                "s", ["section", "note"], [("k", "v")])],
     '<section id="s" class="h note" data-k="2" data-a="1">\n<h2 class="h note" data-k="2" data-a="1">T</h2>\n'
     "<p>x</p>\n</section>\n"),
    ("div_header_with_id", [div([header(1, [S("T")], "t"), P(S("x"))], "s", ["section"])],
     '<section id="s">\n<h1 id="t">T</h1>\n<p>x</p>\n</section>\n'),
    ("div_header_no_class", [div([header(1, [S("T")])], "d")], '<h1 id="d">T</h1>\n'),
    ("figure", [I("Figure", [attr("f"), [None, [PL(S("cap"))]], [PL(image([S("alt")], "i.png"))]])],
     '<figure id="f">\n<img src="i.png" alt="alt" />\n<figcaption>cap</figcaption>\n</figure>\n'),
    ("figure_repeats_alt", [I("Figure", [NOATTR, [None, [P(S("a"), SPACE, S("b"))]], [PL(image(words("a b"), "i"))]])],
     '<figure>\n<img src="i" alt="a b" />\n<figcaption aria-hidden="true"><p>a b</p></figcaption>\n</figure>\n'),
    ("figure_no_caption", [I("Figure", [NOATTR, [[S("short")], []], [P(S("x"))]])], "<figure>\n<p>x</p>\n</figure>\n"),
]


@pytest.mark.parametrize("blocks,expected", [c[1:] for c in BLOCK_CASES], ids=[c[0] for c in BLOCK_CASES])
def test_blocks(blocks, expected):
    assert html(*blocks) == expected


def test_section_div_merges_with_its_header():
    d = doc(div([header(2, [S("T")]), P(S("x"))], "s", ["section"]))
    assert q.convert(d, "json", "html") == '<h2 id="s">T</h2>\n<p>x</p>\n'


# ---- tables ----

def test_table_full():
    t = table(
        bodies=[[row(cell([PL(S("a"))], cs=2), cell([PL(S("b"))]), cell([PL(S("c"))], align="AlignRight"))]],
        head_rows=[row(cell([PL(S("h"))]))],
        # The foot's one row: "f" spans no row below it.
        foot_rows=[row(cell([PL(S("f"))], rs=2))],
        colspecs=[colspec("AlignLeft", 0.25), colspec("AlignCenter", 0.25), colspec(), colspec("AlignCenter")],
        caption=[P(S("cap"))],
        tattr=attr("t", ["x"]),
    )
    assert html(t) == (
        '<table id="t" class="x" style="width:50%;">\n<caption><p>cap</p></caption>\n'
        '<colgroup>\n<col style="width: 25%" />\n<col style="width: 25%" />\n<col />\n<col />\n</colgroup>\n'
        '<thead>\n<tr>\n<th style="text-align: left;">h</th>\n</tr>\n</thead>\n'
        '<tbody>\n<tr>\n<td colspan="2" style="text-align: left;">a</td>\n<td>b</td>\n'
        '<td style="text-align: right;">c</td>\n</tr>\n</tbody>\n'
        '<tfoot>\n<tr>\n<td style="text-align: left;">f</td>\n</tr>\n</tfoot>\n</table>\n')


def test_table_span_moves_column_index():
    t = table(bodies=[[row(cell([], cs=2), cell([]), cell([]))]],
              colspecs=[colspec(), colspec(), colspec("AlignLeft"), colspec("AlignRight")])
    out = html(t)
    assert '<td colspan="2"></td>\n<td style="text-align: left;"></td>\n<td style="text-align: right;"></td>' in out


def test_table_width_sum_of_one_has_no_style_and_empty_head_is_dropped():
    t = table(bodies=[[]], head_rows=[row(cell([]))], colspecs=[colspec(width=0.5), colspec(width=0.5)])
    assert html(t) == ('<table>\n<colgroup>\n<col style="width: 50%" />\n<col style="width: 50%" />\n'
                       "</colgroup>\n<tbody>\n</tbody>\n</table>\n")


@pytest.mark.parametrize("widths,table_style,cols", [
    # The table's width is the sum rounded, halves away from zero (12.5 gives 13); each column's is
    # truncated toward zero (12.5 gives 12, 26.75 gives 26, -1.5 gives -1).
    ([0.125, None], "13", ["12", None]),
    ([0.125, 0.25, 0.2675, -0.015], "63", ["12", "25", "26", "-1"]),
    ([0.0049, 0.004], "1", ["0", "0"]),
])
def test_table_widths_that_are_not_whole_percentages(widths, table_style, cols):
    t = table(bodies=[[]], colspecs=[colspec(width=w) for w in widths])
    col_lines = "".join("<col />\n" if c is None else f'<col style="width: {c}%" />\n' for c in cols)
    assert html(t) == (f'<table style="width:{table_style}%;">\n<colgroup>\n{col_lines}</colgroup>\n'
                       "<tbody>\n</tbody>\n</table>\n")


def test_table_huge_spans_and_widths_saturate():
    big = 9223372036854775807
    t = table(bodies=[[row(*[cell([], rs=-big - 1, cs=big) for _ in range(3)])]],
              colspecs=[colspec(width=1e300), colspec(width=-1e300), colspec(width=1e-300)])
    out = html(t)
    assert '<col style="width: 9223372036854775807%" />' in out
    assert '<col style="width: -9223372036854775808%" />' in out
    assert '<col style="width: 0%" />' in out
    # The first cell takes the table's three columns; the others, left
    # without a column, stand after them without spans.
    assert out.endswith('<tbody>\n<tr>\n<td colspan="3"></td>\n<td></td>\n<td></td>\n</tr>\n</tbody>\n</table>\n')


# ---- inlines ----

INLINE_CASES = [
    ("str_escape", [S("<a & \"b\" 'c'>")], "&lt;a &amp; \"b\" 'c'&gt;"),
    ("emph", [I("Emph", [S("a")])], "<em>a</em>"),
    ("underline", [I("Underline", [S("a")])], "<u>a</u>"),
    ("strong", [I("Strong", [S("a")])], "<strong>a</strong>"),
    ("strikeout", [I("Strikeout", [S("a")])], "<del>a</del>"),
    ("superscript", [I("Superscript", [S("a")])], "<sup>a</sup>"),
    ("subscript", [I("Subscript", [S("a")])], "<sub>a</sub>"),
    ("smallcaps", [I("SmallCaps", [S("a")])], '<span class="smallcaps">a</span>'),
    ("quoted_double", [I("Quoted", [I("DoubleQuote"), [S("a")]])], "\u201ca\u201d"),
    ("quoted_single", [I("Quoted", [I("SingleQuote"), [S("a")]])], "\u2018a\u2019"),
    ("cite", [I("Cite", [[citation("a", [note(P(S("lost")))]), citation("b")], [S("[@a; @b]")]])],
     '<span class="citation" data-cites="a b">[@a; @b]</span>'),
    ("cite_escaped_ids", [I("Cite", [[citation('x" onmouseover="y')], []])],
     '<span class="citation" data-cites="x&quot; onmouseover=&quot;y"></span>'),
    ("cite_empty", [I("Cite", [[], []])], '<span class="citation" data-cites=""></span>'),
    ("code", [I("Code", [NOATTR, "a<b"])], "<code>a&lt;b</code>"),
    ("code_id", [I("Code", [attr("x"), "a"])], '<code id="x">a</code>'),
    ("code_classes", [I("Code", [attr("x", ["haskell"], [("k", "v")]), "a"])],
     '<code class="sourceCode haskell" id="x" data-k="v">a</code>'),
    ("code_source_twice", [I("Code", [attr("", ["sourceCode"]), "a"])], '<code class="sourceCode sourceCode">a</code>'),
    ("spaces", [S("a"), SPACE, S("b"), SOFT, S("c")], "a b c"),
    ("line_break", [S("a"), BR, S("b")], "a<br />\nb"),
    ("raw_html", [I("RawInline", ["html", "<b>"])], "<b>"),
    ("raw_other", [I("RawInline", ["tex", "<b>"])], ""),
    ("link", [link([S("t")], "http://x?a=1&b=2", "T\"", attr("i", ["c"]))],
     '<a href="http://x?a=1&amp;b=2" title="T&quot;" id="i" class="c">t</a>'),
    ("link_no_title", [link([S("t")], "u")], '<a href="u">t</a>'),
    ("image", [image([S("a"), SPACE, I("Emph", [S("b")])], "i.png", "t", attr("", [], [("width", "5")]))],
     '<img src="i.png" title="t" alt="a b" width="5" />'),
    ("image_no_alt", [image([], "i")], '<img src="i" />'),
    ("image_code_alt", [image([I("Code", [NOATTR, "c'"])], "i")], '<img src="i" alt="c&#39;" />'),
    ("image_raw_alt", [image([I("RawInline", ["html", "<x>"])], "i")], '<img src="i" alt="" />'),
    ("span", [I("Span", [attr("s", ["a", ""], [("k", "v")]), [S("x")]])], '<span id="s" class="a " data-k="v">x</span>'),
    ("span_empty_class", [I("Span", [attr("", [""]), []])], '<span class=""></span>'),
]


@pytest.mark.parametrize("inlines,expected", [c[1:] for c in INLINE_CASES], ids=[c[0] for c in INLINE_CASES])
def test_inlines(inlines, expected):
    assert html(PL(*inlines)) == expected + "\n"


# ---- attribute names ----

KEY_CASES = [
    ("width", 'width="v"'),
    ("color", 'color="v"'),
    ("foo", 'data-foo="v"'),
    ("data-foo", 'data-foo="v"'),
    ("Data-foo", 'data-Data-foo="v"'),
    ("ID", 'data-ID="v"'),
    ("on click", 'data-onclick="v"'),
    ("", 'data-="v"'),
    ('a"b\'c<d>e=f/g&h', 'data-abcdefgh="v"'),
    ("a\u00a0b\u3000c\u2003d\u0085e", 'data-abcde="v"'),
    ("a\x00b\x01c\x1fd\x7fe", 'data-abcde="v"'),
]


@pytest.mark.parametrize("key,expected", KEY_CASES)
def test_attribute_keys(key, expected):
    out = html(PL(I("Span", [attr("", [], [(key, "v")]), []])))
    assert out == f"<span {expected}></span>\n"


def test_attribute_values_escaped():
    out = html(PL(I("Span", [attr('i"d', ["c<'"], [("k", "&\"'<>")]), []])))
    assert out == '<span id="i&quot;d" class="c&lt;&#39;" data-k="&amp;&quot;&#39;&lt;&gt;"></span>\n'


KNOWN_ATTRIBUTES = """abbr about accept accept-charset accesskey action align alink allow allowfullscreen
allowpaymentrequest allowusermedia alt archive as async autocapitalize autocomplete autofocus autoplay axis
background bgcolor border cellpadding cellspacing char charoff charset checked cite class classid clear code
codebase codetype color cols colspan compact content contenteditable controls coords crossorigin data datatype
datetime declare decoding default defer dir dirname disabled download draggable enctype enterkeyhint face
fetchpriority for form formaction formenctype formmethod formnovalidate formtarget frame frameborder headers
height hidden high href hreflang hspace http-equiv id imagesizes imagesrcset inputmode integrity is ismap itemid
itemprop itemref itemscope itemtype kind label lang language link list longdesc loop low manifest marginheight
marginwidth max maxlength media method min minlength multiple muted name nohref nomodule nonce noresize noshade
novalidate nowrap object onabort onafterprint onauxclick onbeforeprint onbeforeunload onblur oncancel oncanplay
oncanplaythrough onchange onclick onclose oncontextmenu oncopy oncuechange oncut ondblclick ondrag ondragend
ondragenter ondragexit ondragleave ondragover ondragstart ondrop ondurationchange onemptied onended onerror
onfocus onhashchange oninput oninvalid onkeydown onkeypress onkeyup onlanguagechange onload onloadeddata
onloadedmetadata onloadstart onmessage onmessageerror onmousedown onmouseenter onmouseleave onmousemove
onmouseout onmouseover onmouseup onoffline ononline onpagehide onpageshow onpaste onpause onplay onplaying
onpopstate onprogress onratechange onrejectionhandled onreset onresize onscroll onsecuritypolicyviolation
onseeked onseeking onselect onstalled onstorage onsubmit onsuspend ontimeupdate ontoggle onunhandledrejection
onunload onvolumechange onwaiting onwheel open optimum pattern ping placeholder playsinline poster prefix preload
profile prompt property readonly referrerpolicy rel required resource rev reversed role rows rowspan rules
sandbox scheme scope scrolling selected shape size sizes slot span spellcheck src srcdoc srclang srcset standby
start step style summary tabindex target text title translate type typeof usemap valign value valuetype version
vlink vocab vspace width wrap""".split()


def test_known_attribute_table():
    assert len(KNOWN_ATTRIBUTES) == 260
    assert KNOWN_ATTRIBUTES == sorted(KNOWN_ATTRIBUTES, key=lambda s: s.encode())
    # Every known name is written bare; near misses get the data- prefix.
    kvs = [(name, "1") for name in KNOWN_ATTRIBUTES]
    near = [(name + "x", "1") for name in KNOWN_ATTRIBUTES] + [(name.upper(), "1") for name in KNOWN_ATTRIBUTES]
    out = html(PL(I("Span", [attr("", [], kvs + near), []])))
    for name in KNOWN_ATTRIBUTES:
        assert f' {name}="1"' in out
        assert f' data-{name}x="1"' in out
        assert f' data-{name.upper()}="1"' in out


# ---- footnotes ----

SECTION_START = ('<section id="footnotes" class="footnotes footnotes-end-of-document" role="doc-endnotes">\n'
                 "<hr />\n<ol>\n")
SECTION_END = "</ol>\n</section>\n"


def ref(n):
    return f'<a href="#fn{n}" class="footnote-ref" id="fnref{n}" role="doc-noteref"><sup>{n}</sup></a>'


def back(n):
    return f'<a href="#fnref{n}" class="footnote-back" role="doc-backlink">\u21a9\ufe0e</a>'


def test_one_note():
    assert html(P(S("a"), note(P(S("x"))))) == (
        f"<p>a{ref(1)}</p>\n" + SECTION_START + f'<li id="fn1"><p>x{back(1)}</p></li>\n' + SECTION_END)


@pytest.mark.parametrize("body,item", [
    ([], '<li id="fn1"></li>'),
    ([PL(S("x"))], f'<li id="fn1">x{back(1)}</li>'),
    ([P(S("x")), code_block("c\n")], f'<li id="fn1"><p>x</p>\n<pre><code>c\n</code></pre>\n{back(1)}</li>'),
    ([I("RawBlock", ["html", "\n\n"])], '<li id="fn1"></li>'),
    ([PL()], '<li id="fn1"></li>'),
])
def test_note_bodies(body, item):
    out = html(P(note(*body)))
    assert out == f"<p>{ref(1)}</p>\n" + SECTION_START + item + "\n" + SECTION_END


def test_nested_notes_breadth_first():
    out = html(P(note(P(S("one"), note(P(S("three"))))), note(P(S("two")))))
    assert out.index('<li id="fn1"><p>one' + ref(3)) < out.index('<li id="fn2"><p>two') < out.index(
        '<li id="fn3"><p>three')
    assert out.startswith(f"<p>{ref(1)}{ref(2)}</p>\n")


def test_note_order_in_tables_and_figures():
    t = table(bodies=[[row(cell([P(note(P(S("cell"))))]))]], caption=[P(note(P(S("tcap"))))])
    f = I("Figure", [NOATTR, [None, [P(note(P(S("fcap"))))]], [P(note(P(S("fbody"))))]])
    out = html(t, f)
    order = [out.index(f'<li id="fn{n}"><p>{w}') for n, w in [(1, "tcap"), (2, "cell"), (3, "fcap"), (4, "fbody")]]
    assert order == sorted(order)
    # The figure's body is rendered before its caption, with the body's number.
    assert out.index(ref(4)) < out.index(ref(3))


def test_note_in_image_description_is_listed_without_reference():
    out = html(P(image([S("a"), note(P(S("n")))], "i")))
    assert out.startswith('<p><img src="i" alt="a" /></p>\n')
    assert '<li id="fn1"><p>n' in out


def test_note_in_citation_prefix_is_not_written():
    out = html(P(I("Cite", [[citation("a", [note(P(S("hidden")))])], [S("c")]])))
    assert "hidden" not in out and "<section" not in out


UNWRITTEN_NOTE_SECTION = ('<section id="footnotes" class="footnotes footnotes-end-of-document" role="doc-endnotes">\n'
                          '<hr />\n<ol>\n<li id="fn1"><p>shown<a href="#fnref1" class="footnote-back" '
                          'role="doc-backlink">\u21a9\ufe0e</a></p></li>\n</ol>\n</section>\n')
UNWRITTEN_NOTE_REF = '<a href="#fn1" class="footnote-ref" id="fnref1" role="doc-noteref"><sup>1</sup></a>'


# A note where the writer writes nothing (a citation prefix, a short caption)
# takes no number: the written note is note 1 and the only one listed.
@pytest.mark.parametrize("blocks,expected", [
    ([P(I("Cite", [[citation("a", [note(P(S("hidden")))])], [S("c")]]), note(P(S("shown"))))],
     f'<p><span class="citation" data-cites="a">c</span>{UNWRITTEN_NOTE_REF}</p>\n'),
    ([I("Figure", [NOATTR, [[note(P(S("hidden")))], [PL(S("cap"))]], [P(note(P(S("shown"))))]])],
     f'<figure>\n<p>{UNWRITTEN_NOTE_REF}</p>\n<figcaption>cap</figcaption>\n</figure>\n'),
], ids=["citation_prefix", "short_caption"])
def test_unwritten_notes_take_no_number(blocks, expected):
    assert html(*blocks) == expected + UNWRITTEN_NOTE_SECTION


def test_code_numbers_across_notes():
    out = html(code_block("a", ["c"]), P(note(code_block("b", ["c"]))), code_block("d", ["python"]))
    main, section = out.split("<section", 1)
    assert 'id="cb1"' in main and 'id="cb3"' in main and 'id="cb2"' not in main
    assert 'id="cb2"' in section


def test_code_numbers_without_notes_count_plain_blocks():
    out = html(code_block("a", ["haskell"]), code_block("b", ["py", "numberLines"]))
    assert ('<div class="sourceCode" id="cb2"><pre class="sourceCode numberSource py numberLines">'
            '<code class="sourceCode python"><span id="cb2-1"><a href="#cb2-1"></a>') in out


# ---- highlighted code ----

def test_highlighted_block_shape():
    out = html(code_block("a\nb\n", ["py", "numberLines", "sourceCode"], kvs=[("k", "v")]))
    assert out.startswith('<div class="sourceCode" id="cb1" data-k="v"><pre class="sourceCode numberSource py '
                          'numberLines"><code class="sourceCode python"><span id="cb1-1"><a href="#cb1-1"></a>')
    assert '\n<span id="cb1-2"><a href="#cb1-2"></a>' in out
    assert out.endswith("</span></code></pre></div>\n")
    assert "cb1-3" not in out


def test_highlighted_block_escapes_identifier_and_text():
    out = html(code_block('x = "<&>"\n', ["python"], ident='a"b'))
    assert 'id="a&quot;b"' in out and 'id="a&quot;b-1"' in out and 'href="#a&quot;b-1"' in out
    assert 'aria-hidden="true" tabindex="-1"' in out
    assert "&lt;&amp;&gt;" in out and "<&>" not in out


# A line is named after its block only while the block's identifier,
# escaped, is at most 64 bytes: each name is written twice per line, so a
# long identifier would grow a small block's output as identifier x lines.
# Past that the lines keep their spans, without names or anchors.
def _lines_named(ident, aria=' aria-hidden="true" tabindex="-1"'):
    return (f'<span id="{ident}-1"><a href="#{ident}-1"{aria}></a>a <span class="op">=</span> '
            f'<span class="dv">1</span></span>\n<span id="{ident}-2"><a href="#{ident}-2"{aria}></a>b</span>')


LINES_BARE = '<span>a <span class="op">=</span> <span class="dv">1</span></span>\n<span>b</span>'


@pytest.mark.parametrize("ident,classes,written_id,lines", [
    ("x" * 64, ["python"], "x" * 64, _lines_named("x" * 64)),
    ("x" * 65, ["python"], "x" * 65, LINES_BARE),
    # The bound is on the identifier as written: "&" takes five bytes.
    ("a" * 59 + "&", ["python"], "a" * 59 + "&amp;", _lines_named("a" * 59 + "&amp;")),
    ("a" * 60 + "&", ["python"], "a" * 60 + "&amp;", LINES_BARE),
    ("x" * 64, ["python", "numberLines"], "x" * 64, _lines_named("x" * 64, "")),
    ("x" * 65, ["python", "numberLines"], "x" * 65, LINES_BARE),
], ids=["64", "65", "escaped-64", "escaped-65", "numbered-64", "numbered-65"])
def test_line_names_only_after_short_identifiers(ident, classes, written_id, lines):
    numbered = " numberSource" if "numberLines" in classes else ""
    assert html(code_block("a = 1\nb\n", classes, ident=ident)) == (
        f'<div class="sourceCode" id="{written_id}"><pre class="sourceCode{numbered} {" ".join(classes)}">'
        f'<code class="sourceCode python">{lines}</code></pre></div>\n')


@pytest.mark.parametrize("n,lines", [(64, _lines_named("x" * 64)), (65, LINES_BARE)])
def test_line_names_after_markdown_identifiers(n, lines):
    md = "```{#" + "x" * n + " .python}\na = 1\nb\n```\n"
    assert q.convert(md, "pandoc_markdown", "html") == (
        f'<div class="sourceCode" id="{"x" * n}"><pre class="sourceCode python"><code class="sourceCode python">'
        f'{lines}</code></pre></div>\n')


def test_highlighted_empty_block():
    assert html(code_block("", ["c"])) == ('<div class="sourceCode" id="cb1"><pre class="sourceCode c">'
                                           '<code class="sourceCode c"></code></pre></div>\n')


# ---- math ----

MATH_CASES = [
    ("x", False, '<span class="math inline"><em>x</em></span>'),
    ("x^2", True, '<span class="math display"><em>x</em><sup>2</sup></span>'),
    ("a<b", False, '<span class="math inline"><em>a</em>\u2004&lt;\u2004<em>b</em></span>'),
    ("\\alpha_{i}", False, '<span class="math inline"><em>\u03b1</em><sub><em>i</em></sub></span>'),
    ("\\mathbf{v}", False, '<span class="math inline"><strong>v</strong></span>'),
    ("\\frac{a}{b}", False, '<span class="math inline">$\\frac{a}{b}$</span>'),
    ("\\frac{a<b}{c}", True, '<span class="math display">$$\\frac{a&lt;b}{c}$$</span>'),
    ("", False, '<span class="math inline">$$</span>'),
    ("{" * 199 + "x" + "}" * 199, False, '<span class="math inline"><em>x</em></span>'),
    ("{" * 200 + "x" + "}" * 200, False, '<span class="math inline">$' + "{" * 200 + "x" + "}" * 200 + "$</span>"),
]


@pytest.mark.parametrize("tex,display,expected", MATH_CASES, ids=[f"math{i}" for i in range(len(MATH_CASES))])
def test_math(tex, display, expected):
    assert html(PL(math(tex, display))) == expected + "\n"


# ---- hostile input ----

def test_marker_characters_in_text_are_neutralised():
    text = "a\x00b\x01c\x02d\x03e"
    out = html(P(S(text)), code_block(text), code_block(text, ["python"]), I("RawBlock", ["html", text]),
               P(I("Span", [attr(text, [text], [(text, text)]), []])))
    assert "\x00" not in out and "\x01" not in out and "\x02" not in out
    assert "a\ufffdb\ufffdc\ufffdd\x03e" in out


@pytest.mark.parametrize("wrap", ["BlockQuote", "Emph"])
def test_deepest_json_nesting(wrap):
    # The deepest tree the JSON reader accepts (61 levels here) renders in
    # full; one level more is refused by the reader.
    def nested(depth):
        node = S("core") if wrap == "Emph" else P(S("core"))
        for _ in range(depth):
            node = I(wrap, [node])
        return [P(node)] if wrap == "Emph" else [node]
    out = html(*nested(61))
    tag = "<em>" if wrap == "Emph" else "<blockquote>"
    assert "core" in out and out.count(tag) == 61
    with pytest.raises(q.ConversionError, match="^invalid json input: recursion limit exceeded at "):
        html(*nested(62))


def test_large_text_and_lines():
    line = "x < y & " * (10 * 1024 * 1024 // 8)
    out = html(P(S(line)), code_block(line + "\n" + line, ["c"]))
    assert out.count("&lt;") == 3 * (10 * 1024 * 1024 // 8)


# ---- well-formedness ----

def corpus():
    """A varied set of documents: every case above."""
    docs = [c[1] for c in BLOCK_CASES]
    docs += [[PL(*c[1])] for c in INLINE_CASES]
    docs += [[PL(math(c[0], c[1]))] for c in MATH_CASES]
    docs.append([P(S("a"), note(P(S("x"), note(PL(S("y")))), code_block("c\n", ["c"]))), code_block("z", ["rb"])])
    docs.append([table(bodies=[[row(cell([P(S("a"))], cs=2), cell([]))]], head_rows=[row(cell([PL(S("h"))]))],
                       foot_rows=[row(cell([PL(S("f"))]))], colspecs=[colspec(width=0.3)], caption=[P(S("c"))])])
    sample = ('int main() { /* TODO */ return "x<y"; }\necho "$HOME" # FIXME\nfn main() {}\n'
              'def f(x): """doc""" & 1\nputs "#{x}" <<EOF\n')
    docs.append([code_block(sample, [lang]) for lang in ["c", "bash", "ruby", "rust", "python", "haskell"]])
    return docs


def _fixture_html():
    path = os.path.join(os.path.dirname(__file__), "..", "fixtures", "canonical.json")
    with open(path, "rb") as f:
        return [q.convert(f.read(), "json", "html")]


def test_outputs_parse_without_errors():
    html5lib = pytest.importorskip("html5lib")
    bodies = [html(*blocks) for blocks in corpus()] + _fixture_html()
    for body in bodies:
        # Raw HTML blocks and odd header levels are the document's own; skip them.
        if "<x>" in body or "<h7>" in body or "<b>" in body:
            continue
        page = "<!DOCTYPE html><html><head><title>t</title></head><body>\n" + body + "</body></html>"
        parser = html5lib.HTMLParser(strict=False)
        parser.parse(page)
        assert parser.errors == [], (body, parser.errors)


def _parse_errors(body):
    html5lib = pytest.importorskip("html5lib")
    parser = html5lib.HTMLParser(strict=False)
    parser.parse("<!DOCTYPE html><html><head><title>t</title></head><body>\n" + body + "</body></html>")
    return parser.errors


@pytest.mark.parametrize("name,from_format,cut", [
    ("progit.html.xz", "html", "\n<h1"),
    ("progit.md.xz", "gfm", "\n# "),
    ("progit.md.xz", "markdown", "\n# "),
])
def test_real_documents_parse_without_errors(name, from_format, cut):
    with lzma.open(shared("corpus", name)) as f:
        text = f.read(600_000).decode("utf-8", errors="ignore")
    text = text[:text.rfind(cut)]
    out = q.convert(text, from_format, "html")
    assert len(out) > 100_000
    assert _parse_errors(out) == []


def test_concurrent_conversions_agree():
    import threading
    d = doc(*[b for blocks in corpus() for b in blocks])
    expected = q.convert(d, "json", "html")
    results = []

    def work():
        for _ in range(5):
            results.append(q.convert(d, "json", "html"))

    threads = [threading.Thread(target=work) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 40 and all(r == expected for r in results)
