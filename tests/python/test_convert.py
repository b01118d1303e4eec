"""Whole conversions through `_quillery.convert`: JSON in and out, result
types, concurrency and sub-interpreters."""
import json
import os
import threading

import pytest

import _quillery as q
from conftest import WRITE_FORMATS

EMPTY = '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]}'


@pytest.mark.parametrize("data", [EMPTY.encode(), EMPTY, bytearray(EMPTY.encode()),
                                  memoryview(EMPTY.encode()), list(EMPTY.encode())])
def test_json_to_json_empty_document(data):
    out = q.convert(data, "json", "JSON")
    assert type(out) is str
    assert out == EMPTY + "\n"


def test_invalid_json_names_json():
    with pytest.raises(q.ConversionError) as info:
        q.convert(b"[", "json", "json")
    assert str(info.value).startswith("invalid json input: ")


def test_json_reader_takes_raw_bytes():
    # Not UTF-8: the JSON reader reports it itself, not the front end's check.
    with pytest.raises(q.ConversionError) as info:
        q.convert(b"\xff", "json", "json")
    assert str(info.value).startswith("invalid json input: ")
    assert "not UTF-8: invalid utf-8" not in str(info.value)


@pytest.mark.parametrize("to", WRITE_FORMATS)
def test_result_type_per_output(to):
    # Package formats are bytes; every other output is text.
    kind = bytes if to in ("docx", "odt", "epub") else str
    assert type(q.convert(EMPTY, "json", to)) is kind


def _paragraph_doc(i):
    words = [{"t": "Str", "c": f"word{i}-{k}"} for k in range(50 + i)]
    inlines = []
    for w in words:
        inlines += [w, {"t": "Space"}]
    doc = {"pandoc-api-version": [1, 23, 1], "meta": {},
           "blocks": [{"t": "Para", "c": inlines[:-1]}] * (20 + i)}
    return json.dumps(doc, separators=(",", ":")).encode()


def _run(args):
    try:
        return q.convert(*args)
    except q.ConversionError as e:
        return "error: " + str(e)


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="no /proc/self/task on this system")
def test_conversions_start_no_threads():
    # Big conversions back to back, then a pause: memory is handed back on
    # the caller's thread, never by a thread of the module's own.
    before = set(os.listdir("/proc/self/task"))
    text = "*a* b `c` [d](e)\n\n" * 400_000
    for to in ("html", "json", "html"):
        q.convert(text, "gfm", to)
    threading.Event().wait(0.7)
    assert set(os.listdir("/proc/self/task")) == before


def test_eight_threads_give_what_one_thread_gives():
    # Successes and failures alike: each thread has its own answer.
    docs = [(_paragraph_doc(i), "json", "json") for i in range(4)]
    docs += [(b"x" * (1000 * i) + b"\xff", "html", "json") for i in range(4)]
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
