"""The DOCX reader on documents other tools made: python-docx builds
realistic packages (its own template's styles, tables with merged cells,
pictures, numbering, a footnotes part added the way Word lays it out), an
office suite made the Pro Git corpus file, and LibreOffice, when installed,
converts a document of ours."""
import base64
import io
import json
import lzma
import os
import subprocess
import tempfile
import zipfile

import pytest

import _quillery as q
from conftest import shared, soffice_command
from jsondoc import NOATTR, SPACE, P, Pl, S, cell, colspec, header, ordered, quote, table, words
from jsondoc import row as table_row

docx = pytest.importorskip("docx", reason="python-docx (PyPI) is not installed")
from docx.oxml import parse_xml  # noqa: E402
from docx.oxml.ns import nsdecls  # noqa: E402
from docx.shared import Inches  # noqa: E402

PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360f8cf0000000301010018dd8db00000000049454e44ae426082")


def saved(document):
    buf = io.BytesIO()
    document.save(buf)
    return buf.getvalue()


def read(data):
    return json.loads(q.convert(data, "docx", "json"))


def text(x):
    """The plain text of any part of a document in the JSON form."""
    out = []

    def walk(v):
        if isinstance(v, dict):
            t = v.get("t")
            if t == "Str":
                out.append(v["c"])
            elif t in ("Space", "SoftBreak", "LineBreak"):
                out.append(" ")
            elif t == "Code":
                out.append(v["c"][1])
            elif t == "Quoted":
                walk(v["c"][1])
            else:
                walk(v.get("c"))
        elif isinstance(v, list):
            for y in v:
                walk(y)
    walk(x)
    return norm("".join(out))


def norm(s):
    """White space collapsed; quotes dropped (Quoted inlines on one side,
    quote characters on the other)."""
    return " ".join(s.translate({ord(c): None for c in "\"'\u201c\u201d\u201e\u2018\u2019\u201a\u00ab\u00bb"}).split())


def test_python_docx_styles_headings_and_title():
    d = docx.Document()
    d.add_heading("The Title", 0)
    d.add_heading("Chapter One", 1)
    par = d.add_paragraph("Some ")
    par.add_run("bold").bold = True
    par.add_run(" and ")
    par.add_run("italic").italic = True
    par.add_run(".")
    d.add_heading("Chapter One", 2)
    d.add_paragraph("A quotation.", style="Quote")
    doc = read(saved(d))
    assert doc["meta"]["title"] == {"t": "MetaInlines", "c": [{"t": "Str", "c": "The"}, {"t": "Space"},
                                                               {"t": "Str", "c": "Title"}]}
    assert doc["blocks"] == [
        header(1, words("Chapter One"), "chapter-one"),
        P(S("Some"), SPACE, {"t": "Strong", "c": [S("bold")]}, SPACE, S("and"), SPACE,
          {"t": "Emph", "c": [S("italic")]}, S(".")),
        header(2, words("Chapter One"), "chapter-one-1"),
        quote(P(*words("A quotation.")))]


def test_python_docx_table_with_merged_cells():
    d = docx.Document()
    d.add_paragraph("before")
    t = d.add_table(rows=3, cols=3)
    for i, row in enumerate(t.rows):
        for j, c in enumerate(row.cells):
            c.text = f"r{i}c{j}"
    t.cell(0, 0).merge(t.cell(0, 1))  # gridSpan 2
    t.cell(1, 2).merge(t.cell(2, 2))  # vMerge over two rows
    # python-docx marks the first row as the head (tblLook 04A0); merging
    # joins the texts as paragraphs of the first cell.
    assert read(saved(d))["blocks"] == [P(S("before")), table(
        [colspec(width=1 / 3)] * 3,
        [table_row(cell(P(S("r0c0")), P(S("r0c1")), colspan=2), cell(Pl(S("r0c2"))))],
        [table_row(cell(Pl(S("r1c0"))), cell(Pl(S("r1c1"))), cell(P(S("r1c2")), P(S("r2c2")), rowspan=2)),
         table_row(cell(Pl(S("r2c0"))), cell(Pl(S("r2c1"))))])]


