"""Compiling LaTeX fragments with pdflatex inside the test preamble, many
fragments per run; a failing run is split to name the fragments at fault.

The judge reads what was typeset too: the same document is typeset to DVI
by the same engine and turned into text by dvi2tty (TeX Live), and the words
of the document tree must stand in that text in their order, with no control
word left over that the document's own text does not hold."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import zlib

PREAMBLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "preamble.tex")
# The tests' images are no files: each is typeset as a word.
_NO_IMAGE_FILES = "\\renewcommand{\\includegraphics}[2][]{[image]}\n"
PDFLATEX = shutil.which("pdflatex")
DVI2TTY = shutil.which("dvi2tty")

_SEPARATOR = "QQFRAGMENTQQ"
# No hyphenation, so that every word stands whole in the text read back.
_WHOLE_WORDS = "\\hyphenpenalty=10000\\exhyphenpenalty=10000\n"
# What stands past a page's foot: a box taller than the page (TeX says
# where it found it: in the output routine, or at a line of the input when
# the box is put together there), or a float taller than the page.
_PAST_THE_PAGE = (r"Overfull \\vbox \([0-9.]+pt too high\) (?:has occurred while|detected at line)"
                  r"|Float too large for page by [0-9.]+pt")
_REFUSED = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]")
# The characters of a verbatim line that surely fit on the page.
_CODE_LINE_READ = 60


def _unicode_declarations(text):
    # Fonts are the surrounding document's business: every character beyond
    # ASCII is declared, so that only the writer's own LaTeX is judged; a
    # line may break after each, or lines of such characters alone would run
    # off the page.
    points = sorted({ord(c) for c in text if ord(c) >= 0xA0})
    return "".join("\\DeclareUnicodeCharacter{%04X}{?\\allowbreak{}}\n" % p for p in points)


def _document(fragments):
    body = "".join(f"\\clearpage\n{_SEPARATOR}{i}\n\\clearpage\n{_WHOLE_WORDS}{f}\n\n"
                   for i, f in enumerate(fragments))
    with open(PREAMBLE, encoding="utf-8") as f:
        preamble = f.read()
    return preamble + _NO_IMAGE_FILES + _unicode_declarations(body) + "\\begin{document}\n" + body + "\\end{document}\n"


def _run(fragments, workdir, dvi=False):
    path = os.path.join(workdir, "doc.tex")
    with open(path, "w", encoding="utf-8") as f:
        f.write(_document(fragments))
    command = [PDFLATEX, "-interaction=nonstopmode", "-halt-on-error"]
    if dvi:
        command.append("-output-format=dvi")
    proc = subprocess.run(command + ["doc.tex"], cwd=workdir, capture_output=True, timeout=600)
    log = proc.stdout.decode("utf-8", "replace")
    errors = [m.group(0) for m in re.finditer(r"^! .*(?:\n.*){0,3}", log, re.M)]
    # A box or float taller than the page is put on it whole: what stands
    # past the page's foot is cut from the page, though the DVI still holds
    # it.
    errors += [m.group(0) for m in re.finditer(_PAST_THE_PAGE, log)]
    if proc.returncode != 0 and not errors:
        errors = [log[-2000:]]
    return errors


def compile_errors(named_fragments, batch=200):
    """Compiles (name, latex) pairs in batches; returns [(name, error)] of
    the fragments that fail on their own."""
    failures = []
    with tempfile.TemporaryDirectory() as workdir:
        for start in range(0, len(named_fragments), batch):
            chunk = named_fragments[start:start + batch]
            if not _run([latex for _, latex in chunk], workdir):
                continue
            for name, latex in chunk:
                errors = _run([latex], workdir)
                if errors:
                    failures.append((name, errors[0]))
    return failures


# What pdflatex says of a document's links: a \hyperref to a label that no
# \label wrote (hyperref typesets its text without a link), a label written
# twice (the links go to the last), and pdfTeX's warnings of a link whose
# destination no anchor made and of a destination made twice (the second is
# dropped).
_UNDEFINED = re.compile(r"Hyper reference `([^']*)' on page")
_LABEL_TWICE = re.compile(r"Label `([^']*)' multiply defined")
_DANGLING = re.compile(r"name\{(.*?)\} has been referenced but does not exist")
_TWICE = re.compile(r"destination with the same identifier \(name\{(.*?)\}\) has been already used")


def _pdf_text(data):
    """The PDF's bytes with its compressed streams inflated after them."""
    out = [data]
    for m in re.finditer(rb"stream\r?\n(.*?)endstream", data, re.S):
        try:
            out.append(zlib.decompress(m.group(1)))
        except zlib.error:
            pass
    return b"\n".join(out)


