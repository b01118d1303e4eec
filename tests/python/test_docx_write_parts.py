"""DOCX writer: whole parts for rules the main writer tests leave open:
grid widths rounded half away from zero, the run properties every inline
kind carries, attribute escapes, the order relationships are numbered in
when links hold images or notes, image extents at their edges, and the
bookmarks internal links land on."""
import json

import pytest

import _quillery as q
from jsondoc import (I, S, SPACE, SOFT, BR, NOATTR, attr, code, doc, header, span, P, Pl, plain, note, link, math,
                     cell, row, colspec, table, bullets)
from test_docx_write import (write, parts, part, body, png, data_uri, img, document_xml, para_xml, run_xml,
                             drawing_xml, footnotes_xml, note_ref_xml, tbl_xml, tc_xml, document_rels_xml,
                             footnote_rels_xml, hyperlink_rel_xml, image_rel_xml, content_types_xml, num_xml, PARTS)


# ---- table grid ----

GRID_CASES = [
    # 9360 / 11 = 850.9: rounded, not cut.
    ("eleven-shares", [colspec()] * 11, [851] * 11),
    # 9360 / 32 = 292.5: halves go away from zero.
    ("half-share", [colspec()] * 32, [293] * 32),
    # 3119.69 rounds up; a width that rounds to 0 or is negative is 1.
    ("fractions", [colspec(width=0.3333), colspec(width=0.00001), colspec(width=-0.5)], [3120, 1, 1]),
    ("saturated", [colspec(width=1e300)], [9223372036854775807]),
]


@pytest.mark.parametrize("colspecs,widths", [c[1:] for c in GRID_CASES], ids=[c[0] for c in GRID_CASES])
def test_grid_widths(colspecs, widths):
    data = write(doc(table(colspecs, [], [row(cell(plain("x")))])))
    assert body(data) == tbl_xml(widths, [[tc_xml(para_xml(run_xml("x"), "Compact"))]])


def test_table_in_a_list_item_carries_no_numbering_and_the_paragraphs_after_it_stay_in_the_item():
    # The cells carry no numbering; the empty paragraph after the table
    # shows the item's label, and the caption goes on in the item.
    data = write(doc(bullets([table([colspec()], [], [row(cell(plain("t")))], caption=[plain("cap")]),
                              plain("after")])))
    assert body(data) == (tbl_xml([9360], [[tc_xml(para_xml(run_xml("t"), "Compact"))]]).removesuffix("<w:p/>")
                          + para_xml("", None, num_xml(0, 1001))
                          + para_xml(run_xml("cap"), "TableCaption", num_xml(0, 1000))
                          + para_xml(run_xml("after"), "Compact", num_xml(0, 1000)))


# ---- run properties on every inline kind ----

B, U, SC = "<w:b/>", '<w:u w:val="single"/>', "<w:smallCaps/>"
PROPERTY_CASES = [
    # Spaces and soft breaks that stand apart from words keep the formatting.
    ("spaces", [I("Strong", [S("a"), SOFT, S("b"), SPACE, SPACE])],
     run_xml("a", B) + run_xml(" ", B) + run_xml("b", B) + run_xml(" ", B) + run_xml(" ", B)),
    ("math-and-break", [I("Underline", [math("x"), BR, math("y", True)])],
     run_xml("$x$", U) + f"<w:r><w:rPr>{U}</w:rPr><w:br/></w:r>" + run_xml("$$y$$", U)),
    ("quotes", [I("SmallCaps", [I("Quoted", [{"t": "SingleQuote"}, [S("q")]])])],
     run_xml("\u2018", SC) + run_xml("q", SC) + run_xml("\u2019", SC)),
    ("missing-image", [I("Strikeout", [img("missing.png", "gone")])], run_xml("gone", "<w:strike/>")),
    ("code-in-underline", [I("Underline", [I("Code", [NOATTR, "c"])])],
     run_xml("c", f'<w:rStyle w:val="VerbatimChar"/>{U}')),
    ("link-in-subscript", [I("Subscript", [link([S("l"), SPACE, S("m")], "http://e")])],
     '<w:hyperlink r:id="rId4">'
     + run_xml("l m", '<w:rStyle w:val="Hyperlink"/><w:vertAlign w:val="subscript"/>') + "</w:hyperlink>"),
]


