"""Markdown -> LaTeX, plain text, reStructuredText and AsciiDoc on the Pro Git book, beside
Markdown -> HTML: MB/s of input and peak memory added, each conversion in a
fresh process, best of --runs. The reader's share is the same in every row,
so the difference between two rows is the difference between the writers;
the aim is that neither text writer costs more than the HTML writer.

    QUILLERY_BUILD_DIR=build-release python3 bench/bench_text_write.py [--runs 5]
"""
import argparse
import json
import lzma
import os
import resource
import subprocess
import sys
import time

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus", "progit.md.xz")


def child(to):
    import _quillery as q
    with lzma.open(CORPUS) as f:
        data = f.read()
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    t0 = time.perf_counter()
    out = q.convert(data, "commonmark", to)
    dt = time.perf_counter() - t0
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"in": len(data), "out": len(out), "s": dt, "peak_kb": peak - base}))


def measure(to):
    env = dict(os.environ)
    build = env.get("QUILLERY_BUILD_DIR")
    if build:
        env["PYTHONPATH"] = os.path.abspath(build) + os.pathsep + env.get("PYTHONPATH", "")
    out = subprocess.run([sys.executable, __file__, "--child", to], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--child")
    args = ap.parse_args()
    if args.child:
        child(args.child)
        return
    print(f"{'to':7} {'input MB':>9} {'output MB':>10} {'seconds':>8} {'MB/s':>7} {'peak +MB':>9}")
    best = {}
    for to in ("json", "html", "latex", "plain", "rst", "asciidoc"):
        runs = [measure(to) for _ in range(args.runs)]
        r = min(runs, key=lambda x: x["s"])
        r["peak_kb"] = min(x["peak_kb"] for x in runs)
        best[to] = r
        print(f"{to:7} {r['in'] / 2**20:9.1f} {r['out'] / 2**20:10.1f} {r['s']:8.3f} "
              f"{r['in'] / 2**20 / r['s']:7.1f} {r['peak_kb'] / 1024:9.1f}")
    for to in ("latex", "plain", "rst", "asciidoc"):
        d = best[to]["s"] - best["html"]["s"]
        print(f"{to}: {d:+.3f} s against html ({'within' if d <= 0 else 'above'} the aim)")


if __name__ == "__main__":
    main()
