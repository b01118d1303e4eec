"""The LaTeX writer through `convert(json, "json", "latex")`: blocks, lists,
headings, code, inlines and escaping, footnotes, tables, the line layout,
and hostile input."""
import pytest

import _quillery as q
from jsondoc import (BR, HR, NOATTR, SOFT, SPACE, I, P, Pl, S, bullets, cell, code, code_block, colspec, deflist,
                     div, doc, figure, header, image, link, math, note, ordered, para, plain, quote, raw_block, row,
                     span, table, words)


def latex(*blocks):
    return q.convert(doc(*blocks), "json", "latex")


BLOCKS = [
    ("empty document", [], "\n"),
    ("two paragraphs", [para("a"), para("b")], "a\n\nb\n"),
    ("raw latex kept", [raw_block("latex", "\\foo")], "\\foo\n"),
    ("raw tex kept", [raw_block("tex", "\\foo")], "\\foo\n"),
    ("raw LaTeX in other case dropped", [para("a"), raw_block("LaTeX", "\\foo"), para("b")], "a\n\nb\n"),
    ("raw html dropped", [raw_block("html", "<b>")], "\n"),
    ("line block", [I("LineBlock", [words("a b"), [S("c")]])], "a b\\\\\nc\n"),
    ("quote", [quote(para("q"))], "\\begin{quote}\nq\n\\end{quote}\n"),
    ("rule", [HR], "\\begin{center}\\rule{0.5\\linewidth}{0.5pt}\\end{center}\n"),
    ("div label", [div([para("x")], ident="a b")], "\\protect\\phantomsection\\label{aux20b}\nx\n"),
    ("tight bullets", [bullets([plain("a")], [plain("b")])],
     "\\begin{itemize}\n\\tightlist\n\\item\n  a\n\\item\n  b\n\\end{itemize}\n"),
    ("loose bullets", [bullets([para("a")], [plain("b")])],
     "\\begin{itemize}\n\\item\n  a\n\\item\n  b\n\\end{itemize}\n"),
    # A list environment without an item stops pdflatex ("perhaps a missing
    # \\item"): an empty list writes nothing.
    ("empty list", [bullets()], "\n"),
    ("empty ordered list", [ordered([], start=3, style="LowerAlpha", delim="OneParen")], "\n"),
    ("empty definition list", [deflist()], "\n"),
    ("empty list between paragraphs", [para("a"), bullets(), para("b")], "a\n\nb\n"),
    ("empty list in an item", [bullets([bullets()])], "\\begin{itemize}\n\\item\n\\end{itemize}\n"),
    ("empty item", [bullets([])], "\\begin{itemize}\n\\item\n\\end{itemize}\n"),
    ("decimal period writes a label", [ordered([[plain("a")]])],
     "\\begin{enumerate}\n\\def\\labelenumi{\\arabic{enumi}.}\n\\tightlist\n\\item\n  a\n\\end{enumerate}\n"),
    ("default style and delimiter write none", [ordered([[plain("a")]], style="DefaultStyle", delim="DefaultDelim")],
     "\\begin{enumerate}\n\\tightlist\n\\item\n  a\n\\end{enumerate}\n"),
    ("start 0", [ordered([[plain("a")]], start=0, style="DefaultStyle", delim="DefaultDelim")],
     "\\begin{enumerate}\n\\setcounter{enumi}{-1}\n\\tightlist\n\\item\n  a\n\\end{enumerate}\n"),
    # A counter holds TeX's integers only: the item writes its label.
    ("smallest start", [ordered([[plain("a")]], start=-2**63, style="DefaultStyle", delim="DefaultDelim")],
     "\\begin{enumerate}\n\\tightlist\n\\item[-9223372036854775808.]\n  a\n\\end{enumerate}\n"),
    ("alpha one paren", [ordered([[plain("a")]], style="LowerAlpha", delim="OneParen")],
     "\\begin{enumerate}\n\\def\\labelenumi{\\alph{enumi})}\n\\tightlist\n\\item\n  a\n\\end{enumerate}\n"),
    ("roman two parens", [ordered([[plain("a")]], style="UpperRoman", delim="TwoParens")],
     "\\begin{enumerate}\n\\def\\labelenumi{(\\Roman{enumi})}\n\\tightlist\n\\item\n  a\n\\end{enumerate}\n"),
    ("bullet lists do not count", [ordered([[bullets([ordered([[plain("x")]], style="DefaultStyle",
                                                               delim="DefaultDelim")])]], style="DefaultStyle",
                                           delim="DefaultDelim")],
     "\\begin{enumerate}\n\\tightlist\n\\item\n  \\begin{itemize}\n  \\tightlist\n  \\item\n"
     "    \\begin{enumerate}\n    \\tightlist\n    \\item\n      x\n    \\end{enumerate}\n"
     "  \\end{itemize}\n\\end{enumerate}\n"),
    ("task item", [bullets([Pl(S("\u2610"), SPACE, S("buy"))])],
     "\\begin{itemize}\n\\tightlist\n\\item[$\\square$]\n  buy\n\\end{itemize}\n"),
    ("done task item", [bullets([Pl(S("\u2612"), SPACE, S("buy"))])],
     "\\begin{itemize}\n\\tightlist\n\\item[$\\boxtimes$]\n  buy\n\\end{itemize}\n"),
    ("ballot box without space stays text", [bullets([Pl(S("\u2610"), S("x"))])],
     "\\begin{itemize}\n\\tightlist\n\\item\n  \u2610x\n\\end{itemize}\n"),
    ("header first in item", [bullets([header(2, [S("h")])])],
     "\\begin{itemize}\n\\item ~\n  \\subsection{h}\n\\end{itemize}\n"),
    ("code in an item is not indented", [bullets([plain("a"), code_block("x\n  y")])],
     "\\begin{itemize}\n\\tightlist\n\\item\n  a\n\n\\begin{verbatim}\nx\n  y\n\\end{verbatim}\n\\end{itemize}\n"),
    ("definition list", [deflist(([S("t")], [[plain("d")]]))],
     "\\begin{description}\n\\tightlist\n\\item[t]\nd\n\\end{description}\n"),
    ("definition with code", [deflist(([S("t")], [[code_block("x")]]))],
     "\\begin{description}\n\\item[t] ~ \n\\begin{verbatim}\nx\n\\end{verbatim}\n\\end{description}\n"),
    ("definition with a list", [deflist(([S("t")], [[bullets([plain("x")])], [para("y")]]))],
     "\\begin{description}\n\\item[t]\n\\hfill\n\\begin{itemize}\n\\tightlist\n\\item\n  x\n\\end{itemize}\n"
     "\ny\n\\end{description}\n"),
    ("heading label", [header(2, [S("Intro")], ident="a b")], "\\subsection{Intro}\\label{aux20b}\n"),
    ("heading label non-ASCII", [header(1, [S("x")], ident="caf\u00e9")], "\\section{x}\\label{cafuxe9}\n"),
    ("levels 0 and 1 are sections", [header(0, [S("a")]), header(1, [S("b")])], "\\section{a}\n\n\\section{b}\n"),
    ("level 5", [header(5, [S("a")])], "\\subparagraph{a}\n"),
    ("level 6 is a plain line after its label", [header(6, [S("a")], ident="x")],
     "\\protect\\phantomsection\\label{x}a\n"),
    ("heading with markup", [header(1, [S("a"), SPACE, I("Emph", [S("b")])])],
     "\\section{\\texorpdfstring{a \\emph{b}}{a b}}\n"),
    ("heading of plain words", [header(1, words("a b"))], "\\section{a b}\n"),
    ("heading with a note", [header(1, [S("a"), note(para("n"))])],
     "\\section[a]{\\texorpdfstring{a\\footnote{n}}{a}}\n"),
    ("heading with an image", [header(1, [image([], "i.png"), S("a")])],
     "\\section[a]{\\texorpdfstring{\\protect\\pandocbounded{\\includegraphics[keepaspectratio]{i.png}}a}{a}}\n"),
    ("verbatim code", [code_block("a\tb\n\n")], "\\begin{verbatim}\na\tb\n\\end{verbatim}\n"),
    ("code label", [code_block("x", ident="c 1")],
     "\\protect\\phantomsection\\label{cux201}%\n\\begin{verbatim}\nx\n\\end{verbatim}\n"),
    ("highlighted python", [code_block("def f():\n\treturn 1", classes=["python"])],
     "\\begin{Shaded}\n\\begin{Highlighting}[]\n\\KeywordTok{def}\\NormalTok{ f():}\n"
     "    \\ControlFlowTok{return} \\DecValTok{1}\n\\end{Highlighting}\n\\end{Shaded}\n"),
    ("unknown class still shaded", [code_block("a\n\n b", classes=["text"])],
     "\\begin{Shaded}\n\\begin{Highlighting}[]\n\\NormalTok{a}\n\n\\NormalTok{ b}\n\\end{Highlighting}\n\\end{Shaded}\n"),
    ("code holding its own end takes the escaped form", [code_block("x\n\\end{verbatim}\ny")],
     "\\begin{Shaded}\n\\begin{Highlighting}[]\n\\NormalTok{x}\n\\NormalTok{\\textbackslash{}end\\{verbatim\\}}\n"
     "\\NormalTok{y}\n\\end{Highlighting}\n\\end{Shaded}\n"),
    ("figure", [figure([plain("Cap")], [plain("x")])],
     "\\begin{figure}\n\\centering\nx\n\\caption{Cap}\n\\end{figure}\n"),
]


@pytest.mark.parametrize("name, blocks, expected", BLOCKS, ids=[c[0] for c in BLOCKS])
def test_blocks(name, blocks, expected):
    assert latex(*blocks) == expected


def _letters(first, count, upper=False):
    return [chr((ord("A") if upper else ord("a")) + (first - 1 + k) % 26) for k in range(count)]


# Ordered lists whose numbers LaTeX's counter prints as the other writers
# label them use the counter; past that (letters past z or below a, which
# stop pdflatex or print nothing, roman numerals from 4000, numbers beyond
# TeX's integers) each item writes its label: (name, list attributes, item
# count, the labels with their delimiters, the counter's lines or None).
# Item k holds the word 100 + k.
LIST_NUMBER_CASES = [
    ("letters a to z", dict(style="LowerAlpha", delim="Period"), 26, [c + "." for c in _letters(1, 26)],
     "\\def\\labelenumi{\\alph{enumi}.}\n"),
    ("27 letters", dict(style="LowerAlpha", delim="Period"), 27, [c + "." for c in _letters(1, 27)], None),
    ("capitals from 25", dict(start=25, style="UpperAlpha", delim="OneParen"), 3, ["Y)", "Z)", "A)"], None),
    ("letters from 0", dict(start=0, style="LowerAlpha", delim="TwoParens"), 3, ["(a)", "(a)", "(b)"], None),
    ("letters from -2", dict(start=-2, style="UpperAlpha", delim="Period"), 4, ["A.", "A.", "A.", "A."], None),
    ("letters from 40", dict(start=40, style="LowerAlpha", delim="Period"), 20, [c + "." for c in _letters(40, 20)],
     None),
    ("roman numerals to 3999", dict(start=3998, style="UpperRoman", delim="Period"), 2,
     ["MMMCMXCVIII.", "MMMCMXCIX."], "\\setcounter{enumi}{3997}\n\\def\\labelenumi{\\Roman{enumi}.}\n"),
    ("roman numerals past 3999", dict(start=3998, style="UpperRoman", delim="Period"), 3,
     ["MMMCMXCVIII.", "MMMCMXCIX.", "?."], None),
    ("roman numerals from -1", dict(start=-1, style="LowerRoman", delim="Period"), 3, [".", ".", "i."],
     "\\setcounter{enumi}{-2}\n\\def\\labelenumi{\\roman{enumi}.}\n"),
    ("numbers to TeX's largest", dict(start=2147483646, style="Decimal", delim="Period"), 2,
     ["2147483646.", "2147483647."], "\\setcounter{enumi}{2147483645}\n\\def\\labelenumi{\\arabic{enumi}.}\n"),
    ("numbers past TeX's largest", dict(start=2147483647, style="Decimal", delim="OneParen"), 2,
     ["2147483647)", "2147483648)"], None),
    ("numbers from TeX's smallest", dict(start=-2147483646, style="DefaultStyle", delim="DefaultDelim"), 1,
     ["-2147483646."], "\\setcounter{enumi}{-2147483647}\n"),
    ("numbers below TeX's smallest", dict(start=-2147483647, style="DefaultStyle", delim="DefaultDelim"), 1,
     ["-2147483647."], None),
    ("numbers at the largest start", dict(start=2**63 - 1, style="Example", delim="TwoParens"), 2,
     ["(9223372036854775807)", "(9223372036854775807)"], None),
]


def list_number_tree(attributes, count):
    return doc(ordered([[plain(str(100 + k))] for k in range(count)], **attributes))


@pytest.mark.parametrize("name, attributes, count, labels, counter", LIST_NUMBER_CASES,
                         ids=[c[0] for c in LIST_NUMBER_CASES])
def test_list_numbers(name, attributes, count, labels, counter):
    items = "".join(("\\item" if counter is not None else f"\\item[{label}]") + f"\n  {100 + k}\n"
                    for k, label in enumerate(labels))
    tree = list_number_tree(attributes, count)
    assert q.convert(tree, "json", "latex") == ("\\begin{enumerate}\n" + (counter or "") + "\\tightlist\n" + items
                                                 + "\\end{enumerate}\n")
    # The labels are the plain writer's.
    plain_labels = [line.split()[0] if line.split()[0] != str(100 + k) else ""
                    for k, line in enumerate(q.convert(tree, "json", "plain").splitlines())]
    assert plain_labels == labels


INLINES = [
    ("apostrophe", [S("don't")], "don\\textquotesingle t"),
    ("control word at the end", [S("x>")], "x\\textgreater{}"),
    ("control word before a space", [S("< b")], "\\textless{} b"),
    ("double hyphen", [S("--")], "-\\/-"),
    ("en dash", [S("\u2013")], "--"),
    ("quotes and ellipsis", [S("\u2018a\u2019 \u201cb\u201d\u2026")], "`a' ``b''\\ldots{}"),
    ("specials", [S("#$%&_{}[]^~\\|")],
     "\\#\\$\\%\\&\\_\\{\\}{[}{]}\\^{}\\textasciitilde\\textbackslash\\textbar{}"),
    ("no-break and soft hyphen", [S("a\u00a0b\u00adc\u200bd\u202fe")], "a~b\\-c\\hspace{0pt}d\\,e"),
    ("control word before a letter", [S("\\x")], "\\textbackslash x"),
    ("control word before non-ASCII letter", [S("|\u00e9")], "\\textbar \u00e9"),
    ("inline code", [code("a b")], "\\texttt{a\\ b}"),
    ("inline code specials", [code("<x>")], "\\texttt{\\textless{}x\\textgreater{}}"),
    ("inline code dashes", [code("\u2013--`")], "\\texttt{\u2013-\\/-\\textasciigrave{}}"),
    ("highlighted inline code", [code("x = 1", classes=["python"])],
     "\\VERB|\\NormalTok{x }\\OperatorTok{=} \\DecValTok{1}|"),
    ("bar in highlighted inline code", [code("a|b", classes=["text"])], "\\VERB|\\NormalTok{a\\VerbBar{}b}|"),
    ("spaces collapse", [S("a"), SPACE, SPACE, S("b")], "a b"),
    ("space after soft break dropped", [S("a"), SOFT, SPACE, S("b")], "a\nb"),
    ("raw html does not end a run", [S("a"), SPACE, I("RawInline", ["html", "<b>"]), SPACE, S("b")], "a b"),
    ("leading line break", [BR, S("a"), BR, S("b")], "\\hfill\\break\na\\\\\nb"),
    ("line break inside emph", [S("a"), I("Emph", [BR, S("b")])], "a\\emph{\\hfill\\break\nb}"),
    ("formatting", [I("Strong", [S("a")]), I("Underline", [S("b")]), I("Strikeout", [S("c")]),
                    I("Superscript", [S("d")]), I("Subscript", [S("e")]), I("SmallCaps", [S("f")]),
                    I("Emph", [])],
     "\\textbf{a}\\ul{b}\\st{c}\\textsuperscript{d}\\textsubscript{e}\\textsc{f}\\emph{}"),
    ("quoted", [I("Quoted", [{"t": "SingleQuote"}, [S("a")]]), I("Quoted", [{"t": "DoubleQuote"}, [S("b")]])],
     "`a'``b''"),
    ("math", [math("x^2"), math("\\sum", display=True)], "\\(x^2\\)\\[\\sum\\]"),
    ("url link", [link([S("a b.html")], "a b.html")], "\\url{a\\%20b.html}"),
    ("href link", [link([S("here")], "a b.html")], "\\href{a\\%20b.html}{here}"),
    ("mail link", [link([S("me@x.org")], "mailto:me@x.org")], "\\href{mailto:me@x.org}{\\nolinkurl{me@x.org}}"),
    ("link label", [link([S("x")], "#a", ident="l 1")], "\\protect\\phantomsection\\label{lux201}\\hyperref[a]{x}"),
    ("backslash in a url", [link([S("x")], "a\\b")], "\\href{a\\%5Cb}{x}"),
    ("image", [image([], "a.png")], "\\pandocbounded{\\includegraphics[keepaspectratio]{a.png}}"),
    ("image with alt", [image(words("a b"), "a.png")],
     "\\pandocbounded{\\includegraphics[keepaspectratio,alt={a b}]{a.png}}"),
    ("span", [span([S("x")], ident="s")], "\\protect\\phantomsection\\label{s}{x}"),
    # A data: URI holds the image itself, which no file does: the name is its
    # media type and the size of its data (3 bytes for 4 digits of base64,
    # a byte for each character or percent escape), not pages of base64.
    ("image of a data: URI", [image([], "data:image/png;base64," + "iVBO" * 1000)],
     "\\pandocbounded{\\includegraphics[keepaspectratio]{data:image/png (3000 bytes)}}"),
    ("image of a padded data: URI", [image(words("a b"), "data:image/gif;Base64,R0lGOD=\n=")],
     "\\pandocbounded{\\includegraphics[keepaspectratio,alt={a b}]{data:image/gif (4 bytes)}}"),
    ("image of a percent-escaped data: URI", [image([], "DATA:image/svg+xml;utf8,<svg>%3Cg%3e%zz</svg>")],
     "\\pandocbounded{\\includegraphics[keepaspectratio]{data:image/svg+xml (17 bytes)}}"),
    # An escape at the very end counts as its byte; one cut short is its
    # characters.
    ("image of a data: URI ending in a percent escape",
     [image([], "data:text/plain,ab%41"), image([], "data:,%41"), image([], "data:,a%41%4a"), image([], "data:,%4")],
     "\\pandocbounded{\\includegraphics[keepaspectratio]{data:text/plain (3 bytes)}}"
     "\\pandocbounded{\\includegraphics[keepaspectratio]{data: (1 byte)}}"
     "\\pandocbounded{\\includegraphics[keepaspectratio]{data: (3 bytes)}}"
     "\\pandocbounded{\\includegraphics[keepaspectratio]{data: (2 bytes)}}"),
    ("image of a data: URI without type or data", [image([], "data:x{}%"), image([], "data:,a"), image([], "data:")],
     "\\pandocbounded{\\includegraphics[keepaspectratio]{data:x\\%7B\\%7D\\% (0 bytes)}}"
     "\\pandocbounded{\\includegraphics[keepaspectratio]{data: (1 byte)}}"
     "\\pandocbounded{\\includegraphics[keepaspectratio]{data: (0 bytes)}}"),
    # A long media type is cut after 100 bytes, where a character starts.
    ("image of a data: URI of a long type", [image([], "data:x" + "\u00e9" * 60 + ";base64,QUJD")],
     "\\pandocbounded{\\includegraphics[keepaspectratio]{data:x" + "\u00e9" * 49 + "... (3 bytes)}}"),
    ("image named like a data: URI", [image([], "data.png"), image([], "dat:a b")],
     "\\pandocbounded{\\includegraphics[keepaspectratio]{data.png}}"
     "\\pandocbounded{\\includegraphics[keepaspectratio]{dat:a\\%20b}}"),
    ("cite writes its content", [I("Cite", [[], [S("[@a]")]])], "{[}@a{]}"),
    ("note", [S("a"), note(para("n"))], "a\\footnote{n}"),
    ("note in a note", [note(P(S("n"), note(para("m"))))], "\\footnote{n\\footnotemark{}}\\footnotetext{m}"),
    ("note of two paragraphs", [note(para("a"), para("b"))], "\\footnote{a\n\n  b}"),
    ("note ending with code", [note(code_block("x"))], "\\footnote{\\begin{verbatim}\nx\n\\end{verbatim}\n}"),
    ("soft break in a note", [S("a"), note(P(S("b"), SOFT, S("c")))], "a\\footnote{b\n  c}"),
    ("marker characters in text", [S("a\x00b\x01c\x02d\x03e\x07f")], "abcdef"),
]


