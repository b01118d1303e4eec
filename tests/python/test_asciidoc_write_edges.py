"""The AsciiDoc writer's edges, whole outputs: section identifiers that need
no anchor, list styles and start numbers, lists without items, table bodies'
own head rows and foot rows, alignment marks, widths beyond range, span
attributes and the URL schemes that need no "link:" macro."""
import pytest

import _quillery as q
from adoc_check import ASCIIDOCTOR, check
from jsondoc import NOATTR, SOFT, SPACE, I, P, Pl, S, attr, bullets, cell, code, colspec, doc, figure, header, image, \
    link, note, ordered, para, plain, row, span, table


def adoc(*blocks):
    return q.convert(doc(*blocks), "json", "asciidoc")


def tbl(colspecs, head_rows, bodies, foot_rows=()):
    """A table of several bodies, each (its own head rows, its rows)."""
    return I("Table", [NOATTR, [None, []], list(colspecs), [NOATTR, list(head_rows)],
                       [[NOATTR, 0, list(h), list(b)] for h, b in bodies], [NOATTR, list(foot_rows)]])


# A heading's anchor is left out only where its identifier is the one
# asciidoctor gives the section of its own accord: "_", then the title's
# letters and digits lowered, each run of spaces, ".", "-" and "_" between
# them one "_", any other character dropped. Where that cannot be told
# (text beyond ASCII, "&" and "(", which it reads as more than text, links,
# notes) the anchor is written.
SECTION_IDS = [
    ("punctuation dropped", [S("Hello"), SPACE, S("World!")], "_hello_world", "== Hello World!\n"),
    ("another style of identifier", [S("Hello"), SPACE, S("World!")], "hello-world",
     "[[hello-world]]\n== Hello World!\n"),
    ("separators squeezed", [S("A.b_c-d"), SPACE, S("-"), SPACE, S("e.")], "_a_b_c_d_e",
     "== A.b++_++c-d - e.\n"),
    ("quote, slash and passthroughs dropped", [S("It's"), SPACE, S("a/b"), SPACE, S("[x]")], "_its_ab_x",
     "== It's a/b ++[++x++]++\n"),
    ("marks and code", [I("Emph", [S("X")]), SPACE, code("Y")], "_x_y", "== _X_ `Y`\n"),
    ("numbered", [S("Hello")], "_hello_2", "[[_hello_2]]\n== Hello\n"),
    ("nothing kept", [S("!!")], "section", "[[section]]\n== !!\n"),
    ("nothing kept, its own", [S("!!")], "_", "[[_]]\n== !!\n"),
    ("upper case identifier differs", [S("Intro")], "_Intro", "[[_Intro]]\n== Intro\n"),
    ("text beyond ASCII", [S("\u00dcn\u00efcode")], "_\u00fcn\u00efcode", "[[_\u00fcn\u00efcode]]\n== \u00dcn\u00efcode\n"),
    ("ampersand", [S("R&D")], "_rd", "[[_rd]]\n== R&D\n"),
    ("parenthesis", [S("(a)")], "_a", "[[_a]]\n== (a)\n"),
    ("a note", [S("X"), note(para("n"))], "_x", "[[_x]]\n== Xfootnote:[n]\n"),
    ("identifier rewritten", [S("T")], "a b", "[[a_b]]\n== T\n"),
]


@pytest.mark.parametrize("name, title, ident, expected", SECTION_IDS, ids=[c[0] for c in SECTION_IDS])
def test_section_identifiers(name, title, ident, expected):
    assert adoc(header(1, title, ident=ident)) == expected


LISTS = [
    ("lower roman", [ordered([[plain("a")]], style="LowerRoman")], "[lowerroman]\n. a\n"),
    ("upper roman from 4", [ordered([[plain("a")]], style="UpperRoman", start=4)], "[upperroman, start=4]\n. a\n"),
    ("upper alpha", [ordered([[plain("a")]], style="UpperAlpha")], "[upperalpha]\n. a\n"),
    ("lower alpha", [ordered([[plain("a")], [plain("b")]], style="LowerAlpha")], "[loweralpha]\n. a\n. b\n"),
    ("decimal from 7", [ordered([[plain("a")]], start=7)], "[arabic, start=7]\n. a\n"),
    ("example from 2", [ordered([[plain("a")]], style="Example", start=2)], "[arabic, start=2]\n. a\n"),
    ("example from 1", [ordered([[plain("a")]], style="Example")], ". a\n"),
    ("default from -2", [ordered([[plain("a")]], style="DefaultStyle", delim="DefaultDelim", start=-2)],
     "[arabic, start=-2]\n. a\n"),
    ("delimiter ignored", [ordered([[plain("a")]], style="UpperAlpha", delim="TwoParens", start=2)],
     "[upperalpha, start=2]\n. a\n"),
    ("nested style from 0", [ordered([[plain("a"), ordered([[plain("b")]], style="UpperRoman", start=0)]],
                                     style="LowerAlpha")],
     "[loweralpha]\n. a\n[upperroman, start=0]\n.. b\n"),
    ("ordered without items", [ordered([], style="LowerAlpha", start=5), para("x"), ordered([], style="Decimal")],
     "[loweralpha, start=5]\n\nx\n\n[arabic]\n"),
    ("bullets without items", [bullets(), para("x")], "x\n"),
]


