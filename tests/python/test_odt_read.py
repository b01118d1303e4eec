"""The ODT reader through `convert`: package errors, the style table
(weights, positions, margins, list levels), inline and block conversion,
identifiers, media, the decided allowances on hostile input, and a package
made by an office suite."""
import io
import json
import lzma
import random
import re
import subprocess
import zipfile

import pytest

import _quillery as q
from conftest import shared, soffice_command
from jsondoc import BR, SOFT, SPACE, S, doc, header
from odtfix import content, odf_words, package, para_style, styles_part, text_style, tree_words

PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360f8cf0000000301010018dd8db00000000049454e44ae426082")


def read(pkg):
    return json.loads(q.convert(pkg, "odt", "json"))


def blocks(body, **kw):
    return read(package(body, **kw))["blocks"]


def inlines(body, **kw):
    b = blocks(f"<text:p>{body}</text:p>", **kw)
    assert len(b) == 1 and b[0]["t"] == "Para", b
    return b[0]["c"]


def error(pkg):
    with pytest.raises(q.ConversionError) as e:
        q.convert(pkg, "odt", "json")
    return str(e.value)


# ---- package errors ----

def zipped(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()


@pytest.mark.parametrize("pkg,message", [
    (b"not a zip at all", "not a readable odt (zip) archive: "),
    (zipped([("styles.xml", styles_part())]), "missing required part: content.xml"),
    (zipped([("content.xml", b"\xff\xfe<x/>")]), "unreadable part: content.xml (it is not UTF-8 text: "
                                                 "invalid utf-8 sequence of 1 bytes from index 0)"),
    (package("<text:p>a</text:p>", styles="<office:document-styles>"), "malformed XML part: "),
    (package(content_xml=content("<text:p>a</text:q>")), "malformed XML part: "),
])
def test_package_errors(pkg, message):
    got = error(pkg)
    assert got.startswith("invalid odt input: " + message), got
    if not message.endswith(": "):
        assert got == "invalid odt input: " + message


def test_spreadsheet_body_names_text():
    c = content("").replace("<office:text></office:text>", "<office:spreadsheet/>")
    assert error(package(content_xml=c)) == "invalid odt input: missing required part: text"
    # Without a body the head is the whole content, closed once more, which does not parse.
    c = content("").replace("<office:body><office:text></office:text></office:body>", "")
    assert error(package(content_xml=c)) == ("invalid odt input: malformed XML part: ill-formed document: end tag "
                                             "`</office:document-content>` at byte 683 closes nothing")


def test_budget():
    def declaring(size):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("content.xml", content("<text:p>a</text:p>"))
        data = bytearray(buf.getvalue())
        # Patch the central directory's uncompressed size of the only entry.
        cd = data.rfind(b"PK\x01\x02")
        real = int.from_bytes(data[cd + 24:cd + 28], "little")
        data[cd + 24:cd + 28] = (size).to_bytes(4, "little")
        return bytes(data), real
    ok, _ = declaring(67108864)
    bad, _ = declaring(67108865)
    assert error(bad) == ("invalid odt input: archive declares 67108865 bytes of content, more than the 67108864 "
                          "an archive this size may decompress to")
    # The budget passes; the entry's data then disagrees with its declared size.
    assert error(ok) == ("invalid odt input: unreadable part: content.xml "
                         "(its data is damaged: more declared than DEFLATE can produce)")
    # Above 64 MiB the limit is a hundred times the package's size.
    big = package(extra=[("pad.bin", random.Random(1).randbytes(700000))])
    limit = 100 * len(big)
    data = bytearray(big)
    cd = data.rfind(b"PK\x01\x02")
    data[cd + 24:cd + 28] = (0xFFFFFFFE).to_bytes(4, "little")
    declared = 0xFFFFFFFE + sum(len(x) for x in (b"application/vnd.oasis.opendocument.text", content("")))
    assert error(bytes(data)) == (f"invalid odt input: archive declares {declared} bytes of content, more than the "
                                  f"{limit} an archive this size may decompress to")


def test_empty_and_meta():
    d = read(package(""))
    assert d == {"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": []}


# ---- style table ----

@pytest.mark.parametrize("props,wrap", [
    ({"fo__font_weight": "700"}, "Strong"),
    ({"fo__font_weight": "400"}, "Strong"),
    ({"fo__font_weight": "bold"}, "Strong"),
    ({"fo__font_weight": "normal"}, None),
    ({"fo__font_weight": "600x"}, None),
    ({"fo__font_style": "oblique"}, "Emph"),
    ({"style__text_underline_style": "dotted"}, "Emph"),
    ({"style__text_underline_style": "none"}, None),
    ({"style__text_line_through_style": "solid"}, "Strikeout"),
    ({"style__text_position": "super 58%"}, "Superscript"),
    ({"style__text_position": "33%"}, "Superscript"),
    ({"style__text_position": "-33% 58%"}, "Subscript"),
    ({"style__text_position": "sub"}, "Subscript"),
    ({"style__text_position": "0% 100%"}, None),
    ({"style__text_position": "6.9pt"}, None),
    ({"style__text_position": " super"}, "Superscript"),
    ({"style__text_position": "-0.5%% 58%"}, "Subscript"),
    ({"style__text_position": ""}, None),
    ({"fo__font_weight": "-1e3"}, "Strong"),
    ({"fo__font_weight": "NaN"}, "Strong"),
    ({"fo__font_weight": "Infinity"}, "Strong"),
    ({"fo__font_weight": "Bold"}, None),
    ({"fo__font_style": "italic"}, "Emph"),
    ({"fo__font_style": "normal"}, None),
    ({"style__text_line_through_style": "none"}, None),
])
def test_span_formatting(props, wrap):
    got = inlines('<text:span text:style-name="X">a</text:span>', auto=text_style("X", **props))
    assert got == ([S("a")] if wrap is None else [{"t": wrap, "c": [S("a")]}])


def test_fixed_pitch_font_and_source_text():
    fonts = '<style:font-face style:name="Mono" style:font-pitch="fixed"/>'
    got = inlines('<text:span text:style-name="X">a</text:span><text:span text:style-name="Source_Text">'
                  'x <text:span>y</text:span></text:span>',
                  auto=text_style("X", style__font_name="Mono"), fonts=fonts)
    assert got == [{"t": "Emph", "c": [S("a")]}, {"t": "Code", "c": [["", [], []], "x y"]}]


def test_nested_and_merged_spans():
    auto = text_style("B", fo__font_weight="bold") + text_style("All", fo__font_weight="bold",
                                                                fo__font_style="italic",
                                                                style__text_position="super")
    assert inlines('<text:span text:style-name="B">foo</text:span><text:span text:style-name="B">bar</text:span>',
                   auto=auto) == [{"t": "Strong", "c": [S("foobar")]}]
    assert inlines('<text:span text:style-name="All">a</text:span>', auto=auto) == \
        [{"t": "Superscript", "c": [{"t": "Emph", "c": [{"t": "Strong", "c": [S("a")]}]}]}]
    assert inlines('<text:span text:style-name="B"><text:span text:style-name="none">a</text:span></text:span>',
                   auto=auto) == [{"t": "Strong", "c": [{"t": "Strong", "c": [S("a")]}]}]
    assert inlines('<text:span text:style-name="missing">a</text:span>') == [S("a")]
    # A value that says "no" overrides the one around; strikeout lies inside bold.
    auto += text_style("I", fo__font_style="italic") + text_style("N", fo__font_style="normal") + \
        text_style("BS", fo__font_weight="bold", style__text_line_through_style="solid",
                   style__text_underline_style="solid")
    assert inlines('<text:span text:style-name="I"><text:span text:style-name="N">a</text:span></text:span>',
                   auto=auto) == [{"t": "Emph", "c": [S("a")]}]
    assert inlines('<text:span text:style-name="BS">a</text:span>', auto=auto) == \
        [{"t": "Emph", "c": [{"t": "Strong", "c": [{"t": "Strikeout", "c": [S("a")]}]}]}]
    assert inlines('x<text:span text:style-name="B"></text:span>', auto=auto) == [S("x")]


@pytest.mark.parametrize("margin,quote", [("1cm", True), ("0.2in", False), ("5.5mm", True), ("2em", False),
                                          ("0.3937in", True), ("16pt", True), ("10%", False), ("1.3pc", True),
                                          ("1.2pc", False), ("21px", True), ("20px", False), (" 6 mm", True),
                                          ("6MM", False), ("6", False), ("-1cm", False), ("x1cm", False)])
def test_quotation_margins(margin, quote):
    b = blocks('<text:p text:style-name="Q">a</text:p>', auto=para_style("Q", margin))
    assert b == ([{"t": "BlockQuote", "c": [{"t": "Para", "c": [S("a")]}]}] if quote else
                 [{"t": "Para", "c": [S("a")]}])


def test_quotation_through_parents_and_styles_part():
    chain = para_style("S0", "1cm") + "".join(para_style(f"S{i}", parent=f"S{i-1}") for i in range(1, 40))
    st = styles_part(chain)
    q31 = blocks('<text:p text:style-name="S31">a</text:p>', styles=st)
    q32 = blocks('<text:p text:style-name="S32">a</text:p>', styles=st)
    assert q31[0]["t"] == "BlockQuote" and q32[0]["t"] == "Para"
    # An automatic style of content.xml replaces the shared one of the same name.
    assert blocks('<text:p text:style-name="S0">a</text:p>', styles=st,
                  auto=para_style("S0", "1mm"))[0]["t"] == "Para"
    # Inside a list no paragraph is a quotation.
    b = blocks('<text:list><text:list-item><text:p text:style-name="S0">a</text:p></text:list-item></text:list>',
               styles=st)
    assert b[0]["c"][1] == [[{"t": "Plain", "c": [S("a")]}]]


def list_style(name, levels):
    return f'<text:list-style style:name="{name}">{levels}</text:list-style>'


def num_level(level=None, fmt="1", prefix=None, suffix=".", start=None):
    a = f' text:level="{level}"' if level else ""
    a += f' style:num-format="{fmt}"' if fmt is not None else ""
    a += f' style:num-prefix="{prefix}"' if prefix is not None else ""
    a += f' style:num-suffix="{suffix}"' if suffix is not None else ""
    a += f' text:start-value="{start}"' if start is not None else ""
    return f"<text:list-level-style-number{a}/>"


BULLET = "<text:list-level-style-bullet/>"


def items(*texts):
    return "".join(f"<text:list-item><text:p>{t}</text:p></text:list-item>" for t in texts)


@pytest.mark.parametrize("levels,expect", [
    (num_level(fmt="a", prefix="(", suffix=")", start="3"), [3, "LowerAlpha", "TwoParens"]),
    (num_level(fmt="I", suffix=")"), [1, "UpperRoman", "OneParen"]),
    (num_level(fmt="i", suffix=":"), [1, "LowerRoman", "DefaultDelim"]),
    (num_level(fmt="1", suffix=""), [1, "Decimal", "DefaultDelim"]),
    (num_level(fmt="11", suffix="."), [1, "DefaultStyle", "Period"]),
    (num_level(fmt=None), None),
    (BULLET, None),
])
def test_list_levels(levels, expect):
    b = blocks(f'<text:list text:style-name="L">{items("a")}</text:list>', auto=list_style("L", levels))
    if expect is None:
        assert b == [{"t": "BulletList", "c": [[{"t": "Plain", "c": [S("a")]}]]}]
    else:
        start, style, delim = expect
        assert b == [{"t": "OrderedList", "c": [[start, {"t": style}, {"t": delim}],
                                                [[{"t": "Plain", "c": [S("a")]}]]]}]


def test_list_without_style_and_level_positions():
    assert blocks(f"<text:list>{items('a')}</text:list>")[0]["c"][0] == [1, {"t": "DefaultStyle"},
                                                                       {"t": "DefaultDelim"}]
    # Levels in reverse order land at their positions; a lone level 5 has four bullet fillers.
    auto = list_style("R", num_level(3, "i") + num_level(2, "a") + num_level(1, "1")) + \
        list_style("F", num_level(5, "A"))
    nested = (f'<text:list text:style-name="R"><text:list-item><text:p>x</text:p><text:list>'
              f'<text:list-item><text:list>{items("z")}</text:list></text:list-item></text:list>'
              f'</text:list-item></text:list>')
    outer = blocks(nested, auto=auto)[0]
    assert outer["c"][0][1]["t"] == "Decimal"
    second = outer["c"][1][0][1]
    assert second["c"][0][1]["t"] == "LowerAlpha"
    third = second["c"][1][0][0]
    assert third["c"][0][1]["t"] == "LowerRoman"
    assert blocks(f'<text:list text:style-name="F">{items("a")}</text:list>', auto=auto)[0]["t"] == "BulletList"
    # Deeper than the style defines: the deepest level.
    deep = f'<text:list text:style-name="R">' + "<text:list-item><text:list>" * 3 + items("q") + \
        "</text:list></text:list-item>" * 3 + "</text:list>"
    d = blocks(deep, auto=auto)[0]
    for _ in range(3):
        d = d["c"][1][0][0]
    assert d["c"][0][1]["t"] == "LowerRoman"


def test_continued_numbering():
    auto = list_style("L", num_level(fmt="1"))
    first = f'<text:list text:style-name="L">{items("a", "b", "c")}</text:list>'
    for value, start in [("true", 4), ("false", 1), ("TRUE", 1)]:
        second = f'<text:list text:style-name="L" text:continue-numbering="{value}">{items("d")}</text:list>'
        assert blocks(first + second, auto=auto)[1]["c"][0][0] == start


# ---- inlines ----

@pytest.mark.parametrize("body,expect", [
    ('a<text:s text:c="3"/>b', [S("a"), SPACE, SPACE, SPACE, S("b")]),
    ('a<text:s text:c="0"/>b', [S("ab")]),
    ('a<text:s text:c="x"/>b', [S("a"), SPACE, S("b")]),
    ('a<text:s text:c="99999999999999999999"/>b', [S("a"), SPACE, S("b")]),
    # Explicit spaces add to a blank before them, as office suites write runs.
    ('a <text:s/>b', [S("a"), SPACE, SPACE, S("b")]),
    ('a <text:s text:c="2"/>b', [S("a"), SPACE, SPACE, SPACE, S("b")]),
    ('a<text:line-break/><text:s text:c="2"/>b', [S("a"), BR, SPACE, SPACE, S("b")]),
    ('a\n<text:line-break/> b', [S("a"), BR, S("b")]),
    ('  a b\n', [SPACE, S("a"), SPACE, S("b"), SOFT]),
    ('a\u00a0b<text:tab/>c', [S("a\u00a0b"), SPACE, S("c")]),
    ('a<text:page-number>7</text:page-number>b', [S("ab")]),
    ('<text:sequence>Figure <text:span>1</text:span></text:sequence>', [S("Figure"), SPACE, S("1")]),
    ('<text:a xlink:href="../x.html">l</text:a>', [{"t": "Link", "c": [["", [], []], [S("l")], ["x.html", ""]]}]),
    ('a&amp;b', [S("a&b")]),
    # Seams: blanks meet blanks and breaks across spans.
    ('a <text:span>\nb</text:span>', [S("a"), SOFT, S("b")]),
    ('a\n<text:span> b</text:span>', [S("a"), SOFT, S("b")]),
    ('a<text:line-break/> <text:span> b</text:span>', [S("a"), BR, S("b")]),
    ('a<text:span>b</text:span>c', [S("abc")]),
    ('a&#13;b&#13;&#10; c', [S("a"), SPACE, S("b"), SOFT, S("c")]),
    ('<text:s/><text:s text:c="+2"/>', [SPACE, SPACE, SPACE]),
    ('a<text:bookmark-end text:name="n"/>b<text:bookmark/>c', [S("abc")]),
    ('<text:a>t</text:a><text:a xlink:href="../../x">u</text:a>',
     [{"t": "Link", "c": [["", [], []], [S("t")], ["", ""]]},
      {"t": "Link", "c": [["", [], []], [S("u")], ["../x", ""]]}]),
    ('<text:reference-ref text:ref-name="r">x</text:reference-ref><text:bookmark-ref>y</text:bookmark-ref>',
     [{"t": "Link", "c": [["", [], []], [S("x")], ["#anchor", ""]]},
      {"t": "Link", "c": [["", [], []], [S("y")], ["#anchor-1", ""]]}]),
    ('<text:note><text:note-citation>9</text:note-citation></text:note>', [{"t": "Note", "c": []}]),
])
def test_inline_cases(body, expect):
    assert inlines(body) == expect


def test_space_run_limits():
    got = inlines('<text:s text:c="100000"/>')
    assert len(got) == 4096
    # A per-document allowance: a thousand maximal runs do not give four million spaces each.
    many = read(package("<text:p>" + '<text:s text:c="4096"/>x' * 2000 + "</text:p>"))
    spaces = sum(1 for i in many["blocks"][0]["c"] if i["t"] == "Space")
    assert spaces == 4000000


def test_notes_bookmarks_references():
    body = ('<text:p><text:bookmark-ref text:ref-name="b2">r</text:bookmark-ref>'
            '<text:bookmark text:name="b1"/><text:bookmark-start text:name="b2"/>'
            '<text:note><text:note-citation>1</text:note-citation><text:note-body><text:h>H</text:h>'
            '<text:p>n</text:p></text:note-body></text:note></text:p>')
    got = blocks(body)[0]["c"]
    assert got[0] == {"t": "Link", "c": [["", [], []], [S("r")], ["#anchor", ""]]}
    assert got[1] == {"t": "Span", "c": [["anchor-1", [], []], []]}
    assert got[2] == {"t": "Span", "c": [["anchor", [], []], []]}
    assert got[3] == {"t": "Note", "c": [{"t": "Para", "c": [S("n")]}]}


BOOKMARK_LINKS = (
    '<text:p><text:a xlink:href="#later">to later</text:a> <text:a xlink:href="#my%20mark">to spaced</text:a> '
    '<text:a xlink:href="#a%b">to percent</text:a> <text:a xlink:href="#intro">to intro</text:a> '
    '<text:a xlink:href="#none">to none</text:a> <text:a xlink:href="#Intro|outline">to heading</text:a></text:p>'
    '<text:p><text:bookmark text:name="early"/>early</text:p>'
    '<text:h>Intro</text:h>'
    '<text:p><text:bookmark-start text:name="later"/>later<text:bookmark-end text:name="later"/> '
    '<text:bookmark text:name="my mark"/><text:bookmark text:name="a%b"/><text:bookmark text:name="intro"/></text:p>'
    '<text:p><text:a xlink:href="#early">back</text:a> <text:bookmark-ref text:ref-name="later">ref</text:bookmark-ref>'
    '<text:bookmark text:name="early"/></text:p>'
    '<table:table><table:table-row><table:table-cell><text:p><text:a xlink:href="#early">cell</text:a></text:p>'
    '</table:table-cell></table:table-row></table:table>'
    '<text:list><text:list-item><text:p><text:span><text:a xlink:href="#later">item</text:a></text:span></text:p>'
    '</text:list-item></text:list>'
    '<text:p>n<text:note><text:note-body><text:p><text:a xlink:href="#my%20mark">note</text:a></text:p>'
    '</text:note-body></text:note></text:p>')


def test_hyperlinks_to_bookmarks_land_on_their_spans():
    # Before or after the bookmark, a bookmark range's start, a name written
    # percent-encoded (or with a "%" of its own), in a table, a list item, a
    # note: the link goes to the span of the first bookmark of its name, also
    # where a heading took that name. A name no bookmark has stays.
    assert q.convert(package(BOOKMARK_LINKS), "odt", "html") == (
        '<p><a href="#anchor-1">to later</a> <a href="#anchor-2">to spaced</a> <a href="#anchor-3">to percent</a> '
        '<a href="#anchor-4">to intro</a> <a href="#none">to none</a> <a href="#Intro|outline">to heading</a></p>\n'
        '<p><span id="anchor"></span>early</p>\n<h1 id="intro">Intro</h1>\n'
        '<p><span id="anchor-1"></span>later <span id="anchor-2"></span><span id="anchor-3"></span>'
        '<span id="anchor-4"></span></p>\n'
        '<p><a href="#anchor">back</a> <a href="#anchor-1">ref</a><span id="anchor-5"></span></p>\n'
        '<table>\n<tbody>\n<tr>\n<td><a href="#anchor">cell</a></td>\n</tr>\n</tbody>\n</table>\n'
        '<ol>\n<li><a href="#anchor-1">item</a></li>\n</ol>\n'
        '<p>n<a href="#fn1" class="footnote-ref" id="fnref1" role="doc-noteref"><sup>1</sup></a></p>\n'
        '<section id="footnotes" class="footnotes footnotes-end-of-document" role="doc-endnotes">\n<hr />\n<ol>\n'
        '<li id="fn1"><p><a href="#anchor-2">note</a><a href="#fnref1" class="footnote-back" '
        'role="doc-backlink">\u21a9\ufe0e</a></p></li>\n</ol>\n</section>\n')


def test_percent_escapes_at_the_ends_of_a_name():
    # An escape that ends the name, or is the whole name, is decoded; one cut
    # short at the end is not, and the name is kept as written.
    def span(ident):
        return {"t": "Span", "c": [[ident, [], []], []]}

    def to(text, url):
        return {"t": "Link", "c": [["", [], []], [S(text)], [url, ""]]}
    body = ('<text:p><text:a xlink:href="#x%41">end</text:a> <text:a xlink:href="#%41">whole</text:a> '
            '<text:a xlink:href="#y%4">cut</text:a> <text:a xlink:href="#z%4">cut, none</text:a></text:p>'
            '<text:p><text:bookmark text:name="xA"/><text:bookmark text:name="A"/>'
            '<text:bookmark text:name="y%4"/><text:bookmark text:name="z"/></text:p>')
    assert blocks(body) == [
        {"t": "Para", "c": [to("end", "#anchor"), SPACE, to("whole", "#anchor-1"), SPACE, to("cut", "#anchor-2"),
                            SPACE, {"t": "Link", "c": [["", [], []], [S("cut,"), SPACE, S("none")], ["#z%4", ""]]}]},
        {"t": "Para", "c": [span("anchor"), span("anchor-1"), span("anchor-2"), span("anchor-3")]}]


# Links to bookmarks only, each somewhere else: before and after their
# bookmark, to a range's start, percent-encoded, in a table, a list item and a note.
LANDING = (
    '<text:p><text:a xlink:href="#later">to later</text:a> <text:a xlink:href="#my%20mark">to spaced</text:a></text:p>'
    '<text:p><text:bookmark text:name="early"/>early</text:p><text:h>Intro</text:h>'
    '<text:p><text:bookmark-start text:name="later"/>later<text:bookmark-end text:name="later"/> '
    '<text:bookmark text:name="my mark"/>marked</text:p>'
    '<table:table><table:table-row><table:table-cell><text:p><text:a xlink:href="#early">cell</text:a></text:p>'
    '</table:table-cell></table:table-row></table:table>'
    '<text:list><text:list-item><text:p><text:a xlink:href="#later">item</text:a></text:p></text:list-item></text:list>'
    '<text:p>n<text:note><text:note-body><text:p><text:a xlink:href="#early">note</text:a></text:p>'
    '</text:note-body></text:note></text:p>')


def links_and_marks(fmt, data):
    """The targets of a package's or page's internal links, in order, and
    the names its bookmarks (or identifiers) give."""
    if fmt == "html":
        return (re.findall(r'<a href="#((?!fn)[^"]*)"', data), re.findall(r' id="([^"]*)"', data))
    z = zipfile.ZipFile(io.BytesIO(data))
    if fmt == "odt":
        text = z.read("content.xml").decode()
        return (re.findall(r'xlink:href="#([^"]*)"', text),
                re.findall(r'<text:bookmark(?:-start)? text:name="([^"]*)"', text))
    text = z.read("word/document.xml").decode() + z.read("word/footnotes.xml").decode()
    rels = dict(re.findall(r'Id="(rId\d+)"[^>]*Target="([^"]*)"', z.read("word/_rels/document.xml.rels").decode()))
    return ([rels[r][1:] for r in re.findall(r'<w:hyperlink r:id="(rId\d+)"', text)],
            re.findall(r'<w:bookmarkStart w:id="\d+" w:name="([^"]*)"/>', text))


@pytest.mark.parametrize("fmt,marks", [
    ("html", ["anchor", "intro", "anchor-1", "anchor-2"]),
    ("odt", ["anchor", "intro", "anchor-1", "anchor-2"]),
    ("docx", ["anchor", "anchor-1", "anchor-2"]),
])
def test_links_to_bookmarks_land_in_every_output(fmt, marks):
    links, named = links_and_marks(fmt, q.convert(package(LANDING), "odt", fmt))
    # In document order, the note's link last (in its own part, or the notes' section).
    assert links == ["anchor-1", "anchor-2", "anchor", "anchor-1", "anchor"]
    assert [m for m in named if not re.match("fn|footnotes", m)] == marks
    assert set(links) <= set(named)


def libreoffice_links_and_marks(tmp_path, packages):
    """For each (file name, package bytes), the targets of the internal links
    and the names of the bookmarks of the document LibreOffice opens."""
    soffice = soffice_command(tmp_path)
    if soffice is None:
        pytest.skip("LibreOffice (soffice) is not installed")
    for name, data in packages:
        (tmp_path / name).write_bytes(data)
    subprocess.run([*soffice, "--convert-to", "fodt", "--outdir", str(tmp_path),
                    *(str(tmp_path / name) for name, _ in packages)], check=True, timeout=240, capture_output=True)
    out = []
    for name, _ in packages:
        text = (tmp_path / (name.rsplit(".", 1)[0] + ".fodt")).read_text(encoding="utf-8")
        out.append((re.findall(r'xlink:href="#([^"]*)"', text),
                    re.findall(r'<text:bookmark(?:-start)? text:name="([^"]*)"', text)))
    return out


def test_libreoffice_follows_the_links_to_bookmarks(tmp_path):
    # The bookmarks of an ODT document read and written again, those of the
    # empty HTML anchors of Markdown, and those a web page gives its
    # paragraphs, terms, lists, formatting and table cells.
    from html_pages import LINKED_IDS, LINKED_IDS_PAGE
    from test_docx_write_parts import ANCHORS_MD
    cases = [(f"{name}-{fmt}.{fmt}", q.convert(data, frm, fmt), count) for fmt in ["odt", "docx"]
             for name, data, frm, count in [("landing", package(LANDING), "odt", 5), ("anchors", ANCHORS_MD, "gfm", 5),
                                            ("page", LINKED_IDS_PAGE, "html", len(LINKED_IDS))]]
    found = libreoffice_links_and_marks(tmp_path, [(name, data) for name, data, _ in cases])
    for (name, _, count), (links, named) in zip(cases, found):
        assert len(links) == count and set(links) <= set(named), (name, links, named)
    assert found[2][0] == LINKED_IDS


def test_libreoffice_follows_links_to_headings_after_a_round_trip(tmp_path):
    # Links to headings, one whose identifier is not its text's, and to a
    # section around a heading, before and after them, written as ODT, read
    # back and written again: each link names a bookmark of its heading.
    source = ("[a](#custom) [b](#b) [c](#sec)\n\n# A {#custom}\n\n# B\n\n<div id=\"sec\">\n\n# C\n\n</div>\n\n"
              "[back](#custom)\n")
    once = q.convert(q.convert(q.convert(source, "markdown", "odt"), "odt", "json"), "json", "odt")
    [(links, named)] = libreoffice_links_and_marks(tmp_path, [("headings.odt", once)])
    assert links == ["a", "b", "c", "a"]
    assert named == ["a", "b", "c"]


def link(text, url):
    return {"t": "Link", "c": [["", [], []], [S(text)], [url, ""]]}


def twice_through_odt(source, reader):
    """A document read, written as ODT and read back; then written as ODT
    and read back once more."""
    first = q.convert(q.convert(source, reader, "odt"), "odt", "json")
    return json.loads(first)["blocks"], read(q.convert(first, "json", "odt"))["blocks"]


@pytest.mark.parametrize("source,reader,expect", [
    # A heading's bookmark is the heading: links to it land there.
    ("# A\n\n[x](#a)\n", "gfm", [header(1, [S("A")], "a"), {"t": "Para", "c": [link("x", "#a")]}]),
    # Its identifier is not its text's: written as the bookmark, read as the heading's.
    ("# A {#custom}\n\n[x](#custom)\n", "markdown",
     [header(1, [S("A")], "a"), {"t": "Para", "c": [link("x", "#a")]}]),
    # A link before the heading; a span and a section in the heading.
    ("[x](#b) [y](#s) [z](#sec)\n\n# B\n\n# C [s]{#s} end\n\n<div id=\"sec\">\n\n# D\n\n</div>\n", "markdown",
     [{"t": "Para", "c": [link("x", "#b"), SPACE, link("y", "#c-s-end"), SPACE, link("z", "#d")]},
      header(1, [S("B")], "b"), header(1, [S("C"), SPACE, S("s"), SPACE, S("end")], "c-s-end"),
      header(1, [S("D")], "d")]),
    # Beside spans of their own: two rounds give the same identifiers.
    ("[a]{#p} [back](#p)\n\n# Anchor\n\n[to](#anchor)\n", "markdown",
     [{"t": "Para", "c": [{"t": "Span", "c": [["anchor", [], []], []]}, S("a"), SPACE, link("back", "#anchor")]},
      header(1, [S("Anchor")], "anchor-1"), {"t": "Para", "c": [link("to", "#anchor-1")]}]),
])
def test_links_to_headings_settle_after_one_round_trip(source, reader, expect):
    first, second = twice_through_odt(source, reader)
    assert first == expect
    assert second == expect


def math(text):
    return {"t": "Math", "c": [{"t": "InlineMath"}, text]}


@pytest.mark.parametrize("blocks,expect", [
    # Line feeds and carriage returns in text and math read back as the
    # spaces they are written as; with spaces beside them, as many.
    ([{"t": "Para", "c": [S("a\nb"), SPACE, math("x\r\ny"), SPACE, S("c\n\n\nd")]}],
     [{"t": "Para", "c": [S("a"), SPACE, S("b"), SPACE, S("x"), SPACE, S("y"), SPACE, S("c"), SPACE, S("d")]}]),
    ([{"t": "Para", "c": [S("\na\n  b \n"), BR, S("\nc")]}],
     [{"t": "Para", "c": [SPACE, S("a"), SPACE, SPACE, S("b"), BR, S("c")]}]),
    # A code line with a lone carriage return.
    ([{"t": "CodeBlock", "c": [["", [], []], "a\rb"]}], [{"t": "Para", "c": [S("a"), SPACE, S("b")]}]),
], ids=["text-and-math", "at-the-edges", "code-line"])
def test_line_feeds_in_text_settle_after_one_round_trip(blocks, expect):
    first, second = twice_through_odt(doc(*blocks), "json")
    assert first == expect
    assert second == expect


# Bookmarks inside headings, as an office suite writes them for its table of
# contents and cross-references: the links land on the heading, before or
# after it; a bookmark in a note of the heading stays a span of its own; a
# name an earlier bookmark holds keeps landing there.
HEADING_MARKS = (
    '<text:p><text:a xlink:href="#__RefHeading___Toc1">Intro</text:a> '
    '<text:bookmark-ref text:ref-name="__RefHeading___Toc2">Usage</text:bookmark-ref> '
    '<text:a xlink:href="#dup">dup</text:a> <text:bookmark text:name="dup"/></text:p>'
    '<text:h text:outline-level="1"><text:bookmark-start text:name="__RefHeading___Toc1"/>Intro'
    '<text:bookmark-end text:name="__RefHeading___Toc1"/></text:h>'
    '<text:h text:outline-level="2"><text:bookmark text:name="dup"/>'
    '<text:bookmark-start text:name="__RefHeading___Toc2"/>Usage<text:bookmark-end text:name="__RefHeading___Toc2"/>'
    '<text:note><text:note-body><text:p><text:bookmark text:name="fn"/>n</text:p></text:note-body></text:note></text:h>'
    '<text:p><text:bookmark-ref text:ref-name="__RefHeading___Toc1">see Intro</text:bookmark-ref> '
    '<text:a xlink:href="#fn">note</text:a> <text:a xlink:href="#__RefHeading___Toc2">Usage</text:a></text:p>')


def test_bookmarks_inside_headings_mark_the_heading():
    # The reference before its bookmark holds "anchor" from its first sight.
    assert q.convert(package(HEADING_MARKS), "odt", "html") == (
        '<p><a href="#intro">Intro</a> <a href="#usage">Usage</a> <a href="#anchor-1">dup</a> '
        '<span id="anchor-1"></span></p>\n'
        '<h1 id="intro">Intro</h1>\n'
        '<h2 id="usage">Usage<a href="#fn1" class="footnote-ref" id="fnref1" role="doc-noteref"><sup>1</sup></a></h2>\n'
        '<p><a href="#intro">see Intro</a> <a href="#anchor-2">note</a> <a href="#usage">Usage</a></p>\n'
        '<section id="footnotes" class="footnotes footnotes-end-of-document" role="doc-endnotes">\n<hr />\n<ol>\n'
        '<li id="fn1"><p><span id="anchor-2"></span>n<a href="#fnref1" class="footnote-back" '
        'role="doc-backlink">\u21a9\ufe0e</a></p></li>\n</ol>\n</section>\n')


@pytest.mark.parametrize("texts,ids", [
    (["T", "T", "T"], ["t", "t-1", "t-2"]),
    (["12.", "3!"], ["section", "section-1"]),
    (["1 Intro"], ["intro"]),
    (["Hello,  World Wide"], ["hello-world-wide"]),
    (["Section 1", "2", "3"], ["section-1", "section", "section-2"]),
])
def test_header_identifiers(texts, ids):
    b = blocks("".join(f"<text:h>{t}</text:h>" for t in texts))
    assert [x["c"][1][0] for x in b] == ids


def test_heading_then_bookmark():
    b = blocks('<text:h>anchor</text:h><text:p><text:bookmark text:name="x"/></text:p>')
    assert b[0]["c"][1][0] == "anchor" and b[1]["c"][0]["c"][0][0] == "anchor-1"


def test_bookmark_before_heading_of_that_identifier():
    b = blocks('<text:p><text:bookmark text:name="intro"/></text:p><text:h>Intro</text:h>'
               '<text:p><text:bookmark-ref text:ref-name="intro">r</text:bookmark-ref>'
               '<text:bookmark text:name="other"/></text:p>')
    assert b[0]["c"][0]["c"][0][0] == "anchor"
    assert b[1]["c"][1][0] == "intro"
    assert b[2]["c"][0]["c"][2] == ["#intro", ""]
    # "anchor" stands on the first span: it is not given out again.
    assert b[2]["c"][1]["c"][0][0] == "anchor-1"


def test_heading_bookmarks_read_again_keep_identifiers_unique():
    # Written headings carry bookmarks of their identifiers; read again, those
    # bookmarks mark the headings themselves (no span), whose identifiers
    # stay unique, and a second round gives the same.
    data = q.convert(doc(header(1, [S("A")], "a"), header(2, [S("B")], "b"), header(1, [S("A")], "a")), "json", "odt")
    expect = [header(1, [S("A")], "a"), header(2, [S("B")], "b"), header(1, [S("A")], "a-1")]
    assert read(data)["blocks"] == expect
    assert read(q.convert(data, "odt", "odt"))["blocks"] == expect


@pytest.mark.parametrize("level,expect", [("12", 12), (None, 1), ("0", 0), ("-2", -2), ("x", 1), (" 3", 1)])
def test_heading_levels(level, expect):
    a = f' text:outline-level="{level}"' if level is not None else ""
    assert blocks(f"<text:h{a}>h</text:h>")[0]["c"][0] == expect


def test_images_and_media():
    frame = ('<draw:frame svg:width="2cm" svg:height="1cm"><svg:title>My Picture</svg:title>'
             '<draw:image xlink:href="Pictures/a.png"/></draw:frame>')
    body = f"<text:p>{frame}{frame}{frame}<draw:frame><draw:image xlink:href='http://x/y.png'/></draw:frame>" \
           "<draw:frame><draw:text-box><text:p>t</text:p></draw:text-box></draw:frame></text:p>"
    pkg = package(body + '<text:p><draw:frame svg:height="3in"><draw:image/><draw:image xlink:href="../up.png"/>'
                  '</draw:frame></text:p>', extra=[("Pictures/a.png", PNG)])
    pic = {"t": "Image", "c": [["", [], [["width", "2cm"], ["height", "1cm"]]], [], ["Pictures/a.png", "my-picture"]]}
    assert read(pkg)["blocks"] == [
        {"t": "Para", "c": [pic, pic, pic, {"t": "Image", "c": [["", [], []], [], ["http://x/y.png", ""]]}]},
        {"t": "Para", "c": [{"t": "Image", "c": [["", [], [["height", "3in"]]], [], ["../up.png", ""]]}]}]
    # Media go to a package output: an ODT written from this packages the picture's bytes, once.
    p = {i.filename: i for i in zipfile.ZipFile(io.BytesIO(q.convert(pkg, "odt", "odt"))).infolist()}
    assert [n for n in p if n.startswith("Pictures/")] == ["Pictures/0.png"]
    assert zipfile.ZipFile(io.BytesIO(q.convert(pkg, "odt", "odt"))).read("Pictures/0.png") == PNG


def test_frame_of_several_images_with_targets_shows_the_first():
    # Office suites write a picture and its fallback into one frame, both with a target.
    gif = b"GIF89a\x02\x00\x03\x00\x00\x00\x00;"
    pkg = package('<text:p><draw:frame svg:width="1cm"><draw:image xlink:href="Pictures/a.png"/>'
                  '<draw:image xlink:href="Pictures/b.gif"/><draw:image xlink:href="Pictures/c.png"/>'
                  '</draw:frame></text:p>', extra=[("Pictures/a.png", PNG), ("Pictures/b.gif", gif)])
    assert read(pkg)["blocks"] == [
        {"t": "Para", "c": [{"t": "Image", "c": [["", [], [["width", "1cm"]]], [], ["Pictures/a.png", ""]]}]}]
    out = zipfile.ZipFile(io.BytesIO(q.convert(pkg, "odt", "odt")))
    assert [n for n in out.namelist() if n.startswith("Pictures/")] == ["Pictures/0.png"]
    assert out.read("Pictures/0.png") == PNG


# ---- blocks ----

def test_blocks():
    assert blocks("<text:p/>") == [{"t": "Para", "c": []}]
    two = blocks("<text:list><text:list-item><text:p>a</text:p><text:p>b</text:p></text:list-item></text:list>")
    assert two[0]["c"][1] == [[{"t": "Para", "c": [S("a")]}, {"t": "Para", "c": [S("b")]}]]
    assert blocks("<text:section><text:p>a</text:p></text:section>") == \
        [{"t": "Div", "c": [["", [], []], [{"t": "Para", "c": [S("a")]}]]}]


def cell(t):
    return f"<table:table-cell><text:p>{t}</text:p></table:table-cell>"


def test_tables():
    body = ("<table:table><table:table-columns><table:table-column/></table:table-columns>"
            f"<table:table-header-rows><table:table-row>{cell('h1')}{cell('h2')}{cell('h3')}</table:table-row>"
            f"</table:table-header-rows><table:table-row>{cell('a')}"
            f'<table:table-cell table:number-columns-spanned="2"><text:p>b</text:p></table:table-cell>'
            "<table:covered-table-cell/></table:table-row>"
            f"<table:table-row-group><table:table-row>{cell('c')}</table:table-row></table:table-row-group>"
            "</table:table>")
    na = ["", [], []]

    def c(*bs, cols=1):
        return [na, {"t": "AlignDefault"}, 1, cols, list(bs)]

    def row(*cells):
        return [na, list(cells) + [c()] * (3 - sum(x[3] for x in cells))]
    plain = lambda t: {"t": "Plain", "c": [S(t)]}  # noqa: E731
    # "b" spans the covered cell after it.
    assert blocks(body) == [{"t": "Table", "c": [
        na, [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * 3,
        [na, [row(c(plain("h1")), c(plain("h2")), c(plain("h3")))]],
        [[na, 0, [], [row(c(plain("a")), c(plain("b"), cols=2)), row(c(plain("c")))]]],
        [na, []]]}]
    assert blocks("<table:table/>") == [{"t": "Table", "c": [na, [None, []], [], [na, []], [[na, 0, [], []]],
                                                             [na, []]]}]
    # Rows inside column containers count; rows in any other container, and cells other than
    # table-cell, are dropped; a cell of two paragraphs keeps them as paragraphs.
    odd = ("<table:table><table:table-columns><table:table-header-rows><table:table-row>" + cell("x") +
           "</table:table-row></table:table-header-rows><table:table-row>" + cell("y") +
           "</table:table-row></table:table-columns><table:table-rows><table:table-row>" + cell("lost") +
           "</table:table-row></table:table-rows><table:table-header-columns><table:table-row>"
           "<table:table-cell><text:p>p</text:p><text:p>q</text:p></table:table-cell><text:p>lost</text:p>"
           "</table:table-row></table:table-header-columns></table:table>")
    assert blocks(odd) == [{"t": "Table", "c": [
        na, [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]],
        [na, [[na, [c(plain("x"))]]]],
        [[na, 0, [], [[na, [c(plain("y"))]], [na, [c({"t": "Para", "c": [S("p")]}, {"t": "Para", "c": [S("q")]})]]]]],
        [na, []]]}]


def spans_of(table_body):
    """The head rows and body rows of the one table of a body: each cell as
    (its words or None, row span, column span)."""
    t, = blocks(table_body)
    t = t["c"]

    def rows(rs):
        return [[(" ".join(i["c"] for b in c[4] for i in b["c"] if i["t"] == "Str") or None, c[2], c[3])
                 for c in r[1]] for r in rs]
    return len(t[2]), rows(t[3][1]), rows(t[4][0][3])


def spanning(text, cols=1, rows=1):
    attrs = (f' table:number-columns-spanned="{cols}"' if cols != 1 else "") + \
        (f' table:number-rows-spanned="{rows}"' if rows != 1 else "")
    return f"<table:table-cell{attrs}><text:p>{text}</text:p></table:table-cell>"


COVERED = "<table:covered-table-cell/>"


def trow(*cells):
    return "<table:table-row>" + "".join(cells) + "</table:table-row>"


@pytest.mark.parametrize("rows, expected", [
    # The issue's table as LibreOffice writes it: the covered cells of both
    # spans stand where they take columns.
    (trow(spanning("W", 2), COVERED, spanning("C")) + trow(spanning("T", 1, 2), spanning("b1"), spanning("c1"))
     + trow(COVERED, spanning("b2"), spanning("c2")),
     (3, [], [[("W", 1, 2), ("C", 1, 1)], [("T", 2, 1), ("b1", 1, 1), ("c1", 1, 1)], [("b2", 1, 1), ("c2", 1, 1)]])),
    # A cell spanning rows and columns: covered cells after it and below it.
    (trow(spanning("a", 2, 2), COVERED, spanning("b")) + trow(COVERED, COVERED, spanning("c")),
     (3, [], [[("a", 2, 2), ("b", 1, 1)], [("c", 1, 1)]])),
    # Spans are what the covered cells show: a claim of 2^62 columns over
    # one covered cell spans two; a claim of 2^62 rows ends where a cell
    # stands in one of its columns (the covered cells before that one are
    # empty cells then), or with the rows.
    (trow(spanning("a", 2 ** 62, 2 ** 62), COVERED, spanning("b", 1, 2 ** 62)) + trow(COVERED, spanning("c"), COVERED)
     + trow(spanning("d"), spanning("e"), COVERED),
     (3, [], [[("a", 1, 2), ("b", 3, 1)], [(None, 1, 1), ("c", 1, 1)], [("d", 1, 1), ("e", 1, 1)]])),
    # A covered cell no span takes is an empty cell, so the cells after it
    # keep their columns; a span without covered cells spans nothing.
    (trow(spanning("a", 3), spanning("b")) + trow(COVERED, spanning("c"), COVERED, spanning("d")),
     (4, [], [[("a", 1, 1), ("b", 1, 1), (None, 1, 1), (None, 1, 1)],
              [(None, 1, 1), ("c", 1, 1), (None, 1, 1), ("d", 1, 1)]])),
    # Row spans end with the header rows; a short row is padded only where
    # no span holds a column.
    ("<table:table-header-rows>" + trow(spanning("h", 1, 2), spanning("i")) + "</table:table-header-rows>"
     + trow(COVERED, spanning("x")) + trow(spanning("m", 1, 2), spanning("y"), spanning("z")) + trow(COVERED),
     (3, [[("h", 1, 1), ("i", 1, 1), (None, 1, 1)]],
      [[(None, 1, 1), ("x", 1, 1), (None, 1, 1)], [("m", 2, 1), ("y", 1, 1), ("z", 1, 1)],
       [(None, 1, 1), (None, 1, 1)]])),
], ids=["issue-table", "rows-and-columns", "huge-claims", "covered-by-nothing", "header-rows-and-padding"])
def test_table_spans(rows, expected):
    assert spans_of(f"<table:table>{rows}</table:table>") == expected


def test_empty_cells_read_as_written():
    # A cell of one empty paragraph, as the writer writes an empty cell (or
    # a row's missing cells), holds nothing, like a missing cell; an empty
    # paragraph beside another, or an empty heading, stays. A short row
    # goes through two rounds unchanged.
    body = ("<table:table><table:table-row>" + cell("a") + cell("") +
            '<table:table-cell><text:p text:style-name="Table_20_Contents"/></table:table-cell></table:table-row>'
            "<table:table-row>" + cell("b") + "</table:table-row>"
            "<table:table-row><table:table-cell><text:p/><text:p>c</text:p></table:table-cell>"
            "<table:table-cell><text:h/></table:table-cell></table:table-row></table:table>")
    na = ["", [], []]

    def c(*bs):
        return [na, {"t": "AlignDefault"}, 1, 1, list(bs)]
    expect = [{"t": "Table", "c": [
        na, [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * 3, [na, []],
        [[na, 0, [], [[na, [c({"t": "Plain", "c": [S("a")]}), c(), c()]],
                      [na, [c({"t": "Plain", "c": [S("b")]}), c(), c()]],
                      [na, [c({"t": "Para", "c": []}, {"t": "Para", "c": [S("c")]}),
                            c({"t": "Header", "c": [1, ["section", [], []], []]}), c()]]]]],
        [na, []]]}]
    assert blocks(body) == expect
    once = q.convert(package(body), "odt", "odt")
    assert read(once)["blocks"] == expect
    assert read(q.convert(once, "odt", "odt"))["blocks"] == expect


def test_padding_allowance():
    # One wide row over many one-cell rows: padding stops at the per-document allowance.
    wide = "<table:table-row>" + cell("x") * 2000 + "</table:table-row>"
    narrow = "<table:table-row>" + cell("y") + "</table:table-row>"
    t = blocks("<table:table>" + wide + narrow * 600 + "</table:table>")[0]
    cells = sum(len(r[1]) for r in t["c"][4][0][3])
    assert cells == 2000 + 600 + 1000000


def test_notes_drop_structure():
    assert blocks("<text:p><text:note><text:note-body><text:list>" + "<text:list-item><text:p>x</text:p>"
                  "</text:list-item></text:list><text:p>n</text:p></text:note-body></text:note></text:p>")[0]["c"] == \
        [{"t": "Note", "c": [{"t": "Para", "c": [S("n")]}]}]


# ---- hostile nesting ----

@pytest.mark.parametrize("open_,close", [
    ("<text:section>", "</text:section>"),
    ("<table:table><table:table-row><table:table-cell>", "</table:table-cell></table:table-row></table:table>"),
    ("<text:list><text:list-item>", "</text:list-item></text:list>"),
])
def test_deep_nesting(open_, close):
    # Within the XML limit the conversion stops at its own depth; beyond it the part is refused.
    shallow = open_ * 40 + "<text:p>x</text:p>" + close * 40
    got = json.dumps(blocks(shallow))
    kind = {"<text:section>": "Div", "<text:list><text:list-item>": "OrderedList"}.get(open_, "Table")
    assert got.count(f'{{"t": "{kind}"') == 40 and got.count('"x"') == 1
    deep = open_ * 300 + "<text:p>x</text:p>" + close * 300
    assert "malformed XML part: element nesting deeper than 256 levels" in error(package(deep))


def test_section_depth_limit():
    b = blocks("<text:section>" * 70 + "<text:p>x</text:p>" + "</text:section>" * 70)
    d = b[0]
    depth = 1
    while d["c"][1]:
        d = d["c"][1][0]
        depth += 1
    assert depth == 64


# ---- a package made by an office suite ----

def test_office_suite_package():
    from odf import text as odftext
    from odf.opendocument import load
    data = open(shared("corpus", "progit1m.odt"), "rb").read()
    d = read(data)
    # odfpy finds the same words in the same order, and as many headings.
    odf = load(io.BytesIO(data))
    assert tree_words(d["blocks"]) == odf_words(odf.text)
    assert json.dumps(d["blocks"]).count('{"t": "Header"') == len(odf.getElementsByType(odftext.H))


# ---- shapes that once took quadratic time, at a small size ----

def span_ids(bs):
    """Per block: a heading's identifier, a bookmark span's identifier."""
    out = []
    for b in bs:
        if b["t"] == "Header":
            out.append(b["c"][1][0])
        else:
            out.extend(x["c"][0][0] for x in b["c"] if x["t"] == "Span")
    return out


def test_identifiers_given_out_stay_taken():
    # Each cycle: a heading takes a bookmark's name (its anchor-k stays on
    # the bookmark's span), a heading of the text anchor-k takes a suffix of
    # its own, and a new bookmark gets the next anchor.
    body = "<text:p>" + "".join(f'<text:bookmark text:name="b{i}"/>' for i in range(4)) + "</text:p>"
    body += "".join(f'<text:h>b{j}</text:h><text:h>Anchor {j}</text:h>'
                    f'<text:p><text:bookmark text:name="c{j}"/></text:p>' for j in range(1, 4))
    assert span_ids(blocks(body)) == ["anchor", "anchor-1", "anchor-2", "anchor-3",
                                      "b1", "anchor-1-1", "anchor-4", "b2", "anchor-2-1", "anchor-5",
                                      "b3", "anchor-3-1", "anchor-6"]


@pytest.mark.parametrize("body,ids", [
    # A heading that takes a bookmark's name leaves the bookmark's identifier taken.
    ('<text:p><text:bookmark text:name="x"/><text:bookmark text:name="y"/><text:bookmark text:name="z"/></text:p>'
     '<text:h>y</text:h><text:p><text:bookmark text:name="w"/><text:bookmark text:name="v"/></text:p>',
     ["anchor", "anchor-1", "anchor-2", "y", "anchor-3", "anchor-4"]),
    # Headings with suffixes of their own take the candidates a base would try.
    ("<text:h>T 2</text:h><text:h>T</text:h><text:h>T</text:h><text:h>T</text:h><text:h>T 01</text:h>",
     ["t-2", "t", "t-1", "t-3", "t-01"]),
    # A reference before its bookmark, then a heading that takes the bookmark's
    # name: "anchor" stays on the bookmark, the heading "Anchor" takes a suffix.
    ('<text:p><text:bookmark-ref text:ref-name="s">r</text:bookmark-ref><text:bookmark text:name="s"/>'
     '<text:bookmark text:name="t"/></text:p><text:h>S</text:h><text:h>Anchor</text:h>'
     '<text:p><text:bookmark text:name="u"/></text:p>',
     ["anchor", "anchor-1", "s", "anchor-2", "anchor-3"]),
    # A bookmark whose name an element bears already (a heading's identifier,
    # an earlier bookmark of that name) gets an identifier of its own.
    ('<text:h>Intro</text:h><text:p><text:bookmark text:name="intro"/><text:bookmark text:name="b"/>'
     '<text:bookmark text:name="b"/></text:p>',
     ["intro", "anchor", "anchor-1", "anchor-2"]),
])
def test_identifier_suffixes(body, ids):
    assert span_ids(blocks(body)) == ids


def test_inherited_list_style_and_its_continuation():
    name = "L" * 300
    auto = list_style(name, num_level(1, "a", suffix=")", start="3"))
    inner = f"<text:list>{items('x')}</text:list>"
    again = f'<text:list text:continue-numbering="true">{items("y")}</text:list>'
    body = (f'<text:list text:style-name="{name}"><text:list-item>{inner}{inner}{again}</text:list-item></text:list>'
            f'<text:list text:style-name="{name}" text:continue-numbering="true">{items("z")}</text:list>'
            f'<text:list text:style-name="missing"><text:list-item>{inner}</text:list-item></text:list>')
    alpha = lambda start: [start, {"t": "LowerAlpha"}, {"t": "OneParen"}]  # noqa: E731
    plain = lambda t: [[{"t": "Plain", "c": [S(t)]}]]  # noqa: E731
    assert blocks(body, auto=auto) == [
        {"t": "OrderedList", "c": [alpha(3), [[{"t": "OrderedList", "c": [alpha(3), plain("x")]},
                                               {"t": "OrderedList", "c": [alpha(3), plain("x")]},
                                               {"t": "OrderedList", "c": [alpha(4), plain("y")]}]]]},
        {"t": "OrderedList", "c": [alpha(4), plain("z")]},
        {"t": "OrderedList", "c": [[1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}],
                                   [[{"t": "OrderedList", "c": [[1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}],
                                                                plain("x")]}]]]},
    ]


