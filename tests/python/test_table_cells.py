"""Table cells and rows: their attributes and spans through the readers and
writers that keep them, and the cells of Markdown pipe tables."""
import html.parser
import io
import json

import pytest

import _quillery as q
from adoc_check import ASCIIDOCTOR, convert_all
from jsondoc import I, S, doc
from latex_compile import PDFLATEX, PDFTOTEXT, word_boxes

try:
    import docutils.core
except ImportError:  # the test that needs it skips
    docutils = None

ATTR = ["c", ["x", "y"], [["k", "v"]]]
NONE = ["", [], []]


def cell(attr, align, rs, cs, *blocks):
    return [attr, {"t": align}, rs, cs, list(blocks)]


def plain(text):
    return I("Plain", [S(text)])


def table(head, body, width):
    cols = [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * width
    return I("Table", [NONE, [None, []], cols, [NONE, head], [[NONE, 0, [], body]], [NONE, []]])


def body_rows(d):
    return d["blocks"][0]["c"][4][0][3]


@pytest.mark.parametrize("attr", [NONE, ATTR, ["only-id", [], []], ["", [], [["k", ""]]]])
@pytest.mark.parametrize("spans", [(1, 1), (2, 3), (0, -1), (2**40, 2**62)])
def test_cell_and_row_attributes_and_spans_survive_json(attr, spans):
    rows = [[attr, [cell(attr, "AlignRight", *spans, plain("a")), cell(NONE, "AlignDefault", 1, 1)]],
            [NONE, [cell(NONE, "AlignCenter", 1, 1, plain("b"), plain("c"))]]]
    d = doc(table([rows[0]], rows, 2))
    assert json.loads(q.convert(d, "json", "json")) == json.loads(d)


def test_html_cell_attributes_and_spans_are_read():
    html = ('<table><tr><td id="c" class="x y" data-k="v" colspan="2" rowspan="3" '
            'style="text-align: right; color: red">a</td><td>b</td></tr></table>')
    (first, second), = [r[1] for r in body_rows(json.loads(q.convert(html, "html", "json")))]
    assert first == cell(["c", ["x", "y"], [["k", "v"], ["style", "color: red"]]], "AlignRight", 3, 2, plain("a"))
    assert second == cell(NONE, "AlignDefault", 1, 1, plain("b"))


def test_docx_keeps_spans_and_alignment():
    rows = [[NONE, [cell(NONE, "AlignRight", 2, 2, plain("a")), cell(NONE, "AlignDefault", 1, 1, plain("b"))]],
            [NONE, [cell(NONE, "AlignDefault", 1, 1, plain("c"))]]]
    d = doc(table([], rows, 3))
    back = json.loads(q.convert(q.convert(d, "json", "docx"), "docx", "json"))
    assert [[c[1:4] for c in r[1]] for r in body_rows(back)] == [[c[1:4] for c in r[1]] for r in rows]


@pytest.mark.parametrize("dialect", ["gfm", "pandoc_markdown"])
@pytest.mark.parametrize("text, cells", [
    # Short rows are padded to the header's width, long rows cut to it.
    ("|a|b|c|\n|-|-|-|\n|1|\n|1|2|3|4|\n", [["1", None, None], ["1", "2", "3"]]),
    # "\|" is a pipe inside a cell; a row of nothing is one empty cell.
    ("|a|b|\n|-|-|\n|x\\|y|z|\n|\n", [["x|y", "z"], [None, None]]),
    ("a|b\n-|-\n   1   |   2   \n", [["1", "2"]]),
])
def test_pipe_table_cells(dialect, text, cells):
    d = json.loads(q.convert(text, dialect, "json"))
    got = [[c[4][0]["c"][0]["c"] if c[4] else None for c in r[1]] for r in body_rows(d)]
    assert got == cells


@pytest.mark.parametrize("dialect", ["gfm", "markdown"])
@pytest.mark.parametrize("text", [
    # Short rows, with alignments, cells left out in the middle (a note
    # reference keeps its cell in the tree), rows longer than the header.
    "|a|b|c|\n|:-|-:|:-:|\n|1|\n|1|2|3|4|\n|\n||x|\n",
    "| a | b | c | d |\n|---|---|---|---|\n| x [^1] |\n| `y|z` | w |\n\n[^1]: n\n",
    "> |a|b|\n> |-|-|\n> |1|\n\n- |a|b|c|\n  |-|-|-|\n  |q|\n",
    "|" + "h|" * 300 + "\n" + "|" + ":-:|" * 300 + "\n" + "|b|\n" * 300,
])
def test_pipe_table_html_matches_the_html_of_its_document(dialect, text):
    # The Markdown to HTML road writes short rows padded as it writes them;
    # the document read whole holds them padded.
    assert q.convert(text, dialect, "html") == q.convert(q.convert(text, dialect, "json"), "json", "html")


@pytest.mark.parametrize("dialect", ["gfm", "markdown"])
def test_wide_table_then_long_paragraph_of_pipes(dialect):
    # The shape of bench/compare.py's pipe-table flood, small: the first
    # short row is padded, later ones (past the padding allowance) are a
    # paragraph, which the `markdown` dialect need not keep whole to read as a
    # table (its second line is no alignment row).
    cols = 5000
    text = "|" + "a|" * cols + "\n" + "|" + "-|" * cols + "\n" + "|b|\n" * 3000
    html = q.convert(text, dialect, "html")
    assert html == q.convert(q.convert(text, dialect, "json"), "json", "html")
    assert html.count("<th>a</th>") == cols
    assert html.count("<td></td>") == cols - 1
    assert html.count("|b|") == 2999


# ---- every cell under its column: spans in the text writers ----
#
# A cell spanning rows or columns takes them; the cells after it go on in
# the columns it leaves free, as a browser lays them out. Each writer writes
# the span where its format can and empty cells where it cannot, and a
# consumer reading the output finds each cell where the document has it.

def spanned(text, rows=1, cols=1):
    return cell(NONE, "AlignDefault", rows, cols, *([plain(text)] if text else []))


def tr(*cells):
    return [NONE, list(cells)]


def spanned_table(columns, head, bodies, foot, widths=None):
    cols = [[{"t": "AlignDefault"}, {"t": "ColWidth", "c": w} if w else {"t": "ColWidthDefault"}]
            for w in (widths or [None] * columns)]
    return I("Table", [NONE, [None, []], cols, [NONE, head], [[NONE, 0, [], b] for b in bodies], [NONE, foot]])


ISSUE_TABLE = ('<table><tr><th colspan="2">W</th><th>C</th></tr><tr><td rowspan="2">T</td><td>b1</td><td>c1</td>'
               '</tr><tr><td>b2</td><td>c2</td></tr></table>')
HEAD_BODY_FOOT = ([tr(spanned("Ha", 2), spanned("Hb", 1, 2)), tr(spanned("Hc"), spanned("Hd"))],
                  [[tr(spanned("a"), spanned("b", 1, 2)), tr(spanned("c", 2), spanned("d"), spanned("e")),
                    tr(spanned("f"), spanned("g"))]],
                  [tr(spanned("Fa", 2, 2), spanned("Fb")), tr(spanned("Fc"))])
SPAN_TABLES = {
    "the issue's table": (ISSUE_TABLE, "html"),
    # Spans in the head, a body and the foot, each ending with its section.
    "head, body and foot": (doc(spanned_table(3, *HEAD_BODY_FOOT)), "json"),
    # "a" spans three rows of a body of two: "d" starts the next body.
    "row span into the next body": (doc(spanned_table(2, [], [[tr(spanned("a", 3), spanned("b")), tr(spanned("c"))],
                                                             [tr(spanned("d"), spanned("e"))]], [])), "json"),
    # The second row's cells stand right of the column "a" holds: the table
    # has three columns.
    "cells beside a row span": ('<table><tr><td rowspan="2">a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr>'
                                '</table>', "html"),
    # Row spans past the first column: the rules below their first row
    # stop at them and go on after them ("+" on either side where a rule
    # meets them), in the middle, over two columns and at the right edge.
    "row span in a middle column": ('<table><tr><td>a</td><td rowspan="2">b</td><td>c</td></tr>'
                                    '<tr><td>d</td><td>e</td></tr></table>', "html"),
    "row spans in the middle and at the edge": (
        '<table><tr><td>a</td><td rowspan="2" colspan="2">b</td><td>c</td><td rowspan="3">z</td></tr>'
        '<tr><td>d</td><td>e</td></tr><tr><td>f</td><td>g</td><td>h</td><td>i</td></tr></table>', "html"),
    # Spans past the last column (5 and 2^62 columns) and past the body's
    # end (2^31 rows) are clipped to the table.
    "spans clipped at the edge": (doc(spanned_table(3, [], [[tr(spanned("a"), spanned("b", 1, 5)),
                                                            tr(spanned("c", 2 ** 31), spanned("d", 1, 2 ** 62)),
                                                            tr(spanned("e"), spanned("f"))]], [])), "json"),
}
# Shown by the consumers only: columns of set widths (LaTeX's p columns,
# head cells in minipages), and cells of several blocks.
CONSUMED_TABLES = dict(SPAN_TABLES, **{
    "columns of set widths": (doc(spanned_table(3, *HEAD_BODY_FOOT, widths=[0.2, 0.3, 0.5])), "json"),
    "cells of blocks": ('<table><tr><th colspan="2">Wide heading here</th><th>C</th></tr><tr><td rowspan="3">'
                        '<p>T</p><p>more lines</p><p>and more</p></td><td>b1</td><td>c1</td></tr><tr><td>b2</td>'
                        '<td>c2</td></tr><tr><td colspan="2">both</td></tr></table>', "html"),
})

LONGTABLE = "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}"
LONGTABLE_END = "\\end{longtable}\n}\n"
NO_HEAD = "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
SPAN_OUTPUTS = [
    ("the issue's table", "plain",
     "+---+----+----+\n| W      | C  |\n+===+====+====+\n| T | b1 | c1 |\n|   +----+----+\n|   | b2 | c2 |\n"
     "+---+----+----+\n"),
    ("the issue's table", "rst",
     "+---+----+----+\n| W      | C  |\n+===+====+====+\n| T | b1 | c1 |\n|   +----+----+\n|   | b2 | c2 |\n"
     "+---+----+----+\n"),
    ("the issue's table", "asciidoc",
     '[cols=",,",options="header",]\n|===\n2+|W |C\n.2+|T |b1 |c1\n|b2 |c2\n|===\n'),
    ("the issue's table", "latex",
     LONGTABLE + "lll@{}}\n\\toprule\\noalign{}\n\\multicolumn{2}{@{}l}{W} & C \\\\\n\\midrule\\noalign{}\n"
     "\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n\\multirow{2}{*}{T} & b1 & c1 \\\\\n& b2 & c2 \\\\\n"
     + LONGTABLE_END),
    ("the issue's table", "gfm",
     '<table>\n<thead>\n<tr>\n<th colspan="2">W</th>\n<th>C</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n'
     '<td rowspan="2">T</td>\n<td>b1</td>\n<td>c1</td>\n</tr>\n<tr>\n<td>b2</td>\n<td>c2</td>\n</tr>\n</tbody>\n'
     '</table>\n'),
    # The plain-text head draws no rule between its rows.
    ("head, body and foot", "plain",
     "+----+----+----+\n| Ha | Hb      |\n|    | Hc | Hd |\n+====+====+====+\n| a  | b       |\n+----+----+----+\n"
     "| c  | d  | e  |\n|    +----+----+\n|    | f  | g  |\n+----+----+----+\n| Fa      | Fb |\n|         +----+\n"
     "|         | Fc |\n+----+----+----+\n"),
    ("head, body and foot", "rst",
     "+----+----+----+\n| Ha | Hb      |\n|    +----+----+\n|    | Hc | Hd |\n+====+====+====+\n| a  | b       |\n"
     "+----+----+----+\n| c  | d  | e  |\n|    +----+----+\n|    | f  | g  |\n+----+----+----+\n| Fa      | Fb |\n"
     "|         +----+\n|         | Fc |\n+----+----+----+\n"),
    # asciidoctor's header is one row: "Ha" cannot span two, and an empty
    # cell stands below it.
    ("head, body and foot", "asciidoc",
     '[cols=",,",options="header",]\n|===\n|Ha 2+|Hb\n| |Hc |Hd\n|a 2+|b\n.2+|c |d |e\n|f |g\n2.2+|Fa |Fb\n|Fc\n'
     '|===\n'),
    ("head, body and foot", "latex",
     LONGTABLE + "lll@{}}\n\\toprule\\noalign{}\n\\multirow{2}{*}{Ha} & \\multicolumn{2}{l@{}}{Hb} \\\\\n"
     "& Hc & Hd \\\\\n\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     "a & \\multicolumn{2}{l@{}}{b} \\\\\n\\multirow{2}{*}{c} & d & e \\\\\n& f & g \\\\\n"
     "\\multicolumn{2}{@{}l}{\\multirow{2}{*}{Fa}} & Fb \\\\\n&  & Fc \\\\\n" + LONGTABLE_END),
    ("head, body and foot", "gfm",
     '<table>\n<thead>\n<tr>\n<th rowspan="2">Ha</th>\n<th colspan="2">Hb</th>\n</tr>\n<tr>\n<th>Hc</th>\n'
     '<th>Hd</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>a</td>\n<td colspan="2">b</td>\n</tr>\n<tr>\n'
     '<td rowspan="2">c</td>\n<td>d</td>\n<td>e</td>\n</tr>\n<tr>\n<td>f</td>\n<td>g</td>\n</tr>\n</tbody>\n'
     '<tfoot>\n<tr>\n<td rowspan="2" colspan="2">Fa</td>\n<td>Fb</td>\n</tr>\n<tr>\n<td>Fc</td>\n</tr>\n</tfoot>\n'
     '</table>\n'),
    ("row span into the next body", "plain",
     "+---+---+\n| a | b |\n|   +---+\n|   | c |\n+---+---+\n| d | e |\n+---+---+\n"),
    ("row span into the next body", "rst",
     "+---+---+\n| a | b |\n|   +---+\n|   | c |\n+---+---+\n| d | e |\n+---+---+\n"),
    ("row span into the next body", "asciidoc", '[cols=",",]\n|===\n.2+|a |b\n|c\n|d |e\n|===\n'),
    ("row span into the next body", "latex",
     LONGTABLE + "ll@{}}\n" + NO_HEAD + "\\multirow{2}{*}{a} & b \\\\\n& c \\\\\nd & e \\\\\n" + LONGTABLE_END),
    # HTML: the span ends with its body, as a browser ends it.
    ("row span into the next body", "gfm",
     '<table>\n<tbody>\n<tr>\n<td rowspan="2">a</td>\n<td>b</td>\n</tr>\n<tr>\n<td>c</td>\n</tr>\n</tbody>\n'
     '<tbody>\n<tr>\n<td>d</td>\n<td>e</td>\n</tr>\n</tbody>\n</table>\n'),
    ("spans clipped at the edge", "plain",
     "+---+---+---+\n| a | b     |\n+---+---+---+\n| c | d     |\n|   +---+---+\n|   | e | f |\n+---+---+---+\n"),
    ("spans clipped at the edge", "rst",
     "+---+---+---+\n| a | b     |\n+---+---+---+\n| c | d     |\n|   +---+---+\n|   | e | f |\n+---+---+---+\n"),
    ("spans clipped at the edge", "asciidoc", '[cols=",,",]\n|===\n|a 2+|b\n.2+|c 2+|d\n|e |f\n|===\n'),
    ("spans clipped at the edge", "latex",
     LONGTABLE + "lll@{}}\n" + NO_HEAD + "a & \\multicolumn{2}{l@{}}{b} \\\\\n"
     "\\multirow{2}{*}{c} & \\multicolumn{2}{l@{}}{d} \\\\\n& e & f \\\\\n" + LONGTABLE_END),
    ("spans clipped at the edge", "gfm",
     '<table>\n<tbody>\n<tr>\n<td>a</td>\n<td colspan="2">b</td>\n</tr>\n<tr>\n<td rowspan="2">c</td>\n'
     '<td colspan="2">d</td>\n</tr>\n<tr>\n<td>e</td>\n<td>f</td>\n</tr>\n</tbody>\n</table>\n'),
    ("cells beside a row span", "plain",
     "+---+---+---+\n| a | b |   |\n|   +---+---+\n|   | c | d |\n+---+---+---+\n"),
    ("cells beside a row span", "rst",
     "+---+---+---+\n| a | b |   |\n|   +---+---+\n|   | c | d |\n+---+---+---+\n"),
    ("cells beside a row span", "asciidoc", '[cols=",,",]\n|===\n.2+|a |b |\n|c |d\n|===\n'),
    ("cells beside a row span", "latex",
     LONGTABLE + "lll@{}}\n" + NO_HEAD + "\\multirow{2}{*}{a} & b &  \\\\\n& c & d \\\\\n" + LONGTABLE_END),
    ("cells beside a row span", "gfm",
     '<table>\n<tbody>\n<tr>\n<td rowspan="2">a</td>\n<td>b</td>\n</tr>\n<tr>\n<td>c</td>\n<td>d</td>\n</tr>\n'
     '</tbody>\n</table>\n'),
    ("row span in a middle column", "plain",
     "+---+---+---+\n| a | b | c |\n+---+   +---+\n| d |   | e |\n+---+---+---+\n"),
    ("row span in a middle column", "rst",
     "+---+---+---+\n| a | b | c |\n+---+   +---+\n| d |   | e |\n+---+---+---+\n"),
    ("row spans in the middle and at the edge", "plain",
     "+---+---+---+---+---+\n| a | b     | c | z |\n+---+       +---+   |\n| d |       | e |   |\n"
     "+---+---+---+---+   |\n| f | g | h | i |   |\n+---+---+---+---+---+\n"),
    ("row spans in the middle and at the edge", "rst",
     "+---+---+---+---+---+\n| a | b     | c | z |\n+---+       +---+   |\n| d |       | e |   |\n"
     "+---+---+---+---+   |\n| f | g | h | i |   |\n+---+---+---+---+---+\n"),
    # A \multicolumn over p columns is as wide as they are and the gaps
    # between them; cells spanning rows stand in their first row.
    ("columns of set widths", "latex",
     LONGTABLE + "\n  >{\\raggedright\\arraybackslash}p{(\\linewidth - 4\\tabcolsep) * \\real{0.2000}}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 4\\tabcolsep) * \\real{0.3000}}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 4\\tabcolsep) * \\real{0.5000}}@{}}\n\\toprule\\noalign{}\n"
     "\\begin{minipage}[b]{\\linewidth}\\raggedright\nHa\n\\end{minipage} & \\multicolumn{2}{>{\\raggedright"
     "\\arraybackslash}p{(\\linewidth - 4\\tabcolsep) * \\real{0.8000} + 2\\tabcolsep}@{}}{\\begin{minipage}[b]"
     "{\\linewidth}\\raggedright\nHb\n\\end{minipage}} \\\\\n & \\begin{minipage}[b]{\\linewidth}\\raggedright\nHc\n"
     "\\end{minipage} & \\begin{minipage}[b]{\\linewidth}\\raggedright\nHd\n\\end{minipage} \\\\\n"
     "\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     "a & \\multicolumn{2}{>{\\raggedright\\arraybackslash}p{(\\linewidth - 4\\tabcolsep) * \\real{0.8000} + "
     "2\\tabcolsep}@{}}{b} \\\\\nc & d & e \\\\\n& f & g \\\\\n\\multicolumn{2}{@{}>{\\raggedright\\arraybackslash}"
     "p{(\\linewidth - 4\\tabcolsep) * \\real{0.5000} + 2\\tabcolsep}}{Fa} & Fb \\\\\n&  & Fc \\\\\n" + LONGTABLE_END),
    # A cell spanning rows runs on over the rules between them.
    ("cells of blocks", "rst",
     "+------------+------+----+\n| Wide heading here | C  |\n+============+======+====+\n| T          | b1   | c1 |\n"
     "|            +------+----+\n| more lines | b2   | c2 |\n|            +------+----+\n| and more   | both      |\n"
     "+------------+------+----+\n"),
]


@pytest.mark.parametrize("name, to, expected", SPAN_OUTPUTS, ids=[f"{n}-{t}" for n, t, _ in SPAN_OUTPUTS])
def test_cells_stay_under_their_columns(name, to, expected):
    data, frm = CONSUMED_TABLES[name]
    assert q.convert(data, frm, to) == expected


# ---- where a consumer finds each cell ----

def place(sections, width):
    """{text: (row, column, rows, columns)} of the non-empty cells of rows
    given as lists of (text, row span, column span), section by section:
    each cell at the first column no cell of a row above holds, its spans
    clipped to the table and to its section, as a browser lays out a table."""
    found, row = {}, 0
    for rows in sections:
        held = {}  # column -> the last row a cell holds it to
        for r, cells in enumerate(rows):
            pos = 0
            for text, rs, cs in cells:
                while pos < width and held.get(pos, -1) >= r:
                    pos += 1
                if pos >= width:
                    break
                n = 1
                while n < cs and pos + n < width and held.get(pos + n, -1) < r:
                    n += 1
                span = min(max(rs, 1), len(rows) - r)
                for k in range(n):
                    held[pos + k] = r + span - 1
                if text:
                    found[text] = (row + r, pos, span, n)
                pos += n
        row += len(rows)
    return found


def tree_cells(json_text):
    """place() of the first table of a document in the JSON form."""
    t = next(x for x in walk(json.loads(json_text)["blocks"]) if x.get("t") == "Table")["c"]

    def rows(rs):
        return [[(" ".join(s["c"] for b in c[4] for s in b["c"] if s["t"] == "Str"), c[2], c[3]) for c in r[1]]
                for r in rs]
    sections = [rows(t[3][1])] + [rows(b[2] + b[3]) for b in t[4]] + [rows(t[5][1])]
    return place(sections, len(t[2]))


def walk(x):
    if isinstance(x, dict):
        yield x
        for v in x.values():
            yield from walk(v)
    elif isinstance(x, list):
        for v in x:
            yield from walk(v)


class _HtmlTable(html.parser.HTMLParser):
    """The rows of the first table of an HTML page, section by section:
    each cell as (its words, row span, column span)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.sections, self.depth, self.cell = [], 0, None

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.depth += 1
        if self.depth != 1:
            return
        a = dict(attrs)
        if tag in ("thead", "tbody", "tfoot") or (tag == "tr" and not self.sections):
            self.sections.append([])
        if tag == "tr":
            self.sections[-1].append([])
        elif tag in ("td", "th"):
            self.cell = [[], int(a.get("rowspan") or 1), int(a.get("colspan") or 1)]

    def handle_endtag(self, tag):
        if self.depth == 1 and tag in ("td", "th") and self.cell:
            self.sections[-1][-1].append((" ".join(" ".join(self.cell[0]).split()), self.cell[1], self.cell[2]))
            self.cell = None
        if tag == "table":
            self.depth -= 1

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[0].append(data)


def html_cells(page, width):
    parser = _HtmlTable()
    parser.feed(page)
    return place([s for s in parser.sections if s], width)


def expected_cells(name):
    data, frm = CONSUMED_TABLES[name]
    tree = q.convert(data, frm, "json")
    t = next(x for x in walk(json.loads(tree)["blocks"]) if x.get("t") == "Table")["c"]
    return tree_cells(tree), len(t[2])


def test_html_tables_take_the_columns_a_browser_gives_their_cells():
    # Each cell of a page's table is read into the column a browser places
    # it in, and the table has as many columns as the cells take.
    for name, (data, frm) in CONSUMED_TABLES.items():
        if frm != "html":
            continue
        browser = html_cells(data, 10 ** 6)
        width = max(column + columns for _, column, _, columns in browser.values())
        assert (name, expected_cells(name)) == (name, (browser, width))


@pytest.mark.skipif(docutils is None, reason="docutils is not installed")
@pytest.mark.parametrize("name", CONSUMED_TABLES)
def test_docutils_finds_each_cell_in_its_column(name):
    data, frm = CONSUMED_TABLES[name]
    cells, width = expected_cells(name)
    settings = {"report_level": 2, "halt_level": 5, "warning_stream": io.StringIO()}
    page = docutils.core.publish_parts(q.convert(data, frm, "rst"), writer_name="html5",
                                       settings_overrides=settings)["body"]
    assert settings["warning_stream"].getvalue() == ""
    assert html_cells(page, width) == cells


@pytest.mark.skipif(ASCIIDOCTOR is None, reason="asciidoctor is not installed")
def test_asciidoctor_finds_each_cell_in_its_column():
    names = list(CONSUMED_TABLES)
    results = convert_all([q.convert(*CONSUMED_TABLES[n], "asciidoc") for n in names])
    for name, (messages, _, page) in zip(names, results):
        cells, width = expected_cells(name)
        if name in ("head, body and foot", "columns of set widths"):
            # Its one header row: "Ha" spans one row, an empty cell below it.
            cells["Ha"] = (0, 0, 1, 1)
        assert (name, messages) == (name, [])
        assert (name, html_cells(page, width)) == (name, cells)


@pytest.mark.parametrize("to", ["gfm", "markdown", "commonmark"])
@pytest.mark.parametrize("name", CONSUMED_TABLES)
def test_markdown_read_back_keeps_each_cell_in_its_column(name, to):
    # A table with spans is HTML in Markdown; read back, it is the same
    # table, each cell where it was with its spans.
    data, frm = CONSUMED_TABLES[name]
    cells, width = expected_cells(name)
    back = q.convert(q.convert(q.convert(data, frm, to), to, "html"), "html", "json")
    assert tree_cells(back) == cells


@pytest.mark.skipif(PDFLATEX is None or PDFTOTEXT is None, reason="pdflatex or pdftotext is not installed")
def test_pdflatex_sets_each_cell_in_its_column(tmp_path):
    # Where pdflatex sets each cell's word: the cells of one column start at
    # one left edge, the columns left to right in order; the cells of one
    # row at one height, the rows top to bottom; a cell spanning rows from
    # its first row to its last (\multirow centres it between them).
    names = list(CONSUMED_TABLES)
    boxes = word_boxes([q.convert(*CONSUMED_TABLES[n], "latex") for n in names], str(tmp_path))
    for name, words in zip(names, boxes):
        cells, _ = expected_cells(name)
        at = {w: (x, y) for w, x, y in words}
        first = {text.split()[0]: where for text, where in cells.items()}
        assert set(first) <= set(at), name
        lefts, tops = {}, {}
        for word, (row, column, rows, _) in first.items():
            lefts.setdefault(column, []).append(at[word][0])
            if rows == 1:
                tops.setdefault(row, []).append(at[word][1])
        for group in (lefts, tops):
            for values in group.values():
                assert max(values) - min(values) < 0.5, (name, group)
        for group in (lefts, tops):
            keys = sorted(group)
            assert all(group[a][0] < group[b][0] for a, b in zip(keys, keys[1:])), (name, group)
        for word, (row, column, rows, _) in first.items():
            if rows > 1:
                assert tops[row][0] - 0.5 <= at[word][1] <= tops[row + rows - 1][0] + 0.5, (name, word)


@pytest.mark.parametrize("page, head_rows, spans, cells", [
    # A row span ends with its body: "d" starts the next body's row.
    ("<table><tbody><tr><td rowspan=3>a<td>b<tr><td>c</tbody><tbody><tr><td>d<td>e</tbody></table>", 0,
     [[2, 1], [1], [1, 1]], {"a": (0, 0, 2, 1), "b": (0, 1, 1, 1), "c": (1, 1, 1, 1), "d": (2, 0, 1, 1),
                             "e": (2, 1, 1, 1)}),
    # The last body's spans are as written (writers clip them).
    ("<table><tbody><tr><td>a</tbody><tbody><tr><td rowspan=4>b</tbody></table>", 0, [[1], [4]],
     {"a": (0, 0, 1, 1), "b": (1, 0, 1, 1)}),
    # A first row of header cells spanning the rows below stays in the body,
    # where its span goes on; without such a span it is the head.
    ("<table><tr><th rowspan=2>A<th>B<tr><td>c</table>", 0, [[2, 1], [1]],
     {"A": (0, 0, 2, 1), "B": (0, 1, 1, 1), "c": (1, 1, 1, 1)}),
    ("<table><tr><th>A<th>B<tr><td rowspan=2>c<td>d</table>", 1, [[1, 1], [2, 1]],
     {"A": (0, 0, 1, 1), "B": (0, 1, 1, 1), "c": (1, 0, 1, 1), "d": (1, 1, 1, 1)}),
    ("<table><tr><th rowspan=2>A<th>B</table>", 1, [[2, 1]], {"A": (0, 0, 1, 1), "B": (0, 1, 1, 1)}),
])
def test_html_row_spans_end_with_their_row_group(page, head_rows, spans, cells):
    tree = q.convert(page, "html", "json")
    t = json.loads(tree)["blocks"][0]["c"]
    assert len(t[3][1]) == head_rows
    assert [[c[2] for c in r[1]] for r in t[3][1] + t[4][0][3]] == spans
    assert tree_cells(tree) == cells
