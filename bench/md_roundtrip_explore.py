"""Random round-trip exploration of the Markdown writer and reader.

Builds documents from Str, Space, SoftBreak, Emph, Strong, Code, Link,
bullet and ordered lists (with code blocks and rules among the blocks), in
the shapes a Markdown reader produces; writes each in a flavour, reads it
back in the same dialect and checks two things:

- the tree read back is the generated one, up to the forms the writer
  documents (white space outside emphasis, an empty comment between adjacent
  code spans in CommonMark and GFM, text runs joined);
- writing and reading that tree again gives it unchanged.

The seed is fixed, so a run is repeatable; the first failures are printed
with the Markdown that caused them.
Run: QUILLERY_BUILD_DIR=build python3 bench/md_roundtrip_explore.py [count per flavour] [seed]
"""
import json
import os
import random
import sys

FLAVOURS = ("commonmark", "gfm", "pandoc_markdown")

WORDS = ["a", "b", "foo", "Bar", "x1", "2", "é", "naïve", "日本"]
# Words that mean something in some dialect; they stand between spaces.
SPECIAL = ["1.", "1)", "2.", "-", "+", "*", "#", ">", "_", "`", "$", "~", "|", "\\", "&amp;", "<a>", "[x]",
           "!", "http://x.yz", "www.a.com", "a@b.cd", "---", "===", "^", "[a]{.b}", "{.c}", ":", "a_b",
           "[^1]", "&", "<!--x-->", "***", "![x](y)", "[a](b)", "a*b", "x^2^", "H~2~O", "~~s~~"]
CODES = ["a", "a b", "`", "x``y", " a ", "  ", "$", "*a*", "<b>"]
URLS = ["u", "http://x.yz/p", "a b", "(p)", "", "#f", "http://x.yz/p?q=1&r=2", "<u>"]
ATTR = ["", [], []]


def para(kind, xs):
    return {"t": kind, "c": xs}


