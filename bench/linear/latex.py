"""LaTeX writer shapes: tables padded to many columns, nested tables and tables
cut into rows (at every depth, tall cells between their blocks and their
code, a cell's one tall paragraph, list or quote between its lines and
items), notes in captions, headings and nested emphasis, link texts compared
with their URLs, many notes, long lines and many columns, figures of tall
content, tables too wide for their lines (at the top and in cells), images
held in data: URIs."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402


def _doc(*blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": list(blocks)})


def _para(*inlines):
    return {"t": "Para", "c": list(inlines)}


def _str(text):
    return {"t": "Str", "c": text}


def _note(text):
    return {"t": "Note", "c": [_para(_str(text))]}


def _padded_rows(n):
    # One row of n cells, then n empty rows: padding each row to the column
    # count would write n * n cells.
    return "<table><tr>" + "<td>x</td>" * n + "</tr>" + "<tr></tr>" * n + "</table>"


def _nested_tables(n):
    # Twelve tables deep, n times: each level's cells hold the next table.
    return ("<table><tr><td>a" * 12 + "x" + "</td></tr></table>" * 12) * n


def _caption_notes(n):
    cap = [_para(*[x for i in range(n) for x in (_str(f"c{i}"), _note(f"n{i}"))])]
    table = {"t": "Table", "c": [["", [], []], [None, cap], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]],
                                 [["", [], []], []],
                                 [[["", [], []], 0, [], [[["", [], []], [[["", [], []], {"t": "AlignDefault"}, 1, 1,
                                                                          [{"t": "Plain", "c": [_str("a")]}]]]]]]],
                                 [["", [], []], []]]}
    figure = {"t": "Figure", "c": [["", [], []], [None, cap], [{"t": "Plain", "c": [_str("f")]}]]}
    return _doc(table, figure)


def _heading_notes(n):
    image = {"t": "Image", "c": [["", [], []], [_str("alt")], ["i.png", ""]]}
    return _doc(*[{"t": "Header", "c": [2, ["", [], []],
                                        [_str("h"), {"t": "Emph", "c": [_str("e"), _note("n"), image]}, _note("m")]]}
                  for _ in range(n)])


def _notes_in_a_note(n):
    # One note holding n notes, each holding one: every text follows the
    # outer note once.
    inner = [x for i in range(n) for x in (_str(f"i{i}"), {"t": "Note", "c": [_para(_str("m"), _note("d"))]})]
    return _doc(_para(_str("a"), {"t": "Note", "c": [_para(*inner)]}))


def _note_chains(n):
    # n chains of notes, each twenty deep.
    def chain(depth):
        note = _note("end")
        for _ in range(depth):
            note = {"t": "Note", "c": [_para(_str("x"), note)]}
        return note
    return _doc(*[_para(_str("a"), chain(20)) for _ in range(n)])


def _cut_table_columns(n):
    # A table of n columns in a cell, then n rows of one cell: cut into its
    # rows, each tabular repeating the n column specifications.
    return ("<table><tr><td><table><tr>" + "<td>x</td>" * n + "</tr>" + "<tr><td>y</td></tr>" * n
            + "</table></td></tr></table>")


def _cut_table_in_last_column(n):
    # A table of n rows in the last of n cells: each of its rows after the
    # first writes n - 1 empty cells before it.
    return ("<table><tr>" + "<td>a</td>" * (n - 1) + "<td><table>" + "<tr><td>y</td></tr>" * n
            + "</table></td></tr></table>")


def _deep_cut_table(n):
    # A table of n rows twenty tables deep: each row is cut apart at every
    # depth, each level wrapping it once more (2.5 kB of output a row, each
    # level copying what is below it: from 2,000 rows on these no longer fit
    # in the caches, and the time a row takes stays the same).
    return ("<table><tr><td>a" * 20 + "<table>" + "<tr><td>x</td><td>y</td></tr>" * n + "</table>"
            + "</td></tr></table>" * 20)


def _tall_cells(n):
    # n cells in a row of a table in a cell, each of ten paragraphs and code
    # of sixty lines: each cut between its blocks and its code cut apart.
    cell = "<td>" + "<p>p q</p>" * 10 + "<pre>" + "code line\n" * 60 + "</pre></td>"
    return "<table><tr><td><table>" + ("<tr>" + cell + "</tr>") * n + "</table></td></tr></table>"


def _tall_figures(n):
    # n figures of code, one in four tall (a float that cannot break is
    # written in the text instead), and one of n lines.
    def figure(lines):
        code = {"t": "CodeBlock", "c": [["", [], []], "\n".join(["x = 1"] * lines)]}
        return {"t": "Figure", "c": [["", [], []], [None, [_para(_str("cap"))]], [code]]}
    return _doc(*[figure(40 if i % 4 == 0 else 10) for i in range(n)], figure(n))


def _tall_paragraph_in_a_cell(n):
    # A cell of one paragraph of n lines: cut into stacks of about 30 lines.
    return "<table><tr><td>" + "<br>".join(f"w{i}" for i in range(n)) + "</td><td>z</td></tr></table>"


def _tall_lists_in_a_cell(n):
    # A cell of a definition list of n terms, a list whose one item holds n
    # lines, and a term of n definitions: each cut into pieces of runs of
    # items or lines.
    terms = "<dl>" + "".join(f"<dt>t{i}</dt><dd>d{i}</dd>" for i in range(n)) + "</dl>"
    item = "<ul><li>" + "<br>".join(f"l{i}" for i in range(n)) + "</li></ul>"
    definitions = "<dl><dt>t</dt>" + "".join(f"<dd>d{i}</dd>" for i in range(n)) + "</dl>"
    return "<table><tr><td>" + terms + item + definitions + "</td><td>z</td></tr></table>"


def _tall_block_twenty_deep(n):
    # A cell of lists and quotes twenty deep around n items: each level is
    # estimated once, its one tall item cut, and wraps the pieces below it.
    inner = "<ol>" + "".join(f"<li>i{i}</li>" for i in range(n)) + "</ol>"
    for k in range(20):
        inner = ("<ul><li>" + inner + "</li></ul>") if k % 2 else ("<blockquote>" + inner + "</blockquote>")
    return "<table><tr><td>" + inner + "</td><td>z</td></tr></table>"


def _tall_lists_in_many_cells(n):
    # n rows, each a cell of a list of 40 items: each list is cut once.
    cell = "<td><ul>" + "".join(f"<li>i{i}</li>" for i in range(40)) + "</ul></td>"
    return "<table>" + ("<tr>" + cell + "<td>z</td></tr>") * n + "</table>"


def _data_uri_images(n):
    # n paragraphs of an image held in a data: URI of 1,000 base64 digits,
    # and one of 40 n: each named by its media type and size, read once.
    def image(digits):
        return {"t": "Image", "c": [["", [], []], [], ["data:image/png;base64," + "iVBO" * (digits // 4), ""]]}
    return _doc(*[_para(_str("a"), image(1000)) for _ in range(n)], _para(image(40 * n)))


def _argument_notes(n):
    # Notes of two paragraphs in emphasis nested 40 deep, n times: only the
    # outermost emphasis looks for them.
    note = {"t": "Note", "c": [_para(_str("p")), _para(_str("q"))]}
    inl = [_str("x"), note]
    for _ in range(40):
        inl = [{"t": "Emph", "c": inl}]
    return _doc(*[_para(*inl) for _ in range(n)])


def _wide_table_rows(n):
    # A pipe table of n rows too wide for the line: each cell is measured
    # once, before the rows are written.
    words = " ".join(f"word{i}" for i in range(20))
    return "| Option | Meaning | Default |\n|---|---|---|\n" + f"| `--opt` | {words} | yes |\n" * n


def _wide_tables_in_cells(n):
    # n rows, each holding in a cell a table too wide for that cell: each is
    # measured once, against the width of the cell it stands in.
    inner = "<table><tr><td>key</td><td>" + " ".join(f"w{i}" for i in range(12)) + "</td></tr></table>"
    return "<table>" + ("<tr><td>x</td><td>" + inner + "</td></tr>") * n + "</table>"


def _link_urls(n):
    url = "http://example.com/" + "a" * n
    return _doc(_para(*[{"t": "Link", "c": [["", [], []], [_str(url)], [url, ""]]} for _ in range(10)]))


SHAPES = [
    Shape("latex-padded-rows", "html", ["latex"], _padded_rows, 2000),
    Shape("latex-nested-tables", "html", ["latex"], _nested_tables, 100),
    Shape("latex-caption-notes", "json", ["latex"], _caption_notes, 2000),
    Shape("latex-heading-notes", "json", ["latex"], _heading_notes, 1000),
    Shape("latex-notes-in-a-note", "json", ["latex"], _notes_in_a_note, 2000),
    Shape("latex-note-chains", "json", ["latex"], _note_chains, 200),
    Shape("latex-link-text-url", "json", ["latex"], _link_urls, 4000),
    Shape("latex-cut-table-columns", "html", ["latex"], _cut_table_columns, 1000),
    Shape("latex-cut-table-in-last-column", "html", ["latex"], _cut_table_in_last_column, 1000),
    Shape("latex-argument-notes", "json", ["latex"], _argument_notes, 200),
    Shape("latex-deep-cut-table", "html", ["latex"], _deep_cut_table, 2000),
    Shape("latex-tall-cells", "html", ["latex"], _tall_cells, 100),
    Shape("latex-tall-figures", "json", ["latex"], _tall_figures, 1000),
    Shape("latex-tall-paragraph-in-a-cell", "html", ["latex"], _tall_paragraph_in_a_cell, 5000),
    Shape("latex-tall-lists-in-a-cell", "html", ["latex"], _tall_lists_in_a_cell, 2000),
    Shape("latex-tall-block-twenty-deep", "html", ["latex"], _tall_block_twenty_deep, 2000),
    Shape("latex-tall-lists-in-many-cells", "html", ["latex"], _tall_lists_in_many_cells, 200),
    Shape("latex-data-uri-images", "json", ["latex"], _data_uri_images, 500),
    Shape("latex-many-notes", "gfm", ["latex"],
          lambda n: "".join(f"a[^{i}] " for i in range(n)) + "\n\n" + "".join(f"[^{i}]: n {i}\n" for i in range(n)),
          2000),
    Shape("latex-wide-table-rows", "gfm", ["latex"], _wide_table_rows, 2000),
    Shape("latex-wide-tables-in-cells", "html", ["latex"], _wide_tables_in_cells, 1000),
    Shape("latex-long-line", "json", ["latex"], lambda n: _doc(_para(_str("x{y}%" * n))), 100_000),
    Shape("latex-many-columns", "html", ["latex"], lambda n: "<table><tr>" + "<td>a</td>" * n + "</tr></table>", 5000),
]
