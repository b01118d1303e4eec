"""Tables whose cells span rows and columns through the HTML, EPUB, DOCX and
ODT writers and back through the DOCX and ODT readers: every cell stays under
its column, with its spans clipped to the table and to its section (the head,
a body, the foot), as a browser lays the table out. DOCX writes the spans as
w:gridSpan and vertical merges (a continuing w:vMerge cell in each row below),
ODT as spans with a covered cell at every position a span takes."""
import io
import json
import os
import shutil
import subprocess
import zipfile

import pytest

import _quillery as q
from conftest import soffice_command
from jsondoc import doc
from test_docx_write import html_text, para_xml, run_xml, tbl_xml, tc_xml
from test_table_cells import (CONSUMED_TABLES, SPAN_TABLES, html_cells, spanned, spanned_table, tr, tree_cells,
                              walk)

import docx as python_docx  # python-docx
from odf import table as odftable
from odf import teletype
from odf import text as odftext
from odf.opendocument import load as odf_load


def package_part(data, name):
    return zipfile.ZipFile(io.BytesIO(data)).read(name).decode()


def docx_table(data):
    """The first table of word/document.xml, with the empty paragraph after it."""
    d = package_part(data, "word/document.xml")
    return d[d.index("<w:tbl>"):d.index("</w:tbl>") + len("</w:tbl><w:p/>")]


def odt_table(data):
    d = package_part(data, "content.xml")
    return d[d.index("<table:table "):d.index("</table:table>") + len("</table:table>")]


# A cell in a written package, each spanning one row and column unless told.
def dcell(text, cols=1, rows=1):
    props = (f'<w:gridSpan w:val="{cols}"/>' if cols > 1 else "") + ('<w:vMerge w:val="restart"/>' if rows > 1 else "")
    return tc_xml(para_xml(run_xml(text), "Compact"), props)


def dcont(cols=1):
    return tc_xml("<w:p/>", (f'<w:gridSpan w:val="{cols}"/>' if cols > 1 else "") + "<w:vMerge/>")


COVERED = "<table:covered-table-cell/>"


def ocell(text=None, cols=1, rows=1, empty="Table_20_Contents"):
    spans = (f' table:number-columns-spanned="{cols}"' if cols > 1 else "") + \
        (f' table:number-rows-spanned="{rows}"' if rows > 1 else "")
    content = f'<text:p text:style-name="Text_20_body">{text}</text:p>' if text else \
        f'<text:p text:style-name="{empty}"/>'
    return f'<table:table-cell{spans} office:value-type="string">{content}</table:table-cell>' + COVERED * (cols - 1)


def otable(columns, head, rows):
    """head and rows: lists of rows, each a list of cell texts."""
    out = '<table:table table:name="Table1">' + "<table:table-column/>" * columns
    if head:
        out += "<table:table-header-rows>" + "".join(f"<table:table-row>{''.join(r)}</table:table-row>" for r in head)
        out += "</table:table-header-rows>"
    return out + "".join(f"<table:table-row>{''.join(r)}</table:table-row>" for r in rows) + "</table:table>"


# A row's own cells stop before a column held from above: an empty cell
# fills the gap. A cell that finds no free column (the two columns are
# taken) follows the last one, without spans.
GAP_AND_OVERFLOW = {
    "gap before a held column": ("<table><tr><td>a</td><td>b</td><td rowspan=2>c</td></tr><tr><td>d</td></tr></table>",
                                 "html"),
    "cell past the last column": (doc(spanned_table(2, [], [[tr(spanned("a", 2), spanned("b")),
                                                             tr(spanned("c"), spanned("d"))]], [])), "json"),
}
ALL_TABLES = dict(CONSUMED_TABLES, **GAP_AND_OVERFLOW)