def test_python_docx_picture_and_media():
    d = docx.Document()
    d.add_picture(io.BytesIO(PNG), width=Inches(2))
    d.add_paragraph("after")
    data = saved(d)
    img = {"t": "Image", "c": [["", [], [["width", "2.0in"], ["height", "2.0in"]]], [], ["media/image1.png", ""]]}
    assert read(data)["blocks"] == [P(img), P(S("after"))]
    # With media asked for (a notebook output), the picture's bytes travel.
    nb = json.loads(q.convert(data, "docx", "ipynb"))
    assert [c.get("attachments") for c in nb["cells"]] == [
        {"media/image1.png": {"image/png": base64.b64encode(PNG).decode()}}]


def test_python_docx_numbering():
    d = docx.Document()
    d.add_paragraph("intro")
    numbering = d.part.numbering_part.element
    numbering.append(parse_xml(
        f'<w:abstractNum {nsdecls("w")} w:abstractNumId="90">'
        '<w:lvl w:ilvl="0"><w:start w:val="3"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1)"/></w:lvl>'
        '<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="o"/></w:lvl>'
        '</w:abstractNum>'))
    numbering.append(parse_xml(f'<w:num {nsdecls("w")} w:numId="90"><w:abstractNumId w:val="90"/></w:num>'))
    for txt, lvl in [("one", 0), ("sub", 1), ("two", 0)]:
        par = d.add_paragraph(txt, style="List Paragraph")
        par._p.get_or_add_pPr().append(parse_xml(
            f'<w:numPr {nsdecls("w")}><w:ilvl w:val="{lvl}"/><w:numId w:val="90"/></w:numPr>'))
    assert read(saved(d))["blocks"] == [P(S("intro")), ordered(
        [[P(S("one")), {"t": "BulletList", "c": [[P(S("sub"))]]}], [P(S("two"))]], start=3, delim="OneParen")]


def test_python_docx_with_footnotes_part():
    d = docx.Document()
    par = d.add_paragraph("Text")
    run = par.add_run()
    run._r.append(parse_xml(f'<w:footnoteReference {nsdecls("w")} w:id="1"/>'))
    data = saved(d)
    footnotes = (f'<?xml version="1.0" encoding="UTF-8"?><w:footnotes {nsdecls("w")}>'
                 '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>'
                 '<w:footnote w:id="1"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> The note.'
                 '</w:t></w:r></w:p></w:footnote></w:footnotes>')
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            dst.writestr(info, src.read(info))
        dst.writestr("word/footnotes.xml", footnotes)
    b = read(out.getvalue())["blocks"]
    assert b == [{"t": "Para", "c": [{"t": "Str", "c": "Text"}, {"t": "Note", "c": [
        {"t": "Para", "c": [{"t": "Str", "c": "The"}, {"t": "Space"}, {"t": "Str", "c": "note."}]}]}]}]


# ---- the Pro Git corpus file, made by an office suite ----
def _heads(blocks):
    return [text(b["c"][2]) for b in blocks if b["t"] == "Header"]


def _walk(blocks, f):
    stack = list(blocks)
    while stack:
        b = stack.pop()
        f(b)
        t, c = b["t"], b.get("c")
        if t == "BulletList":
            for it in c:
                stack.extend(it)
        elif t == "OrderedList":
            for it in c[1]:
                stack.extend(it)
        elif t == "BlockQuote":
            stack.extend(c)
        elif t in ("Div", "Figure"):
            stack.extend(c[-1])
        elif t == "DefinitionList":
            for _, defs in c:
                for d_ in defs:
                    stack.extend(d_)
        elif t == "Table":
            for r_ in c[3][1] + [r for body in c[4] for r in body[2] + body[3]] + c[5][1]:
                for cell in r_[1]:
                    stack.extend(cell[4])


