#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: quiet when everything is present; runs apt-get update only when
# something has to be installed.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git python3
  clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  # peers for the image formats
  libtiff-dev libtiff-tools imagemagick
  # page renderer and fonts
  libfreetype-dev libharfbuzz-dev
  fonts-dejavu-core fonts-liberation fonts-freefont-ttf fonts-urw-base35
  fonts-crosextra-carlito fonts-crosextra-caladea fonts-noto-core
  fonts-go xfonts-scalable
  # further training faces (designs of their own, no lineage of a measured face)
  fonts-linuxlibertine fonts-paratype fonts-sil-gentiumplus fonts-yrsa-rasa fonts-ebgaramond
  fonts-roboto-slab fonts-roboto-unhinted fonts-cantarell fonts-oxygen fonts-anonymous-pro
  fonts-jetbrains-mono fonts-inconsolata fonts-vollkorn fonts-cmu fonts-inter fonts-sil-andika
  fonts-karla fonts-courier-prime fonts-mononoki fonts-fantasque-sans fonts-firacode fonts-league-mono
  # faces the trainer only measures against
  fonts-adf-baskervald fonts-gnutypewriter fonts-oldstandard fonts-junicode fonts-sil-charis
  # faces in no list of data/, only rendered by the accuracy benchmark's
  # bench/accuracy/make_unlisted_corpus.sh
  fonts-open-sans fonts-lato fonts-cardo fonts-stix fonts-cabin fonts-junction
  # word lists for the dictionary builder
  wamerican wamerican-small
  # spelling peer of the word verification benchmark
  hunspell hunspell-en-us libhunspell-dev
  # OCR peers for the accuracy harness
  tesseract-ocr tesseract-ocr-eng ocrad libtesseract-dev
  # Qt programs, printing, scanning
  qt6-base-dev libcups2-dev cups cups-bsd cups-client sane-utils libsane-dev
  # document readers used as peers by the export tests
  unrtf libwpd-tools libwps-tools python3-xlrd tidy abiword gnumeric libwpg-tools
  # barcodes for Markora's reader and its peer, PostScript for the printing
  # checks, the clipboard
  zbar-tools zint barcode ghostscript xclip
  # checks of the installed suite: desktop entries, MIME types, pkg-config
  desktop-file-utils libxml2-utils shared-mime-info xdg-utils libfile-mimeinfo-perl
  # a real X server and a user's keyboard and mouse for the desktop tests
  xvfb xdotool xclip
  # barcode generators, their rasterizer and a reader as peers
  zbar-tools zint barcode ghostscript
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
