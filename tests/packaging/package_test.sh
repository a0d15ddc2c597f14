#!/usr/bin/env bash
# Installs the program into a temporary prefix and packs it, without touching
# the machine: the desktop entry and the metainfo validate, the icons are
# there, and the Debian package holds the program and its files and names the
# libraries it needs. package_test.sh BUILD_DIR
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
echo "package: $(basename "${deb[0]}"), depends: $depends"
