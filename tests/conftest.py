import os
import pathlib
import re
import shutil
import sys
from typing import NamedTuple

import pytest

# Developers test a build tree without installing: QUILLERY_BUILD_DIR points
# at the folder holding the built _quillery module.
# Made absolute for the pytest runs some tests start in another folder.
# A folder that does not hold the module would let the installed one (if
# any) be imported and tested in its place: the run stops instead, naming
# the folder (pytest_configure below).
_build = os.environ.get("QUILLERY_BUILD_DIR")
_BUILD_DIR_PROBLEM = None
if _build:
    _build = os.environ["QUILLERY_BUILD_DIR"] = os.path.abspath(_build)
    if not os.path.isdir(_build):
        _BUILD_DIR_PROBLEM = "does not exist"
    elif not any(n.startswith("_quillery.") and n.endswith((".so", ".pyd")) for n in os.listdir(_build)):
        _BUILD_DIR_PROBLEM = "holds no built _quillery module"
    sys.path.insert(0, _build)


def pytest_configure(config):
    if _BUILD_DIR_PROBLEM:
        raise pytest.UsageError(f"QUILLERY_BUILD_DIR names {_build}, which {_BUILD_DIR_PROBLEM}: build the tree "
                                "there first, or leave QUILLERY_BUILD_DIR unset to test the installed module")

# Against the sanitizer build, Python runs with the sanitizer's runtime
# preloaded (see the README); the judge tools the tests start (pdflatex,
# Java, LibreOffice) are not built for it and must not inherit it. A Python
# that a test starts to import the module gets it back (python_env).
SANITIZER_PRELOAD = None
if "libasan" in os.environ.get("LD_PRELOAD", ""):
    SANITIZER_PRELOAD = os.environ.pop("LD_PRELOAD")


def python_env(**extra):
    """The environment of a Python process that a test starts and that
    imports the module under test."""
    env = dict(os.environ, **extra)
    if SANITIZER_PRELOAD:
        env["LD_PRELOAD"] = SANITIZER_PRELOAD
    return env

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
README = os.path.join(REPO, "README.md")

# The shared test data (conformance suites, corpus) sits beside the
# repository. QUILLERY_HIDE_SHARED=1 runs the tests as if it were absent.
SHARED = os.path.join(os.path.dirname(REPO), "shared")
SHARED_ABSENT = "../shared (the shared test data beside the repository) is absent"
if os.environ.get("QUILLERY_HIDE_SHARED") == "1" or not os.path.isdir(SHARED):
    SHARED = None


def shared(*parts):
    """Path of a file or folder in the shared test data; the test skips
    when the folder is absent. Inside the folder a missing file is a fault."""
    if SHARED is None:
        pytest.skip(SHARED_ABSENT)
    path = os.path.join(SHARED, *parts)
    assert os.path.exists(path), f"{path} is missing from the shared test data"
    return path


def soffice_command(workdir):
    """LibreOffice's headless command line with a profile of its own in
    `workdir`, so that no other running instance (another test run, a user's
    office suite) takes the conversion over or locks the profile; None when
    LibreOffice is not installed."""
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        return None
    profile = pathlib.Path(workdir, "lo-profile").absolute().as_uri()
    return [soffice, f"-env:UserInstallation={profile}", "--headless"]


def conformance_suite(dialect):
    """Path of the conformance examples of a dialect ("commonmark" or "gfm")
    in the shared data, or None when the shared data is absent."""
    if SHARED is None:
        return None
    folder = os.path.join(SHARED, "conformance")
    for name in sorted(os.listdir(folder)):
        if name.startswith(dialect + "-") and name.endswith(".txt"):
            return os.path.join(folder, name)
    raise AssertionError(f"no {dialect} conformance suite in {folder}")


def pytest_report_header(config):
    if SHARED is None:
        return f"quillery: {SHARED_ABSENT}; the tests that need it skip"
    return None


# ---- The README's format table: which formats this build reads and writes ----
#
# Tests take the formats that exist from this table (test_readme.py keeps it
# true against the build), so a built reader or writer that starts raising
# fails its tests instead of skipping them.

class FormatRow(NamedTuple):
    name: str
    aliases: tuple
    read: str   # "yes" or "never (output only)"
    write: str  # "yes"


def _format_table():
    rows = []
    with open(README, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^\| `([a-z_]+)`[^|]*\|([^|]*)\|([^|]*)\|([^|]*)\|\s*$", line)
            if m:
                aliases = tuple(re.findall(r"`([^`]+)`", m.group(2)))
                rows.append(FormatRow(m.group(1), aliases, m.group(3).strip(), m.group(4).strip()))
    assert rows, f"no format table in {README}"
    return rows


FORMAT_TABLE = _format_table()
READ_FORMATS = [r.name for r in FORMAT_TABLE if r.read == "yes"]
WRITE_FORMATS = [r.name for r in FORMAT_TABLE if r.write == "yes"]


def reads(name):
    """Whether the README says this build reads the format (name or alias)."""
    return any(r.read == "yes" and (name == r.name or name in r.aliases) for r in FORMAT_TABLE)


def writes(name):
    """Whether the README says this build writes the format (name or alias)."""
    return any(r.write == "yes" and (name == r.name or name in r.aliases) for r in FORMAT_TABLE)