@pytest.mark.parametrize("name, inlines, expected", INLINES, ids=[c[0] for c in INLINES])
def test_inlines(name, inlines, expected):
    assert latex(Pl(*inlines)) == expected + "\n"


# Words of up to sixteen bytes are escaped by table, longer ones byte by
# byte: each word is written alone and after a long prefix, as text and as
# code, and compared with what it is written as.
SHORT_WORDS = [
    ("'", "\\textquotesingle{}", "\\textquotesingle{}"),
    ("'a", "\\textquotesingle a", "\\textquotesingle{}a"),
    ("'1", "\\textquotesingle1", "\\textquotesingle{}1"),
    ("' ", "\\textquotesingle{}", "\\textquotesingle{}\\ "),
    ("'\t", "\\textquotesingle{}", "\\textquotesingle{}\t"),
    ("'\n", "\\textquotesingle{}", "\\textquotesingle{} "),
    ("'\r", "\\textquotesingle{}", "\\textquotesingle{} "),
    ("'\x01", "\\textquotesingle{}", "\\textquotesingle{}"),
    ("'\x01a", "\\textquotesingle a", "\\textquotesingle{}a"),
    ("a'", "a\\textquotesingle{}", "a\\textquotesingle{}"),
    ("'\u00e9", "\\textquotesingle \u00e9", "\\textquotesingle{}\u00e9"),
    ("'\u00bf", "\\textquotesingle\u00bf", "\\textquotesingle{}\u00bf"),
    ("'\u4e2d", "\\textquotesingle \u4e2d", "\\textquotesingle{}\u4e2d"),
    ("<>\\|~`", "\\textless\\textgreater\\textbackslash\\textbar\\textasciitilde`",
     "\\textless{}\\textgreater{}\\textbackslash{}\\textbar{}\\textasciitilde{}\\textasciigrave{}"),
    ("~~", "\\textasciitilde\\textasciitilde{}", "\\textasciitilde{}\\textasciitilde{}"),
    ("\\\\", "\\textbackslash\\textbackslash{}", "\\textbackslash{}\\textbackslash{}"),
    ("-", "-", "-"),
    ("--", "-\\/-", "-\\/-"),
    ("---", "-\\/-\\/-", "-\\/-\\/-"),
    ("a--b", "a-\\/-b", "a-\\/-b"),
    ("-\x02-", "-\\/-", "-\\/-"),
    ("-\u2013", "---", "-\u2013"),
    ("#$%&_{}[]^", "\\#\\$\\%\\&\\_\\{\\}{[}{]}\\^{}", "\\#\\$\\%\\&\\_\\{\\}{[}{]}\\^{}"),
    ("\u2026", "\\ldots{}", "\u2026"),
    ("\u2026a", "\\ldots a", "\u2026a"),
    ("\u2026\x7fa", "\\ldots a", "\u2026a"),
    ("\u2026 ", "\\ldots{}", "\u2026\\ "),
    ("\u2026.", "\\ldots.", "\u2026."),
    ("\u2026\u00e9", "\\ldots \u00e9", "\u2026\u00e9"),
    ("\u2026'", "\\ldots\\textquotesingle{}", "\u2026\\textquotesingle{}"),
    ("'\u2026", "\\textquotesingle\\ldots{}", "\\textquotesingle{}\u2026"),
    ("\u2018\u2019\u201c\u201d\u2013\u2014", "`'``''-----", "\u2018\u2019\u201c\u201d\u2013\u2014"),
    ("\u2012\u2020\u20ac", "\u2012\u2020\u20ac", "\u2012\u2020\u20ac"),
    ("\u00a0\u00ad\u00ab", "~\\-\u00ab", "~\\-\u00ab"),
    ("\u200b\u202f\u200c", "\\hspace{0pt}\\,\u200c", "\\hspace{0pt}\\,\u200c"),
    ("a\x00b\x7f\x1f", "ab", "ab"),
    ("\n\r\t", "", "  \t"),
    ("fifteen bytes'.", "fifteen bytes\\textquotesingle.", "fifteen\\ bytes\\textquotesingle{}."),
    ("sixteen bytes'..", "sixteen bytes\\textquotesingle..", "sixteen\\ bytes\\textquotesingle{}.."),
    ("seventeen bytes'.", "seventeen bytes\\textquotesingle.", "seventeen\\ bytes\\textquotesingle{}."),
    ("\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d'", "\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\\textquotesingle{}",
     "\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\\textquotesingle{}"),
    ("\U0001F600'x", "\U0001F600\\textquotesingle x", "\U0001F600\\textquotesingle{}x"),
    ("a=b?\"!@", "a=b?\"!@", "a=b?\"!@"),
    ("(x), y; z:", "(x), y; z:", "(x),\\ y;\\ z:"),
]


@pytest.mark.parametrize("word, text, code_text", SHORT_WORDS)
def test_short_and_long_words_escape(word, text, code_text):
    prefix = "x" * 20
    assert latex(Pl(S(word))) == text + "\n"
    assert latex(Pl(S(prefix + word))) == prefix + text + "\n"
    assert latex(Pl(code(word))) == "\\texttt{" + code_text + "}\n"
    assert latex(Pl(code(prefix + word))) == "\\texttt{" + prefix + code_text + "}\n"


def test_soft_break_after_footnote_continues_at_column_zero():
    # The footnote opened and closed on the line; depth 0 again.
    out = latex(Pl(S("a"), note(P(S("n"))), SOFT, S("b")))
    assert out == "a\\footnote{n}\nb\n"


def test_footnote_across_lines_indents_continuations():
    out = latex(P(S("a"), note(P(S("b"), SOFT, S("c"), SOFT, S("d")))))
    assert out == "a\\footnote{b\n  c\n  d}\n"


def test_trailing_space_survives():
    assert latex(Pl(S("a"), SPACE)) == "a \n"


# ---- tables ----

def simple_table(specs, head, body, caption=()):
    return table(specs, [row(*[cell(plain(t)) for t in head])] if head else [],
                 [row(*[cell(plain(t)) for t in r]) for r in body], caption=caption)


TABLES = [
    ("no colspecs", table([], [], [row(cell(plain("a")), cell(plain("b")))]),
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}l@{}}\n\\toprule\\noalign{}\n"
     "\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\na \\\\\n\\end{longtable}\n}\n"),
    ("letters", simple_table([colspec("AlignLeft"), colspec("AlignRight")], ["H1", "H2"], [["a", "b"]]),
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}lr@{}}\n\\toprule\\noalign{}\n"
     "H1 & H2 \\\\\n\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\na & b \\\\\n"
     "\\end{longtable}\n}\n"),
    ("caption writes the head twice", simple_table([colspec()], ["H"], [["a"]], caption=[plain("Cap")]),
     "\\begin{longtable}[]{@{}l@{}}\n\\caption{Cap}\\tabularnewline\n\\toprule\\noalign{}\nH \\\\\n"
     "\\midrule\\noalign{}\n\\endfirsthead\n\\toprule\\noalign{}\nH \\\\\n\\midrule\\noalign{}\n\\endhead\n"
     "\\bottomrule\\noalign{}\n\\endlastfoot\na \\\\\n\\end{longtable}\n"),
    ("missing cell padded", simple_table([colspec(), colspec(), colspec()], [], [["a", "b"]]),
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}lll@{}}\n\\toprule\\noalign{}\n"
     "\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\na & b &  \\\\\n\\end{longtable}\n}\n"),
    ("explicit widths", simple_table([colspec("AlignCenter", 0.3), colspec()], ["H", "I"], [["a", "b"]]),
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
     "  >{\\centering\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.3000}}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.0000}}@{}}\n"
     "\\toprule\\noalign{}\n\\begin{minipage}[b]{\\linewidth}\\centering\nH\n\\end{minipage} & "
     "\\begin{minipage}[b]{\\linewidth}\\raggedright\nI\n\\end{minipage} \\\\\n\\midrule\\noalign{}\n\\endhead\n"
     "\\bottomrule\\noalign{}\n\\endlastfoot\na & b \\\\\n\\end{longtable}\n}\n"),
    ("absurd width clamped", simple_table([colspec("AlignLeft", 1e300)], [], [["a"]]),
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 0\\tabcolsep) * \\real{10.0000}}@{}}\n"
     "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\na \\\\\n\\end{longtable}\n}\n"),
    ("line stack and block cells",
     table([colspec(), colspec("AlignRight")], [], [row(cell(Pl(S("a"), BR, S("b"))), cell(Pl(S("c"), BR)))]),
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}\n"
     "  >{\\raggedleft\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}@{}}\n"
     "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     "\\vtop{\\hbox{\\strut a}\\hbox{\\strut b}} & c \\\\\n\\end{longtable}\n}\n"),
    ("two paragraphs and code in a cell",
     table([colspec()], [], [row(cell(para("a"), para("b"))), row(cell(code_block("x")))]),
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 0\\tabcolsep) * \\real{1.0000}}@{}}\n"
     "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\na\n\nb \\\\\n"
     "\\begin{verbatim}\nx\n\\end{verbatim}\n \\\\\n\\end{longtable}\n}\n"),
]


@pytest.mark.parametrize("name, block, expected", TABLES, ids=[c[0] for c in TABLES])
def test_tables(name, block, expected):
    assert latex(block) == expected


def test_simple_cells_break_after_ampersands_only_as_marks():
    # Under Preserve the marks after "&" are plain spaces.
    out = latex(simple_table([colspec(), colspec()], [], [["a b", "c"]]))
    assert out == _untitled_table("ll", "a b & c \\\\\n")


def table_bodies(colspecs, head_rows, bodies, foot_rows):
    """A table of several bodies, each (intermediate head rows, rows)."""
    return I("Table", [NOATTR, [None, []], list(colspecs), [NOATTR, list(head_rows)],
                       [[NOATTR, 0, list(h), list(b)] for h, b in bodies], [NOATTR, list(foot_rows)]])


def nest_ordered(depth, style):
    """Ordered lists nested `depth` deep, one item each."""
    b = plain("x")
    for _ in range(depth):
        b = ordered([[b]], style=style, delim="Period")
    return b


# The edge cases of the LaTeX writer's blocks, inlines and tables, whole.
PART_CASES = [
    ("heading levels 2 to 4",
     [header(2, [S("b")]), header(3, [S("c")]), header(4, [S("d")])],
     "\\subsection{b}\n\n\\subsubsection{c}\n\n\\paragraph{d}\n"),
    ("heading of an image alone",
     [header(1, [image([], "i.png")])],
     "\\section{\\texorpdfstring{\\protect\\pandocbounded{\\includegraphics[keepaspectratio]{i.png}}}{}}\n"),
    ("heading with a span",
     [header(1, [span([S("a")])])],
     "\\section{\\texorpdfstring{{a}}{a}}\n"),
    ("ordered list styles",
     [ordered([[plain("a")]], start=5, style="LowerRoman", delim="Period"),
      ordered([[plain("b")]], style="UpperAlpha", delim="OneParen"),
      ordered([[plain("c")]], style="Example", delim="TwoParens"),
      ordered([[plain("d")]], style="DefaultStyle", delim="Period")],
     "\\begin{enumerate}\n\\setcounter{enumi}{4}\n\\def\\labelenumi{\\roman{enumi}.}\n\\tightlist\n\\item\n  a\n"
     "\\end{enumerate}\n\n\\begin{enumerate}\n\\def\\labelenumi{\\Alph{enumi})}\n\\tightlist\n\\item\n  b\n"
     "\\end{enumerate}\n\n\\begin{enumerate}\n\\def\\labelenumi{(\\arabic{enumi})}\n\\tightlist\n\\item\n  c\n"
     "\\end{enumerate}\n\n\\begin{enumerate}\n\\def\\labelenumi{\\arabic{enumi}.}\n\\tightlist\n\\item\n  d\n"
     "\\end{enumerate}\n"),
    ("counters of five levels",
     [nest_ordered(5, "LowerAlpha")],
     "\\begin{enumerate}\n\\def\\labelenumi{\\alph{enumi}.}\n\\tightlist\n\\item\n  \\begin{enumerate}\n"
     "  \\def\\labelenumii{\\alph{enumii}.}\n  \\tightlist\n  \\item\n    \\begin{enumerate}\n"
     "    \\def\\labelenumiii{\\alph{enumiii}.}\n    \\tightlist\n    \\item\n      \\begin{enumerate}\n"
     "      \\def\\labelenumiv{\\alph{enumiv}.}\n      \\tightlist\n      \\item\n        \\begin{enumerate}\n"
     "        \\def\\labelenumv{\\alph{enumv}.}\n        \\tightlist\n        \\item\n          x\n"
     "        \\end{enumerate}\n      \\end{enumerate}\n    \\end{enumerate}\n  \\end{enumerate}\n"
     "\\end{enumerate}\n"),
    ("a list in a tight item",
     [bullets([bullets([plain("a")])], [plain("b")])],
     "\\begin{itemize}\n\\tightlist\n\\item\n  \\begin{itemize}\n  \\tightlist\n  \\item\n    a\n"
     "  \\end{itemize}\n\\item\n  b\n\\end{itemize}\n"),
    ("a loose definition list",
     [deflist(([S("t")], [[para("d")], [plain("e")]]), ([S("u")], []))],
     "\\begin{description}\n\\item[t]\nd\n\ne\n\\item[u]\n\\end{description}\n"),
    ("highlighted code block with a label",
     [code_block("x = 1", ["python"], ident="c")],
     "\\protect\\phantomsection\\label{c}%\n\\begin{Shaded}\n\\begin{Highlighting}[]\n"
     "\\NormalTok{x }\\OperatorTok{=} \\DecValTok{1}\n\\end{Highlighting}\n\\end{Shaded}\n"),
    ("note in a note in a list",
     [bullets([P(S("a"), note(P(S("b"), note(para("c")))))])],
     "\\begin{itemize}\n\\item\n  a\\footnote{b\\footnotemark{}}\\footnotetext{c}\n\\end{itemize}\n"),
    ("image description with a soft break",
     [Pl(image([S("a"), SOFT, S("b")], "i.png"))],
     "\\pandocbounded{\\includegraphics[keepaspectratio,alt={a b}]{i.png}}\n"),
    ("display math and a line break in a quote",
     [quote(P(math("x", display=True), BR, S("y")))],
     "\\begin{quote}\n\\[x\\]\\\\\ny\n\\end{quote}\n"),
    ("url escapes",
     [Pl(link([S("x")], "a b\"c<d>e^f`g|h\\i{j}k#l%m~n_o"))],
     "\\href{a\\%20b\\%22c\\%3Cd\\%3Ee\\%5Ef\\%60g\\%7Ch\\%5Ci\\%7Bj\\%7Dk\\#l\\%m~n_o}{x}\n"),
    ("table with bodies, intermediate heads and foot",
     [table_bodies([colspec("AlignCenter"), colspec("AlignRight"), colspec()],
                [row(cell(plain("H1")), cell(plain("H2")), cell(plain("H3")))],
                [([], [row(cell(plain("a")), cell(plain("b")), cell(plain("c")))]),
                 ([row(cell(plain("IH")))], [row(*[cell(plain(t)) for t in ("d", "e", "z", "cut")])])],
                [row(cell(plain("f")), cell(plain("g")))])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}crl@{}}\n\\toprule\\noalign{}\n"
     "H1 & H2 & H3 \\\\\n\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     "a & b & c \\\\\nIH &  &  \\\\\nd & e & z \\\\\nf & g &  \\\\\n\\end{longtable}\n}\n"),
    ("table with widths and aligned head cells",
     [table([colspec("AlignRight", 1/3), colspec("AlignCenter", 0.25), colspec("AlignDefault")],
         [row(cell(plain("H1")), cell(plain("H2")))], [row(cell(para("a"), para("b")), cell(plain("c")), cell(plain("d")))])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
     "  >{\\raggedleft\\arraybackslash}p{(\\linewidth - 4\\tabcolsep) * \\real{0.3333}}\n"
     "  >{\\centering\\arraybackslash}p{(\\linewidth - 4\\tabcolsep) * \\real{0.2500}}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 4\\tabcolsep) * \\real{0.0000}}@{}}\n"
     "\\toprule\\noalign{}\n\\begin{minipage}[b]{\\linewidth}\\raggedleft\nH1\n"
     "\\end{minipage} & \\begin{minipage}[b]{\\linewidth}\\centering\nH2\n\\end{minipage} &  \\\\\n"
     "\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\na\n\nb & c & d \\\\\n"
     "\\end{longtable}\n}\n"),
]


