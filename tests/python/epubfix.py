"""Small EPUB packages built in memory for the reader tests."""
import io
import zipfile

CONTAINER = ('<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
             '<rootfiles><rootfile full-path="{}" media-type="application/oebps-package+xml"/></rootfiles></container>')


def xhtml(body):
    return ('<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml" '
            'xmlns:epub="http://www.idpf.org/2007/ops"><head><title>t</title></head><body>' + body + '</body></html>')


def opf(items, spine, metadata=""):
    """items: [(id, href)], spine: [idref or (idref, linear)]."""
    manifest = "".join(f'<item id="{i}" href="{h}" media-type="application/xhtml+xml"/>' for i, h in items)
    refs = "".join(f'<itemref idref="{r}"/>' if isinstance(r, str) else f'<itemref idref="{r[0]}" linear="{r[1]}"/>'
                   for r in spine)
    return ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/">'
            f'<metadata>{metadata}</metadata><manifest>{manifest}</manifest><spine>{refs}</spine></package>')


def package(files, opf_path="OEBPS/content.opf", container=None):
    """files: {name: text or bytes}; the container points at opf_path."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        z.writestr("META-INF/container.xml", CONTAINER.format(opf_path) if container is None else container)
        for name, data in files.items():
            z.writestr(name, data)
    return buf.getvalue()


def book(chapters, metadata="", folder="OEBPS", extra=None, spine=None):
    """chapters: [(href, body)] under folder; spine defaults to all in order."""
    files = {f"{folder}/{h}" if folder else h: xhtml(b) for h, b in chapters}
    items = [(f"c{k}", h) for k, (h, _) in enumerate(chapters)]
    files[f"{folder}/content.opf" if folder else "content.opf"] = opf(
        items, spine if spine is not None else [i for i, _ in items], metadata)
    files.update(extra or {})
    return package(files, f"{folder}/content.opf" if folder else "content.opf")
