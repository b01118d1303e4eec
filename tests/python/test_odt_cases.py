"""ODT cases compared whole: the writer's body, automatic styles and
manifest for pictures, tables, spans and headings; the reader's blocks for
inherited and merged span formats, quotation margins at their bounds, list
levels, notes and lists inside each other, and heading identifiers."""
import io
import json
import struct
import zipfile
import zlib

import pytest

import _quillery as q
from jsondoc import BR, SOFT, SPACE, S, attr, doc, header, para, quote
from odtfix import package, para_style, text_style
from test_odt_write import content_xml


def I(tag, c=None):
    return {"t": tag} if c is None else {"t": tag, "c": c}


def parts(data):
    z = zipfile.ZipFile(io.BytesIO(data))
    return {i.filename: z.read(i.filename) for i in z.infolist()}


def between(text, start, end):
    return text[text.index(start) + len(start):text.index(end)]


def written(*blocks, meta=None):
    """The body and the automatic styles of the package written from blocks."""
    d = json.loads(doc(*blocks))
    if meta:
        d["meta"] = meta
    c = parts(q.convert(json.dumps(d), "json", "odt"))["content.xml"].decode()
    return (between(c, "<office:text>", "</office:text>"),
            between(c, "<office:automatic-styles>", "</office:automatic-styles>"))


def tb(text):
    return f'<text:p text:style-name="Text_20_body">{text}</text:p>'


def span(n, text):
    return f'<text:span text:style-name="T{n}">{text}</text:span>'


def tstyle(n, props):
    return f'<style:style style:name="T{n}" style:family="text"><style:text-properties {props}/></style:style>'


def pstyle(n, parent):
    return (f'<style:style style:name="P{n}" style:family="paragraph" style:parent-style-name="{parent}">'
            '<style:paragraph-properties fo:margin-left="0.3937in" fo:margin-right="0.3937in"/></style:style>')


# ---- writer ----

def png(width, height, x_per_metre, y_per_metre):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"pHYs", struct.pack(">IIB", x_per_metre, y_per_metre, 1)) +
            chunk(b"IDAT", zlib.compress(b"\0" * (width + 1) * height)) + chunk(b"IEND", b""))


GIF = b"GIF89a" + struct.pack("<HH", 3, 5) + b"\x00\x00\x00;"


def test_pictures_of_two_kinds_and_uneven_density():
    # 4 x 4 pixels at 96 dots per inch across and 144 down; a GIF has no density (72).
    pkg = package("<text:p><draw:frame><draw:image xlink:href='a.png'/></draw:frame>"
                  "<draw:frame><draw:image xlink:href='b.gif'/></draw:frame></text:p>",
                  extra=[("a.png", png(4, 4, 3780, 5670)), ("b.gif", GIF)])
    p = parts(q.convert(pkg, "odt", "odt"))
    frame = ('<draw:frame draw:name="img{}" svg:width="{}" svg:height="{}"><draw:image xlink:href="{}" '
             'xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame>')
    c = p["content.xml"].decode()
    assert between(c, "<office:text>", "</office:text>") == tb(
        frame.format(1, "3.0pt", "2.0pt", "Pictures/0.png") + frame.format(2, "3.0pt", "5.0pt", "Pictures/1.gif"))
    assert list(p)[4:] == ["Pictures/0.png", "Pictures/1.gif"] and p["Pictures/1.gif"] == GIF
    assert p["META-INF/manifest.xml"].decode() == (
        '<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
        'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
        '<manifest:file-entry manifest:full-path="/" manifest:version="1.3" '
        'manifest:media-type="application/vnd.oasis.opendocument.text"/>'
        '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
        '<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>'
        '<manifest:file-entry manifest:full-path="Pictures/0.png" manifest:media-type="image/png"/>'
        '<manifest:file-entry manifest:full-path="Pictures/1.gif" manifest:media-type="image/gif"/>'
        '</manifest:manifest>')


