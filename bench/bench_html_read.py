"""HTML -> JSON throughput and peak memory on the Pro Git book.

Decompresses ../shared/corpus/progit.html.xz into a temporary folder and
converts it (and a 1.2 MB piece of it) in a fresh process per measurement,
printing MB/s of input and the peak memory of the process beyond what it
held before loading the input (so input and output strings count). The JSON writer's own share is shown by
a JSON -> JSON run of the same document.

    QUILLERY_BUILD_DIR=build python3 bench/bench_html_read.py [--repeat 3]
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

HERE = os.path.dirname(os.path.abspath(__file__))


def shared_dir():
    cand = os.path.join(HERE, "..", "..", "shared")
    return os.path.abspath(cand) if os.path.isdir(cand) else None


def high_water_kb():
    # VmHWM belongs to this process's own address space; ru_maxrss would
    # start from the parent's size at fork.
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def child(path, src, dst):
    import _quillery
    base = high_water_kb()
    data = open(path, "rb").read()
    t = time.perf_counter()
    out = _quillery.convert(data, src, dst)
    s = time.perf_counter() - t
    peak = high_water_kb()
    print(json.dumps({"in": len(data), "out": len(out), "s": s, "peak_kb": peak - base}))


def measure(path, src, dst):
    env = dict(os.environ)
    build = env.get("QUILLERY_BUILD_DIR")
    if build:
        env["PYTHONPATH"] = os.path.abspath(build) + os.pathsep + env.get("PYTHONPATH", "")
    out = subprocess.run([sys.executable, __file__, "--child", path, src, dst], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--child", nargs=3)
    args = ap.parse_args()
    if args.child:
        child(*args.child)
        return
    shared = shared_dir()
    corpus = shared and os.path.join(shared, "corpus", "progit.html.xz")
    if not corpus or not os.path.exists(corpus):
        sys.exit("corpus not found: ../shared/corpus/progit.html.xz")
    with tempfile.TemporaryDirectory() as tmp:
        whole = lzma.open(corpus).read()
        files = {"progit.html": whole, "progit-1.2MB.html": whole[:1_200_000].decode("utf-8", "ignore").encode()}
        for name, data in files.items():
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)
        print(f"{'input':18} {'run':12} {'in MB':>7} {'out MB':>7} {'seconds':>8} {'MB/s':>7} {'peak +MB':>9} {'peak/in':>8}")
        for name in files:
            path = os.path.join(tmp, name)
            json_path = path + ".json"
            runs = [measure(path, "html", "json") for _ in range(args.repeat)]
            best = min(runs, key=lambda r: r["s"])
            row(name, "html->json", best)
            with open(json_path, "w") as f:
                f.write(json_convert(path))
            jr = min((measure(json_path, "json", "json") for _ in range(args.repeat)), key=lambda r: r["s"])
            row(name, "json->json", jr)


def json_convert(path):
    env = dict(os.environ)
    build = env.get("QUILLERY_BUILD_DIR")
    if build:
        sys.path.insert(0, os.path.abspath(build))
    import _quillery
    return _quillery.convert(open(path, "rb").read(), "html", "json")


def row(name, run, r):
    mb = r["in"] / 2**20
    print(f"{name:18} {run:12} {mb:7.1f} {r['out'] / 2**20:7.1f} {r['s']:8.3f} {mb / r['s']:7.1f} "
          f"{r['peak_kb'] / 1024:9.1f} {r['peak_kb'] / 1024 / mb:8.1f}")


if __name__ == "__main__":
    main()
