"""The letters and digits a document's text holds, from its JSON form, to check that a
writer's output read back by a real consumer still holds them."""
import collections
import json
import re

# Letters and digits, counted one by one: markup may join or split words
# ("foo\\ *bar*" reads as "foobar").
WORD = re.compile(r"\w")
SKIP = {"Image", "RawInline", "RawBlock", "Math"}


def document_words(json_text):
    words = collections.Counter()
    stack = [json.loads(json_text)["blocks"]]
    while stack:
        x = stack.pop()
        if isinstance(x, list):
            stack.extend(x)
        elif isinstance(x, dict):
            t = x.get("t")
            if t in SKIP:
                continue
            if t == "Str":
                words.update(WORD.findall(x["c"]))
            elif t in ("Code", "CodeBlock"):
                words.update(WORD.findall(x["c"][1]))
            elif "c" in x:
                stack.append(x["c"])
    return words


def missing_words(json_text, consumer_text):
    """Letters and digits of the document that the consumer's text lacks (as a Counter)."""
    return document_words(json_text) - collections.Counter(WORD.findall(consumer_text))