@pytest.mark.parametrize("meta,expect", [
    ({"title": I("MetaBool", False)}, '<text:p text:style-name="Title">false</text:p>'),
    ({"date": I("MetaList", [I("MetaString", "a"), I("MetaList", [I("MetaBool", True), I("MetaMap", {})])])},
     '<text:p text:style-name="Date">a</text:p><text:p text:style-name="Date">true</text:p>'),
], ids=["false", "nested-lists"])
def test_title_block_cases(meta, expect):
    assert written(meta=meta) == (expect, "")


def cell(blocks):
    return [attr(), {"t": "AlignDefault"}, 1, 1, blocks]


def row(*cells):
    return [attr(), list(cells)]


# Empty cells in the head, a body's head rows, its rows and the foot.
EMPTY_CELLS = I("Table", [attr(), [None, []], [], [attr(), [row(cell([]))]],
                          [[attr(), 0, [row(cell([]))], [row(cell([]), cell([para("x")]))]]],
                          [attr(), [row(cell([]))]]])


@pytest.mark.parametrize("blocks,body,auto", [
    ([EMPTY_CELLS],
     '<table:table table:name="Table1"><table:table-header-rows><table:table-row><table:table-cell '
     'office:value-type="string"><text:p text:style-name="Table_20_Heading"/></table:table-cell></table:table-row>'
     '</table:table-header-rows><table:table-row><table:table-cell office:value-type="string">'
     '<text:p text:style-name="Table_20_Contents"/></table:table-cell></table:table-row><table:table-row>'
     '<table:table-cell office:value-type="string"><text:p text:style-name="Table_20_Contents"/></table:table-cell>'
     '<table:table-cell office:value-type="string">' + tb("x") + '</table:table-cell></table:table-row>'
     '<table:table-row><table:table-cell office:value-type="string"><text:p text:style-name="Table_20_Contents"/>'
     '</table:table-cell></table:table-row></table:table>', ""),
    # In a quote each empty cell takes an automatic style after its table paragraph style.
    ([quote(EMPTY_CELLS)],
     '<table:table table:name="Table1"><table:table-header-rows><table:table-row><table:table-cell '
     'office:value-type="string"><text:p text:style-name="P1"/></table:table-cell></table:table-row>'
     '</table:table-header-rows><table:table-row><table:table-cell office:value-type="string">'
     '<text:p text:style-name="P2"/></table:table-cell></table:table-row><table:table-row>'
     '<table:table-cell office:value-type="string"><text:p text:style-name="P2"/></table:table-cell>'
     '<table:table-cell office:value-type="string"><text:p text:style-name="P3">x</text:p></table:table-cell>'
     '</table:table-row><table:table-row><table:table-cell office:value-type="string">'
     '<text:p text:style-name="P2"/></table:table-cell></table:table-row></table:table>',
     pstyle(1, "Table_20_Heading") + pstyle(2, "Table_20_Contents") + pstyle(3, "Text_20_body")),
], ids=["top-level", "quoted"])
def test_table_cell_styles(blocks, body, auto):
    assert written(*blocks) == (body, auto)


CITATION = {"citationId": "k", "citationPrefix": [], "citationSuffix": [], "citationMode": {"t": "NormalCitation"},
            "citationNoteNum": 0, "citationHash": 0}


