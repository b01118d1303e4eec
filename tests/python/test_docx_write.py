"""DOCX writer: package layout, numbering, tables, images and notes, checked
on the package's own XML; python-docx and the project's own DOCX reader
judge whole corpora (CommonMark examples, Pro Git, images and notes)."""
import base64
import html.parser
import io
import json
import lzma
import re
import subprocess
import tempfile
import os
import zipfile
import xml.etree.ElementTree as ET

import pytest

import _quillery as q
from conftest import shared, conformance_suite, soffice_command
from jsondoc import (I, S, SPACE, SOFT, NOATTR, attr, doc, words, P, Pl, para, plain, code_block, raw_block,
                     quote, bullets, ordered, header, note, link, image, math, cell, row, colspec, table,
                     figure, deflist, div, span, BR)

import docx as python_docx  # python-docx, installed by tools/setup.sh
import docxfix

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
PARTS = ["[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
         "word/styles.xml", "word/numbering.xml", "word/footnotes.xml", "word/_rels/footnotes.xml.rels"]


def write(json_doc):
    out = q.convert(json_doc, "json", "docx")
    assert isinstance(out, bytes)
    return out


def parts(data):
    z = zipfile.ZipFile(io.BytesIO(data))
    return {n: z.read(n) for n in z.namelist()}, z.namelist()


def part(data, name):
    return parts(data)[0][name].decode("utf-8")


def body(data):
    d = part(data, "word/document.xml")
    return d[d.index("<w:body>") + 8:d.index("<w:sectPr/>")]


def png(width, height, **kw):
    from PIL import Image
    buf = io.BytesIO()
    Image.new("RGB", (width, height), (200, 10, 10)).save(buf, "PNG", **kw)
    return buf.getvalue()


def data_uri(data, mime="image/png"):
    return f"data:{mime};base64," + base64.b64encode(data).decode()


def img(url, alt="alt", kvs=(), title=""):
    return I("Image", [attr(kvs=kvs), [S(alt)], [url, title]])


# ---- the whole texts the parts are compared with ----

DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
ROOT_NS = (' xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
           ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
           ' xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
           ' xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"'
           ' xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"')


def document_xml(body_text):
    return f"{DECL}<w:document{ROOT_NS}><w:body>{body_text}<w:sectPr/></w:body></w:document>"


def para_xml(runs="", style="BodyText", ppr=""):
    st = f'<w:pStyle w:val="{style}"/>' if style else ""
    return f"<w:p><w:pPr>{st}{ppr}</w:pPr>{runs}</w:p>"


def run_xml(text, rpr=""):
    props = f"<w:rPr>{rpr}</w:rPr>" if rpr else ""
    return f'<w:r>{props}<w:t xml:space="preserve">{text}</w:t></w:r>'


def drawing_xml(cx, cy, rid, drawing_id=1, descr="", title="", svg=False):
    if svg:
        fill = ('<a:blip><a:extLst><a:ext uri="{96DAC541-7B7A-43D3-8B79-37D633B846F1}">'
                '<asvg:svgBlip xmlns:asvg="http://schemas.microsoft.com/office/drawing/2016/SVG/main"'
                f' r:embed="{rid}"/></a:ext></a:extLst></a:blip>')
    else:
        fill = f'<a:blip r:embed="{rid}"/>'
    return (f'<w:r><w:drawing><wp:inline><wp:extent cx="{cx}" cy="{cy}"/>'
            f'<wp:docPr id="{drawing_id}" name="Picture" descr="{descr}" title="{title}"/>'
            '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>'
            f'<pic:nvPicPr><pic:cNvPr id="{drawing_id}" name="Picture" descr="{descr}"/><pic:cNvPicPr/></pic:nvPicPr>'
            f'<pic:blipFill>{fill}<a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
            f'<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>'
            '</wp:inline></w:drawing></w:r>')


def footnotes_xml(*bodies):
    notes = "".join(f'<w:footnote w:id="{i + 2}">{b}</w:footnote>' for i, b in enumerate(bodies))
    return (f'{DECL}<w:footnotes{ROOT_NS}><w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/>'
            '</w:r></w:p></w:footnote><w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r>'
            f'<w:continuationSeparator/></w:r></w:p></w:footnote>{notes}</w:footnotes>')


RELS_OPEN = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
REL_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def hyperlink_rel_xml(k, target):
    return f'<Relationship Id="rId{k}" Type="{REL_TYPE}hyperlink" Target="{target}" TargetMode="External"/>'


def image_rel_xml(k, extension):
    return f'<Relationship Id="rId{k}" Type="{REL_TYPE}image" Target="media/image{k - 3}.{extension}"/>'


def document_rels_xml(lines=""):
    return (f'{DECL}{RELS_OPEN}<Relationship Id="rId1" Type="{REL_TYPE}styles" Target="styles.xml"/>'
            f'<Relationship Id="rId2" Type="{REL_TYPE}numbering" Target="numbering.xml"/>'
            f'<Relationship Id="rId3" Type="{REL_TYPE}footnotes" Target="footnotes.xml"/>{lines}</Relationships>')


def footnote_rels_xml(lines=""):
    return f"{DECL}{RELS_OPEN}{lines}</Relationships>"


def tc_xml(content, tcpr=""):
    props = f"<w:tcPr>{tcpr}</w:tcPr>" if tcpr else ""
    return f"<w:tc>{props}{content}</w:tc>"


def tbl_xml(widths, rows, first_row=0, header_rows=0):
    grid = "".join(f'<w:gridCol w:w="{w}"/>' for w in widths)
    trs = "".join("<w:tr>" + ('<w:trPr><w:tblHeader w:val="on"/></w:trPr>' if i < header_rows else "")
                  + "".join(r) + "</w:tr>" for i, r in enumerate(rows))
    return ('<w:tbl><w:tblPr><w:tblStyle w:val="Table"/><w:tblW w:type="auto" w:w="0"/>'
            f'<w:tblLook w:firstRow="{first_row}" w:val="0020"/></w:tblPr><w:tblGrid>{grid}</w:tblGrid>'
            f"{trs}</w:tbl><w:p/>")


def png_header(width, height):
    """The smallest PNG the sniffer reads: signature and IHDR."""
    import struct
    return b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)


# ---- LibreOffice as the judge ----

# LibreOffice stops after about 250 files in one start: fewer go at a time.
SOFFICE_BATCH = 200


def libreoffice(tmp, packages, to="html"):
    """Each package ({name: docx bytes}) converted by LibreOffice headless;
    {name: the converted text}. A package LibreOffice cannot load gives no
    output file, which fails the test naming it."""
    soffice = soffice_command(tmp)
    if not soffice:
        pytest.skip("LibreOffice (soffice) is not installed")
    src, out = os.path.join(tmp, "in"), os.path.join(tmp, "out")
    os.makedirs(src)
    paths = []
    for name, data in packages.items():
        paths.append(os.path.join(src, name + ".docx"))
        with open(paths[-1], "wb") as f:
            f.write(data)
    for i in range(0, len(paths), SOFFICE_BATCH):
        subprocess.run([*soffice, "--convert-to", to, "--outdir", out, *paths[i:i + SOFFICE_BATCH]],
                       check=True, capture_output=True, timeout=900)
    ext = to.split(":")[0]
    missing = [n for n in packages if not os.path.exists(os.path.join(out, f"{n}.{ext}"))]
    assert not missing, f"LibreOffice could not convert {missing[:20]}"
    return {n: open(os.path.join(out, f"{n}.{ext}"), encoding="utf-8-sig").read() for n in packages}


class _HtmlText(html.parser.HTMLParser):
    """The text of an HTML page's body, and its tables as rows of
    (text, rowspan, colspan)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text, self.tables, self._in_body, self._cell = [], [], False, None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "body":
            self._in_body = True
        elif tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("td", "th"):
            self._cell = [[], int(a.get("rowspan", 1)), int(a.get("colspan", 1))]
            self.tables[-1][-1].append(self._cell)
        if tag in ("p", "br", "li", "td", "th", "tr", "div") and self._in_body:
            self.text.append("\n")

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self._cell = None

    def handle_data(self, data):
        if self._in_body:
            self.text.append(data)
            if self._cell is not None:
                self._cell[0].append(data)


def html_text(page):
    p = _HtmlText()
    p.feed(page)
    tables = [[[(" ".join("".join(c[0]).split()), c[1], c[2]) for c in r] for r in t] for t in p.tables]
    return "".join(p.text), tables


def well_formed(data):
    files, names = parts(data)
    for n in names:
        if n.endswith(".xml") or n.endswith(".rels"):
            ET.fromstring(files[n])
    return files


# ---- package and parts ----

# The fixed style set: (style id, type, name, based on).
STYLES = [
    ("Normal", "paragraph", "Normal", None), ("BodyText", "paragraph", "Body Text", "Normal"),
    ("Compact", "paragraph", "Compact", "BodyText"), ("SourceCode", "paragraph", "Source Code", "Normal"),
    ("BlockText", "paragraph", "Block Text", "BodyText"), ("FootnoteText", "paragraph", "Footnote Text", "Normal"),
    ("DefinitionTerm", "paragraph", "Definition Term", "Normal"), ("Definition", "paragraph", "Definition", "Normal"),
    ("Title", "paragraph", "Title", "Normal"), ("Subtitle", "paragraph", "Subtitle", "Normal"),
    ("Author", "paragraph", "Author", "Normal"), ("Date", "paragraph", "Date", "Normal"),
    ("CaptionedFigure", "paragraph", "Captioned Figure", "Normal"),
    ("ImageCaption", "paragraph", "Image Caption", "Normal"), ("TableCaption", "paragraph", "Table Caption", "Normal"),
    ("Heading1", "paragraph", "heading 1", "Normal"), ("Heading2", "paragraph", "heading 2", "Normal"),
    ("Heading3", "paragraph", "heading 3", "Normal"), ("Heading4", "paragraph", "heading 4", "Normal"),
    ("Heading5", "paragraph", "heading 5", "Normal"), ("Heading6", "paragraph", "heading 6", "Normal"),
    ("Heading7", "paragraph", "heading 7", "Normal"), ("Heading8", "paragraph", "heading 8", "Normal"),
    ("Heading9", "paragraph", "heading 9", "Normal"), ("VerbatimChar", "character", "Verbatim Char", None),
    ("Hyperlink", "character", "Hyperlink", None), ("FootnoteReference", "character", "Footnote Reference", None),
    ("Table", "table", "Table", None),
]
STYLES_XML = (DECL + '<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
              + "".join(f'<w:style w:type="{kind}"' + (' w:default="1"' if sid == "Normal" else "")
                        + f' w:styleId="{sid}"><w:name w:val="{name}"/>'
                        + (f'<w:basedOn w:val="{based}"/>' if based else "") + "</w:style>"
                        for sid, kind, name, based in STYLES)
              + "</w:styles>")
PACKAGE_RELS = (DECL + RELS_OPEN + '<Relationship Id="rId0" Type="http://schemas.openxmlformats.org/officeDocument/'
                '2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')


def content_types_xml(*defaults):
    """defaults: (extension, MIME type) of the images, in order."""
    extra = "".join(f'<Default Extension="{e}" ContentType="{m}"/>' for e, m in defaults)
    office = "application/vnd.openxmlformats-officedocument.wordprocessingml"
    return (DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            f'<Default Extension="xml" ContentType="application/xml"/>{extra}'
            f'<Override PartName="/word/document.xml" ContentType="{office}.document.main+xml"/>'
            f'<Override PartName="/word/styles.xml" ContentType="{office}.styles+xml"/>'
            f'<Override PartName="/word/numbering.xml" ContentType="{office}.numbering+xml"/>'
            f'<Override PartName="/word/footnotes.xml" ContentType="{office}.footnotes+xml"/></Types>')


def abstract_num_xml(aid, fmt, pattern):
    levels = "".join(
        f'<w:lvl w:ilvl="{k}"><w:start w:val="1"/><w:numFmt w:val="{fmt}"/>'
        f'<w:lvlText w:val="{pattern.replace("%1", f"%{k + 1}")}"/><w:lvlJc w:val="left"/>'
        f'<w:pPr><w:ind w:left="{720 * (k + 1)}" w:hanging="360"/></w:pPr></w:lvl>' for k in range(9))
    return f'<w:abstractNum w:abstractNumId="{aid}"><w:multiLevelType w:val="multilevel"/>{levels}</w:abstractNum>'


def numbering_xml(*lists):
    """lists: (number format, level text, start[, level written at]) of each
    list, in order; the start is given for the list's own level."""
    lists = [lst if len(lst) == 4 else (*lst, 0) for lst in lists]
    abstracts = "".join(abstract_num_xml(901 + i, f, t) for i, (f, t, _, _) in enumerate(lists))
    nums = "".join(f'<w:num w:numId="{1001 + i}"><w:abstractNumId w:val="{901 + i}"/><w:lvlOverride w:ilvl="{lvl}">'
                   f'<w:startOverride w:val="{s}"/></w:lvlOverride></w:num>' for i, (_, _, s, lvl) in enumerate(lists))
    return (DECL + '<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
            + abstract_num_xml(900, "bullet", " ") + abstracts
            + '<w:num w:numId="1000"><w:abstractNumId w:val="900"/></w:num>' + nums + "</w:numbering>")


