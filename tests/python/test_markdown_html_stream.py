"""Markdown to HTML is written block by block as it is read: the text must be
exactly what the whole document read first and then written makes
(Markdown -> JSON -> HTML goes through the whole-document writer)."""
import pytest

import _quillery as q

DIALECTS = ("commonmark", "gfm", "markdown")


def whole(text, dialect):
    return q.convert(q.convert(text, dialect, "json"), "json", "html")


NOTES = """```python
x = 1
```

Text[^a] and[^b] again[^a], inline^[an ^[inner] note].

```python
y = 2
```

[^a]: Note a

    ```python
    in_a = 1
    ```

[^b]: Note b.

```ruby
z = 3
```
"""

HEADERS = "# Intro\n\ntext\n\n# Intro\n\n## Intro\n\n<h1>raw</h1>\n\n# Intro 1\n\n# Intro\n"

LISTS = "- a\n  - b\n    1. c\n    2. d[^n]\n\n      > quote\n- [ ] task\n- [x] done\n\n[^n]: in a list\n"

TABLE = "| a | b |\n|:--|--:|\n| 1 | `2` |\n| x[^t] |\n\n[^t]: in a cell\n"

RAW_END = "para\n\n<div>\nraw\n</div>\n"

DOCUMENTS = {
    "notes and code": NOTES,
    "duplicate headers": HEADERS,
    "nested lists": LISTS,
    "table": TABLE,
    "raw html last": RAW_END,
    "empty": "",
    "blank lines": "\n \n\n",
    "front matter": "---\ntitle: T\n---\n\n# T\n\nx^[n]\n",
}


@pytest.mark.parametrize("dialect", DIALECTS)
@pytest.mark.parametrize("name", sorted(DOCUMENTS))
def test_streamed_is_whole(name, dialect):
    text = DOCUMENTS[name]
    assert q.convert(text, dialect, "html") == whole(text, dialect)
    assert q.convert(text.encode(), dialect, "html") == whole(text, dialect)


@pytest.mark.parametrize("dialect", DIALECTS)
def test_long_document_across_many_pieces(dialect):
    # Long enough that the text goes out in many pieces; header identifiers
    # and note numbers are counted across them.
    parts = []
    for i in range(3000):
        parts.append(f"# Part\n\nParagraph {i} with a note[^n{i % 7}] and `code`.\n\n```c\nint x{i};\n```\n")
    parts += [f"[^n{k}]: Note {k}\n\n    ```c\n    note({k});\n    ```\n" for k in range(7)]
    text = "\n".join(parts) + "<p>last</p>\n"
    out = q.convert(text, dialect, "html")
    assert len(out) > 1 << 19
    assert out == whole(text, dialect)
    if dialect != "commonmark":
        assert 'id="part-2999"' in out


@pytest.mark.parametrize("dialect", DIALECTS)
@pytest.mark.parametrize("note", [False, True])
def test_long_blocks(dialect, note):
    # One long paragraph, then one long list: each goes out while it is
    # written, once nothing after it in the block can change its text.
    tail = "[^x]\n\n[^x]: the note\n" if note else "\n"
    para = " ".join(f"*w{i}* `c` \u00e9{i}\u20ac" for i in range(60000)) + tail
    items = "".join(f"- item {i}\n\n  ```c\n  x{i}\n  ```\n" for i in range(5000)) + "- last" + tail
    for text in (para, items, "```c\nfirst\n```\n\n" + para + "\n" + items):
        assert q.convert(text, dialect, "html") == whole(text, dialect)


FLOODS = ["*a", "`a", "$a", "a ", "&amp;a", "*a_a**a~~a~a^a`a<a![[a]($a\"a'a"]


@pytest.mark.parametrize("dialect", DIALECTS)
@pytest.mark.parametrize("unit", FLOODS)
def test_long_paragraph_written_while_read(dialect, unit):
    # A long paragraph's beginning is written while it is read and put in
    # its place among the blocks around it, notes and code numbered after.
    flood = unit * (400000 // len(unit))
    for text in (flood, "```c\nfirst\n```\n\n# H\n\n" + flood + " [^n] end\n\n[^n]: note\n\n```c\nx\n```\n"):
        assert q.convert(text, dialect, "html") == whole(text, dialect)
