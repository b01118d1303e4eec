"""The LaTeX and plain-text writers (with reStructuredText and AsciiDoc) against
the HTML writer on the Pro Git book. The aim: no text writer costs more than
the HTML writer on the same document.

Three measures, each printed with its verdict:
  writer alone  bench_text_write (built beside the module) reads the book once
                and times each writer on the same tree, best of --runs; the
                heap peak is what the writer allocates above the tree.
  instructions  with --callgrind, the writer call alone counted by callgrind
                (exact and independent of machine load; slow).
  whole call    convert(markdown, READER, X) in a fresh process, best of
                --runs (READER is --reader, "commonmark" unless given): MB/s
                of input and the peak RSS the call adds. The reader's share
                is the same in every row.

With --against OTHER_BUILD (a build folder holding another _quillery, built
with symbols, such as the previous release's), only the instructions of one
convert(book, READER, --to) call are counted by callgrind, in this build and
in the other: the whole conversion (quillery::src::convert_document: read
and write) and the writer's entry alone (document_to_rst, write_docx_entry, ...;
--to takes the package formats docx and odt too).
Interpreter start-up and reading the file are left out (collection is on
only inside those functions). The aim: the whole conversion within 3% of
the other build's.

    QUILLERY_BUILD_DIR=build python3 bench/bench_text_write.py [--runs 5] [--callgrind] [--reader gfm]
    QUILLERY_BUILD_DIR=build python3 bench/bench_text_write.py --against PREVIOUS_BUILD --reader gfm --to rst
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

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus", "progit.md.xz")
WRITERS = ("html", "latex", "plain", "rst", "asciidoc")
CHECKED = ("latex", "plain", "rst", "asciidoc")


# The writer's entry point per format, as callgrind names it.
WRITER_ENTRY = {"rst": "quillery::rst::document_to_rst*", "latex": "quillery::latex::document_to_latex*",
                "asciidoc": "quillery::asciidoc::document_to_asciidoc*", "plain": "quillery::text::document_to_plain*",
                "docx": "quillery::docx::write_docx_entry*", "odt": "quillery::odt::write_odt_entry*"}
# (Each pattern names one function only: callgrind turns collection over at
# every function a pattern names, so a pattern that also named the writer's
# inner functions would count only every other level.)


def convert_once(to, reader, out_path):
    import _quillery as q
    with lzma.open(CORPUS) as f:
        data = f.read()
    out = q.convert(data, reader, to)
    # Packages (docx, odt) come back as bytes, every other format as text.
    with open(out_path, "wb") as f:
        f.write(out if isinstance(out, bytes) else out.encode("utf-8"))


def convert_count(build, to, reader, toggle):
    """Instructions of one convert() call in `build`, collected inside
    `toggle` only; and the output it wrote (bytes)."""
    env = dict(os.environ, PYTHONPATH=build + os.pathsep + os.environ.get("PYTHONPATH", ""))
    env.pop("QUILLERY_BUILD_DIR", None)
    with tempfile.TemporaryDirectory() as tmp:
        cg, out = os.path.join(tmp, "cg.out"), os.path.join(tmp, "out.txt")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + cg, "--collect-atstart=no",
                        "--toggle-collect=" + toggle, sys.executable, __file__, "--convert-once", to, "--reader",
                        reader, "--out", out], env=env, check=True, capture_output=True, text=True)
        with open(out, "rb") as f:
            text = f.read()
        with open(cg) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1]), text
    raise RuntimeError("no callgrind totals in " + build)


def against(other, to, reader):
    build = build_dir() or os.path.abspath("build")
    print(f"Instructions of one convert(Pro Git, {reader!r}, {to!r}) call (callgrind, start-up left out):")
    print(f"{'':26} {'this build':>14} {'other build':>14} {'change':>8}")
    rows = [("whole conversion", "quillery::src::convert_document*")]
    if to in WRITER_ENTRY:
        rows.append(("writer alone", WRITER_ENTRY[to]))
    verdicts = []
    for name, toggle in rows:
        mine, mine_text = convert_count(build, to, reader, toggle)
        theirs, their_text = convert_count(other, to, reader, toggle)
        change = mine / theirs - 1
        print(f"{name:26} {mine / 1e6:12.1f} M {theirs / 1e6:12.1f} M {change * 100:+7.2f}%")
        if name == "whole conversion":
            same = "the same output" if mine_text == their_text else "outputs that differ"
            verdicts.append(f"  whole conversion {'within' if change <= 0.03 else 'above'} the aim (3%); "
                            f"the builds write {same}")
    print("\n".join(verdicts))


def child(to, reader):
    import _quillery as q
    with lzma.open(CORPUS) as f:
        data = f.read()
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    t0 = time.perf_counter()
    out = q.convert(data, reader, to)
    dt = time.perf_counter() - t0
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"in": len(data), "out": len(out), "s": dt, "peak_kb": peak - base}))


def build_dir():
    build = os.environ.get("QUILLERY_BUILD_DIR")
    return os.path.abspath(build) if build else None


def whole_call(to, reader):
    env = dict(os.environ)
    build = build_dir()
    if build:
        env["PYTHONPATH"] = build + os.pathsep + env.get("PYTHONPATH", "")
    out = subprocess.run([sys.executable, __file__, "--child", to, "--reader", reader], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def verdict(value, html):
    return "within the aim" if value <= html else "above the aim"


def writer_alone(tool, md_path, runs):
    out = subprocess.run([tool, md_path, "--runs", str(runs), "--writers", ",".join(WRITERS)],
                         check=True, capture_output=True, text=True).stdout
    return {r["writer"]: r for r in map(json.loads, out.splitlines())}


def callgrind_count(tool, md_path, writer):
    with tempfile.TemporaryDirectory() as tmp:
        out_file = os.path.join(tmp, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, "--collect-atstart=no",
                        "--toggle-collect=*run_writer*", tool, md_path, "--runs", "1", "--writers", writer],
                       check=True, capture_output=True, text=True)
        with open(out_file) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1])
    raise RuntimeError("no callgrind totals for " + writer)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--callgrind", action="store_true", help="also count instructions of each writer call")
    ap.add_argument("--reader", default="commonmark", help="the Markdown reader of the whole calls")
    ap.add_argument("--against", help="another build folder: count one conversion's instructions in both")
    ap.add_argument("--to", default="rst", help="the format of the --against conversion")
    ap.add_argument("--child")
    ap.add_argument("--convert-once")
    ap.add_argument("--out")
    args = ap.parse_args()
    if args.child:
        child(args.child, args.reader)
        return
    if args.convert_once:
        convert_once(args.convert_once, args.reader, args.out)
        return
    if args.against:
        against(os.path.abspath(args.against), args.to, args.reader)
        return

    build = build_dir()
    tool = os.path.join(build, "bench", "bench_text_write") if build else None
    with tempfile.TemporaryDirectory() as tmp:
        md_path = os.path.join(tmp, "progit.md")
        with lzma.open(CORPUS) as f, open(md_path, "wb") as g:
            g.write(f.read())
        if tool and os.path.exists(tool):
            alone = writer_alone(tool, md_path, args.runs)
            h = alone["html"]
            print(f"Writer alone on one parsed tree (best of {args.runs}; machine load blurs times, compare ratios):")
            print(f"{'writer':9} {'output MB':>10} {'ms':>8} {'MB/s':>7} {'x html':>7} {'heap +MB':>9} {'x html':>7}")
            for w in WRITERS:
                r = alone[w]
                print(f"{w:9} {r['out'] / 2**20:10.1f} {r['s'] * 1e3:8.1f} {r['in'] / 2**20 / r['s']:7.1f} "
                      f"{r['s'] / h['s']:7.2f} {r['peak_bytes'] / 2**20:9.1f} {r['peak_bytes'] / h['peak_bytes']:7.2f}")
            for w in CHECKED:
                r = alone[w]
                print(f"  {w}: time {verdict(r['s'], h['s'])}, heap {verdict(r['peak_bytes'], h['peak_bytes'])}")
            if args.callgrind:
                counts = {w: callgrind_count(tool, md_path, w) for w in WRITERS}
                print("Instructions of the writer call (callgrind):")
                for w in WRITERS:
                    print(f"{w:9} {counts[w] / 1e6:10.1f} M  {counts[w] / counts['html']:5.2f} x html")
                for w in CHECKED:
                    print(f"  {w}: {verdict(counts[w], counts['html'])}")
            print()
        else:
            print("bench_text_write not built (cmake --build BUILD --target bench_text_write): whole calls only\n")

    print(f"Whole convert() call, Markdown ({args.reader}) to X, fresh process each (best of {args.runs}):")
    print(f"{'to':9} {'input MB':>9} {'output MB':>10} {'seconds':>8} {'MB/s':>7} {'peak +MB':>9}")
    # The formats take turns, so that a change of machine load falls on all.
    targets = ("json",) + WRITERS
    calls = {to: [] for to in targets}
    for _ in range(args.runs):
        for to in targets:
            calls[to].append(whole_call(to, args.reader))
    best = {}
    for to in targets:
        runs = calls[to]
        r = min(runs, key=lambda x: x["s"])
        r["peak_kb"] = min(x["peak_kb"] for x in runs)
        best[to] = r
        print(f"{to:9} {r['in'] / 2**20:9.1f} {r['out'] / 2**20:10.1f} {r['s']:8.3f} "
              f"{r['in'] / 2**20 / r['s']:7.1f} {r['peak_kb'] / 1024:9.1f}")
    for to in CHECKED:
        d = best[to]["s"] - best["html"]["s"]
        print(f"  {to}: {d:+.3f} s against html ({verdict(best[to]['s'], best['html']['s'])})")


if __name__ == "__main__":
    main()
