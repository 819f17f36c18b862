#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite headless: every
# test in one build with AddressSanitizer and UndefinedBehaviorSanitizer (the
# first finding fails its test), and each fuzz target briefly, built by clang
# beside it. The tests of the shared database run against a private
# PostgreSQL server that CTest starts before them and stops after them, and
# the launcher's first run is typed on an X display of its own; here both
# must be there.
set -euo pipefail
cd "$(dirname "$0")"
CR_WITH_FUZZ=1 CR_WITH_SERVER=1 CR_WITH_SCREEN=1 scripts/install-deps.sh
build=${CR_TEST_BUILD_DIR:-build/test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCR_BUILD_TESTS=ON -DCR_BUILD_BENCH=OFF \
  -DCR_SANITIZE=ON -DCR_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export CR_REQUIRE_PG=1 CR_REQUIRE_SCREEN=1
. tests/sanitizer/options.sh
# CTest starts the private server before the first test that needs it and
# stops it after the last; should CTest itself be stopped, it is stopped here.
trap 'ctest --test-dir "$build" -R "^pgserver\.stop$" >/dev/null 2>&1 || true' EXIT
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
