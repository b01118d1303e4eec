"""ODT on the Pro Git book, both ways.

Reading: ../shared/corpus/progit1m.odt (an office suite's package) to HTML,
MB/s of its content.xml (aim: at least 25 MB/s), and beside it odfpy (the
usual Python ODF library, run as a black box) loading the same package and
extracting its text, in the same run. Writing: ../shared/corpus/progit.md.xz
to ODT, MB/s of Markdown in, and how the write splits between building the
parts and DEFLATE (aim: DEFLATE-bound), from the bench_odt tool timing
libdeflate on the very parts the writer made. Both report the peak memory one
conversion adds.

    QUILLERY_BUILD_DIR=build python3 bench/bench_odt.py [--runs 5]

Use a Release build. Times are the best of --runs; other work on the machine
makes them noisy (compare ratios within one run).
"""
import argparse
import json
import lzma
import os
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(os.environ.get("QUILLERY_BUILD_DIR", os.path.join(HERE, "..", "build")))
CORPUS = os.path.join(HERE, "..", "..", "shared", "corpus")

# One conversion in a fresh process: peak resident memory is reset (Linux
# clear_refs 5) right before it, so the figure is what the conversion adds.
PEAK = r"""
import sys
sys.path.insert(0, sys.argv[1])
import _quillery as q
frm, to = sys.argv[3], sys.argv[4]
data = open(sys.argv[2], "rb").read()
if frm != "odt":
    data = data.decode("utf-8")
def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1])
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmRSS")
q.convert(data, frm, to)
print((status("VmHWM") - before) / 1024)
"""


def best(runs, f):
    t = 1e9
    out = None
    for _ in range(runs):
        t0 = time.perf_counter()
        out = f()
        t = min(t, time.perf_counter() - t0)
    return t, out


def peak(path, frm, to):
    r = subprocess.run([sys.executable, "-c", PEAK, BUILD, path, frm, to], capture_output=True, text=True, check=True)
    return float(r.stdout)


def odfpy_text(data):
    import io
    from odf import opendocument, teletype, text
    doc = opendocument.load(io.BytesIO(data))
    return "\n".join(teletype.extractText(p) for p in doc.getElementsByType(text.P))


def tool(*args):
    exe = os.path.join(BUILD, "bench", "bench_odt")
    if not os.path.exists(exe):
        return f"({exe} not built: no C++ figures)\n"
    return subprocess.run([exe, *args], capture_output=True, text=True, check=True).stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    sys.path.insert(0, BUILD)
    import _quillery as q

    odt = os.path.join(CORPUS, "progit1m.odt")
    md_xz = os.path.join(CORPUS, "progit.md.xz")
    if not (os.path.exists(odt) and os.path.exists(md_xz)):
        sys.exit("progit1m.odt or progit.md.xz not found under ../shared/corpus")

    data = open(odt, "rb").read()
    content = zipfile.ZipFile(odt).getinfo("content.xml").file_size / 1e6
    t, html = best(args.runs, lambda: q.convert(data, "odt", "html"))
    print(f"progit1m.odt: {len(data) / 1e6:.2f} MB, content.xml {content:.2f} MB")
    print(f"odt -> html   {t * 1e3:7.1f} ms  {content / t:6.1f} MB/s of content.xml (aim >= 25)  "
          f"peak +{peak(odt, 'odt', 'html'):.1f} MB")
    try:
        tp, _ = best(args.runs, lambda: odfpy_text(data))
        print(f"odfpy text    {tp * 1e3:7.1f} ms  {content / tp:6.1f} MB/s  (quillery {tp / t:.1f}x odfpy's speed)")
    except ImportError:
        print("odfpy is not installed: no peer")
    print(tool("read", odt, str(args.runs)), end="")
    print()

    md = lzma.open(md_xz).read().decode("utf-8")
    mb = len(md.encode()) / 1e6
    t, out = best(args.runs, lambda: q.convert(md, "markdown", "odt"))
    tj, _ = best(args.runs, lambda: q.convert(md, "markdown", "json"))
    with tempfile.NamedTemporaryFile("w", suffix=".md", encoding="utf-8", delete=False) as f:
        f.write(md)
        path = f.name
    try:
        print(f"Pro Git: {mb:.2f} MB of Markdown -> {len(out) / 1e6:.2f} MB ODT")
        print(f"markdown -> odt   {t * 1e3:7.1f} ms  {mb / t:6.1f} MB/s  peak +{peak(path, 'markdown', 'odt'):.1f} MB")
        print(f"markdown -> json  {tj * 1e3:7.1f} ms  {mb / tj:6.1f} MB/s  (reading alone, for scale)")
        print(tool("write", path, str(args.runs)), end="")
    finally:
        os.unlink(path)


if __name__ == "__main__":
    main()
