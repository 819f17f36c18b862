#!/usr/bin/env bash
# The launcher's first run as a person goes through it, on a real X display:
# the records kept on this computer ("只在本机使用"), the new management
# password typed twice in the first-run window, then the program must show its
# main window without asking for it a third time; the next start asks, and
# takes the password set in the first run. With the socket folder of a
# running server, a second first run chooses "连接共享数据库…", types the
# address of its database "postgres", and the launcher must go on to the
# program with that address and remember it. Then --choose-database asks
# again: given up (Escape) it keeps the shared choice and starts nothing; in
# the first data folder it changes the file to the shared database.
#   launcher-first-run.sh LAUNCHER [SERVER_SOCKET_FOLDER]
# Exit 77 (skipped) without Xvfb or xdotool, unless CR_REQUIRE_SCREEN=1.
set -uo pipefail
launcher=$1
socket=${2:-}
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    [ "${CR_REQUIRE_SCREEN:-0}" = 1 ] && { echo "FAIL: $tool is not installed"; exit 1; }
    echo "skipped: $tool is not installed"; exit 77
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && xwininfo -root -tree 2>/dev/null | grep '"' | grep -v "has no name"
  cat "$work/launcher.log" 2>/dev/null
  exit 1
}

# A display of its own: Xvfb picks a free number and tells it.
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset CUSTOMER_RECORDS_PASSWORD_FD

readonly first_run='^客户信息管理系统$'
readonly prompt='^请输入管理密码$'
readonly main_window='^客户信息管理系统 V'
password='Pw-4711'

# Waits until a visible window's title matches; false after the time given.
appears() { timeout "$2" xdotool search --sync --onlyvisible --name "$1" >/dev/null 2>&1; }
gone() { for _ in $(seq $(($2 * 10))); do shown "$1" || return 0; sleep 0.1; done; return 1; }
shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

# First run: the data folder is empty. The question where the records are
# kept comes first, its first button ("只在本机使用") focused; then the
# first-run window asks twice.
"$launcher" 2>>"$work/launcher.log" & launched=$!; pids+=($launched)
appears "$first_run" 30 || fail "the question where the records are kept did not appear"
sleep 0.5
question=$(xdotool search --onlyvisible --name "$first_run" | head -n1)
xdotool key space
# The first-run window has the same title: wait until the question is gone.
for _ in $(seq 300); do xdotool search --onlyvisible --name "$first_run" 2>/dev/null | grep -qx "$question" || break; sleep 0.1; done
appears "$first_run" 30 || fail "the first-run window did not appear"
sleep 0.5
xdotool type --delay 30 "$password"; xdotool key Tab
xdotool type --delay 30 "$password"; xdotool key Return
appears "$main_window" 60 || fail "the main window did not appear after the first run (asked again?)"
[ "$(readlink "/proc/$launched/exe")" = "$(readlink -f "$(dirname "$launcher")/customer-records")" ] ||
  fail "the launcher did not become the program"
[ -f "$XDG_DATA_HOME/customer-records/db.db" ] || fail "no database in the data folder"
grep -qx 'kind=local' "$XDG_DATA_HOME/customer-records/customer-records-launcher.conf" ||
  fail "the choice of this computer was not remembered"
sleep 2
shown "$prompt" && fail "a password prompt is shown beside the main window"
kill "$launched"; wait "$launched" 2>/dev/null

# Every later start asks, and the password of the first run opens it.
"$launcher" 2>>"$work/launcher.log" & launched=$!; pids+=($launched)
appears "$prompt" 30 || fail "the second start did not ask for the password"
xdotool type --delay 30 "$password"; xdotool key Return
gone "$prompt" 30 || fail "the password set in the first run was not taken"
appears "$main_window" 30 || fail "the password set in the first run did not open the program"
echo "first run: logged in once; later start: asked and accepted the same password"
kill "$launched"; wait "$launched" 2>/dev/null

[ -n "$socket" ] || exit 0
if [ ! -S "$socket/.s.PGSQL.5432" ]; then
  [ "${CR_REQUIRE_PG:-0}" = 1 ] && fail "no private server at $socket"
  echo "shared database part skipped: no private server"; exit 0
fi
address="postgresql://${socket//\//%2F}/postgres?user=postgres"
# Starts the launcher with the arguments given, chooses the shared database in
# its question (Tab to "连接共享数据库…", its address field, the address typed
# and Enter) and waits until the launcher became the program with that address.
choose_shared() {
  local what=$1; shift
  "$launcher" "$@" 2>>"$work/launcher.log" & launched=$!; pids+=($launched)
  appears "$first_run" 30 || fail "the question did not appear ($what)"
  sleep 0.5
  xdotool key Tab space
  sleep 0.5
  xdotool type --delay 20 "$address"; xdotool key Return
  for _ in $(seq 100); do tr '\0' ' ' <"/proc/$launched/cmdline" 2>/dev/null | grep -qF -- "--database $address" && break; sleep 0.1; done
  tr '\0' ' ' <"/proc/$launched/cmdline" | grep -qF -- "--database $address" ||
    fail "the launcher did not go on to the program with the shared address ($what)"
}

# A first run in another data folder chooses the shared database.
export XDG_DATA_HOME="$work/shared-data"
choose_shared "second first run"
conf="$XDG_DATA_HOME/customer-records/customer-records-launcher.conf"
grep -qx 'kind=shared' "$conf" && grep -qF "$address" "$conf" || fail "the shared address was not remembered"
[ -e "$XDG_DATA_HOME/customer-records/db.db" ] && fail "a file was made for a shared database"
echo "shared database: chosen in the window, remembered, handed to the program"
kill "$launched"; wait "$launched" 2>/dev/null

# Asked again and given up: the remembered address stays, nothing starts.
before=$(cat "$conf")
"$launcher" --choose-database 2>>"$work/launcher.log" & launched=$!; pids+=($launched)
appears "$first_run" 30 || fail "--choose-database did not show the question"
sleep 0.5
xdotool key Escape
for _ in $(seq 100); do kill -0 "$launched" 2>/dev/null || break; sleep 0.1; done
kill -0 "$launched" 2>/dev/null && fail "the launcher went on after the question was given up"
wait "$launched"; status=$?
[ "$status" -eq 0 ] || fail "giving up the question ended with $status"
[ "$(cat "$conf")" = "$before" ] || fail "giving up the question changed the remembered choice"

# Asked again in the first data folder, which keeps its records on this
# computer: the shared database chosen there instead.
export XDG_DATA_HOME="$work/data"
conf="$XDG_DATA_HOME/customer-records/customer-records-launcher.conf"
choose_shared "--choose-database in the first folder" --choose-database
tr '\0' ' ' <"/proc/$launched/cmdline" | grep -qF -- "--choose-database" && fail "the launcher's own option went to the program"
grep -qx 'kind=shared' "$conf" && grep -qF "$address" "$conf" || fail "the new choice was not remembered"
echo "asked again: given up keeps the old choice; a new one is remembered and followed"
