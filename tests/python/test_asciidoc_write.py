"""The AsciiDoc writer through `convert(json, "json", "asciidoc")`: blocks,
lists, headings, inlines and escaping, marks, links, notes, tables;
asciidoctor converts what it writes from a varied corpus without warnings,
and the text survives."""
import lzma
import re

import pytest

import _quillery as q
from adoc_check import ASCIIDOCTOR, check, convert_all
from conftest import SHARED_ABSENT, shared
from jsondoc import (BR, HR, SOFT, SPACE, I, P, Pl, S, attr, bullets, cell, code, code_block, colspec, deflist, div,
                     doc, figure, header, image, link, math, note, ordered, para, plain, quote, raw_block, row, span,
                     table, words)
from test_markdown_roundtrip import examples


def DQ(*inlines):
    return I("Quoted", [{"t": "DoubleQuote"}, list(inlines)])


def SQ(*inlines):
    return I("Quoted", [{"t": "SingleQuote"}, list(inlines)])


def adoc(*blocks):
    return q.convert(doc(*blocks), "json", "asciidoc")


BLOCKS = [
    ("empty document", [], ""),
    ("one paragraph", [para("Hello")], "Hello\n"),
    ("raw of another format leaves no trace", [para("a"), raw_block("html", "<b>"), para("b")], "a\n\nb\n"),
    ("raw asciidoc", [raw_block("asciidoc", "*x*")], "*x*\n"),
    ("enumerator-like paragraph", [P(S("1."), SPACE, S("First"))], "{empty}1. First\n"),
    ("digit and full stop alone", [P(S("1."))], "1.\n"),
    ("code with a class", [code_block("-----\nx", ["python"])], "[source,python]\n------\n-----\nx\n------\n"),
    ("code without class", [code_block("x")], "....\nx\n....\n"),
    ("empty code", [code_block("")], "....\n....\n"),
    ("directive in code is escaped", [code_block("include::/etc/passwd[]")], "....\n\\include::/etc/passwd[]\n....\n"),
    # asciidoctor gives a section an identifier of its own ("_intro" for
    # Intro): an anchor only where the heading's differs.
    ("heading without anchor", [header(2, [S("Intro")], ident="_intro")], "[discrete]\n=== Intro\n"),
    ("heading with another identifier", [header(2, [S("Intro")], ident="intro")],
     "[[intro]]\n[discrete]\n=== Intro\n"),
    ("heading levels in sequence", [header(1, [S("A")], ident="_a"), header(2, [S("B")], ident="_b")],
     "== A\n\n=== B\n"),
    ("heading with anchor", [header(1, [S("Intro")], ident="start")], "[[start]]\n== Intro\n"),
    ("empty heading", [header(1, [])], "== {empty}\n"),
    ("nested bullets", [bullets([plain("a"), bullets([plain("b")])])], "* a\n** b\n"),
    ("ordered in bullet in ordered", [ordered([[plain("a"), bullets([plain("b"), ordered([[plain("c")]], style="DefaultStyle", delim="DefaultDelim")])]], style="DefaultStyle", delim="DefaultDelim")],
     ". a\n* b\n.. c\n"),
    ("lower alpha from 3", [ordered([[plain("a")]], start=3, style="LowerAlpha")], "[loweralpha, start=3]\n. a\n"),
    ("decimal from 1", [ordered([[plain("a")]], style="Decimal")], "[arabic]\n. a\n"),
    ("default from 1", [ordered([[plain("a")]], style="DefaultStyle", delim="DefaultDelim")], ". a\n"),
    ("item starting with code", [bullets([code_block("x")])], "* {blank}\n+\n....\nx\n....\n"),
    ("task item", [bullets([Pl(S("\u2612"), SPACE, S("done"))])], "* [x] done\n"),
    ("item continuation", [bullets([plain("a"), para("b")])], "* a\n+\nb\n"),
    ("quote", [quote(para("q"))], "____\nq\n____\n"),
    ("quote in a quote", [quote(quote(para("q")))], "_____\n____\nq\n____\n_____\n"),
    ("rule", [para("a"), HR], "a\n\n'''''\n"),
    ("rule first", [HR], "'''''\n"),
    ("figure", [figure([plain("Cap")], [Pl(image([S("alt")], "a.png"))])], ".Cap\nimage::a.png[alt]\n"),
    ("div anchor", [div([para("x")], ident="d")], "[[d]]\nx\n"),
    ("definition list", [deflist(([S("t")], [[plain("d"), para("e")]]))], "t::\n  d\n+\ne\n"),
    ("line block", [I("LineBlock", [words("a b"), []])], "[verse]\n--\na b\n\n--\n"),
    ("display math", [P(math("x^2", display=True))], "[latexmath]\n++++\nx^2\n++++\n"),
    # Soft breaks and spaces where a line's indent or the final trimming
    # tells them from plain spaces and line feeds.
    ("soft break of an indented line", [para("first"), P(S("a"), BR, S(" x"), SOFT, S("y"))],
     "first\n\na +\n x\n y\n"),
    ("soft break after a line feed in a word", [para("first"), P(S("a\n  b"), SOFT, S("c"))],
     "first\n\na\n  b\n  c\n"),
    ("soft break ending a paragraph", [para("first"), P(S("end"), SOFT)], "first\n\nend\n\n"),
    ("space ending a paragraph", [para("first"), P(S("end"), SPACE)], "first\n\nend \n"),
    ("soft break in emphasis", [para("first"), P(S("x"), I("Emph", [S("a"), SOFT, S("b")]), SOFT, S("y"))],
     "first\n\nx__a\nb__\ny\n"),
    ("comment after a soft break", [para("first"), P(S("x"), SOFT, S("//z"), SPACE, S("w"))],
     "first\n\nx\n{empty}//z w\n"),
    ("soft break opening the document", [P(SOFT, S("lead"))], "\nlead\n"),
]


@pytest.mark.parametrize("name, blocks, expected", BLOCKS, ids=[c[0] for c in BLOCKS])
def test_blocks(name, blocks, expected):
    assert adoc(*blocks) == expected


