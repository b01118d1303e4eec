"""Parsing reStructuredText with docutils (a real consumer) and judging what
it reads: the messages it reports at warning level and above, the words of
the document in their order (the body, then the footnotes), and markup it
shows as text instead of reading it."""
import io
import json
import re

from jsondoc import cell_ids, elements, fragment_target, html_anchor_ids

try:
    import docutils.core
    import docutils.nodes
    import docutils.utils
    from docutils.parsers.rst import roles
except ImportError:  # the tests that need it skip
    docutils = None

SETTINGS = {
    "report_level": 2,
    "halt_level": 5,
    "file_insertion_enabled": False,
    "raw_enabled": False,
    "syntax_highlight": "none",
    "warning_stream": io.StringIO(),
    "input_encoding": "unicode",
}

# Raw content is refused by these settings by design: the raw directive's
# refusal is not a fault of the text.
ALLOWED = ('"raw" directive disabled.',)

WORD = re.compile(r"\w+")
# Markup that shows in docutils' text when it was not read as markup: each
# may stand in the consumer's text no more often than in the document's own.
MARKUP = ("`", "*", "|", "\\", "__", "]_", ":sup:", ":sub:", ":math:", ":literal:", ":raw-latex:", ".. ")


def _raw_latex_role(name, rawtext, text, lineno, inliner, options=None, content=None):
    return [docutils.nodes.inline(rawtext, text, classes=["raw-latex"])], []


if docutils is not None:
    # The writer's role for raw LaTeX; documents define it with the raw role.
    roles.register_local_role("raw-latex", _raw_latex_role)


def doctree(text):
    """(messages at level 2 and above, docutils' document tree) of an rst text."""
    settings = dict(SETTINGS, warning_stream=io.StringIO())
    doc = docutils.core.publish_doctree(text, settings_overrides=settings)
    found = list(doc.findall(docutils.nodes.system_message))
    # Messages of the transforms (unknown target names, anonymous hyperlink
    # mismatches) are kept beside the tree, not in it.
    messages = [n.astext() for n in found + list(doc.transform_messages)
                if n["level"] >= 2 and not any(a in n.astext() for a in ALLOWED)]
    for node in found:
        if node.parent is not None:
            node.parent.remove(node)
    return messages, doc


def parse(text):
    """(messages at level 2 and above, document text) of an rst text."""
    messages, doc = doctree(text)
    return messages, doc.astext()


# ---- what the document holds, in the writer's order ----

class _Flat:
    """The text of a document in the JSON form: the body and each footnote
    (the notes of the body in order, then those inside them, eight deep at
    most), and every character the document itself writes."""

    def __init__(self):
        self.body = []
        self.notes = []
        self.chars = []
        self.queue = []  # (blocks, depth) of the notes met, in order

    def walk(self, blocks):
        self.blocks(blocks, self.body, 0)
        k = 0
        while k < len(self.queue):
            blocks, depth = self.queue[k]
            note = []
            self.notes.append(note)
            self.blocks(blocks, note, depth)
            k += 1

    def blocks(self, blocks, out, in_note):
        for b in blocks:
            self.block(b, out, in_note)
            out.append(" ")

    def block(self, b, out, in_note):
        t, c = b["t"], b.get("c")
        if t in ("Plain", "Para", "Header"):
            self.inlines(c[2] if t == "Header" else c, out, in_note)
        elif t == "LineBlock":
            for line in c:
                self.inlines(line, out, in_note)
                out.append(" ")
        elif t == "CodeBlock":
            out.append(f" {c[1]} ")
            self.chars.append(c[1])
        elif t == "RawBlock":
            if c[0] == "rst":
                self.chars.append(c[1])
        elif t == "BlockQuote":
            self.blocks(c, out, in_note)
        elif t == "OrderedList":
            for item in c[1]:
                self.blocks(item, out, in_note)
        elif t == "BulletList":
            for item in c:
                self.blocks(item, out, in_note)
        elif t == "DefinitionList":
            for term, defs in c:
                self.inlines(term, out, in_note)
                out.append(" ")
                for d in defs:
                    self.blocks(d, out, in_note)
        elif t == "Table":
            self.blocks(c[1][1], out, in_note)
            rows = list(c[3][1])
            for body in c[4]:
                rows += body[2] + body[3]
            rows += c[5][1]
            for r in rows:
                for cell in r[1]:
                    self.blocks(cell[4], out, in_note)
        elif t == "Figure":
            self.blocks(c[2], out, in_note)
            self.blocks(c[1][1], out, in_note)
        elif t == "Div":
            self.blocks(c[1], out, in_note)

    def inlines(self, inlines, out, in_note):
        for i in inlines:
            t, c = i["t"], i.get("c")
            if t == "Str":
                out.append(c)
                self.chars.append(c)
            elif t in ("Space", "SoftBreak", "LineBreak"):
                out.append(" ")
                self.chars.append(" ")
            elif t in ("Emph", "Underline", "Strong", "Superscript", "Subscript", "SmallCaps"):
                self.inlines(c, out, in_note)
            elif t == "Strikeout":
                out.append("[STRIKEOUT:")
                self.inlines(c, out, in_note)
                out.append("]")
            elif t == "Quoted":
                # Written between curly quotes, which part words.
                single = c[0]["t"] == "SingleQuote"
                out.append("\u2018" if single else "\u201c")
                self.inlines(c[1], out, in_note)
                out.append("\u2019" if single else "\u201d")
            elif t == "Cite":
                self.inlines(c[1], out, in_note)
            elif t in ("Span", "Link"):
                self.inlines(c[1], out, in_note)
                if t == "Link":
                    self.chars.append(c[2][0])
            elif t == "Code":
                out.append(c[1])
                self.chars.append(c[1])
            elif t in ("Math", "RawInline"):
                # Read as math, or raw content that is not text.
                out.append(" ")
                self.chars.append(c[1])
            elif t == "Note":
                out.append(" ")
                if in_note < 8:
                    self.queue.append((c, in_note + 1))
            elif t == "Image":
                # Its description is no text read (a substitution's name),
                # but the notes in it are.
                self.inlines(c[1], [], in_note)