@pytest.mark.parametrize("inlines,body,auto", [
    # Each format its own key, so each its own style, numbered as met.
    ([I("SmallCaps", [S("a")]), I("Strikeout", [S("b")]), I("Superscript", [S("c")]),
      I("Strong", [I("Subscript", [S("d")])]), I("Underline", [S("e")])],
     span(1, "a") + span(2, "b") + span(3, "c") + span(4, "d") + span(5, "e"),
     tstyle(1, 'fo:font-variant="small-caps"') + tstyle(2, 'style:text-line-through-style="solid"') +
     tstyle(3, 'style:text-position="super 58%"') + tstyle(4, 'fo:font-weight="bold" style:text-position="sub 58%"') +
     tstyle(5, 'style:text-underline-style="solid"')),
    ([I("SmallCaps", [I("Subscript", [S("a")])]), I("Superscript", [S("b")])], span(1, "a") + span(2, "b"),
     tstyle(1, 'fo:font-variant="small-caps" style:text-position="sub 58%"') +
     tstyle(2, 'style:text-position="super 58%"')),
    # A link's words keep the format around the link.
    ([I("Emph", [S("a"), I("Link", [attr(), [S("l")], ["#x", ""]])])],
     span(1, "a") + '<text:a xlink:type="simple" xlink:href="#x">' + span(1, "l") + "</text:a>",
     tstyle(1, 'fo:font-style="italic"')),
    # Spans and citations keep the format around them.
    ([I("Emph", [I("Span", [attr("s"), [S("a")]]), I("Cite", [[CITATION], [S("b")]])])],
     span(1, "a") + span(1, "b"), tstyle(1, 'fo:font-style="italic"')),
    # A soft break is a plain space, a line break its element.
    ([S("a"), SOFT, S("b"), SPACE, BR, S("c")], "a b <text:line-break/>c", ""),
    # Line feeds and carriage returns in text, math and code are the spaces
    # a consumer shows for them, never raw: a reader takes a raw one for a
    # soft break. Spaces after them stay explicit as after any other.
    ([S("a\nb"), SPACE, I("Math", [{"t": "InlineMath"}, "x\r\ny"]), SPACE, S("\nc\n  d"), BR, S("\ne\n"), BR,
      I("Code", [attr(), "f\ng"])],
     'a b x  y  c  <text:s text:c="1"/>d<text:line-break/> e <text:line-break/>'
     '<text:span text:style-name="Source_Text">f g</text:span>', ""),
], ids=["one-key-each", "sub-and-super", "link-in-emph", "span-and-cite", "breaks", "line-feeds"])
def test_inline_cases(inlines, body, auto):
    assert written(I("Para", inlines)) == (tb(body), auto)


def test_a_carriage_return_in_a_code_line_is_a_space():
    # Lines end at line feeds (a carriage return before one goes with it); a
    # lone carriage return is white space inside its line.
    assert written(I("CodeBlock", [attr(), "a\rb\r\nc\n"])) == (
        '<text:p text:style-name="Preformatted_20_Text">a b</text:p>'
        '<text:p text:style-name="Preformatted_20_Text">c</text:p>', "")


@pytest.mark.parametrize("level,ident,expect", [
    (2, "", '<text:h text:style-name="Heading_20_2" text:outline-level="2">h</text:h>'),
    (-3, "x", '<text:h text:style-name="Heading_20_1" text:outline-level="1"><text:bookmark-start text:name="x"/>'
              'h<text:bookmark-end text:name="x"/></text:h>'),
    (10, "", '<text:h text:style-name="Heading_20_10" text:outline-level="10">h</text:h>'),
], ids=["no-identifier", "negative", "ten"])
def test_heading_cases(level, ident, expect):
    assert written(header(level, [S("h")], ident)) == (expect, "")


def test_bookmarks_mark_the_first_inline_bearing_each_identifier_a_link_points_at():
    # A span (the first of two, in emphasis or not), inline code, a link and
    # an image (written as its description) bearing an identifier a "#" link
    # names; a heading marks its own identifier, so a span bearing it too
    # gives nothing; identifiers no link names, and names no element bears,
    # give nothing.
    link = lambda t, url, ident="": I("Link", [attr(ident), [S(t)], [url, ""]])
    span = lambda content, ident: I("Span", [attr(ident), content])
    body, auto = written(
        header(1, [S("Intro")], "intro"),
        I("Para", [link("up", "#intro"), SPACE, link("s", "#s"), SPACE, link("c", "#c"), SPACE, link("l", "#l"),
                   SPACE, link("i", "#img"), SPACE, link("n", "#nowhere")]),
        I("Para", [I("Emph", [span([S("a")], "s"), S("z")]), span([], "s"), I("Code", [attr("c"), "k"]),
                   link("self", "http://e/", "l"), span([S("b")], "u"),
                   I("Image", [attr("img"), [S("alt")], ["missing.png", ""]]), span([S("dup")], "intro")]),
        header(2, [S("Other")], "other"))
    a = lambda url, t: f'<text:a xlink:type="simple" xlink:href="{url}">{t}</text:a>'
    mark = lambda name: f'<text:bookmark text:name="{name}"/>'
    t1 = lambda t: f'<text:span text:style-name="T1">{t}</text:span>'
    assert body == (
        '<text:h text:style-name="Heading_20_1" text:outline-level="1"><text:bookmark-start text:name="intro"/>'
        'Intro<text:bookmark-end text:name="intro"/></text:h>'
        '<text:p text:style-name="Text_20_body">' + " ".join(
            a(u, t) for u, t in [("#intro", "up"), ("#s", "s"), ("#c", "c"), ("#l", "l"), ("#img", "i"),
                                 ("#nowhere", "n")]) + "</text:p>"
        '<text:p text:style-name="Text_20_body">' + mark("s") + t1("a") + t1("z") + mark("c")
        + '<text:span text:style-name="Source_Text">k</text:span>' + mark("l") + a("http://e/", "self") + "b"
        + mark("img") + t1("alt") + "dup</text:p>"
        '<text:h text:style-name="Heading_20_2" text:outline-level="2"><text:bookmark-start text:name="other"/>'
        'Other<text:bookmark-end text:name="other"/></text:h>')
    assert auto == ('<style:style style:name="T1" style:family="text"><style:text-properties fo:font-style="italic"/>'
                    '</style:style>')


