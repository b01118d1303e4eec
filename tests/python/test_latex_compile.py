"""pdflatex compiles the writer's LaTeX of a varied corpus inside the test
preamble (examples/preamble.tex), with -halt-on-error, and the
words of each document stand in order in what it typeset, with no markup
left over: every CommonMark and GFM conformance example, the Pro Git book in
chapters, the corpus's DOCX and ODT book, documents LibreOffice made from our
Markdown and HTML, and documents with tables, notes, math, highlighted code
and hostile text."""
import json
import lzma
import os
import re
import shutil
import subprocess
import tempfile

import pytest

import _quillery as q
from conftest import SHARED_ABSENT, shared, soffice_command
from jsondoc import (BR, HR, SOFT, SPACE, I, P, Pl, S, bullets, cell, code, code_block, colspec, deflist, div, doc,
                     figure, header, image, link, math, note, ordered, para, plain, quote, row, span, table, words)
from latex_compile import DVI2TTY, PDFLATEX, expected_segments, judge, links, typeset_texts
from latex_compile import words as typeset_words
from test_latex_write import (AN_IMAGE, ARGUMENT_CASES, CODE_120, CONSUMER_CASES, LABEL_CASES, LIST_NUMBER_CASES,
                              list_number_tree, spanning, tbl, two_cells_deep)
from test_markdown_roundtrip import examples
from test_readme import _latex_recipe

pytestmark = pytest.mark.skipif(PDFLATEX is None, reason="pdflatex is not installed")


def _check(named, off_page=()):
    """Judges (name, document in the JSON form) pairs; the words of the
    documents named in `off_page`, which run off the page by design, are not
    read back."""
    cases = []
    for name, tree in named:
        segments, source = expected_segments(tree)
        if name in off_page:
            segments = []
        cases.append((name, q.convert(tree, "json", "latex"), segments, source))
    failures = judge(cases)
    assert not failures, "\n\n".join(f"{name}:\n{error}" for name, error in failures[:10])


@pytest.mark.parametrize("dialect", ["commonmark", "gfm"])
def test_conformance_examples_compile(dialect):
    cases = examples(dialect)
    if not cases:
        pytest.skip(SHARED_ABSENT)
    _check([(f"{dialect} example {n}", q.convert(md, dialect, "json")) for n, _, md in cases])


def test_pro_git_chapters_compile():
    with lzma.open(shared("corpus", "progit.md.xz")) as f:
        book = f.read().decode("utf-8")
    chapters = re.split(r"(?m)^(?=# )", book)
    _check([(f"chapter {i}", q.convert(ch, "commonmark", "json")) for i, ch in enumerate(chapters)])


@pytest.mark.parametrize("fmt", ["docx", "odt"])
def test_office_book_compiles(fmt):
    with open(shared("corpus", f"progit1m.{fmt}"), "rb") as f:
        _check([(f"progit1m.{fmt}", q.convert(f.read(), fmt, "json"))])


def test_consumer_cases_compile():
    _check([(name, doc(*blocks)) for name, blocks, _ in CONSUMER_CASES])


def test_argument_cases_compile():
    # Terms and short titles holding links and math, code in cells spanning
    # columns or rows and in head cells, and the controls beside them.
    _check([(name, q.convert(source, fmt, "json")) for name, source, fmt, _ in ARGUMENT_CASES])


def test_terms_and_short_titles_holding_links_are_typeset_whole(tmp_path):
    # The bracket of a link's \hyperref[...] closed \item[ or \section[
    # early: the rest of the term or title was typeset apart, and a
    # heading's title lost its first words. Each word stands in its place,
    # the footnote's mark after the title, and every link lands.
    if DVI2TTY is None:
        pytest.skip("dvi2tty is not installed")
    sources = [(name, source, fmt) for name, source, fmt, _ in ARGUMENT_CASES[:5]]
    texts = typeset_texts([q.convert(source, fmt, "latex") for _, source, fmt in sources], str(tmp_path))
    assert texts is not None, "pdflatex failed"
    assert ["".join(typeset_words(t)) for t in texts] == [
        "1godef01Target2", "3seegodef02Target4", "5Termgodef03Target6", "7Terma1andabdefcdef8",
        "904Headgo105Target1note10"]
    for name, source, fmt in sources:
        with tempfile.TemporaryDirectory() as workdir:
            errors, missing, twice, destinations = links(q.convert(source, fmt, "latex"), workdir)
        assert (errors, missing, twice) == ([], [], []), name
        assert None not in destinations, name


