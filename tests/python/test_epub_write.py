import base64
import io
import json
import lzma
import re
import os
import shutil
import subprocess
import zipfile

import pytest

import _quillery as q
from conftest import shared, conformance_suite
from html_pages import LINKED_IDS_PAGE

PNG = b"\x89PNG\r\n\x1a\n" + b"\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9cc\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xaeB`\x82"
JPG = b"\xff\xd8\xff\xe0" + b"\0" * 20


def epub(text, fmt="json"):
    return q.convert(text, fmt, "epub")


def doc_json(blocks, meta=None):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": meta or {}, "blocks": blocks})


def entries(data):
    z = zipfile.ZipFile(io.BytesIO(data))
    return z, [i.filename for i in z.infolist()]


def part(data, name):
    return zipfile.ZipFile(io.BytesIO(data)).read(name).decode()


def para(*inl):
    return {"t": "Para", "c": list(inl)}


def s(t):
    return {"t": "Str", "c": t}


def header(level, text, ident=""):
    return {"t": "Header", "c": [level, [ident, [], []], [s(text)]]}


def test_empty_document_has_the_six_fixed_entries():
    data = epub(doc_json([]))
    z, names = entries(data)
    assert names == ["mimetype", "META-INF/container.xml", "EPUB/content.opf", "EPUB/nav.xhtml", "EPUB/toc.ncx",
                     "EPUB/text/title_page.xhtml"]
    first = z.infolist()[0]
    assert first.compress_type == zipfile.ZIP_STORED and z.read("mimetype") == b"application/epub+zip"
    assert all(i.date_time == (1980, 1, 1, 0, 0, 0) for i in z.infolist())
    opf = part(data, "EPUB/content.opf")
    assert "<dc:title>Untitled</dc:title>" in opf and "<dc:language>en-US</dc:language>" in opf
    assert '<spine toc="ncx">\n<itemref idref="title_page" linear="no"/>\n</spine>' in opf
    assert len(part(data, "META-INF/container.xml")) == 237
    assert "<h1" not in part(data, "EPUB/text/title_page.xhtml")


def test_reproducible_and_identifier_follows_blocks_only():
    a = epub(doc_json([para(s("x"))]))
    assert a == epub(doc_json([para(s("x"))]))
    ident = lambda d: part(d, "EPUB/content.opf").split("urn:uuid:")[1][:36]
    titled = epub(doc_json([para(s("x"))], {"title": {"t": "MetaString", "c": "T"}}))
    assert ident(a) == ident(titled) and ident(a) != ident(epub(doc_json([para(s("y"))])))


@pytest.mark.parametrize("meta, title", [
    ({"t": "MetaList", "c": [{"t": "MetaString", "c": "A"}, {"t": "MetaString", "c": "B"}]}, "A B"),
    ({"t": "MetaBool", "c": True}, "true"),
    ({"t": "MetaString", "c": "& < > \""}, "&amp; &lt; &gt; &quot;"),
    # The words of every inline: the contents of containers (a cite's own,
    # not its citations'), a space for each break, nothing of raw inlines
    # and notes.
    ({"t": "MetaInlines", "c": [
        s("a"), {"t": "Space"}, {"t": "Emph", "c": [{"t": "Strong", "c": [s("e")]}]}, {"t": "SoftBreak"},
        {"t": "Link", "c": [["", [], []], [{"t": "Underline", "c": [s("l")]}], ["u", ""]]}, {"t": "LineBreak"},
        {"t": "Image", "c": [["", [], []], [{"t": "Strikeout", "c": [s("i")]}], ["p.png", ""]]},
        {"t": "Code", "c": [["", [], []], "c"]}, {"t": "Math", "c": [{"t": "InlineMath"}, "m"]},
        {"t": "RawInline", "c": ["html", "<b>"]}, {"t": "Note", "c": [para(s("note"))]},
        {"t": "Quoted", "c": [{"t": "SingleQuote"}, [{"t": "Superscript", "c": [s("q")]}]]},
        {"t": "Cite", "c": [[{"citationId": "k", "citationPrefix": [s("pre")], "citationSuffix": [s("suf")],
                              "citationMode": {"t": "NormalCitation"}, "citationNoteNum": 0, "citationHash": 0}],
                            [{"t": "Subscript", "c": [s("ci")]}]]},
        {"t": "Span", "c": [["", [], []], [{"t": "SmallCaps", "c": [s("sp")]}]]}]}, "a e l icmqcisp"),
])
def test_titles(meta, title):
    data = epub(doc_json([], {"title": meta}))
    assert f"<dc:title>{title}</dc:title>" in part(data, "EPUB/content.opf")
    assert f"<docTitle><text>{title}</text></docTitle>" in part(data, "EPUB/toc.ncx")
    assert f'<h1 class="title">{title}</h1>' in part(data, "EPUB/text/title_page.xhtml")


def test_chapters_sections_and_identifiers():
    blocks = [para(s("Lead")), header(1, "Intro"), header(2, "Inner"), header(1, "Intro"), header(1, "intro"),
              {"t": "Header", "c": [1, ["", [], []], [s("Hello"), {"t": "Space"}, {"t": "Space"}, s("World")]]},
              header(1, "Q&A", "q&a")]
    data = epub(doc_json(blocks))
    z, names = entries(data)
    assert [n for n in names if n.startswith("EPUB/text/ch")] == [f"EPUB/text/ch00{k}.xhtml" for k in range(1, 7)]
    opf = part(data, "EPUB/content.opf")
    assert [f'<itemref idref="ch00{k}_xhtml"/>' in opf for k in range(1, 7)] == [True] * 6
    nav = part(data, "EPUB/nav.xhtml")
    for ident in ["section", "intro", "intro-1", "intro-2", "hello-world", "q_a"]:
        assert f'#{ident}"' in nav
    assert '<section id="inner" class="level2">' in part(data, "EPUB/text/ch002.xhtml")
    ncx = part(data, "EPUB/toc.ncx")
    assert 'id="nav6" playOrder="6"' in ncx and "Q&amp;A" in ncx


def page(body, body_type="bodymatter"):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE html>\n'
            '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">\n'
            '<head>\n<meta charset="utf-8" />\n<title>quillery</title>\n</head>\n'
            f'<body epub:type="{body_type}">\n{body}</body>\n</html>\n')


def nav_page(items):
    return page('<nav epub:type="toc" id="toc">\n<h1>Contents</h1>\n<ol>\n' + "".join(
        f'<li><a href="text/{href}">{label}</a></li>\n' for href, label in items) + '</ol>\n</nav>\n'
        '<nav epub:type="landmarks" id="landmarks" hidden="hidden">\n<ol>\n'
        '<li><a href="text/title_page.xhtml" epub:type="titlepage">Title Page</a></li>\n</ol>\n</nav>\n',
        "frontmatter")


def test_one_identifier_on_many_headers_takes_the_next_free_suffix():
    # Each base goes on from the suffix it reached: a-2, taken by a header
    # of its own, is passed over, across chapters too.
    link = {"t": "Link", "c": [["", [], []], [s("to five")], ["#a-4", ""]]}
    blocks = [header(1, "One", "a"), header(2, "Two", "a"), header(2, "Three", "a-2"), header(2, "Four", "a"),
              para(link), header(1, "Five", "a"), header(2, "a")]
    data = epub(doc_json(blocks))
    assert part(data, "EPUB/text/ch001.xhtml") == page(
        '<section id="a" class="level1">\n<h1>One</h1>\n<section id="a-1" class="level2">\n<h2>Two</h2>\n</section>\n'
        '<section id="a-2" class="level2">\n<h2>Three</h2>\n</section>\n<section id="a-3" class="level2">\n'
        '<h2>Four</h2>\n<p><a href="ch002.xhtml#a-4">to five</a></p>\n</section>\n</section>\n')
    assert part(data, "EPUB/text/ch002.xhtml") == page(
        '<section id="a-4" class="level1">\n<h1>Five</h1>\n<section id="a-5" class="level2">\n<h2>a</h2>\n'
        '</section>\n</section>\n')
    assert part(data, "EPUB/nav.xhtml") == nav_page([("ch001.xhtml#a", "One"), ("ch002.xhtml#a-4", "Five")])


def test_header_levels_far_beyond_six_neither_overflow_nor_nest_without_end():
    blocks = [header(l, f"h{l}") for l in (1, 2, 9223372036854775807, 3, 0, 1)] + [header(k, "d") for k in range(1, 2000)]
    data = epub(doc_json(blocks))
    assert "h9223372036854775807" in part(data, "EPUB/text/ch001.xhtml")


class Lookup:
    pass


