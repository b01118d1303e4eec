"""A plain document every writer meets: the baseline a ratio of 4 looks like."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402

ALL_WRITERS = ["html", "json", "gfm", "commonmark", "markdown", "latex", "rst", "asciidoc", "plain",
               "ipynb", "docx", "odt", "epub"]

SHAPES = [
    Shape("paragraphs", "gfm", ALL_WRITERS, lambda n: "a *b* [c](d) `e`\n\n> f\n\n- g\n\n" * n, 500),
]
