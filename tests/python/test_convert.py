"""Whole conversions through `_quillery.convert`: JSON in and out, result
types, concurrency and sub-interpreters."""
import json
import os
import threading

import pytest

import _quillery as q

EMPTY = '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]}'
FIXTURE = os.path.join(os.path.dirname(__file__), "..", "fixtures", "canonical.json")


def _built(from_format, to_format):
    """Whether this build has the reader and writer a test needs."""
    try:
        q.convert(EMPTY if from_format == "json" else "", from_format, to_format)
    except q.ConversionError as e:
        # "cannot read html yet: ...", or a reader that is still a stub
        return " yet" not in str(e)
    return True


needs_json = pytest.mark.skipif(not _built("json", "json"), reason="the JSON reader/writer is not built yet")


@needs_json
@pytest.mark.parametrize("data", [EMPTY.encode(), EMPTY, bytearray(EMPTY.encode()),
                                  memoryview(EMPTY.encode()), list(EMPTY.encode())])
def test_json_to_json_empty_document(data):
    out = q.convert(data, "json", "JSON")
    assert type(out) is str
    assert out == EMPTY + "\n"


@needs_json
def test_invalid_json_names_json():
    with pytest.raises(q.ConversionError) as info:
        q.convert(b"[", "json", "json")
    assert str(info.value).startswith("invalid json input: ")


@needs_json
def test_json_reader_takes_raw_bytes():
    # Not UTF-8: the JSON reader reports it itself, not the front end's check.
    with pytest.raises(q.ConversionError) as info:
        q.convert(b"\xff", "json", "json")
    assert str(info.value).startswith("invalid json input: ")
    assert "not UTF-8: invalid utf-8" not in str(info.value)


@needs_json
def test_canonical_fixture_round_trips_byte_for_byte():
    if not os.path.exists(FIXTURE):
        pytest.skip("tests/fixtures/canonical.json is not there yet")
    with open(FIXTURE, "rb") as f:
        data = f.read()
    out = q.convert(data, "json", "json")
    assert out.encode() == data.rstrip(b"\n") + b"\n"
    assert q.convert(out, "json", "json") == out


@pytest.mark.parametrize("to, kind", [("docx", bytes), ("odt", bytes), ("epub", bytes),
                                      ("ipynb", str), ("json", str), ("html", str), ("plain", str),
                                      ("latex", str), ("rst", str), ("asciidoc", str),
                                      ("commonmark", str), ("gfm", str), ("markdown", str)])
def test_result_type_per_output(to, kind):
    if not _built("json", to):
        pytest.skip(f"no {to} writer or no JSON reader yet")
    assert type(q.convert(EMPTY, "json", to)) is kind


def _paragraph_doc(i):
    words = [{"t": "Str", "c": f"word{i}-{k}"} for k in range(50 + i)]
    inlines = []
    for w in words:
        inlines += [w, {"t": "Space"}]
    doc = {"pandoc-api-version": [1, 23, 1], "meta": {},
           "blocks": [{"t": "Para", "c": inlines[:-1]}] * (20 + i)}
    return json.dumps(doc, separators=(",", ":")).encode()


def _documents():
    if _built("json", "json"):
        return [(_paragraph_doc(i), "json", "json") for i in range(8)]
    # Without a reader the conversions still run unlocked and fail at
    # different places, so each thread has its own answer.
    return [(b"x" * (1000 * i) + b"\xff", "html", "json") for i in range(8)]


def _run(args):
    try:
        return q.convert(*args)
    except q.ConversionError as e:
        return "error: " + str(e)


def test_eight_threads_give_what_one_thread_gives():
    docs = _documents()
    expected = [_run(d) for d in docs]
    assert len(set(expected)) == len(docs)
    results = [[None] * 20 for _ in docs]
    barrier = threading.Barrier(len(docs))

    def work(i):
        barrier.wait()
        for k in range(20):
            results[i][k] = _run(docs[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(docs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, got in enumerate(results):
        assert got == [expected[i]] * 20


def test_second_subinterpreter_is_refused():
    try:
        import _xxsubinterpreters as interpreters
    except ImportError:
        try:
            import _interpreters as interpreters
        except ImportError:
            pytest.skip("this Python offers no way to start a sub-interpreter")
    r, w = os.pipe()
    code = "\n".join([
        "import os, sys",
        f"sys.path.insert(0, {os.path.dirname(q.__file__)!r})",
        "try:",
        "    import _quillery",
        f"    os.write({w}, b'imported')",
        "except ImportError as e:",
        f"    os.write({w}, ('ImportError: ' + str(e)).encode())",
    ])
    interp = interpreters.create()
    try:
        interpreters.run_string(interp, code)
    finally:
        interpreters.destroy(interp)
    os.close(w)
    with os.fdopen(r, "rb") as f:
        said = f.read().decode()
    assert said.startswith("ImportError: ")
    assert "sub-interpreters" in said
    # The first interpreter's module still works.
    assert q.formats()[0] == "markdown"
