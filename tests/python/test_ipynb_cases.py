"""Notebook reader and writer: tables of whole-output cases for the type
tables, preferences, limits and tree walks that a single wrong constant or
dropped branch would break."""
import hashlib
import json

import pytest

import _quillery as q
from test_ipynb import Code, Div, Image, Para, Raw, Str, blocks, doc, nb, validate

HI = hashlib.sha1(b"hi").hexdigest()  # the name stem of an output image holding the bytes h, i


def write_cells(*bl):
    return json.loads(q.convert(doc(*bl), "json", "ipynb"))["cells"]


def Link(url, *content, classes=()):
    return {"t": "Link", "c": [["", list(classes), []], list(content), [url, ""]]}


# ---- reader: outputs ----
def output_div(out):
    return blocks(nb({"cell_type": "code", "source": "", "outputs": [out]}))[0]["c"][1][1]


@pytest.mark.parametrize("data, content", [
    # The extension of an output image's name follows its mime key.
    ({"image/png": "aGk="}, [Para(Image(HI + ".png"))]),
    ({"image/gif": "aGk="}, [Para(Image(HI + ".gif"))]),
    ({"image/jpeg": "aGk="}, [Para(Image(HI + ".jpg"))]),
    ({"image/svg+xml": "aGk="}, [Para(Image(HI + ".svg"))]),
    ({"application/pdf": "aGk=", "text/plain": "p"}, [Para(Image(HI + ".pdf"))]),
    ({"image/x-icon": "aGk="}, [Para(Image(HI + ".x-icon"))]),
    # An image wins over JSON that comes first in key order.
    ({"application/json": {"a": 1}, "image/png": "aGk=", "text/plain": "t"}, [Para(Image(HI + ".png"))]),
    # Only the first image-like member is tried: an undecodable one lets
    # the next preference win, not the next image.
    ({"image/gif": "@@", "image/png": "aGk=", "text/plain": "t"}, [Code("t")]),
    ({"application/pdf": "@@", "image/png": "aGk=", "text/html": "<b>"}, [Raw("html", "<b>")]),
    # A vertical tab is not white space to the base64 decoder.
    ({"image/png": "aG\u000bk=", "text/plain": "t"}, [Code("t")]),
    ({"image/png": " a G\tk\r\n\f", "text/plain": "t"}, [Para(Image(HI + ".png"))]),
    # Any key of four or more bytes ending in "json" is JSON, the first in key order.
    ({"json": [1, "a\tb"], "text/plain": "t"}, [Code('[1,"a\\tb"]', ["json"])]),
    ({"son": 1, "text/plain": "t"}, [Code("t")]),
    ({"a/json": None, "b/json": 2}, [Code("null", ["json"])]),
    ({"application/json": "x\u0001\"y\u007f", "text/html": "h"}, [Code('"x\\u0001\\"y\u007f"', ["json"])]),
    ({"text/plain": ["a", 1, "b"], "text/html": "h", "text/latex": "l", "text/markdown": "m"}, [Code("ab")]),
    ({"text/latex": ["l"], "text/markdown": "m"}, [Raw("latex", "l")]),
    ({"text/markdown": 5}, [Raw("markdown", "")]),
    ({}, []),
])
def test_output_data_preference(data, content):
    assert output_div({"output_type": "display_data", "data": data}) == Div("", ["output", "display_data"], [], *content)


@pytest.mark.parametrize("out, div", [
    ({"output_type": "display_data", "execution_count": 2, "data": {"text/plain": "x"}},
     Div("", ["output", "display_data"], [["execution_count", "2"]], Code("x"))),
    ({"output_type": "other", "execution_count": 9223372036854775807},
     Div("", ["output", "other"], [["execution_count", "9223372036854775807"]])),
    ({"output_type": "execute_result", "execution_count": 9223372036854775808}, Div("", ["output", "execute_result"], [])),
    ({"output_type": "error", "ename": 1, "evalue": "v", "traceback": "not an array"},
     Div("", ["output", "error"], [["evalue", "v"]], Code(""))),
    # The "m" that ends a colour code may stand in a later line.
    ({"output_type": "error", "traceback": ["a\u001bxx", "b\u001b[0m"]}, Div("", ["output", "error"], [], Code("a\n"))),
    ({"output_type": "error", "traceback": ["\u001b[1;31mm\u001b[0mn", "\u001bmo"]},
     Div("", ["output", "error"], [], Code("mn\no\n"))),
    ({"output_type": "stream", "name": 3, "text": 4}, Div("", ["output", "stream", "stdout"], [], Code(""))),
    ({"output_type": "stream", "execution_count": 1, "text": "s"}, Div("", ["output", "stream", "stdout"], [], Code("s"))),
    ({"output_type": "display_data", "data": {"image/png": "aGk="},
      "metadata": {"image/png": {"width": 3, "b": "x", "a": [1]}, "width": 9}},
     Div("", ["output", "display_data"], [], Para(Image(HI + ".png", [("a", "[1]"), ("b", "x"), ("width", "3")])))),
    ({"output_type": "display_data", "data": {"image/png": "aGk="}, "metadata": {"image/png": 5, "image/gif": {"w": 1}}},
     Div("", ["output", "display_data"], [], Para(Image(HI + ".png")))),
])
def test_output_kinds(out, div):
    assert output_div(out) == div


