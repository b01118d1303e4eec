"""Seed corpora for fuzz_epub_read and fuzz_epub_write: small books, and the
shapes that once made the EPUB reader or writer take quadratic time or grow
the output far past the input (each at a small size; the fuzzer grows them).

    python3 fuzz/fuzz_epub_seeds.py OUT_DIR

writes OUT_DIR/read (packages in the split form fuzz_epub_read packs itself:
the package document, then each chapter, separated by NUL bytes; chapters
are O/c0.xhtml, O/c1.xhtml, ...) and OUT_DIR/write (documents as JSON).
"""
import json
import os
import sys


def opf(chapters, spine=None, hrefs=None):
    hrefs = hrefs or [f"c{k}.xhtml" for k in range(chapters)]
    items = "".join(f'<item id="i{k}" href="{h}"/>' for k, h in enumerate(hrefs))
    refs = "".join(f'<itemref idref="{r}"/>' for r in (spine or [f"i{k}" for k in range(chapters)]))
    return f"<package><metadata/><manifest>{items}</manifest><spine>{refs}</spine></package>"


def split(opf_text, *chapters):
    return "\0".join((opf_text,) + chapters).encode()


def xhtml(body):
    return f'<html xmlns:epub="http://www.idpf.org/2007/ops"><body>{body}</body></html>'


REF = '<a class="footnote-ref" href="#n">1</a>'
NOTE = '<section epub:type="footnotes"><aside epub:type="footnote" id="n"><p>note</p></aside></section>'

READ = {
    "footnote": split(opf(1), xhtml(f"<p>{REF}</p>{NOTE}")),
    "two-chapters-links": split(opf(2), xhtml('<h1 id="a">A</h1><p><a href="c1.xhtml#b">b</a></p>'),
                                xhtml('<h1 id="b">B</h1><p><img src="x.png" alt="x"/></p>')),
    # Asides in a comment left open: each once looked for its end to the
    # end of the chapter.
    "asides-open-comment": split(opf(1), xhtml("<p>x</p><!-- " + "<aside>" * 64)),
    # Many asides and one end: each once counted its way to it.
    "asides-one-end": split(opf(1), xhtml("<!-- " + "<aside>" * 64 + "</aside> -->")),
    # Start tags cut short, all ending at one ">".
    "aside-tags-one-gt": split(opf(1), xhtml("<!-- " + '<aside epub:type="footnote" id="n"</aside' * 32 + " -->")),
    # One chapter read again and again.
    "spine-repeats": split(opf(1, spine=["i0"] * 64), xhtml("<p>again</p>")),
    # A chapter of many short words named again and again: the copies
    # count what they add to the book.
    "spine-copies": split(opf(1, spine=["i0"] * 256), xhtml("<p>" + "a " * 512 + "</p>")),
    # One note cited many times.
    "footnote-citations": split(opf(1), xhtml("<p>" + REF * 64 + "</p>" + NOTE)),
    # A file name longer than any file system holds, prefixing every id.
    "long-chapter-name": split(opf(1, spine=["i0"] * 8, hrefs=["n" * 800 + ".xhtml"])),
}


def header(level, text, ident=""):
    return {"t": "Header", "c": [level, [ident, [], []], [{"t": "Str", "c": text}]]}


def doc(blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": blocks})


WRITE = {
    # One identifier on every header: each once counted its suffix from 1.
    "same-section-id": doc([header(2, "a", "a")] * 64 + [header(1, "b", "a-3")] + [header(2, "a")] * 8),
    # Identifiers that become one XML name, beside the names of code lines
    # and notes: each made unique in its chapter.
    "same-chapter-ids": doc(
        [{"t": "Para", "c": [{"t": "Span", "c": [[i, [], []], [{"t": "Str", "c": "s"}]]}
                             for i in ("a b", "a:b", "x-1", "cb1", "fn1") * 8]
          + [{"t": "Note", "c": [{"t": "Para", "c": [{"t": "Str", "c": "n"}]}]}]},
         {"t": "CodeBlock", "c": [["", ["python"], []], "y"]}]
        + [{"t": "CodeBlock", "c": [["x", ["python"], []], "a\nb"]}] * 8),
    # Raw HTML of many elements: each once searched the whole fragment.
    "raw-html-elements": doc([{"t": "RawBlock", "c": ["html", "<div>" + "<b>x</b>" * 64 + "</div>"]}]),
}


def main(out):
    for folder, seeds, ext in (("read", READ, ""), ("write", WRITE, ".json")):
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        for name, data in seeds.items():
            mode = "wb" if isinstance(data, bytes) else "w"
            with open(os.path.join(out, folder, name + ext), mode) as f:
                f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