BULLETS = ("bullet", "\u2022", 1)
DECIMAL = ("decimal", "%1.", 1)


def num_xml(level, num_id):
    return f'<w:numPr><w:ilvl w:val="{level}"/><w:numId w:val="{num_id}"/></w:numPr>'


def note_ref_xml(i):
    return f'<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="{i}"/></w:r>'


def code_run_xml(text):
    return run_xml(text, '<w:rStyle w:val="VerbatimChar"/>')


def test_empty_document_parts_in_order():
    data = write(doc())
    files, names = parts(data)
    assert names == PARTS
    assert {n: b.decode() for n, b in files.items()} == {
        "[Content_Types].xml": content_types_xml(), "_rels/.rels": PACKAGE_RELS, "word/document.xml": document_xml(""),
        "word/_rels/document.xml.rels": document_rels_xml(), "word/styles.xml": STYLES_XML,
        "word/numbering.xml": numbering_xml(), "word/footnotes.xml": footnotes_xml(),
        "word/_rels/footnotes.xml.rels": footnote_rels_xml()}
    assert (len(files["word/styles.xml"]), len(files["_rels/.rels"])) == (3239, 297)
    z = zipfile.ZipFile(io.BytesIO(data))
    assert {(i.date_time, i.compress_type) for i in z.infolist()} == {((1980, 1, 1, 0, 0, 0), zipfile.ZIP_DEFLATED)}


def test_metadata_paragraphs_in_fixed_order():
    # Only a value's own plain and paragraph blocks are written: a heading,
    # a quote, a list or a division among them gives nothing.
    meta = {"date": {"t": "MetaBlocks", "c": [P(S("d1")), code_block("x"), header(1, [S("h")]), quote(P(S("q"))),
                                              bullets([Pl(S("b"))]), div([P(S("v"))]), Pl(S("d2"))]},
            "author": {"t": "MetaList", "c": [{"t": "MetaString", "c": "A1"},
                                              {"t": "MetaList", "c": [{"t": "MetaInlines", "c": [I("Emph", [S("A2")])]},
                                                                      {"t": "MetaMap", "c": {"k": {"t": "MetaString", "c": "no"}}},
                                                                      {"t": "MetaBool", "c": True}]}]},
            "title": {"t": "MetaString", "c": "T <1>"}, "subtitle": {"t": "MetaBool", "c": True},
            "abstract": {"t": "MetaString", "c": "no"}, "Title": {"t": "MetaString", "c": "no"}}
    data = write(json.dumps({"pandoc-api-version": [1, 23, 1], "meta": meta, "blocks": [para("body")]}))
    assert body(data) == (para_xml(run_xml("T &lt;1&gt;"), "Title") + para_xml(run_xml("A1"), "Author")
                          + para_xml(run_xml("A2", "<w:i/>"), "Author") + para_xml(run_xml("d1"), "Date")
                          + para_xml(run_xml("d2"), "Date") + para_xml(run_xml("body")))


def test_metadata_of_all_four_keys_in_order():
    meta = {k: {"t": "MetaInlines", "c": [S(k)]} for k in ("date", "author", "subtitle", "title")}
    data = write(json.dumps({"pandoc-api-version": [1, 23, 1], "meta": meta, "blocks": []}))
    assert body(data) == (para_xml(run_xml("title"), "Title") + para_xml(run_xml("subtitle"), "Subtitle")
                          + para_xml(run_xml("author"), "Author") + para_xml(run_xml("date"), "Date"))


def test_relationship_numbering_and_media_names():
    pic = data_uri(png(4, 4))
    pic2 = data_uri(png(5, 5))
    data = write(doc(Pl(link([S("l")], "http://a?x=1&y=\"2\""), img(pic), img(pic), img(pic), img(pic2),
                        link([], "#intro"))))
    files, names = parts(data)
    assert names == PARTS + ["word/media/image2.png", "word/media/image3.png"]
    lines = (hyperlink_rel_xml(4, "http://a?x=1&amp;y=&quot;2&quot;") + image_rel_xml(5, "png")
             + image_rel_xml(6, "png") + hyperlink_rel_xml(7, "#intro"))
    assert files["word/_rels/document.xml.rels"].decode() == document_rels_xml(lines)
    # The footnotes part carries the same relationships, so notes can use them.
    assert files["word/_rels/footnotes.xml.rels"].decode() == footnote_rels_xml(lines)
    assert files["[Content_Types].xml"].decode() == content_types_xml(("png", "image/png"))
    link_run = run_xml("l", '<w:rStyle w:val="Hyperlink"/>')
    # Drawing identifiers are numbered, so each is unique in the document.
    assert body(data) == para_xml(
        f'<w:hyperlink r:id="rId4">{link_run}</w:hyperlink>' + drawing_xml(50800, 50800, "rId5", 1, "alt")
        + drawing_xml(50800, 50800, "rId5", 2, "alt") + drawing_xml(50800, 50800, "rId5", 3, "alt")
        + drawing_xml(63500, 63500, "rId6", 4, "alt") + '<w:hyperlink r:id="rId7"></w:hyperlink>', "Compact")
    assert files["word/media/image2.png"] == png(4, 4)


def test_image_kinds_give_one_default_each_in_order_of_first_use():
    svg = data_uri(b'<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20"/>', "image/svg+xml")
    gif = data_uri(b"GIF89a\x10\x00\x08\x00" + b"\0" * 8, "image/gif")
    data = write(doc(Pl(img(data_uri(png(4, 4))), img(svg), img(data_uri(png(6, 6))), img(gif))))
    files, names = parts(data)
    assert names == PARTS + ["word/media/image1.png", "word/media/image2.svg", "word/media/image3.png",
                             "word/media/image4.gif"]
    assert files["[Content_Types].xml"].decode() == content_types_xml(
        ("png", "image/png"), ("svg", "image/svg+xml"), ("gif", "image/gif"))
    assert files["word/_rels/document.xml.rels"].decode() == document_rels_xml(
        image_rel_xml(4, "png") + image_rel_xml(5, "svg") + image_rel_xml(6, "png") + image_rel_xml(7, "gif"))


# Where a note stood inside another note: its number, as a mark.
def note_mark_xml(n):
    return run_xml(str(n), '<w:rStyle w:val="FootnoteReference"/><w:vertAlign w:val="superscript"/>')


def test_footnotes_ids_in_reference_order_and_nested_after():
    # A note inside a note is a note of its own, referenced right after the
    # outermost one; ids follow the order of the references.
    data = write(doc(quote(P(S("a"), note(P(S("one")), Pl(S("two"))), S("b"),
                             note(P(S("outer"), note(P(S("inner")))))), P(S("c"), note()))))
    assert body(data) == (para_xml(run_xml("a") + note_ref_xml(2) + run_xml("b") + note_ref_xml(3) + note_ref_xml(4),
                                   "BlockText")
                          + para_xml(run_xml("c") + note_ref_xml(5), "BlockText"))
    assert part(data, "word/footnotes.xml") == footnotes_xml(
        para_xml(run_xml("one"), "FootnoteText") + para_xml(run_xml("two"), "Compact"),
        para_xml(run_xml("outer") + note_mark_xml(3), "FootnoteText"),
        para_xml(run_xml("inner"), "FootnoteText"),
        "<w:p/>")


NOTE_IN_NOTE = doc(P(S("main"), note(P(S("outer"), note(P(S("inner"), note(para("deepest")))), S("after"))),
                     SPACE, S("tail"), note(para("next"))))


def test_notes_inside_notes_follow_the_outermost_one():
    data = write(NOTE_IN_NOTE)
    assert body(data) == para_xml(run_xml("main") + note_ref_xml(2) + note_ref_xml(3) + note_ref_xml(4) + run_xml(" ")
                                  + run_xml("tail") + note_ref_xml(5))
    assert part(data, "word/footnotes.xml") == footnotes_xml(
        para_xml(run_xml("outer") + note_mark_xml(2) + run_xml("after"), "FootnoteText"),
        para_xml(run_xml("inner") + note_mark_xml(3), "FootnoteText"),
        para_xml(run_xml("deepest"), "FootnoteText"),
        para_xml(run_xml("next"), "FootnoteText"))


def test_notes_leave_list_numbering_and_keep_cell_alignment():
    # A note in a list item carries no numbering, and the item's next
    # paragraph keeps its place in the list; a note in an aligned cell
    # carries the cell's alignment.
    data = write(doc(bullets([P(S("i"), note(P(S("n")))), P(S("j"))]),
                     table([colspec("AlignCenter")], [], [row(cell(Pl(S("c"), note(P(S("m"))))))])))
    assert body(data) == (para_xml(run_xml("i") + note_ref_xml(2), "BodyText", num_xml(0, 1001))
                          + para_xml(run_xml("j"), "BodyText", num_xml(0, 1000))
                          + tbl_xml([9360], [[tc_xml(para_xml(run_xml("c") + note_ref_xml(3), "Compact",
                                                               '<w:jc w:val="center"/>'))]]))
    assert part(data, "word/footnotes.xml") == footnotes_xml(
        para_xml(run_xml("n"), "FootnoteText"), para_xml(run_xml("m"), "FootnoteText", '<w:jc w:val="center"/>'))


