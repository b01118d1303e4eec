#!/usr/bin/env bash
# Installs the dependencies, builds and installs the module with pip, runs
# the C++ tests (ctest) and the Python tests (pytest) against the INSTALLED
# module. Exits non-zero when anything fails or when a runner ran no test.
#
# The module and the C++ tests are built once, together, in pip's build tree
# build/wheel (the one tools/demo.sh builds in too): what an earlier build
# compiled is not compiled again. Each step of the build is shown as it is
# done, and a long step says every half minute that it is still running;
# the whole logs are in build/logs/.
#
#   tools/test.sh               everything
#   tools/test.sh --build-only  install and build, run no test
set -uo pipefail
cd "$(dirname "$0")/.."

BUILD_ONLY=0
for arg in "$@"; do
  case "$arg" in
    --build-only) BUILD_ONLY=1 ;;
    *) echo "usage: tools/test.sh [--build-only]"; exit 2 ;;
  esac
done

PYTHON=${PYTHON:-python3}
JOBS=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
TREE=build/wheel
LOGS=build/logs

bash tools/setup.sh || { echo "test: setting up failed"; exit 1; }

echo "== pip install . (the module and the C++ tests, in $TREE)"
"$PYTHON" tools/progress.py test "$LOGS/test-pip.log" --steps -- \
  "$PYTHON" -m pip install -v --disable-pip-version-check --root-user-action=ignore --no-build-isolation \
  --config-settings=build-dir="$TREE" --config-settings=cmake.define.QUILLERY_TESTS=ON . \
  || { echo "test: pip install failed"; exit 1; }
if ((BUILD_ONLY)); then exit 0; fi

echo "== C++ tests ($TREE)"
"$PYTHON" tools/progress.py ctest "$LOGS/ctest.log" --silent -- ctest --test-dir "$TREE" --output-on-failure -j"$JOBS"
ctest_rc=$?
ctest_tests=$(grep -Eo 'tests passed, [0-9]+ tests failed out of [0-9]+|[0-9]+% tests passed.*' "$LOGS/ctest.log" | tail -1)
if [ "$ctest_rc" -ne 0 ]; then cat "$LOGS/ctest.log"; fi
tail -n 15 "$LOGS/ctest.log" | grep -v '^$' | grep -vE '^ *([0-9]+/[0-9]+ Test|Start )' || true
if grep -q "No tests were found" "$LOGS/ctest.log"; then ctest_rc=1; echo "test: ctest found no tests"; fi

echo "== Python tests (installed module)"
(cd tests && env -u QUILLERY_BUILD_DIR "$PYTHON" ../tools/progress.py pytest ../"$LOGS/pytest.log" -- \
  "$PYTHON" -m pytest -q -p no:cacheprovider . </dev/null)
pytest_rc=$?
if [ "$pytest_rc" -eq 5 ]; then echo "test: pytest collected no tests"; fi

echo "== summary: ctest exit $ctest_rc (${ctest_tests:-no summary}), pytest exit $pytest_rc"
if [ "$ctest_rc" -ne 0 ] || [ "$pytest_rc" -ne 0 ]; then exit 1; fi
