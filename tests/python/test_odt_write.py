"""The ODT writer through `convert`: package layout and reproducibility,
the title block, escaping, automatic styles, lists, tables, notes and
pictures; every package is judged by odfpy and xml.etree and read back by
our reader on a varied corpus."""
import io
import json
import lzma
import re
import struct
import subprocess
import xml.etree.ElementTree as ET
import zipfile
import zlib

import pytest

import _quillery as q
from conftest import conformance_suite, shared, soffice_command
from jsondoc import BR, SOFT, SPACE, S, attr, code, code_block, doc, header, ordered, para, plain, quote
from odf import teletype
from odf import text as odftext
from odf.opendocument import load
from odtfix import NS, odf_words, tree_words

PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360f8cf0000000301010018dd8db00000000049454e44ae426082")


def I(tag, c=None):
    return {"t": tag} if c is None else {"t": tag, "c": c}


def write(*blocks, meta=None):
    d = json.loads(doc(*blocks))
    if meta:
        d["meta"] = meta
    return q.convert(json.dumps(d), "json", "odt")


def parts(data):
    z = zipfile.ZipFile(io.BytesIO(data))
    return {i.filename: z.read(i.filename) for i in z.infolist()}, z.infolist()


def body(data):
    return body_of(parts(data)[0])


def body_of(p):
    c = p["content.xml"].decode()
    return c[c.index("<office:text>") + 13:c.index("</office:text>")]


def auto(data):
    c = parts(data)[0]["content.xml"].decode()
    return c[c.index("<office:automatic-styles>") + 25:c.index("</office:automatic-styles>")]


def pstyle(n, parent, margin):
    return (f'<style:style style:name="P{n}" style:family="paragraph" style:parent-style-name="{parent}">'
            f'<style:paragraph-properties fo:margin-left="{margin}in" fo:margin-right="0.3937in"/></style:style>')


def test_empty_package():
    data = write()
    p, infos = parts(data)
    assert [i.filename for i in infos] == ["mimetype", "META-INF/manifest.xml", "content.xml", "styles.xml"]
    assert infos[0].compress_type == zipfile.ZIP_STORED and p["mimetype"] == b"application/vnd.oasis.opendocument.text"
    assert all(i.date_time == (1980, 1, 1, 0, 0, 0) for i in infos)
    assert p["content.xml"].decode() == content_xml("", "")
    assert len(CONTENT_HEAD) == 38 + 540
    assert p["styles.xml"].decode() == BUILTIN_STYLES and len(BUILTIN_STYLES.encode()) == 5049
    assert p["META-INF/manifest.xml"].decode() == MANIFEST_HEAD + "</manifest:manifest>"
    assert [i.compress_type for i in infos[1:]] == [zipfile.ZIP_DEFLATED] * 3
    assert data == write()


def builtin_style(name, family, display=None, parent=None, child=None):
    out = f'<style:style style:name="{name}"'
    out += f' style:display-name="{display}"' if display else ""
    out += f' style:family="{family}"'
    out += f' style:parent-style-name="{parent}"' if parent else ""
    return out + (f">{child}</style:style>" if child else "/>")


MONO = '<style:text-properties style:font-name="Courier New" fo:font-size="10pt"/>'
BUILTIN_STYLES = (
    '<?xml version="1.0" encoding="UTF-8"?><office:document-styles '
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3">'
    '<office:font-face-decls><style:font-face style:name="Courier New" style:font-family-generic="modern" '
    'style:font-pitch="fixed" svg:font-family="\'Courier New\'"/></office:font-face-decls><office:styles>'
    + builtin_style("Standard", "paragraph")
    + builtin_style("Text_20_body", "paragraph", "Text body", "Standard")
    + "".join(builtin_style(n, "paragraph", parent="Standard") for n in ("Title", "Author", "Date"))
    + "".join(builtin_style(f"Heading_20_{i}", "paragraph", f"Heading {i}", "Standard") for i in range(1, 11))
    + "".join(builtin_style(f"Quotations_20_{i}", "paragraph", f"Quotations {i}", "Standard",
                            f'<style:paragraph-properties fo:margin-left="{m}" fo:margin-right="0.3937in"/>')
              for i, m in enumerate(["0.3937in", "0.7874in", "1.1811in", "1.5748in", "1.9685in", "2.3622in"], 1))
    + builtin_style("Preformatted_20_Text", "paragraph", "Preformatted Text", "Standard", MONO)
    + builtin_style("Horizontal_20_Line", "paragraph", "Horizontal Line", "Standard",
                    '<style:paragraph-properties fo:border-bottom="0.06pt solid #000000"/>')
    + builtin_style("Definition_20_Term", "paragraph", "Definition Term", "Standard")
    + builtin_style("Table_20_Contents", "paragraph", "Table Contents", "Standard")
    + builtin_style("Table_20_Heading", "paragraph", "Table Heading", "Table_20_Contents",
                    '<style:text-properties fo:font-weight="bold"/>')
    + builtin_style("Footnote", "paragraph", parent="Standard")
    + builtin_style("Source_Text", "text", "Source Text", child=MONO)
    + "</office:styles></office:document-styles>")


@pytest.mark.parametrize("meta,expect", [
    ({"title": I("MetaString", "Annual  report")},
     '<text:p text:style-name="Title">Annual <text:s text:c="1"/>report</text:p>'),
    ({"title": I("MetaMap", {})}, ""),
    ({"title": I("MetaBool", True)}, '<text:p text:style-name="Title">true</text:p>'),
    ({"title": I("MetaInlines", [])}, '<text:p text:style-name="Title"/>'),
    ({"date": I("MetaBlocks", [para("a"), code_block("x"), I("Plain", [S("b")])]),
      "author": I("MetaList", [I("MetaInlines", [S("x")]), I("MetaInlines", [S("y")])])},
     '<text:p text:style-name="Author">x</text:p><text:p text:style-name="Author">y</text:p>'
     '<text:p text:style-name="Date">a</text:p><text:p text:style-name="Date">b</text:p>'),
    ({"Title": I("MetaString", "x"), "authors": I("MetaString", "y")}, ""),
])
def test_title_block(meta, expect):
    assert body(write(meta=meta)) == expect


