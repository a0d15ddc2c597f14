#!/usr/bin/env bash
# Installs the program into a temporary prefix and packs it, without touching
# the machine: the desktop entry and the metainfo validate, the icons are
# there, and the Debian package holds the program and its files (the manual
# page, the completion, the copyright file, the user service) where Debian
# looks for them, and names the libraries it needs. package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
share="$prefix/share"
desktop=("$share"/applications/*.desktop)
metainfo=("$share"/metainfo/*.metainfo.xml)
[[ ${#desktop[@]} -eq 1 && -f "${desktop[0]}" ]] || fail "one desktop entry expected"
[[ ${#metainfo[@]} -eq 1 && -f "${metainfo[0]}" ]] || fail "one metainfo file expected"

desktop-file-validate "${desktop[0]}" || fail "desktop entry does not validate"
appstreamcli validate --no-net "${metainfo[0]}" || fail "metainfo does not validate"

id="$(basename "${desktop[0]}" .desktop)"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "${metainfo[0]}" || fail "metainfo launches another id"
grep -q '^Exec=zarvo-dl %u$' "${desktop[0]}" || fail "Exec does not hand over an address"
grep -q '^Name\[zh_CN\]=' "${desktop[0]}" || fail "no Chinese name"
grep -q '^Categories=AudioVideo;Audio;Network;FileTransfer;$' "${desktop[0]}" || fail "categories"
icon="$(sed -n 's/^Icon=//p' "${desktop[0]}")"
[[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ]] || fail "no scalable icon $icon"
file "$share/icons/hicolor/256x256/apps/$icon.png" | grep -q 'PNG image data, 256 x 256' || fail "no 256-px icon"
grep -q '<release version="' "${metainfo[0]}" || fail "no release in the metainfo"
grep -q '<caption>' "${metainfo[0]}" || fail "no screenshot caption"
[[ "$("$prefix/bin/zarvo-dl" --version)" == "zarvo-dl "* ]] || fail "installed program does not answer --version"

cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=("$work"/package/zarvo-dl_*.deb)
[[ -f "${deb[0]}" ]] || fail "no package"
info="$(dpkg-deb --info "${deb[0]}")"
depends="$(sed -n 's/^ Depends: //p' <<<"$info")"
for needed in libqt6webenginecore6 libqt6widgets6 libcurl4 libpcre2-16-0 libtag1v5 qt6-qpa-plugins fonts-noto-cjk; do
  [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] || fail "package does not depend on $needed: $depends"
done
contents="$(dpkg-deb --contents "${deb[0]}" | awk '{print $6}')"
for path in ./usr/bin/zarvo-dl "./usr/share/applications/$id.desktop" \
  "./usr/share/icons/hicolor/scalable/apps/$icon.svg" "./usr/share/icons/hicolor/256x256/apps/$icon.png" \
  "./usr/share/metainfo/$id.metainfo.xml"; do
  grep -qxF "$path" <<<"$contents" || fail "package lacks $path"
done
for path in ./usr/share/man/man1/zarvo-dl.1.gz ./usr/share/bash-completion/completions/zarvo-dl \
  ./usr/share/doc/zarvo-dl/copyright ./usr/lib/systemd/user/zarvo-dl.service; do
  grep -qxF "$path" <<<"$contents" || fail "package lacks $path"
done
unpacked="$work/unpacked"
dpkg-deb --extract "${deb[0]}" "$unpacked"
page="$unpacked/usr/share/man/man1/zarvo-dl.1.gz"
file "$page" | grep -q 'gzip compressed data, max compression' || fail "the manual page is not gzip -9: $(file "$page")"
zcat "$page" | groff -man -Tutf8 -ww -z 2>&1 | { ! grep .; } || fail "the packed manual page does not render cleanly"
man -l "$page" 2>/dev/null | grep -q 'zarvo-dl --headless --subscribe' || fail "man -l does not show the packed page"
grep -qx 'ExecStart=/usr/bin/zarvo-dl --headless --watch' "$unpacked/usr/lib/systemd/user/zarvo-dl.service" ||
  fail "the packed service does not start /usr/bin/zarvo-dl"
copyright="$unpacked/usr/share/doc/zarvo-dl/copyright"
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in Debian's format"
for licence in GPL-2+ LGPL-3 BSD-3-clause curl LGPL-2.1 public-domain; do
  grep -qxF "License: $licence" "$copyright" || fail "the copyright file has no $licence paragraph"
done
bash -n "$unpacked/usr/share/bash-completion/completions/zarvo-dl" || fail "the packed completion does not parse"
echo "package: $(basename "${deb[0]}"), depends: $depends"