def test_images_links_and_media():
    src_png = "data:image/png;base64," + base64.b64encode(PNG).decode()
    src_jpg = "data:image/jpeg;base64," + base64.b64encode(JPG).decode()
    img = lambda src, alt: {"t": "Image", "c": [["", [], []], [s(alt)], [src, ""]]}
    link = lambda url, text: {"t": "Link", "c": [["", [], []], [s(text)], [url, ""]]}
    blocks = [header(1, "x", "x"), para(img(src_png, "a"), img(src_png, "b"), img(src_jpg, "c"), img("missing.png", "gone"),
                    link("other.html", "plain"), link("#x", "in"), link("mailto:a", "mail"),
                    {"t": "Emph", "c": [img(src_png, "e")]})]
    data = epub(doc_json(blocks))
    z, names = entries(data)
    assert names[-2:] == ["EPUB/media/image0.png", "EPUB/media/image1.jpg"]
    ch = part(data, "EPUB/text/ch001.xhtml")
    assert ch.count('src="../media/image0.png"') == 3 and 'src="../media/image1.jpg"' in ch
    assert "gone" in ch and "missing.png" not in ch
    assert "plain" in ch and "other.html" not in ch and 'href="#x"' in ch and 'href="mailto:a"' in ch
    assert "data:image/png" not in ch  # nested images are packaged too
    assert '<item id="img1" href="media/image1.jpg" media-type="image/jpeg"/>' in part(data, "EPUB/content.opf")


def test_table_captions_get_the_chapter_treatment():
    png = "data:image/png;base64," + base64.b64encode(PNG).decode()
    A = ["", [], []]
    cap = [{"t": "Plain", "c": [{"t": "Link", "c": [A, [s("rel")], ["other.html", ""]]},
                                {"t": "Image", "c": [A, [s("pic")], [png, ""]]},
                                {"t": "Link", "c": [A, [s("gone")], ["#nowhere", ""]]}]}]
    cell = [A, {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": [s("c")]}]]
    table = {"t": "Table", "c": [A, [None, cap], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]], [A, []],
                                 [[A, 0, [], [[A, [cell]]]]], [A, []]]}
    data = epub(doc_json([table]))
    ch = part(data, "EPUB/text/ch001.xhtml")
    caption = ch[ch.index("<caption>"):ch.index("</caption>")]
    assert caption == '<caption>rel<img src="../media/image0.png" alt="pic" /><span>gone</span>'
    assert "EPUB/media/image0.png" in entries(data)[1]


@pytest.mark.parametrize("key, name", [
    ("a;b", "data-ab"), ("@click", "data-click"), ("v-on:click", "data-v-onclick"), ("on:click", "data-onclick"),
    ("data-x:y", "data-xy"), ("x\u2070y", "data-xy"), ("\u0434", "data-"), ("a.b_c-D", "data-a.b_c-D"),
])
def test_attribute_names_are_xml_names(key, name, tmp_path):
    import xml.etree.ElementTree as ET
    sp = {"t": "Span", "c": [["", [], [[key, "v"]]], [s("x")]]}
    data = epub(doc_json([para(sp)]))
    root = ET.fromstring(part(data, "EPUB/text/ch001.xhtml"))
    spans = list(root.iter("{http://www.w3.org/1999/xhtml}span"))
    assert [sp.attrib for sp in spans] == [{name: "v"}]


def test_chapters_and_link_targets_follow_the_sectioned_book():
    # A level-0 header closes every section; a section or division classed
    # level1 at the top then starts a chapter, one nested in a section does
    # not. Links reach identifiers in later chapters, but not those of
    # relative links (reduced to their text) nor identifiers nowhere.
    png = "data:image/png;base64," + base64.b64encode(PNG).decode()
    link = lambda url, text, ident="": {"t": "Link", "c": [[ident, [], []], [s(text)], [url, ""]]}
    div = lambda ident, classes, blocks: {"t": "Div", "c": [[ident, classes, []], blocks]}
    blocks = [
        header(1, "One", "one"),
        para(link("#two", "a"), link("#pic", "b"), link("#rel", "c"), link("#sp", "d"), link("#nowhere", "e"),
             link("#sub", "f"), link("#box", "g"), link("#inner", "h"), link("#one", "i")),
        header(1, "Two", "two"),
        para({"t": "Image", "c": [["pic", [], []], [s("p")], [png, ""]]}, link("other.html", "rel text", "rel"),
             {"t": "Span", "c": [["sp", [], []], []]}),
        header(0, "zero"),
        {"t": "Header", "c": [2, ["", ["level1"], []], [s("Sub")]]},
        div("inner", ["level1"], [header(3, "Inner")]),
        header(0, "zero again"),
        div("box", ["level1"], [header(2, "Boxed")]),
    ]
    data = epub(doc_json(blocks))
    z, names = entries(data)
    assert [n for n in names if n.startswith("EPUB/text/ch")] == [f"EPUB/text/ch00{k}.xhtml" for k in range(1, 5)]
    ch1 = part(data, "EPUB/text/ch001.xhtml")
    for href in ("ch002.xhtml#two", "ch002.xhtml#pic", "ch002.xhtml#sp", "ch003.xhtml#sub", "ch004.xhtml#box",
                 "ch003.xhtml#inner", "#one"):
        assert f'href="{href}"' in ch1
    assert "<span>c</span>" in ch1 and "<span>e</span>" in ch1
    nav = part(data, "EPUB/nav.xhtml")
    for file, ident, title in (("ch001", "one", "One"), ("ch002", "two", "Two"), ("ch003", "sub", "Sub"),
                               ("ch004", "box", "Boxed")):
        assert f'<li><a href="text/{file}.xhtml#{ident}">{title}</a></li>' in nav


@pytest.mark.parametrize("raw, kept", [
    ("<!-- a -- b -->", ""),
    ("<!-- ordinary -->", "<!-- ordinary -->"),
    ("<!-- unterminated", "<!-- unterminated-->"),
    # XML refuses a comment ending in "-", closed or not.
    ("<!-- a --->", ""),
    ("<!-- a -", ""),
    ("<!-- a - b -->", "<!-- a - b -->"),
    # Markup that cannot stay keeps its text, read as HTML.
    ("<div>open", "<div>\nopen\n</div>"),                  # not well-formed
    ("<b>x&nbsp;</b>", "<strong>x\u00a0</strong>"),          # HTML-only entity
    ("<b>bold</b>", "<b>bold</b>"),
    ("<p><b>x</b><i>y</i><b>z</b></p>", "<p><b>x</b><i>y</i><b>z</b></p>"),
    ("<p><x:b>q</x:b></p>", "<p>q</p>"),                     # a prefixed element
    ("<pre>Copyright &copy; 2024 words</pre>", "<pre><code>Copyright \u00a9 2024 words</code></pre>"),
    ('<p style="color:red">kept text</p>', "<p>kept text</p>"),
    ("<table><tr><td>cell</td></tr></table>", "<table>\n<tbody>\n<tr>\n<td>cell</td>\n</tr>\n</tbody>\n</table>"),
    ("<h2>inner</h2><p>after</p>", "<div>\n<h2>inner</h2>\n<p>after</p>\n</div>"),  # no section of its own
    ("<script>alert(1)</script>", ""),
    # Only harmless attributes stay; an identifier could repeat a section's.
    ('<div id="h" class="k" style="s" title="t" language="x">p</div>', '<div class="k" title="t">\np\n</div>'),
])
def test_raw_html_kept_when_well_formed_else_its_text(raw, kept):
    data = epub(doc_json([header(1, "h"), {"t": "RawBlock", "c": ["html", raw]}]))
    ch = part(data, "EPUB/text/ch001.xhtml")
    body = ch.split("<h1>h</h1>\n")[1].split("</section>")[0].strip()
    assert body == kept


def test_characters_xml_forbids_are_dropped_from_every_entry():
    import xml.etree.ElementTree as ET
    bad = "a\x08b\x0cc\x1fd\ufffee\uffff\tf"
    data = epub(doc_json([header(1, bad), para(s(bad))], meta={"title": {"t": "MetaString", "c": bad}}))
    z, names = entries(data)
    for name in names:
        if name.endswith((".xhtml", ".opf", ".ncx", ".xml")):
            ET.fromstring(z.read(name))  # raises on a forbidden character
    chapter = [n for n in names if n.startswith("EPUB/text/ch")][0]
    assert "abcde" in part(data, chapter)
    assert '{"t":"Str","c":"abcde"}' in q.convert(data, "epub", "json")


def test_round_trip_through_the_reader():
    md = "# One\n\nText with a note[^n] and *emphasis*.\n\n# Two\n\nSee [one](#one).\n\n[^n]: The note.\n"
    back = json.loads(q.convert(q.convert(md, "gfm", "epub"), "epub", "json"))
    text = json.dumps(back)
    assert '"Note"' in text and "The" in text and "emphasis" in text and "footnote-back" not in text


def epubcheck(data, tmp_path, name):
    jar = "/usr/share/java/epubcheck.jar"
    if not shutil.which("java") or not os.path.exists(jar):
        pytest.skip("epubcheck with Java is not installed")
    path = tmp_path / name
    path.write_bytes(data)
    r = subprocess.run(["java", "-jar", jar, str(path)], capture_output=True, text=True)
    assert r.returncode == 0 and "ERROR" not in r.stdout + r.stderr, (r.stdout + r.stderr)[-3000:]