@pytest.mark.parametrize("inlines,expected", [c[1:] for c in PROPERTY_CASES], ids=[c[0] for c in PROPERTY_CASES])
def test_run_properties_of_every_inline_kind(inlines, expected):
    assert body(write(doc(Pl(*inlines)))) == para_xml(expected, "Compact")


# ---- escapes in attribute values ----

def test_attribute_values_escape_quotes_but_not_apostrophes():
    target = "http://x/?a='1'&b=<2>\"3\""
    data = write(doc(Pl(link([S("it's")], target),
                        I("Image", [NOATTR, [S("l'a \"b\"")], [data_uri(png(72, 72)), "t's \"t\""]]))))
    files, _ = parts(data)
    escaped = "http://x/?a='1'&amp;b=&lt;2&gt;&quot;3&quot;"
    assert files["word/document.xml"].decode() == document_xml(para_xml(
        '<w:hyperlink r:id="rId4">' + run_xml("it's", '<w:rStyle w:val="Hyperlink"/>') + "</w:hyperlink>"
        + drawing_xml(914400, 914400, "rId5", 1, "l'a &quot;b&quot;", "t's &quot;t&quot;"), "Compact"))
    lines = hyperlink_rel_xml(4, escaped) + image_rel_xml(5, "png")
    assert files["word/_rels/document.xml.rels"].decode() == document_rels_xml(lines)
    assert files["word/_rels/footnotes.xml.rels"].decode() == footnote_rels_xml(lines)


# ---- relationship order ----

def test_a_link_is_numbered_before_what_it_holds():
    # The link's relationship is taken before its content is written: an
    # image inside it, and a link inside a note inside it, come after.
    pic = data_uri(png(4, 4))
    data = write(doc(Pl(link([img(pic, "p"), note(P(link([S("in")], "http://inner")))], "http://outer"),
                        img(pic, "q"))))
    files, names = parts(data)
    assert names == PARTS + ["word/media/image2.png"]
    assert files["word/_rels/document.xml.rels"].decode() == document_rels_xml(
        hyperlink_rel_xml(4, "http://outer") + image_rel_xml(5, "png") + hyperlink_rel_xml(6, "http://inner"))
    assert files["word/document.xml"].decode() == document_xml(para_xml(
        '<w:hyperlink r:id="rId4">' + drawing_xml(50800, 50800, "rId5", 1, "p") + note_ref_xml(2) + "</w:hyperlink>"
        + drawing_xml(50800, 50800, "rId5", 2, "q"), "Compact"))
    assert files["word/footnotes.xml"].decode() == footnotes_xml(para_xml(
        '<w:hyperlink r:id="rId6">' + run_xml("in", '<w:rStyle w:val="Hyperlink"/>') + "</w:hyperlink>",
        "FootnoteText"))
    assert files["[Content_Types].xml"].decode() == content_types_xml(("png", "image/png"))


# ---- image extents at their edges ----

SNIFFED = 72 * 914400 // 72  # a 72 by 72 pixel PNG at 72 dots per inch: one inch
EXTENT_CASES = [
    # A size of 0 or below is unusable: the sniffed size stands.
    ("zero", (("width", "0"), ("height", "0in")), SNIFFED, SNIFFED),
    ("negative", (("width", "-2in"), ("height", "-1")), SNIFFED, SNIFFED),
    ("below-one-emu", (("width", "0.00001pt"),), SNIFFED, SNIFFED),
    # Fractions of an EMU are cut, not rounded; 1 EMU is the smallest extent.
    ("cut", (("width", "1.00005pt"), ("height", "0.0001pt")), 12700, 1),
    ("units", (("width", "1.5in"), ("height", "0.5px")), 1371600, 6350),
]


