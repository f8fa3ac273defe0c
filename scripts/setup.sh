#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config ccache git
  clang libclang-rt-14-dev llvm-14
  # Qt 6 and the source editor
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-multimedia-dev
  qt6-image-formats-plugins qt6-5compat-dev libqscintilla2-qt6-dev
  # icons: freedesktop theme used when the desktop sets none, and its SVG engine
  breeze-icon-theme libqt6svg6
  # libraries
  libglib2.0-dev libarchive-dev libzip-dev zlib1g-dev libjpeg-dev libpng-dev
  libtiff-dev libgcab-dev liblhasa-dev libmspack-dev libgsf-1-dev libsodium-dev
  # media back end
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  timgm6mb-soundfont
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox fonts-dejavu-core fonts-liberation2 trayer xdotool hyperfine time
  xdg-utils xdg-user-dirs
  # outside tools used as test oracles
  zip unzip arj gcab cabextract jlha-utils lhasa arc nomarch sharutils ncompress
  libarchive-tools
  7zip
  unace
  imagemagick netpbm giflib-tools libtiff-tools trash-cli xclip desktop-file-utils
  python3-xlrd python3-nacl catdoc antiword pandoc poppler-utils
  enscript
  libjpeg-turbo-progs libxcb1-dev
  libreoffice-writer-nogui
  abiword
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

echo "setup: installing ${#missing[@]} package(s): ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}" >/dev/null
