#!/usr/bin/env bash
# English voices compared: how much of bench/voice_text.txt a speech
# recogniser (pocketsphinx with its US English model) understands after the
# same path a conversion takes (speech helper -> WAV -> lame -h -> MP3, decoded
# again), the CPU seconds each engine spends per second of audio, the words per
# minute at each rate, the peak at volume 100 and the pause a comma makes.
# The last lines give the factors that would bring FliteEngine.cpp's gains to a
# peak of 24,000 and its stretches to espeak-ng's pace (1.000 when they hold).
#
#   bench/voice_bench.sh                 # build (release) and run
#   VOICES="flite/rms gmw/en-US" bench/voice_bench.sh
#   BUILD=build bench/voice_bench.sh     # the helper of an existing build
#
# Needs the packages pocketsphinx, pocketsphinx-en-us and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
source ./scripts-common.sh
lectorix_install_missing pocketsphinx pocketsphinx-en-us python3
BUILD=${BUILD:-build-release}
[ -d "$BUILD" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target lectorix-speak >/dev/null

SPEAK=$PWD/$BUILD/bin/lectorix-speak
TEXT=$PWD/bench/voice_text.txt
VOICES=${VOICES:-"gmw/en-US gmw/en flite/slt flite/rms flite/awb flite/kal16"}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT

# The same words without and with a comma after each, for the comma's pause.
PLAIN="The quick brown fox jumps over the lazy dog near the river bank today."
COMMAS="The, quick, brown, fox, jumps, over, the, lazy, dog, near, the, river, bank, today."
echo "$PLAIN" >"$W/plain.txt"
echo "$COMMAS" >"$W/commas.txt"

TIMEFORMAT='%U %S'
speak() { # voice rate out.wav text -> prints CPU seconds
  local t
  t=$( { time "$SPEAK" --voice "$1" --rate "$2" --volume 100 --wav "$3" -- "$4" >/dev/null; } 2>&1)
  awk '{print $1 + $2}' <<<"$t"
}
# seconds, peak and (with a reference text) the share of its words recognised.
measure() { # wav [hypothesis reference]
  python3 - "$@" <<'EOF'
import re, struct, sys, wave
w = wave.open(sys.argv[1])
n = w.getnframes()
s = struct.unpack('<%dh' % n, w.readframes(n))
out = ['%.3f' % (n / w.getframerate()), str(max(map(abs, s)) if s else 0)]
if len(sys.argv) > 3:
    words = lambda p: re.findall(r"[a-z']+", open(p).read().lower().replace('harbour', 'harbor')
                                 .replace('tyres', 'tires'))
    hyp, ref = words(sys.argv[2]), words(sys.argv[3])
    # The longest run of reference words heard in order.
    row = [0] * (len(hyp) + 1)
    for r in ref:
        prev = 0
        for j, h in enumerate(hyp):
            cur = row[j + 1]
            row[j + 1] = prev + 1 if r == h else max(row[j + 1], row[j])
            prev = cur
    out.append('%.2f' % (row[-1] / len(ref)))
print(' '.join(out))
EOF
}

words=$(wc -w <"$TEXT")
printf '%-12s %6s %9s %6s %6s %8s   %s\n' voice score "CPU/s" peak comma "wpm@0" \
  "wpm at rate -10 -5 0 5 10"
declare -A seconds peaks
for v in $VOICES; do
  cpu=$(speak "$v" 0 "$W/v.wav" "$TEXT")
  lame --quiet -h "$W/v.wav" "$W/v.mp3"
  lame --quiet --decode "$W/v.mp3" "$W/d.wav"
  pocketsphinx_continuous -infile "$W/d.wav" -samprate 22050 -nfft 1024 -logfn /dev/null \
    >"$W/hyp.txt" 2>/dev/null
  read -r secs peak score < <(measure "$W/v.wav" "$W/hyp.txt" "$TEXT")
  seconds[$v]=$secs
  peaks[$v]=$peak
  speak "$v" 0 "$W/p.wav" "$W/plain.txt" >/dev/null
  speak "$v" 0 "$W/c.wav" "$W/commas.txt" >/dev/null
  comma=$(awk -v a="$(measure "$W/p.wav" | cut -d' ' -f1)" -v b="$(measure "$W/c.wav" | cut -d' ' -f1)" \
    'BEGIN {printf "%.3f", (b - a) / 13}')
  curve=""
  for r in -10 -5 0 5 10; do
    speak "$v" "$r" "$W/r.wav" "$TEXT" >/dev/null
    curve+=$(awk -v s="$(measure "$W/r.wav" | cut -d' ' -f1)" -v w="$words" \
      'BEGIN {printf " %4.0f", w / s * 60}')
  done
  printf '%-12s %6s %9.4f %6s %6s %8.0f  %s\n' "$v" "$score" \
    "$(awk -v c="$cpu" -v s="$secs" 'BEGIN {print c / s}')" "$peak" "$comma" \
    "$(awk -v w="$words" -v s="$secs" 'BEGIN {print w / s * 60}')" "$curve"
done

echo
echo "Factors for FliteEngine.cpp (gain to peak 24000; stretch to espeak-ng's pace):"
ref=${seconds[gmw/en-US]:-}
for v in $VOICES; do
  [[ $v == flite/* ]] || continue
  awk -v v="$v" -v p="${peaks[$v]}" -v s="${seconds[$v]}" -v r="$ref" \
    'BEGIN {printf "%-12s gain x %.3f", v, 24000 / p; if (r) printf "   stretch x %.3f", r / s; print ""}'
done
