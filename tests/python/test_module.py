"""The module `_quillery` as Python callers see it: its objects, argument
handling, format names, data types and error messages."""
import array
import gc
import sys

import pytest

import _quillery as q
from conftest import reads

KNOWN = ["markdown", "commonmark", "gfm", "pandoc_markdown", "html", "docx", "odt",
         "epub", "ipynb", "latex", "rst", "asciidoc", "json", "plain"]
READABLE = ["markdown", "commonmark", "gfm", "pandoc_markdown", "html", "docx", "odt",
            "epub", "ipynb", "json"]
KNOWN_TEXT = ", ".join(KNOWN)


# ---- module objects ----

def test_module_attributes():
    assert q.__name__ == "_quillery"
    assert q.__doc__ == ""
    assert q.__version__ == "1.0.1"
    assert q.__all__ == ["convert", "formats", "read_formats", "write_formats",
                         "ConversionError", "__version__"]
    for name in q.__all__:
        assert hasattr(q, name)


def test_conversion_error_type():
    E = q.ConversionError
    assert E.__module__ == "quillery"
    assert E.__name__ == "ConversionError"
    assert E.__qualname__ == "ConversionError"
    assert E.__bases__ == (ValueError,)
    assert E.__doc__ == ("A document could not be read as the format it was said to be, "
                         "or could not be written as the format asked for.")
    assert issubclass(E, ValueError)


CONVERT_DOC = ("Convert a document from one format to another.\n"
               "\n"
               "`data` may be `str` or `bytes`; DOCX input has to be `bytes`. The\n"
               "result is `str` for a text format and `bytes` for DOCX, which is what\n"
               "a caller wants to write to a file or hand to a model.")
FORMATS_DOC = ("Every format name `convert` knows, in either direction.\n"
               "\n"
               "**Not every one of these can be both read and written**, which is why\n"
               "[`read_formats`] and [`write_formats`] exist beside it: `plain`, `latex`,\n"
               "`rst` and `asciidoc` are write-only.")


def test_formats_doc_names_the_write_only_formats():
    # The docstring's claim must match what the module reads and writes.
    write_only = set(q.write_formats()) - set(q.read_formats())
    assert write_only == {"plain", "latex", "rst", "asciidoc"}
    assert set(q.formats()) == set(q.write_formats()) >= set(q.read_formats())


@pytest.mark.parametrize("name, signature, doc", [
    ("convert", "(data, from_format, to_format)", CONVERT_DOC),
    ("formats", "()", FORMATS_DOC),
    ("read_formats", "()", "The formats a document can be converted **from**."),
    ("write_formats", "()", "The formats a document can be converted **to**."),
])
def test_function_objects(name, signature, doc):
    fn = getattr(q, name)
    assert type(fn).__name__ == "builtin_function_or_method"
    assert fn.__name__ == name
    assert fn.__module__ == "_quillery"
    assert fn.__self__ is q
    assert fn.__text_signature__ == signature
    assert fn.__doc__ == doc
    assert not fn.__doc__.endswith("\n")


def test_format_lists():
    assert q.formats() == KNOWN
    assert q.write_formats() == KNOWN
    assert q.read_formats() == READABLE
    a, b = q.formats(), q.formats()
    assert a is not b
    a.append("x")
    assert q.formats() == KNOWN
    assert q.read_formats() is not q.read_formats()


@pytest.mark.parametrize("fn", ["formats", "read_formats", "write_formats"])
def test_list_functions_take_no_arguments(fn):
    with pytest.raises(TypeError):
        getattr(q, fn)(1)
    with pytest.raises(TypeError):
        getattr(q, fn)(x=1)


def test_reimport_returns_the_same_module():
    first = sys.modules.pop("_quillery")
    try:
        import _quillery as again
        assert again is first
        assert again.ConversionError is first.ConversionError
    finally:
        sys.modules["_quillery"] = first


# ---- argument binding ----

