#!/bin/sh
# Writes the bench's material into a folder: drum loops of known tempo and
# chord progressions of known key, made with ffmpeg's expression source and
# encoded to AAC. The name of each file says what it holds:
#   tempo_<bpm>_p<pattern>[_swing][_break].m4a      key_<key>.m4a
# Files already there are kept, so a second run costs nothing (a file is
# written under another name and renamed once whole).
#
#   bench/analysis/material.sh FOLDER [TEMPI]      (TEMPI: how many loops, 40)
set -eu

folder=$1
tempi=${2:-40}
mkdir -p "$folder"

# One voice of a drum loop: the sum of one hit at each of its offsets in the
# bar (x is the time since that offset, folded into the bar).
voice() { # kind bar-seconds gate offsets...
    kind=$1 bar=$2 gate=$3
    shift 3
    expr=""
    for offset in "$@"; do
        x="mod(t-$offset\\,$bar)"
        case $kind in
        kick) hit="if(lt($x\\,0.3)\\,sin(2*PI*(48*$x+3.2*(1-exp(-30*$x))))*exp(-10*$x)+0.6*(2*random(2)-1)*exp(-300*$x)\\,0)" ;;
        snare) hit="if(lt($x\\,0.18)\\,(0.7*(2*random(0)-1)+0.5*sin(2*PI*185*$x))*exp(-30*$x)\\,0)" ;;
        hat) hit="if(lt($x\\,0.06)\\,(2*random(1)-1)*exp(-70*$x)\\,0)" ;;
        esac
        expr="${expr:+$expr+}$hit"
    done
    echo "($expr)*$gate"
}

# A loop: pattern 0 four to the floor, 1 a rock backbeat, 2 a two-step
# breakbeat; hats on the eighths, the off-beat ones late when swung; a break
# drops the kick for four bars a third of the way in.
loop() { # file bpm pattern swing break seconds
    file=$1 bpm=$2 pattern=$3 swing=$4 brk=$5 seconds=$6
    beat=$(awk -v b="$bpm" 'BEGIN { printf "%.9f", 60 / b }')
    bar=$(awk -v p="$beat" 'BEGIN { printf "%.9f", 4 * p }')
    steps() { for s in "$@"; do awk -v p="$beat" -v s="$s" 'BEGIN { printf "%.9f ", s * p / 4 }'; done; }
    case $pattern in
    0) kicks=$(steps 0 4 8 12) ;;
    1) kicks=$(steps 0 6 8 10) ;;
    2) kicks=$(steps 0 10) ;;
    esac
    snares=$(steps 4 12)
    late=$(awk -v s="$swing" 'BEGIN { print s ? 2.67 : 2 }')
    hats=$(for b in 0 4 8 12; do steps "$b" "$(awk -v b="$b" -v l="$late" 'BEGIN { print b + l }')"; done)
    gate=1
    if [ "$brk" = 1 ]; then
        first=$(awk -v s="$seconds" -v b="$bar" 'BEGIN { printf "%d", s / b / 3 }')
        gate="(1-between(floor(t/$bar)\\,$first\\,$((first + 3))))"
    fi
    # shellcheck disable=SC2086
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "aevalsrc=$(voice kick "$bar" "$gate" $kicks):s=44100:d=$seconds" \
        -f lavfi -i "aevalsrc=$(voice snare "$bar" 1 $snares):s=44100:d=$seconds" \
        -f lavfi -i "aevalsrc=$(voice hat "$bar" 1 $hats):s=44100:d=$seconds" \
        -filter_complex "[2]highpass=f=6000,volume=0.3[h];[0]volume=0.9[k];[1]volume=0.5[s];[k][s][h]amix=inputs=3:normalize=0,volume=0.6" \
        -ac 2 -c:a aac -b:a 160k -f mp4 "$file.tmp" && mv "$file.tmp" "$file"
}

i=0
while [ "$i" -lt "$tempi" ]; do
    bpm=$(awk -v i="$i" -v n="$tempi" 'BEGIN { printf "%.2f", (n > 1) ? 90 + 85 * i / (n - 1) : 128 }')
    pattern=$((i % 3))
    swing=$((i % 4 == 1))
    brk=$((i % 5 == 2))
    seconds=$((60 + (i * 7) % 31))
    name="tempo_${bpm}_p${pattern}"
    [ "$swing" = 1 ] && name="${name}_swing"
    [ "$brk" = 1 ] && name="${name}_break"
    [ -s "$folder/$name.m4a" ] || loop "$folder/$name.m4a" "$bpm" "$pattern" "$swing" "$brk" "$seconds"
    i=$((i + 1))
done

# A chord progression, I–IV–V–I in major or i–iv–V–i in minor (the V major,
# as played), two seconds a chord over its root two octaves down, each note a
# few harmonics that fade.
tone() { # midi-note weight
    f=$(awk -v n="$1" 'BEGIN { printf "%.4f", 440 * 2 ^ ((n - 69) / 12) }')
    echo "$2*(sin(2*PI*$f*t)+0.5*sin(4*PI*$f*t)+0.25*sin(6*PI*$f*t))"
}
progression() { # file tonic(0-11) minor seconds
    file=$1 tonic=$2 minor=$3 seconds=$4
    root=$((57 + (tonic + 3) % 12)) # A3 … G#4
    third=$((minor ? 3 : 4))
    sixth=$((minor ? 8 : 9))
    expr=""
    chord=0
    for notes in "0 $third 7 0" "0 5 $sixth 5" "-1 2 7 7" "0 $third 7 0"; do
        # shellcheck disable=SC2086 # the notes are words on purpose
        set -- $notes
        sum="$(tone $((root + $1)) 1)+$(tone $((root + $2)) 1)+$(tone $((root + $3)) 1)+$(tone $((root + $4 - 24)) 1.5)"
        expr="${expr:+$expr+}if(eq(mod(floor(t/2)\\,4)\\,$chord)\\,$sum)"
        chord=$((chord + 1))
    done
    ffmpeg -nostdin -v error -y -f lavfi -i "aevalsrc=0.1*($expr)*(0.4+0.6*exp(-1.5*mod(t\\,2))):s=44100:d=$seconds" \
        -ac 2 -c:a aac -b:a 160k -f mp4 "$file.tmp" && mv "$file.tmp" "$file"
}

for tonic in 0 1 2 3 4 5 6 7 8 9 10 11; do
    for minor in 0 1; do
        # As the analysis spells them.
        if [ "$minor" = 1 ]; then
            name=$(echo "Cm C#m Dm Ebm Em Fm F#m Gm G#m Am Bbm Bm" | cut -d' ' -f$((tonic + 1)))
        else
            name=$(echo "C Db D Eb E F F# G Ab A Bb B" | cut -d' ' -f$((tonic + 1)))
        fi
        [ -s "$folder/key_$name.m4a" ] || progression "$folder/key_$name.m4a" "$tonic" "$minor" 64
    done
done