@pytest.mark.parametrize("count, attrs", [
    (9223372036854775807, [["execution_count", "9223372036854775807"]]),
    (-9223372036854775808, [["execution_count", "-9223372036854775808"]]),
    (9223372036854775808, []),
    (0, [["execution_count", "0"]]),
    ("3", []),
    (True, []),
])
def test_cell_execution_count_limits(count, attrs):
    cell = {"cell_type": "markdown", "source": "", "execution_count": count}
    assert blocks(nb(cell))[0]["c"][0] == ["", ["cell", "markdown"], attrs]


@pytest.mark.parametrize("metadata, fmt", [
    ({"raw_mimetype": "text/html"}, "html"),
    ({"raw_mimetype": "text/latex"}, "latex"),
    ({"raw_mimetype": "text/asciidoc"}, "asciidoc"),
    ({"format": "", "raw_mimetype": "text/html"}, '""'),
    ({"format": None}, "null"),
    ({"raw_mimetype": "TEXT/HTML"}, "TEXT/HTML"),
    ({"other": "text/html"}, "ipynb"),
])
def test_raw_cell_formats(metadata, fmt):
    cell = {"cell_type": "raw", "source": "r", "metadata": metadata}
    attrs = [[k, v if isinstance(v, str) and v else json.dumps(v)] for k, v in sorted(metadata.items())]
    assert blocks(nb(cell)) == [Div("", ["cell", "raw"], attrs, Raw(fmt, "r"))]


def test_markdown_and_unknown_cells_with_a_code_language():
    # Only "code" and "raw" have readings of their own; any other type is read as Markdown.
    out = blocks(nb({"cell_type": "Code", "source": "x"}, {"cell_type": "", "source": "y"},
                    {"cell_type": "raw ", "source": "z"}, metadata={"language_info": {"name": "r"}}))
    assert out == [Div("", ["cell", "Code"], [], Para(Str("x"))), Div("", ["cell", ""], [], Para(Str("y"))),
                   Div("", ["cell", "raw "], [], Para(Str("z")))]


# ---- reader: the walk over a Markdown cell ----
U = ["", ["uri"], []]


@pytest.mark.parametrize("source, content", [
    ("*[x](x)*", [Para({"t": "Emph", "c": [Link("x", Str("x"), classes=["uri"])]})]),
    ("**[x](x)**", [Para({"t": "Strong", "c": [Link("x", Str("x"), classes=["uri"])]})]),
    ("~~[x](x)~~", [Para({"t": "Strikeout", "c": [Link("x", Str("x"), classes=["uri"])]})]),
    ("# [x](x)", [{"t": "Header", "c": [1, ["x", [], []], [Link("x", Str("x"), classes=["uri"])]]}]),
    ("> - [x](x)", [{"t": "BlockQuote", "c": [{"t": "BulletList", "c": [[{"t": "Plain", "c": [
        Link("x", Str("x"), classes=["uri"])]}]]}]}]),
    ("> 3) a\n>\n>    4. [b](mailto:b)", [{"t": "BlockQuote", "c": [{"t": "OrderedList", "c": [
        [1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}],
        [[Para(Str("a")), {"t": "OrderedList", "c": [
            [1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}],
            [[{"t": "Plain", "c": [Link("mailto:b", Str("b"), classes=["email"])]}]]]}]]]}]}]),
    ("[x](X) [mailto:x](mailto:x) [x](mailto:X)", [Para(Link("X", Str("x")), {"t": "Space"},
                                                         Link("mailto:x", Str("mailto:x")), {"t": "Space"},
                                                         Link("mailto:X", Str("x")))]),
    ("[![](attachment:p.png)](attachment:p.png)",
     [Para(Link("attachment:p.png", {"t": "Image", "c": [["", [], []], [], ["c1-p.png", ""]]}))]),
    ("![[x](x)](attachment:q.png)", [Para({"t": "Image", "c": [["", [], []], [Link("x", Str("x"), classes=["uri"])],
                                                              ["q.png", ""]]})]),
    ("a[^1]\n\n[^1]: [x](x) ![](attachment:p.png)",
     [Para(Str("a"), {"t": "Note", "c": [Para(Link("x", Str("x")), {"t": "Space"},
                                              Image("attachment:p.png"))]})]),
    ("```\n[x](x)\n```", [Code("[x](x)")]),
])
def test_markdown_cell_walk(source, content):
    cell = {"cell_type": "markdown", "id": "c1", "source": source, "attachments": {"p.png": {"image/png": "aGk="}}}
    assert blocks(nb(cell)) == [Div("c1", ["cell", "markdown"], [], *content)]