def test_links_in_every_container_find_the_spans_before_them():
    # The spans come first, each link later, in a different place of the
    # tree: every place a link can stand is looked at, written or not (a
    # short caption, a citation's affixes).
    link = lambda n: I("Link", [attr(), [S(n)], ["#" + n, ""]])  # noqa: E731
    plain = lambda n: I("Plain", [link(n)])  # noqa: E731
    cell = lambda n: [attr(), I("AlignDefault"), 1, 1, [plain(n)]]  # noqa: E731
    row = lambda n: [attr(), [cell(n)]]  # noqa: E731
    citation = {"citationId": "k", "citationPrefix": [link("pre")], "citationSuffix": [link("suf")],
                "citationMode": I("NormalCitation"), "citationNoteNum": 0, "citationHash": 0}
    table = I("Table", [attr(), [[link("tshort")], [plain("tcap")]], [[I("AlignDefault"), I("ColWidthDefault")]],
                        [attr(), [row("thead")]], [[attr(), 0, [row("bhead")], [row("bbody")]]],
                        [attr(), [row("tfoot")]]])
    inline_kinds = ["Emph", "Underline", "Strong", "Strikeout", "Superscript", "Subscript", "SmallCaps", "Span"]
    names = (["head", "line", "quote", "ordered", "bullet", "term", "def", "tshort", "tcap", "thead", "bhead",
              "bbody", "tfoot", "fshort", "fcap", "fbody", "div"] + [k.lower() for k in inline_kinds]
             + ["quoted", "pre", "suf", "cite", "inlink", "alt", "note"])
    body, _ = written(
        I("Para", [I("Span", [attr(n), []]) for n in names]),
        header(1, [link("head")], "h"), I("LineBlock", [[link("line")]]), I("BlockQuote", [plain("quote")]),
        I("OrderedList", [[1, I("Decimal"), I("Period")], [[plain("ordered")]]]),
        I("BulletList", [[plain("bullet")]]), I("DefinitionList", [[[link("term")], [[plain("def")]]]]), table,
        I("Figure", [attr(), [[link("fshort")], [plain("fcap")]], [plain("fbody")]]),
        I("Div", [attr(), [plain("div")]]),
        I("Para", [I(k, [link(k.lower())] if k != "Span" else [attr(), [link("span")]]) for k in inline_kinds]
              + [I("Quoted", [I("DoubleQuote"), [link("quoted")]]), I("Cite", [[citation], [link("cite")]]),
                 I("Link", [attr(), [link("inlink")], ["http://e/", ""]]),
                 I("Image", [attr(), [link("alt")], ["missing.png", ""]]), I("Note", [plain("note")])]))
    assert body.split("</text:p>", 1)[0] == '<text:p text:style-name="Text_20_body">' + "".join(
        f'<text:bookmark text:name="{n}"/>' for n in names)


