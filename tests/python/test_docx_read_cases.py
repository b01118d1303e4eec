"""The DOCX reader through `convert`, case by case: each case is a small
package built from literal WordprocessingML and the whole document it reads
as (metadata and blocks), so a fault anywhere in the case shows."""
import json

import pytest

import _quillery as q
from docxfix import IMAGE_TYPE, LINK_TYPE, drawing, notes, num, numbering, p, package, r, rels, styles, tbl, tc, tr
from jsondoc import (BR, HR, SOFT, SPACE, P, Pl, S, cell, code, code_block, colspec, deflist, figure, header, link,
                     math, note, ordered, para, quote, row, table, words)
from test_docx_read import IMG, bookmark, emph, fn_ref, hyperlink, strong, sup, vml_box

CASE_STYLES = styles(
    ("Title", "Title"), ("Subtitle", "Subtitle"), ("Author", "Author"), ("Date", "Date"), ("H1", "Heading 1"),
    ("Code", "Source Code"), ("LP", "List Paragraph"), ("Compact", "Compact"), ("DT", "Definition Term"),
    ("DD", "Definition"), ("Caption", "Caption"), ("Verb", "Verbatim Char"),
    # Names met on the chain: the nearest style that carries one decides.
    ("DateOnTitle", "Date", "Title"), ("DefOnTerm", "Definition", "DT"), ("Tight", "Tight", "Compact"),
    ("Bulleted", "Bulleted", "LP"), ("Spaced", "My\u00a0Title", "H1"))
CASE_RELS = rels(("rImg", IMAGE_TYPE, "media/image1.png"), ("rId1", LINK_TYPE, "https://example.com/"))
CASE_NUMBERING = numbering({"0": [(0, "decimal", "%1.", 1), (1, "lowerLetter", " ", 1)]}, [("1", "0", {})])
PARTS = {"word/styles.xml": CASE_STYLES, "word/_rels/document.xml.rels": CASE_RELS,
         "word/numbering.xml": CASE_NUMBERING}


def whole(body, parts=None):
    """The whole document read from a package of `body` and the case parts
    (a part given as None is left out)."""
    merged = {k: v for k, v in (PARTS | (parts or {})).items() if v is not None}
    return json.loads(q.convert(package(body, parts=merged), "docx", "json"))


def doc(*blocks, meta=None):
    return {"pandoc-api-version": [1, 23, 1], "meta": meta or {}, "blocks": list(blocks)}


def wrapped(tag, *inl):
    return {"t": tag, "c": list(inl)}


def mark(*inl):
    return {"t": "Span", "c": [["", ["mark"], []], list(inl)]}


def img(descr=(), extent=(("width", "1.0in"), ("height", "0.5in")), url="media/image1.png", title=""):
    return {"t": "Image", "c": [["", [], [list(kv) for kv in extent]], list(descr), [url, title]]}


def meta_inlines(*inl):
    return {"t": "MetaInlines", "c": list(inl)}


def item(text, lvl=0, ppr=""):
    return p(r(text), ppr=num("1", lvl) + ppr)


OMATH = "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>"
ALL_TOGGLES = ('<w:u w:val="single"/><w:strike/><w:smallCaps/><w:b/><w:i/><w:vertAlign w:val="superscript"/>'
               '<w:highlight w:val="yellow"/>')