OFFICE_MARKDOWN = """# Title one

Text with a note.[^1] And *emphasis*, `code` and a [link](http://example.com/{x}).

## Second level

### Third level

#### Fourth level

##### Fifth level

###### Sixth level

| a | b |
|---|---|
| c[^2] | d |

Table: A caption

- item one
- item two
  1. nested
  2. more

> quoted text

[^1]: The first note.
[^2]: A note in a table.
"""

OFFICE_HTML = """<html><body><h1>Heading one</h1><p>Para before.</p>
<table border=1><tr><td>outer a<table border=1><tr><td>inner b<table border=1><tr><td>deep c</td>
<td>deep d</td></tr></table></td><td>inner e</td></tr></table></td><td>outer f</td></tr>
<tr><td><h2>Heading in cell</h2><p>cell para</p></td><td><ul><li>list in cell</li></ul></td></tr></table>
<h2>Two</h2><h3>Three</h3><h4>Four</h4><h5>Five</h5><h6>Six</h6><p>End words.</p></body></html>"""


def test_documents_office_made_compile(tmp_path):
    # LibreOffice writes DOCX and ODT from our DOCX and ODT of a Markdown
    # document (notes, headings of every level, a table) and from an HTML
    # page (nested tables, a heading in a cell); we read them back.
    command = soffice_command(tmp_path)
    if command is None:
        pytest.skip("LibreOffice is not installed")
    sources = {"md.docx": q.convert(OFFICE_MARKDOWN, "markdown", "docx"),
               "md.odt": q.convert(OFFICE_MARKDOWN, "markdown", "odt"),
               "page.html": OFFICE_HTML.encode("utf-8")}
    for name, data in sources.items():
        (tmp_path / name).write_bytes(data)
    made = []
    for name in sources:
        for fmt, target in (("docx", "docx:MS Word 2007 XML"), ("odt", "odt")):
            out = tmp_path / f"{fmt}-from-{name.replace('.', '-')}"
            subprocess.run(command + ["--convert-to", target, "--outdir", str(out), str(tmp_path / name)],
                           capture_output=True, timeout=600, check=True)
            files = os.listdir(out)
            assert len(files) == 1, f"LibreOffice made {files} from {name}"
            made.append((f"{out.name}/{files[0]}", (out / files[0]).read_bytes(), fmt))
    _check([(name, q.convert(data, fmt, "json")) for name, data, fmt in made])


HOSTILE = "#$%&_{}[]^~\\|<>'\"`-- -\u2013\u2014\u2018\u2019\u201c\u201d\u2026\u00a0\u00ad\u200b\u202f \x01\x02\x03\x07\x7f"

PY = "def f(x):\n    s = 'a|b' % {x}  # note \\ here\n    return s\n\\end{verbatim}\n"


