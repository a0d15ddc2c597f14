#!/bin/sh
# The analysis measured on material of known answers (made by material.sh, kept
# between runs): drum loops of known tempo and chord progressions in all 24
# keys, as AAC. Prints one table:
#   - tempo: our share within 1 % of the loop's tempo, beside aubio's and
#     bpm-tools' on the same files, all folded into the same range;
#   - key: our share exactly right;
#   - loudness: our ReplayGain track gain against loudgain's and against
#     FFmpeg's ebur128 filter, and the time each takes;
#   - our CPU seconds per minute of audio for the whole analysis (decoding,
#     tempo, key, loudness, fingerprint).
# It never fails on a figure; a tool that is missing is reported as such.
#
#   bench/analysis/run.sh [PATH_TO_bench_analysis]
#   (MATERIAL: the material's folder, next to the program by default; TEMPI: how many loops, 40)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../../build/bench/analysis/bench_analysis}
material=${MATERIAL:-$(dirname "$program")/material}
tempi=${TEMPI:-40}
range_low=70
range_high=180

if [ ! -x "$program" ]; then
    echo "bench_analysis not found at $program; pass its path" >&2
    exit 2
fi
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
have() { command -v "$1" >/dev/null; }

"$here/material.sh" "$material" "$tempi"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tempo and key each file was made with, from its name: file bpm key.
for f in "$material"/tempo_*.m4a "$material"/key_*.m4a; do
    name=$(basename "$f" .m4a)
    case $name in
    tempo_*) echo "$f $(echo "$name" | cut -d_ -f2) -" ;;
    key_*) echo "$f - ${name#key_}" ;;
    esac
done >"$work/truth"

cpu_of() { # command...: its user+system CPU seconds on stdout (0 without GNU time), its output in $work/out
    echo "0 0" >"$work/time"
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/out" 2>/dev/null || true
    else
        "$@" >"$work/out" 2>/dev/null || true
    fi
    awk '{ print $1 + $2 }' "$work/time"
}

