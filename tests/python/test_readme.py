"""The README's format table says what this build can read and write, and the
other tests take the formats that exist from it; keep it true."""
import contextlib
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import struct
import tempfile
import textwrap
import zlib

import pytest

import _quillery as q
from conftest import FORMAT_TABLE, python_env, shared

REPO = pathlib.Path(__file__).resolve().parents[2]
# Code in several languages, to meet many of the highlighter's token classes.
LANGUAGES_SAMPLE = """```python
import os
@decorator
def f(x: int = 0x1F, y=1.5) -> str:
    \"\"\"Doc.\"\"\"
    return f"{x}\\n" + 'c' if x is None else print(x)  # TODO: note
```

```c
#include <stdio.h>
int main(void) { char c = 'a'; unsigned long n = 10UL; return sizeof(n) + NULL; }
```

```bash
for f in *.txt; do echo "$f" ${HOME} $((1 + 2)); done
```

```ruby
class A < B; def m(*args) = @x ||= :sym; end
```

```rust
fn main() { let v: Vec<u8> = vec![1, 2]; println!("{:?}", v); }
```
"""

EMPTY = '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]}'
SAMPLE = ('{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Header","c":[1,["h",[],[]],'
          '[{"t":"Str","c":"Title"}]]},{"t":"Para","c":[{"t":"Emph","c":[{"t":"Str","c":"x"}]}]}]}')


def outcome(*args):
    """What a call gives: its result, or the text of its ConversionError."""
    try:
        return q.convert(*args)
    except q.ConversionError as e:
        return f"error: {e}"


def test_readme_lists_every_format():
    listed = {r.name for r in FORMAT_TABLE} | {a for r in FORMAT_TABLE for a in r.aliases}
    assert set(q.formats()) <= listed
    assert len(FORMAT_TABLE) == len(set(q.formats())) - 1  # pandoc_markdown is the alias of `markdown`


@pytest.mark.parametrize("row", FORMAT_TABLE, ids=[r.name for r in FORMAT_TABLE])
def test_aliases_select_their_row(row):
    for alias in row.aliases:
        assert outcome(SAMPLE, "json", alias) == outcome(SAMPLE, "json", row.name), alias
        assert outcome(b"a\xff", alias, "json") == outcome(b"a\xff", row.name, "json"), alias


def _shown(name):
    # The name a format's messages use.
    return {"markdown": "pandoc_markdown", "commonmark": "markdown"}.get(name, name)


@pytest.mark.parametrize("row", FORMAT_TABLE, ids=[r.name for r in FORMAT_TABLE])
def test_readme_row_matches_the_build(row):
    # A "yes" row reads and writes the empty document.
    shown = _shown(row.name)
    read = outcome(b"", row.name, "json")
    if row.read == "yes":
        # Empty input is a document, or an error of that format's reader.
        assert not read.startswith("error:") or read.startswith(f"error: invalid {shown} input: "), (
            f"README.md says `{row.name}` can be read: {read}")
    else:
        assert row.read == "never (output only)"
        assert read == f"error: cannot read {shown}: it is an output-only format"
    written = outcome(EMPTY, "json", row.name)
    assert row.write == "yes"
    # Package formats give bytes; errors are always text.
    assert isinstance(written, bytes) or not written.startswith("error:"), (
        f"README.md says `{row.name}` can be written: {written}")



def readme_block(heading, language):
    """The first fenced block of `language` under the README heading `heading`
    (indented blocks inside list items included)."""
    text = (REPO / "README.md").read_text(encoding="utf-8")
    section = text.split(f"\n{heading}\n", 1)[1]
    m = re.search(rf"^( *)```{language}\n(.*?)^\1```$", section, re.M | re.S)
    return textwrap.dedent(m.group(2))