# ---- runs and character formatting ----
RUN_CASES = [
    # Every wrapper at once, outermost first: emphasis, strong, small
    # capitals, strike-out, underline, the script, the highlight.
    pytest.param(p(r("x", ALL_TOGGLES)), doc(P(emph(strong(wrapped("SmallCaps", wrapped("Strikeout", wrapped(
        "Underline", sup(mark(S("x")))))))))), id="wrapper-order"),
    pytest.param(p(r("x", '<w:vertAlign w:val="subscript"/><w:b/>')), doc(P(strong(wrapped("Subscript", S("x"))))),
                 id="strong-over-subscript"),
    pytest.param(p(r("x", '<w:vertAlign w:val="baseline"/>')), doc(P(S("x"))), id="baseline-is-no-script"),
    pytest.param(p(r("x", "<w:highlight/>")), doc(P(mark(S("x")))), id="highlight-without-value"),
    # A code run keeps only its script: no highlight, no underline.
    pytest.param(p(r("x", '<w:rStyle w:val="Verb"/><w:highlight w:val="yellow"/><w:u w:val="single"/>')),
                 doc(P(code("x"))), id="code-run-drops-highlight"),
    # A code run without text is no run at all.
    pytest.param(p(r(None, '<w:rStyle w:val="Verb"/>'), r("a")), doc(P(S("a"))), id="empty-code-run"),
    pytest.param(p(r(None, inner="<w:t>a&#13;b\tc</w:t>")), doc(P(S("a"), SPACE, S("b"), SPACE, S("c"))),
                 id="carriage-return-and-tab-are-spaces"),
    # A moved-to run is skipped as the moved-from one is.
    pytest.param(p(r("a"), f"<w:moveTo>{r('b')}</w:moveTo>"), doc(P(S("a"))), id="move-to-skipped"),
    # Word's own bookmark of the last edit is no anchor, even when linked.
    pytest.param(p(bookmark("_GoBack"), r("x")) + p(hyperlink(r("l"), anchor_name="_GoBack")),
                 doc(P(S("x")), P(link([S("l")], "#_GoBack"))), id="goback-bookmark"),
    # A space or soft break after a line break is dropped.
    pytest.param(p(r("a", inner="<w:br/>"), r(" b"), r(None, inner="<w:br/>"), r("\nc")),
                 doc(P(S("a"), BR, S("b"), BR, S("c"))), id="spaces-after-line-breaks"),
    pytest.param(p(r(None, inner=drawing("rImg", cx="9144000000000"))),
                 doc(P(img(extent=(("width", "1e7in"), ("height", "0.5in"))))), id="extent-of-ten-million-inches"),
]


@pytest.mark.parametrize("body,expected", RUN_CASES)
def test_runs(body, expected):
    assert whole(body) == expected


def to(name, text="l"):
    return p(hyperlink(r(text), anchor_name=name))


# ---- bookmarks in code paragraphs ----
CODE_BOOKMARK_CASES = [
    # A bookmark in a code paragraph names the code block a link points at.
    pytest.param(p(bookmark("k"), r("x"), style="Code") + to("k"), doc(code_block("x", ident="k"), P(link([S("l")], "#k"))),
                 id="linked"),
    # No link points at it: no identifier.
    pytest.param(p(bookmark("k"), r("x"), style="Code") + p(r("y")), doc(code_block("x"), P(S("y"))), id="unlinked"),
    pytest.param(p(bookmark("_GoBack"), r("x"), style="Code") + to("_GoBack"),
                 doc(code_block("x"), P(link([S("l")], "#_GoBack"))), id="goback"),
    # Every bookmark of the paragraph stands for the first one; a link
    # that comes first lands too.
    pytest.param(to("b", "1") + p(bookmark("a"), r("x"), bookmark("b", "1"), style="Code") + to("a", "2"),
                 doc(P(link([S("1")], "#a")), code_block("x", ident="a"), P(link([S("2")], "#a"))), id="two-bookmarks"),
    # Code paragraphs in a row are one block, named by the bookmark in any
    # of them, or by the first where several have one: links to the others
    # land there too.
    pytest.param(p(r("a"), style="Code") + p(bookmark("k"), r("b"), style="Code") + p(r("c"), style="Code") + to("k"),
                 doc(code_block("a\nb\nc", ident="k"), P(link([S("l")], "#k"))), id="joined"),
    pytest.param(p(bookmark("j"), r("a"), style="Code") + p(bookmark("k", "1"), r("b"), style="Code")
                 + p(bookmark("m", "2"), r("c"), style="Code") + to("m") + to("k"),
                 doc(code_block("a\nb\nc", ident="j"), P(link([S("l")], "#j")), P(link([S("l")], "#j"))),
                 id="joined-names"),
    # A text box's code block joins the code before its anchor, which
    # joined the code before it: its names land on the first block.
    pytest.param(p(bookmark("z"), r("x"), style="Code")
                 + p(bookmark("a", "1"), r("y"), r(None, inner=vml_box(p(bookmark("b", "2"), r("t1"), style="Code"),
                                                                        p(bookmark("c", "3"), r("t2"), style="Code"))),
                     style="Code") + to("c") + to("a"),
                 doc(code_block("x\ny\nt1\nt2", ident="z"), P(link([S("l")], "#z")), P(link([S("l")], "#z"))),
                 id="joined-through-a-text-box"),
    # Unlinked bookmarks leave the paragraphs one block, as without them.
    pytest.param(p(r("a"), style="Code") + p(bookmark("k"), r("b"), style="Code") + p(bookmark("m", "1"), r("c"),
                                                                                          style="Code"),
                 doc(code_block("a\nb\nc")), id="unlinked-in-a-row"),
    # Its identifier is taken as a bookmark's: a later heading of that
    # text gets another.
    pytest.param(p(bookmark("intro"), r("x"), style="Code") + p(r("Intro"), style="H1") + to("intro"),
                 doc(code_block("x", ident="intro"), header(1, [S("Intro")], "intro-1"), P(link([S("l")], "#intro"))),
                 id="identifier-taken"),
    # In a table cell, a note and a list item.
    pytest.param(tbl(tr(tc(p(bookmark("c"), r("x"), style="Code"))), grid=(4680,))
                 + p(r("a", inner=fn_ref("1"))) + item("i") + p(bookmark("i", "2"), r("y"), style="Code", ppr=num("1", 0))
                 + to("c") + to("n") + to("i"),
                 doc(table([colspec(width=0.5)], [], [row(cell(code_block("x", ident="c")))]),
                     P(S("a"), note(code_block("z", ident="n"))), ordered([[P(S("i"))], [code_block("y", ident="i")]]),
                     P(link([S("l")], "#c")), P(link([S("l")], "#n")), P(link([S("l")], "#i"))),
                 id="cell-note-and-item"),
]