INLINES = [
    ("plus signs", [S("a++")], "a{plus}{plus}"),
    ("underscore", [S("a_b")], "a++_++b"),
    ("two asterisks", [S("**")], "++**++"),
    ("spaces collapse", [S("a"), SPACE, SPACE, S("b"), SPACE, SOFT, S("c")], "a b c"),
    ("constrained emphasis", [S("a"), SPACE, I("Emph", [S("b")]), SPACE, S("c")], "a _b_ c"),
    ("unconstrained emphasis", [S("a"), I("Emph", [S("b")]), S("c")], "a__b__c"),
    ("strong between letters", [S("a"), I("Strong", [S("bold")]), S("b")], "a**bold**b"),
    ("strong in strong", [S("a"), I("Strong", [I("Strong", [S("x")])])], "a**x**"),
    ("other marks", [I("Underline", [S("u")]), SPACE, I("Strikeout", [S("s")]), SPACE, I("Superscript", [S("2")]),
                     SPACE, I("Subscript", [S("i")])],
     "[.underline]#u# [line-through]#s# ^2^ ~i~"),
    ("quotes", [I("Quoted", [{"t": "SingleQuote"}, [S("a")]]), SPACE, I("Quoted", [{"t": "DoubleQuote"}, [S("b")]])],
     "'`a`' \"`b`\""),
    ("code with a bar", [code("a|b")], "`a++|++b`"),
    ("line break", [S("a"), BR, S("b")], "a +\nb"),
    ("math", [math("a[i]")], "latexmath:[a[i\\]]"),
    ("url link", [link([S("http://x.org")], "http://x.org")], "http://x.org"),
    ("mail link", [link([S("me@x.org")], "mailto:me@x.org")], "me@x.org"),
    ("relative link", [link(words("the page"), "page.html")], "link:page.html[the page]"),
    ("https link", [link([S("site")], "https://x.org")], "https://x.org[site]"),
    ("image alt from url", [image([], "dir/photo.png")], "image:dir/photo.png[photo]"),
    ("image with title", [I("Image", [["", [], []], [S("a")], ["p.png", "T"]])], "image:p.png[a,title=\"T\"]"),
    ("footnote of two paragraphs", [S("a"), note(para("one"), para("two"))], "afootnote:[one two]"),
    ("span", [span([S("x")], ident="i")], "[#i]#x#"),
    ("entity-like text", [S("&ouml;")], "++&++ouml;"),
    ("comment-like line", [S("a"), SOFT, S("//"), SPACE, S("x")], "a\n{empty}// x"),
    ("attribute-like line", [S(":a:"), SPACE, S("v")], "{empty}:a: v"),
    # Its brackets passed through, the line is no directive: a backslash
    # there would show.
    ("directive-like line", [S("include::x[]")], "include::x++[]++"),
    ("markers in text", [S("a\x00b\x01c")], "a\ufffdb\ufffdc"),
]


@pytest.mark.parametrize("name, inlines, expected", INLINES, ids=[c[0] for c in INLINES])
def test_inlines(name, inlines, expected):
    assert adoc(P(*inlines)) == expected + "\n"


TABLES = [
    ("widths and header", table([colspec("AlignLeft", 0.3), colspec("AlignLeft", 0.7)],
                                [row(cell(plain("H1")), cell(plain("H2")))], [row(cell(plain("a")), cell(plain("b")))]),
     "[width=\"100%\",cols=\"<30%,<70%\",options=\"header\",]\n|===\n|H1 |H2\n|a |b\n|===\n"),
    ("default columns", table([colspec(), colspec()], [], [row(cell(plain("a")), cell(plain("b")))]),
     "[cols=\",\",]\n|===\n|a |b\n|===\n"),
    ("rounding", table([colspec(width=0.125), colspec(width=0.333)], [], [row(cell(), cell())]),
     "[width=\"100%\",cols=\"13%,33%\",]\n|===\n| |\n|===\n"),
    ("empty head row left out", table([colspec()], [row(cell())], [row(cell(plain("a")))]), "[cols=\"\",]\n|===\n|a\n|===\n"),
    ("block cell", table([colspec(), colspec()], [], [row(cell(plain("a")), cell(para("p"), para("q")))]),
     "[cols=\",\",]\n|===\n|a\na|\np\n\nq\n\n|===\n"),
    ("table in a cell", table([colspec()], [], [row(cell(table([colspec()], [], [row(cell(plain("x")))])))]),
     "[cols=\"\",]\n|===\na|\n[cols=\"\",]\n!===\n!x\n!===\n\n|===\n"),
    ("bar in a cell", table([colspec()], [], [row(cell(plain("a|b")))]), "[cols=\"\",]\n|===\n|a{vbar}b\n|===\n"),
    ("caption", table([colspec()], [], [row(cell(plain("a")))], caption=[para("A"), para("B")]),
     ".A  B\n[cols=\"\",]\n|===\n|a\n|===\n"),
    ("short row padded", table([colspec(), colspec(), colspec()], [], [row(cell(plain("a")))]),
     "[cols=\",,\",]\n|===\n|a | |\n|===\n"),
]


@pytest.mark.parametrize("name, block, expected", TABLES, ids=[c[0] for c in TABLES])
def test_tables(name, block, expected):
    assert adoc(block) == expected


def _tables_in_cells(depth):
    t = table([colspec()], [], [row(cell(plain("x")))])
    for _ in range(depth - 1):
        t = table([colspec()], [], [row(cell(t))])
    return t