@pytest.mark.parametrize("kvs,cx,cy", [c[1:] for c in EXTENT_CASES], ids=[c[0] for c in EXTENT_CASES])
def test_image_extent_edges(kvs, cx, cy):
    data = write(doc(Pl(img(data_uri(png(72, 72)), kvs=kvs))))
    assert part(data, "word/document.xml") == document_xml(para_xml(drawing_xml(cx, cy, "rId4", 1, "alt"), "Compact"))


# ---- limits ----

def test_vertical_merge_continuations_stop_at_their_limit():
    # Every row's cell claims all rows below it, each in the next column:
    # 4.5 million continuation cells, more than a document may add (2**20):
    # the cells span one row each.
    n = 3000
    data = write(doc(table([colspec()] * n, [], [row(cell(plain("x"), rowspan=n)) for _ in range(n)])))
    text = body(data)
    assert (text.count("<w:tr>"), text.count("<w:tc>"), text.count("<w:vMerge")) == (n, n, 0)


# ---- SVG images at the edge of the part of them that is read ----

def svg_of(length, closed=True):
    """An SVG image of exactly `length` bytes whose root tag, 5 by 4 pixels,
    ends with its last byte (or never ends)."""
    start = "<svg width='5' height='4'"
    return (start + " " * (length - len(start) - closed) + (">" if closed else "")).encode()


WINDOW = 65536
SVG_EDGE_CASES = [
    # The tag's end is the window's last byte: read.
    ("closed-in-the-window", svg_of(WINDOW), (5 * 9525, 4 * 9525)),
    # One byte beyond: the tag is cut, its size unknown (300 by 200 points).
    ("closed-past-the-window", svg_of(WINDOW + 1), (300 * 12700, 200 * 12700)),
    # An image no longer than the window whose tag never ends is no image.
    ("unclosed-filling-the-window", svg_of(WINDOW, closed=False), None),
    ("unclosed-past-the-window", svg_of(WINDOW + 1, closed=False), (300 * 12700, 200 * 12700)),
]


@pytest.mark.parametrize("svg,extent", [c[1:] for c in SVG_EDGE_CASES], ids=[c[0] for c in SVG_EDGE_CASES])
def test_svg_root_tag_at_the_edge_of_what_is_read(svg, extent):
    data = write(doc(Pl(img(data_uri(svg, "image/svg+xml")))))
    if extent is None:
        assert body(data) == para_xml(run_xml("alt"), "Compact")
        assert parts(data)[1] == PARTS
    else:
        assert body(data) == para_xml(drawing_xml(*extent, "rId4", 1, "alt", svg=True), "Compact")
        assert parts(data)[0]["word/media/image1.svg"] == svg


# ---- bookmarks where internal links point ----

def bookmark_xml(n, name):
    return f'<w:bookmarkStart w:id="{n}" w:name="{name}"/><w:bookmarkEnd w:id="{n}"/>'


def test_bookmarks_mark_the_first_place_of_each_identifier_a_link_points_at():
    # A heading, a span (the first of two), inline code, a link and an image
    # (written as its description) bearing an identifier a "#" link names;
    # identifiers no link names, and names no element bears, give nothing.
    data = write(doc(
        header(1, [S("Intro")], "intro"),
        P(link([S("up")], "#intro"), SPACE, link([S("s")], "#s"), SPACE, link([S("c")], "#c"), SPACE,
          link([S("l")], "#l"), SPACE, link([S("i")], "#img"), SPACE, link([S("n")], "#nowhere")),
        P(span([S("a")], "s"), span([], "s"), code("k", ident="c"), link([S("self")], "http://e/", ident="l"),
          span([S("b")], "u"), I("Image", [attr("img"), [S("alt")], ["missing.png", ""]])),
        header(2, [S("Other")], "other")))
    hyper = lambda k, t: f'<w:hyperlink r:id="rId{k}">' + run_xml(t, '<w:rStyle w:val="Hyperlink"/>') + "</w:hyperlink>"
    links = run_xml(" ").join(hyper(k, t) for k, t in zip(range(4, 10), ["up", "s", "c", "l", "i", "n"]))
    assert body(data) == (
        para_xml(bookmark_xml(0, "intro") + run_xml("Intro"), "Heading1") + para_xml(links)
        + para_xml(bookmark_xml(1, "s") + run_xml("a") + bookmark_xml(2, "c")
                   + run_xml("k", '<w:rStyle w:val="VerbatimChar"/>') + bookmark_xml(3, "l") + hyper(10, "self")
                   + run_xml("b") + bookmark_xml(4, "img") + run_xml("alt"))
        + para_xml(run_xml("Other"), "Heading2"))
    assert part(data, "word/_rels/document.xml.rels") == document_rels_xml("".join(
        hyperlink_rel_xml(k, u) for k, u in zip(range(4, 11), ["#intro", "#s", "#c", "#l", "#img", "#nowhere",
                                                                "http://e/"])))