@pytest.mark.parametrize("name, blocks, expected", LISTS, ids=[c[0] for c in LISTS])
def test_lists(name, blocks, expected):
    assert adoc(*blocks) == expected


TABLES = [
    ("alignment marks", table([colspec("AlignLeft"), colspec("AlignRight"), colspec("AlignCenter"), colspec()], [],
                              [row(cell(), cell(), cell(), cell())]),
     "[cols=\"<,>,^,\",]\n|===\n| | | |\n|===\n"),
    ("marks with widths", table([colspec("AlignRight", 0.25), colspec("AlignCenter", 0.5), colspec("AlignDefault")], [],
                                [row(cell(), cell(), cell())]),
     "[width=\"100%\",cols=\">25%,^50%,\",]\n|===\n| | |\n|===\n"),
    ("widths beyond range and halves", table([colspec(width=1e300), colspec(width=-1e300), colspec(width=0.005),
                                              colspec(width=-0.005)], [], [row(cell(), cell(), cell(), cell())]),
     "[width=\"100%\",cols=\"9223372036854775807%,-9223372036854775808%,1%,-1%\",]\n|===\n| | | |\n|===\n"),
    ("bodies' head rows and foot rows in order",
     tbl([colspec("AlignRight"), colspec("AlignCenter", 0.5)], [row(cell(plain("H")), cell(plain("I")))],
         [([row(cell(plain("ih")), cell())], [row(cell(plain("b1")), cell(plain("b2")))]),
          ([row(cell(plain("ih2")), cell())], [row(cell(plain("c")), cell())])],
         [row(cell(plain("f1")), cell(plain("f2")))]),
     "[width=\"100%\",cols=\">,^50%\",options=\"header\",]\n|===\n|H |I\n|ih |\n|b1 |b2\n|ih2 |\n|c |\n|f1 |f2\n|===\n"),
    ("body head rows kept without a header", tbl([colspec()], [], [([row(cell(plain("ih")))], [row(cell(plain("b")))])],
                                                 [row(cell(para("f"), para("g")))]),
     "[cols=\"\",]\n|===\n|ih\n|b\na|\nf\n\ng\n\n|===\n"),
    # A row span past the foot's last row ends there: no span is left.
    ("row span clipped at the foot's end", tbl([colspec(), colspec()], [row(cell(), cell())],
                                               [([row(cell(plain("ih")), cell(plain("x")))], [])],
                                               [row(cell(plain("f")), cell(plain("g"), rowspan=2))]),
     "[cols=\",\",]\n|===\n|ih |x\n|f |g\n|===\n"),
    ("column span", table([colspec(), colspec()], [], [row(cell(plain("a"), colspan=2))]),
     "[cols=\",\",]\n|===\n2+|a\n|===\n"),
    # Raw text reaches the cell unescaped: a bar inside its code becomes
    # "{vbar}", one outside is escaped as a separator.
    ("bar in raw code of a cell", table([colspec()], [], [row(cell(P(I("RawInline", ["asciidoc", "`a|b` c|d"]))))]),
     "[cols=\"\",]\n|===\n|`a{vbar}b` c\\|d\n|===\n"),
]


@pytest.mark.parametrize("name, block, expected", TABLES, ids=[c[0] for c in TABLES])
def test_tables(name, block, expected):
    assert adoc(block) == expected


