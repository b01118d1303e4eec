"""reStructuredText: a soft break continues the line under the text of the
list item or line-block line it stands in."""

import pytest

import _quillery as q
from jsondoc import SOFT, I, P, Pl, S, bullets, doc, quote

LINES = [
    ("line block", [I("LineBlock", [[S("a"), SOFT, S("b")]])], "| a\n  b\n"),
    ("line block in a quote", [quote(I("LineBlock", [[S("a"), SOFT, S("b")]]))], "   | a\n     b\n"),
    ("bullet item", [bullets([Pl(S("a"), SOFT, S("b"))])], "- a\n  b\n"),
    ("paragraph", [P(S("a"), SOFT, S("b"))], "a\nb\n"),
]


@pytest.mark.parametrize("name, blocks, expected", LINES, ids=[c[0] for c in LINES])
def test_soft_break_continuation(name, blocks, expected):
    assert q.convert(doc(*blocks), "json", "rst") == expected
