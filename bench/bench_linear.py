"""Time grows with the input: hostile shapes at 1x, 4x and 16x their size.

Each shape is a small document that once made some reader or writer take
quadratic or exponential time. The shapes live in bench/linear/<format>.py,
each file a list SHAPES of Shape(name, from_format, to_formats, make, n):
make(n) builds the document at size n (str or bytes). This script converts
each shape at n, 4n and 16n into each of its output formats and prints the
best time of each, and the ratios between steps: a ratio near 4 is linear,
16 is quadratic. The aim is near 4 for each step (under 6 on a loaded
machine). A conversion that is refused (ConversionError) is timed the same
way; its message is printed once.

    QUILLERY_BUILD_DIR=build python3 bench/bench_linear.py [--only docx,rst-...] [--rounds 3]

--only takes shape names or file names (the formats); --check exits 1 when
any ratio is 6 or more. --sizes prints, for each step instead of its time,
the input and output sizes, the bound on padded tables (200 times the
input plus 32 MiB) and the conversion's peak memory, each conversion run
once in a process of its own.
"""
import argparse
import os
import runpy
import subprocess
import sys
import time
from typing import Callable, NamedTuple, Sequence

_build = os.environ.get("QUILLERY_BUILD_DIR")
if _build:
    sys.path.insert(0, os.path.abspath(_build))

HERE = os.path.dirname(os.path.abspath(__file__))
STEPS = (1, 4, 16)
# Below this, timer noise dominates: the shape is repeated until a round
# lasts at least this long.
MIN_ROUND_S = 0.02


class Shape(NamedTuple):
    name: str
    from_format: str
    to_formats: Sequence[str]
    make: Callable[[int], object]
    n: int


def load_shapes():
    shapes = []
    folder = os.path.join(HERE, "linear")
    sys.path.insert(0, HERE)
    for fname in sorted(os.listdir(folder)):
        if not fname.endswith(".py") or fname.startswith("_"):
            continue
        module = runpy.run_path(os.path.join(folder, fname), run_name=f"linear_{fname[:-3]}")
        shapes += [(fname[:-3], s) for s in module["SHAPES"]]
    return shapes


def timed(data, frm, to, rounds):
    import _quillery as q
    best, error = None, None
    for _ in range(rounds):
        reps, t0 = 0, time.perf_counter()
        while True:
            try:
                q.convert(data, frm, to)
            except q.ConversionError as e:
                error = str(e)
            reps += 1
            elapsed = time.perf_counter() - t0
            if elapsed >= MIN_ROUND_S:
                break
        per = elapsed / reps
        best = per if best is None else min(best, per)
    return best, error


# Run in a process of its own: the input is made, then converted once; the
# peak is what the conversion added to the memory the process held.
SIZES_CHILD = r'''
import runpy, sys
if sys.argv[1]:
    sys.path.insert(0, sys.argv[1])
import _quillery as q
path, name, n, to = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
shape = next(s for s in runpy.run_path(path, run_name="sizes")["SHAPES"] if s.name == name)
data = shape.make(n)
def status(key):
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith(key + ":")) * 1024
before = status("VmRSS")
try:
    out = q.convert(data, shape.from_format, to)
    size = len(out.encode()) if isinstance(out, str) else len(out)
except q.ConversionError:
    size = -1
size_in = len(data.encode()) if isinstance(data, str) else len(data)
print(size_in, size, status("VmHWM") - before)
'''


def sizes(group, shape, to):
    path = os.path.join(HERE, "linear", group + ".py")
    cells = []
    for s in STEPS:
        r = subprocess.run([sys.executable, "-c", SIZES_CHILD, os.path.abspath(_build) if _build else "", path,
                            shape.name, str(shape.n * s), to],
                           capture_output=True, text=True, check=True)
        size_in, size_out, peak = map(int, r.stdout.split())
        bound = 200 * size_in + (32 << 20)
        cells.append(f"{size_in / 1e6:.2f} -> {size_out / 1e6:.2f} MB (bound {bound / 1e6:.0f}, "
                     f"peak {peak / 1e6:.0f})")
    print(f"{group + '/' + shape.name:36} {to:10} " + "   ".join(f"{s}x: {c}" for s, c in zip(STEPS, cells)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", help="shape names or format files, comma-separated")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--check", action="store_true", help="exit 1 when a ratio reaches 6")
    ap.add_argument("--sizes", action="store_true", help="input, output and peak memory instead of times")
    a = ap.parse_args()
    only = set(a.only.split(",")) if a.only else None
    if a.sizes:
        for group, shape in load_shapes():
            if not only or group in only or shape.name in only:
                for to in shape.to_formats:
                    sizes(group, shape, to)
        return
    worst = 0.0
    print(f"{'shape':36} {'to':10} " + " ".join(f"{f'{s}x (ms)':>11}" for s in STEPS) + "   ratios")
    for group, shape in load_shapes():
        if only and group not in only and shape.name not in only:
            continue
        inputs = [shape.make(shape.n * s) for s in STEPS]
        for to in shape.to_formats:
            times, errors = [], set()
            for data in inputs:
                t, err = timed(data, shape.from_format, to, a.rounds)
                times.append(t)
                if err:
                    errors.add(err[:100])
            ratios = [times[i + 1] / times[i] for i in range(len(times) - 1)]
            worst = max(worst, *ratios)
            print(f"{group + '/' + shape.name:36} {to:10} " + " ".join(f"{t * 1e3:11.2f}" for t in times)
                  + "   " + " ".join(f"{r:5.2f}" for r in ratios) + ("  !" if max(ratios) >= 6 else ""))
            for err in sorted(errors):
                print(f"{'':48}refused: {err}")
    print(f"worst ratio per 4x step: {worst:.2f} (aim: near 4, under 6 on a loaded machine)")
    if a.check and worst >= 6:
        sys.exit(1)


if __name__ == "__main__":
    main()