# ---- lists ----

def test_list_numbering_levels_and_follow_on_paragraphs():
    data = write(doc(bullets([P(S("p1")), P(S("p2")), ordered([[bullets([plain("deep")])]])]),
                     ordered([[plain("x")]], start=5, style="UpperAlpha", delim="TwoParens")))
    assert body(data) == (para_xml(run_xml("p1"), "BodyText", num_xml(0, 1001))
                          + para_xml(run_xml("p2"), "BodyText", num_xml(0, 1000))
                          + para_xml("", None, num_xml(1, 1002))
                          + para_xml(run_xml("deep"), "Compact", num_xml(2, 1003))
                          + para_xml(run_xml("x"), "Compact", num_xml(0, 1004)))
    assert part(data, "word/numbering.xml") == numbering_xml(BULLETS, (*DECIMAL, 1), (*BULLETS, 2),
                                                                ("upperLetter", "(%1)", 5))


@pytest.mark.parametrize("style,delim,fmt,text", [
    ("LowerRoman", "OneParen", "lowerRoman", "%1)"), ("UpperRoman", "Period", "upperRoman", "%1."),
    ("LowerAlpha", "DefaultDelim", "lowerLetter", "%1."), ("UpperAlpha", "TwoParens", "upperLetter", "(%1)"),
    ("Decimal", "OneParen", "decimal", "%1)"), ("Example", "Period", "decimal", "%1."),
    ("DefaultStyle", "TwoParens", "decimal", "(%1)"),
])
def test_list_number_formats_and_level_texts(style, delim, fmt, text):
    data = write(doc(ordered([[plain("x")]], start=7, style=style, delim=delim)))
    assert part(data, "word/numbering.xml") == numbering_xml((fmt, text, 7))


def test_numbering_levels_spelled_out():
    numbering = part(write(doc(ordered([[plain("x")]], start=-3, delim="TwoParens"))), "word/numbering.xml")
    assert ('<w:lvl w:ilvl="2"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="(%3)"/>'
            '<w:lvlJc w:val="left"/><w:pPr><w:ind w:left="2160" w:hanging="360"/></w:pPr></w:lvl>') in numbering
    assert numbering.endswith('<w:num w:numId="1001"><w:abstractNumId w:val="901"/><w:lvlOverride w:ilvl="0">'
                              '<w:startOverride w:val="-3"/></w:lvlOverride></w:num></w:numbering>')
    assert numbering == numbering_xml(("decimal", "(%1)", -3))


def test_list_levels_deeper_than_eight_are_written_at_eight():
    inner = [plain("bottom")]
    for _ in range(12):
        inner = [bullets(inner)]
    data = write(doc(*inner))
    # Each enclosing item's label shows on an empty paragraph before its list.
    assert body(data) == ("".join(para_xml("", None, num_xml(min(i, 8), 1001 + i)) for i in range(11))
                          + para_xml(run_xml("bottom"), "Compact", num_xml(8, 1012)))
    assert part(data, "word/numbering.xml") == numbering_xml(*[(*BULLETS, min(i, 8)) for i in range(12)])


LIST_CASES = [
    # A nested list first in its item: the item's label shows on an empty
    # paragraph before it.
    ("nested-first", [bullets([bullets([plain("in")]), plain("after")])],
     para_xml("", None, num_xml(0, 1001)) + para_xml(run_xml("in"), "Compact", num_xml(1, 1002))
     + para_xml(run_xml("after"), "Compact", num_xml(0, 1000))),
    # A list in a division or a quote in an item goes a level deeper than
    # the item, as one straight in it does; the quote's own paragraphs take
    # the further-paragraph numbering.
    ("list-in-div-in-item", [bullets([div([bullets([plain("d")])]), quote(bullets([plain("q")]))])],
     para_xml("", None, num_xml(0, 1001)) + para_xml(run_xml("d"), "Compact", num_xml(1, 1002))
     + para_xml(run_xml("q"), "Compact", num_xml(1, 1003))),
    ("list-in-quote-in-nested-item",
     [ordered([[para("a"), bullets([para("b"), quote(para("c"), ordered([[plain("d")]]))])]])],
     para_xml(run_xml("a"), "BodyText", num_xml(0, 1001)) + para_xml(run_xml("b"), "BodyText", num_xml(1, 1002))
     + para_xml(run_xml("c"), "BlockText", num_xml(1, 1000)) + para_xml(run_xml("d"), "Compact", num_xml(2, 1003))),
    # A list in a table or a note in an item starts again at level 0.
    ("list-in-cell-in-item", [bullets([table([colspec()], [], [row(cell(bullets([plain("t")])))])])],
     tbl_xml([9360], [[tc_xml(para_xml(run_xml("t"), "Compact", num_xml(0, 1002)))]]).removesuffix("<w:p/>")
     + para_xml("", None, num_xml(0, 1001))),
    # A heading first in its item leaves the item's label to an empty
    # paragraph before it and takes the further-paragraph numbering, as a
    # heading later in the item does.
    ("header-in-item", [ordered([[header(2, [S("h")]), para("p"), header(3, [S("g")])], [header(1, [S("o")])]])],
     para_xml("", None, num_xml(0, 1001)) + para_xml(run_xml("h"), "Heading2", num_xml(0, 1000))
     + para_xml(run_xml("p"), "BodyText", num_xml(0, 1000)) + para_xml(run_xml("g"), "Heading3", num_xml(0, 1000))
     + para_xml("", None, num_xml(0, 1001)) + para_xml(run_xml("o"), "Heading1", num_xml(0, 1000))),
    # So does a definition list first in its item.
    ("definitions-in-item", [bullets([deflist(([S("t")], [[para("d")]])), para("p")])],
     para_xml("", None, num_xml(0, 1001)) + para_xml(run_xml("t"), "DefinitionTerm", num_xml(0, 1000))
     + para_xml(run_xml("d"), "Definition", num_xml(0, 1000)) + para_xml(run_xml("p"), "BodyText", num_xml(0, 1000))),
    ("two-items", [bullets([plain("a")], [plain("b"), code_block("c")])],
     para_xml(run_xml("a"), "Compact", num_xml(0, 1001)) + para_xml(run_xml("b"), "Compact", num_xml(0, 1001))
     + para_xml(code_run_xml("c"), "SourceCode", num_xml(0, 1000))),
    # A table in an item carries no numbering; the empty paragraph after it
    # shows the item's label, and the item's next paragraph goes on.
    ("table-in-item", [bullets([table([colspec()], [], [row(cell(plain("t")))]), plain("after")])],
     tbl_xml([9360], [[tc_xml(para_xml(run_xml("t"), "Compact"))]]).removesuffix("<w:p/>")
     + para_xml("", None, num_xml(0, 1001)) + para_xml(run_xml("after"), "Compact", num_xml(0, 1000))),
    # An item that shows its label on no paragraph of its own gets an empty one.
    ("empty-items", [ordered([[], [raw_block("html", "<hr>")], [plain("a")]])],
     para_xml("", None, num_xml(0, 1001)) + para_xml("", None, num_xml(0, 1001))
     + para_xml(run_xml("a"), "Compact", num_xml(0, 1001))),
    ("rule-in-item", [bullets([I("HorizontalRule")])],
     '<w:p><w:pPr>' + num_xml(0, 1001) + '<w:pBdr><w:bottom w:val="single" w:sz="6" w:space="1" w:color="auto"/>'
     '</w:pBdr></w:pPr></w:p>'),
]


@pytest.mark.parametrize("blocks,expected", [c[1:] for c in LIST_CASES], ids=[c[0] for c in LIST_CASES])
def test_list_cases(blocks, expected):
    assert body(write(doc(*blocks))) == expected


# ---- blocks ----

HR_XML = ('<w:p><w:pPr><w:pBdr><w:bottom w:val="single" w:sz="6" w:space="1" w:color="auto"/></w:pBdr></w:pPr>'
          '</w:p>')

BLOCK_CASES = [
    ("para-plain", [para("a b"), plain("c")], para_xml(run_xml("a b")) + para_xml(run_xml("c"), "Compact")),
    ("headers", [header(0, [S("h0")]), header(1, [S("h1")]), header(6, [S("h6")]), header(9, [S("h9")]),
                 header(12, [S("h12")], "id")],
     para_xml(run_xml("h0"), "Heading1") + para_xml(run_xml("h1"), "Heading1") + para_xml(run_xml("h6"), "Heading6")
     + para_xml(run_xml("h9"), "Heading9") + para_xml(run_xml("h12"), "Heading9")),
    # Every line is written, an empty last one too.
    ("code-lines", [code_block("a\n\nb"), code_block("x\n"), code_block("\n\n"), code_block("")],
     para_xml(code_run_xml("a") + "<w:r><w:br/></w:r>" + code_run_xml("") + "<w:r><w:br/></w:r>" + code_run_xml("b"),
              "SourceCode")
     + para_xml(code_run_xml("x") + "<w:r><w:br/></w:r>" + code_run_xml(""), "SourceCode")
     + para_xml(code_run_xml("") + "<w:r><w:br/></w:r>" + code_run_xml("") + "<w:r><w:br/></w:r>" + code_run_xml(""),
                "SourceCode")
     + para_xml(code_run_xml(""), "SourceCode")),
    ("code-escaped", [code_block("<a> & b\t", classes=["c"])], para_xml(code_run_xml("&lt;a&gt; &amp; b\t"), "SourceCode")),
    ("raw-blocks", [raw_block("openxml", "<w:p/>"), raw_block("html", "<p>x</p>")], ""),
    ("rule", [I("HorizontalRule")], HR_XML),
    ("line-block", [I("LineBlock", [[S("one"), SPACE, S("a")], [], [I("Emph", [S("three")])]])],
     para_xml(run_xml("one a") + "<w:r><w:br/></w:r><w:r><w:br/></w:r>" + run_xml("three", "<w:i/>"))),
    ("quote", [quote(para("p"), plain("pl"), quote(para("deeper")), code_block("c"))],
     para_xml(run_xml("p"), "BlockText") + para_xml(run_xml("pl"), "Compact") + para_xml(run_xml("deeper"), "BlockText")
     + para_xml(code_run_xml("c"), "SourceCode")),
    ("div", [div([para("p"), plain("q")], "d")], para_xml(run_xml("p")) + para_xml(run_xml("q"), "Compact")),
    ("definitions", [deflist(([S("t1")], [[para("d1"), plain("d2")], [plain("d3")]]), ([I("Strong", [S("t2")])], []))],
     para_xml(run_xml("t1"), "DefinitionTerm") + para_xml(run_xml("d1"), "Definition")
     + para_xml(run_xml("d2"), "Definition") + para_xml(run_xml("d3"), "Definition")
     + para_xml(run_xml("t2", "<w:b/>"), "DefinitionTerm")),
    ("figure", [figure([plain("cap"), para("cap2"), code_block("k")], [Pl(S("fig")), para("fig2"), code_block("c")])],
     para_xml(run_xml("fig"), "CaptionedFigure") + para_xml(run_xml("fig2"), "CaptionedFigure")
     + para_xml(code_run_xml("c"), "SourceCode") + para_xml(run_xml("cap"), "ImageCaption")
     + para_xml(run_xml("cap2"), "ImageCaption") + para_xml(code_run_xml("k"), "SourceCode")),
    # A cell's alignment and the table's settings end with the table.
    ("alignment-ends-with-table", [table([colspec("AlignCenter")], [], [row(cell(plain("c")))]), plain("after")],
     tbl_xml([9360], [[tc_xml(para_xml(run_xml("c"), "Compact", '<w:jc w:val="center"/>'))]])
     + para_xml(run_xml("after"), "Compact")),
    ("definition-in-quote", [quote(deflist(([S("t")], [[para("d")]])), para("after"))],
     para_xml(run_xml("t"), "DefinitionTerm") + para_xml(run_xml("d"), "Definition") + para_xml(run_xml("after"), "BlockText")),
]