def test_links_in_table_cells_are_not_visited():
    cell = {"cell_type": "markdown", "source": "| h |\n|---|\n| [y](y) |"}
    table = blocks(nb(cell))[0]["c"][1][0]
    assert table["t"] == "Table"
    body_cell = table["c"][4][0][3][0][1][0]
    assert body_cell[4] == [{"t": "Plain", "c": [Link("y", Str("y"))]}]


# ---- reader and writer: media travel by name and bytes ----
def round_trip_cell(cell):
    return json.loads(q.convert(nb(cell), "ipynb", "ipynb"))["cells"][0]


@pytest.mark.parametrize("attachments, source, expected", [
    # The first member in key order gives the bytes, whatever its mime
    # key; the writer files them by the name's extension.
    ({"p.png": {"image/jpeg": "aGk", "image/png": "@@"}}, "![](attachment:p.png)",
     ({"p.png": {"image/png": "aGk="}}, ["![](attachment:p.png)"])),
    ({"p.jpg": {"a/b": "YQ"}}, "![](attachment:p.jpg)", ({"p.jpg": {"image/jpeg": "YQ=="}}, ["![](attachment:p.jpg)"])),
    # Undecodable or empty bundles rename the image and store nothing.
    ({"p.png": {"image/png": "a-b"}}, "![](attachment:p.png)", (None, ["![](c1-p.png)"])),
    ({"p.png": {}}, "![](attachment:p.png)", (None, ["![](c1-p.png)"])),
    # A bundle that is not an object, or no such member: the prefix is dropped.
    ({"p.png": "aGk="}, "![](attachment:p.png)", (None, ["![](p.png)"])),
    ({"q.png": {"image/png": "aGk="}}, "![](attachment:p.png)", (None, ["![](p.png)"])),
])
def test_attachments_travel(attachments, source, expected):
    out = round_trip_cell({"cell_type": "markdown", "id": "c1", "source": source, "attachments": attachments})
    assert (out.get("attachments"), out["source"]) == expected


def test_output_images_travel_with_their_mime_types():
    keys = ["application/pdf", "image/gif", "image/jpeg", "image/png"]
    outs = [{"output_type": "display_data", "data": {k: "aGk"}, "metadata": {}} for k in keys]
    out = round_trip_cell({"cell_type": "code", "id": "c", "source": "", "outputs": outs})
    assert out["outputs"] == [{"output_type": "display_data", "data": {k: "aGk="}, "metadata": {}} for k in keys]


SIZED_OUTPUT = """{
  "cells": [
    {
      "cell_type": "code",
      "execution_count": null,
      "id": "c",
      "metadata": {},
      "outputs": [
        {
          "data": {
            "image/png": "aGk="
          },
          "metadata": {
            "image/png": {
              "height": "5em",
              "width": 100
            }
          },
          "output_type": "display_data"
        }
      ],
      "source": []
    }
  ],
  "metadata": {},
  "nbformat": 4,
  "nbformat_minor": 5
}
"""


@pytest.mark.parametrize("source", [
    # A notebook whose output image has a size under its type.
    nb({"cell_type": "code", "id": "c", "source": "", "outputs": [
        {"output_type": "display_data", "data": {"image/png": "aGk=", "text/plain": "fig"},
         "metadata": {"image/png": {"width": 100, "height": "5em"}}}]}),
    # A document whose output image has size attributes.
    doc(Div("c", ["cell", "code"], [], Div("", ["output", "display_data"], [],
                                           Para(Image("data:image/png;base64,aGk=", [("width", "100"),
                                                                                       ("height", "5em")]))))),
])
def test_output_image_sizes_stand_under_their_types(source):
    # Jupyter and our reader look for an image's size under its type in the
    # output's metadata: there it survives every pass.
    once = q.convert(source, "json" if source.startswith('{"pandoc') else "ipynb", "ipynb")
    assert once == SIZED_OUTPUT
    validate(once)
    assert q.convert(once, "ipynb", "ipynb") == once
    image = blocks(once)[0]["c"][1][1]["c"][1][0]["c"][0]
    assert image == Image(HI + ".png", [("height", "5em"), ("width", "100")])