@pytest.mark.parametrize("text,expect", [
    ("a < b & c \"'", "a &lt; b &amp; c \"'"),
    ("a  b", 'a <text:s text:c="1"/>b'),
    (" a", '<text:s text:c="1"/>a'),
    ("a ", "a "),
    ("   ", '<text:s text:c="3"/>'),
    ("a\tb", "a<text:tab/>b"),
    ("\t  x", '<text:tab/> <text:s text:c="1"/>x'),
    ("a\x01b\x00c\uffffd", "abcd"),
    ("x\ufffey\uffefz\u00e9>", "xy\uffefz\u00e9&gt;"),
])
def test_text_escaping(text, expect):
    assert body(write(I("Para", [S(text)]))) == f'<text:p text:style-name="Text_20_body">{expect}</text:p>'


def test_spans_and_styles():
    strong = I("Strong", [S("a"), I("Emph", [S("b")]), S("c")])
    got = body(write(I("Para", [strong, I("Strong", [I("Emph", [S("x")])])])))
    assert got == ('<text:p text:style-name="Text_20_body"><text:span text:style-name="T2">a</text:span>'
                   '<text:span text:style-name="T1">b</text:span><text:span text:style-name="T2">c</text:span>'
                   '<text:span text:style-name="T1">x</text:span></text:p>')
    a = auto(write(I("Para", [I("Superscript", [S("x")])])))
    assert a == ('<style:style style:name="T1" style:family="text"><style:text-properties '
                 'style:text-position="super 58%"/></style:style>')
    # Code stands outside the key around it; a line break stays inside the span, a note outside any.
    got = body(write(I("Para", [I("Strong", [code("c"), BR]), I("Quoted", [{"t": "DoubleQuote"}, [S("hi")]]),
                                I("Emph", [S("e"), I("Note", [para("n")]), I("Subscript", [S("s")])])])))
    assert got == ('<text:p text:style-name="Text_20_body"><text:span text:style-name="Source_Text">c</text:span>'
                   '<text:span text:style-name="T1"><text:line-break/></text:span>\u201chi\u201d'
                   '<text:span text:style-name="T3">e</text:span>' + ftn(1, tb("n")) +
                   '<text:span text:style-name="T2">s</text:span></text:p>')


def test_math_raw_and_cites():
    # Math is its TeX text, without delimiters; raw inlines and citations leave no trace.
    cite = I("Cite", [[{"citationId": "k", "citationPrefix": [], "citationSuffix": [], "citationMode":
                        {"t": "NormalCitation"}, "citationNoteNum": 0, "citationHash": 0}], [S("[@k]")]])
    got = body(write(I("Para", [I("Math", [{"t": "InlineMath"}, "a<b"]), SPACE,
                                I("Math", [{"t": "DisplayMath"}, "x  y"]), I("RawInline", ["odt", "<x/>"]), cite])))
    assert got == tb('a&lt;b x <text:s text:c="1"/>y[@k]')


@pytest.mark.parametrize("inline,props", [
    (I("Strong", [I("Emph", [I("Underline", [I("Strikeout", [I("SmallCaps", [I("Superscript", [S("x")])])])])])]),
     'fo:font-weight="bold" fo:font-style="italic" style:text-underline-style="solid" '
     'style:text-line-through-style="solid" fo:font-variant="small-caps" style:text-position="super 58%"'),
    (I("Subscript", [S("x")]), 'style:text-position="sub 58%"'),
    (I("Underline", [S("x")]), 'style:text-underline-style="solid"'),
    (I("Strikeout", [I("Strong", [S("x")])]), 'fo:font-weight="bold" style:text-line-through-style="solid"'),
    (I("SmallCaps", [S("x")]), 'fo:font-variant="small-caps"'),
    # The inner position replaces the one around it.
    (I("Subscript", [I("Superscript", [S("x")])]), 'style:text-position="super 58%"'),
])
def test_text_style_properties(inline, props):
    data = write(I("Para", [inline]))
    assert body(data) == tb('<text:span text:style-name="T1">x</text:span>')
    assert auto(data) == f'<style:style style:name="T1" style:family="text"><style:text-properties {props}/></style:style>'


@pytest.mark.parametrize("url,written", [("notes.txt", "../notes.txt"), ("", "../"), ("#intro", "#intro"),
                                         ("x-app:open", "x-app:open"), ("1x:y", "../1x:y"), (":x", "../:x"),
                                         ("a&b", "../a&amp;b"), ('m"<x>\'', "../m&quot;&lt;x&gt;&#39;"),
                                         ("mailto:a@b", "mailto:a@b"), ("a+b-c.d:e", "a+b-c.d:e"),
                                         ("a_b:c", "../a_b:c"), ("/abs/p", "..//abs/p")])
def test_link_targets(url, written):
    got = body(write(I("Para", [I("Link", [attr(), [S("l")], [url, "title"]])])))
    assert got == tb(f'<text:a xlink:type="simple" xlink:href="{written}">l</text:a>')