THIRDS = [3120] * 3
DOCX_OUTPUTS = [
    ("the issue's table", tbl_xml(THIRDS, [[dcell("W", 2), dcell("C")], [dcell("T", rows=2), dcell("b1"), dcell("c1")],
                                           [dcont(), dcell("b2"), dcell("c2")]], first_row=1, header_rows=1)),
    # Each section's merges end with it; the foot's spans two columns.
    ("head, body and foot", tbl_xml(THIRDS, [
        [dcell("Ha", rows=2), dcell("Hb", 2)], [dcont(), dcell("Hc"), dcell("Hd")],
        [dcell("a"), dcell("b", 2)], [dcell("c", rows=2), dcell("d"), dcell("e")], [dcont(), dcell("f"), dcell("g")],
        [dcell("Fa", 2, 2), dcell("Fb")], [dcont(2), dcell("Fc")]], first_row=1, header_rows=2)),
    ("row span into the next body", tbl_xml([4680] * 2, [[dcell("a", rows=2), dcell("b")], [dcont(), dcell("c")],
                                                         [dcell("d"), dcell("e")]])),
    ("spans clipped at the edge", tbl_xml(THIRDS, [[dcell("a"), dcell("b", 2)], [dcell("c", rows=2), dcell("d", 2)],
                                                   [dcont(), dcell("e"), dcell("f")]])),
    ("gap before a held column", tbl_xml(THIRDS, [[dcell("a"), dcell("b"), dcell("c", rows=2)],
                                                  [dcell("d"), tc_xml("<w:p/>"), dcont()]])),
    # "d" stands in a grid column of its own.
    ("cell past the last column", tbl_xml([4680] * 2 + [3120], [[dcell("a", rows=2), dcell("b")],
                                                                [dcont(), dcell("c"), dcell("d")]])),
]
ODT_OUTPUTS = [
    ("the issue's table", otable(3, [[ocell("W", 2), ocell("C")]], [
        [ocell("T", rows=2), ocell("b1"), ocell("c1")], [COVERED, ocell("b2"), ocell("c2")]])),
    ("head, body and foot", otable(3, [[ocell("Ha", rows=2), ocell("Hb", 2)], [COVERED, ocell("Hc"), ocell("Hd")]], [
        [ocell("a"), ocell("b", 2)], [ocell("c", rows=2), ocell("d"), ocell("e")], [COVERED, ocell("f"), ocell("g")],
        [ocell("Fa", 2, 2), ocell("Fb")], [COVERED * 2, ocell("Fc")]])),
    ("row span into the next body", otable(2, [], [[ocell("a", rows=2), ocell("b")], [COVERED, ocell("c")],
                                                   [ocell("d"), ocell("e")]])),
    ("spans clipped at the edge", otable(3, [], [[ocell("a"), ocell("b", 2)], [ocell("c", rows=2), ocell("d", 2)],
                                                 [COVERED, ocell("e"), ocell("f")]])),
    ("gap before a held column", otable(3, [], [[ocell("a"), ocell("b"), ocell("c", rows=2)],
                                                [ocell("d"), ocell(), COVERED]])),
    ("cell past the last column", otable(3, [], [[ocell("a", rows=2), ocell("b")], [COVERED, ocell("c"), ocell("d")]])),
]


# A staircase of row spans: row r of n holds a cell spanning the n - r rows
# left and one more cell, n(n - 1)/2 continuation (DOCX) or covered (ODT)
# cells in all. Past what a document may write (2**20 continuation cells,
# a million covered and empty ones), the whole table is written with each
# cell in one row, every cell kept: row r holds "A<r>" and "B<r>" in its
# first two columns. The table after it, whose span fits in what is left,
# keeps it.
def staircase(n):
    return "<table>" + "".join(f'<tr><td rowspan="{n - r}">A{r}</td><td>B{r}</td></tr>' for r in range(n)) + "</table>"


SMALL_SPAN = '<table><tr><td rowspan="2">s</td><td>t</td></tr><tr><td>u</td></tr></table>'


def test_docx_table_past_the_continuation_budget_keeps_every_cell_in_one_row():
    n = 1449  # 1,049,076 continuation cells; 1,448 rows would take 1,047,628
    d = package_part(q.convert(staircase(n) + SMALL_SPAN, "html", "docx"), "word/document.xml")
    first, second = d.index("<w:tbl>"), d.rindex("<w:tbl>")
    assert d[first:second] == tbl_xml([round(9360 / (n + 1))] * (n + 1),
                                      [[dcell(f"A{r}"), dcell(f"B{r}")] for r in range(n)])
    assert d[second:d.rindex("</w:tbl>") + len("</w:tbl><w:p/>")] == docx_table(q.convert(SMALL_SPAN, "html", "docx"))


