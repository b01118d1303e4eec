"""Jupyter notebooks through `convert`: the reader's and writer's edge cases,
the decided behaviour for attachment names and cell ids, notebooks made by
nbformat's own API, and nbformat's validation of what we write."""
import base64
import hashlib
import html
import json
import lzma
import re

import pytest

import _quillery as q
from conftest import SHARED_ABSENT, conformance_suite, shared

try:
    import nbformat
except ImportError:  # the judge is optional; the conversions are tested without it
    nbformat = None

PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")
PNG_B64 = base64.b64encode(PNG).decode()
PNG_NAME = hashlib.sha1(PNG).hexdigest() + ".png"  # the reader's name for it as an output image


# ---- helpers ----
def nb(*cells, **root):
    d = {"cells": list(cells), "metadata": {}, "nbformat": 4, "nbformat_minor": 5}
    d.update(root)
    return json.dumps(d)


def read(text):
    """The document read from a notebook text, as JSON."""
    return json.loads(q.convert(text, "ipynb", "json"))


def blocks(text):
    return read(text)["blocks"]


def doc(*bl, meta=None):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": meta or {}, "blocks": list(bl)})


def write(*bl, meta=None):
    """The notebook written from a document, as text."""
    return q.convert(doc(*bl, meta=meta), "json", "ipynb")


def cells(text):
    return json.loads(text)["cells"]


def Str(s):
    return {"t": "Str", "c": s}


def Para(*i):
    return {"t": "Para", "c": list(i)}


def Code(text, classes=()):
    return {"t": "CodeBlock", "c": [["", list(classes), []], text]}


def Raw(fmt, text):
    return {"t": "RawBlock", "c": [fmt, text]}


def Div(ident, classes, kvs, *bl):
    return {"t": "Div", "c": [[ident, list(classes), [list(p) for p in kvs]], list(bl)]}


def Image(url, kvs=()):
    return {"t": "Image", "c": [["", [], [list(p) for p in kvs]], [], [url, ""]]}


def cell_attr(block):
    assert block["t"] == "Div"
    return block["c"][0]


def first_image(node):
    """The first Image met in a JSON tree."""
    if isinstance(node, dict):
        if node.get("t") == "Image":
            return node
        node = list(node.values())
    if isinstance(node, list):
        for x in node:
            found = first_image(x)
            if found:
                return found
    return None


def all_images(node, out=None):
    out = [] if out is None else out
    if isinstance(node, dict):
        if node.get("t") == "Image":
            out.append(node)
        for v in node.values():
            all_images(v, out)
    elif isinstance(node, list):
        for v in node:
            all_images(v, out)
    return out


def need_nbformat():
    if nbformat is None:
        pytest.skip("nbformat (PyPI) is not installed")


def validate(text):
    """nbformat accepts the notebook and reads back the cells as written."""
    need_nbformat()
    parsed = nbformat.reads(text, as_version=4)
    nbformat.validate(parsed)
    raw = json.loads(text)
    assert raw["nbformat"] == 4 and raw["nbformat_minor"] == 5
    assert len(parsed.cells) == len(raw["cells"])
    for ours, theirs in zip(raw["cells"], parsed.cells):
        assert theirs.cell_type == ours["cell_type"]
        assert theirs.id == ours["id"]
        assert theirs.source == "".join(ours["source"])
    return parsed


# ---- reader: failures ----
@pytest.mark.parametrize("text, message", [
    ("", "not a readable notebook: EOF while parsing a value at line 1 column 0"),
    ("{", "not a readable notebook: EOF while parsing an object at line 1 column 1"),
    ('{"cells": []} x', "not a readable notebook: trailing characters at line 1 column 15"),
    ("[" * 128 + "]" * 128, "not a readable notebook: recursion limit exceeded at line 1 column 128"),
    ("[]", "not a notebook: not a JSON object"),
    ("[" * 127 + "]" * 127, "not a notebook: not a JSON object"),
    ('"cells"', "not a notebook: not a JSON object"),
    ("{}", "not a notebook: no cells array"),
    ('{"cells": {}}', "not a notebook: no cells array"),
    ('{"cells": null}', "not a notebook: no cells array"),
    (nb({"cell_type": "markdown", "source": ">" * 300}),
     "not a readable notebook: document nests containers 200 or more levels deep"),
    (json.dumps({"cells": [], "metadata": {"m": json.loads("[" * 101 + "1" + "]" * 101)}}),
     "not a readable notebook: metadata nested deeper than 100"),
    (json.dumps({"cells": [], "nbformat": json.loads("[" * 101 + "1" + "]" * 101)}),
     "not a readable notebook: metadata nested deeper than 100"),
])
def test_reader_errors(text, message):
    for to in ("json", "ipynb", "html"):
        with pytest.raises(q.ConversionError) as e:
            q.convert(text, "ipynb", to)
        assert str(e.value) == "invalid ipynb input: " + message


def test_reader_refuses_text_that_is_not_utf8():
    with pytest.raises(q.ConversionError, match="^invalid ipynb input: not UTF-8: "):
        q.convert(b'{"cells": [], "x": "\xff"}', "ipynb", "json")


def test_metadata_nesting_at_the_limit():
    deep = json.loads("[" * 100 + "1" + "]" * 100)
    meta = read(json.dumps({"cells": [], "metadata": {"m": deep}}))["meta"]["jupyter"]["c"]["m"]
    depth = 0
    while meta["t"] == "MetaList":
        meta = meta["c"][0]
        depth += 1
    assert depth == 100 and meta == {"t": "MetaString", "c": "1"}


# ---- reader: documents ----
def test_empty_cells_array():
    d = read('{"cells": []}')
    assert d["blocks"] == [] and d["meta"] == {"jupyter": {"t": "MetaMap", "c": {}}}


@pytest.mark.parametrize("version", [3, 5])
def test_format_version_is_not_checked(version):
    out = blocks(json.dumps({"cells": [{"cell_type": "markdown", "source": "x"}], "nbformat": version}))
    assert out == [Div("", ["cell", "markdown"], [], Para(Str("x")))]


def test_notebook_metadata_and_number_text():
    text = json.dumps({"cells": [], "nbformat": 4, "nbformat_minor": 5,
                       "metadata": {"nbformat": 3, "a": 2.0, "b": 1e20, "c": None, "d": True, "e": -1, "f": 0.5,
                                    "g": 1.5e-7, "h": 123456789012345678}})
    text = text.replace("1e+20", "1e20")
    m = read(text)["meta"]["jupyter"]["c"]
    got = {k: v["c"] for k, v in m.items()}
    assert got == {"nbformat": "4", "nbformat_minor": "5", "a": "2.0", "b": "1e20", "c": "", "d": True,
                   "e": "-1", "f": "0.5", "g": "1.5e-7", "h": "123456789012345678"}
    assert m["d"]["t"] == "MetaBool"