def test_a_cell_a_link_points_at_marks_its_first_paragraph():
    # A head cell, an empty cell (its one paragraph), a cell whose blocks
    # write none (the same), a cell no link names and a second cell of a
    # name already marked.
    def named(ident, *blocks):
        c = cell(*blocks)
        c[0] = attr(ident)
        return c
    raw = I("RawBlock", ["html", "<b>"])
    t = table([colspec()] * 3, [row(named("h", plain("H")), named("e"), named("r", raw))],
              [row(named("n", plain("n")), named("h", plain("again")), cell(plain("c")))])
    data = write(doc(P(link([S("h")], "#h"), SPACE, link([S("e")], "#e"), SPACE, link([S("r")], "#r")), t))
    assert body(data).split("</w:p>", 1)[1] == tbl_xml([3120] * 3, [
        [tc_xml(para_xml(bookmark_xml(0, "h") + run_xml("H"), "Compact")), tc_xml(para_xml(bookmark_xml(1, "e"))),
         tc_xml(para_xml(bookmark_xml(2, "r")))],
        [tc_xml(para_xml(run_xml("n"), "Compact")), tc_xml(para_xml(run_xml("again"), "Compact")),
         tc_xml(para_xml(run_xml("c"), "Compact"))]], first_row=1, header_rows=1)


def test_a_block_without_a_paragraph_of_its_own_marks_its_first_one():
    # A division (holding one without a link, then a heading), a code block,
    # a table (its first cell) and a figure.
    t = table([colspec()], [], [row(cell(plain("c")))])
    t["c"][0] = attr("t")
    data = write(doc(
        P(link([S("d")], "#d"), SPACE, link([S("k")], "#k"), SPACE, link([S("t")], "#t"), SPACE, link([S("f")], "#f")),
        I("Div", [attr("d"), [I("Div", [attr("e"), [header(2, [S("H")], "h")]])]]),
        I("CodeBlock", [attr("k"), "x\ny"]), t, I("Figure", [attr("f"), [None, []], [plain("fig")]])))
    code = run_xml("x", '<w:rStyle w:val="VerbatimChar"/>') + "<w:r><w:br/></w:r>" + run_xml(
        "y", '<w:rStyle w:val="VerbatimChar"/>')
    assert body(data).split("</w:p>", 1)[1] == (
        para_xml(bookmark_xml(0, "d") + run_xml("H"), "Heading2") + para_xml(bookmark_xml(1, "k") + code, "SourceCode")
        + tbl_xml([9360], [[tc_xml(para_xml(bookmark_xml(2, "t") + run_xml("c"), "Compact"))]])
        + para_xml(bookmark_xml(3, "f") + run_xml("fig"), "CaptionedFigure"))


# Empty HTML anchors of Markdown, as READMEs write them: a paragraph of
# one, one in a heading, a self-closing one in text, one no link names, a
# raw block of its own before a paragraph and one last in the document.
ANCHORS_MD = ('<a id="top"></a>\n\n# Title <a name="v2"></a>\n\nText <a id=\'v3\'/> more, <a id="un"></a>unlinked.\n\n'
              '<a id="rb"/>\n\nPara text.\n\n[1](#top) [2](#v2) [3](#v3) [4](#rb) [5](#end)\n\n<a id="end"/>\n')