def test_odt_table_past_the_covered_cell_budget_keeps_every_cell_in_one_row():
    n = 1415  # 1,000,405 covered cells; 1,414 rows would take 998,991
    c = package_part(q.convert(staircase(n) + SMALL_SPAN, "html", "odt"), "content.xml")
    first, second = c.index("<table:table "), c.rindex("<table:table ")
    assert c[first:second] == otable(n + 1, [], [[ocell(f"A{r}"), ocell(f"B{r}")] for r in range(n)])
    assert c[second:c.index("</table:table>", second) + len("</table:table>")] == \
        odt_table(q.convert(SMALL_SPAN, "html", "odt")).replace('"Table1"', '"Table2"')


@pytest.mark.parametrize("name, expected", DOCX_OUTPUTS, ids=[n for n, _ in DOCX_OUTPUTS])
def test_docx_writes_each_cell_under_its_column(name, expected):
    data, frm = ALL_TABLES[name]
    assert docx_table(q.convert(data, frm, "docx")) == expected


@pytest.mark.parametrize("name, expected", ODT_OUTPUTS, ids=[n for n, _ in ODT_OUTPUTS])
def test_odt_writes_each_cell_under_its_column(name, expected):
    data, frm = ALL_TABLES[name]
    assert odt_table(q.convert(data, frm, "odt")) == expected


def html_rows(*rows, element="td"):
    out = ""
    for r in rows:
        out += "<tr>\n" + "".join(f"<{element}{a}>{t}</{element}>\n" for t, a in r) + "</tr>\n"
    return out


HTML_OUTPUTS = [
    ("the issue's table", '<table>\n<thead>\n' + html_rows([("W", ' colspan="2"'), ("C", "")], element="th")
     + "</thead>\n<tbody>\n" + html_rows([("T", ' rowspan="2"'), ("b1", ""), ("c1", "")], [("b2", ""), ("c2", "")])
     + "</tbody>\n</table>\n"),
    # "a" spans the two rows of its body, not the row of the next.
    ("row span into the next body", "<table>\n<tbody>\n" + html_rows([("a", ' rowspan="2"'), ("b", "")], [("c", "")])
     + "</tbody>\n<tbody>\n" + html_rows([("d", ""), ("e", "")]) + "</tbody>\n</table>\n"),
    ("spans clipped at the edge", "<table>\n<tbody>\n" + html_rows(
        [("a", ""), ("b", ' colspan="2"')], [("c", ' rowspan="2"'), ("d", ' colspan="2"')], [("e", ""), ("f", "")])
     + "</tbody>\n</table>\n"),
    ("head, body and foot", "<table>\n<thead>\n" + html_rows(
        [("Ha", ' rowspan="2"'), ("Hb", ' colspan="2"')], [("Hc", ""), ("Hd", "")], element="th")
     + "</thead>\n<tbody>\n" + html_rows([("a", ""), ("b", ' colspan="2"')], [("c", ' rowspan="2"'), ("d", ""), ("e", "")],
                                        [("f", ""), ("g", "")])
     + "</tbody>\n<tfoot>\n" + html_rows([("Fa", ' rowspan="2" colspan="2"'), ("Fb", "")], [("Fc", "")])
     + "</tfoot>\n</table>\n"),
    ("cell past the last column", "<table>\n<tbody>\n" + html_rows(
        [("a", ' rowspan="2"'), ("b", "")], [("c", ""), ("d", "")]) + "</tbody>\n</table>\n"),
]


@pytest.mark.parametrize("name, expected", HTML_OUTPUTS, ids=[n for n, _ in HTML_OUTPUTS])
def test_html_writes_each_cell_under_its_column(name, expected):
    data, frm = ALL_TABLES[name]
    assert q.convert(data, frm, "html") == expected


def aligned_table(alignments, rows):
    t = spanned_table(len(alignments), [], [rows], [])
    for colspec, a in zip(t["c"][2], alignments):
        colspec[0] = {"t": a}
    return doc(t)


# The issue's table under columns aligned left, centre and right: "b2" and
# "c2" stand in the second and third columns.
ALIGNED = aligned_table(["AlignLeft", "AlignCenter", "AlignRight"], [
    tr(spanned("T", 2), spanned("b1"), spanned("c1")), tr(spanned("b2"), spanned("c2"))])


