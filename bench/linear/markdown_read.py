"""Markdown reader shapes beyond the floods of bench/compare.py: repeated
header identifiers, inline notes, raw HTML pairing and quotes in the
`markdown` dialect."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402

SHAPES = [
    Shape("same-headers", "gfm", ["json", "html"], lambda n: "# a\n\n" * n, 1000),
    Shape("same-headers-pandoc", "markdown", ["json"], lambda n: "# a\n\n# a-1\n\n" * n, 500),
    Shape("inline-notes", "markdown", ["json", "html"], lambda n: "^[a] " * n, 4000),
    Shape("raw-html-open", "markdown", ["json"], lambda n: "<span>a " * n, 1000),
    Shape("raw-html-close", "markdown", ["json"], lambda n: "a</span> " * n, 1000),
    Shape("raw-div-open", "markdown", ["json"], lambda n: "<div>\n\na\n\n" * n, 1000),
    Shape("bracketed-span-open", "markdown", ["json"], lambda n: "[a " * n + "]{.c}", 1000),
    Shape("quotes", "markdown", ["json"], lambda n: "'a \"b " * n, 4000),
]
