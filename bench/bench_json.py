"""JSON -> JSON throughput and peak memory through _quillery.convert.

Builds a document of at least --mb megabytes from copies of the blocks of
tests/fixtures/canonical.json, converts it in a fresh process per
measurement, and prints MB/s of input, the peak memory the conversion
added (as a multiple of the input), and the throughput of 1 and 4 threads
converting at once.

    QUILLERY_BUILD_DIR=build python3 bench/bench_json.py [--mb 50]
"""
import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CHILD = r"""
import os, resource, sys, threading, time
sys.path.insert(0, os.environ["QUILLERY_BUILD_DIR"])
import _quillery
data = open(sys.argv[1], "rb").read()
threads = int(sys.argv[2])
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
def run():
    out = _quillery.convert(data, "json", "json")
    assert len(out) > 0
def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime
start = time.perf_counter()
cpu0 = cpu()
if threads == 1:
    run()
else:
    ts = [threading.Thread(target=run) for _ in range(threads)]
    for t in ts: t.start()
    for t in ts: t.join()
elapsed = time.perf_counter() - start
cpu_used = cpu() - cpu0
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(elapsed, peak - base, cpu_used)
"""


def build(path, mb, bmp=False):
    with open(os.path.join(ROOT, "tests", "fixtures", "canonical.json"), "rb") as f:
        canonical = f.read()
    if bmp:
        # Python holds a str with any character above U+FFFF at four bytes
        # per character; this variant shows the cost without that.
        canonical = canonical.replace("\U0001F600".encode(), "\u00e9".encode())
    head = b'{"pandoc-api-version":[1,23,1],"meta":'
    meta_start = canonical.index(b'"meta":') + len(b'"meta":')
    blocks_at = canonical.index(b',"blocks":[')
    meta = canonical[meta_start:blocks_at]
    blocks = canonical[blocks_at + len(b',"blocks":['):-2]
    copies = max(1, (mb * 1_000_000) // (len(blocks) + 1) + 1)
    with open(path, "wb") as f:
        f.write(head + meta + b',"blocks":[')
        f.write(b",".join([blocks] * copies))
        f.write(b"]}")
    return os.path.getsize(path)


def measure(path, threads):
    env = dict(os.environ)
    env.setdefault("QUILLERY_BUILD_DIR", os.path.join(ROOT, "build"))
    env["QUILLERY_BUILD_DIR"] = os.path.abspath(env["QUILLERY_BUILD_DIR"])
    out = subprocess.run([sys.executable, "-c", CHILD, path, str(threads)], env=env,
                         capture_output=True, text=True, check=True).stdout.split()
    return float(out[0]), int(out[1]), float(out[2])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=50)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--bmp", action="store_true",
                    help="replace the one character above U+FFFF of each copy (Python str width)")
    args = ap.parse_args()
    path = os.path.join("/tmp", f"quillery_bench_json_{os.getpid()}.json")
    try:
        size = build(path, args.mb, args.bmp)
        mb = size / 1e6
        best = min(measure(path, 1) for _ in range(args.runs))
        what = "BMP-only copies" if args.bmp else "copies"
        print(f"input: {mb:.1f} MB ({what} of tests/fixtures/canonical.json blocks)")
        # CPU time as well: on a busy machine wall time says little.
        print(f"1 thread : {mb / best[0]:.0f} MB/s ({mb / best[2]:.0f} MB per CPU second), "
              f"peak added memory {best[1] / 1e6:.0f} MB ({best[1] / size:.2f}x input)")
        four = min(measure(path, 4) for _ in range(args.runs))
        print(f"4 threads: {4 * mb / four[0]:.0f} MB/s total ({4 * mb / four[2]:.0f} MB per CPU second), "
              f"peak added memory {four[1] / 1e6:.0f} MB ({four[1] / size:.2f}x input)")
    finally:
        if os.path.exists(path):
            os.remove(path)


if __name__ == "__main__":
    main()
