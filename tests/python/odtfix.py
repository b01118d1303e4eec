"""Builders of ODT packages from literal XML, for reader tests, and the
words of an ODT body and of a document tree, for consumer checks."""
import io
import re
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


TEXTNS = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
FORBIDDEN = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")


def odf_words(element):
    """The words odfpy finds in a body, in order: paragraphs and headings
    end words, ODF spaces, tabs and line breaks are blanks; notes are
    left out (their place in the text is no word of its own)."""
    out = []

    def walk(n):
        if n.nodeType == n.TEXT_NODE:
            out.append(n.data)
            return
        ns, name = n.qname
        if ns == TEXTNS and name == "note":
            return
        if ns == TEXTNS and name in ("s", "tab", "line-break"):
            out.append(" ")
            return
        block = ns == TEXTNS and name in ("p", "h")
        out.append(" " if block else "")
        for c in n.childNodes:
            walk(c)
        out.append(" " if block else "")
    walk(element)
    return "".join(out).split()


def tree_words(blocks):
    """The words a consumer should show for blocks written as ODT, in the
    writer's order (a table's caption after it, a figure's after its
    content, an image without bytes as its description), notes left out."""
    out = []

    def walk(x):
        if isinstance(x, list):
            for y in x:
                walk(y)
            return
        if not isinstance(x, dict):
            return
        t, c = x.get("t"), x.get("c")
        if t in ("Str", "Code", "Math"):
            out.append(FORBIDDEN.sub("", c if t == "Str" else c[-1]))
        elif t in ("Space", "SoftBreak", "LineBreak", "HorizontalRule"):
            out.append(" ")
        elif t in ("Para", "Plain", "Header", "CodeBlock", "LineBlock"):
            out.append(" ")
            if t == "CodeBlock":
                out.append(FORBIDDEN.sub("", c[1]).replace("\n", " "))
            else:
                walk(c[2] if t == "Header" else c)
            out.append(" ")
        elif t == "Quoted":
            single = c[0]["t"] == "SingleQuote"
            out.append("\u2018" if single else "\u201c")
            walk(c[1])
            out.append("\u2019" if single else "\u201d")
        elif t in ("Note", "RawInline", "RawBlock"):
            return
        elif t in ("Link", "Image", "Span", "Div"):
            walk(c[1])
        elif t == "Cite":
            walk(c[1])
        elif t == "Figure":
            walk(c[2])
            walk(c[1][1])
        elif t == "Table":
            cells = [r[1] for r in c[3][1]]
            for body in c[4]:
                cells += [r[1] for r in body[2]] + [r[1] for r in body[3]]
            cells += [r[1] for r in c[5][1]]
            for row in cells:
                for cell in row:
                    out.append(" ")
                    walk(cell[4])
                    out.append(" ")
            walk(c[1][1])
        elif t == "DefinitionList":
            for term, defs in c:
                out.append(" ")
                walk(term)
                out.append(" ")
                walk(defs)
        elif t == "OrderedList":
            walk(c[1])
        elif t in ("BulletList", "BlockQuote", "Emph", "Strong", "Underline", "Strikeout", "Superscript",
                   "Subscript", "SmallCaps"):
            walk(c)
    walk(blocks)
    return "".join(out).split()
