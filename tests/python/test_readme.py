"""The README's format table says what this build can read and write, and the
other tests take the formats that exist from it; keep it true."""
import pytest

import _quillery as q
from conftest import FORMAT_TABLE

EMPTY = '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]}'
SAMPLE = ('{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Header","c":[1,["h",[],[]],'
          '[{"t":"Str","c":"Title"}]]},{"t":"Para","c":[{"t":"Emph","c":[{"t":"Str","c":"x"}]}]}]}')


def outcome(*args):
    """What a call gives: its result, or the text of its ConversionError."""
    try:
        return q.convert(*args)
    except q.ConversionError as e:
        return f"error: {e}"


def test_readme_lists_every_format():
    listed = {r.name for r in FORMAT_TABLE} | {a for r in FORMAT_TABLE for a in r.aliases}
    assert set(q.formats()) <= listed
    assert len(FORMAT_TABLE) == len(set(q.formats())) - 1  # pandoc_markdown is the alias of `markdown`


@pytest.mark.parametrize("row", FORMAT_TABLE, ids=[r.name for r in FORMAT_TABLE])
def test_aliases_select_their_row(row):
    for alias in row.aliases:
        assert outcome(SAMPLE, "json", alias) == outcome(SAMPLE, "json", row.name), alias
        assert outcome(b"a\xff", alias, "json") == outcome(b"a\xff", row.name, "json"), alias


def _shown(name):
    # The name a format's messages use.
    return {"markdown": "pandoc_markdown", "commonmark": "markdown"}.get(name, name)


@pytest.mark.parametrize("row", FORMAT_TABLE, ids=[r.name for r in FORMAT_TABLE])
def test_readme_row_matches_the_build(row):
    # A "yes" row reads and writes the empty document.
    shown = _shown(row.name)
    read = outcome(b"", row.name, "json")
    if row.read == "yes":
        # Empty input is a document, or an error of that format's reader.
        assert not read.startswith("error:") or read.startswith(f"error: invalid {shown} input: "), (
            f"README.md says `{row.name}` can be read: {read}")
    else:
        assert row.read == "never (output only)"
        assert read == f"error: cannot read {shown}: it is an output-only format"
    written = outcome(EMPTY, "json", row.name)
    assert row.write == "yes"
    # Package formats give bytes; errors are always text.
    assert isinstance(written, bytes) or not written.startswith("error:"), (
        f"README.md says `{row.name}` can be written: {written}")

