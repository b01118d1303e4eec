"""Byte-identity of every format's output, before and after a change.

Converts a fixed corpus into every output format and keeps a SHA-256 of each
result (or of its error text):
  - every CommonMark and GFM conformance example, read as commonmark, gfm and
    markdown (each example on its own);
  - the Pro Git book (../shared/corpus), read as gfm, markdown and html;
  - the office-made packages of the corpus (docx, odt, epub);
  - tests/fixtures/canonical.json.

    QUILLERY_BUILD_DIR=build python3 bench/identity.py --save /tmp/before
    ... change, rebuild ...
    QUILLERY_BUILD_DIR=build python3 bench/identity.py --check /tmp/before

--check prints each output that differs (with the first differing
characters when the saved side kept it) and exits 1 when any does.
--only FMT,... limits the writers; --small skips the Pro Git book.
"""
import argparse
import hashlib
import json
import lzma
import os
import sys

_build = os.environ.get("QUILLERY_BUILD_DIR")
if _build:
    sys.path.insert(0, os.path.abspath(_build))

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED = os.path.join(REPO, "..", "shared")
FENCE = "`" * 32
WRITERS = ["html", "json", "gfm", "commonmark", "markdown", "latex", "rst", "asciidoc", "plain",
           "ipynb", "docx", "odt", "epub"]


def examples(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out, i = [], 0
    while i < len(lines):
        if lines[i].startswith(FENCE + " example"):
            j, md = i + 1, []
            while lines[j] != ".":
                md.append(lines[j])
                j += 1
            while lines[j] != FENCE:
                j += 1
            out.append(("\n".join(md) + "\n" if md else "").replace("\u2192", "\t"))
            i = j
        i += 1
    return out


def corpus(small):
    """(name, data, from_format) of every input."""
    folder = os.path.join(SHARED, "conformance")
    if not os.path.isdir(folder):
        sys.exit("../shared (the shared test data beside the repository) is absent")
    for fname in sorted(os.listdir(folder)):
        if not fname.endswith(".txt"):
            continue
        suite = fname.split("-")[0]
        for k, text in enumerate(examples(os.path.join(folder, fname)), 1):
            for dialect in ("commonmark", "gfm", "markdown"):
                yield f"{suite}{k}.{dialect}", text, dialect
    cdir = os.path.join(SHARED, "corpus")
    if not small:
        with lzma.open(os.path.join(cdir, "progit.md.xz")) as f:
            md = f.read().decode()
        with lzma.open(os.path.join(cdir, "progit.html.xz")) as f:
            html = f.read().decode()
        yield "progit.gfm", md, "gfm"
        yield "progit.markdown", md, "markdown"
        yield "progit.html", html, "html"
    for fname in sorted(os.listdir(cdir)):
        ext = fname.rsplit(".", 1)[-1]
        if ext in ("docx", "odt", "epub"):
            with open(os.path.join(cdir, fname), "rb") as f:
                yield fname, f.read(), ext
    with open(os.path.join(REPO, "tests", "fixtures", "canonical.json"), encoding="utf-8") as f:
        yield "canonical.json", f.read(), "json"


def run(writers, small):
    import _quillery as q
    results = {}
    for name, data, frm in corpus(small):
        for to in writers:
            try:
                out = q.convert(data, frm, to)
            except q.ConversionError as e:
                out = f"ERROR {e}"
            if isinstance(out, str):
                out = out.encode("utf-8", "surrogatepass")
            results[f"{name}->{to}"] = out
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--save")
    ap.add_argument("--check")
    ap.add_argument("--only")
    ap.add_argument("--small", action="store_true")
    a = ap.parse_args()
    if not (a.save or a.check):
        ap.error("give --save DIR or --check DIR")
    writers = a.only.split(",") if a.only else WRITERS
    results = run(writers, a.small)
    hashes = {k: hashlib.sha256(v).hexdigest() for k, v in results.items()}
    if a.save:
        os.makedirs(a.save, exist_ok=True)
        with open(os.path.join(a.save, "hashes.json"), "w") as f:
            json.dump(hashes, f, indent=0, sort_keys=True)
        # Texts of the small outputs, to show where a later run differs.
        with open(os.path.join(a.save, "texts.json"), "w") as f:
            json.dump({k: v.decode("utf-8", "replace") for k, v in results.items()
                       if len(v) < 20000 and not k.endswith(("->docx", "->odt", "->epub"))}, f)
        print(f"saved {len(hashes)} output hashes to {a.save}")
    if a.check:
        with open(os.path.join(a.check, "hashes.json")) as f:
            saved = json.load(f)
        texts = {}
        tpath = os.path.join(a.check, "texts.json")
        if os.path.exists(tpath):
            with open(tpath) as f:
                texts = json.load(f)
        bad = 0
        for k, h in hashes.items():
            if k not in saved:
                print(f"  {k}: not saved before")
            elif saved[k] != h:
                bad += 1
                where = ""
                if k in texts:
                    old, new = texts[k], results[k].decode("utf-8", "replace")
                    i = next((i for i, (x, y) in enumerate(zip(old, new)) if x != y), min(len(old), len(new)))
                    where = f": at {i} {old[i:i + 50]!r} -> {new[i:i + 50]!r}"
                print(f"  DIFFERS {k}{where}")
        print(f"identity: {len(hashes) - bad} of {len(hashes)} outputs byte-identical to {a.check}")
        sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