@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "convert() missing 3 required positional arguments: 'data', 'from_format', and 'to_format'"),
    ((b"",), {}, "convert() missing 2 required positional arguments: 'from_format' and 'to_format'"),
    ((b"", "json"), {}, "convert() missing 1 required positional argument: 'to_format'"),
    ((), {"to_format": "json"}, "convert() missing 2 required positional arguments: 'data' and 'from_format'"),
    ((), {"from_format": "json"}, "convert() missing 2 required positional arguments: 'data' and 'to_format'"),
    ((b"", "json", "json", 4), {}, "convert() takes 3 positional arguments but 4 were given"),
    ((1, 2, 3, 4, 5), {}, "convert() takes 3 positional arguments but 5 were given"),
    ((b"", "json", "json"), {"data": b""}, "convert() got multiple values for argument 'data'"),
    ((b"", "json"), {"from_format": "json"}, "convert() got multiple values for argument 'from_format'"),
    ((b"", "json", "json"), {"fmt": "x"}, "convert() got an unexpected keyword argument 'fmt'"),
    ((), {"fmt": "x"}, "convert() got an unexpected keyword argument 'fmt'"),
    # keywords are checked in the order given
    ((b"",), {"zzz": 1, "data": 2}, "convert() got an unexpected keyword argument 'zzz'"),
    ((b"",), {"data": 2, "zzz": 1}, "convert() got multiple values for argument 'data'"),
    ((), {"Data": b"", "from_format": "json", "to_format": "json"},
     "convert() got an unexpected keyword argument 'Data'"),
])
def test_argument_binding_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        q.convert(*args, **kwargs)
    assert type(info.value) is TypeError
    assert str(info.value) == message


def test_keywords_bind_like_positions():
    data = b"a\xff"
    expected = "invalid html input: not UTF-8: invalid utf-8 sequence of 1 bytes from index 1"
    for args, kwargs in [((data, "html", "json"), {}),
                         ((), {"data": data, "from_format": "html", "to_format": "json"}),
                         ((), {"to_format": "json", "from_format": "html", "data": data}),
                         ((data,), {"to_format": "json", "from_format": "html"})]:
        with pytest.raises(q.ConversionError) as info:
            q.convert(*args, **kwargs)
        assert str(info.value) == expected


@pytest.mark.parametrize("value, qualname", [
    (b"json", "bytes"), (None, "NoneType"), (11, "int"), (["json"], "list"),
    (bytearray(b"json"), "bytearray"),
])
@pytest.mark.parametrize("param", ["from_format", "to_format"])
def test_format_arguments_must_be_str(param, value, qualname):
    kwargs = {"data": b"", "from_format": "json", "to_format": "json", param: value}
    with pytest.raises(TypeError) as info:
        q.convert(**kwargs)
    assert str(info.value).startswith(
        f"argument '{param}': '{qualname}' object cannot be converted to")


def test_format_type_checked_in_order():
    with pytest.raises(TypeError, match="argument 'from_format'"):
        q.convert(b"", 1, 2)
    with pytest.raises(TypeError, match="argument 'to_format'"):
        q.convert(b"", "nope", 2)


def test_str_subclass_names_accepted():
    class Name(str):
        pass
    with pytest.raises(q.ConversionError, match="cannot read latex"):
        q.convert(b"", Name("LaTeX"), Name("json"))


@pytest.mark.parametrize("param", ["from_format", "to_format"])
def test_format_with_lone_surrogate_raises_encoding_error(param):
    kwargs = {"data": b"", "from_format": "json", "to_format": "json", param: "js\ud800on"}
    with pytest.raises(UnicodeEncodeError):
        q.convert(**kwargs)


# ---- format names ----

# name -> display name of the code it selects
NAMES = {
    "commonmark": "markdown", "CommonMark": "markdown",
    "gfm": "gfm", "GFM": "gfm",
    "markdown": "pandoc_markdown", "Markdown": "pandoc_markdown", "md": "pandoc_markdown",
    "MD": "pandoc_markdown", "pandoc_markdown": "pandoc_markdown",
    "pandoc-markdown": "pandoc_markdown", "PANDOC-MARKDOWN": "pandoc_markdown",
    "markdown_github": "pandoc_markdown", "Markdown_GitHub": "pandoc_markdown",
    "html": "html", "htm": "html", "html5": "html", "HTML5": "html",
    "docx": "docx", "odt": "odt", "epub": "epub", "epub2": "epub", "epub3": "epub",
    "ipynb": "ipynb", "jupyter": "ipynb", "Jupyter": "ipynb", "notebook": "ipynb",
    "latex": "latex", "tex": "latex", "rst": "rst", "rest": "rst",
    "restructuredtext": "rst", "RestructuredText": "rst",
    "asciidoc": "asciidoc", "adoc": "asciidoc", "asciidoctor": "asciidoc",
    "json": "json", "plain": "plain", "txt": "plain", "TXT": "plain", "text": "plain",
}
TEXT_INPUTS = {"markdown", "gfm", "pandoc_markdown", "html", "ipynb"}
WRITE_ONLY = {"latex", "rst", "asciidoc", "plain"}