def _documents():
    two = [colspec("AlignLeft"), colspec("AlignRight")]
    docs = {
        "simple table": [table(two, [row(cell(plain("H1")), cell(plain("H2")))],
                               [row(cell(plain("a b")), cell(plain("c")))], caption=[plain("A caption")])],
        "table with widths": [table([colspec("AlignCenter", 0.3), colspec(width=0.7)],
                                    [row(cell(plain("H")), cell(plain("I")))],
                                    [row(cell(plain("a")), cell(P(S("b"), note(para("in a cell")))))])],
        "table with block cells": [table(two, [], [row(cell(para("a"), para("b")), cell(code_block(PY, ["python"]))),
                                                  row(cell(Pl(S("x"), BR, S("y"))), cell(code_block(PY))),
                                                  row(cell(bullets([plain("i")])), cell())],
                                         foot_rows=[row(cell(plain("foot")))])],
        "table without colspecs": [table([], [], [row(cell(plain("a")), cell(plain("b")))])],
        "wide table": [table([colspec()] * 60, [row(*[cell(plain(str(i))) for i in range(60)])],
                             [row(*[cell(plain("x"))] * 60)])],
        "huge widths": [table([colspec(width=1e300), colspec(width=float("nan") if False else -5.0)], [],
                              [row(cell(plain("a")), cell(plain("b")))])],
        "notes": [P(S("a"), note(para("one"), code_block(PY), para("after")), SPACE, S("b"),
                    note(P(S("nested"), note(para("inner")), SOFT, S("more"))), SOFT,
                    note(P(S("line"), BR)), note(code_block(PY, ["python"])))],
        "note in a heading": [header(2, [S("Title"), note(para("n"))], ident="t 1"), para("x")],
        "notes in notes": [P(S("a"), note(P(S("outer"), note(P(S("inner"), note(para("deepest"), code_block(PY)))),
                                             SPACE, S("words"), note(para("second"), para("para")))), SPACE, S("b")),
                           figure([P(S("cap"), note(P(S("capnote"), note(para("capinner")))))], [plain("x")]),
                           header(2, [S("Title"), note(P(S("n"), note(para("hinner"))))])],
        "image in a heading": [header(3, [image([S("alt")], "a b.png"), S("x")])],
        "math": [P(math("x^2 + \\frac{a}{b}"), SPACE, math("\\sum_{i=1}^n i", display=True))],
        "highlighted code": [code_block(PY, ["python"]), code_block("int main() { return 0; }", ["c"]),
                             code_block("echo \"$HOME\" | cat <<EOF\nx\nEOF", ["bash"]),
                             code_block("plain | text\n\\end{verbatim}", ["text"]),
                             P(code("a|b {c} %d \\e", ["python"]), SPACE, code("x|y", ["unknown"]))],
        "code holding its end": [code_block(PY), bullets([plain("i"), code_block(PY)])],
        "hostile text": [header(1, [S(HOSTILE)], ident=HOSTILE), para(HOSTILE),
                         P(code(HOSTILE), SPACE, link([S(HOSTILE)], HOSTILE, ident=HOSTILE),
                           SPACE, link([S("u")], "u"), image([S(HOSTILE)], HOSTILE), span([S("s")], ident=HOSTILE)),
                         div([para("d")], ident=HOSTILE), code_block("x", ident=HOSTILE),
                         P(code("a\nb\n\nc")), P(S("a\n\nb"), I("Emph", [S("c\n\nd")]))],
        "lists": [ordered([[plain("a"), ordered([[plain("b"), ordered([[plain("c"), ordered([[plain("d")]],
                                                                                           style="LowerRoman")]],
                                                                 style="UpperAlpha", delim="TwoParens")]],
                                                start=0, style="LowerAlpha", delim="OneParen")]], start=5),
                  bullets([Pl(S("\u2610"), SPACE, S("todo"))], [Pl(S("\u2612"), SPACE, S("done"))]),
                  bullets([header(2, [S("h")])], [HR], [quote(para("q"))]),
                  deflist(([S("t")], [[code_block("x")], [para("y")]]), ([S("u")], [[bullets([plain("z")])]]),
                          ([S("v")], []))],
        "figure": [figure([para("Cap")], [Pl(image([], "x.png"))]), figure([], [para("no caption")])],
        "line block": [I("LineBlock", [words("a b"), [], [S("c")]])],
        "deep nesting": [_nest(40)],
        "quotes": [P(I("Quoted", [{"t": "DoubleQuote"}, [I("Quoted", [{"t": "SingleQuote"}, [S("x")]])]]))],
    }
    return [(name, doc(*blocks)) for name, blocks in docs.items()]


def _nest(depth):
    b = para("deep")
    for i in range(depth):
        b = [quote, lambda x: bullets([x]), lambda x: ordered([[x]]), lambda x: div([x])][i % 4](b)
    return b


def test_documents_compile():
    _check(_documents(), off_page={"wide table", "huge widths"})


def test_notes_in_notes_keep_their_texts_and_numbers(tmp_path):
    # Notes inside notes and inside a caption's notes: every text is
    # typeset once, numbered as its mark. dvi2tty shows each footnote
    # number (raised) at the end of the line above its text.
    if DVI2TTY is None:
        pytest.skip("dvi2tty is not installed")
    tree = doc(P(S("a"), note(P(S("o"), note(P(S("ione"), note(para("deep")))), S("p"), note(para("itwo")))), S("b"),
                 note(para("four"))),
               table([colspec()], [], [row(cell(plain("cell")))],
                     caption=[P(S("cap"), note(P(S("cone"), note(para("conein")))), note(para("ctwo")))]),
               P(S("end"), note(para("last"))))
    texts = typeset_texts([q.convert(tree, "json", "latex")], str(tmp_path))
    assert texts is not None, "pdflatex failed"
    assert "".join(typeset_words(texts[0])) == ("1a1b5Table1cap67cellend9"
                                        "1" "2o2p3" "3ione4" "4itwo" "5deep" "6four" "7cone8" "8ctwo" "9conein" "last"
                                        "2")


