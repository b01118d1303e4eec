"""Seed corpora for fuzz_odt_read and fuzz_odt_write, made by our own writer
from small Markdown documents.

    QUILLERY_BUILD_DIR=build python3 fuzz/fuzz_odt_seeds.py OUT_DIR

writes OUT_DIR/read (each package whole, with and without media, and its
content.xml and styles.xml in the split form fuzz_odt_read reads) and
OUT_DIR/write (the documents as JSON).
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


if __name__ == "__main__":
    main(sys.argv[1])