def test_quotation_looked_up_once_per_name():
    chain = para_style("Q", parent="A0") + "".join(para_style(f"A{i}", parent=f"A{i+1}") for i in range(30)) + \
        para_style("A30", "1cm")
    body = ('<text:p text:style-name="Q">a</text:p><text:list><text:list-item><text:p text:style-name="Q">b</text:p>'
            '</text:list-item></text:list><text:p text:style-name="Q">c</text:p><text:p text:style-name="A1">d</text:p>')
    quoted = lambda t: {"t": "BlockQuote", "c": [{"t": "Para", "c": [S(t)]}]}  # noqa: E731
    assert blocks(body, styles=styles_part(chain)) == [
        quoted("a"), {"t": "OrderedList", "c": [[1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}],
                                                [[{"t": "Plain", "c": [S("b")]}]]]},
        quoted("c"), quoted("d")]


def test_nested_code_and_styled_spans():
    auto = text_style("B", fo__font_weight="bold") + text_style("I", fo__font_style="italic")
    code = '<text:span text:style-name="Source_Text">'
    assert inlines(f'{code}{code}a <text:span text:style-name="B">{code}b</text:span></text:span>'
                   f'</text:span></text:span>', auto=auto) == [{"t": "Code", "c": [["", [], []], "a b"]}]
    got = inlines('<text:span text:style-name="B"><text:span text:style-name="I"><text:span text:style-name="B">'
                  'x</text:span> y</text:span></text:span>', auto=auto)
    assert got == [{"t": "Strong", "c": [{"t": "Emph", "c": [{"t": "Strong", "c": [
        {"t": "Emph", "c": [{"t": "Strong", "c": [S("x")]}]}, SPACE, S("y")]}]}]}]


