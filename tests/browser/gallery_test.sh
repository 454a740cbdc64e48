#!/bin/bash
# The gallery in a real browser: makes a collection of real JPEG, PNG and
# GIF pictures (a damaged one, accented, quoted and <script> names among
# them), writes its gallery and has chromium check every page
# (gallery_check.mjs).  Usage: gallery_test.sh MARIGOLD SCREENSHOT_DIR
set -e
MARIGOLD=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SHOTS=${2:?usage: $0 path/to/marigold screenshot-dir}
HERE=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$HERE/node_modules/puppeteer-core" ]; then
  echo "puppeteer-core is not installed: run 'npm ci' in $HERE (scripts/test.sh does)" >&2
  exit 1
fi
mkdir -p "$SHOTS"
SHOTS=$(cd "$SHOTS" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
/usr/bin/python3 "$HERE/make_gallery_fixture.py" "$WORK/site"
cd "$WORK/site"
"$MARIGOLD" --gallery collections.cfg > "$WORK/out.txt" 2>&1 || { cat "$WORK/out.txt"; exit 1; }
# The same again: nothing new to decode, and the pages still check out.
"$MARIGOLD" --gallery collections.cfg > "$WORK/out2.txt" 2>&1 || { cat "$WORK/out2.txt"; exit 1; }
if grep -q "Making .* thumbnails" "$WORK/out2.txt"; then
  echo "the second run made thumbnails again" >&2
  exit 1
fi
node "$HERE/gallery_check.mjs" "$WORK/site/gallery" "$SHOTS"