@pytest.mark.parametrize("body,expected", CODE_BOOKMARK_CASES)
def test_bookmarks_in_code_paragraphs(body, expected):
    fn = notes("footnote", ("1", p(bookmark("n", "3"), r("z"), style="Code")))
    assert whole(body, {"word/footnotes.xml": fn}) == expected


def test_endnote_images_fall_back_to_the_document_relationships():
    # Without relationships of its own an endnote uses the document's, not
    # the footnotes'.
    en = notes("endnote", ("1", p(r(None, inner=drawing("rImg")))))
    body = p(r("a", inner='<w:endnoteReference w:id="1"/>'))
    got = whole(body, {"word/endnotes.xml": en,
                       "word/_rels/footnotes.xml.rels": rels(("rImg", IMAGE_TYPE, "media/footnote.png"))})
    assert got == doc(P(S("a"), note(P(img()))))


# ---- paragraph roles and metadata ----
BLOCK_CASES = [
    # The nearest style that carries a name decides.
    pytest.param(p(r("d"), style="DateOnTitle"), doc(meta={"date": meta_inlines(S("d"))}), id="date-based-on-title"),
    pytest.param(p(r("T"), style="DT") + p(r("d"), style="DefOnTerm"), doc(deflist(([S("T")], [[P(S("d"))]]))),
                 id="definition-based-on-term"),
    pytest.param(p(r("x"), style="Tight"), doc(Pl(S("x"))), id="compact-through-chain"),
    pytest.param(p(r("x"), style="Bulleted", ppr='<w:ind w:left="720"/>'), doc(para("x")),
                 id="list-paragraph-through-chain"),
    # Metadata paragraphs keep their edge spaces.
    pytest.param(p(r(" My Title "), style="Title"), doc(meta={"title": meta_inlines(SPACE, *words("My Title"), SPACE)}),
                 id="title-untrimmed"),
    # A paragraph of no-break spaces is blank; one holding a break or a tab
    # is content and ends the title paragraphs.
    pytest.param(p(r("\u00a0\u2003")) + p(r("T"), style="Title"), doc(meta={"title": meta_inlines(S("T"))}),
                 id="unicode-blank-before-title"),
    pytest.param(p(r(None, inner="<w:br/>")) + p(r("T"), style="Title"), doc(para("T")), id="break-before-title"),
    pytest.param(p(r(None, inner="<w:tab/>")) + p(r("T"), style="Title"), doc(para("T")), id="tab-before-title"),
    # A bookmark is content, even one left open: no title after it.
    pytest.param(p('<w:bookmarkStart w:id="0" w:name="b"/>') + p(r("T"), style="Title"), doc(P(), para("T")),
                 id="bookmark-before-title"),
    # A code paragraph takes the text of its own runs only.
    pytest.param(p(r("a"), hyperlink(r("b"), anchor_name="z"), style="Code"), doc(code_block("a")),
                 id="code-paragraph-skips-links"),
    pytest.param(p(r("x"), style="Compact", ppr='<w:ind w:left="720"/>'), doc(quote(P(S("x")))),
                 id="indented-compact-is-a-quote"),
    # (A blank paragraph opening the body is passed over with the title ones.)
    pytest.param(p(r("x")) + p(style="DT") + p(r("d"), style="DD"), doc(para("x"), deflist(([], [[P(S("d"))]]))),
                 id="empty-term"),
    # A paragraph with a bottom border yields its rule also when it is empty.
    pytest.param(p(r("x")) + p(ppr='<w:jc w:val="left"/><w:pBdr><w:bottom w:val="single"/></w:pBdr>'),
                 doc(para("x"), HR), id="empty-bordered-paragraph"),
    # Title paragraphs are only those before any other content.
    pytest.param(tbl(tr(tc(p(r("c")))), grid=(4680,)) + p(r("T"), style="Title"),
                 doc(table([colspec(width=0.5)], [], [row(cell(Pl(S("c"))))]), para("T")), id="title-after-table"),
    # A numbered term is a list item.
    pytest.param(p(r("t"), style="DT", ppr=num("1", 0)), doc(ordered([[P(S("t"))]])), id="numbered-term"),
]


