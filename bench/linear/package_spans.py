"""Tables whose cells span rows and columns through the HTML, EPUB, DOCX
and ODT writers (each cell placed once by the cell grid; covered and
continuation cells written once per position a span takes) and the DOCX and
ODT readers (a vertical merge continued by the cell starting at its column,
covered cells taken by the span before or above them, each element looked
at once)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402
from linear._zip import package  # noqa: E402
from linear.spanning_tables import held_columns, row_spans, wide_spans  # noqa: E402

WRITERS = ["html", "epub", "docx", "odt"]

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
ODT_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"')


def docx(body, columns):
    grid = "<w:tblGrid>" + '<w:gridCol w:w="10"/>' * columns + "</w:tblGrid>"
    doc = f'<?xml version="1.0"?><w:document {W}><w:body><w:tbl>{grid}{body}</w:tbl></w:body></w:document>'
    return package({"word/document.xml": doc})


def tc(text="", props=""):
    return f"<w:tc><w:tcPr>{props}</w:tcPr><w:p><w:r><w:t>{text}</w:t></w:r></w:p></w:tc>"


def docx_merges(n):
    """n rows of eight columns, in each a merge beginning in every other
    column and going on for three rows, the cells between them of their own."""
    rows = []
    for r in range(n):
        merge = '<w:vMerge w:val="restart"/>' if r % 3 == 0 else "<w:vMerge/>"
        rows.append("<w:tr>" + "".join(tc("m", merge) if k % 2 == 0 else tc("x") for k in range(8)) + "</w:tr>")
    return docx("".join(rows), 8)


def docx_wide_merge(n):
    """A merge over a thousand grid columns going on for n rows, each row one
    continuing cell, then a row of one cell: each row used to walk every
    column the merge held."""
    wide = '<w:gridSpan w:val="1000"/>'
    rows = ["<w:tr>" + tc("m", wide + '<w:vMerge w:val="restart"/>') + "</w:tr>"]
    rows += ["<w:tr>" + tc("", wide + "<w:vMerge/>") + "</w:tr>"] * n
    rows.append("<w:tr>" + tc("x") + "</w:tr>")
    return docx("".join(rows), 1000)


def odt(rows):
    content = (f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {ODT_NS}><office:body>'
               f'<office:text><table:table>{rows}</table:table></office:text></office:body>'
               '</office:document-content>')
    return package({"content.xml": content}, "application/vnd.oasis.opendocument.text")


def odt_cell(text, cols=1, rows=1):
    spans = (f' table:number-columns-spanned="{cols}"' if cols > 1 else "") + \
            (f' table:number-rows-spanned="{rows}"' if rows > 1 else "")
    return f"<table:table-cell{spans}><text:p>{text}</text:p></table:table-cell>"


COVERED = "<table:covered-table-cell/>"


def odt_row_spans(n):
    """n rows of eight columns, a cell two columns wide spanning three rows
    in every other pair of columns, covered cells below it."""
    rows = []
    for r in range(n):
        cells = ""
        for k in range(4):
            if k % 2 == 0:
                cells += odt_cell("m", 2, 3) + COVERED if r % 3 == 0 else COVERED * 2
            else:
                cells += odt_cell("x") + odt_cell("y")
        rows.append(f"<table:table-row>{cells}</table:table-row>")
    return odt("".join(rows))


def odt_broken_spans(n):
    """A cell claiming a thousand columns and 2^62 rows with no covered cell
    after or below it, over n rows of one cell: the claims are clipped to
    the covered cells that stand there, and the short rows padded."""
    first = odt_cell("s", 1000, 2 ** 62) + odt_cell("t") + COVERED * 998
    return odt(f"<table:table-row>{first}</table:table-row>" + f"<table:table-row>{odt_cell('y')}</table:table-row>" * n)


SHAPES = [
    Shape("pkg-wide-spans", "json", WRITERS, wide_spans, 1000),
    Shape("pkg-row-spans", "json", WRITERS, row_spans, 1000),
    Shape("pkg-held-columns", "json", WRITERS, held_columns, 60),
    Shape("docx-merges", "docx", ["json"], docx_merges, 500),
    Shape("docx-wide-merge", "docx", ["json"], docx_wide_merge, 2000),
    Shape("odt-row-spans", "odt", ["json"], odt_row_spans, 500),
    Shape("odt-broken-spans", "odt", ["json"], odt_broken_spans, 2000),
]