class Generator:
    def __init__(self, rng, flavour):
        self.r = rng
        self.flavour = flavour

    # ---- inlines ----
    def word(self):
        return {"t": "Str", "c": self.r.choice(WORDS)}

    def code(self):
        text = self.r.choice(CODES + ([""] if self.flavour == "pandoc_markdown" else []))
        if self.flavour == "pandoc_markdown":
            text = text.strip()  # the `markdown` dialect trims code spans
        return {"t": "Code", "c": [ATTR, text]}

    def item(self, depth, in_link):
        """One inline that is not white space; returns (inline, kind)."""
        roll = self.r.random()
        if roll < 0.45 or depth > 3:
            return self.word(), "word"
        if roll < 0.55:
            return {"t": "Str", "c": self.r.choice(SPECIAL)}, "special"
        if roll < 0.67:
            return self.code(), "code"
        if roll < 0.77 and not in_link:
            return {"t": "Link", "c": [ATTR, self.inlines(depth + 1, True, 0, 3), [self.r.choice(URLS), ""]]}, "link"
        kind = "Emph" if roll < 0.9 else "Strong"
        if depth == 0 and self.r.random() < 0.03:
            # Empty or white-space emphasis (from HTML such as <b> </b>).
            return {"t": kind, "c": self.r.choice([[], [{"t": "Space"}]])}, "empty"
        if self.r.random() < 0.15:
            # Emphasis that is the whole content of another (one level).
            inner = {"t": self.r.choice(["Emph", "Strong"]), "c": self.inlines(depth + 2, in_link, 1, 3)}
            if self.edge(inner["c"][0], 0) and self.edge(inner["c"][-1], -1):
                return {"t": kind, "c": [inner]}, "emph"
        return {"t": kind, "c": self.inlines(depth + 1, in_link, 1, 4)}, "emph"

    @staticmethod
    def edge(x, side):
        """Whether the first (side 0) or last (side -1) character written for
        the content of an emphasis is a letter or digit."""
        if x["t"] != "Str":
            return False
        return x["c"][side].isalnum()

    def inlines(self, depth, in_link, lo, hi):
        n = self.r.randint(lo, hi)
        items = [self.item(depth, in_link) for _ in range(n)]
        if depth > 0 and n > 1:
            # Emphasis inside emphasis, beside other content: its delimiters
            # must not run into the outer ones, so it stands inside, not at
            # either end, and its text starts and ends with a word.
            items = [(x, k) if k != "emph" or (0 < i < n - 1 and self.edge(x["c"][0], 0) and
                                                self.edge(x["c"][-1], -1))
                     else (self.word(), "word")
                     for i, (x, k) in enumerate(items)]
        out = []
        for i, (x, kind) in enumerate(items):
            if i:
                px, pkind = items[i - 1]
                out.append(self.separator(px, pkind, x, kind, depth))
            out.append(x)
        return [x for x in out if x is not None]

    def separator(self, left, lkind, right, rkind, depth):
        space = {"t": "SoftBreak"} if self.r.random() < 0.25 else {"t": "Space"}
        if "special" in (lkind, rkind) or "empty" in (lkind, rkind):
            return space
        if self.r.random() < 0.5:
            return space
        # Side by side, where the reader can tell the two apart.
        if lkind == "word" and rkind == "word":
            return space
        if lkind == "emph" and rkind == "emph":
            return space
        if rkind == "emph":
            if depth > 0 or (lkind == "word" and not self.edge(right["c"][0], 0)):
                return space
        if lkind == "emph":
            if depth > 0 or (rkind == "word" and not self.edge(left["c"][-1], -1)):
                return space
        return None

    # ---- blocks ----
    def text_block(self, kind):
        # The rules are checked once more on the whole paragraph (shapes a
        # reader makes); a paragraph breaking one is drawn again.
        for _ in range(50):
            xs = self.inlines(0, False, 1, 7)
            if well_formed_inlines(xs):
                break
        else:
            xs = [self.word()]
        if all(x["t"] in ("Emph", "Strong", "Space", "SoftBreak") and not Generator.visible(x) for x in xs):
            xs = [self.word()]  # the text of a paragraph is never only empty emphasis
        return para(kind, xs)

    @staticmethod
    def visible(x):
        return x["t"] not in ("Space", "SoftBreak") and \
            (x["t"] not in ("Emph", "Strong") or any(Generator.visible(y) for y in x["c"]))

    def code_block(self):
        text = self.r.choice(["code", "a\n\nb", "```", "  x", "- y", "1. z"])
        return {"t": "CodeBlock", "c": [ATTR, text]}

    def list_block(self, depth, start_one=False):
        n = self.r.randint(1, 3)
        tight = self.r.random() < 0.6
        items = [self.list_item(depth, tight) for _ in range(n)]
        if not tight and n == 1 and len(items[0]) == 1:
            items.append(self.list_item(depth, tight))  # a loose list needs a blank line
        if self.r.random() < 0.5:
            return {"t": "BulletList", "c": items}
        start = 1 if start_one or self.r.random() < 0.7 else self.r.randint(0, 12)
        delim = self.r.choice(["Period", "OneParen"])
        return {"t": "OrderedList", "c": [[start, {"t": "Decimal"}, {"t": delim}], items]}

    def list_item(self, depth, tight):
        blocks = [self.text_block("Plain" if tight else "Para")]
        if not tight and self.r.random() < 0.2:
            blocks.append(self.text_block("Para"))
        roll = self.r.random()
        if depth < 3 and roll < 0.3:
            # Under a line of text a nested list must be able to interrupt it.
            blocks.append(self.list_block(depth + 1, start_one=tight))
        elif roll < 0.38:
            blocks.append(self.code_block())
        elif roll < 0.42:
            blocks.append({"t": "HorizontalRule"})
        if self.r.random() < 0.05:
            blocks = blocks[1:] or [{"t": "HorizontalRule"}]
        return blocks

    def document(self):
        blocks = []
        for _ in range(self.r.randint(1, 4)):
            roll = self.r.random()
            if roll < 0.5:
                b = self.text_block("Para")
            elif roll < 0.85:
                b = self.list_block(0)
            elif roll < 0.95:
                b = self.code_block()
            else:
                b = {"t": "HorizontalRule"}
            if blocks and b["t"] == "OrderedList" and blocks[-1]["t"] == "OrderedList":
                continue  # only a comment could keep two such lists apart
            blocks.append(b)
        return blocks


