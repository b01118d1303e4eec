"""DEL (U+007F), which TeX refuses ("invalid character"), is left out of code
as the other control characters are: in verbatim code, in highlighted code
(each token of a known language, and code of an unknown one or that cannot
be verbatim) and in code set as paragraphs (where verbatim cannot stand: a
cell spanning columns), with and without highlighting."""
import pytest

import _quillery as q
from jsondoc import cell, code_block, colspec, doc, plain, row, table
from latex_compile import PDFLATEX, expected_segments, judge


def shaded(*lines):
    return "\\begin{Shaded}\n\\begin{Highlighting}[]\n" + "".join(f"{line}\n" for line in lines) + (
        "\\end{Highlighting}\n\\end{Shaded}\n")


def spanning(block):
    return table([colspec(), colspec()], [], [row(cell(plain("a")), cell(plain("b"))), row(cell(block, colspan=2))])


def spanning_latex(paragraphs):
    return ("{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{@{}\n"
            "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}\n"
            "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}@{}}\n"
            "\\toprule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\na & b \\\\\n"
            "\\multicolumn{2}{@{}>{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{1.0000} + "
            "2\\tabcolsep}@{}}{{\\ttfamily\\par\n" + "".join(f"\\noindent {p}\\par\n" for p in paragraphs)
            + "}} \\\\\n\\end{longtable}\n}\n")


CASES = [
    ("highlighted code", code_block("a\x7fb", ["python"]), shaded("\\NormalTok{ab}")),
    ("highlighted tokens", code_block("x = 1\x7f\ny\x7f = '\x7f'", ["python"]),
     shaded("\\NormalTok{x }\\OperatorTok{=} \\DecValTok{1}", "\\NormalTok{y }\\OperatorTok{=} \\StringTok{''}")),
    ("a highlighted line of DEL alone", code_block("\x7f\nx\x7f", ["python"]), shaded("", "\\NormalTok{x}")),
    ("code of an unknown language", code_block("a\x7fb\x7f\x7fc", ["nolang"]), shaded("\\NormalTok{abc}")),
    ("code that cannot be verbatim", code_block("a\x7f\\end{verbatim}"),
     shaded("\\NormalTok{a\\textbackslash{}end\\{verbatim\\}}")),
    ("verbatim code", code_block("a\x7fb\n\x7f"), "\\begin{verbatim}\nab\n\n\\end{verbatim}\n"),
    ("long verbatim code", code_block("0123456789abcdef\x7fghij\x7f"),
     "\\begin{verbatim}\n0123456789abcdefghij\n\\end{verbatim}\n"),
    ("highlighted code set as paragraphs", spanning(code_block("x\x7f = 1\n\x7f", ["python"])),
     spanning_latex(["\\NormalTok{x~}\\OperatorTok{=}~\\DecValTok{1}", "\\mbox{}"])),
    ("code set as paragraphs", spanning(code_block("x\x7f\n\x7f")), spanning_latex(["x", "\\mbox{}"])),
]


@pytest.mark.parametrize("name, block, expected", CASES, ids=[c[0] for c in CASES])
def test_del_left_out(name, block, expected):
    assert q.convert(doc(block), "json", "latex") == expected


@pytest.mark.skipif(PDFLATEX is None, reason="pdflatex is not installed")
def test_code_holding_del_compiles():
    cases = []
    for name, block, _ in CASES:
        tree = doc(block)
        segments, source = expected_segments(tree)
        cases.append((name, q.convert(tree, "json", "latex"), segments, source))
    assert judge(cases) == []