def test_readme_file_to_file_example_runs(tmp_path, monkeypatch):
    # Run in a copy of the repository's folder (the sample alone), with the
    # temporary folders made under tmp_path/temp.
    work, temp = tmp_path / "work", tmp_path / "temp"
    (work / "examples").mkdir(parents=True)
    temp.mkdir()
    shutil.copy(REPO / "examples" / "sample.md", work / "examples" / "sample.md")
    monkeypatch.chdir(work)
    monkeypatch.setattr(tempfile, "tempdir", str(temp))
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(readme_block("### From file to file", "python"), {})
    # The files went to one new folder, named in the last line; the
    # repository's folder gained none.
    assert sorted(p.relative_to(work).as_posix() for p in work.rglob("*")) == ["examples", "examples/sample.md"]
    [out] = temp.iterdir()
    assert sorted(p.name for p in out.iterdir()) == ["sample.docx", "sample.html"]
    data = (REPO / "examples" / "sample.md").read_bytes()
    assert (out / "sample.html").read_text(encoding="utf-8") == q.convert(data, "gfm", "html")
    docx = q.convert(data, "gfm", "docx")
    assert (out / "sample.docx").read_bytes() == docx
    assert printed.getvalue() == q.convert(docx, "docx", "gfm") + f"\nsample.html and sample.docx are in {out}\n"


def test_readme_install_by_hand_says_root_needs_no_sudo():
    # Where one is root there may be no sudo: right after its command, the
    # route by hand says to leave it out.
    text = (REPO / "README.md").read_text(encoding="utf-8")
    by_hand = text.split("2. By hand, with just what the module needs:\n", 1)[1]
    block, after = re.match(r"\n   ```sh\n(.*?)   ```\n\n(.*?)\n\n", by_hand, re.S).groups()
    assert block.splitlines()[0] == "   sudo apt-get install g++ pkg-config libgumbo-dev libdeflate-dev python3-dev"
    assert after == ("   As root, leave `sudo` out (`apt-get install ...`): a system without it,\n"
                     "   such as a container, has no `sudo` command, and root needs none.")


def test_the_declared_licence_has_its_text():
    # pyproject.toml declares MIT; the text is LICENSE, which the wheel takes
    # as its licence file by name.
    pyproject = (REPO / "pyproject.toml").read_text(encoding="utf-8")
    assert 'license = { text = "MIT" }' in pyproject
    licence = (REPO / "LICENSE").read_text(encoding="utf-8")
    assert licence.splitlines()[:3] == ["MIT License", "", "Copyright (c) 2026 the quillery developers"]
    assert "Permission is hereby granted, free of charge, to any person obtaining a copy" in licence


def test_readme_page_wrapper_makes_a_page():
    html = q.convert((REPO / "examples" / "sample.md").read_bytes(), "gfm", "html")
    scope = {"html": html}
    exec(readme_block("## Using the output", "python"), scope)
    assert scope["page"] == ('<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>Sample</title>\n'
                             '<link rel="stylesheet" href="highlight.css">\n</head>\n<body>\n' + html + '\n</body>\n</html>\n')
    # Every class the highlighter writes has a colour in the style sheet.
    css = (REPO / "examples" / "highlight.css").read_text()
    coloured = set(re.findall(r"^code span\.(\w\w) \{ color: #[0-9a-f]{6};", css, re.M))
    used = set(re.findall(r'<span class="(\w\w)">', q.convert(LANGUAGES_SAMPLE, "gfm", "html")))
    assert len(used) >= 10
    assert used - coloured == set()


def _compile_lines(block):
    """The lines of a LaTeX recipe that compile body.tex in the current
    folder, beside preamble.tex: from its `printf` on."""
    lines = block.strip().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("printf "))
    return "\n".join(lines[start:]) + "\n"


def _untracked():
    return subprocess.run(["git", "status", "--porcelain", "--untracked-files=all"], cwd=REPO, capture_output=True,
                          text=True, check=True).stdout


