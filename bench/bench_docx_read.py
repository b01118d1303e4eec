"""DOCX -> HTML on ../shared/corpus/progit1m.docx: quillery beside mammoth (the
usual Python DOCX-to-HTML converter, run as a black box) in the same run.

Each conversion runs in a fresh process, best of --runs by time (the machine
may be shared: take the best). Prints seconds, the speed ratio, and the peak
memory each conversion added, also as a multiple of the uncompressed
word/document.xml. mammoth is a benchmark-only dependency (pip install
mammoth).

    QUILLERY_BUILD_DIR=build python3 bench/bench_docx_read.py [--runs 5] [--to html]
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import time
import zipfile


def corpus():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(repo, "..", "shared", "corpus", "progit1m.docx")
    if os.path.exists(path):
        return path
    sys.exit("progit1m.docx not found under ../shared/corpus")


def child(tool, path, to):
    with open(path, "rb") as f:
        data = f.read()
    if tool == "quillery":
        import _quillery as q
        run = lambda: q.convert(data, "docx", to)  # noqa: E731
    else:
        import io
        import mammoth
        run = lambda: mammoth.convert_to_html(io.BytesIO(data)).value  # noqa: E731
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    t0 = time.perf_counter()
    out = run()
    dt = time.perf_counter() - t0
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"s": dt, "out": len(out), "peak_kb": peak - base}))


def measure(tool, path, to):
    env = dict(os.environ)
    build = env.get("QUILLERY_BUILD_DIR")
    if build:
        env["PYTHONPATH"] = os.path.abspath(build) + os.pathsep + env.get("PYTHONPATH", "")
    out = subprocess.run([sys.executable, __file__, "--child", tool, path, to], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--to", default="html")
    ap.add_argument("--child", nargs=3)
    args = ap.parse_args()
    if args.child:
        child(*args.child)
        return
    path = corpus()
    with zipfile.ZipFile(path) as z:
        document_xml = z.getinfo("word/document.xml").file_size
    print(f"{os.path.basename(path)}: {os.path.getsize(path) / 2**20:.2f} MB, "
          f"word/document.xml {document_xml / 2**20:.2f} MB")
    best = {}
    tools = ["quillery"]
    try:
        import mammoth  # noqa: F401
        tools.append("mammoth")
    except ImportError:
        print("mammoth is not installed: quillery alone")
    for tool in tools:
        runs = [measure(tool, path, args.to if tool == "quillery" else "html") for _ in range(args.runs)]
        best[tool] = min(runs, key=lambda r: r["s"])
    print(f"{'tool':10} {'seconds':>8} {'output MB':>10} {'peak +MB':>9} {'peak/document.xml':>18}")
    for tool, r in best.items():
        print(f"{tool:10} {r['s']:8.3f} {r['out'] / 2**20:10.2f} {r['peak_kb'] / 1024:9.1f} "
              f"{r['peak_kb'] * 1024 / document_xml:18.2f}")
    if "mammoth" in best:
        print(f"quillery is {best['mammoth']['s'] / best['quillery']['s']:.1f}x mammoth's speed")


if __name__ == "__main__":
    main()