@pytest.mark.parametrize("blocks,expected", [c[1:] for c in BLOCK_CASES], ids=[c[0] for c in BLOCK_CASES])
def test_block_cases(blocks, expected):
    assert body(write(doc(*blocks))) == expected


def test_tight_definitions_read_back_as_definitions():
    # A Plain definition is written in the definition style, so the reader
    # keeps it under its term (as a paragraph: the style carries no tightness).
    data = write(doc(deflist(([S("term")], [[Pl(S("def"))]]), ([S("other")], [[Pl(S("a"))], [P(S("b"))]]))))
    assert body(data) == (para_xml(run_xml("term"), "DefinitionTerm") + para_xml(run_xml("def"), "Definition")
                          + para_xml(run_xml("other"), "DefinitionTerm") + para_xml(run_xml("a"), "Definition")
                          + para_xml(run_xml("b"), "Definition"))
    back = json.loads(q.convert(data, "docx", "json"))["blocks"]
    assert back == [deflist(([S("term")], [[P(S("def"))]]), ([S("other")], [[P(S("a")), P(S("b"))]]))]


def test_control_characters_in_every_part():
    # White-space controls become a space (a line feed between two words kept
    # them apart); the controls XML forbids, U+FFFE and U+FFFF are dropped.
    bad = "".join(chr(c) for c in range(0x20)) + "<&>\"\ufffe\uffff\ufffdz"
    data = write(json.dumps({"pandoc-api-version": [1, 23, 1],
                             "meta": {"title": {"t": "MetaString", "c": bad}},
                             "blocks": [para(bad), code_block(bad), Pl(link([S(bad)], bad), note(para(bad)),
                                                                       img(data_uri(png(2, 2)), bad, title=bad))]}))
    text = "\t    &lt;&amp;&gt;\"\ufffdz"
    attribute = "\t    &lt;&amp;&gt;&quot;\ufffdz"
    code = '<w:r><w:rPr><w:rStyle w:val="VerbatimChar"/></w:rPr><w:t xml:space="preserve">'
    files = well_formed(data)
    assert files["word/document.xml"].decode() == document_xml(
        para_xml(run_xml(text), "Title") + para_xml(run_xml(text))
        + para_xml(f"{code}\t</w:t></w:r><w:r><w:br/></w:r>{code}   &lt;&amp;&gt;\"\ufffdz</w:t></w:r>", "SourceCode")
        + para_xml('<w:hyperlink r:id="rId4">' + run_xml(text, '<w:rStyle w:val="Hyperlink"/>') + "</w:hyperlink>"
                   + '<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="2"/></w:r>'
                   + drawing_xml(25400, 25400, "rId5", 1, attribute, attribute), "Compact"))
    assert files["word/footnotes.xml"].decode() == footnotes_xml(para_xml(run_xml(text), "FootnoteText"))
    assert files["word/_rels/document.xml.rels"].decode() == document_rels_xml(
        hyperlink_rel_xml(4, attribute) + image_rel_xml(5, "png"))
    d = python_docx.Document(io.BytesIO(data))
    assert [p.text for p in d.paragraphs] == ["\t    <&>\"\ufffdz"] * 2 + ["\t\n   <&>\"\ufffdz", "\t    <&>\"\ufffdz"]


# ---- tables ----

def test_table_widths_alignment_spans_and_merges():
    data = write(doc(
        table([colspec("AlignRight", 0.5), colspec("AlignCenter", 0.25), colspec(width=0.0001)], [],
              [row(cell(plain("a"), colspan=2), cell()),
               row(cell(plain("m"), rowspan=3), cell(plain("b")), cell(plain("c"))),
               row(cell(plain("d")), cell(plain("e"))),
               row(cell(plain("f")), cell(raw_block("html", "<x>")))]),
        table([colspec(), colspec(), colspec()], [row(cell(), cell(), cell())], [])))
    right, center = '<w:jc w:val="right"/>', '<w:jc w:val="center"/>'
    c = lambda text, jc="": tc_xml(para_xml(run_xml(text), "Compact", jc))
    cont = tc_xml("<w:p/>", "<w:vMerge/>")
    assert body(data) == tbl_xml([4680, 2340, 1], [
        # The spanning cell moves the alignment lookup two columns on: the third has none.
        [tc_xml(para_xml(run_xml("a"), "Compact", right), '<w:gridSpan w:val="2"/>'), tc_xml(para_xml())],
        [tc_xml(para_xml(run_xml("m"), "Compact", right), '<w:vMerge w:val="restart"/>'), c("b", center), c("c")],
        [cont, c("d", center), c("e")],
        # A cell whose blocks write nothing still holds one paragraph.
        [cont, c("f", center), tc_xml(para_xml())]]) + tbl_xml(
        [3120] * 3, [[tc_xml(para_xml())] * 3], first_row=1, header_rows=1)
    d = python_docx.Document(io.BytesIO(data))
    assert [c.text for c in d.tables[0].rows[2].cells] == ["m", "d", "e"]


def test_table_sections_in_order_with_caption_after():
    t = I("Table", [NOATTR, [None, [plain("cap"), code_block("k")]], [colspec("AlignLeft"), colspec()],
                    [NOATTR, [row(cell(plain("h1")), cell(plain("h2")))]],
                    [[NOATTR, 1, [row(cell(plain("ih")))], [row(cell(plain("b")), cell(para("p")))]],
                     [NOATTR, 0, [], [row(cell(plain("b2")))]]],
                    [NOATTR, [row(cell(plain("f")))]]])
    left = '<w:jc w:val="left"/>'
    c = lambda text, jc="": tc_xml(para_xml(run_xml(text), "Compact", jc))
    assert body(write(doc(t))) == tbl_xml([4680, 4680], [
        [c("h1", left), c("h2")], [c("ih", left)], [c("b", left), tc_xml(para_xml(run_xml("p")))],
        [c("b2", left)], [c("f", left)]], first_row=1, header_rows=1) + para_xml(
        run_xml("cap"), "TableCaption") + para_xml(code_run_xml("k"), "SourceCode")


@pytest.mark.parametrize("align,cell_align,jc", [
    ("AlignLeft", "AlignDefault", "left"), ("AlignRight", "AlignDefault", "right"),
    ("AlignCenter", "AlignDefault", "center"), ("AlignDefault", "AlignDefault", None),
    ("AlignLeft", "AlignRight", "right"), ("AlignRight", "AlignCenter", "center"),
])
def test_cell_alignment(align, cell_align, jc):
    c = [NOATTR, {"t": cell_align}, 1, 1, [plain("x")]]
    ppr = f'<w:jc w:val="{jc}"/>' if jc else ""
    assert body(write(doc(table([colspec(align)], [], [row(c)])))) == tbl_xml(
        [9360], [[tc_xml(para_xml(run_xml("x"), "Compact", ppr))]])


def test_paragraph_properties_in_order_in_an_aligned_cell():
    # Style, numbering, border, then alignment: the order the schema holds
    # them in, which consumers check.
    hr = '<w:pBdr><w:bottom w:val="single" w:sz="6" w:space="1" w:color="auto"/></w:pBdr>'
    jc = '<w:jc w:val="center"/>'
    cell_ = cell(bullets([plain("i")], [I("HorizontalRule")]), I("HorizontalRule"))
    assert body(write(doc(table([colspec("AlignCenter")], [], [row(cell_)])))) == tbl_xml([9360], [[tc_xml(
        para_xml(run_xml("i"), "Compact", num_xml(0, 1001) + jc) + para_xml("", None, num_xml(0, 1001) + hr + jc)
        + para_xml("", None, hr + jc))]])


def test_cells_beyond_the_columns_and_odd_spans():
    # A span below 1 covers one column and is written as none; cells past the
    # columns have no alignment.
    rows = [row(cell(plain("a")), cell(plain("b"), colspan=0), cell(plain("c"), colspan=-2), cell(plain("d")))]
    data = write(doc(table([colspec("AlignCenter"), colspec("AlignRight")], [], rows)))
    assert body(data) == tbl_xml(
        [4680, 4680], [[tc_xml(para_xml(run_xml("a"), "Compact", '<w:jc w:val="center"/>')),
                        tc_xml(para_xml(run_xml("b"), "Compact", '<w:jc w:val="right"/>')),
                        tc_xml(para_xml(run_xml("c"), "Compact")), tc_xml(para_xml(run_xml("d"), "Compact"))]])
    assert [c.text for c in python_docx.Document(io.BytesIO(data)).tables[0].rows[0].cells] == ["a", "b", "c", "d"]


def test_vertical_merge_continues_under_its_own_column():
    # Row 2's cells stop before the merge that covers its third column: an
    # empty cell fills the second, so the continuation stands under "c".
    data = q.convert("<table><tr><td>a</td><td>b</td><td rowspan=2>c</td></tr><tr><td>d</td></tr></table>",
                     "html", "docx")
    cell = lambda t: tc_xml(para_xml(run_xml(t), "Compact"))
    assert part(data, "word/document.xml") == document_xml(tbl_xml([3120] * 3, [
        [cell("a"), cell("b"), tc_xml(para_xml(run_xml("c"), "Compact"), '<w:vMerge w:val="restart"/>')],
        [cell("d"), tc_xml("<w:p/>"), tc_xml("<w:p/>", "<w:vMerge/>")]]))
    with tempfile.TemporaryDirectory() as tmp:
        page = libreoffice(tmp, {"merge": data})["merge"]
    assert html_text(page)[1] == [[[("a", 1, 1), ("b", 1, 1), ("c", 2, 1)], [("d", 1, 1), ("", 1, 1)]]]


