#!/bin/bash
# Makes sure the Debian packages the build and the tests need are present.
# As root, missing packages are installed with apt-get; otherwise the
# script names them and fails.
set -e
PACKAGES="cmake make g++ libgtest-dev zip unzip gzip pkg-config libarchive-dev libarchive-tools p7zip-full dpkg-dev groff mandoc man-db clang libclang-rt-14-dev tmux strace libvips-dev chromium nodejs python3-pil $EXTRA_PACKAGES"
missing=
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
# Debian's npm package, unless the nodejs installed brings npm itself (and
# then conflicts with that package).
command -v npm > /dev/null || missing="$missing npm"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing missing packages:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq $missing
else
  echo "Missing Debian packages:$missing"
  echo "Install them with: sudo apt-get install$missing"
  exit 1
fi