@pytest.mark.parametrize("cell, attr", [
    ({"source": "x"}, ["", ["cell", "markdown"], []]),
    ({"cell_type": "heading", "source": "x", "id": "h1"}, ["h1", ["cell", "heading"], []]),
    ({"cell_type": "markdown", "source": "x", "id": 5}, ["", ["cell", "markdown"], []]),
    ({"cell_type": "markdown", "source": "x",
      "metadata": {"title": "n", "tags": ["x"], "name": "", "collapsed": True}},
     ["", ["cell", "markdown"], [["collapsed", "true"], ["name", '""'], ["tags", '["x"]'], ["title", "n"]]]),
    ({"cell_type": "code", "source": "", "execution_count": 7, "metadata": {"n": None, "o": {"b": 1, "a": "é"}}},
     ["", ["cell", "code"], [["execution_count", "7"], ["n", "null"], ["o", '{"a":"é","b":1}']]]),
    ({"cell_type": "code", "source": "", "execution_count": None}, ["", ["cell", "code"], []]),
    ({"cell_type": "code", "source": "", "execution_count": 7.0}, ["", ["cell", "code"], []]),
    ({"cell_type": "code", "source": "", "execution_count": -3}, ["", ["cell", "code"], [["execution_count", "-3"]]]),
])
def test_cell_attributes(cell, attr):
    assert cell_attr(blocks(nb(cell))[0]) == attr


def test_source_arrays_join_their_strings():
    assert blocks(nb({"cell_type": "code", "source": ["a\n", 5, "b"]}))[0]["c"][1] == [Code("a\nb", ["python"])]


def test_cells_that_are_not_objects_are_skipped():
    assert len(blocks(json.dumps({"cells": [1, "x", None, [], {"source": "y"}]}))) == 1


@pytest.mark.parametrize("metadata, language", [
    ({}, "python"),
    ({"kernelspec": {"language": "julia"}, "language_info": {"name": "r"}}, "julia"),
    ({"kernelspec": {"language": 5}, "language_info": {"name": "r"}}, "r"),
    ({"kernelspec": {"language": ""}}, ""),
])
def test_code_language(metadata, language):
    out = blocks(nb({"cell_type": "code", "source": "x"}, metadata=metadata))
    assert out[0]["c"][1][0] == Code("x", [language])


def output_divs(*outputs):
    return blocks(nb({"cell_type": "code", "source": "", "outputs": list(outputs)}))[0]["c"][1][1:]


@pytest.mark.parametrize("out, div", [
    ({"output_type": "stream", "text": ["a\n", "b"]}, Div("", ["output", "stream", "stdout"], [], Code("a\nb"))),
    ({"output_type": "stream", "name": "stderr", "text": "e"}, Div("", ["output", "stream", "stderr"], [], Code("e"))),
    ({"output_type": "error", "ename": "E", "evalue": "v", "traceback": ["\u001b[31mError\u001b[0m", "line"]},
     Div("", ["output", "error"], [("ename", "E"), ("evalue", "v")], Code("Error\nline\n"))),
    ({"output_type": "error", "traceback": ["a\u001b[31", "b", 3]}, Div("", ["output", "error"], [], Code("a"))),
    ({"output_type": "execute_result", "execution_count": 4, "data": {"text/html": "<b>", "text/plain": "x"}},
     Div("", ["output", "execute_result"], [("execution_count", "4")], Code("x"))),
    ({"output_type": "display_data", "data": {"image/png": "not base64!", "application/json": {"b": [1, 2.5]}}},
     Div("", ["output", "display_data"], [], Code('{"b":[1,2.5]}', ["json"]))),
    ({"output_type": "display_data", "data": {"application/vnd.x+json": "s"}},
     Div("", ["output", "display_data"], [], Code('"s"', ["json"]))),
    ({"output_type": "display_data", "data": {"text/html": ["<i>", "x</i>"], "text/latex": "y"}},
     Div("", ["output", "display_data"], [], Raw("html", "<i>x</i>"))),
    ({"output_type": "display_data", "data": {"text/latex": "$x$", "text/markdown": "y"}},
     Div("", ["output", "display_data"], [], Raw("latex", "$x$"))),
    ({"output_type": "display_data", "data": {"text/markdown": "*y*"}},
     Div("", ["output", "display_data"], [], Raw("markdown", "*y*"))),
    ({"output_type": "display_data", "data": {"video/mp4": "x"}}, Div("", ["output", "display_data"], [])),
    ({"data": {"text/plain": "x"}}, Div("", ["output", ""], [], Code("x"))),
])
def test_outputs(out, div):
    assert output_divs(out) == [div]


def test_output_images_are_named_by_their_digest():
    sha = hashlib.sha1(PNG).hexdigest()
    out = output_divs(
        {"output_type": "display_data", "data": {"image/png": PNG_B64, "text/plain": "fig"},
         "metadata": {"image/png": {"width": 300, "alt": "a"}}},
        {"output_type": "execute_result", "execution_count": 1, "data": {"image/png": PNG_B64[:40] + "\n" + PNG_B64[40:]}},
        {"output_type": "display_data", "data": {"image/svg+xml": ["<svg>", "</svg>"]}},
        {"output_type": "display_data", "data": {"image/x-weird/": "aGk="}},
    )
    urls = [first_image(d)["c"][2][0] for d in out]
    assert urls == [sha + ".png", sha + ".png", hashlib.sha1(b"<svg></svg>").hexdigest() + ".svg",
                    hashlib.sha1(b"hi").hexdigest() + "."]
    assert first_image(out[0])["c"][0] == ["", [], [["alt", "a"], ["width", "300"]]]


def test_markdown_links_images_and_lists():
    src = "[x](x) [a](mailto:a) [b](mailto:a) [mailto:a](mailto:a) [*x*](x)\n\n3. three\n4. four\n"
    out = blocks(nb({"cell_type": "markdown", "source": src}))[0]["c"][1]
    links = [i for i in out[0]["c"] if i["t"] == "Link"]
    assert [l["c"][0][1] for l in links] == [["uri"], ["email"], [], [], []]
    assert out[1]["c"][0] == [1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}]
    # Links inside notes and table cells are not visited.
    src = "a[^1] \n\n[^1]: [x](x)\n\n| h |\n|---|\n| [y](y) |\n"
    out = blocks(nb({"cell_type": "markdown", "source": src}))
    assert '"uri"' not in json.dumps(out)


def test_attachments():
    cell = {"cell_type": "markdown", "id": "c1", "source": "![](attachment:p.png) ![](attachment:q.png) ![](r.png)",
            "attachments": {"p.png": {"image/png": "aGk="}}}
    assert [i["c"][2][0] for i in all_images(blocks(nb(cell)))] == ["c1-p.png", "q.png", "r.png"]
    del cell["attachments"]
    assert [i["c"][2][0] for i in all_images(blocks(nb(cell)))] == ["p.png", "q.png", "r.png"]


@pytest.mark.parametrize("metadata, fmt", [
    (None, "ipynb"),
    ({}, "ipynb"),
    ({"raw_mimetype": "text/x-python"}, "text/x-python"),
    ({"format": "text/latex", "raw_mimetype": "text/html"}, "latex"),
    ({"raw_mimetype": "text/restructuredtext"}, "rst"),
    ({"raw_mimetype": "text/asciidoc"}, "asciidoc"),
    ({"raw_mimetype": "text/markdown"}, "markdown"),
    ({"format": "latex"}, "latex"),
    ({"format": 5}, "5"),
])
def test_raw_cells(metadata, fmt):
    cell = {"cell_type": "raw", "source": ["a\n", "b"]}
    if metadata is not None:
        cell["metadata"] = metadata
    assert blocks(nb(cell))[0]["c"][1] == [Raw(fmt, "a\nb")]