def test_epubcheck_accepts_commonmark_examples(tmp_path):
    from test_docx_write import commonmark_examples
    examples = commonmark_examples()
    if not examples:
        shared("conformance")
    assert len(examples) > 600
    # Each example read alone, then one chapter per example, in a few books.
    for k in range(0, len(examples), 220):
        blocks = []
        for n, ex in enumerate(examples[k:k + 220], k):
            blocks.append(header(1, f"Example {n}"))
            blocks += json.loads(q.convert(ex, "commonmark", "json"))["blocks"]
        epubcheck(epub(doc_json(blocks)), tmp_path, f"cm{k}.epub")


WORD = re.compile(r"\w+")


def test_our_reader_reads_back_the_words_of_every_example_and_pro_git():
    # The reference keeps the text of raw HTML as the EPUB writer does: each
    # example written as HTML and read back (alone, as an unclosed comment or
    # element of one example would swallow the next ones in one page).
    from test_docx_write import commonmark_examples
    examples = commonmark_examples()
    if not examples:
        shared("conformance")
    for k in range(0, len(examples), 220):
        blocks, expected = [], []
        for n, ex in enumerate(examples[k:k + 220], k):
            chapter = [header(1, f"Example {n}")] + json.loads(q.convert(ex, "commonmark", "json"))["blocks"]
            expected += WORD.findall(q.convert(q.convert(doc_json(chapter), "json", "html"), "html", "plain"))
            blocks += chapter
        assert WORD.findall(q.convert(epub(doc_json(blocks)), "epub", "plain")) == expected, k
    md = lzma.open(shared("corpus", "progit.md.xz"), "rt").read()
    assert WORD.findall(q.convert(q.convert(md, "gfm", "epub"), "epub", "plain")) == WORD.findall(
        q.convert(md, "gfm", "plain"))


def test_epubcheck_accepts_pro_git_and_rich_documents(tmp_path):
    md = lzma.open(shared("corpus", "progit.md.xz"), "rt").read()
    epubcheck(q.convert(md, "gfm", "epub"), tmp_path, "progit.epub")
    png = "data:image/png;base64," + base64.b64encode(PNG).decode()
    rich = (f"# Pictures & notes\n\n![a picture]({png})\n\nText[^1] and $x^2$ and $$\\int x$$\n\n"
            "| a | b |\n|:-|-:|\n| 1 | 2 |\n\n> quote\n\n- [x] task\n\n```python\nprint(1)\n```\n\n"
            f"# Again\n\n![same]({png}) <span>raw</span>\n\n[^1]: A note with *emphasis*.\n")
    epubcheck(q.convert(rich, "pandoc_markdown", "epub"), tmp_path, "rich.epub")
    keys = [[k, "v"] for k in ("a;b", "@click", "v-on:click", "x\u2070", "\u3400", "\U0001F600", "id", "id", "X", "data-x")]
    spans = para({"t": "Span", "c": [["i", ["c"], keys + [["class", "d"]]], [s("x")]]})
    epubcheck(epub(doc_json([spans])), tmp_path, "names.epub")
    epubcheck(q.convert(open(shared("corpus", "progit1m.epub"), "rb").read(), "epub", "epub"), tmp_path, "again.epub")


@pytest.mark.parametrize("url, href", [
    ("https://e.com/a%20b", "https://e.com/a%20b"),         # an escape stays as written
    ("https://e.com/a b", "https://e.com/a%20b"),
    ("http://e.com/100%", "http://e.com/100%25"),            # a "%" that starts no escape
    ("https://e.com/\u00fc%zz%4", "https://e.com/\u00fc%25zz%254"),
    ("https://[::1]/x[y]#f#g", "https://[::1]/x%5By%5D#f%23g"),  # brackets only in the host, one "#"
    ('mailto:a@b?x="y"&z=<{|}>', "mailto:a@b?x=%22y%22&amp;z=%3C%7B%7C%7D%3E"),
    ("https://e.com/a\\b^c`d", "https://e.com/a%5Cb%5Ec%60d"),
    # At the very end: an escape stays, a "%" with one digit or none is
    # escaped, as is a space, and a "#" only after the first.
    ("https://e.com/a%41", "https://e.com/a%41"),
    ("https://e.com/a%4", "https://e.com/a%254"),
    ("https://e.com/a%", "https://e.com/a%25"),
    ("https://e.com/a ", "https://e.com/a%20"),
    ("https://e.com/a#", "https://e.com/a#"),
    ("https://e.com/a##", "https://e.com/a#%23"),
    ("https://e.com/%7e", "https://e.com/%7e"),
])
def test_external_links_encode_only_what_no_uri_may_hold(url, href):
    link = {"t": "Link", "c": [["", [], []], [s("x")], [url, ""]]}
    data = epub(doc_json([header(1, "T", "t"), para(link)]))
    assert part(data, "EPUB/text/ch001.xhtml") == page(
        f'<section id="t" class="level1">\n<h1>T</h1>\n<p><a href="{href}">x</a></p>\n</section>\n')


def test_identifiers_are_xml_names_and_links_follow_them(tmp_path):
    # Each identifier is written as an XML name without a colon, and the
    # links to it are rewritten alike, in its chapter and from others.
    link = lambda url: {"t": "Link", "c": [["", [], []], [s(url)], [url, ""]]}
    span = lambda ident: {"t": "Span", "c": [[ident, [], []], [s("s")]]}
    blocks = [header(1, "One", "my id"), para(link("#my id"), link("#1"), link("#a:b"), link("#q&a"), link("#\u00fcber")),
              header(1, "Two", "q&a"), para(span("1"), span("a:b"), span("\u00fcber"), span(" x\u00d7"))]
    data = epub(doc_json(blocks))
    assert part(data, "EPUB/text/ch001.xhtml") == page(
        '<section id="my_id" class="level1">\n<h1>One</h1>\n<p><a href="#my_id">#my id</a><a href="ch002.xhtml#_1">#1</a>'
        '<a href="ch002.xhtml#a_b">#a:b</a><a href="ch002.xhtml#q_a">#q&amp;a</a>'
        '<a href="ch002.xhtml#\u00fcber">#\u00fcber</a></p>\n</section>\n')
    assert part(data, "EPUB/text/ch002.xhtml") == page(
        '<section id="q_a" class="level1">\n<h1>Two</h1>\n<p><span id="_1">s</span><span id="a_b">s</span>'
        '<span id="\u00fcber">s</span><span id="_x_">s</span></p>\n</section>\n')
    assert part(data, "EPUB/nav.xhtml") == nav_page([("ch001.xhtml#my_id", "One"), ("ch002.xhtml#q_a", "Two")])
    epubcheck(data, tmp_path, "ids.epub")


def test_percent_encoded_links_follow_the_identifiers_they_decode_to(tmp_path):
    # Matched as written, then percent-decoded, as a browser matches them:
    # "#a%20b" goes to "a b", "#%C3%BCber" to "\u00fcber"; "#a%20c" to the element
    # "a%20c", though "a c" is one too; a fragment decoding to no identifier
    # ("x y", "o " with an escape cut short) leaves the text alone.
    link = lambda url: {"t": "Link", "c": [["", [], []], [s(url)], [url, ""]]}
    span = lambda ident: {"t": "Span", "c": [[ident, [], []], [s("s")]]}
    blocks = [header(1, "One", "o"),
              para(link("#a%20b"), link("#%C3%BCber"), link("#a%20c"), link("#x%20y"), link("#o%2")),
              header(1, "Two", "t"), para(span("a b"), span("\u00fcber"), span("a%20c"), span("a c"))]
    data = epub(doc_json(blocks))
    assert part(data, "EPUB/text/ch001.xhtml") == page(
        '<section id="o" class="level1">\n<h1>One</h1>\n<p><a href="ch002.xhtml#a_b">#a%20b</a>'
        '<a href="ch002.xhtml#\u00fcber">#%C3%BCber</a><a href="ch002.xhtml#a_20c">#a%20c</a><span>#x%20y</span>'
        '<span>#o%2</span></p>\n</section>\n')
    assert part(data, "EPUB/text/ch002.xhtml") == page(
        '<section id="t" class="level1">\n<h1>Two</h1>\n<p><span id="a_b">s</span><span id="\u00fcber">s</span>'
        '<span id="a_20c">s</span><span id="a_c">s</span></p>\n</section>\n')
    epubcheck(data, tmp_path, "percent.epub")


@pytest.mark.parametrize("raw, kept", [
    ("<b>bold</b>", "<b>bold</b>"),
    ("<abbr title=\"x\">b&nbsp;c</abbr>", '<span class="abbr" title="x">b\u00a0c</span>'),
    ('<span style="x">', ""),  # a tag alone holds no text
    ("<i>open", "<em>open</em>"),
    # Dropped, a block or break tag keeps the words on either side apart.
    ("<div>two</div><div>blocks</div>", " "),
])
def test_raw_inline_html_kept_when_well_formed_else_its_text(raw, kept):
    raw_inline = {"t": "RawInline", "c": ["html", raw]}
    data = epub(doc_json([header(1, "h", "h"), para(s("a"), raw_inline, s("z"))]))
    assert part(data, "EPUB/text/ch001.xhtml") == page(
        f'<section id="h" class="level1">\n<h1>h</h1>\n<p>a{kept}z</p>\n</section>\n')