def _count_quotes(blocks):
    """(fewest, most) block quotes a document in the JSON form shows: its own
    that hold something besides one quote (a quote of a quote alone is one
    deeper indent), and at most all its own and the captions of figures
    written without the figure directive."""
    fewest = most = 0
    for node in elements(blocks):
        if node.get("t") in ("BlockQuote", "Figure"):
            most += 1
        if node.get("t") == "BlockQuote" and node["c"] and not (
                len(node["c"]) == 1 and node["c"][0].get("t") == "BlockQuote"):
            fewest += 1
    return fewest, most


def _target_ids(blocks):
    """The identifiers of the headings, containers, code blocks, tables,
    table cells, figures, spans, links and empty HTML anchors of a document
    in the JSON form, at any depth: what a link to "#..." can land on."""
    ids = set(html_anchor_ids(blocks))
    for node in elements(blocks):
        t, c = node.get("t"), node.get("c")
        if t == "Header" and c[1][0]:
            ids.add(c[1][0])
        elif t in ("Div", "Span", "Link", "CodeBlock", "Table", "Figure") and c[0][0]:
            ids.add(c[0][0])
        if t == "Table":
            ids.update(cell_ids(c))
    return ids


def document_words(json_text):
    """(body words, [words of each footnote], the document's own text)."""
    f = _Flat()
    f.walk(json.loads(json_text)["blocks"])
    return WORD.findall("".join(f.body)), [WORD.findall("".join(n)) for n in f.notes], "".join(f.chars)


# ---- what docutils read ----

SKIPPED = ("comment", "substitution_definition", "target", "raw", "label", "image")
SPACED = ("footnote_reference", "math", "math_block")


def _read_text(node, out):
    name = node.tagname
    if name in SKIPPED or (name == "inline" and "raw-latex" in node.get("classes", [])):
        out.append(" ")
        return
    if name in SPACED:
        out.append(" ")
        return
    if isinstance(node, docutils.nodes.Text):
        out.append(node.astext())
        return
    block = not isinstance(node, docutils.nodes.Inline)
    if block:
        out.append(" ")
    for child in node.children:
        _read_text(child, out)
    if block:
        out.append(" ")


def consumer_words(doc):
    """(body words, [words of each footnote], the whole text) of docutils' tree."""
    footnotes = list(doc.findall(docutils.nodes.footnote))
    notes = []
    for fn in footnotes:
        out = []
        _read_text(fn, out)
        notes.append(WORD.findall("".join(out)))
        fn.parent.remove(fn)
    body = []
    _read_text(doc, body)
    text = "".join(body) + " ".join(" ".join(n) for n in notes)
    return WORD.findall("".join(body)), notes, text


def _in_order(expected, got):
    """The first word of `expected` not found in `got` in order (None when all are)."""
    it = iter(got)
    for k, w in enumerate(expected):
        if not any(g == w for g in it):
            return f"word {k} {w!r} (after {expected[max(0, k - 3):k]})"
    return None


def judge(json_text, rst_text):
    """What docutils finds wrong with the rst written for a document: its
    messages, words lost or out of order, and markup left as text."""
    messages, doc = doctree(rst_text)
    problems = list(messages)
    body, notes, own = document_words(json_text)
    all_text = "".join(_all_text(doc))
    got_body, got_notes, _ = consumer_words(doc)
    lost = _in_order(body, got_body)
    if lost:
        problems.append(f"body lost {lost}")
    if len(got_notes) < len(notes):
        problems.append(f"{len(notes)} notes, {len(got_notes)} footnotes read")
    for k, (want, got) in enumerate(zip(notes, got_notes)):
        lost = _in_order(want, got)
        if lost:
            problems.append(f"footnote {k + 1} lost {lost}")
    # Every link to a heading or container lands on an element of docutils'
    # tree: by the name of its target (a reference docutils resolved) or by
    # an id docutils gave.
    blocks = json.loads(json_text)["blocks"]
    # Indented text read as a block quote, or a block quote read as part of
    # the block before it.
    quotes = len(list(doc.findall(docutils.nodes.block_quote)))
    fewest, most = _count_quotes(blocks)
    if not fewest <= quotes <= most:
        problems.append(f"{quotes} block quotes read, {fewest} to {most} in the document")
    targets = _target_ids(blocks)
    for ref in doc.findall(docutils.nodes.reference):
        uri = ref.get("refuri", "")
        if (uri.startswith("#") and fragment_target(uri[1:], targets) is not None
                and fragment_target(uri[1:], doc.ids) is None):
            problems.append(f"link to {uri!r} does not land")
    for mark in MARKUP:
        if all_text.count(mark) > own.count(mark):
            problems.append(f"markup left as text: {mark!r} {all_text.count(mark)} times, "
                            f"{own.count(mark)} in the document")
    return problems


def _all_text(doc):
    """The text a reader sees (literal and code included, math and raw left out)."""
    out = []
    for node in doc.findall(docutils.nodes.Text):
        p = node.parent
        skip = False
        while p is not None:
            if p.tagname in SKIPPED or p.tagname in ("math", "math_block") or (
                    p.tagname == "inline" and "raw-latex" in p.get("classes", [])):
                skip = True
                break
            p = p.parent
        if not skip:
            out.append(node.astext())
    return out

