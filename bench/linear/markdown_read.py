"""Markdown reader shapes beyond the floods of bench/compare.py: repeated
header identifiers, inline notes, raw HTML pairing and quotes in the
`markdown` dialect, lone CR line ends, emphasis of two kinds, span
attribute blocks left open, and lazy lines in deep containers."""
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
    # Lines ended by a lone CR (classic Mac files).
    Shape("lone-cr", "commonmark", ["json", "html"], lambda n: "a\r" * n, 20000),
    Shape("lone-cr-gfm", "gfm", ["json", "html"], lambda n: "a\r" * n, 20000),
    # Emphasis openers, then closers of the other kind around them: refused
    # for depth.
    Shape("emphasis-other-kind", "commonmark", ["json"], lambda n: "*a " * n + "_a*_ " * n, 2500),
    # Attribute blocks that never close until the end.
    Shape("span-braces", "markdown", ["json"], lambda n: "[a]{" * n + "}", 1000),
    Shape("span-braces-spaced", "markdown", ["json"], lambda n: "[a]{ " * n + "}", 1000),
    # Lazy continuation lines in deep containers.
    Shape("lazy-deep-quote", "gfm", ["rst", "latex", "json"], lambda n: ">" * 190 + " a\n" + "b\n" * n, 1250),
    Shape("lazy-deep-ordered", "gfm", ["rst", "latex"], lambda n: "1. " * 95 + "a\n" + "b\n" * n, 2500),
    Shape("lazy-deep-bullets", "gfm", ["latex", "rst"], lambda n: "- " * 95 + "a\n" + "b\n" * n, 2500),
]
