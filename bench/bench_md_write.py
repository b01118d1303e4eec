"""Markdown writer throughput: Pro Git (Markdown) converted to GFM.

Prints the conversion rate in MB/s of input (reading included) and the
peak resident memory.
Run: QUILLERY_BUILD_DIR=build python3 bench/bench_md_write.py [repeats]
"""
import lzma
import os
import resource
import sys
import time

sys.path.insert(0, os.path.abspath(os.environ.get("QUILLERY_BUILD_DIR", "build")))
import _quillery as q  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def shared():
    base = os.path.join(ROOT, "..", "shared")
    if not os.path.isdir(base):
        sys.exit("no shared corpus: ../shared beside the repository is absent")
    return base


def best_time(data, src, dst, repeats):
    best = float("inf")
    for _ in range(repeats):
        t = time.perf_counter()
        q.convert(data, src, dst)
        best = min(best, time.perf_counter() - t)
    return best


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    corpus = os.path.join(shared(), "corpus")
    # Markdown input when the reader is built; otherwise the HTML edition, so
    # the writer can still be timed.
    for name, src in (("progit.md.xz", "gfm"), ("progit.html.xz", "html")):
        with lzma.open(os.path.join(corpus, name)) as f:
            data = f.read()
        try:
            q.convert(data, src, "gfm")
        except q.ConversionError as e:
            print(f"{name}: skipped ({e})")
            continue
        mb = len(data) / 1e6
        total = best_time(data, src, "gfm", repeats)
        out_mb = len(q.convert(data, src, "gfm").encode()) / 1e6
        print(f"{name} ({mb:.1f} MB) -> gfm ({out_mb:.1f} MB): {mb / total:.1f} MB/s, "
              f"{total * 1000:.0f} ms")
        break
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"peak memory: {peak:.0f} MB")


if __name__ == "__main__":
    main()