def test_an_empty_cell_in_a_gap_takes_its_columns_alignment():
    # As every cell of its column without an alignment of its own: read
    # back, it is such a cell. Two columns wide, it takes its first one's.
    rows = [row(cell(plain("a")), cell(plain("b")), cell(plain("c")), cell(plain("m"), rowspan=2)),
            row(cell(plain("d")))]
    data = write(doc(table([colspec("AlignRight"), colspec("AlignCenter"), colspec("AlignLeft"), colspec()], [], rows)))
    c = lambda t, how: tc_xml(para_xml(run_xml(t), "Compact", f'<w:jc w:val="{how}"/>'))
    assert body(data) == tbl_xml([2340] * 4, [
        [c("a", "right"), c("b", "center"), c("c", "left"),
         tc_xml(para_xml(run_xml("m"), "Compact"), '<w:vMerge w:val="restart"/>')],
        [c("d", "right"), tc_xml(para_xml("", None, '<w:jc w:val="center"/>'), '<w:gridSpan w:val="2"/>'),
         tc_xml("<w:p/>", "<w:vMerge/>")]])


def test_vertical_merge_after_a_wide_gap_and_beside_spanning_cells():
    rows = [row(cell(plain("a"), colspan=2), cell(plain("m"), rowspan=3, colspan=2)),
            row(),
            row(cell(plain("b")))]
    data = write(doc(table([colspec()] * 4, [], rows)))
    c = lambda t: para_xml(run_xml(t), "Compact")
    assert body(data) == tbl_xml([2340] * 4, [
        [tc_xml(c("a"), '<w:gridSpan w:val="2"/>'),
         tc_xml(c("m"), '<w:gridSpan w:val="2"/><w:vMerge w:val="restart"/>')],
        [tc_xml("<w:p/>", '<w:gridSpan w:val="2"/>'), tc_xml("<w:p/>", '<w:gridSpan w:val="2"/><w:vMerge/>')],
        [tc_xml(c("b")), tc_xml("<w:p/>"), tc_xml("<w:p/>", '<w:gridSpan w:val="2"/><w:vMerge/>')]])
    with tempfile.TemporaryDirectory() as tmp:
        page = libreoffice(tmp, {"merge": data})["merge"]
    # LibreOffice joins the two grid columns no row tells apart: "m" spans one.
    assert html_text(page)[1] == [[[("a", 1, 2), ("m", 3, 1)], [("", 1, 2)], [("b", 1, 1), ("", 1, 1)]]]


def test_vertical_merge_continuations_are_capped_per_document():
    # A row of 1,024 cells each spanning the 1,024 empty rows below asks for
    # 2^20 continuation cells; a second such table may add none: many small
    # tables must not each add their own million cells.
    wide = 1024
    rows = [row(*[cell(plain("m"), rowspan=wide + 1) for _ in range(wide)])] + [row()] * wide
    t = table([colspec()] * wide, [], rows)
    data = write(doc(t, t))
    d = part(data, "word/document.xml")
    continuation = tc_xml("<w:p/>", "<w:vMerge/>")
    tables = d.split("<w:tbl>")[1:]
    assert [x.count(continuation) for x in tables] == [wide * wide, 0]
    assert [x.count("<w:tr>") for x in tables] == [wide + 1] * 2


def test_definition_style_only_on_the_definitions_own_paragraphs():
    # Lists and table cells inside a definition keep their own styles; a quote
    # inside it keeps "BlockText", also in its list.
    data = write(doc(deflist(([S("term")], [[
        plain("tight"), bullets([plain("item")], [para("loose")]), para("after"),
        table([colspec()], [], [row(cell(plain("c1"))), row(cell(para("c2"))), row(cell())]),
        quote(para("q"), bullets([para("qi")])), div([plain("in div")])]]))))
    num = lambda n: f'<w:numPr><w:ilvl w:val="0"/><w:numId w:val="{n}"/></w:numPr>'
    assert body(data) == (
        para_xml(run_xml("term"), "DefinitionTerm") + para_xml(run_xml("tight"), "Definition")
        + para_xml(run_xml("item"), "Compact", num(1001)) + para_xml(run_xml("loose"), "BodyText", num(1001))
        + para_xml(run_xml("after"), "Definition")
        + tbl_xml([9360], [[tc_xml(para_xml(run_xml("c1"), "Compact"))], [tc_xml(para_xml(run_xml("c2")))],
                           [tc_xml(para_xml())]])
        + para_xml(run_xml("q"), "BlockText") + para_xml(run_xml("qi"), "BlockText", num(1002))
        + para_xml(run_xml("in div"), "Definition"))
    d = python_docx.Document(io.BytesIO(data))
    cells = [p.style.name for r in d.tables[0].rows for c in r.cells for p in c.paragraphs]
    assert [p.style.name for p in d.paragraphs] == [
        "Definition Term", "Definition", "Compact", "Body Text", "Definition", "Normal", "Block Text", "Block Text",
        "Definition"]
    assert cells == ["Compact", "Body Text", "Body Text"]


def test_table_in_quote_uses_block_text():
    data = write(doc(quote(table([colspec()], [], [row(cell(para("x"), plain("y"))), row(cell())]))))
    assert body(data) == tbl_xml([9360], [
        [tc_xml(para_xml(run_xml("x"), "BlockText") + para_xml(run_xml("y"), "Compact"))],
        [tc_xml(para_xml(style="BlockText"))]])


# ---- images ----