# ---- the documented forms ----
def normalise_inlines(xs, flavour):
    out = []
    for x in xs:
        t = x["t"]
        if t in ("Emph", "Strong"):
            inner = normalise_inlines(x["c"], flavour)
            # White space at the ends goes outside the delimiters.
            lead, trail = [], []
            while inner and inner[0]["t"] in ("Space", "SoftBreak"):
                lead.append(inner.pop(0))
            while inner and inner[-1]["t"] in ("Space", "SoftBreak"):
                trail.insert(0, inner.pop())
            out.extend(lead)
            if inner:
                out.append({"t": t, "c": inner})
            out.extend(trail)
        elif t == "Link":
            url, title = x["c"][2]
            if flavour == "pandoc_markdown":
                url = percent_encode(url)
            out.append({"t": "Link", "c": [x["c"][0], normalise_inlines(x["c"][1], flavour), [url, title]]})
        elif t == "Code" and out and out[-1]["t"] == "Code" and flavour != "pandoc_markdown":
            out.append({"t": "RawInline", "c": ["html", "<!-- -->"]})
            out.append(x)
        else:
            out.append(x)
    merged = []
    for x in out:
        if merged and x["t"] == "Str" and merged[-1]["t"] == "Str":
            merged[-1] = {"t": "Str", "c": merged[-1]["c"] + x["c"]}
        elif merged and x["t"] in ("Space", "SoftBreak") and merged[-1]["t"] in ("Space", "SoftBreak"):
            if x["t"] == "SoftBreak":
                merged[-1] = x
        else:
            merged.append(x)
    return merged


def percent_encode(url):
    """The `markdown` dialect's encoding of link targets."""
    out = []
    for ch in url:
        if ch in ' "<>[]^`{|}' or "\t" <= ch <= "\r" or (ord(ch) > 127 and ch.isspace()):
            out.append("".join(f"%{b:02X}" for b in ch.encode()))
        else:
            out.append(ch)
    return "".join(out)


def trim(xs):
    while xs and xs[0]["t"] in ("Space", "SoftBreak"):
        xs = xs[1:]
    while xs and xs[-1]["t"] in ("Space", "SoftBreak"):
        xs = xs[:-1]
    return xs


def normalise_blocks(bs, flavour):
    out = []
    for b in bs:
        t = b["t"]
        if t in ("Para", "Plain"):
            xs = trim(normalise_inlines(b["c"], flavour))
            if xs:  # text that was only empty emphasis leaves no paragraph
                out.append({"t": t, "c": xs})
        elif t == "BulletList":
            out.append({"t": t, "c": [normalise_blocks(i, flavour) for i in b["c"]]})
        elif t == "OrderedList":
            out.append({"t": t, "c": [b["c"][0], [normalise_blocks(i, flavour) for i in b["c"][1]]]})
        else:
            out.append(b)
    return out