@pytest.mark.parametrize("body,expected", BLOCK_CASES)
def test_blocks(body, expected):
    assert whole(body) == expected


def test_numbered_paragraph_that_is_no_list_item_is_no_quote():
    # No numbering part: the numbering reference still keeps the indented
    # paragraph from becoming a quotation.
    body = p(r("x"), ppr=num("1", 0) + '<w:ind w:left="720"/>')
    assert whole(body, {"word/numbering.xml": None}) == doc(para("x"))


# ---- figures and the order of pending lists and definitions ----
IMAGE_P = p(r(None, inner=drawing("rImg")))
FIGURE_CASES = [
    # Only a caption after its picture is held back by keeping with the next.
    pytest.param(p(r("Cap"), style="Caption", ppr="<w:keepNext/>") + IMAGE_P,
                 doc(figure([para("Cap")], [Pl(IMG)])), id="caption-first-keeps-with-next"),
    # A list after a term belongs to its definition, up to a rule, a figure
    # or the end.
    pytest.param(p(r("T"), style="DT") + item("i") + '<w:p><w:r><w:pict><v:rect/></w:pict></w:r></w:p>',
                 doc(deflist(([S("T")], [[ordered([[P(S("i"))]])]])), HR), id="rule-after-term-and-item"),
    pytest.param(p(r("T"), style="DT") + item("i") + IMAGE_P + p(r("Cap"), style="Caption"),
                 doc(deflist(([S("T")], [[ordered([[P(S("i"))]])]])), figure([para("Cap")], [Pl(IMG)])),
                 id="figure-after-term-and-item"),
    pytest.param(p(r("T"), style="DT") + item("i"), doc(deflist(([S("T")], [[ordered([[P(S("i"))]])]]))),
                 id="end-after-term-and-item"),
]


@pytest.mark.parametrize("body,expected", FIGURE_CASES)
def test_figures_and_pending_order(body, expected):
    assert whole(body) == expected


# ---- headings ----
def h1(*runs):
    return p(*runs, style="H1")