@pytest.mark.skipif(shutil.which("pdflatex") is None, reason="pdflatex is not installed")
@pytest.mark.skipif(shutil.which("git") is None or not (REPO / ".git").exists(), reason="not a git checkout")
def test_readme_latex_recipe_compiles(tmp_path):
    # The recipe as written, from the repository's folder, its scratch
    # folder made under tmp_path: the sample's PDF is made there, and the
    # repository gains no file.
    block = readme_block("## Using the output", "sh")
    env = python_env(TMPDIR=str(tmp_path))
    if os.environ.get("QUILLERY_BUILD_DIR"):
        env["PYTHONPATH"] = os.environ["QUILLERY_BUILD_DIR"]
    before = _untracked()
    proc = subprocess.run(["sh", "-e", "-c", block], cwd=REPO, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=300, env=env)
    log = proc.stdout.decode("utf-8", "replace")
    assert proc.returncode == 0, log[-3000:] + proc.stderr.decode("utf-8", "replace")[-3000:]
    assert _untracked() == before
    [scratch] = tmp_path.iterdir()
    assert sorted(p.name for p in scratch.iterdir()) == ["body.tex", "doc.aux", "doc.log", "doc.out", "doc.pdf",
                                                        "doc.tex", "preamble.tex"]
    body = (scratch / "body.tex").read_text(encoding="utf-8")
    assert body == q.convert((REPO / "examples" / "sample.md").read_bytes(), "gfm", "latex")
    assert re.search(r"^Output written on doc\.pdf \(1 page", log, re.M), log[-3000:]
    assert not re.search(r"^! |undefined|Missing character", log, re.M | re.I), log[-3000:]
    # The first run warns as the README says; the second run sets the
    # tables at the widths the first one measured, and asks for no other
    # run: its log asks for none.
    first = log.split("Output written on doc.pdf", 1)[0]
    assert "LaTeX Warning: Label(s) may have changed. Rerun to get cross-references right." in first
    assert "Package rerunfilecheck Warning: File `doc.out' has changed." in first
    last = (scratch / "doc.log").read_text(encoding="latin-1")
    assert "\\begin{longtable}" in body
    assert not re.search(r"Warning: .*(?:changed|Rerun)", last), last[-3000:]


# A README as projects write them: a badge (an SVG on the web), a remote
# logo, a local PNG that is there, a screenshot that is not, a local SVG,
# an image named beyond ASCII, an image inside the page as a data: URI of
# thousands of characters, two named by long addresses (the box shows the
# first 1,000 characters of a longer one), emoji, and a directory tree in
# box drawing.
LONG_ADDRESS = "https://example.com/" + "".join(f"s{i:03d}" for i in range(150)) + ".png"
HUGE_ADDRESS = "https://example.com/" + "".join(f"h{i:04d}" for i in range(800)) + ".png"
README_LIKE = """# Project \u2728

[![Build](https://img.shields.io/badge/build-passing-green.svg?branch=main)](https://ci.example.com/project)
![Logo](https://example.com/logo.png)

Fast \U0001F680 and small. The local logo ![Here](docs/logo.png) and the
screenshot ![Shot](docs/screenshot.png) and the diagram ![Diagram](docs/diagram.svg)
and the plan ![Plan](docs/sch\u00e9ma_\u2728.png).
Inline ![Dot](data:image/png;base64,""" + "iVBO" * 1000 + """) and
far ![Far](""" + LONG_ADDRESS + """) ![Farther](""" + HUGE_ADDRESS + """) and after them.

```
project/
\u251c\u2500\u2500 src/
\u2502   \u2514\u2500\u2500 main.c
\u2514\u2500\u2500 README.md
```

Done \u26a0\ufe0f here.
"""
# What the PDF shows, every character in order: the frames of the images
# that are not included hold their names, those of the characters the fonts
# lack their code points, box drawing is ASCII; the PNG that is there is
# included; the page number ends the page.
README_LIKE_SHOWN = ("1ProjectU+2728"
                     "https://img.shields.io/badge/build-passing-green.svg?branch=main"
                     "https://example.com/logo.png"
                     "FastU+1F680andsmall.Thelocallogoandthescreenshotdocs/screenshot.png"
                     "andthediagramdocs/diagram.svg"
                     "andtheplandocs/sch\u00e9ma_U+2728.png."
                     "Inlinedata:image/png(3000bytes)andfar" + LONG_ADDRESS + HUGE_ADDRESS[:1000] + "...andafterthem."
                     "project/+--src/|+--main.c+--README.md"
                     "DoneU+26A0here.1")
# The ligatures of the fonts' T1 encoding, at their codes.
_T1_LIGATURES = {0x1B: "ff", 0x1C: "fi", 0x1D: "fl", 0x1E: "ffi", 0x1F: "ffl"}


