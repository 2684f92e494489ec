# Shared by run.sh and test.sh: installs the Debian packages that are missing.
# Uses apt-get directly as root and through sudo otherwise.
LECTORIX_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libespeak-ng-dev espeak-ng-data espeak-ng libtag1-dev
  flite1-dev libflite1 libsoxr-dev
  poppler-utils lame
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra
  xvfb xauth
  googletest libgtest-dev libbenchmark-dev
  libexttextcat-dev libexttextcat-data
  qpdf libqpdf-dev fonts-liberation clang-format enscript ghostscript
  dpkg-dev file desktop-file-utils appstream man-db parallel
)

lectorix_install_missing() {
  local missing=()
  for p in "${LECTORIX_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
