"""Words kept by HTML -> GFM, quillery against html2text, and the time each takes.

Pages: the page of real-page shapes the tests build (repeated to about 1 MB),
the Pro Git book from ../shared/corpus/progit.html.xz, and every *.html file
under the folders given with --pages (documentation shipped with Debian
packages, say: --pages /usr/share/doc). The words of a page are those of its
converted part (the first `main` element, else the body) outside scripts,
styles, SVG and templates; a word is kept when it occurs in the output as a
whole word, as often as in the page, so words glued together are lost.

    QUILLERY_BUILD_DIR=build python3 bench/bench_html_words.py [--pages DIR ...] [--repeat 3]

Aims: words kept at least html2text's; time at most a fifth of html2text's.
"""
import argparse
import glob
import lzma
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
build = os.environ.get("QUILLERY_BUILD_DIR")
if build:
    sys.path.insert(0, os.path.abspath(build))

import _quillery  # noqa: E402
import html2text  # noqa: E402
from html_pages import content_words, shapes_page, words_kept  # noqa: E402


def shared_dir():
    cand = os.path.join(HERE, "..", "..", "shared")
    return os.path.abspath(cand) if os.path.isdir(cand) else None


def best_time(fn, repeat):
    best, out = None, None
    for _ in range(repeat):
        t = time.perf_counter()
        out = fn()
        s = time.perf_counter() - t
        best = s if best is None else min(best, s)
    return best, out


def html2text_gfm(page):
    h = html2text.HTML2Text()
    h.body_width = 0  # no wrapping: only the words matter
    return h.handle(page)


def measure(pages, repeat):
    totals = {"words": 0, "q": 0, "h": 0, "qs": 0.0, "hs": 0.0, "bytes": 0, "failed": 0}
    rows = []
    for name, page in pages:
        ref = content_words(page)
        n = sum(ref.values())
        try:
            qs, q = best_time(lambda: _quillery.convert(page, "html", "gfm"), repeat)
        except _quillery.ConversionError as e:
            totals["failed"] += 1
            print(f"  {name}: quillery refused: {e}", file=sys.stderr)
            continue
        hs, h = best_time(lambda: html2text_gfm(page), repeat)
        row = (name, len(page.encode()), n, words_kept(ref, q), words_kept(ref, h), qs, hs)
        rows.append(row)
        for k, v in zip(("bytes", "words", "q", "h", "qs", "hs"), row[1:]):
            totals[k] += v
    return rows, totals


def pct(a, b):
    return 100.0 * a / b if b else 100.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pages", nargs="*", default=[], help="folders searched for *.html files")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--per-page", action="store_true", help="print a row per page")
    args = ap.parse_args()

    sets = [("shapes page", [("shapes", shapes_page(copies=400))])]
    shared = shared_dir()
    corpus = shared and os.path.join(shared, "corpus", "progit.html.xz")
    if corpus and os.path.exists(corpus):
        sets.append(("Pro Git", [("progit.html", lzma.open(corpus).read().decode("utf-8"))]))
    else:
        print("../shared/corpus/progit.html.xz not found: Pro Git skipped", file=sys.stderr)
    found = []
    for folder in args.pages:
        for path in sorted(glob.glob(os.path.join(folder, "**", "*.html"), recursive=True)):
            try:
                with open(path, "rb") as f:
                    found.append((path, f.read().decode("utf-8")))
            except (OSError, UnicodeDecodeError):
                pass
    if found:
        sets.append((f"{len(found)} pages", found))

    print(f"{'pages':16} {'MB':>6} {'words':>9} {'kept q':>8} {'kept h2t':>8} {'q s':>7} {'h2t s':>7} {'time q/h2t':>10}")
    for label, pages in sets:
        rows, t = measure(pages, 1 if len(pages) > 20 else args.repeat)
        if args.per_page:
            for name, size, n, q, h, qs, hs in rows:
                print(f"  {name[-40:]:40} {n:7} {pct(q, n):6.1f}% {pct(h, n):6.1f}% {qs:7.3f} {hs:7.3f}")
        print(f"{label:16} {t['bytes'] / 1e6:6.1f} {t['words']:9} {pct(t['q'], t['words']):7.2f}% "
              f"{pct(t['h'], t['words']):7.2f}% {t['qs']:7.3f} {t['hs']:7.3f} {t['qs'] / t['hs']:10.3f}"
              + (f"  ({t['failed']} refused)" if t["failed"] else ""))


if __name__ == "__main__":
    main()