# A first line that starts with "[" and ends with "]" reads as a block
# attribute line or a block anchor: "{empty}" ends it (in front it would
# keep a span's role from being read).
NOTE_LEADS = [
    ("span and link", [I("Span", [attr("", ["c"]), [S("See")]]), I("Span", [attr("", ["d"]), []]), SPACE,
                       link([S("the"), SPACE, S("docs")], "http://a.b/")],
     "[.c]#See# http://a.b/[the docs]{empty}"),
    ("span and note", [span([S("x")], "i"), SPACE, note(para("n"))], "[#i]#x# footnote:[n]{empty}"),
    ("anchors", [span([], "a"), S("x"), span([], "b")], "[[a]]x[[b]]{empty}"),
    ("line going on", [span([S("x")], "i"), SPACE, link([S("y")], "http://a.b/"), SOFT, S("z")],
     "[#i]#x# http://a.b/[y]{empty}\nz"),
    ("note in emphasis", [span([S("x")], "i"), SPACE, I("Emph", [S("y"), note(para("n"))])],
     "[#i]#x# _yfootnote:[n]_"),
    ("note in the span's own emphasis", [span([S("x"), SPACE, I("Emph", [S("y"), note(para("n"))])], "i")],
     "[#i]#x _yfootnote:[n]_#"),
    ("no note", [span([S("x")], "i"), SPACE, I("Emph", [S("y")])], "[#i]#x# _y_"),
]


@pytest.mark.parametrize("name, inlines, expected", NOTE_LEADS, ids=[c[0] for c in NOTE_LEADS])
def test_attribute_line_ended(name, inlines, expected):
    assert adoc(P(*inlines)) == expected + "\n"


INLINES = [
    ("span with identifier and classes", [I("Span", [attr("x", ["a", "b"]), [S("t")]])], "[#x.a .b]#t#"),
    ("span with classes", [I("Span", [attr("", ["a", "b"]), [S("t")]])], "[.a .b]#t#"),
    ("span with one class", [I("Span", [attr("", ["c"]), [S("t")]])], "[.c]#t#"),
    ("span with key-value attributes only", [I("Span", [attr("", [], [["k", "v"]]), [S("t")]])], "t"),
    ("ftp link", [link([S("f")], "ftp://x.org/f")], "ftp://x.org/f[f]"),
    ("irc link", [link([S("i")], "irc://x.org/c")], "irc://x.org/c[i]"),
    ("mailto link with other text", [link([S("m")], "mailto:a@b.c")], "mailto:a@b.c[m]"),
    ("http link", [link([S("h")], "http://x.org")], "http://x.org[h]"),
    ("scheme in upper case", [link([S("h")], "HTTP://x.org")], "link:HTTP://x.org[h]"),
    ("other scheme", [link([S("g")], "gopher://x")], "link:gopher://x[g]"),
    ("bare ftp URL", [link([S("ftp://x.org/f")], "ftp://x.org/f")], "ftp://x.org/f"),
    ("empty Str between spaces", [S("a"), SPACE, S(""), SPACE, S("b")], "a b"),
    ("image alt of a hidden file", [image([], "d/.hidden")], "image:d/.hidden[]"),
    ("image alt without extension", [image([], "d/noext")], "image:d/noext[noext]"),
    ("image alt cut at the last dot", [image([], "a.b/c.d.png")], "image:a.b/c.d.png[c.d]"),
    ("image alt without a slash", [image([], "pic.jpg")], "image:pic.jpg[pic]"),
    # Spaces and breaks are no alternative text: the file name stands in.
    ("image alt of a space", [image([SPACE], "x/y.png")], "image:x/y.png[y]"),
    ("image alt of breaks and white space", [image([SOFT, S("\u00a0"), SPACE], "x/y.png")], "image:x/y.png[y]"),
    ("image alt trimmed of spaces", [S("a"), SPACE, image([SPACE, S("b"), SOFT], "x/y.png")], "a image:x/y.png[b]"),
]


@pytest.mark.parametrize("name, inlines, expected", INLINES, ids=[c[0] for c in INLINES])
def test_inlines(name, inlines, expected):
    assert adoc(P(*inlines)) == expected + "\n"


def test_block_image_of_a_space_takes_the_file_name():
    assert adoc(figure([], [Pl(image([SPACE], "x/y.png"))])) == "image::x/y.png[y]\n"


needs_asciidoctor = pytest.mark.skipif(ASCIIDOCTOR is None, reason="asciidoctor is not installed")


@needs_asciidoctor
def test_asciidoctor_reads_headings_and_attribute_lines():
    """Every heading above, with a link to it, and every first line above:
    read without a warning, words in order, the links landing."""
    cases = [(f"heading: {name}", doc(header(1, title, ident=ident), P(link([S("to")], "#" + ident))))
             for name, title, ident, _ in SECTION_IDS]
    cases += [(f"first line: {name}", doc(P(*inlines))) for name, inlines, _ in NOTE_LEADS]
    failures = check(cases, [q.convert(j, "json", "asciidoc") for _, j in cases])
    assert not failures, "\n\n".join(failures[:5])
