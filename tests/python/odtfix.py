"""Builders of ODT packages from literal XML, for reader tests."""
import io
import zipfile

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"')


def content(body, auto="", fonts=""):
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {NS}>'
            f'<office:font-face-decls>{fonts}</office:font-face-decls>'
            f'<office:automatic-styles>{auto}</office:automatic-styles>'
            f'<office:body><office:text>{body}</office:text></office:body></office:document-content>')


def styles_part(styles="", fonts=""):
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document-styles {NS}>'
            f'<office:font-face-decls>{fonts}</office:font-face-decls>'
            f'<office:styles>{styles}</office:styles></office:document-styles>')


def package(body="", auto="", styles=None, fonts="", extra=(), content_xml=None):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
        z.writestr("content.xml", content_xml if content_xml is not None else content(body, auto, fonts))
        if styles is not None:
            z.writestr("styles.xml", styles)
        for name, data in extra:
            z.writestr(name, data)
    return buf.getvalue()


def text_style(name, **props):
    attrs = " ".join(f'{k.replace("__", ":").replace("_", "-")}="{v}"' for k, v in props.items())
    return f'<style:style style:name="{name}" style:family="text"><style:text-properties {attrs}/></style:style>'


def para_style(name, margin=None, parent=None):
    par = f' style:parent-style-name="{parent}"' if parent else ""
    props = f'<style:paragraph-properties fo:margin-left="{margin}"/>' if margin else ""
    return f'<style:style style:name="{name}" style:family="paragraph"{par}>{props}</style:style>'
