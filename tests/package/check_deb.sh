#!/usr/bin/env bash
# Makes the Debian package of a build and checks it as a user would meet it:
# its file list and Depends, the desktop entry and the software centre's
# description through their validators, the manual pages through man, then an
# install and a removal with dpkg into a scratch root (never the machine's
# own), and a conversion by the installed lectorix-cli from another folder.
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lectorix-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
deb="$scratch/out/lectorix_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$scratch/out")"

# The file list.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' >"$scratch/files"
expected=(
  /usr/bin/lectorix /usr/bin/lectorix-cli /usr/libexec/lectorix/lectorix-speak
  /usr/share/lectorix/HAND-M.CUR /usr/share/lectorix/drag.ico /usr/share/lectorix/lectorix.png
  /usr/share/lectorix/Samples
  /usr/share/applications/org.lectorix.Lectorix.desktop
  /usr/share/metainfo/org.lectorix.Lectorix.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/lectorix.svg
  /usr/share/man/man1/lectorix.1.gz /usr/share/man/man1/lectorix-cli.1.gz
)
for size in 16 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/lectorix.png")
done
for f in "${expected[@]}"; do
  grep -qxF "$f" "$scratch/files" || fail "the package lacks $f"
done
[ "$(grep -c '^/usr/share/lectorix/Samples/.*\.pdf$' "$scratch/files")" -ge 1 ] ||
  fail "the package holds no sample PDF"
if outside=$(grep -v '^/usr' "$scratch/files"); then fail "files outside /usr: $outside"; fi
programs=$(grep '^/usr/bin/.' "$scratch/files" | tr '\n' ' ')
[ "$programs" = "/usr/bin/lectorix /usr/bin/lectorix-cli " ] || fail "programs in /usr/bin: $programs"
if owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep .); then
  fail "files not owned by root: $owners"
fi

# The control fields: the project's version, the tools it runs and the
# libraries it links, found by dpkg-shlibdeps.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
# The packages named, without versions; alternatives each count.
needed=$(sed 's/([^)]*)//g; s/|/,/g' <<<"$depends" | tr ',' '\n' | tr -d ' ')
for p in poppler-utils lame espeak-ng-data tesseract-ocr libc6 libstdc++6 libqt6core6 libqt6widgets6 \
  libespeak-ng1 libexttextcat-2.0-0 libexttextcat-data; do
  grep -qxF "$p" <<<"$needed" || fail "Depends lacks $p: $depends"
done

# The desktop entry and the description, as a software centre reads them.
dpkg-deb -x "$deb" "$scratch/unpacked"
desktop="$scratch/unpacked/usr/share/applications/org.lectorix.Lectorix.desktop"
if ! problems=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$problems" ]; then
  fail "desktop-file-validate: $problems"
fi
grep -qx 'MimeType=application/pdf;' "$desktop" || fail "the desktop entry opens no PDF"
grep -qE '^Exec=lectorix %[FU]$' "$desktop" || fail "the desktop entry's Exec takes no files"
appstreamcli validate-tree --no-net "$scratch/unpacked" >"$scratch/appstream.log" 2>&1 ||
  { cat "$scratch/appstream.log" >&2; fail "appstreamcli validate-tree"; }
grep -q "<release version=\"$version\"" \
  "$scratch/unpacked/usr/share/metainfo/org.lectorix.Lectorix.metainfo.xml" ||
  fail "the metainfo does not name release $version"

# The manual pages as man shows them, without a complaint from groff.
for page in lectorix lectorix-cli; do
  warnings=$(MANWIDTH=80 man --warnings -l "$scratch/unpacked/usr/share/man/man1/$page.1.gz" \
    2>&1 >/dev/null) || fail "man -l $page.1.gz"
  [ -z "$warnings" ] || fail "man $page: $warnings"
done

# dpkg -i into a scratch root that knows this machine's copies of the
# dependencies, so that dpkg checks the Depends against them, then dpkg -r.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
touch "$root/var/lib/dpkg/available"
for p in $needed; do
  # One missing here makes dpkg -i refuse the package, as it should.
  dpkg-query -s "$p" >>"$root/var/lib/dpkg/status" 2>/dev/null || continue
  echo >>"$root/var/lib/dpkg/status"
  touch "$root/var/lib/dpkg/info/$(dpkg-query -W -f='${binary:Package}' "$p").list"
done
dpkg_root=(dpkg --root="$root" --log="$root/var/log/dpkg.log" --force-not-root)
"${dpkg_root[@]}" -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
  { cat "$scratch/dpkg.log" >&2; fail "dpkg -i"; }
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' lectorix)" = \
  "install ok installed" ] || fail "dpkg did not install lectorix"

# The installed programs from another folder, with nothing of the build on PATH.
elsewhere="$scratch/elsewhere"
mkdir -p "$elsewhere/out" "$elsewhere/config" "$elsewhere/temp"
cd "$elsewhere"
[ "$("$root/usr/bin/lectorix" --version)" = "lectorix $version" ] || fail "lectorix --version"
sample=$(find "$root/usr/share/lectorix/Samples" -name '*.pdf' | sort | head -n 1)
made=$(XDG_CONFIG_HOME="$elsewhere/config" TEMP="$elsewhere/temp" \
  "$root/usr/bin/lectorix-cli" --rate 10 --out out "$sample" 2>"$scratch/cli.log") ||
  { cat "$scratch/cli.log" >&2; fail "the installed lectorix-cli"; }
mp3="$elsewhere/out/$(basename "${sample%.pdf}").mp3"
[ "$made" = "$mp3" ] || fail "lectorix-cli printed '$made', not $mp3"
lame --silent --decode "$mp3" "$scratch/decoded.wav" || fail "$mp3 does not decode"
[ "$(stat -c %s "$scratch/decoded.wav")" -gt 100000 ] || fail "$mp3 is too short"

"${dpkg_root[@]}" -r lectorix >"$scratch/dpkg.log" 2>&1 ||
  { cat "$scratch/dpkg.log" >&2; fail "dpkg -r"; }
if left=$(find "$root/usr" -mindepth 1 2>/dev/null | grep .); then
  fail "dpkg -r left: $left"
fi
echo "lectorix_${version} builds, validates, installs, converts and goes cleanly."
