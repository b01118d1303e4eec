"""Places to link to that the writers dropping raw HTML keep, whole outputs:
an empty HTML anchor of Markdown (<a id="x"></a>, <a name='y'/>, a raw block
of its own, or an opening and a closing tag read as two raw inlines) is a
reStructuredText target, an AsciiDoc anchor and a LaTeX label (the
\\hyperref of a link goes to it), and so is the identifier of a code block,
a table or a figure; other raw HTML is dropped as before. docutils,
asciidoctor and pdflatex read each case with every link to those places
landing."""
import json

import pytest

import _quillery as q
from adoc_check import ASCIIDOCTOR, check
from jsondoc import SPACE, I, P, Pl, S, cell, colspec, doc, link, note, plain, row, table
from latex_compile import PDFLATEX, destinations
from rst_check import docutils, judge


RAW_ANCHOR = I("RawInline", ["html", '<a id="r1"></a>'])


def _nested_notes(depth, inner):
    blocks = inner
    for _ in range(depth):
        blocks = [P(S("n"), note(*blocks))]
    return blocks


# (name, reader, source, {writer: whole output}).
CASES = [
    # Each shape READMEs write: a paragraph of an anchor, one in a heading,
    # a self-closing one in text, one of single quotes, a raw block of its
    # own; an anchor no link names is one all the same where the writer
    # writes every anchor (AsciiDoc, LaTeX), and no target in rst, which
    # writes those a link needs.
    ("anchors as READMEs write them", "gfm",
     '<a id="top"></a>\n\n# Title <a name="v2"></a>\n\nText <a id=\'v3\'/> more, <a id="un"></a>unlinked.\n\n'
     '<a id="rb"/>\n\nPara text.\n\n[1](#top) [2](#v2) [3](#v3) [4](#rb)\n',
     {"rst": ".. _top:\n\n\n.. _v2:\n\n.. _title-:\n\nTitle \n======\n\n.. _v3:\n\nText more, unlinked.\n\n"
             ".. _rb:\n\nPara text.\n\n`1 <#top>`__ `2 <#v2>`__ `3 <#v3>`__ `4 <#rb>`__\n",
      "asciidoc": "[[top]]{empty}\n\n[[title-]]\n== Title [[v2]]\n\nText [[v3]] more, [[un]]unlinked.\n\n"
                  "[[rb]]\nPara text.\n\nlink:#top[1] link:#v2[2] link:#v3[3] link:#rb[4]\n",
      "latex": "\\protect\\phantomsection\\label{top}\n\n"
               "\\section{\\texorpdfstring{Title \\protect\\phantomsection\\label{v2}}{Title }}\\label{title-}\n\n"
               "Text \\protect\\phantomsection\\label{v3}more, \\protect\\phantomsection\\label{un}unlinked.\n\n"
               "\\protect\\phantomsection\\label{rb}%\n\nPara text.\n\n"
               "\\hyperref[top]{1} \\hyperref[v2]{2} \\hyperref[v3]{3} \\hyperref[rb]{4}\n"}),
    # Names each writer escapes as it does other identifiers: docutils'
    # ids of "12.22.12" and "a b" differ, so the links name the targets;
    # asciidoctor takes no id starting with a digit or holding a space;
    # a LaTeX label key holds no space, "&", "~" or "%" (each is its code
    # point, as in every label); a character reference is the character it
    # stands for.
    ("anchor names that are no identifiers", "gfm",
     '<a id="12.22.12"></a>\n## 2022-04-05, Version 12.22.12\n\n<a name="My_Anchor"></a>\n'
     '<a id="a b"></a> and <a id="x&amp;y"></a><a id="t~%"></a>.\n\n'
     '[1](#12.22.12) [2](#My_Anchor) [3](<#a b>) [4](#x&y) [5](#t~%)\n',
     {"rst": ".. _12.22.12:\n\n\n.. _2022-04-05-version-122212:\n\n2022-04-05, Version 12.22.12\n"
             "============================\n\n.. _My_Anchor:\n\n.. _a b:\n\n.. _x&y:\n\n.. _t~%:\n\nand .\n\n"
             "`1 <12.22.12_>`__ `2 <My_Anchor_>`__ `3 <a b_>`__ `4 <x&y_>`__ `5 <t~%_>`__\n",
      "asciidoc": "[[{empty}_12.22.12]]{empty}\n\n[[_2022-04-05-version-122212]]\n[discrete]\n"
                  "=== 2022-04-05, Version 12.22.12\n\n[[My_Anchor]]{empty}\n[[a_b]] and [[x_y]][[t_{empty}_]].\n\n"
                  "link:++#_12.22.12++[1] link:#My_Anchor[2] link:#a_b[3] link:#x_y[4] link:++#t__++[5]\n",
      "latex": "\\protect\\phantomsection\\label{12.22.12}\n\n"
               "\\subsection{2022-04-05, Version 12.22.12}\\label{2022-04-05-version-122212}\n\n"
               "\\protect\\phantomsection\\label{My_Anchor}\n"
               "\\protect\\phantomsection\\label{aux20b}and \\protect\\phantomsection\\label{xux26y}"
               "\\protect\\phantomsection\\label{tux7eux25}.\n\n"
               "\\hyperref[12.22.12]{1} \\hyperref[My_Anchor]{2} \\hyperref[aux20b]{3} \\hyperref[xux26y]{4} "
               "\\hyperref[tux7eux25]{5}\n"}),
    # Numeric character references past four digits (an emoji's) are the
    # character too, in hexadecimal and decimal, and links to it land.
    ("anchor names of long character references", "gfm",
     '<a id="&#x1F600;"></a> <a id="x&#128512;"></a>\n\n[go](#\U0001F600) [x](#x\U0001F600)\n',
     {"rst": ".. _\U0001F600:\n\n.. _x\U0001F600:\n\n\n`go <\U0001F600_>`__ `x <x\U0001F600_>`__\n",
      "asciidoc": "[[{empty}_]] [[x_]]{empty}\n\nlink:++#_++[go] link:++#x_++[x]\n",
      "latex": "\\protect\\phantomsection\\label{ux1f600} \\protect\\phantomsection\\label{xux1f600}\n\n"
               "\\hyperref[ux1f600]{go} \\hyperref[xux1f600]{x}\n"}),
    # A link before its place names it as the place is written.
    ("links before their anchors", "gfm",
     '[1](<#a b>) [2](#9)\n\n<a id="a b"></a><a id="9"></a>\n',
     {"rst": "`1 <a b_>`__ `2 <9_>`__\n\n.. _a b:\n\n.. _9:\n",
      "asciidoc": "link:#a_b[1] link:++#_9++[2]\n\n[[a_b]][[{empty}_9]]{empty}\n",
      "latex": "\\hyperref[aux20b]{1} \\hyperref[9]{2}\n\n"
               "\\protect\\phantomsection\\label{aux20b}\\protect\\phantomsection\\label{9}\n"}),
    # Where no block follows one (the end of a quote, of the document), an
    # AsciiDoc anchor is a paragraph of its own.
    ("anchors in quotes, items, cells and notes", "gfm",
     '> text\n>\n> <a id="q"/>\n\n- <a id="i"/>\n\n  item\n\n| h | b |\n|---|---|\n'
     '| c <a id="c"></a> | d |\n\nn[^1]\n\n[^1]: note <a id="n"></a>\n\n'
     '[1](#q) [2](#i) [3](#c) [4](#n) [5](#end)\n\n<a id="end"/>\n',
     {"rst": "   text\n\n   .. _q:\n\n- \n\n  .. _i:\n\n  item\n\n+--------+---+\n| h      | b |\n"
             "+========+===+\n| .. _c: | d |\n|        |   |\n| c      |   |\n+--------+---+\n\nn [1]_\n\n"
             "`1 <#q>`__ `2 <#i>`__ `3 <#c>`__ `4 <#n>`__ `5 <#end>`__\n\n.. _end:\n\n.. [1]\n   .. _n:\n\n"
             "   note\n",
      "asciidoc": '____\ntext\n\n[[q]]{empty}\n____\n\n* [[i]]item\n\n[cols=",",options="header",]\n|===\n|h |b\n'
                  "|c [[c]] |d\n|===\n\nnfootnote:[note [[n]]]\n\n"
                  "link:#q[1] link:#i[2] link:#c[3] link:#n[4] link:#end[5]\n\n[[end]]{empty}\n",
      "latex": "\\begin{quote}\ntext\n\n\\protect\\phantomsection\\label{q}%\n\\end{quote}\n\n\\begin{itemize}\n\\item\n"
               "  \\protect\\phantomsection\\label{i}%\n\n  item\n\\end{itemize}\n\n"
               "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}ll@{}}\n"
               "\\toprule\\noalign{}\nh & b \\\\\n\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n"
               "\\endlastfoot\nc \\protect\\phantomsection\\label{c} & d \\\\\n\\end{longtable}\n}\n\n"
               "n\\footnote{note \\protect\\phantomsection\\label{n}}\n\n"
               "\\hyperref[q]{1} \\hyperref[i]{2} \\hyperref[c]{3} \\hyperref[n]{4} \\hyperref[end]{5}\n\n"
               "\\protect\\phantomsection\\label{end}%\n"}),
    # A heading's title goes to the PDF's bookmarks: its short title (for a
    # title holding a note) holds no label; nor does an image's
    # description, an option: it stands before the image.
    ("anchors in a title with a note and in an image's description", "gfm",
     '# Head <a id="h"></a>[^1]\n\nSee ![alt <a id="i"></a>](x.png "t").\n\n[^1]: n\n\n[1](#h) [2](#i)\n',
     {"rst": ".. _h:\n\n.. _head-:\n\nHead  [1]_\n==========\n\n.. _i:\n\nSee |alt|.\n\n`1 <#h>`__ `2 <#i>`__\n\n"
             ".. [1]\n   n\n\n.. |alt| image:: x.png\n",
      "asciidoc": '[[head-]]\n== Head [[h]]footnote:[n]\n\nSee [[i]]image:x.png[alt,title="t"].\n\n'
                  "link:#h[1] link:#i[2]\n",
      "latex": "\\section[Head ]{\\texorpdfstring{Head \\protect\\phantomsection\\label{h}\\footnote{n}}{Head }}\\label{head-}\n\n"
               "See \\protect\\phantomsection\\label{i}\\pandocbounded{\\includegraphics[keepaspectratio,alt={alt }]{x.png}}.\n\n"
               "\\hyperref[h]{1} \\hyperref[i]{2}\n"}),
    # Notes are written however deep they nest: an anchor nine notes deep
    # is a target in its footnote.
    ("an anchor in notes nested nine deep", "json",
     doc(*_nested_notes(9, [P(I("RawInline", ["html", '<a id="deep"></a>']), S("d"))]), P(link([S("go")], "#deep"))),
     {"rst": "n [1]_\n\n`go <#deep>`__\n\n" + "".join(f".. [{k}]\n   n [{k + 1}]_\n\n" for k in range(1, 9))
             + ".. [9]\n   .. _deep:\n\n   d\n",
      "asciidoc": "n" + "footnote:[n]" * 8 + "footnote:[[[deep]]d]\n\nlink:#deep[go]\n",
      "latex": "n\\footnote{n\\footnotemark{}}" + "\\footnotetext{n\\footnotemark{}}" * 7 +
               "\\footnotetext{\\protect\\phantomsection\\label{deep}d}\n\n\\hyperref[deep]{go}\n"}),
    # An anchor with a link's target, one with another attribute, one that
    # holds text, an opening tag alone: raw HTML, dropped (the LaTeX links
    # to them, to labels no element writes, are their text).
    ("what is no empty anchor stays raw", "gfm",
     '<a id="l" href="x">t</a> <a class="c" id="k"></a> <a id="o">open <a name="w">x</a>\n\n'
     '[1](#l) [2](#k) [3](#o) [4](#w)\n',
     {"rst": "t open x\n\n`1 <#l>`__ `2 <#k>`__ `3 <#o>`__ `4 <#w>`__\n",
      "asciidoc": "t open x\n\nlink:#l[1] link:#k[2] link:#o[3] link:#w[4]\n",
      "latex": "t open x\n\n\\hyperref[l]{1} \\hyperref[k]{2} \\hyperref[o]{3} \\hyperref[w]{4}\n"}),
    # No name twice: the heading keeps its own (rst: docutils gives the
    # target another id; AsciiDoc: the anchor's is numbered), a second
    # anchor of a name is none in rst and LaTeX and numbered in AsciiDoc;
    # a LaTeX label may bear a name of hyperref's destinations (section.1):
    # its own destination is named apart.
    ("an anchor of a heading's identifier and an anchor twice", "gfm",
     '# Intro\n\n<a id="intro"></a> here, <a id="dup"></a>one <a id="dup"></a>two <a id="section.1"></a>\n\n'
     '[1](#intro) [2](#dup) [3](#section.1)\n',
     {"rst": "Intro\n=====\n\n.. _intro:\n\n.. _dup:\n\n.. _section.1:\n\nhere, one two \n\n"
             "`1 <#intro>`__ `2 <#dup>`__ `3 <section.1_>`__\n",
      "asciidoc": "[[intro]]\n== Intro\n\n[[intro_2]] here, [[dup]]one [[dup_2]]two [[section.1]]{empty}\n\n"
                  "link:#intro[1] link:#dup[2] link:#section.1[3]\n",
      "latex": "\\section{Intro}\\label{intro}\n\n here, \\protect\\phantomsection\\label{dup}one two "
               "\\protect\\phantomsection\\label{section.1}\n\n"
               "\\hyperref[intro]{1} \\hyperref[dup]{2} \\hyperref[section.1]{3}\n"}),
    ("code blocks, tables and figures", "html",
     '<p><a href="#f1">f</a> <a href="#9t">t</a> <a href="#c1">c</a> <a href="#c_2">c2</a></p><figure id="f1"><img src="a.png"><figcaption>Cap</figcaption></figure><table id="9t"><tr><td>a</td><td>b</td></tr></table><pre id="c1">code</pre><pre id="c_2"><code class="language-python">x = 1</code></pre>',
     {"rst": "`f <#f1>`__ `t <9t_>`__ `c <#c1>`__ `c2 <c_2_>`__\n\n.. _f1:\n\n.. figure:: a.png\n\n   Cap\n\n"
             ".. _9t:\n\n= =\na b\n= =\n\n.. _c1:\n\n::\n\n   code\n\n.. _c_2:\n\n.. code:: python\n\n   x = 1\n",
      "asciidoc": "link:#f1[f] link:++#_9t++[t] link:#c1[c] link:#c_2[c2]\n\n[[f1]]\n.Cap\nimage::a.png[a]\n\n"
                  '[[_9t]]\n[cols=",",]\n|===\n|a |b\n|===\n\n[[c1]]\n....\ncode\n....\n\n[[c_2]]\n[source,python]\n'
                  "----\nx = 1\n----\n",
      "latex": "\\hyperref[f1]{f} \\hyperref[9t]{t} \\hyperref[c1]{c} \\hyperref[c_2]{c2}\n\n\\begin{figure}\n"
               "\\centering\n\\protect\\phantomsection\\label{f1}%\n"
               "\\pandocbounded{\\includegraphics[keepaspectratio]{a.png}}\n\\caption{Cap}\n\\end{figure}\n\n"
               "\\protect\\phantomsection\\label{9t}%\n{\\def\\LTcaptype{none} % do not increment counter\n"
               "\\begin{longtable}[]{@{}ll@{}}\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n"
               "\\endlastfoot\na & b \\\\\n\\end{longtable}\n}\n\n"
               "\\protect\\phantomsection\\label{c1}%\n\\begin{verbatim}\ncode\n"
               "\\end{verbatim}\n\n\\protect\\phantomsection\\label{c_2}%\n"
               "\\begin{Shaded}\n\\begin{Highlighting}[]\n\\NormalTok{x }\\OperatorTok{=} \\DecValTok{1}\n"
               "\\end{Highlighting}\n\\end{Shaded}\n"}),
    # A browser matches a link's fragment as written, then percent-decoded:
    # "#a%20b" lands on "a b" (an empty anchor), "#%C3%A9t%C3%A9" on "été"
    # (a span), "#h%2Fx" on a heading; where an element bears the fragment
    # as written ("a%20c", "50%"), the link goes there.
    ("percent-encoded links", "html",
     '<p><a href="#a%20b">1</a> <a href="#%C3%A9t%C3%A9">2</a> <a href="#50%">3</a> <a href="#a%20c">4</a> '
     '<a href="#h%2Fx">5</a></p><h2 id="h/x">Head</h2><p><a id="a b"></a>x <span id="\u00e9t\u00e9">e</span> '
     '<span id="50%">p</span> <span id="a%20c">raw</span> <span id="a c">dec</span></p>',
     {"rst": "`1 <a b_>`__ `2 <\u00e9t\u00e9_>`__ `3 <50%_>`__ `4 <a%20c_>`__ `5 <h/x_>`__\n\n.. _h/x:\n\nHead\n====\n\n"
             ".. _a b:\n\n.. _\u00e9t\u00e9:\n\n.. _50%:\n\n.. _a%20c:\n\nx e p raw dec\n",
      "asciidoc": "link:#a_b[1] link:#\u00e9t\u00e9[2] link:++#_50_++[3] link:#a_20c[4] link:#h_x[5]\n\n"
                  "[[h_x]]\n[discrete]\n=== Head\n\n"
                  "[[a_b]]x [#\u00e9t\u00e9]#e# [#{empty}_50_]#p# [#a_20c]#raw# [#a_c]#dec#\n",
      "latex": "\\hyperref[aux20b]{1} \\hyperref[uxe9tuxe9]{2} \\hyperref[50ux25]{3} \\hyperref[aux2520c]{4} "
               "\\hyperref[hux2fx]{5}\n\n\\subsection{Head}\\label{hux2fx}\n\n"
               "\\protect\\phantomsection\\label{aux20b}{}x \\protect\\phantomsection\\label{uxe9tuxe9}{e} "
               "\\protect\\phantomsection\\label{50ux25}{p} \\protect\\phantomsection\\label{aux2520c}{raw} "
               "\\protect\\phantomsection\\label{aux20c}{dec}\n"}),
    # Headings before the links to them (rst decides their targets once the
    # links are written).
    ("percent-encoded links after their headings", "html",
     '<h1 id="a b">T</h1><p>x</p><h1 id="na\u00efve">N</h1>'
     '<p><a href="#a%20b">x</a> <a href="#na%C3%AFve">y</a> <a href="#na\u00efve">z</a></p>',
     {"rst": ".. _a b:\n\nT\n=\n\nx\n\n.. _na\u00efve:\n\nN\n=\n\n`x <a b_>`__ `y <na\u00efve_>`__ `z <na\u00efve_>`__\n",
      "asciidoc": "[[a_b]]\n== T\n\nx\n\n[[na\u00efve]]\n== N\n\nlink:#a_b[x] link:#na\u00efve[y] link:#na\u00efve[z]\n",
      "latex": "\\section{T}\\label{aux20b}\n\nx\n\n\\section{N}\\label{nauxefve}\n\n"
               "\\hyperref[aux20b]{x} \\hyperref[nauxefve]{y} \\hyperref[nauxefve]{z}\n"}),
    # A table of one-line cells, simple in rst but for a cell a link leads
    # to: its target needs a grid table.
    ("a simple table's cell", "html",
     '<table><tr><td id="c1">one</td><td>two</td></tr></table><p><a href="#c1">go</a></p>',
     {"rst": "+---------+-----+\n| .. _c1: | two |\n|         |     |\n| one     |     |\n+---------+-----+\n\n"
             "`go <#c1>`__\n",
      "asciidoc": '[cols=",",]\n|===\n|[[c1]]one |two\n|===\n\nlink:#c1[go]\n',
      "latex": "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}ll@{}}\n"
               "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
               "\\protect\\phantomsection\\label{c1}one & two \\\\\n\\end{longtable}\n}\n\n\\hyperref[c1]{go}\n"}),
    # A table cell a link leads to is a target in rst (which makes the table a
    # grid table) and an anchor in AsciiDoc, at the start of its text: a
    # simple cell's, a block cell's first block, an empty cell's alone (rst: an
    # empty comment after it keeps docutils from moving it to the next
    # cell; before a quote, from reading the quote as its link).
    ("table cells", "html",
     '<table><tr><th id="h1">Head</th><th>H2</th></tr><tr><td id="c1">one</td><td>two</td></tr>'
     '<tr><td id="9c"><p>para</p><p>more</p></td><td id="e1"></td></tr>'
     '<tr><td id="q1"><blockquote>q</blockquote></td><td>x</td></tr></table>'
     '<p><a href="#h1">1</a> <a href="#c1">2</a> <a href="#9c">3</a> <a href="#e1">4</a> <a href="#q1">5</a></p>',
     {"rst": "+-----------------------------------+-----------------------------------+\n"
             "| .. _h1:                           | H2                                |\n"
             "|                                   |                                   |\n"
             "| Head                              |                                   |\n"
             "+===================================+===================================+\n"
             "| .. _c1:                           | two                               |\n"
             "|                                   |                                   |\n"
             "| one                               |                                   |\n"
             "+-----------------------------------+-----------------------------------+\n"
             "| .. _9c:                           | .. _e1:                           |\n"
             "|                                   |                                   |\n"
             "| para                              | ..                                |\n"
             "|                                   |                                   |\n"
             "| more                              |                                   |\n"
             "+-----------------------------------+-----------------------------------+\n"
             "| .. _q1:                           | x                                 |\n"
             "|                                   |                                   |\n"
             "| ..                                |                                   |\n"
             "|                                   |                                   |\n"
             "|    q                              |                                   |\n"
             "+-----------------------------------+-----------------------------------+\n\n"
             "`1 <#h1>`__ `2 <#c1>`__ `3 <9c_>`__ `4 <#e1>`__ `5 <#q1>`__\n",
      "asciidoc": '[width="100%",cols="50%,50%",options="header",]\n|===\n|[[h1]]Head |H2\n|[[c1]]one |two\na|\n'
                  "[[_9c]]\npara\n\nmore\n\n|[[e1]]\na|\n[[q1]]\n____\nq\n____\n\n|x\n|===\n\n"
                  "link:#h1[1] link:#c1[2] link:++#_9c++[3] link:#e1[4] link:#q1[5]\n",
      "latex": "\\protect\\phantomsection\\label{h1}%\n{\\def\\LTcaptype{none} % do not increment counter\n"
               "\\begin{longtable}[]{@{}\n"
               "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}\n"
               "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}@{}}\n"
               "\\toprule\\noalign{}\n\\begin{minipage}[b]{\\linewidth}\\raggedright\nHead\n"
               "\\end{minipage} & \\begin{minipage}[b]{\\linewidth}\\raggedright\nH2\n\\end{minipage} \\\\\n"
               "\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
               "\\protect\\phantomsection\\label{c1}one & two \\\\\n\\protect\\phantomsection\\label{9c}para\n\n"
               "more & \\protect\\phantomsection\\label{e1} \\\\\n"
               "\\protect\\phantomsection\\label{q1}\\begin{quote}\nq\n\\end{quote} & x \\\\\n\\end{longtable}\n"
               "}\n\n\\hyperref[h1]{1} \\hyperref[c1]{2} \\hyperref[9c]{3} \\hyperref[e1]{4} \\hyperref[q1]{5}\n"}),
    # No link leads to these cells: rst writes no target and the table stays
    # simple; AsciiDoc writes every anchor.
    ("table cells no link leads to", "html",
     '<table><tr><td id="u1">one</td><td id="e2"></td></tr></table><p>text</p>',
     {"rst": "=== =\none \n=== =\n\ntext\n",
      "asciidoc": '[cols=",",]\n|===\n|[[u1]]one |[[e2]]\n|===\n\ntext\n',
      "latex": "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}ll@{}}\n"
               "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
               "\\protect\\phantomsection\\label{u1}one & \\protect\\phantomsection\\label{e2} \\\\\n"
               "\\end{longtable}\n}\n\ntext\n"}),
    # A head row of empty cells is written where a cell's anchor stands in
    # it (AsciiDoc leaves out a head of empty cells otherwise).
    ("a head of empty cells with identifiers", "html",
     '<table><thead><tr><th id="h1"></th><th id="h2"></th></tr></thead><tr><td>a</td><td>b</td></tr></table>'
     '<p><a href="#h1">go</a></p>',
     {"rst": "+---------+---+\n| .. _h1: |   |\n|         |   |\n| ..      |   |\n+=========+===+\n| a       | b |\n"
             "+---------+---+\n\n`go <#h1>`__\n",
      "asciidoc": '[cols=",",options="header",]\n|===\n|[[h1]] |[[h2]]\n|a |b\n|===\n\nlink:#h1[go]\n',
      "latex": "\\protect\\phantomsection\\label{h1}\\protect\\phantomsection\\label{h2}%\n"
               "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}ll@{}}\n"
               "\\toprule\\noalign{}\n&  \\\\\n\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n"
               "\\endlastfoot\na & b \\\\\n\\end{longtable}\n}\n\n\\hyperref[h1]{go}\n"}),
    # Tables of one-line cells, simple in rst but for a target a link needs
    # in a cell: the cell's own in the foot of a captioned table (the link
    # before it), a span's deep in emphasis, an empty HTML anchor's inside
    # the text. Each makes a grid table, the target at the top of its cell.
    ("a linked cell in the foot of a captioned table", "html",
     '<p><a href="#f1">foot</a></p><table><caption>Cap</caption><tr><td>a</td><td>b</td></tr>'
     '<tfoot><tr><td id="f1">f</td><td>g</td></tr></tfoot></table>',
     {"rst": "`foot <#f1>`__\n\n.. table:: Cap\n\n   +---------+---+\n   | a       | b |\n   +---------+---+\n"
             "   | .. _f1: | g |\n   |         |   |\n   | f       |   |\n   +---------+---+\n",
      "asciidoc": 'link:#f1[foot]\n\n.Cap\n[cols=",",]\n|===\n|a |b\n|[[f1]]f |g\n|===\n',
      "latex": "\\hyperref[f1]{foot}\n\n\\begin{longtable}[]{@{}ll@{}}\n\\caption{Cap}\\tabularnewline\n"
               "\\toprule\\noalign{}\n\\endfirsthead\n\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n"
               "\\endlastfoot\na & b \\\\\n\\protect\\phantomsection\\label{f1}f & g \\\\\n\\end{longtable}\n"}),
    ("a linked span deep in a one-line cell", "html",
     '<table><tr><td>a <em>x <span id="s1">s</span></em></td><td>b</td></tr></table><p><a href="#s1">go</a></p>',
     {"rst": "+---------+---+\n| .. _s1: | b |\n|         |   |\n| a *x s* |   |\n+---------+---+\n\n`go <#s1>`__\n",
      "asciidoc": '[cols=",",]\n|===\n|a _x [#s1]#s#_ |b\n|===\n\nlink:#s1[go]\n',
      "latex": "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}ll@{}}\n"
               "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
               "a \\emph{x \\protect\\phantomsection\\label{s1}{s}} & b \\\\\n\\end{longtable}\n}\n\n"
               "\\hyperref[s1]{go}\n"}),
    ("a linked HTML anchor inside a one-line cell", "json",
     doc(table([colspec(), colspec()], [], [row(cell(plain("a")), cell(Pl(S("b"), SPACE, RAW_ANCHOR, S("c"))))]),
         P(link([S("go")], "#r1"))),
     {"rst": "+---+---------+\n| a | .. _r1: |\n|   |         |\n|   | b c     |\n+---+---------+\n\n`go <#r1>`__\n",
      "asciidoc": '[cols=",",]\n|===\n|a |b [[r1]]c\n|===\n\nlink:#r1[go]\n',
      "latex": "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}ll@{}}\n"
               "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
               "a & b \\protect\\phantomsection\\label{r1}c \\\\\n\\end{longtable}\n}\n\n\\hyperref[r1]{go}\n"}),
    # A cell's first block with an identifier of its own keeps its anchor
    # line: the cell's anchor stands before it in AsciiDoc, as a division's
    # does; a cell of an empty division holds both anchors (and in rst the
    # empty comment after the targets). Links before the table name the
    # anchors written.
    ("table cells whose first block has an identifier", "html",
     '<p>text <a href="#9c">1</a> <a href="#d1">2</a> <a href="#d">3</a></p>'
     '<table><tr><td id="9c"><pre id="k">code</pre></td><td id="d1"><div id="d"></div></td></tr></table>',
     {"rst": "text `1 <9c_>`__ `2 <#d1>`__ `3 <#d>`__\n\n"
             "+-----------------------------------+-----------------------------------+\n"
             "| .. _9c:                           | .. _d1:                           |\n"
             "|                                   |                                   |\n"
             "| ::                                | .. _d:                            |\n"
             "|                                   |                                   |\n"
             "|    code                           | ..                                |\n"
             "+-----------------------------------+-----------------------------------+\n",
      "asciidoc": "text link:++#_9c++[1] link:#d1[2] link:#d[3]\n\n"
                  '[width="100%",cols="50%,50%",]\n|===\na|\n[[{empty}_9c]]{empty}\n\n[[k]]\n....\ncode\n....\n\n'
                  "a|\n[[d1]][[d]]{empty}\n\n|===\n",
      "latex": "text \\hyperref[9c]{1} \\hyperref[d1]{2} \\hyperref[d]{3}\n\n"
               "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
               "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}\n"
               "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}@{}}\n"
               "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
               "\\protect\\phantomsection\\label{9c}\\protect\\phantomsection\\label{k}%\n\\begin{verbatim}\n"
               "code\n\\end{verbatim}\n"
               " & \\protect\\phantomsection\\label{d1}\\protect\\phantomsection\\label{d} \\\\\n"
               "\\end{longtable}\n}\n"}),
]

