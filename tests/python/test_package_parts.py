"""The package layer through `convert`: the XML element tree's rules as the
DOCX reader meets them, the package errors and the size budget of the ODT
and EPUB readers (whole messages), and image sniffing as the ODT and DOCX
writers show it (media name and type, drawing size)."""
import base64
import io
import struct
import zipfile

import pytest

import _quillery as q
import docxfix
import odtfix


def failure(data, fmt):
    with pytest.raises(q.ConversionError) as e:
        q.convert(data, fmt, "plain")
    return str(e.value)


# ---- the XML element tree, through the DOCX reader ----

def run_text(text):
    return docxfix.package(document=docxfix.document_xml(f"<w:p><w:r><w:t>{text}</w:t></w:r></w:p>"))


@pytest.mark.parametrize("text,expected", [
    # Character references: hexadecimal with a lowercase x, decimal; the five predefined entities.
    ("&#x41;&#66;", "AB\n"),
    ("&amp;&lt;&gt;&quot;&apos;", "&<>\"'\n"),
    # A CDATA section, a comment and a processing instruction give no text.
    ("a<![CDATA[x]]>b", "ab\n"),
    ("a<!-- c -->b<?pi x?>c", "abc\n"),
])
def test_text_references_and_skipped_markup(text, expected):
    assert q.convert(run_text(text), "docx", "plain") == expected


@pytest.mark.parametrize("text,message", [
    ("&#X41;", "character reference is not a number at byte 634"),
    ("&#-65;", "character reference is not a number at byte 634"),
    ("&#0;", "character reference `&#0;` names no allowed character at byte 634"),
    ("&#xD800;", "character reference `&#xD800;` names no allowed character at byte 634"),
    ("&#x110000;", "character reference `&#x110000;` names no allowed character at byte 634"),
    ("&#65", "ill-formed document: reference lacks its closing `;` at byte 634"),
    ("&AMP;", "unknown entity reference: &AMP;"),
])
def test_bad_references_in_text(text, message):
    assert failure(run_text(text), "docx") == "invalid docx input: malformed XML part: " + message


def link_to(target):
    rel = docxfix.rels(("rL", docxfix.LINK_TYPE, target))
    return docxfix.package(docxfix.p('<w:hyperlink r:id="rL">' + docxfix.r("L") + "</w:hyperlink>"),
                           parts={"word/_rels/document.xml.rels": rel})


@pytest.mark.parametrize("target,url", [
    # Tab, line feed and carriage return become one space each, CR LF counting as one; references are replaced,
    # and a character reference to a line feed stays a line feed.
    ("a\tb", "a b"),
    ("a\r\nb\r\tc", "a b  c"),
    ("a&amp;b&#x41;&#10;c", "a&bA\nc"),
    ("  a  ", "  a  "),
])
def test_attribute_values_are_normalised(target, url):
    assert q.convert(link_to(target), "docx", "html") == f'<p><a href="{url.replace("&", "&amp;")}">L</a></p>\n'


@pytest.mark.parametrize("target,message", [
    ("a&nbsp;b", "unknown entity reference `&nbsp;` in the value of attribute `Target` at byte 238"),
    ("a&#X41;", "character reference is not a number in the value of attribute `Target` at byte 238"),
])
def test_bad_references_in_attributes(target, message):
    assert failure(link_to(target), "docx") == "invalid docx input: malformed XML part: " + message


def styled(styles_part):
    return docxfix.package(docxfix.p(docxfix.r("x")), parts={"word/styles.xml": styles_part})


@pytest.mark.parametrize("part,message", [
    # Two top-level elements: the last one is the root; elements left open at the end are dropped.
    ("<a/><b/>", None),
    ("<a/><b>", None),
    ("\ufeff<a/>", None),
    ("<a><b/>", "document has no root element"),
    ("", "document has no root element"),
    ("<a><!-- x", "syntax error: comment at byte 3 is not closed"),
    ("<a><![CDATA[ x", "syntax error: CDATA section at byte 3 is not closed"),
    ("<a><!x></a>", "syntax error: unknown markup after `<!` at byte 3"),
    ("</a>", "ill-formed document: end tag `</a>` at byte 0 closes nothing"),
    ("<a b='1' b='2'/>", "attribute `b` at byte 9 is written twice"),
    ("<a b/>", "attribute `b` at byte 3 lacks `=` and a value"),
    ("<a b=1/>", "value of attribute `b` at byte 3 is not quoted"),
    ("<a b='&foo;'/>", "unknown entity reference `&foo;` in the value of attribute `b` at byte 6"),
])
def test_whole_part_roots_and_faults(part, message):
    if message is None:
        assert q.convert(styled(part), "docx", "plain") == "x\n"
    else:
        assert failure(styled(part), "docx") == "invalid docx input: malformed XML part: " + message


