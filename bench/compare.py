"""The main road side by side with the single-purpose peers, in one process.

Runs every main path on the Pro Git book (../shared/corpus/progit.md.xz and
progit.html.xz) next to cmarkgfm (Markdown -> HTML) and html2text
(HTML -> GFM), interleaving quillery and the peer in each round so machine
load hits both alike. Prints input MB/s (best of --rounds), the time ratio
to the peer, the peak memory each path adds (measured in a fresh
subprocess, as a multiple of its input), a 4-thread row, hostile-input
peaks and the memory a conversion keeps after it returns.

Each measuring subprocess first converts a tiny document of the same
from->to pair (WARM_UP), so that the module's code pages and one-time
tables, a constant whatever the input, are not counted as the measured
conversion's memory; that leaves the allocator only a few KB freed which
the conversion could reuse. --cold skips it (the peak then includes the
code faulted in on first use).

    QUILLERY_BUILD_DIR=build python3 bench/compare.py [--rounds 5] [--only gfm-html,...]
    ... --save DIR     also writes the outputs of every corpus conversion to DIR
    ... --check DIR    compares them byte for byte with those saved in DIR
    ... --pipe-columns N  width of the pipe-table flood (default 4000)

Inputs are `str`, as a caller of cmarkgfm or html2text holds them; json
input is the gfm->json output.
"""
import argparse
import hashlib
import json
import lzma
import os
import resource
import subprocess
import sys
import tempfile
import threading
import time

_build = os.environ.get("QUILLERY_BUILD_DIR")
if _build:
    sys.path.insert(0, os.path.abspath(_build))
    import _quillery
    # An installed module elsewhere must not stand in for a build that lacks one.
    if os.path.dirname(os.path.abspath(_quillery.__file__)) != os.path.abspath(_build):
        sys.exit(f"_quillery not found in {_build} (found {_quillery.__file__})")

# Address-space cap for each measuring subprocess, so a runaway path fails
# alone instead of taking the machine's memory.
CHILD_MEMORY_CAP = 12 << 30

# (row name, from, to, input, peer)
PATHS = [
    ("gfm-html", "gfm", "html", "md", "cmarkgfm-gfm"),
    ("commonmark-html", "commonmark", "html", "md", "cmarkgfm"),
    ("gfm-json", "gfm", "json", "md", None),
    ("markdown-json", "markdown", "json", "md", None),
    ("html-json", "html", "json", "html", None),
    ("json-json", "json", "json", "json", None),
    ("html-gfm", "html", "gfm", "html", "html2text"),
    ("json-html", "json", "html", "json", None),
]

# Outputs kept for the byte-identity check: every reader of the main road
# into every writer of it.
IDENTITY = [(f, t, src) for f, src in (("gfm", "md"), ("commonmark", "md"), ("markdown", "md"),
                                        ("html", "html"), ("json", "json"))
            for t in ("html", "json", "gfm", "commonmark", "markdown")]

THREADS = 4
THREAD_PATHS = ["gfm-html", "gfm-json", "html-json", "json-json"]


def shared_corpus(name):
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(repo, "..", "shared", "corpus", name)
    if os.path.exists(path):
        return path
    sys.exit(f"{name} not found under ../shared/corpus")


def inputs():
    import _quillery as q
    with lzma.open(shared_corpus("progit.md.xz")) as f:
        md = f.read().decode()
    with lzma.open(shared_corpus("progit.html.xz")) as f:
        html = f.read().decode()
    return {"md": md, "html": html, "json": q.convert(md, "gfm", "json")}


def peer(name):
    if name == "cmarkgfm-gfm":
        import cmarkgfm
        return cmarkgfm.github_flavored_markdown_to_html
    if name == "cmarkgfm":
        import cmarkgfm
        return cmarkgfm.markdown_to_html
    if name == "html2text":
        import html2text
        return lambda s: html2text.html2text(s)
    raise ValueError(name)


# Width of the pipe-table flood (--pipe-columns).
PIPE_COLUMNS = 4000