WRITTEN = [(name, frm, src, writer, out) for name, frm, src, outs in CASES for writer, out in outs.items()]


@pytest.mark.parametrize("name, frm, src, writer, expected", WRITTEN, ids=[f"{c[0]}-{c[3]}" for c in WRITTEN])
def test_written(name, frm, src, writer, expected):
    assert q.convert(src, frm, writer) == expected


def _trees():
    return [(name, q.convert(src, frm, "json")) for name, frm, src, _ in CASES]


@pytest.mark.skipif(docutils is None, reason="docutils is not installed")
def test_docutils_lands_every_link():
    """No message (an unknown target name among them), the words in order,
    and every link to one of the places an element of docutils' tree."""
    failures = [(name, judge(tree, q.convert(tree, "json", "rst"))) for name, tree in _trees()]
    assert [f for f in failures if f[1]] == []


@pytest.mark.skipif(ASCIIDOCTOR is None, reason="asciidoctor is not installed")
def test_asciidoctor_lands_every_link():
    trees = _trees()
    failures = check(trees, [q.convert(tree, "json", "asciidoc") for _, tree in trees])
    assert not failures, "\n\n".join(failures[:5])


def _internal_links(tree):
    """How many links of a document in the JSON form go into it ("#...")."""
    count, stack = 0, [json.loads(tree)["blocks"]]
    while stack:
        x = stack.pop()
        if isinstance(x, list):
            stack.extend(x)
        elif isinstance(x, dict):
            if x.get("t") == "Link" and x["c"][2][0].startswith("#"):
                count += 1
            if x.get("c") is not None:
                stack.append(x["c"])
    return count


