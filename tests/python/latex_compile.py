"""Compiling LaTeX fragments with pdflatex inside the test preamble, many
fragments per run; a failing run is split to name the fragments at fault."""
import os
import re
import shutil
import subprocess
import tempfile

PREAMBLE = os.path.join(os.path.dirname(__file__), "..", "fixtures", "latex_preamble.tex")
PDFLATEX = shutil.which("pdflatex")


def _unicode_declarations(text):
    # Fonts are the surrounding document's business: every character beyond
    # ASCII is declared, so that only the writer's own LaTeX is judged.
    points = sorted({ord(c) for c in text if ord(c) >= 0xA0})
    return "".join("\\DeclareUnicodeCharacter{%04X}{?}\n" % p for p in points)


def _run(fragments, workdir):
    body = "\n\n\\clearpage\n".join(fragments)
    with open(PREAMBLE, encoding="utf-8") as f:
        preamble = f.read()
    doc = preamble + _unicode_declarations(body) + "\\begin{document}\n" + body + "\n\\end{document}\n"
    path = os.path.join(workdir, "doc.tex")
    with open(path, "w", encoding="utf-8") as f:
        f.write(doc)
    proc = subprocess.run([PDFLATEX, "-interaction=nonstopmode", "-halt-on-error", "doc.tex"],
                          cwd=workdir, capture_output=True, timeout=600)
    log = proc.stdout.decode("utf-8", "replace")
    errors = [m.group(0) for m in re.finditer(r"^! .*(?:\n.*){0,3}", log, re.M)]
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