def hostile(name, mb):
    n = int(mb * 1e6)
    if name == "brackets":
        return "[" * n
    if name in FLOODS:
        unit = FLOODS[name]
        return unit * (n // len(unit))
    if name == "dashes":
        return "- " * (n // 2) + "a\n"
    if name == "bracket-star-a":
        return "[" + "*a" * ((n - 1) // 2)
    if name == "nested-brackets":
        return "[" * (n // 2) + "]" * (n // 2)
    if name == "footnote-refs":
        return "[^1] " * ((n - 12) // 5) + "\n\n[^1]: n\n"
    if name == "link-defs":
        # Distinct definitions, then a reference to each.
        defs, refs, i = [], [], 0
        while 2 * i * 16 < n:
            defs.append(f"[l{i}]: /u{i}\n")
            refs.append(f"[l{i}] ")
            i += 1
        return "".join(defs) + "\n" + "".join(refs) + "\n"
    if name == "footnotes":
        refs, notes, i = [], [], 0
        while 2 * i * 12 < n:
            refs.append(f"a[^{i}] ")
            notes.append(f"[^{i}]: n\n")
            i += 1
        return "".join(refs) + "\n\n" + "".join(notes)
    if name == "inline-notes":
        return "^[a] " * (n // 5)
    if name == "inline-notes-nested":
        # Paragraphs of inline notes nested 50 deep.
        unit = "^[a " * 50 + "x" + "]" * 50 + "\n\n"
        return unit * (n // len(unit))
    if name == "table-emph":
        row = "|" + "*a " * 40 + "|" + "**b" * 40 + "|\n"
        return "|x|y|\n|-|-|\n" + row * (n // len(row))
    if name in HTML_FLOODS:
        unit = HTML_FLOODS[name]
        return unit * (n // len(unit))
    if name == "html-table":
        # One table of one-cell rows.
        row = "<tr><td>b</td></tr>"
        return "<table>" + row * ((n - 15) // len(row)) + "</table>"
    if name == "pipe-table":
        # A wide header, then as many one-cell rows: the size follows the
        # width (--pipe-columns), not --hostile-mb.
        cols = PIPE_COLUMNS
        head = "|" + "a|" * cols + "\n" + "|" + "-|" * cols + "\n"
        return head + "|b|\n" * cols
    raise ValueError(name)


# Floods of one inline opener (or of a mix), repeated to the requested size:
# each must stay linear in time and a small multiple of the input in memory
# in every Markdown dialect.
FLOODS = {
    "star-a": "*a", "under-a": "_a", "stars2-a": "**a", "tildes2-a": "~~a", "tilde-a": "~a", "caret-a": "^a",
    "tick-a": "`a", "lt-a": "<a", "image-open": "![", "link-open": "[a](", "dollar-a": "$a",
    "mixed": "*a_a**a~~a~a^a`a<a![[a]($a\"a'a",
    "entity-a": "&amp;a",
    "words": "a ",  # plain text, for comparison
}

# Floods of tiny HTML elements: the parser's tree is several times the
# input, and nothing of ours around it may add much more.
HTML_FLOODS = {"html-br": "a<br>", "html-li": "<li>a", "html-b": "<b>a</b> ", "html-p": "<p>a</p>",
               "html-a": "<a href=x>a</a>"}

HOSTILE = [("brackets", "gfm", "html"), ("star-a", "gfm", "html"), ("dashes", "gfm", "json"),
           ("pipe-table", "gfm", "html"), ("pipe-table", "gfm", "json"), ("pipe-table", "markdown", "html"),
           ("pipe-table", "markdown", "json")]
HOSTILE += [(name, f, "html") for name in FLOODS for f in ("commonmark", "gfm", "markdown")
            if (name, f, "html") not in HOSTILE]
# Shapes built of more than one piece: brackets left open before a flood,
# references and definitions by the thousand, emphasis in table cells.
HOSTILE += [(name, f, t) for name in ("bracket-star-a", "nested-brackets", "footnote-refs", "link-defs", "footnotes",
                                      "table-emph") for f in ("gfm", "markdown") for t in ("html", "json")]
HOSTILE += [("bracket-star-a", "commonmark", "html"), ("link-defs", "commonmark", "html"),
            ("tick-a", "gfm", "json"), ("dollar-a", "gfm", "json"), ("words", "gfm", "json")]
HOSTILE += [(name, "html", t) for name in (*HTML_FLOODS, "html-table") for t in ("json", "gfm")]
# Inline notes by the thousand, side by side and nested.
HOSTILE += [(name, "markdown", t) for name in ("inline-notes", "inline-notes-nested") for t in ("json", "html")]


# ---- measuring subprocess ----

# Converted first in each measuring subprocess, in its input format.
WARM_UP_MD = "# T\n\nA *b* `c` [d](e)\n\n- f\n\n|g|h|\n|-|-|\n|i|j|\n"
WARM_UP_HTML = "<h1>T</h1><p>A <em>b</em></p><ul><li>f</li></ul><table><tr><td>g</td></tr></table>"


def warm_up(q, a, b):
    if a == "html":
        doc = WARM_UP_HTML
    elif a == "json":
        doc = q.convert(WARM_UP_MD, "gfm", "json")
    else:
        doc = WARM_UP_MD
    q.convert(doc, a, b)


def rss_kb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def hwm_kb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def reset_hwm():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def child(job):
    """Runs one conversion; prints the peak it added and what it kept.
    Only the tiny warm-up conversion (unless cold) runs in the process
    first, so the allocator holds almost no memory freed by an earlier
    conversion that this one could reuse."""
    global PIPE_COLUMNS
    resource.setrlimit(resource.RLIMIT_AS, (CHILD_MEMORY_CAP, CHILD_MEMORY_CAP))
    import _quillery as q
    warm, columns, job = job.split(":", 2)
    PIPE_COLUMNS = int(columns)
    kind, a, b, c, mb = job.split(":", 4)
    if warm == "warm":
        warm_up(q, a, b)
    if kind == "corpus":
        with open(mb, encoding="utf-8", newline="") as f:
            data = f.read()
    else:
        data = hostile(c, float(mb))
    data_bytes = len(data.encode()) if isinstance(data, str) else len(data)
    import gc
    gc.collect()
    before = rss_kb()
    reset_hwm()
    t0 = time.perf_counter()
    try:
        out = q.convert(data, a, b)
        err = None
    except Exception as e:  # a refusal is a result too
        out = ""
        err = str(e)[:80]
    dt = time.perf_counter() - t0
    peak = hwm_kb() - before
    kept = rss_kb() - before - sys.getsizeof(out) // 1024
    time.sleep(0.25)
    kept_later = rss_kb() - before - sys.getsizeof(out) // 1024
    print(json.dumps({"in": data_bytes, "out": len(out), "s": dt, "peak_kb": peak, "kept_kb": kept,
                      "kept_later_kb": kept_later, "error": err}))


# Corpus inputs handed to the measuring subprocesses as files.
SPOOL = {}


def spool(data, src):
    if src not in SPOOL:
        fd, path = tempfile.mkstemp(prefix=f"compare-{src}-", suffix=".txt")
        with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
            f.write(data[src])
        SPOOL[src] = path
    return SPOOL[src]


# How the measuring subprocesses run (set from the command line).
MEASURE = {"warm": "warm"}


def measure(job):
    env = dict(os.environ)
    job = f"{MEASURE['warm']}:{PIPE_COLUMNS}:{job}"
    r = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", job], env=env,
                       capture_output=True, text=True)
    if r.returncode != 0:
        return {"failed": (r.stderr.strip().splitlines() or ["exit %d" % r.returncode])[-1][:80]}
    return json.loads(r.stdout)


# ---- timing in this process ----

def best_of(fn, rounds):
    best = float("inf")
    for _ in range(rounds):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def interleaved(ours, theirs, rounds):
    """Best times of two functions run alternately."""
    a = b = float("inf")
    for _ in range(rounds):
        t = time.perf_counter()
        ours()
        a = min(a, time.perf_counter() - t)
        if theirs:
            t = time.perf_counter()
            theirs()
            b = min(b, time.perf_counter() - t)
    return a, b


def threaded(fn, n):
    threads = [threading.Thread(target=fn) for _ in range(n)]
    t = time.perf_counter()
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    return time.perf_counter() - t


def digest(out):
    return hashlib.sha256(out.encode() if isinstance(out, str) else out).hexdigest()


def identity(data, save, check):
    import _quillery as q
    failures = 0
    saved = {}
    if check:
        with open(os.path.join(check, "hashes.json")) as f:
            saved = json.load(f)
    hashes = {}
    for f, t, src in IDENTITY:
        name = f"{f}-{t}"
        try:
            out = q.convert(data[src], f, t)
        except Exception as e:
            out = f"ERROR {type(e).__name__}: {e}"
        hashes[name] = digest(out)
        if save:
            with open(os.path.join(save, name + ".out"), "w", encoding="utf-8", newline="") as fh:
                fh.write(out)
        if check:
            want = saved.get(name)
            if want is None:
                print(f"  {name}: no saved output")
            elif want != hashes[name]:
                failures += 1
                where = ""
                path = os.path.join(check, name + ".out")
                if os.path.exists(path):
                    with open(path, encoding="utf-8", newline="") as fh:
                        old = fh.read()
                    k = next((i for i, (x, y) in enumerate(zip(old, out)) if x != y), min(len(old), len(out)))
                    where = f" (first difference at character {k}: {old[k:k + 40]!r} -> {out[k:k + 40]!r})"
                print(f"  {name}: DIFFERS{where}")
    if save:
        with open(os.path.join(save, "hashes.json"), "w") as fh:
            json.dump(hashes, fh, indent=1)
        print(f"saved {len(hashes)} outputs to {save}")
    if check:
        print(f"identity: {len(hashes) - failures} of {len(hashes)} outputs byte-identical to {check}")
    return failures


def main():
    global PIPE_COLUMNS
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--only", default="", help="comma-separated row names")
    ap.add_argument("--no-memory", action="store_true", help="skip the subprocess peaks")
    ap.add_argument("--no-hostile", action="store_true")
    ap.add_argument("--hostile-mb", type=float, default=4.0,
                    help="size of the hostile floods (the peak is reported as a multiple of it)")
    ap.add_argument("--hostile-rows", default="", help="comma-separated hostile shapes (default: all)")
    ap.add_argument("--cold", action="store_true",
                    help="no warm-up conversion before a measured one: its peak includes the code first used")
    ap.add_argument("--pipe-columns", type=int, default=4000, help="width of the pipe-table flood")
    ap.add_argument("--save")
    ap.add_argument("--check")
    ap.add_argument("--identity-only", action="store_true")
    ap.add_argument("--child")
    a = ap.parse_args()
    if a.child:
        child(a.child)
        return
    PIPE_COLUMNS = a.pipe_columns
    MEASURE["warm"] = "cold" if a.cold else "warm"

    import _quillery as q
    data = inputs()
    if a.save:
        os.makedirs(a.save, exist_ok=True)
    if a.save or a.check:
        bad = identity(data, a.save, a.check)
        if a.identity_only:
            sys.exit(1 if bad else 0)
    only = set(filter(None, a.only.split(",")))
    rows = [p for p in PATHS if not only or p[0] in only]

    print(f"{'path':16} {'MB/s':>7} {'peer MB/s':>10} {'x peer':>7} {'peak/in':>8} {'peak MB':>8}")
    for name, f, t, src, peer_name in rows:
        x = data[src]
        mb = len(x.encode()) / 1e6
        theirs = peer(peer_name) if peer_name else None
        ours_s, theirs_s = interleaved(lambda: q.convert(x, f, t), (lambda: theirs(x)) if theirs else None,
                                       a.rounds)
        line = f"{name:16} {mb / ours_s:7.1f}"
        line += f" {mb / theirs_s:10.1f} {ours_s / theirs_s:6.2f}x" if theirs else f" {'':10} {'':7}"
        if not a.no_memory:
            m = measure(f"corpus:{f}:{t}:{src}:{spool(data, src)}")
            if "failed" in m:
                line += f"  failed: {m['failed']}"
            else:
                line += f" {m['peak_kb'] * 1024 / m['in']:7.1f}x {m['peak_kb'] / 1024:8.0f}"
        print(line, flush=True)

    for name in THREAD_PATHS:
        if only and name not in only:
            continue
        _, f, t, src, _ = next(p for p in PATHS if p[0] == name)
        x = data[src]
        one = best_of(lambda: [q.convert(x, f, t) for _ in range(THREADS)], max(1, a.rounds // 2))
        many = min(threaded(lambda: q.convert(x, f, t), THREADS) for _ in range(max(1, a.rounds // 2)))
        print(f"{THREADS} threads {name:12} {one / many:4.2f}x the speed of one thread "
              f"({THREADS} in turn {one:.2f} s, at once {many:.2f} s)", flush=True)

    if not a.no_memory and (not only or "kept" in only):
        m = measure(f"corpus:gfm:json:md:{spool(data, 'md')}")
        if "failed" not in m:
            print(f"kept after gfm->json returns: {m['kept_kb'] / 1024:+.0f} MB resident beyond the result, "
                  f"{m['kept_later_kb'] / 1024:+.0f} MB a quarter second later")

    if not a.no_hostile and (not only or "hostile" in only):
        shapes = set(filter(None, a.hostile_rows.split(",")))
        for name, f, t in HOSTILE:
            if shapes and name not in shapes:
                continue
            m = measure(f"hostile:{f}:{t}:{name}:{a.hostile_mb}")
            if "failed" in m:
                print(f"hostile {name:15} failed: {m['failed']}")
                continue
            what = f"refused ({m['error']})" if m["error"] else f"output {m['out'] / m['in']:.1f}x input"
            size = f"{m['in'] / 1e6:5.1f} MB" if m["in"] >= 1e6 else f"{m['in'] / 1e3:5.0f} KB"
            peak_mb = m["peak_kb"] / 1024
            print(f"hostile {name:15} {size} {f}->{t}: peak {m['peak_kb'] * 1024 / m['in']:6.1f}x "
                  f"input ({peak_mb:.{0 if peak_mb >= 10 else 1}f} MB), {m['s']:.2f} s, {what}", flush=True)


if __name__ == "__main__":
    try:
        main()
    finally:
        for path in SPOOL.values():
            os.unlink(path)