# ---- a whole document as an office suite writes one ----

def test_whole_document():
    styles = styles_part(para_style("Quotations", "1cm", parent="Standard") + para_style("Standard") +
                         text_style("Emphasis", fo__font_style="italic"),
                         fonts='<style:font-face style:name="Mono" style:font-pitch="fixed"/>')
    auto = (para_style("P1", parent="Quotations") + text_style("T1", style__font_name="Mono") +
            list_style("L1", num_level(1, "1", suffix=".") + num_level(2, "i", prefix="(", suffix=")", start="2")) +
            list_style("L2", BULLET))
    body = (
        '<text:h text:outline-level="2">Getting <text:span text:style-name="Emphasis">Started</text:span></text:h>'
        '<text:p text:style-name="P1">Quoted <text:span text:style-name="T1">mono</text:span>'
        '<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>See '
        '<text:bookmark-ref text:ref-name="mark">there</text:bookmark-ref>.</text:p></text:note-body></text:note>'
        '</text:p>'
        '<text:list text:style-name="L1"><text:list-header><text:p>head</text:p></text:list-header>'
        '<text:list-item><text:p>one</text:p><text:list><text:list-item><text:p>sub</text:p></text:list-item>'
        '</text:list></text:list-item><text:p>ignored</text:p></text:list>'
        '<text:section><text:p text:style-name="P1"><text:bookmark text:name="mark"/>in section</text:p>'
        '<text:list text:style-name="L2"><text:list-item><text:p text:style-name="P1">dot</text:p>'
        '</text:list-item></text:list></text:section>'
        '<text:list text:style-name="L1" text:continue-numbering="true"><text:list-item><text:p>three</text:p>'
        '</text:list-item></text:list>'
        '<text:h>Getting Started</text:h>')
    plain = lambda *i: {"t": "Plain", "c": list(i)}  # noqa: E731
    assert read(package(body, auto=auto, styles=styles)) == {"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": [
        {"t": "Header", "c": [2, ["getting-started", [], []], [S("Getting"), SPACE, {"t": "Emph", "c": [S("Started")]}]]},
        {"t": "BlockQuote", "c": [{"t": "Para", "c": [
            S("Quoted"), SPACE, {"t": "Emph", "c": [S("mono")]},
            {"t": "Note", "c": [{"t": "Para", "c": [
                S("See"), SPACE, {"t": "Link", "c": [["", [], []], [S("there")], ["#anchor", ""]]}, S(".")]}]}]}]},
        {"t": "OrderedList", "c": [[1, {"t": "Decimal"}, {"t": "Period"}], [
            [plain(S("head"))],
            [{"t": "Para", "c": [S("one")]}, {"t": "OrderedList", "c": [[2, {"t": "LowerRoman"}, {"t": "TwoParens"}],
                                                         [[plain(S("sub"))]]]}]]]},
        {"t": "Div", "c": [["", [], []], [
            {"t": "BlockQuote", "c": [{"t": "Para", "c": [{"t": "Span", "c": [["anchor", [], []], []]},
                                                          S("in"), SPACE, S("section")]}]},
            {"t": "BulletList", "c": [[plain(S("dot"))]]}]]},
        {"t": "OrderedList", "c": [[3, {"t": "Decimal"}, {"t": "Period"}], [[plain(S("three"))]]]},
        {"t": "Header", "c": [1, ["getting-started-1", [], []], [S("Getting"), SPACE, S("Started")]]},
    ]}
