"""ODT reader and writer shapes: identifier suffixes handed out again and
again, style names inherited or walked per element, styled groups and quotes
nested around long text."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402
from linear._zip import package  # noqa: E402

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink"')


def odt(body, auto="", styles=""):
    content = (f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {NS}>'
               f'<office:automatic-styles>{auto}</office:automatic-styles>'
               f'<office:body><office:text>{body}</office:text></office:body></office:document-content>')
    parts = {"content.xml": content}
    if styles:
        parts["styles.xml"] = (f'<?xml version="1.0" encoding="UTF-8"?><office:document-styles {NS}>'
                               f'<office:styles>{styles}</office:styles></office:document-styles>')
    return package(parts, "application/vnd.oasis.opendocument.text")


def freed_suffixes(n):
    """n bookmarks take anchor..anchor-(n-1); then, n times, a heading moves a
    bookmark's name to itself (freeing its anchor-k), a heading takes anchor-k,
    and a new bookmark asks for the next free anchor suffix."""
    body = "<text:p>" + "".join(f'<text:bookmark text:name="b{i}"/>' for i in range(n)) + "</text:p>"
    body += "".join(f'<text:h>b{j}</text:h><text:h>Anchor {j}</text:h>'
                    f'<text:p><text:bookmark text:name="c{j}"/></text:p>' for j in range(1, n))
    return odt(body)


def inherited_list_style(n):
    """One list whose style name is long holds n nested lists that inherit it."""
    name = "L" * (40 * n)
    level = '<text:list-level-style-number text:level="1" style:num-format="1"/>'
    inner = '<text:list><text:list-item><text:p>x</text:p></text:list-item></text:list>'
    body = (f'<text:list text:style-name="{name}"><text:list-item>{inner * n}</text:list-item></text:list>')
    return odt(body, auto=f'<text:list-style style:name="{name}">{level}</text:list-style>')


def quotation_chain(n):
    """n paragraphs of a style whose 31 ancestors have long names."""
    names = ["Q"] + [f"{'A' * (2 * n)}{i}" for i in range(31)]
    styles = "".join(f'<style:style style:name="{a}" style:family="paragraph" style:parent-style-name="{b}"/>'
                     for a, b in zip(names, names[1:]))
    styles += f'<style:style style:name="{names[-1]}" style:family="paragraph"/>'
    return odt('<text:p text:style-name="Q">a</text:p>' * n, styles=styles)


def nested_code_spans(n):
    """Code spans nested n deep around a text of 4000n letters."""
    depth = min(n, 240)
    body = '<text:span text:style-name="Source_Text">' * depth + "x" * (4000 * n) + "</text:span>" * depth
    return odt(f"<text:p>{body}</text:p>")


def nested_styled_spans(n):
    """Bold and italic spans nested n deep around a text of 400n letters."""
    auto = ('<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/>'
            '</style:style><style:style style:name="I" style:family="text"><style:text-properties '
            'fo:font-style="italic"/></style:style>')
    depth = min(n, 240)
    spans = "".join(f'<text:span text:style-name="{"BI"[k % 2]}">' for k in range(depth))
    return odt(f"<text:p>{spans}{'x ' * (200 * n)}{'</text:span>' * depth}</text:p>", auto=auto)


def doc(blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": blocks})


def nested_groups_json(n):
    """Emphasis and strong emphasis nested n deep around 20000n letters."""
    x = [{"t": "Str", "c": "x" * (20000 * n)}]
    for k in range(n):
        x = [{"t": ("Emph", "Strong", "Underline")[k % 3], "c": x}]
    return doc([{"t": "Para", "c": x}])


def nested_quotes_json(n):
    """Block quotes, lists and notes nested n deep around 20000n letters."""
    b = [{"t": "Para", "c": [{"t": "Str", "c": "x" * (20000 * n)}]}]
    for k in range(n):
        if k % 3 == 0:
            b = [{"t": "BlockQuote", "c": b}]
        elif k % 3 == 1:
            b = [{"t": "BulletList", "c": [b]}]
        else:
            b = [{"t": "Para", "c": [{"t": "Note", "c": b}]}]
    return doc(b)


def links_before_bookmarks(n):
    """n hyperlinks to bookmarks that come after them, half of the names
    percent-encoded, and nested in spans; written as packages, each
    bookmark is marked where a link lands."""
    links = "".join(f'<text:span><text:a xlink:href="#b%20{i}">l</text:a></text:span> '
                    if i % 2 else f'<text:a xlink:href="#b {i}">l</text:a> ' for i in range(n))
    marks = "".join(f'<text:p><text:bookmark text:name="b {i}"/>t</text:p>' for i in range(n))
    return odt(f"<text:p>{links}</text:p>{marks}")


def bookmarks_in_headings(n):
    """n headings each holding a bookmark and many in one heading, with
    hyperlinks and references to them before and after: each name is
    looked up once when its heading ends and once for each link."""
    head = "".join(f'<text:a xlink:href="#h{i}">l</text:a> '
                   f'<text:bookmark-ref text:ref-name="h{i}">r</text:bookmark-ref> ' for i in range(n))
    headings = "".join(f'<text:h><text:bookmark-start text:name="h{i}"/>T<text:bookmark-end text:name="h{i}"/></text:h>'
                       for i in range(n))
    many = "<text:h>" + "".join(f'<text:bookmark text:name="m{i}"/>' for i in range(n)) + "M</text:h>"
    tail = "".join(f'<text:a xlink:href="#m{i}">l</text:a> ' for i in range(n))
    return odt(f"<text:p>{head}</text:p>{headings}{many}<text:p>{tail}</text:p>")


SHAPES = [
    Shape("odt-freed-suffixes", "odt", ["json", "odt"], freed_suffixes, 500),
    Shape("odt-inherited-list-style", "odt", ["json", "odt"], inherited_list_style, 250),
    Shape("odt-quotation-chain", "odt", ["json", "odt"], quotation_chain, 250),
    Shape("odt-nested-code-spans", "odt", ["json", "odt"], nested_code_spans, 12),
    Shape("odt-nested-styled-spans", "odt", ["json", "odt"], nested_styled_spans, 12),
    Shape("odt-nested-groups", "json", ["odt"], nested_groups_json, 3),
    Shape("odt-nested-blocks", "json", ["odt"], nested_quotes_json, 2),
    Shape("odt-links-before-bookmarks", "odt", ["json", "odt", "docx"], links_before_bookmarks, 1000),
    Shape("odt-bookmarks-in-headings", "odt", ["json", "odt", "docx"], bookmarks_in_headings, 1000),
]