def test_html_cells_take_the_alignment_of_the_column_they_stand_in():
    left, center, right = (f' style="text-align: {a};"' for a in ("left", "center", "right"))
    assert q.convert(ALIGNED, "json", "html") == "<table>\n<tbody>\n" + html_rows(
        [("T", ' rowspan="2"' + left), ("b1", center), ("c1", right)], [("b2", center), ("c2", right)]) \
        + "</tbody>\n</table>\n"


def test_docx_cells_take_the_alignment_of_the_column_they_stand_in():
    jc = {a: f'<w:jc w:val="{a}"/>' for a in ("left", "center", "right")}
    c = lambda text, a, props="": tc_xml(para_xml(run_xml(text), "Compact", jc[a]), props)  # noqa: E731
    assert docx_table(q.convert(ALIGNED, "json", "docx")) == tbl_xml(THIRDS, [
        [c("T", "left", '<w:vMerge w:val="restart"/>'), c("b1", "center"), c("c1", "right")],
        [dcont(), c("b2", "center"), c("c2", "right")]])


def test_epub_chapter_holds_the_html_table():
    # The chapter's table is the HTML writer's, every cell under its column.
    data, frm = CONSUMED_TABLES["the issue's table"]
    chapter = package_part(q.convert(data, frm, "epub"), "EPUB/text/ch001.xhtml")
    html = q.convert(data, frm, "html")
    assert html.rstrip("\n") in chapter
    assert html_cells(chapter, 3) == expected_cells("the issue's table")[0]


def expected_cells(name):
    """{text: (row, column, rows, columns)} of a table's cells as the tree
    places them, and its column count."""
    data, frm = ALL_TABLES[name]
    tree = q.convert(data, frm, "json")
    t = next(x for x in walk(json.loads(tree)["blocks"]) if x.get("t") == "Table")["c"]
    return tree_cells(tree), len(t[2])


# ---- back through the readers ----

def settled(data, frm, fmt):
    """The JSON of one pass through the package format and of a second."""
    first = q.convert(q.convert(data, frm, fmt), fmt, "json")
    return first, q.convert(q.convert(first, "json", fmt), fmt, "json")


@pytest.mark.parametrize("fmt", ["docx", "odt"])
@pytest.mark.parametrize("name", list(CONSUMED_TABLES) + ["gap before a held column"])
def test_cells_read_back_where_they_stood(name, fmt):
    # Each cell in its row and column with its spans, as the document has
    # them (clipped as the writers clip them), and the second pass gives the
    # first.
    data, frm = ALL_TABLES[name]
    first, second = settled(data, frm, fmt)
    assert tree_cells(first) == tree_cells(q.convert(data, frm, "json"))
    assert second == first


def without_widths(text):
    d = json.loads(text)
    for t in walk(d["blocks"]):
        if t.get("t") == "Table":
            for colspec in t["c"][2]:
                colspec[1] = {"t": "ColWidthDefault"}
    return d


@pytest.mark.parametrize("fmt", ["docx", "odt"])
def test_issue_table_reads_back_as_it_was_read(fmt):
    # The whole table: DOCX gives its columns widths.
    data, frm = SPAN_TABLES["the issue's table"]
    back = q.convert(q.convert(data, frm, fmt), fmt, "json")
    assert without_widths(back) == json.loads(q.convert(data, frm, "json"))


def test_html_reads_back_each_cell_in_its_column():
    for name, (data, frm) in ALL_TABLES.items():
        if name == "cell past the last column":
            continue  # it stands past the document's columns
        back = q.convert(q.convert(data, frm, "html"), "html", "json")
        assert (name, tree_cells(back)) == (name, tree_cells(q.convert(data, frm, "json")))


# ---- consumers ----

def libreoffice_pages(tmp_path, packages):
    """{name: LibreOffice's HTML of each package} ({name: (extension, bytes)})."""
    soffice = soffice_command(tmp_path)
    if soffice is None:
        pytest.skip("LibreOffice (soffice) is not installed")
    src, out = tmp_path / "in", tmp_path / "out"
    src.mkdir()
    paths = []
    for name, (ext, data) in packages.items():
        paths.append(src / f"{name}.{ext}")
        paths[-1].write_bytes(data)
    subprocess.run([*soffice, "--convert-to", "html", "--outdir", str(out), *map(str, paths)],
                   check=True, capture_output=True, timeout=900)
    return {name: (out / f"{name}.html").read_text(encoding="utf-8-sig") for name in packages}


