"""DOCX and ODT parts that are in the archive but cannot be read (damaged
data or local header, encryption, text that is not UTF-8) fail the read with
an error naming the part, as EPUB chapters do; a part the archive lacks stays
absent. Whole outputs and whole messages, on packages this project writes and
on a book an office suite saved."""
import lzma

import pytest

import _quillery as q
import docxfix
import odtfix
from conftest import shared
from zipdamage import encrypted, flipped, replaced, unsigned, without

SOURCE = """# Title

Text with a [link](https://example.com/) and a note.[^1]

- one
- two

1. first
2. second

```
code
```

[^1]: The note, with [its link](https://example.org/).
"""

DOCX = q.convert(SOURCE, "gfm", "docx")
ODT = q.convert(SOURCE, "gfm", "odt")


def outcome(data, fmt):
    try:
        return q.convert(data, fmt, "markdown")
    except q.ConversionError as e:
        return f"error: {e}"


def unreadable(fmt, name, why):
    return f"error: invalid {fmt} input: unreadable part: {name} ({why})"


# What the written DOCX gives, and what it gives without each part the
# reader can do without: no styles (plain paragraphs), no numbering (no
# lists), no notes, no link targets.
DOCX_INTACT = ("# Title\n\nText with a [link](https://example.com/) and a note.[^1]\n\n- one\n- two\n\n"
               "1.  first\n2.  second\n\n```\ncode\n```\n\n[^1]: The note, with [its link](https://example.org/).\n")
DOCX_UNSTYLED = ("Title\n\nText with a [link](https://example.com/) and a note.[^1]\n\n- one\n\n- two\n\n"
                 "1.  first\n\n2.  second\n\ncode\n\n[^1]: The note, with [its link](https://example.org/).\n")
DOCX_UNNUMBERED = ("# Title\n\nText with a [link](https://example.com/) and a note.[^1]\n\none\n\ntwo\n\nfirst\n\n"
                   "second\n\n    code\n\n[^1]: The note, with [its link](https://example.org/).\n")
DOCX_NOTELESS = ("# Title\n\nText with a [link](https://example.com/) and a note.\n\n- one\n- two\n\n"
                 "1.  first\n2.  second\n\n```\ncode\n```\n")
DOCX_UNLINKED = ("# Title\n\nText with a [link](<>) and a note.[^1]\n\n- one\n- two\n\n"
                 "1.  first\n2.  second\n\n```\ncode\n```\n\n[^1]: The note, with [its link](https://example.org/).\n")

# Notes whose links are told by their own relationships, which the writer
# does not make for endnotes.
NOTES = docxfix.package(
    docxfix.p(docxfix.r("a", inner='<w:footnoteReference w:id="1"/>'),
              docxfix.r("b", inner='<w:endnoteReference w:id="1"/>')),
    parts={"word/footnotes.xml": docxfix.notes("footnote", ("1", docxfix.p('<w:hyperlink r:id="rF">'
                                                                           + docxfix.r("f") + "</w:hyperlink>"))),
           "word/_rels/footnotes.xml.rels": docxfix.rels(("rF", docxfix.LINK_TYPE, "https://foot.example/")),
           "word/endnotes.xml": docxfix.notes("endnote", ("1", docxfix.p('<w:hyperlink r:id="rE">'
                                                                        + docxfix.r("e") + "</w:hyperlink>"))),
           "word/_rels/endnotes.xml.rels": docxfix.rels(("rE", docxfix.LINK_TYPE, "https://end.example/"))})
NOTES_INTACT = "a[^1]b[^2]\n\n[^1]: [f](https://foot.example/)\n\n[^2]: [e](https://end.example/)\n"

