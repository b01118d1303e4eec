"""The README's format table says what this build can read and write, and the
other tests take the formats that exist from it; keep it true."""
import contextlib
import io
import pathlib
import re
import shutil
import subprocess
import textwrap

import pytest

import _quillery as q
from conftest import FORMAT_TABLE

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
    (tmp_path / "examples").mkdir()
    shutil.copy(REPO / "examples" / "sample.md", tmp_path / "examples" / "sample.md")
    monkeypatch.chdir(tmp_path)
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(readme_block("### From file to file", "python"), {})
    data = (REPO / "examples" / "sample.md").read_bytes()
    assert (tmp_path / "sample.html").read_text(encoding="utf-8") == q.convert(data, "gfm", "html")
    docx = q.convert(data, "gfm", "docx")
    assert (tmp_path / "sample.docx").read_bytes() == docx
    assert printed.getvalue() == q.convert(docx, "docx", "gfm") + "\n"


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


@pytest.mark.skipif(shutil.which("pdflatex") is None, reason="pdflatex is not installed")
def test_readme_latex_recipe_compiles(tmp_path):
    (tmp_path / "examples").mkdir()
    shutil.copy(REPO / "examples" / "preamble.tex", tmp_path / "examples" / "preamble.tex")
    body = q.convert((REPO / "examples" / "sample.md").read_bytes(), "gfm", "latex")
    (tmp_path / "body.tex").write_text(body, encoding="utf-8")
    proc = subprocess.run(["sh", "-e", "-c", readme_block("## Using the output", "sh")], cwd=tmp_path,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    log = proc.stdout.decode("utf-8", "replace")
    assert proc.returncode == 0, log[-3000:]
    assert re.search(r"^Output written on doc\.pdf \(1 page", log, re.M), log[-3000:]
    # A first run only asks for a second one for its cross-references.
    assert not re.search(r"^! |undefined|Missing character", log, re.M | re.I), log[-3000:]
