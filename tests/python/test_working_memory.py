"""Big conversions take their working memory from a pool of their own and
hand it back whole when they return: back to back, on parallel threads and
after failures alike, results stay right and memory does not pile up."""
import json
import os
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import _quillery as q
from conftest import SANITIZER_PRELOAD, python_env

# Each over the size from which a conversion works in a pool of its own.
TEXT = "# Title\n\n" + "Some *emphasis*, `code`, a [link](http://x.org \"t\") and \u00e9t\u00e9 \u2014 a longer_word_here.\n\n" * 40_000
PATHS = [("gfm", "html"), ("commonmark", "html"), ("gfm", "json"), ("markdown", "json"), ("html", "json")]


@pytest.fixture(scope="module")
def inputs():
    html = q.convert(TEXT, "gfm", "html")
    return {"gfm": TEXT, "commonmark": TEXT, "markdown": TEXT, "html": html}


@pytest.fixture(scope="module")
def expected(inputs):
    return {(f, t): q.convert(inputs[f], f, t) for f, t in PATHS}


def test_inputs_are_big_enough(inputs):
    assert all(len(v.encode()) > 2 << 20 for v in inputs.values())


# What a process holds after rounds of big conversions, against what it held
# after one conversion of each kind: measured in a process of its own, so
# that nothing an earlier test did (a heap cut up by other sizes, arenas of
# other threads) shows. Each round converts every kind four times, one after
# another or on a pool of four threads, and checks the results; the process
# prints the growth after each round in MiB.
MEMORY_ROUNDS = r"""
import ctypes, ctypes.util, hashlib, os, sys
from concurrent.futures import ThreadPoolExecutor
import _quillery as q
TEXT, PATHS = eval(sys.stdin.read())
threads, rounds = int(sys.argv[1]), int(sys.argv[2])
libc = ctypes.CDLL(ctypes.util.find_library("c"))
def resident_mib():
    # The big result strings Python frees go back to the C library, which
    # keeps them for the next caller; handing those back first leaves only
    # memory someone still holds.
    libc.malloc_trim(0)
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / (1 << 20)
inputs = {"gfm": TEXT, "commonmark": TEXT, "markdown": TEXT}
inputs["html"] = q.convert(TEXT, "gfm", "html")
def digest(path):
    return hashlib.sha256(q.convert(inputs[path[0]], *path).encode()).digest()
expected = {path: digest(path) for path in PATHS}
before = resident_mib()
same = lambda path: digest(path) == expected[path]
pool = ThreadPoolExecutor(threads) if threads else None
for _ in range(rounds):
    agree = all((pool.map if pool else map)(same, PATHS * 4))
    print("agree" if agree else "differ", round(resident_mib() - before))
"""


def _in_fresh_process(script, *args, env=None, stdin=None):
    """Runs a script in a Python process of its own that imports the module
    under test; returns (exit code, stdout, stderr)."""
    module_dir = os.path.dirname(q.__file__)
    r = subprocess.run([sys.executable, "-c", script, *args], input=stdin, capture_output=True, text=True,
                       env=python_env(PYTHONPATH=module_dir, **(env or {})), timeout=600)
    return r.returncode, r.stdout, r.stderr


def memory_rounds(threads, **env):
    """The growth after each round, as the process running them prints it."""
    code, out, err = _in_fresh_process(MEMORY_ROUNDS, str(threads), "4", env=env, stdin=repr((TEXT, PATHS)))
    assert (code, err) == (0, "")
    rounds = [line.split() for line in out.splitlines()]
    assert [verdict for verdict, _ in rounds] == ["agree"] * 4
    return [int(mib) for _, mib in rounds]


# What one conversion takes it gives back, round after round: a few MiB of
# the module's lazily built tables and Python's own bookkeeping at most.
@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="no /proc/self/statm on this system")
@pytest.mark.skipif(SANITIZER_PRELOAD is not None, reason="the sanitizer's allocator holds freed memory back")
def test_back_to_back_conversions_give_their_memory_back():
    assert max(memory_rounds(0)) < 8


