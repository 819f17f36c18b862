#!/usr/bin/env bash
# Sets up, builds, prepares a sample database where none is, and starts the program.
#   ./run.sh            working folder data/ beside this script
#   CR_DATA_DIR=DIR ./run.sh    working folder DIR (relative to where you are), made if missing
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here" && realpath -m -- "${CR_DATA_DIR:-$root/data}")
cd "$root"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCR_BUILD_TESTS=OFF -DCR_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"

mkdir -p -- "$data"
if [ ! -e "$data/db.db" ]; then
  echo "No db.db in $data: preparing a sample database with 200 customers."
  build/tools/cr-prepare-db --samples 200 "$data/db.db"
fi
cd "$data"
exec "$root/build/app/customer-records" "$@"