HEADING_CASES = [
    # The identifier takes the text of pictures' descriptions, math, small
    # capitals and highlights, and a soft break as a space.
    pytest.param(h1(r("Fig "), r(None, inner=drawing("rImg", descr="alt"))),
                 header(1, [S("Fig"), SPACE, img([S("alt")])], "fig-alt"), id="image-description"),
    pytest.param(h1(r("Area "), OMATH), header(1, [S("Area"), SPACE, math("x")], "area-x"), id="math"),
    pytest.param(h1(r("Small", "<w:smallCaps/>"), r(" print")),
                 header(1, [wrapped("SmallCaps", S("Small")), SPACE, S("print")], "small-print"), id="small-caps"),
    pytest.param(h1(r("Lit", '<w:highlight w:val="yellow"/>'), r(" up")),
                 header(1, [mark(S("Lit")), SPACE, S("up")], "lit-up"), id="highlight"),
    pytest.param(h1(r("a\nb")), header(1, [S("a"), SOFT, S("b")], "a-b"), id="soft-break"),
    # Numeric characters beyond ASCII digits stay.
    pytest.param(h1(r("Area m\u00b2")), header(1, words("Area m\u00b2"), "area-m\u00b2"), id="superscript-two"),
    # The first bookmark of the heading gives its identifier.
    pytest.param(h1(bookmark("first"), r("x"), bookmark("second", "1")), header(1, [S("x")], "first"),
                 id="first-bookmark"),
    # A class from a style name has each white-space character replaced.
    pytest.param(p(r("x"), style="Spaced"), {"t": "Header", "c": [1, ["x", ["My-Title"], []], [S("x")]]},
                 id="class-from-no-break-space"),
]


@pytest.mark.parametrize("body,expected", HEADING_CASES)
def test_headings(body, expected):
    assert whole(body) == doc(expected)


# ---- lists ----
LIST_CASES = [
    # A label of white space only continues the item before it.
    pytest.param(item("a") + item("b", 1) + item("c", 1),
                 doc(ordered([[P(S("a")), ordered([[P(S("b")), P(S("c"))]], style="LowerAlpha",
                                                  delim="DefaultDelim")]])),
                 None, id="blank-label-of-spaces"),
    pytest.param(item("a") + item("b"),
                 doc(ordered([[P(S("a"))], [P(S("b"))]], style="Decimal", delim="DefaultDelim")),
                 {"word/numbering.xml": numbering({"0": [(0, "decimal", "(%1", 1)]}, [("1", "0", {})])},
                 id="open-paren-only"),
]


def literal_numbering(*definitions):
    return {"word/numbering.xml": f'<w:numbering xmlns:w="w">{"".join(definitions)}</w:numbering>'}


def abstract(aid, *lvls):
    return f'<w:abstractNum w:abstractNumId="{aid}">{"".join(lvls)}</w:abstractNum>'


def lvl(ilvl, fmt, text=None, start=None):
    s = f'<w:start w:val="{start}"/>' if start is not None else ""
    x = f'<w:lvlText w:val="{text}"/>' if text is not None else ""
    return f'<w:lvl w:ilvl="{ilvl}">{s}<w:numFmt w:val="{fmt}"/>{x}</w:lvl>'


def num_def(nid, aid, override=""):
    return f'<w:num w:numId="{nid}"><w:abstractNumId w:val="{aid}"/>{override}</w:num>'


LIST_CASES += [
    # The first definition of an id counts, of lists and of their abstract
    # definitions alike.
    pytest.param(item("a"), doc(ordered([[P(S("a"))]])),
                 literal_numbering(abstract("0", lvl(0, "decimal", "%1.")), abstract("1", lvl(0, "bullet", "-")),
                                   num_def("1", "0"), num_def("1", "1")), id="first-num-of-an-id"),
    pytest.param(item("a"), doc(ordered([[P(S("a"))]])),
                 literal_numbering(abstract("0", lvl(0, "decimal", "%1.")), abstract("0", lvl(0, "bullet", "-")),
                                   num_def("1", "0")), id="first-abstract-of-an-id"),
    # A start that does not read is no start; an override that does not
    # read leaves the level's start.
    pytest.param(item("a"), doc(ordered([[P(S("a"))]])),
                 literal_numbering(abstract("0", lvl(0, "decimal", "%1.", "x")), num_def("1", "0")),
                 id="unreadable-start"),
    pytest.param(item("a"), doc(ordered([[P(S("a"))]], start=3)),
                 literal_numbering(abstract("0", lvl(0, "decimal", "%1.", 3)), num_def(
                     "1", "0", '<w:lvlOverride w:ilvl="0"><w:startOverride w:val="x"/></w:lvlOverride>')),
                 id="unreadable-start-override"),
    # A level without a label text: its second paragraph continues the first.
    pytest.param(item("a") + item("b"), doc(ordered([[P(S("a")), P(S("b"))]], delim="DefaultDelim")),
                 literal_numbering(abstract("0", lvl(0, "decimal")), num_def("1", "0")), id="no-label-text"),
]