def test_blocks_and_quotes():
    got = body(write(quote(para("Hi"), para("x"), code_block("a\n"), I("HorizontalRule"))))
    assert got == ('<text:p text:style-name="P1">Hi</text:p><text:p text:style-name="P1">x</text:p>'
                   '<text:p text:style-name="P2">a</text:p><text:p text:style-name="Horizontal_20_Line"/>')
    # Each depth of quotes its own style, numbered as first used; from six on, the sixth's.
    deep = [para("d")]
    for _ in range(7):
        deep = [quote(*deep, para("e"))]
    data = write(*deep)
    assert body(data) == "".join(f'<text:p text:style-name="P{n}">{t}</text:p>'
                                 for n, t in [(1, "d"), (1, "e"), (1, "e"), (2, "e"), (3, "e"), (4, "e"), (5, "e"),
                                              (6, "e")])
    assert auto(data) == "".join(pstyle(n, "Text_20_body", m) for n, m in
                                 enumerate(["2.3622", "1.9685", "1.5748", "1.1811", "0.7874", "0.3937"], 1))
    assert body(write(code_block("x  y\n\tz\n"))) == (
        '<text:p text:style-name="Preformatted_20_Text">x <text:s text:c="1"/>y</text:p>'
        '<text:p text:style-name="Preformatted_20_Text"><text:tab/>z</text:p>')
    pre = lambda t: f'<text:p text:style-name="Preformatted_20_Text">{t}</text:p>'  # noqa: E731
    # A carriage return left in a line is the space a consumer shows for it.
    assert body(write(code_block("a\r\nb\n\nc\r"), code_block(""), code_block("\n"))) == \
        pre("a") + pre("b") + '<text:p text:style-name="Preformatted_20_Text"/>' + pre("c ") + \
        '<text:p text:style-name="Preformatted_20_Text"/>'
    # Definition terms, figures, divs and rules; an empty code block in a quote still registers its style.
    term = I("DefinitionList", [[[S("t")], [[para("d1")], [para("d2")]]]])
    fig = I("Figure", [attr("f"), [None, [para("cap")]], [para("img")]])
    data = write(quote(code_block(""), term), fig, I("Div", [attr("d", ["c"]), [I("HorizontalRule")]]))
    assert body(data) == ('<text:p text:style-name="P2">t</text:p><text:p text:style-name="P3">d1</text:p>'
                          '<text:p text:style-name="P3">d2</text:p>' + tb("img") + tb("cap") +
                          '<text:p text:style-name="Horizontal_20_Line"/>')
    assert auto(data) == (pstyle(1, "Preformatted_20_Text", "0.3937") + pstyle(2, "Definition_20_Term", "0.3937") +
                          pstyle(3, "Text_20_body", "0.3937"))
    assert body(write(I("LineBlock", [[S("a")], [S("b")]]))) == \
        '<text:p text:style-name="Text_20_body">a<text:line-break/>b</text:p>'
    assert body(write(I("RawBlock", ["html", "<b>x</b>"]))) == ""


@pytest.mark.parametrize("level,style", [(0, 1), (12, 10), (3, 3)])
def test_heading_levels(level, style):
    got = body(write(header(level, [S("h")], "a&b")))
    assert got == (f'<text:h text:style-name="Heading_20_{style}" text:outline-level="{style}">'
                   '<text:bookmark-start text:name="a&amp;b"/>h<text:bookmark-end text:name="a&amp;b"/></text:h>')


def bstyle(n, levels):
    out = f'<text:list-style style:name="L{n}">'
    for level in range(1, levels + 1):
        out += (f'<text:list-level-style-bullet text:level="{level}" text:bullet-char="\u2022">'
                f'<style:list-level-properties text:space-before="{level * 0.25:.2f}in" '
                'text:min-label-width="0.25in"/></text:list-level-style-bullet>')
    return out + "</text:list-style>"


def test_lists():
    inner = I("BulletList", [[I("Plain", [S("y")])]])
    data = write(ordered([[I("Plain", [S("x")]), inner]], start=0, style="UpperAlpha", delim="TwoParens"),
                 ordered([[I("Plain", [S("z")])]]), I("BulletList", []))
    assert auto(data) == (lstyle(1, 1, "A", ")", 0).replace('style:num-prefix=""', 'style:num-prefix="("') +
                          bstyle(2, 2) + lstyle(3, 1) + bstyle(4, 1))
    assert body(data) == ('<text:list text:style-name="L1"><text:list-item>' + tb("x") +
                          '<text:list text:style-name="L2"><text:list-item>' + tb("y") +
                          '</text:list-item></text:list></text:list-item></text:list>'
                          '<text:list text:style-name="L3"><text:list-item>' + tb("z") + '</text:list-item></text:list>'
                          '<text:list text:style-name="L4"></text:list>')
    nested = I("Plain", [S("q")])
    for _ in range(12):
        nested = I("BulletList", [[nested]])
    # The lists at depths 10, 11 and 12 each have ten levels.
    assert auto(write(nested)) == "".join(bstyle(n, min(n, 10)) for n in range(1, 13))


@pytest.mark.parametrize("style,delim,fmt,prefix,suffix", [
    ("LowerRoman", "Period", "i", "", "."),
    ("UpperRoman", "OneParen", "I", "", ")"),
    ("LowerAlpha", "TwoParens", "a", "(", ")"),
    ("UpperAlpha", "DefaultDelim", "A", "", "."),
    ("DefaultStyle", "OneParen", "1", "", ")"),
    ("Example", "Period", "1", "", "."),
    ("Decimal", "TwoParens", "1", "(", ")"),
])
def test_list_number_formats(style, delim, fmt, prefix, suffix):
    data = write(ordered([[para("a")]], start=-7, style=style, delim=delim))
    assert auto(data) == lstyle(1, 1, fmt, suffix, -7).replace('style:num-prefix=""', f'style:num-prefix="{prefix}"')


