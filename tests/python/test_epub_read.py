import io
import json
import struct
import zipfile

import pytest

import _quillery as q
from conftest import shared
from epubfix import book, package, opf, xhtml


def doc(data):
    return json.loads(q.convert(data, "epub", "json"))


def blocks(data):
    return doc(data)["blocks"]


def anchor(prefix):
    return {"t": "Para", "c": [{"t": "Span", "c": [[prefix, [], []], []]}]}


def plain(data):
    return q.convert(data, "epub", "plain")


@pytest.mark.parametrize("linear, kept", [("no", False), ("No", True), ("false", True), ("yes", True)])
def test_linear_flag(linear, kept):
    data = book([("a.xhtml", "<p>front</p>"), ("b.xhtml", "<p>body</p>")], spine=[("c0", linear), "c1"])
    assert ("front" in plain(data)) == kept
    assert "body" in plain(data)


def test_later_manifest_item_wins_and_missing_file_keeps_anchor():
    files = {"OEBPS/one.xhtml": xhtml("<p>one</p>"), "OEBPS/two.xhtml": xhtml("<p>two</p>"),
             "OEBPS/content.opf": opf([("x", "one.xhtml"), ("x", "two.xhtml"), ("m", "gone.xhtml")], ["x", "m", "nope"])}
    b = blocks(package(files))
    assert b[0] == anchor("two.xhtml")
    assert b[1]["c"][0]["c"] == "two"
    assert b[2] == anchor("gone.xhtml") and len(b) == 3


@pytest.mark.parametrize("href, entry, prefix", [
    ("Text/My%20Chapter.xhtml", "OEBPS/Text/My Chapter.xhtml", "My%20Chapter.xhtml"),
    ("caf%C3%A9.xhtml", "OEBPS/café.xhtml", "caf%C3%A9.xhtml"),
    ("a%2.xhtml", "OEBPS/a%2.xhtml", "a%2.xhtml"),
    ("b%zz.xhtml", "OEBPS/b%zz.xhtml", "b%zz.xhtml"),
    ("x%FF.xhtml", "OEBPS/x\ufffd.xhtml", "x%FF.xhtml"),
])
def test_hrefs_are_percent_decoded_for_the_entry_only(href, entry, prefix):
    files = {entry: xhtml('<p id="p">t</p><h2 id="h">H</h2>'), "OEBPS/content.opf": opf([("c", href)], ["c"])}
    b = blocks(package(files))
    assert b[0] == anchor(prefix)
    assert b[2]["c"][1][0] == prefix + "_h"


def test_metadata():
    meta = ('<dc:title>Two  spaces</dc:title><dc:creator>A</dc:creator><creator>B</creator><opf:creator>C</opf:creator>'
            '<dc:date></dc:date><dc:language>fr</dc:language><dc:subject>s</dc:subject>')
    m = doc(book([], metadata=meta))["meta"]
    assert m["title"] == {"t": "MetaInlines", "c": [{"t": "Str", "c": "Two  spaces"}]}
    assert [x["c"][0]["c"] for x in m["author"]["c"]] == ["A", "B", "C"]
    assert "date" not in m and "subject" not in m and m["language"]["c"][0]["c"] == "fr"
    inl = lambda x: {"t": "MetaInlines", "c": [{"t": "Str", "c": x}]}
    assert m == {"title": inl("Two  spaces"), "author": {"t": "MetaList", "c": [inl("A"), inl("B"), inl("C")]},
                 "language": inl("fr")}


def test_package_in_root_and_second_rootfile():
    container = ('<container><rootfiles><rootfile media-type="x"/><rootfile full-path="content.opf"/></rootfiles>'
                 '</container>')
    files = {"c.xhtml": xhtml("<p>root</p>"), "content.opf": opf([("c", "./sub/../c.xhtml")], ["c"])}
    assert "root" in plain(package(files, container=container))


