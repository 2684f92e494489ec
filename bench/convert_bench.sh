#!/usr/bin/env bash
# Conversion speed, in one run on this machine:
#  1. a 24-page English PDF with flite's rms voice: lectorix-cli's wall time,
#     the CPU floor (the CPU seconds of lectorix-cli and all its children
#     divided by the cores), and the shell pipeline a user would write
#     (flite -voice rms, sox to 22,050 Hz, lame -h, for each 1,299-line piece,
#     with xargs -P <cores>); the critical path (the CPU of the longest
#     single piece against the whole), which bounds the speed-up on a machine
#     with many cores;
#  2. a 3-page PDF against its floor;
#  3. a long PDF with espeak-ng against the shell pipeline (espeak-ng -w and
#     lame -h for each piece) piece after piece and with xargs -P <cores>;
#  4. the working space (TEMP) at its fullest, sampled, while a 1,000-page book
#     converts.
#
#   bench/convert_bench.sh            # build (release) and run
#   PAGES=136 BOOK=1000 bench/convert_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source ./scripts-common.sh
lectorix_install_missing enscript ghostscript flite sox
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release --target lectorix-cli lectorix-speak >/dev/null

BIN=$PWD/build-release/bin
CORES=$(nproc)
PAGES=${PAGES:-136}
BOOK=${BOOK:-1000}
LINES=40
RATE=-3; WPM=126; VOLUME=70
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export TEMP=$W/temp XDG_CONFIG_HOME=$W/config
mkdir -p "$TEMP" "$XDG_CONFIG_HOME"

source bench/text-pdf.sh

TIMEFORMAT='%R %U %S'
timed() { # command... ; prints "wall cpu" (cpu: the command and all its children)
  local t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 | tail -1)
  awk '{printf "%.2f %.2f\n", $1, $2 + $3}' <<<"$t"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
floor() { awk -v c="$1" -v n="$CORES" 'BEGIN {printf "%.2f", c / n}'; }

# --- 1. flite, 24 pages -----------------------------------------------------
make_pdf "$W/flite24.pdf" "$LINES" $((24 * LINES)) 3
make_pdf "$W/three.pdf" "$LINES" $((3 * LINES)) 5

# The user's pipeline for one piece: flite's rms voice (16 kHz), sox to the
# speech's 22,050 Hz, lame -h.
flite_piece() { # piece-file
  flite -voice rms -f "$1" -o "$1.16k.wav" && sox "$1.16k.wav" -r 22050 "$1.wav" &&
    lame -h "$1.wav" "$1.mp3" 2>/dev/null && rm -f "$1.16k.wav" "$1.wav"
}
espeak_piece() { # piece-file
  espeak-ng -v en -a $VOLUME -s $WPM -w "$1.wav" -f "$1" && lame -h "$1.wav" "$1.mp3" 2>/dev/null &&
    rm -f "$1.wav"
}
export -f flite_piece espeak_piece; export VOLUME WPM
shell_pieces() { # serial|parallel piece-function pdf out
  local d; d=$(mktemp -d -p "$W")
  pdftotext "$3" "$d/all.txt"
  split -l 1299 -d -a 4 "$d/all.txt" "$d/p"
  if [ "$1" = serial ]; then
    for p in "$d"/p????; do "$2" "$p"; done
  else
    ls "$d"/p???? | xargs -P "$CORES" -I{} bash -c "$2 {}"
  fi
  cat "$d"/p????.mp3 > "$4"
}

# A copy of the programs whose speech helper and encoder log the CPU seconds
# of each run: the longest piece is the critical path.
mkdir -p "$W/traced/bin" "$W/traced/path"
cp "$BIN/lectorix-cli" "$W/traced/bin/"
cat > "$W/traced/bin/lectorix-speak" <<EOF
#!/bin/bash
exec /usr/bin/time -a -o "$W/traced/speak.log" -f "%U %S %M" "$BIN/lectorix-speak" "\$@"
EOF
cat > "$W/traced/path/lame" <<EOF
#!/bin/bash
exec /usr/bin/time -a -o "$W/traced/lame.log" -f "%U %S %M" "$(command -v lame)" "\$@"
EOF
chmod +x "$W/traced/bin/lectorix-speak" "$W/traced/path/lame"
lectorix_install_missing time

