"""The rst writer's literal blocks and raw directives at docutils' line ends
other than a line feed (a lone carriage return, U+001C to U+001E, U+0085,
U+2028, U+2029) and at marker bytes: code is looked at sixteen bytes at a
time, the last stretch ending at the code's end, so each is placed in the
first stretch, in a middle one and in the last, overlapping one. Where a line
end is found the look stops: a marker after it is still replaced."""
import pytest

import _quillery as q
from jsondoc import code_block, doc, para, raw_block
from rst_check import docutils, doctree

HEAD = "0123456789abcdef"  # the first stretch
MIDDLE = "ghijklmnopqrstuv"  # a second, whole stretch

# (name, code, the literal block's lines as written)
CODE = [
    (f"U+{ord(end):04X} {where}", before + end + after, [before, after] if after else [before])
    for end in ["\x1c", "\x1d", "\x1e", "\x85", "\u2028", "\u2029", "\r"]
    for where, before, after in [
        ("in the first stretch", "ab", "cd"),
        ("at the start of a middle stretch", HEAD, MIDDLE + "wxyz"),
        ("inside a middle stretch", HEAD + "ghij", "klmnopqrstuvwxyz"),
        ("in the last stretch", HEAD + "ghi", "jk"),
        ("as the last byte", HEAD + MIDDLE + "w", ""),
    ]
] + [
    # Markers past the first stretch, with no line end beside them.
    ("a marker inside a middle stretch", HEAD + "gh\x01ij" + MIDDLE, [HEAD + "gh\ufffdij" + MIDDLE]),
    ("a marker at the end of a long line", HEAD + MIDDLE + "\x03", [HEAD + MIDDLE + "\ufffd"]),
    # A marker after a lone carriage return, where the look stopped: in
    # short code, past the first stretch, beside other line ends.
    ("a marker after a lone carriage return", "a\rb\x01c", ["a", "b\ufffdc"]),
    ("a marker right after a lone carriage return", "a\r\x02", ["a", "\ufffd"]),
    ("a NUL after a lone carriage return", "a\rb\x00c", ["a", "b\ufffdc"]),
    ("a marker 3 after a lone carriage return in long code", "a\r\x03" + HEAD, ["a", "\ufffd" + HEAD]),
    ("a marker after a carriage return past the first stretch", HEAD + "g\rh" + MIDDLE + "\x02",
     [HEAD + "g", "h" + MIDDLE + "\ufffd"]),
    ("a marker after U+0085 past the first stretch", HEAD + MIDDLE + "\x85x\x01y", [HEAD + MIDDLE, "x\ufffdy"]),
    ("a marker after U+001C and a line feed", HEAD + "\x1cx\ny\x03", [HEAD, "x", "y\ufffd"]),
    ("markers before and after a lone carriage return", "\x01" + HEAD + "\r" + MIDDLE + "\x02",
     ["\ufffd" + HEAD, MIDDLE + "\ufffd"]),
    # A carriage return before a line feed is one line end with it; other
    # control characters stay.
    ("a carriage return and line feed past the first stretch", HEAD + MIDDLE + "\r\nx\x0by",
     [HEAD + MIDDLE, "x\x0by"]),
]


def literal(lines):
    return "::\n\n" + "".join(f"   {line}\n" if line else "\n" for line in lines)


@pytest.mark.parametrize("name, text, lines", CODE, ids=[c[0] for c in CODE])
def test_code_lines(name, text, lines):
    assert q.convert(doc(code_block(text)), "json", "rst") == literal(lines)


@pytest.mark.parametrize("name, text, lines", CODE, ids=[c[0] for c in CODE])
def test_raw_directive_lines(name, text, lines):
    # A raw directive's body is broken at the same line ends (its markers
    # replaced as code's).
    out = q.convert(doc(raw_block("html", text), para("after")), "json", "rst")
    assert out == ".. raw:: html\n\n" + "".join(f"   {line}\n" if line else "\n" for line in lines) + "\nafter\n"


@pytest.mark.skipif(docutils is None, reason="docutils is not installed")
@pytest.mark.parametrize("name, text, lines", CODE, ids=[c[0] for c in CODE])
def test_docutils_reads_one_literal_block(name, text, lines):
    # docutils reads a vertical tab as a space.
    messages, tree = doctree(q.convert(doc(code_block(text), para("after")), "json", "rst"))
    assert messages == []
    assert [n.astext() for n in tree.findall(docutils.nodes.literal_block)] == ["\n".join(lines).replace("\x0b", " ")]
    assert [n.astext() for n in tree.findall(docutils.nodes.paragraph)] == ["after"]
