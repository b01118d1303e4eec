"""The DOCX reader through `convert`: edge cases of runs, run combining,
paragraph roles, headings, lists, tables, notes, bookmarks and media on
packages built from literal XML, and the decided behaviour on hostile
input (note cycles and copies, clamped spans, tables without a grid,
non-finite widths and extents, section properties)."""
import base64
import io
import json
import zipfile

import pytest

import _quillery as q
from docxfix import (IMAGE_TYPE, LINK_TYPE, document_xml, drawing, notes, num, numbering, p, package, r, rels,
                     styles, t, tbl, tc, tr)
from jsondoc import (BR, HR, NOATTR, SOFT, SPACE, P, Pl, S, attr, bullets, cell, code, code_block, colspec, deflist, figure,
                     header, image, link, math, note, ordered, para, plain, quote, row, span, table, words)

PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360f8cf0000000301010018dd8db00000000049454e44ae426082")


def read(pkg):
    return json.loads(q.convert(pkg, "docx", "json"))


def blocks(body, **kw):
    return read(package(body, **kw))["blocks"]


def inlines(*runs, **kw):
    """The inlines of one paragraph of runs (Para expected)."""
    b = blocks(p(*runs), **kw)
    assert len(b) == 1 and b[0]["t"] == "Para", b
    return b[0]["c"]


def error(pkg):
    with pytest.raises(q.ConversionError) as e:
        q.convert(pkg, "docx", "json")
    return str(e.value)


def strong(*i):
    return {"t": "Strong", "c": list(i)}


def emph(*i):
    return {"t": "Emph", "c": list(i)}


def under(*i):
    return {"t": "Underline", "c": list(i)}


def sup(*i):
    return {"t": "Superscript", "c": list(i)}


def anchor(ident):
    return {"t": "Span", "c": [[ident, ["anchor"], []], []]}


B = "<w:b/>"
I = "<w:i/>"
STYLES = styles(("Normal", "Normal"), ("Title", "Title"), ("Author", "Author"), ("Date", "Date"),
                ("Subtitle", "Subtitle"), ("Quote", "Quote"), ("H1", "Heading 1"), ("H2", "heading 2"),
                ("H7", "heading 7"), ("H0", "heading 0"), ("HC", "heading 1 Char"),
                ("Chapter", "Chapter Title", "H1"), ("CodeBase", "source code"), ("MyCode", "My Code", "CodeBase"),
                ("LP", "List Paragraph"), ("Compact", "Compact"), ("DT", "Definition Term"),
                ("DD", "Definition"), ("Caption", "Caption"), ("Verb", "Verbatim Char"),
                ("Loop1", "Loop", "Loop2"), ("Loop2", "Loop", "Loop1"))


def styled(body):
    return blocks(body, parts={"word/styles.xml": STYLES})


# ---- runs and character formatting ----
@pytest.mark.parametrize("rpr,expected", [
    ('<w:b w:val="off"/>', [strong(S("x"))]),
    ('<w:b w:val="true"/>', [strong(S("x"))]),
    ('<w:b w:val="1"/>', [strong(S("x"))]),
    ("<w:b/>", [strong(S("x"))]),
    ('<w:b w:val="0"/>', [S("x")]),
    ('<w:b w:val="false"/>', [S("x")]),
    ('<w:b w:val="none"/>', [S("x")]),
    ("<w:i/><w:b/>", [emph(strong(S("x")))]),
    ("<w:b/><w:i/>", [emph(strong(S("x")))]),
    ("<w:smallCaps/>", [{"t": "SmallCaps", "c": [S("x")]}]),
    ("<w:strike/>", [{"t": "Strikeout", "c": [S("x")]}]),
    ('<w:dstrike/><w:caps/><w:color w:val="FF0000"/>', [S("x")]),
    ('<w:u w:val="single"/>', [under(S("x"))]),
    ('<w:vertAlign w:val="superscript"/>', [sup(S("x"))]),
    ('<w:vertAlign w:val="subscript"/>', [{"t": "Subscript", "c": [S("x")]}]),
    ('<w:highlight w:val="yellow"/>', [span([S("x")]) | {"c": [["", ["mark"], []], [S("x")]]}]),
    ('<w:highlight w:val="none"/>', [S("x")]),
])
def test_run_formatting(rpr, expected):
    assert inlines(r("x", rpr)) == expected


@pytest.mark.parametrize("inner,expected", [
    ('<w:br w:type="page"/>', [S("a"), BR, S("z")]),
    ("<w:cr/>", [S("az")]),
    ("<w:tab/>", [S("a"), SPACE, S("z")]),
    ('<w:sym w:font="Symbol" w:char="F0B7"/>', [S("a\uf0b7z")]),
    ('<w:sym w:char="+41"/>', [S("aAz")]),
    ('<w:sym w:char="D800"/>', [S("az")]),
    ('<w:sym w:char="-41"/>', [S("az")]),
    ('<w:sym w:char="xyz"/>', [S("az")]),
    ('<w:sym w:char="110000"/>', [S("az")]),
    ("<w:noBreakHyphen/>", [S("a\u2011z")]),
    ("<w:softHyphen/>", [S("a\u00adz")]),
    ('<w:fldChar w:fldCharType="begin"/><w:instrText>PAGE</w:instrText>', [S("az")]),
    ("<w:delText>gone</w:delText>", [S("az")]),
])
def test_run_children(inner, expected):
    assert inlines(r("a", inner=inner), r("z")) == expected


def test_run_without_content_gives_nothing():
    assert inlines(r(None, B), r("a")) == [S("a")]


def test_deleted_and_inserted_text():
    assert inlines(r("keep "), f"<w:del>{r('gone')}</w:del><w:ins>{r('new')}</w:ins>") == [
        S("keep"), SPACE, S("new")]


def test_transparent_wrappers_and_skipped_elements():
    body = (f"<w:smartTag>{r('a')}</w:smartTag><w:sdt><w:sdtPr>{r('props')}</w:sdtPr><w:sdtContent>{r('b')}"
            f"</w:sdtContent></w:sdt><w:fldSimple>{r('field')}</w:fldSimple><w:customXml>{r('c')}</w:customXml>"
            f"<w:moveFrom>{r('m')}</w:moveFrom>")
    assert inlines(body) == [S("ab")]


def test_code_run_by_verbatim_char_style():
    run = r("x", '<w:rStyle w:val="Verb"/><w:b/><w:i/><w:vertAlign w:val="superscript"/>',
            inner="<w:br/><w:tab/>" + t("y"))
    assert inlines(run, parts={"word/styles.xml": STYLES}) == [sup(code("x\n\ty"))]


def test_text_to_inlines_white_space():
    assert inlines(r(" a \n b ")) == [S("a"), SOFT, S("b")]


def test_math_zone_keeps_its_text():
    omath = "<m:oMath><m:f><m:num><m:r><m:t>1</m:t></m:r></m:num><m:den><m:r><m:t>2</m:t></m:r></m:den></m:f></m:oMath>"
    assert inlines(r("x "), omath) == [S("x"), SPACE, math("12")]
    # Display math paragraphs are skipped.
    assert blocks(p(f"<m:oMathPara>{omath}</m:oMathPara>")) == []


# ---- run combining ----
@pytest.mark.parametrize("runs,expected", [
    ([r("Hello", B), r(" ", B), r("World", B)], [strong(S("Hello"), SPACE, S("World"))]),
    ([r("a ", B), r("b")], [strong(S("a")), SPACE, S("b")]),
    ([r("x", I + B), r("y", B)], [strong(emph(S("x")), S("y"))]),
    ([r("a", '<w:u w:val="single"/>'), r("b", '<w:u w:val="single"/>')], [under(S("ab"))]),
    ([r("a "), r("<br>", inner="<w:br/>"), r("z")], [S("a"), SPACE, S("<br>"), BR, S("z")]),
    ([r("a", inner="<w:br/><w:br/>"), r("b")], [S("a"), BR, BR, S("b")]),
    ([r(" ", B), r("x", B), r(" ", B), r("y")], [strong(S("x")), SPACE, S("y")]),
])
def test_run_combining(runs, expected):
    assert inlines(*runs) == expected


def test_trailing_space_leaves_formatting():
    # Trailing spaces of a paragraph are trimmed; inside a heading they stay outside the formatting.
    b = blocks(p(r("x ", B), style="H1"), parts={"word/styles.xml": STYLES})
    assert b[0]["c"][2] == [strong(S("x")), SPACE]


def test_space_then_line_break_collapses():
    assert inlines(r("a "), r(None, inner="<w:br/>"), r("b")) == [S("a"), BR, S("b")]


LINK_RELS = rels(("rId1", LINK_TYPE, "https://example.com/"), ("rId2", LINK_TYPE, "https://other.org/"))


def hyperlink(inner, rid=None, anchor_name=None):
    a = (f' r:id="{rid}"' if rid else "") + (f' w:anchor="{anchor_name}"' if anchor_name else "")
    return f"<w:hyperlink{a}>{inner}</w:hyperlink>"


@pytest.mark.parametrize("content,expected", [
    (hyperlink(r("a"), "rId1") + hyperlink(r("b"), "rId1"), [link([S("ab")], "https://example.com/")]),
    (hyperlink(r("a"), "rId1") + hyperlink(r("b"), "rId2"),
     [link([S("a")], "https://example.com/"), link([S("b")], "https://other.org/")]),
    (r("x ") + hyperlink("", "rId1") + r("y"), [S("x"), SPACE, S("y")]),
    (hyperlink(r("a"), "rId1", "sec"), [link([S("a")], "https://example.com/#sec")]),
    (hyperlink(r("a"), "rId9", "sec"), [link([S("a")], "")]),
    (hyperlink(r("a")) + r("b"), [S("b")]),
])
def test_hyperlinks(content, expected):
    assert inlines(content, parts={"word/_rels/document.xml.rels": LINK_RELS}) == expected


# ---- bookmarks and anchors ----
def bookmark(name, bid="0"):
    return f'<w:bookmarkStart w:id="{bid}" w:name="{name}"/><w:bookmarkEnd w:id="{bid}"/>'


def test_unreferenced_bookmarks_vanish():
    assert blocks(p(bookmark("intro"), r("text"))) == [para("text")]


def test_link_to_bookmark_keeps_its_anchor():
    body = (p(bookmark("intro"), r("A")) + p(bookmark("intro", "1"), r("B")) +
            p(hyperlink(r("go"), anchor_name="intro")))
    assert blocks(body) == [P(S("A")), P(anchor("intro-1"), S("B")), P(link([S("go")], "#intro-1"))]


def test_two_bookmarks_in_a_row_share_one_anchor():
    body = p(bookmark("a"), bookmark("b", "1"), r("x")) + p(hyperlink(r("to b"), anchor_name="b"))
    assert blocks(body) == [P(anchor("a"), S("x")), P(link(words("to b"), "#a"))]


def test_bookmark_identifiers_skip_heading_identifiers():
    body = (p(r("intro 1"), style="H1") + p(bookmark("intro"), r("x")) + p(bookmark("intro", "1"), r("y")) +
            p(hyperlink(r("l"), anchor_name="intro")))
    b = styled(body)
    assert b[0]["c"][1][0] == "intro-1"
    assert b[2] == P(anchor("intro-2"), S("y"))


def test_link_with_relationship_and_fragment_is_not_internal():
    body = p(bookmark("sec"), r("x")) + p(hyperlink(r("l"), "rId1", "sec"))
    assert blocks(body, parts={"word/_rels/document.xml.rels": LINK_RELS}) == [
        P(S("x")), P(link([S("l")], "https://example.com/#sec"))]