# ---- writer ----
def test_empty_document_layout():
    assert write() == '{\n  "cells": [],\n  "metadata": {},\n  "nbformat": 4,\n  "nbformat_minor": 5\n}\n'


def test_one_paragraph_cell_id():
    assert cells(write(Para(Str("Hello")))) == [
        {"cell_type": "markdown", "id": "e9c54e8c-f55b-44e0-8f52-01f9b0fd9330", "metadata": {}, "source": ["Hello"]}]
    assert q.convert("Hello\n", "gfm", "ipynb") == write(Para(Str("Hello")))


def test_pretty_layout_and_string_escapes():
    text = write(Div("x", ["cell", "code"], [("k", "[1, {\"b\": 2.50}, 1e16]")], Code("\ta\u0001é/\"\\\n")))
    assert text == """{
  "cells": [
    {
      "cell_type": "code",
      "execution_count": null,
      "id": "x",
      "metadata": {
        "k": [
          1,
          {
            "b": 2.5
          },
          1e16
        ]
      },
      "outputs": [],
      "source": [
        "\\ta\\u0001é/\\"\\\\\\n"
      ]
    }
  ],
  "metadata": {},
  "nbformat": 4,
  "nbformat_minor": 5
}
"""


def test_grouping_into_cells():
    out = cells(write(Para(Str("a")), Div("c1", ["cell"], [], Para(Str("b"))), Para(Str("c")),
                      Div("", ["other"], [], Para(Str("d"))), Div("", ["x", "cell"], [], Para(Str("e")))))
    assert [c["cell_type"] for c in out] == ["markdown", "markdown", "markdown"]
    assert out[0]["source"] == ["a"] and out[1]["source"] == ["b"]
    third = "".join(out[2]["source"])
    assert third.startswith("c\n") and "d" in third and "e" in third
    assert out[1]["id"] == "c1"


# nbformat takes a non-negative integer or null: any other value is null.
@pytest.mark.parametrize("kvs, count", [
    ([], None), ([("execution_count", "3")], 3), ([("execution_count", "x")], None),
    ([("execution_count", "007")], None), ([("execution_count", " 3 ")], 3), ([("execution_count", "0")], 0),
    ([("execution_count", "-3")], None), ([("execution_count", "3.0")], None), ([("execution_count", "true")], None),
    ([("execution_count", "[3]")], None), ([("execution_count", "1"), ("execution_count", "2")], 2),
])
def test_execution_count(kvs, count):
    text = write(Div("", ["cell", "code"], kvs, Code("x")))
    assert cells(text)[0]["execution_count"] == count
    validate(text)


def test_cell_metadata_from_attributes():
    out = cells(write(Div("", ["cell", "markdown"], [("tags", '["a"]'), ("collapsed", "true"), ("n", "null"),
                                                     ("s", "abc"), ("e", "")], Para(Str("x")))))
    assert out[0]["metadata"] == {"collapsed": True, "e": "", "n": None, "s": "abc", "tags": ["a"]}


def test_notebook_metadata_from_jupyter_entry():
    meta = {"jupyter": {"t": "MetaMap", "c": {
        "nbformat": {"t": "MetaString", "c": "3"},
        "nbformat_minor": {"t": "MetaString", "c": "0"},
        "kernelspec": {"t": "MetaMap", "c": {"name": {"t": "MetaString", "c": "python3"},
                                              "display_name": {"t": "MetaString", "c": "Python 3"}}},
        "x": {"t": "MetaInlines", "c": [Str("a")]},
        "l": {"t": "MetaList", "c": [{"t": "MetaBool", "c": False}, {"t": "MetaString", "c": "2.0"}]}}}}
    out = json.loads(write(meta=meta))
    assert out["metadata"] == {"kernelspec": {"display_name": "Python 3", "name": "python3"}, "x": None,
                               "l": [False, 2.0]}
    assert (out["nbformat"], out["nbformat_minor"]) == (4, 5)
    assert '"l": [\n      false,\n      2.0\n    ]' in write(meta=meta)
    assert json.loads(write(meta={"jupyter": {"t": "MetaString", "c": "x"}}))["metadata"] == {}


@pytest.mark.parametrize("content, source, mimetype", [
    ([Raw("latex", "\\x")], ["\\x"], "text/latex"),
    ([Raw("ipynb", "a")], ["a"], None),
    ([Raw("tex", "a")], ["a"], "tex"),
    ([Raw("", "a")], ["a"], ""),
    ([Raw("rst", "a\n"), Raw("html", "b"), Para(Str("z"))], ["a\n", "b"], "text/restructuredtext"),
    ([Para(Str("z")), Raw("html", "b"), Raw("latex", "c")], ["bc"], None),
    ([], [], None),
])
def test_raw_cell_writing(content, source, mimetype):
    out = cells(write(Div("", ["cell", "raw"], [("format", "x"), ("raw_mimetype", "y"), ("k", "1")], *content)))[0]
    expected = {"k": 1}
    if mimetype is not None:
        expected["raw_mimetype"] = mimetype
    assert (out["source"], out["metadata"]) == (source, expected)


def test_ordered_lists_restart_at_one():
    ol = {"t": "OrderedList", "c": [[5, {"t": "Decimal"}, {"t": "Period"}], [[Para(Str("a"))]]]}
    assert cells(write(ol))[0]["source"] == ["1.  a"]


def _places(image):
    """Every block and inline container of a cell, each holding `image`."""
    A = ["", [], []]
    cell = lambda *b: [A, {"t": "AlignDefault"}, 1, 1, list(b)]  # noqa: E731
    row = lambda *c: [A, list(c)]  # noqa: E731
    table = {"t": "Table", "c": [A, [None, [Para(image)]], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]],
                                 [A, [row(cell(Para(image)))]], [[A, 0, [row(cell(Para(image)))], [row(cell(Para(image)))]]],
                                 [A, [row(cell(Para(image)))]]]}
    return {
        "para": Para(image),
        "note": Para({"t": "Note", "c": [Para(image)]}),
        "figure": {"t": "Figure", "c": [A, [[image], [Para(image)]], [Para(image)]]},
        "definition list": {"t": "DefinitionList", "c": [[[image], [[Para(image)]]]]},
        "table": table,
        "div": {"t": "Div", "c": [A, [Para(image)]]},
        "block quote": {"t": "BlockQuote", "c": [Para(image)]},
        "bullet list": {"t": "BulletList", "c": [[Para(image)]]},
        "ordered list": {"t": "OrderedList", "c": [[1, {"t": "Decimal"}, {"t": "Period"}], [[Para(image)]]]},
        "line block": {"t": "LineBlock", "c": [[image]]},
        "inlines": Para(*[{"t": t, "c": [image]} for t in ("Superscript", "Subscript", "SmallCaps", "Strong")],
                        {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [image]]},
                        {"t": "Span", "c": [A, [image]]},
                        {"t": "Link", "c": [A, [image], ["https://example.com/", ""]]}),
    }


