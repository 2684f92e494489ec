#!/usr/bin/env bash
# OCR speed: pages per minute that lectorix-cli reads from a scanned PDF, one
# page at a time (LECTORIX_JOBS=1) and with every core, against the shell loop
# a Linux user would write (pdftoppm | tesseract, page after page) at the same
# resolution and with the same model. The scan is made here: text pages
# rendered to greyscale images and wrapped back into a PDF without text.
#
#   bench/ocr_bench.sh            # build (release) and run
#   PAGES=24 bench/ocr_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source ./scripts-common.sh
lectorix_install_missing enscript ghostscript img2pdf
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release --target lectorix-cli lectorix-speak >/dev/null

CLI=$PWD/build-release/bin/lectorix-cli
CORES=$(nproc)
PAGES=${PAGES:-12}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export TEMP=$W/temp XDG_CONFIG_HOME=$W/config
mkdir -p "$TEMP" "$XDG_CONFIG_HOME"

source bench/text-pdf.sh
make_pdf "$W/text.pdf" 40 $((PAGES * 40)) 0
pdftoppm -r 200 -gray "$W/text.pdf" "$W/img"
img2pdf -o "$W/scan.pdf" "$W"/img-*.pgm
rm -f "$W"/img-*.pgm
test "$(pdftotext "$W/scan.pdf" - | tr -d '\f\n ' | wc -c)" -eq 0

now() { date +%s.%N; }
run() { # label command...
  local start end
  start=$(now)
  "${@:2}" >/dev/null 2>&1
  end=$(now)
  awk -v l="$1" -v s="$start" -v e="$end" -v p="$PAGES" \
    'BEGIN { printf "%-34s %7.1f s  %6.1f pages/min\n", l, e - s, p * 60 / (e - s) }'
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }' >"$W/last"
}

echo "OCR of a $PAGES-page scan on $CORES cores (300 dpi, model eng)"
run "lectorix-cli, one page at a time" env LECTORIX_JOBS=1 "$CLI" --print-text --voice en "$W/scan.pdf"
one=$(cat "$W/last")
run "lectorix-cli, every core" "$CLI" --print-text --voice en "$W/scan.pdf"
all=$(cat "$W/last")
shell_loop() {
  for ((p = 1; p <= PAGES; p++)); do
    pdftoppm -f $p -l $p -r 300 -gray -singlefile "$W/scan.pdf" | tesseract - - -l eng --dpi 300
  done
}
run "shell: pdftoppm | tesseract loop" shell_loop
shell=$(cat "$W/last")
awk -v a="$all" -v o="$one" -v s="$shell" \
  'BEGIN { printf "shell / every core = %.2f, shell / one at a time = %.2f\n", s / a, s / o }'
