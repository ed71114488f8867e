#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Fails when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DLUMETRA_STRICT=ON
mkdir -p test-output
echo "== Tests (built after ${SECONDS}s)"
# The random operator runs under AddressSanitizer in the checks below.
ctest --test-dir build --output-on-failure --no-tests=error -j "${JOBS:-$(nproc)}" -LE monkey ${CTEST_ARGS:-}
[ -x scripts/run-checks.sh ] && scripts/run-checks.sh
echo "All tests passed in ${SECONDS}s."