@pytest.mark.parametrize("name, blocks, expected", PART_CASES, ids=[c[0] for c in PART_CASES])
def test_part_cases(name, blocks, expected):
    assert latex(*blocks) == expected



# ---- what pdflatex cannot read as the tree means it: written otherwise ----
# (tests/python/test_latex_compile.py compiles each of these and reads the
# words back.)

PY = ["python"]


def tbl(*cells, caption=()):
    """A table of one row, one column per cell (each cell a list of blocks)."""
    return table([colspec()] * len(cells), [], [row(*[cell(*c) for c in cells])], caption=caption)


DOLLAR = code("echo $HOME", PY)
P_COLUMN = "  >{\\raggedright\\arraybackslash}p{(\\linewidth - %d\\tabcolsep) * \\real{%s}}"
HALVES = P_COLUMN % (2, "0.5000") + "\n" + P_COLUMN % (2, "0.5000")
LEFT_RIGHT = HALVES.replace("raggedright", "raggedleft", 2).replace("raggedleft", "raggedright", 1)
WHOLE = P_COLUMN % (0, "1.0000")
TWO_ROWS = table([colspec()], [], [row(cell(plain("x"))), row(cell(plain("z")))])


def two_cells_deep(rows):
    """A table of `rows` rows of two cells, in the cell of a table in the
    cell of a table, each after a paragraph."""
    inner = table([colspec(), colspec()], [], [row(cell(plain(f"r{i}a")), cell(plain(f"r{i}b"))) for i in range(rows)])
    return tbl([plain("outer"), tbl([plain("mid"), inner])])


def two_cells_deep_latex(rows):
    """two_cells_deep(rows) as written: the rows of the inner table cut
    apart, each in a row of the middle table cut apart with it, each in a
    row of the longtable."""
    def piece(i):
        return ("\\begin{tabular}[t]{@{}\n" + WHOLE + "@{}}\n" + ("\\toprule\\noalign{}\nmid\n\n" if i == 0 else "")
                + "\\begin{tabular}[t]{@{}\n" + HALVES + "@{}}\n" + ("\\toprule\\noalign{}\n" if i == 0 else "")
                + f"r{i}a & r{i}b \\\\\n"
                + ("\\bottomrule\\noalign{}\n\\end{tabular} \\\\\n\\bottomrule\\noalign{}\n" if i == rows - 1
                   else "\\end{tabular} \\\\\n") + "\\end{tabular} \\\\\n")
    return ("{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + WHOLE
            + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\nouter\n\n"
            + "".join(piece(i) for i in range(rows)) + "\\end{longtable}\n}\n")


CODE_120 = "\n".join(f"line{i:03d} = {i}" for i in range(120))
AN_IMAGE = [S("An"), SPACE, S("image"), note(para("imagenote"))]


def one_column_tables(depth):
    """Tables `depth` deep, each but the outermost the first row of the one
    around it, the second row of table k holding "bk"."""
    t = table([colspec()], [], [row(cell(plain("x"))), row(cell(plain(f"b{depth}")))])
    for k in range(depth - 1, 1, -1):
        t = table([colspec()], [], [row(cell(t)), row(cell(plain(f"b{k}")))])
    return table([colspec()], [], [row(cell(t))])


