"""The real documents of ../shared/corpus/realworld.tar.xz, before and after a change.

259 READMEs (read as gfm) and 256 web pages (read as html), converted by the
module of one build tree:

    QUILLERY_BUILD_DIR=build python3 bench/realworld.py save DIR [--only latex,rst]
        writes every document in every writer to DIR/<writer>/<document>.<ext>
        (an error as <document>.error)
    python3 bench/realworld.py diff OLD NEW
        names, writer by writer, the outputs that differ between two saves
    QUILLERY_BUILD_DIR=build python3 bench/realworld.py roundtrip [--formats docx,odt] [--list FILE]
        document -> package -> json -> package -> json: counts, per package
        format, the documents whose second pass gives the json of the first;
        --list writes their names ("docx md/000_README.md"), one a line

Outputs are for reading with their consumers, never for a repository.
"""
import argparse
import json
import os
import sys
import tarfile
from concurrent.futures import ProcessPoolExecutor

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARBALL = os.path.join(REPO, "..", "shared", "corpus", "realworld.tar.xz")
WRITERS = {"html": "html", "json": "json", "gfm": "md", "commonmark": "md", "markdown": "md",
           "latex": "tex", "rst": "rst", "asciidoc": "adoc", "plain": "txt", "ipynb": "ipynb",
           "docx": "docx", "odt": "odt", "epub": "epub"}


def module():
    build = os.environ.get("QUILLERY_BUILD_DIR")
    if build:
        sys.path.insert(0, os.path.abspath(build))
    import _quillery
    if build and os.path.dirname(os.path.abspath(_quillery.__file__)) != os.path.abspath(build):
        sys.exit(f"_quillery not found in {build} (found {_quillery.__file__})")
    return _quillery


def documents():
    """(name, bytes, reader) of every document, in the archive's order."""
    if not os.path.exists(TARBALL):
        sys.exit("../shared (the shared test data beside the repository) is absent")
    with tarfile.open(TARBALL) as tar:
        for member in tar:
            if not member.isfile():
                continue
            name = member.name.lstrip("./")
            if name.startswith("md/") and name.endswith((".md", ".markdown")):
                reader = "gfm"
            elif name.startswith("html/") and name.endswith(".html"):
                reader = "html"
            else:
                continue
            yield name, tar.extractfile(member).read(), reader


def _convert_all(job):
    name, data, reader, writers, out = job
    q = module()
    for w in writers:
        base = os.path.join(out, w, name.replace("/", "_"))
        try:
            result = q.convert(data, reader, w)
            path, mode = f"{base}.{WRITERS[w]}", "wb"
            if isinstance(result, str):
                result = result.encode("utf-8", "surrogatepass")
        except q.ConversionError as e:
            path, result = f"{base}.error", str(e).encode()
        with open(path, "wb") as f:
            f.write(result)
    return name


def _roundtrip(job):
    name, data, reader, formats = job
    q = module()
    settled = []
    for fmt in formats:
        try:
            first = q.convert(q.convert(data, reader, fmt), fmt, "json")
            second = q.convert(q.convert(first, "json", fmt), fmt, "json")
        except q.ConversionError:
            continue
        if first == second:
            settled.append(fmt)
    return name, settled


def save(a):
    writers = a.only.split(",") if a.only else list(WRITERS)
    for w in writers:
        os.makedirs(os.path.join(a.dir, w), exist_ok=True)
    jobs = [(n, d, r, writers, a.dir) for n, d, r in documents()]
    with ProcessPoolExecutor(a.jobs) as pool:
        for _ in pool.map(_convert_all, jobs, chunksize=4):
            pass
    print(f"saved {len(jobs)} documents x {len(writers)} writers to {a.dir}")


def diff(a):
    total = 0
    for w in sorted(set(os.listdir(a.old)) | set(os.listdir(a.new))):
        old_dir, new_dir = os.path.join(a.old, w), os.path.join(a.new, w)
        names = set(os.listdir(old_dir) if os.path.isdir(old_dir) else []) | \
            set(os.listdir(new_dir) if os.path.isdir(new_dir) else [])
        differ = []
        for n in sorted(names):
            p, q = os.path.join(old_dir, n), os.path.join(new_dir, n)
            if not (os.path.exists(p) and os.path.exists(q)):
                differ.append(n + (" (only new)" if os.path.exists(q) else " (only old)"))
                continue
            with open(p, "rb") as f, open(q, "rb") as g:
                if f.read() != g.read():
                    differ.append(n)
        total += len(differ)
        print(f"{w}: {len(differ)} differ")
        for n in differ:
            print(f"  {n}")
    print(f"total: {total}")


def roundtrip(a):
    formats = a.formats.split(",")
    jobs = [(n, d, r, formats) for n, d, r in documents()]
    counts = {f: 0 for f in formats}
    lines = []
    with ProcessPoolExecutor(a.jobs) as pool:
        for name, settled in pool.map(_roundtrip, jobs, chunksize=4):
            for f in settled:
                counts[f] += 1
                lines.append(f"{f} {name}")
    for f in formats:
        print(f"{f}: {counts[f]} of {len(jobs)} settle after one round trip")
    if a.list:
        with open(a.list, "w") as out:
            out.write("".join(line + "\n" for line in sorted(lines)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    sub = ap.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("save")
    s.add_argument("dir")
    s.add_argument("--only")
    d = sub.add_parser("diff")
    d.add_argument("old")
    d.add_argument("new")
    r = sub.add_parser("roundtrip")
    r.add_argument("--formats", default="docx,odt")
    r.add_argument("--list")
    a = ap.parse_args()
    {"save": save, "diff": diff, "roundtrip": roundtrip}[a.cmd](a)


if __name__ == "__main__":
    main()