def test_libreoffice_finds_each_cell_in_its_column(tmp_path):
    # LibreOffice opens each package and exports it as HTML: one grid of
    # rows, the sections joined.
    names = [n.replace(" ", "-").replace("'", "") for n in ALL_TABLES]
    packages = {}
    for key, (name, (data, frm)) in zip(names, ALL_TABLES.items()):
        for fmt in ("docx", "odt"):
            packages[f"{key}-{fmt}"] = (fmt, q.convert(data, frm, fmt))
    pages = libreoffice_pages(tmp_path, packages)
    for key, name in zip(names, ALL_TABLES):
        cells, width = expected_cells(name)
        if name == "cell past the last column":
            width, cells["d"] = 3, (1, 2, 1, 1)
        for fmt in ("docx", "odt"):
            got, want = html_cells(pages[f"{key}-{fmt}"], width), dict(cells)
            if name in ("cell past the last column", "cells beside a row span") and fmt == "docx":
                # LibreOffice stretches the last cell of the short first
                # row over the column after it ("d"'s).
                want["b"], got["b"] = want["b"][:2], got["b"][:2]
            assert (name, fmt, got) == (name, fmt, want)


def test_python_docx_finds_each_cell_at_every_position_it_takes():
    for name, (data, frm) in CONSUMED_TABLES.items():
        if name == "cells beside a row span":
            # Its first row is short of the last column, as a browser
            # shows it; python-docx takes every row as full.
            continue
        cells, width = expected_cells(name)
        t = python_docx.Document(io.BytesIO(q.convert(data, frm, "docx"))).tables[0]
        assert len(t.columns) == width
        for text, (row, col, rows, cols) in cells.items():
            first = t.cell(row, col)
            assert (name, " ".join(p.text for p in first.paragraphs)) == (name, text)
            assert first.grid_span == cols
            for r in range(row, row + rows):
                for c in range(col, col + cols):
                    assert t.cell(r, c)._tc is first._tc, (name, text, r, c)


def test_odfpy_finds_each_cell_and_a_covered_cell_at_every_other_position_it_takes():
    for name, (data, frm) in CONSUMED_TABLES.items():
        cells, _ = expected_cells(name)
        d = odf_load(io.BytesIO(q.convert(data, frm, "odt")))
        t = d.text.getElementsByType(odftable.Table)[0]
        found, covered = {}, set()
        for r, row in enumerate(t.getElementsByType(odftable.TableRow)):
            for c, e in enumerate(x for x in row.childNodes if x.qname[1] in ("table-cell", "covered-table-cell")):
                if e.qname[1] == "covered-table-cell":
                    covered.add((r, c))
                    continue
                text = " ".join(teletype.extractText(p) for p in e.getElementsByType(odftext.P))
                if text:
                    found[text] = (r, c, int(e.getAttribute("numberrowsspanned") or 1),
                                   int(e.getAttribute("numbercolumnsspanned") or 1))
        assert (name, found) == (name, cells)
        taken = {(r + i, c + j) for r, c, rows, cols in cells.values() for i in range(rows) for j in range(cols)}
        assert (name, covered) == (name, taken - {(r, c) for r, c, _, _ in cells.values()})


def test_epubcheck_accepts_the_tables_and_finds_each_cell_in_its_column(tmp_path):
    jar = "/usr/share/java/epubcheck.jar"
    if not shutil.which("java") or not os.path.exists(jar):
        pytest.skip("epubcheck with Java is not installed")
    blocks = []
    for name, (data, frm) in ALL_TABLES.items():
        blocks += json.loads(q.convert(data, frm, "json"))["blocks"]
    book = q.convert(json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": blocks}), "json", "epub")
    path = tmp_path / "tables.epub"
    path.write_bytes(book)
    r = subprocess.run(["java", "-jar", jar, str(path)], capture_output=True, text=True)
    assert r.returncode == 0 and "ERROR" not in r.stdout + r.stderr, (r.stdout + r.stderr)[-3000:]
    # One chapter, the tables in order.
    tables = package_part(book, "EPUB/text/ch001.xhtml").split("<table")[1:]
    assert len(tables) == len(ALL_TABLES)
    for name, page in zip(ALL_TABLES, tables):
        cells, width = expected_cells(name)
        if name == "cell past the last column":
            width, cells["d"] = 3, (1, 2, 1, 1)
        assert (name, html_cells("<table" + page, width)) == (name, cells)