CONSUMER_CASES = [
    # A carriage return alone in code is a line break: TeX ends the line
    # there, and the highlighted form would otherwise drop it.
    ("a carriage return in code", [code_block("a\rb\r\nc\r")], "\\begin{verbatim}\na\nb\r\nc\n\\end{verbatim}\n"),
    ("a carriage return in highlighted code", [code_block("x = 1\ry", ["python"])],
     "\\begin{Shaded}\n\\begin{Highlighting}[]\n\\NormalTok{x }\\OperatorTok{=} \\DecValTok{1}\n\\NormalTok{y}\n"
     "\\end{Highlighting}\n\\end{Shaded}\n"),
    ("a carriage return before a verbatim end in code", [code_block("x\r\\end{verbatim}")],
     "\\begin{Shaded}\n\\begin{Highlighting}[]\n\\NormalTok{x}\n\\NormalTok{\\textbackslash{}end\\{verbatim\\}}\n"
     "\\end{Highlighting}\n\\end{Shaded}\n"),
    # A footnote cannot hold one: the inner notes' texts follow the outer
    # one, the counter set to each mark's number, and the marks inside
    # those texts numbered after every mark written before them.
    ("note in a note in a paragraph",
     [P(S("a"), note(P(S("o"), note(para("i")), S("p"))))],
     "a\\footnote{o\\footnotemark{}p}\\footnotetext{i}\n"),
    ("two notes in a note, the first holding a third",
     [P(S("a"), note(P(S("o"), note(P(S("i1"), note(para("deep")))), S("p"), note(para("i2")))), S("b"),
        note(para("four")))],
     "a\\footnote{o\\footnotemark{}p\\footnotemark{}}\\addtocounter{footnote}{-1}"
     "\\footnotetext{\\addtocounter{footnote}{1}i1\\footnotemark{}}\\addtocounter{footnote}{-1}\\footnotetext{i2}"
     "\\stepcounter{footnote}\\footnotetext{deep}b\\footnote{four}\n"),
    ("notes in a note of a table caption",
     [tbl([plain("a")], caption=[P(S("cap"), note(P(S("n"), note(para("m")))), SPACE, S("x"), note(para("k")))])],
     "\\begin{longtable}[]{@{}l@{}}\n"
     "\\caption{cap\\protect\\footnotemark{} x\\protect\\footnotemark{}}\\tabularnewline\n\\toprule\\noalign{}\n"
     "\\endfirsthead\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\na \\\\\n"
     "\\end{longtable}\n\\addtocounter{footnote}{-1}\n\\footnotetext{\\addtocounter{footnote}{1}n\\footnotemark{}}\n"
     "\\addtocounter{footnote}{-1}\n\\footnotetext{k}\n\\stepcounter{footnote}\\footnotetext{m}\n"),
    # (A note holding a note cannot stand in the heading's argument: the
    # marks stand there, the texts follow the heading.)
    ("note in a note in a heading",
     [header(2, [S("T"), note(P(S("n"), note(para("i"))))])],
     "\\subsection[T]{\\texorpdfstring{T\\protect\\footnotemark{}}{T}}\n\\footnotetext{n\\footnotemark{}}\n"
     "\\footnotetext{i}\n"),
    ("note in a note in a table cell",
     [tbl([P(S("c"), note(P(S("n"), note(para("i")))))])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}l@{}}\n\\toprule\\noalign{}\n"
     "\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\nc\\footnote{n\\footnotemark{}}\\footnotetext{i} \\\\\n"
     "\\end{longtable}\n}\n"),
    ("code in a note in a note",
     [P(S("a"), note(P(S("o"), note(code_block("x")))))],
     "a\\footnote{o\\footnotemark{}}\\footnotetext{\\begin{verbatim}\nx\n\\end{verbatim}\n}\n"),
    ("control word before a dropped character",
     [Pl(S("a\\\x01b"))],
     "a\\textbackslash b\n"),
    ("control words before dropped characters",
     [Pl(S("a<\x01b ~\x02c \u2026\x7fd"))],
     "a\\textless b \\textasciitilde c \\ldots d\n"),
    ("control word before a dropped last character",
     [Pl(S("xxxxxxxxxxxxxxxxxxxxa\\\x01"))],
     "xxxxxxxxxxxxxxxxxxxxa\\textbackslash{}\n"),
    ("dashes around a dropped character",
     [Pl(S("-\x01-"), SPACE, code("-\x01-"))],
     "-\\/- \\texttt{-\\/-}\n"),
    ("table in a table cell",
     [tbl([para("a")], [tbl([plain("b")], [plain("c")], caption=[plain("inner")])])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}@{}}\n"
     "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\na & inner\n\n"
     "\\begin{tabular}[t]{@{}ll@{}}\n\\toprule\\noalign{}\nb & c \\\\\n\\bottomrule\\noalign{}\n"
     "\\end{tabular} \\\\\n\\end{longtable}\n}\n"),
    ("notes in a table caption",
     [tbl([plain("a")], caption=[P(S("cap"), note(para("n")), SPACE, S("x"), note(para("m")))])],
     "\\begin{longtable}[]{@{}l@{}}\n"
     "\\caption{cap\\protect\\footnotemark{} x\\protect\\footnotemark{}}\\tabularnewline\n\\toprule\\noalign{}\n"
     "\\endfirsthead\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\na \\\\\n"
     "\\end{longtable}\n\\addtocounter{footnote}{-1}\n\\footnotetext{n}\n"
     "\\stepcounter{footnote}\\footnotetext{m}\n"),
    ("note in a figure caption",
     [figure([P(S("cap"), note(para("n")))], [plain("x")])],
     "\\begin{figure}\n\\centering\nx\n\\caption{cap\\protect\\footnotemark{}}\n\\end{figure}\n"
     "\\footnotetext{n}\n"),
    ("highlighted code in a heading",
     [header(1, [S("a"), SPACE, code("x = 1", PY)])],
     "\\section{\\texorpdfstring{a \\texttt{x\\ =\\ 1}}{a x = 1}}\n"),
    ("highlighted code in a caption",
     [figure([P(S("cap"), SPACE, code("x", PY))], [plain("x")])],
     "\\begin{figure}\n\\centering\nx\n\\caption{cap \\texttt{x}}\n\\end{figure}\n"),
    ("heading in a table cell",
     [tbl([header(2, [S("h"), note(para("n"))], ident="h 1")], [plain("b")])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}@{}}\n"
     "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     "\\protect\\phantomsection\\label{hux201}\\textbf{h\\footnote{n}} & b \\\\\n\\end{longtable}\n}\n"),
    ("figure in a table cell",
     [tbl([figure([plain("cap")], [plain("x")])], [plain("b")])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}@{}}\n"
     "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\nx\n\ncap & b \\\\\n"
     "\\end{longtable}\n}\n"),
    ("figure in a note",
     [Pl(S("a"), note(figure([plain("cap")], [plain("x")])))],
     "a\\footnote{x\n\n  cap}\n"),
    ("figure in a figure",
     [figure([plain("out")], [figure([plain("in")], [plain("x")])])],
     "\\begin{figure}\n\\centering\nx\n\nin\n\\caption{out}\n\\end{figure}\n"),
    ("urls holding braces",
     [Pl(link([S("x")], "http://a/{b}"), SPACE, link([S("http://a/{b}")], "http://a/{b}"),
                           SPACE, link([S("a}b{@x")], "mailto:a}b{@x"))],
     "\\href{http://a/\\%7Bb\\%7D}{x} \\href{http://a/\\%7Bb\\%7D}{http://a/\\{b\\}} \\href{mailto:a\\%7Db\\%7B@x}{a\\}b\\{@x}\n"),
    ("urls holding one brace",
     [Pl(link([S("http://a/{b")], "http://a/{b"), SPACE, link([S("http://a/b}")], "http://a/b}"), SPACE,
         link([S("a{b@x")], "mailto:a{b@x"), SPACE, link([S("a}b@x")], "mailto:a}b@x"))],
     "\\href{http://a/\\%7Bb}{http://a/\\{b} \\href{http://a/b\\%7D}{http://a/b\\}} "
     "\\href{mailto:a\\%7Bb@x}{a\\{b@x} \\href{mailto:a\\%7Db@x}{a\\}b@x}\n"),
    ("definition with a heading",
     [deflist(([S("t")], [[header(2, [S("h")])]]))],
     "\\begin{description}\n\\item[t] ~ \n\\subsection{h}\n\\end{description}\n"),
    # A note's text ending in a line break closes on a line of its own.
    ("notes ending with a line break",
     [P(S("a"), note(P(S("b"), BR)), S("c"), note(P(BR)))],
     "a\\footnote{b\\\\\n}c\\footnote{\\hfill\\break\n}\n"),
    ("caption blocks",
     [figure([para("a"), code_block("b c"), bullets([plain("d")])], [plain("x")])],
     "\\begin{figure}\n\\centering\nx\n\\caption{a b c d}\n\\end{figure}\n"),
    ("note in emphasis in a heading",
     [header(1, [I("Emph", [S("a"), note(para("n"))])])],
     "\\section[\\emph{a}]{\\texorpdfstring{\\emph{a\\footnote{n}}}{a}}\n"),
    ("link, math and code underlined",
     [P(I("Underline", [S("a"), SPACE, link([S("x")], "u"), SPACE, math("y"), SPACE,
                                                       code("z", PY)]), I("Strikeout", [image([], "i.png")]))],
     "\\ul{a \\mbox{\\href{u}{x}} \\mbox{\\(y\\)} \\texttt{z}}\\st{\\mbox{\\pandocbounded{\\includegraphics[keepaspectratio]{i.png}}}}\n"),
    # A macro's argument is read before the macro runs, where \\VERB cannot
    # change how "$" is read: highlighted code there is \\texttt, in groups
    # it stays \\VERB.
    ("highlighted code holding a dollar in arguments",
     [P(link([S("l"), SPACE, DOLLAR], "http://u"), SPACE, I("Emph", [DOLLAR]), SPACE, I("Strong", [DOLLAR]), SPACE,
        I("Superscript", [DOLLAR]), I("Subscript", [DOLLAR]), I("SmallCaps", [DOLLAR]), SPACE, span([DOLLAR]), SPACE,
        I("Quoted", [{"t": "DoubleQuote"}, [DOLLAR]])),
      deflist(([S("t"), SPACE, DOLLAR], [[plain("d")]]))],
     "\\href{http://u}{l \\texttt{echo\\ \\$HOME}} \\emph{\\texttt{echo\\ \\$HOME}} \\textbf{\\texttt{echo\\ \\$HOME}} "
     "\\textsuperscript{\\texttt{echo\\ \\$HOME}}\\textsubscript{\\texttt{echo\\ \\$HOME}}\\textsc{\\texttt{echo\\ \\$HOME}} "
     "{\\VERB|\\NormalTok{echo $HOME}|} ``\\VERB|\\NormalTok{echo $HOME}|''\n\n"
     "\\begin{description}\n\\tightlist\n\\item[t \\texttt{echo\\ \\$HOME}]\nd\n\\end{description}\n"),
    ("highlighted code in a note of one paragraph in a heading",
     [header(2, [S("T"), note(P(S("n"), SPACE, DOLLAR))])],
     "\\subsection[T]{\\texorpdfstring{T\\footnote{n \\texttt{echo\\ \\$HOME}}}{T}}\n"),
    # \\ul and \\st cannot hold each other (or themselves): the inner one is
    # its words.
    ("underline and strikeout nested",
     [P(I("Strikeout", [S("a"), SPACE, I("Underline", [S("b")])]), SPACE,
        I("Underline", [I("Strikeout", [S("c")]), SPACE, I("Emph", [I("Underline", [S("d")])])]))],
     "\\st{a b} \\ul{c \\emph{d}}\n"),
    # A label is one line that cannot break: each line of a term is a label.
    ("term of three lines",
     [deflist(([S("-a,"), SPACE, S("--all"), BR, S("--almost-all"), BR, S("-A")], [[plain("d")]]),
              ([S("x"), BR], [[code_block("c")]]), ([BR, S("y")], []))],
     "\\begin{description}\n\\item[-a, -\\/-all]\n\\item[-\\/-almost-all]\n\\item[-A]\nd\n"
     "\\item[x] ~ \n\\begin{verbatim}\nc\n\\end{verbatim}\n\\item[]\n\\item[y]\n\\end{description}\n"),
    # A caption's blocks other than paragraphs are their words, and their
    # notes' marks where the notes stand.
    ("note of a list in a figure caption",
     [figure([para("a"), bullets([P(S("b"), note(para("n")))]), code_block("c")], [plain("x")])],
     "\\begin{figure}\n\\centering\nx\n\\caption{a b\\protect\\footnotemark{} c}\n\\end{figure}\n\\footnotetext{n}\n"),
    ("notes of blocks in a table caption",
     [tbl([plain("q")], caption=[P(S("cap"), note(para("m"))), I("LineBlock", [[S("l"), note(para("k"))]])])],
     "\\begin{longtable}[]{@{}l@{}}\n\\caption{cap\\protect\\footnotemark{} l\\protect\\footnotemark{}}\\tabularnewline\n"
     "\\toprule\\noalign{}\n\\endfirsthead\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\nq \\\\\n"
     "\\end{longtable}\n\\addtocounter{footnote}{-1}\n\\footnotetext{m}\n\\stepcounter{footnote}\\footnotetext{k}\n"),
    # A note of more than one paragraph (or of code, or holding a note)
    # cannot stand in a macro's argument: every note of the argument is a
    # mark there, the texts follow it, numbered as their marks.
    ("code in a note in a heading",
     [header(2, [S("T"), note(para("n"), code_block("x $y"))], ident="t"), para("body")],
     "\\subsection[T]{\\texorpdfstring{T\\protect\\footnotemark{}}{T}}\\label{t}\n"
     "\\footnotetext{n\n\n\\begin{verbatim}\nx $y\n\\end{verbatim}\n}\n\nbody\n"),
    ("notes in a heading, one of two paragraphs",
     [header(2, [S("T"), note(para("one")), S("U"), note(para("two"), para("more"))]), para("body")],
     "\\subsection[TU]{\\texorpdfstring{T\\protect\\footnotemark{}U\\protect\\footnotemark{}}{TU}}\n"
     "\\addtocounter{footnote}{-1}\n\\footnotetext{one}\n\\stepcounter{footnote}\\footnotetext{two\n\n  more}\n\nbody\n"),
    # (\\paragraph is set with the paragraph after it, its mark too.)
    ("notes in a run-in heading",
     [header(4, [S("T"), note(para("one"), para("two"))]), para("body")],
     "\\paragraph[T]{\\texorpdfstring{T\\protect\\footnotemark{}}{T}}\\leavevmode\n\\footnotetext{one\n\n  two}\n\nbody\n"),
    ("note of two paragraphs in emphasis",
     [P(S("a"), I("Emph", [S("b"), note(para("n1"), para("n2")), SPACE, I("Strong", [S("c"), note(para("n3"))])]),
        S("d"), note(para("n4")))],
     "a\\emph{b\\protect\\footnotemark{} \\textbf{c\\protect\\footnotemark{}}}\\addtocounter{footnote}{-1}"
     "\\footnotetext{n1\n\n  n2}\\stepcounter{footnote}\\footnotetext{n3}d\\footnote{n4}\n"),
    ("note of code in link text",
     [P(link([S("t"), note(code_block("x"))], "http://u"))],
     "\\href{http://u}{t\\protect\\footnotemark{}}\\footnotetext{\\begin{verbatim}\nx\n\\end{verbatim}\n}\n"),
    ("note of two paragraphs underlined",
     [P(I("Underline", [S("a"), note(para("p1"), para("p2"))]))],
     "\\ul{a\\protect\\footnotemark{}}\\footnotetext{p1\n\n  p2}\n"),
    ("note of two paragraphs in a heading in a cell",
     [tbl([header(2, [S("h"), note(para("p1"), para("p2"))])])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + P_COLUMN % (0, "1.0000")
     + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     "\\textbf{h\\protect\\footnotemark{}}\\footnotetext{p1\n\n  p2} \\\\\n\\end{longtable}\n}\n"),
    # A label is a box, where a \\footnote's text is lost: a term's notes
    # are marks, their texts after the label once the item's text starts.
    ("notes in terms",
     [deflist(([S("t"), note(bullets([plain("li")])), BR, S("u"), note(para("p1"), para("p2"))], [[code_block("x")]]),
              ([S("v"), note(para("n"))], [[plain("d")]]))],
     "\\begin{description}\n\\item[t\\protect\\footnotemark{}]\\leavevmode\\footnotetext{\\begin{itemize}\n  \\tightlist\n"
     "  \\item\n    li\n  \\end{itemize}}\n\\item[u\\protect\\footnotemark{}]\\leavevmode\\footnotetext{p1\n\n  p2} ~ \n"
     "\\begin{verbatim}\nx\n\\end{verbatim}\n\\item[v\\protect\\footnotemark{}]\\leavevmode\\footnotetext{n}\nd\n"
     "\\end{description}\n"),
    # A note of one paragraph stands in emphasis or underline; in link text,
    # a superscript or a subscript (boxes) a \\footnote's text is lost.
    ("notes of one paragraph in emphasis and underline",
     [P(I("Emph", [S("a"), note(para("n"))]), SPACE, I("Underline", [S("b"), note(para("m"))]))],
     "\\emph{a\\footnote{n}} \\ul{b\\footnote{m}}\n"),
    ("notes in link text, superscripts and subscripts",
     [P(link([S("x"), note(para("n"))], "http://u"), SPACE, I("Emph", [S("a"), I("Superscript", [S("x"), note(para("m"))])]),
        I("Subscript", [S("s"), note(para("k"))]))],
     "\\href{http://u}{x\\protect\\footnotemark{}}\\footnotetext{n} \\emph{a\\textsuperscript{x\\protect\\footnotemark{}}}"
     "\\footnotetext{m}\\textsubscript{s\\protect\\footnotemark{}}\\footnotetext{k}\n"),
    # An image's description is an option, never typeset: its notes are
    # written after the image, as if they stood there.
    ("image with a note in emphasis",
     [P(I("Emph", [S("a"), image([S("alt"), note(para("inalt"))], "x.png"), note(para("p1"), para("p2"))]))],
     "\\emph{a\\pandocbounded{\\includegraphics[keepaspectratio,alt={alt}]{x.png}}"
     "\\protect\\footnotemark{}\\protect\\footnotemark{}}\\addtocounter{footnote}{-1}\\footnotetext{inalt}"
     "\\stepcounter{footnote}\\footnotetext{p1\n\n  p2}\n"),
    ("notes in image descriptions",
     [P(S("a"), image([S("alt"), note(para("n1")), image([note(para("n2"), para("n2b"))], "y.png")], "x.png"), SPACE,
        link([S("l"), image([note(para("n3"))], "z.png")], "http://u"), SPACE,
        I("Underline", [S("u"), image([note(para("n4"))], "w.png")]))],
     "a\\pandocbounded{\\includegraphics[keepaspectratio,alt={alt\\pandocbounded{\\includegraphics[keepaspectratio]{y.png}}}]"
     "{x.png}}\\footnote{n1}\\footnote{n2\n\n  n2b} \\href{http://u}{l\\pandocbounded{\\includegraphics[keepaspectratio]"
     "{z.png}}\\protect\\footnotemark{}}\\footnotetext{n3} \\ul{u\\mbox{\\pandocbounded{\\includegraphics[keepaspectratio]"
     "{w.png}}}\\footnote{n4}}\n"),
    ("notes in image descriptions in headings",
     [header(2, [S("T"), image([note(para("n1"))], "x.png")]),
      header(3, [S("U"), image([note(para("p1"), para("p2"))], "y.png")]), para("body")],
     "\\subsection[T]{\\texorpdfstring{T\\protect\\pandocbounded{\\includegraphics[keepaspectratio]{x.png}}"
     "\\footnote{n1}}{T}}\n\n\\subsubsection[U]{\\texorpdfstring{U\\protect\\pandocbounded{\\includegraphics"
     "[keepaspectratio]{y.png}}\\protect\\footnotemark{}}{U}}\n\\footnotetext{p1\n\n  p2}\n\nbody\n"),
    # \\ul and \\st box a link, where a \\footnote cannot stand.
    ("note in a link underlined",
     [P(I("Underline", [link([S("x"), note(para("n"))], "http://u")]))],
     "\\ul{\\mbox{\\href{http://u}{x\\protect\\footnotemark{}}}}\\footnotetext{n}\n"),
    # A longtable keeps its caption and head in boxes, where a \\footnote's
    # text is lost: their notes are marks, and the texts of every note of
    # the table follow it, numbered as their marks; the head set again for
    # the pages after the first takes the same numbers.
    ("notes in a table head",
     [table([colspec(), colspec()], [row(cell(P(S("h"), note(para("hn")))), cell(P(S("i"), note(para("in"), para("more")))))],
            [row(cell(plain("a")), cell(plain("b")))])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}ll@{}}\n\\toprule\\noalign{}\n"
     "h\\protect\\footnotemark{} & i\\protect\\footnotemark{} \\\\\n\\midrule\\noalign{}\n\\endhead\n"
     "\\bottomrule\\noalign{}\n\\endlastfoot\na & b \\\\\n\\end{longtable}\n}\n\\addtocounter{footnote}{-1}\n"
     "\\footnotetext{hn}\n\\stepcounter{footnote}\\footnotetext{in\n\n  more}\n"),
    ("notes in a captioned table's head, rows and foot",
     [table([colspec()], [row(cell(P(S("h"), note(para("hn")))))], [row(cell(P(S("a"), note(para("an")))))],
            foot_rows=[row(cell(P(S("f"), note(para("fn")))))], caption=[P(S("cap"), note(para("cn")))])],
     "\\begin{longtable}[]{@{}l@{}}\n\\caption{cap\\protect\\footnotemark{}}\\tabularnewline\n\\toprule\\noalign{}\n"
     "h\\protect\\footnotemark{} \\\\\n\\midrule\\noalign{}\n\\endfirsthead\n\\noalign{\\addtocounter{footnote}{-1}}\n"
     "\\toprule\\noalign{}\nh\\protect\\footnotemark{} \\\\\n\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n"
     "\\endlastfoot\na\\protect\\footnotemark{} \\\\\nf\\protect\\footnotemark{} \\\\\n\\end{longtable}\n"
     "\\addtocounter{footnote}{-3}\n\\footnotetext{cn}\n\\stepcounter{footnote}\\footnotetext{hn}\n"
     "\\stepcounter{footnote}\\footnotetext{an}\n\\stepcounter{footnote}\\footnotetext{fn}\n"),
    ("note in a head of block cells",
     [table([colspec()], [row(cell(P(S("h"), note(para("hn"))), para("h2")))], [row(cell(plain("a")))])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + WHOLE
     + "@{}}\n\\toprule\\noalign{}\nh\\protect\\footnotemark{}\n\nh2 \\\\\n\\midrule\\noalign{}\n\\endhead\n"
     "\\bottomrule\\noalign{}\n\\endlastfoot\na \\\\\n\\end{longtable}\n}\n\\footnotetext{hn}\n"),
    # (In a figure the table's notes follow the figure.)
    ("note in the caption of a table in a figure",
     [figure([P(S("fcap"), note(para("fn")))], [tbl([plain("x")], caption=[P(S("tcap"), note(para("tn")))])]),
      para("after")],
     "\\begin{figure}\n\\centering\n\\begin{longtable}[]{@{}l@{}}\n\\caption{tcap\\protect\\footnotemark{}}"
     "\\tabularnewline\n\\toprule\\noalign{}\n\\endfirsthead\n\\toprule\\noalign{}\n\\endhead\n"
     "\\bottomrule\\noalign{}\n\\endlastfoot\nx \\\\\n\\end{longtable}\n\\caption{fcap\\protect\\footnotemark{}}\n"
     "\\end{figure}\n\\addtocounter{footnote}{-1}\n\\footnotetext{tn}\n\\stepcounter{footnote}\\footnotetext{fn}\n"
     "\nafter\n"),
    # \\paragraph and \\subparagraph are set with the paragraph after them:
    # where an item, a quote, a definition, a note or a float ends first,
    # \\leavevmode starts that paragraph, or the title is lost.
    ("run-in headings ending list items",
     [bullets([plain("a"), header(4, [S("R")])], [plain("b"), header(5, [S("S"), SPACE, I("Emph", [S("e")])], ident="s")]),
      ordered([[plain("c"), div([header(4, [S("T")]), raw_block("html", "<b>")])],
               [Pl(S("\u2610"), SPACE, S("d")), header(4, [S("U")])]]),
      para("after")],
     "\\begin{itemize}\n\\tightlist\n\\item\n  a\n\n  \\paragraph{R}\\leavevmode\n\\item\n  b\n\n"
     "  \\subparagraph{\\texorpdfstring{S \\emph{e}}{S e}}\\label{s}\\leavevmode\n\\end{itemize}\n\n"
     "\\begin{enumerate}\n\\def\\labelenumi{\\arabic{enumi}.}\n\\tightlist\n\\item\n  c\n\n"
     "  \\paragraph{T}\\leavevmode\n\\item[$\\square$]\n  d\n\n  \\paragraph{U}\\leavevmode\n\\end{enumerate}\n"
     "\nafter\n"),
    ("run-in headings ending a quote, a definition, a note and a figure",
     [quote(para("q"), header(4, [S("R")])), deflist(([S("t")], [[header(5, [S("S")])], [para("d"), header(5, [S("T")])]])),
      P(S("a"), note(para("n"), header(4, [S("U")]))), figure([plain("cap")], [plain("x"), header(4, [S("V")])])],
     "\\begin{quote}\nq\n\n\\paragraph{R}\\leavevmode\n\\end{quote}\n\n\\begin{description}\n\\item[t] ~ \n"
     "\\subparagraph{S}\n\nd\n\n\\subparagraph{T}\\leavevmode\n\\end{description}\n\n"
     "a\\footnote{n\n\n  \\paragraph{U}\\leavevmode}\n\n\\begin{figure}\n\\centering\nx\n\n"
     "\\paragraph{V}\\leavevmode\n\\caption{cap}\n\\end{figure}\n"),
    ("run-in headings followed by text",
     [bullets([header(4, [S("R")]), plain("a")]), deflist(([S("t")], [[header(5, [S("S")])], [para("d")]])),
      header(4, [S("T")])],
     "\\begin{itemize}\n\\item ~\n  \\paragraph{R}\n\n  a\n\\end{itemize}\n\n\\begin{description}\n"
     "\\item[t] ~ \n\\subparagraph{S}\n\nd\n\\end{description}\n\n\\paragraph{T}\n"),
    # A float loses a \\footnote's text: its content's notes follow it too.
    ("notes in a figure",
     [figure([P(S("cap"), note(para("m")))], [P(S("x"), note(para("n")))])],
     "\\begin{figure}\n\\centering\nx\\protect\\footnotemark{}\n\\caption{cap\\protect\\footnotemark{}}\n\\end{figure}\n"
     "\\addtocounter{footnote}{-1}\n\\footnotetext{n}\n\\stepcounter{footnote}\\footnotetext{m}\n"),
    # A tabular cannot break across pages: a table among a cell's blocks
    # is cut into its rows, each a tabular in a row of the table around it,
    # its columns of fixed widths so that the rows line up; the blocks
    # after it follow its last row.
    ("table of two rows in a table cell",
     [tbl([plain("a")], [para("b"), table([colspec(), colspec("AlignRight")], [],
                                         [row(cell(plain("x")), cell(plain("y"))), row(cell(plain("z")))],
                                         caption=[plain("inner")]), para("c")])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + HALVES
     + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\na & b\n\ninner\n\n"
     "\\begin{tabular}[t]{@{}\n" + LEFT_RIGHT + "@{}}\n\\toprule\\noalign{}\nx & y \\\\\n\\end{tabular} \\\\\n"
     " & \\begin{tabular}[t]{@{}\n" + LEFT_RIGHT + "@{}}\nz &  \\\\\n\\bottomrule\\noalign{}\n\\end{tabular}\n\nc \\\\\n"
     "\\end{longtable}\n}\n"),
    ("table in a middle cell",
     [tbl([plain("a")], [TWO_ROWS], [plain("e")])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
     + "\n".join([P_COLUMN % (4, "0.3333")] * 3) + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n"
     "\\endlastfoot\na & \\begin{tabular}[t]{@{}\n" + WHOLE + "@{}}\n\\toprule\\noalign{}\nx \\\\\n\\end{tabular} & e \\\\\n"
     " & \\begin{tabular}[t]{@{}\n" + WHOLE + "@{}}\nz \\\\\n\\bottomrule\\noalign{}\n\\end{tabular} \\\\\n"
     "\\end{longtable}\n}\n"),
    # A longtable repeats its head on every page: a table in a head cell
    # stays whole.
    ("table of two rows in a head cell",
     [table([colspec(), colspec()], [row(cell(plain("h")), cell(TWO_ROWS))], [row(cell(plain("a")), cell(plain("b")))])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + HALVES
     + "@{}}\n\\toprule\\noalign{}\nh & \\begin{tabular}[t]{@{}l@{}}\n\\toprule\\noalign{}\nx \\\\\nz \\\\\n"
     "\\bottomrule\\noalign{}\n\\end{tabular} \\\\\n\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n"
     "\\endlastfoot\na & b \\\\\n\\end{longtable}\n}\n"),
    ("table of ninety rows in a table cell",
     [tbl([plain("left")], [para("before"), table([colspec(), colspec()], [],
                                                  [row(cell(plain(f"r{i}a")), cell(plain(f"r{i}b"))) for i in range(90)]),
                            para("after")])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + HALVES
     + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\nleft & before\n\n"
     + "\\end{tabular} \\\\\n & ".join("\\begin{tabular}[t]{@{}\n" + HALVES + "@{}}\n" + ("\\toprule\\noalign{}\n" if i == 0 else "")
                                     + f"r{i}a & r{i}b \\\\\n" for i in range(90))
     + "\\bottomrule\\noalign{}\n\\end{tabular}\n\nafter \\\\\n\\end{longtable}\n}\n"),
    # Each level of tables wraps the rows below it once more, at every
    # depth: each row of the innermost table is a row of the longtable.
    ("tables five deep in table cells",
     [one_column_tables(5)],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + WHOLE
     + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     + ("\\begin{tabular}[t]{@{}\n" + WHOLE + "@{}}\n\\toprule\\noalign{}\n") * 4
     + "x \\\\\n" + "\\end{tabular} \\\\\n" * 4
     + "".join(("\\begin{tabular}[t]{@{}\n" + WHOLE + "@{}}\n") * k + f"b{k + 1} \\\\\n"
               + "\\bottomrule\\noalign{}\n\\end{tabular} \\\\\n" + "\\end{tabular} \\\\\n" * (k - 1)
               for k in (4, 3, 2, 1))
     + "\\end{longtable}\n}\n"),
    # A table of one row is cut where a table in its cell is: the table of
    # 1,500 rows two cells deep breaks across pages between any two rows.
    ("table of 1,500 rows two cells deep", [two_cells_deep(1500)], two_cells_deep_latex(1500)),
    # A cell that may not fit on a page is cut between its blocks, and its
    # code of more lines than fit on a page into environments of 30 lines,
    # written once and cut as written.
    ("tall cell cut between its blocks and its code",
     [tbl([plain("left")], [para("p"), code_block("\n".join(f"c{i}" for i in range(65)), ident="k"), para("q")])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + HALVES
     + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\nleft & p \\\\\n"
     " & \\protect\\phantomsection\\label{k}%\n"
     + " \\\\\n & ".join("\\begin{verbatim}\n" + "".join(f"c{i}\n" for i in range(k, min(k + 30, 65)))
                          + "\\end{verbatim}\n" for k in (0, 30, 60))
     + " \\\\\n & q \\\\\n\\end{longtable}\n}\n"),
    ("cell of eighty paragraphs",
     [tbl([plain("left")], [para(f"p{i}") for i in range(80)])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + HALVES
     + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\nleft & "
     + " \\\\\n & ".join(f"p{i}" for i in range(80)) + " \\\\\n\\end{longtable}\n}\n"),
    ("tall highlighted code in a cell",
     [tbl([code_block("\n".join(f"c{i}" for i in range(31)), PY)])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + WHOLE
     + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     "\\begin{Shaded}\n\\begin{Highlighting}[]\n" + "".join(f"\\NormalTok{{c{i}}}\n" for i in range(30))
     + "\\end{Highlighting}\n\\end{Shaded}\n \\\\\n\\begin{Shaded}\n\\begin{Highlighting}[]\n\\NormalTok{c30}\n"
     "\\end{Highlighting}\n\\end{Shaded}\n \\\\\n\\end{longtable}\n}\n"),
    # A float cannot break across pages: a figure whose content may not fit
    # on one stands in the text, centred, its caption a figure's.
    ("figure holding 120 lines of code",
     [para("before"), figure([P(S("Listing"), note(para("capnote")))], [code_block(CODE_120)]), para("after")],
     "before\n\n{\\centering\n\\begin{verbatim}\n" + CODE_120 + "\n\\end{verbatim}\n"
     "\\expandafter\\def\\csname @captype\\endcsname{figure}\\caption{Listing\\protect\\footnotemark{}}\n\\par}\n"
     "\\footnotetext{capnote}\n\nafter\n"),
    ("figure holding a table of 40 rows",
     [figure([plain("cap")], [table([colspec()], [], [row(cell(plain(f"r{i}"))) for i in range(40)])])],
     "{\\centering\n{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}l@{}}\n"
     "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     + "".join(f"r{i} \\\\\n" for i in range(40)) + "\\end{longtable}\n}\n"
     "\\expandafter\\def\\csname @captype\\endcsname{figure}\\caption{cap}\n\\par}\n"),
    ("figure of short code stays a float",
     [figure([plain("cap")], [code_block("x\ny")])],
     "\\begin{figure}\n\\centering\n\\begin{verbatim}\nx\ny\n\\end{verbatim}\n\\caption{cap}\n\\end{figure}\n"),
    # A lone image made a figure has its description as its caption: the
    # notes there are the caption's, typeset once.
    ("lone image made a figure, a note in its description",
     [figure([P(*AN_IMAGE)], [Pl(image(AN_IMAGE, "x.png"))])],
     "\\begin{figure}\n\\centering\n\\pandocbounded{\\includegraphics[keepaspectratio,alt={An image}]{x.png}}\n"
     "\\caption{An image\\protect\\footnotemark{}}\n\\end{figure}\n\\footnotetext{imagenote}\n"),
    ("lone image made a figure in a table cell",
     [tbl([figure([P(*AN_IMAGE)], [Pl(image(AN_IMAGE, "x.png"))])])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + WHOLE
     + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     "\\pandocbounded{\\includegraphics[keepaspectratio,alt={An image}]{x.png}}\n\nAn image\\footnote{imagenote} \\\\\n"
     "\\end{longtable}\n}\n"),
    ("image of another description in a figure keeps its note",
     [figure([plain("cap")], [Pl(image(AN_IMAGE, "x.png"))])],
     "\\begin{figure}\n\\centering\n\\pandocbounded{\\includegraphics[keepaspectratio,alt={An image}]{x.png}}"
     "\\protect\\footnotemark{}\n\\caption{cap}\n\\end{figure}\n\\footnotetext{imagenote}\n"),
    ("empty lists",
     [para("a"), bullets(), ordered([], start=3), deflist(), bullets([bullets()]), para("b")],
     "a\n\n\\begin{itemize}\n\\item\n\\end{itemize}\n\nb\n"),
    ("line breaks in a table cell",
     [tbl([P(I("Emph", [S("a"), BR, S("b")]))], [I("LineBlock", [[S("c")], [S("d")]])])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}@{}}\n"
     "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     "\\emph{a\\newline\nb} & c\\newline\nd \\\\\n\\end{longtable}\n}\n"),
]

# ---- one block taller than a page in a table cell ----
# A row is one box, which cannot break across pages: a block of more lines
# than fit on a page is cut too, as a cell of many blocks is, each piece in
# a row of its own. A piece is as many lines as the writer's estimate puts
# at 30 at most: a line of a paragraph or line block counts one, and 60 of
# its characters one more (so 29 lines of w1 to w29, 78 characters, make
# 30); an item of a list counts its blocks, a term one more.


def longtable(columns, rows):
    """A table without caption as written: its columns and its rows."""
    return ("{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + columns
            + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n" + rows
            + "\\end{longtable}\n}\n")


def broken(names):
    """Inlines of `names`, a line break between any two."""
    out = [S(names[0])]
    for n in names[1:]:
        out += [BR, S(n)]
    return out


def runs(names, size):
    """`names` in runs of `size`."""
    return [names[k:k + size] for k in range(0, len(names), size)]


def cut_rows(pieces, beside=" & z"):
    """Rows of one piece each, the first with the cell beside it."""
    return "".join(p + (beside if i == 0 else "") + " \\\\\n" for i, p in enumerate(pieces))


def stack(lines):
    return "\\vtop{" + "".join(f"\\hbox{{\\strut {w}}}" for w in lines) + "}"


def description(items, tight=True):
    return "\\begin{description}\n" + ("\\tightlist\n" if tight else "") + items + "\\end{description}"


def newlines(names, indent=""):
    return ("\\newline\n" + indent).join(names) + "\n"


W200 = [f"w{i}" for i in range(1, 201)]
D80 = [f"d{i}" for i in range(1, 81)]
# The runs of lines of 2, 3 and 4 characters: 29 lines each, the last 26.
W200_RUNS = [W200[a:b] for a, b in ((0, 29), (29, 58), (58, 87), (87, 116), (116, 145), (145, 174), (174, 200))]
# d1 to d80: 29, 29 and 22 lines.
D80_RUNS = [D80[:29], D80[29:58], D80[58:]]
TALL_CELL_CASES = [
    ("cell of a paragraph of 200 line breaks",
     [tbl([Pl(*broken(W200))], [plain("z")])],
     longtable(HALVES, cut_rows([stack(r) for r in W200_RUNS]))),
    ("cell of a definition list of 200 terms",
     [tbl([deflist(*[([S(f"t{i}")], [[plain(f"d{i}")]]) for i in range(1, 201)])], [plain("z")])],
     longtable(HALVES, cut_rows([description("".join(f"\\item[t{i}]\nd{i}\n" for i in r))
                                 for r in runs(range(1, 201), 15)]))),
    # An item taller than a page goes on under an empty label; each piece of
    # an ordered list sets its counter to go on from the items before it.
    ("cell of an ordered list with a tall item",
     [tbl([ordered([[plain("a")], [Pl(*broken(D80))], [plain("b")]], start=5)], [plain("z")])],
     longtable(HALVES, cut_rows([
         "\\begin{enumerate}\n\\setcounter{enumi}{4}\n\\def\\labelenumi{\\arabic{enumi}.}\n\\tightlist\n\\item\n  a\n\\end{enumerate}",
         "\\begin{enumerate}\n\\setcounter{enumi}{5}\n\\def\\labelenumi{\\arabic{enumi}.}\n\\tightlist\n\\item\n  " + newlines(D80_RUNS[0], "  ")
         + "\\end{enumerate}",
         *("\\begin{enumerate}\n\\setcounter{enumi}{6}\n\\def\\labelenumi{\\arabic{enumi}.}\n\\tightlist\n\\item[]\n  "
           + newlines(r, "  ") + "\\end{enumerate}" for r in D80_RUNS[1:]),
         "\\begin{enumerate}\n\\setcounter{enumi}{6}\n\\def\\labelenumi{\\arabic{enumi}.}\n\\tightlist\n\\item\n  b\n\\end{enumerate}"]))),
    ("cell of an ordered list of 80 items from 1",
     [tbl([ordered([[plain(f"i{k}")] for k in range(80)], style="DefaultStyle", delim="DefaultDelim")],
          [plain("z")])],
     longtable(HALVES, cut_rows(["\\begin{enumerate}\n" + (f"\\setcounter{{enumi}}{{{r[0]}}}\n" if r[0] else "")
                                 + "\\tightlist\n" + "".join(f"\\item\n  i{k}\n" for k in r) + "\\end{enumerate}"
                                 for r in runs(range(80), 30)]))),
    # Letters past z: each item writes its label, numbered across the
    # pieces; an item's pieces after its first go on under an empty label.
    ("cell of a list of 80 letters",
     [tbl([ordered([[plain(f"i{k}")] for k in range(80)], style="LowerAlpha", delim="OneParen")], [plain("z")])],
     longtable(HALVES, cut_rows(["\\begin{enumerate}\n\\tightlist\n"
                                 + "".join(f"\\item[{chr(97 + k % 26)})]\n  i{k}\n" for k in r) + "\\end{enumerate}"
                                 for r in runs(range(80), 30)]))),
    ("cell of a lettered list with a tall item",
     [tbl([ordered([[plain("a")], [Pl(*broken(D80))], [plain("b")]], start=26, style="UpperAlpha", delim="Period")],
          [plain("z")])],
     longtable(HALVES, cut_rows([
         "\\begin{enumerate}\n\\tightlist\n\\item[Z.]\n  a\n\\end{enumerate}",
         "\\begin{enumerate}\n\\tightlist\n\\item[A.]\n  " + newlines(D80_RUNS[0], "  ") + "\\end{enumerate}",
         *("\\begin{enumerate}\n\\tightlist\n\\item[]\n  " + newlines(r, "  ") + "\\end{enumerate}"
           for r in D80_RUNS[1:]),
         "\\begin{enumerate}\n\\tightlist\n\\item[B.]\n  b\n\\end{enumerate}"]))),
    # An empty item is a line of its own.
    ("cell of a list of 80 empty items",
     [tbl([bullets(*[[] for _ in range(80)])], [plain("z")])],
     longtable(HALVES, cut_rows(["\\begin{itemize}\n" + "\\item\n" * len(r) + "\\end{itemize}" for r in runs(range(80), 30)]))),
    ("cell of a bullet list of 80 items",
     [tbl([bullets(*[[plain(f"i{k}")] for k in range(80)])], [plain("z")])],
     longtable(HALVES, cut_rows(["\\begin{itemize}\n\\tightlist\n" + "".join(f"\\item\n  i{k}\n" for k in r)
                                 + "\\end{itemize}" for r in runs(range(80), 30)]))),
    ("cell of a quote of one paragraph of line breaks",
     [tbl([quote(P(*broken(D80)))], [plain("z")])],
     longtable(HALVES, cut_rows(["\\begin{quote}\n" + newlines(r) + "\\end{quote}" for r in D80_RUNS]))),
    ("cell of a division holding a line block of 80 lines",
     [tbl([div([I("LineBlock", [[S(d)] for d in D80])], ident="k")], [plain("z")])],
     longtable(HALVES, cut_rows(["\\protect\\phantomsection\\label{k}\n" + newlines(D80_RUNS[0]).rstrip("\n")]
                                + [newlines(r).rstrip("\n") for r in D80_RUNS[1:]]))),
    ("cell of a term of 80 definitions",
     [tbl([deflist(([S("t")], [[plain(d)] for d in D80]))], [plain("z")])],
     longtable(HALVES, cut_rows([description(("\\item[t]\n" if k == 0 else "\\item[]\n") + "\n".join(f"{d}\n" for d in r))
                                 for k, r in enumerate(runs(D80, 30))]))),
    ("cell of a task item holding 80 lines of code",
     [tbl([bullets([Pl(S("\u2610"), SPACE, S("todo")), code_block("\n".join(f"c{i}" for i in range(80)))])],
          [plain("z")])],
     longtable(HALVES, cut_rows(
         ["\\begin{itemize}\n\\tightlist\n\\item[$\\square$]\n  todo\n\\end{itemize}"]
         + ["\\begin{itemize}\n\\tightlist\n\\item[]\n\\begin{verbatim}\n" + "".join(f"c{i}\n" for i in r)
            + "\\end{verbatim}\n\\end{itemize}" for r in runs(range(80), 30)]))),
    ("cell of a figure of 80 paragraphs",
     [tbl([figure([plain("cap")], [para(f"p{i}") for i in range(80)])], [plain("z")])],
     longtable(HALVES, cut_rows(["\n\n".join(f"p{i}" for i in range(30)), "\n\n".join(f"p{i}" for i in range(30, 60)),
                                 "\n\n".join(f"p{i}" for i in range(60, 80)) + "\n\ncap"]))),
]
CONSUMER_CASES += TALL_CELL_CASES

# A paragraph taller than a page is cut between its words into runs that
# fill about 30 lines of its column, counting 6.5pt a character: a line of
# the whole page (345pt) holds 53 characters, ten words of four; a half
# column (166.5pt) 25, five words. A line of a cell's stack wider than its
# column wraps (a box does not); one taller than a page is cut too.
W700 = [f"w{i:03d}" for i in range(700)]
W400 = W700[:400]
H400 = [f"h{i:03d}" for i in range(400)]


def spaced(names):
    return " ".join(names)


LONG_PARAGRAPH_CASES = [
    ("a cell of one paragraph of 700 words", [tbl([P(*words(spaced(W700)))])],
     longtable(WHOLE, cut_rows([spaced(W700[k:k + 300]) for k in (0, 300, 600)], ""))),
    ("a head cell of one paragraph of 400 words",
     [table([colspec(), colspec()], [row(cell(P(*words(spaced(H400)))), cell(plain("g")))],
            [row(cell(plain("a")), cell(plain("b")))])],
     longtable(HALVES, cut_rows([spaced(H400[k:k + 150]) for k in (0, 150, 300)], " & g")
               + "\\midrule\\noalign{}\na & b \\\\\n")),
    ("a paragraph of 400 words in a list in a cell", [tbl([bullets([P(*words(spaced(W400)))])], [plain("z")])],
     longtable(HALVES, cut_rows(["\\begin{itemize}\n\\item" + ("\n" if k == 0 else "[]\n") + "  "
                                 + spaced(W400[k:k + 150]) + "\n\\end{itemize}" for k in (0, 150, 300)]))),
    ("a cell's line of 400 words between line breaks",
     [tbl([P(S("a"), BR, *words(spaced(W400)), BR, S("b"))], [plain("z")])],
     longtable(HALVES, cut_rows(["a"] + [spaced(W400[k:k + 150]) for k in (0, 150, 300)] + ["b"]))),
    ("a cell's line of 40 words between line breaks",
     [tbl([P(S("a"), BR, *words(spaced(W700[:40])), BR, S("b"))], [plain("z")])],
     longtable(HALVES, "\\vtop{\\hbox{\\strut a}\\vtop{\\strut " + spaced(W700[:40]) + "}\\hbox{\\strut b}} & z \\\\\n")),
    # Emphasis and the like around the words is cut inside, each piece in
    # the same macros again.
    ("a cell of one emphasized paragraph of 700 words", [tbl([P(I("Emph", words(spaced(W700))))])],
     longtable(WHOLE, cut_rows(["\\emph{" + spaced(W700[k:k + 300]) + "}" for k in (0, 300, 600)], ""))),
    ("a cell's words in bold emphasis, 400 of them, between two words",
     [tbl([P(S("a"), SPACE, I("Strong", [I("Emph", words(spaced(W400)))]), SPACE, S("b"))], [plain("z")])],
     longtable(HALVES, cut_rows(["a"] + ["\\textbf{\\emph{" + spaced(W400[k:k + 150]) + "}}" for k in (0, 150, 300)]
                                + ["b"]))),
    ("a cell's bold paragraph of 400 words and 400 in emphasis",
     [tbl([P(I("Strong", words(spaced(W400)) + [SPACE, I("Emph", words(spaced(W400)))]))], [plain("z")])],
     longtable(HALVES, cut_rows(["\\textbf{" + spaced(W400[k:k + 150]) + "}" for k in (0, 150, 300)]
                                + ["\\textbf{\\emph{" + spaced(W400[k:k + 150]) + "}}" for k in (0, 150, 300)]))),
    # Its notes are marks where a caption's notes make the table's notes
    # follow it: those of the pieces too, each typeset once.
    ("a note in emphasis cut apart, in a captioned table",
     [table([colspec()], [], [row(cell(P(I("Emph", words(spaced(W400[:200])) + [note(para("inside")), SPACE]
                                                 + words(spaced(W400[200:]))))))],
            caption=[P(S("Cap"), note(para("capnote")))])],
     "\\begin{longtable}[]{@{}\n" + WHOLE + "@{}}\n\\caption{Cap\\protect\\footnotemark{}}\\tabularnewline\n"
     "\\toprule\\noalign{}\n\\endfirsthead\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     "\\emph{" + spaced(W400[:200]) + "\\protect\\footnotemark{} " + spaced(W400[200:300]) + "} \\\\\n"
     "\\emph{" + spaced(W400[300:]) + "} \\\\\n\\end{longtable}\n\\addtocounter{footnote}{-1}\n"
     "\\footnotetext{capnote}\n\\stepcounter{footnote}\\footnotetext{inside}\n"),
]
CONSUMER_CASES += LONG_PARAGRAPH_CASES

# Whether a cell's paragraph is taller than a page is judged in its column
# too: a fifth of the line (59.4pt) holds 9 characters, two words of four;
# a tenth (33.3pt) 5, one word.
FIFTHS = "\n".join([P_COLUMN % (8, "0.2000")] * 5)
TENTHS = P_COLUMN % (2, "0.1000") + "\n" + P_COLUMN % (2, "0.1000")


def fifths(first):
    """A table of five columns: a cell of `first`'s words, then a to d."""
    return table([colspec()] * 5, [], [row(cell(P(*words(spaced(first)))), *[cell(plain(c)) for c in "abcd"])])


NARROW_CASES = [
    ("a cell of 300 words in a fifth of the line", [fifths(W700[:300])],
     longtable(FIFTHS, cut_rows([spaced(W700[k:k + 60]) for k in range(0, 300, 60)], " & a & b & c & d"))),
    ("a cell of 240 words in a column a tenth of the line wide",
     [table([colspec(width=0.1)] * 2, [], [row(cell(P(*words(spaced(W400[:240])))), cell(plain("z")))])],
     longtable(TENTHS, cut_rows([spaced(W400[k:k + 30]) for k in range(0, 240, 30)]))),
    # 274 characters and the paragraph's own line: 31 lines, cut (one
    # piece); 269: 30 lines, a simple cell, its columns wrapped as wide as
    # their words.
    ("a cell of 55 words in a fifth of the line", [fifths(W700[:55])],
     longtable(FIFTHS, spaced(W700[:55]) + " & a & b & c & d \\\\\n")),
    ("a cell of 54 words in a fifth of the line", [fifths(W700[:54])],
     longtable("\n".join(P_COLUMN % (8, w) for w in ("0.9308", "0.0168", "0.0187", "0.0149", "0.0187")),
               spaced(W700[:54]) + " & a & b & c & d \\\\\n")),
    # Wrapped as wide as their words, the columns of 264 characters would
    # leave 249 a column of 8 characters: 32 lines, not 28 as in a fifth.
    ("a cell of 50 words beside four of 53",
     [table([colspec()] * 5, [], [row(cell(P(*words(spaced(W700[:50])))),
                                      *[cell(P(*words(spaced(W700[:53])))) for _ in range(4)])])],
     longtable(FIFTHS, " & ".join([spaced(W700[:50])] + [spaced(W700[:53])] * 4) + " \\\\\n")),
    ("a head cell of 300 words in a fifth of the line",
     [table([colspec()] * 5, [row(cell(P(*words(spaced(H400[:300])))), *[cell(plain(c)) for c in ("hv", "hw", "hx", "hy")])],
            [row(*[cell(plain(c)) for c in ("bv", "bw", "bx", "by", "bz")])])],
     longtable(FIFTHS, cut_rows([spaced(H400[k:k + 60]) for k in range(0, 300, 60)], " & hv & hw & hx & hy")
               + "\\midrule\\noalign{}\nbv & bw & bx & by & bz \\\\\n")),
]
CONSUMER_CASES += NARROW_CASES

# A cell spanning columns or rows is the argument of \multicolumn or
# \multirow, read whole before it is set: a verbatim environment cannot
# stand there at any depth, so code there (in a note, a list, a table of the
# cell too) is escaped typewriter text, each line a paragraph, and tall code
# is cut into rows as verbatim code is. \multirow sets its text in a box,
# where a footnote's text is lost: its notes are marks, their texts after it.
# A head too tall for a page, which a longtable would set on every page,
# goes first in the body, cut as body rows are.
I80 = [f"i{k}" for k in range(80)]
MULTI_P = ("\\multicolumn{2}{@{}>{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{1.0000} + "
           "2\\tabcolsep}@{}}{")


def spanning(*blocks, rowspan=1, colspan=2):
    """A table of two columns: a row "a", "b", then the cell of `blocks`
    spanning; below a cell spanning rows, a row "e"."""
    rows = [row(cell(plain("a")), cell(plain("b")))]
    if rowspan > 1:
        rows += [row(cell(*blocks, rowspan=rowspan), cell(plain("d"))), row(cell(plain("e")))]
    else:
        rows.append(row(cell(*blocks, colspan=colspan)))
    return table([colspec(), colspec()], [], rows)


def longtable_ll(rows):
    return longtable("", rows).replace("{@{}\n@{}}", "{@{}ll@{}}")


def code_paragraphs(lines):
    return "{\\ttfamily\\par\n" + "".join(f"\\noindent {line}\\par\n" for line in lines) + "}"


def itemize(names):
    return "\\begin{itemize}\n\\tightlist\n" + "".join(f"\\item\n  {n}\n" for n in names) + "\\end{itemize}"


SPAN_CASES = [
    ("a note holding code in a cell spanning columns",
     [spanning(P(S("c"), note(para("n"), code_block("x = 1\ny"))))],
     longtable_ll("a & b \\\\\n\\multicolumn{2}{@{}l@{}}{c\\footnote{n    {\\ttfamily\\par   \\noindent x~=~1\\par   "
               "\\noindent y\\par   }}} \\\\\n")),
    ("a note in a cell spanning rows",
     [spanning(P(S("c"), note(para("n"))), rowspan=2)],
     longtable_ll("a & b \\\\\n\\multirow{2}{*}{c\\protect\\footnotemark{}}\\footnotetext{n} & d \\\\\n& e \\\\\n")),
    ("a note holding code in a cell spanning rows",
     [spanning(P(S("c"), note(para("n"), code_block("x = 1"))), rowspan=2)],
     longtable_ll("a & b \\\\\n\\multirow{2}{*}{c\\protect\\footnotemark{}}\\footnotetext{n\n\n  "
               + code_paragraphs(["x~=~1"]).replace("\n", "\n  ") + "} & d \\\\\n& e \\\\\n")),
    ("a table holding code in a cell spanning columns",
     [spanning(table([colspec()], [], [row(cell(code_block("in")))]))],
     longtable(HALVES, "a & b \\\\\n" + MULTI_P + "\\begin{tabular}[t]{@{}\n" + WHOLE + "@{}}\n"
               "\\toprule\\noalign{}\n" + code_paragraphs(["in"]) + " \\\\\n\\bottomrule\\noalign{}\n"
               "\\end{tabular}} \\\\\n")),
    ("a link whose note holds code, in a cell spanning columns",
     [spanning(P(link([S("l"), note(para("n"), code_block("x"))], "http://x")), para("q"))],
     longtable(HALVES, "a & b \\\\\n" + MULTI_P + "\\href{http://x}{l\\protect\\footnotemark{}}"
               "\\footnotetext{n\n\n  " + code_paragraphs(["x"]).replace("\n", "\n  ") + "}\n\nq} \\\\\n")),
    ("code of 35 lines in a cell spanning columns",
     [spanning(code_block("\n".join(f"c{i}" for i in range(35))))],
     longtable(HALVES, "a & b \\\\\n" + "".join(MULTI_P + code_paragraphs([f"c{i}" for i in r]) + "} \\\\\n"
                                                    for r in runs(range(35), 30)))),
    ("a head of a list of 80 items",
     [table([colspec(), colspec()], [row(cell(bullets(*[[plain(i)] for i in I80])), cell(plain("h")))],
            [row(cell(plain("a")), cell(plain("b")))])],
     longtable(HALVES, cut_rows([itemize(r) for r in runs(I80, 30)], " & h")
               + "\\midrule\\noalign{}\na & b \\\\\n")),
    ("a captioned head of two rows, a list of 80 items in the first",
     [table([colspec(), colspec()], [row(cell(bullets(*[[plain(i)] for i in I80])), cell(plain("h"))),
                                     row(cell(plain("g")), cell(plain("k")))],
            [row(cell(plain("a")), cell(plain("b")))], caption=[plain("Cap")])],
     "\\begin{longtable}[]{@{}\n" + HALVES + "@{}}\n\\caption{Cap}\\tabularnewline\n\\toprule\\noalign{}\n"
     "\\endfirsthead\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     + cut_rows([itemize(r) for r in runs(I80, 30)], " & h") + "g & k \\\\\n\\midrule\\noalign{}\na & b \\\\\n"
     "\\end{longtable}\n"),
    ("a head of two short rows",
     [table([colspec(), colspec()], [row(cell(bullets([plain("x")])), cell(plain("h"))), row(cell(plain("g")), cell(plain("k")))],
            [row(cell(plain("a")), cell(plain("b")))])],
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + HALVES + "@{}}\n"
     "\\toprule\\noalign{}\n\\begin{itemize}\n\\tightlist\n\\item\n  x\n\\end{itemize} & h \\\\\ng & k \\\\\n"
     "\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\na & b \\\\\n\\end{longtable}\n}\n"),
]
CONSUMER_CASES += SPAN_CASES

# longtable keeps a note's text as an argument until its row ends, read
# before it is set: code in a note cited from any cell (of blocks, of p
# columns, of a table in a cell) is escaped typewriter text, each line a
# paragraph, as in a cell spanning columns.
CODE_NOTE = note(para("n"), code_block("x = 1\ny"))


NESTED_TABULAR = "\\begin{tabular}[t]{@{}\n" + WHOLE + "@{}}\n"


def itemize_of(text):
    return "\\begin{itemize}\n\\item\n  " + text + "\n\\end{itemize}"


def note_code(indent):
    """CODE_NOTE's text as written, its lines after the first indented."""
    return "n\n\n" + indent + code_paragraphs(["x~=~1", "y"]).replace("\n", "\n" + indent) + "}"


CELL_NOTE_CASES = [
    ("a note holding code in a list in a cell",
     [tbl([bullets([P(S("c"), CODE_NOTE)])], [plain("z")])],
     longtable(HALVES, "\\begin{itemize}\n\\item\n  c\\footnote{" + note_code("    ")
               + "\n\\end{itemize} & z \\\\\n")),
    ("a note holding code in a cell of two paragraphs",
     [tbl([para("p"), P(S("c"), CODE_NOTE)], [plain("z")])],
     longtable(HALVES, "p\n\nc\\footnote{" + note_code("  ") + " & z \\\\\n")),
    ("a note holding code in a quote in a cell",
     [tbl([quote(P(S("c"), CODE_NOTE))], [plain("z")])],
     longtable(HALVES, "\\begin{quote}\nc\\footnote{" + note_code("  ") + "\n\\end{quote} & z \\\\\n")),
    ("a note holding code in a cell of one paragraph beside a list",
     [tbl([P(S("c"), CODE_NOTE)], [bullets([plain("z")])])],
     longtable(HALVES, "c\\footnote{" + note_code("  ") + " & \\begin{itemize}\n\\tightlist\n\\item\n  z\n"
               "\\end{itemize} \\\\\n")),
    ("a note holding code in a cell of one paragraph in p columns",
     [table([colspec(width=0.5), colspec(width=0.5)], [], [row(cell(P(S("c"), CODE_NOTE)), cell(plain("z")))])],
     longtable(HALVES, "c\\footnote{n    {\\ttfamily\\par   \\noindent x~=~1\\par   \\noindent y\\par   }} & z \\\\\n")),
    ("a note holding code in a note in a list in a cell",
     [tbl([bullets([P(S("c"), note(P(S("m"), CODE_NOTE)))])], [plain("z")])],
     longtable(HALVES, "\\begin{itemize}\n\\item\n  c\\footnote{m\\footnotemark{}}\\footnotetext{"
               + note_code("    ") + "\n\\end{itemize} & z \\\\\n")),
    # A tabular's p column sets longtable's kept note texts in its own box,
    # where they are lost: the notes of a table in a cell are marks, their
    # texts after it, or after each piece of it where it is cut.
    ("a note holding code in a list in a table in a cell",
     [tbl([tbl([bullets([P(S("c"), CODE_NOTE)])])], [plain("z")])],
     longtable(HALVES, NESTED_TABULAR + "\\toprule\\noalign{}\n\\begin{itemize}\n\\item\n  c\\protect\\footnotemark{}\n"
               "\\end{itemize} \\\\\n\\bottomrule\\noalign{}\n\\end{tabular}\n\\footnotetext{" + note_code("  ")
               + " & z \\\\\n")),
    ("notes in the rows of a table cut apart in a cell",
     [tbl([table([colspec()], [], [row(cell(bullets([P(S("c"), note(para("na")))]))),
                                   row(cell(bullets([P(S("d"), note(para("nb")))])))])], [P(S("z"), note(para("nz")))])],
     longtable(HALVES, NESTED_TABULAR + "\\toprule\\noalign{}\n" + itemize_of("c\\protect\\footnotemark{}")
               + " \\\\\n\\end{tabular}\n\\footnotetext{na} & z\\footnote{nz} \\\\\n" + NESTED_TABULAR
               + itemize_of("d\\protect\\footnotemark{}") + " \\\\\n\\bottomrule\\noalign{}\n\\end{tabular}\n"
               "\\footnotetext{nb} \\\\\n")),
]
CONSUMER_CASES += CELL_NOTE_CASES


@pytest.mark.parametrize("name, blocks, expected", CONSUMER_CASES, ids=[c[0] for c in CONSUMER_CASES])
def test_written_as_pdflatex_reads_it(name, blocks, expected):
    assert latex(*blocks) == expected


# ---- the estimate of lines at its boundary ----
# Content of more than 30 lines by the writer's estimate may not fit on a
# page: a figure holding it is set in the text, not as a float, and a cell
# holding it is cut. Each shape below stands at 30 lines (or 29) and at 31:
# code counts its lines, a paragraph one line and one more for each 60
# characters, an image four, a heading two, a line block its lines, a term
# one, a table its rows, a table in a cell one (its rows are cut apart).


def floated(content):
    return "\\begin{figure}\n\\centering\n" + content + "\\caption{cap}\n\\end{figure}\n"


def set_in_text(content):
    return ("{\\centering\n" + content
            + "\\expandafter\\def\\csname @captype\\endcsname{figure}\\caption{cap}\n\\par}\n")


def verbatim_lines(n):
    return "\\begin{verbatim}\n" + "".join(f"c{i}\n" for i in range(n)) + "\\end{verbatim}\n"


def code_lines(n):
    return code_block("\n".join(f"c{i}" for i in range(n)))


def blocks_text(texts):
    return "\n".join(t + "\n" for t in texts)


IMAGE_LATEX = "\\pandocbounded{\\includegraphics[keepaspectratio]{x.png}}"
ONE_CHAR = [chr(c) for c in range(ord("a"), ord("z") + 1)] + ["A", "B", "C", "D", "E"]
THREE_ROWS = table([colspec()], [], [row(cell(plain(f"r{i}"))) for i in range(3)])
THREE_ROWS_CUT = ["\\begin{tabular}[t]{@{}\n" + WHOLE + "@{}}\n" + ("\\toprule\\noalign{}\n" if i == 0 else "")
                  + f"r{i} \\\\\n" + ("\\bottomrule\\noalign{}\n" if i == 2 else "") + "\\end{tabular}" for i in range(3)]


def rows_table(n):
    return table([colspec()], [], [row(cell(plain(f"r{i}"))) for i in range(n)])


def rows_longtable(n):
    return longtable("l", "".join(f"r{i} \\\\\n" for i in range(n))).replace("{@{}\nl@{}}", "{@{}l@{}}")


BOUNDARY_CASES = [
    ("figure of 29 lines of code", [figure([plain("cap")], [code_lines(29)])], floated(verbatim_lines(29))),
    ("figure of 30 lines of code", [figure([plain("cap")], [code_lines(30)])], floated(verbatim_lines(30))),
    ("figure of 31 lines of code", [figure([plain("cap")], [code_lines(31)])], set_in_text(verbatim_lines(31))),
    ("figure of a paragraph of 1,739 characters", [figure([plain("cap")], [plain("a" * 1739)])],
     floated("a" * 1739 + "\n")),
    ("figure of a paragraph of 1,799 characters", [figure([plain("cap")], [plain("a" * 1799)])],
     floated("a" * 1799 + "\n")),
    ("figure of a paragraph of 1,800 characters", [figure([plain("cap")], [plain("a" * 1800)])],
     set_in_text("a" * 1800 + "\n")),
    ("figure of six images", [figure([plain("cap")], [Pl(image([], "x.png"))] * 6)],
     floated(blocks_text([IMAGE_LATEX] * 6))),
    ("figure of six images and a paragraph", [figure([plain("cap")], [Pl(image([], "x.png"))] * 6 + [plain("p")])],
     set_in_text(blocks_text([IMAGE_LATEX] * 6 + ["p"]))),
    ("figure of 15 headings", [figure([plain("cap")], [header(2, [S("h")])] * 15)],
     floated(blocks_text(["\\subsection{h}"] * 15))),
    ("figure of 15 headings and a paragraph", [figure([plain("cap")], [header(2, [S("h")])] * 15 + [plain("p")])],
     set_in_text(blocks_text(["\\subsection{h}"] * 15 + ["p"]))),
    ("figure of a line block of 30 lines", [figure([plain("cap")], [I("LineBlock", [[S(c)] for c in ONE_CHAR[:30]])])],
     floated("\\\\\n".join(ONE_CHAR[:30]) + "\n")),
    ("figure of a line block of 31 lines", [figure([plain("cap")], [I("LineBlock", [[S(c)] for c in ONE_CHAR])])],
     set_in_text("\\\\\n".join(ONE_CHAR) + "\n")),
    ("figure of 15 terms", [figure([plain("cap")], [deflist(*[([S("t")], [[plain("d")]])] * 15)])],
     floated(description("\\item[t]\nd\n" * 15) + "\n")),
    ("figure of 16 terms", [figure([plain("cap")], [deflist(*[([S("t")], [[plain("d")]])] * 16)])],
     set_in_text(description("\\item[t]\nd\n" * 16) + "\n")),
    ("figure of a table of 30 rows", [figure([plain("cap")], [rows_table(30)])], floated(rows_longtable(30))),
    ("figure of a table of 31 rows", [figure([plain("cap")], [rows_table(31)])], set_in_text(rows_longtable(31))),
    ("cell of 30 paragraphs", [tbl([para(f"p{i}") for i in range(30)], [plain("z")])],
     longtable(HALVES, "\n\n".join(f"p{i}" for i in range(30)) + " & z \\\\\n")),
    ("cell of 31 paragraphs", [tbl([para(f"p{i}") for i in range(31)], [plain("z")])],
     longtable(HALVES, cut_rows([f"p{i}" for i in range(31)]))),
    ("cell of a paragraph and a list of 29 items", [tbl([para("p"), bullets(*[[plain(c)] for c in ONE_CHAR[:29]])],
                                                        [plain("z")])],
     longtable(HALVES, "p\n\n\\begin{itemize}\n\\tightlist\n" + "".join(f"\\item\n  {c}\n" for c in ONE_CHAR[:29])
               + "\\end{itemize} & z \\\\\n")),
    ("cell of a paragraph and a list of 30 items", [tbl([para("p"), bullets(*[[plain(c)] for c in ONE_CHAR[:30]])],
                                                        [plain("z")])],
     longtable(HALVES, cut_rows(["p", "\\begin{itemize}\n\\tightlist\n" + "".join(f"\\item\n  {c}\n" for c in ONE_CHAR[:30])
                                 + "\\end{itemize}"]))),
    ("cell of 29 paragraphs and a table", [tbl([para(f"p{i}") for i in range(29)] + [THREE_ROWS], [plain("z")])],
     longtable(HALVES, cut_rows(["\n\n".join(f"p{i}" for i in range(29)) + "\n\n" + THREE_ROWS_CUT[0]]
                                + THREE_ROWS_CUT[1:]))),
    ("cell of 30 paragraphs and a table", [tbl([para(f"p{i}") for i in range(30)] + [THREE_ROWS], [plain("z")])],
     longtable(HALVES, cut_rows([f"p{i}" for i in range(30)] + THREE_ROWS_CUT))),
    ("cell of a list of 30 items", [tbl([bullets(*[[plain(c)] for c in ONE_CHAR[:30]])], [plain("z")])],
     longtable(HALVES, "\\begin{itemize}\n\\tightlist\n" + "".join(f"\\item\n  {c}\n" for c in ONE_CHAR[:30])
               + "\\end{itemize} & z \\\\\n")),
    ("cell of a list of 31 items", [tbl([bullets(*[[plain(c)] for c in ONE_CHAR])], [plain("z")])],
     longtable(HALVES, cut_rows(["\\begin{itemize}\n\\tightlist\n" + "".join(f"\\item\n  {c}\n" for c in r)
                                 + "\\end{itemize}" for r in runs(ONE_CHAR, 30)]))),
    ("cell of a paragraph of 30 lines", [tbl([Pl(*broken(ONE_CHAR[:30]))], [plain("z")])],
     longtable(HALVES, cut_rows([stack(ONE_CHAR[:30])]))),
    ("cell of a paragraph of 31 lines", [tbl([Pl(*broken(ONE_CHAR))], [plain("z")])],
     longtable(HALVES, cut_rows([stack(ONE_CHAR[:30]), ONE_CHAR[30]]))),
    # A line of 60 characters fills three of a half column (25 characters).
    ("cell of a paragraph of 29 lines of 60 characters", [tbl([Pl(*broken([c * 60 for c in ONE_CHAR[:29]]))],
                                                              [plain("z")])],
     longtable(HALVES, cut_rows([stack([c * 60 for c in ONE_CHAR[k:min(k + 10, 29)]]) for k in (0, 10, 20)]))),
]


@pytest.mark.parametrize("name, blocks, expected", BOUNDARY_CASES, ids=[c[0] for c in BOUNDARY_CASES])
def test_estimates_at_their_boundary(name, blocks, expected):
    assert latex(*blocks) == expected


# The same from the readers' documents.
READ_CASES = [
    ("a lone image with a note in its description", "![An image[^1]](x.png)\n\n[^1]: imagenote\n", "markdown",
     "\\begin{figure}\n\\centering\n\\pandocbounded{\\includegraphics[keepaspectratio,alt={An image}]{x.png}}\n"
     "\\caption{An image\\protect\\footnotemark{}}\n\\end{figure}\n\\footnotetext{imagenote}\n"),
    ("empty lists", "<p>a</p><ul></ul><ol start=3></ol><dl></dl><ul><li><ul></ul></li></ul><p>b</p>", "html",
     "a\n\n\\begin{itemize}\n\\item\n\\end{itemize}\n\nb\n"),
    ("a table of 1,500 rows two cells deep",
     "<table><tr><td>outer<table><tr><td>mid<table>"
     + "".join(f"<tr><td>r{i}a</td><td>r{i}b</td></tr>" for i in range(1500)) + "</table></td></tr></table></td></tr></table>",
     "html", two_cells_deep_latex(1500)),
]


@pytest.mark.parametrize("name, source, fmt, expected", READ_CASES, ids=[c[0] for c in READ_CASES])
def test_read_documents_written_as_pdflatex_reads_them(name, source, fmt, expected):
    assert q.convert(source, fmt, "latex") == expected


# ---- tables wider than their line ----
# Columns without widths are as wide as their widest cells; where that runs
# past the line (345pt on the preamble's page, each column 12pt apart), the
# columns wrap instead, as shares of the line estimated from the text in the
# preamble's fonts: each column as wide as its longest word, the rest of the
# line shared as the columns need it beyond that. "aaaa" is 20pt wide, a
# space 3.33pt.

AAAA = "aaaa"


def aaaa(n):
    return plain(" ".join([AAAA] * n))


def two_columns(left, right):
    """The longtable of a row of two cells, its column preamble given."""
    return ("{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}" + left
            + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n" + right
            + " \\\\\n\\end{longtable}\n}\n")


def shares(*widths, align=None):
    align = align or ["raggedright"] * len(widths)
    gaps = 2 * len(widths) - 2
    return "\n" + "\n".join(f"  >{{\\{a}\\arraybackslash}}p{{(\\linewidth - {gaps}\\tabcolsep) * \\real{{{w}}}}}"
                            for a, w in zip(align, widths))


def inner_two_columns(layout, right):
    return ("\\begin{tabular}[t]{@{}" + layout + "@{}}\n\\toprule\\noalign{}\naaaa & " + right
            + " \\\\\n\\bottomrule\\noalign{}\n\\end{tabular}")


INNER_6 = table([colspec(), colspec()], [], [row(cell(plain(AAAA)), cell(aaaa(6)))])
INNER_5 = table([colspec(), colspec()], [], [row(cell(plain(AAAA)), cell(aaaa(5)))])

WIDE_TABLES = [
    # 20 + 12 + 13 * 20 + 12 * 3.33 = 332pt: the letters stay.
    ("as wide as the line", tbl([plain(AAAA)], [aaaa(13)]), two_columns("ll", "aaaa & " + " ".join([AAAA] * 13))),
    # 20 + 12 + 14 * 20 + 13 * 3.33 = 355pt: the line less the gap, 333pt,
    # gives the left column its 20pt, the right one the rest.
    ("wider than the line", tbl([plain(AAAA)], [aaaa(14)]),
     two_columns(shares("0.0601", "0.9399"), "aaaa & " + " ".join([AAAA] * 14))),
    # Words of 150pt and 185pt: each may stand out of its column by 6pt,
    # and the 10pt left over goes half to each.
    ("longest words just too long", tbl([plain("a" * 30)], [plain("a" * 37)]),
     two_columns(shares("0.4474", "0.5526"), "a" * 30 + " & " + "a" * 37)),
    # Words of 200pt and 300pt: the columns as narrow as the words let them
    # be (6pt less), the table past its line.
    ("longest words too long", tbl([plain("a" * 40)], [plain("a" * 60)]),
     two_columns(shares("0.5826", "0.8829"), "a" * 40 + " & " + "a" * 60)),
    # A table in a cell (here half the line less the gap, 166.5pt) is set
    # in the cell's width: 20 + 12 + 6 * 20 + 5 * 3.33 = 168.65pt does not
    # fit it, 145.3pt does.
    ("in a cell, wider than the cell", tbl([plain("x")], [INNER_6]),
     two_columns(shares("0.5000", "0.5000"),
                 "x & " + inner_two_columns(shares("0.1294", "0.8706"), " ".join([AAAA] * 6)))),
    ("in a cell, as wide as the cell", tbl([plain("x")], [INNER_5]),
     two_columns(shares("0.5000", "0.5000"), "x & " + inner_two_columns("ll", " ".join([AAAA] * 5)))),
    # Cut into its rows, one tabular each, lined up by their widths: the
    # shares where it is too wide for the cell, else halves.
    ("cut in a cell, wider than the cell",
     tbl([plain("x")], [table([colspec(), colspec()], [], [row(cell(plain(AAAA)), cell(aaaa(6))),
                                                           row(cell(plain("b")), cell(plain("c")))])]),
     two_columns(shares("0.5000", "0.5000"),
                 "x & \\begin{tabular}[t]{@{}" + shares("0.1294", "0.8706") + "@{}}\n\\toprule\\noalign{}\n"
                 "aaaa & aaaa aaaa aaaa aaaa aaaa aaaa \\\\\n\\end{tabular} \\\\\n & \\begin{tabular}[t]{@{}"
                 + shares("0.1294", "0.8706") + "@{}}\nb & c \\\\\n\\bottomrule\\noalign{}\n\\end{tabular}")),
    ("cut in a cell, as wide as the cell",
     tbl([plain("x")], [table([colspec(), colspec()], [], [row(cell(plain(AAAA)), cell(aaaa(5))),
                                                           row(cell(plain("b")), cell(plain("c")))])]),
     two_columns(shares("0.5000", "0.5000"),
                 "x & \\begin{tabular}[t]{@{}" + shares("0.5000", "0.5000") + "@{}}\n\\toprule\\noalign{}\n"
                 "aaaa & aaaa aaaa aaaa aaaa aaaa \\\\\n\\end{tabular} \\\\\n & \\begin{tabular}[t]{@{}"
                 + shares("0.5000", "0.5000") + "@{}}\nb & c \\\\\n\\bottomrule\\noalign{}\n\\end{tabular}")),
    # 29 columns leave 9pt beside their gaps, too little to share among
    # words of 100pt: the table keeps its letters.
    ("gaps filling the line", table([colspec()] * 29, [], [row(*[cell(plain("a" * 20))] * 29)]),
     two_columns("l" * 29, " & ".join(["a" * 20] * 29))),
    # A note's text is set across the page, wherever its mark stands.
    ("in a note in a cell", tbl([plain("x"), plain("z")], [P(S("y"), note(INNER_6))]),
     two_columns(shares("0.5000", "0.5000"), "x\n\nz & y\\footnote{\\begin{tabular}[t]{@{}ll@{}}\n  \\toprule\\noalign{}\n"
                 "  aaaa & aaaa aaaa aaaa aaaa aaaa aaaa \\\\\n  \\bottomrule\\noalign{}\n  \\end{tabular}}")),
]


@pytest.mark.parametrize("name, block, expected", WIDE_TABLES, ids=[c[0] for c in WIDE_TABLES])
def test_tables_wider_than_their_line_wrap(name, block, expected):
    assert latex(block) == expected


# As the readers make them: a pipe table, and an HTML table without <col>
# widths.
READ_WIDE_TABLES = [
    ("pipe table", "| Option | Meaning | Default |\n|--------|---------|--------:|\n"
     "| `--all` | Lists every entry, the hidden ones too, with their sizes, owners and dates of change | no |\n"
     "| `-h` | Help | |\n", "gfm",
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}"
     + shares("0.0952", "0.8039", "0.1008", align=["raggedright", "raggedright", "raggedleft"]) + "@{}}\n"
     "\\toprule\\noalign{}\nOption & Meaning & Default \\\\\n\\midrule\\noalign{}\n\\endhead\n"
     "\\bottomrule\\noalign{}\n\\endlastfoot\n\\texttt{-\\/-all} & Lists every entry, the hidden ones too, with their "
     "sizes, owners and dates of change & no \\\\\n\\texttt{-h} & Help &  \\\\\n\\end{longtable}\n}\n"),
    ("html table", "<table><tr><th>Name</th><th>Description</th></tr><tr><td>alpha</td><td>The first letter of the "
     "Greek alphabet, named here for a setting whose text runs long</td></tr></table>", "html",
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}" + shares("0.0759", "0.9241")
     + "@{}}\n\\toprule\\noalign{}\nName & Description \\\\\n\\midrule\\noalign{}\n\\endhead\n"
     "\\bottomrule\\noalign{}\n\\endlastfoot\nalpha & The first letter of the Greek alphabet, named here for a "
     "setting whose text runs long \\\\\n\\end{longtable}\n}\n"),
    ("narrow pipe table", "| Option | Meaning |\n|---|--:|\n| `--all` | Lists every entry |\n", "gfm",
     "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}lr@{}}\n\\toprule\\noalign{}\n"
     "Option & Meaning \\\\\n\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
     "\\texttt{-\\/-all} & Lists every entry \\\\\n\\end{longtable}\n}\n"),
]


@pytest.mark.parametrize("name, source, fmt, expected", READ_WIDE_TABLES, ids=[c[0] for c in READ_WIDE_TABLES])
def test_read_tables_wider_than_their_line_wrap(name, source, fmt, expected):
    assert q.convert(source, fmt, "latex") == expected


# ---- hostile input: linear and bounded ----

def _untitled_table(columns, rows):
    return ("{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}" + columns + "@{}}\n"
            "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n" + rows
            + "\\end{longtable}\n}\n")


def test_long_line_and_many_columns():
    # Sizes the benchmark times (bench/linear/latex.py); here the output.
    assert latex(para("x{y}%" * 2_000_000)) == "x\\{y\\}\\%" * 2_000_000 + "\n"
    cols = 100_000
    out = latex(table([colspec()] * cols, [], [row(*[cell(plain("a"))] * cols)]))
    assert out == _untitled_table("l" * cols, " & ".join(["a"] * cols) + " \\\\\n")


def _padded_row(cells):
    # A row of empty cells: trimmed, "&" and a space marker between cells.
    return " &\x00".join([""] * cells).lstrip(" ").replace("\x00", " ") + " \\\\\n"


def test_row_padding_stops_after_a_million_cells():
    # Empty rows are padded to the column count until 2^20 cells have been
    # padded in the document; later rows, in this table and the next, end
    # after their own cells.
    cols, rows = 1100, 1000
    full = (1 << 20) // cols
    out = latex(table([colspec()] * cols, [], [row()] * rows),
                table([colspec()] * 3, [], [row(cell(plain("a")))]))
    expected = (_untitled_table("l" * cols, _padded_row(cols) * full + _padded_row((1 << 20) - full * cols)
                                + _padded_row(0) * (rows - full - 1))
                + "\n" + _untitled_table("lll", "a \\\\\n"))
    assert out == expected


def test_cut_rows_count_against_the_padding():
    # A table in the last of 1100 cells is cut into its 1000 rows, each
    # after the first repeating its one column's p{...} entry; each row of
    # the outer table after the first writes 1099 empty cells before its
    # piece. Both count against the padding of 2^20 cells: once spent, the
    # pieces left stay together in the last row written, and the next table
    # pads its row with what is left.
    cols, rows = 1100, 1000
    inner = table([colspec()], [], [row(cell(plain(f"r{i}"))) for i in range(rows)])
    out = latex(table([colspec()] * cols, [], [row(*[cell()] * (cols - 1), cell(inner))]),
                table([colspec()] * 1000, [], [row(cell(plain("a")))]))
    budget = (1 << 20) - (rows - 1)
    cut = 1 + budget // (cols - 1)
    left = budget - (cut - 1) * (cols - 1)

    def piece(k):
        return ("\\begin{tabular}[t]{@{}\n" + WHOLE + "@{}}\n" + ("\\toprule\\noalign{}\n" if k == 0 else "")
                + f"r{k} \\\\\n" + ("\\bottomrule\\noalign{}\n" if k == rows - 1 else "") + "\\end{tabular}")
    pieces = [piece(k) for k in range(cut - 1)] + ["\n".join(piece(k) for k in range(cut - 1, rows))]
    layout = "\n".join([P_COLUMN % (2 * cols - 2, "0.0009")] * cols)
    expected = ("{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + layout
                + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
                + "".join(" & " * (cols - 1) + p + " \\\\\n" for p in pieces) + "\\end{longtable}\n}\n\n"
                + _untitled_table("l" * 1000, "a" + " & " * left + " \\\\\n"))
    assert 0 < left < 999
    assert out == expected


def test_cut_tables_count_their_column_specifications_against_the_padding():
    # Each tabular a cut table writes after its first repeats its column
    # specifications, counted against the padding: with six cells of it
    # left, a table of three columns writes two more, the rows left going
    # on in the last.
    thirds = "\n".join([P_COLUMN % (4, "0.3333")] * 3)
    inner = table([colspec()] * 3, [], [row(*[cell(plain(f"{c}{i}")) for c in "abc"]) for i in range(5)])
    out = latex(table([colspec()] * 1024, [], [row()] * 1023), table([colspec()] * 1018, [], [row()]),
                table([colspec()], [], [row(cell(inner))]))

    def tabular(rows, first=False, last=False):
        return ("\\begin{tabular}[t]{@{}\n" + thirds + "@{}}\n" + ("\\toprule\\noalign{}\n" if first else "")
                + "".join(f"a{i} & b{i} & c{i} \\\\\n" for i in rows) + ("\\bottomrule\\noalign{}\n" if last else "")
                + "\\end{tabular} \\\\\n")
    expected = (_untitled_table("l" * 1024, _padded_row(1024) * 1023) + "\n" + _untitled_table("l" * 1018, _padded_row(1018))
                + "\n{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n" + WHOLE
                + "@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
                + tabular([0], first=True) + tabular([1]) + tabular([2, 3, 4], last=True) + "\\end{longtable}\n}\n")
    assert out == expected


def test_trailing_white_blocks_are_trimmed_after_a_space_marker():
    # The document ends in blocks of white space: trimmed away, the space
    # marker before them stays.
    assert latex(Pl(S("a"), SPACE), Pl(S("  ")), raw_block("html", "x")) == "a \n"


def test_deep_nesting():
    # As deep as the JSON reader allows: a clear error past its limit,
    # output before it.
    def nested(depth):
        b = para("x")
        for _ in range(depth):
            b = quote(b)
        return doc(b)
    depth = 1
    while True:
        try:
            out = q.convert(nested(depth * 2), "json", "latex")
        except q.ConversionError:
            break
        depth *= 2
    assert out == "\\begin{quote}\n" * depth + "x\n" + "\\end{quote}\n" * depth


def _anchor(ident):
    return I("RawInline", ["html", f'<a id="{ident}"></a>'])


def _two_columns(head, body, widths=(None, None)):
    return table([colspec(width=w) for w in widths], [row(*head)], [row(*body)])


_LONGTABLE = "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}"
_HEAD_END = "\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"

# Where a link's \hyperref goes: the \label of its identifier, one for each
# (the first element's, as a browser goes to the first), none in a
# heading's short title, those of an image's description (never typeset)
# before the image, a heading past \subparagraph's before its title, a
# cell's at its start, and those of a longtable's head (set again on each
# page it reaches, and written twice where it has a caption) before the
# table. A link to a label that no element writes is its text in the PDF.
# (name, blocks, whole output, the identifiers that links may go to)
LABEL_CASES = [
    ("an identifier of several elements",
     [header(1, [S("A")], ident="x"), P(span([S("s")], ident="x"), _anchor("x"), S("t")), code_block("c", ident="x"),
      div([para("d")], ident="x"), P(link([S("go")], "#x"))],
     "\\section{A}\\label{x}\n\n{s}t\n\n\\begin{verbatim}\nc\n\\end{verbatim}\n\nd\n\n\\hyperref[x]{go}\n", ["x"]),
    ("a label in a title with a note",
     [header(1, [S("A"), SPACE, span([S("b")], ident="s"), note(para("n"))], ident="a")],
     "\\section[A {b}]{\\texorpdfstring{A \\protect\\phantomsection\\label{s}{b}\\footnote{n}}{A b}}\\label{a}\n",
     ["s", "a"]),
    ("labels in an image's description",
     [P(S("See"), SPACE, image([S("a"), SPACE, span([S("b")], ident="s"), _anchor("r")], "x.png"))],
     "See \\protect\\phantomsection\\label{s}\\protect\\phantomsection\\label{r}"
     "\\pandocbounded{\\includegraphics[keepaspectratio,alt={a {b}}]{x.png}}\n", ["s", "r"]),
    ("a heading of the sixth level", [header(6, [S("F")], ident="f")], "\\protect\\phantomsection\\label{f}F\n", ["f"]),
    ("cells",
     [_two_columns([cell(Pl(S("H"), span([S("s")], ident="s")), ident="h"), cell(plain("G"))],
                   [cell(plain("c"), ident="c"), cell(plain("d"))])],
     "\\protect\\phantomsection\\label{h}\\protect\\phantomsection\\label{s}%\n" + _LONGTABLE + "ll@{}}\n"
     "\\toprule\\noalign{}\nH{s} & G \\\\\n" + _HEAD_END + "\\protect\\phantomsection\\label{c}c & d \\\\\n"
     "\\end{longtable}\n}\n", ["h", "s", "c"]),
    ("cells of blocks",
     [_two_columns([cell(plain("H"), ident="h"), cell(plain("G"))], [cell(para("c"), para("e"), ident="c"), cell(plain("d"))])],
     "\\protect\\phantomsection\\label{h}%\n" + _LONGTABLE + "\n" + HALVES + "@{}}\n\\toprule\\noalign{}\nH & G \\\\\n"
     + _HEAD_END + "\\protect\\phantomsection\\label{c}c\n\ne & d \\\\\n\\end{longtable}\n}\n", ["h", "c"]),
    ("cells of columns of set widths",
     [_two_columns([cell(plain("H"), ident="h"), cell(plain("G"))], [cell(plain("c"), ident="c"), cell(plain("d"))],
                   (0.5, 0.5))],
     "\\protect\\phantomsection\\label{h}%\n" + _LONGTABLE + "\n" + HALVES + "@{}}\n\\toprule\\noalign{}\n"
     "\\begin{minipage}[b]{\\linewidth}\\raggedright\nH\n\\end{minipage} & "
     "\\begin{minipage}[b]{\\linewidth}\\raggedright\nG\n\\end{minipage} \\\\\n"
     + _HEAD_END + "\\protect\\phantomsection\\label{c}c & d \\\\\n\\end{longtable}\n}\n", ["h", "c"]),
    ("the head of a captioned table",
     [table([colspec()], [row(cell(plain("H"), ident="h"))], [row(cell(plain("c")))], caption=[plain("Cap")])],
     "\\protect\\phantomsection\\label{h}%\n\\begin{longtable}[]{@{}l@{}}\n\\caption{Cap}\\tabularnewline\n"
     "\\toprule\\noalign{}\nH \\\\\n\\midrule\\noalign{}\n\\endfirsthead\n\\toprule\\noalign{}\nH \\\\\n" + _HEAD_END
     + "c \\\\\n\\end{longtable}\n", ["h"]),
    ("a table in a head's cell",
     [table([colspec()], [row(cell(table([colspec()], [row(cell(plain("i"), ident="i"))], []), ident="h"))],
            [row(cell(plain("c")))])],
     "\\protect\\phantomsection\\label{h}\\protect\\phantomsection\\label{i}%\n" + _LONGTABLE + "\n" + WHOLE
     + "@{}}\n\\toprule\\noalign{}\n\\begin{tabular}[t]{@{}l@{}}\n\\toprule\\noalign{}\ni \\\\\n\\midrule\\noalign{}\n"
     "\\bottomrule\\noalign{}\n\\end{tabular} \\\\\n" + _HEAD_END + "c \\\\\n\\end{longtable}\n}\n", ["h", "i"]),
    ("links to no label and of their target's text",
     [P(link([S("x")], "#nowhere"), SPACE, link([S("#a")], "#a"))], "\\hyperref[nowhere]{x} \\hyperref[a]{\\#a}\n", []),
    # Labels are told apart as written, after the escape of the characters
    # a label cannot hold: "a!" and "aux21" are one.
    ("identifiers of one label",
     [header(1, [S("A")], ident="a!"), P(span([S("s")], ident="aux21"))], "\\section{A}\\label{aux21}\n\n{s}\n",
     ["a!", "aux21"]),
    ("many labels, then the first and the last again",
     [*[header(1, [S(str(k))], ident=f"h{k}") for k in range(70)],
      P(span([S("a")], ident="h0"), span([S("b")], ident="h69"), span([S("c")], ident="h70"))],
     "".join(f"\\section{{{k}}}\\label{{h{k}}}\n\n" for k in range(70))
     + "{a}{b}\\protect\\phantomsection\\label{h70}{c}\n", ["h0", "h69", "h70"]),
]


@pytest.mark.parametrize("name, blocks, expected, identifiers", LABEL_CASES, ids=[c[0] for c in LABEL_CASES])
def test_label_cases(name, blocks, expected, identifiers):
    assert latex(*blocks) == expected


def test_link_into_the_document_is_as_wide_as_its_text():
    # Its text is typeset, not its address, also where that is the text:
    # the column takes the text's width, as for a link to another place.
    text = "#" + "word" * 3
    cells = [Pl(link([S(text)], text)), plain(" ".join(["many words here"] * 12))]
    assert latex(table([colspec(), colspec()], [], [row(*[cell(c) for c in cells])])) == (
        "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
        + P_COLUMN % (2, "0.2205") + "\n" + P_COLUMN % (2, "0.7795") + "@{}}\n\\toprule\\noalign{}\n"
        "\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n\\hyperref[wordwordword]{\\#wordwordword} & "
        + " ".join(["many words here"] * 12) + " \\\\\n\\end{longtable}\n}\n")


# ---- optional arguments and cells spanning, from the readers ----
# An optional argument ("[...]") ends at the first "]" outside braces: one
# filled with inline content that holds a bracket outside braces (a link's
# \hyperref[...], math) is written in braces of its own; one without is
# written as it was. Code in a cell spanning columns is escaped typewriter
# text (see SPAN_CASES), as in a head cell set in a minipage, whose text is
# joined onto one line; code in a cell spanning rows of p columns stands in
# its first row, verbatim, as in any cell.
# (tests/python/test_latex_compile.py compiles each and reads the words back.)
_TERM = "\\begin{description}\n\\tightlist\n\\item[%s]\ndef\n\\end{description}\n\n\\subsection{Target}\\label{x}\n"
_HALVES_TABLE = _LONGTABLE + "\n" + HALVES + "@{}}\n"
_NO_HEAD = "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
_A_B = "<tr><td>a</td><td>b</td></tr>"
_HL = '<pre><code class="language-python">'
# (name, source, format, whole output)
ARGUMENT_CASES = [
    ("a term holding a link", '<dl><dt><a href="#x">go</a></dt><dd>def</dd></dl><h2 id="x">Target</h2>', "html",
     _TERM % "{\\hyperref[x]{go}}"),
    ("a term of text then a link", '<dl><dt>see <a href="#x">go</a></dt><dd>def</dd></dl><h2 id="x">Target</h2>',
     "html", _TERM % "{see \\hyperref[x]{go}}"),
    ("a markdown term holding a link", "Term [go](#x)\n:   def\n\n## Target {#x}\n", "markdown",
     _TERM % "{Term \\hyperref[x]{go}}"),
    ("terms of math with brackets, and of brackets as text", "Term $a[1]$ and a[b]\n:   def\n\nc[d] {e}\n:   f\n",
     "markdown", "\\begin{description}\n\\tightlist\n\\item[{Term \\(a[1]\\) and a{[}b{]}}]\ndef\n"
     "\\item[c{[}d{]} \\{e\\}]\nf\n\\end{description}\n"),
    ("a heading's short title holding a link", "## Head [go](#x)[^1]\n\n[^1]: note\n\n## Target {#x}\n", "markdown",
     "\\subsection[{Head \\hyperref[x]{go}}]{\\texorpdfstring{Head \\hyperref[x]{go}\\footnote{note}}{Head go}}"
     "\\label{head-go}\n\n\\subsection{Target}\\label{x}\n"),
    ("code in a cell spanning columns", f'<table>{_A_B}<tr><td colspan="2"><pre>x = 1\n</pre></td></tr></table>',
     "html", _HALVES_TABLE + _NO_HEAD + "a & b \\\\\n" + MULTI_P + code_paragraphs(["x~=~1"]) + "} \\\\\n"
     + "\\end{longtable}\n}\n"),
    ("highlighted code in a cell spanning columns",
     f'<table>{_A_B}<tr><td colspan="2">{_HL}def f(x):\n\treturn x % 2  # `c`\n\ny = {{"a": \'b\'}}\n</code></pre>'
     '</td></tr></table>', "html",
     _HALVES_TABLE + _NO_HEAD + "a & b \\\\\n" + MULTI_P + code_paragraphs([
         "\\KeywordTok{def}\\NormalTok{~f(x):}",
         "~~~~\\ControlFlowTok{return}\\NormalTok{~x~}\\OperatorTok{\\%}~\\DecValTok{2}~~"
         "\\CommentTok{\\#~\\textasciigrave{}c\\textasciigrave{}}",
         "\\mbox{}",
         "\\NormalTok{y~}\\OperatorTok{=}\\NormalTok{~\\{}\\StringTok{\"a\"}\\NormalTok{:~}"
         "\\StringTok{\\textquotesingle{}b\\textquotesingle{}}\\NormalTok{\\}}"]) + "} \\\\\n\\end{longtable}\n}\n"),
    ("highlighted code in a head cell spanning columns",
     f'<table><tr><th colspan="2">{_HL}x = 1\n</code></pre></th></tr>{_A_B}</table>', "html",
     _HALVES_TABLE + "\\toprule\\noalign{}\n" + MULTI_P + "\\begin{minipage}[b]{\\linewidth}\\raggedright\n"
     "{\\ttfamily\\par \\noindent \\NormalTok{x~}\\OperatorTok{=}~\\DecValTok{1}\\par } \n\\end{minipage}} \\\\\n"
     + _HEAD_END + "a & b \\\\\n\\end{longtable}\n}\n"),
    ("code in a head cell spanning columns",
     f'<table><tr><th colspan="2"><pre>x = 1\ny = 2</pre></th></tr>{_A_B}</table>', "html",
     _HALVES_TABLE + "\\toprule\\noalign{}\n" + MULTI_P + "\\begin{minipage}[b]{\\linewidth}\\raggedright\n"
     "{\\ttfamily\\par \\noindent x~=~1\\par \\noindent y~=~2\\par } \n\\end{minipage}} \\\\\n"
     + _HEAD_END + "a & b \\\\\n\\end{longtable}\n}\n"),
    ("highlighted code in a head cell",
     f'<table><tr><th>{_HL}x = 1\nw = 3</code></pre></th><th>h</th></tr>{_A_B}</table>', "html",
     _HALVES_TABLE + "\\toprule\\noalign{}\n\\begin{minipage}[b]{\\linewidth}\\raggedright\n"
     "{\\ttfamily\\par \\noindent \\NormalTok{x~}\\OperatorTok{=}~\\DecValTok{1}\\par \\noindent "
     "\\NormalTok{w~}\\OperatorTok{=}~\\DecValTok{3}\\par } \n\\end{minipage} & "
     "\\begin{minipage}[b]{\\linewidth}\\raggedright\nh\n\\end{minipage} \\\\\n" + _HEAD_END
     + "a & b \\\\\n\\end{longtable}\n}\n"),
    ("code in a cell spanning rows",
     '<table><tr><td rowspan="2"><pre>x = 1\n</pre></td><td>b</td></tr><tr><td>c</td></tr></table>', "html",
     _HALVES_TABLE + _NO_HEAD + "\\begin{verbatim}\nx = 1\n\\end{verbatim}\n & b \\\\\n & c \\\\\n"
     "\\end{longtable}\n}\n"),
    ("code in a list and a quote in a cell spanning columns",
     f'<table>{_A_B}<tr><td colspan="2"><ul><li>li<pre>code one</pre></li></ul><blockquote><pre>code two</pre>'
     '</blockquote></td></tr></table>', "html",
     _HALVES_TABLE + _NO_HEAD + "a & b \\\\\n" + MULTI_P + "\\begin{itemize}\n\\item\n  li\n\n  "
     + code_paragraphs(["code~one"]).replace("\n", "\n  ") + "\n\\end{itemize}\n\n\\begin{quote}\n"
     + code_paragraphs(["code~two"]) + "\n\\end{quote}} \\\\\n\\end{longtable}\n}\n"),
    ("a list, a quote and a table in a cell spanning columns",
     f'<table>{_A_B}<tr><td colspan="2"><ul><li>x</li></ul><blockquote>q</blockquote><table><tr><td>n</td></tr>'
     '</table></td></tr></table>', "html",
     _HALVES_TABLE + _NO_HEAD + "a & b \\\\\n" + MULTI_P + "\\begin{itemize}\n\\tightlist\n\\item\n  x\n"
     "\\end{itemize}\n\n\\begin{quote}\nq\n\\end{quote}\n\n\\begin{tabular}[t]{@{}l@{}}\n\\toprule\\noalign{}\n"
     "n \\\\\n\\bottomrule\\noalign{}\n\\end{tabular}} \\\\\n\\end{longtable}\n}\n"),
    ("highlighted inline code in a cell spanning columns",
     f'<table>{_A_B}<tr><td colspan="2"><p>t <code class="language-python">x|y % #z</code></p></td></tr></table>',
     "html", _LONGTABLE + "ll@{}}\n" + _NO_HEAD + "a & b \\\\\n\\multicolumn{2}{@{}l@{}}{t "
     "\\texttt{x\\textbar{}y\\ \\%\\ \\#z}} \\\\\n\\end{longtable}\n}\n"),
]


@pytest.mark.parametrize("name, source, fmt, expected", ARGUMENT_CASES, ids=[c[0] for c in ARGUMENT_CASES])
def test_arguments_stand_in_their_macros(name, source, fmt, expected):
    assert q.convert(source, fmt, "latex") == expected
