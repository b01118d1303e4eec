"""Internal links of the DOCX and ODT packages as LibreOffice follows them:
exported to PDF, a link that lands is a link annotation to a place of the
document (LibreOffice leaves out one whose bookmark it cannot find). A
link whose fragment is percent-encoded lands on the bookmark of the
identifier it decodes to: LibreOffice decodes a link's target before it
looks for the bookmark, as a browser does."""
import re
import subprocess
import zlib

import pytest

import _quillery as q
from conftest import soffice_command
from jsondoc import SPACE, S, P, doc, header, link, span

# (name, document, the texts of the links that land).
CASES = [
    ("percent-encoded", doc(
        P(link([S("1")], "#a%20b"), SPACE, link([S("2")], "#%C3%A9t%C3%A9"), SPACE, link([S("3")], "#50%"), SPACE,
          link([S("4")], "#h%2Fx"), SPACE, link([S("5")], "#x%20y")),
        header(2, [S("Head")], "h/x"),
        P(span([], "a b"), S("x"), SPACE, span([S("e")], "\u00e9t\u00e9"), SPACE, span([S("p")], "50%"))),
     ["1", "2", "3", "4"]),
    ("anchors as READMEs write them", q.convert(
        '<a id="top"></a>\n\n# Title <a name="v2"></a>\n\nText <a id=\'v3\'/> more.\n\n<a id="rb"/>\n\nPara.\n\n'
        '[1](#top) [2](#v2) [3](#v3) [4](#rb) [5](#nowhere)\n', "gfm", "json"),
     ["1", "2", "3", "4"]),
]


def _landing_links(pdf):
    """The texts of a PDF's link annotations that go to a place of it."""
    texts = [pdf]
    for m in re.finditer(rb"stream\r?\n(.*?)endstream", pdf, re.S):
        try:
            texts.append(zlib.decompress(m.group(1)))
        except zlib.error:
            pass
    landing = []
    for annotation in re.findall(rb"/Subtype\s*/Link(.*?)endobj", b"\n".join(texts), re.S):
        contents = re.search(rb"/Contents\s*<([0-9A-Fa-f]*)>", annotation)
        if contents and re.search(rb"/Dest\s*\[", annotation):
            landing.append(bytes.fromhex(contents.group(1).decode()).decode("utf-16"))
    return sorted(landing)


def test_libreoffice_follows_internal_links(tmp_path):
    soffice = soffice_command(tmp_path)
    if soffice is None:
        pytest.skip("LibreOffice (soffice) is not installed")
    paths = []
    for k, (_, tree, _) in enumerate(CASES):
        for fmt in ("docx", "odt"):
            path = tmp_path / f"case{k}-{fmt}.{fmt}"
            path.write_bytes(q.convert(tree, "json", fmt))
            paths.append(path)
    subprocess.run([*soffice, "--convert-to", "pdf", "--outdir", str(tmp_path), *map(str, paths)],
                   timeout=300, capture_output=True)
    found = {p.name: _landing_links(p.with_suffix(".pdf").read_bytes()) for p in paths}
    assert found == {f"case{k}-{fmt}.{fmt}": lands for k, (_, _, lands) in enumerate(CASES) for fmt in ("docx", "odt")}