@pytest.mark.skipif(PDFLATEX is None, reason="pdflatex is not installed")
def test_pdflatex_lands_every_link():
    """Compiled twice, as labels need: no error, no label or destination
    made twice, and each internal link a link of the PDF to a destination
    it defines, but for those to raw HTML that is no anchor (dropped):
    their labels are missing, and they are their text."""
    trees = _trees()
    results = destinations([q.convert(tree, "json", "latex") for _, tree in trees])
    missing = {"what is no empty anchor stays raw": ["k", "l", "o", "w"]}
    found = [(name, errors, sorted(lacking), twice, len(goes) + len(lacking) == _internal_links(tree), None in goes)
             for (name, tree), (errors, lacking, twice, goes) in zip(trees, results)]
    assert found == [(name, [], missing.get(name, []), [], True, False) for name, _ in trees]


def _target(*names):
    return "".join(f"\\protect\\phantomsection\\label{{{n}}}" for n in names) + "%\n"


# Raw blocks of HTML and the LaTeX labels of their anchors: an
# element's id, then its name where it differs, the first of each; values
# quoted either way or not, names in any case, white space between tags and
# attributes; the character references of XML and numeric ones resolved (a
# NUL as U+FFFD), others kept. Anything else in the raw HTML, or an anchor
# that is not empty, of no identifier, of another attribute, or left open,
# makes no anchor (an unquoted value takes a "/", as in HTML).
SHAPES = [
    ('<a id="x"></a>', _target("x")),
    ("<a name='x'/>", _target("x")),
    ("<A ID=x></A>", _target("x")),
    ('<a id = "x" >\n</a >', _target("x")),
    ('<a id="x" name="y"></a>', _target("x", "y")),
    ('<a name="y" id="x"></a>', _target("x", "y")),
    ('<a id="x" name="x"></a>', _target("x")),
    ('<a id="" name="y"></a>', _target("y")),
    ('<a id="x" id="z"></a>', _target("x")),
    (' <a id="x"></a>\n<a id="y"/> ', _target("x", "y")),
    ('<a id="&#x41;&#66;&lt;&eacute;"></a>', _target("ABux3cux26eacuteux3b")),
    ('<a id="&#0;"></a>', _target("uxfffd")),
    # References of up to twelve characters, the longest "&#x0010FFFF;";
    # past the last code point, U+FFFD.
    ('<a id="&#x1F600;"></a>', _target("ux1f600")),
    ('<a id="&#128512;&#X1f600;"></a>', _target("ux1f600ux1f600")),
    ('<a id="&#x0010FFFF;"></a>', _target("ux10ffff")),
    ('<a id="&#1114112;"></a>', _target("uxfffd")),
] + [(raw, "\n") for raw in [
    '<a id="x"></a>t', '<a id="x"></a><!-- c -->', "<a></a>", '<a id=""></a>', "<a id></a>", '<a id="x" href="#y"></a>',
    '<a id="x">', '<a id="x"/ >', '<a id="x"></b>', '<abbr id="x"></abbr>', '<a id="x"name="y"></a>', "<a id=x/>"]]


