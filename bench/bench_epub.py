"""EPUB reading and writing throughput and peak memory.

Reading: ../shared/corpus/progit1m.epub to HTML, against the HTML reader
alone on the same chapters (their XHTML joined, read with from "html" to
"json" and written to HTML) -- the aim is at most 1.5 times its time.
Writing: the Pro Git Markdown book to EPUB, against Markdown to HTML
(the difference is chaptering, XHTML pages, the identifier and DEFLATE).
The writer's time is then split by bench_epub_write (built beside the
module), in thread CPU time, which a loaded machine disturbs less: DEFLATE
of the very entries the write produced (the same archive writer,
compressed against stored), the identifier (the tree's Debug text hashed)
and the rest, against the HTML writer alone, the floor. The write is
DEFLATE-bound when everything but DEFLATE costs no more than DEFLATE.

    QUILLERY_BUILD_DIR=build python3 bench/bench_epub.py

Times are the best of five; other work on the machine makes them noisy.
Peak memory is each measurement's maximum resident set in a fresh process,
less the resident set after importing the module.
"""
import json
import lzma
import os
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = os.path.join(HERE, "..", "..", "shared", "corpus")

CHILD = r"""
import sys, time, resource, lzma, zipfile, io, json
sys.path.insert(0, sys.argv[1])
import _quillery as q
kind, path = sys.argv[2], sys.argv[3]
if kind in ("epub-html", "epub-epub"):
    data = open(path, "rb").read()
    run = lambda: q.convert(data, "epub", "html" if kind == "epub-html" else "epub")
    size = sum(i.file_size for i in zipfile.ZipFile(io.BytesIO(data)).infolist() if i.filename.endswith("html"))
elif kind == "chapters-html":
    z = zipfile.ZipFile(path)
    data = "".join(z.read(n).decode() for n in z.namelist() if n.endswith("html"))
    run = lambda: q.convert(data, "html", "html")
    size = len(data.encode())
else:
    data = lzma.open(path, "rt").read()
    run = lambda: q.convert(data, "gfm", "epub" if kind == "md-epub" else "html")
    size = len(data.encode())
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
best = min((lambda t: (run(), time.perf_counter() - t)[1])(time.perf_counter()) for _ in range(5))
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base
print(json.dumps({"seconds": best, "mb": size / 1e6, "peak_mb": peak / 1024}))
"""


def measure(build, kind, path):
    out = subprocess.run([sys.executable, "-c", CHILD, build, kind, path], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def main():
    build = os.path.abspath(os.environ.get("QUILLERY_BUILD_DIR", "build"))
    epub = os.path.join(SHARED, "progit1m.epub")
    md = os.path.join(SHARED, "progit.md.xz")
    rows = [("EPUB -> HTML (progit1m.epub)", "epub-html", epub),
            ("HTML reader on the same chapters", "chapters-html", epub),
            ("EPUB -> EPUB (progit1m.epub)", "epub-epub", epub),
            ("Markdown -> EPUB (Pro Git)", "md-epub", md),
            ("Markdown -> HTML (Pro Git)", "md-html", md)]
    results = {}
    for label, kind, path in rows:
        r = measure(build, kind, path)
        results[kind] = r
        print(f"{label:36} {r['mb']:7.2f} MB {r['seconds'] * 1000:8.1f} ms {r['mb'] / r['seconds']:7.1f} MB/s "
              f"peak +{r['peak_mb']:.0f} MB")
    ratio = results["epub-html"]["seconds"] / results["chapters-html"]["seconds"]
    print(f"reading costs {ratio:.2f} x the HTML reader on the same chapters (aim: at most 1.5)")
    split = os.path.join(build, "bench", "bench_epub_write")
    if not os.path.exists(split):
        print(f"(no {split}: build the bench target for the write's DEFLATE share)")
        return
    with tempfile.NamedTemporaryFile(suffix=".md") as f:
        f.write(lzma.open(md).read())
        f.flush()
        print(subprocess.run([split, f.name], capture_output=True, text=True, check=True).stdout, end="")


if __name__ == "__main__":
    main()
