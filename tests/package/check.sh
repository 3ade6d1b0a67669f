#!/usr/bin/env bash
# Builds the Debian package and checks it: its files, a stripped program, Depends computed from the
# binary, the validators (desktop-file-validate, appstreamcli, lintian without errors), and that it
# unpacks into a private root where the program runs, and is purged from there leaving nothing.
# Nothing is installed on the machine itself.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

failed=0
ok() { echo "package: ok: $*"; }
bad() { echo "package: FAIL: $*"; failed=1; }

deb=$(scripts/package.sh | tail -n 1) && [ -f "$deb" ] || { echo "package: FAIL: scripts/package.sh made no package"; exit 1; }
version=$(node -p "require('./package.json').version")
[ "$deb" = "build/vexlor_${version}_amd64.deb" ] && ok "made $deb ($(du -k "$deb" | cut -f1) KiB)" ||
  bad "made $deb, expected build/vexlor_${version}_amd64.deb"

portable=build/vexlor-$version-linux-x86_64
file -b "$portable" | grep -q ', stripped' && [ "$("$portable" --version)" = "vexlor $version" ] &&
  ok "the updater's file $portable is stripped and runs ($(du -k "$portable" | cut -f1) KiB)" ||
  bad "the updater's file $portable: $(file -b "$portable" 2>&1)"

tmp=$(mktemp -d /tmp/vexlor-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

expected="/usr/bin/vexlor
/usr/share/applications/com.vexlor.studio.desktop
/usr/share/bash-completion/completions/vexlor
/usr/share/doc/vexlor/changelog.gz
/usr/share/doc/vexlor/copyright
/usr/share/icons/hicolor/128x128/apps/com.vexlor.studio.png
/usr/share/icons/hicolor/256x256/apps/com.vexlor.studio.png
/usr/share/icons/hicolor/scalable/apps/com.vexlor.studio.svg
/usr/share/man/man1/vexlor.1.gz
/usr/share/metainfo/com.vexlor.studio.metainfo.xml"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
[ "$files" = "$expected" ] && ok "the expected files" || bad "files differ:
$(diff <(echo "$expected") <(echo "$files"))"

dpkg-deb -x "$deb" "$tmp/x"
file -b "$tmp/x/usr/bin/vexlor" | grep -q ', stripped' && ok "the program is stripped" ||
  bad "the program is not stripped: $(file -b "$tmp/x/usr/bin/vexlor")"
for size in 128 256; do
  got=$(file -b "$tmp/x/usr/share/icons/hicolor/${size}x${size}/apps/com.vexlor.studio.png")
  [[ $got == "PNG image data, $size x $size,"* ]] && ok "$size px icon" || bad "$size px icon is $got"
done
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libwebkitgtk-6.0-4* && $depends == *libc6* ]] && ok "Depends from the binary: $depends" ||
  bad "Depends lacks the libraries the program links: $depends"

wm_class=$(sed -n 's/^StartupWMClass=//p' "$tmp/x/usr/share/applications/com.vexlor.studio.desktop")
[ "$wm_class" = com.vexlor.studio ] && ok "StartupWMClass $wm_class" || bad "StartupWMClass is '$wm_class'"
desktop-file-validate "$tmp/x/usr/share/applications/com.vexlor.studio.desktop" &&
  ok "desktop-file-validate" || bad "desktop-file-validate"
appstreamcli validate --no-net --no-color "$tmp/x/usr/share/metainfo/com.vexlor.studio.metainfo.xml" >"$tmp/as.log" 2>&1 &&
  ok "appstreamcli validate" || bad "appstreamcli validate: $(cat "$tmp/as.log")"
grep -q "version=\"$version\"" "$tmp/x/usr/share/metainfo/com.vexlor.studio.metainfo.xml" &&
  ok "metainfo names release $version" || bad "metainfo does not name release $version"
zcat "$tmp/x/usr/share/man/man1/vexlor.1.gz" | man -l -Tutf8 - >/dev/null 2>"$tmp/man.log" && [ ! -s "$tmp/man.log" ] &&
  ok "the manual page formats cleanly" || bad "the manual page: $(cat "$tmp/man.log")"
bash -c ". '$tmp/x/usr/share/bash-completion/completions/vexlor'; COMP_WORDS=(vexlor --se); COMP_CWORD=1; _vexlor; echo \"\${COMPREPLY[*]}\"" \
  >"$tmp/completion" 2>&1 && [ "$(cat "$tmp/completion")" = --serve ] &&
  ok "bash completion" || bad "bash completion gave: $(cat "$tmp/completion")"
lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1 &&
  ok "lintian: no errors$(grep -c '^[WIP]:' "$tmp/lintian.log" | sed 's/^0$//; s/.\+/ (& warnings or notes)/')" ||
  bad "lintian: $(cat "$tmp/lintian.log")"

# A private root with a dpkg database of its own: install, run, purge.
droot=$tmp/root
mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates"
touch "$droot/var/lib/dpkg/status"
if dpkg --root="$droot" --force-depends --force-script-chrootless -i "$deb" >"$tmp/dpkg.log" 2>&1; then
  got=$("$droot/usr/bin/vexlor" --version 2>&1)
  [ "$got" = "vexlor $version" ] && ok "the installed program says: $got" || bad "the installed program says: $got"
  dpkg --root="$droot" --purge vexlor >>"$tmp/dpkg.log" 2>&1 || bad "dpkg --purge: $(cat "$tmp/dpkg.log")"
  left=$(cd "$droot" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg*' | sort)
  [ -z "$left" ] && ok "purged, nothing left" || bad "left after purge: $left"
else
  bad "dpkg -i: $(cat "$tmp/dpkg.log")"
fi

((failed == 0)) && echo "package: all passed"
exit $failed