# On threads alike. The C library keeps free memory at the top of each
# thread's arena, up to a trim threshold that grows with the largest block
# freed (to 64 MiB), and malloc_trim hands none of it back: how much stays
# thus depends on how the threads happened to interleave (under load, up to
# some 40 MiB after a round). A fixed threshold has the library hand back
# what passes it, so that what stays is only what someone holds.
@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="no /proc/self/statm on this system")
@pytest.mark.skipif(SANITIZER_PRELOAD is not None, reason="the sanitizer's allocator holds freed memory back")
def test_conversions_on_a_thread_pool_agree_and_give_memory_back():
    assert max(memory_rounds(4, GLIBC_TUNABLES="glibc.malloc.trim_threshold=131072")) < 8



# Small conversions, which take no pool, keep nothing either: a document of
# the kinds the HTML writer keeps tables for while it renders (notes,
# numbered highlighted code, table columns), converted 20,000 times
# in a process of its own, leaves the memory where the first thousand
# conversions left it. Anything the module kept per conversion, down to
# some hundred bytes, would pass the bound.
SMALL_DOCUMENT = """# Section {#s .c}

Text with a note,[^1] *emphasis*, `code`, $x^2$, [a link](http://x.org "t") and ![an image](i.png).

[^1]: The note, with a second[^2] inside.

[^2]: Nested.

``` {.python .numberLines #code}
def f(x):
    return x + 1
```

| a | b |
|---|--:|
| c | d |

> 1. one
>    - two

Term
:   Definition
"""

SMALL_ROUNDS = r"""
import ctypes, ctypes.util, os, sys
import _quillery as q
libc = ctypes.CDLL(ctypes.util.find_library("c"))
def resident_kib():
    libc.malloc_trim(0)
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024
text = sys.stdin.read()
first = q.convert(text, "markdown", "html")
agree = all(q.convert(text, "markdown", "html") == first for _ in range(1000))
before = resident_kib()
agree = agree and all(q.convert(text, "markdown", "html") == first for _ in range(20000))
print(agree, "grew under 2 MiB:", resident_kib() - before < 2048)
"""


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="no /proc/self/statm on this system")
@pytest.mark.skipif(SANITIZER_PRELOAD is not None, reason="the sanitizer's allocator holds freed memory back")
def test_small_conversions_by_the_thousand_keep_nothing():
    assert _in_fresh_process(SMALL_ROUNDS, stdin=SMALL_DOCUMENT) == (0, "True grew under 2 MiB: True\n", "")

def test_failed_big_conversions_leave_later_ones_right(inputs, expected):
    bad_utf8 = inputs["gfm"].encode() + b"\xff"
    deep = "> " * 2_000_000 + "x"
    for _ in range(3):
        with pytest.raises(q.ConversionError):
            q.convert(bad_utf8, "gfm", "html")
        with pytest.raises(q.ConversionError):
            q.convert(deep, "gfm", "json")
        assert q.convert(inputs["gfm"], "gfm", "html") == expected[("gfm", "html")]


def test_a_thread_of_its_own_per_conversion(inputs, expected):
    results = {}

    def work(i):
        f, t = PATHS[i % len(PATHS)]
        results[i] = q.convert(inputs[f], f, t) == expected[(f, t)]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(results.values()) and len(results) == 8


# A paragraph whose words carry one character of a given width here and
# there, so that the text of a big result has it astride every boundary its
# memory is cut at while the result is filled.
def paragraph(wide):
    words = [f"w{i}" + (wide if i % 7 == 3 else "") for i in range(60)]
    return " ".join(words) + "\n\n"


@pytest.mark.parametrize("wide", ["", "\u00e9", "\u2014", "\U0001f600"], ids=["ascii", "latin1", "bmp", "astral"])
@pytest.mark.parametrize("reader", ["gfm", "markdown"])
def test_big_json_results_come_out_whole_at_every_width(wide, reader):
    one = q.convert(paragraph(wide), reader, "json")
    copies = 8_000  # over ten megabytes of JSON
    out = q.convert(paragraph(wide) * copies, reader, "json")
    blocks = json.loads(one)["blocks"]
    doc = json.loads(out)
    assert len(doc["blocks"]) == copies
    assert all(b == blocks[0] for b in doc["blocks"])
    assert max(out) == max(one)
    # What the JSON writer writes, the JSON reader reads back as it stood.
    assert q.convert(out, "json", "json") == out
    assert q.convert(out.encode(), "json", "json") == out