def test_raw_html_text_reaches_the_reader_and_epubcheck(tmp_path):
    md = '# h\n\n<pre>Copyright &copy; 2024 words</pre>\n\n<p style="color:red">kept text</p>\n\n<h2>inner</h2>\n'
    data = q.convert(md, "gfm", "epub")
    epubcheck(data, tmp_path, "raw.epub")
    assert q.convert(data, "epub", "plain") == "\n\nh\n\n    Copyright \u00a9 2024 words\n\nkept text\n\ninner\n"


ACCESSIBILITY = (
    '<meta property="schema:accessMode">textual</meta>\n'
    '<meta property="schema:accessModeSufficient">textual</meta>\n'
    '<meta property="schema:accessibilityFeature">alternativeText</meta>\n'
    '<meta property="schema:accessibilityFeature">readingOrder</meta>\n'
    '<meta property="schema:accessibilityFeature">structuralNavigation</meta>\n'
    '<meta property="schema:accessibilityFeature">tableOfContents</meta>\n'
    '<meta property="schema:accessibilityHazard">none</meta>\n')


def package_document(uuid, title, lang, chapters, media):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="epub-id">\n'
            '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">\n'
            f'<dc:identifier id="epub-id">urn:uuid:{uuid}</dc:identifier>\n<dc:title>{title}</dc:title>\n'
            f'<dc:language>{lang}</dc:language>\n<meta property="dcterms:modified">1980-01-01T00:00:00Z</meta>\n'
            + ACCESSIBILITY + '</metadata>\n<manifest>\n'
            '<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>\n'
            '<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>\n'
            '<item id="title_page" href="text/title_page.xhtml" media-type="application/xhtml+xml"/>\n'
            + "".join(f'<item id="{c.replace(".", "_")}" href="text/{c}" media-type="application/xhtml+xml"/>\n'
                      for c in chapters)
            + "".join(f'<item id="img{k}" href="{name}" media-type="{kind}"/>\n' for k, (name, kind) in enumerate(media))
            + '</manifest>\n<spine toc="ncx">\n<itemref idref="title_page" linear="no"/>\n'
            + "".join(f'<itemref idref="{c.replace(".", "_")}"/>\n' for c in chapters) + '</spine>\n</package>\n')


def ncx(uuid, title, labels):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">\n'
            f'<head><meta name="dtb:uid" content="urn:uuid:{uuid}"/></head>\n'
            f'<docTitle><text>{title}</text></docTitle>\n<navMap>\n'
            + "".join(f'<navPoint id="nav{n}" playOrder="{n}"><navLabel><text>{label}</text></navLabel>'
                      f'<content src="text/{file}"/></navPoint>\n' for n, (file, label) in enumerate(labels, 1))
            + '</navMap>\n</ncx>\n')


CONTAINER = ('<?xml version="1.0" encoding="UTF-8"?><container version="1.0" '
             'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile '
             'full-path="EPUB/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>')


def test_every_package_part_of_a_small_book_whole():
    src = "data:image/png;base64," + base64.b64encode(PNG).decode()
    blocks = [para(s("Lead")), header(1, "One", "one"), para({"t": "Image", "c": [["", [], []], [s("pic")], [src, ""]]}),
              header(1, "Q&A", "two")]
    meta = {"title": {"t": "MetaInlines", "c": [s("A"), {"t": "Space"}, s("<&>\"'")]},
            "author": {"t": "MetaList", "c": [{"t": "MetaString", "c": "Ann"}, {"t": "MetaString", "c": ""},
                                              {"t": "MetaInlines", "c": [s("Bo"), {"t": "Emph", "c": [s("b")]}]}]},
            "lang": {"t": "MetaString", "c": "de"}}
    data = epub(doc_json(blocks, meta))
    z = zipfile.ZipFile(io.BytesIO(data))
    chapters = ["ch001.xhtml", "ch002.xhtml", "ch003.xhtml"]
    assert [(i.filename, i.compress_type, i.date_time) for i in z.infolist()] == [
        ("mimetype", zipfile.ZIP_STORED, (1980, 1, 1, 0, 0, 0))] + [
        (name, zipfile.ZIP_DEFLATED, (1980, 1, 1, 0, 0, 0)) for name in
        ["META-INF/container.xml", "EPUB/content.opf", "EPUB/nav.xhtml", "EPUB/toc.ncx", "EPUB/text/title_page.xhtml"]
        + [f"EPUB/text/{c}" for c in chapters] + ["EPUB/media/image0.png"]]
    assert z.read("mimetype") == b"application/epub+zip" and z.read("EPUB/media/image0.png") == PNG
    assert part(data, "META-INF/container.xml") == CONTAINER
    uuid = "8cfda91c-1d98-a521-b32d-54fe82a85678"
    title = "A &lt;&amp;&gt;&quot;&#39;"
    assert part(data, "EPUB/content.opf") == package_document(uuid, title, "de", chapters,
                                                              [("media/image0.png", "image/png")])
    # A chapter without a title of its own is labelled with the book's.
    labels = [("ch001.xhtml", title), ("ch002.xhtml", "One"), ("ch003.xhtml", "Q&amp;A")]
    assert part(data, "EPUB/toc.ncx") == ncx(uuid, title, labels)
    assert part(data, "EPUB/nav.xhtml") == nav_page(
        [("ch001.xhtml#section", title), ("ch002.xhtml#one", "One"), ("ch003.xhtml#two", "Q&amp;A")])
    assert part(data, "EPUB/text/title_page.xhtml") == page(
        f'<section epub:type="titlepage" class="titlepage">\n<h1 class="title">{title}</h1>\n'
        '<p class="author">Ann</p>\n<p class="author">Bob</p>\n</section>\n', "frontmatter")
    assert part(data, "EPUB/text/ch001.xhtml") == page(
        '<section id="section" class="level1 unnumbered">\n<h1 class="unnumbered"></h1>\n<p>Lead</p>\n</section>\n')
    assert part(data, "EPUB/text/ch002.xhtml") == page(
        '<section id="one" class="level1">\n<h1>One</h1>\n<p><img src="../media/image0.png" alt="pic" /></p>\n'
        '</section>\n')


def test_an_empty_document_gives_untitled_parts_whole():
    data = epub(doc_json([]))
    uuid = part(data, "EPUB/content.opf").split("urn:uuid:")[1][:36]
    assert part(data, "EPUB/content.opf") == package_document(uuid, "Untitled", "en-US", [], [])
    assert part(data, "EPUB/toc.ncx") == ncx(uuid, "Untitled", [])
    assert part(data, "EPUB/nav.xhtml") == nav_page([])
    assert part(data, "EPUB/text/title_page.xhtml") == page(
        '<section epub:type="titlepage" class="titlepage">\n</section>\n', "frontmatter")
    # A chapter with no title in a book with none is "Untitled" too.
    data = epub(doc_json([para(s("x"))]))
    uuid = part(data, "EPUB/content.opf").split("urn:uuid:")[1][:36]
    assert part(data, "EPUB/toc.ncx") == ncx(uuid, "Untitled", [("ch001.xhtml", "Untitled")])
    assert part(data, "EPUB/nav.xhtml") == nav_page([("ch001.xhtml#section", "Untitled")])


@pytest.mark.parametrize("data, name, kind", [
    (PNG, "media/image0.png", "image/png"),
    (JPG, "media/image0.jpg", "image/jpeg"),
    (b"GIF87a" + b"\0" * 8, "media/image0.gif", "image/gif"),
    (b"GIF89a" + b"\0" * 8, "media/image0.gif", "image/gif"),
    (b"RIFF\0\0\0\0WEBPVP8 ", "media/image0.webp", "image/webp"),
    (b"<svg xmlns='http://www.w3.org/2000/svg'/>", "media/image0.svg", "image/svg+xml"),
    (b"<?xml version='1.0'?><svg/>", "media/image0.svg", "image/svg+xml"),
    (b"BM" + b"\0" * 30, None, None),  # a kind a reading system need not show: its text stays
])
def test_image_kinds_name_the_entry_and_media_type(data, name, kind):
    src = "data:application/octet-stream;base64," + base64.b64encode(data).decode()
    out = epub(doc_json([header(1, "T", "t"), para({"t": "Image", "c": [["", [], []], [s("alt")], [src, ""]]})]))
    opf = part(out, "EPUB/content.opf")
    uuid = opf.split("urn:uuid:")[1][:36]
    assert opf == package_document(uuid, "Untitled", "en-US", ["ch001.xhtml"], [(name, kind)] if name else [])
    body = f'<img src="../{name}" alt="alt" />' if name else "alt"
    assert part(out, "EPUB/text/ch001.xhtml") == page(
        f'<section id="t" class="level1">\n<h1>T</h1>\n<p>{body}</p>\n</section>\n')
    assert entries(out)[1][7:] == ([f"EPUB/{name}"] if name else [])
    if name:
        # An SVG root without the SVG namespace is given it.
        packaged = data.replace(b"<svg/>", b'<svg xmlns="http://www.w3.org/2000/svg"/>')
        assert zipfile.ZipFile(io.BytesIO(out)).read(f"EPUB/{name}") == packaged