def _pdf_string(literal):
    """The bytes of a PDF string literal (without its parentheses)."""
    def unescape(m):
        e = m.group(1)
        if e[:1].isdigit():
            return bytes([int(e, 8) & 0xFF])
        return {b"n": b"\n", b"r": b"\r", b"t": b"\t", b"b": b"\b", b"f": b"\f"}.get(e, e)
    return re.sub(rb"\\([0-7]{1,3}|.)", unescape, literal, flags=re.S)


def pdf_text(pdf):
    """The text the page content streams of a pdfTeX PDF show, in their
    order, one text-showing string after another without the spaces between
    words (the fonts' T1 codes read as ASCII, ligatures as their letters)."""
    shown = []
    for dictionary, data in re.findall(rb"<<([^>]*?)>>\s*stream\r?\n(.*?)\r?\nendstream", pdf, re.S):
        if b"/FlateDecode" not in dictionary or b"/Type" in dictionary or b"/Length1" in dictionary:
            continue
        content = zlib.decompress(data)
        if b"BT" not in content:
            continue
        for literal in re.findall(rb"\(((?:\\.|[^\\)])*)\)", content, re.S):
            shown.append("".join(_T1_LIGATURES.get(b, chr(b)) for b in _pdf_string(literal)))
    return "".join(shown)


def _latex_recipe(tmp_path, body):
    shutil.copy(REPO / "examples" / "preamble.tex", tmp_path / "preamble.tex")
    (tmp_path / "body.tex").write_text(body, encoding="utf-8")
    proc = subprocess.run(["sh", "-e", "-c", _compile_lines(readme_block("## Using the output", "sh"))],
                          cwd=tmp_path, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


@pytest.mark.skipif(shutil.which("pdflatex") is None, reason="pdflatex is not installed")
def test_readme_latex_recipe_compiles_a_readme_of_images_and_emoji(tmp_path):
    (tmp_path / "docs").mkdir()
    # A PNG of 2 x 2 red pixels, and an SVG, which pdflatex cannot include.
    rows = b"".join(b"\x00" + b"\xff\x00\x00" * 2 for _ in range(2))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    (tmp_path / "docs" / "logo.png").write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0))
                                                 + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    (tmp_path / "docs" / "diagram.svg").write_text('<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>\n')
    rc, log = _latex_recipe(tmp_path, q.convert(README_LIKE, "gfm", "latex"))
    assert rc == 0, log[-3000:]
    assert not re.search(r"^! ", log, re.M), log[-3000:]
    assert re.search(r"^Output written on doc\.pdf \(1 page", log, re.M), log[-3000:]
    pdf = (tmp_path / "doc.pdf").read_bytes()
    assert pdf_text(pdf) == README_LIKE_SHOWN
    # The local PNG, and it alone, is included as an image.
    assert len(re.findall(rb"/Subtype\s*/Image", pdf)) == 1
    # The boxes of long addresses stand on lines of their own and break
    # where they must: every character of theirs, and the words after
    # them, are on the page, where pdftotext reads them.
    if shutil.which("pdftotext"):
        text = subprocess.run(["pdftotext", "doc.pdf", "-"], cwd=tmp_path, capture_output=True, text=True,
                              check=True).stdout
        assert "andfar" + LONG_ADDRESS + HUGE_ADDRESS[:1000] + "...andafterthem." in re.sub(r"\s", "", text)


# ---- the contributor's commands: one test, one C++ test, the benchmarks ----

def _block_after(lead, language="sh"):
    """The first fenced block of `language` after the README's paragraph that
    starts with `lead`."""
    text = (REPO / "README.md").read_text(encoding="utf-8")
    section = text.split(f"\n{lead}", 1)[1]
    m = re.search(rf"^```{language}\n(.*?)^```$", section, re.M | re.S)
    return m.group(1)


def _tree():
    """The build tree the module under test comes from: the developer's
    (QUILLERY_BUILD_DIR), or the one tools/test.sh builds and installs from."""
    return os.environ.get("QUILLERY_BUILD_DIR") or str(REPO / "build" / "wheel")


