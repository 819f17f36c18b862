#!/usr/bin/env bash
# Builds the Debian package of a build folder into a temporary folder and
# checks what it holds: programs (stripped), menu entry, icons, metainfo,
# manual pages, and dependencies found by the library scan.
#   scripts/check-package.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for path in \
  /usr/bin/customer-records /usr/bin/customer-records-launcher /usr/bin/cr-prepare-db \
  /usr/share/icons/hicolor/scalable/apps/customer-records.svg \
  /usr/share/icons/hicolor/256x256/apps/customer-records.png \
  /usr/share/icons/hicolor/32x32/apps/customer-records.png \
  /usr/share/man/man1/customer-records.1.gz /usr/share/man/man1/customer-records-launcher.1.gz \
  /usr/share/man/man1/cr-prepare-db.1.gz \
  /usr/share/doc/customer-records/copyright /usr/share/doc/customer-records/changelog.gz; do
  grep -qx "$path" "$work/contents" || fail "missing $path"
done
grep -q '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/contents" || fail "missing AppStream metainfo"
# Nothing of the build tree or the tests: only /usr.
if grep -v -e '^/$' -e '^/usr/' -e '^/usr$' "$work/contents"; then fail "files outside /usr"; fi
if grep -q -e 'test' -e 'bench' -e 'fuzz' "$work/contents"; then fail "test, benchmark or fuzz files"; fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libsqlite3-0 libxlsxwriter libzip4 libisal2; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib"
done

# Qt's own texts in Chinese are part of the program, not an extra.
[[ $depends == *qt6-translations-l10n* ]] || fail "Depends lacks qt6-translations-l10n"

dpkg-deb -x "$deb" "$work/root"
# The menu entry is named by the AppStream id.
metainfo=$(ls "$work"/root/usr/share/metainfo/*.metainfo.xml)
id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")
entry="$work/root/usr/share/applications/$id.desktop"
[ -f "$entry" ] || fail "no menu entry named $id.desktop for the AppStream id"
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "metainfo file not named by its id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "launchable is not $id.desktop"
for program in customer-records customer-records-launcher cr-prepare-db; do
  readelf -d "$work/root/usr/bin/$program" | grep -q -e 'BIND_NOW' -e 'FLAGS_1.*NOW' ||
    fail "$program is not bound at start (-z now)"
done
for program in customer-records customer-records-launcher cr-prepare-db; do
  file -L "$work/root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
grep -q '^Exec=customer-records-launcher' "$entry" || fail "the menu entry does not start the launcher"
grep -qx 'Exec=customer-records-launcher --choose-database' "$entry" ||
  fail "the menu entry has no action that chooses the database again"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop entry"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml >/dev/null || fail "metainfo"
fi
if command -v groff >/dev/null; then
  for page in "$work"/root/usr/share/man/man1/*.1.gz; do
    if zcat "$page" | groff -k -man -Tutf8 -ww -z 2>&1 | grep .; then fail "manual page $(basename "$page")"; fi
  done
fi

# Debian's own package checks: no errors and no warnings.
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
  if grep -e '^E:' -e '^W:' "$work/lintian.log"; then fail "lintian"; fi
fi

[ "$failures" -eq 0 ] && echo "package contents: ok"
exit "$failures"