@pytest.mark.parametrize("name, shown", sorted(NAMES.items()))
def test_input_names_select_their_format(name, shown):
    with pytest.raises(ValueError) as info:
        q.convert(b"a\xff", name, "json")
    message = str(info.value)
    assert type(info.value) is q.ConversionError
    if shown in WRITE_ONLY:
        assert message == f"cannot read {shown}: it is an output-only format"
    elif shown in TEXT_INPUTS:
        assert message == f"invalid {shown} input: not UTF-8: invalid utf-8 sequence of 1 bytes from index 1"
    else:
        assert reads(shown)
        assert message.startswith(f"invalid {shown} input: ")


def _outcome(*args):
    try:
        return q.convert(*args)
    except q.ConversionError as e:
        return f"error: {e}"


@pytest.mark.parametrize("name, shown", sorted(NAMES.items()))
def test_output_names_select_their_format(name, shown):
    sample = ('{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Para","c":'
              '[{"t":"Emph","c":[{"t":"Str","c":"x"}]}]}]}')
    canonical = {"markdown": "commonmark", "pandoc_markdown": "markdown"}.get(shown, shown)
    assert _outcome(sample, "json", name) == _outcome(sample, "json", canonical)


@pytest.mark.parametrize("name, quoted", [
    ("Word", '"Word"'),
    ("", '""'),
    (" md", '" md"'),
    ("markdown ", '"markdown "'),
    ("mdx", '"mdx"'),
    ("pandoc markdown", '"pandoc markdown"'),
    ('a"b', '"a\\"b"'),
    ("a\\b", '"a\\\\b"'),
    ("line\nfeed", '"line\\nfeed"'),
    ("tab\there\r", '"tab\\there\\r"'),
    ("nul\0", '"nul\\0"'),
    ("it's", '"it\'s"'),
    ("ÉPUB", '"ÉPUB"'),
    ("\u00c9pub", '"Épub"'),
    ("e\u0301", '"e\\u{301}"'),
    ("\u00a0md", '"\\u{a0}md"'),
    ("\u2028", '"\\u{2028}"'),
    ("\u200b", '"\\u{200b}"'),
    ("\x7f\x85", '"\\u{7f}\\u{85}"'),
    ("\ue000", '"\\u{e000}"'),
    ("\U0010ffff", '"\\u{10ffff}"'),
    ("中文", '"中文"'),
    ("😀", '"😀"'),
])
@pytest.mark.parametrize("role", ["input", "output"])
def test_unknown_format_names(role, name, quoted):
    args = (b"", name, "json") if role == "input" else (b"", "json", name)
    with pytest.raises(ValueError) as info:
        q.convert(*args)
    assert type(info.value) is ValueError
    assert str(info.value) == f"unknown {role} format {quoted}; known formats: {KNOWN_TEXT}"


def test_input_name_checked_before_output_name():
    with pytest.raises(ValueError, match="^unknown input format"):
        q.convert(b"", "nope", "nope")


# ---- data ----

BAD_UTF8 = b"a\xff"
BAD_MESSAGE = "invalid html input: not UTF-8: invalid utf-8 sequence of 1 bytes from index 1"


class Seq:
    """A sequence that is neither bytes nor a list."""
    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


@pytest.mark.parametrize("data", [
    BAD_UTF8,
    bytearray(BAD_UTF8),
    memoryview(BAD_UTF8),
    memoryview(bytearray(BAD_UTF8)),
    [0x61, 0xFF],
    (0x61, 0xFF),
    Seq([0x61, 0xFF]),
    [Index(0x61), Index(0xFF)],
    [True, 0x61, 0xFF][1:],
    type("B", (bytes,), {})(BAD_UTF8),
    memoryview(b"xaxxx\xff")[1::4],
    memoryview(b"\xffa")[::-1],
    array.array("B", BAD_UTF8),
    array.array("H", [0x61, 0xFF]),
    type("BA", (bytearray,), {})(BAD_UTF8),
], ids=["bytes", "bytearray", "memoryview", "memoryview-bytearray", "list", "tuple",
        "sequence", "index-items", "slice", "bytes-subclass", "strided-view", "reversed-view",
        "array-B", "array-H-small-items", "bytearray-subclass"])
