"""Small helpers the shape files share to build package inputs."""
import io
import zipfile


def package(parts, mimetype=None):
    """A ZIP package in memory from {name: text or bytes}; `mimetype` first and
    stored when given (ODT, EPUB)."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        if mimetype is not None:
            z.writestr(zipfile.ZipInfo("mimetype"), mimetype, compress_type=zipfile.ZIP_STORED)
        for name, data in parts.items():
            z.writestr(name, data)
    return buf.getvalue()