def test_levels_beyond_six_are_sections_of_level_six():
    blocks = [header(1, "a"), header(5, "b"), header(7, "c"), header(9, "d"), header(6, "e"), header(2, "f")]
    assert part(epub(doc_json(blocks)), "EPUB/text/ch001.xhtml") == page(
        '<section id="a" class="level1">\n<h1>a</h1>\n<section id="b" class="level5">\n<h5>b</h5>\n'
        '<section id="c" class="level6">\n<h6>c</h6>\n</section>\n<section id="d" class="level6">\n<h6>d</h6>\n'
        '</section>\n<section id="e" class="level6">\n<h6>e</h6>\n</section>\n</section>\n'
        '<section id="f" class="level2">\n<h2>f</h2>\n</section>\n</section>\n')


def data_uri(kind, data):
    return f"data:{kind};base64," + base64.b64encode(data).decode()


def chapter_body(blocks):
    """The packaged media and the body of the one chapter."""
    data = epub(doc_json(blocks))
    media = [n for n in entries(data)[1] if n.startswith("EPUB/media/")]
    return media, part(data, "EPUB/text/ch001.xhtml").split('<body epub:type="bodymatter">\n')[1].split("</body>")[0]


A = ["", [], []]
H1 = header(1, "h", "h")


def test_images_are_named_in_the_order_the_chapter_walk_meets_them():
    # A definition list's terms come before its definitions. A term without
    # a definition is given an empty one.
    img = lambda kind, data, alt: {"t": "Image", "c": [A, [s(alt)], [data_uri(kind, data), ""]]}
    gif = b"GIF89a" + b"\0" * 8
    dl = {"t": "DefinitionList", "c": [[[img("image/png", PNG, "t0")], [[{"t": "Plain", "c": [img("image/jpeg", JPG, "d0")]}]]],
                                       [[img("image/gif", gif, "t1")], []]]}
    assert chapter_body([H1, dl]) == (
        ["EPUB/media/image0.png", "EPUB/media/image1.gif", "EPUB/media/image2.jpg"],
        '<section id="h" class="level1">\n<h1>h</h1>\n<dl>\n<dt><img src="../media/image0.png" alt="t0" /></dt>\n'
        '<dd>\n<img src="../media/image2.jpg" alt="d0" />\n</dd>\n<dt><img src="../media/image1.gif" alt="t1" /></dt>\n'
        '<dd>\n\n</dd>\n</dl>\n</section>\n')


SVG_LINKS = (
    '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="10">'
    '<a xlink:href="other.html#x"><rect width="1" height="1"/></a>'
    '<a href="https://e.com/a b"><text>ext</text></a>'
    '<a xlink:href="#two" class="c"><text> to \n  two &amp; </text></a>'
    '<a href="#nowhere" target="_top" xlink:title="t" id="n"><circle r="1"/></a>'
    '<a href="mailto:a@b.c"/>'
    '<a href="http://e.com/"><title>T</title><circle r="1"/></a>'
    '<a xlink:href="http://e.com/" xlink:title="T"><circle r="1"/></a>'
    '<a href=""><circle r="1"/></a>'
    '<a href="#two" xlink:href="zzz.html"><text>both</text></a>'
    '<a><text>no target</text></a>'
    '<foreignObject width="5" height="5"><div xmlns="http://www.w3.org/1999/xhtml"><a href="x.html">w</a> '
    '<a href="#one">o</a></div></foreignObject>'
    '</svg>')


def test_links_inside_svg_images_are_written_from_the_media_folder():
    # The image is a file under media/: a relative link goes (its content
    # stays, in a group; in HTML inside the image, a span), a "#" link goes to
    # the chapter holding its identifier or, when none does, goes too; a URL
    # is escaped as in the chapters. A link that stays gets a title of its
    # words, or of its target. An image that is no well-formed XML stays as
    # it is.
    prefixed = ('<?xml version="1.0"?><s:svg xmlns:s="http://www.w3.org/2000/svg" width="2" height="2">'
                '<s:a href="y.html"><s:rect width="1" height="1"/></s:a>'
                '<s:a href="http://e.com/"><s:text>e</s:text></s:a></s:svg>')
    broken = '<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"><a href="y.html"></b></svg>'
    uri = lambda svg: data_uri("image/svg+xml", svg.encode())
    data = epub(f"# One\n\n![a]({uri(SVG_LINKS)}) ![b]({uri(prefixed)}) ![c]({uri(broken)})\n\n# Two\n\ntext\n",
                "markdown")
    z = zipfile.ZipFile(io.BytesIO(data))
    assert z.read("EPUB/media/image0.svg").decode() == (
        '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="10">'
        '<g><rect width="1" height="1"/></g>'
        '<a href="https://e.com/a%20b"><title>ext</title><text>ext</text></a>'
        '<a xlink:href="../text/ch002.xhtml#two" class="c"><title>to two &amp;</title><text> to \n  two &amp; </text></a>'
        '<g id="n"><circle r="1"/></g>'
        '<a href="mailto:a@b.c"><title>mailto:a@b.c</title></a>'
        '<a href="http://e.com/"><title>T</title><circle r="1"/></a>'
        '<a xlink:href="http://e.com/" xlink:title="T"><circle r="1"/></a>'
        '<g><circle r="1"/></g>'
        '<a href="../text/ch002.xhtml#two" xlink:href="../text/ch002.xhtml#two"><title>both</title><text>both</text></a>'
        '<a><text>no target</text></a>'
        '<foreignObject width="5" height="5"><div xmlns="http://www.w3.org/1999/xhtml"><span>w</span> '
        '<a href="../text/ch001.xhtml#one">o</a></div></foreignObject>'
        '</svg>')
    assert z.read("EPUB/media/image1.svg").decode() == (
        '<?xml version="1.0"?><s:svg xmlns:s="http://www.w3.org/2000/svg" width="2" height="2">'
        '<s:g><s:rect width="1" height="1"/></s:g>'
        '<s:a href="http://e.com/"><s:title>e</s:title><s:text>e</s:text></s:a></s:svg>')
    assert z.read("EPUB/media/image2.svg").decode() == broken


def test_link_titles_in_svg_images_are_bounded():
    # Links inside links each take at most 256 bytes of the words inside
    # them, cut between characters.
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"><a href="http://e.com/">'
           '<a href="http://f.com/"><text>' + "\u00e9" * 200 + '</text></a></a></svg>')
    data = epub(f"![a]({data_uri('image/svg+xml', svg.encode())})\n", "markdown")
    title = "<title>" + "\u00e9" * 128 + "</title>"
    assert zipfile.ZipFile(io.BytesIO(data)).read("EPUB/media/image0.svg").decode() == (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"><a href="http://e.com/">{title}'
        f'<a href="http://f.com/">{title}<text>' + "\u00e9" * 200 + '</text></a></a></svg>')


@pytest.mark.parametrize("words,title", [
    # The 256th byte is the last of a character, the first of one, or inside one of two, three or four bytes:
    # the title ends before that character.
    ("\u00e9" * 200, "\u00e9" * 128),
    ("a" + "\u00e9" * 200, "a" + "\u00e9" * 127),
    ("\u20ac" * 100, "\u20ac" * 85),
    ("ab" + "\u20ac" * 100, "ab" + "\u20ac" * 84),
    ("\U0001F600" * 70, "\U0001F600" * 64),
    ("ab" + "\U0001F600" * 70, "ab" + "\U0001F600" * 63),
    ("x" + "\U0001F600" * 70, "x" + "\U0001F600" * 63),
    ("xyz" + "\U0001F600" * 70, "xyz" + "\U0001F600" * 63),
])
def test_link_titles_in_svg_images_end_between_characters(words, title):
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"><a href="http://e.com/"><text>{words}'
           '</text></a></svg>')
    data = epub(f"![a]({data_uri('image/svg+xml', svg.encode())})\n", "markdown")
    assert zipfile.ZipFile(io.BytesIO(data)).read("EPUB/media/image0.svg") == (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"><a href="http://e.com/"><title>{title}</title>'
        f'<text>{words}</text></a></svg>').encode()


def test_epubcheck_follows_links_inside_inline_svg_of_a_web_page(tmp_path):
    page = ('<h1 id="top">Grammar</h1><p>Rule:</p>'
            '<svg class="railroad" width="60" height="20" viewBox="0 0 60 20">'
            '<a class="link" xlink:href="items.html#grammar-Item"><rect width="20" height="10"></rect>'
            '<text x="1" y="8">Item</text></a><a xlink:href="#items"><text x="30" y="8">on</text></a>'
            '<a href="https://example.com/r"><path d="M0 0h1"></path></a></svg>'
            '<h1 id="items">Items</h1><p>More.</p>')
    data = epub(page, "html")
    assert zipfile.ZipFile(io.BytesIO(data)).read("EPUB/media/image0.svg").decode() == (
        '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" class="railroad" '
        'width="60" height="20" viewBox="0 0 60 20"><g class="link"><rect width="20" height="10"></rect>'
        '<text x="1" y="8">Item</text></g><a xlink:href="../text/ch002.xhtml#items"><title>on</title>'
        '<text x="30" y="8">on</text></a><a href="https://example.com/r"><title>https://example.com/r</title>'
        '<path d="M0 0h1"></path></a></svg>')
    epubcheck(data, tmp_path, "svg-links.epub")
    jar = "/usr/share/java/epubcheck.jar"
    r = subprocess.run(["java", "-jar", jar, str(tmp_path / "svg-links.epub")], capture_output=True, text=True)
    assert "WARNING" not in r.stdout + r.stderr, (r.stdout + r.stderr)[-3000:]