# Output that asciidoctor would read otherwise than meant, written so that
# it reads as meant (each case is also read by asciidoctor below).
READ_AS_MEANT = [
    # Constrained marks pair only at word boundaries and around text that
    # neither starts nor ends with white space.
    ("code before letters", [P(code("unref()"), S("ed"))], "``unref()``ed\n"),
    ("code after letters", [P(S("a"), code("x"))], "a``x``\n"),
    ("code between spaces", [P(S("a"), SPACE, code("x"), SPACE, S("b"))], "a `x` b\n"),
    ("code with spaces at its ends", [P(S("a"), SPACE, code(" x "), SPACE, S("b"))], "a `` x `` b\n"),
    ("code before a quote", [P(code("x"), S("'s"))], "``x``{empty}'s\n"),
    ("code after a passthrough", [P(S("a_"), code("b"))], "a++_++``b``\n"),
    ("empty code", [P(S("a"), SPACE, code(""), SPACE, S("b"))], "a b\n"),
    ("emphasis in emphasis", [P(I("Emph", [S("a"), SPACE, I("Emph", [S("b")]), SPACE, S("c")]))], "_a b c_\n"),
    # Typographic replacements kept as typed.
    ("replacements", [P(S("(C)"), SPACE, S("(R)"), SPACE, S("(TM)"), SPACE, S("a--b"), SPACE, S("c...d"), SPACE,
                        S("e.f-g"))],
     "++(C)++ ++(R)++ ++(TM)++ a++--++b c++...++d e.f-g\n"),
    ("marks of highlight, superscript and subscript", [P(S("#a#"), SPACE, S("b^2^"), SPACE, S("H~2~O"))],
     "++#++a++#++ b++^++2++^++ H++~++2++~++O\n"),
    ("replacement in code", [P(S("a"), SPACE, code("x--y"), SPACE, S("b"))], "a `x++--++y` b\n"),
    # Identifiers asciidoctor takes, and links to them rewritten alike.
    ("anchor starting with a digit", [header(1, [S("T")], ident="1a"), P(link([S("to")], "#1a"))],
     "[[_1a]]\n== T\n\nlink:++#_1a++[to]\n"),
    ("anchor holding a space", [div([para("d")], ident="a b"), P(link([S("to")], "#a b"))],
     "[[a_b]]\nd\n\nlink:#a_b[to]\n"),
    ("span identifier starting with a hyphen", [P(span([S("x")], ident="-x"))], "[#{empty}_-x]#x#\n"),
    ("empty span with an identifier", [P(S("a"), span([], ident="s1"), S("b"))], "a[[s1]]b\n"),
    ("span of a space", [P(S("a"), I("Span", [attr("s1", ["c"]), [SPACE]]), S("b"))], "a[[s1]] b\n"),
    ("empty span with a class", [P(S("a"), SPACE, I("Span", [attr("", ["c"]), []]), SPACE, S("b"))], "a b\n"),
    # A title of white space opens no delimited block.
    ("heading of a space", [header(1, [SPACE]), para("after")], "== {empty}\n\nafter\n"),
    # Link macros whose text or target would end or change them.
    ("link text holding a bracket", [P(link([S("a]b")], "http://x.y/"))], "http://x.y/[a\\]b]\n"),
    ("link text holding a brace", [P(link([S("{c}")], "http://x.y/"))], "http://x.y/[++{++c}]\n"),
    ("link text holding an equals sign", [P(link([S("a=b")], "http://x.y/"))], "http://x.y/[\"a=b\"]\n"),
    ("link target holding a space", [P(link([S("t")], "http://x.y/a b"))], "link:++http://x.y/a b++[t]\n"),
    ("bare URL after a letter", [P(S("a"), link([S("http://x.y")], "http://x.y"))],
     "alink:++http://x.y++[++http://x.y++]\n"),
    ("bare URL ending in a full stop", [P(link([S("http://x.y/a.")], "http://x.y/a."))],
     "link:++http://x.y/a.++[++http://x.y/a.++]\n"),
    ("image text holding a comma", [P(image([S("a,b")], "x.png"))], "image:x.png[\"a,b\"]\n"),
    # Footnotes hold one line of text and no footnote.
    ("note in a note", [P(S("a"), note(P(S("b"), note(para("c")))), SPACE, S("d"))],
     "afootnote:[b]footnote:[c] d\n"),
    ("note holding a list", [P(S("a"), note(bullets([plain("x")], [plain("y")])))], "afootnote:[x y]\n"),
    ("empty note", [P(S("a"), note())], "afootnote:[ ]\n"),
    # Paragraph lines that would start a list item, a title or a literal.
    ("paragraph like a title", [P(S(".title"))], "{empty}.title\n"),
    ("paragraph like a bullet", [P(S("-"), SPACE, S("x"))], "{empty}- x\n"),
    ("paragraph like a roman item", [P(S("iv)"), SPACE, S("x"))], "{empty}iv) x\n"),
    ("paragraph like a letter item", [P(S("a."), SPACE, S("x"))], "{empty}a. x\n"),
    ("item line like an item", [bullets([P(S("a"), SOFT, S("-"), SPACE, S("b"))])], "* a\n{empty}- b\n"),
    ("item starting with a break", [bullets([P(SOFT, S("a"))])], "* a\n"),
    ("item without text", [bullets([P()])], "* {blank}\n"),
    ("task item after a break", [bullets([Pl(S("\u2612"), SPACE, SOFT, S("done"))])], "* [x] done\n"),
    ("term with a soft break", [deflist(([S("a"), SOFT, S("b")], [[plain("d")]]))], "a b::\n  d\n"),
    ("list after an attached paragraph", [bullets([plain("a"), para("b"), bullets([plain("c")])])],
     "* a\n+\nb\n\n** c\n"),
    ("item after a deeper attached paragraph", [bullets([plain("a"), bullets([plain("b"), para("c")])], [plain("d")])],
     "* a\n** b\n+\nc\n\n* d\n"),
    ("caption with a soft break", [table([colspec()], [], [row(cell(plain("a")))], caption=[P(S("A"), SOFT, S("B"))])],
     ".A B\n[cols=\"\",]\n|===\n|a\n|===\n"),
    # asciidoctor's deepest heading has six "=".
    ("level six heading", [header(1, [S("A")], ident="_a"), header(2, [S("B")], ident="_b"),
                           header(3, [S("C")], ident="_c"), header(4, [S("D")], ident="_d"),
                           header(5, [S("E")], ident="_e"), header(6, [S("F")], ident="_f"),
                           header(7, [S("G")], ident="_g")],
     "== A\n\n=== B\n\n==== C\n\n===== D\n\n====== E\n\n[discrete]\n====== F\n\n[discrete]\n====== G\n"),
    # Blocks after a definition's first text, or first when not text, are
    # attached with "+" at the start of a line.
    ("definitions with code", [deflist(([S("t")], [[plain("d")], [code_block("x\ny", ["c"])]]))],
     "t::\n  d\n+\n[source,c]\n----\nx\ny\n----\n"),
    ("definition opening with a list", [deflist(([S("t")], [[bullets([plain("a")], [plain("b")])]]))],
     "t::\n+\n* a\n* b\n"),
    # Block titles: none for a caption of nothing, a guard before a ".".
    ("figure caption of nothing", [figure([P(I("RawInline", ["html", "x"]))], [Pl(image([S("alt")], "a.png"))])],
     "image::a.png[alt]\n"),
    ("caption starting with a full stop", [table([colspec()], [], [row(cell(plain("a")))], caption=[para(".x")])],
     ".{empty}.x\n[cols=\"\",]\n|===\n|a\n|===\n"),
    # Cells: separators escaped in block cells, one separator per table
    # level, block content only in body rows.
    ("bar in a block cell", [table([colspec()], [], [row(cell(para("x|y"), para("z")))])],
     "[cols=\"\",]\n|===\na|\nx++\\|++y\n\nz\n\n|===\n"),
    ("three table levels", [_tables_in_cells(3)],
     "[cols=\"\",]\n|===\na|\n[cols=\"\",]\n!===\na!\n[cols=\"\",format=psv,separator=\u00a6,]\n:===\n\u00a6x\n:===\n\n"
     "!===\n\n|===\n"),
    ("blocks in a head cell", [table([colspec()], [row(cell(para("h"), para("i")))], [row(cell(plain("a")))])],
     "[cols=\"\",]\n|===\na|\nh\n\ni\n\n|a\n|===\n"),
    # Link text is read as attributes once it holds an "=" (of its text, its
    # code, or of the HTML an image becomes first). Quoted where it reads
    # the same quoted; else what would be read as attributes (a ",", an "="
    # after a leading name, a leading quote) passes through. An image
    # inside writes its description's "," and "=" the same way.
    ("linked image with an equals sign",
     [P(link([image([S("Build"), SPACE, S("Status")], "https://g.com/b.svg?branch=main")], "https://g.com/ci"))],
     "https://g.com/ci[image:https://g.com/b.svg?branch=main[Build Status]]\n"),
    ("linked image beside a comma", [P(link([image([S("b1")], "a.svg"), S(","), SPACE, S("and"), SPACE, S("x")],
                                            "http://x.y/"))],
     "http://x.y/[image:a.svg[b1]{empty}++,++ and x]\n"),
    ("linked image with a comma in its description", [P(link([image([S("b1,c")], "a.svg"), SPACE, S("x")],
                                                             "http://x.y/"))],
     "http://x.y/[image:a.svg[b1++,++c] x]\n"),
    ("linked image with an equals sign in its description", [P(link([image([S("a=b")], "a.svg")], "http://x.y/"))],
     "http://x.y/[image:a.svg[a++=++b]]\n"),
    ("linked image with a comma in its URL", [P(link([image([S("b")], "w_1,h_2.png"), SPACE, S("y")], "http://x.y/"))],
     "http://x.y/[image:++w_1,h_2.png++[b] y]\n"),
    ("link text in quotes", [P(link([S("\"Optimizing"), SPACE, S("Build\"")], "https://x.org/b"))],
     "https://x.org/b[\"Optimizing Build\"]\n"),
    ("link text with code and an equals sign", [P(link([S("Ranges"), SPACE, S("with"), SPACE, code("..=")],
                                                       "https://x.org/r"))],
     "https://x.org/r[Ranges with `..=`]\n"),
    ("link text with a comma and an equals sign", [P(link([S("x=y,"), SPACE, S("z")], "http://x.y/"))],
     "http://x.y/[\"x=y, z\"]\n"),
    ("link text with a quote, code and an equals sign", [P(link([S("\"q\""), SPACE, code("c"), S("=d")], "http://u.v/"))],
     "http://u.v/[++\"++q\" ``c``=d]\n"),
    ("link text naming an attribute before code", [P(link([S("x="), code("y"), S(","), SPACE, S("z")], "http://u.v/"))],
     "http://u.v/[x++=++``y``++,++ z]\n"),
    # A role in link text would take the link's "[" for its own.
    ("link text with underline", [P(link([S("a"), SPACE, I("Underline", [S("b")]), SPACE, S("c=d")], "http://u.v/"))],
     "http://u.v/[\"a b c=d\"]\n"),
    # Footnotes in a footnote of blocks other than paragraphs follow it.
    ("note in a note of a list", [P(S("a"), note(bullets([P(S("x"), note(para("inner")))])), SPACE, S("b"))],
     "afootnote:[x]footnote:[inner] b\n"),
    ("note in a note of code and a table",
     [P(S("a"), note(code_block("c"), para("p"), table([colspec()], [], [row(cell(P(S("t"), note(para("cell")))))])))],
     "afootnote:[c p t]footnote:[cell]\n"),
    # Identifiers unique once rewritten; each link names its own.
    ("identifiers alike once rewritten", [div([para("d1")], ident="a b"), div([para("d2")], ident="a_b"),
                                          P(link([S("one")], "#a b"), SPACE, link([S("two")], "#a_b"))],
     "[[a_b]]\nd1\n\n[[a_b_2]]\nd2\n\nlink:#a_b[one] link:#a_b_2[two]\n"),
    ("identifier twice", [div([para("d1")], ident="x"), P(span([S("s")], ident="x"), SPACE, link([S("to")], "#x"))],
     "[[x]]\nd1\n\n[#x_2]#s# link:#x[to]{empty}\n"),
    ("span identifier holding a full stop", [P(link([S("to")], "#a.b"), SPACE, span([S("s")], ident="a.b"), SPACE,
                                                 I("Span", [attr("c.d", ["e"]), [S("t")]]))],
     "link:#a.b[to] [[a.b]]s [[c.d]][.e]#t#\n"),
    ("link to a span after a note in a note", [P(link([S("to")], "#s1"), note(P(S("n"), note(para("m")))), SPACE,
                                                span([S("s")], ident="s1"))],
     "link:#s1[to]footnote:[n]footnote:[m] [#s1]#s#\n"),
    ("identifier asciidoctor gives a section", [header(1, [S("Intro")]), div([para("d")], ident="_intro"),
                                                P(link([S("to")], "#_intro"))],
     "== Intro\n\n[[_intro_2]]\nd\n\nlink:++#_intro_2++[to]\n"),
    # Description list delimiters parted.
    ("description list delimiters in text", [P(S("word::"), SPACE, S("x"), SPACE, S("a"), SPACE, S("::"), SPACE,
                                               S("b"), SPACE, S(";;"), SPACE, S("c"))],
     "word:{empty}: x a :{empty}: b ;{empty}; c\n"),
    ("colons opening a line", [P(S(":::"), SPACE, S("z"))], ":{empty}:{empty}: z\n"),
    ("colons before a letter, in code, at a text's end", [P(S("a::b"), SPACE, code("x::"), SPACE, S("c;;"))],
     "a::b `x::` c;{empty};\n"),
    # Links to headings land.
    ("link to a heading", [header(1, [S("Intro")], ident="intro"), P(link([S("to")], "#intro"))],
     "[[intro]]\n== Intro\n\nlink:#intro[to]\n"),
    ("link to a heading with asciidoctor's identifier", [header(1, [S("Intro")], ident="_intro"),
                                                         P(link([S("to")], "#_intro"))],
     "== Intro\n\nlink:++#_intro++[to]\n"),
    # Footnotes in a macro's text follow the macro.
    ("note in link text", [P(link([S("text"), note(para("n"))], "http://x.y/"), SPACE, S("b"))],
     "http://x.y/[text]footnote:[n] b\n"),
    ("note in an image description", [P(image([S("alt"), note(para("n"))], "a.png"), SPACE, S("b"))],
     "image:a.png[alt]footnote:[n] b\n"),
    ("notes in a linked image", [P(link([image([S("alt"), note(para("n"))], "a.png"), note(para("m"))], "http://x.y/"))],
     "http://x.y/[image:a.png[alt]]footnote:[n]footnote:[m]\n"),
    ("image title with quotes and a bracket", [P(I("Image", [attr(), [S("a")], ["p.png", "say \"hi\" [x]"]]))],
     "image:p.png[a,title=\"say {quot}hi{quot} [x\\]\"]\n"),
    # "&" is "&amp;" when marks are paired.
    ("marks after an ampersand", [P(S("R&"), I("Strong", [S("D")]), SPACE, S("R&"), code("x"), SPACE, S("R&"),
                                    I("Emph", [S("e")]))],
     "R&**D** R&``x`` R&__e__\n"),
    # A line break opening a list item, or in a term.
    ("item starting with a line break", [bullets([P(BR, S("b"))])], "* {empty} +\nb\n"),
    ("term with a line break", [deflist(([S("a"), BR, S("b")], [[plain("d")]]))], "a b::\n  d\n"),
    # "]" escaped in link text, and parted from a mark after it.
    ("bracket in code in link text", [P(link([S("a"), SPACE, code("[T]"), S(","), SPACE, code("s")], "http://x.y/"))],
     "http://x.y/[a `++[++T\\]{empty}`, `s`]\n"),
    ("bracket in code in link text, a passthrough after",
     [P(link([S("a"), SPACE, code("[T]"), S(","), SPACE, code("s_")], "http://x.y/"))],
     "http://x.y/[a `++[++T\\]{empty}`, `s++_++`]\n"),
    # A mark right after a macro's "]" would take the macro's text.
    ("emphasis right after link text", [P(link([I("Emph", [S("lookup")])], "http://x.y/"), I("Emph", [SPACE, S("hints")]))],
     "http://x.y/[_lookup_]{empty}__ hints__\n"),
    ("code right after an image", [P(image([S("i")], "a.png"), code("x"), SPACE, S("y"))],
     "image:a.png[i]{empty}``x`` y\n"),
    # Targets rewritten only with their identifier, an "_" at a word's
    # edge in a passthrough.
    ("link to a rewritten identifier beside emphasis",
     [header(1, [S("7"), SPACE, S("Setup")], ident="7-setup"),
      P(link([S("7"), SPACE, S("Setup"), SPACE, I("Emph", [S("now")])], "#7-setup"))],
     "[[_7-setup]]\n== 7 Setup\n\nlink:++#_7-setup++[7 Setup _now_]\n"),
    ("link to an identifier holding a plus", [div([para("d")], ident="o-+t"),
                                              P(link([S("x")], "#o-+t"), SPACE, link([S("y")], "#o-+u"))],
     "[[o-_t]]\nd\n\nlink:++#o-_t++[x] link:#o-+u[y]\n"),
    ("span before a link", [P(I("Span", [attr("", ["c"]), [S("See")]]), I("Span", [attr("", ["d"]), []]), SPACE,
                              link([S("the"), SPACE, S("docs")], "http://a.b/"))],
     "[.c]#See# http://a.b/[the docs]{empty}\n"),
    # URLs as they stand.
    ("URL holding three plus signs",
     [P(link([S("http://x.y/?q=a+++b")], "http://x.y/?q=a+++b"), SPACE, link([S("t")], "http://x.y/?q=a+++b"))],
     "link:pass:c[http://x.y/?q=a+++b][pass:c[http://x.y/?q=a+++b]] link:pass:c[http://x.y/?q=a+++b][t]\n"),
    ("bare URL holding two plus signs and an equals sign", [P(link([S("http://x.y/a++b?c=d")], "http://x.y/a++b?c=d"))],
     "link:+++http://x.y/a++b?c=d+++[+++http://x.y/a++b?c=d+++]\n"),
    # A span in a link's text or an image's description is written as its
    # text; its identifier is an anchor right before the macro.
    ("span identifier in link text", [P(link([S("a"), SPACE, span([S("b")], ident="s1"), SPACE, S("c")], "http://u.v/"),
                                        SPACE, link([S("to")], "#s1"))],
     "[[s1]]http://u.v/[a b c] link:#s1[to]{empty}\n"),
    ("span identifier in link text after a word", [P(S("see"), SPACE, link([span([S("b")], ident="s1")], "http://u.v/"),
                                                     S(","), SPACE, link([S("to")], "#s1"))],
     "see [[s1]]http://u.v/[b], link:#s1[to]\n"),
    ("span identifier and underline in an image description",
     [P(S("x"), image([S("a"), SPACE, I("Span", [attr("s1", ["c"]), [S("b")]]), SPACE, I("Underline", [S("u")])],
                      "x.png"), SPACE, link([S("to")], "#s1"))],
     "x[[s1]]image:x.png[a b u] link:#s1[to]\n"),
    ("span identifiers in a linked image and its link",
     [P(link([image([span([S("b")], ident="s2")], "x.png"), SPACE, span([S("c")], ident="s1")], "http://u.v/"), SPACE,
        link([S("to")], "#s1"), SPACE, link([S("to")], "#s2"))],
     "[[s2]][[s1]]http://u.v/[image:x.png[b] c] link:#s1[to] link:#s2[to]{empty}\n"),
    # Roles ("#" marks) are doubled where a letter, an "&", or another
    # role's "#" touches them. One inside another is doubled always; the
    # outer one then keeps single marks, parted from what touches it.
    ("span before a footnote", [P(span([S("x")], ident="i"), note(para("n")))], "[#i]##x##footnote:[n]{empty}\n"),
    ("underline and strikeout between letters", [P(S("x"), I("Underline", [S("b")]), S("y"), SPACE, S("x"),
                                                   I("Strikeout", [S("b")]), S("y"))],
     "x[.underline]##b##y x[line-through]##b##y\n"),
    ("span right after a span", [P(I("Span", [attr("", ["a"]), [S("x")]]), I("Span", [attr("", ["b"]), [S("y")]]))],
     "[.a]#x#[.b]##y##\n"),
    ("underline after an ampersand", [P(S("R&"), I("Underline", [S("D")]))], "R&[.underline]##D##\n"),
    ("role in a role", [P(I("Strikeout", [S("a"), SPACE, I("Underline", [S("b")]), SPACE, S("c")]), SPACE,
                          I("Strikeout", [I("Underline", [S("x")])]))],
     "[line-through]#a [.underline]##b## c# [line-through]#[.underline]##x###\n"),
    ("role holding a role between letters", [P(S("x"), I("Strikeout", [I("Underline", [S("b")])]), S("y"))],
     "xpass:[][line-through]#[.underline]##b###{empty}y\n"),
    ("role holding a role with spaces at its ends",
     [P(I("Strikeout", [SPACE, I("Underline", [S("x")]), SPACE]))],
     "[line-through]#{empty} [.underline]##x## {empty}#\n"),
    ("three roles deep", [P(I("Strikeout", [I("Underline", [I("Span", [attr("s1", ["c"]), [S("x")]])])]), SPACE,
                            link([S("to")], "#s1"))],
     "[line-through]#[.underline]##[[s1]]x### link:#s1[to]{empty}\n"),
    ("span with an identifier and a class before a letter", [P(I("Span", [attr("i", ["c"]), [S("x")]]), S("y"), SPACE,
                                                                link([S("to")], "#i"))],
     "[#i.c]##x##y link:#i[to]{empty}\n"),
    ("underline of a space, and of nothing", [P(S("a"), I("Underline", [SPACE]), S("b"), SPACE, S("c"),
                                                I("Underline", []), SPACE, S("d"))],
     "a[.underline]## ##b c d\n"),
    # A later line that reads as a block attribute line would end the
    # paragraph there: "{empty}" after it.
    ("span and footnote after a soft break", [P(S("a"), SOFT, span([S("x")], ident="i"), note(para("n")))],
     "a\n[#i]##x##footnote:[n]{empty}\n"),
    ("span before a link after a line break", [P(S("a"), BR, I("Span", [attr("", ["c"]), [S("See")]]), SPACE,
                                                 link([S("the"), SPACE, S("docs")], "http://a.b/"))],
     "a +\n[.c]#See# http://a.b/[the docs]{empty}\n"),
    ("span and link on a list item's later line", [bullets([P(S("a"), SOFT, I("Span", [attr("", ["c"]), [S("See")]]),
                                                              SPACE, link([S("docs")], "http://a.b/"))])],
     "* a\n[.c]#See# http://a.b/[docs]{empty}\n"),
    # Code whose quote beside its backquote would pair with a backquote and
    # quote further on as curved quotes has that quote in a passthrough.
    ("code of a double quote between letters", [P(code('"'), S("x"), code('"'))], "``++\"++``x``++\"++``\n"),
    ("code of an apostrophe between letters", [P(code("'"), S("s"), code("'"))], "``++'++``s``++'++``\n"),
    ("code of a double quote before a comma", [P(code('"'), S(","), SPACE, S("foo"), SPACE, S("("), code('"'), S(")"))],
     "`++\"++`, foo (`++\"++`)\n"),
    ("code with a quote beside a passthrough", [P(S("a"), code('*"'), S("b"), code('"*'), S("c"))],
     "a``++*\"++``b``++\"*++``c\n"),
    ("code ending in a quote after an equals sign", [P(S("a"), SPACE, code('x="'), SPACE, S("b"))], "a `x=\"` b\n"),
    # An apostrophe between a letter or digit and a letter would be curled:
    # in code it passes through.
    ("apostrophes in code", [P(code("don't"), SPACE, code("1'a"), SPACE, code("a'1"), SPACE, code("_'a"), SPACE,
                               code("\u00e9'\u00e9"), SPACE, S("a"), code("it's"), S("b"), SPACE, S("don't"))],
     "`don++'++t` `1++'++a` `a'1` `++_++'a` `\u00e9++'++\u00e9` a``it++'++s``b don't\n"),
    # A URL standing alone right after a link written as its URL is no
    # link (the link took the "]" before it), nor an address right after a
    # link or an image.
    ("URL right after a link", [P(link([S("t")], "http://a.b/"), link([S("http://c.d/")], "http://c.d/"))],
     "http://a.b/[t]link:++http://c.d/++[++http://c.d/++]\n"),
    ("links right after a link", [P(link([S("t")], "http://a.b/"), link([S("u")], "https://c.d/"),
                                    link([S("v")], "ftp://e.f/"), link([S("m")], "mailto:x@y.zz"))],
     "http://a.b/[t]link:https://c.d/[u]link:ftp://e.f/[v]mailto:x@y.zz[m]\n"),
    ("addresses right after a link and an image", [P(link([S("t")], "a.html"), link([S("x@y.zz")], "mailto:x@y.zz"),
                                                     SPACE, image([S("i")], "a.png"),
                                                     link([S("v@w.zz")], "mailto:v@w.zz"))],
     "link:a.html[t]link:++mailto:x@y.zz++[++x@y.zz++] image:a.png[i]link:++mailto:v@w.zz++[++v@w.zz++]\n"),
    # Standing alone, only URLs of the schemes asciidoctor knows (in lower
    # case) and addresses whose domain ends in two to five letters are
    # links; any other link shown as its target is a macro.
    ("links shown as their targets", [P(*[x for u, t in [
        ("http://a.b/", None), ("file:///c", None), ("HTTP://A.B/", None), ("made-up-scheme://f,b", None),
        ("localhost:5001/f", None), ("mailto:x@y.zz", "x@y.zz"), ("mailto:x@y.abcde", "x@y.abcde"),
        ("mailto:x@y.abcdef", "x@y.abcdef"), ("mailto:a+b@y.example", "a+b@y.example"), ("mailto:a@b.c", "a@b.c"),
        ("MAILTO:A@B.CO", None), ("mailto:a@b.z1", "a@b.z1")] for x in (link([S(t or u)], u), SPACE)][:-1])],
     "http://a.b/ file:///c link:++HTTP://A.B/++[++HTTP://A.B/++] link:++made-up-scheme://f,b++[++made-up-scheme://f,b++] "
     "link:++localhost:5001/f++[++localhost:5001/f++] x@y.zz x@y.abcde link:++mailto:x@y.abcdef++[++x@y.abcdef++] "
     "link:++mailto:a+b@y.example++[++a+b@y.example++] link:++mailto:a@b.c++[++a@b.c++] "
     "link:++MAILTO:A@B.CO++[++MAILTO:A@B.CO++] link:++mailto:a@b.z1++[++a@b.z1++]\n"),
    ("URL right after a link to a file, an image or a note",
     [P(link([S("t")], "a.html"), link([S("http://c.d/")], "http://c.d/"), SPACE, image([S("i")], "a.png"),
        link([S("http://e.f/")], "http://e.f/"), SPACE, link([S("u"), note(para("n"))], "http://g.h/"),
        link([S("http://c.d/")], "http://c.d/"))],
     "link:a.html[t]http://c.d/ image:a.png[i]http://e.f/ http://g.h/[u]footnote:[n]http://c.d/\n"),
    # Marks of the same kind touching would pair with each other.
    ("strong right after strong", [P(I("Strong", [S("a")]), I("Strong", [S("b")]), SPACE, S("x"), SPACE,
                                     I("Strong", [S("c")]), I("Strong", [S("d")]), I("Strong", [S("e")]))],
     "**a****b** x **c****d****e**\n"),
    ("emphasis right after emphasis", [P(I("Emph", [S("a")]), I("Emph", [S("b")]))], "__a____b__\n"),
    # Curved quotes close only before a character that is not a word
    # character.
    ("quotes right before letters", [P(I("Quoted", [{"t": "DoubleQuote"}, [S("a")]]), S("b"), SPACE,
                                       I("Quoted", [{"t": "SingleQuote"}, [S("c")]]), S("d"), SPACE,
                                       I("Quoted", [{"t": "DoubleQuote"}, [S("e")]]), S("1"), SPACE,
                                       I("Quoted", [{"t": "DoubleQuote"}, [S("f")]]), S("\u3042"), SPACE,
                                       I("Quoted", [{"t": "DoubleQuote"}, [S("g")]]), S(","), SPACE, S("h"))],
     "\"`a`\"{empty}b '`c`'{empty}d \"`e`\"{empty}1 \"`f`\"{empty}\u3042 \"`g`\", h\n"),
    ("quotes right before emphasis", [P(I("Quoted", [{"t": "DoubleQuote"}, [S("a")]]), I("Emph", [S("b")]))],
     "\"`a`\"{empty}__b__\n"),
    # Description list delimiters parted across inlines.
    ("description list delimiters across inlines", [P(S("a:"), S(":"), SPACE, S("b"), SPACE, S("c;"), S(";"), SPACE,
                                                      S("d"), SPACE, S("e:"), S(":f"))],
     "a:{empty}: b c;{empty}; d e::f\n"),
    ("description list delimiter ending a paragraph across inlines", [P(S("a:"), S(":"))], "a:{empty}:\n"),
    ("description list delimiter across emphasis without marks",
     [P(I("Emph", [S("x"), SPACE, I("Emph", [S("a:")]), S(":"), SPACE, S("b")]))], "_x a:{empty}: b_\n"),
    ("description list delimiter in three inlines", [P(S(":"), S("::"), SPACE, S("z"))], ":{empty}:{empty}: z\n"),
    # Curved quotes open only after a character that is not a word
    # character, ";", ":", "}" or "&" (nor a backquote, for single ones),
    # and not right after closing ones: an empty passthrough parts them.
    ("quotes right after letters", [P(S("b"), DQ(S("a")), SPACE, S("c"), SQ(S("d")), SPACE, S("1"), DQ(S("e")), SPACE,
                                      S("\u3042"), DQ(S("f")), SPACE, S("g:"), DQ(S("h")), SPACE, S("i&"), DQ(S("j")),
                                      SPACE, S("k+"), SQ(S("l")), SPACE, S("m"), I("Span", [attr(), [DQ(S("n"))]]))],
     "bpass:[]\"`a`\" cpass:[]'`d`' 1pass:[]\"`e`\" \u3042pass:[]\"`f`\" g:pass:[]\"`h`\" i&pass:[]\"`j`\" "
     "k{plus}pass:[]'`l`' mpass:[]\"`n`\"\n"),
    ("quotes right after opening quotes", [P(DQ(SQ(S("a")), S("b")), SPACE, SQ(DQ(S("c")), S("d")))],
     "\"`pass:[]'`a`'{empty}b`\" '`\"`c`\"{empty}d`'\n"),
    ("quotes right after closing quotes", [P(DQ(S("a")), DQ(S("b")), SPACE, SQ(S("c")), SQ(S("d")), SPACE,
                                             DQ(S("e")), SQ(S("f")), SPACE, SQ(S("g")), DQ(S("h")))],
     "\"`a`\"pass:[]\"`b`\" '`c`'pass:[]'`d`' \"`e`\"pass:[]'`f`' '`g`'pass:[]\"`h`\"\n"),
    ("quotes right after code", [P(code("x"), SQ(S("a")), SPACE, code("y"), DQ(S("b")), SPACE, S("z"), code("w"),
                                   DQ(S("c")))],
     "``x``pass:[]'`a`' ``y``pass:[]\"`b`\" z``w``pass:[]\"`c`\"\n"),
    ("quotes at the edges of emphasis", [P(I("Emph", [DQ(S("a"))]), SPACE, I("Emph", [S("b"), SPACE, SQ(S("c"))]))],
     "_pass:[]\"`a`\"{empty}_ _b '`c`'{empty}_\n"),
    # Emphasis and roles right after curved quotes opening stand after an
    # entity by the time their marks pair: doubled (strong pairs first).
    ("emphasis and roles opening curved quotes", [P(DQ(I("Emph", [S("a")])), SPACE, SQ(I("Emph", [S("b")]), SPACE, S("c")),
                                                    SPACE, DQ(I("Strong", [S("d")])), SPACE,
                                                    DQ(I("Underline", [S("e")])), SPACE,
                                                    SQ(I("Span", [attr("", ["c"]), [S("f")]])), SPACE,
                                                    DQ(I("Underline", [S("g"), SPACE,
                                                                       I("Span", [attr("", ["c"]), [S("h")]])])))],
     "\"`__a__`\" '`__b__ c`' \"`*d*`\" \"`[.underline]##e##`\" '`[.c]##f##`' "
     "\"`pass:[][.underline]#g [.c]##h###`\"\n"),
    ("emphasis after code ending in a quote", [P(S("x"), SPACE, code('a"'), I("Emph", [S("b")]))], "x ``a\"``_b_\n"),
    # Inside curved quotes of the same kind (at any depth, a footnote's text
    # included) the outer ones would close at the inner closing marks: the
    # inner ones are written as the quote characters' attributes.
    ("quotes inside quotes of their kind", [P(DQ(DQ(S("a"))), SPACE, DQ(S("x"), SPACE, DQ(S("b")), SPACE, S("y")), SPACE,
                                              SQ(S("x"), SQ(S("c")), S("y")), SPACE,
                                              DQ(S("d"), SPACE, SQ(S("e"), SPACE, DQ(S("f")), SPACE, S("g"))), SPACE,
                                              DQ(S("h"), note(P(DQ(S("i"))))), SPACE, DQ(DQ(I("Emph", [S("j")]))))],
     "\"`{ldquo}a{rdquo}`\" \"`x {ldquo}b{rdquo} y`\" '`x{lsquo}c{rsquo}y`' \"`d '`e {ldquo}f{rdquo} g`'`\" "
     "\"`hfootnote:[{ldquo}i{rdquo}]`\" \"`{ldquo}__j__{rdquo}`\"\n"),
    # Right after a link or image macro whose "[" they would open after,
    # they would take its text for their role.
    ("quotes right after a link or an image", [P(link([S("t")], "http://x.y/"), DQ(S("b")), SPACE,
                                                 image([S("i")], "a/"), SQ(S("c")), SPACE,
                                                 link([S("u")], "http://x.y/a"), DQ(S("d")), SPACE,
                                                 link([S("v")], "b/"), DQ(S("e")))],
     "http://x.y/[t]pass:[]\"`b`\" image:a/[i]pass:[]'`c`' http://x.y/a[u]\"`d`\" link:b/[v]pass:[]\"`e`\"\n"),
    # A URL standing alone right after a quote is no link, unless the
    # quote is curled: after a letter, or closing curved quotes.
    ("URL right after a quote", [P(S('"'), link([S("http://a.b/")], "http://a.b/"), SPACE, S("'"),
                                   link([S("https://c.d/")], "https://c.d/"), SPACE, S("x'"),
                                   link([S("http://e.f/")], "http://e.f/"), SPACE, DQ(S("a")),
                                   link([S("ftp://g.h/")], "ftp://g.h/"), SPACE, S('"'),
                                   link([S("x@y.zz")], "mailto:x@y.zz"), SPACE, S('"'), link([S("t")], "http://i.j/"))],
     "\"link:++http://a.b/++[++http://a.b/++] 'link:++https://c.d/++[++https://c.d/++] x'http://e.f/ "
     "\"`a`\"{empty}ftp://g.h/ \"x@y.zz \"http://i.j/[t]\n"),
]


