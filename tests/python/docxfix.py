"""Builders of small DOCX packages from literal WordprocessingML, for reader
tests: each part is given as text and zipped with Python's zipfile."""
import io
import zipfile

NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" '
      'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" '
      'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
      'xmlns:v="urn:schemas-microsoft-com:vml"')
REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
IMAGE_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"
LINK_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink"

CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8"?>'
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="xml" ContentType="application/xml"/></Types>')


def document_xml(body, sect=""):
    return f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document {NS}><w:body>{body}{sect}</w:body></w:document>'


def rels(*entries):
    """entries: (id, type, target) triples."""
    items = "".join(f'<Relationship Id="{i}" Type="{t}" Target="{g}"/>' for i, t, g in entries)
    return f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{REL_NS}">{items}</Relationships>'


def styles(*entries):
    """entries: (id, name) or (id, name, based_on)."""
    out = []
    for e in entries:
        sid, name = e[0], e[1]
        based = f'<w:basedOn w:val="{e[2]}"/>' if len(e) > 2 and e[2] else ""
        name_el = f'<w:name w:val="{name}"/>' if name is not None else ""
        out.append(f'<w:style w:type="paragraph" w:styleId="{sid}">{name_el}{based}</w:style>')
    return f'<?xml version="1.0" encoding="UTF-8"?><w:styles {NS}>{"".join(out)}</w:styles>'


def notes(kind, *entries):
    """entries: (id, inner xml) pairs; kind is footnote or endnote."""
    items = "".join(f'<w:{kind} w:id="{i}">{x}</w:{kind}>' for i, x in entries)
    return f'<?xml version="1.0" encoding="UTF-8"?><w:{kind}s {NS}>{items}</w:{kind}s>'


def numbering(abstracts, nums):
    """abstracts: {abstract id: [(ilvl, numFmt, lvlText, start or None)]};
    nums: [(numId, abstract id, {ilvl: startOverride})]."""
    out = []
    for aid, levels in abstracts.items():
        lv = []
        for ilvl, fmt, text, start in levels:
            s = f'<w:start w:val="{start}"/>' if start is not None else ""
            f = f'<w:numFmt w:val="{fmt}"/>' if fmt is not None else ""
            lv.append(f'<w:lvl w:ilvl="{ilvl}">{s}{f}<w:lvlText w:val="{text}"/></w:lvl>')
        out.append(f'<w:abstractNum w:abstractNumId="{aid}">{"".join(lv)}</w:abstractNum>')
    for nid, aid, overrides in nums:
        ov = "".join(f'<w:lvlOverride w:ilvl="{l}"><w:startOverride w:val="{v}"/></w:lvlOverride>'
                     for l, v in overrides.items())
        out.append(f'<w:num w:numId="{nid}"><w:abstractNumId w:val="{aid}"/>{ov}</w:num>')
    return f'<?xml version="1.0" encoding="UTF-8"?><w:numbering {NS}>{"".join(out)}</w:numbering>'


def package(body=None, *, document=None, sect="", parts=None, omit=(), stored=False):
    """A DOCX package. `parts` maps further entry names to text or bytes."""
    buf = io.BytesIO()
    method = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(buf, "w", method) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        if "word/document.xml" not in omit:
            z.writestr("word/document.xml", document if document is not None else document_xml(body or "", sect))
        for name, data in (parts or {}).items():
            z.writestr(name, data)
    return buf.getvalue()


# ---- WordprocessingML snippets ----
def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def t(text):
    return f'<w:t xml:space="preserve">{esc(text)}</w:t>'


def r(text=None, rpr="", inner=""):
    props = f"<w:rPr>{rpr}</w:rPr>" if rpr else ""
    return f"<w:r>{props}{t(text) if text is not None else ''}{inner}</w:r>"


def p(*runs, style=None, ppr=""):
    st = f'<w:pStyle w:val="{style}"/>' if style else ""
    props = f"<w:pPr>{st}{ppr}</w:pPr>" if st or ppr else ""
    return f"<w:p>{props}{''.join(runs)}</w:p>"


def num(num_id, ilvl):
    return f'<w:numPr><w:ilvl w:val="{ilvl}"/><w:numId w:val="{num_id}"/></w:numPr>'


def drawing(rid, cx="914400", cy="457200", descr="", title=""):
    ext = f'<wp:extent cx="{cx}" cy="{cy}"/>' if cx is not None else ""
    return (f'<w:drawing><wp:inline>{ext}<wp:docPr id="1" name="p" descr="{descr}" title="{title}"/>'
            f'<a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed="{rid}"/></pic:blipFill>'
            f'</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>')


def tc(*content, tcpr=""):
    props = f"<w:tcPr>{tcpr}</w:tcPr>" if tcpr else ""
    body = "".join(content) or "<w:p/>"
    return f"<w:tc>{props}{body}</w:tc>"


def tr(*cells, header=False):
    props = "<w:trPr><w:tblHeader/></w:trPr>" if header else ""
    return f"<w:tr>{props}{''.join(cells)}</w:tr>"


def tbl(*rows, grid=(), tblpr=""):
    g = "<w:tblGrid>" + "".join(f'<w:gridCol w:w="{w}"/>' for w in grid) + "</w:tblGrid>" if grid is not None else ""
    props = f"<w:tblPr>{tblpr}</w:tblPr>" if tblpr else ""
    return f"<w:tbl>{props}{g}{''.join(rows)}</w:tbl>"
