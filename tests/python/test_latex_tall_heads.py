"""A longtable sets its head whole on every page: a head that may not fit on
a page goes first in the body instead, a rule below it. Whether it fits is
estimated as body cells are cut: each row counts as its tallest cell (an
empty row as one line), and the rows are added up; a head of more than 30
lines moves, though each of its rows fits."""
import pytest

import _quillery as q
from jsondoc import cell, code_block, colspec, doc, plain, row, table
from latex_compile import PDFLATEX, expected_segments, judge

_START = ("{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
          "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}\n"
          "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}@{}}\n"
          "\\toprule\\noalign{}\n")
_HEAD_END = "\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
_RULE = "\\midrule\\noalign{}\n"
_BODY = "a & b \\\\\n\\end{longtable}\n}\n"


def code_lines(tag, n):
    """Code of n lines: n lines by the estimate."""
    return "\n".join(f"{tag}{k}" for k in range(n))


def tall_table(head):
    """A table of two columns, its head rows (left, right) each a cell of
    code, of a word or empty (None), and a body row "a", "b"."""
    def content(x):
        if x is None:
            return []
        return [code_block(code_lines(*x))] if isinstance(x, tuple) else [plain(x)]

    return table([colspec(), colspec()], [row(cell(*content(a)), cell(*content(b))) for a, b in head],
                 [row(cell(plain("a")), cell(plain("b")))])


def tall_latex(head, moved):
    def text(x):
        if x is None:
            return ""
        return "\\begin{verbatim}\n" + code_lines(*x) + "\n\\end{verbatim}\n" if isinstance(x, tuple) else x

    rows = "".join(f"{text(a)} & {text(b)} \\\\\n" for a, b in head)
    return _START + (_HEAD_END + rows + _RULE if moved else rows + _RULE + _HEAD_END) + _BODY


# (name, head rows, whether the head goes into the body)
CASES = [
    ("two rows of 16 lines", [(("h", 16), "x"), ("y", ("g", 16))], True),
    ("two rows of 15 lines", [(("h", 15), "x"), ("y", ("g", 15))], False),
    ("three rows of 11 lines", [(("h", 11), "x"), ("y", ("g", 11)), (("f", 11), "z")], True),
    # Three rows a page can hold each, but not together.
    ("three rows of 25 lines", [(("h", 25), "x"), ("y", ("g", 25)), (("f", 25), "z")], True),
    # A row is as tall as its tallest cell, not its cells together.
    ("one row of two cells of 20 lines", [(("h", 20), ("g", 20))], False),
    ("a row of two cells of 16 lines and one of 14", [(("h", 16), ("g", 16)), (("f", 14), "z")], False),
    ("a row of two cells of 16 lines and one of 15", [(("h", 16), ("g", 16)), (("f", 15), "z")], True),
    # An empty row is a line.
    ("29 lines and an empty row", [(("h", 29), "x"), (None, None)], False),
    ("29 lines and two empty rows", [(("h", 29), "x"), (None, None), (None, None)], True),
    ("30 lines in one row", [(("h", 30), "x")], False),
]


@pytest.mark.parametrize("name, head, moved", CASES, ids=[c[0] for c in CASES])
def test_head_placed(name, head, moved):
    assert q.convert(doc(tall_table(head)), "json", "latex") == tall_latex(head, moved)


@pytest.mark.skipif(PDFLATEX is None, reason="pdflatex is not installed")
def test_heads_are_on_the_pages():
    # Compiled: no box past a page's foot, every line read back in order.
    cases = []
    for name, head, _ in CASES:
        tree = doc(tall_table(head))
        segments, source = expected_segments(tree)
        cases.append((name, q.convert(tree, "json", "latex"), segments, source))
    assert judge(cases) == []