mkdir -p "$W/o1" "$W/o2" "$W/o3" "$W/o4"
flite_cli() { "$BIN/lectorix-cli" --each --voice rms --rate 0 --volume 100 "$@"; }
echo "1. 24-page PDF, flite's rms voice; $CORES cores"
read -r a_wall a_cpu < <(timed flite_cli --out "$W/o1" "$W/flite24.pdf")
read -r s_wall s_cpu < <(timed shell_pieces parallel flite_piece "$W/flite24.pdf" "$W/o2/f.mp3")
PATH="$W/traced/path:$PATH" "$W/traced/bin/lectorix-cli" --each --voice rms --rate 0 \
  --volume 100 --out "$W/o3" "$W/flite24.pdf" >/dev/null 2>&1
critical=$(paste <(awk '{print $1 + $2}' "$W/traced/speak.log") \
  <(awk '{print $1 + $2}' "$W/traced/lame.log") | awk '{s = $1 + $2; if (s > m) m = s} END {print m}')
whole=$(cat "$W/traced/speak.log" "$W/traced/lame.log" | awk '{s += $1 + $2} END {print s}')
pieces=$(wc -l < "$W/traced/speak.log")
a_floor=$(floor "$a_cpu")
printf '%-46s %8s %8s\n' "" "wall s" "CPU s"
printf '%-46s %8s %8s\n' "(a) lectorix-cli" "$a_wall" "$a_cpu"
printf '%-46s %8s %8s\n' "(s) shell, flite | sox | lame, xargs -P $CORES" "$s_wall" "$s_cpu"
printf '%-46s %8s\n' "floor (a's CPU / cores)" "$a_floor"
echo "a / floor = $(ratio "$a_wall" "$a_floor")   s / a = $(ratio "$s_wall" "$a_wall")"
echo "critical path: the longest of $pieces pieces took $critical CPU s of $whole" \
  "($(awk -v c="$critical" -v w="$whole" 'BEGIN {printf "%.1f", 100 * c / w}') %)"
echo "largest speech helper (flite): $(awk '{if ($3 > m) m = $3} END {printf "%.1f", m / 1024}' \
  "$W/traced/speak.log") MB resident"

echo
echo "2. 3-page PDF, flite's rms voice"
read -r t_wall t_cpu < <(timed flite_cli --out "$W/o4" "$W/three.pdf")
t_floor=$(floor "$t_cpu")
echo "wall $t_wall s, CPU $t_cpu s, floor $t_floor s, wall / floor = $(ratio "$t_wall" "$t_floor")"

# --- 3. espeak-ng, a long PDF -----------------------------------------------
make_pdf "$W/long.pdf" "$LINES" $((PAGES * LINES)) 0
pages=$(pdfinfo "$W/long.pdf" 2>/dev/null | awk '/^Pages/ {print $2}')
mkdir -p "$W/out-a" "$W/out-b" "$W/out-c"
echo
echo "3. Long PDF, espeak-ng: $pages pages"
read -r a_wall a_cpu < <(timed "$BIN/lectorix-cli" --each --voice -1 --rate $RATE --volume $VOLUME \
  --out "$W/out-a" "$W/long.pdf")
read -r b_wall b_cpu < <(timed shell_pieces serial espeak_piece "$W/long.pdf" "$W/out-b/long.mp3")
read -r c_wall c_cpu < <(timed shell_pieces parallel espeak_piece "$W/long.pdf" "$W/out-c/long.mp3")
printf '%-46s %8s %8s\n' "" "wall s" "CPU s"
printf '%-46s %8s %8s\n' "(a) lectorix-cli" "$a_wall" "$a_cpu"
printf '%-46s %8s %8s\n' "(b) shell, one piece at a time" "$b_wall" "$b_cpu"
printf '%-46s %8s %8s\n' "(c) shell, xargs -P $CORES" "$c_wall" "$c_cpu"
echo "b / a = $(ratio "$b_wall" "$a_wall")   c / a = $(ratio "$c_wall" "$a_wall")" \
  "  a / floor = $(ratio "$a_wall" "$(floor "$a_cpu")")"

# --- 4. the working space ----------------------------------------------------
echo
echo "4. Working space while a $BOOK-page book converts (espeak-ng, rate 10)"
make_pdf "$W/book.pdf" 10 $((BOOK * 10)) 7
peak=0
/usr/bin/time -o "$W/book.rss" -f "%M" "$BIN/lectorix-cli" --each --voice -1 --rate 10 \
  --out "$W/out-a" "$W/book.pdf" >/dev/null 2>&1 &
cli=$!
while kill -0 "$cli" 2>/dev/null; do
  used=$(du -sk "$TEMP" 2>/dev/null | awk '{print $1}')
  [ "${used:-0}" -gt "$peak" ] && peak=$used
  sleep 0.2
done
wait "$cli"
echo "TEMP at its fullest: $((peak / 1024)) MB;" \
  "largest resident set of lectorix-cli and its children: $(( $(cat "$W/book.rss") / 1024 )) MB"