def test_links_identifiers_and_footnotes():
    ch1 = '<h1 id="s1">One</h1>'
    ch2 = ('<h2 id="intro">Intro</h2><p><a href="#intro">a</a> <a href="ch01.xhtml#s1">b</a> <a href="ch01.xhtml">c</a> '
           '<a href="mailto:a#b">d</a> <a class="footnote-ref" href="#fn1" epub:type="noteref">1</a> '
           '<a class="footnote-ref" href="#nothere">2</a></p>'
           '<section epub:type="footnotes" class="footnotes"><aside epub:type="footnote" id="fn1">'
           '<p>The note <a href="#r" class="footnote-back">back</a></p><aside>inner</aside></aside>'
           '<aside epub:type="footnote"><p>no id</p></aside></section>')
    b = blocks(book([("Text/ch01.xhtml", ch1), ("Text/ch02.xhtml", ch2)]))
    assert b[1]["c"][1][0] == "ch01.xhtml_s1"
    assert b[3]["c"][1][0] == "ch02.xhtml_intro"
    para = [i for i in b[4]["c"] if i["t"] in ("Link", "Note")]
    assert [l["c"][2][0] for l in para if l["t"] == "Link"] == [
        "#ch02.xhtml_intro", "#ch01.xhtml_s1", "ch01.xhtml", "mailto:a#b", "#ch02.xhtml_nothere"]
    note = [i for i in para if i["t"] == "Note"]
    assert len(note) == 1 and "back" not in json.dumps(note) and "The" in json.dumps(note)
    assert len(b) == 5  # the footnotes section is gone
    S = lambda x: {"t": "Str", "c": x}
    sp = {"t": "Space"}
    link = lambda text, url, classes=(): {"t": "Link", "c": [["", list(classes), []], [S(text)], [url, ""]]}
    note = {"t": "Note", "c": [{"t": "Para", "c": [S("The"), sp, S("note"), sp]}, {"t": "Para", "c": [S("inner")]}]}
    assert b == [
        anchor("ch01.xhtml"), {"t": "Header", "c": [1, ["ch01.xhtml_s1", [], []], [S("One")]]},
        anchor("ch02.xhtml"), {"t": "Header", "c": [2, ["ch02.xhtml_intro", [], []], [S("Intro")]]},
        {"t": "Para", "c": [link("a", "#ch02.xhtml_intro"), sp, link("b", "#ch01.xhtml_s1"), sp, link("c", "ch01.xhtml"),
                            sp, link("d", "mailto:a#b"), sp, note, sp,
                            link("2", "#ch02.xhtml_nothere", ["footnote-ref"])]}]


def test_images_relative_to_package_and_media():
    png = b"\x89PNG\r\n\x1a\n" + b"\0" * 40
    body = '<p><img src="../Images/p.png" alt="a"/><img src="../Images/p.png" alt="b"/><img src="/p.png" alt="c"/><img src="../Images/none.png" alt="d"/></p>'
    data = book([("Text/ch02.xhtml", body)], extra={"OEBPS/Images/p.png": png})
    imgs = [i["c"][2][0] for i in blocks(data)[1]["c"] if i["t"] == "Image"]
    assert imgs == ["Images/p.png", "Images/p.png", "/p.png", "Images/none.png"]
    # The images travel to a package output: the notebook writer embeds them.
    nb = json.loads(q.convert(data, "epub", "ipynb"))
    assert len(nb["cells"][0].get("attachments", {})) == 1


@pytest.mark.parametrize("data, message", [
    (b"not a zip", "invalid epub input: not a readable epub (zip) archive: "),
    (package({}, container=""), "invalid epub input: missing required part: META-INF/container.xml"),
    (package({"x": "y"}, container="<container><rootfiles/></container>"), "invalid epub input: missing required part: rootfile"),
    (package({}, opf_path="nowhere.opf"), "invalid epub input: missing required part: the package document"),
    (package({"OEBPS/content.opf": "<package><unclosed></package>"}), "invalid epub input: malformed XML part: "),
    (package({}, container="<container"), "invalid epub input: malformed XML part: "),
    (package({"OEBPS/content.opf": "<a>" * 300 + "</a>" * 300}), "invalid epub input: malformed XML part: element nesting deeper than 256 levels"),
])
def test_bad_packages(data, message):
    if message.endswith("META-INF/container.xml"):
        import io, zipfile
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as z:
            z.writestr("mimetype", "application/epub+zip")
        data = buf.getvalue()
    with pytest.raises(q.ConversionError) as e:
        q.convert(data, "epub", "html")
    assert str(e.value).startswith(message)


