#!/usr/bin/env bash
# The manual page as the package ships it: gzipped, read by groff with every
# warning on and none given, with the sections a reader looks for, naming
# every option the program's own usage texts name, and with a NAME line that
# whatis(1) can index. manual_page_test.sh PAGE.gz PROGRAM
set -euo pipefail
page="$1"
program="$2"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

gzip -t "$page" || fail "not gzip"
warnings="$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)" || fail "groff fails: $warnings"
[[ -z "$warnings" ]] || fail "groff warns: $warnings"
text="$(zcat "$page" | groff -man -Tutf8 -P-cbou 2>/dev/null)"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$text" || fail "no $section section"
done
for words in zarvo-dl.conf list.json downloaded.txt .zarvo-dl.sqlite3 ZARVO_DL_PROXY ZARVO_DL_ARIA2_SECRET \
  XDG_CONFIG_HOME XDG_DATA_HOME "systemctl --user enable --now zarvo-dl.service" "journalctl --user -u zarvo-dl"; do
  grep -qF -- "$words" <<<"$text" || fail "the page does not mention $words"
done

# Every option either usage text lists, where --help shows it: the program
# answers --help without starting Qt.
usage="$(QT_QPA_PLATFORM=none "$program" --help; QT_QPA_PLATFORM=none "$program" --headless --help)"
options="$(grep -oE '^ +(-[A-Za-z], )?--[a-z0-9-]+' <<<"$usage" | sed 's/^ *//' | sort -u)"
[[ $(wc -l <<<"$options") -gt 20 ]] || fail "the usage texts list too few options: $options"
while IFS= read -r option; do
  grep -qE -- "^ +$option( |$)" <<<"$text" || fail "the page's OPTIONS lack $option"
done <<<"$options"

if command -v lexgrog >/dev/null; then
  lexgrog "$page" | grep -qF 'zarvo-dl - batch downloader' || fail "whatis cannot read the NAME line"
fi
echo "manual page: $(wc -l <<<"$text") lines, $(wc -l <<<"$options") options"