def _run_as_written(block):
    """Runs a README block from the repository's folder, its `build` being
    the build tree under test; returns the output of each line."""
    tree = _tree()
    outputs = []
    for line in block.strip().splitlines():
        line = line.replace("$PWD/build", tree).replace("(cd build &&", f"(cd {tree} &&")
        proc = subprocess.run(["sh", "-e", "-c", line], cwd=REPO, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=600, env=python_env(QUILLERY_BUILD_DIR=tree))
        assert proc.returncode == 0, line + "\n" + proc.stdout[-3000:] + proc.stderr[-3000:]
        outputs.append(proc.stdout)
    return outputs


@pytest.mark.parametrize("folder,problem", [("missing", "does not exist"), ("empty", "holds no built _quillery module")])
def test_a_build_tree_without_the_module_stops_the_tests(tmp_path, folder, problem):
    (tmp_path / "empty").mkdir()
    tree = str(tmp_path / folder)
    proc = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                           "tests/python/test_readme.py::test_readme_lists_every_format"], cwd=REPO,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600,
                          env=python_env(QUILLERY_BUILD_DIR=tree))
    assert (proc.returncode, proc.stdout, proc.stderr) == (
        4, "", f"ERROR: QUILLERY_BUILD_DIR names {tree}, which {problem}: build the tree there first, or leave "
               "QUILLERY_BUILD_DIR unset to test the installed module\n\n")


def test_readme_runs_one_python_test():
    one, some = _run_as_written(_block_after("One Python test"))
    assert one.splitlines()[-1].startswith("1 passed in "), one
    # The three package formats' cases of docx, and no others.
    assert re.search(r"^\d+ passed, \d+ deselected in ", some.splitlines()[-1]), some


def test_readme_runs_one_cpp_test():
    (out,) = _run_as_written(_block_after("One C++ test"))
    ran = re.findall(r"^\s*\d+/\d+ Test +#\d+: (\S+) \.", out, re.M)
    assert ran and all("Base64" in name for name in ran), out
    # (CTest 4 leaves out the ", 0 tests failed".)
    summary = re.search(r"^100% tests passed(?:, 0 tests failed)? out of (\d+)$", out, re.M)
    assert summary and int(summary.group(1)) == len(ran), out


def test_readme_runs_the_benchmark():
    block = _block_after("The benchmarks are")
    (usage,) = _run_as_written(block.strip() + " --help")
    assert usage.startswith("usage: compare.py "), usage
    shared("corpus", "progit.md.xz")  # skips without the shared data
    (out,) = _run_as_written(block)
    rows = out.splitlines()
    assert rows[0].split() == ["path", "MB/s", "peer", "MB/s", "x", "peer", "peak/in", "peak", "MB"], out
    assert re.match(r"^json-json +\d+\.\d +$", rows[1]), out


# ---- what a newcomer meets: a path given as text, raw HTML, wide lines ----

def _readme_text():
    """The README with each run of white space one space (code spans may
    break across lines)."""
    return re.sub(r"\s+", " ", (REPO / "README.md").read_text(encoding="utf-8"))


def test_readme_a_file_name_given_as_text_is_converted_as_text(monkeypatch):
    text = _readme_text()
    call, shown = re.search(r'`(convert\("README\.md", "gfm", "html"\))` gives `([^`]+)`', text).groups()
    # The file is there, and it is not read.
    monkeypatch.chdir(REPO)
    assert eval(call, {"convert": q.convert}) == shown + "\n" == "<p>README.md</p>\n"
    fix = re.search(r'Pass the file\'s bytes instead: `([^`]+)`', text).group(1)
    assert eval(fix, {"convert": q.convert}) == q.convert((REPO / "README.md").read_bytes(), "gfm", "html")
    for fmt in ("json", "ipynb"):
        message = re.search(rf"`(invalid {fmt} input: [^`]+)`", text).group(1)
        got = outcome("README.md", fmt, "html")
        assert got.startswith("error: " + message.rstrip(".")), (message, got)


RAW_HTML_README = ('# Tool\n\nPress <kbd>Ctrl</kbd> now.\n\n<p align="center">\n  <img src="logo.png" alt="Logo">\n'
                   '  Rawblockword\n</p>\n\n<details>\n<summary>Summaryword</summary>\n\nInsideword\n\n</details>\n')


