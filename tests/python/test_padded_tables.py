"""Padded tables: the plain-text, reStructuredText and AsciiDoc writers give
every row of a table all its columns, which costs rows times columns. One
budget per conversion, shared by all its tables, bounds what padded tables
write: 200 characters for each byte of the input and 32 MiB besides. A
table past it is written unpadded, each writer in its own way."""
import os
import subprocess
import sys

import pytest

import _quillery as q
from adoc_check import ASCIIDOCTOR, convert_all
from conftest import SANITIZER_PRELOAD, python_env

MiB = 1 << 20


def bound(data):
    return 200 * len(data.encode()) + 32 * MiB


def spanning(rows):
    """One cell spanning 1,000 columns, then `rows` rows of one cell "y":
    each written padded as wide as the table."""
    return "<table><tr><td colspan=1000>x</td></tr>" + "<tr><td>y" * rows + "</table>"


TABLE = spanning(500)  # 4.5 kB of HTML, 3 to 4 MB padded

# Each writer's text of TABLE past the budget: its cells in order, the empty
# ones left out; and what stands between two tables.
UNPADDED = {
    "rst": ("x\n\n" + "y\n\n" * 500)[:-2],
    "plain": "  x\n\n" + "\n\n".join(["  y"] * 500),
}


def padded_count(out, padded, unpadded, copies):
    """How many copies lead the text padded, the rest following unpadded;
    None when the text is no such sequence."""
    for m in range(copies + 1):
        if out == "\n\n".join([padded] * m + [unpadded] * (copies - m)) + "\n":
            return m
    return None


# Copies of one table: the first ones are padded until the budget is spent,
# the others written unpadded, and the whole stays within the bound, with
# sixteen copies and with four times as many.
@pytest.mark.parametrize("copies", [16, 64])
@pytest.mark.parametrize("to", ["rst", "plain"])
def test_copies_of_a_padded_table_share_one_budget(to, copies):
    padded = q.convert(TABLE, "html", to)[:-1]
    assert len(padded) > 3_000_000
    data = TABLE * copies
    out = q.convert(data, "html", to)
    m = padded_count(out, padded, UNPADDED[to], copies)
    assert m is not None and 0 < m < copies
    assert len(out.encode()) <= bound(data)
    # The padded tables spend the budget: one more would not have fitted.
    assert (m + 1) * len(padded) * 1.01 > bound(data)


# What the budget grows by is the input's size, written or not: an HTML
# comment, which no writer writes, makes room for more padded tables.
@pytest.mark.parametrize("to", ["rst", "plain"])
def test_the_budget_grows_with_the_input(to):
    padded = q.convert(TABLE, "html", to)[:-1]
    copies = 24
    counts = []
    # Room for three more tables, give or take one.
    for extra in (0, 3 * len(padded) // 200):
        data = "<!--" + "-" * extra + "-->" + TABLE * copies
        counts.append(padded_count(q.convert(data, "html", to), padded, UNPADDED[to], copies))
    assert None not in counts and counts[1] < copies and counts[1] - counts[0] in (2, 3)


# An AsciiDoc table whose padding alone would pass 64 Mi characters gives a
# short row one empty cell spanning the columns it lacks, which asciidoctor
# reads as the same table.
def test_asciidoc_short_rows_past_the_budget_span_the_missing_columns():
    rows = 40_000  # 80 MB of padding
    out = q.convert(spanning(rows), "html", "asciidoc")
    assert len(out) < 500_000
    assert out == ("[cols=\"" + "," * 999 + "\",]\n|===\n1000+|x\n" + "|y 999+|\n" * rows + "|===\n")


@pytest.mark.skipif(ASCIIDOCTOR is None, reason="asciidoctor is not installed")
def test_asciidoctor_reads_short_rows_spanning_the_missing_columns():
    out = q.convert(spanning(40_000), "html", "asciidoc")
    [(messages, text, page)] = convert_all([out])
    assert messages == []
    assert text.split() == ["x"] + ["y"] * 40_000
    assert page.count("<tr>") == 40_001
    assert page.count('colspan="1000"') == 1
    assert page.count('colspan="999"') == 40_000
    assert page.count("<col ") == 1000


# Sixty-four copies of an 8 kB padded table once wrote 256 MB of
# reStructuredText each (510 MB at the peak) and ran out of 1 GB; now each
# writer's text stays within the bound, under a limit of 768 MB.
PADDED_COPIES = r'''
import resource, sys
import _quillery as q
to = sys.argv[1]
data = ("<table><tr><td colspan=1000>x</td></tr>" + "<tr><td>y" * 900 + "</table>") * 64
small = q.convert("*a*", "gfm", to)
with open("/proc/self/status") as f:
    held = next(int(l.split()[1]) for l in f if l.startswith("VmSize:")) * 1024
limit = held + (768 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    out = q.convert(data, "html", to)
    print("within the bound:", len(out.encode()) <= 200 * len(data) + (32 << 20))
except MemoryError as e:
    print("MemoryError:", e)
del data
print("small again:", q.convert("*a*", "gfm", to) == small)
'''


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="no /proc/self/status on this system")
@pytest.mark.skipif(SANITIZER_PRELOAD is not None,
                    reason="the sanitizer's shadow memory does not fit under an address-space limit")
@pytest.mark.parametrize("to", ["rst", "plain", "asciidoc"])
def test_many_padded_tables_fit_in_memory(to):
    module_dir = os.path.dirname(q.__file__)
    r = subprocess.run([sys.executable, "-c", PADDED_COPIES, to], capture_output=True, text=True,
                       env=python_env(PYTHONPATH=module_dir), timeout=600)
    assert (r.returncode, r.stdout, r.stderr) == (0, "within the bound: True\nsmall again: True\n", "")
