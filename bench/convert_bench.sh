#!/usr/bin/env bash
# Conversion speed: lectorix-cli against the shell pipeline a Linux user
# would write, one piece after another and with xargs -P, on the same long
# PDF with the same voice, rate, volume and encoder settings; then ten short
# PDFs against the same pipeline run file after file. Prints wall and CPU
# seconds, the ratios, and the floor no schedule can beat (the CPU seconds of
# speaking and encoding divided by the cores).
#
#   bench/convert_bench.sh            # build (release) and run
#   PAGES=48 LINES=40 bench/convert_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source ./scripts-common.sh
lectorix_install_missing enscript ghostscript
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release --target lectorix-cli lectorix-speak >/dev/null

CLI=$PWD/build-release/bin/lectorix-cli
CORES=$(nproc)
PAGES=${PAGES:-48}
LINES=${LINES:-40}
RATE=-3; WPM=126; VOLUME=70
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export TEMP=$W/temp XDG_CONFIG_HOME=$W/config
mkdir -p "$TEMP" "$XDG_CONFIG_HOME"

source bench/text-pdf.sh

make_pdf "$W/long.pdf" "$LINES" $((PAGES * LINES)) 0
pages=$(pdfinfo "$W/long.pdf" 2>/dev/null | awk '/^Pages/ {print $2}')
mkdir -p "$W/short"
for i in $(seq 1 10); do make_pdf "$W/short/short$i.pdf" 40 60 "$i"; done

TIMEFORMAT='%R %U %S'
timed() { # command... ; prints "wall cpu"
  local t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 | tail -1)
  awk '{printf "%.2f %.2f\n", $1, $2 + $3}' <<<"$t"
}

lectorix() { "$CLI" --each --voice -1 --rate $RATE --volume $VOLUME "$@"; }

# The plain pipeline: pdftotext, 1,299-line pieces, espeak-ng and lame -h for
# each piece, cat of the MP3s. SPEAK_CPU/ENCODE_CPU collect the CPU seconds.
piece() { # piece-file
  espeak-ng -v en -a $VOLUME -s $WPM -w "$1.wav" -f "$1" && lame -h "$1.wav" "$1.mp3" 2>/dev/null
}
export -f piece; export VOLUME WPM
shell_serial() { # pdf out
  local d; d=$(mktemp -d -p "$W")
  pdftotext "$1" "$d/all.txt"
  split -l 1299 -d -a 4 "$d/all.txt" "$d/p"
  for p in "$d"/p????; do piece "$p"; done
  cat "$d"/p????.mp3 > "$2"
}
shell_parallel() { # pdf out
  local d; d=$(mktemp -d -p "$W")
  pdftotext "$1" "$d/all.txt"
  split -l 1299 -d -a 4 "$d/all.txt" "$d/p"
  ls "$d"/p???? | xargs -P "$CORES" -I{} bash -c 'piece {}'
  cat "$d"/p????.mp3 > "$2"
}
shell_files() { # folder out-folder: each PDF after the other
  local f; for f in "$1"/*.pdf; do shell_serial "$f" "$2/$(basename "${f%.pdf}").mp3"; done
}
floor_cpu() { # pdf...: CPU seconds of speaking and encoding alone
  local d total=0 t f p; d=$(mktemp -d -p "$W")
  for f in "$@"; do
    pdftotext "$f" "$d/all.txt"; rm -f "$d"/p????*
    split -l 1299 -d -a 4 "$d/all.txt" "$d/p"
    for p in "$d"/p????; do
      t=$( { time piece "$p"; } 2>&1 | tail -1)
      total=$(awk -v a="$total" '{print a + $2 + $3}' <<<"$t")
    done
  done
  echo "$total"
}

mkdir -p "$W/out-a" "$W/out-b" "$W/out-c" "$W/out-d" "$W/out-e"
echo "Long PDF: $pages pages, $((PAGES * LINES)) lines; $CORES cores"
read -r a_wall a_cpu < <(timed lectorix --out "$W/out-a" "$W/long.pdf")
read -r b_wall b_cpu < <(timed shell_serial "$W/long.pdf" "$W/out-b/long.mp3")
read -r c_wall c_cpu < <(timed shell_parallel "$W/long.pdf" "$W/out-c/long.mp3")
floor=$(awk -v c="$(floor_cpu "$W/long.pdf")" -v n="$CORES" 'BEGIN {printf "%.2f", c / n}')
printf '%-34s %8s %8s\n' "" "wall s" "CPU s"
printf '%-34s %8s %8s\n' "(a) lectorix-cli" "$a_wall" "$a_cpu"
printf '%-34s %8s %8s\n' "(b) shell, one piece at a time" "$b_wall" "$b_cpu"
printf '%-34s %8s %8s\n' "(c) shell, xargs -P $CORES" "$c_wall" "$c_cpu"
printf '%-34s %8s\n' "floor (speak+encode CPU / cores)" "$floor"
awk -v a="$a_wall" -v b="$b_wall" -v c="$c_wall" -v f="$floor" \
  'BEGIN {printf "b/a = %.2f   c/a = %.2f   a/floor = %.2f\n", b / a, c / a, a / f}'

echo
echo "Ten short PDFs, one MP3 each"
read -r d_wall d_cpu < <(timed lectorix --out "$W/out-d" "$W"/short/*.pdf)
read -r e_wall e_cpu < <(timed shell_files "$W/short" "$W/out-e")
sfloor=$(awk -v c="$(floor_cpu "$W"/short/*.pdf)" -v n="$CORES" 'BEGIN {printf "%.2f", c / n}')
printf '%-34s %8s %8s\n' "lectorix-cli" "$d_wall" "$d_cpu"
printf '%-34s %8s %8s\n' "shell, file after file" "$e_wall" "$e_cpu"
printf '%-34s %8s\n' "floor (speak+encode CPU / cores)" "$sfloor"
awk -v d="$d_wall" -v e="$e_wall" -v f="$sfloor" \
  'BEGIN {printf "shell/lectorix = %.2f   lectorix/floor = %.2f\n", e / d, d / f}'

if [ "${MEMORY:-0}" = 1 ]; then
  echo
  echo "Peak memory, 500-page book (rate 10)"
  lectorix_install_missing time
  make_pdf "$W/book.pdf" 10 5000 7
  /usr/bin/time -f "%M" -o "$W/rss" "$CLI" --each --voice -1 --rate 10 --out "$W/out-a" "$W/book.pdf" >/dev/null 2>&1
  echo "largest resident set of lectorix-cli and its children: $(( $(cat "$W/rss") / 1024 )) MB"
fi
