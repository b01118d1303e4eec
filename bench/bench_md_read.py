"""Markdown -> JSON throughput and peak memory, per dialect, on the Pro Git book.

Decompresses ../shared/corpus/progit.md.xz to a temporary file, converts it
in a fresh process per measurement, and prints MB/s of input and the peak
memory the conversion added, as a multiple of the input size. --repeat N
concatenates the book N times to measure a larger input.

    QUILLERY_BUILD_DIR=build python3 bench/bench_md_read.py [--repeat 4]
"""
import argparse
import json
import lzma
import os
import resource
import subprocess
import sys
import tempfile
import time

DIALECTS = ("commonmark", "gfm", "pandoc_markdown")


def corpus():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(repo, "..", "shared", "corpus", "progit.md.xz")
    if os.path.exists(path):
        return path
    sys.exit("progit.md.xz not found under ../shared/corpus")


def child(path, dialect, to):
    import _quillery as q
    with open(path, "rb") as f:
        data = f.read()
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    t0 = time.perf_counter()
    out = q.convert(data, dialect, to)
    dt = time.perf_counter() - t0
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"in": len(data), "out": len(out), "s": dt, "peak_kb": peak - base}))


def measure(path, dialect, to):
    env = dict(os.environ)
    build = env.get("QUILLERY_BUILD_DIR")
    if build:
        env["PYTHONPATH"] = os.path.abspath(build) + os.pathsep + env.get("PYTHONPATH", "")
    out = subprocess.run([sys.executable, __file__, "--child", path, dialect, to], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--to", default="json")
    ap.add_argument("--child", nargs=3)
    args = ap.parse_args()
    if args.child:
        child(*args.child)
        return
    with lzma.open(corpus()) as f:
        text = f.read()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "progit.md")
        with open(path, "wb") as f:
            f.write(text * args.repeat)
        print(f"{'dialect':16} {'input MB':>9} {'output MB':>10} {'seconds':>8} {'MB/s':>7} {'peak +MB':>9} {'peak/input':>10}")
        for dialect in DIALECTS:
            best = None
            for _ in range(3):
                r = measure(path, dialect, args.to)
                best = r if best is None or r["s"] < best["s"] else best
            r = best
            mb = r["in"] / 2**20
            print(f"{dialect:16} {mb:9.2f} {r['out'] / 2**20:10.2f} {r['s']:8.3f} {mb / r['s']:7.1f} "
                  f"{r['peak_kb'] / 1024:9.1f} {r['peak_kb'] * 1024 / r['in']:10.2f}")


if __name__ == "__main__":
    main()