@pytest.mark.parametrize("place", sorted(_places(None)))
def test_markdown_images_embedded_wherever_they_stand(place):
    # An image the lookup knows travels as an attachment from any block or
    # inline container of the cell; one it does not know keeps its URL.
    uri = "data:image/png;base64," + PNG_B64
    out = cells(write(_places(Image(uri))[place], Para(Image("unknown.png"))))[0]
    assert out["attachments"] == {uri: {"image/png": PNG_B64}}
    src = "".join(out["source"])
    assert src.count(uri) >= 1 and src.count(uri) == src.count("attachment:" + uri), src
    assert "![](unknown.png)" in src


MIME_BY_EXTENSION = {
    "a.png": "image/png", "a.JPG": "image/png", "b.jpeg": "image/jpeg", "b.jpg": "image/jpeg", "c.gif": "image/gif",
    "d.svg": "image/svg+xml", "e.pdf": "application/pdf", "f.webp": "image/webp", "g.bmp": "image/bmp",
    "h.tif": "image/tiff", "h.tiff": "image/tiff", "i.WEBP": "image/png", "noext": "image/png", "x.emf": "image/png"}


def test_attachment_mime_types_follow_the_extension():
    att = {n: {"image/jpeg": "aGk="} for n in MIME_BY_EXTENSION}
    src = " ".join("![](attachment:%s)" % n for n in att)
    text = nb({"cell_type": "markdown", "id": "c1", "source": src, "attachments": att})
    out = cells(q.convert(text, "ipynb", "ipynb"))[0]
    assert {k: list(v) for k, v in out["attachments"].items()} == {k: [v] for k, v in MIME_BY_EXTENSION.items()}
    assert out["id"] == "c1"


@pytest.mark.parametrize("div, output", [
    (Div("", ["output"], []), {"output_type": "display_data", "data": {}, "metadata": {}}),
    (Div("", ["output", "stream"], [], Code("a\nb\n")), {"output_type": "stream", "name": "stdout", "text": ["a\n", "b\n"]}),
    (Div("", ["output", "stream", "stderr"], [], Code("a"), Raw("x", "b"), Para(Str("no"))),
     {"output_type": "stream", "name": "stderr", "text": ["ab"]}),
    (Div("", ["output", "error"], [("evalue", "v")], Code("t1\nt2")),
     {"output_type": "error", "ename": "", "evalue": "v", "traceback": ["t1", "t2"]}),
    (Div("", ["output", "error"], [("ename", "E")], Code("t1\n\nt2\n")),
     {"output_type": "error", "ename": "E", "evalue": "", "traceback": ["t1", "", "t2"]}),
    (Div("", ["output", "display_data"], [], Code('{"a": 1}', ["x", "json"])),
     {"output_type": "display_data", "data": {"application/json": {"a": 1}}, "metadata": {}}),
    (Div("", ["output", "display_data"], [], Code('{"a": ', ["json"])),
     {"output_type": "display_data", "data": {"application/json": '{"a": '}, "metadata": {}}),
    (Div("", ["output", "display_data"], [], Code("x"), Raw("html", "y")),
     {"output_type": "display_data", "data": {"text/html": ["y"], "text/plain": ["x"]}, "metadata": {}}),
    (Div("", ["output", "display_data"], [], Raw("latex", "l"), Raw("markdown", "m"), Raw("rst", "r")),
     {"output_type": "display_data", "data": {"text/latex": ["l"], "text/markdown": ["r"]}, "metadata": {}}),
    (Div("", ["output", "execute_result"], [("execution_count", "2")], Code("x")),
     {"output_type": "execute_result", "execution_count": 2, "data": {"text/plain": ["x"]}, "metadata": {}}),
    (Div("", ["output", "execute_result"], []),
     {"output_type": "execute_result", "execution_count": None, "data": {}, "metadata": {}}),
    (Div("", ["output", "display_data"], [], Para(Image("data:image/png;base64," + PNG_B64, [("width", "300")]))),
     {"output_type": "display_data", "data": {"image/png": PNG_B64}, "metadata": {"image/png": {"width": 300}}}),
    (Div("", ["output", "display_data"], [], Para(Image("nowhere.png"))),
     {"output_type": "display_data", "data": {}, "metadata": {}}),
])
def test_output_writing(div, output):
    out = cells(write(Div("", ["cell", "code"], [], Code("src"), Para(Str("dropped")), div, Code("ignored"))))[0]
    assert out["source"] == ["src"] and out["outputs"] == [output]


@pytest.mark.parametrize("text, lines", [
    ("a\n", ["a\n"]), ("\n\n", ["\n", "\n"]), ("a\r\nb", ["a\r\n", "b"]), ("", []), ("a\nb", ["a\n", "b"]),
])
def test_source_lines(text, lines):
    assert cells(write(Div("", ["cell", "code"], [], Code(text))))[0]["source"] == lines


# ---- decided behaviour: attachment names and cell ids ----
def test_attachments_in_cells_without_ids_keep_their_own_bytes():
    text = nb(*[{"cell_type": "markdown", "source": "![](attachment:image.png)",
                 "attachments": {"image.png": {"image/png": base64.b64encode(b).decode()}}}
                for b in (b"one", b"two", b"three")])
    urls = [first_image(b)["c"][2][0] for b in blocks(text)]
    assert len(set(urls)) == 3
    out = cells(q.convert(text, "ipynb", "ipynb"))
    assert [base64.b64decode(list(c["attachments"].values())[0]["image/png"]) for c in out] == [b"one", b"two", b"three"]


def test_attachments_in_cells_with_repeated_ids_keep_their_own_bytes():
    text = nb(*[{"cell_type": "markdown", "id": i, "source": "![](attachment:image.png)",
                 "attachments": {"image.png": {"image/png": base64.b64encode(b).decode()}}}
                for i, b in (("a", b"one"), ("a", b"two"), ("a-1", b"three"))])
    urls = [first_image(b)["c"][2][0] for b in blocks(text)]
    assert urls[0] == "a-image.png" and len(set(urls)) == 3
    out = cells(q.convert(text, "ipynb", "ipynb"))
    assert [base64.b64decode(list(c["attachments"].values())[0]["image/png"]) for c in out] == [b"one", b"two", b"three"]
    assert len({c["id"] for c in out}) == 3 and out[0]["id"] == "a"


@pytest.mark.parametrize("ident, kept", [
    ("c1", True), ("A-b_9", True), ("x" * 64, True), ("x" * 65, False), ("a b", False), ("é", False),
    ("a.b", False), ("", False),
])
def test_cell_ids_follow_nbformat(ident, kept):
    out = cells(write(Div(ident, ["cell", "markdown"], [], Para(Str("x")))))
    assert (out[0]["id"] == ident) == kept
    assert re.fullmatch(r"[a-zA-Z0-9-_]{1,64}", out[0]["id"])


def test_identical_and_repeated_cells_get_distinct_ids():
    text = write(Para(Str("Hello")), Div("", ["cell", "markdown"], [], Para(Str("Hello"))),
                 Div("", ["cell", "markdown"], [], Para(Str("Hello"))),
                 Div("dup", ["cell", "code"], [], Code("1")), Div("dup", ["cell", "code"], [], Code("1")),
                 Div("e9c54e8c-f55b-44e0-8f52-01f9b0fd9330", ["cell", "code"], [], Code("2")))
    ids = [c["id"] for c in cells(text)]
    assert len(set(ids)) == len(ids)
    # An id the document gives keeps its cell; the derived one steps aside.
    assert ids[3] == "dup" and ids[5] == "e9c54e8c-f55b-44e0-8f52-01f9b0fd9330"
    assert ids[0] != "e9c54e8c-f55b-44e0-8f52-01f9b0fd9330"
    validate(text)