def doc(blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": blocks})


def check(q, flavour, blocks):
    """None when the document reads back as it should, else a report."""
    written = q.convert(doc(blocks), "json", flavour)
    first = json.loads(q.convert(written, flavour, "json"))["blocks"]
    expected = normalise_blocks(blocks, flavour)
    if first != expected:
        return f"written:\n{written}read back: {json.dumps(first)}\nexpected:  {json.dumps(expected)}"
    again_text = q.convert(doc(first), "json", flavour)
    again = json.loads(q.convert(again_text, flavour, "json"))["blocks"]
    if again != first:
        return f"written:\n{written}written again:\n{again_text}read again: {json.dumps(again)}"
    return None


def smaller(blocks):
    """Documents one step smaller than `blocks` (for shrinking a failure)."""
    def inline_variants(xs):
        # An inline goes with the white space after it (before it, at the end).
        for i in range(0, len(xs), 2):
            if len(xs) > 1:
                yield xs[:i] + xs[i + 2:] if i + 1 < len(xs) else xs[:i - 1]
        for i, x in enumerate(xs):
            if x["t"] in ("Emph", "Strong"):
                yield xs[:i] + x["c"] + xs[i + 1:]
                for v in inline_variants(x["c"]):
                    yield xs[:i] + [{"t": x["t"], "c": v}] + xs[i + 1:]
            elif x["t"] == "Link":
                yield xs[:i] + x["c"][1] + xs[i + 1:]
                for v in inline_variants(x["c"][1]):
                    yield xs[:i] + [{"t": "Link", "c": [x["c"][0], v, x["c"][2]]}] + xs[i + 1:]

    def block_variants(bs):
        for i in range(len(bs)):
            yield bs[:i] + bs[i + 1:]
        for i, b in enumerate(bs):
            t = b["t"]
            if t in ("Para", "Plain"):
                for v in inline_variants(b["c"]):
                    yield bs[:i] + [{"t": t, "c": v}] + bs[i + 1:]
            elif t in ("BulletList", "OrderedList"):
                items = b["c"] if t == "BulletList" else b["c"][1]
                wrap = (lambda its: {"t": t, "c": its}) if t == "BulletList" else \
                    (lambda its: {"t": t, "c": [b["c"][0], its]})
                for k, item in enumerate(items):
                    yield bs[:i] + item + bs[i + 1:]
                    if len(items) > 1:
                        yield bs[:i] + [wrap(items[:k] + items[k + 1:])] + bs[i + 1:]
                    for v in block_variants(item):
                        if v:
                            yield bs[:i] + [wrap(items[:k] + [v] + items[k + 1:])] + bs[i + 1:]

    yield from block_variants(blocks)


def well_formed_inlines(xs, nested=False):
    """The generator's rules for inline lists (see Generator.separator)."""
    ws = ("Space", "SoftBreak")
    emph = ("Emph", "Strong")
    if xs and (xs[0]["t"] in ws or xs[-1]["t"] in ws):
        return False
    edge = Generator.edge
    for a, b in zip(xs, xs[1:]):
        if a["t"] in ws and b["t"] in ws:
            return False
        if a["t"] in ws or b["t"] in ws:
            continue
        if a["t"] in emph and b["t"] in emph:
            return False
        if (a["t"] in emph and not a["c"]) or (b["t"] in emph and not b["c"]):
            return False
        if b["t"] in emph and (nested or (a["t"] == "Str" and not edge(b["c"][0], 0))):
            return False
        if a["t"] in emph and (nested or (b["t"] == "Str" and not edge(a["c"][-1], -1))):
            return False
    for x in xs:
        if x["t"] in emph and x["c"] in ([], [{"t": "Space"}]) and nested:
            return False
        if x["t"] in emph and x["c"] not in ([], [{"t": "Space"}]):
            if not well_formed_inlines(x["c"], True):
                return False
            if len(x["c"]) == 1 and x["c"][0]["t"] in emph:
                inner = x["c"][0]["c"]
                if not inner or not (edge(inner[0], 0) and edge(inner[-1], -1)):
                    return False
            if nested and len(xs) > 1 and (x is xs[0] or x is xs[-1] or
                                           not (edge(x["c"][0], 0) and edge(x["c"][-1], -1))):
                return False
        if x["t"] == "Link" and not well_formed_inlines(x["c"][1], nested):
            return False
    return True


def well_formed(blocks, tight=None):
    """The shapes the generator makes: paragraphs with text and no white
    space at their ends, Plain only in tight items, loose lists with a blank
    line somewhere."""
    for b in blocks:
        t = b["t"]
        if t in ("Para", "Plain"):
            if not b["c"] or not well_formed_inlines(b["c"]) or (t == "Plain") != bool(tight):
                return False
        if t not in ("BulletList", "OrderedList"):
            continue
        items = b["c"] if t == "BulletList" else b["c"][1]
        if not items or any(not item for item in items):
            return False
        is_tight = not any(x["t"] == "Para" for item in items for x in item)
        if not is_tight and len(items) == 1 and len(items[0]) == 1:
            return False
        if any(not well_formed(item, is_tight) for item in items):
            return False
    return True


def shrink(q, flavour, blocks):
    while True:
        for v in smaller(blocks):
            if v and well_formed(v) and check(q, flavour, v):
                blocks = v
                break
        else:
            return blocks


def explore(q, flavour, count, seed=1, report=5, out=sys.stdout):
    """Returns the number of failing documents out of `count`; the first
    `report` failures are shrunk and printed."""
    rng = random.Random(f"{seed}/{flavour}")
    gen = Generator(rng, flavour)
    failures = 0
    for n in range(count):
        blocks = gen.document()
        if check(q, flavour, blocks):
            failures += 1
            if failures <= report:
                small = shrink(q, flavour, blocks)
                if small is blocks:
                    print(f"--- {flavour} document {n} (not shrunk)", file=out)
                else:
                    print(f"--- {flavour} document {n}, shrunk: {json.dumps(small)}", file=out)
                print(check(q, flavour, small), file=out)
    return failures


def main():
    sys.path.insert(0, os.path.abspath(os.environ.get("QUILLERY_BUILD_DIR", "build")))
    import _quillery as q

    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    total = 0
    for flavour in FLAVOURS:
        failed = explore(q, flavour, count, seed)
        total += failed
        print(f"{flavour}: {failed} of {count} documents do not read back the same")
    sys.exit(1 if total else 0)


if __name__ == "__main__":
    main()