def test_notes_of_arguments_keep_their_numbers(tmp_path):
    # Notes in a heading, a run-in heading, emphasis and terms: where one
    # cannot stand in its macro's argument, the marks stand there and the
    # texts follow, each numbered as its mark.
    if DVI2TTY is None:
        pytest.skip("dvi2tty is not installed")
    tree = doc(P(S("a"), note(para("one"))),
               header(2, [S("T"), note(para("two"), para("twob")), S("U"), note(para("three"))]),
               header(4, [S("R"), note(para("four"), para("fourb"))]),
               P(S("b"), I("Emph", [S("c"), note(para("five"), para("fiveb"))]), S("d"), note(para("six"))),
               deflist(([S("t"), note(para("seven"), para("sevenb")), BR, S("u"), note(para("eight"))],
                        [[plain("def")]])),
               P(S("end"), note(para("nine"))))
    texts = typeset_texts([q.convert(tree, "json", "latex")], str(tmp_path))
    assert texts is not None, "pdflatex failed"
    assert "".join(typeset_words(texts[0])) == ("1a1" "01T2U3" "R4" "bc5d6" "t7" "u8def" "end9"
                                                "1" "2one" "two" "twob3" "4three" "four" "fourb5" "five" "fiveb6"
                                                "7six" "seven" "sevenb8" "9eight" "nine" "2")


def test_notes_of_table_heads_and_image_descriptions_keep_their_numbers(tmp_path):
    # A table's caption and head notes are marks whose texts follow the
    # table with those of its rows; the head set again on the next page
    # shows the same marks; an image description's note follows the image.
    if DVI2TTY is None:
        pytest.skip("dvi2tty is not installed")
    tree = doc(P(S("a"), note(para("one"))),
               table([colspec()], [row(cell(P(S("h"), note(para("three")))))],
                     [row(cell(P(S("c"), note(para("four")))))] + [row(cell(plain("r")))] * 60,
                     caption=[P(S("cap"), note(para("two")))]),
               P(S("i"), image([S("alt"), note(para("five"))], "x.png"), S("end"), note(para("six"))))
    texts = typeset_texts([q.convert(tree, "json", "latex")], str(tmp_path))
    assert texts is not None, "pdflatex failed"
    typeset = "".join(typeset_words(texts[0]))
    pages = re.fullmatch("1a1Table1cap2h3c4(r+)1one2h3(r+)iimage5end62" "3two4three5four6five" "six3", typeset)
    assert pages and len(pages[1]) + len(pages[2]) == 60, typeset


def test_note_of_a_lone_image_made_a_figure_is_typeset_once(tmp_path):
    # A lone image made a figure has its description as its caption: the
    # caption's mark stands once, numbered between the notes around it,
    # and the text once. (dvi2tty shows each footnote number at the end of
    # the line above its text; the figure floats to the top of its page,
    # after the page's number.)
    if DVI2TTY is None:
        pytest.skip("dvi2tty is not installed")
    tree = doc(P(S("a"), note(para("one"))), figure([P(*AN_IMAGE)], [Pl(image(AN_IMAGE, "x.png"))]),
               P(S("b"), note(para("two"))))
    texts = typeset_texts([q.convert(tree, "json", "latex"),
                           q.convert("![An image[^1]](x.png)\n\n[^1]: imagenote\n", "markdown", "latex")], str(tmp_path))
    assert texts is not None, "pdflatex failed"
    assert ["".join(typeset_words(t)) for t in texts] == ["1imageFigure1Animage2a1b312one3imagenotetwo2",
                                                          "3imageFigure2Animage44imagenote4"]


def test_list_numbers_are_typeset_as_labelled(tmp_path):
    # Each item's label, its delimiter with it, stands before its word, on
    # a line of its own between the page numbers.
    if DVI2TTY is None:
        pytest.skip("dvi2tty is not installed")
    texts = typeset_texts([q.convert(list_number_tree(a, n), "json", "latex") for _, a, n, _, _ in LIST_NUMBER_CASES],
                          str(tmp_path))
    assert texts is not None, "pdflatex failed"
    for (name, _, count, labels, _), text in zip(LIST_NUMBER_CASES, texts):
        lines = [line.split() for line in text.splitlines() if line.strip()]
        assert lines[1:-1] == [[label, str(100 + k)] for k, label in enumerate(labels)], name


