"""Round trip through the Markdown writer: every CommonMark conformance
example read as CommonMark, written as CommonMark and read again gives the
same tree; the same for the GFM examples with GFM."""
import json

import pytest

import _quillery as q
from conftest import SHARED_ABSENT, conformance_suite

FENCE = "`" * 32


def examples(dialect):
    path = conformance_suite(dialect)
    if not path:
        return []
    out = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i, number = 0, 0
    while i < len(lines):
        line = lines[i]
        if line.startswith(FENCE + " example"):
            number += 1
            kind = line[len(FENCE + " example"):].strip()
            j = i + 1
            md = []
            while lines[j] != ".":
                md.append(lines[j])
                j += 1
            while lines[j] != FENCE:
                j += 1
            text = "\n".join(md) + "\n" if md else ""
            out.append((number, kind, text.replace("\u2192", "\t")))
            i = j
        i += 1
    return out


def round_trip(text, fmt):
    first = q.convert(text, fmt, "json")
    written = q.convert(text, fmt, fmt)
    again = q.convert(written, fmt, "json")
    return json.loads(first), json.loads(again), written


CM = examples("commonmark")
GFM = [e for e in examples("gfm") if e[1] not in ("disabled", "tagfilter")]


@pytest.mark.skipif(not CM, reason=SHARED_ABSENT)
@pytest.mark.parametrize("number,kind,text", CM, ids=[str(e[0]) for e in CM])
def test_commonmark_round_trip(number, kind, text):
    first, again, written = round_trip(text, "commonmark")
    assert again == first, written


@pytest.mark.skipif(not GFM, reason=SHARED_ABSENT)
@pytest.mark.parametrize("number,kind,text", GFM, ids=[str(e[0]) for e in GFM])
def test_gfm_round_trip(number, kind, text):
    first, again, written = round_trip(text, "gfm")
    assert again == first, written
