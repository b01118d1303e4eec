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

Times are the best of --repeat runs of each page, quillery and html2text
taking turns so that load from elsewhere hits both alike. The last column
is the time gumbo (the HTML parser quillery builds on) takes alone on the
same pages, as a share of html2text's, called through ctypes with malloc
and no error list on the page as it stands. Inside quillery gumbo runs on
an arena allocator, so its share there is smaller: profile the conversion
(valgrind --tool=callgrind) for gumbo's part of quillery's own time.
"""
import argparse
import ctypes
import ctypes.util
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


def timed(fn):
    t = time.perf_counter()
    out = fn()
    return time.perf_counter() - t, out


def html2text_gfm(page):
    h = html2text.HTML2Text()
    h.body_width = 0  # no wrapping: only the words matter
    return h.handle(page)


class Gumbo:
    """libgumbo's parse alone, options as quillery sets them (no error list)."""

    def __init__(self):
        name = ctypes.util.find_library("gumbo")
        if not name:
            raise OSError("libgumbo not found")
        self.lib = ctypes.CDLL(name)
        self.lib.gumbo_parse_with_options.restype = ctypes.c_void_p
        self.lib.gumbo_parse_with_options.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
        self.lib.gumbo_destroy_output.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

        class Options(ctypes.Structure):
            _fields_ = [("allocator", ctypes.c_void_p), ("deallocator", ctypes.c_void_p),
                        ("userdata", ctypes.c_void_p), ("tab_stop", ctypes.c_int),
                        ("stop_on_first_error", ctypes.c_bool), ("max_errors", ctypes.c_int),
                        ("fragment_context", ctypes.c_int), ("fragment_namespace", ctypes.c_int)]

        self.options = Options.in_dll(self.lib, "kGumboDefaultOptions")
        self.options = Options.from_buffer_copy(self.options)
        self.options.max_errors = 0

    def parse(self, data):
        out = self.lib.gumbo_parse_with_options(ctypes.byref(self.options), data, len(data))
        self.lib.gumbo_destroy_output(ctypes.byref(self.options), out)


def measure(pages, repeat, gumbo):
    totals = {"words": 0, "q": 0, "h": 0, "qs": 0.0, "hs": 0.0, "gs": 0.0, "bytes": 0, "failed": 0}
    rows = []
    for name, page in pages:
        ref = content_words(page)
        n = sum(ref.values())
        data = page.encode()
        qs = hs = gs = float("inf")
        try:
            for _ in range(repeat):
                s, q = timed(lambda: _quillery.convert(page, "html", "gfm"))
                qs = min(qs, s)
                s, h = timed(lambda: html2text_gfm(page))
                hs = min(hs, s)
                if gumbo:
                    gs = min(gs, timed(lambda: gumbo.parse(data))[0])
        except _quillery.ConversionError as e:
            totals["failed"] += 1
            print(f"  {name}: quillery refused: {e}", file=sys.stderr)
            continue
        row = (name, len(data), n, words_kept(ref, q), words_kept(ref, h), qs, hs, gs if gumbo else 0.0)
        rows.append(row)
        for k, v in zip(("bytes", "words", "q", "h", "qs", "hs", "gs"), row[1:]):
            totals[k] += v
    return rows, totals


def pct(a, b):
    return 100.0 * a / b if b else 100.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pages", nargs="*", default=[], help="folders searched for *.html files")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--per-page", action="store_true", help="print a row per page")
    ap.add_argument("--no-gumbo", action="store_true", help="leave out the gumbo-alone column")
    args = ap.parse_args()
    gumbo = None
    if not args.no_gumbo:
        try:
            gumbo = Gumbo()
        except OSError as e:
            print(f"gumbo column left out: {e}", file=sys.stderr)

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

    print(f"{'pages':16} {'MB':>6} {'words':>9} {'kept q':>8} {'kept h2t':>8} {'q s':>7} {'h2t s':>7} "
          f"{'time q/h2t':>10} {'gumbo/h2t':>9}")
    for label, pages in sets:
        rows, t = measure(pages, args.repeat, gumbo)
        if args.per_page:
            for name, size, n, q, h, qs, hs, gs in rows:
                print(f"  {name[-40:]:40} {n:7} {pct(q, n):6.1f}% {pct(h, n):6.1f}% {qs:7.3f} {hs:7.3f}")
        floor = f"{t['gs'] / t['hs']:9.3f}" if gumbo else f"{'-':>9}"
        print(f"{label:16} {t['bytes'] / 1e6:6.1f} {t['words']:9} {pct(t['q'], t['words']):7.2f}% "
              f"{pct(t['h'], t['words']):7.2f}% {t['qs']:7.3f} {t['hs']:7.3f} {t['qs'] / t['hs']:10.3f} {floor}"
              + (f"  ({t['failed']} refused)" if t["failed"] else ""))


if __name__ == "__main__":
    main()
