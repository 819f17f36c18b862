#!/usr/bin/env bash
# Sets up, builds, prepares a sample database where none is, and starts the program.
#   ./run.sh            working folder data/ (override with CR_DATA_DIR)
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCR_BUILD_TESTS=OFF -DCR_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"

data=${CR_DATA_DIR:-data}
mkdir -p "$data"
if [ ! -e "$data/db.db" ]; then
  echo "No db.db in $data: preparing a sample database with 200 customers."
  build/tools/cr-prepare-db --samples 200 "$data/db.db"
fi
cd "$data"
exec ../build/app/customer-records