PDFTOTEXT = shutil.which("pdftotext")


def _first_lost(expected, found):
    """The first word of `expected` that does not follow in `found` in
    order, with the words before it; None when all do."""
    at = 0
    for i, w in enumerate(expected):
        try:
            at = found.index(w, at) + 1
        except ValueError:
            return " ".join(expected[max(0, i - 5):i]) + " [" + w + "]"
    return None


def test_links_to_identifiers_land(tmp_path):
    # Links to a heading, a paragraph, a term and its definition, lists, a
    # quotation, an unwrapped element, formatting, a summary and table cells
    # of a web page go to the places their labels mark in the PDF.
    from html_pages import LINKED_IDS, LINKED_IDS_PAGE
    latex = q.convert('<h2 id=top>Top</h2><p><a href="#top">up</a></p>' + LINKED_IDS_PAGE, "html", "latex")
    label = "\\protect\\phantomsection\\label"
    assert latex == (
        "\\subsection{Top}\\label{top}\n\n\\hyperref[top]{up}\n\nTo \\hyperref[p]{p} \\hyperref[dl]{dl} "
        "\\hyperref[t]{dt} \\hyperref[d]{dd} \\hyperref[ul]{ul} \\hyperref[q]{blockquote} \\hyperref[n]{nav} "
        "\\hyperref[s]{sup} \\hyperref[b]{b} \\hyperref[c]{cite} \\hyperref[m]{summary} \\hyperref[h]{th} "
        "\\hyperref[r]{td}\n\n" + label + "{p}{Para " + label + "{b}{\\textbf{bold}} " + label + "{c}{cite}.}\n\n"
        + label + "{dl}\n\\begin{description}\n\\tightlist\n\\item[" + label + "{t}{Term}]\n" + label
        + "{d}{Def}\n\\end{description}\n\n" + label + "{ul}\n\\begin{itemize}\n\\tightlist\n\\item\n  item\n"
        "\\end{itemize}\n\n" + label + "{q}\n\\begin{quote}\nquote\n\\end{quote}\n\n" + label + "{n}\nnav\n\n"
        "Mark" + label + "{s}{\\textsuperscript{1}}\n\n" + label + "{m}{Sum}\n\nmore\n\n" + label + "{h}%\n"
        "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}l@{}}\n\\toprule\\noalign{}\n"
        "H \\\\\n\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n" + label
        + "{r}cell \\\\\n\\end{longtable}\n}\n")
    errors, missing, twice, destinations = links(latex, str(tmp_path))
    assert (errors, missing, twice) == ([], [], [])
    assert len(destinations) == 1 + len(LINKED_IDS) and None not in destinations


def _link_targets(tree):
    """The identifiers that the internal links of a document name, in the
    order pdflatex reads them."""
    found = []

    def walk(x):
        if isinstance(x, list):
            for y in x:
                walk(y)
        elif isinstance(x, dict):
            if x.get("t") == "Link" and x["c"][2][0].startswith("#"):
                found.append(x["c"][2][0][1:])
            walk(x.get("c"))
    walk(tree["blocks"])
    return found


@pytest.mark.parametrize("name, blocks, identifiers", [(c[0], c[1], c[3]) for c in LABEL_CASES],
                         ids=[c[0] for c in LABEL_CASES])
def test_links_land_on_labels(tmp_path, name, blocks, identifiers):
    # The label cases, a link to each identifier after them: each link
    # whose identifier an element bears lands, no label and no destination
    # is made twice, and the others (to labels that no element writes) are
    # their text.
    tree = json.loads(doc(*blocks, P(*[link([S(i)], "#" + i) for i in identifiers])))
    errors, missing, twice, destinations = links(q.convert(json.dumps(tree), "json", "latex"), str(tmp_path))
    targets = _link_targets(tree)
    assert (errors, missing, twice) == ([], [t for t in targets if t not in identifiers], [])
    assert len(destinations) == len([t for t in targets if t in identifiers]) and None not in destinations