def test_a_cell_a_link_points_at_marks_its_first_paragraph():
    # A head cell, an empty cell (its one paragraph), a cell whose blocks
    # write none (an empty paragraph holds the mark), a cell no link names
    # and a second cell of a name already marked.
    link = lambda t: I("Link", [attr(), [S(t)], ["#" + t, ""]])
    cell = lambda ident, *blocks: [attr(ident), I("AlignDefault"), 1, 1, list(blocks)]
    raw = I("RawBlock", ["html", "<b>"])
    table = I("Table", [attr(), [None, []], [[I("AlignDefault"), I("ColWidthDefault")]] * 3,
                        [attr(), [[attr(), [cell("h", I("Plain", [S("H")])), cell("e"), cell("r", raw)]]]],
                        [[attr(), 0, [], [[attr(), [cell("n", I("Plain", [S("n")])), cell("h", I("Plain", [S("again")])),
                                                     cell("", I("Plain", [S("c")]))]]]]], [attr(), []]])
    body, _ = written(I("Para", [link("h"), SPACE, link("e"), SPACE, link("r")]), table)
    mark = lambda name: f'<text:bookmark text:name="{name}"/>'
    cell_xml = lambda content: f'<table:table-cell office:value-type="string">{content}</table:table-cell>'
    text = lambda style, content: f'<text:p text:style-name="{style}">{content}</text:p>'
    assert body.split("</text:p>", 1)[1] == (
        '<table:table table:name="Table1"><table:table-column/><table:table-column/><table:table-column/>'
        '<table:table-header-rows><table:table-row>' + cell_xml(text("Text_20_body", mark("h") + "H"))
        + cell_xml(text("Table_20_Heading", mark("e"))) + cell_xml(text("Table_20_Heading", mark("r")))
        + '</table:table-row></table:table-header-rows><table:table-row>' + cell_xml(text("Text_20_body", "n"))
        + cell_xml(text("Text_20_body", "again")) + cell_xml(text("Text_20_body", "c"))
        + '</table:table-row></table:table>')


def test_a_block_without_a_paragraph_of_its_own_marks_its_first_one():
    # A division (holding one without a link, then a heading), a code block,
    # a table (its first cell) and a figure.
    link = lambda t: I("Link", [attr(), [S(t)], ["#" + t, ""]])
    cell = [attr(), I("AlignDefault"), 1, 1, [I("Plain", [S("c")])]]
    table = I("Table", [attr("t"), [None, []], [[I("AlignDefault"), I("ColWidthDefault")]], [attr(), []],
                        [[attr(), 0, [], [[attr(), [cell]]]]], [attr(), []]])
    body, _ = written(
        I("Para", [link("d"), SPACE, link("k"), SPACE, link("t"), SPACE, link("f")]),
        I("Div", [attr("d"), [I("Div", [attr("e"), [header(2, [S("H")], "h")]])]]),
        I("CodeBlock", [attr("k"), "x\ny"]), table, I("Figure", [attr("f"), [None, []], [I("Plain", [S("fig")])]]))
    mark = lambda name: f'<text:bookmark text:name="{name}"/>'
    assert body.split("</text:p>", 1)[1] == (
        '<text:h text:style-name="Heading_20_2" text:outline-level="2">' + mark("d")
        + '<text:bookmark-start text:name="h"/>H<text:bookmark-end text:name="h"/></text:h>'
        '<text:p text:style-name="Preformatted_20_Text">' + mark("k") + 'x</text:p>'
        '<text:p text:style-name="Preformatted_20_Text">y</text:p>'
        '<table:table table:name="Table1"><table:table-column/><table:table-row>'
        '<table:table-cell office:value-type="string"><text:p text:style-name="Text_20_body">' + mark("t")
        + 'c</text:p></table:table-cell></table:table-row></table:table>'
        '<text:p text:style-name="Text_20_body">' + mark("f") + 'fig</text:p>')