# Numbering 1 shows a number; numbering 2 shows no label (a blank level
# text), as an item's further paragraphs carry it.
LABELLED_AND_BLANK = literal_numbering(abstract("0", lvl(0, "decimal", "%1."), lvl(1, "decimal", "%2.")),
                                       abstract("1", lvl(0, "bullet", " "), lvl(1, "bullet", " ")),
                                       num_def("1", "0"), num_def("2", "1"))


def heading_item(text, num_id, ilvl=0, style="H1"):
    return p(r(text), style=style, ppr=num(num_id, ilvl))


LIST_CASES += [
    # A heading without a label after list items goes on with the last
    # item, at its level, and stays a heading.
    pytest.param(item("a") + heading_item("h", "2") + item("b", 0, "") + item("c", 1) + heading_item("g", "2", 1),
                 doc(ordered([[P(S("a")), header(1, [S("h")], "h")],
                              [P(S("b")), ordered([[P(S("c")), header(1, [S("g")], "g")]])]], start=1)),
                 LABELLED_AND_BLANK, id="unlabelled-heading-goes-on-with-the-item"),
    # With no list items before it, such a heading is a heading; a heading
    # whose numbering shows a label (a numbered heading) ends the list and
    # takes no number.
    pytest.param(heading_item("h", "2") + item("a") + heading_item("n", "1") + item("b"),
                 doc(header(1, [S("h")], "h"), ordered([[P(S("a"))]]), header(1, [S("n")], "n"),
                     ordered([[P(S("b"))]], start=2)),
                 LABELLED_AND_BLANK, id="heading-with-no-items-before-or-with-a-label"),
    # Terms and definitions without a label in an item make a definition
    # list there; a list after a definition is in it; a term with a label
    # is the item's paragraph.
    pytest.param(item("a") + p(r("t1"), style="DT", ppr=num("2", 0)) + p(r("d1"), style="DD", ppr=num("2", 0))
                 + item("x", 1) + p(r("d1b"), style="DD", ppr=num("2", 0)) + p(r("t2"), style="DT", ppr=num("2", 0))
                 + p(r("after"), ppr=num("2", 0)) + p(r("t3"), style="DT", ppr=num("1", 0))
                 + p(r("d3"), style="DD", ppr=num("2", 0)),
                 doc(ordered([[P(S("a")), deflist(([S("t1")], [[P(S("d1")), ordered([[P(S("x"))]]), P(S("d1b"))]]),
                                                  ([S("t2")], [])), P(S("after"))],
                              [P(S("t3")), P(S("d3"))]])),
                 LABELLED_AND_BLANK | {"word/styles.xml": CASE_STYLES}, id="definitions-in-an-item"),
    # Quotation paragraphs in a row in an item make one quote; code
    # paragraphs stay apart.
    pytest.param(item("a") + p(r("q1"), style="Q", ppr=num("2", 0)) + p(r("q2"), style="Q", ppr=num("2", 0))
                 + p(r("k1"), style="Code", ppr=num("2", 0)) + p(r("k2"), style="Code", ppr=num("2", 0))
                 + p(r("q3"), style="Q", ppr=num("2", 0)),
                 doc(ordered([[P(S("a")), quote(P(S("q1")), P(S("q2"))), code_block("k1"), code_block("k2"),
                               quote(P(S("q3")))]])),
                 LABELLED_AND_BLANK | {"word/styles.xml": styles(("Q", "Quote"), ("Code", "Source Code"))},
                 id="quote-paragraphs-in-an-item-make-one-quote"),
]


@pytest.mark.parametrize("body,expected,parts", LIST_CASES)
def test_lists(body, expected, parts):
    assert whole(body, parts) == expected