def test_tables_spans_and_clamps():
    def cell(blocks, span=1):
        return [attr(), {"t": "AlignDefault"}, 1, span, blocks]
    table = I("Table", [attr(), [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * 3,
                        [attr(), [[attr(), [cell([])]]]],
                        [[attr(), 0, [], [[attr(), [cell([para("a")], 3)]], [attr(), [cell([], 10 ** 12)]]]]],
                        [attr(), []]])
    got = body(write(table))
    # The column span is clipped to the table's three columns.
    assert got == ('<table:table table:name="Table1">' + "<table:table-column/>" * 3 +
                   '<table:table-header-rows><table:table-row><table:table-cell office:value-type="string">'
                   '<text:p text:style-name="Table_20_Heading"/></table:table-cell></table:table-row>'
                   '</table:table-header-rows><table:table-row><table:table-cell table:number-columns-spanned="3" '
                   'office:value-type="string">' + tb("a") + '</table:table-cell>' +
                   "<table:covered-table-cell/>" * 2 + '</table:table-row><table:table-row>'
                   '<table:table-cell table:number-columns-spanned="3" office:value-type="string">'
                   '<text:p text:style-name="Table_20_Contents"/></table:table-cell>' +
                   "<table:covered-table-cell/>" * 2 + "</table:table-row></table:table>")


def test_table_parts_in_order():
    def row(text, rowspan=1):
        return [attr(), [[attr(), {"t": "AlignDefault"}, rowspan, 1, [I("Plain", [S(text)])]]]]
    nested = I("Table", [attr(), [None, []], [], [attr(), []], [[attr(), 0, [], [row("in")]]], [attr(), []]])
    table = I("Table", [attr("t", ["c"]), [[S("short")], [para("cap")]], [],
                        [attr(), [row("h")]],
                        [[attr(), 1, [row("bh")], [row("b1", 2), row("b2")]],
                         [attr(), 0, [], [[attr(), [[attr(), {"t": "AlignDefault"}, 1, 1, [nested]]]]]]],
                        [attr(), [row("f")]]])
    cell = lambda t: f'<table:table-cell office:value-type="string">{tb(t)}</table:table-cell>'  # noqa: E731
    r = lambda t: f"<table:table-row>{cell(t)}</table:table-row>"  # noqa: E731
    # Head rows, each body's head and body rows, foot rows; the caption after; a nested table numbered later.
    # "b1" spans into the next row, where it holds the table's one column:
    # "b2" stands after it, in a column of its own.
    assert body(write(table, table1("x"))) == (
        '<table:table table:name="Table1">' + "<table:table-column/>" * 2 + '<table:table-header-rows>' + r("h")
        + "</table:table-header-rows>" +
        r("bh") + '<table:table-row><table:table-cell table:number-rows-spanned="2" office:value-type="string">'
        + tb("b1") + "</table:table-cell></table:table-row><table:table-row><table:covered-table-cell/>"
        + cell("b2") + "</table:table-row>" + '<table:table-row><table:table-cell office:value-type="string">'
        '<table:table table:name="Table2">' + r("in") + "</table:table></table:table-cell></table:table-row>" +
        r("f") + "</table:table>" + tb("cap") + TABLE_XML.format(3, "x"))


def png(width, height, per_metre=None):
    """A PNG of that size; with a density in dots per metre when given."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    if per_metre:
        out += chunk(b"pHYs", struct.pack(">IIB", per_metre, per_metre, 1))
    return out + chunk(b"IDAT", zlib.compress(b"\0" * (width + 1) * height)) + chunk(b"IEND", b"")


def frame(n, width, height, path):
    return (f'<draw:frame draw:name="img{n}" svg:width="{width}" svg:height="{height}"><draw:image xlink:href="{path}" '
            'xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame>')


MANIFEST_HEAD = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
                 'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
                 '<manifest:file-entry manifest:full-path="/" manifest:version="1.3" '
                 'manifest:media-type="application/vnd.oasis.opendocument.text"/>'
                 '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                 '<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>')


def test_pictures_sizes_and_manifest():
    from odtfix import package
    wide, dot = png(3, 1, 3780), png(1, 1)  # 96 dots per inch; no density: 72
    pkg = package("<text:p><draw:frame><draw:image xlink:href='a.png'/></draw:frame>"
                  "<draw:frame svg:width='5cm'><draw:image xlink:href='b.png'/></draw:frame>"
                  "<draw:frame svg:height='1&quot;'><draw:image xlink:href='a.png'/></draw:frame>"
                  "<draw:frame><draw:image xlink:href='nowhere.png'/></draw:frame>"
                  "<draw:frame><draw:image xlink:href='c.bin'/></draw:frame></text:p>",
                  extra=[("a.png", wide), ("b.png", dot), ("c.bin", b"not an image")])
    p, infos = parts(q.convert(pkg, "odt", "odt"))
    # 3 pixels at 96 per inch is 2.25pt, written 2.2 (ties to even); a picture met again is packaged once.
    assert body_of(p) == tb(frame(1, "2.2pt", "0.8pt", "Pictures/0.png") + frame(2, "5cm", "1.0pt", "Pictures/1.png")
                            + frame(3, "2.2pt", "1&quot;", "Pictures/0.png"))
    assert [(i.filename, i.compress_type) for i in infos][4:] == [("Pictures/0.png", zipfile.ZIP_DEFLATED),
                                                                  ("Pictures/1.png", zipfile.ZIP_DEFLATED)]
    assert p["Pictures/0.png"] == wide and p["Pictures/1.png"] == dot
    assert p["META-INF/manifest.xml"].decode() == MANIFEST_HEAD + (
        '<manifest:file-entry manifest:full-path="Pictures/0.png" manifest:media-type="image/png"/>'
        '<manifest:file-entry manifest:full-path="Pictures/1.png" manifest:media-type="image/png"/>'
        "</manifest:manifest>")


def test_pictures_without_bytes_are_their_description():
    # From JSON nothing resolves an image: its description stands in italics, with the key around it.
    img = I("Image", [attr(kvs=[("width", "5cm")]), [S("alt"), I("Strong", [S("b")])], ["pic.png", "t"]])
    data = write(I("Para", [img, I("Underline", [I("Image", [attr(), [S("u")], ["x.png", ""]])])]))
    p, infos = parts(data)
    assert len(infos) == 4 and p["META-INF/manifest.xml"].decode() == MANIFEST_HEAD + "</manifest:manifest>"
    assert body_of(p) == tb('<text:span text:style-name="T2">alt</text:span><text:span text:style-name="T1">b'
                            '</text:span><text:span text:style-name="T3">u</text:span>')
    assert auto(data) == (
        '<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold" '
        'fo:font-style="italic"/></style:style><style:style style:name="T2" style:family="text">'
        '<style:text-properties fo:font-style="italic"/></style:style><style:style style:name="T3" '
        'style:family="text"><style:text-properties fo:font-style="italic" style:text-underline-style="solid"/>'
        '</style:style>')


def test_notes_numbered_as_met():
    got = body(write(I("Para", [I("Note", [para("a"), quote(para("q"))])]), I("Para", [I("Note", [para("b")])])))
    assert got == (tb(ftn(1, tb("a") + '<text:p text:style-name="P1">q</text:p>')) + tb(ftn(2, tb("b"))))


# ---- real consumers and read-back on a corpus ----

def letters(tree):
    """The letters and digits of the text a reader can recover."""
    out = []

    def walk(x):
        if isinstance(x, dict):
            t = x.get("t")
            if t in ("RawInline", "RawBlock"):
                return
            if t in ("Str", "Code", "CodeBlock", "Math"):
                out.append(x["c"] if t == "Str" else x["c"][-1])
                return
            if t == "Image":
                walk(x["c"][1])
                return
            if t == "Link":
                walk(x["c"][1])
                return
            if t in ("Header", "Div", "Span", "Figure", "Table", "Cell") or "c" in x:
                walk(x.get("c"))
        elif isinstance(x, list):
            for y in x:
                if isinstance(y, list) and len(y) == 3 and isinstance(y[0], str) and isinstance(y[1], list) \
                        and isinstance(y[2], list):
                    continue  # an Attr
                walk(y)
    walk(tree)
    return re.sub(r"[\W_]", "", "".join(out))


def shape(blocks):
    return [b["t"] for b in blocks if b["t"] in ("Header", "Table")]


def judged(data):
    """odfpy loads the package and every XML part parses."""
    p, _ = parts(data)
    for name, raw in p.items():
        if name.endswith(".xml"):
            ET.fromstring(raw)
    d = load(io.BytesIO(data))
    return d, "\n".join(teletype.extractText(e) for e in d.text.childNodes)


def commonmark_examples():
    path = conformance_suite("commonmark")
    if path is None:
        shared("conformance")
    text = open(path, encoding="utf-8").read()
    fence = "`" * 32 + " example"
    return [m.group(1).replace("\u2192", "\t") for m in re.finditer(fence + r"\n(.*?)^\.\n", text, re.S | re.M)]


def test_commonmark_examples_judged_and_read_back():
    examples = commonmark_examples()
    assert len(examples) > 600
    mismatched = []
    for start in range(0, len(examples), 40):
        batch = examples[start:start + 40]
        docs = [json.loads(q.convert(md, "commonmark", "json")) for md in batch]
        merged = {"pandoc-api-version": [1, 23, 1], "meta": {},
                  "blocks": [b for d in docs for b in [I("Div", [attr(), d["blocks"]])]]}
        data = q.convert(json.dumps(merged), "json", "odt")
        assert data == q.convert(json.dumps(merged), "json", "odt")
        d, _ = judged(data)
        back = json.loads(q.convert(data, "odt", "json"))
        if letters(back["blocks"]) != letters(merged["blocks"]):
            mismatched.append(start)
        assert odf_words(d.text) == tree_words(merged["blocks"]), start
    assert not mismatched, mismatched


def test_progit_book_judged_and_read_back():
    md = lzma.open(shared("corpus", "progit.md.xz")).read().decode("utf-8")
    tree = json.loads(q.convert(md, "markdown", "json"))
    data = q.convert(md, "markdown", "odt")
    assert data == q.convert(md, "markdown", "odt")
    d, _ = judged(data)
    assert len(d.getElementsByType(odftext.H)) == json.dumps(tree["blocks"]).count('{"t": "Header"')
    assert odf_words(d.text) == tree_words(tree["blocks"])
    back = json.loads(q.convert(data, "odt", "json"))
    assert letters(back["blocks"]) == letters(tree["blocks"])
    assert shape(back["blocks"]) == shape(tree["blocks"])


def test_libreoffice_reads_a_sample(tmp_path):
    soffice = soffice_command(tmp_path)
    if soffice is None:
        pytest.skip("LibreOffice (soffice) is not installed")
    path = tmp_path / "sample.odt"
    path.write_bytes(write(header(1, [S("Title")]), para("hello world")))
    subprocess.run([*soffice, "--convert-to", "txt", "--outdir", str(tmp_path), str(path)],
                   check=True, timeout=120, capture_output=True)
    assert (tmp_path / "sample.txt").read_text(encoding="utf-8-sig").split() == ["Title", "hello", "world"]


def test_libreoffice_shows_line_feeds_in_text_as_spaces(tmp_path):
    # Written as plain spaces, each run of them shows as one space, as the
    # raw line feeds did.
    data = write(I("Para", [S("a\nb"), SPACE, I("Math", [{"t": "InlineMath"}, "x\r\ny"]), SPACE, S("c\n\nd")]))
    assert libreoffice_export(tmp_path, data, "txt") == "a b x y c d\n"


# ---- nested groups and blocks, each written once into the body ----

def test_nested_groups_number_their_styles_innermost_first():
    inner = I("Emph", [S("a"), I("Strong", [S("b"), I("Emph", [S("c")]), I("Underline", [])]), S("d")])
    data = write(I("Para", [inner, I("Strong", [I("Emph", [I("Underline", [S("e")])])])]))
    assert body(data) == (
        '<text:p text:style-name="Text_20_body"><text:span text:style-name="T2">a</text:span>'
        '<text:span text:style-name="T1">b</text:span><text:span text:style-name="T1">c</text:span>'
        '<text:span text:style-name="T2">d</text:span><text:span text:style-name="T3">e</text:span></text:p>')
    assert auto(data) == (
        '<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold" '
        'fo:font-style="italic"/></style:style>'
        '<style:style style:name="T2" style:family="text"><style:text-properties fo:font-style="italic"/>'
        '</style:style>'
        '<style:style style:name="T3" style:family="text"><style:text-properties fo:font-weight="bold" '
        'fo:font-style="italic" style:text-underline-style="solid"/></style:style>')


def test_paragraph_style_of_a_quoted_paragraph_follows_its_notes():
    # The note's code line registers its style before the paragraph holding the note.
    data = write(quote(I("Para", [S("p"), I("Note", [code_block("c"), para("n")])]), para("q")))
    assert body(data) == (
        '<text:p text:style-name="P2">p<text:note text:id="ftn1" text:note-class="footnote">'
        '<text:note-citation>1</text:note-citation><text:note-body>'
        '<text:p text:style-name="P1">c</text:p><text:p text:style-name="P2">n</text:p>'
        '</text:note-body></text:note></text:p><text:p text:style-name="P2">q</text:p>')
    assert auto(data) == (
        '<style:style style:name="P1" style:family="paragraph" style:parent-style-name="Preformatted_20_Text">'
        '<style:paragraph-properties fo:margin-left="0.3937in" fo:margin-right="0.3937in"/></style:style>'
        '<style:style style:name="P2" style:family="paragraph" style:parent-style-name="Text_20_body">'
        '<style:paragraph-properties fo:margin-left="0.3937in" fo:margin-right="0.3937in"/></style:style>')


def test_quoted_text_styled_and_empty_paragraphs():
    got = body(write(I("Para", [I("Emph", [I("Quoted", [{"t": "SingleQuote"}, [S("q"), I("Strong", [S("s")])]]),
                                           S("t")])]),
                     quote(I("Para", [I("RawInline", ["html", "<b>"])]), I("LineBlock", []))))
    # The quoted words are a group of their own: the marks stand in spans of the group around.
    assert got == ('<text:p text:style-name="Text_20_body"><text:span text:style-name="T2">\u2018</text:span>'
                   '<text:span text:style-name="T2">q</text:span>'
                   '<text:span text:style-name="T1">s</text:span><text:span text:style-name="T2">\u2019t</text:span>'
                   '</text:p><text:p text:style-name="P1"/><text:p text:style-name="P1"/>')


# ---- what LibreOffice would refuse or drop: notes in notes, tables in lists ----

# The writer's root start tag binds the namespaces in the order the reader fixtures use.
CONTENT_HEAD = f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {NS} office:version="1.3">'


def content_xml(automatic, text):
    return (f"{CONTENT_HEAD}<office:automatic-styles>{automatic}</office:automatic-styles>"
            f"<office:body><office:text>{text}</office:text></office:body></office:document-content>")


def libreoffice_export(tmp_path, data, fmt):
    """LibreOffice's export of the package as text; None when it cannot load it."""
    soffice = soffice_command(tmp_path)
    if soffice is None:
        pytest.skip("LibreOffice (soffice) is not installed")
    path = tmp_path / "judged.odt"
    path.write_bytes(data)
    subprocess.run([*soffice, "--convert-to", fmt, "--outdir", str(tmp_path), str(path)],
                   timeout=180, capture_output=True)
    out = tmp_path / f"judged.{fmt}"
    if not out.exists():
        return None
    return out.read_text(encoding="utf-8-sig")


def libreoffice_words(tmp_path, data, fmt):
    """The words of LibreOffice's export of the package (txt, or the text of
    the html body with every tag a word break); None when it cannot load it."""
    import html.parser
    text = libreoffice_export(tmp_path, data, fmt)
    if text is None:
        return None
    if fmt == "html":
        class Body(html.parser.HTMLParser):
            words, inside = [], False

            def handle_starttag(self, tag, attrs):
                self.inside |= tag == "body"
                self.words.append(" ")

            def handle_endtag(self, tag):
                self.words.append(" ")

            def handle_data(self, data):
                if self.inside:
                    self.words.append(data)
        parser = Body()
        parser.feed(text)
        text = "".join(parser.words)
    return text.split()


def note(*blocks):
    return I("Note", list(blocks))


NOTE_IN_NOTE = I("Para", [S("main"), note(I("Para", [S("outer"), note(I("Para", [S("inner"), note(para("deepest"))])),
                                                     S("after")])),
                          SPACE, S("tail"), note(para("next"))])


def ftn(n, body):
    return (f'<text:note text:id="ftn{n}" text:note-class="footnote"><text:note-citation>{n}</text:note-citation>'
            f'<text:note-body>{body}</text:note-body></text:note>')


def ref(n):
    return f'<text:note-ref text:note-class="footnote" text:reference-format="text" text:ref-name="ftn{n}">{n}</text:note-ref>'


def tb(text):
    return f'<text:p text:style-name="Text_20_body">{text}</text:p>'


NOTE_IN_NOTE_XML = content_xml("", tb(
    "main" + ftn(1, tb(f"outer{ref(2)}after")) + ftn(2, tb(f"inner{ref(3)}")) + ftn(3, tb("deepest")) +
    " tail" + ftn(4, tb("next"))))


def test_note_in_a_note_follows_the_outer_note(tmp_path):
    data = write(NOTE_IN_NOTE)
    assert parts(data)[0]["content.xml"].decode() == NOTE_IN_NOTE_XML
    assert libreoffice_words(tmp_path, data, "html") == ["main", "1", "2", "3", "tail", "4",
                                                         "1", "outer", "2", "after", "2", "inner", "3",
                                                         "3", "deepest", "4", "next"]


def test_note_in_a_note_read_from_odt():
    from odtfix import package
    nested = ("<text:p>main<text:note><text:note-body><text:p>outer<text:note><text:note-body><text:p>inner"
              "<text:note><text:note-body><text:p>deepest</text:p></text:note-body></text:note></text:p>"
              "</text:note-body></text:note>after</text:p></text:note-body></text:note> tail<text:note>"
              "<text:note-body><text:p>next</text:p></text:note-body></text:note></text:p>")
    out = q.convert(package(nested), "odt", "odt")
    assert parts(out)[0]["content.xml"].decode() == NOTE_IN_NOTE_XML
    # Read back, the notes stand one after another.
    assert json.loads(q.convert(out, "odt", "json"))["blocks"] == [I("Para", [
        S("main"), note(I("Para", [S("outerafter")])), note(I("Para", [S("inner")])), note(para("deepest")),
        SPACE, S("tail"), note(para("next"))])]


def table1(text):
    cell = [attr(), {"t": "AlignDefault"}, 1, 1, [I("Plain", [S(text)])]]
    return I("Table", [attr(), [None, [para("caption")]], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]],
                       [attr(), []], [[attr(), 0, [], [[attr(), [cell]]]]], [attr(), []]])


