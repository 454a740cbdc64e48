#!/bin/bash
# Makes sure the Debian packages the build and the tests need are present.
# `deps.sh build` checks only what building and running the program needs
# (scripts/demo.sh); plain `deps.sh` checks everything the tests, the fuzz
# targets and the package check use as well (scripts/test.sh).
# As root, missing packages are installed with apt-get; otherwise the
# script names them and fails.
set -e
# What building and running the program needs.  A library the program
# links belongs here and on the full line below.
BUILD_PACKAGES="cmake make g++ gzip pkg-config libarchive-dev zip libutf8proc-dev libvips-dev"
PACKAGES="cmake make g++ libgtest-dev zip unzip gzip pkg-config libarchive-dev libarchive-tools p7zip-full dpkg-dev groff mandoc man-db clang libclang-rt-14-dev tmux strace lintian git bash-completion zsh fish python3 libutf8proc-dev libvips-dev chromium nodejs python3-pil g++-aarch64-linux-gnu qemu-user-static libarchive-dev:arm64 libstdc++6:arm64 libutf8proc-dev:arm64 btrfs-progs $EXTRA_PACKAGES"
[ "$1" = build ] && PACKAGES=$BUILD_PACKAGES
# Another package manager may be at work (an unattended upgrade, a second
# install): apt-get waits this long for the dpkg lock instead of failing.
LOCK_WAIT=${DEPS_LOCK_WAIT:-600}
missing=
for p in $PACKAGES; do
  # A package whose triggers are still to run is installed and usable.
  # One line per architecture installed (libarchive-dev and :arm64).
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null |
      grep -qE "^(install|hold) ok (installed|triggers-pending|triggers-awaited)$"; then
    missing="$missing $p"
  fi
done
# Debian's npm package, unless the nodejs installed brings npm itself (and
# then conflicts with that package).
[ "$1" = build ] || command -v npm > /dev/null || missing="$missing npm"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing missing packages:$missing"
  export DEBIAN_FRONTEND=noninteractive
  # The arm64 build links the arm64 libarchive (Debian multiarch).
  case "$missing" in *:arm64*)
    dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64 ;;
  esac
  # The lock timeout covers dpkg's lock, not the package lists' lock that
  # another `apt-get update` holds: that one is waited for here.
  deadline=$((SECONDS + LOCK_WAIT))
  while ! out=$(apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" update -qq 2>&1); do
    if ! grep -q "Could not get lock" <<<"$out" || [ $SECONDS -ge $deadline ]; then
      echo "$out" >&2
      exit 1
    fi
    echo "Waiting for another apt-get to release the package lists"
    sleep 1
  done
  [ -z "$out" ] || echo "$out"
  # shellcheck disable=SC2086
  apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" install -y -qq $missing
else
  echo "Missing Debian packages:$missing"
  echo "Install them with: sudo apt-get install$missing"
  exit 1
fi
