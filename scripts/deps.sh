#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, when missing.
# Usage: scripts/deps.sh [--test]   (--test adds the independent tools the tests use)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libtiff-dev libopenjp2-7-dev libgif-dev libmng-dev
  libraw-dev libtinyxml2-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev
  libsqlite3-dev libcairo2-dev libx11-dev libicu-dev gettext
  fonts-dejavu-core fonts-dejavu-extra fonts-wqy-microhei fonts-tlwg-garuda-ttf
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
             imagemagick libtiff-tools libjpeg-turbo-progs libopenjp2-tools
             libimage-exiftool-perl netpbm xvfb python3-jsonschema
             libwmf-bin fonts-urw-base35)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}" >&2
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