def lstyle(n, levels, fmt="1", suffix=".", start=1):
    out = f'<text:list-style style:name="L{n}">'
    for level in range(1, levels + 1):
        space = f"{level * 0.25:.2f}"
        out += (f'<text:list-level-style-number text:level="{level}" style:num-format="{fmt}" style:num-prefix="" '
                f'style:num-suffix="{suffix}" text:start-value="{start}"><style:list-level-properties '
                f'text:space-before="{space}in" text:min-label-width="0.25in"/></text:list-level-style-number>')
    return out + "</text:list-style>"


TABLE_XML = ('<table:table table:name="Table{}"><table:table-column/><table:table-row>'
             '<table:table-cell office:value-type="string"><text:p text:style-name="Text_20_body">{}</text:p>'
             '</table:table-cell></table:table-row></table:table><text:p text:style-name="Text_20_body">caption</text:p>')


def test_table_in_a_list_item_closes_and_continues_the_list(tmp_path):
    data = write(ordered([[para("one")], [para("two"), table1("cell"), para("more")], [para("three")]], start=3))
    item = lambda t: f"<text:list-item>{tb(t)}</text:list-item>"  # noqa: E731
    assert parts(data)[0]["content.xml"].decode() == content_xml(
        lstyle(1, 1, start=3),
        f'<text:list text:style-name="L1">{item("one")}<text:list-item>{tb("two")}</text:list-item></text:list>'
        + TABLE_XML.format(1, "cell") +
        f'<text:list text:style-name="L1" text:continue-numbering="true"><text:list-header>{tb("more")}'
        f'</text:list-header>{item("three")}</text:list>')
    assert libreoffice_words(tmp_path, data, "txt") == ["3.", "one", "4.", "two", "cell", "caption", "more",
                                                        "5.", "three"]