def test_byte_like_data(data):
    with pytest.raises(q.ConversionError) as info:
        q.convert(data, "html", "json")
    assert str(info.value) == BAD_MESSAGE


def test_range_is_a_byte_sequence():
    assert q.convert(range(0x61, 0x63), "html", "latex") == "ab\n"


def test_str_data_is_utf8_encoded():
    with pytest.raises(q.ConversionError) as info:
        q.convert("caf\u00e9 \u0301", "latex", "json")
    assert str(info.value) == "cannot read latex: it is an output-only format"


def test_str_data_with_lone_surrogate():
    with pytest.raises(UnicodeEncodeError):
        q.convert("a\udc80", "html", "json")


@pytest.mark.parametrize("text", ["plain", "caf\u00e9", "\u0100 x", "\u4e2d\u6587", "\U0001F600 x",
                                  "a\u00ff\u4e2d\U0010FFFF"])
@pytest.mark.parametrize("repeat", [1, 20000])
def test_text_of_every_width_in_and_out(text, repeat):
    # Long texts are encoded and decoded without the interpreter lock; the
    # result must be the str Python makes, stored at the same width.
    out = q.convert("\n\n".join([text] * repeat), "gfm", "html")
    expected = f"<p>{text}</p>\n" * repeat
    assert out == expected
    assert sys.getsizeof(out) == sys.getsizeof(expected)


# A str read as Markdown has its TABs widened and its CRs dropped while it
# is encoded; the result must be that of its UTF-8 bytes read as they are.
@pytest.mark.parametrize("text", [
    "a\tb\n", "\tcode\n\n- x\n\t- y\n", "\u00e9\tx\r\n\u00e9\u00e9\t\tz", "\ufeff\tindented\n",
    "\ufeff", "\r\n\r\n\u4e2d\r\t\u4e2d\tb\r", "x\r\ry\tz", "\U0001F600\t|a\t|\n|-|-|\n|\tb|c|",
    "> \u00ff\tq\n>\tcode\n", "\u00e9" * 40 + "\t" + "a" * 40 + "\t\r\n" + "\u0100\t" * 30,
    "\u4e2d\n" * 30 + "\t\t" * 20 + "\r" * 17 + "x",
])
@pytest.mark.parametrize("dialect", ["commonmark", "gfm", "pandoc_markdown"])
def test_markdown_str_reads_as_its_utf8_bytes(text, dialect):
    for to in ("json", "html"):
        assert q.convert(text, dialect, to) == q.convert(text.encode(), dialect, to)


def test_markdown_str_of_random_lines_reads_as_its_utf8_bytes():
    import random
    rng = random.Random(7)
    alphabet = ["\t", "\r", "\n", "\r\n", "a", " ", "\u00e9", "\u4e2d", "\U0001F600", "\ufeff", "- ", "> ", "`"]
    for _ in range(300):
        text = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 60)))
        if rng.random() < 0.5:
            text += "x" * rng.randint(1, 40)  # runs of plain text, copied 16 units at a time
        assert q.convert(text, "gfm", "json") == q.convert(text.encode(), "gfm", "json"), repr(text)


@pytest.mark.parametrize("data", ["x" * 100 + "\udc80", "\u00e9" * 100 + "\ud800", "\u4e2d" * 100 + "\udfff",
                                  "\U0001F600" * 100 + "\ud800"])
def test_lone_surrogate_anywhere_in_wide_text(data):
    with pytest.raises(UnicodeEncodeError):
        q.convert(data, "gfm", "json")


@pytest.mark.parametrize("data, type_name", [
    (42, "int"),
    (3.5, "float"),
    (None, "NoneType"),
    ({}, "dict"),
    ({1: 2}, "dict"),
    ([300], "list"),
    ([-1], "list"),
    ([1.0], "list"),
    (["a"], "list"),
    ([0x61, 256], "list"),
    ((1, None), "tuple"),
    (object(), "object"),
    ({1, 2}, "set"),
    (iter([1, 2]), "list_iterator"),
    (Seq([1, 2, 999]), "Seq"),
    (memoryview(b"\x00\x01\x00\x00").cast("i"), "memoryview"),
    (memoryview(b"ab").cast("c"), "memoryview"),
    (memoryview(b"abcd").cast("B", (2, 2)), "memoryview"),
    (array.array("b", [0x61, -1]), "array"),
    (array.array("H", [0x61, 256]), "array"),
])
def test_unusable_data(data, type_name):
    with pytest.raises(ValueError) as info:
        q.convert(data, "json", "json")
    assert type(info.value) is ValueError
    assert str(info.value) == (f"data must be str, bytes, bytearray or a buffer, not {type_name}; "
                               "a DOCX document has to be bytes")


