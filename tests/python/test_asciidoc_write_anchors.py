"""The AsciiDoc writer's anchors and attached blocks, whole outputs: one
block anchor per block (the others inline at its text's start), inline
identifiers kept from asciidoctor's replacements and emphasis, identifiers
of links, divisions opened in list items and descriptions, image targets
ending in "+", and the preprocessor directives of code blocks; asciidoctor
reads each case with every link landing, every list item, term and row
there."""
import pytest

import _quillery as q
from adoc_check import ASCIIDOCTOR, check, convert_all, landing_links
from jsondoc import SOFT, SPACE, I, P, Pl, S, bullets, cell, code_block, colspec, deflist, div, doc, header, image, \
    link, para, plain, row, span, table


def adoc(*blocks):
    return q.convert(doc(*blocks), "json", "asciidoc")


def to(ident, text="to"):
    """A paragraph linking to an identifier."""
    return P(link([S(text)], "#" + ident))


def nested_cells(depth):
    """A table nested `depth` deep in cells, each cell "c<n>" (c0 innermost)."""
    blocks = [plain("x")]
    for n in range(depth):
        blocks = [table([colspec()], [], [row(cell(*blocks, ident=f"c{n}"))])]
    return blocks


TABLE = table([colspec()], [], [row(cell(plain("t")))])
TABLE_TEXT = '[cols="",]\n|===\n|t\n|===\n'