def test_percent_encoded_links_name_the_bookmark_they_go_to():
    # Matched as written, then percent-decoded, as a browser matches them:
    # "#a%20b" goes to "a b" and "#%C3%A9t%C3%A9" to "été"; "#a%20c" to the
    # element "a%20c", though "a c" is one too; an identifier no element
    # bears ("x y") and bytes that are no UTF-8 keep the fragment as written.
    link = lambda t, url: I("Link", [attr(), [S(t)], [url, ""]])
    span = lambda content, ident: I("Span", [attr(ident), content])
    data = q.convert(doc(
        I("Para", [link("1", "#a%20b"), SPACE, link("2", "#%C3%A9t%C3%A9"), SPACE, link("3", "#a%20c"), SPACE,
                   link("4", "#x%20y"), SPACE, link("5", "#%FF")]),
        I("Para", [span([], "a b"), S("x"), SPACE, span([S("e")], "été"), SPACE, span([S("raw")], "a%20c"), SPACE,
                   span([S("dec")], "a c")])), "json", "odt")
    a = lambda url, t: f'<text:a xlink:type="simple" xlink:href="{url}">{t}</text:a>'
    mark = lambda name: f'<text:bookmark text:name="{name}"/>'
    assert parts(data)["content.xml"].decode() == content_xml("", tb(" ".join(
        a(u, t) for u, t in [("#a b", "1"), ("#été", "2"), ("#a%20c", "3"), ("#x%20y", "4"), ("#%FF", "5")]))
        + tb(mark("a b") + "x " + mark("été") + "e " + mark("a%20c") + "raw dec"))
    # Read back, each link lands on its bookmark's span.
    assert json.loads(q.convert(data, "odt", "json"))["blocks"] == [
        I("Para", [link("1", "#anchor"), SPACE, link("2", "#anchor-1"), SPACE, link("3", "#anchor-2"), SPACE,
                   link("4", "#x%20y"), SPACE, link("5", "#%FF")]),
        I("Para", [span([], "anchor"), S("x"), SPACE, span([], "anchor-1"), S("e"), SPACE, span([], "anchor-2"),
                   S("raw"), SPACE, S("dec")])]


# ---- reader ----

def blocks(body, **kw):
    return json.loads(q.convert(package(body, **kw), "odt", "json"))["blocks"]


def inlines(body, **kw):
    b = blocks(f"<text:p>{body}</text:p>", **kw)
    assert len(b) == 1 and b[0]["t"] == "Para", b
    return b[0]["c"]


MONO = ('<style:font-face style:name="Mono" style:font-pitch="fixed"/>'
        '<style:font-face style:name="Var" style:font-pitch="variable"/>')
SPAN_STYLES = (text_style("Sup", style__text_position="33%") + text_style("Sub", style__text_position="sub") +
               text_style("St", style__text_line_through_style="solid") +
               text_style("U", style__text_underline_style="solid") + text_style("M", style__font_name="Mono") +
               text_style("It", fo__font_style="italic") + text_style("V", style__font_name="Var") +
               text_style("Plain", fo__font_size="12pt"))


@pytest.mark.parametrize("outer,wrap", [("Sup", "Superscript"), ("Sub", "Subscript"), ("St", "Strikeout"),
                                        ("U", "Emph"), ("M", "Emph")])
def test_span_formats_pass_to_inner_spans(outer, wrap):
    # The inner span's style leaves the format unset: it takes the outer one and is wrapped again.
    got = inlines(f'<text:span text:style-name="{outer}"><text:span text:style-name="Plain">a</text:span>'
                  '</text:span>', auto=SPAN_STYLES, fonts=MONO)
    assert got == [I(wrap, [I(wrap, [S("a")])])]


@pytest.mark.parametrize("style,wrap", [("Sup", "Superscript"), ("Sub", "Subscript"), ("St", "Strikeout"),
                                        ("It", "Emph"), ("U", "Emph")])
def test_adjacent_spans_of_one_format_merge(style, wrap):
    got = inlines(f'<text:span text:style-name="{style}">a</text:span><text:span text:style-name="{style}">b '
                  f'</text:span><text:span text:style-name="{style}"> c</text:span>', auto=SPAN_STYLES)
    assert got == [I(wrap, [S("ab"), SPACE, S("c")])]


QUOTED = [I("BlockQuote", [I("Para", [S("a")])])]
PLAIN = [I("Para", [S("a")])]