def test_chapter_html_that_is_not_well_formed_still_reads():
    files = {"OEBPS/c.xhtml": "<p>loose <b>text</p><div>", "OEBPS/content.opf": opf([("c", "c.xhtml")], ["c"])}
    assert "loose" in plain(package(files))


def declared(data):
    import io, zipfile
    return sum(i.file_size for i in zipfile.ZipFile(io.BytesIO(data)).infolist())


def budget_message(total):
    return (f"invalid epub input: archive declares {total} bytes of content, "
            "more than the 67108864 an archive this size may decompress to")


def book_message(total, repeats=True):
    what = ("the spine reads chapters again until the merged book" if repeats
            else "merging the chapters lengthens identifiers and paths until the book")
    return (f"invalid epub input: {what} would hold {total} bytes, "
            "more than the 67108864 an archive this size may decompress to")


def words_copy_cost(n, word):
    """What a copy of a chapter of one paragraph of n words adds: the block,
    its list of inlines, each word and space (24 bytes each) and the words'
    bytes."""
    return 32 + 24 + 24 * (2 * n - 1) + len(word) * n


def test_spine_reading_a_chapter_again_counts_against_the_budget():
    # Each spine entry's anchor counts its identifier; the entry read again
    # for a second manifest item counts its size again; every later naming
    # of an item is a copy of its first reading and counts what the copy
    # adds (some 10 MB for this 1 MB chapter), so the seventh copy (the ninth
    # reading) passes the 64 MiB a small archive may decompress to.
    chapter = xhtml("<p>" + "word " * 200000 + "</p>")
    files = {"OEBPS/c.xhtml": chapter, "OEBPS/content.opf": opf([("c", "c.xhtml"), ("d", "./c.xhtml")], ["c", "d"] * 35)}
    data = package(files)
    total = declared(data) + 7 * 70 + len(chapter)
    cost = words_copy_cost(200000, "word")
    assert cost == 10400032
    copies = (67108864 - total) // cost + 1
    assert copies == 7
    with pytest.raises(q.ConversionError) as e:
        q.convert(data, "epub", "json")
    assert str(e.value) == book_message(total + copies * cost)


def test_a_tiny_package_naming_one_chapter_thousands_of_times_is_refused():
    # Under 2 KB of archive, one 5 KB chapter named 12,700 times: the copies
    # would reach a gigabyte of output; they stop at the budget instead.
    words = 2500
    data = book([("c.xhtml", "<p>" + "a " * words + "</p>")], spine=["c0"] * 12700)
    assert len(data) < 2000
    cost = words_copy_cost(words, "a")
    start = declared(data) + len("c.xhtml") * 12700
    copies = (67108864 - start) // cost + 1
    with pytest.raises(q.ConversionError) as e:
        q.convert(data, "epub", "json")
    assert str(e.value) == book_message(start + copies * cost)


def test_an_entry_named_by_two_items_is_read_for_each_and_copied_for_each_again():
    # Each item has its own prefix; a second naming copies the item's own
    # first reading.
    chapter = xhtml('<h2 id="h">H</h2><p><a href="#h">x</a></p>')
    files = {"OEBPS/c.xhtml": chapter,
             "OEBPS/content.opf": opf([("c", "c.xhtml"), ("d", "c%2Exhtml")], ["c", "d", "c", "d"])}
    read = lambda prefix: [anchor(prefix),
                           {"t": "Header", "c": [2, [f"{prefix}_h", [], []], [{"t": "Str", "c": "H"}]]},
                           {"t": "Para", "c": [{"t": "Link", "c": [["", [], []], [{"t": "Str", "c": "x"}],
                                                                     [f"#{prefix}_h", ""]]}]}]
    assert blocks(package(files)) == read("c.xhtml") + read("c%2Exhtml") + read("c.xhtml") + read("c%2Exhtml")


