"""Converting AsciiDoc with asciidoctor (a real consumer, in its secure
mode), many documents per run; collecting its warnings and the text of the
HTML it makes, and checking that text against the document it came from:
the document's words in their order, no AsciiDoc markup left over, no
description list the document does not have, every image's title, every
code text shown as written, every link to a URL a link, and every link to
an anchor of the document landing on an anchor."""
import html
import html.parser
import json
import os
import re
import shutil
import subprocess
import tempfile

from jsondoc import cell_ids, elements, fragment_target, html_anchor_ids
from text_survival import missing_words

ASCIIDOCTOR = shutil.which("asciidoctor")
WORD = re.compile(r"\w+")
HREF = re.compile(r'<a href="#([^"]*)"')
ID = re.compile(r'\sid="([^"]*)"')
IMG_TITLE = re.compile(r'\stitle="([^"]*)"')
CODE = re.compile(r"<code>(.*?)</code>", re.S)
TAG = re.compile(r"<[^>]*>")
A_HREF = re.compile(r'<a href="([^"]*)"')
# Link targets asciidoctor reads as links standing alone: URLs of its
# schemes, and addresses whose domain ends in a dot and two to five letters.
URL = re.compile(r"(?:https?|ftp|irc)://[^\s\"]+|mailto:[^\s\"]+\.[A-Za-z]{2,5}")
# What asciidoctor leaves in the text when it does not read our markup:
# marks, passthroughs, anchors, macros, attribute references, escapes
# (a directive's backslash that asciidoctor does not drop).
MARKUP = ["`", "++", "[[", "]]", "__", "**", "##", "footnote:", "link:", "image:", "latexmath:", "{empty}",
          "{plus}", "{vbar}", "{blank}", "\\|", "\\!", "'''", "[discrete]", "[source", "[verse]", "options=",
          "cols=", "====", "+", "]#", "[.", "[#", "[line-through]", "*", "\\include::", "\\ifdef::",
          "\\ifndef::", "\\ifeval::", "\\endif::"]
# Inlines and blocks whose text a reader does not see as words.
SKIP = {"Image", "RawInline", "RawBlock", "Math"}


class _Text(html.parser.HTMLParser):
    """The text of an HTML page as a browser shows it, a space for each tag
    (text in an attribute is no text)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []

    def handle_starttag(self, tag, attrs):
        self.parts.append(" ")

    def handle_endtag(self, tag):
        self.parts.append(" ")

    def handle_data(self, data):
        self.parts.append(data)


def page_text(page):
    parser = _Text()
    parser.feed(page)
    parser.close()
    return "".join(parser.parts)


def convert_all(texts):
    """[(messages, text, html)] for a list of AsciiDoc texts."""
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
            body = page = ""
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    page = f.read()
                body = page_text(page)
            else:
                messages.append(f"no output for d{i}.adoc: {log[-500:]}")
            results.append((messages, body, page))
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


def internal_links(json_text):
    """How many links of the document point at an anchor it has (the
    identifier of a heading, a division, a code block, a table, a table
    cell, a figure, a span, a link or an empty HTML anchor), leaving out
    links in notes, images and links, which a writer may write as text."""
    blocks = json.loads(json_text)["blocks"]
    ids, targets = set(html_anchor_ids(blocks)), []
    stack = [(blocks, False)]
    while stack:
        x, aside = stack.pop()
        if isinstance(x, list):
            stack.extend((y, aside) for y in x)
        elif isinstance(x, dict):
            t, c = x.get("t"), x.get("c")
            if t in ("Header", "Div", "Span", "Link", "CodeBlock", "Table", "Figure"):
                ident = (c[1] if t == "Header" else c[0])[0]
                if ident:
                    ids.add(ident)
            if t == "Table":
                ids.update(cell_ids(c))
            if t == "Link" and not aside and c[2][0].startswith("#"):
                targets.append(c[2][0][1:])
            if c is not None:
                stack.append((c, aside or t in ("Note", "Image", "Link")))
    return sum(1 for t in targets if fragment_target(t, ids) is not None)


def image_titles(json_text):
    """The titles of the document's images, each on one line."""
    titles = []
    for x in elements(json.loads(json_text)["blocks"]):
        if x.get("t") == "Image" and x["c"][2][1]:
            titles.append(" ".join(x["c"][2][1].split()))
    return titles


def missing_titles(json_text, page):
    """The image titles of the document that the consumer's HTML lacks."""
    shown = {" ".join(html.unescape(t).split()) for t in IMG_TITLE.findall(page)}
    return [t for t in image_titles(json_text) if t not in shown]


