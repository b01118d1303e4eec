"""Converting AsciiDoc with asciidoctor (a real consumer, in its secure
mode), many documents per run; collecting its warnings and the text of the
HTML it makes."""
import html
import os
import re
import shutil
import subprocess
import tempfile

ASCIIDOCTOR = shutil.which("asciidoctor")
TAG = re.compile(r"<[^>]*>")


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