def test_body_is_found_by_its_local_name():
    doc = docxfix.document_xml(docxfix.p(docxfix.r("x")))
    # Any prefix, or none, names the body; the name after the first colon must be body itself.
    assert q.convert(docxfix.package(document=doc.replace("w:body", "o:body")), "docx", "plain") == "x\n"
    assert q.convert(docxfix.package(document=doc.replace("w:body", "body")), "docx", "plain") == "x\n"
    assert q.convert(docxfix.package(document="\ufeff" + doc), "docx", "plain") == "x\n"
    assert failure(docxfix.package(document=doc.replace("w:body", "x:y:body")), "docx") == (
        "invalid docx input: missing required part: body")
    # A body written as an empty element has no children.
    empty = docxfix.package(document=doc[:doc.index("<w:body>")] + "<w:body/></w:document>")
    assert q.convert(empty, "docx", "json") == '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]}\n'


@pytest.mark.parametrize("depth,ok", [(253, True), (254, False)])
def test_nesting_limit_below_the_body(depth, ok):
    # Below the body: the paragraph, `depth` smart tags, the run and its text; 256 open elements parse.
    deep = "<w:smartTag>" * depth + "<w:r><w:t>deep</w:t></w:r>" + "</w:smartTag>" * depth
    pkg = docxfix.package(document=docxfix.document_xml("<w:p>" + deep + "</w:p>"))
    if ok:
        assert q.convert(pkg, "docx", "plain") == "deep\n"
    else:
        assert failure(pkg, "docx") == "invalid docx input: malformed XML part: element nesting deeper than 256 levels"


# ---- package errors and the size budget, for every package reader ----

FIRST_PARTS = {
    "docx": ("[Content_Types].xml", docxfix.CONTENT_TYPES, "word/document.xml"),
    "odt": ("mimetype", "application/vnd.oasis.opendocument.text", "content.xml"),
    "epub": ("mimetype", "application/epub+zip", "META-INF/container.xml"),
}