def _text_of(output):
    """An output's text: a package's parts that hold the document, as one text."""
    if isinstance(output, str):
        return output
    import zipfile
    z = zipfile.ZipFile(io.BytesIO(output))
    return " ".join(z.read(n).decode("utf-8") for n in z.namelist() if n.endswith((".xml", ".xhtml")))


def test_readme_says_which_writers_keep_raw_html():
    section = _readme_text().split("### Raw HTML in Markdown", 1)[1].split("```python", 1)[0]
    kept = re.findall(r"`(\w+)`", re.search(r"- kept: (.*?); - dropped:", section).group(1))
    dropped = re.findall(r"`(\w+)`", re.search(r"- dropped: (.*?)\.", section).group(1))
    assert sorted(kept + dropped) == sorted(r.name for r in FORMAT_TABLE)
    for fmt in kept:
        out = _text_of(q.convert(RAW_HTML_README, "gfm", fmt))
        assert "Rawblockword" in out and "Summaryword" in out and "Insideword" in out, (fmt, out)
    for fmt in dropped:
        out = _text_of(q.convert(RAW_HTML_README, "gfm", fmt))
        assert "Rawblockword" not in out and "Summaryword" not in out and "Insideword" in out, (fmt, out)
        assert "Ctrl" in out and "kbd" not in out, (fmt, out)
    # The examples, as the text formats among them write them.
    block = re.search(r"so `([^`]+)` leaves nothing in those outputs", section).group(1)
    inline, written = re.search(r"\(`([^`]+)` gives `([^`]+)`, as it does in `rst` too\)", section).groups()
    for fmt in ("latex", "asciidoc", "plain"):
        assert q.convert(block, "gfm", fmt).strip() == "", fmt
    for fmt in ("latex", "asciidoc", "plain", "rst"):
        assert q.convert(inline, "gfm", fmt) == written + "\n", fmt


def test_readme_route_through_html_keeps_the_words_of_raw_html():
    block = readme_block("### Raw HTML in Markdown", "python")
    scope = {"_quillery": q, "data": RAW_HTML_README}
    exec(block, scope)
    assert "Rawblockword" in scope["latex"] and "Summaryword" in scope["latex"], scope["latex"]
    # The other formats that drop raw HTML, by the same route.
    for fmt in ("asciidoc", "plain", "docx", "odt"):
        scope = {"_quillery": q, "data": RAW_HTML_README}
        exec(block.replace('"latex"', f'"{fmt}"'), scope)
        out = _text_of(scope["latex"])
        assert all(w in out for w in ("Ctrl", "Rawblockword", "Summaryword", "Insideword")), (fmt, out)


# A pipe table with a row wider than the page, and code lines wider than it:
# plain, highlighted, and highlighted as one token without spaces (a long
# string).
JS_PIECES = [f"jw{i:02d}" for i in range(60)]
WIDE_README = ("| Option | Meaning |\n|---|---|\n| `--all` | " + " ".join(f"tw{i}" for i in range(60)) + " |\n\n"
               "```\n" + " ".join(f"cw{i}" for i in range(60)) + "\n```\n\n"
               "```python\n" + " + ".join(f"pw{i}" for i in range(40)) + "\n```\n\n"
               "```javascript\nvar s = \"" + "".join(JS_PIECES) + "\";\n```\n")


def _sh_blocks(heading):
    """Every fenced sh block (and its tex blocks) under a README heading, in order."""
    text = (REPO / "README.md").read_text(encoding="utf-8")
    section = text.split(f"\n{heading}\n", 1)[1].split("\n## ", 1)[0]
    return [(lang, textwrap.dedent(body)) for _, lang, body in
            re.findall(r"^( *)```(sh|tex)\n(.*?)^\1```$", section, re.M | re.S)]


def _overfull(log):
    """Where doc.log says a line runs past the edge: in tables, in paragraphs."""
    return (len(re.findall(r"^Overfull \\hbox .* in alignment at", log, re.M)),
            len(re.findall(r"^Overfull \\hbox .* in paragraph at", log, re.M)))


