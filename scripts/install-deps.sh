#!/usr/bin/env bash
# Installs the Debian packages the program, its tests and its tools need.
# Idempotent: does nothing when everything is there already.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libsqlite3-dev sqlite3
  libpq-dev
  libxlsxwriter-dev
  libzip-dev libisal-dev libicu-dev libexpat1-dev
  libgtest-dev
  fonts-wqy-zenhei
  unzip
  dpkg-dev file desktop-file-utils appstream lintian
)
[ "${CR_WITH_FUZZ:-0}" = 1 ] && packages+=(clang-14 libclang-rt-14-dev)
# The tests of the shared database run a private server of their own.
[ "${CR_WITH_SERVER:-0}" = 1 ] && packages+=(postgresql-15)
[ "${CR_WITH_SCREEN:-0}" = 1 ] && packages+=(xvfb xauth imagemagick x11-utils xdotool openbox)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
