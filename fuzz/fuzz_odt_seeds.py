"""Seed corpora for fuzz_odt_read and fuzz_odt_write, made by our own writer
from small Markdown documents.

    QUILLERY_BUILD_DIR=build python3 fuzz/fuzz_odt_seeds.py OUT_DIR

writes OUT_DIR/read (each package whole, with and without media, and its
content.xml and styles.xml in the split form fuzz_odt_read reads; also the
shapes that once took quadratic time, in the split form) and OUT_DIR/write
(the documents as JSON).
"""
import io
import os
import sys
import zipfile

BUILD = os.path.abspath(os.environ.get("QUILLERY_BUILD_DIR", "build"))
sys.path.insert(0, BUILD)
import _quillery as q  # noqa: E402

PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="

SAMPLES = [
    "Hello *world* and **strong** ~~gone~~ `code` x^2^ H~2~O.",
    "# Title {#t}\n\nA [link](https://example.com \"t\") and [ref](#t).\n",
    "> quoted\n>\n> > deeper\n",
    "1. one\n2. two\n   - a\n   - b\n\n5) five\n6) six\n",
    "Term\n:   definition\n",
    "| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 | 4 |\n",
    "Note.[^1]\n\n[^1]: The note *body*.\n",
    f"![alt]({PNG} \"title\")\n\nInline ![i]({PNG}) image.",
    "```python\nprint(1)\n```\n\n---\n\nline  \nbreak",
    "::: {.warning}\nA div.\n:::\n\n[span]{.smallcaps} text",
    "- [ ] task\n- [x] done\n\n  continued   spaces\n",
    "$x^2$ and $$y$$ and <b>raw</b>\n",
]

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"')


def split_form(body, auto="", styles=""):
    content = (f'<office:document-content {NS}><office:automatic-styles>{auto}</office:automatic-styles>'
               f'<office:body><office:text>{body}</office:text></office:body></office:document-content>')
    return b"\x00" + (content + f"\n--\n<office:document-styles {NS}><office:styles>{styles}</office:styles>"
                      "</office:document-styles>").encode()


def hostile_seeds():
    """Small forms of the shapes that once took quadratic time."""
    marks = "".join(f'<text:bookmark text:name="b{i}"/>' for i in range(8))
    cycles = "".join(f'<text:h>b{j}</text:h><text:h>Anchor {j}</text:h><text:p><text:bookmark text:name="c{j}"/>'
                     '</text:p>' for j in range(1, 8))
    level = '<text:list-level-style-number text:level="1" style:num-format="1"/>'
    inner = '<text:list><text:list-item><text:p>x</text:p></text:list-item></text:list>'
    chain = "".join(f'<style:style style:name="{a}" style:family="paragraph" style:parent-style-name="{b}"/>'
                    for a, b in zip(["Q"] + [f"A{i}" for i in range(31)], [f"A{i}" for i in range(32)]))
    code = '<text:span text:style-name="Source_Text">'
    bold = '<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>'
    return {
        "freed-suffixes": split_form(f"<text:p>{marks}</text:p>{cycles}"),
        "inherited-list-style": split_form(f'<text:list text:style-name="LL"><text:list-item>{inner * 4}'
                                           '</text:list-item></text:list>',
                                           auto=f'<text:list-style style:name="LL">{level}</text:list-style>'),
        "quotation-chain": split_form('<text:p text:style-name="Q">a</text:p>' * 4, styles=chain),
        "nested-code-spans": split_form(f"<text:p>{code * 8}x{'</text:span>' * 8}</text:p>"),
        "nested-styled-spans": split_form("<text:p>" + '<text:span text:style-name="B">' * 8 + "x y"
                                          + "</text:span>" * 8 + "</text:p>", auto=bold),
    }


def main(out):
    read_dir = os.path.join(out, "read")
    write_dir = os.path.join(out, "write")
    os.makedirs(read_dir, exist_ok=True)
    os.makedirs(write_dir, exist_ok=True)
    for k, md in enumerate(SAMPLES):
        package = q.convert(md, "markdown", "odt")
        doc = q.convert(md, "markdown", "json")
        with zipfile.ZipFile(io.BytesIO(package)) as z:
            parts = z.read("content.xml") + b"\n--\n" + z.read("styles.xml")
        seeds = {"package": b"\x01" + package, "package-media": b"\x03" + package,
                 "parts": b"\x00" + parts, "parts-media": b"\x02" + parts}
        for name, data in seeds.items():
            with open(os.path.join(read_dir, f"{k:02d}-{name}"), "wb") as f:
                f.write(data)
        with open(os.path.join(write_dir, f"{k:02d}.json"), "w", encoding="utf-8") as f:
            f.write(doc)
    for name, data in hostile_seeds().items():
        with open(os.path.join(read_dir, f"shape-{name}"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
