#!/usr/bin/env bash
# Installs what building and testing quillery needs: Debian packages (only
# the missing ones) and Python packages. Safe to run again.
set -euo pipefail

DEBIAN_PACKAGES=(g++ cmake ninja-build pkg-config libgumbo-dev libdeflate-dev libgtest-dev ccache xz-utils unzip zip)
PYTHON_PACKAGES=(pytest html5lib scikit-build-core cmake ninja cmarkgfm html2text pillow nbformat)
PYTHON_MODULES=(pytest html5lib scikit_build_core cmake ninja cmarkgfm html2text PIL nbformat)

PYTHON=${PYTHON:-python3}

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$pkg")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing Debian packages: ${missing[*]}"
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

if ! "$PYTHON" - "${PYTHON_MODULES[@]}" <<'PY' 2>/dev/null
import importlib.util, sys
sys.exit(any(importlib.util.find_spec(m) is None for m in sys.argv[1:]))
PY
then
  echo "setup: installing Python packages: ${PYTHON_PACKAGES[*]}"
  "$PYTHON" -m pip install --quiet --disable-pip-version-check --root-user-action=ignore "${PYTHON_PACKAGES[@]}" </dev/null
  # pyenv finds newly installed commands (cmake, ninja) only after a rehash.
  if command -v pyenv >/dev/null 2>&1; then pyenv rehash || true; fi
fi
echo "setup: build and test dependencies are present"
