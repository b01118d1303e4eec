"""Instructions of whole conversions in this build against another build
(such as the previous release's), for any reader and writer pair.

Each pair converts its Pro Git input once in a fresh process under
callgrind, collection on only inside the module's convert() (the read, the
write and making the result object; interpreter start-up, the argument
checks and reading the file left out), in
this build and in the other. Counts are exact and independent of machine
load. The inputs: Markdown readers the book in Markdown (progit.md.xz),
"html" the book in HTML (progit.html.xz), "epub", "docx" and "odt" the
office suite's saves of its first part (progit1m.*). Prints each pair's change and whether the two builds wrote the same
output; the aim: within 1% of the other build.

Both builds need the module built Release with its symbols (as cmake's
default configuration leaves it):

    QUILLERY_BUILD_DIR=build python3 bench/bench_against.py --against OTHER_BUILD \\
        [--pairs html-json,html-html,epub-json,gfm-latex] [--keep DIR]

--keep DIR writes each callgrind file there (NAME.this.cg, NAME.other.cg)
for callgrind_annotate. A pair is FROM-TO; several are taken apart by commas.
"""
import argparse
import lzma
import os
import subprocess
import sys
import tempfile

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus")
DEFAULT_PAIRS = "html-json,html-html,epub-json,gfm-latex,gfm-html,gfm-json,gfm-docx,gfm-rst"
# The module's convert() behind its argument checks: the conversion (read
# and write, whichever entry the pair takes: JSON and HTML outputs skip
# convert_document) and making the result object. The pattern ends with
# the parameter list, which leaves out the function's cold clone.
TOGGLE = "*::convert_impl(*)"


def input_bytes(reader):
    """The Pro Git input of a reader, as convert() takes it."""
    if reader in ("epub", "docx", "odt"):
        with open(os.path.join(CORPUS, "progit1m." + reader), "rb") as f:
            return f.read()
    name = "progit.html.xz" if reader == "html" else "progit.md.xz"
    with lzma.open(os.path.join(CORPUS, name)) as f:
        data = f.read()
    return data


def convert_once(reader, to, out_path):
    import _quillery as q
    data = input_bytes(reader)
    out = q.convert(data, reader, to)
    with open(out_path, "wb") as f:
        f.write(out if isinstance(out, bytes) else out.encode("utf-8"))


def count(build, reader, to, keep):
    """Instructions of one convert() call in `build`, and its output."""
    env = dict(os.environ, PYTHONPATH=build + os.pathsep + os.environ.get("PYTHONPATH", ""))
    env.pop("QUILLERY_BUILD_DIR", None)
    with tempfile.TemporaryDirectory() as tmp:
        cg = keep or os.path.join(tmp, "cg.out")
        out = os.path.join(tmp, "out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + cg, "--collect-atstart=no",
                        "--toggle-collect=" + TOGGLE, sys.executable, __file__, "--convert-once", reader, to,
                        "--out", out], env=env, check=True, capture_output=True, text=True)
        with open(out, "rb") as f:
            text = f.read()
        with open(cg) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1]), text
    raise RuntimeError("no callgrind totals in " + build)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--against", help="the other build folder")
    ap.add_argument("--pairs", default=DEFAULT_PAIRS)
    ap.add_argument("--keep", help="a folder for the callgrind files")
    ap.add_argument("--convert-once", nargs=2)
    ap.add_argument("--out")
    args = ap.parse_args()
    if args.convert_once:
        convert_once(*args.convert_once, args.out)
        return
    if not args.against:
        ap.error("--against OTHER_BUILD is needed")
    build = os.path.abspath(os.environ.get("QUILLERY_BUILD_DIR") or "build")
    other = os.path.abspath(args.against)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    print("Instructions of one conversion of Pro Git (callgrind, the conversion alone):")
    print(f"{'pair':14} {'this build':>14} {'other build':>14} {'change':>8}  output")
    worst = None
    for pair in args.pairs.split(","):
        reader, to = pair.split("-", 1)
        keep = (lambda side: os.path.join(args.keep, f"{pair}.{side}.cg")) if args.keep else (lambda side: None)
        mine, mine_text = count(build, reader, to, keep("this"))
        theirs, their_text = count(other, reader, to, keep("other"))
        change = mine / theirs - 1
        worst = change if worst is None else max(worst, change)
        same = "same" if mine_text == their_text else "differs"
        print(f"{pair:14} {mine / 1e6:12.1f} M {theirs / 1e6:12.1f} M {change * 100:+7.2f}%  {same}", flush=True)
    print(f"  largest change {worst * 100:+.2f}%: {'within' if worst <= 0.01 else 'above'} the aim (1%)")


if __name__ == "__main__":
    main()