def _link_destinations(pdf, dangling):
    """The named destination of each internal link of a PDF, in order, or
    None where the PDF defines no destination of that name but the one
    pdfTeX puts in for a name that no anchor made (`dangling`)."""
    pdf = _pdf_text(pdf)
    named = set()
    for names in re.findall(rb"/Names\s*\[(.*?)\]", pdf, re.S):
        named.update(n.decode("latin-1") for n in re.findall(rb"\(([^()]*)\)\s*\d+ 0 R", names))
    # Link annotations only (the outline's entries go to places too).
    link = rb"/Subtype\s*/Link(?:(?!endobj|/Subtype|/Title|/URI).)*?/S\s*/GoTo\s*/D\s*\(([^()]*)\)"
    goes = (d.decode("latin-1") for d in re.findall(link, pdf, re.S))
    return [d if d in named and d not in dangling else None for d in goes]


def links(fragment, workdir):
    """Compiles a fragment in a document of its own in `workdir` (a folder of
    its own: the files another document left there would name its labels
    and destinations), twice, as a label is known from the second run on;
    returns (errors, references and destinations that its links name and
    it lacks, labels and destinations made twice, the destination of each
    internal link of the PDF but the marks of notes, or None where it has
    none)."""
    with open(os.path.join(workdir, "doc.tex"), "w", encoding="utf-8") as f:
        f.write(_document([fragment]))
    for _ in range(2):
        proc = subprocess.run([PDFLATEX, "-interaction=nonstopmode", "-halt-on-error", "doc.tex"], cwd=workdir,
                              capture_output=True, timeout=600)
        # pdfTeX breaks its messages at 79 characters.
        log = proc.stdout.decode("utf-8", "replace").replace("\n", "")
        if proc.returncode:
            return re.findall(r"! [^!]*?(?=l\.\d|$)", log)[:3] or [log[-2000:]], [], [], []
    dangling = _DANGLING.findall(log)
    with open(os.path.join(workdir, "doc.pdf"), "rb") as f:
        # A note's mark is a link of hyperref's own, to its text.
        goes = [d for d in _link_destinations(f.read(), set(dangling)) if d is None or not d.startswith("Hfootnote.")]
    return [], _UNDEFINED.findall(log) + dangling, _LABEL_TWICE.findall(log) + _TWICE.findall(log), goes


def destinations(fragments):
    """links() of each fragment, each in a folder of its own."""
    results = []
    for fragment in fragments:
        with tempfile.TemporaryDirectory() as workdir:
            results.append(links(fragment, workdir))
    return results


def typeset_texts(fragments, workdir):
    """The text of each fragment as typeset, read from the DVI."""
    if _run(fragments, workdir, dvi=True):
        return None
    proc = subprocess.run([DVI2TTY, "-q", "-w332", "doc.dvi"], cwd=workdir, capture_output=True, timeout=600)
    text = proc.stdout.decode("latin-1")
    # dvi2tty continues a line too wide for its page with "*" at the end
    # and " *" at the start of the next.
    text = re.sub(r"\*\n \*", "", text)
    parts = re.split(_SEPARATOR + r"(\d+)", text)
    texts = [""] * len(fragments)
    for k in range(1, len(parts) - 1, 2):
        texts[int(parts[k])] = parts[k + 1]
    return texts


def words(text):
    return re.findall(r"[A-Za-z0-9]+", text)


def _missing(expected, typeset):
    """The first word of `expected` that does not follow, in order and with
    its letters together, in `typeset` (the typeset letters and digits run
    together: the typesetting's own spacing does not count), with the words
    before it; None when all do."""
    at = 0
    for i, w in enumerate(expected):
        at = typeset.find(w, at)
        if at < 0:
            return " ".join(expected[max(0, i - 8):i]) + " [" + w + "]"
        at += len(w)
    return None


def _leftovers(typeset_text, source_text):
    """Control words in the typeset text that the document's text does not
    hold: markup shown instead of read."""
    return sorted(set(re.findall(r"\\[A-Za-z]+", typeset_text)) - set(re.findall(r"\\[A-Za-z]+", source_text)))


def judge(named, batch=100):
    """Compiles (name, latex, segments, source text) cases, where segments
    are lists of words that must each stand in order in the typeset text
    (the main text, and each note or float, which TeX places apart) and
    source text is the document's own text; returns [(name, problem)]."""
    failures = compile_errors([(n, latex) for n, latex, _, _ in named], batch)
    failed = {n for n, _ in failures}
    good = [c for c in named if c[0] not in failed]
    if DVI2TTY is None:
        return failures
    with tempfile.TemporaryDirectory() as workdir:
        for start in range(0, len(good), batch):
            chunk = good[start:start + batch]
            texts = typeset_texts([latex for _, latex, _, _ in chunk], workdir)
            assert texts is not None, "typesetting to DVI failed where the PDF compiled"
            for (name, _, segments, source), text in zip(chunk, texts):
                typeset = "".join(words(text))
                for segment in segments:
                    lost = _missing(segment, typeset)
                    if lost:
                        failures.append((name, "words lost or out of order: ..." + lost))
                        break
                extra = _leftovers(text, source)
                if extra:
                    failures.append((name, "markup left in the typeset text: " + " ".join(extra)))
    return failures


# ---- the words a document should show, from its tree (JSON form) ----

