"""Percent-encoded links to a table cell's identifier and to the empty
anchors of raw HTML: "#c%20d" lands on the cell "c d" and "#r%20b" on
<a id="r b"></a> (a raw block's, a raw inline's, one of a "name" holding a
character beyond ASCII), as a browser matches a fragment, in every writer
that names a link's target itself. Whole outputs; docutils, asciidoctor and
pdflatex land every link, and so does LibreOffice in both packages."""
import subprocess

import pytest

import _quillery as q
from adoc_check import ASCIIDOCTOR, check
from conftest import soffice_command
from jsondoc import SPACE, I, P, S, cell, colspec, doc, link, plain, raw_block, row, table
from latex_compile import PDFLATEX, destinations
from rst_check import docutils, judge
from test_docx_write import body, document_rels_xml, hyperlink_rel_xml, para_xml, part, run_xml, tbl_xml, tc_xml
from test_epub_write import page
from test_odt_write import content_xml
from test_package_links import _landing_links

LINKS = P(link([S("1")], "#c%20d"), SPACE, link([S("2")], "#r%20b"), SPACE, link([S("3")], "#r%20i"), SPACE,
          link([S("4")], "#n%C2%A0m"))
CELLS = table([colspec(), colspec()], [], [row(cell(plain("one"), ident="c d"), cell(plain("two")))])
ANCHORS = [raw_block("html", '<a id="r b"></a>'),
           P(S("x"), SPACE, I("RawInline", ["html", '<a id="r i"></a>']), S("y"), SPACE,
             I("RawInline", ["html", '<a name="n\u00a0m"/>']), S("z"))]
DOC = doc(LINKS, CELLS, *ANCHORS)

TEXT = {
    "latex": "\\hyperref[cux20d]{1} \\hyperref[rux20b]{2} \\hyperref[rux20i]{3} \\hyperref[nuxa0m]{4}\n\n"
             "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}ll@{}}\n"
             "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
             "\\protect\\phantomsection\\label{cux20d}one & two \\\\\n\\end{longtable}\n}\n\n"
             "\\protect\\phantomsection\\label{rux20b}%\n\n"
             "x \\protect\\phantomsection\\label{rux20i}y \\protect\\phantomsection\\label{nuxa0m}z\n",
    # The cell's target makes the table a grid table.
    "rst": "`1 <c d_>`__ `2 <r b_>`__ `3 <r i_>`__ `4 <n\u00a0m_>`__\n\n"
           "+----------+-----+\n| .. _c d: | two |\n|          |     |\n| one      |     |\n+----------+-----+\n\n"
           ".. _r b:\n\n.. _r i:\n\n.. _n\u00a0m:\n\nx y z\n",
    "asciidoc": 'link:#c_d[1] link:#r_b[2] link:#r_i[3] link:#n_m[4]\n\n[cols=",",]\n|===\n|[[c_d]]one |two\n|===\n\n'
                "[[r_b]]\nx [[r_i]]y [[n_m]]z\n",
}


@pytest.mark.parametrize("writer", TEXT)
def test_text_writers_land_on_cells_and_anchors(writer):
    assert q.convert(DOC, "json", writer) == TEXT[writer]


def _bookmark(n, name):
    return f'<w:bookmarkStart w:id="{n}" w:name="{name}"/><w:bookmarkEnd w:id="{n}"/>'


def test_docx_links_name_the_bookmarks_of_cells_and_anchors():
    data = q.convert(DOC, "json", "docx")
    hyper = lambda k, t: f'<w:hyperlink r:id="rId{k}">' + run_xml(t, '<w:rStyle w:val="Hyperlink"/>') + "</w:hyperlink>"
    assert body(data) == (
        para_xml(run_xml(" ").join(hyper(k, str(k - 3)) for k in range(4, 8)))
        + tbl_xml([4680, 4680], [[tc_xml(para_xml(_bookmark(0, "c d") + run_xml("one"), "Compact")),
                                  tc_xml(para_xml(run_xml("two"), "Compact"))]])
        + para_xml(_bookmark(1, "r b") + run_xml("x") + run_xml(" ") + _bookmark(2, "r i") + run_xml("y")
                   + run_xml(" ") + _bookmark(3, "n\u00a0m") + run_xml("z")))
    assert part(data, "word/_rels/document.xml.rels") == document_rels_xml("".join(
        hyperlink_rel_xml(k, u) for k, u in zip(range(4, 8), ["#c d", "#r b", "#r i", "#n\u00a0m"])))