def test_raw_html_blocks_are_read_in_every_block_list():
    r = {"t": "RawBlock", "c": ["html", '<p style="x">t</p>']}
    cell = [A, {"t": "AlignDefault"}, 1, 1, [r]]
    table = {"t": "Table", "c": [A, [None, [r]], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]], [A, []],
                                 [[A, 0, [], [[A, [cell]]]]], [A, []]]}
    blocks = [H1, r, {"t": "BlockQuote", "c": [r]}, {"t": "BulletList", "c": [[r]]}, {"t": "Div", "c": [A, [r]]}, table,
              para(s("n"), {"t": "Note", "c": [r]}), {"t": "Figure", "c": [A, [None, [r]], [r]]},
              {"t": "DefinitionList", "c": [[[s("t")], [[r]]]]}]
    assert chapter_body(blocks) == ([], (
        '<section id="h" class="level1">\n<h1>h</h1>\n<p>t</p>\n<blockquote>\n<p>t</p>\n</blockquote>\n'
        '<ul>\n<li><p>t</p></li>\n</ul>\n<div>\n<p>t</p>\n</div>\n'
        '<table>\n<caption><p>t</p></caption>\n<tbody>\n<tr>\n<td><p>t</p></td>\n</tr>\n</tbody>\n</table>\n'
        '<p>n<a href="#fn1" class="footnote-ref" id="fnref1" role="doc-noteref"><sup>1</sup></a></p>\n'
        '<figure>\n<p>t</p>\n<figcaption><p>t</p></figcaption>\n</figure>\n'
        '<dl>\n<dt>t</dt>\n<dd>\n<p>t</p>\n</dd>\n</dl>\n</section>\n'
        '<section id="footnotes" class="footnotes footnotes-end-of-document" role="doc-endnotes">\n<hr />\n<ol>\n'
        '<li id="fn1"><p>t<a href="#fnref1" class="footnote-back" role="doc-backlink">\u21a9\ufe0e</a></p></li>\n'
        '</ol>\n</section>\n'))


def test_inline_rewrites_reach_every_depth():
    # Inside emphasis, a link reduced to its text holds raw HTML read into
    # its words, an image not packaged, a tag alone (dropped) and an internal
    # link; a note holds a packaged image in a link reduced to its text; raw
    # HTML read into words holds an image not packaged.
    raw = lambda t: {"t": "RawInline", "c": ["html", t]}
    link = lambda url, *inl: {"t": "Link", "c": [A, list(inl), [url, ""]]}
    img = lambda src, alt: {"t": "Image", "c": [A, [s(alt)], [src, ""]]}
    inner = [s("a"), raw("<i>open"), img("missing.png", "alt"), raw('<span style="x">'), link("#h", s("in"))]
    blocks = [H1, para({"t": "Emph", "c": [link("rel.html", *inner)]},
                       {"t": "Note", "c": [para(link("x.html", img(data_uri("image/png", PNG), "n")))]},
                       {"t": "Span", "c": [A, [raw('<b style="q">w<img src="y.png" alt="v"/></b>'),
                                               link("http://e/a b", s("e"))]]})]
    assert chapter_body(blocks) == (["EPUB/media/image0.png"], (
        '<section id="h" class="level1">\n<h1>h</h1>\n'
        '<p><em>a<em>open</em>alt<a href="#h">in</a></em>'
        '<a href="#fn1" class="footnote-ref" id="fnref1" role="doc-noteref"><sup>1</sup></a>'
        '<span><strong>wv</strong><a href="http://e/a%20b">e</a></span></p>\n</section>\n'
        '<section id="footnotes" class="footnotes footnotes-end-of-document" role="doc-endnotes">\n<hr />\n<ol>\n'
        '<li id="fn1"><p><img src="../media/image0.png" alt="n" /><a href="#fnref1" class="footnote-back" '
        'role="doc-backlink">\u21a9\ufe0e</a></p></li>\n</ol>\n</section>\n'))


# --- Chapters every reading system accepts ----------------------------------

def bodies(data):
    """The body of every chapter, in order."""
    z = zipfile.ZipFile(io.BytesIO(data))
    return [z.read(n).decode().split('<body epub:type="bodymatter">\n')[1].split("</body>")[0]
            for n in z.namelist() if n.startswith("EPUB/text/ch")]


def link(url, text, ident=""):
    return {"t": "Link", "c": [[ident, [], []], [s(text)], [url, ""]]}


def span(ident, text):
    return {"t": "Span", "c": [[ident, [], []], [s(text)]]}


LEAD = '<section id="section" class="level1 unnumbered">\n<h1 class="unnumbered"></h1>\n'

# Highlighted code names its lines after its identifier only while that is
# at most 64 bytes; past it the lines go unnamed and reserve nothing.
AT_BOUND, PAST_BOUND = "b" * 64, "c" * 65


def code_lines(ident=None):
    if ident is None:
        return '<span>x</span>\n<span>y</span>'
    return (f'<span id="{ident}-1"><a href="#{ident}-1" aria-hidden="true" tabindex="-1"></a>x</span>\n'
            f'<span id="{ident}-2"><a href="#{ident}-2" aria-hidden="true" tabindex="-1"></a>y</span>')


def source_code(ident, lines):
    return (f'<div class="sourceCode" id="{ident}"><pre class="sourceCode python"><code class="sourceCode python">'
            f'{lines}</code></pre></div>\n')