def test_links_to_bookmarks_in_notes_cells_and_lists_keep_them():
    fn = notes("footnote", ("1", p(bookmark("fn"), r("note"))))
    num_xml = numbering({"0": [(0, "bullet", "*", None)]}, [("1", "0", {})])
    body = (p(r("a", inner='<w:footnoteReference w:id="1"/>')) +
            tbl(tr(tc(p(bookmark("cell"), r("c")))), grid=(100,)) +
            p(bookmark("item"), r("i"), ppr=num("1", 0)) +
            p(hyperlink(r("1"), anchor_name="fn"), hyperlink(r("2"), anchor_name="cell"),
              hyperlink(r("3"), anchor_name="item")))
    assert blocks(body, parts={"word/footnotes.xml": fn, "word/numbering.xml": num_xml}) == [
        P(S("a"), note(P(anchor("fn"), S("note")))),
        table([colspec(width=100 / 9360)], [], [row(cell(Pl(anchor("cell"), S("c"))))]),
        {"t": "BulletList", "c": [[P(anchor("item"), S("i"))]]},
        P(link([S("1")], "#fn"), link([S("2")], "#cell"), link([S("3")], "#item"))]


def test_span_with_class_anchor_and_content_stays():
    # A heading keeps only top-level empty anchors out; a highlighted span is not an anchor.
    assert inlines(r("x", '<w:highlight w:val="yellow"/>'))[0]["t"] == "Span"


# ---- round trips that settle after one pass ----
def twice_through_docx(source, reader):
    """A document read, written as DOCX and read back; then written as DOCX
    and read back once more."""
    first = q.convert(q.convert(source, reader, "docx"), "docx", "json")
    return json.loads(first)["blocks"], read(q.convert(first, "json", "docx"))["blocks"]


def acell(align, *blocks, rowspan=1, colspan=1):
    return [NOATTR, {"t": align}, rowspan, colspan, list(blocks)]