def test_links_land_in_a_head_on_many_pages(tmp_path):
    # A longtable sets its head on each page, a captioned one's written
    # twice: the labels of the identifiers there (a cell's, a span's, an
    # anchor's) are made once, and the links to them land.
    head = cell(Pl(S("H"), span([S("s")], ident="s"), I("RawInline", ["html", '<a id="r"></a>'])), ident="h")
    body = [row(cell(plain(f"row {k}"), ident=f"c{k}")) for k in range(150)]
    latex = q.convert(doc(table([colspec()], [row(head)], body, caption=[plain("Cap")]),
                          P(*[link([S(i)], "#" + i) for i in ["h", "s", "r", "c0", "c149"]])), "json", "latex")
    errors, missing, twice, destinations = links(latex, str(tmp_path))
    assert (errors, missing, twice) == ([], [], [])
    assert len(destinations) == 5 and None not in destinations
    assert latex.startswith("\\protect\\phantomsection\\label{h}\\protect\\phantomsection\\label{s}"
                            "\\protect\\phantomsection\\label{r}%\n\\begin{longtable}")


@pytest.mark.skipif(PDFTOTEXT is None, reason="pdftotext is not installed")
def test_content_taller_than_a_page_is_on_the_pages(tmp_path):
    # A box taller than a page is set whole and loses its foot: what stands
    # past the foot is in no page, and pdftotext, which reads the pages
    # (here line by line as laid out), does not find it. Compiled as the
    # README says: a table of 1,500 rows two cells deep, a figure holding
    # 120 lines of code, a cell holding them, a cell of eighty paragraphs:
    # every row, line and paragraph is on a page, in order.
    code_words = [w for i in range(120) for w in (f"line{i:03d}", str(i))]
    body = q.convert(doc(two_cells_deep(1500), figure([plain("Listing")], [code_block(CODE_120)]),
                         tbl([plain("left")], [para("p"), code_block(CODE_120), para("q")]),
                         tbl([plain("left")], [para(f"p{i}") for i in range(80)])), "json", "latex")
    rc, log = _latex_recipe(tmp_path, body)
    assert rc == 0, log[-3000:]
    assert not re.search(r"^! |Overfull \\vbox", log, re.M), log[-3000:]
    text = subprocess.run([PDFTOTEXT, "-layout", "doc.pdf", "-"], cwd=tmp_path, capture_output=True, check=True).stdout
    found = typeset_words(text.decode("utf-8"))
    expected = (["outer", "mid"] + [w for i in range(1500) for w in (f"r{i}a", f"r{i}b")]
                + code_words + ["Figure", "1", "Listing"] + ["left", "p"] + code_words + ["q"]
                + ["left"] + [f"p{i}" for i in range(80)])
    assert _first_lost(expected, found) is None


@pytest.mark.skipif(PDFTOTEXT is None, reason="pdftotext is not installed")
def test_tall_heads_and_code_in_spanning_cells_are_on_the_pages(tmp_path):
    # A head cell holding a list of 80 items, in a longtable, in a captioned
    # one and in a table in a cell: a longtable sets its head on every page,
    # whole, so a head taller than a page ran off it. And 120 lines of code
    # in a cell spanning columns. Compiled as the README says and read back
    # line by line as laid out: every item, line and cell is on a page.
    items = "".join(f"<li>h{i}</li>" for i in range(80))
    head = f"<tr><th><ul>{items}</ul></th><th>beside</th></tr>"
    html = (f"<table>{head}<tr><td>a</td><td>b</td></tr></table>"
            f"<table><caption>Cap</caption><thead>{head}<tr><th>second</th><th>row</th></tr></thead>"
            "<tr><td>c</td><td>d</td></tr></table>"
            f"<table><tr><td><table>{head}<tr><td>inner</td></tr></table></td><td>z</td></tr></table>")
    body = q.convert(html, "html", "latex") + "\n" + q.convert(doc(spanning(code_block(CODE_120))), "json", "latex")
    rc, log = _latex_recipe(tmp_path, body)
    assert rc == 0, log[-3000:]
    assert not re.search(r"^! |Overfull \\vbox", log, re.M), log[-3000:]
    text = subprocess.run([PDFTOTEXT, "-layout", "doc.pdf", "-"], cwd=tmp_path, capture_output=True, check=True).stdout
    found = typeset_words(text.decode("utf-8"))
    heads = [f"h{i}" for i in range(80)]
    expected = (heads + ["a", "b"] + ["Table", "Cap"] + heads + ["second", "row", "c", "d"] + heads + ["inner"]
                + ["a", "b"] + [w for i in range(120) for w in (f"line{i:03d}", str(i))])
    assert _first_lost(expected, found) is None
    assert found.count("beside") == 3 and "z" in found


def _in_order(words, found):
    """Whether `words` stand in `found` in their order."""
    at = 0
    for w in words:
        try:
            at = found.index(w, at) + 1
        except ValueError:
            return False
    return True


