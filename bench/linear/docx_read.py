"""Hostile DOCX packages for the reader (and the image sniffing the package
writers share): each once took quadratic time or more."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _zip import package  # noqa: E402

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
LINK = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink"
IMAGE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"


def docx(body, **parts):
    doc = f'<?xml version="1.0"?><w:document {W} {R}><w:body>{body}</w:body></w:document>'
    files = {"word/document.xml": doc}
    files.update({f"word/{k.replace('__', '/')}": v for k, v in parts.items()})
    return package(files)


def rels(*entries):
    items = "".join(f'<Relationship Id="{i}" Type="{t}" Target="{g}"/>' for i, t, g in entries)
    return f'<Relationships xmlns="{REL_NS}">{items}</Relationships>'


def bold_then_empty_links(n):
    # A formatted run with no trailing space, then empty hyperlinks: every
    # seam used to rebuild the whole run.
    words = '<w:r><w:rPr><w:b/></w:rPr><w:t>' + "w " * n + 'w</w:t></w:r>'
    return docx("<w:p>" + words + '<w:hyperlink w:anchor="a"/>' * n + "</w:p>")


def link_then_empty_links(n):
    # The same with the text inside a hyperlink whose empty twins follow.
    inner = '<w:r><w:t xml:space="preserve">x </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>' + "w " * n + 'w</w:t></w:r>'
    return docx('<w:p><w:hyperlink w:anchor="a">' + inner + "</w:hyperlink>" + '<w:hyperlink w:anchor="a"/>' * n + "</w:p>")


def bold_runs_between_empty_links(n):
    # A bold stretch that grows by one run between empty hyperlinks.
    body = ('<w:r><w:rPr><w:b/></w:rPr><w:t>w</w:t></w:r><w:hyperlink w:anchor="a"/>'
            '<w:r><w:rPr><w:b/><w:i/></w:rPr><w:t>v</w:t></w:r><w:hyperlink w:anchor="a"/>') * n
    return docx("<w:p>" + body + "</w:p>")


def lists(levels, items, abstracts=1):
    lv = "".join(f'<w:lvl w:ilvl="{k}"><w:numFmt w:val="decimal"/><w:lvlText w:val="%{k + 1}."/></w:lvl>'
                 for k in range(levels))
    defs = "".join(f'<w:abstractNum w:abstractNumId="{a}">{lv}</w:abstractNum>' for a in range(abstracts))
    nums = "".join(f'<w:num w:numId="{i}"><w:abstractNumId w:val="{i % abstracts}"/></w:num>' for i, _ in items)
    body = "".join(f'<w:p><w:pPr><w:numPr><w:ilvl w:val="{lvl}"/><w:numId w:val="{i}"/></w:numPr></w:pPr>'
                   f'<w:r><w:t>i</w:t></w:r></w:p><w:p/>' for i, lvl in items)
    return docx(body, **{"numbering.xml": f"<w:numbering {W}>{defs}{nums}</w:numbering>"})


def one_item_lists(n):
    # Many lists of one item each: every item used to scan all counters.
    return lists(1, [(i, 0) for i in range(n)])


def deep_levels(n):
    # One list whose every level is used: each level used to scan the
    # abstract definition's levels.
    return lists(n, [(0, k) for k in range(n)])


def many_definitions(n):
    # One level-1 item of each of many lists, each over its own definition.
    return lists(2, [(i, 1) for i in range(n)], abstracts=n)


def one_note_many_references(n):
    # One footnote of many elements referenced many times: the copy budget
    # used to recount the note at every reference, also once spent.
    note = "<w:p>" + "<w:r><w:t>n</w:t></w:r>" * n + "</w:p>"
    notes = f'<w:footnotes {W}><w:footnote w:id="1">{note}</w:footnote></w:footnotes>'
    refs = '<w:r><w:footnoteReference w:id="1"/></w:r>' * n
    return docx(f"<w:p>{refs}</w:p>", **{"footnotes.xml": notes})


def long_note_cited_often(n):
    # One footnote of 2,000 words cited many times: a few elements a copy,
    # thousands of inlines in the tree and the output. Copies are charged
    # what they make in the tree, so past its budget a citation is dropped.
    note = "<w:p><w:r><w:t>" + "word " * 1999 + "word</w:t></w:r></w:p>"
    notes = f'<w:footnotes {W}><w:footnote w:id="1">{note}</w:footnote></w:footnotes>'
    refs = '<w:r><w:footnoteReference w:id="1"/></w:r>' * n
    return docx(f"<w:p>{refs}</w:p>", **{"footnotes.xml": notes})


def nested_section_properties(n):
    # Nested w:sectPr before </w:body>: the walk back to the body's own
    # section properties used to rescan at every step.
    return docx("<w:p/>" + "<w:sectPr>" * n + "</w:sectPr>" * n)


def jpeg_with_exif_segments(n):
    # Many Exif segments before the frame header, each pointing at one
    # large directory: only the last one counts.
    ifd_count = 4000
    tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", ifd_count) + b"\0" * (12 * ifd_count)
    big = b"\xFF\xE1" + struct.pack(">H", 2 + 6 + len(tiff)) + b"Exif\0\0" + tiff
    small = b"\xFF\xE1" + struct.pack(">H", 2 + 6 + 8) + b"Exif\0\0" + b"II*\0" + struct.pack("<I", 8)
    sof = b"\xFF\xC0" + struct.pack(">HBHH", 11, 8, 10, 20) + b"\1\1\x11\0"
    jpeg = b"\xFF\xD8" + big + small * n + sof + b"\xFF\xD9"
    drawing = ('<w:r><w:drawing><wp:inline xmlns:wp="wp"><wp:docPr id="1" name="i"/>'
               '<a:graphic xmlns:a="a"><a:graphicData><a:blip r:embed="rI"/></a:graphicData></a:graphic>'
               '</wp:inline></w:drawing></w:r>')
    files = {"_rels__document.xml.rels": rels(("rI", IMAGE, "media/i.jpeg"))}
    doc = docx(f"<w:p>{drawing}</w:p>", **files)
    import io
    import zipfile
    buf = io.BytesIO(doc)
    with zipfile.ZipFile(buf, "a", zipfile.ZIP_DEFLATED) as z:
        z.writestr("word/media/i.jpeg", jpeg)
    return buf.getvalue()


def headings_sharing_text(n):
    # Headings of one text: each identifier takes the next free suffix
    # without trying the taken ones again.
    st = (f'<w:styles {W}><w:style w:type="paragraph" w:styleId="H1"><w:name w:val="heading 1"/></w:style>'
          '</w:styles>')
    body = '<w:p><w:pPr><w:pStyle w:val="H1"/></w:pPr><w:r><w:t>same</w:t></w:r></w:p>' * n
    return docx(body, **{"styles.xml": st})


def bookmarks_sharing_a_name(n):
    # Bookmarks of one name, each with a link to it: anchors are found by
    # name, not by searching the ones before.
    body = ('<w:p><w:bookmarkStart w:id="0" w:name="b"/><w:r><w:t>x</w:t></w:r>'
            '<w:hyperlink w:anchor="b"><w:r><w:t>to</w:t></w:r></w:hyperlink></w:p>') * n
    return docx(body)


def tall_vertical_merge(n):
    # One cell merged down many rows: each row's span comes from the row
    # below, not from a walk down the column.
    first = '<w:tr><w:tc><w:tcPr><w:vMerge w:val="restart"/></w:tcPr><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr>'
    rest = '<w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr>' * n
    grid = '<w:tblGrid><w:gridCol w:w="100"/><w:gridCol w:w="100"/></w:tblGrid>'
    return docx(f"<w:tbl>{grid}{first}{rest}</w:tbl>")


def text_boxes_in_one_paragraph(n):
    # Many text boxes anchored in one paragraph: each is read once, after it.
    box = ('<w:r><w:pict><v:shape xmlns:v="v"><v:textbox><w:txbxContent><w:p><w:r><w:t>b</w:t></w:r></w:p>'
           '</w:txbxContent></v:textbox></v:shape></w:pict></w:r>')
    return docx("<w:p><w:r><w:t>a</w:t></w:r>" + box * n + "</w:p>")


def _shapes():
    from bench_linear import Shape
    return [
        Shape("bold-then-empty-links", "docx", ["json"], bold_then_empty_links, 2000),
        Shape("link-then-empty-links", "docx", ["json"], link_then_empty_links, 2000),
        Shape("bold-runs-between-empty-links", "docx", ["json"], bold_runs_between_empty_links, 2000),
        Shape("one-item-lists", "docx", ["json"], one_item_lists, 2000),
        Shape("deep-list-levels", "docx", ["json"], deep_levels, 1000),
        Shape("many-list-definitions", "docx", ["json"], many_definitions, 1000),
        Shape("note-referenced-often", "docx", ["json"], one_note_many_references, 2000),
        Shape("long-note-cited-often", "docx", ["html", "json"], long_note_cited_often, 1000),
        Shape("nested-section-properties", "docx", ["json"], nested_section_properties, 2000),
        Shape("headings-sharing-text", "docx", ["json"], headings_sharing_text, 2000),
        Shape("bookmarks-sharing-a-name", "docx", ["json"], bookmarks_sharing_a_name, 2000),
        Shape("tall-vertical-merge", "docx", ["json"], tall_vertical_merge, 2000),
        Shape("text-boxes-in-one-paragraph", "docx", ["json"], text_boxes_in_one_paragraph, 2000),
        Shape("jpeg-exif-segments", "docx", ["docx", "odt"], jpeg_with_exif_segments, 2000),
    ]


SHAPES = _shapes()