def test_odt_links_name_the_bookmarks_of_cells_and_anchors():
    data = q.convert(DOC, "json", "odt")
    a = lambda url, t: f'<text:a xlink:type="simple" xlink:href="{url}">{t}</text:a>'
    mark = lambda name: f'<text:bookmark text:name="{name}"/>'
    tb = lambda text: f'<text:p text:style-name="Text_20_body">{text}</text:p>'
    assert part(data, "content.xml") == content_xml("", (
        tb(" ".join(a(u, t) for u, t in [("#c d", "1"), ("#r b", "2"), ("#r i", "3"), ("#n\u00a0m", "4")]))
        + '<table:table table:name="Table1"><table:table-column/><table:table-column/><table:table-row>'
        + '<table:table-cell office:value-type="string">' + tb(mark("c d") + "one") + "</table:table-cell>"
        + '<table:table-cell office:value-type="string">' + tb("two") + "</table:table-cell>"
        + "</table:table-row></table:table>"
        + tb(mark("r b") + "x " + mark("r i") + "y " + mark("n\u00a0m") + "z")))


def test_epub_links_go_to_a_cell():
    # The chapter writes no raw HTML, so only the cell is a place to land.
    data = q.convert(doc(LINKS, CELLS), "json", "epub")
    assert part(data, "EPUB/text/ch001.xhtml") == page(
        '<section id="section" class="level1 unnumbered">\n<h1 class="unnumbered"></h1>\n'
        '<p><a href="#c_d">1</a> <span>2</span> <span>3</span> <span>4</span></p>\n'
        "<table>\n<tbody>\n<tr>\n<td id=\"c_d\">one</td>\n<td>two</td>\n</tr>\n</tbody>\n</table>\n</section>\n")


@pytest.mark.skipif(docutils is None, reason="docutils is not installed")
def test_docutils_lands_every_link():
    assert judge(DOC, q.convert(DOC, "json", "rst")) == []


@pytest.mark.skipif(ASCIIDOCTOR is None, reason="asciidoctor is not installed")
def test_asciidoctor_lands_every_link():
    assert check([("percent links", DOC)], [q.convert(DOC, "json", "asciidoc")]) == []


@pytest.mark.skipif(PDFLATEX is None, reason="pdflatex is not installed")
def test_pdflatex_lands_every_link():
    # No error, no label missing or made twice, each of the four links a
    # link to a destination the PDF defines.
    [(errors, lacking, twice, goes)] = destinations([q.convert(DOC, "json", "latex")])
    assert (errors, sorted(lacking), twice, len(goes), None in goes) == ([], [], [], 4, False)


def test_libreoffice_follows_the_links_of_both_packages(tmp_path):
    # Exported to PDF, each of the four links goes to a place of the
    # document (LibreOffice leaves out a link whose bookmark it cannot find).
    soffice = soffice_command(tmp_path)
    if soffice is None:
        pytest.skip("LibreOffice (soffice) is not installed")
    paths = []
    for fmt in ("docx", "odt"):
        path = tmp_path / f"links-{fmt}.{fmt}"
        path.write_bytes(q.convert(DOC, "json", fmt))
        paths.append(path)
    subprocess.run([*soffice, "--convert-to", "pdf", "--outdir", str(tmp_path), *map(str, paths)],
                   timeout=300, capture_output=True)
    assert {p.suffix: _landing_links(p.with_suffix(".pdf").read_bytes()) for p in paths} == {
        ".docx": ["1", "2", "3", "4"], ".odt": ["1", "2", "3", "4"]}