# ---- round trips ipynb -> ipynb ----
def rich_notebook():
    return nb(
        {"cell_type": "markdown", "id": "m1", "metadata": {"tags": ["t"]},
         "source": ["# Title\n", "\n", "Text with ![pic](attachment:pic.png).\n"],
         "attachments": {"pic.png": {"image/png": PNG_B64}}},
        {"cell_type": "code", "id": "c1", "execution_count": 3, "metadata": {"scrolled": False},
         "source": "print(1)\n1/0",
         "outputs": [
             {"output_type": "stream", "name": "stdout", "text": ["1\n"]},
             {"output_type": "display_data", "data": {"image/png": PNG_B64, "text/plain": ["<Figure>"]},
              "metadata": {}},
             {"output_type": "execute_result", "execution_count": 3, "data": {"text/plain": ["2"]}, "metadata": {}},
             {"output_type": "error", "ename": "ZeroDivisionError", "evalue": "division by zero",
              "traceback": ["\u001b[0;31mZeroDivisionError\u001b[0m: division by zero"]}]},
        {"cell_type": "raw", "id": "r1", "metadata": {"raw_mimetype": "text/latex"}, "source": "\\LaTeX{}"},
        metadata={"kernelspec": {"name": "python3", "display_name": "Python 3", "language": "python"},
                  "language_info": {"name": "python", "version": "3.11.2"}, "ratio": 2.0, "big": 1e20})


ROUND_TRIP = """{
  "cells": [
    {
      "attachments": {
        "pic.png": {
          "image/png": "%(png)s"
        }
      },
      "cell_type": "markdown",
      "id": "m1",
      "metadata": {
        "tags": [
          "t"
        ]
      },
      "source": [
        "# Title\\n",
        "\\n",
        "Text with ![pic](attachment:pic.png)."
      ]
    },
    {
      "cell_type": "code",
      "execution_count": 3,
      "id": "c1",
      "metadata": {
        "scrolled": false
      },
      "outputs": [
        {
          "name": "stdout",
          "output_type": "stream",
          "text": [
            "1\\n"
          ]
        },
        {
          "data": {
            "image/png": "%(png)s"
          },
          "metadata": {},
          "output_type": "display_data"
        },
        {
          "data": {
            "text/plain": [
              "2"
            ]
          },
          "execution_count": 3,
          "metadata": {},
          "output_type": "execute_result"
        },
        {
          "ename": "ZeroDivisionError",
          "evalue": "division by zero",
          "output_type": "error",
          "traceback": [
            "ZeroDivisionError: division by zero"
          ]
        }
      ],
      "source": [
        "print(1)\\n",
        "1/0"
      ]
    },
    {
      "cell_type": "raw",
      "id": "r1",
      "metadata": {
        "raw_mimetype": "text/latex"
      },
      "source": [
        "\\\\LaTeX{}"
      ]
    }
  ],
  "metadata": {
    "big": 1e20,
    "kernelspec": {
      "display_name": "Python 3",
      "language": "python",
      "name": "python3"
    },
    "language_info": {
      "name": "python",
      "version": "3.11.2"
    },
    "ratio": 2.0
  },
  "nbformat": 4,
  "nbformat_minor": 5
}
""" % {"png": PNG_B64}


def test_round_trip_keeps_cells_outputs_and_images():
    # The attachment keeps its name, the image output its bytes (the reader
    # keeps one block of an output: the image), the traceback its lines
    # without colour codes; a second round changes nothing.
    once = q.convert(rich_notebook(), "ipynb", "ipynb")
    assert once == ROUND_TRIP
    assert q.convert(once, "ipynb", "ipynb") == once
    validate(once)


def test_svg_stays_text():
    svg = '<svg xmlns="http://www.w3.org/2000/svg"><rect width="1" height="1"/></svg>'
    text = nb({"cell_type": "markdown", "id": "m", "source": "![](attachment:s.svg)",
               "attachments": {"s.svg": {"image/svg+xml": svg}}},
              {"cell_type": "code", "id": "c", "source": "",
               "outputs": [{"output_type": "display_data", "data": {"image/svg+xml": [svg], "text/plain": "f"},
                            "metadata": {}}]})
    out = cells(q.convert(text, "ipynb", "ipynb"))
    assert out[0]["attachments"] == {"s.svg": {"image/svg+xml": svg}}
    assert out[1]["outputs"][0]["data"] == {"image/svg+xml": svg}
    # Base64 SVG is read too, and written as text.
    b64 = nb({"cell_type": "code", "source": "", "outputs": [
        {"output_type": "display_data", "data": {"image/svg+xml": base64.b64encode(svg.encode()).decode()}}]})
    assert cells(q.convert(b64, "ipynb", "ipynb"))[0]["outputs"][0]["data"] == {"image/svg+xml": svg}


def test_images_reach_html_by_name():
    html = q.convert(rich_notebook(), "ipynb", "html")
    sha = hashlib.sha1(PNG).hexdigest()
    assert 'src="m1-pic.png"' in html and 'src="%s.png"' % sha in html


def test_without_media_output_names_match():
    # Reading for a format without media gives the same document.
    assert q.convert(rich_notebook(), "ipynb", "json") == q.convert(q.convert(rich_notebook(), "ipynb", "json"),
                                                                    "json", "json")


# ---- real notebooks made by nbformat ----
def test_reads_notebooks_made_by_nbformat():
    need_nbformat()
    v4 = nbformat.v4
    md = v4.new_markdown_cell("# Hello\n\nSee ![plot](attachment:plot.png) and [x](x).",
                              attachments={"plot.png": {"image/png": PNG_B64}})
    code = v4.new_code_cell("print('hi')\nx", execution_count=1, outputs=[
        v4.new_output("stream", name="stdout", text="hi\n"),
        v4.new_output("display_data", data={"image/png": PNG_B64, "text/plain": "<Figure>"},
                      metadata={"image/png": {"width": 20}}),
        v4.new_output("execute_result", data={"text/plain": "42", "text/html": "<b>42</b>"}, execution_count=1),
        v4.new_output("error", ename="NameError", evalue="name 'y' is not defined",
                      traceback=["\u001b[0;31mNameError\u001b[0m Traceback", "y"]),
    ])
    raw = v4.new_raw_cell("raw *text*", metadata={"raw_mimetype": "text/html"})
    book = v4.new_notebook(cells=[md, code, raw], metadata={"kernelspec": {"name": "python3",
                                                                          "display_name": "Python 3",
                                                                          "language": "python"}})
    text = nbformat.writes(book)
    bl = blocks(text)
    assert [cell_attr(b)[:2] for b in bl] == [[md.id, ["cell", "markdown"]], [code.id, ["cell", "code"]],
                                            [raw.id, ["cell", "raw"]]]
    assert bl[0]["c"][1][0]["t"] == "Header"
    assert first_image(bl[0])["c"][2][0] == md.id + "-plot.png"
    code_blocks = bl[1]["c"][1]
    assert code_blocks[0] == Code("print('hi')\nx", ["python"])
    assert code_blocks[1] == Div("", ["output", "stream", "stdout"], [], Code("hi\n"))
    assert first_image(code_blocks[2])["c"][0][2] == [["width", "20"]]
    assert code_blocks[3] == Div("", ["output", "execute_result"], [("execution_count", "1")], Code("42"))
    assert code_blocks[4] == Div("", ["output", "error"], [("ename", "NameError"), ("evalue", "name 'y' is not defined")],
                                 Code("NameError Traceback\ny\n"))
    assert bl[2]["c"][1] == [Raw("html", "raw *text*")]
    # And back: nbformat accepts what we write, with the images embedded.
    back = validate(q.convert(text, "ipynb", "ipynb"))
    assert back.cells[0].attachments == {"plot.png": {"image/png": PNG_B64}}
    assert back.cells[1].outputs[1]["data"]["image/png"] == PNG_B64
    assert back.cells[1].outputs[1]["metadata"] == {"image/png": {"width": 20}}
    assert back.metadata.kernelspec.name == "python3"