@pytest.mark.parametrize("kvs,cx,cy", [
    ((), 640 * 914400 // 72, 480 * 914400 // 72),
    ((("width", "2in"),), 2 * 914400, 480 * 914400 // 72),
    ((("width", "+2in"),), 2 * 914400, 480 * 914400 // 72),
    ((("width", "50%"),), 640 * 914400 // 72, 480 * 914400 // 72),
    ((("width", "100px"), ("height", " 1cm ")), 100 * 12700, 360000),
    ((("width", "3"), ("height", "2.5mm")), 3 * 12700, 90000),
    ((("width", "4pt"), ("height", ".5in")), 4 * 12700, 457200),
    ((("width", "bogus"),), 640 * 914400 // 72, 480 * 914400 // 72),
    ((("width", "2em"), ("height", "1e0in")), 640 * 914400 // 72, 914400),
    ((("width", "+-2in"),), 640 * 914400 // 72, 480 * 914400 // 72),
    ((("width", "x"), ("width", "1in")), 640 * 914400 // 72, 480 * 914400 // 72),
    ((("WIDTH", "1in"), ("height", "1IN")), 640 * 914400 // 72, 480 * 914400 // 72),
    ((("width", "2147483647"),), 27273042316900, 480 * 914400 // 72),  # the largest extent
])
def test_image_extents(kvs, cx, cy):
    data = write(doc(Pl(img(data_uri(png(640, 480)), kvs=kvs))))
    assert part(data, "word/document.xml") == document_xml(para_xml(drawing_xml(cx, cy, "rId4", 1, "alt"), "Compact"))
    shape_ = python_docx.Document(io.BytesIO(data)).inline_shapes[0]
    assert (shape_.width, shape_.height) == (cx, cy)


@pytest.mark.parametrize("url,kvs", [
    ("missing.png", ()),                                  # not among the input's media
    (data_uri(b"not an image at all"), ()),               # not an image
    (data_uri(png(4, 4)), (("width", "1e9in"),)),         # beyond the largest extent
    (data_uri(png(4, 4)), (("height", "1e30"),)),
    (data_uri(png(4, 4)), (("width", "1e400in"),)),       # beyond a double's range
    (data_uri(png(4, 4)), (("width", "2147483648"),)),    # points: 12700 EMU past the largest extent
])
def test_unusable_images_become_their_alternative_text(url, kvs):
    data = write(doc(Pl(I("Strong", [img(url, alt="fallback", kvs=kvs)]))))
    files, names = parts(data)
    assert names == PARTS
    assert files["word/document.xml"].decode() == document_xml(para_xml(run_xml("fallback", "<w:b/>"), "Compact"))


def test_unusable_images_repeated_keep_their_output():
    # Each target is looked up once: an image that is no image, or too large
    # where it stands, is not fetched and sniffed again for the next drawing
    # of the same target, and a later usable drawing of it is still recorded.
    rels = docxfix.rels(("rId9", docxfix.IMAGE_TYPE, "media/x.png"), ("rId8", docxfix.IMAGE_TYPE, "media/p.png"))
    draw = lambda rid, descr, cx="914400": docxfix.r(inner=docxfix.drawing(rid, cx=cx, descr=descr))
    source = docxfix.package(docxfix.p(draw("rId9", "gone"), draw("rId9", "gone"),
                                       draw("rId8", "big", cx="99999999999999999"), draw("rId8", "ok"),
                                       draw("rId8", "big", cx="99999999999999999"), draw("rId8", "ok", cx=None)),
                             parts={"word/_rels/document.xml.rels": rels, "word/media/x.png": b"\0" * 100,
                                    "word/media/p.png": png_header(4, 4)})
    data = q.convert(source, "docx", "docx")
    files, names = parts(data)
    assert names == PARTS + ["word/media/image1.png"]
    assert files["word/media/image1.png"] == png_header(4, 4)
    assert files["word/document.xml"].decode() == document_xml(para_xml(
        run_xml("gone") + run_xml("gone") + run_xml("big") + drawing_xml(914400, 457200, "rId4", 1, "ok")
        + run_xml("big") + drawing_xml(50800, 50800, "rId4", 2, "ok")))


INLINE_CASES = [
    ("str-space-merge", [S("a"), SPACE, S("b"), SPACE, S("c"), SOFT, S("d"), SPACE, SPACE, S("e")],
     run_xml("a b c") + run_xml(" ") + run_xml("d") + run_xml(" ") + run_xml(" ") + run_xml("e")),
    ("trailing-space", [S("a"), SPACE], run_xml("a") + run_xml(" ")),
    ("properties-in-order", [I("Superscript", [I("Emph", [I("Strong", [S("x"), I("Code", [NOATTR, "k"])])])])],
     run_xml("x", '<w:b/><w:i/><w:vertAlign w:val="superscript"/>')
     + run_xml("k", '<w:rStyle w:val="VerbatimChar"/><w:b/><w:i/><w:vertAlign w:val="superscript"/>')),
    ("every-flag", [I("SmallCaps", [I("Underline", [I("Strikeout", [I("Strong", [I("Emph", [S("z")])])])])])],
     run_xml("z", '<w:b/><w:i/><w:smallCaps/><w:strike/><w:u w:val="single"/>')),
    ("subscript-inside-superscript", [I("Superscript", [I("Subscript", [S("s")])])],
     run_xml("s", '<w:vertAlign w:val="subscript"/>')),
    ("code-escaped", [I("Code", [NOATTR, "a<b & c>"])], run_xml("a&lt;b &amp; c&gt;", '<w:rStyle w:val="VerbatimChar"/>')),
    ("link-in-strong", [I("Strong", [link([S("l"), I("Code", [NOATTR, "c"])], "http://e")]), link([], "http://f")],
     '<w:hyperlink r:id="rId4">' + run_xml("l", '<w:rStyle w:val="Hyperlink"/><w:b/>')
     + run_xml("c", '<w:rStyle w:val="VerbatimChar"/><w:b/>') + '</w:hyperlink><w:hyperlink r:id="rId5"></w:hyperlink>'),
    ("math", [math("x^2 < y"), math("y", True)], run_xml("$x^2 &lt; y$") + run_xml("$$y$$")),
    ("quotes", [I("Quoted", [{"t": "SingleQuote"}, [S("q")]]), I("Emph", [I("Quoted", [{"t": "DoubleQuote"}, [S("d")]])])],
     run_xml("\u2018") + run_xml("q") + run_xml("\u2019")
     + run_xml("\u201c", "<w:i/>") + run_xml("d", "<w:i/>") + run_xml("\u201d", "<w:i/>")),
    ("line-break", [S("a"), BR, I("Strong", [BR])], run_xml("a") + "<w:r><w:br/></w:r><w:r><w:rPr><w:b/></w:rPr><w:br/></w:r>"),
    ("raw-dropped", [I("RawInline", ["openxml", "<w:r/>"]), I("RawInline", ["html", "<b>"]), S("x")], run_xml("x")),
]


def raw(text, fmt="html"):
    return I("RawInline", [fmt, text])


# A dropped block or break tag between words leaves a space; other raw
# content, and tags beside a space or at an edge, leave nothing.
RAW_SPACING_CASES = [
    ("break", [S("Aa"), raw("<br>"), S("Bb")], run_xml("Aa") + run_xml(" ") + run_xml("Bb")),
    ("items", [S("linux"), raw("</li>"), raw("<li>"), S("win32")], run_xml("linux") + run_xml(" ") + run_xml("win32")),
    ("break-forms", [S("a"), raw("<BR/>"), S("b"), raw("<br />"), S("c"), raw("</P>"), S("d"), raw("<hr>"), S("e"),
                     raw("<pre>"), S("f"), raw('<td class="x">'), S("g")],
     "".join(run_xml(x) + run_xml(" ") for x in "abcdef") + run_xml("g")),
    ("formatting-keeps-its-run", [I("Strong", [S("a"), raw("<br>"), S("b")])],
     run_xml("a", "<w:b/>") + run_xml(" ", "<w:b/>") + run_xml("b", "<w:b/>")),
    ("beside-formatting", [I("Emph", [S("a")]), raw("<div>"), I("Code", [NOATTR, "c"])],
     run_xml("a", "<w:i/>") + run_xml(" ") + run_xml("c", '<w:rStyle w:val="VerbatimChar"/>')),
    ("edges", [raw("<p>"), S("a"), raw("</p>")], run_xml("a")),
    ("beside-spaces", [S("a"), SPACE, raw("<br>"), S("b"), raw("<br>"), SOFT, S("c"), raw("<br>"), BR, S("d")],
     run_xml("a") + run_xml(" ") + run_xml("b") + run_xml(" ") + run_xml("c") + "<w:r><w:br/></w:r>" + run_xml("d")),
    ("inline-tags", [S("a"), raw("<b>"), S("b"), raw("<brand>"), S("c"), raw("<span>"), S("d")],
     run_xml("a") + run_xml("b") + run_xml("c") + run_xml("d")),
    ("comment", [S("a"), raw("<!-- <br> -->"), S("b"), raw("<!-- <br>"), S("c")], run_xml("a") + run_xml("b") + run_xml("c")),
    ("other-formats", [S("a"), raw("<br>", "latex"), S("b"), raw("<br>", "HTML"), S("c")],
     run_xml("a") + run_xml("b") + run_xml("c")),
    ("tags-in-one-raw", [S("a"), raw("<em><br>"), S("b")], run_xml("a") + run_xml(" ") + run_xml("b")),
    ("span-and-cite", [span([S("s")], "id"), I("Cite", [[], [I("Emph", [S("c")])]])], run_xml("s") + run_xml("c", "<w:i/>")),
    ("note-ignores-formatting", [I("Strong", [S("a"), note(para("n"))])],
     run_xml("a", "<w:b/>") + note_ref_xml(2)),
]


@pytest.mark.parametrize("inlines,expected", [c[1:] for c in INLINE_CASES], ids=[c[0] for c in INLINE_CASES])
def test_inline_cases(inlines, expected):
    assert body(write(doc(Pl(*inlines)))) == para_xml(expected, "Compact")


@pytest.mark.parametrize("inlines,expected", [c[1:] for c in RAW_SPACING_CASES],
                         ids=[c[0] for c in RAW_SPACING_CASES])
def test_dropped_block_and_break_tags_keep_words_apart(inlines, expected):
    assert body(write(doc(Pl(*inlines)))) == para_xml(expected, "Compact")


def test_dropped_list_in_a_table_cell_keeps_its_words_apart():
    data = q.convert("| os |\n|---|\n| <ul><li>linux</li><li>win32</li></ul> |\n\nAa<br>Bb\n", "gfm", "docx")
    assert body(data) == (
        tbl_xml([9360], [[tc_xml(para_xml(run_xml("os"), "Compact"))],
                         [tc_xml(para_xml(run_xml("linux") + run_xml(" ") + run_xml("win32"), "Compact"))]],
                first_row=1, header_rows=1)
        + para_xml(run_xml("Aa") + run_xml(" ") + run_xml("Bb")))


def test_svg_image_and_shared_relationship():
    svg = b'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 96 96"></svg>'
    url = data_uri(svg, "image/svg+xml")
    data = write(doc(Pl(img(url), img(url, kvs=(("width", "2in"),)))))
    assert body(data) == para_xml(drawing_xml(914400, 914400, "rId4", 1, "alt", svg=True)
                                  + drawing_xml(2 * 914400, 914400, "rId4", 2, "alt", svg=True), "Compact")
    files, names = parts(data)
    assert names == PARTS + ["word/media/image1.svg"]
    assert files["word/media/image1.svg"] == svg
    assert files["[Content_Types].xml"].decode() == content_types_xml(("svg", "image/svg+xml"))


@pytest.mark.parametrize("alt,descr", [
    ([S("a"), SPACE, I("Emph", [S("b")]), SOFT, BR, I("Code", [NOATTR, "c"]), math("x")], "a b  cx"),
    ([I("Quoted", [{"t": "DoubleQuote"}, [S("q")]]), note(para("n")), I("RawInline", ["html", "<r>"]), S("<&\">")],
     "q&lt;&amp;&quot;&gt;"),
    ([link([S("l")], "http://x"), span([S("s")]), I("Image", [NOATTR, [S("inner")], ["u", ""]])], "lsinner"),
])
def test_image_description_is_the_alternative_text(alt, descr):
    data = write(doc(Pl(I("Image", [NOATTR, alt, [data_uri(png(72, 72)), "t \"1\" & <2>"]]))))
    # The description takes the alternative text; nothing in it is written as runs, notes or links.
    assert part(data, "word/document.xml") == document_xml(para_xml(
        drawing_xml(914400, 914400, "rId4", 1, descr, "t &quot;1&quot; &amp; &lt;2&gt;"), "Compact"))
    assert part(data, "word/footnotes.xml") == footnotes_xml()
    assert part(data, "word/_rels/document.xml.rels") == document_rels_xml(image_rel_xml(4, "png"))


@pytest.mark.parametrize("size,dpi,cx,cy", [
    ((96, 48), (96, 96), 914400, 457200),   # 3780 pixels per metre: 96 dots per inch
    ((96, 72), (96, 72), 914400, 914400),   # each way its own density
    ((10, 10), (300, 300), 30581, 30581),   # 11811 per metre: 299 dots per inch
])
def test_density_gives_the_extent(size, dpi, cx, cy):
    data = write(doc(Pl(img(data_uri(png(*size, dpi=dpi))))))
    assert body(data) == para_xml(drawing_xml(cx, cy, "rId4", 1, "alt"), "Compact")



# ---- whole corpora, judged by LibreOffice, python-docx and the project's reader ----

WORD = re.compile(r"\w+")
# Markup that must not show as text in a consumer's output more often than
# the document's own text holds it.
MARKUP = ("<w:", "</w:", "w:val", "xml:space", "&lt;", "&gt;", "&amp;", "&quot;", "&#")


def written_text(blocks, notes=True):
    """The text the writer shows for JSON-form blocks, in reading order:
    raw content dropped, math between dollar signs, quotes as marks, images
    by their alternative text (none of these resolve), a note's text at its
    reference (or nowhere, as in the body part, with notes=False); blocks
    and table cells apart."""
    out = []
    marks = {"DoubleQuote": ("\u201c", "\u201d"), "SingleQuote": ("\u2018", "\u2019")}

    def inlines(xs):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t == "Str":
                out.append(c)
            elif t in ("Space", "SoftBreak", "LineBreak"):
                out.append(" ")
            elif t == "Code":
                out.append(c[1])
            elif t == "Math":
                d = "$$" if c[0]["t"] == "DisplayMath" else "$"
                out.append(d + c[1] + d)
            elif t == "RawInline":
                pass
            elif t == "Quoted":
                out.append(marks[c[0]["t"]][0])
                inlines(c[1])
                out.append(marks[c[0]["t"]][1])
            elif t in ("Cite", "Link", "Image", "Span"):
                inlines(c[1])
            elif t == "Note":
                out.append(" ")
                if notes:
                    blocks_(c)
            else:
                inlines(c)

    def blocks_(bs):
        for b in bs:
            t, c = b["t"], b.get("c")
            out.append("\n")
            if t in ("Plain", "Para"):
                inlines(c)
            elif t == "LineBlock":
                for line in c:
                    inlines(line)
                    out.append("\n")
            elif t == "CodeBlock":
                out.append(c[1])
            elif t == "BlockQuote":
                blocks_(c)
            elif t in ("OrderedList", "BulletList"):
                for item in (c[1] if t == "OrderedList" else c):
                    blocks_(item)
            elif t == "DefinitionList":
                for term, defs in c:
                    out.append("\n")
                    inlines(term)
                    for d in defs:
                        blocks_(d)
            elif t == "Header":
                inlines(c[2])
            elif t == "Table":
                for r in _rows(c):
                    for cell_ in r[1]:
                        out.append("\n")
                        blocks_(cell_[4])
                blocks_(c[1][1])
            elif t == "Figure":
                blocks_(c[2])
                blocks_(c[1][1])
            elif t == "Div":
                blocks_(c[1])
            out.append("\n")

    blocks_(blocks)
    return "".join(out)


def words(text):
    return WORD.findall(text)


def markup(text):
    return [text.count(m) for m in MARKUP]


def python_docx_text(data):
    """The body's text as python-docx reads it: paragraphs and tables in
    order, each cell of a row once (merged cells' continuations are empty)."""
    from docx.table import _Cell
    from docx.text.paragraph import Paragraph
    out = []

    def walk(container):
        for item in container.iter_inner_content():
            if isinstance(item, Paragraph):
                out.append(item.text + "\n")
            else:
                for tr in item._tbl.tr_lst:
                    for tc in tr.tc_lst:
                        walk(_Cell(tc, item))

    walk(python_docx.Document(io.BytesIO(data)))
    return "".join(out)


def shape(tree):
    """Headings (level, text), list kinds with item counts, table cell counts."""
    got = []

    def walk(x):
        if isinstance(x, dict):
            t = x.get("t")
            if t == "Header":
                got.append(("h", x["c"][0] if 1 <= x["c"][0] <= 9 else None, words(written_text([x]))))
            elif t in ("BulletList", "OrderedList"):
                items = x["c"] if t == "BulletList" else x["c"][1]
                got.append((t, len(items)))
            elif t == "Table":
                cells = sum(len(r["c"][1]) if isinstance(r, dict) else len(r[1])
                            for r in _rows(x["c"]))
                got.append(("table", cells))
            walk(x.get("c"))
        elif isinstance(x, list):
            for y in x:
                walk(y)
    walk(tree)
    return got


def _rows(t):
    head, bodies, foot = t[3], t[4], t[5]
    rows = list(head[1])
    for b in bodies:
        rows += b[2] + b[3]
    return rows + list(foot[1])


def judged(data):
    """python-docx opens the package; every part is well-formed; a second
    run gives the same bytes is checked by the callers."""
    well_formed(data)
    d = python_docx.Document(io.BytesIO(data))
    return d


def commonmark_examples():
    path = conformance_suite("commonmark")
    if path is None:
        return []
    text = open(path, encoding="utf-8").read()
    fence = "`" * 32 + " example"
    out = []
    for m in re.finditer(fence + r"\n(.*?)^\.\n", text, re.S | re.M):
        out.append(m.group(1).replace("\u2192", "\t"))
    return out


def judge_packages(trees, packages):
    """Every package is opened by LibreOffice, python-docx and our reader,
    and each shows the words of its document in order, with no markup left
    as text; the names of those that do not."""
    wrong = []
    with tempfile.TemporaryDirectory() as tmp:
        pages = libreoffice(tmp, packages)
    for name, data in packages.items():
        expected = written_text(trees[name]["blocks"], notes=False)
        body_text = python_docx_text(data)
        page = html_text(pages[name])[0]
        back = written_text(json.loads(q.convert(data, "docx", "json"))["blocks"])
        if words(page) != words(expected) or markup(page) != markup(expected):
            wrong.append(("libreoffice", name))
        if words(body_text) != words(expected) or markup(body_text) != markup(expected):
            wrong.append(("python-docx", name))
        if words(back) != words(written_text(trees[name]["blocks"])):
            wrong.append(("our reader", name))
    return wrong


def test_every_commonmark_example_is_read_by_libreoffice_python_docx_and_our_reader():
    examples = commonmark_examples()
    if not examples:
        shared("conformance")
    assert len(examples) > 600
    trees, packages = {}, {}
    for i, md in enumerate(examples):
        name = f"example{i + 1}"
        trees[name] = json.loads(q.convert(md, "commonmark", "json"))
        packages[name] = data = q.convert(md, "commonmark", "docx")
        assert data == q.convert(md, "commonmark", "docx"), name
        d = judged(data)
        # Every table the document holds, python-docx finds.
        assert len(d.tables) == json.dumps(trees[name]).count('"t": "Table"'), name
    assert judge_packages(trees, packages) == []


def test_progit_book_is_read_by_libreoffice_python_docx_and_our_reader():
    md = lzma.open(shared("corpus", "progit.md.xz")).read().decode("utf-8")
    tree = json.loads(q.convert(md, "markdown", "json"))
    data = q.convert(md, "markdown", "docx")
    assert data == q.convert(md, "markdown", "docx")
    d = judged(data)
    assert len(d.tables) == json.dumps(tree).count('"t": "Table"')
    assert sum(1 for p in d.paragraphs if p.style.name.startswith("Heading")) == \
        len([h for h in shape(tree["blocks"]) if h[0] == "h"])
    back = json.loads(q.convert(data, "docx", "json"))
    assert [s for s in shape(back["blocks"]) if s[0] in ("h", "table")] == \
           [s for s in shape(tree["blocks"]) if s[0] in ("h", "table")]
    assert judge_packages({"progit": tree}, {"progit": data}) == []


def test_document_with_images_and_notes_read_by_python_docx_and_our_reader():
    pic = data_uri(png(64, 32))
    tree = doc(header(1, [S("Pictures")]),
               Pl(img(pic, alt="red"), S("text"), note(P(S("see"), img(pic)))),
               bullets([plain("one")], [plain("two"), ordered([[plain("three")]])]),
               table([colspec(), colspec()], [row(cell(plain("h1")), cell(plain("h2")))],
                     [row(cell(plain("a")), cell(plain("b")))]))
    data = write(tree)
    d = judged(data)
    assert len(d.inline_shapes) == 1
    assert d.inline_shapes[0].width == 64 * 914400 // 72
    assert [c.text for c in d.tables[0].rows[0].cells] == ["h1", "h2"]
    assert parts(data)[1] == PARTS + ["word/media/image1.png"]
    back = json.loads(q.convert(data, "docx", "json"))
    src = json.loads(tree)
    assert words(written_text(back["blocks"])) == words(written_text(src["blocks"]))
    assert shape(back["blocks"]) == shape(src["blocks"])
    # The image travels through our reader's media to a second package.
    again = q.convert(data, "docx", "docx")
    assert [n for n in parts(again)[1] if n.startswith("word/media/")] == ["word/media/image1.png"]


# ---- hostile documents ----

def test_hundred_thousand_table_cells():
    rows = [row(*[cell(plain(str(r * 10 + c))) for c in range(10)]) for r in range(10000)]
    data = write(doc(table([colspec()] * 10, [], rows)))
    assert body(data).count("<w:tc>") == 100000
    well_formed(data)


def test_hostile_row_spans_stay_bounded():
    # Every row's cell claims to cover all rows below it.
    n = 3000
    rows = [row(cell(plain("x"), rowspan=n)) for _ in range(n)]
    data = write(doc(table([colspec()], [], rows)))
    well_formed(data)
    assert len(data) < 40_000_000


def test_libreoffice_reads_a_written_package():
    data = write(doc(header(1, [S("Hello")]), para("LibreOffice reads this"),
                     table([colspec()], [], [row(cell(plain("cell")))])))
    with tempfile.TemporaryDirectory() as tmp:
        page = libreoffice(tmp, {"doc": data})["doc"]
    text, tables = html_text(page)
    assert words(text) == ["Hello", "LibreOffice", "reads", "this", "cell"]
    assert tables == [[[("cell", 1, 1)]]]


# ---- what a second pass and the consumers read ----

def raw(text, fmt="html"):
    return I("RawInline", [fmt, text])


TABLE_OF_ONE = lambda inl: table([colspec()], [], [row(cell(Pl(*inl)))])  # noqa: E731
ONE_COLUMN = {"t": "ColWidth", "c": 1.0}
HR = I("HorizontalRule")


def ONE_CELL(text, caption=()):  # noqa: N802
    return table([colspec(width=1.0)], [], [row(cell(plain(text)))], caption=caption)


# (name, document, what our reader reads back, LibreOffice's text export)
ROUND_TRIP_CASES = [
    ("raw-breaks",
     doc(Pl(S("Aa"), raw("<br>"), S("Bb")),
         TABLE_OF_ONE([raw("<ul>"), raw("<li>"), S("linux"), raw("</li>"), raw("<li>"), S("win32"), raw("</li>"),
                       raw("</ul>")])),
     [Pl(S("Aa"), SPACE, S("Bb")),
      I("Table", [NOATTR, [None, []], [[{"t": "AlignDefault"}, ONE_COLUMN]], [NOATTR, []],
                  [[NOATTR, 0, [], [[NOATTR, [cell(Pl(S("linux"), SPACE, S("win32")))]]]]], [NOATTR, []]])],
     "Aa Bb\nlinux win32\n\n"),
    ("note-in-note", NOTE_IN_NOTE,
     [P(S("main"), note(P(S("outer"), I("Superscript", [S("2")]), S("after"))),
        note(P(S("inner"), I("Superscript", [S("3")]))), note(para("deepest")), SPACE, S("tail"), note(para("next")))],
     "main123 tail4\n"),
    # Further paragraphs of an item stay in it, beside and after a nested list.
    ("follow-on-paragraphs",
     doc(ordered([[para("a"), para("b"), bullets([para("x"), para("y")]), para("z")], [para("c")]]),
         bullets([plain("t")], [para("u"), code_block("v")]), para("end")),
     [ordered([[para("a"), para("b"), bullets([para("x"), para("y")]), para("z")], [para("c")]]),
      bullets([plain("t")], [para("u"), code_block("v")]), para("end")],
     "    1. a\n    \u2022 b\n        \u25e6 x\n        \u25e6 y\n    \u2022 z\n    2. c\n"
     "    \u2022 t\n    \u2022 u\n    \u2022 v\nend\n"),
    ("code-ending-in-empty-lines",
     doc(code_block("a\n"), para("p"), code_block("b\n\n"), para("q"), code_block("\n")),
     [code_block("a\n"), para("p"), code_block("b\n\n"), para("q"), code_block("\n")],
     "a\n\np\nb\n\n\nq\n\n\n"),
    # A list in a definition stays after its term, in that definition.
    ("list-in-definition",
     doc(deflist(([S("Term")], [[para("text"), bullets([plain("x")], [plain("y")])]]),
                 ([S("Other")], [[ordered([[plain("p")], [plain("q")]])]])), para("after")),
     [deflist(([S("Term")], [[para("text"), bullets([plain("x")], [plain("y")])]]),
              ([S("Other")], [[ordered([[plain("p")], [plain("q")]])]])), para("after")],
     "Term\ntext\n    \u2022 x\n    \u2022 y\nOther\n    1. p\n    2. q\nafter\n"),
    # A rule in an item is its paragraph's border: an item of only a rule,
    # a rule between paragraphs of an item.
    ("rule-in-item",
     doc(bullets([plain("Foo")], [HR], [plain("Bar")]), ordered([[para("a"), HR, para("b")], [HR]]), para("end")),
     [bullets([plain("Foo")], [HR], [plain("Bar")]), ordered([[para("a"), HR, para("b")], [HR]]), para("end")],
     "    \u2022 Foo\n    \u2022 \n    \u2022 Bar\n    1. a\n    \u2022 \n    \u2022 b\n    2. \nend\n"),
    # Tables stay in their items: between paragraphs, alone, last in a
    # nested item; a caption goes on in the item (as a paragraph).
    ("table-in-item",
     doc(ordered([[para("a"), ONE_CELL("t1"), para("b")], [ONE_CELL("t2")],
                  [para("c"), bullets([plain("x"), ONE_CELL("t3")], [plain("y")])]]),
         bullets([ONE_CELL("t4", caption=[plain("cap")]), plain("after")]), para("end")),
     [ordered([[para("a"), ONE_CELL("t1"), para("b")], [ONE_CELL("t2")],
               [para("c"), bullets([plain("x"), ONE_CELL("t3")], [plain("y")])]]),
      bullets([ONE_CELL("t4"), para("cap"), plain("after")]), para("end")],
     "    1. a\nt1\n    \u2022 \n    \u2022 b\nt2\n    2. \n    3. c\n        \u25e6 x\nt3\n        \u25e6 \n"
     "        \u25e6 y\nt4\n    \u2022 \n    \u2022 cap\n    \u2022 after\nend\n"),
    # Lists first in their items, an item of only a list, an empty item,
    # and a list whose first item opens with a list right after another list.
    ("list-first-in-item",
     doc(bullets([bullets([plain("a")], [plain("b")]), para("c")], [para("d")]),
         ordered([[ordered([[bullets([plain("x")]), plain("y")]], style="LowerAlpha"), plain("z")],
                  [bullets([plain("w")])], [], [plain("v")]]), para("end")),
     [bullets([bullets([plain("a")], [plain("b")]), para("c")], [para("d")]),
      ordered([[ordered([[bullets([plain("x")]), plain("y")]], style="LowerAlpha"), plain("z")],
               [bullets([plain("w")])], [], [plain("v")]]), para("end")],
     "    \u2022 \n        \u25e6 a\n        \u25e6 b\n    \u2022 c\n    \u2022 d\n    1. \n        a. \n"
     "            \u25aa x\n        \u25e6 y\n    \u2022 z\n    2. \n        \u25e6 w\n    3. \n    4. v\nend\n"),
    # Headings stay in their items: after a paragraph, first, alone, in a
    # nested item; each reads back as a heading of its level.
    ("heading-in-item",
     doc(bullets([para("a"), header(1, [S("h")]), para("b")], [para("c")]),
         ordered([[header(2, [S("first")]), para("p")], [header(3, [S("only")])],
                  [para("n"), bullets([para("m"), header(4, [S("deep")]), para("z")])]]), para("end")),
     [bullets([para("a"), header(1, [S("h")], "h"), para("b")], [para("c")]),
      ordered([[header(2, [S("first")], "first"), para("p")], [header(3, [S("only")], "only")],
               [para("n"), bullets([para("m"), header(4, [S("deep")], "deep"), para("z")])]]), para("end")],
     "    \u2022 a\n    \u2022 h\n    \u2022 b\n    \u2022 c\n    1. \n    \u2022 first\n    \u2022 p\n    2. \n"
     "    \u2022 only\n    3. n\n        \u25e6 m\n        \u25e6 deep\n        \u25e6 z\nend\n"),
    # A list in a quote or a division in an item stays in that item, at its
    # depth; the quote and the division themselves are not kept around it.
    ("list-in-quote-or-division-in-item",
     doc(ordered([[para("a"), quote(bullets([plain("x"), bullets([plain("y")])]))], [para("b")]]),
         bullets([plain("c"), div([ordered([[plain("d")], [plain("e")]])]), plain("f")], [quote(bullets([plain("g")]))]),
         para("end")),
     [ordered([[para("a"), bullets([plain("x"), bullets([plain("y")])])], [para("b")]]),
      bullets([plain("c"), ordered([[plain("d")], [plain("e")]]), plain("f")], [bullets([plain("g")])]), para("end")],
     "    1. a\n        \u25e6 x\n            \u25aa y\n    2. b\n    \u2022 c\n        1. d\n        2. e\n    \u2022 f\n"
     "    \u2022 \n        \u25e6 g\nend\n"),
    # A quote of two paragraphs in an item stays one quote; two code blocks
    # stay two.
    ("quote-in-item",
     doc(ordered([[para("a"), quote(para("q1"), para("q2")), code_block("k1"), code_block("k2"), para("b")]]),
         para("end")),
     [ordered([[para("a"), quote(para("q1"), para("q2")), code_block("k1"), code_block("k2"), para("b")]]),
      para("end")],
     "    1. a\n    \u2022 q1\n    \u2022 q2\n    \u2022 k1\n    \u2022 k2\n    \u2022 b\nend\n"),
    # Nested lists keep their start numbers, straight in an item or in a
    # quote in it.
    ("nested-list-start-numbers",
     doc(bullets([plain("a"), ordered([[plain("b")], [plain("c")]], start=3),
                  quote(ordered([[plain("d")]], start=7, style="LowerRoman", delim="OneParen"))]), para("end")),
     [bullets([plain("a"), ordered([[plain("b")], [plain("c")]], start=3),
               ordered([[plain("d")]], start=7, style="LowerRoman", delim="OneParen")]), para("end")],
     "    \u2022 a\n        3. b\n        4. c\n        vii) d\nend\n"),
    # Definition lists stay in their items: first, after a paragraph, with
    # a list in a definition, in a nested item.
    ("definitions-in-item",
     doc(bullets([deflist(([S("t1")], [[para("d1"), bullets([plain("x")]), para("d1b")]]), ([S("t2")], [[para("d2")]])),
                  para("after")],
                 [plain("b"), ordered([[para("n"), deflist(([S("t3")], [[para("d3")]]))]])]), para("end")),
     [bullets([deflist(([S("t1")], [[para("d1"), bullets([plain("x")]), para("d1b")]]), ([S("t2")], [[para("d2")]])),
               para("after")],
              [plain("b"), ordered([[para("n"), deflist(([S("t3")], [[para("d3")]]))]])]), para("end")],
     "    \u2022 \n    \u2022 t1\n    \u2022 d1\n        \u25e6 x\n    \u2022 d1b\n    \u2022 t2\n    \u2022 d2\n"
     "    \u2022 after\n    \u2022 b\n        1. n\n        \u25e6 t3\n        \u25e6 d3\nend\n"),
    # Code, a table and a heading after a nested list go on in the outer
    # item.
    ("after-nested-list-in-item",
     doc(bullets([plain("a"), bullets([plain("b")]), code_block("k")], [plain("c"), bullets([plain("n")]), ONE_CELL("t")],
                 [plain("d"), bullets([plain("m")]), header(2, [S("h")])]), para("end")),
     [bullets([plain("a"), bullets([plain("b")]), code_block("k")], [plain("c"), bullets([plain("n")]), ONE_CELL("t")],
              [plain("d"), bullets([plain("m")]), header(2, [S("h")], "h")]), para("end")],
     "    \u2022 a\n        \u25e6 b\n    \u2022 k\n    \u2022 c\n        \u25e6 n\nt\n    \u2022 \n    \u2022 d\n"
     "        \u25e6 m\n    \u2022 h\nend\n"),
]


@pytest.mark.parametrize("source,expected", [c[1:3] for c in ROUND_TRIP_CASES], ids=[c[0] for c in ROUND_TRIP_CASES])
def test_read_back_and_second_pass(source, expected):
    data = write(source)
    once = q.convert(data, "docx", "json")
    assert json.loads(once)["blocks"] == expected
    assert q.convert(q.convert(data, "docx", "docx"), "docx", "json") == once


# (name, Markdown dialect, text, what it reads back as after DOCX; a second
# pass gives the same)
MARKDOWN_ROUND_TRIPS = [
    ("heading-in-item", "markdown", "- a\n\n  # h\n\n  b\n- c\n", "- a\n\n  # h\n\n  b\n\n- c\n"),
    ("list-in-quote-in-item", "markdown", "1. a\n\n   > - x\n   >   - y\n2. b\n",
     "1.  a\n\n    - x\n      - y\n\n2.  b\n"),
    ("headings-first-and-alone-in-items", "markdown", "- # first\n\n  p\n- ## only\n- c\n  - # deep\n",
     "- # first\n\n  p\n\n- ## only\n\n- c\n\n  - # deep\n"),
    ("code-after-nested-list", "markdown", "- a\n  - b\n\n  ```\n  code\n  ```\n- c\n",
     "- a\n\n  - b\n\n  ```\n  code\n  ```\n\n- c\n"),
    ("definitions-in-item", "pandoc_markdown",
     "- a\n\n  Term\n  :   def one\n\n  Other\n  :   def two\n\n  after\n- b\n",
     "- a\n\n  Term\n\n  :   def one\n\n  Other\n\n  :   def two\n\n  after\n\n- b\n"),
    ("quote-of-two-paragraphs-in-item", "markdown", "1. a\n\n   > p1\n   >\n   > p2\n\n   after\n2. b\n",
     "1.  a\n\n    > p1\n    >\n    > p2\n\n    after\n\n2.  b\n"),
]


@pytest.mark.parametrize("dialect,md,expected", [c[1:] for c in MARKDOWN_ROUND_TRIPS],
                         ids=[c[0] for c in MARKDOWN_ROUND_TRIPS])
def test_markdown_through_docx_and_second_pass(dialect, md, expected):
    once = q.convert(q.convert(md, dialect, "docx"), "docx", dialect)
    assert once == expected
    assert q.convert(q.convert(once, dialect, "docx"), "docx", dialect) == once


def test_round_trip_cases_read_by_libreoffice_and_python_docx():
    packages = {c[0]: write(c[1]) for c in ROUND_TRIP_CASES}
    with tempfile.TemporaryDirectory() as tmp:
        texts = libreoffice(tmp, packages, "txt:Text")
    assert texts == {c[0]: c[3] for c in ROUND_TRIP_CASES}
    for name, data in packages.items():
        judged(data)
    assert python_docx_text(packages["raw-breaks"]) == "Aa Bb\nlinux win32\n\n"
    assert python_docx_text(packages["list-in-definition"]) == "Term\ntext\nx\ny\nOther\np\nq\nafter\n"
    assert python_docx_text(packages["code-ending-in-empty-lines"]) == "a\n\np\nb\n\n\nq\n\n\n"
    assert python_docx_text(packages["rule-in-item"]) == "Foo\n\nBar\na\n\nb\n\nend\n"
    assert python_docx_text(packages["table-in-item"]) == "a\nt1\n\nb\nt2\n\nc\nx\nt3\n\ny\nt4\n\ncap\nafter\nend\n"
    assert python_docx_text(packages["list-first-in-item"]) == "\na\nb\nc\nd\n\n\nx\ny\nz\n\nw\n\nv\nend\n"
    assert python_docx_text(packages["heading-in-item"]) == "a\nh\nb\nc\n\nfirst\np\n\nonly\nn\nm\ndeep\nz\nend\n"
    assert python_docx_text(packages["list-in-quote-or-division-in-item"]) == "a\nx\ny\nb\nc\nd\ne\nf\n\ng\nend\n"
    assert python_docx_text(packages["nested-list-start-numbers"]) == "a\nb\nc\nd\nend\n"
    assert python_docx_text(packages["definitions-in-item"]) == "\nt1\nd1\nx\nd1b\nt2\nd2\nafter\nb\nn\nt3\nd3\nend\n"
    assert python_docx_text(packages["quote-in-item"]) == "a\nq1\nq2\nk1\nk2\nb\nend\n"
    assert python_docx_text(packages["after-nested-list-in-item"]) == "a\nb\nk\nc\nn\nt\n\nd\nm\nh\nend\n"
    # Every note is one of the body's, numbered in order; its own mark and
    # the marks of the notes it held are in its text.
    with tempfile.TemporaryDirectory() as tmp:
        page = libreoffice(tmp, {"notes": packages["note-in-note"]})["notes"]
    # (each mark runs into the word before it, as marks do)
    assert words(html_text(page)[0]) == ["main123", "tail4", "1outer2after", "2inner3", "3deepest", "4next"]
    assert python_docx_text(packages["note-in-note"]) == "main tail\n"