DOCX_CASES = [
    ("intact", DOCX, DOCX_INTACT),
    # Each part the reader reads, damaged, is named.
    ("document", flipped(DOCX, "word/document.xml"),
     unreadable("docx", "word/document.xml", "its data is damaged: more data than its declared size")),
    ("styles", flipped(DOCX, "word/styles.xml"),
     unreadable("docx", "word/styles.xml", "its data is damaged: not valid DEFLATE data")),
    ("numbering", flipped(DOCX, "word/numbering.xml"),
     unreadable("docx", "word/numbering.xml", "its data is damaged: CRC-32 mismatch")),
    ("footnotes", flipped(DOCX, "word/footnotes.xml"),
     unreadable("docx", "word/footnotes.xml", "its data is damaged: less data than its declared size")),
    ("document-rels", flipped(DOCX, "word/_rels/document.xml.rels"),
     unreadable("docx", "word/_rels/document.xml.rels", "its data is damaged: more data than its declared size")),
    ("footnote-rels", flipped(DOCX, "word/_rels/footnotes.xml.rels"),
     unreadable("docx", "word/_rels/footnotes.xml.rels", "its data is damaged: CRC-32 mismatch")),
    # Parts the reader does not read change nothing, damaged or absent.
    ("content-types", flipped(DOCX, "[Content_Types].xml"), DOCX_INTACT),
    ("package-rels", flipped(DOCX, "_rels/.rels"), DOCX_INTACT),
    ("no-content-types", without(DOCX, "[Content_Types].xml"), DOCX_INTACT),
    # An absent part stays absent.
    ("no-document", without(DOCX, "word/document.xml"), "error: invalid docx input: missing required part: word/document.xml"),
    ("no-styles", without(DOCX, "word/styles.xml"), DOCX_UNSTYLED),
    ("no-numbering", without(DOCX, "word/numbering.xml"), DOCX_UNNUMBERED),
    ("no-footnotes", without(DOCX, "word/footnotes.xml"), DOCX_NOTELESS),
    ("no-document-rels", without(DOCX, "word/_rels/document.xml.rels"), DOCX_UNLINKED),
    ("no-footnote-rels", without(DOCX, "word/_rels/footnotes.xml.rels"), DOCX_INTACT),
    # The notes' own parts.
    ("notes", NOTES, NOTES_INTACT),
    ("endnotes", flipped(NOTES, "word/endnotes.xml"),
     unreadable("docx", "word/endnotes.xml", "its data is damaged: more data than its declared size")),
    ("endnote-rels", flipped(NOTES, "word/_rels/endnotes.xml.rels"),
     unreadable("docx", "word/_rels/endnotes.xml.rels", "its data is damaged: CRC-32 mismatch")),
    ("footnote-rels-own", flipped(NOTES, "word/_rels/footnotes.xml.rels"),
     unreadable("docx", "word/_rels/footnotes.xml.rels", "its data is damaged: CRC-32 mismatch")),
    ("no-endnotes", without(NOTES, "word/endnotes.xml"), "a[^1]b\n\n[^1]: [f](https://foot.example/)\n"),
    ("no-endnote-rels", without(NOTES, "word/_rels/endnotes.xml.rels"),
     "a[^1]b[^2]\n\n[^1]: [f](https://foot.example/)\n\n[^2]: [e](<>)\n"),
    ("no-footnote-rels-own", without(NOTES, "word/_rels/footnotes.xml.rels"),
     "a[^1]b[^2]\n\n[^1]: [f](<>)\n\n[^2]: [e](https://end.example/)\n"),
    # Every way a part can be there but unreadable.
    ("local-header", unsigned(DOCX, "word/numbering.xml"),
     unreadable("docx", "word/numbering.xml", "its data is damaged: local header has no signature")),
    ("encrypted", encrypted(DOCX, "word/styles.xml"), unreadable("docx", "word/styles.xml", "it is encrypted")),
    ("latin-1", replaced(DOCX, "word/footnotes.xml", docxfix.notes("footnote", ("1", "caf\u00e9")).encode("latin-1")),
     unreadable("docx", "word/footnotes.xml", "it is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 619")),
    ("document-encrypted", encrypted(DOCX, "word/document.xml"),
     unreadable("docx", "word/document.xml", "it is encrypted")),
]

