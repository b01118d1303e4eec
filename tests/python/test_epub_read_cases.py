"""The EPUB reader as tables of whole outputs: finding the package document
and its errors, metadata, manifest and spine, paths, the rewrites that merge
the chapters (identifiers, links, images, footnotes, dropped sections), the
media handed to package writers, damaged entries and the archive budget."""
import base64
import io
import json
import random
import zipfile

import pytest

import _quillery as q
from epubfix import CONTAINER, book, package, opf, xhtml
from zipdamage import encrypted, flipped, without


def archive(files, stored=()):
    """A ZIP of `files` ({name: text or bytes}, in order); names in `stored`
    are written uncompressed."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in files.items():
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_STORED if name in stored else zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return buf.getvalue()


def damaged(files, name, marker):
    """An archive whose entry `name`, stored, has the byte after `marker`
    changed, so that its checksum no longer matches."""
    data = archive(files, stored=(name,))
    marker = marker if isinstance(marker, bytes) else marker.encode()
    at = data.index(marker) + len(marker)
    return data[:at] + bytes([data[at] ^ 0x20]) + data[at + 1:]


def raw_opf(inner):
    return ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" '
            f'xmlns:dc="http://purl.org/dc/elements/1.1/">{inner}</package>')


def failure(data):
    with pytest.raises(q.ConversionError) as e:
        q.convert(data, "epub", "json")
    return str(e.value)


def doc(data):
    return json.loads(q.convert(data, "epub", "json"))


def blocks(data):
    return doc(data)["blocks"]


def html(data):
    return q.convert(data, "epub", "html")


S = lambda t: {"t": "Str", "c": t}
SP = {"t": "Space"}


def anchor(prefix):
    return {"t": "Para", "c": [{"t": "Span", "c": [[prefix, [], []], []]}]}


def para(*inlines):
    return {"t": "Para", "c": list(inlines)}


def link(text, url, classes=()):
    return {"t": "Link", "c": [["", list(classes), []], [S(text)], [url, ""]]}


def note(*blocks_):
    return {"t": "Note", "c": list(blocks_)}


def inl(text):
    return {"t": "MetaInlines", "c": [S(text)]}


def mlist(*texts):
    return {"t": "MetaList", "c": [inl(t) for t in texts]}


OK_OPF = opf([("c", "c.xhtml")], ["c"])
OK_CHAPTER = xhtml("<p>ok</p>")
M = "invalid epub input: "


# --- Finding the package document, and the errors on the way ---------------

@pytest.mark.parametrize("files, message", [
    # No container entry at all.
    ({"mimetype": "application/epub+zip", "OEBPS/content.opf": OK_OPF},
     "missing required part: META-INF/container.xml"),
    # The container's name is matched exactly.
    ({"META-INF/Container.xml": CONTAINER.format("OEBPS/content.opf"), "OEBPS/content.opf": OK_OPF},
     "missing required part: META-INF/container.xml"),
    # A container without rootfiles, or whose rootfile names no path.
    ({"META-INF/container.xml": "<container/>"}, "missing required part: rootfile"),
    ({"META-INF/container.xml": '<container><rootfiles><rootfile media-type="x"/></rootfiles></container>'},
     "missing required part: rootfile"),
    # Only the first rootfiles is looked in.
    ({"META-INF/container.xml": '<container><rootfiles/><rootfiles><rootfile full-path="OEBPS/content.opf"/>'
                                '</rootfiles></container>', "OEBPS/content.opf": OK_OPF},
     "missing required part: rootfile"),
    # rootfiles and rootfile are children, not any descendants.
    ({"META-INF/container.xml": '<container><x><rootfiles><rootfile full-path="OEBPS/content.opf"/></rootfiles></x>'
                                '</container>', "OEBPS/content.opf": OK_OPF},
     "missing required part: rootfile"),
    ({"META-INF/container.xml": '<container><rootfiles><x><rootfile full-path="OEBPS/content.opf"/></x></rootfiles>'
                                '</container>', "OEBPS/content.opf": OK_OPF},
     "missing required part: rootfile"),
    # Attributes are matched by their name as written.
    ({"META-INF/container.xml": '<container><rootfiles><rootfile c:full-path="OEBPS/content.opf"/></rootfiles>'
                                '</container>', "OEBPS/content.opf": OK_OPF},
     "missing required part: rootfile"),
    # The package document's path is an exact entry name.
    ({"META-INF/container.xml": CONTAINER.format("OEBPS/content.opf")}, "missing required part: the package document"),
    ({"META-INF/container.xml": CONTAINER.format("./OEBPS/content.opf"), "OEBPS/content.opf": OK_OPF},
     "missing required part: the package document"),
    ({"META-INF/container.xml": CONTAINER.format("oebps/content.opf"), "OEBPS/content.opf": OK_OPF},
     "missing required part: the package document"),
    # Malformed container and package documents.
    ({"META-INF/container.xml": "<container"}, "malformed XML part: syntax error: tag at byte 0 is not closed"),
    ({"META-INF/container.xml": CONTAINER.format("p.opf"), "p.opf": "<package><unclosed></package>"},
     "malformed XML part: ill-formed document: expected `</unclosed>`, but `</package>` was found at byte 19"),
    ({"META-INF/container.xml": CONTAINER.format("p.opf"), "p.opf": "<package>&nbsp;</package>"},
     "malformed XML part: unknown entity reference: &nbsp;"),
    ({"META-INF/container.xml": CONTAINER.format("p.opf"), "p.opf": ""},
     "malformed XML part: document has no root element"),
    ({"META-INF/container.xml": CONTAINER.format("p.opf"), "p.opf": "<a>" * 257 + "</a>" * 257},
     "malformed XML part: element nesting deeper than 256 levels"),
])
def test_package_document_errors(files, message):
    assert failure(archive(files)) == M + message


@pytest.mark.parametrize("container", [
    # A prefixed rootfile counts; the root element's name does not matter.
    '<c:container><c:rootfiles><c:rootfile full-path="OEBPS/content.opf"/></c:rootfiles></c:container>',
    # The first rootfile with a path wins, after one without.
    '<anything><rootfiles><rootfile/><rootfile full-path="OEBPS/content.opf"/><rootfile full-path="x.opf"/>'
    '</rootfiles></anything>',
    # Other children come before the rootfiles.
    '<container><links/><rootfiles><link/><rootfile full-path="OEBPS/content.opf"/></rootfiles></container>',
])
def test_container_forms_that_find_the_package(container):
    files = {"META-INF/container.xml": container, "OEBPS/content.opf": OK_OPF, "OEBPS/c.xhtml": OK_CHAPTER,
             "x.opf": opf([("c", "c.xhtml")], []), "c.xhtml": xhtml("<p>wrong</p>")}
    assert blocks(archive(files)) == [anchor("c.xhtml"), para(S("ok"))]


def test_archive_errors():
    assert failure(b"not a zip") == M + (
        "not a readable epub (zip) archive: invalid Zip archive: too short to hold an end of central directory "
        "record; the input is 9 bytes with no archive signature: pass the document's bytes, "
        "open(path, \"rb\").read(), not its name")


@pytest.mark.parametrize("name, why", [
    ("META-INF/container.xml", "it is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 5"),
    ("OEBPS/content.opf", "it is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 5"),
])
def test_required_parts_that_are_not_utf8(name, why):
    files = {"META-INF/container.xml": CONTAINER.format("OEBPS/content.opf"), "OEBPS/content.opf": OK_OPF}
    files[name] = b"<?xml\xe9" + files[name].encode()[5:]
    assert failure(archive(files)) == M + f"unreadable part: {name} ({why})"


@pytest.mark.parametrize("name", ["META-INF/container.xml", "OEBPS/content.opf"])
def test_required_parts_that_fail_their_checksum(name):
    files = {"META-INF/container.xml": CONTAINER.format("OEBPS/content.opf"), "OEBPS/content.opf": OK_OPF}
    assert failure(damaged(files, name, "<?xml")) == M + f"unreadable part: {name} (its data is damaged: CRC-32 mismatch)"


# --- Metadata ---------------------------------------------------------------

@pytest.mark.parametrize("metadata, meta", [
    # Every key from its element.
    ("<dc:title>T</dc:title><dc:creator>C</dc:creator><dc:language>fr</dc:language>"
     "<dc:identifier>urn:x</dc:identifier><dc:date>2020-01-02</dc:date><dc:description>D</dc:description>"
     "<dc:rights>R</dc:rights><dc:publisher>P</dc:publisher>",
     {"title": inl("T"), "author": inl("C"), "language": inl("fr"), "identifier": inl("urn:x"),
      "date": inl("2020-01-02"), "description": inl("D"), "rights": inl("R"), "publisher": inl("P")}),
    # Two or more of one element: a list in document order.
    ('<dc:identifier id="b">urn:b</dc:identifier><dc:title>One</dc:title><dc:identifier>urn:a</dc:identifier>'
     "<dc:title>Two</dc:title><dc:date>2</dc:date><dc:date>1</dc:date><dc:language>de</dc:language>"
     "<dc:language>en</dc:language><dc:publisher>P1</dc:publisher><dc:publisher>P2</dc:publisher>"
     "<dc:rights>R1</dc:rights><dc:rights>R2</dc:rights><dc:description>D1</dc:description>"
     "<dc:description>D2</dc:description><dc:creator>Z</dc:creator><dc:creator>A</dc:creator>",
     {"identifier": mlist("urn:b", "urn:a"), "title": mlist("One", "Two"), "date": mlist("2", "1"),
      "language": mlist("de", "en"), "publisher": mlist("P1", "P2"), "rights": mlist("R1", "R2"),
      "description": mlist("D1", "D2"), "author": mlist("Z", "A")}),
    # Elements that are not taken.
    ('<dc:contributor>x</dc:contributor><dc:subject>s</dc:subject><meta property="dcterms:modified">2020</meta>'
     '<meta name="cover" content="c"/><dc:source>y</dc:source><dc:type>t</dc:type><dc:format>f</dc:format>'
     '<dc:relation>r</dc:relation><link href="x"/><dc:coverage>c</dc:coverage>', {}),
    # Names are compared exactly, and only children of the metadata count.
    ("<dc:Title>x</dc:Title><dc:creators>y</dc:creators><dc:lang>z</dc:lang><x><dc:title>n</dc:title></x>", {}),
    # Any prefix, or none.
    ("<opf:title>o</opf:title><title>u</title><x:creator>c</x:creator>", {"title": mlist("o", "u"), "author": inl("c")}),
    # The direct text only, references replaced, spaces and line breaks kept
    # in one Str.
    ("<dc:title>A <b>bold</b>&amp; B</dc:title><dc:description>  two\n  lines </dc:description>",
     {"title": inl("A & B"), "description": inl("  two\n  lines ")}),
    # Empty text leaves the value out; a list keeps the others.
    ("<dc:rights/><dc:publisher></dc:publisher><dc:date><x>2020</x></dc:date><dc:creator/><dc:creator>B</dc:creator>",
     {"author": inl("B")}),
])
def test_metadata(metadata, meta):
    assert doc(book([], metadata=metadata))["meta"] == meta


def test_metadata_only_from_the_first_metadata_child_of_the_root():
    data = package({"OEBPS/content.opf": raw_opf(
        "<dc:title>root</dc:title><x><metadata><dc:title>deep</dc:title></x></metadata>"
        "<metadata><dc:title>first</dc:title></metadata><metadata><dc:title>second</dc:title></metadata>"
        "<manifest/><spine/>").replace("</x></metadata>", "</metadata></x>")})
    assert doc(data) == {"pandoc-api-version": [1, 23, 1], "meta": {"title": inl("first")}, "blocks": []}


def test_chapter_head_adds_no_metadata():
    chapter = ('<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head>'
               '<title>Head</title><meta name="author" content="X"/></head><body><p>b</p></body></html>')
    data = package({"OEBPS/c.xhtml": chapter, "OEBPS/content.opf": opf([("c", "c.xhtml")], ["c"], "")})
    assert doc(data) == {"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": [anchor("c.xhtml"), para(S("b"))]}


# --- Manifest and spine -----------------------------------------------------

def chapters_book(manifest, spine, more=""):
    files = {f"OEBPS/{n}.xhtml": xhtml(f"<p>{n}</p>") for n in ("a", "b", "c")}
    files["OEBPS/content.opf"] = raw_opf(f"<metadata/>{manifest}{spine}{more}")
    return package(files)


ITEMS = ('<manifest><item id="a" href="a.xhtml"/><item id="b" href="b.xhtml"/>'
         '<item id="c" href="c.xhtml"/></manifest>')


def read_as(*names):
    out = []
    for n in names:
        out += [anchor(f"{n}.xhtml"), para(S(n))]
    return out


@pytest.mark.parametrize("manifest, spine, expected", [
    # The spine's order, not the manifest's.
    (ITEMS, '<spine><itemref idref="c"/><itemref idref="a"/><itemref idref="b"/></spine>', read_as("c", "a", "b")),
    # linear="no" leaves the item out, anchor and all; other values keep it.
    (ITEMS, '<spine><itemref idref="a" linear="no"/><itemref idref="b" linear="No"/>'
            '<itemref idref="c" linear="false"/></spine>', read_as("b", "c")),
    (ITEMS, '<spine><itemref idref="a" linear="yes"/><itemref idref="b" linear=""/>'
            '<itemref idref="c" linear=" no"/></spine>', read_as("a", "b", "c")),
    # An itemref without idref, or naming no item, leaves nothing.
    (ITEMS, '<spine><itemref/><itemref idref="z"/><itemref idref="b"/><itemref idref=""/></spine>', read_as("b")),
    # Itemrefs by local name, children of the spine only.
    (ITEMS, '<spine><opf:itemref idref="a"/><itemrefs idref="b"/><item idref="b"/><x><itemref idref="c"/></x>'
            '</spine>', read_as("a")),
    # Only the first spine and the first manifest.
    (ITEMS, '<spine><itemref idref="b"/></spine><spine><itemref idref="a"/></spine>', read_as("b")),
    ('<manifest><item id="a" href="a.xhtml"/></manifest><manifest><item id="b" href="b.xhtml"/></manifest>',
     '<spine><itemref idref="a"/><itemref idref="b"/></spine>', read_as("a")),
    # Items need both id and href, by name as written; any prefix on item.
    ('<manifest><item id="a"/><item href="b.xhtml"/><item opf:id="c" href="c.xhtml"/><x:item id="b" href="b.xhtml"/>'
     '<x><item id="a" href="a.xhtml"/></x></manifest>',
     '<spine><itemref idref="a"/><itemref idref="b"/><itemref idref="c"/></spine>', read_as("b")),
    # No spine, or an empty manifest: no chapters.
    (ITEMS, "", []),
    ("<manifest/>", '<spine><itemref idref="a"/></spine>', []),
    # Ids are exact.
    (ITEMS, '<spine><itemref idref="A"/><itemref idref=" a"/><itemref idref="c"/></spine>', read_as("c")),
])
def test_manifest_and_spine(manifest, spine, expected):
    assert blocks(chapters_book(manifest, spine)) == expected


def test_navigation_documents_are_not_read_for_the_book():
    # The NCX and a nav document outside the spine add nothing; the spine
    # alone decides what is read.
    ncx = ('<ncx><navMap><navPoint id="n"><navLabel><text>From NCX</text></navLabel><content src="b.xhtml"/>'
           '</navPoint></navMap></ncx>')
    files = {"OEBPS/a.xhtml": xhtml("<p>a</p>"), "OEBPS/b.xhtml": xhtml("<p>b</p>"), "OEBPS/toc.ncx": ncx,
             "OEBPS/nav.xhtml": xhtml('<nav epub:type="toc"><ol><li><a href="a.xhtml">From nav</a></li></ol></nav>'),
             "OEBPS/content.opf": raw_opf(
                 '<metadata/><manifest><item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>'
                 '<item id="nav" href="nav.xhtml" properties="nav"/><item id="a" href="a.xhtml"/>'
                 '<item id="b" href="b.xhtml"/></manifest><spine toc="ncx"><itemref idref="b"/><itemref idref="a"/>'
                 '</spine><guide><reference type="text" href="a.xhtml"/></guide>')}
    assert blocks(package(files)) == [anchor("b.xhtml"), para(S("b")), anchor("a.xhtml"), para(S("a"))]


# --- Paths: package folder, joining, percent-decoding -----------------------

@pytest.mark.parametrize("opf_path, href, entry, prefix", [
    ("OEBPS/content.opf", "Text/c.xhtml", "OEBPS/Text/c.xhtml", "c.xhtml"),
    ("a/b/content.opf", "../c.xhtml", "a/c.xhtml", "c.xhtml"),
    ("content.opf", "Text/c.xhtml", "Text/c.xhtml", "c.xhtml"),
    # A leading "/" stays inside the folder; ".." stops at the root.
    ("OEBPS/content.opf", "/c.xhtml", "OEBPS/c.xhtml", "c.xhtml"),
    ("OEBPS/content.opf", "../../../c.xhtml", "c.xhtml", "c.xhtml"),
    ("OEBPS/content.opf", "./x/.//../c.xhtml", "OEBPS/c.xhtml", "c.xhtml"),
    ("OEBPS//content.opf", "c.xhtml", "OEBPS/c.xhtml", "c.xhtml"),
    # The fragment is neither part of the path nor of the prefix.
    ("OEBPS/content.opf", "T/c.xhtml#top", "OEBPS/T/c.xhtml", "c.xhtml"),
    # Percent-decoding for the entry only: up to the last byte, either case
    # of hex digit, a lone "%" copied, an encoded "/" a separator.
    ("OEBPS/content.opf", "ch%41", "OEBPS/chA", "ch%41"),
    ("OEBPS/content.opf", "c%2exhtml", "OEBPS/c.xhtml", "c%2exhtml"),
    ("OEBPS/content.opf", "a%%41.xhtml", "OEBPS/a%A.xhtml", "a%%41.xhtml"),
    ("OEBPS/content.opf", "a%4", "OEBPS/a%4", "a%4"),
    ("OEBPS/content.opf", "sub%2Fc.xhtml", "OEBPS/sub/c.xhtml", "sub%2Fc.xhtml"),
    ("OEBPS/content.opf", "%E2%82%AC.xhtml", "OEBPS/\u20ac.xhtml", "%E2%82%AC.xhtml"),
    ("OEBPS/content.opf", "a%C3x.xhtml", "OEBPS/a\ufffdx.xhtml", "a%C3x.xhtml"),
    # An encoded "#" is decoded before the path is cut at "#".
    ("OEBPS/content.opf", "a%23b.xhtml", "OEBPS/a", "a%23b.xhtml"),
])
def test_chapter_paths(opf_path, href, entry, prefix):
    files = {entry: xhtml("<p>found</p>"), opf_path: opf([("c", href)], ["c"])}
    assert blocks(package(files, opf_path)) == [anchor(prefix), para(S("found"))]


@pytest.mark.parametrize("href, entry", [
    ("Text/c.xhtml", "OEBPS/text/c.xhtml"),          # names are exact
    ("Text/My Chapter.xhtml", "OEBPS/Text/My%20Chapter.xhtml"),  # decoding, not encoding
    ("c.xhtml", "c.xhtml"),                           # relative to the package folder
])
def test_chapter_not_found_keeps_its_anchor(href, entry):
    files = {entry: xhtml("<p>found</p>"), "OEBPS/content.opf": opf([("c", href), ("d", "d.xhtml")], ["c", "d"]),
             "OEBPS/d.xhtml": xhtml("<p>next</p>")}
    assert blocks(package(files)) == [anchor(href.rsplit("/", 1)[-1]), anchor("d.xhtml"), para(S("next"))]


def test_chapter_prefix_of_an_href_ending_in_a_slash_is_empty():
    files = {"OEBPS/Text": xhtml('<h1 id="h">x</h1>'), "OEBPS/content.opf": opf([("c", "Text/")], ["c"])}
    assert blocks(package(files)) == [anchor(""), {"t": "Header", "c": [1, ["_h", [], []], [S("x")]]}]


# --- Chapters that cannot be read -------------------------------------------

# A small book as the module writes it: a title page the spine leaves out,
# two chapters, and a navigation document the spine does not read.
WRITTEN = q.convert("# One\n\nText of one.\n\n# Two\n\nText two.\n", "gfm", "epub")
CHAPTER_ONE = '<span id="ch001.xhtml"></span>\n\n'
CHAPTER_ONE_TEXT = '<div id="ch001.xhtml_one" class="section level1">\n\n# One\n\nText of one.\n\n</div>\n\n'
CHAPTER_TWO = ('<span id="ch002.xhtml"></span>\n\n<div id="ch002.xhtml_two" class="section level1">\n\n'
               '# Two\n\nText two.\n\n</div>\n')


def outcome(data):
    try:
        return q.convert(data, "epub", "gfm")
    except q.ConversionError as e:
        return f"error: {e}"


@pytest.mark.parametrize("data, expected", [
    (WRITTEN, CHAPTER_ONE + CHAPTER_ONE_TEXT + CHAPTER_TWO),
    # A chapter, the package document and the container, each damaged.
    (flipped(WRITTEN, "EPUB/text/ch001.xhtml"),
     "error: invalid epub input: unreadable chapter: EPUB/text/ch001.xhtml "
     "(its data is damaged: less data than its declared size)"),
    (flipped(WRITTEN, "EPUB/content.opf"),
     "error: invalid epub input: unreadable part: EPUB/content.opf "
     "(its data is damaged: more data than its declared size)"),
    (flipped(WRITTEN, "META-INF/container.xml"),
     "error: invalid epub input: unreadable part: META-INF/container.xml "
     "(its data is damaged: less data than its declared size)"),
    # Damage where the spine does not read (the navigation document, the
    # title page it leaves out) changes nothing.
    (flipped(WRITTEN, "EPUB/nav.xhtml"), CHAPTER_ONE + CHAPTER_ONE_TEXT + CHAPTER_TWO),
    (flipped(WRITTEN, "EPUB/text/title_page.xhtml"), CHAPTER_ONE + CHAPTER_ONE_TEXT + CHAPTER_TWO),
    # A chapter the archive lacks is skipped; its anchor stays.
    (without(WRITTEN, "EPUB/text/ch001.xhtml"), CHAPTER_ONE + CHAPTER_TWO),
], ids=["intact", "chapter", "package-document", "container", "navigation", "title-page", "absent-chapter"])
def test_a_damaged_book_is_an_error_and_an_absent_chapter_is_skipped(data, expected):
    assert outcome(data) == expected


TWO_CHAPTERS = {"META-INF/container.xml": CONTAINER.format("OEBPS/content.opf"),
                "OEBPS/content.opf": opf([("a", "a.xhtml"), ("b", "b.xhtml")], ["a", "b"]),
                "OEBPS/a.xhtml": xhtml("<p>caf\u00e9</p>"), "OEBPS/b.xhtml": xhtml("<p>good</p>")}


@pytest.mark.parametrize("data, why", [
    (damaged(TWO_CHAPTERS, "OEBPS/a.xhtml", "<p>caf"), "its data is damaged: CRC-32 mismatch"),
    (encrypted(archive(TWO_CHAPTERS), "OEBPS/a.xhtml"), "it is encrypted"),
    (archive(dict(TWO_CHAPTERS, **{"OEBPS/a.xhtml": xhtml("<p>caf\u00e9</p>").encode("latin-1")})),
     "it is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 164"),
    # The HTML reader refuses it.
    (archive(dict(TWO_CHAPTERS, **{"OEBPS/a.xhtml": xhtml("<div>" * 5000 + "deep" + "</div>" * 5000)})),
     "html nests deeper than 200 levels"),
], ids=["checksum", "encrypted", "latin-1", "nested"])
def test_a_chapter_that_cannot_be_read_is_named(data, why):
    assert failure(data) == M + f"unreadable chapter: OEBPS/a.xhtml ({why})"


def test_a_damaged_chapter_the_spine_leaves_out_is_not_read():
    files = dict(TWO_CHAPTERS, **{"OEBPS/content.opf": opf([("a", "a.xhtml"), ("b", "b.xhtml")], [("a", "no"), "b"])})
    data = damaged(files, "OEBPS/a.xhtml", "<p>caf")
    assert blocks(data) == [anchor("b.xhtml"), para(S("good"))]


# --- Identifiers and links --------------------------------------------------

@pytest.mark.parametrize("url, rewritten", [
    ("#x", "#c.xhtml_x"),
    ("#", "#c.xhtml_"),
    ("#x:y", "#c.xhtml_x:y"),
    ("o.xhtml#y", "#o.xhtml_y"),
    ("../Text/o.xhtml#y", "#o.xhtml_y"),
    ("o.xhtml#", "#o.xhtml_"),
    ("o.xhtml#y#z", "#o.xhtml_y#z"),
    ("a.xhtml?q#f", "#a.xhtml?q_f"),
    # Not absolute: a scheme must start with a letter and hold only
    # letters, digits, "+", "-" and ".".
    ("../a:b#c", "#a:b_c"),
    ("1abc:x#y", "#1abc:x_y"),
    ("a_b:x#y", "#a_b:x_y"),
    (":x#y", "#:x_y"),
    # Absolute URLs and links without "#" stay.
    ("C:x#y", "C:x#y"),
    ("a+b-c.d:x#y", "a+b-c.d:x#y"),
    ("h2o:x#y", "h2o:x#y"),
    ("http://e.com/a#b", "http://e.com/a#b"),
    ("mailto:a#b", "mailto:a#b"),
    ("o.xhtml", "o.xhtml"),
    ("../Text/o.xhtml", "../Text/o.xhtml"),
])
def test_internal_links(url, rewritten):
    data = book([("Text/c.xhtml", f'<p><a href="{url}">l</a></p>')])
    assert blocks(data) == [anchor("c.xhtml"), para(link("l", rewritten))]


def test_identifiers_of_every_kind_take_the_prefix():
    body = ('<h1 id="h">H</h1><h2>none</h2><p><span id="s">x</span> <a id="a" href="http://x">l</a> '
            '<code id="k">c</code> <img id="i" src="http://x/i.png" alt="i"/></p><div id="d"><p>x</p></div>'
            '<pre id="pr"><code>x</code></pre><table id="t"><tr id="r"><td id="td">c</td></tr></table>'
            '<figure id="f"><img src="http://x/f.png" alt="f"/><figcaption>cap</figcaption></figure>')
    assert html(book([("Text/ch 2.xhtml", body)])) == (
        '<p><span id="ch 2.xhtml"></span></p>\n'
        '<h1 id="ch 2.xhtml_h">H</h1>\n'
        "<h2>none</h2>\n"
        '<p><span id="ch 2.xhtml_s">x</span> <a href="http://x" id="ch 2.xhtml_a">l</a> '
        '<code id="ch 2.xhtml_k">c</code> <img src="http://x/i.png" alt="i" id="ch 2.xhtml_i" /></p>\n'
        '<div id="ch 2.xhtml_d">\n<p>x</p>\n</div>\n'
        '<pre id="ch 2.xhtml_pr"><code>x</code></pre>\n'
        '<table id="ch 2.xhtml_t">\n<tbody>\n<tr>\n<td id="ch 2.xhtml_td">c</td>\n</tr>\n</tbody>\n</table>\n'
        '<figure id="ch 2.xhtml_f">\n<img src="http://x/f.png" alt="f" />\n<figcaption>cap</figcaption>\n'
        "</figure>\n")


L = '<a href="#x">l</a>'
R = '<a href="#c.xhtml_x">l</a>'


def test_rewrites_reach_every_place_a_link_or_image_can_be():
    body = (f'<h2>h {L}</h2><blockquote><p>q {L}</p></blockquote><ol><li>o {L}</li></ol><ul><li>u {L}</li></ul>'
            f'<dl><dt>t {L}</dt><dd>d {L}</dd></dl>'
            f'<table><caption>c {L}</caption><thead><tr><th>h {L}</th></tr></thead><tbody><tr><td>b {L}</td></tr>'
            f'</tbody><tfoot><tr><td>f {L}</td></tr></tfoot></table>'
            f'<figure><img src="i.png" alt="i"/><figcaption>fc {L}</figcaption></figure>'
            f'<div><p><em>e {L}</em> <strong>s {L}</strong> <u>u {L}</u> <s>k {L}</s> <sup>p {L}</sup> '
            f'<sub>b {L}</sub> <q>q {L}</q> <span>n {L}</span> <a href="#y"><img src="j.png" alt="j"/></a></p></div>')
    assert html(book([("Text/c.xhtml", body)])) == (
        '<p><span id="c.xhtml"></span></p>\n'
        f"<h2>h {R}</h2>\n<blockquote>\n<p>q {R}</p>\n</blockquote>\n<ol>\n<li>o {R}</li>\n</ol>\n"
        f"<ul>\n<li>u {R}</li>\n</ul>\n<dl>\n<dt>t {R}</dt>\n<dd>\nd {R}\n</dd>\n</dl>\n"
        f"<table>\n<caption>c {R}</caption>\n<thead>\n<tr>\n<th>h {R}</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
        f"<td>b {R}</td>\n</tr>\n</tbody>\n<tfoot>\n<tr>\n<td>f {R}</td>\n</tr>\n</tfoot>\n</table>\n"
        f'<figure>\n<img src="Text/i.png" alt="i" />\n<figcaption>fc {R}</figcaption>\n</figure>\n'
        f"<div>\n<p><em>e {R}</em> <strong>s {R}</strong> <u>u {R}</u> <del>k {R}</del> <sup>p {R}</sup> "
        f'<sub>b {R}</sub> \u201cq {R}\u201d <span>n {R}</span> <a href="#c.xhtml_y"><img src="Text/j.png" alt="j" />'
        "</a></p>\n</div>\n")


def test_links_between_chapters():
    ch1 = '<h1 id="s1">One</h1><p><a href="ch02.xhtml#intro">to two</a> <a href="#s1">self</a></p>'
    ch2 = '<h2 id="intro">Intro</h2><p><a href="../Text/ch01.xhtml#s1">back</a> <a href="ch01.xhtml">file</a></p>'
    assert html(book([("Text/ch01.xhtml", ch1), ("Text/ch02.xhtml", ch2)])) == (
        '<p><span id="ch01.xhtml"></span></p>\n<h1 id="ch01.xhtml_s1">One</h1>\n'
        '<p><a href="#ch02.xhtml_intro">to two</a> <a href="#ch01.xhtml_s1">self</a></p>\n'
        '<p><span id="ch02.xhtml"></span></p>\n<h2 id="ch02.xhtml_intro">Intro</h2>\n'
        '<p><a href="#ch01.xhtml_s1">back</a> <a href="ch01.xhtml">file</a></p>\n')


# --- Image sources ----------------------------------------------------------

@pytest.mark.parametrize("href, src, resolved", [
    ("Text/c.xhtml", "../Images/p.png", "Images/p.png"),
    ("Text/c.xhtml", "p.png#frag", "Text/p.png#frag"),
    ("Text/c.xhtml", "p.png#", "Text/p.png"),
    ("Text/c.xhtml", "./a/../b.png", "Text/b.png"),
    ("Text/c.xhtml", "../../../x.png", "x.png"),
    ("Text/c.xhtml", "sub//p.png", "Text/sub/p.png"),
    ("Text/c.xhtml", "My%20Pic.png", "Text/My%20Pic.png"),
    ("c.xhtml", "p.png", "p.png"),
    ("c.xhtml", "./p.png", "p.png"),
    ("a/b/c.xhtml", "../p.png", "a/p.png"),
    # The chapter's folder comes from the decoded href.
    ("My%20Dir/c.xhtml", "p.png", "My Dir/p.png"),
    # Left alone: fragments, rooted paths, absolute URLs and data URIs.
    ("Text/c.xhtml", "#p", "#p"),
    ("Text/c.xhtml", "/p.png", "/p.png"),
    ("Text/c.xhtml", "http://x/p.png", "http://x/p.png"),
    ("Text/c.xhtml", "a:b/p.png", "a:b/p.png"),
    ("Text/c.xhtml", "data:image/png;base64,AA", "data:image/png;base64,AA"),
    ("Text/c.xhtml", "1a:b/p.png", "Text/1a:b/p.png"),
    ("Text/c.xhtml", "x1.y:p.png", "x1.y:p.png"),
])
def test_image_sources(href, src, resolved):
    files = {f"OEBPS/{href}".replace("%20", " "): xhtml(f'<p><img src="{src}" alt="i"/></p>'),
             "OEBPS/content.opf": opf([("c", href)], ["c"])}
    image = {"t": "Image", "c": [["", [], []], [S("i")], [resolved, ""]]}
    assert blocks(package(files)) == [anchor(href.rsplit("/", 1)[-1]), para(image)]


def test_link_sources_are_not_resolved_as_images():
    data = book([("Text/c.xhtml", '<p><a href="../Images/p.png">l</a></p>')])
    assert blocks(data) == [anchor("c.xhtml"), para(link("l", "../Images/p.png"))]


# --- Media for package writers ----------------------------------------------

PNG = b"\x89PNG\r\n\x1a\n" + b"\0" * 40
GIF = b"GIF89a" + b"\1" * 10


def attachments(data):
    """The notebook writer embeds the media the reader handed over, under
    their names."""
    cells = json.loads(q.convert(data, "epub", "ipynb"))["cells"]
    assert len(cells) == 1
    return {name: base64.b64decode(next(iter(v.values()))) for name, v in cells[0].get("attachments", {}).items()}


def test_media_are_read_relative_to_the_package_folder_once_per_source():
    ch1 = '<p><img src="../Images/p.png" alt="a"/><img src="g.gif" alt="b"/><img src="../Images/none.png" alt="c"/></p>'
    ch2 = '<p><img src="../Images/./p.png" alt="d"/><img src="/OEBPS/Images/p.png" alt="e"/></p>'
    extra = {"OEBPS/Images/p.png": PNG, "OEBPS/Text/g.gif": GIF, "Images/p.png": b"wrong", "Text/g.gif": b"wrong"}
    data = book([("Text/ch1.xhtml", ch1), ("Text/ch2.xhtml", ch2)], extra=extra)
    assert attachments(data) == {"Images/p.png": PNG, "Text/g.gif": GIF}


def test_media_of_a_package_in_the_archive_root_and_in_notes():
    body = ('<p>x<a class="footnote-ref" href="#n">1</a></p><section epub:type="footnotes">'
            '<aside epub:type="footnote" id="n"><p><img src="i/p.png" alt="n"/></p></aside></section>')
    data = book([("c.xhtml", body)], folder="", extra={"i/p.png": PNG})
    assert attachments(data) == {"i/p.png": PNG}


def test_media_names_are_not_decoded_and_damaged_images_are_left_out():
    body = '<p><img src="My%20Pic.png" alt="a"/><img src="bad.png" alt="b"/><img src="ok.png" alt="c"/></p>'
    files = {"META-INF/container.xml": CONTAINER.format("content.opf"),
             "content.opf": opf([("c", "c.xhtml")], ["c"]), "c.xhtml": xhtml(body),
             "My Pic.png": PNG, "bad.png": b"\x89PNG\r\n\x1a\nBAD" + b"\0" * 40, "ok.png": GIF}
    assert attachments(damaged(files, "bad.png", b"\x89PNG\r\n\x1a\nB")) == {"ok.png": GIF}


def test_media_are_not_read_for_text_outputs():
    # Without media the images stay references; the text is the same.
    data = book([("Text/c.xhtml", '<p><img src="p.png" alt="a"/></p>')], extra={"OEBPS/Text/p.png": PNG})
    assert q.convert(data, "epub", "markdown") == "[]{#c.xhtml}\n\n![a](Text/p.png)\n"


# --- Footnotes and sections -------------------------------------------------

REF = '<p>x<a class="footnote-ref" href="#n">1</a></p>'
REF_LINK = link("1", "#c.xhtml_n", ["footnote-ref"])


def notes_section(*asides):
    return '<section epub:type="footnotes">' + "".join(asides) + "</section>"


@pytest.mark.parametrize("body, expected", [
    # The aside's content becomes the note; back links go.
    (REF + notes_section('<aside epub:type="footnote" id="n"><p>n <a class="footnote-back" href="#r">b</a></p>'
                         "</aside>"),
     [para(S("x"), note(para(S("n"), SP)))]),
    # The id in single quotes; other attributes around it.
    (REF + notes_section("<aside class='x' id='n' epub:type=\"footnote\" role='doc-footnote'><p>n</p></aside>"),
     [para(S("x"), note(para(S("n"))))]),
    # The first id= wins, even inside another attribute's name.
    (REF + notes_section('<aside data-id="z" id="n" epub:type="footnote"><p>n</p></aside>'),
     [para(S("x"), REF_LINK)]),
    ('<p>x<a class="footnote-ref" href="#z">1</a></p>' +
     notes_section('<aside data-id="z" id="n" epub:type="footnote"><p>n</p></aside>'),
     [para(S("x"), note(para(S("n"))))]),
    # A double-quoted id= that never closes falls back to the single quote.
    (REF + "<!-- <aside epub:type=\"footnote\" id='n' title=\"id=\"><p>n</p></aside> -->",
     [para(S("x"), note(para(S("n")))),
      para({"t": "RawInline", "c": ["html", "<!-- <aside epub:type=\"footnote\" id='n' title=\"id=\"><p>n</p></aside> -->"]})]),
    # Not footnotes: another type, single-quoted type, no id.
    (REF + notes_section('<aside epub:type="footnotes" id="n"><p>n</p></aside>'), [para(S("x"), REF_LINK)]),
    (REF + notes_section("<aside epub:type='footnote' id=\"n\"><p>n</p></aside>"), [para(S("x"), REF_LINK)]),
    (REF + notes_section('<aside epub:type="endnote" class="footnote" id="n"><p>n</p></aside>'),
     [para(S("x"), REF_LINK)]),
    (REF + notes_section('<aside epub:type="footnote"><p>n</p></aside>'), [para(S("x"), REF_LINK)]),
    # The reference must have the class and a "#" target.
    ('<p>x<a class="noteref" href="#n">1</a><a class="a footnote-ref b" href="#n">2</a>'
     '<a class="footnote-ref" href="n">3</a><a class="Footnote-ref" href="#n">4</a>'
     '<a class="footnote-ref" href="xn">5</a></p>' +
     notes_section('<aside epub:type="footnote" id="n"><p>n</p></aside>'),
     [para(S("x"), link("1", "#c.xhtml_n", ["noteref"]), note(para(S("n"))),
           link("3", "n", ["footnote-ref"]), link("4", "#c.xhtml_n", ["Footnote-ref"]),
           link("5", "xn", ["footnote-ref"]))]),
    # Two citations get a note each; a later aside of one id wins.
    ('<p><a class="footnote-ref" href="#n">1</a><a class="footnote-ref" href="#n">2</a></p>' +
     notes_section('<aside epub:type="footnote" id="n"><p>old</p></aside>',
                   '<aside epub:type="footnote" id="n"><p>new</p></aside>'),
     [para(note(para(S("new"))), note(para(S("new"))))]),
    # A note's own reference stays a link (the note is not walked again),
    # and its links and identifiers are rewritten with the chapter's.
    ('<p><a class="footnote-ref" href="#n">1</a></p>' + notes_section(
        '<aside epub:type="footnote" id="n"><p id="p"><a class="footnote-ref" href="#m">2</a> '
        '<span id="s">s</span> <img src="i.png" alt="i"/></p></aside>',
        '<aside epub:type="footnote" id="m"><p>m</p></aside>'),
     [para(note(para({"t": "Span", "c": [["c.xhtml_p", [], []], [
         link("2", "#c.xhtml_m", ["footnote-ref"]), SP, {"t": "Span", "c": [["c.xhtml_s", [], []], [S("s")]]},
         SP, {"t": "Image", "c": [["", [], []], [S("i")], ["Text/i.png", ""]]}]]})))]),
    # References are found at any depth.
    ('<ul><li><em><a class="footnote-ref" href="#n">1</a></em></li></ul><table><tr><td>'
     '<a class="footnote-ref" href="#n">2</a></td></tr></table>' +
     notes_section('<aside epub:type="footnote" id="n"><p>n</p></aside>'),
     [{"t": "BulletList", "c": [[{"t": "Plain", "c": [{"t": "Emph", "c": [note(para(S("n")))]}]}]]},
      {"t": "Table", "c": [["", [], []], [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]],
                           [["", [], []], []],
                           [[["", [], []], 0, [], [[["", [], []], [[["", [], []], {"t": "AlignDefault"}, 1, 1,
                                                                    [{"t": "Plain", "c": [note(para(S("n")))]}]]]]]]],
                           [["", [], []], []]]}]),
])
def test_footnotes(body, expected):
    assert blocks(book([("Text/c.xhtml", body)])) == [anchor("c.xhtml")] + expected


@pytest.mark.parametrize("content, expected", [
    # Back links go from paragraphs, plain text and the blocks of quotes,
    # divs, list items and notes within.
    ('<p>a <a class="x footnote-back" href="#r">b</a></p><blockquote><p>q<a class="footnote-back" href="#r">b</a>'
     '</p></blockquote><div><p>d<a class="footnote-back" href="#r">b</a></p></div>'
     '<ol><li>o<a class="footnote-back" href="#r">b</a></li></ol><ul><li>u<a class="footnote-back" href="#r">b</a>'
     '</li></ul>',
     [para(S("a"), SP), {"t": "BlockQuote", "c": [para(S("q"))]}, {"t": "Div", "c": [["", [], []], [para(S("d"))]]},
      {"t": "OrderedList", "c": [[1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}], [[{"t": "Plain", "c": [S("o")]}]]]},
      {"t": "BulletList", "c": [[{"t": "Plain", "c": [S("u")]}]]}]),
    # Back links nested in other inlines, in headers and in definition lists
    # stay; so does a link of another class.
    ('<p><em>e<a class="footnote-back" href="#r">b</a></em><a class="footnote-backlink" href="#r">k</a></p>'
     '<h3>h<a class="footnote-back" href="#r">b</a></h3>'
     '<dl><dt>t</dt><dd>d<a class="footnote-back" href="#r">b</a></dd></dl>',
     [para({"t": "Emph", "c": [S("e"), link("b", "#c.xhtml_r", ["footnote-back"])]},
           link("k", "#c.xhtml_r", ["footnote-backlink"])),
      {"t": "Header", "c": [3, ["", [], []], [S("h"), link("b", "#c.xhtml_r", ["footnote-back"])]]},
      {"t": "DefinitionList", "c": [[[S("t")], [[{"t": "Plain", "c": [S("d"), link("b", "#c.xhtml_r", ["footnote-back"])]}]]]]}]),
])
def test_back_links_in_notes(content, expected):
    body = '<p><a class="footnote-ref" href="#n">1</a></p>' + notes_section(
        f'<aside epub:type="footnote" id="n">{content}</aside>')
    assert blocks(book([("Text/c.xhtml", body)])) == [anchor("c.xhtml"), para(note(*expected))]


def test_back_links_outside_notes_stay():
    body = '<p>a<a class="footnote-back" href="#r">b</a></p>'
    assert blocks(book([("Text/c.xhtml", body)])) == [
        anchor("c.xhtml"), para(S("a"), link("b", "#c.xhtml_r", ["footnote-back"]))]


def test_nested_asides_pair_with_their_own_ends():
    body = ('<p><a class="footnote-ref" href="#n">1</a><a class="footnote-ref" href="#m">2</a></p>' + notes_section(
        '<aside epub:type="footnote" id="n"><p>n</p><aside epub:type="footnote" id="m"><p>m</p></aside>'
        '<p>after</p></aside>'))
    # The inner aside is part of the outer note and is not scanned again
    # (the link to it lands on it there).
    assert blocks(book([("Text/c.xhtml", body)])) == [anchor("c.xhtml"), para(
        note(para(S("n")), {"t": "Div", "c": [["c.xhtml_m", [], []], [para(S("m"))]]}, para(S("after"))),
        link("2", "#c.xhtml_m", ["footnote-ref"]))]


@pytest.mark.parametrize("asides, expected_note", [
    # An aside without attributes opens too, and its end tag is its own.
    ('<aside epub:type="footnote" id="n"><p>a</p><aside><p>b</p></aside><p>c</p></aside>',
     note(para(S("a")), para(S("b")), para(S("c")))),
    # An end tag with a space before its ">" closes.
    ('<aside epub:type="footnote" id="n"><p>a</p></aside ><aside epub:type="footnote" id="m"><p>m</p></aside>',
     note(para(S("a")))),
])
def test_aside_open_and_close_texts(asides, expected_note):
    body = '<p><a class="footnote-ref" href="#n">1</a></p>' + notes_section(asides)
    assert blocks(book([("Text/c.xhtml", body)])) == [anchor("c.xhtml"), para(expected_note)]


def test_an_open_aside_does_not_hide_a_later_footnote():
    # An aside that never closes is passed over at its start tag's end, and
    # a footnote inside it is still found.
    body = ('<p><a class="footnote-ref" href="#n">1</a></p><!-- <aside class="x"> --><div>'
            '<aside epub:type="footnote" id="n"><p>n</p></aside></div>')
    assert blocks(book([("Text/c.xhtml", body)])) == [
        anchor("c.xhtml"), para(note(para(S("n")))),
        para({"t": "RawInline", "c": ["html", '<!-- <aside class="x"> -->']}),
        {"t": "Div", "c": [["", [], []], [{"t": "Div", "c": [["c.xhtml_n", [], []], [para(S("n"))]]}]]}]


@pytest.mark.parametrize("sections, kept", [
    ('<section epub:type="footnotes"><p>a</p></section>', []),
    ('<section class="footnotes"><p>b</p></section>', []),
    ('<div class="x footnotes"><p>b</p></div>', []),
    ('<section epub:type="titlepage"><p>c</p></section>', []),
    ('<div class="titlepage">d</div>', []),
    # Only sections at the top of the chapter go.
    ('<div><section epub:type="footnotes"><p>e</p></section><div class="titlepage">t</div></div>',
     [{"t": "Div", "c": [["", [], []], [
         {"t": "Div", "c": [["", ["section", "footnotes"], [["epub:type", "footnotes"]]], [para(S("e"))]]},
         {"t": "Div", "c": [["", ["titlepage"], []], [{"t": "Plain", "c": [S("t")]}]]}]]}]),
    # Other types and near names stay.
    ('<section epub:type="chapter" id="s"><p>h</p></section><div class="footnote">f</div>'
     '<div class="title-page">g</div><div class="Titlepage">i</div>',
     [{"t": "Div", "c": [["c.xhtml_s", ["section", "chapter"], [["epub:type", "chapter"]]], [para(S("h"))]]},
      {"t": "Div", "c": [["", ["footnote"], []], [{"t": "Plain", "c": [S("f")]}]]},
      {"t": "Div", "c": [["", ["title-page"], []], [{"t": "Plain", "c": [S("g")]}]]},
      {"t": "Div", "c": [["", ["Titlepage"], []], [{"t": "Plain", "c": [S("i")]}]]}]),
])
def test_footnote_and_title_page_sections_are_dropped(sections, kept):
    body = "<p>before</p>" + sections + "<p>after</p>"
    assert blocks(book([("Text/c.xhtml", body)])) == [anchor("c.xhtml"), para(S("before"))] + kept + [para(S("after"))]


# --- The archive budget -----------------------------------------------------

def padded_to(total, others, method=zipfile.ZIP_DEFLATED, extra=None):
    """An archive of `others` (and `extra`, stored) and one entry of zeros
    that makes the declared content exactly `total` bytes."""
    files = dict(others)
    size = total - sum(len(v if isinstance(v, bytes) else v.encode()) for v in list(files.values()) +
                       list((extra or {}).values()))
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in files.items():
            z.writestr(name, data, zipfile.ZIP_DEFLATED)
        for name, data in (extra or {}).items():
            z.writestr(name, data, zipfile.ZIP_STORED)
        z.writestr("zeros", b"\0" * size, method)
    return buf.getvalue()


EMPTY_BOOK = {"META-INF/container.xml": CONTAINER.format("content.opf"), "content.opf": opf([], [])}
FLOOR = 67108864


def test_budget_floor_is_inclusive():
    assert blocks(padded_to(FLOOR, EMPTY_BOOK)) == []
    assert failure(padded_to(FLOOR + 1, EMPTY_BOOK)) == M + (
        f"archive declares {FLOOR + 1} bytes of content, more than the {FLOOR} an archive this size may decompress to")


def test_budget_grows_with_the_archive():
    # An archive of over 671,089 bytes may declare 100 times its length.
    noise = {"noise": random.Random(7).randbytes(1_000_000)}
    fits = padded_to(90_000_000, EMPTY_BOOK, extra=noise)
    assert 100 * len(fits) > 90_000_000
    assert blocks(fits) == []
    over = padded_to(120_000_000, EMPTY_BOOK, extra=noise)
    assert failure(over) == M + (
        f"archive declares 120000000 bytes of content, more than the {100 * len(over)} an archive this size may "
        "decompress to")
