"""A definition term is \\item's optional argument, which ends at the first
"]" outside braces: a term holding a bracket outside braces (a link's
\\hyperref[...], math) goes in braces of its own. An escaped brace ("\\{",
"\\}") opens and closes no group, so a bracket after it is still outside
braces: the term is braced."""
import pytest

import _quillery as q
from jsondoc import BR, SPACE, I, S, code, deflist, doc, link, math, plain
from latex_compile import PDFLATEX, expected_segments, judge

GO = link([S("l")], "#x")

# (name, term, its \item lines)
TERMS = [
    ("an escaped opening brace before a link", [S("{"), GO], "\\item[{\\{\\hyperref[x]{l}}]"),
    ("an escaped closing brace before a link", [S("}"), GO], "\\item[{\\}\\hyperref[x]{l}}]"),
    ("an escaped brace inside a word before a link", [S("a{b"), SPACE, GO], "\\item[{a\\{b \\hyperref[x]{l}}]"),
    ("an escaped brace in emphasis before a link", [I("Emph", [S("{")]), GO],
     "\\item[{\\emph{\\{}\\hyperref[x]{l}}]"),
    ("an escaped brace in code before a link", [code("{"), GO], "\\item[{\\texttt{\\{}\\hyperref[x]{l}}]"),
    ("a backslash and a brace before a link", [S("\\{"), GO], "\\item[{\\textbackslash\\{\\hyperref[x]{l}}]"),
    ("escaped braces around a link", [S("{"), SPACE, GO, S("}")], "\\item[{\\{ \\hyperref[x]{l}\\}}]"),
    ("an escaped brace after a link", [GO, S("{")], "\\item[{\\hyperref[x]{l}\\{}]"),
    ("an escaped brace before math with brackets", [S("{"), math("[0,1]")], "\\item[{\\{\\([0,1]\\)}]"),
    # Each line of a term is a label of its own: only the one holding the
    # link is braced.
    ("an escaped brace on each line, a link on the last", [S("{"), BR, S("}"), GO],
     "\\item[\\{]\n\\item[{\\}\\hyperref[x]{l}}]"),
    # Without a bracket outside braces, no braces.
    ("an escaped brace alone", [S("{")], "\\item[\\{]"),
    ("an escaped brace before a bracket of the text", [S("{]")], "\\item[\\{{]}]"),
]


def definition(term):
    return doc(deflist((term, [[plain("d")]])))


@pytest.mark.parametrize("name, term, item", TERMS, ids=[t[0] for t in TERMS])
def test_term(name, term, item):
    assert q.convert(definition(term), "json", "latex") == (
        "\\begin{description}\n\\tightlist\n" + item + "\nd\n\\end{description}\n")


@pytest.mark.skipif(PDFLATEX is None, reason="pdflatex is not installed")
def test_terms_compile_and_are_typeset_whole():
    cases = []
    for name, term, _ in TERMS:
        tree = definition(term)
        segments, source = expected_segments(tree)
        cases.append((name, q.convert(tree, "json", "latex"), segments, source))
    assert judge(cases) == []