@pytest.mark.skipif(shutil.which("pdflatex") is None, reason="pdflatex is not installed")
def test_readme_latex_wide_lines_and_the_recipe_that_breaks_code_lines(tmp_path):
    (_, plain_recipe), (lang, wrap), (_, wrap_recipe) = _sh_blocks("## Using the output")
    assert lang == "tex"
    plain_recipe = _compile_lines(plain_recipe)
    shutil.copy(REPO / "examples" / "preamble.tex", tmp_path / "preamble.tex")
    (tmp_path / "body.tex").write_text(q.convert(WIDE_README, "gfm", "latex"), encoding="utf-8")
    (tmp_path / "wrap.tex").write_text(wrap, encoding="utf-8")
    shown = {}
    for name, recipe in (("plain", plain_recipe), ("wrap", wrap_recipe)):
        proc = subprocess.run(["sh", "-e", "-c", recipe], cwd=tmp_path, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=300)
        log = (tmp_path / "doc.log").read_text(encoding="latin-1")
        assert proc.returncode == 0 and not re.search(r"^! ", log, re.M), log[-3000:]
        shown[name] = (_overfull(log), log)
        if shutil.which("pdftotext"):
            shown[name] += (subprocess.run(["pdftotext", "doc.pdf", "-"], cwd=tmp_path, capture_output=True,
                                           text=True, check=True).stdout,)
    # The table wraps its row either way. Without the lines the plain code
    # line is named; with them nothing is.
    assert shown["plain"][0] == (0, 1), shown["plain"][1][-3000:]
    assert shown["wrap"][0] == (0, 0), shown["wrap"][1][-3000:]
    if shutil.which("pdftotext"):
        table = [f"tw{i}" for i in range(60)]
        words = re.findall(r"[a-z]w\d+", shown["plain"][2])
        assert [w for w in words if w[0] == "t"] == table
        assert "cw59" not in words and "pw39" not in words
        # The string's pieces run together: read them from the letters and
        # digits alone, where a line broken inside a piece joins it again.
        assert not set(JS_PIECES) <= set(re.findall(r"jw\d\d", re.sub(r"[^a-z0-9]", "", shown["plain"][2])))
        words = re.findall(r"[a-z]w\d+", shown["wrap"][2])
        assert [w for w in words if w[0] != "j"] == table + [f"cw{i}" for i in range(60)] + [f"pw{i}" for i in range(40)]
        assert re.findall(r"jw\d\d", re.sub(r"[^a-z0-9]", "", shown["wrap"][2])) == JS_PIECES


# ---- the developer's trees: the one tools/test.sh built, and one's own ----

def test_readme_builds_and_tests_the_tree_tools_test_sh_built():
    # Run on the tree under test (build/wheel under tools/test.sh): the build
    # as a dry run, one C++ test and one Python test.
    block = _block_after("Developers working on the C++ code")
    build, ctest, pytest_line = block.strip().splitlines()
    tree = _tree()
    assert build == "cmake --build build/wheel" and "(cd build/wheel &&" in ctest
    assert pytest_line.startswith("QUILLERY_BUILD_DIR=$PWD/build/wheel python3 -m pytest tests")
    lines = [build + " -- -n", ctest.replace(")", " -R Base64)"),
             pytest_line.replace(" tests -q", " tests/python/test_readme.py::test_readme_lists_every_format -q")]
    outputs = []
    for line in lines:
        # One pass: the tree's own path may end in build/wheel too.
        line = re.sub(r"(\$PWD/)?build/wheel", lambda _: tree, line)
        proc = subprocess.run(["sh", "-e", "-c", line], cwd=REPO, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=600, env=python_env(QUILLERY_BUILD_DIR=tree))
        assert proc.returncode == 0, line + "\n" + proc.stdout[-3000:] + proc.stderr[-3000:]
        outputs.append(proc.stdout)
    _, ran, one = outputs
    assert re.search(r"^100% tests passed", ran, re.M), ran
    assert one.splitlines()[-1].startswith("1 passed in "), one


