"""A package reader given something that is not a package says what it got,
and for the usual first mistake (a file's name passed as the document) what
to pass instead."""
import pytest

import _quillery as q

HINT = "; the input is {n} bytes with no archive signature: pass the document's bytes, open(path, \"rb\").read(), not its name"
TOO_SHORT = "invalid Zip archive: too short to hold an end of central directory record"
NO_END = "invalid Zip archive: could not find the end of central directory record"


def failure(data, fmt):
    with pytest.raises(ValueError) as e:
        q.convert(data, fmt, "gfm")
    return str(e.value)


@pytest.mark.parametrize("fmt", ["docx", "odt", "epub"])
@pytest.mark.parametrize("data,reason", [
    ("report.docx", TOO_SHORT + HINT.format(n=11)),
    (b"/home/ann/Documents/a long report name with spaces.docx",
     NO_END + HINT.format(n=55)),
    (b"", TOO_SHORT + HINT.format(n=0)),
    (b"P", TOO_SHORT + HINT.format(n=1)),
    # The longest input that may be a name, in bytes: 4096 of them, also
    # as a str of 2048 two-byte characters.
    (b"x" * 4096, NO_END + HINT.format(n=4096)),
    ("\u00e9" * 2048, NO_END + HINT.format(n=4096)),
    # Not a name: longer than any path (in bytes, though only 2049
    # characters), or an archive that is broken.
    (b"x" * 4097, NO_END),
    ("\u00e9" * 2048 + "x", NO_END),
    (b"PK", TOO_SHORT),
    (b"PK\x03\x04" + b"\0" * 40, NO_END),
])
def test_not_a_package_says_what_to_pass(fmt, data, reason):
    assert failure(data, fmt) == f"invalid {fmt} input: not a readable {fmt} (zip) archive: {reason}"