@pytest.mark.parametrize("name, blocks, expected", READ_AS_MEANT, ids=[c[0] for c in READ_AS_MEANT])
def test_read_as_meant(name, blocks, expected):
    assert adoc(*blocks) == expected


# ---- asciidoctor reads what we write ----

needs_asciidoctor = pytest.mark.skipif(ASCIIDOCTOR is None, reason="asciidoctor is not installed")


def _check(cases):
    """asciidoctor reads each case without a warning, with the document's
    words in their order and no markup of ours left in its text."""
    outs = [q.convert(j, "json", "asciidoc") for _, j in cases]
    failures = check(cases, outs)
    assert not failures, "\n\n".join(failures[:5])


@needs_asciidoctor
@pytest.mark.parametrize("dialect", ["commonmark", "gfm"])
def test_asciidoctor_reads_conformance_examples(dialect):
    cases = examples(dialect)
    if not cases:
        pytest.skip(SHARED_ABSENT)
    _check([(f"{dialect} example {n}", q.convert(md, dialect, "json")) for n, _, md in cases])


@needs_asciidoctor
def test_asciidoctor_reads_pro_git():
    with lzma.open(shared("corpus", "progit.md.xz")) as f:
        book = f.read().decode("utf-8")
    chapters = re.split(r"(?m)^(?=# )", book)
    _check([(f"chapter {i}", q.convert(ch, "commonmark", "json")) for i, ch in enumerate(chapters)])


