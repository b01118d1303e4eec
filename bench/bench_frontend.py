"""The front end's own costs: calls per second of a tiny conversion, how
the data type of the input costs, and how conversions on several threads
scale (the interpreter lock is released while converting).

    QUILLERY_BUILD_DIR=build python3 bench/bench_frontend.py [--mb 8] [--threads 8]
"""
import argparse
import json
import os
import resource
import sys
import threading
import time

_build = os.environ.get("QUILLERY_BUILD_DIR")
if _build:
    sys.path.insert(0, os.path.abspath(_build))
import _quillery as q  # noqa: E402

EMPTY = b'{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]}'


def document(mb):
    para = {"t": "Para", "c": []}
    for k in range(40):
        para["c"] += [{"t": "Str", "c": f"word{k}"}, {"t": "Space"}]
    para["c"].append({"t": "Emph", "c": [{"t": "Str", "c": "end."}]})
    one = len(json.dumps(para, separators=(",", ":")))
    n = max(1, int(mb * 1e6 / one))
    doc = {"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": [para] * n}
    return json.dumps(doc, separators=(",", ":")).encode()


def timed(fn, repeat=3):
    """The best of `repeat` runs, in seconds."""
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=8)
    ap.add_argument("--threads", type=int, default=8)
    a = ap.parse_args()

    n = 20000
    t = timed(lambda: [q.convert(EMPTY, "json", "json") for _ in range(n)])
    print(f"tiny json->json: {n / t:,.0f} calls/s ({t / n * 1e6:.1f} us per call)")
    t = timed(lambda: [q.formats() for _ in range(n)])
    print(f"formats(): {n / t:,.0f} calls/s")

    data = document(a.mb)
    mb = len(data) / 1e6
    for name, value in [("bytes", data), ("str", data.decode()), ("bytearray", bytearray(data)),
                        ("memoryview", memoryview(data))]:
        t = timed(lambda: q.convert(value, "json", "json"))
        print(f"json->json {mb:.1f} MB as {name}: {mb / t:.0f} MB/s")

    t1 = timed(lambda: [q.convert(data, "json", "json") for _ in range(a.threads)])
    threads = [threading.Thread(target=q.convert, args=(data, "json", "json")) for _ in range(a.threads)]

    def run_all():
        for th in threads:
            th.start()
        for th in threads:
            th.join()

    tn = timed(run_all, repeat=1)
    print(f"{a.threads} conversions of {mb:.1f} MB: one thread {t1:.2f} s, "
          f"{a.threads} threads {tn:.2f} s, speed-up {t1 / tn:.1f}x")
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"peak memory of the process: {peak:.0f} MB")


if __name__ == "__main__":
    main()
