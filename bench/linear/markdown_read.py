"""Markdown reader shapes beyond the floods of bench/compare.py: repeated
header identifiers, inline notes, raw HTML pairing and quotes in the
`markdown` dialect, lone CR line ends, emphasis of two kinds, span
attribute blocks left open or holding smart punctuation, notes citing notes
(chains, cycles, shared notes), inline notes nested deep, nested bracketed
spans, and lazy lines in deep containers."""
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
    # Smart punctuation inside attribute blocks: blocks that never close
    # until the end, blocks that close on every line, and spans read.
    Shape("span-braces-smart", "markdown", ["json"], lambda n: "[a]{--'b\" " * n + "}", 1000),
    Shape("span-braces-smart-lines", "markdown", ["json"], lambda n: "a]{b -- 'c' ...\n" * n, 2000),
    Shape("spans-smart", "markdown", ["json", "html"], lambda n: "[a--b]{#c--d k=\"e 'f' ...\"} " * n, 2000),
    # Notes citing notes: chains of ten, one note cited from every note, two
    # notes citing each other, a note holding a note cited twice, a long
    # chain (refused past the nesting limit) and a flood of references to a
    # note holding one (refused past the budget of note copies).
    Shape("notes-chains", "gfm", ["json", "html"], lambda n: "".join(f"a[^c{i}x0] " for i in range(n)) + "\n\n" + "".join(
        f"[^c{i}x{j}]: w[^c{i}x{j + 1}]\n\n" for i in range(n) for j in range(10)) + "".join(
        f"[^c{i}x10]: end\n\n" for i in range(n)), 200),
    Shape("notes-cite-one", "gfm", ["json", "html"], lambda n: "".join(f"a[^{i}] " for i in range(n)) + "\n\n" + "".join(
        f"[^{i}]: see [^g]\n\n" for i in range(n)) + "[^g]: the glossary\n", 1000),
    Shape("notes-cycles", "gfm", ["json", "html"], lambda n: "".join(f"a[^a{i}] b[^b{i}] " for i in range(n)) + "\n\n"
          + "".join(f"[^a{i}]: x[^b{i}]\n\n[^b{i}]: y[^a{i}]\n\n" for i in range(n)), 500),
    Shape("notes-cited-twice", "markdown", ["json", "html"], lambda n: "".join(
        f"a[^n{i}] b[^n{i}] " for i in range(n)) + "\n\n" + "".join(f"[^n{i}]: x^[y]\n\n" for i in range(n)), 500),
    Shape("notes-long-chain", "gfm", ["json"], lambda n: "a[^0]\n\n" + "".join(
        f"[^{i}]: w[^{i + 1}]\n\n" for i in range(n)) + f"[^{n}]: end\n", 1000),
    Shape("notes-flood-of-holder", "gfm", ["json"], lambda n: "[^1] " * n + "\n\n[^1]: n[^2]\n\n[^2]: m\n", 10000),
    # Paragraphs citing one short note; cycles of 100 notes, the body citing
    # one of each; cycles of 20 whose every note the body cites (each
    # citation copies the whole cycle); notes citing one shared note that
    # holds a note.
    Shape("notes-one-cited-everywhere", "markdown", ["json", "html"], lambda n: "".join(
        f"p{i} [^c]\n\n" for i in range(n)) + "[^c]: C\n", 2000),
    Shape("notes-long-cycles", "markdown", ["json", "html", "rst"], lambda n: " ".join(f"x[^c{a}_0]" for a in range(n))
          + "\n\n" + "".join(f"[^c{a}_{i}]: Wix [^c{a}_{(i + 1) % 100}]\n\n" for a in range(n) for i in range(100)), 5),
    Shape("notes-cycles-all-cited", "markdown", ["json"], lambda n: " ".join(
        f"x[^c{a}_{i}]" for a in range(n) for i in range(20)) + "\n\n" + "".join(
        f"[^c{a}_{i}]: Wix [^c{a}_{(i + 1) % 20}]\n\n" for a in range(n) for i in range(20)), 10),
    Shape("notes-shared-holder", "markdown", ["json", "html"], lambda n: "".join(f"p{i} [^n{i}]\n\n" for i in range(n))
          + "".join(f"[^n{i}]: Wix [^s]\n\n" for i in range(n)) + "[^s]: S [^t]\n\n[^t]: T\n", 2000),
    # Paragraphs of inline notes nested 50 deep; nested 150 deep (refused
    # where the first is seen).
    Shape("inline-notes-nested", "markdown", ["json", "html"], lambda n: ("^[a " * 50 + "x" + "]" * 50 + "\n\n") * n, 400),
    Shape("inline-notes-too-deep", "markdown", ["json"], lambda n: ("^[a " * 150 + "x" + "]" * 150 + "\n\n") * n, 400),
    # Bracketed spans nested 50 deep, side by side; and nested deeper than
    # they may nest.
    Shape("spans-nested", "markdown", ["json", "html"], lambda n: ("[a " * 50 + "x" + "]{.c}" * 50 + " ") * n, 40),
    Shape("spans-nested-deep", "markdown", ["json"], lambda n: "[" * n + "x" + "]{.c}" * n, 1000),
    # Lazy continuation lines in deep containers.
    Shape("lazy-deep-quote", "gfm", ["rst", "latex", "json"], lambda n: ">" * 190 + " a\n" + "b\n" * n, 1250),
    Shape("lazy-deep-ordered", "gfm", ["rst", "latex"], lambda n: "1. " * 95 + "a\n" + "b\n" * n, 2500),
    Shape("lazy-deep-bullets", "gfm", ["latex", "rst"], lambda n: "- " * 95 + "a\n" + "b\n" * n, 2500),
]
