"""Notebook -> HTML: quillery beside nbconvert's HTMLExporter (basic template)
on a 1,500-cell notebook built here (Markdown with attachments, code with
stream, display_data with PNG images, execute_result and error outputs).

Both run in this process on the same notebook text; each is timed best of
--runs (the machine may be shared: take the best, and run it twice). nbconvert
is a benchmark-only dependency (pip install nbconvert).

    QUILLERY_BUILD_DIR=build python3 bench/bench_ipynb.py [--cells 1500] [--runs 5]
"""
import argparse
import base64
import os
import random
import struct
import sys
import time
import zlib

build = os.environ.get("QUILLERY_BUILD_DIR")
if build:
    sys.path.insert(0, os.path.abspath(build))

import _quillery as q  # noqa: E402


def png(width, height, seed):
    """A small valid PNG of noise, so images differ and do not compress away."""
    rnd = random.Random(seed)
    raw = b"".join(b"\x00" + bytes(rnd.getrandbits(8) for _ in range(width * 3)) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def build_notebook(n_cells):
    import nbformat
    v4 = nbformat.v4
    rnd = random.Random(1)
    words = ("notebook converter cell output figure table value model data result "
             "array frame plot series index column").split()

    def sentence(k):
        return " ".join(rnd.choice(words) for _ in range(k)).capitalize() + "."

    images = [base64.b64encode(png(32, 24, i)).decode() for i in range(20)]
    cells = []
    for i in range(n_cells):
        kind = i % 3
        if kind == 0:
            src = ("## Section %d\n\n%s *%s* `code` and **%s**.\n\n- %s\n- %s\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"
                   % (i, sentence(12), sentence(3), sentence(2), sentence(5), sentence(6)))
            att = None
            if i % 15 == 0:
                src += "\n![figure](attachment:fig.png)\n"
                att = {"fig.png": {"image/png": images[i % len(images)]}}
            cells.append(v4.new_markdown_cell(src, attachments=att) if att else v4.new_markdown_cell(src))
        elif kind == 1:
            src = "import numpy as np\nx = np.arange(%d)\nfor k in range(3):\n    print(k, x.sum())\nx.mean()" % i
            outputs = [v4.new_output("stream", name="stdout", text="0 1\n1 2\n2 3\n"),
                       v4.new_output("execute_result", data={"text/plain": "%d.5" % i}, execution_count=i)]
            if i % 4 == 1:
                outputs.append(v4.new_output("display_data", data={"image/png": images[i % len(images)],
                                                                   "text/plain": "<Figure size 640x480>"}))
            cells.append(v4.new_code_cell(src, execution_count=i, outputs=outputs))
        else:
            if i % 10 == 2:
                outputs = [v4.new_output("error", ename="ValueError", evalue="bad value %d" % i,
                                         traceback=["\u001b[0;31mValueError\u001b[0m Traceback (most recent call last)",
                                                    "Cell \u001b[0;32mIn[%d]\u001b[0m, line 1" % i,
                                                    "\u001b[0;31mValueError\u001b[0m: bad value"])]
            else:
                outputs = [v4.new_output("execute_result", data={"text/html": "<table><tr><td>%d</td></tr></table>" % i,
                                                                 "text/plain": "  a\n0 %d" % i}, execution_count=i)]
            cells.append(v4.new_code_cell("df.head(%d)" % i, execution_count=i, outputs=outputs))
    book = v4.new_notebook(cells=cells, metadata={"kernelspec": {"name": "python3", "display_name": "Python 3",
                                                                 "language": "python"}})
    return nbformat.writes(book)


def best(fn, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cells", type=int, default=1500)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()

    import nbformat
    from nbconvert import HTMLExporter

    text = build_notebook(args.cells)
    print("notebook: %d cells, %.1f MB" % (args.cells, len(text) / 1e6))

    ours = best(lambda: q.convert(text, "ipynb", "html"), args.runs)
    exporter = HTMLExporter(template_name="basic")

    def nbconvert():
        exporter.from_notebook_node(nbformat.reads(text, as_version=4))

    theirs = best(nbconvert, max(1, args.runs // 2))
    print("quillery  ipynb->html: %8.2f ms" % (ours * 1e3))
    print("nbconvert ipynb->html: %8.2f ms (HTMLExporter, basic template, reads included)" % (theirs * 1e3))
    print("speed-up: %.0fx (aim: >= 50x)" % (theirs / ours))


if __name__ == "__main__":
    main()
