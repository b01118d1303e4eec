#!/usr/bin/env bash
# Installs quillery and converts the sample document (Markdown) to HTML.
# The document alone goes to standard output; installation progress goes to
# standard error, so `tools/demo.sh > sample.html` keeps just the document.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON=${PYTHON:-python3}
bash tools/setup.sh
"$PYTHON" -m pip install --quiet --disable-pip-version-check --root-user-action=ignore --no-build-isolation . \
  </dev/null >&2
"$PYTHON" - examples/sample.md markdown html <<'PY'
import sys
import _quillery

path, src, dst = sys.argv[1:4]
with open(path, "rb") as f:
    data = f.read()
print(f"# {path}: {src} -> {dst}", file=sys.stderr)
try:
    out = _quillery.convert(data, src, dst)
except _quillery.ConversionError as e:
    sys.exit(f"conversion failed: {e}")
sys.stdout.write(out if isinstance(out, str) else out.hex())
PY