# Links whose fragment decodes to no identifier keep it as written: bytes
# that are no UTF-8, no escape at all, an identifier the document lacks, an
# escape of an escape (decoded once, as a browser does).
KEPT = '<p><span id="a b">s</span> <a href="#%FF">1</a> <a href="#%zz">2</a> <a href="#x%20y">3</a> ' \
       '<a href="#a%2520b">4</a> <a href="#%E9">5</a></p>'
KEPT_WRITTEN = {
    "latex": "\\protect\\phantomsection\\label{aux20b}{s} \\hyperref[ux25FF]{1} \\hyperref[ux25zz]{2} "
             "\\hyperref[xux2520y]{3} \\hyperref[aux252520b]{4} \\hyperref[ux25E9]{5}\n",
    "rst": "s `1 <#%FF>`__ `2 <#%zz>`__ `3 <#x%20y>`__ `4 <#a%2520b>`__ `5 <#%E9>`__\n",
    "asciidoc": "[#a_b]#s# link:#%FF[1] link:#%zz[2] link:#x%20y[3] link:#a%2520b[4] link:#%E9[5]{empty}\n",
}


@pytest.mark.parametrize("writer", KEPT_WRITTEN)
def test_fragments_decoding_to_no_identifier_stay(writer):
    assert q.convert(KEPT, "html", writer) == KEPT_WRITTEN[writer]


@pytest.mark.parametrize("raw, expected", SHAPES, ids=[s[0] for s in SHAPES])
def test_anchor_shapes(raw, expected):
    assert q.convert(doc({"t": "RawBlock", "c": ["html", raw]}), "json", "latex") == expected
