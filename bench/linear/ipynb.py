"""Notebooks: attachments referred to again and again, output images shown
many times, identical cells, repeated ids and many metadata members."""
import base64
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402
from linear._zip import package  # noqa: E402

PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")


def notebook(*cells):
    return json.dumps({"cells": list(cells), "metadata": {}, "nbformat": 4, "nbformat_minor": 5})


def attachment_refs(n):
    """One attachment of 1 KB x n referred to 50 x n times."""
    big = base64.b64encode(PNG + bytes(range(256)) * (4 * n)).decode()
    return notebook({"cell_type": "markdown", "id": "c", "source": "![](attachment:a.png) " * (50 * n),
                     "attachments": {"a.png": {"image/png": big}}})


CONTAINER = ('<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
             '<rootfiles><rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles>'
             '</container>')
OPF = ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata/><manifest>'
       '<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/></manifest><spine><itemref idref="c"/></spine>'
       '</package>')


def output_image_refs(n):
    """An EPUB whose chapter is a code cell with one output showing an image
    of 1 KB x n, 50 x n times."""
    body = ('<div class="cell code"><pre>x</pre><div class="output display_data"><p>'
            + '<img src="big.png"/>' * (50 * n) + '</p></div></div>')
    page = ('<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title>'
            '</head><body>' + body + '</body></html>')
    return package({"META-INF/container.xml": CONTAINER, "content.opf": OPF, "c.xhtml": page,
                    "big.png": PNG + bytes(range(256)) * (4 * n)}, mimetype="application/epub+zip")


def repeated_ids(n):
    """Cells sharing one id, each with attachments whose names meet the
    names given out to the cells before."""
    att = {f"{k}-a.png": {"image/png": "aGk="} for k in range(8)}
    src = " ".join(f"![](attachment:{name})" for name in att)
    return notebook(*[{"cell_type": "markdown", "id": "a", "source": src, "attachments": att}] * n)


SHAPES = [
    Shape("attachment-refs", "ipynb", ["json", "ipynb"], attachment_refs, 1),
    Shape("output-image-refs", "epub", ["ipynb"], output_image_refs, 1),
    Shape("identical-cells", "ipynb", ["ipynb"], lambda n: notebook(*[{"cell_type": "code", "source": "x"}] * n), 2000),
    Shape("repeated-ids", "ipynb", ["json", "ipynb"], repeated_ids, 200),
    Shape("metadata-members", "ipynb", ["ipynb"],
          lambda n: notebook({"cell_type": "markdown", "source": "x",
                              "metadata": {f"k{(k * 7919) % n:08}": k for k in range(n)}}), 5000),
]