# A list whose bullet style only the styles part tells: without that part
# the list is numbered.
LISTED = odtfix.package(
    '<text:list text:style-name="L1"><text:list-item><text:p>one</text:p></text:list-item></text:list>',
    styles=odtfix.styles_part('<text:list-style style:name="L1"><text:list-level-style-bullet text:level="1"/>'
                              '</text:list-style>'))

ODT_INTACT = ("# Title\n\nText with a [link](https://example.com/) and a note.[^1]\n\n- one\n- two\n\n"
              "1.  first\n2.  second\n\ncode\n\n[^1]: The note, with [its link](https://example.org/).\n")

ODT_CASES = [
    ("intact", ODT, ODT_INTACT),
    ("content", flipped(ODT, "content.xml"),
     unreadable("odt", "content.xml", "its data is damaged: not valid DEFLATE data")),
    ("styles", flipped(ODT, "styles.xml"), unreadable("odt", "styles.xml", "its data is damaged: not valid DEFLATE data")),
    # The manifest and the mimetype are not read.
    ("manifest", flipped(ODT, "META-INF/manifest.xml"), ODT_INTACT),
    ("no-manifest", without(ODT, "META-INF/manifest.xml"), ODT_INTACT),
    ("no-content", without(ODT, "content.xml"), "error: invalid odt input: missing required part: content.xml"),
    ("no-styles", without(ODT, "styles.xml"), ODT_INTACT),
    ("listed", LISTED, "- one\n"),
    ("listed-no-styles", without(LISTED, "styles.xml"), "1.  one\n"),
    ("listed-styles", flipped(LISTED, "styles.xml"),
     unreadable("odt", "styles.xml", "its data is damaged: not valid DEFLATE data")),
    ("local-header", unsigned(ODT, "styles.xml"),
     unreadable("odt", "styles.xml", "its data is damaged: local header has no signature")),
    ("encrypted", encrypted(ODT, "styles.xml"), unreadable("odt", "styles.xml", "it is encrypted")),
    ("latin-1", replaced(LISTED, "styles.xml", odtfix.styles_part('<style:style style:name="caf\u00e9"/>').encode("latin-1")),
     unreadable("odt", "styles.xml", "it is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 648")),
]


@pytest.mark.parametrize("data, expected", [c[1:] for c in DOCX_CASES], ids=[c[0] for c in DOCX_CASES])
def test_docx_parts(data, expected):
    assert outcome(data, "docx") == expected


@pytest.mark.parametrize("data, expected", [c[1:] for c in ODT_CASES], ids=[c[0] for c in ODT_CASES])
def test_odt_parts(data, expected):
    assert outcome(data, "odt") == expected


def progit_markdown_docx():
    return q.convert(lzma.open(shared("corpus", "progit.md.xz")).read(), "gfm", "docx")


# A whole book whose styles part is damaged: every heading and code block
# would otherwise become a plain paragraph without a word.
@pytest.mark.parametrize("fmt, book, part, why", [
    ("docx", lambda: open(shared("corpus", "progit1m.docx"), "rb").read(), "word/styles.xml",
     "its data is damaged: less data than its declared size"),
    ("docx", progit_markdown_docx, "word/styles.xml", "its data is damaged: not valid DEFLATE data"),
    ("docx", progit_markdown_docx, "word/numbering.xml", "its data is damaged: less data than its declared size"),
    ("docx", lambda: open(shared("corpus", "progit1m.docx"), "rb").read(), "word/_rels/document.xml.rels",
     "its data is damaged: not valid DEFLATE data"),
    ("odt", lambda: open(shared("corpus", "progit1m.odt"), "rb").read(), "styles.xml",
     "its data is damaged: less data than its declared size"),
], ids=["progit1m.docx", "progit.md-docx-styles", "progit.md-docx-numbering", "progit1m.docx-rels", "progit1m.odt"])
def test_a_book_with_a_damaged_part_is_an_error(fmt, book, part, why):
    assert outcome(flipped(book(), part), fmt) == unreadable(fmt, part, why)
