"""Parsing reStructuredText with docutils (a real consumer) and collecting
what it reports at warning level and above, and the text it reads."""
import io

try:
    import docutils.core
    import docutils.nodes
    import docutils.utils
    from docutils.parsers.rst import roles
except ImportError:  # the tests that need it skip
    docutils = None

SETTINGS = {
    "report_level": 2,
    "halt_level": 5,
    "file_insertion_enabled": False,
    "raw_enabled": False,
    "syntax_highlight": "none",
    "warning_stream": io.StringIO(),
    "input_encoding": "unicode",
}

# Raw content is refused by these settings by design: the raw directive's
# refusal is not a fault of the text.
ALLOWED = ('"raw" directive disabled.',)


def _raw_latex_role(name, rawtext, text, lineno, inliner, options=None, content=None):
    return [docutils.nodes.literal(rawtext, text)], []


if docutils is not None:
    # The writer's role for raw LaTeX; documents define it with the raw role.
    roles.register_local_role("raw-latex", _raw_latex_role)


def parse(text):
    """(messages at level 2 and above, document text) of an rst text."""
    settings = dict(SETTINGS, warning_stream=io.StringIO())
    doc = docutils.core.publish_doctree(text, settings_overrides=settings)
    messages = []
    found = list(doc.findall(docutils.nodes.system_message)) if hasattr(doc, "findall") else \
        list(doc.traverse(docutils.nodes.system_message))
    for node in found:
        if node["level"] >= 2:
            msg = node.astext()
            if not any(a in msg for a in ALLOWED):
                messages.append(msg)
    for node in found:
        node.parent.remove(node)
    return messages, doc.astext()