# Each case: its source, the source's format, and the chapters' bodies.
READER_CASES = {
    # Identifiers that become the same XML name stay apart, and each link
    # goes to the identifier it names (a section also by its name as
    # written out, unless something has that name); one naming nothing
    # keeps its text and its own identifier.
    "same-xml-name": (doc_json([
        header(1, "One", "a b"),
        para(span("x y", "s"), link("#a:b", "1"), link("#a_b", "2"), link("#a b", "3"), link("#x y", "4"),
             link("#x:y", "5"), link("#x_y", "6"), link("#x_y-1", "7"), link("#two", "8"),
             link("#nowhere", "9", "kept")),
        {"t": "Div", "c": [["x:y", [], []], [para(s("d"))]]},
        header(1, "Two"),
        para(span("a:b", "ab"), span("x_y", "xy"), span("a_b", "a_b"))]), "json", [
        '<section id="a_b" class="level1">\n<h1>One</h1>\n<p><span id="x_y">s</span><a href="ch002.xhtml#a_b">1</a>'
        '<a href="ch002.xhtml#a_b-1">2</a><a href="#a_b">3</a><a href="#x_y">4</a><a href="#x_y-1">5</a>'
        '<a href="ch002.xhtml#x_y">6</a><span>7</span><a href="ch002.xhtml#two">8</a><span id="kept">9</span></p>\n'
        '<div id="x_y-1">\n<p>d</p>\n</div>\n</section>\n',
        '<section id="two" class="level1">\n<h1>Two</h1>\n<p><span id="a_b">ab</span><span id="x_y">xy</span>'
        '<span id="a_b-1">a_b</span></p>\n</section>\n']),
    # An "id" pair stands for a missing identifier, made unique like one.
    "id-pairs": (doc_json([para({"t": "Span", "c": [["", ["c"], [["id", "b"]]], [s("x")]]},
                                {"t": "Span", "c": [["", [], [["k", "v"], ["id", "b"]]], [s("y")]]},
                                link("#b", "l"), link("#q", "m")),
                           {"t": "Div", "c": [["", [], [["id", "q"]]], []]}]), "json", [
        LEAD + '<p><span id="b" class="c">x</span><span id="b-1" data-k="v">y</span><a href="#b">l</a>'
        '<a href="#q">m</a></p>\n<div id="q">\n\n</div>\n</section>\n']),
    # Chapters whose only identifiers are on images, or on code.
    "images-and-code": (doc_json([
        header(1, "I", "i"),
        para(*[{"t": "Image", "c": [["p", [], []], [s(alt)], [data_uri("image/png", PNG), ""]]} for alt in "ab"],
             link("#p", "to a")),
        header(1, "C", "c"),
        para(*[{"t": "Code", "c": [["c", [], []], "c"]}] * 2)]), "json", [
        '<section id="i" class="level1">\n<h1>I</h1>\n<p><img src="../media/image0.png" alt="a" id="p" />'
        '<img src="../media/image0.png" alt="b" id="p-1" /><a href="#p">to a</a></p>\n</section>\n',
        '<section id="c" class="level1">\n<h1>C</h1>\n<p><code id="c-1">c</code><code id="c-2">c</code></p>\n'
        '</section>\n']),
    # Chapters whose only identifiers besides their section's are on a
    # division, a table, a figure, a code block or a nested heading.
    "block-identifiers": (doc_json([
        header(1, "D", "k"), {"t": "Div", "c": [["k", [], []], []]},
        header(1, "T", "t"), {"t": "Table", "c": [["t", [], []], [None, []], [[{"t": "AlignDefault"},
                                                  {"t": "ColWidthDefault"}]], [A, []],
                                                  [[A, 0, [], [[A, [[A, {"t": "AlignDefault"}, 1, 1,
                                                                     [{"t": "Plain", "c": [s("c")]}]]]]]]], [A, []]]},
        header(1, "F", "f"), {"t": "Figure", "c": [["f", [], []], [None, []], [para(s("x"))]]},
        header(1, "B", "b"), {"t": "CodeBlock", "c": [["b", [], []], "x"]},
        header(1, "H", "h"), {"t": "Div", "c": [A, [header(2, "h", "h")]]}]), "json", [
        '<section id="k" class="level1">\n<h1>D</h1>\n<div id="k-1">\n\n</div>\n</section>\n',
        '<section id="t" class="level1">\n<h1>T</h1>\n<table id="t-1">\n<tbody>\n<tr>\n<td>c</td>\n</tr>\n</tbody>\n'
        '</table>\n</section>\n',
        '<section id="f" class="level1">\n<h1>F</h1>\n<figure id="f-1">\n<p>x</p>\n</figure>\n</section>\n',
        '<section id="b" class="level1">\n<h1>B</h1>\n<pre id="b-1"><code>x</code></pre>\n</section>\n',
        '<section id="h" class="level1">\n<h1>H</h1>\n<div>\n<h2 id="h-1">h</h2>\n</div>\n</section>\n']),
    # A heading's identifier taken from its text, and an anchor inside it
    # with the same one: the anchor gives way, links go to the heading.
    "heading-anchor": ('<h2>TTY <a id="tty" href="#tty">#</a></h2><p>See <a href="#tty">tty</a>.</p>', "html", [
        LEAD + '<section id="tty" class="level2">\n<h2>TTY <a href="#tty" id="tty-1">#</a></h2>\n'
        '<p>See <a href="#tty">tty</a>.</p>\n</section>\n</section>\n']),
    # The names the chapter's notes and highlighted code are given
    # (footnotes, fn1, fnref1, cb1 and its lines, a named block's lines)
    # are not given to anything else in that chapter; another chapter may
    # use them.
    "writer-names": ("# Footnotes\n\nText[^1] [x]{#fn1} [y]{#cb1-2} [z]{#foo-1} [to the notes](#footnotes) "
                     "[to x](#fn1)\n\n```python\nx = 1\n```\n\n```{.python #foo}\na\nb\n```\n\n# Other\n\n"
                     "[q]{#footnotes} [r]{#cb1}\n\n[^1]: note\n", "pandoc_markdown", [
        '<section id="footnotes-1" class="level1">\n<h1>Footnotes</h1>\n<p>Text<a href="#fn1" class="footnote-ref" '
        'id="fnref1" role="doc-noteref"><sup>1</sup></a> <span id="fn1-1">x</span> <span id="cb1-2-1">y</span> '
        '<span id="foo-1">z</span> <a href="#footnotes-1">to the notes</a> <a href="#fn1-1">to x</a></p>\n'
        '<div class="sourceCode" id="cb1"><pre class="sourceCode python"><code class="sourceCode python">'
        '<span id="cb1-1"><a href="#cb1-1" aria-hidden="true" tabindex="-1"></a>x <span class="op">=</span> '
        '<span class="dv">1</span></span></code></pre></div>\n'
        '<div class="sourceCode" id="foo-2"><pre class="sourceCode python"><code class="sourceCode python">'
        '<span id="foo-2-1"><a href="#foo-2-1" aria-hidden="true" tabindex="-1"></a>a</span>\n'
        '<span id="foo-2-2"><a href="#foo-2-2" aria-hidden="true" tabindex="-1"></a>b</span></code></pre></div>\n'
        '</section>\n<section id="footnotes" class="footnotes footnotes-end-of-document" role="doc-endnotes">\n'
        '<hr />\n<ol>\n<li id="fn1"><p>note<a href="#fnref1" class="footnote-back" role="doc-backlink">\u21a9\ufe0e'
        '</a></p></li>\n</ol>\n</section>\n',
        '<section id="other" class="level1">\n<h1>Other</h1>\n<p><span id="footnotes">q</span> '
        '<span id="cb1">r</span></p>\n</section>\n']),
    # Identifiers that only look like those names (a number with a leading
    # zero, or one followed by more) keep their own, in a chapter with notes
    # and highlighted code: headings' sections, a nested heading, spans.
    "near-writer-names": (doc_json([
        header(1, "Notes", "fn01"), para(s("Text"), {"t": "Note", "c": [para(s("n"))]}),
        header(2, "Refs", "fnref01"), {"t": "Div", "c": [A, [header(3, "Code", "cb01-1")]]},
        para(span("fn0", "t"), span("cb1-01", "u"), span("fnref1x", "v")),
        {"t": "CodeBlock", "c": [["", ["python"], []], "x"]}]), "json", [
        '<section id="fn01" class="level1">\n<h1>Notes</h1>\n<p>Text<a href="#fn1" class="footnote-ref" '
        'id="fnref1" role="doc-noteref"><sup>1</sup></a></p>\n<section id="fnref01" class="level2">\n<h2>Refs</h2>\n'
        '<div>\n<h3 id="cb01-1">Code</h3>\n</div>\n'
        '<p><span id="fn0">t</span><span id="cb1-01">u</span><span id="fnref1x">v</span></p>\n'
        '<div class="sourceCode" id="cb1"><pre class="sourceCode python"><code class="sourceCode python">'
        '<span id="cb1-1"><a href="#cb1-1" aria-hidden="true" tabindex="-1"></a>x</span></code></pre></div>\n'
        '</section>\n</section>\n<section id="footnotes" class="footnotes footnotes-end-of-document" '
        'role="doc-endnotes">\n<hr />\n<ol>\n<li id="fn1"><p>n<a href="#fnref1" class="footnote-back" '
        'role="doc-backlink">\u21a9\ufe0e</a></p></li>\n</ol>\n</section>\n']),
    # Every "cb{n}" with a suffix is a code line's name where code is
    # highlighted (raw HTML holding a pre element may become such code), so
    # "cb1" there becomes "cb1_"; where code is not highlighted "cb1" stays.
    "code-names": ('# H\n\n[r]{#cb1} [s]{#cb1}\n\n<pre class="python" style="x">x = 1</pre>\n\n# cb1\n\n```\nq\n```\n',
                   "pandoc_markdown", [
        '<section id="h" class="level1">\n<h1>H</h1>\n<p><span id="cb1_">r</span> <span id="cb1_-1">s</span></p>\n'
        '<div class="sourceCode" id="cb1"><pre class="sourceCode python"><code class="sourceCode python">'
        '<span id="cb1-1"><a href="#cb1-1" aria-hidden="true" tabindex="-1"></a>x <span class="op">=</span> '
        '<span class="dv">1</span></span></code></pre></div>\n</section>\n',
        '<section id="cb1" class="level1">\n<h1>cb1</h1>\n<pre><code>q</code></pre>\n</section>\n']),
    # A name at the bound keeps its lines' names from everything after it;
    # one past it (also one pushed past it by its suffix) names no lines, so
    # a span may have the name its first line would have had.
    "long-code-names": (doc_json([
        header(1, "L", "l"),
        para(span("b" * 63 + "-1", "s"), span(PAST_BOUND + "-1", "t")),
        {"t": "CodeBlock", "c": [["b" * 63, ["python"], []], "x\ny"]},
        {"t": "CodeBlock", "c": [[AT_BOUND, ["python"], []], "x\ny"]},
        para(span(AT_BOUND + "-2", "u"), span("b" * 63 + "-2-1", "v")),
        {"t": "CodeBlock", "c": [[PAST_BOUND, ["python"], []], "x\ny\n"]}]), "json", [
        f'<section id="l" class="level1">\n<h1>L</h1>\n<p><span id="{"b" * 63}-1">s</span>'
        f'<span id="{PAST_BOUND}-1">t</span></p>\n'
        + source_code("b" * 63 + "-2", code_lines()) + source_code(AT_BOUND, code_lines(AT_BOUND))
        + f'<p><span id="{AT_BOUND}-2-1">u</span><span id="{"b" * 63}-2-1">v</span></p>\n' + source_code(PAST_BOUND, code_lines())
        + '</section>\n']),
    # Only the attributes the element may carry: no presentational table
    # attributes, no event handlers; a link's and an image's own stay.
    "attributes": ('<table border="1" cellspacing="0" cellpadding="2" width="100%" align="center" bgcolor="#fff" '
                   'rules="all" summary="s" frame="box" class="t" title="x" onclick="f()"><tr><td>a</td></tr></table>'
                   '<p><a href="http://e.com/" target="_blank" rev="x" onmouseover="y" hreflang="en">l</a> '
                   '<span onclick="z" lang="de" data-x="1">s</span></p><div align="left" onload="x" role="note">d</div>',
                   "html", [
        LEAD + '<table class="t" title="x">\n<tbody>\n<tr>\n<td>a</td>\n</tr>\n</tbody>\n</table>\n'
        '<p><a href="http://e.com/" target="_blank" hreflang="en">l</a> <span lang="de" data-x="1">s</span></p>\n'
        '<div role="note">\nd\n</div>\n</section>\n']),
    # A details element and a container of no meaning of its own are
    # divisions; the attributes a division may not carry are dropped.
    "containers": ("<details open id=d><summary>S</summary><p>a</p><pre>x\ny</pre></details>"
                   "<form action=/s method=get><div>f</div></form>", "html", [
        LEAD + '<div id="d" class="details">\nS\n<p>a</p>\n<pre><code>x\ny</code></pre>\n</div>\n'
        '<div class="form">\n<div>\nf\n</div>\n</div>\n</section>\n']),
    # Cells keep their identifiers as XML names, unique in the chapter in
    # document order (a cell's before the spans in it), and links follow.
    "cell-ids": ('<p><a href="#1c">c</a> <a href="#x">x</a> <a href="#h">h</a> <a href="#a b">ab</a></p>'
                 '<table><tr><th id=h>H</th><th id=x>X</th></tr><tr><td id=1c><span id=x>s</span> <span id=h>t</span>'
                 '</td><td id="a b"></td></tr></table><p id=x>p</p>', "html", [
        LEAD + '<p><a href="#_1c">c</a> <a href="#x">x</a> <a href="#h">h</a> <a href="#a_b">ab</a></p>\n'
        '<table>\n<thead>\n<tr>\n<th id="h">H</th>\n<th id="x">X</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n'
        '<td id="_1c"><span id="x-1">s</span> <span id="h-1">t</span></td>\n<td id="a_b"></td>\n</tr>\n</tbody>\n'
        '</table>\n<p><span id="x-2">p</span></p>\n</section>\n']),
    # (also where cells alone bear identifiers)
    "cell-id-alone": ('<p><a href="#1 c">c</a></p><table><tr><td id="1 c">x</td></tr></table>', "html", [
        LEAD + '<p><a href="#_1_c">c</a></p>\n<table>\n<tbody>\n<tr>\n<td id="_1_c">x</td>\n</tr>\n</tbody>\n</table>\n'
        '</section>\n']),
    # The identifiers of a web page's paragraphs, terms, lists, formatting
    # and cells, and the links to them.
    "linked-ids": (LINKED_IDS_PAGE, "html", [
        LEAD + '<p>To <a href="#p">p</a> <a href="#dl">dl</a> <a href="#t">dt</a> <a href="#d">dd</a> '
        '<a href="#ul">ul</a> <a href="#q">blockquote</a> <a href="#n">nav</a> <a href="#s">sup</a> <a href="#b">b</a> '
        '<a href="#c">cite</a> <a href="#m">summary</a> <a href="#h">th</a> <a href="#r">td</a></p>\n'
        '<p><span id="p">Para <span id="b"><strong>bold</strong></span> <span id="c">cite</span>.</span></p>\n'
        '<div id="dl">\n<dl>\n<dt><span id="t">Term</span></dt>\n<dd>\n<span id="d">Def</span>\n</dd>\n</dl>\n</div>\n'
        '<div id="ul">\n<ul>\n<li>item</li>\n</ul>\n</div>\n'
        '<div id="q">\n<blockquote>\n<p>quote</p>\n</blockquote>\n</div>\n<div id="n">\n<p>nav</p>\n</div>\n'
        '<p>Mark<span id="s"><sup>1</sup></span></p>\n<div class="details">\n<span id="m">Sum</span>\n<p>more</p>\n'
        '</div>\n<table>\n<thead>\n<tr>\n<th id="h">H</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td id="r">cell</td>\n'
        '</tr>\n</tbody>\n</table>\n</section>\n']),
    # A term without a definition is given an empty one.
    "terms-alone": ("<dl><dt>t</dt><dt>u</dt></dl><dl><dt>v</dt><dd>w</dd><dt>x</dt></dl>", "html", [
        LEAD + '<dl>\n<dt>t<br />\nu</dt>\n<dd>\n\n</dd>\n</dl>\n<dl>\n<dt>v</dt>\n<dd>\nw\n</dd>\n<dt>x</dt>\n<dd>\n\n'
        '</dd>\n</dl>\n</section>\n']),
    # Raw block and break tags that cannot stay keep the words on either
    # side apart (one space, none beside a space or at the end); other
    # dropped tags join nothing.
    "dropped-tags": (doc_json([para(s("Aa"), {"t": "RawInline", "c": ["html", "</p><p>"]}, s("Bb"),
                                    {"t": "RawInline", "c": ["html", "<span style=\"x\">"]}, s("Cc"), {"t": "Space"},
                                    {"t": "RawInline", "c": ["html", "<li>"]}, s("Dd"),
                                    {"t": "RawInline", "c": ["html", "<li>"]},
                                    {"t": "RawInline", "c": ["html", "<em style=\"x\">"]},
                                    {"t": "RawInline", "c": ["html", "</li>"]}, s("Ee"),
                                    {"t": "RawInline", "c": ["html", "<div>"]})]), "json", [
        LEAD + '<p>Aa BbCc Dd Ee</p>\n</section>\n']),
    "list-in-cell": ("| a |\n|---|\n| <ul><li>linux</li><li>win32</li></ul> |\n", "gfm", [
        LEAD + '<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>linux win32</td>\n</tr>\n'
        '</tbody>\n</table>\n</section>\n']),
    # Comments ending in "-" are no XML comments: dropped, in raw blocks
    # and inlines alike, closed or not.
    "comment-dash": ("x <!-- b ---> y\n\n<p>q<!-- c --->r</p>\n", "gfm", [
        LEAD + '<p>x  y</p>\n<p>qr</p>\n\n</section>\n']),
}


