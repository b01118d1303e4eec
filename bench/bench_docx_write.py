"""Markdown to DOCX on the Pro Git book: throughput (MB/s of Markdown in),
the peak memory one conversion adds, and how the write splits between the
writer's own work (the body text) and packing (parts and DEFLATE).

    QUILLERY_BUILD_DIR=build python3 bench/bench_docx_write.py

Use a Release build. Times are the best of five; other work on the machine
makes them noisy.
"""
import lzma
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("QUILLERY_BUILD_DIR", os.path.join(HERE, "..", "build"))
CORPUS = os.path.join(HERE, "..", "..", "shared", "corpus", "progit.md.xz")

# Peak resident memory is reset (Linux clear_refs 5) right before the
# conversion, so the figure is what the conversion itself adds.
PEAK = r"""
import sys
sys.path.insert(0, sys.argv[1])
import _quillery as q
md = open(sys.argv[2], encoding="utf-8").read()
def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1])
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmRSS")
q.convert(md, "markdown", "docx")
print((status("VmHWM") - before) / 1024)
"""


def main():
    sys.path.insert(0, BUILD)
    import _quillery as q
    md = lzma.open(CORPUS).read().decode("utf-8")
    mb = len(md.encode()) / 1e6
    best = 1e9
    for _ in range(5):
        t0 = time.perf_counter()
        out = q.convert(md, "markdown", "docx")
        best = min(best, time.perf_counter() - t0)
    best_json = 1e9
    for _ in range(5):
        t0 = time.perf_counter()
        q.convert(md, "markdown", "json")
        best_json = min(best_json, time.perf_counter() - t0)
    print(f"Pro Git: {mb:.2f} MB of Markdown -> {len(out) / 1e6:.2f} MB DOCX")
    print(f"markdown -> docx  {best * 1e3:7.1f} ms  {mb / best:6.1f} MB/s")
    print(f"markdown -> json  {best_json * 1e3:7.1f} ms  {mb / best_json:6.1f} MB/s (reading alone, for scale)")
    with tempfile.NamedTemporaryFile("w", suffix=".md", encoding="utf-8", delete=False) as f:
        f.write(md)
        path = f.name
    try:
        peak = subprocess.run([sys.executable, "-c", PEAK, BUILD, path], capture_output=True, text=True, check=True)
        print(f"peak memory added by one conversion: {float(peak.stdout):.1f} MB "
              f"(input {mb:.1f} MB as text)")
        tool = os.path.join(BUILD, "bench", "bench_docx_write")
        if os.path.exists(tool):
            print(subprocess.run([tool, path], capture_output=True, text=True, check=True).stdout, end="")
        else:
            print(f"({tool} not built: no split of the write)")
    finally:
        os.unlink(path)


if __name__ == "__main__":
    main()
