"""JSON -> HTML throughput and peak memory, against JSON -> JSON.

Builds a document of about --mb megabytes of JSON (paragraphs with every
inline kind, notes, math, tables, lists, and code blocks in every
highlighted language and one unknown one), converts it in a fresh process
per measurement, and prints MB/s of input and the peak memory the
conversion added. A second run at a tenth of the size checks linearity.

    QUILLERY_BUILD_DIR=build python3 bench/bench_html_write.py [--mb 60]
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import time


def S(t):
    return {"t": "Str", "c": t}


SP = {"t": "Space"}
NOATTR = ["", [], []]


def words(text):
    out = []
    for w in text.split():
        if out:
            out.append(SP)
        out.append(S(w))
    return out


CODE = {
    "c": '#include <stdio.h>\nint main(void) {\n    /* TODO: args */\n    printf("%d\\n", 42);\n    return 0;\n}\n',
    "bash": 'for f in *.txt; do\n  echo "$f" | grep -c "x" # count\ndone\ncat <<EOF\nbody $HOME\nEOF\n',
    "ruby": 'class Foo < Bar\n  def go(x) = x * 2 # FIXME\n  attr_reader :name\nend\nputs "#{1 + 2}"\n',
    "rust": 'fn main() {\n    let v: Vec<u32> = (0..10).collect();\n    println!("{:?}", v); // NOTE\n}\n',
    "python": 'def f(x):\n    """Doc."""\n    return [i ** 2 for i in range(x)]  # HACK\nprint(f"{f(3)!r}")\n',
    "haskell": "main :: IO ()\nmain = putStrLn \"hi\" -- plain\n",
}


def unit(i):
    para = (words("Lorem ipsum dolor sit amet, consectetur <adipiscing> & elit") +
            [SP, {"t": "Emph", "c": words("sed do")}, SP, {"t": "Strong", "c": [S("eiusmod")]}, SP,
             {"t": "Code", "c": [NOATTR, "x < y"]}, SP,
             {"t": "Link", "c": [NOATTR, [S("link")], ["https://example.com/?a=1&b=2", "title"]]}, SP,
             {"t": "Math", "c": [{"t": "InlineMath"}, "a^2 + b_i = \\alpha"]}, SP,
             {"t": "Math", "c": [{"t": "DisplayMath"}, "\\frac{1}{2}"]},
             {"t": "Note", "c": [{"t": "Para", "c": words("A note with text.")}]}])
    blocks = [
        {"t": "Header", "c": [2, [f"sec-{i}", [], []], words(f"Section {i}")]},
        {"t": "Para", "c": para},
        {"t": "BulletList", "c": [[{"t": "Plain", "c": words("item one")}], [{"t": "Plain", "c": words("item two")}]]},
        {"t": "Table", "c": [NOATTR, [None, []], [[{"t": "AlignLeft"}, {"t": "ColWidthDefault"}]] * 2,
                             [NOATTR, [[NOATTR, [[NOATTR, {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": [S("h")]}]]] * 2]]],
                             [[NOATTR, 0, [], [[NOATTR, [[NOATTR, {"t": "AlignDefault"}, 1, 1,
                                                          [{"t": "Plain", "c": [S("c")]}]]] * 2]]]],
                             [NOATTR, []]]},
    ]
    for lang, text in CODE.items():
        blocks.append({"t": "CodeBlock", "c": [["", [lang], []], text * 3]})
    return blocks


def make_document(mb):
    pieces = [json.dumps(b, separators=(",", ":")) for b in unit(0)]
    one = ",".join(pieces)
    n = max(1, int(mb * 1024 * 1024 / (len(one) + 1)))
    body = ",".join([one] * n)
    return '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[' + body + "]}"


def child(mb, to):
    import _quillery as q
    data = make_document(mb).encode()
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    t0 = time.perf_counter()
    out = q.convert(data, "json", to)
    dt = time.perf_counter() - t0
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"in": len(data), "out": len(out), "s": dt, "peak_kb": peak - base}))


def measure(mb, to):
    env = dict(os.environ)
    build = env.get("QUILLERY_BUILD_DIR")
    if build:
        env["PYTHONPATH"] = os.path.abspath(build) + os.pathsep + env.get("PYTHONPATH", "")
    out = subprocess.run([sys.executable, __file__, "--child", str(mb), to], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=60)
    ap.add_argument("--child", nargs=2)
    args = ap.parse_args()
    if args.child:
        child(float(args.child[0]), args.child[1])
        return
    print(f"{'to':6} {'input MB':>9} {'output MB':>10} {'seconds':>8} {'MB/s':>7} {'peak +MB':>9}")
    results = {}
    for mb in (args.mb / 10, args.mb):
        for to in ("html", "json"):
            r = measure(mb, to)
            results[(mb, to)] = r
            print(f"{to:6} {r['in'] / 2**20:9.1f} {r['out'] / 2**20:10.1f} {r['s']:8.3f} "
                  f"{r['in'] / 2**20 / r['s']:7.1f} {r['peak_kb'] / 1024:9.1f}")
    for to in ("html", "json"):
        small, big = results[(args.mb / 10, to)], results[(args.mb, to)]
        ratio = (big["s"] / small["s"]) / (big["in"] / small["in"])
        print(f"{to}: time per byte at 10x size is {ratio:.2f}x that of the small run (1.00 = linear)")


if __name__ == "__main__":
    main()