@pytest.mark.parametrize("styles,result", [
    (para_style("Q", "15.6pt"), QUOTED),
    (para_style("Q", "15.5pt"), PLAIN),
    (para_style("Q", "0.2166in"), QUOTED),
    (para_style("Q", "0.2165in"), PLAIN),
    (para_style("Q", "0.55cm"), QUOTED),
    (para_style("Q", "0.54cm"), PLAIN),
    (para_style("Q", "5.49mm"), PLAIN),
    # The widest margin along the parents counts, whichever comes first.
    (para_style("Q", "1cm", parent="R") + para_style("R", "1mm"), QUOTED),
    (para_style("Q", "-1cm", parent="R") + para_style("R", "6mm"), QUOTED),
    (para_style("Q", "6mm", parent="R") + para_style("R", "-1cm"), QUOTED),
], ids=["15.6pt", "15.5pt", "0.2166in", "0.2165in", "0.55cm", "0.54cm", "5.49mm", "child-wider", "negative-child",
        "negative-parent"])
def test_quotation_margin_bounds(styles, result):
    assert blocks('<text:p text:style-name="Q">a</text:p>', auto=styles) == result


def list_of(levels):
    return blocks('<text:list text:style-name="L"><text:list-item><text:p>a</text:p></text:list-item></text:list>',
                  auto=f'<text:list-style style:name="L">{levels}</text:list-style>')


def ordered(start, style, delim):
    return [I("OrderedList", [[start, I(style), I(delim)], [[I("Plain", [S("a")])]]])]


BULLETS = [I("BulletList", [[I("Plain", [S("a")])]])]


@pytest.mark.parametrize("levels,result", [
    # Level 64 is placed after 63 bullet fillers; 65 is appended at the first place.
    ('<text:list-level-style-number text:level="64" style:num-format="a"/>', BULLETS),
    ('<text:list-level-style-number text:level="65" style:num-format="a"/>',
     ordered(1, "LowerAlpha", "DefaultDelim")),
    ('<text:list-level-style-image style:num-format="i" style:num-suffix=")" text:start-value="-2"/>',
     ordered(-2, "LowerRoman", "OneParen")),
    ("<text:list-level-style-image/>", BULLETS),
    ('<text:list-level-style-number style:num-format="" style:num-suffix="."/>', BULLETS),
    ('<text:list-level-style-number style:num-format="A" style:num-prefix="(" style:num-suffix="."/>',
     ordered(1, "UpperAlpha", "Period")),
    ('<text:list-level-style-number style:num-format="1" style:num-prefix="[" style:num-suffix=")"/>',
     ordered(1, "Decimal", "OneParen")),
    ('<text:outline-level-style text:level="1" style:num-format="1"/>', []),
], ids=["level-64", "level-65", "image-numbered", "image-bullet", "empty-format", "prefix-period", "bracket-paren",
        "no-levels"])
def test_list_level_cases(levels, result):
    got = list_of(levels)
    if not result:  # no level read: a list of default numbering
        result = ordered(1, "DefaultStyle", "DefaultDelim")
    assert got == result


def test_a_note_in_a_note_leaves_the_outer_note_dropping_headings():
    got = blocks("<text:p><text:note><text:note-body><text:p>a<text:note><text:note-body><text:p>b</text:p>"
                 "</text:note-body></text:note></text:p><text:h>H</text:h><text:p>c</text:p></text:note-body>"
                 "</text:note></text:p>")
    assert got == [I("Para", [I("Note", [I("Para", [S("a"), I("Note", [I("Para", [S("b")])])]),
                                          I("Para", [S("c")])])])]


def test_after_a_nested_list_the_item_is_still_in_a_list():
    got = blocks('<text:list><text:list-item><text:list><text:list-item><text:p>x</text:p></text:list-item>'
                 '</text:list><text:p text:style-name="Q">q</text:p></text:list-item></text:list>'
                 '<text:p text:style-name="Q">r</text:p>', auto=para_style("Q", "1cm"))
    default = [1, I("DefaultStyle"), I("DefaultDelim")]
    assert got == [I("OrderedList", [default, [[I("OrderedList", [default, [[I("Plain", [S("x")])]]]),
                                                I("Para", [S("q")])]]]),
                   I("BlockQuote", [I("Para", [S("r")])])]