@pytest.mark.skipif(PDFTOTEXT is None, reason="pdftotext is not installed")
def test_tables_wider_than_the_page_are_on_it(tmp_path):
    # Columns as wide as their widest cells would run past the page's edge,
    # where pdftotext finds nothing: a pipe table, an HTML table without
    # widths and a table in a table's cell, each wider than its line, wrap
    # their columns instead. Compiled as the README says and read back line
    # by line as laid out: every word of every column is on the page, each
    # column's words in their order (a row's cells stand side by side, so
    # their lines interleave), and no row runs past the line.
    pipe = [[f"--o{r}", " ".join(f"r{r}w{k}" for k in range(30)), f"d{r}"] for r in range(3)]
    html = [[" ".join(f"h{r}c{c}w{k}" for k in range(n)) for c, n in enumerate((3, 25, 12, 1))] for r in range(3)]
    nested = [["n0", " ".join(f"n{k}w" for k in range(1, 16))]]
    markdown = ("| Option | Meaning | Default |\n|---|---|--:|\n"
                + "".join(f"| `{a}` | {b} | {c} |\n" for a, b, c in pipe))
    markup = "<table>" + "".join("<tr>" + "".join(f"<td>{c}</td>" for c in r) + "</tr>" for r in html) + "</table>"
    inner = table([colspec(), colspec()], [], [row(*[cell(plain(c)) for c in r]) for r in nested])
    body = (q.convert(markdown, "gfm", "latex") + "\n" + q.convert(markup, "html", "latex") + "\n"
            + q.convert(doc(tbl([plain("left")], [plain("above"), inner])), "json", "latex"))
    rc, log = _latex_recipe(tmp_path, body)
    assert rc == 0, log[-3000:]
    assert not re.search(r"^! |^Overfull \\hbox .* in alignment", log, re.M), log[-3000:]
    text = subprocess.run([PDFTOTEXT, "-layout", "doc.pdf", "-"], cwd=tmp_path, capture_output=True, check=True).stdout
    found = typeset_words(text.decode("utf-8"))
    columns = [[w for r in rows for w in typeset_words(r[c])] for rows in (pipe, html, nested)
               for c in range(len(rows[0]))]
    lost = [c for c in columns if not _in_order(c, found)]
    assert not lost, (lost, found)


@pytest.mark.skipif(PDFTOTEXT is None, reason="pdftotext is not installed")
def test_one_block_taller_than_a_page_in_a_cell_is_on_the_pages(tmp_path):
    # A cell holding one block taller than a page: 200 lines of line
    # breaks, a definition list of 200 terms, and, in a table in a cell, a
    # list whose one item holds 150 lines. Compiled as the README says and
    # read back line by line as laid out: every line, term and definition
    # is on a page, in order, and the cells beside them too.
    html = ("<table><tr><td>" + "<br>".join(f"w{i}" for i in range(1, 201)) + "</td><td>z</td></tr></table>"
            "<table><tr><td><dl>" + "".join(f"<dt>t{i}</dt><dd>d{i}</dd>" for i in range(1, 201))
            + "</dl></td><td>y</td></tr></table>"
            "<table><tr><td><table><tr><td><ul><li>" + "<br>".join(f"n{i}" for i in range(150))
            + "</li></ul></td></tr></table></td><td>x</td></tr></table>")
    rc, log = _latex_recipe(tmp_path, q.convert(html, "html", "latex"))
    assert rc == 0, log[-3000:]
    assert not re.search(r"^! |Overfull \\vbox", log, re.M), log[-3000:]
    text = subprocess.run([PDFTOTEXT, "-layout", "doc.pdf", "-"], cwd=tmp_path, capture_output=True, check=True).stdout
    found = typeset_words(text.decode("utf-8"))
    expected = ([f"w{i}" for i in range(1, 201)] + [w for i in range(1, 201) for w in (f"t{i}", f"d{i}")]
                + [f"n{i}" for i in range(150)])
    assert _first_lost(expected, found) is None
    assert {"z", "y", "x"} <= set(found)


