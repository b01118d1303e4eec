"""The text writers (reStructuredText, AsciiDoc, LaTeX, plain text) take
every character a document can hold: a link, an identifier and a code span
holding any Unicode scalar value from U+00A0 on convert without an error.
Their scans look at bytes; a byte inside a character read as the start of
one makes characters the text does not hold (the last two bytes of U+2020
read as a space)."""
from concurrent.futures import ThreadPoolExecutor

import pytest

import _quillery as q

WRITERS = ["rst", "asciidoc", "latex", "plain"]

# For each character c: a link showing c with the identifier "l" + c, to
# "#" + c + c (no such target: the URL as written); a link to "#l" + c,
# which lands on the first; a code span holding c alone. Each ends a text,
# where trimming looks.
_ITEM = ('{"t":"Link","c":[["l%(c)s",[],[]],[{"t":"Str","c":"%(c)s"}],["#%(c)s%(c)s",""]]},'
         '{"t":"Link","c":[["",[],[]],[],["#l%(c)s",""]]},{"t":"Code","c":[["",[],[]],"%(c)s"]},{"t":"SoftBreak"},')
_CHUNK = 0x10000


def _document(lo, hi):
    items = "".join([_ITEM % {"c": chr(c)} for c in range(lo, hi) if not 0xD800 <= c <= 0xDFFF])
    return '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Para","c":[%s{"t":"Str","c":"."}]}]}' % items


def _failures(span):
    lo, hi = span
    document = _document(lo, hi)
    failures = []
    for writer in WRITERS:
        try:
            q.convert(document, "json", writer)
        except Exception:
            # The characters that fail, one by one.
            failed = []
            for c in range(lo, hi):
                if 0xD800 <= c <= 0xDFFF:
                    continue
                try:
                    q.convert(_document(c, c + 1), "json", writer)
                except Exception as e:
                    failed.append(f"U+{c:04X}: {e}")
            failures.append(f"{writer}: {len(failed)} characters in U+{lo:04X}..U+{hi - 1:04X} fail, the first "
                            + failed[0])
    return failures


def test_every_character_in_links_ids_and_code():
    # Chunks of 65,536 characters per document, each written by every
    # writer; the chunks run on threads (the module lets go of the
    # interpreter while it converts).
    spans = [(lo, min(lo + _CHUNK, 0x110000)) for lo in range(0xA0, 0x110000, _CHUNK)]
    with ThreadPoolExecutor(4) as pool:
        failures = [f for found in pool.map(_failures, spans) for f in found]
    assert not failures, "\n".join(failures)


# Characters whose last bytes, read alone, are white space (U+2020 ends in
# the bytes of U+0020, U+300C in those of U+000C, U+10085 in those of U+0085),
# in URLs, an identifier and code.
ENDING_IN_WHITE_BYTES = "[1](#a\u2020) [2](https://e.com/\u300cx\u300d) [3](#\U00010085) `\u2020` [s]{#s\u2020}\n"
EXPECTED = {
    "rst": "`1 <#a\u2020>`__ `2 <https://e.com/\u300cx\u300d>`__ `3 <#\U00010085>`__ ``\u2020`` s\n",
    "asciidoc": "link:#a\u2020[1] https://e.com/\u300cx\u300d[2] link:#\U00010085[3] `\u2020` [#s_]#s#\n",
    "latex": "\\hyperref[aux2020]{1} \\href{https://e.com/\u300cx\u300d}{2} \\hyperref[ux10085]{3} \\texttt{\u2020} "
             "\\protect\\phantomsection\\label{sux2020}{s}\n",
    "plain": "1 2 3 \u2020 s\n",
}


@pytest.mark.parametrize("writer", WRITERS)
def test_characters_ending_in_white_space_bytes(writer):
    assert q.convert(ENDING_IN_WHITE_BYTES, "markdown", writer) == EXPECTED[writer]
