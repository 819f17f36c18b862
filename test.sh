#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite headless: every
# test in one build with AddressSanitizer and UndefinedBehaviorSanitizer (the
# first finding fails its test), and each fuzz target briefly, built by clang
# beside it.
set -euo pipefail
cd "$(dirname "$0")"
CR_WITH_FUZZ=1 scripts/install-deps.sh
build=${CR_TEST_BUILD_DIR:-build/test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCR_BUILD_TESTS=ON -DCR_BUILD_BENCH=OFF \
  -DCR_SANITIZE=ON -DCR_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