# ---- nbformat validates what we write from a varied corpus ----
def commonmark_examples(dialect="commonmark"):
    path = conformance_suite(dialect)
    if not path:
        return []
    text = open(path, encoding="utf-8").read()
    return [e.replace("\u2192", "\t") for e in re.findall(r"^`{32} example[^\n]*\n(.*?)^\.\n", text, re.S | re.M)]


HTML_TAG = re.compile(r"<[^>]*>")
# Markup that must not show up in the text read back more often than in the
# text written.
MARKUP = ("`", "**", "__", "[[", "](", "\\", "<", ">")


def _comparable(node):
    """What a notebook writes in other forms, made alike on both sides: lists
    numbered from 1 (a cell restarts them), superscripts and subscripts as
    their text (a cell holds them as <sup> and <sub>), no images (their
    descriptions become attributes in HTML), raw HTML as its text."""
    if isinstance(node, dict):
        t = node.get("t")
        if t in ("Superscript", "Subscript"):
            content = node["c"]
            node.clear()
            node.update({"t": "Span", "c": [["", [], []], content]})
        elif t == "OrderedList":
            node["c"][0] = [1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}]
        elif t in ("RawBlock", "RawInline") and node["c"][0] == "html":
            text = html.unescape(HTML_TAG.sub(" " if t == "RawBlock" else "", node["c"][1]))
            node.clear()
            node.update({"t": "Para", "c": [Str(text)]} if t == "RawBlock" else Str(text))
            return
        for v in node.values():
            _comparable(v)
    elif isinstance(node, list):
        node[:] = [v for v in node if not (isinstance(v, dict) and v.get("t") == "Image")]
        for v in node:
            _comparable(v)


def comparable_text(document_json):
    d = json.loads(document_json)
    _comparable(d)
    return q.convert(json.dumps(d), "json", "plain")


def assert_reads_back(source, fmt, notebook):
    """The notebook read back by our reader has the words of the document
    written, in order, and no markup they did not have."""
    before, after = comparable_text(q.convert(source, fmt, "json")), comparable_text(q.convert(notebook, "ipynb", "json"))
    assert re.findall(r"\w+", after) == re.findall(r"\w+", before)
    for m in MARKUP:
        assert after.count(m) <= before.count(m), m


@pytest.mark.parametrize("suite", ["commonmark", "gfm"])
def test_nbformat_accepts_every_conformance_example(suite):
    examples = commonmark_examples(suite)
    if not examples:
        pytest.skip(SHARED_ABSENT)
    for ex in examples:
        for dialect in ("commonmark", "gfm", "pandoc_markdown"):
            try:
                text = q.convert(ex, dialect, "ipynb")
            except q.ConversionError:
                assert dialect == "pandoc_markdown"  # front matter outside the subset read
                continue
            validate(text)
            # Our reader reads it back into one Markdown cell, every word
            # in its place.
            assert len(blocks(text)) == len(cells(text)) <= 1
            assert_reads_back(ex, dialect, text)


@pytest.mark.parametrize("fmt", ["gfm", "markdown"])
def test_nbformat_accepts_the_pro_git_book(fmt):
    with lzma.open(shared("corpus", "progit.md.xz")) as f:
        md = f.read().decode("utf-8")
    text = q.convert(md, fmt, "ipynb")
    validate(text)
    assert_reads_back(md, fmt, text)
    if fmt != "gfm":
        return
    # Again from the notebook's own JSON tree split into cells by header.
    d = json.loads(q.convert(md, "gfm", "json"))
    split, cur = [], []
    for b in d["blocks"]:
        if b["t"] == "Header" and cur:
            split.append(Div("", ["cell", "markdown"], [], *cur))
            cur = []
        cur.append(b)
    split.append(Div("", ["cell", "markdown"], [], *cur))
    text = q.convert(doc(*split), "json", "ipynb")
    parsed = validate(text)
    assert len(parsed.cells) == len(split)
    assert q.convert(text, "ipynb", "ipynb") == text


def test_nbformat_accepts_the_pro_git_book_from_html():
    with lzma.open(shared("corpus", "progit.html.xz")) as f:
        page = f.read()
    text = q.convert(page, "html", "ipynb")
    validate(text)
    assert_reads_back(page, "html", text)


@pytest.mark.parametrize("name", ["progit1m.docx", "progit1m.odt", "progit1m.epub"])
def test_nbformat_accepts_the_corpus_packages(name):
    with open(shared("corpus", name), "rb") as f:
        data = f.read()
    fmt = name.rsplit(".", 1)[1]
    text = q.convert(data, fmt, "ipynb")
    validate(text)
    assert_reads_back(data, fmt, text)


def test_nbformat_accepts_documents_with_images():
    svg = '<p>x <svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg></p>'
    md = ("See ![a](data:image/png;base64,%s \"t\").\n\n![b](missing.png)\n\n* x ![c](data:image/gif;base64,R0lGODlhAQABAAAAACw=)\n"
          % PNG_B64)
    for text, fmt in ((svg, "html"), (md, "gfm"), (md, "pandoc_markdown"), (md, "commonmark")):
        out = q.convert(text, fmt, "ipynb")
        parsed = validate(out)
        assert any(c.get("attachments") for c in parsed.cells) or fmt == "html" and "svg" in out


# ---- what nbformat refuses is left out or put right ----
def OrderedList(start, *items):
    return {"t": "OrderedList", "c": [[start, {"t": "Decimal"}, {"t": "Period"}], [[Para(Str(i))] for i in items]]}


