#!/usr/bin/env bash
# Checks that every library includes headers only from the layers below it
# (or its own folder): db <- text <- ui <- browse / editor / export /
# maintenance <- app. import/ (the readers and the import, no widgets) sits
# on db and text, so that the preparation tool can import too; its window,
# import/gui/, sits on ui like the other parts. tools/ and desktop/ sit
# beside them on db and text. db/sqlite/ and db/postgres/, the two engines,
# are part of db and seen by db alone; within db, only they (and the file's
# LIKE, which the embedded engine calls) speak to an engine's C library.
# Prints each include that points up or sideways and exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A allowed=(
  [db]="db db/sqlite db/postgres"
  [text]="text db"
  [tools]="tools import text db"
  [import]="import text db"
  [import/gui]="import/gui import ui text db"
  [ui]="ui text db"
  [ui/testing]="ui/testing ui text db"
  [browse]="browse ui text db"
  [editor]="editor ui text db"
  [export]="export ui text db"
  [maintenance]="maintenance ui text db"
  [desktop]="desktop tools text db"
  [app/startup]="app/startup text db"
  [app]="app app/startup desktop browse editor export import/gui import maintenance ui text db"
)
status=0
for layer in "${!allowed[@]}"; do
  for file in $(git ls-files "$layer/*.h" "$layer/*.cpp"); do
    # A file in a nested layer belongs to that one.
    owner=$(dirname "$file")
    [ "$owner" = "$layer" ] || [ -z "${allowed[$owner]+x}" ] || continue
    while IFS= read -r target; do
      folder=${target%/*}
      ok=0
      for a in ${allowed[$layer]}; do [ "$folder" = "$a" ] && ok=1; done
      if [ $ok = 0 ]; then
        echo "$file includes $target"
        status=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\/[^"]*\)".*/\1/p' "$file")
  done
done
for file in $(git ls-files "db/*.h" "db/*.cpp"); do
  case "$file" in
    db/sqlite/* | db/postgres/* | db/GbkLike.cpp) continue ;;
  esac
  if grep -qE '^#include <(sqlite3|libpq-fe)\.h>' "$file"; then
    echo "$file speaks to an engine's C library directly"
    status=1
  fi
done
[ $status = 0 ] && echo "layers: every include points down"
exit $status