# Ours: the whole analysis of each file, as the download run does it.
"$program" --range "$range_low-$range_high" "$material"/*.m4a >"$work/ours" || true
ours_cpu=$(awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^cpu=/) { split($i, v, "="); s += v[2] } } END { printf "%.2f", s }' "$work/ours")

# Others on the tempo files, each fed as its manual says.
: >"$work/aubio"
: >"$work/bpm"
: >"$work/bpm_hint"
for f in "$material"/tempo_*.m4a; do
    if have aubio; then
        echo "$f $(aubio tempo "$f" 2>/dev/null | awk '/bpm/ { v = $1 } END { print v + 0 }')" >>"$work/aubio"
    fi
    if have bpm; then
        ffmpeg -nostdin -v error -y -i "$f" -ac 1 -ar 44100 -f f32le "$work/raw" || continue
        echo "$f $(bpm <"$work/raw")" >>"$work/bpm"
        echo "$f $(bpm -m "$range_low" -x "$range_high" <"$work/raw")" >>"$work/bpm_hint"
    fi
done

# Loudness by the others on every file.
if have loudgain; then
    loudgain_cpu=$(cpu_of loudgain -q -O "$material"/*.m4a)
    awk -F '\t' 'NR > 1 { split($9, g, " "); print $1, g[1] }' "$work/out" >"$work/loudgain"
else
    loudgain_cpu=""
    : >"$work/loudgain"
fi
ebur128_cpu=0
: >"$work/ebur128"
for f in "$material"/*.m4a; do
    c=$(cpu_of ffmpeg -nostdin -v error -i "$f" -af ebur128=metadata=1,ametadata=print:key=lavfi.r128.I:file=- -f null -)
    ebur128_cpu=$(awk -v a="$ebur128_cpu" -v b="$c" 'BEGIN { print a + b }')
    echo "$f $(awk -F= '/lavfi.r128.I=/ { v = $2 } END { print -18 - v }' "$work/out")" >>"$work/ebur128"
done

# The figures. Every tempo is folded into the range as ours is, so that a
# tool is not faulted for a range it was not asked for; "any octave" also
# counts half and double the tempo.
tempo_share() { # file-of "path bpm" lines, bpm field name or column
    awk -v lo="$range_low" -v hi="$range_high" -v field="$2" '
        function fold(b) { if (b <= 0) return 0; while (b > hi) b /= 2; while (b < lo && b * 2 <= hi) b *= 2; return b }
        function near(a, b) { return b > 0 && a / b > 0.99 && a / b < 1.01 }
        FNR == NR { if ($2 != "-") truth[$1] = $2; next }
        ($1 in truth) {
            v = 0
            if (field == "col") v = $2; else for (i = 2; i <= NF; ++i) if (index($i, field "=") == 1) v = substr($i, length(field) + 2)
            n++; t = truth[$1]
            if (near(fold(v), t)) ok++
            if (near(v, t) || near(2 * v, t) || near(v / 2, t)) any++
        }
        END { if (n) printf "%3d/%-3d %5.1f %%   any octave %5.1f %%", ok, n, 100 * ok / n, 100 * any / n; else printf "not run" }
    ' "$work/truth" "$1"
}
key_share() {
    awk 'FNR == NR { if ($3 != "-") truth[$1] = $3; next }
        ($1 in truth) { n++; for (i = 2; i <= NF; ++i) if ($i == "key=" truth[$1]) ok++ }
        END { if (n) printf "%3d/%-3d %5.1f %%", ok, n, 100 * ok / n; else printf "not run" }' "$work/truth" "$1"
}
gain_difference() { # "path gain" lines of the other tool
    awk 'FNR == NR { for (i = 2; i <= NF; ++i) if ($i ~ /^gain=/) ours[$1] = substr($i, 6); next }
        ($1 in ours) { d = ours[$1] - $2; if (d < 0) d = -d; n++; s += d; if (d > m) m = d }
        END { if (n) printf "max %.3f dB   mean %.3f dB   (%d files)", m, s / n, n; else printf "not run" }' "$work/ours" "$1"
}

seconds=$(awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^seconds=/) s += substr($i, 9) } END { printf "%.1f", s }' "$work/ours")
failed=$(grep -c ' ok=0' "$work/ours" || true)

echo "analysis bench: $(grep -c . "$work/truth") files, $(awk -v s="$seconds" 'BEGIN { printf "%.1f", s / 60 }') minutes of AAC audio; $failed not analysed"
echo "tempo within 1 % (folded $range_low-$range_high)"
printf '  %-28s %s\n' "ours" "$(tempo_share "$work/ours" bpm)"
if have aubio; then printf '  %-28s %s\n' "aubio tempo" "$(tempo_share "$work/aubio" col)"; else printf '  %-28s %s\n' "aubio tempo" "not installed"; fi
if have bpm; then
    printf '  %-28s %s\n' "bpm (bpm-tools, 84-146)" "$(tempo_share "$work/bpm" col)"
    printf '  %-28s %s\n' "bpm -m $range_low -x $range_high" "$(tempo_share "$work/bpm_hint" col)"
else
    printf '  %-28s %s\n' "bpm (bpm-tools)" "not installed"
fi
printf '%-30s %s\n' "key exact" "$(key_share "$work/ours")"
echo "ReplayGain track gain"
if have loudgain; then printf '  %-28s %s\n' "ours vs loudgain" "$(gain_difference "$work/loudgain")"; else printf '  %-28s %s\n' "ours vs loudgain" "not installed"; fi
printf '  %-28s %s\n' "ours vs ffmpeg ebur128" "$(gain_difference "$work/ebur128")"
echo "CPU seconds, all files"
printf '  %-28s %s\n' "ours, whole analysis" "$ours_cpu s   ($(awk -v c="$ours_cpu" -v s="$seconds" 'BEGIN { printf "%.3f", (s > 0) ? 60 * c / s : 0 }') s per minute of audio)"
[ -n "$loudgain_cpu" ] && printf '  %-28s %s\n' "loudgain (loudness only)" "$loudgain_cpu s"
printf '  %-28s %s\n' "ffmpeg ebur128 (loudness)" "$ebur128_cpu s"
# The misses, so that a figure can be looked into.
awk 'FNR == NR { truth[$1] = $2 " " $3; next }
    { split(truth[$1], t, " "); b = "-"; k = "-"
      for (i = 2; i <= NF; ++i) { if ($i ~ /^bpm=/) b = substr($i, 5); if ($i ~ /^key=/) k = substr($i, 5) }
      if (t[1] != "-" && (b / t[1] < 0.99 || b / t[1] > 1.01)) print "  tempo miss: " $1 " found " b
      if (t[2] != "-" && k != t[2]) print "  key miss: " $1 " found " k }' "$work/truth" "$work/ours" | sed "s|$material/||"
