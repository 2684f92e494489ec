#!/usr/bin/env bash
# The manual pages list the options that --help lists, no more and no fewer,
# for lectorix and for lectorix-cli, and man shows them without a complaint.
# An option is a help line "  --name ..." and, in the page's OPTIONS section
# as man shows it, a tag line "       --name ...".
# Usage: check_man_pages.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
status=0
for program in lectorix lectorix-cli; do
  page="$build/man/$program.1"
  help=$("$build/bin/$program" --help | sed -nE 's/^  (--[a-z][a-z-]*).*/\1/p' | sort -u)
  [ -n "$help" ] || { echo "FAIL: $program --help lists no option" >&2; status=1; }
  if ! shown=$(MANWIDTH=100 man --warnings -l "$page" 2>"$warnings"); then
    echo "FAIL: man -l $page" >&2
    status=1
  fi
  if [ -s "$warnings" ]; then
    echo "FAIL: man $program:" >&2
    cat "$warnings" >&2
    status=1
  fi
  listed=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$shown" |
    sed -nE 's/^       (--[a-z][a-z-]*).*/\1/p' | sort -u)
  if ! diff_out=$(diff <(echo "$help") <(echo "$listed")); then
    echo "FAIL: $program: --help (<) and $program(1) (>) list other options:" >&2
    echo "$diff_out" | grep '^[<>]' >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "The manual pages list the options of --help."
exit "$status"