def _python_cxx():
    """The compiler pip's build of the module is given: Python's, found on the path."""
    import sysconfig
    words = [w for w in (sysconfig.get_config_var("CXX") or "").split() if not w.startswith("-")]
    return shutil.which(words[0]) if len(words) == 1 else None


@pytest.mark.skipif(shutil.which("cmake") is None or shutil.which("ninja") is None,
                    reason="cmake or ninja is not installed")
def test_a_developer_tree_compiles_with_the_compiler_of_the_wheel(tmp_path):
    expected = _python_cxx()
    assert expected, "Python names no compiler of its own"
    configure = _block_after("A tree of your own").strip().splitlines()[0].split(" && ")[0]
    assert configure == "cmake -S . -B build -G Ninja"
    env = {k: v for k, v in os.environ.items() if k not in ("CXX", "CC")}
    subprocess.run(configure.replace("-B build", f"-B {tmp_path / 'build'}").split(), cwd=REPO, env=env,
                   stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=300)
    cache = (tmp_path / "build" / "CMakeCache.txt").read_text()
    assert re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.M).group(1) == expected
    wheel = REPO / "build" / "wheel" / "CMakeCache.txt"
    if wheel.exists():  # the tree pip built, with Python's compiler as CXX
        assert re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", wheel.read_text(), re.M).group(1) == expected


# ---- highlighted code, and the fuzz targets ----

def _highlight_rows():
    text = (REPO / "README.md").read_text(encoding="utf-8")
    section = text.split("\n### Highlighted code\n", 1)[1].split("\n### ", 1)[0]
    rows = re.findall(r"^\| ([A-Za-z]+) \| (`.*`) \|$", section, re.M)
    return [(language, re.findall(r"`([^`]+)`", names)) for language, names in rows]


def _code_html(name):
    return q.convert(f"```{name}\nx = f(1) # c\n```\n", "gfm", "html")


def test_readme_lists_the_languages_code_is_highlighted_in():
    rows = _highlight_rows()
    assert [language for language, _ in rows] == ["C", "Python", "Rust", "Ruby", "shell"]
    listed = [name for _, names in rows for name in names]
    for _, names in rows:
        # Every name of a row (in any case of letters) gives the first name's highlighting; only the class
        # written on the block is the name's own.
        first = _code_html(names[0])
        assert "<span class=" in first
        for name in names + [names[-1].upper()]:
            assert _code_html(name) == first.replace(f'class="sourceCode {names[0]}"', f'class="sourceCode {name}"', 1)
    # Other names give plain code, every character kept.
    for name in ["cpp", "c++", "javascript", "js", "json", "java", "go", "typescript", "yaml", "html", "pycon",
                 "console", "rubyx", "cs"]:
        assert name not in listed
        assert _code_html(name) == f'<pre class="{name}"><code>x = f(1) # c</code></pre>\n'


@pytest.mark.skipif(shutil.which("clang") is None or shutil.which("clang++") is None,
                    reason="clang is not installed (tools/setup.sh installs it)")
def test_readme_fuzzes_one_target_as_written(tmp_path):
    # The README's commands, with the tree, the corpus and the failures'
    # folder in a folder of the test's own, and a run of ten seconds.
    block = _block_after("This builds one target and fuzzes it for a minute:")
    assert "-max_total_time=60 " in block
    block = (block.replace("build-fuzz", str(tmp_path / "build-fuzz"))
             .replace("fuzz/corpus-html", str(tmp_path / "corpus-html"))
             .replace("-artifact_prefix=fuzz/", f"-artifact_prefix={tmp_path}/")
             .replace("-max_total_time=60 ", "-max_total_time=10 "))
    outputs = []
    for line in block.strip().splitlines():
        proc = subprocess.run(["sh", "-e", "-c", line], cwd=REPO, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=1800, env=python_env())
        assert proc.returncode == 0, line + "\n" + proc.stdout[-3000:] + proc.stderr[-3000:]
        outputs.append(proc.stderr)
    assert re.search(r"^Done \d+ runs in 1[01] second\(s\)$", outputs[-1], re.M), outputs[-1][-3000:]
    assert any((tmp_path / "corpus-html").iterdir())
    assert not list(tmp_path.glob("crash-*"))