# ---- writer ----
def test_grouping_into_cells_whole():
    out = write_cells(Para(Str("a")), Para(Str("a2")), Div("c1", ["cell"], [], Para(Str("b"))), Para(Str("c")),
                      Div("", ["other"], [], Para(Str("d"))), Div("", ["x", "cell"], [], Para(Str("e"))),
                      Div("c2", ["cell", "code", "markdown"], [], Code("k")),
                      Div("", [], [], Div("c3", ["cell", "code"], [], Code("n"))))
    assert [(c["cell_type"], c["source"]) for c in out] == [
        ("markdown", ["a\n", "\n", "a2"]), ("markdown", ["b"]),
        ("markdown", ["c\n", "\n", "<div class=\"other\">\n", "\n", "d\n", "\n", "</div>\n", "\n",
                      "<div class=\"x cell\">\n", "\n", "e\n", "\n", "</div>"]),
        ("code", ["k"]),
        ("markdown", ["<div>\n", "\n", "<div id=\"c3\" class=\"cell code\">\n", "\n", "    n\n",
                      "\n", "</div>\n", "\n", "</div>"])]
    assert [c["id"] for c in out[1:4:2]] == ["c1", "c2"]


@pytest.mark.parametrize("fmt, mimetype", [
    ("html", "text/html"), ("markdown", "text/markdown"), ("asciidoc", "text/asciidoc"), ("rst", "text/restructuredtext"),
    ("latex", "text/latex"), ("HTML", "HTML"), ("text/html", "text/html"),
])
def test_raw_mimetypes_written(fmt, mimetype):
    out = write_cells(Div("r", ["cell", "raw"], [], Raw(fmt, "x")))
    assert out == [{"cell_type": "raw", "id": "r", "metadata": {"raw_mimetype": mimetype}, "source": ["x"]}]


@pytest.mark.parametrize("kvs, div, output", [
    ([], Div("", ["output", "error"], [("ename", "A"), ("ename", "B"), ("evalue", "1")], Code("a\n"), Raw("x", "b"),
                                                         Para(Str("no"))),
     {"output_type": "error", "ename": "A", "evalue": "1", "traceback": ["a", "b"]}),
    ([], Div("", ["output", "execute_result"], [("execution_count", "1"), ("execution_count", "2")]),
     {"output_type": "execute_result", "execution_count": 1, "data": {}, "metadata": {}}),
    ([], Div("", ["output", "display_data"], [("execution_count", "1")], Code("a", ["json", "x"]), Code("b")),
     {"output_type": "display_data", "data": {"application/json": "a", "text/plain": ["b"]}, "metadata": {}}),
    ([], Div("", ["output", "display_data"], [], Code("a"), Code("b\nc")),
     {"output_type": "display_data", "data": {"text/plain": ["b\n", "c"]}, "metadata": {}}),
    ([], Div("", ["output", "stream", "stderr", "x"], [], Raw("html", "<b>"), Code("c")),
     {"output_type": "stream", "name": "stderr", "text": ["<b>c"]}),
])
def test_outputs_written(kvs, div, output):
    out = write_cells(Div("c", ["cell", "code"], kvs, Code("s"), Code("later"), div))
    assert out == [{"cell_type": "code", "execution_count": None, "id": "c", "metadata": {}, "outputs": [output],
                    "source": ["s"]}]


@pytest.mark.parametrize("image, data", [
    (Image("data:image/jpeg;base64,aGk=#x.jpg"), {"image/jpeg": "aGk="}),
    (Image("data:image/gif;base64,aGk=#x.gif"), {"image/gif": "aGk="}),
    (Image("data:image/png;base64,aGk=#x.y.gif"), {"image/gif": "aGk="}),
    (Image("data:image/png;base64,aGk=#x.pdf"), {"application/pdf": "aGk="}),
    (Image("data:image/png;base64,aGk=#x.svg"), {"image/svg+xml": "hi"}),
])
def test_output_image_mime_by_extension(image, data):
    out = write_cells(Div("c", ["cell", "code"], [], Div("", ["output"], [], Para(image))))
    assert out[0]["outputs"] == [{"output_type": "display_data", "data": data, "metadata": {}}]


def test_markdown_cell_attributes_and_trailing_line_feeds():
    # "execution_count" is held aside for every cell type; a later pair
    # wins; the Markdown text loses every line feed at its end.
    out = write_cells(Div("m", ["cell", "markdown"], [("execution_count", "3"), ("k", "1"), ("k", "x")],
                          Para(Str("a")), Code("b\n\n")))
    assert out == [{"cell_type": "markdown", "id": "m", "metadata": {"k": "x"},
                    "source": ["a\n", "\n", "```\n", "b\n", "\n", "\n", "```"]}]
