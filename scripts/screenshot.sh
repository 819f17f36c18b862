#!/usr/bin/env bash
# Development aid: starts the program on a sample database under Xvfb, logs in,
# runs optional xdotool steps and saves a screenshot.
#   scripts/screenshot.sh OUT.png [xdotool arguments ...]
# Example: scripts/screenshot.sh shot.png key ctrl+a
# CR_SCREEN=800x600 sets the screen size; QT_SCALE_FACTOR and the like reach the program.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1"); shift || true
CR_WITH_SCREEN=1 scripts/install-deps.sh
dpkg-query -W xdotool >/dev/null 2>&1 || apt-get install -y -qq xdotool >/dev/null
build=${CR_BUILD_DIR:-build}
work=$(mktemp -d)
trap 'kill ${app:-} ${wm:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
echo demo | "$build/tools/cr-prepare-db" --samples ${CR_SAMPLES:-60} "$work/db.db" >/dev/null
export DISPLAY=:97
Xvfb $DISPLAY -screen 0 ${CR_SCREEN:-1280x800}x24 >/dev/null 2>&1 & xvfb=$!
sleep 1
# A window manager, so that the window opens maximised as on a desktop.
if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & wm=$!; sleep 1; fi
(cd "$work" && QT_QPA_PLATFORM=xcb exec "$OLDPWD/$build/app/customer-records") & app=$!
sleep 2
xdotool type --delay 50 demo
xdotool key Return
sleep 2
[ $# -gt 0 ] && xdotool "$@" && sleep 1
import -window root "$out"
echo "saved $out"