def test_empty_html_anchors_are_bookmarks_where_links_point():
    # Each a bookmark where it stands, but one no link names; a raw block's
    # marks the next paragraph, and where none follows, a paragraph of its
    # own.
    hyper = lambda k, t: f'<w:hyperlink r:id="rId{k}">' + run_xml(t, '<w:rStyle w:val="Hyperlink"/>') + "</w:hyperlink>"
    assert body(write(q.convert(ANCHORS_MD, "gfm", "json"))) == (
        para_xml(bookmark_xml(0, "top"))
        + para_xml(run_xml("Title") + run_xml(" ") + bookmark_xml(1, "v2"), "Heading1")
        + para_xml(run_xml("Text") + run_xml(" ") + bookmark_xml(2, "v3") + run_xml(" ") + run_xml("more,")
                   + run_xml(" ") + run_xml("unlinked."))
        + para_xml(bookmark_xml(3, "rb") + run_xml("Para text."))
        + para_xml(run_xml(" ").join(hyper(k, str(k - 3)) for k in range(4, 9)))
        + para_xml(bookmark_xml(4, "end")))


# Links whose fragment is percent-encoded: matched as written, then decoded,
# as a browser matches them. "#a%20b" goes to "a b" and "#%C3%A9t%C3%A9"
# to "été"; "#a%20c" to the element "a%20c", though "a c" is one too; an
# identifier no element bears ("x y") and bytes that are no UTF-8 keep the
# fragment as written.
PERCENT_LINKS = doc(
    P(link([S("1")], "#a%20b"), SPACE, link([S("2")], "#%C3%A9t%C3%A9"), SPACE, link([S("3")], "#a%20c"), SPACE,
      link([S("4")], "#x%20y"), SPACE, link([S("5")], "#%FF")),
    P(span([], "a b"), S("x"), SPACE, span([S("e")], "\u00e9t\u00e9"), SPACE, span([S("raw")], "a%20c"), SPACE,
      span([S("dec")], "a c")))


def test_percent_encoded_links_name_the_bookmark_they_go_to():
    data = write(PERCENT_LINKS)
    hyper = lambda k, t: f'<w:hyperlink r:id="rId{k}">' + run_xml(t, '<w:rStyle w:val="Hyperlink"/>') + "</w:hyperlink>"
    assert part(data, "word/document.xml") == document_xml(
        para_xml(run_xml(" ").join(hyper(k, str(k - 3)) for k in range(4, 9)))
        + para_xml(bookmark_xml(0, "a b") + run_xml("x") + run_xml(" ") + bookmark_xml(1, "\u00e9t\u00e9")
                   + run_xml("e") + run_xml(" ") + bookmark_xml(2, "a%20c") + run_xml("raw") + run_xml(" ")
                   + run_xml("dec")))
    assert part(data, "word/_rels/document.xml.rels") == document_rels_xml("".join(
        hyperlink_rel_xml(k, u) for k, u in zip(range(4, 9), ["#a b", "#\u00e9t\u00e9", "#a%20c", "#x%20y", "#%FF"])))
    # Read back, each link lands on its bookmark's anchor.
    anchor = lambda ident: I("Span", [attr(ident, ["anchor"]), []])
    assert json.loads(q.convert(data, "docx", "json"))["blocks"] == [
        P(link([S("1")], "#a b"), SPACE, link([S("2")], "#\u00e9t\u00e9"), SPACE, link([S("3")], "#a%20c"), SPACE,
          link([S("4")], "#x%20y"), SPACE, link([S("5")], "#%FF")),
        P(anchor("a b"), S("x"), SPACE, anchor("\u00e9t\u00e9"), S("e"), SPACE, anchor("a%20c"), S("raw"), SPACE,
          S("dec"))]