def test_names_are_checked_before_data():
    with pytest.raises(ValueError, match='^unknown input format "nope"'):
        q.convert(42, "nope", "json")
    with pytest.raises(ValueError, match="not int; a DOCX document has to be bytes$"):
        q.convert(42, "json", "json")


def test_failing_sequence_error_is_replaced():
    class Broken:
        def __len__(self):
            return 3

        def __getitem__(self, i):
            raise RuntimeError("boom")
    with pytest.raises(ValueError, match="not Broken; a DOCX"):
        q.convert(Broken(), "json", "json")


def test_convert_called_while_data_is_read():
    class Reentrant:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError
            with pytest.raises(q.ConversionError):
                q.convert(b"a\xff", "html", "json")
            return [0x61, 0xFF][i]
    with pytest.raises(q.ConversionError) as info:
        q.convert(Reentrant(), "html", "json")
    assert str(info.value) == BAD_MESSAGE


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit])
def test_interrupt_while_reading_a_sequence_passes_through(interrupt):
    class Interrupted:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            raise interrupt()
    with pytest.raises(interrupt):
        q.convert(Interrupted(), "json", "json")


# ---- encodings and output-only inputs ----

@pytest.mark.parametrize("data, fmt, message", [
    (b"a\xff", "html", "invalid html input: not UTF-8: invalid utf-8 sequence of 1 bytes from index 1"),
    (b"a\xe2\x82", "gfm", "invalid gfm input: not UTF-8: incomplete utf-8 byte sequence from index 1"),
    (b"\xe2\x82x", "gfm", "invalid gfm input: not UTF-8: invalid utf-8 sequence of 2 bytes from index 0"),
    (b"ok \xf0\x9f\x98", "ipynb", "invalid ipynb input: not UTF-8: incomplete utf-8 byte sequence from index 3"),
    (b"ok \xf0\x9f\x98!", "notebook",
     "invalid ipynb input: not UTF-8: invalid utf-8 sequence of 3 bytes from index 3"),
    (b"\xc0\xaf", "commonmark", "invalid markdown input: not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"),
    (b"\xed\xa0\x80", "md",
     "invalid pandoc_markdown input: not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"),
    (b"x" * 1000 + b"\xf4\x90\x80\x80", "html",
     "invalid html input: not UTF-8: invalid utf-8 sequence of 1 bytes from index 1000"),
])
@pytest.mark.parametrize("to", ["json", "html", "docx", "ipynb", "plain"])
def test_text_inputs_must_be_utf8(data, fmt, message, to):
    with pytest.raises(q.ConversionError) as info:
        q.convert(data, fmt, to)
    assert str(info.value) == message
    assert info.value.args == (message,)


@pytest.mark.parametrize("name, shown", [
    ("latex", "latex"), ("tex", "latex"), ("rst", "rst"), ("rest", "rst"), ("asciidoc", "asciidoc"),
    ("adoc", "asciidoc"), ("plain", "plain"), ("txt", "plain"), ("text", "plain"),
])
@pytest.mark.parametrize("to", ["json", "html", "docx", "latex"])
@pytest.mark.parametrize("data", [b"", "anything", b"\xff\xfe", [1, 2]])
def test_output_only_inputs(name, shown, to, data):
    with pytest.raises(ValueError) as info:
        q.convert(data, name, to)
    assert type(info.value) is q.ConversionError
    assert str(info.value) == f"cannot read {shown}: it is an output-only format"


def test_failures_leave_nothing_behind():
    # Many failing calls: objects are released (no growth in tracked objects).
    for _ in range(100):
        with pytest.raises(q.ConversionError):
            q.convert(b"a\xff" * 100, "html", "json")
    gc.collect()
    before = len(gc.get_objects())
    for _ in range(1000):
        with pytest.raises(q.ConversionError):
            q.convert(bytearray(b"a\xff"), "html", "json")
    gc.collect()
    assert len(gc.get_objects()) - before < 50
