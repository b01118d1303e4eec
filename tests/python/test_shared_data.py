"""The shared data is found at ../shared only: without it the tests that need
it skip, all with one message naming the folder."""
import os
import subprocess
import sys

from conftest import REPO, SHARED_ABSENT, python_env

HERE = os.path.dirname(os.path.abspath(__file__))

# The tests that read the shared conformance suites or corpus.
NEEDS_SHARED = ["test_markdown_roundtrip.py", "test_markdown_read.py::test_conformance_text_reads_in_every_dialect",
                "test_html_read.py::test_progit_converts_and_keeps_its_text",
                "test_html_write.py::test_real_documents_parse_without_errors",
                "test_latex_compile.py::test_pro_git_chapters_compile",
                "test_ipynb.py::test_nbformat_accepts_the_pro_git_book",
                "test_rst_write.py::test_docutils_reads_pro_git",
                "test_asciidoc_write.py::test_asciidoctor_reads_pro_git",
                "test_package_round_trips.py"]


def test_tests_skip_naming_the_folder_when_shared_is_absent():
    env = python_env(QUILLERY_HIDE_SHARED="1")
    run = subprocess.run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", *NEEDS_SHARED],
                         cwd=HERE, env=env, capture_output=True, text=True, timeout=600)
    out = run.stdout
    assert run.returncode == 0, out + run.stderr
    assert f"quillery: {SHARED_ABSENT}; the tests that need it skip" in out
    skips = [line for line in out.splitlines() if line.startswith("SKIPPED")]
    assert skips and all(line.endswith(": " + SHARED_ABSENT) for line in skips), out
    assert " passed" not in out.splitlines()[-1], out


def test_no_file_names_a_path_of_one_machine():
    needle = b"/" + b"work/"  # spelt in two so that this file does not match
    found = []
    for root, dirs, files in os.walk(REPO):
        dirs[:] = [d for d in dirs if not d.startswith((".", "build")) and d != "__pycache__"]
        for name in files:
            if name.startswith("."):
                continue
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                if needle in f.read():
                    found.append(os.path.relpath(path, REPO))
    assert not found, f"these files name a path of one machine (use ../shared beside the repository): {found}"