def expected_segments(document_json):
    """(segments, source text) of a document: the words of the main text in
    order, and one list for each note, figure and table cell (placed apart by
    TeX, or read back across a row);
    math, raw code and image descriptions (but for their notes), which are not
    typeset as words, and table cells past the column count (not written) are
    left out."""
    tree = json.loads(document_json)
    segments = [[]]

    def text(t, segment):
        # Characters TeX refuses are not written.
        segment.append(_REFUSED.sub("", t))

    def note(content):
        words_of_note = []
        segments.append(words_of_note)
        blocks(content, words_of_note)

    def description_notes(items):
        for x in items:
            t, c = x["t"], x.get("c")
            if t == "Note":
                note(c)
            elif t in ("Link", "Span", "Quoted", "Cite", "Image"):
                description_notes(c[1])
            elif isinstance(c, list) and t not in ("Code", "Math", "RawInline"):
                description_notes(c)

    def inlines(items, segment):
        for x in items:
            t, c = x["t"], x.get("c")
            if t == "Str":
                text(c, segment)
            elif t == "Code":
                text(c[1], segment)
            elif t in ("Space", "SoftBreak", "LineBreak", "Math", "RawInline"):
                segment.append(" ")
            elif t == "Image":
                # The description is not typeset, but its notes are.
                segment.append(" ")
                description_notes(c[1])
            elif t == "Note":
                # Each note's text stands apart, a note inside a note too;
                # its mark, a number, parts the words beside it.
                segment.append(" ")
                note(c)
            elif t in ("Link", "Span", "Quoted", "Cite"):
                inlines(c[1], segment)
            else:
                inlines(c, segment)

    def table(c, segment):
        caption, colspecs, head, bodies, foot = c[1], c[2], c[3], c[4], c[5]
        blocks(caption[1], segment)
        n = max(1, len(colspecs))
        rows = list(head[1])
        for body in bodies:
            rows += body[2] + body[3]
        rows += foot[1]
        for r in rows:
            for cell in r[1][:n]:
                # A cell of several lines is read back line by line across
                # its row: each cell is a list of its own.
                words_of_cell = []
                segments.append(words_of_cell)
                blocks(cell[4], words_of_cell)

    def blocks(items, segment):
        for b in items:
            segment.append(" ")
            t, c = b["t"], b.get("c")
            if t in ("Plain", "Para"):
                inlines(c, segment)
            elif t == "LineBlock":
                for line in c:
                    inlines(line, segment)
                    segment.append(" ")
            elif t == "CodeBlock":
                # Verbatim lines do not break: past the page's edge a line
                # is not read back (nor by a reader).
                text("\n".join(line[:_CODE_LINE_READ] for line in c[1].split("\n")), segment)
            elif t == "BlockQuote":
                blocks(c, segment)
            elif t == "OrderedList":
                for item in c[1]:
                    blocks(item, segment)
            elif t == "BulletList":
                for item in c:
                    blocks(item, segment)
            elif t == "DefinitionList":
                for term, defs in c:
                    inlines(term, segment)
                    for d in defs:
                        blocks(d, segment)
            elif t == "Header":
                inlines(c[2], segment)
            elif t == "Table":
                table(c, segment)
            elif t == "Figure":
                figure = []
                segments.append(figure)
                blocks(c[2], figure)
                blocks(c[1][1], figure)
            elif t == "Div":
                blocks(c[1], segment)
            segment.append(" ")

    blocks(tree["blocks"], segments[0])
    texts = ["".join(s) for s in segments]
    return [w for w in (words(t) for t in texts) if w], " ".join(texts)


PDFTOTEXT = shutil.which("pdftotext")
_BOX = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="[-\d.]+" yMax="[-\d.]+">([^<]*)</word>')


def word_boxes(fragments, workdir):
    """Where each word of each fragment stands on its page: a list of
    (word, left x, top y) in points per fragment, read from the PDF.
    pdflatex runs three times, so that longtable's column widths settle."""
    path = os.path.join(workdir, "doc.tex")
    with open(path, "w", encoding="utf-8") as f:
        f.write(_document(fragments))
    for _ in range(3):
        proc = subprocess.run([PDFLATEX, "-interaction=nonstopmode", "-halt-on-error", "doc.tex"], cwd=workdir,
                              capture_output=True, timeout=600)
        assert proc.returncode == 0, proc.stdout.decode("utf-8", "replace")[-2000:]
    subprocess.run([PDFTOTEXT, "-bbox", "doc.pdf", "boxes.html"], cwd=workdir, check=True, timeout=600)
    with open(os.path.join(workdir, "boxes.html"), encoding="utf-8") as f:
        page = f.read()
    boxes = [[] for _ in fragments]
    current = None
    for m in _BOX.finditer(page):
        word = m.group(3)
        if word.startswith(_SEPARATOR):
            current = int(word[len(_SEPARATOR):])
        elif current is not None:
            boxes[current].append((word, float(m.group(1)), float(m.group(2))))
    return boxes