def test_big_json_results_on_parallel_threads_agree():
    text = paragraph("\u2014") * 8_000
    want = q.convert(text, "gfm", "json")
    with ThreadPoolExecutor(4) as pool:
        assert all(pool.map(lambda f: q.convert(text, f, "json") == want, ["gfm"] * 8))


# A process whose address space is capped a little above what it holds
# converts a document whose result cannot fit: the allocation that fails
# reaches the caller as MemoryError, and the same process then converts a
# small document as if nothing had happened. Asked to ("resident"), it says
# whether what the failed conversion took went back to the system.
OUT_OF_MEMORY = r'''
import json, resource, sys
import _quillery as q
frm, to, kind = sys.argv[1:4]
def resident():
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:")) * 1024
piece = "*a* [b](c) `d` e\n\n"
if kind == "markdown":
    data = piece * 500_000
elif kind == "html":
    data = "<p><em>a</em> <a href=c>b</a> <code>d</code></p>\n" * 400_000
elif kind == "json":
    data = q.convert(piece * 20_000, "gfm", "json")
    doc = json.loads(data)
    doc["blocks"] = doc["blocks"] * 25
    data = json.dumps(doc)
else:
    data = q.convert(piece * 200_000, "gfm", "docx")
small = q.convert("*a*", "gfm", to)
with open("/proc/self/status") as f:
    held = next(int(l.split()[1]) for l in f if l.startswith("VmSize:")) * 1024
limit = held + (192 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
before = resident()
try:
    q.convert(data, frm, to)
    print("converted")
except MemoryError as e:
    print("MemoryError:", e)
if sys.argv[4:] == ["resident"]:
    print("resident again:", resident() - before < (48 << 20))
del data
print("small again:", q.convert("*a*", "gfm", to) == small)
'''


# A conversion that runs out of memory raises MemoryError and the module
# goes on working. Where "resident" is checked, the memory it took also goes
# back to the system at once, whatever the input's size (a small DOCX unpacks
# into much), not only to the allocator, so that a long-lived process does
# not keep its peak.
@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="no /proc/self/status on this system")
@pytest.mark.skipif(SANITIZER_PRELOAD is not None,
                    reason="the sanitizer's shadow memory does not fit under an address-space limit")
@pytest.mark.parametrize("frm,to,kind,resident", [
    ("gfm", "json", "markdown", True),
    ("commonmark", "html", "markdown", False),
    ("markdown", "rst", "markdown", False),
    ("gfm", "docx", "markdown", True),
    ("html", "json", "html", True),
    ("json", "json", "json", False),
    ("json", "latex", "json", True),
    ("docx", "json", "docx", True),
])
def test_running_out_of_memory_raises_memory_error(frm, to, kind, resident):
    extra = ["resident"] if resident else []
    assert _in_fresh_process(OUT_OF_MEMORY, frm, to, kind, *extra) == (
        0, "MemoryError: out of memory\n" + ("resident again: True\n" if resident else "") + "small again: True\n", "")


# One process tries a conversion under address-space limits rising in steps
# from far too little to enough, and says what each attempt gave. The
# document (a line of one emoji, then horizontal rules, each written as 72
# dashes) reads into a small tree and writes a long text, whose str takes
# four bytes a character: between the limits where the conversion itself
# runs out and those where everything fits lies a stretch where only the
# result str cannot be made.
MEMORY_SCAN = r'''
import resource, sys
import _quillery as q
data = "\U0001F600\n\n" + "***\n\n" * 200_000
small = q.convert("*a*", "gfm", "plain")
with open("/proc/self/status") as f:
    held = next(int(l.split()[1]) for l in f if l.startswith("VmSize:")) * 1024
seen = set()
for mb in range(4, 160, 4):
    resource.setrlimit(resource.RLIMIT_AS, (held + (mb << 20), resource.RLIM_INFINITY))
    try:
        q.convert(data, "gfm", "plain")
        seen.add("converted")
    except MemoryError as e:
        seen.add("MemoryError: %r" % (e.args,))
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
print("\n".join(sorted(seen)))
print("small again:", q.convert("*a*", "gfm", "plain") == small)
'''


# Wherever memory runs out, the result str included, the MemoryError says so.
@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="no /proc/self/status on this system")
@pytest.mark.skipif(SANITIZER_PRELOAD is not None,
                    reason="the sanitizer's shadow memory does not fit under an address-space limit")
