"""Converting AsciiDoc with asciidoctor (a real consumer, in its secure
mode), many documents per run; collecting its warnings and the text of the
HTML it makes, and checking that text against the document it came from:
the document's words in their order, and no AsciiDoc markup left over."""
import html
import json
import os
import re
import shutil
import subprocess
import tempfile

from text_survival import missing_words

ASCIIDOCTOR = shutil.which("asciidoctor")
TAG = re.compile(r"<[^>]*>")
WORD = re.compile(r"\w+")
# What asciidoctor leaves in the text when it does not read our markup:
# marks, passthroughs, anchors, macros, attribute references, escapes.
MARKUP = ["`", "++", "[[", "]]", "__", "**", "##", "footnote:", "link:", "image:", "latexmath:", "{empty}",
          "{plus}", "{vbar}", "{blank}", "\\|", "\\!", "'''", "[discrete]", "[source", "[verse]", "options=",
          "cols=", "===="]
# Inlines and blocks whose text a reader does not see as words.
SKIP = {"Image", "RawInline", "RawBlock", "Math"}


def convert_all(texts):
    """[(messages, text)] for a list of AsciiDoc texts."""
    with tempfile.TemporaryDirectory() as d:
        names = []
        for i, t in enumerate(texts):
            name = os.path.join(d, f"d{i}.adoc")
            with open(name, "w", encoding="utf-8") as f:
                f.write(t)
            names.append(name)
        # The secure mode keeps every path inside the working directory.
        proc = subprocess.run([ASCIIDOCTOR, "-S", "secure", "-s", "--failure-level=WARN", "-B", d, "-D", d] + names,
                              capture_output=True, timeout=900, cwd=d)
        log = proc.stderr.decode("utf-8", "replace")
        results = []
        for i in range(len(texts)):
            messages = [line for line in log.splitlines() if f"d{i}.adoc:" in line]
            path = os.path.join(d, f"d{i}.html")
            body = ""
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    body = html.unescape(TAG.sub(" ", f.read()))
            else:
                messages.append(f"no output for d{i}.adoc: {log[-500:]}")
            results.append((messages, body))
        return results


def _texts(node, words, notes, source):
    """Walks a JSON node: words outside notes go to `words`, every note's
    blocks to `notes` (read after the text, as footnotes are), and every
    text a consumer may show verbatim to `source`."""
    stack = [node]
    while stack:
        x = stack.pop()
        if isinstance(x, list):
            stack.extend(reversed(x))
        elif isinstance(x, dict):
            t = x.get("t")
            c = x.get("c")
            if t == "Note":
                notes.append(c)
                continue
            if t in ("Link", "Image"):
                source.append(c[2][0])
            if t in ("RawBlock", "RawInline", "Math"):
                source.append(c[1])
            if t in SKIP:
                continue
            if t == "Str":
                words.extend(WORD.findall(c))
                source.append(c)
            elif t in ("Code", "CodeBlock"):
                words.extend(WORD.findall(c[1]))
                source.append(c[1])
            elif c is not None:
                stack.append(c)


def _join_strs(node):
    """Adjacent Str inlines joined: a writer writes them as one word."""
    stack = [node]
    while stack:
        x = stack.pop()
        if isinstance(x, list):
            i = 0
            while i + 1 < len(x):
                a, b = x[i], x[i + 1]
                if isinstance(a, dict) and isinstance(b, dict) and a.get("t") == b.get("t") == "Str":
                    x[i] = {"t": "Str", "c": a["c"] + b["c"]}
                    del x[i + 1]
                else:
                    i += 1
            stack.extend(x)
        elif isinstance(x, dict) and "c" in x:
            stack.append(x["c"])
    return node


def document_words(json_text):
    """The words of a document in reading order, as lists: the text's own
    words first, then each footnote's (asciidoctor places footnotes apart
    from the text, inside a table cell or at the end), and the texts the
    document holds."""
    text, notes, source = [], [], []
    _texts(_join_strs(json.loads(json_text)["blocks"]), text, notes, source)
    lists = [text]
    i = 0
    while i < len(notes):
        words = []
        _texts(notes[i], words, notes, source)
        lists.append(words)
        i += 1
    return lists, "\n".join(source)


def lost_words(expected, consumer_text):
    """The first word of each list in `expected` that the consumer's words
    do not hold in order, with some words around it; None when every list
    is there in order."""
    got = WORD.findall(consumer_text)
    for words in expected:
        j = 0
        for i, w in enumerate(words):
            while j < len(got) and got[j] != w:
                j += 1
            if j == len(got):
                return " ".join(words[max(0, i - 3):i]) + " [" + w + "] " + " ".join(words[i + 1:i + 4])
            j += 1
    return None


def leftover_markup(source, consumer_text):
    """Markup that the consumer's text shows more often than the document's
    own texts hold it."""
    return [m for m in MARKUP if consumer_text.count(m) > source.count(m)]


def check(cases, outputs):
    """Failures (texts) for (name, json) cases and their AsciiDoc outputs."""
    failures = []
    for (name, j), out, (messages, text) in zip(cases, outputs, convert_all(outputs)):
        words, source = document_words(j)
        lost = lost_words(words, text)
        markup = leftover_markup(source, text)
        letters = dict(missing_words(j, text))
        if messages or lost or markup or letters:
            failures.append(f"{name}: {messages[:2]} lost {lost!r} letters {letters} markup {markup}\n{out[:600]}")
    return failures
