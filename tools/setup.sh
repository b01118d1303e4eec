#!/usr/bin/env bash
# Installs what building and testing quillery needs:
#   - Debian packages with apt-get (sudo when not root), only the missing ones;
#   - Python packages with pip into the environment of $PYTHON (default
#     python3: the active virtual environment, if any), only the missing ones.
# With --bench it also installs the peers the scripts in bench/ compare
# against. Safe to run again. Progress goes to standard error; nothing is
# written to standard output.
set -euo pipefail
exec >&2

BENCH=0
for arg in "$@"; do
  case "$arg" in
    --bench) BENCH=1 ;;
    *) echo "usage: tools/setup.sh [--bench]"; exit 2 ;;
  esac
done

PYTHON=${PYTHON:-python3}

# Building, the C++ tests, the fuzz targets (clang's libFuzzer), and the
# archives' checks. clang's runtimes (libFuzzer and the sanitizers' libraries)
# are a package of their own, which apt leaves out where it installs no
# recommended packages.
DEBIAN_PACKAGES=(g++ cmake ninja-build pkg-config libgumbo-dev libdeflate-dev libgtest-dev ccache clang libclang-rt-dev
                 xz-utils unzip zip)
# Real tools that judge the outputs in the tests: pdflatex with the packages
# the LaTeX writer uses and pdftotext (poppler-utils) to read back what is on
# its pages, epubcheck (Java), asciidoctor, xmllint, and LibreOffice (Writer
# without a screen) for the office-suite checks of the package formats.
DEBIAN_PACKAGES+=(texlive-latex-base texlive-latex-recommended texlive-latex-extra texlive-plain-generic lmodern
                  poppler-utils epubcheck default-jre-headless asciidoctor libxml2-utils libreoffice-writer-nogui)

# pip name:import name. The build tools, pytest, and the judges the tests
# read outputs back with.
PYTHON_PACKAGES=(pytest:pytest html5lib:html5lib scikit-build-core:scikit_build_core cmake:cmake ninja:ninja
                 nbformat:nbformat python-docx:docx odfpy:odf docutils:docutils pillow:PIL)
# Single-purpose converters the benchmarks compare against (bench/ only).
BENCH_PYTHON_PACKAGES=(cmarkgfm:cmarkgfm html2text:html2text mammoth:mammoth nbconvert:nbconvert)
if ((BENCH)); then PYTHON_PACKAGES+=("${BENCH_PYTHON_PACKAGES[@]}"); fi

# Debian's own Python needs its development headers to build the module.
if ! "$PYTHON" -c 'import os, sys, sysconfig; sys.exit(not os.path.exists(os.path.join(sysconfig.get_path("include"), "Python.h")))' 2>/dev/null \
   && [[ "$(command -v "$PYTHON")" == /usr/bin/* ]]; then
  DEBIAN_PACKAGES+=(python3-dev)
fi

# shellcheck source=tools/apt.sh
. "$(dirname "$0")/apt.sh"
apt_install_missing setup "${DEBIAN_PACKAGES[@]}" || exit 1

# A source folder of this repository (docx/) has the name of an import, and
# the current folder is on the path of a -c command: only a real module or
# package counts, not a namespace made of a folder.
missing=()
for entry in "${PYTHON_PACKAGES[@]}"; do
  if ! "$PYTHON" -c 'import importlib.util, sys; s = importlib.util.find_spec(sys.argv[1]); sys.exit(s is None or s.origin is None)' \
       "${entry#*:}" 2>/dev/null; then
    missing+=("${entry%%:*}")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing Python packages with $PYTHON -m pip: ${missing[*]}"
  "$PYTHON" -m pip install --disable-pip-version-check --root-user-action=ignore "${missing[@]}" </dev/null
  # pyenv finds newly installed commands (cmake, ninja) only after a rehash.
  if command -v pyenv >/dev/null 2>&1; then pyenv rehash || true; fi
fi
echo "setup: build and test dependencies are present$( ((BENCH)) && echo ", and the benchmark peers")"