# ---- tables ----
def jc(text, how):
    return p(r(text), ppr=f'<w:jc w:val="{how}"/>')


def aligned(align, *blocks):
    return [["", [], []], {"t": align}, 1, 1, list(blocks)]


TABLE_CASES = [
    # Column alignments come from the first body row, not the head.
    pytest.param(tbl(tr(tc(jc("h", "center")), header=True), tr(tc(jc("a", "right"))), grid=(4680,)),
                 table([colspec("AlignRight", 0.5)], [row(aligned("AlignCenter", Pl(S("h"))))],
                       [row(aligned("AlignRight", Pl(S("a"))))]), id="alignment-from-body"),
    # A cell's alignment is its first paragraph's.
    pytest.param(tbl(tr(tc(jc("a", "left"), jc("b", "center"))), grid=(4680,)),
                 table([colspec("AlignLeft", 0.5)], [], [row(aligned("AlignLeft", P(S("a")), P(S("b"))))]),
                 id="alignment-from-first-paragraph"),
]


def vmerge(value=None):
    return f'<w:vMerge w:val="{value}"/>' if value else "<w:vMerge/>"


def span(n):
    return f'<w:gridSpan w:val="{n}"/>'


THIRD = colspec(width=10 / 9340)
TABLE_CASES += [
    # A merge two columns wide covers both columns of the row below.
    pytest.param(tbl(tr(tc(p(r("a")), tcpr=span(2) + vmerge("restart")), tc(p(r("b")))),
                     tr(tc(tcpr=span(2) + vmerge()), tc(p(r("c")))), grid=(10, 10, 10)),
                 table([THIRD] * 3, [], [row(cell(Pl(S("a")), rowspan=2, colspan=2), cell(Pl(S("b")))),
                                         row(cell(Pl(S("c"))))]), id="wide-merge"),
    # The cell below is found by grid column, past a wide cell.
    pytest.param(tbl(tr(tc(p(r("x")), tcpr=span(2)), tc(p(r("y")), tcpr=vmerge("restart"))),
                     tr(tc(p(r("z"))), tc(p(r("w"))), tc(tcpr=vmerge())), grid=(10, 10, 10)),
                 table([THIRD] * 3, [], [row(cell(Pl(S("x")), colspan=2), cell(Pl(S("y")), rowspan=2)),
                                         row(cell(Pl(S("z"))), cell(Pl(S("w"))))]), id="merge-past-wide-cell"),
    # A continuing cell under cells of other columns continues none of
    # them: it is an empty cell of its own, under its own columns.
    pytest.param(tbl(tr(tc(p(r("a"))), tc(p(r("b")), tcpr=vmerge("restart"))), tr(tc(tcpr=span(2) + vmerge())),
                     grid=(10, 10)),
                 table([colspec(width=10 / 9350)] * 2, [],
                       [row(cell(Pl(S("a"))), cell(Pl(S("b")))), row(cell(colspan=2))]),
                 id="wide-continuation-below"),
    # A continuing cell in the first row has nothing to continue: it is a
    # cell of its own, and the cells after it keep their columns. Below, a
    # continuing cell continues the cell above it, whether or not that one
    # began a merge.
    pytest.param(tbl(tr(tc(tcpr=vmerge()), tc(p(r("a")))), tr(tc(p(r("m")), tcpr=vmerge("restart")), tc(p(r("b")))),
                     tr(tc(p(r("c"))), tc(p(r("d")))), tr(tc(tcpr=vmerge()), tc(p(r("e")))), grid=(10, 10)),
                 table([colspec(width=10 / 9350)] * 2, [],
                       [row(cell(), cell(Pl(S("a")))), row(cell(Pl(S("m"))), cell(Pl(S("b")))),
                        row(cell(Pl(S("c")), rowspan=2), cell(Pl(S("d")))), row(cell(Pl(S("e"))))]),
                 id="continuation-with-nothing-above"),
    # A continuing cell narrower than the cell above continues nothing: the
    # cells after it stay in their columns.
    pytest.param(tbl(tr(tc(p(r("m")), tcpr=span(2) + vmerge("restart")), tc(p(r("x")))),
                     tr(tc(tcpr=vmerge()), tc(p(r("y"))), tc(p(r("z")))), grid=(10, 10, 10)),
                 table([THIRD] * 3, [], [row(cell(Pl(S("m")), colspan=2), cell(Pl(S("x")))),
                                         row(cell(), cell(Pl(S("y"))), cell(Pl(S("z"))))]),
                 id="narrower-continuation"),
    # A short row is padded with the columns no cell takes, a merge from
    # above holding the first.
    pytest.param(tbl(tr(tc(p(r("m")), tcpr=vmerge("restart")), tc(p(r("x"))), tc(p(r("y")))),
                     tr(tc(tcpr=vmerge())), grid=(10, 10, 10)),
                 table([THIRD] * 3, [], [row(cell(Pl(S("m")), rowspan=2), cell(Pl(S("x"))), cell(Pl(S("y")))),
                                         row(cell(), cell())]),
                 id="short-row-beside-a-merge"),
    # A cell padding a short row has its column's alignment, in the head
    # as in the body, beside a merge too: a writer gives it to each cell of
    # the column without one.
    pytest.param(tbl(tr(tc(p(r("h")))), tr(tc(p(r("a"))), tc(jc("b", "right"))), tr(tc(p(r("c")))),
                     tblpr='<w:tblLook w:firstRow="1"/>', grid=(10, 10)),
                 table([colspec(width=10 / 9350), colspec("AlignRight", 10 / 9350)],
                       [row(cell(Pl(S("h"))), aligned("AlignRight"))],
                       [row(cell(Pl(S("a"))), aligned("AlignRight", Pl(S("b")))),
                        row(cell(Pl(S("c"))), aligned("AlignRight"))]), id="padding-aligned"),
    pytest.param(tbl(tr(tc(p(r("m")), tcpr=vmerge("restart")), tc(jc("x", "center")), tc(jc("y", "end"))),
                     tr(tc(tcpr=vmerge())), grid=(10, 10, 10)),
                 table([THIRD, colspec("AlignCenter", 10 / 9340), colspec("AlignRight", 10 / 9340)], [],
                       [row(cell(Pl(S("m")), rowspan=2), aligned("AlignCenter", Pl(S("x"))),
                            aligned("AlignRight", Pl(S("y")))),
                        row(aligned("AlignCenter"), aligned("AlignRight"))]),
                 id="padding-aligned-beside-a-merge"),
    # Only exactly "restart" starts a merge.
    pytest.param(tbl(tr(tc(p(r("a")), tcpr=vmerge("restart"))), tr(tc(p(r("b")), tcpr=vmerge("Restart"))),
                     grid=(4680,)),
                 table([colspec(width=0.5)], [], [row(cell(Pl(S("a")), rowspan=2)), row()]),
                 id="restart-spelled-otherwise"),
]