def test_table_in_a_nested_list(tmp_path):
    inner = ordered([[para("b"), table1("cell")], [para("c")]], style="LowerAlpha", delim="OneParen")
    data = write(ordered([[para("a"), inner, para("d")], [para("e"), table1("last")]]))
    item = lambda t: f"<text:list-item>{tb(t)}</text:list-item>"  # noqa: E731
    reopen = '<text:list text:style-name="L{}" text:continue-numbering="true">'
    assert parts(data)[0]["content.xml"].decode() == content_xml(
        lstyle(1, 1) + lstyle(2, 2, "a", ")"),
        f'<text:list text:style-name="L1"><text:list-item>{tb("a")}<text:list text:style-name="L2">'
        f'<text:list-item>{tb("b")}</text:list-item></text:list></text:list-item></text:list>'
        + TABLE_XML.format(1, "cell") +
        reopen.format(1) + "<text:list-header>" + reopen.format(2) + item("c") + "</text:list>" + tb("d") +
        "</text:list-header>" + f"<text:list-item>{tb('e')}</text:list-item></text:list>" + TABLE_XML.format(2, "last"))
    assert libreoffice_words(tmp_path, data, "txt") == ["1.", "a", "a)", "b", "cell", "caption", "b)", "c", "d",
                                                        "2.", "e", "last", "caption"]
    # Read back, the first table stands in its item again; the last ended the
    # list, so it stands after it; captions are paragraphs after their tables.
    table = json.loads(json.dumps(table1("cell")))
    table["c"][1] = [None, []]
    last = json.loads(json.dumps(table1("last")))
    last["c"][1] = [None, []]
    assert json.loads(q.convert(data, "odt", "json"))["blocks"] == [
        ordered([[para("a"), ordered([[para("b"), table, para("caption")], [plain("c")]], style="LowerAlpha",
                                     delim="OneParen"), para("d")], [plain("e")]]),
        last, para("caption")]