@pytest.mark.parametrize("name", READER_CASES)
def test_chapters_reading_systems_accept(name):
    src, fmt, expected = READER_CASES[name]
    assert bodies(q.convert(src, fmt, "epub")) == expected


def test_reading_systems_accept_the_cases_and_their_second_pass(tmp_path):
    # All the cases in one book, a chapter each; then the book read and
    # written again keeps every word and stays valid.
    svg = data_uri("image/svg+xml", b'<svg width="4" height="4"><rect id="r" width="4" height="4"/>'
                                    b'<use xlink:href="#r"/></svg>')
    blocks = [header(1, "svg"), para({"t": "Image", "c": [A, [s("pic")], [svg, ""]]})]
    for name, (src, fmt, _) in READER_CASES.items():
        blocks += [header(1, name)] + json.loads(q.convert(src, fmt, "json"))["blocks"]
    first = epub(doc_json(blocks))
    epubcheck(first, tmp_path, "cases.epub")
    second = q.convert(first, "epub", "epub")
    epubcheck(second, tmp_path, "cases-again.epub")
    # (Only the empty leading heading each reading adds stands out.)
    assert q.convert(second, "epub", "plain").strip() == q.convert(first, "epub", "plain").strip()


@pytest.mark.parametrize("svg, packaged", [
    (b'<svg width="4"/>', b'<svg xmlns="http://www.w3.org/2000/svg" width="4"/>'),
    # After a declaration, a comment and a document type; XLink bound when
    # its names are used.
    (b'<?xml version="1.0"?>\n<!-- c -->\n<!DOCTYPE svg [<!ENTITY e ">">]>\n<svg\n><use xlink:href="#a"/></svg>',
     b'<?xml version="1.0"?>\n<!-- c -->\n<!DOCTYPE svg [<!ENTITY e ">">]>\n<svg xmlns="http://www.w3.org/2000/svg" '
     b'xmlns:xlink="http://www.w3.org/1999/xlink"\n><use xlink:href="#a"/></svg>'),
    # Bindings already there stay alone.
    (b"<svg xmlns='http://www.w3.org/2000/svg' title='a>b'><use xlink:href='#a'/></svg>",
     b"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns='http://www.w3.org/2000/svg' title='a>b'>"
     b"<use xlink:href='#a'/></svg>"),
    (b'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"/>',
     b'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"/>'),
    # Roots that are not a plain svg element, and tags left open, stay as
    # they are.
    (b'<svg:svg xmlns:svg="http://www.w3.org/2000/svg"/>', b'<svg:svg xmlns:svg="http://www.w3.org/2000/svg"/>'),
    (b'<?xml version="1.0"?><svgx/>', b'<?xml version="1.0"?><svgx/>'),
    (b'<svg width="4"', b'<svg width="4"'),
    (b'<?xml version="1.0"?><!-- open <svg/>', b'<?xml version="1.0"?><!-- open <svg/>'),
])
def test_svg_images_are_packaged_with_their_namespace(svg, packaged):
    out = epub(doc_json([H1, para({"t": "Image", "c": [A, [s("p")], [data_uri("image/svg+xml", svg), ""]]})]))
    assert zipfile.ZipFile(io.BytesIO(out)).read("EPUB/media/image0.svg") == packaged
