"""LaTeX label keys: each identifier is a \\label once, the first element's;
an element bearing it again writes none. The table of keys grows as keys
come (past 32, 64, 128 ... keys): every key taken before a growth is still
found after it, however long, whatever slot it sat in."""
import pytest

import _quillery as q
from jsondoc import P, S, doc, header, link, span
from latex_compile import PDFLATEX, links


def key(k):
    """Identifiers of differing lengths and starts, none a label's escape."""
    return ("x.", "sec-", "id_", "fig:")[k % 4] + str(k) + "-" * (k % 5) + "x" * (k % 11)


def repeated_keys(n):
    """n headings, each of its own identifier, then a span of each of those
    identifiers again, then spans of new ones."""
    return [*[header(1, [S(str(k))], ident=key(k)) for k in range(n)],
            P(*[span([S("a")], ident=key(k)) for k in range(n)]),
            P(*[span([S("b")], ident=f"new{k}") for k in range(3)])]


def repeated_latex(n):
    return ("".join(f"\\section{{{k}}}\\label{{{key(k)}}}\n\n" for k in range(n)) + "{a}" * n + "\n\n"
            + "".join(f"\\protect\\phantomsection\\label{{new{k}}}{{b}}" for k in range(3)) + "\n")


COUNTS = [31, 32, 33, 34, 64, 65, 200, 1000]


@pytest.mark.parametrize("n", COUNTS)
def test_each_key_once(n):
    assert q.convert(doc(*repeated_keys(n)), "json", "latex") == repeated_latex(n)


def test_keys_taken_between_growths():
    # Spans of earlier keys between the headings: each is looked up in the
    # table as it stands between two growths.
    blocks, expected = [], ""
    for k in range(150):
        blocks.append(header(1, [S(str(k))], ident=key(k)))
        expected += f"\\section{{{k}}}\\label{{{key(k)}}}\n\n"
        if k % 10 == 9:
            blocks.append(P(*[span([S("a")], ident=key(j)) for j in range(0, k + 1, 3)]))
            expected += "{a}" * len(range(0, k + 1, 3)) + "\n\n"
    assert q.convert(doc(*blocks), "json", "latex") == expected[:-1]


@pytest.mark.skipif(PDFLATEX is None, reason="pdflatex is not installed")
def test_links_land_on_each_label_once(tmp_path):
    # Compiled twice: no label made twice, and a link to each key lands.
    n = 100
    tree = doc(*repeated_keys(n), P(*[link([S("go")], "#" + key(k)) for k in range(n)]))
    errors, missing, twice, destinations = links(q.convert(tree, "json", "latex"), str(tmp_path))
    assert (errors, missing, twice) == ([], [], [])
    assert len(destinations) == n and None not in destinations
