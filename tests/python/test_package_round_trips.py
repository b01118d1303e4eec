"""Real documents through DOCX and ODT twice: document -> package -> json ->
package -> json. A document settles when its second pass gives the JSON of
its first. Every document named in the fixture settled before (in the
previous release or since): each must still settle, so the counts are no
fewer either. The fixture holds names only; the documents are the READMEs
(md/, read as gfm) and web pages (html/, read as html) of
../shared/corpus/realworld.tar.xz.

After a change that makes more documents settle, the fixture takes them in:
    QUILLERY_BUILD_DIR=build python3 bench/realworld.py roundtrip --list LIST
and the lines of LIST added to tests/fixtures/settled_round_trips.txt."""
import os
import tarfile
from concurrent.futures import ThreadPoolExecutor

import pytest

import _quillery as q
from conftest import REPO, shared

FORMATS = ("docx", "odt")
FIXTURE = os.path.join(REPO, "tests", "fixtures", "settled_round_trips.txt")


def documents(tarball):
    """(name, bytes, reader) of every README and page of the archive."""
    with tarfile.open(tarball) as tar:
        for member in tar:
            if not member.isfile():
                continue
            name = member.name.lstrip("./")
            if name.startswith("md/") and name.endswith((".md", ".markdown")):
                yield name, tar.extractfile(member).read(), "gfm"
            elif name.startswith("html/") and name.endswith(".html"):
                yield name, tar.extractfile(member).read(), "html"


def settles(data, reader, fmt):
    try:
        first = q.convert(q.convert(data, reader, fmt), fmt, "json")
        second = q.convert(q.convert(first, "json", fmt), fmt, "json")
    except q.ConversionError:
        return False
    return first == second


def baseline():
    """Per format, the names of the documents that settled before."""
    out = {fmt: set() for fmt in FORMATS}
    with open(FIXTURE, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                fmt, name = line.split()
                out[fmt].add(name)
    return out


def test_documents_that_settled_still_settle_through_docx_and_odt():
    docs = list(documents(shared("corpus", "realworld.tar.xz")))
    before = baseline()
    names = {name for name, _, _ in docs}
    assert all(b <= names for b in before.values()), "the fixture names documents the archive does not hold"
    # The conversions release the interpreter lock: threads run them side by side.
    jobs = [(name, data, reader, fmt) for name, data, reader in docs for fmt in FORMATS]
    with ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        results = list(pool.map(lambda j: settles(j[1], j[2], j[3]), jobs))
    now = {fmt: set() for fmt in FORMATS}
    for (name, _, _, fmt), ok in zip(jobs, results):
        if ok:
            now[fmt].add(name)
    stopped = [f"{fmt} ({len(gone)}): {', '.join(sorted(gone))}"
               for fmt in FORMATS if (gone := before[fmt] - now[fmt])]
    if stopped:
        pytest.fail("documents that no longer settle after one round trip: " + "; ".join(stopped), pytrace=False)