ANCHORS = [
    # A division's anchor and its heading's own: the heading keeps its
    # line, the division's stands at the title's start.
    ("division holding a heading with an identifier",
     [to("SEC"), to("toc"), div([header(1, [S("Table"), SPACE, S("of"), SPACE, S("Contents")], ident="toc")],
                                ident="SEC")],
     "link:#SEC[to]\n\nlink:#toc[to]\n\n[[toc]]\n== [[SEC]]Table of Contents\n"),
    ("division holding a heading without one", [to("SEC"), div([header(1, [S("T")])], ident="SEC")],
     "link:#SEC[to]\n\n[[SEC]]\n== T\n"),
    # "_t" is asciidoctor's own identifier for T: a line would replace it.
    ("divisions holding a heading of asciidoctor's identifier",
     [to("a"), to("b"), to("_t"), div([div([header(1, [S("T")], ident="_t")], ident="b")], ident="a")],
     "link:#a[to]\n\nlink:#b[to]\n\nlink:++#_t++[to]\n\n== [[a]][[b]]T\n"),
    ("divisions holding a paragraph", [to("a"), to("b"), div([div([para("x")], ident="b")], ident="a")],
     "link:#a[to]\n\nlink:#b[to]\n\n[[b]]\n[[a]]x\n"),
    ("divisions holding a table", [to("a"), div([div([TABLE], ident="b")], ident="a")],
     "link:#a[to]\n\n[[a]]{empty}\n\n[[b]]\n" + TABLE_TEXT),
    ("empty divisions before a paragraph", [to("a"), div([div([], ident="b"), para("x")], ident="a")],
     "link:#a[to]\n\n[[b]]\n[[a]]x\n"),
    ("division of nothing", [div([], ident="a"), para("x")], "[[a]]\n\nx\n"),
    ("divisions holding display math", [div([div([P(I("Math", [{"t": "DisplayMath"}, "x"]))], ident="b")], ident="a")],
     "[[a]]{empty}\n\n[[b]]\n[latexmath]\n++++\nx\n++++\n"),
    # asciidoctor replaces "--" between word characters and "..." before it
    # reads inline anchors: a backslash keeps them (and is dropped).
    ("anchor alone with a double hyphen", [P(span([], ident="a--b")), to("a--b")],
     "[[a\\--b]]{empty}\n\nlink:++#a--b++[to]\n"),
    ("inline anchors with replacements", [P(S("t"), SPACE, span([], ident="c--d"), SPACE, S("m"), SPACE,
                                            span([S("g")], ident="e...f"), SPACE, span([S("j")], ident="h--i"))],
     "t [[c\\--d]] m [[e\\...f]]g [#h\\--i]#j#\n"),
    ("hyphens not between word characters", [P(S("t"), span([], ident="a.--b"), span([], ident="c---d"))],
     "t[[a.--b]][[c---d]]\n"),
    # Emphasis pairs first: "{empty}" parts an "_" after no letter or digit,
    # and two together (it is gone by the time the anchor is read).
    ("inline anchors with low lines", [P(S("t"), SPACE, span([], ident="_q"), SPACE, S("w"), SPACE,
                                         span([], ident="a__T__b"), SPACE, span([], ident="r_"), SPACE, S("e"))],
     "t [[{empty}_q]] w [[a_{empty}_T_{empty}_b]] [[r_]] e\n"),
    # A link's identifier: an anchor before it; before the outermost macro
    # where it stands in one's text; none where an element before has it.
    ("heading's self-link", [header(1, [S("Title"), link([S("#")], "#all_x", ident="all_x")], ident="title"),
                             to("all_x")],
     "[[title]]\n== Title[[all_x]]link:#all_x[++#++]\n\nlink:#all_x[to]\n"),
    ("paragraph's self-link", [P(S("Para"), link([S("#")], "#p--1", ident="p--1")), to("p--1")],
     "Para[[p\\--1]]link:++#p--1++[++#++]\n\nlink:++#p--1++[to]\n"),
    ("link naming a heading's identifier", [header(1, [S("T"), link([S("#")], "#x", ident="x")], ident="x"), to("x")],
     "[[x]]\n== Tlink:#x[++#++]\n\nlink:#x[to]\n"),
    ("link in a link's text", [P(link([S("a"), SPACE, link([S("b")], "#c", ident="c")], "http://e.com/")), to("c")],
     "[[c]]http://e.com/[a link:#c[b]]{empty}\n\nlink:#c[to]\n"),
    # Divisions in list items and descriptions are opened: their blank
    # lines would end the list; each block is attached with "+".
    ("anchor and table in an item's division",
     [bullets([para("a"), div([Pl(span([], ident="x")), TABLE]), para("b")], [plain("c")]), to("x")],
     "* a\n+\n[[x]]{empty}\n+\n" + TABLE_TEXT + "+\nb\n* c\n\nlink:#x[to]\n"),
    ("paragraph and table in an item's division", [bullets([para("a"), div([para("x"), TABLE]), para("b")],
                                                           [plain("c")])],
     "* a\n+\nx\n+\n" + TABLE_TEXT + "+\nb\n* c\n"),
    ("item starting with a division", [bullets([div([para("x"), para("y")], ident="d"), para("b")], [plain("c")]),
                                       to("d")],
     "* [[d]]x\n+\ny\n+\nb\n* c\n\nlink:#d[to]\n"),
    ("task item starting with a division", [bullets([div([Pl(S("\u2610"), SPACE, S("x"))], ident="d")]), to("d")],
     "* [ ] [[d]]x\n\nlink:#d[to]\n"),
    ("divisions of nothing in items", [bullets([plain("c"), div([], ident="e")], [div([], ident="f")]), to("e"),
                                       to("f")],
     "* c\n+\n[[e]]{empty}\n* [[f]]\n\nlink:#e[to]\n\nlink:#f[to]\n"),
    ("division holding a list in an item", [bullets([div([bullets([plain("n")])], ident="d")], [plain("c")]),
                                            to("d")],
     "* {blank}\n[[d]]\n** n\n* c\n\nlink:#d[to]\n"),
    ("divisions holding a table in an item", [bullets([plain("c"), div([div([TABLE], ident="b")], ident="a")],
                                                      [plain("d")]), to("a"), to("b")],
     "* c\n+\n[[a]]{empty}\n+\n[[b]]\n" + TABLE_TEXT + "* d\n\nlink:#a[to]\n\nlink:#b[to]\n"),
    ("division in a description", [deflist(([S("t")], [[div([para("x"), para("y")], ident="d"), para("b")]]),
                                           ([S("u")], [[plain("v")]])), to("d")],
     "t::\n  [[d]]x\n+\ny\n+\nb\nu::\n  v\n\nlink:#d[to]\n"),
    # An image target ending in "+" cannot stand in a "++" passthrough.
    ("image URL with a comma and a plus in a link's text",
     [P(link([image([], "https://e.com/a,b+"), SPACE, S("Doc")], "https://e.com"))],
     "https://e.com[image:pass:c[https://e.com/a,b+][a++,++b+] Doc]\n"),
    ("icon as a data URI in a link's text",
     [P(link([image([], "data:image/svg+xml;base64,PHN2Zz4+"), SPACE, S("Doc")], "https://e.com"))],
     "https://e.com[image:pass:c[data:image/svg+xml;base64,PHN2Zz4+][svg+xml;base64++,++PHN2Zz4+] Doc]\n"),
    ("link target ending in a plus", [P(link([S("a")], "http://e.com/a+b+"))], "link:pass:c[http://e.com/a+b+][a]\n"),
]


