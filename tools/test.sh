#!/usr/bin/env bash
# Installs the dependencies, installs the module with pip, builds and runs the
# C++ tests (ctest) and runs the Python tests (pytest) against the INSTALLED
# module. Exits non-zero when anything fails or when a runner ran no test.
set -uo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
JOBS=$(nproc 2>/dev/null || echo 2)

bash tools/setup.sh || { echo "test: setting up failed"; exit 1; }

echo "== pip install ."
"$PYTHON" -m pip install --quiet --disable-pip-version-check --root-user-action=ignore --no-build-isolation . </dev/null \
  || { echo "test: pip install failed"; exit 1; }

echo "== C++ tests (build/tests)"
cmake -S . -B build/tests -G Ninja -DQUILLERY_TESTS=ON >build/cmake-tests.log 2>&1 \
  || { cat build/cmake-tests.log; echo "test: configuring the C++ tests failed"; exit 1; }
cmake --build build/tests -j"$JOBS" || { echo "test: building the C++ tests failed"; exit 1; }
(cd build/tests && ctest --output-on-failure -j"$JOBS") >build/ctest.log 2>&1
ctest_rc=$?
ctest_tests=$(grep -Eo 'tests passed, [0-9]+ tests failed out of [0-9]+|[0-9]+% tests passed.*' build/ctest.log | tail -1)
if [ "$ctest_rc" -ne 0 ]; then cat build/ctest.log; fi
tail -n 15 build/ctest.log | grep -v '^$' | grep -vE '^ *([0-9]+/[0-9]+ Test|Start )' || true
if grep -q "No tests were found" build/ctest.log; then ctest_rc=1; echo "test: ctest found no tests"; fi

echo "== Python tests (installed module)"
(cd tests && env -u QUILLERY_BUILD_DIR "$PYTHON" -m pytest -q -p no:cacheprovider . </dev/null)
pytest_rc=$?
if [ "$pytest_rc" -eq 5 ]; then echo "test: pytest collected no tests"; fi

echo "== summary: ctest exit $ctest_rc (${ctest_tests:-no summary}), pytest exit $pytest_rc"
if [ "$ctest_rc" -ne 0 ] || [ "$pytest_rc" -ne 0 ]; then exit 1; fi