@pytest.mark.parametrize("heading,level,ident", [
    ("Version 1.2_b", 1, "version-1.2_b"),
    ("a<text:line-break/>b", 1, "a-b"),
    ('x <text:span text:style-name="Source_Text">Y z</text:span>', 1, "x-y-z"),
    ('Über\u00a0<text:s text:c="2"/>Straße!', 1, "über-straße"),
])
def test_heading_identifier_cases(heading, level, ident):
    b = blocks(f"<text:h>{heading}</text:h>")
    assert [(h["c"][0], h["c"][1][0]) for h in b] == [(level, ident)]


@pytest.mark.parametrize("value,level", [("+3", 3), ("-0", 0), ("9223372036854775808", 1)])
def test_heading_level_values(value, level):
    assert blocks(f'<text:h text:outline-level="{value}">h</text:h>')[0]["c"][0] == level


@pytest.mark.parametrize("depth,expect", [(63, [S("deep")]), (64, [])])
def test_sequence_text_depth(depth, expect):
    body = "<text:sequence>" + "<text:span>" * depth + "deep" + "</text:span>" * depth + "</text:sequence>"
    assert inlines(body) == expect


def test_a_font_of_variable_pitch_is_no_emphasis():
    got = inlines('<text:span text:style-name="V">a</text:span><text:span text:style-name="M">b</text:span>',
                  auto=SPAN_STYLES, fonts=MONO)
    assert got == [S("a"), I("Emph", [S("b")])]


def test_covered_cells_up_to_the_document_allowance():
    # 977 spans of 1024 and one of 530 cover exactly a million cells; the
    # next table's span of 2 is then written as a single cell.
    spans = [1024] * 977 + [530]
    cols = [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * 1024

    def one_cell_rows(spans):
        return [[attr(), 0, [], [row([attr(), {"t": "AlignDefault"}, 1, s, []]) for s in spans]]]
    wide = I("Table", [attr(), [None, []], cols, [attr(), []], one_cell_rows(spans), [attr(), []]])
    narrow = I("Table", [attr(), [None, []], cols[:2], [attr(), []], one_cell_rows([2]), [attr(), []]])
    empty = '<text:p text:style-name="Table_20_Contents"/>'
    expect = '<table:table table:name="Table1">' + "<table:table-column/>" * 1024
    for s in spans:
        expect += (f'<table:table-row><table:table-cell table:number-columns-spanned="{s}" office:value-type="string">'
                   f'{empty}</table:table-cell>' + "<table:covered-table-cell/>" * (s - 1) + "</table:table-row>")
    expect += ('</table:table><table:table table:name="Table2"><table:table-column/><table:table-column/>'
               f'<table:table-row><table:table-cell office:value-type="string">{empty}</table:table-cell>'
               "</table:table-row></table:table>")
    assert written(wide, narrow) == (expect, "")


def test_empty_html_anchors_are_bookmarks_where_links_point():
    # As in DOCX (test_docx_write_parts.ANCHORS_MD).
    from test_docx_write_parts import ANCHORS_MD
    c = parts(q.convert(ANCHORS_MD, "gfm", "odt"))["content.xml"].decode()
    mark = lambda name: f'<text:bookmark text:name="{name}"/>'
    a = lambda url, t: f'<text:a xlink:type="simple" xlink:href="{url}">{t}</text:a>'
    tb = lambda t: f'<text:p text:style-name="Text_20_body">{t}</text:p>'
    assert between(c, "<office:text>", "</office:text>") == (
        tb(mark("top"))
        + '<text:h text:style-name="Heading_20_1" text:outline-level="1"><text:bookmark-start text:name="title-"/>'
        'Title ' + mark("v2") + '<text:bookmark-end text:name="title-"/></text:h>'
        + tb("Text " + mark("v3") + " more, unlinked.") + tb(mark("rb") + "Para text.")
        + tb(" ".join(a(f"#{n}", k) for k, n in enumerate(["top", "v2", "v3", "rb", "end"], 1))) + tb(mark("end")))
