"""The JSON form through `_quillery.convert`: what is accepted beyond the
written form, and the exact error texts with their positions."""
import os

import pytest

import _quillery as q

HEAD = '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":['
EMPTY = '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]}'
FIXTURE = os.path.join(os.path.dirname(__file__), "..", "fixtures", "canonical.json")


def doc(blocks):
    return HEAD + blocks + "]}"


@pytest.mark.parametrize("data, written", [
    (EMPTY + "\n \r\n", EMPTY),
    ("\ufeff" + EMPTY, EMPTY),
    ('[[1,22],{},[]]', '{"pandoc-api-version":[1,22],"meta":{},"blocks":[]}'),
    (doc('{"c":[{"t":"Str","c":"x"}],"t":"Para"}'), doc('{"t":"Para","c":[{"t":"Str","c":"x"}]}')),
    (doc('["HorizontalRule",null]'), doc('{"t":"HorizontalRule"}')),
    (doc('{"t":{"HorizontalRule":null},"x":[[[{}]]]}'), doc('{"t":"HorizontalRule"}')),
    (doc('{"t":"Para","c":[{"t":"Str","c":"\\u00e9\\ud83d\\ude00\\/"}]}'),
     doc('{"t":"Para","c":[{"t":"Str","c":"\u00e9\U0001F600/"}]}')),
])
def test_accepted(data, written):
    assert q.convert(data, "json", "json") == written + "\n"


@pytest.mark.parametrize("data, message", [
    (b"", "EOF while parsing a value at line 1 column 0"),
    (b"\n", "EOF while parsing a value at line 2 column 0"),
    (b"\xef\xbb\xbf\xef\xbb\xbf" + EMPTY.encode(), "expected value at line 1 column 1"),
    (b"\xef\xbb\xbf[", "EOF while parsing a list at line 1 column 1"),
    (b" \xef\xbb\xbf" + EMPTY.encode(), "expected value at line 1 column 2"),
    ((EMPTY + "x").encode(), "trailing characters at line 1 column 54"),
    (b"{}", "missing field `pandoc-api-version` at line 1 column 2"),
    (b'[[1,23,1],{}]', "invalid length 2, expected struct Pandoc with 3 elements at line 1 column 13"),
    (EMPTY[:-1].encode() + b',"blocks":[]}', "duplicate field `blocks` at line 1 column 61"),
    (doc('{"t":"para","c":[]}').encode(),
     "unknown variant `para`, expected one of `Plain`, `Para`, `LineBlock`, `CodeBlock`, `RawBlock`, "
     "`BlockQuote`, `OrderedList`, `BulletList`, `DefinitionList`, `Header`, `HorizontalRule`, `Table`, "
     "`Figure`, `Div` at line 1 column 62"),
    (doc('{"t":"Header","c":[2.0,["",[],[]],[]]}').encode(),
     "invalid type: floating point `2.0`, expected i64 at line 1 column 73"),
    (HEAD.encode() + b'{"t":"Para","c":[{"t":"Str","c":"\xff"}]}]}',
     "invalid unicode code point at line 1 column 86"),
    (doc('{"t":"Para","c":[{"t":"Str","c":"\\udc00"}]}').encode(),
     "lone leading surrogate in hex escape at line 1 column 90"),
    (doc('{"t":"Para","c":[{"t":"Space"},]}').encode(), "trailing comma at line 1 column 83"),
    (doc('{"c":[["",[],[]],"x",1],"t":"CodeBlock"}').encode(),
     "invalid length 3, expected 2 elements in sequence at line 1 column 91"),
    (doc('{"t":"BlockQuote","c":[' * 62 + '{"t":"Para","c":[]}' + ']}' * 62).encode(),
     "recursion limit exceeded at line 1 column 1494"),
])
def test_errors(data, message):
    with pytest.raises(q.ConversionError) as info:
        q.convert(data, "json", "json")
    assert str(info.value) == "invalid json input: " + message


def test_nesting_allowance():
    inner = '{"t":"Para","c":[{"t":"Str","c":"x"}]}'
    ok = doc('{"t":"BlockQuote","c":[' * 61 + inner + ']}' * 61)
    assert q.convert(ok, "json", "json") == ok + "\n"


def test_canonical_fixture_is_its_own_json_form():
    with open(FIXTURE, "rb") as f:
        data = f.read()
    assert q.convert(data, "json", "json") == data.decode() + "\n"