# An item that begins with a table shows its number in an empty paragraph
# before it, and the list read back holds each table in its own item again.

def table0(text):
    cell = [attr(), {"t": "AlignDefault"}, 1, 1, [I("Plain", [S(text)])]]
    return I("Table", [attr(), [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]],
                       [attr(), []], [[attr(), 0, [], [[attr(), [cell]]]]], [attr(), []]])


def table0_xml(n, text):
    return (f'<table:table table:name="Table{n}"><table:table-column/><table:table-row>'
            f'<table:table-cell office:value-type="string">{tb(text)}</table:table-cell></table:table-row>'
            "</table:table>")


def item(text):
    return f"<text:list-item>{tb(text)}</text:list-item>"


LIST = '<text:list text:style-name="L{}">'
GOES_ON = '<text:list text:style-name="L{}" text:continue-numbering="true">'
NUMBER_HOLDER = '<text:list-item><text:p text:style-name="Text_20_body"/></text:list-item>'


@pytest.mark.parametrize("blocks,automatic,text,words", [
    # A table first in an item, then a paragraph.
    ([ordered([[table0("cell"), para("x")], [plain("y")]])], lstyle(1, 1),
     LIST.format(1) + NUMBER_HOLDER + "</text:list>" + table0_xml(1, "cell") + GOES_ON.format(1) +
     f"<text:list-header>{tb('x')}</text:list-header>{item('y')}</text:list>",
     ["1.", "cell", "x", "2.", "y"]),
    # A table alone in an item.
    ([ordered([[table0("cell")], [plain("y")]], start=4)], lstyle(1, 1, start=4),
     LIST.format(1) + NUMBER_HOLDER + "</text:list>" + table0_xml(1, "cell") + GOES_ON.format(1) + item("y") +
     "</text:list>",
     ["4.", "cell", "5.", "y"]),
    # A table between two paragraphs of an item: the rest of the item follows it.
    ([ordered([[plain("a")], [para("b"), table0("t"), para("c")], [plain("d")]])], lstyle(1, 1),
     LIST.format(1) + item("a") + f"<text:list-item>{tb('b')}</text:list-item></text:list>" + table0_xml(1, "t") +
     GOES_ON.format(1) + f"<text:list-header>{tb('c')}</text:list-header>{item('d')}</text:list>",
     ["1.", "a", "2.", "b", "t", "c", "3.", "d"]),
    # A table first in an item of a nested list.
    ([ordered([[para("a"), ordered([[table0("t"), para("b")], [plain("c")]], style="LowerAlpha", delim="OneParen")],
               [plain("d")]])], lstyle(1, 1) + lstyle(2, 2, "a", ")"),
     LIST.format(1) + f"<text:list-item>{tb('a')}" + LIST.format(2) + NUMBER_HOLDER +
     "</text:list></text:list-item></text:list>" + table0_xml(1, "t") + GOES_ON.format(1) + "<text:list-header>" +
     GOES_ON.format(2) + f"<text:list-header>{tb('b')}</text:list-header>{item('c')}</text:list></text:list-header>" +
     item("d") + "</text:list>",
     ["1.", "a", "a)", "t", "b", "b)", "c", "2.", "d"]),
    # A list in a table cell, interrupted by a table of its own.
    ([table0("x"), I("Table", [attr(), [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]], [attr(), []],
                               [[attr(), 0, [], [[attr(), [[attr(), {"t": "AlignDefault"}, 1, 1, [
                                   ordered([[table0("in"), para("y")], [plain("z")]])]]]]]]], [attr(), []]])],
     lstyle(1, 1),
     table0_xml(1, "x") + '<table:table table:name="Table2"><table:table-column/><table:table-row>'
     '<table:table-cell office:value-type="string">' + LIST.format(1) + NUMBER_HOLDER + "</text:list>" +
     table0_xml(3, "in") + GOES_ON.format(1) + f"<text:list-header>{tb('y')}</text:list-header>{item('z')}"
     "</text:list></table:table-cell></table:table-row></table:table>",
     ["x", "1.", "in", "y", "2.", "z"]),
])
def test_tables_in_list_items_numbered_and_read_back(tmp_path, blocks, automatic, text, words):
    data = write(*blocks)
    assert parts(data)[0]["content.xml"].decode() == content_xml(automatic, text)
    assert libreoffice_words(tmp_path, data, "txt") == words
    assert json.loads(q.convert(data, "odt", "json"))["blocks"] == blocks
    assert q.convert(data, "odt", "odt") == data


