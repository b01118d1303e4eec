"""HTML reader shapes: repeated identifiers, notes and their references,
nesting repeated at a fixed depth, and foreign content."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_linear import Shape  # noqa: E402

SHAPES = [
    Shape("same-ids", "html", ["json", "html"], lambda n: '<h1 id="a">x</h1>' * n, 1000),
    Shape("anchors", "html", ["json"], lambda n: '<a href="#a">x</a><span id="a">y</span>' * n, 1000),
    Shape("notes", "html", ["json", "html"],
          lambda n: "".join(f'<a href="#fn{i}" class="footnote-ref">{i}</a>' for i in range(n))
          + '<section class="footnotes"><ol>' + "".join(f'<li id="fn{i}"><p>n</p></li>' for i in range(n))
          + "</ol></section>", 500),
    Shape("nested-tables", "html", ["json"],
          lambda n: ("<table><tr><td>" * 20 + "x" + "</td></tr></table>" * 20) * n, 10),
    Shape("nested-lists", "html", ["json"], lambda n: ("<ul><li>" * 50 + "x" + "</li></ul>" * 50) * n, 10),
    # Containers read as divisions: details (summary put first), and
    # elements of no meaning of their own, tested for block children once.
    Shape("details", "html", ["json", "html"],
          lambda n: "<details><p>a</p><summary>s</summary><pre>x\ny</pre></details>" * n, 1000),
    Shape("wide-container", "html", ["json"], lambda n: "<center>" + "<b>x</b> " * n + "<p>y</p></center>", 2000),
    Shape("nested-containers", "html", ["json"],
          lambda n: ("<form-x>" * 40 + "<p>x</p>" + "</form-x>" * 40) * n, 20),
    # Identifiers kept where the element's content goes: nested formatting
    # each in a span of its own (each level's inlines moved once), a long
    # list and a quotation in divisions, many summaries after the first,
    # and table cells with links to them through the package writers.
    Shape("nested-identified-formatting", "html", ["json", "html"],
          lambda n: ("<p>" + "".join(f"<b id=b{k}>" for k in range(100)) + "x" + "</b>" * 100 + "</p>") * n, 20),
    Shape("identified-blocks", "html", ["json", "rst"],
          lambda n: "<ul id=u>" + "<li>i</li>" * n + "</ul><blockquote id=q>" + "<p id=p>a<sup id=s>1</sup></p>" * n
          + "</blockquote><dl id=d>" + "<dt id=t>t</dt><dd id=e>d</dd>" * n + "</dl>", 1000),
    Shape("summaries", "html", ["json"], lambda n: "<details>" + "<summary>s</summary>t" * n + "</details>", 1000),
    Shape("cell-ids", "html", ["docx", "odt", "epub", "latex"],
          lambda n: "<p>" + '<a href="#c">c</a>' * n + "</p><table>" + "<tr><td id=c>x</td><td id=d></td></tr>" * n
          + "</table>", 500),
    # A head of many cells of identifiers, their labels written before the
    # table, and the links to them.
    Shape("head-cell-ids", "html", ["latex"],
          lambda n: "<p>" + "".join(f'<a href="#h{k}">h</a>' for k in range(n)) + "</p><table><tr>"
          + "".join(f"<th id=h{k}>H <span id=s{k}>s</span></th>" for k in range(n)) + "</tr><tr><td>x</td></tr></table>",
          200),
    # A table's columns counted where its cells stand: row spans holding
    # columns in the rows below, each row's cells going right of them (a
    # stair of spans n columns wide), and many short spans let go in turn.
    Shape("row-span-stairs", "html", ["json"],
          lambda n: "<table>" + "<tr><td rowspan=65534>a<td>b" * n + "</table>", 1000),
    Shape("row-spans-let-go", "html", ["json"],
          lambda n: "<table>" + "<tr><td rowspan=3>a<td>b<td rowspan=2 colspan=2>c<td>d" * n + "</table>", 1000),
    # Sibling MathML elements: each closes before the next opens.
    Shape("math-siblings", "html", ["json"], lambda n: "<p>" + "<math><mi>x</mi></math>" * n + "</p>", 1000),
]
