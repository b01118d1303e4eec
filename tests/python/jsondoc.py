"""Builders of documents in the JSON form, for writer tests, and a walk over
one read back."""
import html
import json
import re
import urllib.parse

SPACE = {"t": "Space"}
SOFT = {"t": "SoftBreak"}
BR = {"t": "LineBreak"}
HR = {"t": "HorizontalRule"}


def doc(*blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": list(blocks)})


def attr(ident="", classes=(), kvs=()):
    return [ident, list(classes), [list(kv) for kv in kvs]]


NOATTR = attr()


def I(tag, c=None):
    return {"t": tag} if c is None else {"t": tag, "c": c}


def S(text):
    return I("Str", text)


def words(text):
    """Str inlines separated by Space."""
    out = []
    for w in text.split(" "):
        if out:
            out.append(SPACE)
        out.append(S(w))
    return out


def P(*inl):
    return I("Para", list(inl))


def Pl(*inl):
    return I("Plain", list(inl))


def para(text):
    return P(*words(text))


def plain(text):
    return Pl(*words(text))


def code(text, classes=(), ident=""):
    return I("Code", [attr(ident, classes), text])


def code_block(text, classes=(), ident=""):
    return I("CodeBlock", [attr(ident, classes), text])


def raw_block(fmt, text):
    return I("RawBlock", [fmt, text])


def quote(*blocks):
    return I("BlockQuote", list(blocks))


def bullets(*items):
    return I("BulletList", [list(i) for i in items])


def ordered(items, start=1, style="Decimal", delim="Period"):
    return I("OrderedList", [[start, {"t": style}, {"t": delim}], [list(i) for i in items]])


def header(level, inl, ident=""):
    return I("Header", [level, attr(ident), list(inl)])


def note(*blocks):
    return I("Note", list(blocks))


def link(inl, url, ident="", title=""):
    return I("Link", [attr(ident), list(inl), [url, title]])


def image(inl, url):
    return I("Image", [NOATTR, list(inl), [url, ""]])


def math(text, display=False):
    return I("Math", [{"t": "DisplayMath" if display else "InlineMath"}, text])


def span(inl, ident=""):
    return I("Span", [attr(ident), list(inl)])


def div(blocks, ident=""):
    return I("Div", [attr(ident), list(blocks)])


def deflist(*items):
    """items: (term inlines, [definition block lists])"""
    return I("DefinitionList", [[list(t), [list(d) for d in defs]] for t, defs in items])


def cell(*blocks, rowspan=1, colspan=1, ident=""):
    return [attr(ident), {"t": "AlignDefault"}, rowspan, colspan, list(blocks)]


def row(*cells):
    return [NOATTR, list(cells)]


def colspec(align="AlignDefault", width=None):
    return [{"t": align}, {"t": "ColWidthDefault"} if width is None else {"t": "ColWidth", "c": width}]


def table(colspecs, head_rows, body_rows, caption=(), foot_rows=()):
    return I("Table", [NOATTR, [None, list(caption)], list(colspecs), [NOATTR, list(head_rows)],
                       [[NOATTR, 0, [], list(body_rows)]], [NOATTR, list(foot_rows)]])


def figure(caption_blocks, blocks):
    return I("Figure", [NOATTR, [None, list(caption_blocks)], list(blocks)])


def elements(tree, not_inside=()):
    """Every element (a dict with "t") of a document's blocks or inlines in the
    JSON form, at any depth, but not inside elements of the types named in
    not_inside (those themselves are given)."""
    stack = [tree]
    while stack:
        x = stack.pop()
        if isinstance(x, list):
            stack.extend(x)
        elif isinstance(x, dict):
            yield x
            if x.get("c") is not None and x.get("t") not in not_inside:
                stack.append(x["c"])


def cell_ids(table):
    """The identifiers of a table's cells (the "c" of a Table in the JSON
    form): its head's, each body's head and body rows', its foot's."""
    head, bodies, foot = table[3], table[4], table[5]
    rows = head[1] + [r for b in bodies for r in b[2] + b[3]] + foot[1]
    return [cell[0][0] for r in rows for cell in r[1] if cell[0][0]]


# An empty HTML anchor: an "a" element of ids and names alone.
_ANCHOR_OPEN = (r"""<[aA]((?:\s+(?:[iI][dD]|[nN][aA][mM][eE])(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'=<>`]+))?)+)\s*""")
_ANCHORS = re.compile(r"\s*(?:" + _ANCHOR_OPEN + r"(?:/>|>\s*</[aA]\s*>)\s*)+")
_OPEN = re.compile(r"\s*" + _ANCHOR_OPEN + r">\s*")
_CLOSE = re.compile(r"\s*</[aA]\s*>\s*")
_ATTR = re.compile(r"""([iI][dD]|[nN][aA][mM][eE])(?:\s*=\s*("[^"]*"|'[^']*'|[^\s"'=<>`]+))?""")


def _anchor_attributes(text):
    ids = []
    for tag in re.finditer(_ANCHOR_OPEN, text):
        seen, values = set(), []
        for name, value in _ATTR.findall(tag.group(1)):
            if name.lower() in seen:
                continue
            seen.add(name.lower())
            value = html.unescape(value[1:-1] if value[:1] in "\"'" else value)
            if value and value not in values:
                values.append(value)
        ids += values
    return ids


def html_anchor_ids(tree):
    """The identifiers of the empty HTML anchors of a document in the JSON
    form (raw HTML <a id="x"></a>, <a name='y'/>, or a raw inline opening
    one that the next closes), which the writers that drop raw HTML keep as
    link targets."""
    ids = []
    stack = [tree]
    while stack:
        x = stack.pop()
        if isinstance(x, dict):
            if x.get("t") == "RawBlock" and x["c"][0] == "html" and _ANCHORS.fullmatch(x["c"][1]):
                ids += _anchor_attributes(x["c"][1])
            if x.get("c") is not None:
                stack.append(x["c"])
        elif isinstance(x, list):
            for k, y in enumerate(x):
                if isinstance(y, dict) and y.get("t") == "RawInline" and y["c"][0] == "html":
                    t = y["c"][1]
                    nxt = x[k + 1] if k + 1 < len(x) else None
                    if _ANCHORS.fullmatch(t) or (
                            _OPEN.fullmatch(t) and isinstance(nxt, dict) and nxt.get("t") == "RawInline"
                            and nxt["c"][0] == "html" and _CLOSE.fullmatch(nxt["c"][1])):
                        ids += _anchor_attributes(t)
                stack.append(y)
    return ids


def fragment_target(fragment, ids):
    """The identifier among `ids` that a link to "#fragment" lands on in a
    browser, which looks for the fragment as written, then percent-decoded
    (as UTF-8); None where neither is one."""
    if fragment in ids:
        return fragment
    try:
        decoded = urllib.parse.unquote_to_bytes(fragment).decode("utf-8")
    except UnicodeDecodeError:
        return None
    return decoded if decoded in ids else None