LIST_NUMBERS = """{
  "cells": [
    {
      "cell_type": "markdown",
      "id": "de062538-c9f1-4cd6-890e-9047c8f98db3",
      "metadata": {},
      "source": [
        "1.  a\\n",
        "\\n",
        "n[^1]\\n",
        "\\n",
        "<table>\\n",
        "<tbody>\\n",
        "<tr>\\n",
        "<td><ol start=\\"5\\" type=\\"1\\">\\n",
        "<li><p>t</p></li>\\n",
        "</ol></td>\\n",
        "</tr>\\n",
        "</tbody>\\n",
        "</table>\\n",
        "\\n",
        "> 1.  q\\n",
        "\\n",
        "term  \\n",
        "5.  d\\n",
        "\\n",
        "<figure>\\n",
        "<ol start=\\"5\\" type=\\"1\\">\\n",
        "<li><p>f</p></li>\\n",
        "</ol>\\n",
        "</figure>\\n",
        "\\n",
        "[^1]: 5.  b"
      ]
    }
  ],
  "metadata": {},
  "nbformat": 4,
  "nbformat_minor": 5
}
"""


def test_list_numbers_restart_only_where_the_cell_reaches():
    # Lists at the cell's level, in quotes, divs and list items restart at
    # 1; those in notes, table cells, definitions and figures keep theirs.
    A = ["", [], []]
    table = {"t": "Table", "c": [A, [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]], [A, []],
                                 [[A, 0, [], [[A, [[A, {"t": "AlignDefault"}, 1, 1, [OrderedList(5, "t")]]]]]]],
                                 [A, []]]}
    text = write(OrderedList(5, "a"), Para(Str("n"), {"t": "Note", "c": [OrderedList(5, "b")]}), table,
                 {"t": "BlockQuote", "c": [OrderedList(5, "q")]},
                 {"t": "DefinitionList", "c": [[[Str("term")], [[OrderedList(5, "d")]]]]},
                 {"t": "Figure", "c": [A, [None, []], [OrderedList(5, "f")]]})
    assert text == LIST_NUMBERS
    validate(text)


def MetaString(s):
    return {"t": "MetaString", "c": s}


def MetaMap(**entries):
    return {"t": "MetaMap", "c": entries}


def notebook_of(cells_, metadata=None):
    return {"cells": cells_, "metadata": metadata or {}, "nbformat": 4, "nbformat_minor": 5}


REPAIRS = [
    ("unknown cell type", [Div("h1", ["cell", "heading"], [], Para(Str("x")))], None,
     notebook_of([{"cell_type": "markdown", "id": "h1", "metadata": {}, "source": ["x"]}])),
    ("prompt numbers and output types",
     [Div("c", ["cell", "code"], [("execution_count", "-3")], Code("x"),
          Div("", ["output", "execute_result"], [("execution_count", "x")], Code("1")),
          Div("", ["output", "weird"], [("execution_count", "2")], Code("2")),
          Div("", ["output"], [], Code("3")))], None,
     notebook_of([{"cell_type": "code", "execution_count": None, "id": "c", "metadata": {}, "source": ["x"], "outputs": [
         {"data": {"text/plain": ["1"]}, "execution_count": None, "metadata": {}, "output_type": "execute_result"},
         {"data": {"text/plain": ["2"]}, "metadata": {}, "output_type": "display_data"},
         {"data": {"text/plain": ["3"]}, "metadata": {}, "output_type": "display_data"}]}])),
    ("cell metadata",
     [Div("m", ["cell", "markdown"], [("tags", "a"), ("name", ""), ("jupyter", "[1]")], Para(Str("x"))),
      Div("c", ["cell", "code"], [("tags", '["a", "a", "b,c", "", 1, "d"]'), ("name", "2024"), ("collapsed", "yes"),
                                  ("scrolled", "auto"), ("execution", '{"a": 1}'), ("jupyter", '{"source_hidden": true}')],
          Code("x")),
      Div("d", ["cell", "code"], [("scrolled", "1"), ("collapsed", "true"), ("execution", '{"a": "x"}'),
                                  ("name", "a\n"), ("tags", '["x"]')], Code("y")),
      Div("r", ["cell", "raw"], [("name", "a\nb"), ("collapsed", "yes"), ("scrolled", "1")], Raw("latex", "x"))], None,
     notebook_of([{"cell_type": "markdown", "id": "m", "metadata": {}, "source": ["x"]},
                  {"cell_type": "code", "execution_count": None, "id": "c", "outputs": [], "source": ["x"],
                   "metadata": {"jupyter": {"source_hidden": True}, "name": "2024", "scrolled": "auto", "tags": ["a", "d"]}},
                  {"cell_type": "code", "execution_count": None, "id": "d", "outputs": [], "source": ["y"],
                   "metadata": {"collapsed": True, "execution": {"a": "x"}, "name": "a\n", "tags": ["x"]}},
                  {"cell_type": "raw", "id": "r", "metadata": {"collapsed": "yes", "raw_mimetype": "text/latex",
                                                               "scrolled": 1}, "source": ["x"]}])),
    ("notebook metadata", [],
     {"jupyter": MetaMap(title=MetaString("2024"), kernelspec=MetaMap(name=MetaString("python3")),
                         language_info=MetaMap(name=MetaString("3"), version=MetaString("3.10"),
                                               mimetype={"t": "MetaList", "c": []}),
                         orig_nbformat=MetaString("0"), authors=MetaString("me"))},
     notebook_of([], {"kernelspec": {"display_name": "python3", "name": "python3"},
                      "language_info": {"name": "3", "version": "3.10"}, "title": "2024"})),
    ("notebook metadata without names", [],
     {"jupyter": MetaMap(kernelspec=MetaMap(display_name=MetaString("P")), language_info=MetaString("python"),
                         orig_nbformat=MetaString("4"), authors={"t": "MetaList", "c": [MetaMap(name=MetaString("a"))]})},
     notebook_of([], {"authors": [{"name": "a"}], "orig_nbformat": 4})),
]


@pytest.mark.parametrize("name, blocks_, meta, expected", REPAIRS, ids=[r[0] for r in REPAIRS])
def test_what_nbformat_refuses_is_repaired(name, blocks_, meta, expected):
    text = write(*blocks_, meta=meta)
    assert json.loads(text) == expected
    validate(text)


# ---- round trips ipynb -> ipynb -> ipynb keep still ----
WEBP = base64.b64encode(b"RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00/\x00\x00\x00\x10\x07\x10\x11\x11\x88\x88"
                        b"\xfe\x07\x00").decode()

