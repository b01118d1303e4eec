import os
import sys

# Developers test a build tree without installing: QUILLERY_BUILD_DIR points
# at the folder holding the built _quillery module.
_build = os.environ.get("QUILLERY_BUILD_DIR")
if _build:
    sys.path.insert(0, os.path.abspath(_build))

# The shared test data sits beside the repository; worktrees elsewhere fall
# back to the usual place.
SHARED = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "shared"))
if not os.path.isdir(SHARED) and os.path.isdir("/work/shared"):
    SHARED = "/work/shared"


def conformance_suite(dialect):
    """Path of the conformance examples of a dialect ("commonmark" or "gfm")
    in the shared data, or None when it is absent."""
    folder = os.path.join(SHARED, "conformance")
    if not os.path.isdir(folder):
        return None
    for name in sorted(os.listdir(folder)):
        if name.startswith(dialect + "-") and name.endswith(".txt"):
            return os.path.join(folder, name)
    return None