def test_spine_reading_a_chapter_again_within_the_budget():
    files = {"OEBPS/c.xhtml": xhtml("<p>again</p>"), "OEBPS/content.opf": opf([("c", "c.xhtml")], ["c"] * 3)}
    assert blocks(package(files)) == [anchor("c.xhtml"), {"t": "Para", "c": [{"t": "Str", "c": "again"}]}] * 3


@pytest.mark.parametrize("item, growth", [
    ('<h2 id="a">x</h2>', "prefix"),             # "a" becomes "{prefix}_a"
    ('<p><a href="#a">x</a></p>', "prefix"),     # "#a" becomes "#{prefix}_a"
    ('<p><img src="i.png" alt=""/></p>', "folder"),  # "i.png" becomes "{folder}/i.png"
])
def test_what_merging_adds_counts_against_the_budget(item, growth):
    # A long file name and folder are copied into every identifier, link or
    # image path of the chapter: past the budget the read fails.
    folder, name = "d" * 30000, "n" * 30000 + ".xhtml"
    files = {f"OEBPS/{folder}/{name}": xhtml(item * 2400),
             "OEBPS/content.opf": opf([("c", f"{folder}/{name}")], ["c"])}
    data = package(files)
    cost = len(name) + 1 if growth == "prefix" else len(folder) + 1
    start = declared(data) + len(name)  # the anchor's identifier
    fit = (67108864 - start) // cost
    assert fit < 2400
    with pytest.raises(q.ConversionError) as e:
        q.convert(data, "epub", "json")
    assert str(e.value) == book_message(start + (fit + 1) * cost, repeats=False)


def test_declared_budget_overrun_with_empty_spine():
    import io, zipfile
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("META-INF/container.xml", "<container/>")
        z.writestr("big", b"\0" * (70 * 1024 * 1024))
    with pytest.raises(q.ConversionError) as e:
        q.convert(buf.getvalue(), "epub", "plain")
    assert "more than the 67108864 an archive this size may decompress to" in str(e.value)


def test_office_suite_epub_keeps_its_text():
    data = open(shared("corpus", "progit1m.epub"), "rb").read()
    text = plain(data)
    assert len(text) > 500000
    assert "Git" in text and "Version Control" in text


def test_a_deeply_nested_chapter_is_named_not_dropped():
    deep = "<div>" * 5000 + "deep" + "</div>" * 5000
    data = book([("a.xhtml", deep), ("b.xhtml", "<p>after</p>")])
    with pytest.raises(q.ConversionError) as e:
        plain(data)
    assert str(e.value) == "invalid epub input: unreadable chapter: OEBPS/a.xhtml (html nests deeper than 200 levels)"


def test_a_flipped_byte_in_a_real_book_is_an_error():
    data = open(shared("corpus", "progit1m.epub"), "rb").read()
    name = "OEBPS/sections/section0001.xhtml"
    info = zipfile.ZipFile(io.BytesIO(data)).getinfo(name)
    name_length, extra_length = struct.unpack("<HH", data[info.header_offset + 26:info.header_offset + 30])
    at = info.header_offset + 30 + name_length + extra_length + 100
    with pytest.raises(q.ConversionError) as e:
        plain(data[:at] + bytes([data[at] ^ 1]) + data[at + 1:])
    assert str(e.value) == f"invalid epub input: unreadable chapter: {name} (its data is damaged: not valid DEFLATE data)"


def para_of(*inlines):
    return {"t": "Para", "c": list(inlines)}


def text(t):
    return {"t": "Str", "c": t}


NOTE = {"t": "Note", "c": [para_of(text("note"))]}
REF = '<p><a class="footnote-ref" href="#n">1</a></p>'


