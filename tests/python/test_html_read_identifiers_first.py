"""The HTML reader looks for an element's identifier before its name: only
an attribute named exactly "id" (in any case, as HTML names are) is one,
and an element the tree keeps no attributes for carries a non-empty one in
a division (blocks) or a span (inlines) around what it gives. Whole
documents read back as JSON."""
import json

import pytest

import _quillery as q
from jsondoc import I, P, Pl, S, bullets, div, span

X = [P(S("x"))]


def quote(*blocks):
    return I("BlockQuote", list(blocks))


def emph(*inl):
    return I("Emph", list(inl))


# (name, html, blocks): attributes whose names only begin or end with "id",
# or hold it, are no identifier, wherever they stand among the others.
NOT_IDENTIFIERS = [
    ("idx on a list", '<ul idx="a"><li>x</li></ul>', [bullets([Pl(S("x"))])]),
    ("idx before id", '<ul idx="a" id="b"><li>x</li></ul>', [div([bullets([Pl(S("x"))])], "b")]),
    ("id before idx", '<ul id="b" idx="a"><li>x</li></ul>', [div([bullets([Pl(S("x"))])], "b")]),
    ("i, d, ids, xid and data-id", '<footer i="1" d="2" ids="3" xid="4" data-id="5"><p>x</p></footer>', X),
    ("id in capitals", '<footer ID="F"><p>x</p></footer>', [div(X, "F")]),
    ("idx on a paragraph", '<p idx="a">x</p>', X),
    ("idx and id on a paragraph", '<p idx="a" id="b">x</p>', [P(span([S("x")], "b"))]),
    ("idx on emphasis", '<p><em idx="a">x</em></p>', [P(emph(S("x")))]),
    ("id- on emphasis", '<p><em id-="a" idid="b">x</em></p>', [P(emph(S("x")))]),
    ("idx and id on emphasis", '<p><em idx="a" id="b">x</em></p>', [P(span([emph(S("x"))], "b"))]),
    ("an empty id", '<footer id=""><p>x</p></footer><p><em id="">y</em></p>', X + [P(emph(S("y")))]),
]


@pytest.mark.parametrize("html, blocks", [c[1:] for c in NOT_IDENTIFIERS], ids=[c[0] for c in NOT_IDENTIFIERS])
def test_only_an_attribute_named_id_is_the_identifier(html, blocks):
    assert json.loads(q.convert(html, "html", "json"))["blocks"] == blocks


# Every block element whose identifier goes into a division around its
# blocks: a footer's among them, which no other case reads.
KEPT_IN_A_DIVISION = [
    ("footer", X), ("nav", X), ("aside", X), ("article", X), ("s", X), ("u", X), ("del", X), ("ins", X),
    ("strike", X), ("blockquote", [quote(*X)]), ("ul", [bullets([Pl(S("x"))])]),
]


@pytest.mark.parametrize("name, blocks", KEPT_IN_A_DIVISION, ids=[c[0] for c in KEPT_IN_A_DIVISION])
def test_a_block_element_keeps_its_identifier_in_a_division(name, blocks):
    inner = "<li>x</li>" if name == "ul" else "<p>x</p>"
    html = f'<{name} id="k">{inner}</{name}><{name} idx="k">{inner}</{name}>'
    assert json.loads(q.convert(html, "html", "json"))["blocks"] == [div(blocks, "k")] + blocks
