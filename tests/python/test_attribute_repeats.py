"""Attribute names written once by the HTML writer, and so by the EPUB
chapters: an attribute list that repeats a name (or names what the tag
already carries) keeps the first, the identifier and classes before the
pairs, as HTML parsers do; XML refuses the repeat outright."""
import io
import json
import os
import xml.etree.ElementTree as ET
import zipfile

import pytest

import _quillery as q

FIXTURE = os.path.join(os.path.dirname(__file__), "..", "fixtures", "canonical.json")


def doc(*blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": list(blocks)})


def attr(ident="", classes=(), kvs=()):
    return [ident, list(classes), [list(kv) for kv in kvs]]


def S(text):
    return {"t": "Str", "c": text}


def para(*inl):
    return {"t": "Para", "c": list(inl)}


def span(a):
    return para({"t": "Span", "c": [a, [S("x")]]})


KVS20 = [(f"k{i % 10}", str(i)) for i in range(20)]
KEPT20 = " ".join(f'data-k{i}="{i}"' for i in range(10))
COLSPEC = [{"t": "AlignDefault"}, {"t": "ColWidth", "c": 0.5}]
CELL = [attr(), {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": [S("c")]}]]

# (name, block, the opening tag the HTML writer gives, tag and attributes the
# EPUB chapter holds: None where the chapter rewrites the element)
CASES = [
    ("same_key", span(attr(kvs=[("data-x", "1"), ("data-x", "2")])), '<span data-x="1">', ("span", {"data-x": "1"})),
    ("id_pair_after_identifier", span(attr("a", kvs=[("id", "b")])), '<span id="a">', ("span", {"id": "a"})),
    ("id_pairs_alone", span(attr(kvs=[("id", "b"), ("id", "c")])), '<span id="b">', ("span", {"id": "b"})),
    ("class_pair_after_classes", span(attr("", ["c"], [("class", "d")])), '<span class="c">',
     ("span", {"class": "c"})),
    ("bare_and_prefixed", span(attr(kvs=[("x", "1"), ("data-x", "2")])), '<span data-x="1">',
     ("span", {"data-x": "1"})),
    ("ascii_case", span(attr(kvs=[("data-X", "1"), ("data-x", "2"), ("Y", "3"), ("data-y", "4")])),
     '<span data-X="1" data-Y="3">', ("span", {"data-X": "1", "data-Y": "3"})),
    ("same_once_cleaned", span(attr(kvs=[("a b", "1"), ("ab", "2")])), '<span data-ab="1">',
     ("span", {"data-ab": "1"})),
    ("long_list", span(attr("i", ["c"], KVS20 + [("id", "z"), ("class", "z")])), f'<span id="i" class="c" {KEPT20}>',
     ("span", {"id": "i", "class": "c", "data-k0": "0", "data-k9": "9"})),
    ("link_target_first", para({"t": "Link", "c": [attr(kvs=[("href", "http://evil/"), ("title", "t2")]), [S("l")],
                                                   ["http://a/", "t1"]]}),
     '<a href="http://a/" title="t1">', ("a", {"href": "http://a/", "title": "t1"})),
    ("link_title_pair_kept", para({"t": "Link", "c": [attr(kvs=[("title", "t2")]), [S("l")], ["http://a/", ""]]}),
     '<a href="http://a/" title="t2">', ("a", {"href": "http://a/", "title": "t2"})),
    ("image_source_first", para({"t": "Image", "c": [attr(kvs=[("src", "b.png"), ("alt", "b"), ("width", "3")]),
                                                     [S("a")], ["http://a/i.png", ""]]}),
     '<img src="http://a/i.png" alt="a" width="3" />', None),
    ("inline_code", para({"t": "Code", "c": [attr("i", ["py"], [("class", "z"), ("id", "z"), ("k", "v")]), "c"]}),
     '<code class="sourceCode py" id="i" data-k="v">', ("code", {"class": "sourceCode py", "id": "i", "data-k": "v"})),
    ("header", {"t": "Header", "c": [2, attr("h", ["c"], [("number", "1"), ("data-number", "2"), ("number", "3"),
                                                          ("id", "z"), ("class", "z")]), [S("T")]]},
     '<h2 class="c" data-number="1" id="h">', None),
    ("highlighted_code_block", {"t": "CodeBlock", "c": [attr("b", ["python"], [("id", "z"), ("class", "z"),
                                                                              ("k", "1"), ("k", "2")]), "x = 1"]},
     '<div class="sourceCode" id="b" data-k="1">', ("div", {"class": "sourceCode", "id": "b", "data-k": "1"})),
    ("plain_code_block", {"t": "CodeBlock", "c": [attr("b", ["nolang"], [("id", "z"), ("class", "z")]), "x"]},
     '<pre id="b" class="nolang">', ("pre", {"id": "b", "class": "nolang"})),
    ("div", {"t": "Div", "c": [attr("d", [], [("id", "z"), ("k", "1"), ("k", "2")]), [para(S("p"))]]},
     '<div id="d" data-k="1">', ("div", {"id": "d", "data-k": "1"})),
    ("table_width_style", {"t": "Table", "c": [attr("t", [], [("style", "color: red")]), [None, []], [COLSPEC],
                                                [attr(), []], [[attr(), 0, [], [[attr(), [CELL]]]]], [attr(), []]]},
     '<table id="t" style="width:50%;">', ("table", {"id": "t", "style": "width:50%;"})),
    ("table_style_pair", {"t": "Table", "c": [attr("t", [], [("style", "a"), ("style", "b")]), [None, []],
                                               [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]], [attr(), []],
                                               [[attr(), 0, [], [[attr(), [CELL]]]]], [attr(), []]]},
     '<table id="t" style="a">', ("table", {"id": "t", "style": "a"})),
]


def chapters(data):
    z = zipfile.ZipFile(io.BytesIO(data))
    out = {}
    for name in z.namelist():
        if name.endswith((".xhtml", ".opf", ".ncx", ".xml")):
            out[name] = ET.fromstring(z.read(name))  # raises when not well-formed
    return out


@pytest.mark.parametrize("name,block,html,epub", CASES, ids=[c[0] for c in CASES])
def test_each_attribute_name_written_once(name, block, html, epub):
    out = q.convert(doc(block), "json", "html")
    assert html in out, out
    roots = chapters(q.convert(doc(block), "json", "epub"))
    if epub is None:
        return
    tag, expected = epub
    found = [e.attrib for name, root in roots.items() if name.startswith("EPUB/text/ch")
             for e in root.iter("{http://www.w3.org/1999/xhtml}" + tag)]
    assert any(all(a.get(k) == v for k, v in expected.items()) for a in found), found


def test_many_attributes_once_each():
    kvs = [(f"k{i % 5000}", str(i)) for i in range(100_000)]
    out = q.convert(doc(span(attr("i", [], kvs + [("id", "z")]))), "json", "html")
    assert out.count(" data-k") == 5000 and 'data-k4999="4999"' in out and ' id="' in out
    assert out.count(' id="') == 1


def test_canonical_fixture_makes_a_well_formed_book():
    with open(FIXTURE, "rb") as f:
        roots = chapters(q.convert(f.read(), "json", "epub"))
    assert any(n.startswith("EPUB/text/ch") for n in roots)