def doc_of(*blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": list(blocks)})


@pytest.mark.parametrize("source,reader,expect", [
    # A cell padding a short row reads back with its column's alignment, as
    # it is written on the next pass.
    ('<table><tr><td>a</td><td align="left">b</td></tr><tr><td>c</td></tr></table>', "html",
     [table([colspec(width=0.5), colspec("AlignLeft", 0.5)], [],
            [row(cell(Pl(S("a"))), acell("AlignLeft", Pl(S("b")))), row(cell(Pl(S("c"))), acell("AlignLeft"))])]),
    ('<table><thead><tr><th>h</th></tr></thead><tr><td>a</td><td align="center">b</td></tr></table>', "html",
     [table([colspec(width=0.5), colspec("AlignCenter", 0.5)], [row(cell(Pl(S("h"))), acell("AlignCenter"))],
            [row(cell(Pl(S("a"))), acell("AlignCenter", Pl(S("b"))))])]),
    # An empty cell in a gap before a held column, two columns wide, has
    # the alignment of its first.
    (doc_of(table([colspec("AlignRight"), colspec("AlignCenter"), colspec("AlignLeft"), colspec()], [],
                  [row(cell(plain("a")), cell(plain("b")), cell(plain("c")), cell(plain("m"), rowspan=2)),
                   row(cell(plain("d")))])), "json",
     [table([colspec("AlignRight", 0.25), colspec("AlignCenter", 0.25), colspec("AlignLeft", 0.25),
             colspec(width=0.25)], [],
            [row(acell("AlignRight", Pl(S("a"))), acell("AlignCenter", Pl(S("b"))), acell("AlignLeft", Pl(S("c"))),
                 cell(Pl(S("m")), rowspan=2)),
             row(acell("AlignRight", Pl(S("d"))), acell("AlignCenter", colspan=2))])]),
    # A figure's identifier, or a code block's, marks the code paragraph:
    # the links land on the code block.
    ('<figure id="f"><pre><code>x</code></pre><figcaption><a href="#f">L</a></figcaption></figure>', "html",
     [code_block("x", ident="f"), P(link([S("L")], "#f"))]),
    ('<figure id="f"><pre id="c"><code>x</code></pre><figcaption><a href="#f">L</a> <a href="#c">M</a></figcaption>'
     '</figure>', "html",
     [code_block("x", ident="f"), P(link([S("L")], "#f"), SPACE, link([S("M")], "#f"))]),
    # Code blocks in a row read back as one, named by the linked one.
    (doc_of(code_block("a"), code_block("b", ident="k"), P(link([S("l")], "#k"))), "json",
     [code_block("a\nb", ident="k"), P(link([S("l")], "#k"))]),
    # In a table cell, a note and a list item.
    (doc_of(table([colspec()], [], [row(cell(code_block("x", ident="c")))]),
            P(S("a"), note(code_block("y", ident="n"))), bullets([code_block("z", ident="i")]),
            P(link([S("1")], "#c"), link([S("2")], "#n"), link([S("3")], "#i"))), "json",
     [table([colspec(width=1.0)], [], [row(cell(code_block("x", ident="c")))]),
      P(S("a"), note(code_block("y", ident="n"))), bullets([code_block("z", ident="i")]),
      P(link([S("1")], "#c"), link([S("2")], "#n"), link([S("3")], "#i"))]),
], ids=["short-row", "short-head-row", "gap-before-a-held-column", "figure-around-code", "figure-and-code",
        "code-in-a-row", "code-in-containers"])
def test_round_trips_settle_after_one_pass(source, reader, expect):
    first, second = twice_through_docx(source, reader)
    assert first == expect
    assert second == expect


# ---- paragraphs and metadata ----
def test_metadata_from_title_paragraphs():
    body = (p() + p(r("My Title"), style="Title") + p(r("Ann"), style="Author") + p(r("Bob"), style="Author") +
            p(r("2024"), style="Date") + p(r("Body")) + p(r("Late title"), style="Title"))
    doc = read(package(body, parts={"word/styles.xml": STYLES}))
    assert doc["meta"] == {
        "title": {"t": "MetaInlines", "c": words("My Title")},
        "author": {"t": "MetaList", "c": [{"t": "MetaInlines", "c": [S("Ann")]},
                                           {"t": "MetaInlines", "c": [S("Bob")]}]},
        "date": {"t": "MetaInlines", "c": [S("2024")]},
    }
    assert doc["blocks"] == [para("Body"), para("Late title")]


META_STYLES = styles(("T", "title"), ("Sub", "Subtitle"), ("A", "AUTHOR"), ("D", "Date"), ("Abs", "Abstract"),
                     ("Mine", "My Abstract", "Abs"))


@pytest.mark.parametrize("body,meta", [
    (p(r("S"), style="Sub") + p(r("Sub 2"), style="Sub"), {"subtitle": {"t": "MetaInlines", "c": words("Sub 2")}}),
    (p(r("one"), style="Abs"), {"abstract": {"t": "MetaInlines", "c": [S("one")]}}),
    (p(r("one"), style="Abs") + p(r("two"), style="Mine"), {"abstract": {"t": "MetaBlocks", "c": [para("one"), para("two")]}}),
    (p(r("Ann"), style="A"), {"author": {"t": "MetaInlines", "c": [S("Ann")]}}),
    # Blank paragraphs (runs of white space, proofing marks) are passed over.
    (p(r("T"), style="T") + '<w:p><w:proofErr w:type="spellStart"/>' + r(" ") + "</w:p>" + p(r("D"), style="D"),
     {"title": {"t": "MetaInlines", "c": [S("T")]}, "date": {"t": "MetaInlines", "c": [S("D")]}}),
])
def test_metadata_keys(body, meta):
    doc = read(package(body + p(r("Body")), parts={"word/styles.xml": META_STYLES}))
    assert (doc["meta"], doc["blocks"]) == (meta, [para("Body")])


def test_metadata_phase_ends_at_other_content():
    # A bookmark is content of its own: the title after it is a paragraph.
    # The anchor nothing links to is removed after its paragraph was made.
    body = p(bookmark("b")) + p(r("T"), style="T")
    doc = read(package(body, parts={"word/styles.xml": META_STYLES}))
    assert (doc["meta"], doc["blocks"]) == ({}, [P(), para("T")])


def test_last_title_wins_and_dates_become_blocks():
    body = (p(r("One"), style="Title") + p(r("Two"), style="Title") + p(r("d1"), style="Date") +
            p(r("d2"), style="Date"))
    doc = read(package(body, parts={"word/styles.xml": STYLES}))
    assert doc["meta"]["title"] == {"t": "MetaInlines", "c": [S("Two")]}
    assert doc["meta"]["date"] == {"t": "MetaBlocks", "c": [P(S("d1")), P(S("d2"))]}
    assert doc["blocks"] == []


@pytest.mark.parametrize("name,expected", [
    ("Block Text", quote(P(S("x")))), ("quote", quote(P(S("x")))), ("Block Quote", quote(P(S("x")))),
    ("Block Quotation", quote(P(S("x")))), ("Intense Quote", quote(P(S("x")))),
    ("Source Code", code_block("x")), ("SOURCECODE", code_block("x")),
    ("Quote Char", P(S("x"))), ("Source", P(S("x"))),
])
def test_paragraph_style_names(name, expected):
    assert blocks(p(r("x"), style="S"), parts={"word/styles.xml": styles(("S", name))}) == [expected]


def test_quote_paragraphs_join():
    assert styled(p(r("a"), style="Quote") * 3) == [quote(P(S("a")), P(S("a")), P(S("a")))]


def test_code_paragraphs_join_through_based_on_chain():
    body = p(r("a"), style="MyCode") + p(r("b"), style="MyCode") + p(style="MyCode") + p(r("c"), style="MyCode")
    assert styled(body) == [code_block("a\nb\n\nc")]


@pytest.mark.parametrize("ppr,style,expected", [
    ('<w:ind w:left="720"/>', None, quote(P(S("x")))),
    ('<w:ind w:left="720"/>', "LP", P(S("x"))),
    ('<w:ind w:left="0"/>', None, P(S("x"))),
    ('<w:ind w:left="-360"/>', None, P(S("x"))),
    ('<w:ind w:left="+5"/>', None, quote(P(S("x")))),
    ('<w:ind w:left=" 5"/>', None, P(S("x"))),
    ("", "Compact", Pl(S("x"))),
    ("", "Loop1", P(S("x"))),
])
def test_paragraph_roles(ppr, style, expected):
    assert styled(p(r("x"), style=style, ppr=ppr)) == [expected]


def test_blank_paragraph_gives_nothing():
    assert blocks(p(r("  "), r(None, inner="<w:br/>"))) == []


def test_definition_lists():
    body = p(r("Term"), style="DT") + p(r("one"), style="DD") + p(r("two"), style="DD")
    assert styled(body) == [deflist(([S("Term")], [[P(S("one")), P(S("two"))]]))]
    assert styled(p(r("alone"), style="DD")) == [P(S("alone"))]


def test_lists_after_a_term_belong_to_its_definition():
    num_xml = numbering({"0": [(0, "decimal", "%1.", 1)]}, [("1", "0", {})])
    parts = {"word/styles.xml": STYLES, "word/numbering.xml": num_xml}
    body = p(r("T"), style="DT") + p(r("item"), ppr=num("1", 0)) + tbl(tr(tc(p(r("c")))), grid=(100,))
    assert blocks(body, parts=parts) == [deflist(([S("T")], [[ordered([[P(S("item"))]])]])),
                                         table([colspec(width=100 / 9360)], [], [row(cell(Pl(S("c"))))])]
    body = p(r("T"), style="DT") + p(r("item"), ppr=num("1", 0)) + p(r("x"))
    assert blocks(body, parts=parts) == [deflist(([S("T")], [[ordered([[P(S("item"))]])]])), para("x")]
    # Between definition paragraphs, in the same definition; a new term
    # starts a new item.
    body = (p(r("T"), style="DT") + p(r("d1"), style="DD") + p(r("i1"), ppr=num("1", 0))
            + p(r("d2"), style="DD") + p(r("U"), style="DT") + p(r("i2"), ppr=num("1", 0)))
    assert blocks(body, parts=parts) == [deflist(
        ([S("T")], [[para("d1"), ordered([[P(S("i1"))]]), para("d2")]]),
        ([S("U")], [[ordered([[P(S("i2"))]], start=2)]]))]
    # A list with no term before it stays a list of its own.
    body = p(r("i"), ppr=num("1", 0)) + p(r("T"), style="DT") + p(r("d"), style="DD")
    assert blocks(body, parts=parts) == [ordered([[P(S("i"))]]), deflist(([S("T")], [[para("d")]]))]


# Numbering 2 shows no marker (a blank level text): its paragraphs go on
# with the item before them, whatever list that item is in.
FOLLOW_ON_NUMBERING = numbering(
    {"0": [(0, "decimal", "%1.", 1), (1, "bullet", "o", 1)], "9": [(0, "bullet", " ", 1), (1, "bullet", " ", 1)]},
    [("1", "0", {}), ("2", "9", {}), ("3", "0", {})])


def item_p(text, num_id, ilvl=0):
    return p(r(text), ppr=num(num_id, ilvl))


@pytest.mark.parametrize("body,expected", [
    pytest.param(item_p("a", 1) + item_p("b", 2) + item_p("c", 1),
                 [ordered([[para("a"), para("b")], [para("c")]])], id="after-an-item"),
    pytest.param(item_p("a", 1) + item_p("x", 1, 1) + item_p("b", 2) + item_p("c", 1),
                 [ordered([[para("a"), bullets([para("x")]), para("b")], [para("c")]])], id="after-a-nested-list"),
    pytest.param(item_p("a", 1) + item_p("x", 1, 1) + item_p("y", 2, 1) + item_p("c", 1),
                 [ordered([[para("a"), bullets([para("x"), para("y")])], [para("c")]])], id="at-a-nested-level"),
    pytest.param(item_p("a", 1) + item_p("b", 2) + item_p("c", 3),
                 [ordered([[para("a"), para("b")]]), ordered([[para("c")]])], id="before-another-list"),
    # With no item before it, it starts an item of its own.
    pytest.param(item_p("b", 2) + item_p("a", 1), [bullets([para("b")]), ordered([[para("a")]])], id="first"),
    pytest.param(item_p("a", 1, 1) + item_p("b", 2) + item_p("c", 1),
                 [bullets([para("a")]), bullets([para("b")]), ordered([[para("c")]])],
                 id="shallower-than-the-item"),
    pytest.param(item_p("a", 1) + p(r("x")) + item_p("b", 2),
                 [ordered([[para("a")]]), para("x"), bullets([para("b")])], id="after-a-paragraph"),
])
def test_paragraphs_without_a_marker_continue_the_item(body, expected):
    assert blocks(body, parts={"word/numbering.xml": FOLLOW_ON_NUMBERING}) == expected


ONE_CELL = tbl(tr(tc(p(r("t")))), grid=(9360,))
ONE_CELL_READ = table([colspec(width=1.0)], [], [row(cell(Pl(S("t"))))])
BORDER = '<w:pBdr><w:bottom w:val="single"/></w:pBdr>'


@pytest.mark.parametrize("body,expected", [
    # A table followed by an empty list paragraph stands in that
    # paragraph's item: going on with the item before, or opening one.
    pytest.param(item_p("a", 1) + ONE_CELL + p(ppr=num(2, 0)) + item_p("b", 2) + item_p("c", 1),
                 [ordered([[para("a"), ONE_CELL_READ, para("b")], [para("c")]])], id="table-goes-on"),
    pytest.param(item_p("a", 1) + ONE_CELL + p(ppr=num(1, 0)) + item_p("c", 1),
                 [ordered([[para("a")], [ONE_CELL_READ], [para("c")]])], id="table-opens-an-item"),
    pytest.param(item_p("a", 1) + item_p("x", 1, 1) + ONE_CELL + p(ppr=num(2, 1)) + item_p("c", 1),
                 [ordered([[para("a"), bullets([para("x"), ONE_CELL_READ])], [para("c")]])], id="table-nested"),
    pytest.param(ONE_CELL + p(ppr=num(1, 0)), [ordered([[ONE_CELL_READ]])], id="table-first"),
    # A paragraph with text or without numbering after the table: the
    # table stands between lists.
    pytest.param(item_p("a", 1) + ONE_CELL + item_p("b", 2),
                 [ordered([[para("a")]]), ONE_CELL_READ, bullets([para("b")])], id="table-then-text"),
    pytest.param(item_p("a", 1) + ONE_CELL + p() + item_p("b", 2),
                 [ordered([[para("a")]]), ONE_CELL_READ, bullets([para("b")])], id="table-then-plain-paragraph"),
    pytest.param(item_p("a", 1) + ONE_CELL + p(r(" "), ppr=num(2, 0)) + item_p("c", 1),
                 [ordered([[para("a")]]), ONE_CELL_READ, bullets([]), ordered([[para("c")]], start=2)],
                 id="table-then-a-run"),
    # A list paragraph's bottom border is a rule after its content.
    pytest.param(item_p("a", 1) + p(ppr=num(2, 0) + BORDER) + item_p("c", 1),
                 [ordered([[para("a"), HR], [para("c")]])], id="rule-goes-on"),
    pytest.param(p(ppr=num(1, 0) + BORDER) + p(r("b"), ppr=num(1, 0) + BORDER),
                 [ordered([[HR], [para("b"), HR]])], id="rule-items"),
    # An empty list paragraph opening the body is an item, not a blank
    # paragraph before the title.
    pytest.param(p(ppr=num(1, 0)) + item_p("a", 1), [ordered([[], [para("a")]])], id="empty-item-first"),
])
def test_tables_rules_and_empty_items_in_lists(body, expected):
    assert blocks(body, parts={"word/numbering.xml": FOLLOW_ON_NUMBERING}) == expected


def test_tables_in_notes_stand_alone():
    # Notes read no lists: the empty list paragraph after a table gives nothing.
    fn = notes("footnote", ("1", ONE_CELL + p(ppr=num(1, 0)) + p(r("n"))))
    b = blocks(p(r("x", inner='<w:footnoteReference w:id="1"/>')),
               parts={"word/numbering.xml": FOLLOW_ON_NUMBERING, "word/footnotes.xml": fn})
    assert b == [P(S("x"), note(ONE_CELL_READ, para("n")))]


# ---- figures ----
IMG_RELS = rels(("rImg", IMAGE_TYPE, "media/image1.png"))
IMG = {"t": "Image", "c": [["", [], [["width", "1.0in"], ["height", "0.5in"]]], [], ["media/image1.png", ""]]}


def test_image_then_caption_is_a_figure():
    body = p(r(None, inner=drawing("rImg", descr="alt"))) + p(r("Fig 1"), style="Caption")
    b = blocks(body, parts={"word/styles.xml": STYLES, "word/_rels/document.xml.rels": IMG_RELS})
    img = {"t": "Image", "c": [["", [], [["width", "1.0in"], ["height", "0.5in"]]], [S("alt")],
                               ["media/image1.png", ""]]}
    assert b == [figure([P(S("Fig"), SPACE, S("1"))], [Pl(img)])]


def test_caption_with_keep_next_forms_no_figure():
    body = p(r(None, inner=drawing("rImg"))) + p(r("Cap"), style="Caption", ppr="<w:keepNext/>")
    b = blocks(body, parts={"word/styles.xml": STYLES, "word/_rels/document.xml.rels": IMG_RELS})
    assert b == [P(IMG), para("Cap")]


def test_caption_before_compact_image_keeps_image_first():
    body = p(r("Cap"), style="Caption") + p(r(None, inner=drawing("rImg")), style="Compact")
    b = blocks(body, parts={"word/styles.xml": STYLES, "word/_rels/document.xml.rels": IMG_RELS})
    assert b == [Pl(IMG), para("Cap")]


@pytest.mark.parametrize("name", ["Caption", "CAPTION", "table caption", "Image Caption"])
def test_caption_style_names(name):
    st = styles(("Cap", name))
    body = p(r(None, inner=drawing("rImg"))) + p(r("Cap"), style="Cap")
    b = blocks(body, parts={"word/styles.xml": st, "word/_rels/document.xml.rels": IMG_RELS})
    assert b == [figure([para("Cap")], [Pl(IMG)])]


@pytest.mark.parametrize("styles_xml", [
    styles(("Cap", "figure caption")),
    # Only the paragraph's own style counts, not the one it is based on.
    styles(("Base", "Caption"), ("Cap", "Mine", "Base")),
])
def test_not_a_caption(styles_xml):
    body = p(r(None, inner=drawing("rImg"))) + p(r("Cap"), style="Cap")
    b = blocks(body, parts={"word/styles.xml": styles_xml, "word/_rels/document.xml.rels": IMG_RELS})
    assert b == [P(IMG), para("Cap")]


def test_numbered_paragraphs_and_notes_form_no_figure():
    num_xml = numbering({"0": [(0, "decimal", "%1.", 1)]}, [("1", "0", {})])
    body = p(r(None, inner=drawing("rImg")), ppr=num("1", 0)) + p(r("Cap"), style="Caption")
    b = blocks(body, parts={"word/styles.xml": STYLES, "word/_rels/document.xml.rels": IMG_RELS,
                            "word/numbering.xml": num_xml})
    assert b == [ordered([[P(IMG)]]), para("Cap")]
    fn = notes("footnote", ("1", p(r(None, inner=drawing("rImg"))) + p(r("Cap"), style="Caption")))
    b = blocks(p(r("a", inner=fn_ref("1"))), parts={"word/styles.xml": STYLES, "word/footnotes.xml": fn,
                                                     "word/_rels/document.xml.rels": IMG_RELS})
    assert b == [P(S("a"), note(P(IMG), para("Cap")))]


def test_caption_before_table_becomes_table_caption():
    body = p(r("Results"), style="Caption") + tbl(tr(tc(p(r("c")))), grid=(100,))
    assert styled(body) == [table([colspec(width=100 / 9360)], [], [row(cell(Pl(S("c"))))],
                                  caption=[P(S("Results"))])]


def test_figure_check_does_not_expand_notes():
    # A self-referencing note in a paragraph beside a caption: the test of
    # figure content converts no note and the result stays finite.
    fn = notes("footnote", ("1", p(r("n", inner='<w:footnoteReference w:id="1"/>'))))
    body = p(r(None, inner=drawing("rImg") + '<w:footnoteReference w:id="1"/>')) + p(r("Cap"), style="Caption")
    b = blocks(body, parts={"word/styles.xml": STYLES, "word/_rels/document.xml.rels": IMG_RELS,
                            "word/footnotes.xml": fn})
    assert b == [P(IMG, note(P(S("n")))), para("Cap")]


# ---- horizontal rules ----
def test_horizontal_rules():
    rule = '<w:p><w:r><w:pict><v:rect/></w:pict></w:r></w:p>'
    border = '<w:pPr><w:pBdr><w:bottom w:val="single"/></w:pBdr></w:pPr>'
    assert blocks(rule) == [HR]
    # A bordered empty paragraph at the start of the body is blank and skipped.
    assert blocks(p(r("x")) + f"<w:p>{border}</w:p>") == [para("x"), HR]
    assert blocks(f"<w:p>{border}{r('text')}</w:p>") == [para("text"), HR]


@pytest.mark.parametrize("body", [
    '<w:p><w:r><w:pict><v:rect/><v:rect/></w:pict></w:r></w:p>',
    '<w:p><w:r><w:pict><v:line/></w:pict></w:r></w:p>',
    '<w:p><w:r><w:rPr/><w:pict><v:rect/></w:pict></w:r></w:p>',
    '<w:p><w:pPr><w:pBdr><w:top w:val="single"/></w:pBdr></w:pPr></w:p>',
    '<w:p><w:pPr><w:pBdr><w:top w:val="single"/><w:bottom w:val="single"/></w:pBdr></w:pPr></w:p>',
])
def test_shapes_that_are_no_rule(body):
    assert blocks(p(r("x")) + body + p(r("y"))) == [para("x"), para("y")]


# ---- headings ----
@pytest.mark.parametrize("style,text,expected", [
    ("H2", "Introduction", header(2, [S("Introduction")], "introduction")),
    ("H1", "1.2 Scope and Aims", header(1, words("1.2 Scope and Aims"), "scope-and-aims")),
    ("H1", "2024", header(1, [S("2024")], "section")),
    ("H1", "Über uns", header(1, words("Über uns"), "über-uns")),
    ("H7", "x", header(7, [S("x")], "x")),
    ("H0", "x", header(0, [S("x")], "x")),
])
def test_headings(style, text, expected):
    assert styled(p(r(text), style=style)) == [expected]


@pytest.mark.parametrize("runs,expected", [
    # Only letters, digits, "-", "_" and "." stay; words join with "-".
    ([r("Version 2.0 (final)!")], "version-2.0-final"),
    ([r("-_.x y")], "x-y"),
    ([r("1ª prize")], "ª-prize"),
    ([r("ÀBÇ")], "àbç"),
    # Code, line breaks and formatting count as their text.
    ([r("Call "), r("f_x()", '<w:rStyle w:val="Verb"/>')], "call-f_x"),
    ([r("a", inner="<w:br/>"), r("b")], "a-b"),
    ([r("Bold", B), r(" and "), hyperlink(r("link"), anchor_name="z")], "bold-and-link"),
    # Notes give nothing to the identifier.
    ([r("Note", inner='<w:footnoteReference w:id="1"/>'), r(" here")], "note-here"),
])
def test_heading_identifiers_from_text(runs, expected):
    fn = notes("footnote", ("1", p(r("inside"))))
    b = blocks(p(*runs, style="H1"), parts={"word/styles.xml": STYLES, "word/footnotes.xml": fn})
    assert b[0]["c"][1] == [expected, [], []]


@pytest.mark.parametrize("name,level", [("heading 12", 12), ("Heading -1", -1), ("HEADING +3", 3),
                                        ("heading  2", None), ("heading 2x", None), ("heading", None)])
def test_heading_levels_from_style_names(name, level):
    b = blocks(p(r("x"), style="S"), parts={"word/styles.xml": styles(("S", name))})
    assert b == [header(level, [S("x")], "x") if level is not None else para("x")]


@pytest.mark.parametrize("own,expected", [
    ("S1", {"t": "Header", "c": [1, ["x", ["Level-1"], []], [S("x")]]}),
    ("S0", para("x")),
])
def test_style_chain_reaches_sixteen_styles(own, expected):
    # S0 is based on S1 and so on; S16 is named heading 1. The chain of a
    # paragraph holds its own style and at most 15 more.
    chain = styles(*[(f"S{k}", f"Level {k}", f"S{k + 1}") for k in range(16)], ("S16", "heading 1"))
    assert blocks(p(r("x"), style=own), parts={"word/styles.xml": chain}) == [expected]


def test_heading_class_and_non_heading_names():
    b = styled(p(r("T"), style="Chapter") + p(r("no"), style="HC"))
    assert b == [{"t": "Header", "c": [1, ["t", ["Chapter-Title"], []], [S("T")]]}, para("no")]


def test_heading_identifiers_are_unique():
    b = styled(p(r("Results"), style="H1") * 3 + p(style="H1") + p(style="H1"))
    assert [x["c"][1][0] for x in b] == ["results", "results-1", "results-2", "section", "section-1"]


def test_heading_takes_bookmark_identifier():
    b = styled(p(bookmark("_Toc123"), r("Intro"), style="H1"))
    assert b == [header(1, [S("Intro")], "_Toc123")]


# ---- lists ----
NUM = numbering({"0": [(0, "decimal", "%1.", 1), (1, "lowerLetter", "%2)", 1), (2, "bullet", "", 1)],
                 "1": [(0, "bullet", "\u2022", None), (1, "upperRoman", "(%2)", 4)],
                 "2": [(0, "none", "%1", 1)], "3": [(0, None, "%1.", 1)]},
                [("1", "0", {}), ("2", "1", {}), ("5", "0", {"0": 5}), ("6", "2", {}), ("7", "3", {})])


def lists(body):
    return blocks(body, parts={"word/numbering.xml": NUM, "word/styles.xml": STYLES})


def item(text, n, lvl=0):
    return p(r(text), ppr=num(n, lvl))


def test_ordered_list():
    assert lists(item("a", "1") + item("b", "1") + item("c", "1")) == [
        ordered([[P(S("a"))], [P(S("b"))], [P(S("c"))]])]


def test_nested_list():
    b = lists(item("a", "1") + item("b", "1", 1) + item("c", "1", 1) + item("d", "1"))
    assert b == [ordered([[P(S("a")), ordered([[P(S("b"))], [P(S("c"))]], style="LowerAlpha", delim="OneParen")],
                          [P(S("d"))]])]


def test_list_numbers_continue_after_interruption():
    b = lists(item("a", "1") + item("b", "1") + p(r("x")) + item("c", "1") + item("d", "1"))
    assert b[2] == ordered([[P(S("c"))], [P(S("d"))]], start=3)


def test_start_override_and_styles():
    assert lists(item("a", "5") + item("b", "5")) == [ordered([[P(S("a"))], [P(S("b"))]], start=5)]
    assert lists(item("a", "2") + item("b", "2", 1)) == [{"t": "BulletList", "c": [[
        P(S("a")), ordered([[P(S("b"))]], start=4, style="UpperRoman", delim="TwoParens")]]}]
    assert lists(item("a", "6")) == [ordered([[P(S("a"))]], style="DefaultStyle", delim="DefaultDelim")]


@pytest.mark.parametrize("fmt,text,style,delim", [
    ("decimal", "%1.", "Decimal", "Period"),
    ("lowerRoman", "%1)", "LowerRoman", "OneParen"),
    ("upperRoman", "(%1)", "UpperRoman", "TwoParens"),
    ("lowerLetter", "%1.", "LowerAlpha", "Period"),
    ("upperLetter", "%1.", "UpperAlpha", "Period"),
    # Formats are compared with their case; other texts give no delimiter.
    ("Decimal", "%1.", "DefaultStyle", "Period"),
    ("ordinal", "%1", "DefaultStyle", "DefaultDelim"),
    ("decimal", "%1.%2.", "Decimal", "DefaultDelim"),
    ("decimal", "%2.", "Decimal", "DefaultDelim"),
    ("decimal", " %1.", "Decimal", "DefaultDelim"),
])
def test_number_formats_and_delimiters(fmt, text, style, delim):
    parts = numbering_part({"0": lvl(0, fmt, text, 3)}, {"1": '<w:abstractNumId w:val="0"/>'})
    assert blocks(item("a", "1") + item("b", "1"), parts=parts) == [
        ordered([[P(S("a"))], [P(S("b"))]], start=3, style=style, delim=delim)]


def test_separate_ids_make_separate_lists():
    assert lists(item("a", "1") + item("b", "2")) == [ordered([[P(S("a"))]]), {"t": "BulletList", "c": [[P(S("b"))]]}]
    # Another id one level down nests under the item before it.
    assert lists(item("a", "1") + item("b", "2", 1) + item("c", "1")) == [ordered([
        [P(S("a")), ordered([[P(S("b"))]], start=4, style="UpperRoman", delim="TwoParens")], [P(S("c"))]])]


def test_blank_label_continues_previous_item():
    b = lists(item("a", "1") + item("b", "1", 2) + item("c", "1", 2))
    assert b == [ordered([[P(S("a")), {"t": "BulletList", "c": [[P(S("b")), P(S("c"))]]}]])]


def test_numbered_heading_and_missing_parts():
    assert lists(p(r("H"), style="H1", ppr=num("1", 0))) == [header(1, [S("H")], "h")]
    assert lists(p(r("x"), ppr='<w:numPr><w:numId w:val="1"/></w:numPr>')) == [para("x")]
    assert lists(item("x", "7")) == [para("x")]  # level without numFmt
    assert lists(item("x", "99")) == [para("x")]
    assert blocks(item("x", "1")) == [para("x")]  # no numbering part


def test_empty_numbered_paragraph_is_an_empty_item():
    assert lists(p(r("x")) + p(ppr=num("1", 0))) == [para("x"), ordered([[]])]


def test_huge_start_numbers_do_not_overflow():
    big = numbering({"0": [(0, "decimal", "%1.", 9223372036854775807)]}, [("1", "0", {})])
    b = blocks(item("a", "1") + item("b", "1"), parts={"word/numbering.xml": big})
    assert b[0]["c"][0][0] == 9223372036854775807


def test_deep_list_levels_flatten():
    body = "".join(item(str(k), "1", k) for k in range(70))
    levels = {"0": [(k, "decimal", "%1.", 1) for k in range(70)]}
    b = blocks(body, parts={"word/numbering.xml": numbering(levels, [("1", "0", {})])})
    # 64 lists deep; the items below the 64th join its one item. Below the
    # first level "%1." is not the level's own number: no delimiter.
    expected = ordered([[P(S(str(k))) for k in range(63, 70)]], delim="DefaultDelim")
    for k in range(62, -1, -1):
        expected = ordered([[P(S(str(k))), expected]], delim="Period" if k == 0 else "DefaultDelim")
    assert b == [expected]


# ---- tables ----
def table_of(body, text_width=None):
    sect = ""
    if text_width:
        sect = (f'<w:sectPr><w:pgSz w:w="{text_width + 2000}"/>'
                f'<w:pgMar w:left="1000" w:right="1000" w:gutter="0"/></w:sectPr>')
    b = blocks(body, sect=sect)
    assert len(b) == 1 and b[0]["t"] == "Table", b
    return b[0]["c"]


def widths(tab):
    return [c[1].get("c") for c in tab[2]]


def test_grid_widths():
    assert widths(table_of(tbl(tr(tc(), tc()), grid=(4500, 4500)))) == [4500 / 9350] * 2
    assert widths(table_of(tbl(tr(tc(), tc()), grid=(4680, 4680)))) == [0.5, 0.5]
    assert widths(table_of(tbl(tr(tc(), tc(), tc()), grid=(5000, 5000, 5000)))) == pytest.approx([1 / 3] * 3)


def test_text_width_from_body_section_properties():
    assert widths(table_of(tbl(tr(tc()), grid=(4320,)), text_width=8640)) == [0.5]
    # Without a gutter the default width holds.
    sect = '<w:sectPr><w:pgSz w:w="12240"/><w:pgMar w:left="1800" w:right="1800"/></w:sectPr>'
    assert widths(blocks(tbl(tr(tc()), grid=(4680,)), sect=sect)[0]["c"]) == [0.5]


def test_section_properties_of_the_body_only():
    # A section break inside a paragraph is not the body's; a cut that does
    # not parse leaves the default width instead of failing the read.
    inner = ('<w:p><w:pPr><w:sectPr><w:pgSz w:w="3000"/><w:pgMar w:left="0" w:right="0" w:gutter="0"/>'
             '</w:sectPr></w:pPr></w:p>')
    b = blocks(inner + tbl(tr(tc()), grid=(4680,)))
    assert widths(b[-1]["c"]) == [0.5]
    changed = ('<w:sectPr><w:pgSz w:w="10640"/><w:pgMar w:left="500" w:right="500" w:gutter="280"/>'
               '<w:sectPrChange><w:sectPr><w:pgSz w:w="3000"/><w:pgMar w:left="0" w:right="0" w:gutter="0"/>'
               '</w:sectPr></w:sectPrChange></w:sectPr>')
    assert widths(blocks(tbl(tr(tc()), grid=(4680,)), sect=changed)[0]["c"]) == [0.5]
    empty = '<w:sectPr/>'
    assert widths(blocks(tbl(tr(tc()), grid=(4680,)), sect=empty)[0]["c"]) == [0.5]


@pytest.mark.parametrize("sect,expected", [
    # A text width of nothing or less divides nothing: default widths.
    ('<w:sectPr><w:pgSz w:w="2000"/><w:pgMar w:left="1000" w:right="1000" w:gutter="0"/></w:sectPr>', [None, None]),
    ('<w:sectPr><w:pgSz w:w="100"/><w:pgMar w:left="1000" w:right="1000" w:gutter="0"/></w:sectPr>', [None, None]),
    # Only the gap of 10 between the two columns is left: no finite share.
    ('<w:sectPr><w:pgSz w:w="10"/><w:pgMar w:left="0" w:right="0" w:gutter="0"/></w:sectPr>', [None, None]),
    # A page width beyond any double is no number: the default text width.
    ('<w:sectPr><w:pgSz w:w="1e400"/><w:pgMar w:left="0" w:right="0" w:gutter="0"/></w:sectPr>', [100 / 9350] * 2),
])
def test_widths_stay_finite(sect, expected):
    tab = blocks(tbl(tr(tc(), tc()), grid=(100, 100)), sect=sect)[0]["c"]
    assert widths(tab) == expected


def test_non_finite_grid_width_gives_default():
    assert widths(table_of(tbl(tr(tc(), tc()), grid=("inf", "nan")))) == [None, None]
    # A share that overflows (a huge column over a tiny text width) too.
    tiny = '<w:sectPr><w:pgSz w:w="1.5"/><w:pgMar w:left="1" w:right="0" w:gutter="0"/></w:sectPr>'
    assert widths(blocks(tbl(tr(tc()), grid=("1e308",)), sect=tiny)[0]["c"]) == [None]


ONE_COLUMN = [colspec(width=100 / 9360)]
TWO_COLUMNS = [colspec(width=10 / 9350)] * 2


@pytest.mark.parametrize("rows,tblpr,head,body", [
    # A row marked as a header row, and the rows before the body.
    ([tr(tc(p(r("h"))), header=True), tr(tc(p(r("a")))), tr(tc(p(r("b"))))], "",
     [row(cell(Pl(S("h"))))], [row(cell(Pl(S("a")))), row(cell(Pl(S("b"))))]),
    # The table look's bits: 0x20 is the first row.
    ([tr(tc(p(r("h")))), tr(tc(p(r("a"))))], '<w:tblLook w:val="04A0"/>',
     [row(cell(Pl(S("h"))))], [row(cell(Pl(S("a"))))]),
    ([tr(tc(p(r("h")))), tr(tc(p(r("a"))))], '<w:tblLook w:val="0480"/>',
     [], [row(cell(Pl(S("h")))), row(cell(Pl(S("a"))))]),
    # The firstRow attribute decides over the bits.
    ([tr(tc(p(r("h")))), tr(tc(p(r("a"))))], '<w:tblLook w:val="04A0" w:firstRow="0"/>',
     [], [row(cell(Pl(S("h")))), row(cell(Pl(S("a"))))]),
    ([tr(tc(p(r("h")))), tr(tc(p(r("a"))))], '<w:tblLook w:val="0000" w:firstRow="1"/>',
     [row(cell(Pl(S("h"))))], [row(cell(Pl(S("a"))))]),
    # Only exactly "1" sets firstRow.
    ([tr(tc(p(r("h")))), tr(tc(p(r("a"))))], '<w:tblLook w:val="04A0" w:firstRow="true"/>',
     [], [row(cell(Pl(S("h")))), row(cell(Pl(S("a"))))]),
    # A header mark switched off is no header; only exactly "0" does that.
    (['<w:tr><w:trPr><w:tblHeader w:val="0"/></w:trPr>' + tc(p(r("h"))) + "</w:tr>", tr(tc(p(r("a"))))], "",
     [], [row(cell(Pl(S("h")))), row(cell(Pl(S("a"))))]),
    (['<w:tr><w:trPr><w:tblHeader w:val="false"/></w:trPr>' + tc(p(r("h"))) + "</w:tr>", tr(tc(p(r("a"))))], "",
     [row(cell(Pl(S("h"))))], [row(cell(Pl(S("a"))))]),
])
def test_head_rows(rows, tblpr, head, body):
    assert table_of(tbl(*rows, grid=(100,), tblpr=tblpr)) == table(ONE_COLUMN, head, body)["c"]


def test_merged_cells_below_a_head_row_stay_in_the_head():
    rows = [tr(tc(p(r("h")), tcpr='<w:vMerge w:val="restart"/>'), tc(p(r("i"))), header=True),
            tr(tc(tcpr="<w:vMerge/>"), tc(p(r("j")))), tr(tc(p(r("a"))), tc(p(r("b"))))]
    assert table_of(tbl(*rows, grid=(10, 10))) == table(
        TWO_COLUMNS, [row(cell(Pl(S("h")), rowspan=2), cell(Pl(S("i")))), row(cell(Pl(S("j"))))],
        [row(cell(Pl(S("a"))), cell(Pl(S("b"))))])["c"]


def test_spans():
    tab = table_of(tbl(tr(tc(p(r("a")), tcpr='<w:gridSpan w:val="2"/>'), tc(p(r("b")))), grid=(10, 10, 10)))
    assert tab == table([colspec(width=10 / 9340)] * 3, [],
                        [row(cell(Pl(S("a")), colspan=2), cell(Pl(S("b"))))])["c"]
    tab = table_of(tbl(tr(tc(p(r("a")), tcpr='<w:vMerge w:val="restart"/>'), tc(p(r("b")))),
                       tr(tc(tcpr="<w:vMerge/>"), tc(p(r("c")))),
                       tr(tc(tcpr='<w:vMerge w:val="continue"/>'), tc(p(r("d")))), grid=(10, 10)))
    assert tab == table(TWO_COLUMNS, [], [row(cell(Pl(S("a")), rowspan=3), cell(Pl(S("b")))),
                                          row(cell(Pl(S("c")))), row(cell(Pl(S("d"))))])["c"]


@pytest.mark.parametrize("span,expected", [("1000000", 3), ("9223372036854775807", 3), ("-5", 1), ("0", 1)])
def test_grid_span_is_clamped(span, expected):
    tab = table_of(tbl(tr(tc(p(r("a")), tcpr=f'<w:gridSpan w:val="{span}"/>')), grid=(10, 10, 10)))
    cells = [cell(Pl(S("a")), colspan=expected)] + [cell()] * (3 - expected)
    assert tab == table([colspec(width=10 / 9340)] * 3, [], [row(*cells)])["c"]


def test_rows_fitted_to_columns():
    # A short row is padded with empty cells, a long one cut at the grid.
    tab = table_of(tbl(tr(tc(p(r("a")))), tr(tc(p(r("b"))), tc(p(r("c"))), tc(p(r("d")))), grid=(10, 10)))
    assert tab == table(TWO_COLUMNS, [], [row(cell(Pl(S("a"))), cell()),
                                          row(cell(Pl(S("b"))), cell(Pl(S("c"))))])["c"]


def test_table_without_grid_keeps_its_cells():
    tab = table_of(tbl(tr(tc(p(r("a"))), tc(p(r("b")))), tr(tc(p(r("c")))), grid=None))
    assert tab == table([colspec()] * 2, [], [row(cell(Pl(S("a"))), cell(Pl(S("b")))),
                                              row(cell(Pl(S("c"))), cell())])["c"]


def test_cell_blocks_and_alignment():
    tab = table_of(tbl(tr(tc(p(r("one"), ppr='<w:jc w:val="center"/>')), tc(p(r("a")), p(r("b")))), grid=(10, 10)))
    cells = tab[4][0][3][0][1]
    assert cells[0][1] == {"t": "AlignCenter"} and cells[0][4] == [Pl(S("one"))]
    assert cells[1][4] == [P(S("a")), P(S("b"))]
    assert tab[2][0][0] == {"t": "AlignCenter"}


@pytest.mark.parametrize("jc,alignment", [
    ("both", "AlignLeft"), ("left", "AlignLeft"), ("start", "AlignLeft"), ("right", "AlignRight"),
    ("end", "AlignRight"), ("center", "AlignCenter"), ("distribute", "AlignDefault"), ("Center", "AlignDefault"),
])
def test_cell_alignments(jc, alignment):
    tab = table_of(tbl(tr(tc(p(r("a"), ppr=f'<w:jc w:val="{jc}"/>'))), grid=(100,)))
    aligned = [NOATTR, {"t": alignment}, 1, 1, [Pl(S("a"))]]
    assert tab == table([colspec(alignment, 100 / 9360)], [], [row(aligned)])["c"]


def test_grid_columns_beyond_a_thousand_are_dropped():
    # A thousand gaps of 10 leave no text width: default widths.
    tab = table_of(tbl(tr(tc(p(r("a")))), grid=(10,) * 1001))
    assert tab == table([colspec()] * 1000, [], [row(cell(Pl(S("a"))), *[cell()] * 999)])["c"]


def test_table_caption():
    tab = table_of(tbl(tr(tc()), grid=(10,), tblpr='<w:tblCaption w:val="Results by year"/>'))
    assert tab[1] == [words("Results by year"), [Pl(*words("Results by year"))]]


def test_table_without_rows_vanishes():
    assert blocks(tbl(grid=(10,))) == []


def test_nested_tables_stop_at_the_nesting_limit():
    body = p(r("deep"))
    for _ in range(70):
        body = tbl(tr(tc(body)), grid=(10,))
    # The 64th table's cell is past the limit: it is empty.
    expected = table([colspec(width=10 / 9360)], [], [row(cell())])
    for _ in range(63):
        expected = table([colspec(width=10 / 9360)], [], [row(cell(expected))])
    assert blocks(body) == [expected]


# ---- notes ----
def fn_ref(i):
    return f'<w:footnoteReference w:id="{i}"/>'


def test_footnotes():
    fn = notes("footnote", ("-1", p(r("sep"))), ("1", p(r("note text"))), ("2", ""))
    body = p(r("a", inner=fn_ref("1")), r(None, '<w:vertAlign w:val="superscript"/>', fn_ref("1")),
             r("b", inner=fn_ref("9")), r(None, inner=fn_ref("2")))
    assert blocks(body, parts={"word/footnotes.xml": fn}) == [
        P(S("a"), note(para("note text")), sup(note(para("note text"))), S("b"), note())]
    assert blocks(body) == [P(S("ab"))]


def test_endnotes_and_note_structure():
    en = notes("endnote", ("1", p(r("e")) + p(r("x"), ppr=num("1", 0))))
    num_xml = numbering({"0": [(0, "decimal", "%1.", 1)]}, [("1", "0", {})])
    body = p(r(None, inner='<w:endnoteReference w:id="1"/>'))
    assert blocks(body, parts={"word/endnotes.xml": en, "word/numbering.xml": num_xml}) == [
        P(note(P(S("e")), P(S("x"))))]


def test_self_referencing_note_is_not_expanded_again():
    fn = notes("footnote", ("1", p(r("n", inner=fn_ref("1")))))
    assert blocks(p(r("a", inner=fn_ref("1"))), parts={"word/footnotes.xml": fn}) == [
        P(S("a"), note(P(S("n"))))]


def test_notes_referring_to_each_other_twice_stay_bounded():
    # Note k refers to note k+1 twice: without a budget 2^40 copies.
    fn = notes("footnote", *[(str(k), p(r("n", inner=fn_ref(k + 1) + fn_ref(k + 1)))) for k in range(1, 41)])
    out = q.convert(package(p(r("a", inner=fn_ref(1))), parts={"word/footnotes.xml": fn}), "docx", "json")
    # Each note is expanded once for free; every further copy costs its six
    # elements (note, paragraph, run, text, two references) from a budget of
    # a million, and the tree it makes (each note's copies double it, up to
    # the top) from a budget of 16 MiB, which runs out first.
    assert out.count('"Note"') == 8218


def test_note_copies_cost_their_elements():
    # A thousand empty runs make a large note of a small tree: its copies
    # spend the budget of a million elements first (1,004 elements a copy).
    fn = notes("footnote", ("1", "<w:p>" + "<w:r/>" * 1000 + r("n") + "</w:p>"))
    b = blocks(p(r("a", inner=fn_ref(1) * 2000)), parts={"word/footnotes.xml": fn})
    assert b == [P(S("a"), *[note(para("n"))] * (1 + 1_000_000 // 1004))]


def test_note_copies_cost_the_tree_they_make():
    # A note of 2,000 words in one run, cited 200 times (a package of about
    # 1 KB): a copy makes some 100 KB of tree, and the budget of 16 MiB pays
    # for 160 copies after the first, free, reference.
    words_ = [S("word"), SPACE] * 1999 + [S("word")]
    fn = notes("footnote", ("1", p(r("word " * 1999 + "word"))))
    b = blocks(p(r("a", inner=fn_ref(1) * 200)), parts={"word/footnotes.xml": fn})
    assert b == [P(S("a"), *[note(P(*words_))] * 161)]


def test_note_in_content_controls():
    def wrap(n, inner):
        for _ in range(n):
            inner = f"<w:sdt><w:sdtContent>{inner}</w:sdtContent></w:sdt>"
        return inner
    # 63 content controls deep is read, 64 deep is not.
    fn = notes("footnote", ("1", wrap(1, p(r("shallow"))) + wrap(63, p(r("deep"))) + wrap(64, p(r("deeper")))))
    assert blocks(p(r("a", inner=fn_ref("1"))), parts={"word/footnotes.xml": fn}) == [
        P(S("a"), note(P(S("shallow")), P(S("deep"))))]


def test_images_in_notes_use_the_notes_relationships():
    fn = notes("footnote", ("1", p(r(None, inner=drawing("rImg")))))
    fn_rels = rels(("rImg", IMAGE_TYPE, "media/note.png"))
    b = blocks(p(r("a", inner=fn_ref("1"))), parts={
        "word/footnotes.xml": fn, "word/_rels/footnotes.xml.rels": fn_rels,
        "word/_rels/document.xml.rels": IMG_RELS})
    assert b[0]["c"][1]["c"][0]["c"][0]["c"][2][0] == "media/note.png"
    b = blocks(p(r("a", inner=fn_ref("1"))), parts={
        "word/footnotes.xml": fn, "word/_rels/document.xml.rels": IMG_RELS})
    assert b[0]["c"][1]["c"][0]["c"][0]["c"][2][0] == "media/image1.png"


def test_endnotes_and_footnotes_use_their_own_relationships():
    en = notes("endnote", ("1", p(r(None, inner=drawing("rImg")), hyperlink(r("l"), "rL"))))
    en_rels = rels(("rImg", IMAGE_TYPE, "media/end.png"), ("rL", LINK_TYPE, "https://end.example/"))
    doc_rels = rels(("rImg", IMAGE_TYPE, "media/doc.png"), ("rL", LINK_TYPE, "https://doc.example/"))
    body = p(r("a", inner='<w:endnoteReference w:id="1"/>'), hyperlink(r("l"), "rL"))
    image_of = lambda url: {"t": "Image", "c": [["", [], [["width", "1.0in"], ["height", "0.5in"]]], [], [url, ""]]}
    b = blocks(body, parts={"word/endnotes.xml": en, "word/_rels/endnotes.xml.rels": en_rels,
                            "word/_rels/footnotes.xml.rels": doc_rels, "word/_rels/document.xml.rels": doc_rels})
    assert b == [P(S("a"), note(P(image_of("media/end.png"), link([S("l")], "https://end.example/"))),
                   link([S("l")], "https://doc.example/"))]


# ---- drawings ----
@pytest.mark.parametrize("cx,expected", [
    ("914400", [["width", "1.0in"], ["height", "0.5in"]]),
    ("45720", [["width", "5e-2in"], ["height", "0.5in"]]),
    ("0", [["width", "0.0in"], ["height", "0.5in"]]),
    ("abc", [["height", "0.5in"]]),
    ("inf", [["height", "0.5in"]]),
    ("9144000000000000", [["width", "1e10in"], ["height", "0.5in"]]),
    (None, []),
])
def test_drawing_extents(cx, expected):
    b = inlines(r(None, inner=drawing("rImg", cx=cx, title="T")), parts={"word/_rels/document.xml.rels": IMG_RELS})
    assert b == [{"t": "Image", "c": [["", [], expected], [], ["media/image1.png", "T"]]}]


def test_svg_picture_reference():
    svg = drawing("").replace('<a:blip r:embed=""/>', '<a:blip><a:extLst><a:ext><asvg:svgBlip xmlns:asvg="s" '
                                                       'r:embed="rImg"/></a:ext></a:extLst></a:blip>')
    assert inlines(r(None, inner=svg), parts={"word/_rels/document.xml.rels": IMG_RELS}) == [IMG]


def test_drawings_that_give_nothing():
    alt = f"<mc:AlternateContent><mc:Choice>{drawing('rImg')}</mc:Choice></mc:AlternateContent>"
    body = p(r("x", inner=alt + "<w:pict><v:shape/></w:pict>" + drawing("rNone")))
    assert blocks(body, parts={"word/_rels/document.xml.rels": IMG_RELS}) == [para("x")]


# ---- media ----
def media_of(pkg):
    """Media come back through a package writer; json output keeps none, so
    ask the reader for media through a conversion to ipynb."""
    nb = json.loads(q.convert(pkg, "docx", "ipynb"))
    out = {}
    for cell in nb["cells"]:
        out.update(cell.get("attachments", {}))
    return out


def test_media_gathered_once_and_only_from_image_relationships():
    rels_xml = rels(("rImg", IMAGE_TYPE, "media/a%20b.png"), ("rExt", IMAGE_TYPE, "https://example.com/x.png"),
                    ("rMiss", IMAGE_TYPE, "media/missing.png"), ("rUp", IMAGE_TYPE, "../../x.png"))
    body = p(r(None, inner=drawing("rImg") + drawing("rImg") + drawing("rExt") + drawing("rMiss") + drawing("rUp")))
    pkg = package(body, parts={"word/_rels/document.xml.rels": rels_xml, "word/media/a b.png": PNG, "x.png": PNG})
    png = {"image/png": base64.b64encode(PNG).decode()}
    assert media_of(pkg) == {"media/a%20b.png": png, "../../x.png": png}


def test_only_image_relationships_name_media():
    # Which relationships hold images: a Type ending in "/image" (exactly,
    # case and all), in the document's, the footnotes' or the endnotes'
    # relationships; the set is the package's, whichever part names it.
    doc_rels = rels(("rImg", IMAGE_TYPE, "media/a.png"), ("rLink", LINK_TYPE, "media/b.png"),
                    ("rOther", IMAGE_TYPE[:-6] + "/xyzimage", "media/c.png"), ("rBare", "/image", "media/d.png"),
                    ("rShort", "image", "media/e.png"), ("rCase", IMAGE_TYPE[:-6] + "/Image", "media/f.png"),
                    ("rEnd", LINK_TYPE, "media/g.png"), ("rI", LINK_TYPE, "media/i.png"))
    doc_rels = doc_rels.replace("</Relationships>", '<Relationship Id="rLower" type="/image" Target="media/h.png"/>'
                                '<Rel Id="rRel" Type="/image" Target="media/i.png"/>'
                                '<Relationship Id="rNoTarget" Type="/image"/></Relationships>')
    fn = notes("footnote", ("1", p(r(None, inner=drawing("rFn")))))
    en = notes("endnote", ("1", p(r(None, inner=drawing("rEn")))))
    ids = ["rImg", "rLink", "rOther", "rBare", "rShort", "rCase", "rEnd", "rLower", "rI", "rNoTarget"]
    body = p(r(None, inner="".join(drawing(i) for i in ids)),
             r(None, inner='<w:footnoteReference w:id="1"/><w:endnoteReference w:id="1"/>'))
    parts = {"word/_rels/document.xml.rels": doc_rels, "word/footnotes.xml": fn, "word/endnotes.xml": en,
             "word/_rels/footnotes.xml.rels": rels(("rFn", IMAGE_TYPE, "media/fn.png")),
             "word/_rels/endnotes.xml.rels": rels(("rEn", IMAGE_TYPE, "media/en.png"),
                                                  ("rG", IMAGE_TYPE, "media/g.png"))}
    for name in "abcdefghi":
        parts[f"word/media/{name}.png"] = PNG
    parts["word/media/fn.png"] = parts["word/media/en.png"] = PNG
    png = {"image/png": base64.b64encode(PNG).decode()}
    assert media_of(package(body, parts=parts)) == {
        "media/a.png": png, "media/d.png": png, "media/g.png": png, "media/fn.png": png, "media/en.png": png}


@pytest.mark.parametrize("target,entry", [
    ("media/image1.png", "word/media/image1.png"),
    ("../media/a.png", "media/a.png"),
    ("/word/media/b.png", "word/media/b.png"),
    ("media/my%20pic.png", "word/media/my pic.png"),
    ("media/%41%62.png", "word/media/Ab.png"),
    ("media/x%2Fy.png", "word/media/x/y.png"),
    # A "%" without two hex digits, or bytes that are no UTF-8, stay as written.
    ("media/%ZZ.png", "word/media/%ZZ.png"),
    ("media/%FF.png", "word/media/%FF.png"),
    ("./media/./c.png", "word/media/c.png"),
    ("media//e.png", "word/media/e.png"),
    ("media/../../../d.png", "d.png"),
])
def test_image_targets_resolve_to_package_entries(target, entry):
    rels_xml = rels(("rImg", IMAGE_TYPE, target))
    found = package(p(r(None, inner=drawing("rImg"))), parts={"word/_rels/document.xml.rels": rels_xml, entry: PNG})
    assert media_of(found) == {target: {"image/png": base64.b64encode(PNG).decode()}}
    elsewhere = package(p(r(None, inner=drawing("rImg"))),
                        parts={"word/_rels/document.xml.rels": rels_xml, "other/" + entry: PNG})
    assert media_of(elsewhere) == {}


def test_document_without_images_reads_for_every_output():
    pkg = package(p(r("plain")))
    assert q.convert(pkg, "docx", "html") == "<p>plain</p>\n"
    cells = json.loads(q.convert(pkg, "docx", "ipynb"))["cells"]
    assert [(c["cell_type"], c["source"], "attachments" in c) for c in cells] == [("markdown", ["plain"], False)]


# ---- package-level failures ----
def test_package_without_optional_parts():
    assert blocks(p(r("x"))) == [para("x")]


BAD_XML = "<Relationships><x></Relationships>"
BAD_XML_MESSAGE = "ill-formed document: expected `</x>`, but `</Relationships>` was found at byte 18"


@pytest.mark.parametrize("pkg,message", [
    (b"not a zip at all",
     "not a readable docx (zip) archive: invalid Zip archive: too short to hold an end of central directory record; "
     'the input is 16 bytes with no archive signature: pass the document\'s bytes, open(path, "rb").read(), not its name'),
    (package(p(r("x")), omit=("word/document.xml",)), "missing required part: word/document.xml"),
    (package(document=document_xml(p(r("x"))).encode() + b"\xff"),
     "unreadable part: word/document.xml (it is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 696)"),
    (package(document='<?xml version="1.0"?><w:document xmlns:w="x"><w:other/></w:document>'),
     "missing required part: body"),
    (package(document='<w:document xmlns:w="x"><w:body><w:p><w:r>'),
     "malformed XML part: document ended inside the body: an element is unclosed"),
    (package(p(r("&nbsp;").replace("&amp;", "&"))), "malformed XML part: unknown entity reference: &nbsp;"),
    (package("<w:sdt><w:sdtContent>" * 300 + p(r("x")) + "</w:sdtContent></w:sdt>" * 300),
     "malformed XML part: element nesting deeper than 256 levels"),
    (package(p(r("x")), parts={"word/styles.xml": "<w:styles>"}), "malformed XML part: document has no root element"),
    (package(p(r("x")), parts={"word/_rels/document.xml.rels": BAD_XML}), "malformed XML part: " + BAD_XML_MESSAGE),
    # The parts are parsed in a fixed order and the first fault is told:
    # relationships (document, footnotes, endnotes) before numbering, notes
    # and styles.
    (package(p(r("x")), parts={"word/styles.xml": "<w:styles>", "word/_rels/endnotes.xml.rels": BAD_XML}),
     "malformed XML part: " + BAD_XML_MESSAGE),
    (package(p(r("x")), parts={"word/numbering.xml": "<a>", "word/_rels/footnotes.xml.rels": BAD_XML}),
     "malformed XML part: " + BAD_XML_MESSAGE),
    (package(p(r("x")), parts={"word/footnotes.xml": BAD_XML, "word/numbering.xml": "<a>"}),
     "malformed XML part: document has no root element"),
    (package(p(r("x")), parts={"word/styles.xml": BAD_XML, "word/endnotes.xml": "<a>"}),
     "malformed XML part: document has no root element"),
    (package(p(r("x")), sect='<w:sectPr w:a="1" w:a="2"/>'),
     "malformed XML part: attribute `w:a` at byte 692 is written twice"),
    # A fault after the body is never read.
    (package(document=document_xml(p(r("x"))).replace("</w:document>", "<x></y></w:document>")), None),
])
def test_package_failures(pkg, message):
    if message is None:
        assert read(pkg)["blocks"] == [para("x")]
    else:
        assert error(pkg) == "invalid docx input: " + message


def test_zip_bomb_is_refused_by_the_budget():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("word/document.xml", document_xml(p(r("x"))))
        z.writestr("word/media/big.bin", b"\0" * 80_000_000)
    assert error(buf.getvalue()) == ("invalid docx input: archive declares 80000696 bytes of content, more than the "
                                     "67108864 an archive this size may decompress to")


def test_content_controls_at_body_level():
    def wrap(n, inner):
        for _ in range(n):
            inner = f"<w:sdt><w:sdtPr/><w:sdtContent>{inner}</w:sdtContent></w:sdt>"
        return inner
    assert blocks(wrap(3, p(r("three")))) == [para("three")]
    assert blocks(wrap(64, p(r("deep")))) == []
    assert blocks(wrap(63, p(r("deep")))) == [para("deep")]
    two = f"<w:sdt><w:sdtContent>{p(r('a'))}</w:sdtContent><w:sdtContent>{p(r('b'))}</w:sdtContent></w:sdt>"
    assert blocks(two) == [para("a"), para("b")]
    assert blocks(f"<w:customXml>{p(r('x'))}</w:customXml><w:ins>{p(r('y'))}</w:ins>" + p(r("z"))) == [para("z")]


def test_many_runs_in_one_paragraph():
    runs = "".join(r("w ", B if k % 2 else "") for k in range(100_000))
    expected = [strong(S("w")) if k % 2 else S("w") for k in range(100_000)]
    for k in range(len(expected) - 1, 0, -1):
        expected.insert(k, SPACE)
    assert blocks(p(runs)) == [P(*expected)]
    assert q.convert(package(p(runs)), "docx", "plain") == " ".join(["w"] * 100_000) + "\n"


def test_relationship_and_style_maps():
    rels_xml = rels(("rImg", IMAGE_TYPE, "media/first.png"), ("rImg", IMAGE_TYPE, "media/second.png"))
    b = inlines(r(None, inner=drawing("rImg")), parts={"word/_rels/document.xml.rels": rels_xml})
    assert b[0]["c"][2][0] == "media/second.png"
    st = styles(("NoName", None), ("H1", "Heading 1")).replace('w:styleId="NoName"', "")
    assert blocks(p(r("x"), style="H1"), parts={"word/styles.xml": st}) == [header(1, [S("x")], "x")]
    # A later style of the same id replaces the earlier one.
    st = styles(("S", "Quote"), ("S", "Normal"))
    assert blocks(p(r("x"), style="S"), parts={"word/styles.xml": st}) == [para("x")]
    st = styles(("S", "Normal"), ("S", "Quote"))
    assert blocks(p(r("x"), style="S"), parts={"word/styles.xml": st}) == [quote(para("x"))]


def test_many_list_paragraphs_over_a_large_numbering_part():
    n = 20000
    abstracts = "".join(f'<w:abstractNum w:abstractNumId="{k}"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/>'
                        f'<w:lvlText w:val="%1."/></w:lvl></w:abstractNum>' for k in range(n))
    nums = "".join(f'<w:num w:numId="{k}"><w:abstractNumId w:val="{k}"/></w:num>' for k in range(n))
    num_xml = f'<w:numbering xmlns:w="w">{abstracts}{nums}</w:numbering>'
    body = "".join(p(r("i"), ppr=num(str(n - 1), 0)) for _ in range(n))
    assert blocks(body, parts={"word/numbering.xml": num_xml}) == [ordered([[P(S("i"))]] * n)]


# ---- shapes that once took quadratic time, at a small size ----
EMPTY_LINK = hyperlink("", anchor_name="a")


@pytest.mark.parametrize("runs,expected", [
    # A formatted run, then empty hyperlinks: the run is joined once.
    ([r("w w w", B), EMPTY_LINK * 3, hyperlink("", "rId1")], [strong(*words("w w w"))]),
    ([r("w ", B), EMPTY_LINK * 2, r("z")], [strong(S("w")), SPACE, S("z")]),
    # A bold stretch growing between empty hyperlinks.
    ([(r("a", B) + EMPTY_LINK + r("b", I + B) + EMPTY_LINK) * 2],
     [strong(S("a"), emph(S("b")), S("a"), emph(S("b")))]),
    # Empty twins of a hyperlink leave its text inside it.
    ([hyperlink(r("x ") + r("w", B), anchor_name="a") + EMPTY_LINK * 3], [link([S("x"), SPACE, strong(S("w"))], "#a")]),
])
def test_runs_before_many_empty_hyperlinks(runs, expected):
    assert inlines(*runs, parts={"word/_rels/document.xml.rels": LINK_RELS}) == expected


def numbering_part(abstracts, nums):
    """Literal numbering: abstracts {id: lvl xml}, nums {numId: inner xml}."""
    a = "".join(f'<w:abstractNum w:abstractNumId="{k}">{v}</w:abstractNum>' for k, v in abstracts.items())
    n = "".join(f'<w:num w:numId="{k}">{v}</w:num>' for k, v in nums.items())
    return {"word/numbering.xml": f'<w:numbering xmlns:w="w">{a}{n}</w:numbering>'}


def lvl(ilvl, fmt, text, start=None):
    s = f'<w:start w:val="{start}"/>' if start is not None else ""
    return f'<w:lvl w:ilvl="{ilvl}">{s}<w:numFmt w:val="{fmt}"/><w:lvlText w:val="{text}"/></w:lvl>'


def test_counters_of_many_lists():
    # An item of any list resets the deeper levels of every list.
    parts = numbering_part({"0": lvl(0, "decimal", "%1.") + lvl(1, "lowerLetter", "%2)")},
                           {k: '<w:abstractNumId w:val="0"/>' for k in ("11", "12", "13")})
    b = blocks(item("a", "11", 1) + item("b", "12") + item("c", "11", 1), parts=parts)
    assert b == [ordered([[P(S("a"))]], style="LowerAlpha", delim="OneParen"),
                 ordered([[P(S("b")), ordered([[P(S("c"))]], style="LowerAlpha", delim="OneParen")]])]
    # One-item lists of several ids each continue their own count.
    b = blocks(item("a", "11") + p(r("x")) + item("b", "12") + p(r("y")) + item("c", "11") + item("d", "13"),
               parts=parts)
    assert b == [ordered([[P(S("a"))]]), para("x"), ordered([[P(S("b"))]]), para("y"),
                 ordered([[P(S("c"))]], start=2), ordered([[P(S("d"))]])]


def test_first_level_and_first_override_of_each_level_decide():
    levels = (lvl(1, "decimal", "%2.", 3) + lvl(1, "upperRoman", "%2)", 9) + lvl("x", "bullet", "") +
              lvl("+2", "lowerRoman", "(%3)", 4) + lvl(0, "bullet", "o"))
    overrides = ('<w:abstractNumId w:val="A"/><w:lvlOverride w:ilvl="1"/>'
                 '<w:lvlOverride w:ilvl="1"><w:startOverride w:val="7"/></w:lvlOverride>'
                 '<w:lvlOverride w:ilvl="02"><w:startOverride w:val="5"/></w:lvlOverride>')
    parts = numbering_part({"A": levels}, {"1": overrides})
    b = blocks(item("a", "1") + item("b", "1", 1) + item("c", "1", 2) + item("d", "1", 1), parts=parts)
    assert b == [{"t": "BulletList", "c": [[
        P(S("a")), ordered([[P(S("b")), ordered([[P(S("c"))]], start=5, style="LowerRoman", delim="TwoParens")],
                            [P(S("d"))]], start=3)]]}]


def test_many_lists_over_their_own_definitions():
    parts = numbering_part({"A": lvl(1, "lowerRoman", "%2.", 2), "B": lvl(1, "bullet", "-")},
                           {"1": '<w:abstractNumId w:val="A"/>', "2": '<w:abstractNumId w:val="B"/>',
                            "3": '<w:abstractNumId w:val="C"/>'})
    b = blocks(item("a", "1", 1) + item("b", "2", 1) + item("c", "3", 1) + item("d", "1", 1), parts=parts)
    assert b == [ordered([[P(S("a"))]], start=2, style="LowerRoman"), {"t": "BulletList", "c": [[P(S("b"))]]},
                 para("c"), ordered([[P(S("d"))]], start=3, style="LowerRoman")]


def test_note_referenced_many_times_copies_it_each_time():
    fn = notes("footnote", ("1", p(r("n "), r("m", B))))
    body = p(r("a", inner=fn_ref("1") * 3))
    n = note(P(S("n"), SPACE, strong(S("m"))))
    assert blocks(body, parts={"word/footnotes.xml": fn}) == [P(S("a"), n, n, n)]


def test_nested_section_properties_of_the_body():
    # The outermost w:sectPr before </w:body> gives the width; nested ones
    # past the nesting limit fail as the body does.
    sect = ('<w:sectPr><w:sectPr><w:sectPr/></w:sectPr><w:pgSz w:w="10640"/>'
            '<w:pgMar w:left="500" w:right="500" w:gutter="280"/></w:sectPr>')
    assert widths(blocks(tbl(tr(tc()), grid=(4680,)), sect=sect)[0]["c"]) == [0.5]
    deep = "<w:sectPr>" * 300 + "</w:sectPr>" * 300
    assert error(package(p(r("x")), sect=deep)) == (
        "invalid docx input: malformed XML part: element nesting deeper than 256 levels")


# ---- text boxes ----
def txbx(*paras):
    return f"<w:txbxContent>{''.join(paras)}</w:txbxContent>"


def shape_box(*paras):
    """A drawing of a text box shape, as word processors anchor one."""
    return ('<w:drawing><wp:anchor><wp:extent cx="1800225" cy="720090"/><wp:docPr id="1" name="Box"/>'
            '<a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
            f'<wps:wsp><wps:cNvSpPr txBox="1"/><wps:txbx>{txbx(*paras)}</wps:txbx></wps:wsp>'
            '</a:graphicData></a:graphic></wp:anchor></w:drawing>')


def vml_box(*paras):
    return f'<w:pict><v:rect><v:textbox>{txbx(*paras)}</v:textbox></v:rect></w:pict>'


def alternate(choice, fallback):
    return (f'<mc:AlternateContent><mc:Choice Requires="wps">{choice}</mc:Choice>'
            f'<mc:Fallback>{fallback}</mc:Fallback></mc:AlternateContent>')


def boxed(*paras):
    """Both forms of one text box, as Word and LibreOffice write it."""
    return alternate(shape_box(*paras), vml_box(*paras))


@pytest.mark.parametrize("body,expected", [
    # Read once, after the anchoring paragraph.
    (p(r("Anchor text"), r(None, inner=boxed(p(r("Datum plane")), p(r("Second line"))))) + p(r("After")),
     [para("Anchor text"), para("Datum plane"), para("Second line"), para("After")]),
    (p(r("a"), r(None, inner=shape_box(p(r("shape"))))), [para("a"), para("shape")]),
    (p(r("a"), r(None, inner=vml_box(p(r("picture"))))), [para("a"), para("picture")]),
    # A choice without a text box leaves the fallback's.
    (p(r("a", inner=alternate(drawing("rImg"), vml_box(p(r("fallback")))))), [para("a"), para("fallback")]),
    # Boxes in document order, also through a hyperlink; a box alone.
    (p(r(None, inner=shape_box(p(r("one")))), hyperlink(r("x", inner=vml_box(p(r("two")))), anchor_name="h")),
     [P(link([S("x")], "#h")), para("one"), para("two")]),
    (p(r(None, inner=boxed(p(r("alone"))))), [para("alone")]),
    # A box in a box follows the paragraph that anchors it.
    (p(r("outer"), r(None, inner=shape_box(p(r("in"), r(None, inner=shape_box(p(r("inner"))))), p(r("tail"))))),
     [para("outer"), para("in"), para("inner"), para("tail")]),
    # A picture in a box is the box's, not the anchoring drawing's.
    (p(r("a"), r(None, inner=shape_box(p(r(None, inner=drawing("rImg")))))),
     [para("a"), P({"t": "Image", "c": [["", [], [["width", "1.0in"], ["height", "0.5in"]]], [],
                                         ["media/image1.png", ""]]})]),
    # Tables and numbered paragraphs in a box are read as in a cell.
    (p(r("a"), r(None, inner=shape_box(tbl(tr(tc(p(r("c")))), grid=(4680,)), p(r("i"), ppr=num("1", 0))))),
     [para("a"), table([colspec(width=0.5)], [], [row(cell(plain("c")))]), ordered([[P(S("i"))]])]),
])
def test_text_boxes(body, expected):
    assert blocks(body, parts={"word/_rels/document.xml.rels": IMG_RELS, "word/numbering.xml": NUM}) == expected


def test_text_boxes_in_lists_cells_notes_and_titles():
    b = lists(item("a", "1") + p(r("b", inner=boxed(p(r("box")))), ppr=num("1", 0)) + item("c", "1"))
    assert b == [ordered([[P(S("a"))], [P(S("b"))]]), para("box"), ordered([[P(S("c"))]], start=3)]
    b = blocks(tbl(tr(tc(p(r("a", inner=boxed(p(r("box"))))))), grid=(4680,)))
    assert b[0]["c"][4][0][3][0][1][0][4] == [para("a"), para("box")]
    fn = notes("footnote", ("1", p(r("n", inner=vml_box(p(r("box")))))))
    assert blocks(p(r("x", inner=fn_ref("1"))), parts={"word/footnotes.xml": fn}) == [
        P(S("x"), note(para("n"), para("box")))]
    # A box anchored in a list item under a term follows the definition
    # list the item joined.
    b = blocks(p(r("T"), style="DT") + p(r("i", inner=boxed(p(r("box")))), ppr=num("1", 0)),
               parts={"word/styles.xml": STYLES, "word/numbering.xml": NUM})
    assert b == [deflist(([S("T")], [[ordered([[P(S("i"))]])]])), para("box")]
    doc = read(package(p(r("T", inner=boxed(p(r("box")))), style="Title") + p(r("body")),
                       parts={"word/styles.xml": STYLES}))
    assert doc["meta"] == {"title": {"t": "MetaInlines", "c": [S("T")]}}
    assert doc["blocks"] == [para("box"), para("body")]


# ---- a required part that is there but cannot be read ----
def damaged(parts, name, how):
    """A stored ZIP of `parts` ({name: bytes}) with entry `name` damaged."""
    buf = io.BytesIO()
    method = zipfile.ZIP_DEFLATED if how in ("deflate", "short") else zipfile.ZIP_STORED
    with zipfile.ZipFile(buf, "w", method) as z:
        for n, data in parts.items():
            z.writestr(zipfile.ZipInfo(n) if n == "mimetype" else n, data,
                       compress_type=zipfile.ZIP_STORED if n == "mimetype" else method)
    pkg = bytearray(buf.getvalue())
    info = zipfile.ZipFile(io.BytesIO(bytes(pkg))).getinfo(name)
    local = info.header_offset
    data_at = local + 30 + int.from_bytes(pkg[local + 26:local + 28], "little") + \
        int.from_bytes(pkg[local + 28:local + 30], "little")
    central = pkg.find(b"PK\x01\x02")
    while pkg[central + 46:central + 46 + len(name)] != name.encode():
        central = pkg.find(b"PK\x01\x02", central + 4)
    if how == "crc":
        pkg[data_at + 1] ^= 0x20
    elif how == "deflate":
        pkg[data_at:data_at + 4] = b"\xff\xff\xff\xff"
    elif how in ("size", "short"):
        size = int.from_bytes(pkg[central + 24:central + 28], "little") + 5
        pkg[central + 24:central + 28] = size.to_bytes(4, "little")
        pkg[local + 22:local + 26] = size.to_bytes(4, "little")
    elif how == "encrypted":
        pkg[local + 6] |= 1
        pkg[central + 8] |= 1
    elif how == "method":
        pkg[local + 8] = pkg[central + 10] = 99
    return bytes(pkg)


DOCX_PARTS = {"word/document.xml": document_xml(p(r("x")))}
ODT_PARTS = {"mimetype": "application/vnd.oasis.opendocument.text",
             "content.xml": '<office:document-content xmlns:office="o"><office:body><office:text/></office:body>'
                            '</office:document-content>'}
EPUB_PARTS = {"mimetype": "application/epub+zip",
              "META-INF/container.xml": '<container><rootfiles><rootfile full-path="content.opf"/></rootfiles>'
                                        '</container>',
              "content.opf": '<package><manifest/><spine/></package>'}


@pytest.mark.parametrize("fmt,parts,name,how,message", [
    ("docx", DOCX_PARTS, "word/document.xml", "crc",
     "unreadable part: word/document.xml (its data is damaged: CRC-32 mismatch)"),
    ("docx", DOCX_PARTS, "word/document.xml", "deflate",
     "unreadable part: word/document.xml (its data is damaged: not valid DEFLATE data)"),
    ("docx", DOCX_PARTS, "word/document.xml", "size",
     "unreadable part: word/document.xml (its data is damaged: stored with two different sizes)"),
    ("docx", DOCX_PARTS, "word/document.xml", "short",
     "unreadable part: word/document.xml (its data is damaged: less data than its declared size)"),
    ("docx", DOCX_PARTS, "word/document.xml", "encrypted", "unreadable part: word/document.xml (it is encrypted)"),
    ("docx", DOCX_PARTS, "word/document.xml", "method",
     "unreadable part: word/document.xml (its compression method 99 is not supported)"),
    ("docx", {"word/document.xml": b"<w:document>\xff"}, "word/document.xml", None,
     "unreadable part: word/document.xml (it is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 12)"),
    ("docx", {"word/other.xml": "x"}, "word/other.xml", None, "missing required part: word/document.xml"),
    # The same shared package layer reads the required parts of ODT and EPUB.
    ("odt", ODT_PARTS, "content.xml", "crc",
     "unreadable part: content.xml (its data is damaged: CRC-32 mismatch)"),
    ("epub", EPUB_PARTS, "META-INF/container.xml", "crc",
     "unreadable part: META-INF/container.xml (its data is damaged: CRC-32 mismatch)"),
    ("epub", EPUB_PARTS, "content.opf", "encrypted", "unreadable part: content.opf (it is encrypted)"),
])
def test_damaged_required_parts_say_why(fmt, parts, name, how, message):
    pkg = damaged(parts, name, how) if how else damaged(parts, name, "none")
    with pytest.raises(q.ConversionError) as e:
        q.convert(pkg, fmt, "json")
    assert str(e.value) == f"invalid {fmt} input: {message}"
