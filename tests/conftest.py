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