def zipped(entries, method=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return bytearray(buf.getvalue())


def central_entry(data, name):
    """Offset of the central directory record of the entry called `name`."""
    at = data.find(b"PK\x01\x02")
    while data[at + 46:at + 46 + int.from_bytes(data[at + 28:at + 30], "little")] != name.encode():
        at = data.find(b"PK\x01\x02", at + 4)
    return at


def declaring(fmt, total, pad=b"x", method=zipfile.ZIP_DEFLATED):
    """A package of the format's first entry and a pad entry whose declared size makes `total` in all
    (when `total` is given)."""
    first, text, _ = FIRST_PARTS[fmt]
    data = zipped([(first, text), ("pad", pad)], method)
    if total is None:
        return bytes(data)
    at = central_entry(data, "pad")
    data[at + 24:at + 28] = (total - len(text.encode())).to_bytes(4, "little")
    return bytes(data)


@pytest.mark.parametrize("fmt", ["docx", "odt", "epub"])
def test_archive_faults_and_floor_budget(fmt):
    missing = f"invalid {fmt} input: missing required part: {FIRST_PARTS[fmt][2]}"
    assert failure(b"PK\x05\x06", fmt) == (f"invalid {fmt} input: not a readable {fmt} (zip) archive: invalid Zip "
                                           "archive: too short to hold an end of central directory record")
    empty = zipped([])
    assert failure(bytes(empty), fmt) == missing
    # A small archive may declare 64 MiB in all, not a byte more.
    assert failure(declaring(fmt, 67108864), fmt) == missing
    assert failure(declaring(fmt, 67108865), fmt) == (
        f"invalid {fmt} input: archive declares 67108865 bytes of content, more than the 67108864 an archive "
        "this size may decompress to")


@pytest.mark.parametrize("fmt", ["docx", "odt", "epub"])
def test_budget_of_a_large_archive_is_a_hundred_times_its_size(fmt):
    pad = b"\0" * 700000
    size = len(declaring(fmt, None, pad, zipfile.ZIP_STORED))
    assert size > 671089
    assert failure(declaring(fmt, 100 * size, pad, zipfile.ZIP_STORED), fmt) == (
        f"invalid {fmt} input: missing required part: {FIRST_PARTS[fmt][2]}")
    assert failure(declaring(fmt, 100 * size + 1, pad, zipfile.ZIP_STORED), fmt) == (
        f"invalid {fmt} input: archive declares {100 * size + 1} bytes of content, more than the {100 * size} "
        "an archive this size may decompress to")


def test_encrypted_entry_does_not_count_towards_the_budget():
    data = zipped([("mimetype", "application/vnd.oasis.opendocument.text"),
                   ("content.xml", odtfix.content("<text:p>kept</text:p>")), ("pad", "x")], zipfile.ZIP_STORED)
    at = central_entry(data, "pad")
    local = int.from_bytes(data[at + 42:at + 46], "little")
    data[at + 24:at + 28] = (0xFFFFFFFE).to_bytes(4, "little")
    data[at + 8] |= 1
    data[local + 6] |= 1
    assert q.convert(bytes(data), "odt", "plain") == "kept\n"
    # Without the encryption flag the same declaration is refused.
    data[at + 8] &= ~1
    data[local + 6] &= ~1
    assert failure(bytes(data), "odt") == (
        f"invalid odt input: archive declares {0xFFFFFFFE + 39 + len(odtfix.content('<text:p>kept</text:p>'))} bytes "
        "of content, more than the 67108864 an archive this size may decompress to")



@pytest.mark.parametrize("fmt", ["docx", "odt", "epub"])
def test_written_entries_are_ordinary_files(fmt):
    # Made on Unix by a 2.0 writer, a regular file readable by all and
    # writable by its owner (0644), so that unzip gives ordinary files;
    # stored entries need a 1.0 reader, DEFLATE ones 2.0.
    z = zipfile.ZipFile(io.BytesIO(q.convert("# A\n\nb ![i](x.png)\n", "markdown", fmt)))
    fields = {(i.create_system, i.create_version, i.extract_version, i.internal_attr, i.external_attr,
               i.compress_type) for i in z.infolist()}
    deflated = (3, 20, 20, 0, 0o100644 << 16, zipfile.ZIP_DEFLATED)
    stored = (3, 20, 10, 0, 0o100644 << 16, zipfile.ZIP_STORED)
    assert fields == ({deflated} if fmt == "docx" else {stored, deflated})


def distinct_gifs(count):
    """HTML of `count` one-pixel GIF images, each of other bytes, as data: URIs."""
    return "<p>" + "".join('<img src="data:image/gif;base64,%s">' % base64.b64encode(
        b"GIF89a\x01\x00\x01\x00" + struct.pack("<I", i)).decode() for i in range(count)) + "</p>"


def headings(count):
    return "".join(f"# h{i}\n\n" for i in range(count))


# A package holds at most 65,535 files (the ZIP64 form, which is not written, holds more): an EPUB six of its
# own and one per chapter (each level-1 heading starts one) and image, a DOCX eight and one per image, an ODT
# four and one per image. Past that the writer says so, naming the package as the one being written.
@pytest.mark.parametrize("fmt,source,made", [
    ("epub", lambda n: (headings(n), "markdown"), 65535 - 6),
    ("docx", lambda n: (distinct_gifs(n), "html"), 65535 - 8),
    ("odt", lambda n: (distinct_gifs(n), "html"), 65535 - 4),
])
def test_packages_past_65535_files_are_refused_as_written(fmt, source, made):
    data, reader = source(made)
    assert len(zipfile.ZipFile(io.BytesIO(q.convert(data, reader, fmt))).namelist()) == 65535
    data, reader = source(made + 1)
    with pytest.raises(q.ConversionError) as e:
        q.convert(data, reader, fmt)
    assert str(e.value) == (f"invalid {fmt} input: the {fmt.upper()} being written would hold more than 65535 "
                            "files, the most a ZIP archive holds without its ZIP64 form, which is not written")

# ---- image sniffing, as the ODT and DOCX writers show it ----

def be32(v):
    return struct.pack(">I", v)


def png(width, height, *chunks):
    def chunk(kind, data):
        return be32(len(data)) + kind + data + b"CRC!"
    ihdr = chunk(b"IHDR", be32(width) + be32(height) + b"\x08\x06\0\0\0")
    return b"\x89PNG\r\n\x1a\n" + ihdr + b"".join(chunk(k, d) for k, d in chunks) + chunk(b"IEND", b"")


def phys(x, y, unit=1):
    return (b"pHYs", be32(x) + be32(y) + bytes([unit]))


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jfif(units, x, y):
    return segment(0xE0, b"JFIF\0\x01\x02" + bytes([units]) + struct.pack(">HH", x, y) + b"\0\0")


def sof(width, height, marker=0xC0):
    return segment(marker, b"\x08" + struct.pack(">HH", height, width) + b"\x03")


def jpeg(*segments):
    return b"\xFF\xD8" + b"".join(segments) + b"\xFF\xDA\x00\x02\xFF\xD9"


def tiff(tags, rationals=(), order="<"):
    """A TIFF stream with the IFD entries (tag, type, value); resolution values index `rationals`."""
    magic = b"II*\0" if order == "<" else b"MM\0*"
    out = magic + struct.pack(order + "IH", 8, len(tags))
    rational_at = 8 + 2 + 12 * len(tags) + 4
    for tag, kind, value in tags:
        if tag in (282, 283):
            value = rational_at + 8 * value
        field = struct.pack(order + "HI", value, 0)[:4] if kind == 3 else struct.pack(order + "I", value)
        out += struct.pack(order + "HHI", tag, kind, 1) + field
    out += b"\0\0\0\0"
    return out + b"".join(struct.pack(order + "II", n, d) for n, d in rationals)


def exif(stream):
    return segment(0xE1, b"Exif\0\0" + stream)


def webp(kind, payload):
    data = b"VP8" + kind + struct.pack("<I", len(payload)) + payload
    return b"RIFF" + struct.pack("<I", 4 + len(data)) + b"WEBP" + data


def emf(left, top, right, bottom):
    return struct.pack("<I", 1) + b"\0" * 20 + struct.pack("<iiii", left, top, right, bottom) + b" EMF" + b"\0" * 8


def wmf(left, top, right, bottom, inch):
    return b"\xD7\xCD\xC6\x9A\0\0" + struct.pack("<hhhhH", left, top, right, bottom, inch) + b"\0" * 6


def svg(attrs, head=b""):
    return head + b"<svg" + attrs + b"></svg>"


SNIFF_CASES = [
    # (image bytes, (extension, MIME type, width, height, dpi x, dpi y) or None when not recognised)
    (png(30, 20), ("png", "image/png", 30, 20, 72, 72)),
    (png(30, 20, phys(3780, 5906)), ("png", "image/png", 30, 20, 96, 150)),
    (png(30, 20, phys(2835, 2835)), ("png", "image/png", 30, 20, 72, 72)),
    (png(30, 20, phys(39, 40)), ("png", "image/png", 30, 20, 72, 1)),
    (png(30, 20, phys(3780, 3780, 0)), ("png", "image/png", 30, 20, 72, 72)),
    (png(30, 20, (b"IDAT", b"x"), phys(3780, 3780)), ("png", "image/png", 30, 20, 72, 72)),
    (png(30, 20, (b"tEXt", b"a"), phys(3780, 3780)), ("png", "image/png", 30, 20, 96, 96)),
    (png(30, 20)[:23], None),
    (png(0, 20), None),
    (jpeg(sof(64, 48)), ("jpeg", "image/jpeg", 64, 48, 72, 72)),
    (jpeg(jfif(1, 300, 0), sof(64, 48)), ("jpeg", "image/jpeg", 64, 48, 300, 72)),
    (jpeg(jfif(2, 118, 40), sof(64, 48)), ("jpeg", "image/jpeg", 64, 48, 299, 101)),
    (jpeg(jfif(0, 300, 300), sof(64, 48)), ("jpeg", "image/jpeg", 64, 48, 72, 72)),
    (jpeg(jfif(1, 100, 100), jfif(1, 200, 150), sof(64, 48)), ("jpeg", "image/jpeg", 64, 48, 200, 150)),
    (jpeg(jfif(1, 96, 96), exif(tiff([(282, 5, 0), (283, 5, 1), (296, 3, 2)], [(300, 1), (600, 2)])), sof(64, 48)),
     ("jpeg", "image/jpeg", 64, 48, 300, 300)),
    (jpeg(exif(tiff([(282, 5, 0), (283, 5, 0), (296, 3, 3)], [(118, 1)])), jfif(1, 96, 96), sof(64, 48)),
     ("jpeg", "image/jpeg", 64, 48, 299, 299)),
    (jpeg(jfif(1, 96, 120), exif(tiff([(282, 5, 0), (283, 5, 0)], [(300, 1)])), sof(64, 48)),
     ("jpeg", "image/jpeg", 64, 48, 96, 120)),
    (jpeg(segment(0xC4, b"\0" * 8), b"\xFF" + sof(64, 48, 0xC1)), ("jpeg", "image/jpeg", 64, 48, 72, 72)),
    (jpeg(segment(0xC8, b"\0" * 8), segment(0xCC, b"\0" * 8), sof(64, 48, 0xCF)), ("jpeg", "image/jpeg", 64, 48, 72, 72)),
    (b"\xFF\xD8\xFF\xDA\x00\x02" + sof(64, 48), None),
    (b"\xFF\xD8\xFF\xE0\x00", None),
    (b"GIF87a\x10\x00\x08\x01" + b"\0" * 4, ("gif", "image/gif", 16, 264, 72, 72)),
    (b"GIF89a\x10\x00", None),
    (webp(b" ", b"\0" * 3 + b"\x9d\x01\x2a" + struct.pack("<HH", 0xC000 | 640, 480)), ("webp", "image/webp", 640, 480, 96, 96)),
    (webp(b"L", b"\x2f" + struct.pack("<I", 639 | (479 << 14))), ("webp", "image/webp", 640, 480, 96, 96)),
    (webp(b"X", b"\0" * 4 + (639).to_bytes(3, "little") + (479).to_bytes(3, "little")), ("webp", "image/webp", 640, 480, 96, 96)),
    (webp(b"Y", b"\0" * 20), None),
    (tiff([(256, 3, 40), (257, 4, 30)]), ("tiff", "image/tiff", 40, 30, 72, 72)),
    (tiff([(256, 4, 40), (257, 3, 30), (282, 5, 0), (283, 5, 1), (296, 3, 2)], [(300, 1), (301, 2)], ">"),
     ("tiff", "image/tiff", 40, 30, 300, 150)),
    (tiff([(256, 3, 40), (257, 3, 30), (282, 5, 0), (296, 3, 3)], [(118, 1)]), ("tiff", "image/tiff", 40, 30, 299, 72)),
    (tiff([(256, 3, 40), (257, 3, 30), (282, 5, 0), (283, 5, 0)], [(300, 1)]), ("tiff", "image/tiff", 40, 30, 72, 72)),
    (tiff([(256, 3, 40)]), None),
    (tiff([(256, 1, 40), (257, 3, 30)]), None),
    (emf(100, 200, 2640, 5280), ("emf", "image/x-emf", 2540, 5080, 2540, 2540)),
    (emf(100, 0, 50, 10), None),
    (wmf(10, 20, 1450, 740, 1440), ("wmf", "image/x-wmf", 1440, 720, 1440, 1440)),
    (wmf(0, 0, 100, 100, 0), None),
    (svg(b' width="10cm" height="12pt"'), ("svg", "image/svg+xml", 377, 16, 96, 96)),
    (svg(b" width='1in' height='1e2'"), ("svg", "image/svg+xml", 96, 100, 96, 96)),
    (svg(b' width="2pc" height="25.4mm"'), ("svg", "image/svg+xml", 32, 96, 96, 96)),
    (svg(b' width="50%" height="2em"'), ("svg", "image/svg+xml", 300, 200, 72, 72)),
    (svg(b' width="10PX" height="10 px"'), ("svg", "image/svg+xml", 300, 200, 72, 72)),
    (svg(b' viewBox="0 0 640 480"'), ("svg", "image/svg+xml", 640, 480, 96, 96)),
    (svg(b' viewBox="0,0,640,480" width="50%" height="100"'), ("svg", "image/svg+xml", 640, 100, 96, 96)),
    (svg(b' viewBox="0 0 640" width="10" height="20"'), ("svg", "image/svg+xml", 10, 20, 96, 96)),
    (svg(b' viewBox="0 0 640" width="10"'), ("svg", "image/svg+xml", 300, 200, 72, 72)),
    (svg(b' stroke-width="5" height="5"'), ("svg", "image/svg+xml", 300, 200, 72, 72)),
    (svg(b' viewBox="0 0 64 48"', b"\xef\xbb\xbf<?xml version='1.0'?>\n<!-- c -->"
         b"<!DOCTYPE svg [<!ENTITY a '>'>]>").replace(b"<svg", b"<svg:svg"), ("svg", "image/svg+xml", 64, 48, 96, 96)),
    (svg(b' viewBox="0 0 64 48"', b"<!-- c ->"), None),
    (b'<html width="10" height="10"/>', None),
    (b"", None),
]


def odt_with_picture(data):
    return odtfix.package("<text:p>[<draw:frame><draw:image xlink:href='a.bin'/></draw:frame>]</text:p>",
                          extra=[("a.bin", data)])


@pytest.mark.parametrize("data,info", SNIFF_CASES)
def test_sniffed_pictures_in_odt(data, info):
    out = zipfile.ZipFile(io.BytesIO(q.convert(odt_with_picture(data), "odt", "odt")))
    content = out.read("content.xml").decode()
    body = content[content.index("<office:text>") + 13:content.index("</office:text>")]
    manifest = out.read("META-INF/manifest.xml").decode()
    entries = manifest.split('"styles.xml" manifest:media-type="text/xml"/>')[1]
    if info is None:
        assert body == '<text:p text:style-name="Text_20_body">[]</text:p>'
        assert entries == "</manifest:manifest>"
        return
    ext, mime, width, height, dpi_x, dpi_y = info
    assert body == ('<text:p text:style-name="Text_20_body">[<draw:frame draw:name="img1" '
                    f'svg:width="{width * 72 / dpi_x:.1f}pt" svg:height="{height * 72 / dpi_y:.1f}pt">'
                    f'<draw:image xlink:href="Pictures/0.{ext}" xlink:type="simple" xlink:show="embed" '
                    'xlink:actuate="onLoad"/></draw:frame>]</text:p>')
    assert entries == (f'<manifest:file-entry manifest:full-path="Pictures/0.{ext}" manifest:media-type="{mime}"/>'
                       "</manifest:manifest>")
    assert out.read(f"Pictures/0.{ext}") == data


@pytest.mark.parametrize("data,info", SNIFF_CASES)
def test_sniffed_pictures_in_docx(data, info):
    out = zipfile.ZipFile(io.BytesIO(q.convert(odt_with_picture(data), "odt", "docx")))
    document = out.read("word/document.xml").decode()
    body = document[document.index("<w:body>") + 8:document.index("</w:body>")]
    media = [n for n in out.namelist() if n.startswith("word/media/")]
    types = out.read("[Content_Types].xml").decode()
    head = '<w:p><w:pPr><w:pStyle w:val="BodyText"/></w:pPr><w:r><w:t xml:space="preserve">[</w:t></w:r>'
    tail = '<w:r><w:t xml:space="preserve">]</w:t></w:r></w:p><w:sectPr/>'
    defaults = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org'
                '/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-'
                'package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>')
    overrides = types[types.index("<Override "):]
    if info is None:
        assert (body, media) == (head + tail, [])
        assert types == defaults + overrides
        return
    ext, mime, width, height, dpi_x, dpi_y = info
    cx, cy = width * 914400 // dpi_x, height * 914400 // dpi_y
    blip = ('<a:blip><a:extLst><a:ext uri="{96DAC541-7B7A-43D3-8B79-37D633B846F1}"><asvg:svgBlip xmlns:asvg='
            '"http://schemas.microsoft.com/office/drawing/2016/SVG/main" r:embed="rId4"/></a:ext></a:extLst></a:blip>'
            if ext == "svg" else '<a:blip r:embed="rId4"/>')
    assert body == (head + f'<w:r><w:drawing><wp:inline><wp:extent cx="{cx}" cy="{cy}"/><wp:docPr id="1" '
                    'name="Picture" descr="" title=""/><a:graphic><a:graphicData '
                    'uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr>'
                    '<pic:cNvPr id="1" name="Picture" descr=""/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>'
                    f'{blip}<a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>'
                    f'<a:off x="0" y="0"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>'
                    '</a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>'
                    + tail)
    assert media == [f"word/media/image1.{ext}"]
    assert types == defaults + f'<Default Extension="{ext}" ContentType="{mime}"/>' + overrides
