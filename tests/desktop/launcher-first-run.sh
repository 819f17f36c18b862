#!/usr/bin/env bash
# The launcher's first run as a person goes through it, on a real X display:
# the new management password typed twice in the first-run window, then the
# program must show its main window without asking for it a third time; the
# next start asks, and takes the password set in the first run.
#   launcher-first-run.sh LAUNCHER
# Exit 77 (skipped) without Xvfb or xdotool, unless CR_REQUIRE_SCREEN=1.
set -uo pipefail
launcher=$1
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

# First run: the data folder is empty, the first-run window asks twice.
"$launcher" 2>>"$work/launcher.log" & launched=$!; pids+=($launched)
appears "$first_run" 30 || fail "the first-run window did not appear"
sleep 0.5
xdotool type --delay 30 "$password"; xdotool key Tab
xdotool type --delay 30 "$password"; xdotool key Return
appears "$main_window" 60 || fail "the main window did not appear after the first run (asked again?)"
[ "$(readlink "/proc/$launched/exe")" = "$(readlink -f "$(dirname "$launcher")/customer-records")" ] ||
  fail "the launcher did not become the program"
[ -f "$XDG_DATA_HOME/customer-records/db.db" ] || fail "no database in the data folder"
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