@pytest.mark.parametrize("body,expected", TABLE_CASES)
def test_tables(body, expected):
    assert whole(body) == doc(expected)


def test_padding_of_short_rows_is_budgeted_per_document():
    # A thousand columns over rows of one cell: a million empty cells pad
    # them, then the rows keep only their own cells.
    rows = [tr(tc(p(r("x")))) for _ in range(1003)]
    got = whole(tbl(*rows, grid=(10,) * 1000))["blocks"][0]["c"][4][0][3]
    assert [len(x[1]) for x in got] == [1000] * 1001 + [2, 1]


# ---- notes ----
def test_notes_of_both_kinds_with_one_number_nest():
    # Footnote 1 refers to endnote 1: a different note, expanded.
    fn = notes("footnote", ("1", p(r("n", inner='<w:endnoteReference w:id="1"/>'))))
    en = notes("endnote", ("1", p(r("e"))))
    got = whole(p(r("a", inner=fn_ref("1"))), {"word/footnotes.xml": fn, "word/endnotes.xml": en})
    assert got == doc(P(S("a"), note(P(S("n"), note(P(S("e")))))))


def test_first_note_of_a_number_counts():
    fn = notes("footnote", ("1", p(r("first"))), ("1", p(r("second"))))
    assert whole(p(r("a", inner=fn_ref("1"))), {"word/footnotes.xml": fn}) == doc(P(S("a"), note(P(S("first")))))
