#!/usr/bin/env bash
# Installs what the module needs (a C++ compiler, pkg-config, gumbo,
# libdeflate and, for Debian's own Python, its headers; scikit-build-core,
# CMake and Ninja with pip), builds and installs quillery with pip in the
# build tree build/wheel, showing each step of the build, and converts the
# sample document (Markdown) to HTML.
# The HTML alone goes to standard output, and only once it is complete;
# progress and errors go to standard error, so `tools/demo.sh > ~/sample.html`
# keeps just the document. The test judges (TeX Live, LibreOffice, Java...)
# are tools/setup.sh's business, not this script's.
set -uo pipefail
cd "$(dirname "$0")/.."
PYTHON=${PYTHON:-python3}
exec 3>&1 1>&2  # standard output is kept for the document

fail() {
  echo "demo: $*"
  echo "demo: nothing was written to standard output."
  exit 1
}

command -v "$PYTHON" >/dev/null 2>&1 || fail "no Python found ('$PYTHON'): install python3 (apt-get install python3 python3-venv)."

# shellcheck source=tools/apt.sh
. tools/apt.sh
packages=(g++ pkg-config libgumbo-dev libdeflate-dev)
if ! "$PYTHON" -c 'import os, sys, sysconfig; sys.exit(not os.path.exists(os.path.join(sysconfig.get_path("include"), "Python.h")))' 2>/dev/null \
   && [[ "$(command -v "$PYTHON")" == /usr/bin/* ]]; then
  packages+=(python3-dev)
fi
apt_install_missing demo "${packages[@]}" || fail "the Debian packages quillery builds with could not be installed (see above)."

if "$PYTHON" -c 'import sys, sysconfig, os; sys.exit(not os.path.exists(os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED")) or sys.prefix != sys.base_prefix)' 2>/dev/null; then
  fail "$PYTHON is the system's own Python, which refuses pip installs: make a virtual environment first (apt-get install python3-venv; python3 -m venv ~/quillery-env; . ~/quillery-env/bin/activate), then run tools/demo.sh again."
fi

# The build's own tools go into the environment, so that this build and the
# later ones of tools/test.sh use the same CMake and Ninja in the same build
# tree (build/wheel) and compile nothing twice.
missing=()
for entry in scikit-build-core:scikit_build_core cmake:cmake ninja:ninja; do
  "$PYTHON" -c 'import importlib.util, sys; s = importlib.util.find_spec(sys.argv[1]); sys.exit(s is None or s.origin is None)' \
    "${entry#*:}" 2>/dev/null || missing+=("${entry%%:*}")
done
if ((${#missing[@]})); then
  echo "demo: installing the build's tools with pip: ${missing[*]}"
  "$PYTHON" -m pip install --disable-pip-version-check --root-user-action=ignore "${missing[@]}" </dev/null \
    || fail "pip could not install the build's tools (its message is above)."
fi

echo "demo: building quillery with pip (C++: a few minutes, longer on a busy machine; each step is shown) and installing it"
"$PYTHON" tools/progress.py demo build/logs/demo-pip.log --steps -- \
  "$PYTHON" -m pip install -v --disable-pip-version-check --root-user-action=ignore --no-build-isolation \
  --config-settings=build-dir=build/wheel . \
  || fail "pip could not build or install quillery (the end of its log is above)."

html=$(mktemp)
trap 'rm -f "$html"' EXIT
if ! "$PYTHON" - examples/sample.md markdown html >"$html" <<'PY'
import sys
import _quillery

path, src, dst = sys.argv[1:4]
with open(path, "rb") as f:
    data = f.read()
print(f"demo: converting {path} from {src} to {dst}", file=sys.stderr)
try:
    out = _quillery.convert(data, src, dst)
except _quillery.ConversionError as e:
    sys.exit(f"demo: the conversion failed: {e}")
sys.stdout.write(out)
PY
then
  fail "converting examples/sample.md failed (see above)."
fi
cat "$html" >&3