@pytest.mark.parametrize("body, expected", [
    # Asides that never close, in a comment left open: none is a note.
    ("<p>x</p><!-- " + "<aside>" * 3,
     [para_of(text("x")), para_of({"t": "RawInline", "c": ["html", "<!-- <aside><aside><aside></body></html>-->"]})]),
    # A footnote behind asides that never close is paired with its own end.
    (REF + '<!-- <aside><aside><aside epub:type="footnote" id="n"><p>note</p></aside> -->',
     [para_of(NOTE), para_of({"t": "RawInline", "c": ["html", '<!-- <aside><aside><aside epub:type="footnote" id="n">'
                                                                '<p>note</p></aside> -->']})]),
    # Nested asides close first; the footnote's end is the last one.
    (REF + '<section epub:type="footnotes"><aside epub:type="footnote" id="n"><p>note</p><aside><aside></aside>'
           '</aside></aside></section>', [para_of(NOTE)]),
    # Start tags cut short, all ending at one ">": none holds a note.
    (REF + "<!-- " + '<aside epub:type="footnote" id="n"</aside' * 3 + " -->",
     [para_of({"t": "Link", "c": [["", ["footnote-ref"], []], [text("1")], ["#c.xhtml_n", ""]]}),
      para_of({"t": "RawInline", "c": ["html", "<!-- " + '<aside epub:type="footnote" id="n"</aside' * 3 + " -->"]})]),
])
def test_footnote_asides_pair_with_their_own_end(body, expected):
    assert blocks(book([("c.xhtml", body)])) == [anchor("c.xhtml")] + expected


def test_footnote_copies_stop_at_the_allowance():
    # A note of 9,999 inlines in one paragraph is 10,001 nodes a copy; the
    # first citation takes the note itself, 99 more copies fit in the
    # 1,000,000 nodes a book may copy, and later citations stay links.
    words = " ".join(["w"] * 5000)
    body = "<p>" + '<a class="footnote-ref" href="#n">1</a>' * 102 + "</p>" + \
        f'<section class="footnotes"><aside epub:type="footnote" id="n"><p>{words}</p></aside></section>'
    inlines = [text("w") if k % 2 == 0 else {"t": "Space"} for k in range(9999)]
    note = {"t": "Note", "c": [para_of(*inlines)]}
    link = {"t": "Link", "c": [["", ["footnote-ref"], []], [text("1")], ["#c.xhtml_n", ""]]}
    assert blocks(book([("c.xhtml", body)])) == [anchor("c.xhtml"), para_of(*([note] * 100 + [link] * 2))]


def test_footnote_back_links_leave_paragraphs_in_quotes_lists_and_divisions():
    back = '<a href="#r" class="footnote-back">B</a>'
    aside = ('<aside epub:type="footnote" id="fn1"><p>p' + back + '</p><blockquote><p>q' + back + '</p></blockquote>'
             '<ul><li>l' + back + '</li></ul><ol><li><p>o' + back + '</p></li></ol><div><p>d' + back + '</p></div>'
             '</aside>')
    body = '<p>x<a class="footnote-ref" href="#fn1">1</a></p><section epub:type="footnotes">' + aside + '</section>'
    S = lambda x: {"t": "Str", "c": x}
    note = {"t": "Note", "c": [
        {"t": "Para", "c": [S("p")]},
        {"t": "BlockQuote", "c": [{"t": "Para", "c": [S("q")]}]},
        {"t": "BulletList", "c": [[{"t": "Plain", "c": [S("l")]}]]},
        {"t": "OrderedList", "c": [[1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}], [[{"t": "Para", "c": [S("o")]}]]]},
        {"t": "Div", "c": [["", [], []], [{"t": "Para", "c": [S("d")]}]]}]}
    assert blocks(book([("c.xhtml", body)])) == [anchor("c.xhtml"), {"t": "Para", "c": [S("x"), note]}]