@pytest.mark.parametrize("name, blocks, expected", ANCHORS, ids=[c[0] for c in ANCHORS])
def test_anchors_and_attached_blocks(name, blocks, expected):
    assert adoc(*blocks) == expected


# Lines of code asciidoctor's preprocessor would act on get a backslash,
# which it drops; lines it would leave alone are written as they stand.
CODE = "\n".join([
    "include::x[]", "include::x[]  ", "include:: a b[c]", "ifdef::a[]", "ifdef::a,b[x]", "ifndef::a+b[]",
    "ifeval::[1 == 1]", "ifeval::x[]", "endif::[]", "endif::a[] ",
    "include::x", "include::[x]", "ifdef::a b[]", "endif::a[]x", " include::x[]", "ifdef::a", "eval::[]",
    "tag::x[]", "end::x[]",
])
CODE_TEXT = "\n".join([
    "\\include::x[]", "\\include::x[]  ", "\\include:: a b[c]", "\\ifdef::a[]", "\\ifdef::a,b[x]",
    "\\ifndef::a+b[]", "\\ifeval::[1 == 1]", "\\ifeval::x[]", "\\endif::[]", "\\endif::a[] ",
    "include::x", "include::[x]", "ifdef::a b[]", "endif::a[]x", " include::x[]", "ifdef::a", "eval::[]",
    "tag::x[]", "end::x[]",
])

DIRECTIVES = [
    ("code", [code_block(CODE)], "....\n" + CODE_TEXT + "\n....\n"),
    ("code with a class", [code_block("ifndef::a[]\nx", ["c"])], "[source,c]\n----\n\\ifndef::a[]\nx\n----\n"),
    # In text a line ending in a macro's "]" can be one; "[" and "]" of the
    # text itself are passed through.
    ("text", [P(S("include::a"), link([S("t")], "http://x.y/"), SOFT, S("ifeval::x"), I("RawInline", ["asciidoc", "[y]"]),
                SOFT, S("endif::[]"))],
     "\\include::alink:http://x.y/[t]\n\\ifeval::x[y]\nendif::++[]++\n"),
    # After a list marker or indented under a term no line starts.
    ("item and description", [bullets([P(S("ifdef::a"), link([S("t")], "http://x.y/"), SOFT, S("endif::a"),
                                         link([S("u")], "http://x.y/"))]),
                              deflist(([S("t")], [[P(S("include::a"), link([S("t")], "http://x.y/"))]]))],
     "* ifdef::alink:http://x.y/[t]\n\\endif::alink:http://x.y/[u]\n\nt::\n  include::alink:http://x.y/[t]\n"),
]


@pytest.mark.parametrize("name, blocks, expected", DIRECTIVES, ids=[c[0] for c in DIRECTIVES])
def test_directives_guarded(name, blocks, expected):
    assert adoc(*blocks) == expected


# A code block whose one directive is of a single kind, alone, on the first line, after a short line, or
# after a line of sixteen bytes or more.
@pytest.mark.parametrize("line", ["ifeval::[1 == 1]", "ifeval::[a]", "ifdef::a[]", "ifndef::a[]", "endif::[]",
                                  "include::x[]"])
