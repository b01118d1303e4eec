"""HTML pages in the shapes real documentation pages take, and a count of
the words of their converted part (used by the HTML reader tests and by
bench/bench_html_words.py)."""
import collections
import html.parser
import re

WORD = re.compile(r"\w+")
ESCAPE = re.compile(r"\\([^\w\s]|_)")  # Markdown backslash escapes

# Each piece is a shape met on real pages whose words a conversion must keep.
SHAPES = [
    # one example in two variants, each in its own code element
    "<pre class=highlight><code class=language-sh>pip install alpha</code>\n"
    "<code class=language-ps>py -m pip install beta</code></pre>",
    # a list written directly in a list
    "<ul><li>gamma item</li><ul><li>delta nested</li></ul><li>epsilon item</li></ul>",
    "<ol><ol><li>zeta first</li></ol><li>eta second</li></ol>",
    # a table inside details and summary
    "<details><summary>History of kappa</summary><table><tr><th>Version</th><th>Changes</th></tr>"
    "<tr><td>lambda</td><td>added mu</td></tr><tr><td>nu</td><td>removed xi</td></tr></table></details>",
    # white space at the edges of links and spans
    "<p>See the Structure<a href='#next'> next</a> and<span class=x> omicron </span>pi "
    "then<em> rho</em>sigma<code>tau</code><a href=u>upsilon </a>phi.</p>",
    # description groups wrapped in div elements
    "<dl><div><dt>chi term</dt><dd>psi definition</dd></div><div><dt>omega term</dt>"
    "<dd>alphaone definition</dd></div></dl>",
    # content of a description list outside its terms and definitions
    "<dl><dt><b>-gui</b></dt> (standard) sigmatwo simple<dt>-no-gui</dt> tautwo text</dl>",
    "<ul>loose upsilontwo<li>phitwo item</li></ul>",
    # fewer col elements than cells
    "<table><colgroup><col style='width: 40%'></colgroup><thead><tr><th>betaone</th><th>gammaone</th>"
    "<th>deltaone</th></tr></thead><tbody><tr><td>epsilonone</td><td>zetaone</td><td>etaone</td></tr>"
    "</tbody></table>",
    # ordinary content around them
    "<h2 id=usage>Usage thetaone</h2><p>Call <code>iotaone()</code> with <b>kappaone</b> and "
    "<i>lambdaone</i>.</p><blockquote><p>muone quoted</p></blockquote>",
    "<figure><img src=a.png alt='nuone picture'><figcaption>xione caption</figcaption></figure>",
    "<p>Mixed <q>omicronone</q> and <kbd>Ctrl</kbd>+<kbd>C</kbd> keys.</p>",
    "<ul><li><p>pione para</p><ul><li>rhoone deep</li></ul></li></ul>",
    "<table><tr><td>sigmaone<td>tauone<td colspan=2>upsilonone</table>",
]


def shapes_page(copies=1):
    """A whole page: navigation outside `main`, the shapes inside it."""
    body = "".join(SHAPES) * copies
    return ("<!DOCTYPE html><html lang=en><head><title>Shapes</title><style>p{}</style></head><body>"
            "<nav><a href=/>Home outside</a></nav><main>" + body + "</main>"
            "<footer>Footer outside</footer></body></html>")


class _Words(html.parser.HTMLParser):
    SKIP = {"script", "style", "svg", "template", "head", "title", "noscript"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.in_main = 0
        self.saw_main = False
        self.main_tag = None
        self.skip = 0
        self.all = collections.Counter()
        self.main = collections.Counter()

    def handle_starttag(self, tag, attrs):
        if tag in self.SKIP:
            self.skip += 1
        if self.in_main and tag == self.main_tag:
            self.in_main += 1  # the same name nested inside: its end tag is not the main's
        elif not self.saw_main and (tag == "main" or dict(attrs).get("role") == "main"):
            self.in_main = 1
            self.saw_main = True
            self.main_tag = tag

    def handle_endtag(self, tag):
        if tag in self.SKIP and self.skip:
            self.skip -= 1
        if self.in_main and tag == self.main_tag:
            self.in_main -= 1

    def handle_data(self, data):
        if self.skip:
            return
        words = WORD.findall(data)
        self.all.update(words)
        if self.in_main:
            self.main.update(words)


def content_words(page):
    """Words of the part of the page a conversion keeps: inside the first
    `main` element if there is one, otherwise the whole body."""
    p = _Words()
    p.feed(page)
    p.close()
    return p.main if p.saw_main else p.all


def words_kept(reference, text):
    """How many of the reference words (with repeats) occur in `text` as
    whole words (Markdown escapes removed); words glued together do not
    count."""
    found = collections.Counter(WORD.findall(ESCAPE.sub(r"\1", text)))
    return sum(min(n, found[w]) for w, n in reference.items())


# Links to the identifiers of elements the document tree keeps no
# attributes for (a paragraph, a term and its definition, lists, a
# quotation, an unwrapped element, formatting, a summary) and of table
# cells, as documentation pages write them: every link lands.
LINKED_IDS_PAGE = (
    '<p>To <a href="#p">p</a> <a href="#dl">dl</a> <a href="#t">dt</a> <a href="#d">dd</a> <a href="#ul">ul</a> '
    '<a href="#q">blockquote</a> <a href="#n">nav</a> <a href="#s">sup</a> <a href="#b">b</a> <a href="#c">cite</a> '
    '<a href="#m">summary</a> <a href="#h">th</a> <a href="#r">td</a></p>'
    '<p id=p>Para <b id=b>bold</b> <cite id=c>cite</cite>.</p>'
    '<dl id=dl><dt id=t>Term</dt><dd id=d>Def</dd></dl>'
    '<ul id=ul><li>item</li></ul><blockquote id=q><p>quote</p></blockquote><nav id=n><p>nav</p></nav>'
    '<p>Mark<sup id=s>1</sup></p><details><summary id=m>Sum</summary><p>more</p></details>'
    '<table><tr><th id=h>H</th></tr><tr><td id=r>cell</td></tr></table>')
# Where the links of the page go: all but the cells' are spans or
# divisions.
LINKED_IDS = ["p", "dl", "t", "d", "ul", "q", "n", "s", "b", "c", "m", "h", "r"]