def tree_cost(blocks):
    """What a copy of the blocks adds to the book, as the reader counts it:
    32 bytes a block, 24 an inline, 24 each list of children (128 a table
    cell's), 64 a table row, and the bytes of texts, attributes, URLs and
    titles."""
    n = lambda t: len(t.encode())
    attr = lambda a: n(a[0]) + sum(n(c) for c in a[1]) + sum(n(k) + n(v) for k, v in a[2])
    blist = lambda bs, each=24: each + sum(block(b) for b in bs)
    ilist = lambda xs: 24 + sum(inline(x) for x in xs)

    def block(b):
        t, c = b["t"], b.get("c")
        if t in ("Plain", "Para"):
            return 32 + ilist(c)
        if t == "LineBlock":
            return 32 + sum(ilist(line) for line in c)
        if t == "CodeBlock":
            return 32 + attr(c[0]) + n(c[1])
        if t == "RawBlock":
            return 32 + n(c[1])
        if t in ("BlockQuote",):
            return 32 + blist(c)
        if t == "OrderedList":
            return 32 + sum(blist(item) for item in c[1])
        if t == "BulletList":
            return 32 + sum(blist(item) for item in c)
        if t == "DefinitionList":
            return 32 + sum(ilist(term) + sum(blist(d) for d in defs) for term, defs in c)
        if t == "Header":
            return 32 + attr(c[1]) + ilist(c[2])
        if t == "HorizontalRule":
            return 32
        if t == "Table":
            a, caption, _, head, bodies, foot = c
            rows = head[1] + [r for body in bodies for r in body[2] + body[3]] + foot[1]
            return (32 + attr(a) + 64 * len(rows) + blist(caption[1])
                    + sum(blist(cell[4], 128) for row in rows for cell in row[1]))
        if t == "Figure":
            return 32 + attr(c[0]) + blist(c[1][1]) + blist(c[2])
        if t == "Div":
            return 32 + attr(c[0]) + blist(c[1])
        raise AssertionError(t)

    def inline(x):
        t, c = x["t"], x.get("c")
        if t in ("Space", "SoftBreak", "LineBreak"):
            return 24
        if t == "Str":
            return 24 + n(c)
        if t == "Code":
            return 24 + attr(c[0]) + n(c[1])
        if t in ("Math", "RawInline"):
            return 24 + n(c[1])
        if t in ("Link", "Image"):
            return 24 + attr(c[0]) + n(c[2][0]) + n(c[2][1]) + ilist(c[1])
        if t == "Note":
            return 24 + blist(c)
        if t == "Span":
            return 24 + attr(c[0]) + ilist(c[1])
        if t in ("Quoted", "Cite"):
            return 24 + ilist(c[1])
        return 24 + ilist(c)

    return sum(block(b) for b in blocks)


RICH_CHAPTER = (
    '<h2 id="h" class="k">Head <em>x</em></h2><p>A <a href="#h" title="t">link</a> <img src="i.png" alt="al"/> '
    '<code id="c">co de</code> <span class="s" data-k="v">\u00e9</span><br/>'
    '<a class="footnote-ref" href="#n1">1</a></p>'
    '<table><caption>cap</caption><thead><tr><th>h</th></tr></thead><tbody><tr><td>a</td></tr><tr><td><p>b</p>'
    '</td></tr></tbody></table><ul><li>one</li><li><blockquote><p>q</p></blockquote></li></ul><ol start="3"><li>o</li>'
    '</ol><dl><dt>t</dt><dd>d</dd></dl><pre id="p">code\n</pre><div id="d"><hr/></div>'
    '<figure><img src="f.png" alt=""/><figcaption>fc</figcaption></figure>'
    '<aside epub:type="footnote" id="n1"><p>note <q>quoted</q></p></aside>')


def test_every_kind_of_block_copied_counts_what_it_adds():
    # The chapter's blocks as one reading gives them, then the chapter named
    # again until the copies pass the budget.
    once = blocks(book([("c.xhtml", RICH_CHAPTER)]))
    assert once[0] == anchor("c.xhtml")
    cost = tree_cost(once[1:])
    times = 67108864 // cost + 2
    data = book([("c.xhtml", RICH_CHAPTER)], spine=["c0"] * times)
    # The anchors, and the first reading's prefix on its five identifiers
    # (the footnote's aside keeps its own) and its one internal link.
    start = declared(data) + len("c.xhtml") * times + (len("c.xhtml") + 1) * 6
    copies = (67108864 - start) // cost + 1
    assert copies < times
    with pytest.raises(q.ConversionError) as e:
        q.convert(data, "epub", "json")
    assert str(e.value) == book_message(start + copies * cost)