@needs_asciidoctor
def test_asciidoctor_reads_office_and_epub_documents():
    cases = []
    for fmt in ["docx", "odt", "epub"]:
        path = shared("corpus", f"progit1m.{fmt}")
        with open(path, "rb") as f:
            cases.append((fmt, q.convert(f.read(), fmt, "json")))
    _check(cases)


HOSTILE = [S("include::/etc/passwd[]"), SOFT, S("//"), SPACE, S("comment"), SOFT, S(":attr:"), SPACE, S("v"), SOFT,
           S("ifdef::x[]"), SOFT, S("===="), SOFT, S("#"), SPACE, S("title"), SOFT, S("&amp;"), SPACE, S("{x}"), SPACE,
           S(".."), SPACE, S("include::"), SPACE, S("x"), SOFT, S("[[id]]"), SPACE, S("|===")]


def _documents():
    return {
        "tables": [table([colspec("AlignLeft"), colspec("AlignRight")], [row(cell(plain("H1")), cell(plain("H2")))],
                         [row(cell(plain("a b")), cell(plain("c|d")))], caption=[plain("A caption")]),
                   table([colspec(width=0.3), colspec(width=0.7)], [row(cell(plain("H")), cell(plain("I")))],
                         [row(cell(para("a"), para("b")), cell(bullets([plain("x")], [plain("y")]))),
                          row(cell(P(S("n"), note(para("cell note")))), cell(code_block("x = 1", ["python"])))]),
                   table([colspec()] * 3, [], [row(cell(plain("a"), rowspan=2), cell(plain("b")))])],
        "notes": [P(S("a"), note(para("one"), code_block("code")), SPACE, S("b"), note(bullets([plain("x")])))],
        "images": [P(image([S("logo")], "a.png"), SPACE, link([image([S("l2")], "b.png")], "http://x")),
                   figure([plain("Cap")], [Pl(image([S("alt")], "c.png"))])],
        "math": [P(math("x^2 [a]"), SPACE, S("and")), P(math("\\sum_i i", display=True))],
        "hostile": [P(*HOSTILE), header(1, HOSTILE, ident="a\ninclude::x[]"), div([para("d")], ident="x\n:y:"),
                    code_block("include::x[]\nifdef::y[]\n----", ["c"])],
        "nesting": [quote(bullets([ordered([[deflist(([S("t")], [[quote(quote(para("deep")))]]))]])]))],
        "sections": [header(3, [S("Deep")]), header(1, [S("Top")]), header(2, [S("Sub")]), bullets([header(1, [S("In")])])],
    }


@needs_asciidoctor
def test_asciidoctor_reads_as_meant():
    _check([(name, doc(*blocks)) for name, blocks, _ in READ_AS_MEANT])


@needs_asciidoctor
def test_asciidoctor_reads_documents():
    _check([(name, doc(*blocks)) for name, blocks in _documents().items()])


# ---- hostile input: linear and bounded ----

def test_long_line_and_many_columns():
    big = "x" * 10_000_000
    assert adoc(para(big)) == big + "\n"
    cols = 100_000
    out = adoc(table([colspec()] * cols, [], [row(*[cell(plain("a"))] * cols)]))
    assert out == '[cols="' + "," * (cols - 1) + '",]\n|===\n' + " ".join(["|a"] * cols) + "\n|===\n"


def test_deep_nesting():
    def nested(depth):
        b = para("x")
        for _ in range(depth):
            b = quote(b)
        return doc(b)
    depth = 1
    while True:
        try:
            out = q.convert(nested(depth * 2), "json", "asciidoc")
        except q.ConversionError:
            break
        depth *= 2
    assert "x" in out