def test_every_memory_error_says_out_of_memory():
    assert _in_fresh_process(MEMORY_SCAN) == (
        0, "MemoryError: ('out of memory',)\nconverted\nsmall again: True\n", "")


# Memory that runs out while the items of a data sequence are taken is no
# fault of the data.
def test_memory_running_out_while_data_is_read_is_a_memory_error():
    class Exhausting:
        def __len__(self):
            return 3

        def __getitem__(self, i):
            if i == 1:
                raise MemoryError()
            if i > 2:
                raise IndexError(i)
            return 65

    with pytest.raises(MemoryError) as info:
        q.convert(Exhausting(), "gfm", "plain")
    assert info.value.args == ("out of memory",)


# Notes whose blocks other notes share: an inline note inside an inline note
# in the pieces the `markdown` dialect reads again on their own (after an
# HTML line, in a table row read again from its line, in quote lines that
# continue a paragraph, in a div inside a note of the document, a long one
# in a div). A fresh process converts each many times over, after a few
# rounds to settle, and says by how much its resident memory grew: held
# after every conversion, a few hundred bytes each add up to many
# megabytes.
KEPT_AFTER_CONVERSIONS = r'''
import ctypes, sys
import _quillery as q
libc = ctypes.CDLL("libc.so.6")
def resident():
    libc.malloc_trim(0)
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:")) * 1024
words = " ".join("w%d" % i for i in range(2000))
shapes = [
    ("<v>\n^[^[]]", 20000),
    ("| ^[a ^[b]] `c` |\n|---|\n", 20000),
    ("a\n> ^[b ^[c]]", 20000),
    ("x[^d]\n\n[^d]: <div>\n    ^[a ^[b [^e]]]\n\n[^e]: E\n", 20000),
    ("<div>\n^[^[" + words + "]]", 200),
]
for i, (text, n) in enumerate(shapes):
    first = q.convert(text, "markdown", "json")
    for _ in range(n // 10):
        q.convert(text, "markdown", "json")
    before = resident()
    for _ in range(n):
        assert q.convert(text, "markdown", "json") == first
    print(i, "kept under 4 MB:", (resident() - before) >> 20 < 4)
'''


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="no /proc/self/status on this system")
@pytest.mark.skipif(SANITIZER_PRELOAD is not None,
                    reason="the sanitizer keeps freed memory in quarantine (its leak check covers this)")
def test_notes_sharing_blocks_are_given_back_after_every_conversion():
    assert _in_fresh_process(KEPT_AFTER_CONVERSIONS) == (0, "".join(f"{i} kept under 4 MB: True\n" for i in range(5)), "")


# Inline notes by the thousand, side by side and nested 50 deep (500 KB
# each), to JSON: a fresh process, after a small conversion to settle,
# says how much its peak resident memory rose over what it held, as a
# multiple of the input. Each note is read as soon as it ends and only its
# blocks stay; its parse nodes waiting to the end of the parse, a stand-in
# reference for each note inside a note or a copy of each to place it took
# 150 to 225 times the input.
INLINE_NOTES_PEAK = r'''
import sys
import _quillery as q
def status(key):
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith(key + ":")) * 1024
q.convert("a ^[b] c\n\n^[d ^[e [^f]]]\n\n[^f]: g\n", "markdown", "json")
text = {"side-by-side": "^[a] " * 100_000,
        "nested": ("^[a " * 50 + "x" + "]" * 50 + "\n\n") * 2_000}[sys.argv[1]]
before = status("VmRSS")
out = q.convert(text, "markdown", "json")
# The high-water mark of this process's own memory (the rusage one also
# counts what the process it was forked from held).
peak = status("VmHWM") - before
print(out.count('"Note"') == 100_000, "under 100 times the input:", peak < 100 * len(text))
'''


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="no /proc/self/status on this system")
@pytest.mark.skipif(SANITIZER_PRELOAD is not None, reason="the sanitizer's own memory would be counted")
@pytest.mark.parametrize("shape", ["side-by-side", "nested"])
def test_inline_notes_by_the_thousand_stay_a_bounded_multiple_of_their_text(shape):
    assert _in_fresh_process(INLINE_NOTES_PEAK, shape) == (0, "True under 100 times the input: True\n", "")