@pytest.mark.parametrize("before", ["", "x\n", "a line of twenty bytes\n"])
def test_a_code_block_with_one_directive_guards_it(line, before):
    assert adoc(code_block(before + line + "\ny")) == "....\n" + before + "\\" + line + "\ny\n....\n"


needs_asciidoctor = pytest.mark.skipif(ASCIIDOCTOR is None, reason="asciidoctor is not installed")


@needs_asciidoctor
def test_asciidoctor_reads_anchors_and_attached_blocks():
    """Each case above: no warning, the words in order, every link to an
    anchor landing, every list item, term and table row there."""
    cases = [(name, doc(*blocks)) for name, blocks, _ in ANCHORS + DIRECTIVES]
    failures = check(cases, [q.convert(j, "json", "asciidoc") for _, j in cases])
    assert not failures, "\n\n".join(failures[:5])


@needs_asciidoctor
def test_asciidoctor_shows_code_lines_as_written():
    """Every line of the code block as it stands (asciidoctor drops white
    space at line ends)."""
    (messages, _, page), = convert_all([adoc(code_block(CODE))])
    assert not messages
    shown = page[page.index("<pre>") + 5:page.index("</pre>")]
    assert shown == "\n".join(line.rstrip() for line in CODE.split("\n"))


def test_cells_of_tables_nested_past_what_asciidoctor_reads():
    """Tables nested past what asciidoctor reads are written as their
    cells' blocks: the anchors of those cells wait for the first block there
    (an anchor line of each would be lost but the last), and every link to
    a cell lands."""
    out = adoc(P(link([S("0")], "#c0"), SPACE, link([S("1")], "#c1")), *nested_cells(9))
    assert out == (
        'link:#c0[0] link:#c1[1]\n\n[cols="",]\n|===\na|\n[[c8]]\n[cols="",]\n!===\na!\n[[c7]]\n'
        '[cols="",format=psv,separator=¦,]\n:===\na¦\n[[c6]]\n[cols="",format=psv,separator=¤,]\n,===\na¤\n'
        '[[c5]]\n[cols="",format=psv,separator=§,]\n:====\na§\n[[c4]]\n[cols="",format=psv,separator=¶,]\n'
        ',====\na¶\n[[c3]]\n[cols="",format=psv,separator=÷,]\n:=====\na÷\n[[c2]]\n'
        '[cols="",format=psv,separator=×,]\n,=====\na×\n[[c0]]\n[[c1]]x\n\n,=====\n\n:=====\n\n,====\n\n'
        ":====\n\n,===\n\n:===\n\n!===\n\n|===\n")
    if ASCIIDOCTOR is None:
        pytest.skip("asciidoctor is not installed")
    (messages, _, page), = convert_all([out])
    assert messages == [] and landing_links(page) == 2


def test_identifiers_of_a_web_page_are_anchors():
    """Links to a paragraph, a term and its definition, lists, a quotation,
    an unwrapped element, formatting, a summary and table cells of a web
    page: each identifier an anchor where the element's content stands,
    every link landing in asciidoctor's page."""
    from html_pages import LINKED_IDS_PAGE
    j = q.convert(LINKED_IDS_PAGE, "html", "json")
    out = q.convert(j, "json", "asciidoc")
    assert out == (
        "To link:#p[p] link:#dl[dl] link:#t[dt] link:#d[dd] link:#ul[ul] link:#q[blockquote] link:#n[nav] "
        "link:#s[sup] link:#b[b] link:#c[cite] link:#m[summary] link:#h[th] link:#r[td]\n\n"
        "[#p]#Para [#b]##*bold*## [#c]##cite##.#\n\n[[dl]]\n[#t]#Term#::\n  [#d]#Def#\n\n[[ul]]\n* item\n\n"
        "[[q]]\n____\nquote\n____\n\n[[n]]\nnav\n\nMark[#s]##^1^##\n\n[#m]#Sum#\n\nmore\n\n"
        '[cols="",options="header",]\n|===\n|[[h]]H\n|[[r]]cell\n|===\n')
    if ASCIIDOCTOR is None:
        pytest.skip("asciidoctor is not installed")
    failures = check([("page", j)], [out])
    assert not failures, failures[0]
