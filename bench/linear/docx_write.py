"""DOCX writer: images whose bytes cannot be used, repeated (each once
looked up, copied and sniffed again), and the shapes every writer meets
(notes in table cells, row spans, many images and links)."""
import base64
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402
from linear._zip import package  # noqa: E402

NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"')


def drawing(cx):
    return ('<w:p><w:r><w:drawing><wp:inline><wp:extent cx="' + cx + '" cy="914400"/><wp:docPr id="1" name="p"/>'
            '<a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed="rId9"/></pic:blipFill>'
            '</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>')


def png(padding=0, width=4):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, 4, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", b"\0" * padding) + chunk(b"IEND", b""))


def docx_one_image(n, media, cx):
    """n drawings of the one media part; the part grows with n too (zeros
    deflate to next to nothing), so copying it per drawing is quadratic."""
    return package({
        "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
        "word/document.xml": f'<?xml version="1.0"?><w:document {NS}><w:body>{drawing(cx) * n}</w:body></w:document>',
        "word/_rels/document.xml.rels":
            '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"'
            ' Target="media/image1.png"/></Relationships>',
        "word/media/image1.png": media,
    })


def data_png(i):
    return "data:image/png;n=" + str(i) + ";base64," + base64.b64encode(png(width=1 + i % 50)).decode()


SHAPES = [
    # Not an image at all: every drawing looked the bytes up and sniffed them again.
    Shape("docxw-unreadable-image-repeated", "docx", ["docx"],
          lambda n: docx_one_image(n, b"\0" * (256 * n), "914400"), 250),
    # A real image too large where it stands: its bytes were dropped and fetched again each time.
    Shape("docxw-oversized-image-repeated", "docx", ["docx"],
          lambda n: docx_one_image(n, png(256 * n), "99999999999999999"), 250),
    Shape("docxw-notes-in-table-cells", "gfm", ["docx"],
          lambda n: "| a | b |\n|---|---|\n" + "".join(f"| x[^{i}] | > y |\n" for i in range(n))
          + "".join(f"\n[^{i}]: note *{i}*\n" for i in range(n)), 300),
    Shape("docxw-row-spans", "html", ["docx"],
          lambda n: "<table>" + "<tr><td rowspan=3>a</td><td>b</td><td rowspan=2>c</td></tr><tr><td>d</td></tr>" * n
          + "</table>", 300),
    Shape("docxw-distinct-images-and-links", "gfm", ["docx"],
          lambda n: "".join(f"![i{i}]({data_png(i)}) [l{i}](http://e/{i}) ![again]({data_png(i)})\n\n"
                            for i in range(n)), 200),
    Shape("docxw-lists-in-quotes", "gfm", ["docx"],
          lambda n: "> - a\n>   1. b\n>      - c\n>\n> Term\n\n" * n, 300),
]