ROUND_TRIPS = [
    ("attachment of a cell with an id",
     nb({"cell_type": "markdown", "id": "574e7832", "metadata": {}, "source": ["![x](attachment:image.png)"],
         "attachments": {"image.png": {"image/png": PNG_B64}}}),
     notebook_of([{"attachments": {"image.png": {"image/png": PNG_B64}}, "cell_type": "markdown", "id": "574e7832",
                   "metadata": {}, "source": ["![x](attachment:image.png)"]}])),
    ("attachment of a cell without an id",
     json.dumps({"cells": [{"cell_type": "markdown", "metadata": {}, "source": ["![x](attachment:image.png)"],
                            "attachments": {"image.png": {"image/png": PNG_B64}}}],
                 "metadata": {}, "nbformat": 4, "nbformat_minor": 4}),
     notebook_of([{"attachments": {"image.png": {"image/png": PNG_B64}}, "cell_type": "markdown",
                   "id": "abdf0e65-fe0d-4eca-8c19-279d47a9b416", "metadata": {},
                   "source": ["![x](attachment:image.png)"]}])),
    ("links to themselves",
     nb({"cell_type": "markdown", "id": "l", "metadata": {}, "source": ["[x](x) [a@b.c](mailto:a@b.c) <http://e.com> [y](z)"]}),
     notebook_of([{"cell_type": "markdown", "id": "l", "metadata": {},
                   "source": ["[x](x) <a@b.c> <http://e.com> [y](z)"]}])),
    ("webp output",
     nb({"cell_type": "code", "id": "w", "execution_count": 1, "metadata": {}, "source": ["x"],
         "outputs": [{"output_type": "display_data", "data": {"image/webp": WEBP}, "metadata": {}}]}),
     notebook_of([{"cell_type": "code", "execution_count": 1, "id": "w", "metadata": {}, "source": ["x"], "outputs": [
         {"data": {"image/webp": WEBP}, "metadata": {}, "output_type": "display_data"}]}])),
    # The attachment's own name is the name of an output image the cell
    # also shows: it keeps its whole name, and the names stay put.
    ("attachment named as another image",
     nb({"cell_type": "code", "id": "k", "source": "",
         "outputs": [{"output_type": "display_data", "data": {"image/png": PNG_B64}, "metadata": {}}]},
        {"cell_type": "markdown", "id": "c", "source": "![](attachment:%s) ![](%s)" % (PNG_NAME, PNG_NAME),
         "attachments": {PNG_NAME: {"image/png": "aGk="}}}),
     notebook_of([{"cell_type": "code", "execution_count": None, "id": "k", "metadata": {}, "source": [], "outputs": [
         {"data": {"image/png": PNG_B64}, "metadata": {}, "output_type": "display_data"}]},
                  {"attachments": {PNG_NAME: {"image/png": PNG_B64}, "c-" + PNG_NAME: {"image/png": "aGk="}},
                   "cell_type": "markdown", "id": "c", "metadata": {},
                   "source": ["![](attachment:c-%s) ![](attachment:%s)" % (PNG_NAME, PNG_NAME)]}])),
    ("texts that look like numbers",
     nb({"cell_type": "markdown", "id": "v", "metadata": {"version": "3.10", "n": 3.5, "e": "1E5"}, "source": ["x"]},
        metadata={"language_info": {"name": "python", "version": "3.10"}}),
     notebook_of([{"cell_type": "markdown", "id": "v", "metadata": {"e": "1E5", "n": 3.5, "version": "3.10"},
                   "source": ["x"]}], {"language_info": {"name": "python", "version": "3.10"}})),
]


@pytest.mark.parametrize("name, text, expected", ROUND_TRIPS, ids=[r[0] for r in ROUND_TRIPS])
def test_round_trips_keep_still(name, text, expected):
    once = q.convert(text, "ipynb", "ipynb")
    assert json.loads(once) == expected
    assert q.convert(once, "ipynb", "ipynb") == once
    validate(once)


# ---- shapes that once took time out of proportion to their size ----
def test_attachment_referred_to_many_times():
    # Decoded and stored once, however often the cell shows it.
    text = nb({"cell_type": "markdown", "id": "c", "attachments": {"a.png": {"image/png": "aGk="}},
               "source": "![](attachment:a.png) ![](attachment:a.png)\n\n![b](attachment:a.png)"})
    img = lambda *i: {"t": "Image", "c": [["", [], []], list(i), ["c-a.png", ""]]}  # noqa: E731
    assert read(text) == {"pandoc-api-version": [1, 23, 1], "meta": {"jupyter": {"t": "MetaMap", "c": {
        "nbformat": {"t": "MetaString", "c": "4"}, "nbformat_minor": {"t": "MetaString", "c": "5"}}}},
        "blocks": [Div("c", ["cell", "markdown"], [], Para(img(), {"t": "Space"}, img()), Para(img(Str("b"))))]}
    assert q.convert(text, "ipynb", "ipynb") == """{
  "cells": [
    {
      "attachments": {
        "a.png": {
          "image/png": "aGk="
        }
      },
      "cell_type": "markdown",
      "id": "c",
      "metadata": {},
      "source": [
        "![](attachment:a.png) ![](attachment:a.png)\\n",
        "\\n",
        "![b](attachment:a.png)"
      ]
    }
  ],
  "metadata": {},
  "nbformat": 4,
  "nbformat_minor": 5
}
"""


def test_output_image_shown_many_times():
    # Each image is asked for once; the last block of each mime type wins,
    # and the winning image's attributes stand under its type.
    a, b = "data:image/png;base64," + PNG_B64, "data:image/png;base64,aGk="
    out = Div("", ["output", "display_data"], [], Para(Image(a), Image(b, [("width", "3")]), Image(a)), Code("t"),
              {"t": "Plain", "c": [Image(b, [("height", "2")]), Image("nowhere.png", [("x", "1")])]})
    assert write(Div("", ["cell", "code"], [], Code("src"), out)) == """{
  "cells": [
    {
      "cell_type": "code",
      "execution_count": null,
      "id": "d5f7f430-41f5-4528-8301-3c3ad5f0eb4f",
      "metadata": {},
      "outputs": [
        {
          "data": {
            "image/png": "aGk=",
            "text/plain": [
              "t"
            ]
          },
          "metadata": {
            "image/png": {
              "height": 2
            }
          },
          "output_type": "display_data"
        }
      ],
      "source": [
        "src"
      ]
    }
  ],
  "metadata": {},
  "nbformat": 4,
  "nbformat_minor": 5
}
"""


def test_big_and_hostile_notebooks():
    many = nb(*[{"cell_type": "code", "source": "x", "outputs": []}] * 100000)
    assert len(blocks(many)) == 100000
    # Identical cells without ids each get their own id, in linear time.
    ids = [c["id"] for c in cells(q.convert(many, "ipynb", "ipynb"))]
    assert len(set(ids)) == 100000
    # Many attributes and many images build their objects in n log n.
    kvs = [("k%d" % (99999 - i), str(i)) for i in range(100000)]
    imgs = [Image("data:image/png;base64,%s#%d" % (PNG_B64, i)) for i in range(20000)]
    out = cells(write(Div("", ["cell", "markdown"], kvs, Para(*imgs))))[0]
    assert len(out["metadata"]) == 100000 and out["metadata"]["k0"] == 99999
    assert len(out["attachments"]) == 20000
    big = "x" * (100 << 20)
    out = output_divs({"output_type": "stream", "text": big})
    assert len(out[0]["c"][1][0]["c"][1]) == len(big)
    bad = nb({"cell_type": "markdown", "source": "![](attachment:a.png)",
              "attachments": {"a.png": {"image/png": "@@not base64@@"}}},
             {"cell_type": 5, "source": 7, "metadata": [], "outputs": {}, "attachments": []},
             {"cell_type": "code", "outputs": [1, None, {"output_type": 3, "data": []}]})
    assert len(blocks(bad)) == 3
    assert cells(q.convert(bad, "ipynb", "ipynb"))[0]["source"] == ["![](-0-a.png)"]


def test_parallel_threads_give_the_same_results():
    from concurrent.futures import ThreadPoolExecutor
    text = rich_notebook()
    expected = [q.convert(text, "ipynb", to) for to in ("ipynb", "html", "json")]
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda i: q.convert(text, "ipynb", ("ipynb", "html", "json")[i % 3]), range(48)))
    assert results == [expected[i % 3] for i in range(48)]