@pytest.mark.skipif(PDFTOTEXT is None, reason="pdftotext is not installed")
def test_long_paragraphs_in_cells_are_on_the_pages(tmp_path):
    # A row is one box that cannot break across pages: a cell's one
    # paragraph of 1,500 words, a head cell's of 700, one of 1,000 in a
    # third of the line, in a list item, in a table in a cell, and a line of
    # 1,500 words between line breaks (and one of 100, wider than its
    # column), and 1,000 words in bold emphasis. Compiled as the README
    # says and read back line by line as laid out: every word of every cell
    # is on a page, in order.
    def para_of(prefix, n):
        return P(*words(" ".join(f"{prefix}{i}" for i in range(n))))

    cells = [("b", 1500), ("h", 700), ("n", 1000), ("l", 1000), ("t", 1000), ("u", 1500), ("s", 100), ("e", 1000)]
    trees = [
        table([colspec(), colspec()], [row(cell(para_of("h", 700)), cell(plain("hh")))],
              [row(cell(para_of("b", 1500)), cell(plain("z")))]),
        table([colspec()] * 3, [], [row(cell(para_of("n", 1000)), cell(plain("y")), cell(plain("x")))]),
        tbl([bullets([para_of("l", 1000)])], [plain("w")]),
        tbl([tbl([para_of("t", 1000)])], [plain("v")]),
        tbl([P(S("a"), BR, *para_of("u", 1500)["c"], BR, S("c"))], [P(*para_of("s", 100)["c"], BR, S("d"))]),
        tbl([P(I("Strong", [I("Emph", para_of("e", 1000)["c"])]))], [plain("f")]),
    ]
    rc, log = _latex_recipe(tmp_path, "\n".join(q.convert(doc(t), "json", "latex") for t in trees))
    assert rc == 0, log[-3000:]
    assert not re.search(r"^! |Overfull \\vbox", log, re.M), log[-3000:]
    text = subprocess.run([PDFTOTEXT, "-layout", "doc.pdf", "-"], cwd=tmp_path, capture_output=True, check=True).stdout
    found = typeset_words(text.decode("utf-8"))
    lost = [_first_lost([f"{p}{i}" for i in range(n)], [w for w in found if w.startswith(p)]) for p, n in cells]
    assert lost == [None] * len(cells)
    assert {"hh", "z", "y", "x", "w", "v", "a", "c", "d", "f"} <= set(found)


@pytest.mark.skipif(PDFTOTEXT is None, reason="pdftotext is not installed")
def test_long_paragraphs_in_narrow_columns_are_on_the_pages(tmp_path):
    # Paragraphs of fewer than 1,800 characters, which fit a page in a
    # column of half the line, but not in a narrow one: five columns of
    # 1,500 characters each, a head cell of 1,500 in a fifth of the line,
    # and 1,200 in a column of 10% of the line (HTML <col> widths). Compiled
    # as the README says and read back line by line as laid out: every
    # word of every cell is on a page, in order.
    def words_of(prefix, n):
        return " ".join(f"{prefix}{i:03d}" for i in range(n))

    def para_of(prefix, n):
        return P(*words(words_of(prefix, n)))

    body = table([colspec()] * 5, [], [row(*[cell(para_of(p, 300)) for p in "abcde"])])
    head = table([colspec()] * 5, [row(cell(para_of("h", 300)), *[cell(plain(c)) for c in ("hv", "hw", "hx", "hy")])],
                 [row(*[cell(plain(c)) for c in ("bv", "bw", "bx", "by", "bz")])])
    tenth = ('<table><colgroup><col width="10%"><col width="10%"></colgroup><tr><td>' + words_of("t", 240)
             + "</td><td>tz</td></tr></table>")
    latex = "\n".join([q.convert(doc(body), "json", "latex"), q.convert(doc(head), "json", "latex"),
                        q.convert(tenth, "html", "latex")])
    rc, log = _latex_recipe(tmp_path, latex)
    assert rc == 0, log[-3000:]
    assert not re.search(r"^! |Overfull \\vbox", log, re.M), log[-3000:]
    text = subprocess.run([PDFTOTEXT, "-layout", "doc.pdf", "-"], cwd=tmp_path, capture_output=True, check=True).stdout
    found = typeset_words(text.decode("utf-8"))
    cells = [(p, 300) for p in "abcdeh"] + [("t", 240)]
    lost = [_first_lost([f"{p}{i:03d}" for i in range(n)], [w for w in found if re.fullmatch(p + "[0-9]{3}", w)])
            for p, n in cells]
    assert lost == [None] * len(cells)
    assert {"hv", "hw", "hx", "hy", "bv", "bw", "bx", "by", "bz", "tz"} <= set(found)