def test_progit_corpus_keeps_headings_lists_and_code():
    data = open(shared("corpus", "progit1m.docx"), "rb").read()
    got = read(data)
    book = json.loads(q.convert(lzma.open(shared("corpus", "progit.md.xz")).read(), "markdown", "json"))
    heads = _heads(got["blocks"])
    book_heads = _heads(book["blocks"])
    # The file holds the start of the book: its headings are the book's first ones.
    assert len(heads) > 600
    assert heads == book_heads[:len(heads)]
    # The same stretch of the book.
    count, end = 0, len(book["blocks"])
    for i, b in enumerate(book["blocks"]):
        if b["t"] == "Header":
            count += 1
            if count == len(heads) + 1:
                end = i
                break
    stretch = book["blocks"][:end]

    def tally(blocks):
        n = {"items": 0, "cells": 0, "code": [], "paras": set()}

        def f(b):
            if b["t"] == "BulletList":
                n["items"] += len(b["c"])
            elif b["t"] == "OrderedList":
                n["items"] += len(b["c"][1])
            elif b["t"] == "Table":
                n["cells"] += sum(len(r_[1]) for r_ in b["c"][3][1] + [r for body in b["c"][4] for r in body[3]])
            elif b["t"] == "CodeBlock":
                n["code"].extend(norm(line) for line in b["c"][1].split("\n") if line.strip())
            elif b["t"] in ("Para", "Plain"):
                n["paras"].add(text(b["c"]))
        _walk(blocks, f)
        return n

    mine, theirs = tally(got["blocks"]), tally(stretch)
    assert mine["items"] == theirs["items"] > 100
    assert mine["cells"] == theirs["cells"]
    # DOCX has no code blocks here: each code line is a paragraph of its own.
    assert len(theirs["code"]) > 6000
    missing = [line for line in theirs["code"] if line not in mine["paras"]]
    assert missing == []


def test_progit_corpus_to_every_format():
    data = open(shared("corpus", "progit1m.docx"), "rb").read()
    for fmt in ("html", "markdown", "plain", "latex", "ipynb"):
        assert len(q.convert(data, "docx", fmt)) > 100_000


# ---- a document an office suite converts ----
def test_libreoffice_made_docx_reads():
    with tempfile.TemporaryDirectory() as tmp:
        soffice = soffice_command(tmp)
        if not soffice:
            pytest.skip("LibreOffice (soffice) is not installed")
        src = os.path.join(tmp, "in.html")
        with open(src, "w") as f:
            f.write("<h1>Heading</h1><p>Para <b>bold</b></p><ul><li>one</li><li>two</li></ul>"
                    "<table><tr><td>a</td><td>b</td></tr></table>")
        subprocess.run([*soffice, "--convert-to", "docx:MS Word 2007 XML", "--outdir", tmp, src],
                       check=True, capture_output=True, timeout=120)
        data = open(os.path.join(tmp, "in.docx"), "rb").read()
    b = read(data)["blocks"]
    # The column widths are the office suite's own choice; the rest is ours.
    assert b[3]["t"] == "Table"
    b[3]["c"][2] = [[a, {"t": "ColWidthDefault"}] for a, _ in b[3]["c"][2]]
    left = [{"t": "AlignLeft"}, {"t": "ColWidthDefault"}]
    assert b == [header(1, [S("Heading")], "heading"), P(S("Para"), SPACE, {"t": "Strong", "c": [S("bold")]}),
                 {"t": "BulletList", "c": [[P(S("one"))], [P(S("two"))]]},
                 table([left, left], [], [table_row(*[[NOATTR, {"t": "AlignLeft"}, 1, 1, [Pl(S(x))]] for x in "ab"])])]


def libreoffice_docx(tmp, name, source):
    """The DOCX LibreOffice makes of a flat ODT document."""
    soffice = soffice_command(tmp)
    if not soffice:
        pytest.skip("LibreOffice (soffice) is not installed")
    src = os.path.join(tmp, name + ".fodt")
    with open(src, "w") as f:
        f.write(source)
    subprocess.run([*soffice, "--convert-to", "docx:MS Word 2007 XML", "--outdir", tmp, src],
                   check=True, capture_output=True, timeout=120)
    return open(os.path.join(tmp, name + ".docx"), "rb").read()


FODT = ('<?xml version="1.0" encoding="UTF-8"?><office:document '
        'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
        'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
        'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3" '
        'office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text>{}'
        '</office:text></office:body></office:document>')


def test_libreoffice_text_box_reads_once_after_its_paragraph():
    # LibreOffice writes the box twice (a shape, and a VML fallback).
    body = ('<text:p>Before the box.</text:p><text:p>Anchor text<draw:frame draw:name="Box" '
            'text:anchor-type="paragraph" svg:width="5cm" svg:height="2cm"><draw:text-box>'
            '<text:p>Datum plane</text:p><text:p>Second line</text:p></draw:text-box></draw:frame></text:p>'
            '<text:p>After the box.</text:p>')
    with tempfile.TemporaryDirectory() as tmp:
        data = libreoffice_docx(tmp, "box", FODT.format(body))
    paras = [text(b) for b in read(data)["blocks"]]
    assert paras == ["Before the box.", "Anchor text", "Datum plane", "Second line", "After the box."]