def _outside_images(json_text):
    """The elements of a document outside image descriptions, whose text a
    writer writes as alternative text."""
    return elements(json.loads(json_text)["blocks"], not_inside=("Image",))


def missing_code(json_text, page):
    """The code texts of the document (outside image descriptions) that no
    code element of the consumer's HTML shows exactly as written."""
    shown = {html.unescape(TAG.sub("", c)) for c in CODE.findall(page)}
    return [x["c"][1] for x in _outside_images(json_text)
            if x.get("t") == "Code" and x["c"][1].strip() and x["c"][1] not in shown]


def _shows_target(link):
    """Whether a link's text is its target (or, for "mailto:", the address),
    as an autolink's is."""
    text = "".join(i["c"] for i in link["c"][1] if i.get("t") == "Str") if len(link["c"][1]) == 1 else None
    target = link["c"][2][0]
    return text is not None and text != "" and (text == target or target == "mailto:" + text)


def missing_links(json_text, page):
    """The URLs (of the kinds URL matches, or shown as the link's text) that
    the document's links, outside image descriptions, point at more often
    than the consumer's HTML has links to them."""
    wanted = {}
    for x in _outside_images(json_text):
        if x.get("t") == "Link" and (URL.fullmatch(x["c"][2][0]) or _shows_target(x)):
            wanted[x["c"][2][0]] = wanted.get(x["c"][2][0], 0) + 1
    hrefs = [html.unescape(h) for h in A_HREF.findall(page)]
    return [u for u, n in wanted.items() if hrefs.count(u) < n]


def description_lists(json_text):
    """How many description lists the document has."""
    return json_text.count('"DefinitionList"')


def _table_rows(c):
    """The rows a table writes: its head's when a head cell holds
    anything, each body's, and its foot's."""
    head, bodies, foot = c[3], c[4], c[5]
    rows = len(head[1]) if any(cell[4] for r in head[1] for cell in r[1]) else 0
    rows += sum(len(b[2]) + len(b[3]) for b in bodies)
    return rows + len(foot[1])


def lost_structure(json_text, page):
    """The list items, description terms and table rows of the document
    (outside notes, which a writer may flatten to one line) that the
    consumer's HTML has fewer of: what a list, description list or table
    ended early leaves as text."""
    items = terms = rows = 0
    for x in elements(json.loads(json_text)["blocks"], not_inside=("Note",)):
        t = x.get("t")
        if t == "BulletList":
            items += len(x["c"])
        elif t == "OrderedList":
            items += len(x["c"][1])
        elif t == "DefinitionList":
            terms += len(x["c"])
        elif t == "Table":
            rows += _table_rows(x["c"])
    got = {"list items": page.count("<li>"), "terms": page.count('<dt class="hdlist1">'), "rows": page.count("<tr>")}
    want = {"list items": items, "terms": terms, "rows": rows}
    return [f"{k} {got[k]} of {want[k]}" for k in want if got[k] < want[k]]


def landing_links(page):
    """How many links of a consumer's HTML land on an element of the page
    (footnote links aside, which the consumer makes itself)."""
    ids = {html.unescape(i) for i in ID.findall(page)}
    return sum(1 for h in HREF.findall(page)
               if not h.startswith("_footnote") and fragment_target(html.unescape(h), ids) is not None)


def leftover_markup(source, consumer_text):
    """Markup that the consumer's text shows more often than the document's
    own texts hold it."""
    return [m for m in MARKUP if consumer_text.count(m) > source.count(m)]


def check(cases, outputs):
    """Failures (texts) for (name, json) cases and their AsciiDoc outputs."""
    failures = []
    for (name, j), out, (messages, text, page) in zip(cases, outputs, convert_all(outputs)):
        words, source = document_words(j)
        lost = lost_words(words, text)
        markup = leftover_markup(source, text)
        letters = dict(missing_words(j, text))
        links, landed = internal_links(j), landing_links(page)
        unresolved = f" links {landed} of {links} land" if landed < links else ""
        lists = page.count('<div class="dlist')
        extra = f" {lists} description lists for {description_lists(j)}" if lists > description_lists(j) else ""
        titles = missing_titles(j, page)
        codes, urls = missing_code(j, page), missing_links(j, page)
        structure = lost_structure(j, page)
        if messages or lost or markup or letters or unresolved or extra or titles or codes or urls or structure:
            failures.append(f"{name}: {messages[:2]} lost {lost!r} letters {letters} markup {markup}{unresolved}"
                            f"{extra} titles {titles} code {codes[:3]} links {urls[:3]} structure {structure}"
                            f"\n{out[:600]}")
    return failures
