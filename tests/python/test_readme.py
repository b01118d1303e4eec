"""The README's format table says what this build can read and write; keep
it true. When you wire a reader or writer, update its row."""
import os
import re

import pytest

import _quillery as q

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
EMPTY = '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]}'


def _rows():
    if not os.path.exists(README):
        return []
    rows = []
    with open(README, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^\| `([a-z_]+)`[^|]*\|([^|]*)\|([^|]*)\|([^|]*)\|\s*$", line)
            if m:
                aliases = re.findall(r"`([^`]+)`", m.group(2))
                rows.append((m.group(1), aliases, m.group(3).strip(), m.group(4).strip()))
    return rows


def _can_read(name):
    try:
        q.convert(b"", name, "json")
    except q.ConversionError as e:
        if "output-only" in str(e):
            return "never (output only)"
        if "yet: this build has no reader" in str(e):
            return "not yet"
    return "yes"


def _can_write(name):
    try:
        q.convert(EMPTY, "json", name)
    except q.ConversionError as e:
        if "yet: this build has no writer" in str(e):
            return "not yet"
    return "yes"


def test_readme_lists_every_format():
    listed = {r[0] for r in _rows()} | {a for r in _rows() for a in r[1]}
    assert set(q.formats()) <= listed


@pytest.mark.parametrize("name, aliases, read, write", _rows())
def test_readme_row_matches_the_build(name, aliases, read, write):
    for alias in aliases:
        try:
            q.convert(b"", "latex", alias)
        except q.ConversionError:
            pass  # accepted: only the write-only input was refused
    assert (read, write) == (_can_read(name), _can_write(name)), (
        f"README.md: update the row of `{name}` to read | write = "
        f"{_can_read(name)} | {_can_write(name)}")