# Runs of spaces: the first a plain space, the rest explicit, so that
# consumers keep them; after a line break all explicit.

@pytest.mark.parametrize("inlines,text", [
    ([S("a"), SPACE, SPACE, SPACE, S("b")], 'a <text:s text:c="2"/>b'),
    ([SPACE, SPACE, S("a"), SPACE, S("b")], ' <text:s text:c="1"/>a b'),
    ([S("a"), SPACE, SPACE, S("b"), SPACE], 'a <text:s text:c="1"/>b '),
    # Soft breaks are plain spaces, as the source's line ends were.
    ([S("a"), SOFT, SOFT, S("b"), SOFT, SPACE, S("c")], "a  b  c"),
    ([S("a"), BR, SPACE, SPACE, S("b")], 'a<text:line-break/><text:s text:c="2"/>b'),
    ([S("a"), BR, SPACE, S("b")], 'a<text:line-break/><text:s text:c="1"/>b'),
    ([I("Emph", [S("a"), SPACE, SPACE, S("b")]), SPACE, SPACE],
     '<text:span text:style-name="T1">a <text:s text:c="1"/>b</text:span> <text:s text:c="1"/>'),
])
def test_runs_of_spaces_written_explicitly(inlines, text):
    assert body(write(I("Para", inlines))) == f'<text:p text:style-name="Text_20_body">{text}</text:p>'


def test_runs_of_spaces_kept_by_consumers_and_read_back(tmp_path):
    para = I("Para", [S("a"), SPACE, SPACE, SPACE, S("b"), BR, SPACE, SPACE, S("c")])
    data = write(para)
    d, text = judged(data)
    assert text == "a   b\n  c"
    assert libreoffice_export(tmp_path, data, "txt") == "a   b\n  c\n"
    assert json.loads(q.convert(data, "odt", "json"))["blocks"] == [para]
    assert q.convert(data, "odt", "odt") == data
    # As an office suite writes the run: a blank, then the explicit spaces.
    from odtfix import package
    office = package('<text:p>a <text:s text:c="2"/>b</text:p>')
    assert body(q.convert(office, "odt", "odt")) == tb('a <text:s text:c="2"/>b')


# A dropped block or break tag between words leaves a space; other raw
# content, and tags beside a space or at an edge, leave nothing.

def raw(text, fmt="html"):
    return I("RawInline", [fmt, text])


@pytest.mark.parametrize("inlines,text", [
    ([S("Aa"), raw("<br>"), S("Bb")], "Aa Bb"),
    ([S("linux"), raw("</li>"), raw("<li>"), S("win32")], "linux win32"),
    ([S("a"), raw("<BR/>"), S("b"), raw("<br />"), S("c"), raw("</P>"), S("d"), raw("<hr>"), S("e"), raw("<pre>"),
      S("f"), raw('<td class="x">'), S("g")], "a b c d e f g"),
    ([I("Strong", [S("a"), raw("<br>"), S("b")])], '<text:span text:style-name="T1">a b</text:span>'),
    ([I("Emph", [S("a")]), raw("<div>"), code("c")],
     '<text:span text:style-name="T1">a</text:span> <text:span text:style-name="Source_Text">c</text:span>'),
    ([raw("<p>"), S("a"), raw("</p>")], "a"),
    ([S("a"), SPACE, raw("<br>"), S("b"), raw("<br>"), SOFT, S("c"), raw("<br>"), BR, S("d")],
     "a b c<text:line-break/>d"),
    ([S("a"), raw("<b>"), S("b"), raw("<brand>"), S("c"), raw("<span>"), S("d")], "abcd"),
    ([S("a"), raw("<!-- <br> -->"), S("b"), raw("<!-- <br>"), S("c")], "abc"),
    ([S("a"), raw("<br>", "latex"), S("b"), raw("<br>", "HTML"), S("c")], "abc"),
    ([S("a"), raw("<em><br>"), S("b")], "a b"),
], ids=["break", "items", "break-forms", "inside-formatting", "beside-formatting", "edges", "beside-spaces",
        "inline-tags", "comment", "other-formats", "tags-in-one-raw"])
def test_dropped_block_and_break_tags_keep_words_apart(inlines, text):
    assert body(write(I("Plain", inlines))) == tb(text)


def test_dropped_list_in_a_table_cell_keeps_its_words_apart(tmp_path):
    data = q.convert("| os |\n|---|\n| <ul><li>linux</li><li>win32</li></ul> |\n\nAa<br>Bb\n", "gfm", "odt")
    assert body(data) == (
        '<table:table table:name="Table1"><table:table-column/><table:table-header-rows><table:table-row>'
        f'<table:table-cell office:value-type="string">{tb("os")}</table:table-cell></table:table-row>'
        '</table:table-header-rows><table:table-row><table:table-cell office:value-type="string">'
        f'{tb("linux win32")}</table:table-cell></table:table-row></table:table>{tb("Aa Bb")}')
    assert libreoffice_words(tmp_path, data, "txt") == ["os", "linux", "win32", "Aa", "Bb"]
