#!/bin/bash
# Lays out the bundled example in DIR (default example/run): the config
# file and CSVs of example/, and an incoming/ directory of picture files
# generated here, so no binaries are committed.  The pictures are made from
# fixed text, so their sizes and CRCs match the CSVs.
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
DIR=${1:-$HERE/run}
rm -rf "$DIR"
mkdir -p "$DIR/csv" "$DIR/incoming/camera" "$DIR/incoming/old disk"
cp "$HERE/collections.cfg" "$DIR/"
cp "$HERE/partner_report.txt" "$DIR/"   # a trading partner's report
cp "$HERE"/csv/*.csv "$DIR/csv/"

# picture FILE SEED SIZE: a JPEG-framed file (SOI ... EOI) of SIZE bytes.
picture() {
  { printf '\377\330\377\340'; yes "Marigold example picture $2" | head -c $(($3 - 6)); printf '\377\331'; } > "$1"
}

cd "$DIR/incoming"
picture camera/IMG_0001.jpg sunset1 14000     # Sunset Beach sunset01.jpg, under another name
picture camera/IMG_0002.jpg sunset2 21000     # in both collections
picture "old disk/sunset03.jpg" sunset3 17500  # last two bytes lost, repaired below
printf '\000\000' | dd of="old disk/sunset03.jpg" bs=1 seek=17498 conv=notrunc status=none
picture "old disk/lake01.jpg" lake1 9000      # junk appended behind the picture
head -c 100 /dev/zero >> "old disk/lake01.jpg"
picture camera/IMG_0003.jpg lake2 12000       # Mountain Lakes lake02.jpg
cp camera/IMG_0003.jpg "old disk/copy of lake02.jpg"   # a duplicate
picture camera/holiday.jpg holiday 8000       # not in any collection
picture "old disk/sunset04.jpg" sunset4 16000  # cut short: set aside as bad
truncate -s 9000 "old disk/sunset04.jpg"
echo "Example laid out in $DIR"
