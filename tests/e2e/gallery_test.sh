#!/bin/bash
# The gallery (--gallery): the option, the pages and what they say, the
# thumbnails made once and shared, hostile pictures, and the safety of
# the files it writes.  The pictures are real JPEG, PNG and GIF files
# (tests/browser/make_gallery_fixture.py); the browser's view of the same
# gallery is tests/browser/gallery_test.sh.
source "$(dirname "$0")/lib.sh"

FIXTURE="$E2E_DIR/../browser/make_gallery_fixture.py"

# The fixture in the current directory.
make_site() { /usr/bin/python3 "$FIXTURE" . || fail "fixture"; }

# A listing of FILE names with their modification times and inodes.
stamps() { (cd "$1" && find . -type f -printf '%p %T@ %i\n' | sort); }

test_option_forms() {
  make_site
  mkdir reports
  local form dir
  while IFS='|' read -r form dir; do
    CURRENT_TEST="${FUNCNAME[0]} ($form)"
    rm -rf reports/gallery elsewhere "$HOME/.mg-e2e-gallery"
    mg -drreports/ "$form" collections.cfg
    expect_rc 0
    expect_file "$dir/index.html"
    expect_file "$dir/Sunset_Beach.html"
    expect_line "$OUT" "Writing gallery $(realpath -m "$dir")/ ..."
    expect_not_contains "$OUT" "Nothing to do"
  done <<'EOF'
--gallery|reports/gallery
--gallery=elsewhere/site|elsewhere/site
--gallery=elsewhere|elsewhere
EOF
  CURRENT_TEST=${FUNCNAME[0]}
  # From the head of the config file as well.
  rm -rf gallery
  { printf -- '--gallery\n'; cat collections.cfg; } > head.cfg
  mg head.cfg
  expect_rc 0
  expect_file gallery/index.html
  # Without a directory behind the '=', and words that only begin alike.
  mg --gallery= collections.cfg
  expect_rc 1
  expect_contains "$OUT" "ERROR: --gallery= needs a directory behind the '='"
  local word
  for word in --galleryx --gallery-dir=x --Gallery --gall; do
    mg "$word" collections.cfg
    expect_rc 0
    expect_contains "$OUT" "marigold [switches] configfile [sourcepaths]" "$word"
  done
  mg --version
  expect_eq "$OUT" "Marigold 1.81" "--version"
}

test_pages_show_the_collections() {
  make_site
  mg --gallery collections.cfg
  expect_rc 0
  expect_eq "$ERR" "" "stderr"
  local page=gallery/Sunset_Beach.html index=gallery/index.html
  local text
  text=$(cat "$page")
  # Markup of names and descriptions is text, never tags.
  expect_not_contains "$text" "<script" "$page"
  expect_contains "$text" '&lt;script&gt;alert(1)&lt;b&gt;.gif' "$page"
  expect_contains "$text" '&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; more' "$page"
  expect_contains "$text" 'alt="say &quot;cheese&quot;.png"' "$page"
  # Links to the pictures are relative and percent-encoded.
  expect_contains "$text" 'href="../Sunset%20Beach/%C3%89t%C3%A9%20au%20lac.jpg"' "$page"
  expect_contains "$text" 'href="../Sunset%20Beach/%3Cscript%3Ealert%281%29%3Cb%3E.gif"' "$page"
  # The tiles: missing, wrong size, damaged, extra.
  expect_contains "$text" '<li class="tile missing"><span class="pic"><span class="ph">missing</span></span><p class="name">lost &lt;one&gt;.jpg</p><p class="info">21,000 bytes</p>' "$page"
  expect_contains "$text" 'wrong size: ' "$page"
  expect_contains "$text" "title=\"can't show: damaged picture: " "$page"
  expect_contains "$text" '<h2>Extra files</h2>' "$page"
  expect_contains "$text" 'alt="stray.jpg"' "$page"
  expect_contains "$text" '6 of 8 pictures · 1 wrong size · 1 extra file' "$page"
  # Tiles in the CSV's order, not sorted by name.
  expect_eq "$(grep -o '<p class="name">[^<]*' "$page" | head -3 | sed 's/.*>//')" "sunset01.jpg
Été au lac.jpg
say &quot;cheese&quot;.png" "tile order"
  # Every image has its size and loads lazily.
  expect_eq "$(grep -o '<img [^>]*>' "$page" "$index" | grep -vc 'width="[0-9]*" height="[0-9]*" loading="lazy"')" "0" "images without size"
  # The E-CSV's sub-directories are headings, in the CSV's order.
  expect_eq "$(grep -o '<h2>[^<]*' 'gallery/Été_à_Paris.html' | sed 's/<h2>//')" "Jour
Nuit" "E-CSV headings"
  # The index: the groups as the summary has them, and a strip of pictures.
  text=$(cat "$index")
  expect_eq "$(grep -o '<h2>[^<]*' "$index" | sed 's/<h2>//')" "Incomplete (2)
Not started (1)" "groups"
  expect_contains "$text" '<a href="%C3%89t%C3%A9_%C3%A0_Paris.html">Été à Paris</a>' "$index"
  expect_contains "$text" '<div class="strip"><img src="thumbs/' "$index"
  # Nothing but the pages and the thumbnails, and no temporary left.
  expect_eq "$(cd gallery && find . -name '.*' -o -type f ! -name '*.html' ! -path './thumbs/*' | grep -v '^\.$')" "" "other files"
  expect_eq "$(ls gallery/thumbs | grep -vc -E '^[0-9]+-p?[0-9A-F]+\.([0-9]+x[0-9]+\.jpg|bad)$')" "0" "thumbnail names"
}

test_second_run_decodes_nothing() {
  make_site
  mg --gallery collections.cfg
  expect_rc 0
  expect_contains "$OUT" "Making 11 thumbnails ..."
  local before
  before=$(stamps gallery)
  sleep 1.1
  mg --gallery collections.cfg
  expect_rc 0
  expect_not_contains "$OUT" "thumbnails"
  expect_not_contains "$OUT" "Can't show"
  # Nothing is written again: the index tells when it last changed.
  expect_eq "$(diff <(echo "$before") <(stamps gallery) | grep '^>' | cut -d' ' -f2)" "" "files written again"
  # A new picture gets its thumbnail, its page and the index change; the
  # other pages stay as they were.
  cp "Sunset Beach/sunset01.jpg" "Sunset Beach/copy.jpg"
  mg --gallery collections.cfg
  expect_contains "$OUT" "Making 1 thumbnails ..."
  expect_eq "$(diff <(echo "$before") <(stamps gallery) | grep '^>' | cut -d' ' -f2 | grep -v thumbs/)" "./Sunset_Beach.html
./index.html" "files written for the new picture"
}

test_the_same_picture_has_one_thumbnail() {
  make_site
  mkdir Twins
  cp "Sunset Beach/sunset01.jpg" Twins/a.jpg
  cp "Sunset Beach/sunset01.jpg" Twins/b.jpg
  { csv_line a.jpg Twins/a.jpg; csv_line b.jpg Twins/b.jpg; } > Twins_2.csv
  printf 'Twins\n' >> collections.cfg
  mg --gallery collections.cfg
  expect_rc 0
  local key
  key="$(stat -c %s Twins/a.jpg)-$(crc_of Twins/a.jpg)"
  expect_eq "$(ls gallery/thumbs | grep -c "^$key\.")" "1" "thumbnails of $key"
  expect_eq "$(grep -c "thumbs/$key\." gallery/Twins.html gallery/Sunset_Beach.html | cut -d: -f2 | tr '\n' ' ')" "2 1 " "uses"
  expect_contains "$(cat gallery/index.html)" "<h2>Complete (1)</h2>"
}

# Pictures that must not be decoded: a PNG that claims 100,000 x 100,000
# pixels, a text named .jpg, an empty file, a directory named like a
# picture.  Each gets its tile with the reason, and the run goes on.
test_hostile_pictures() {
  mkdir Hostile
  /usr/bin/python3 - <<'EOF'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"\0" * 1000)) + chunk(b"IEND", b"")
open("Hostile/huge.png", "wb").write(png)
open("Hostile/text.jpg", "w").write("not a picture at all\n")
EOF
  : > Hostile/empty.jpg
  { csv_line huge.png Hostile/huge.png; csv_line text.jpg Hostile/text.jpg
    printf 'empty.jpg,1,00000000,?\n'; } > Hostile_3.csv
  printf -- '-u\nHostile\n' > collections.cfg
  mg --gallery collections.cfg
  expect_rc 0
  local page
  page=$(cat gallery/Hostile.html)
  expect_contains "$page" "title=\"can't show: too large to decode (10000 megapixels)\""
  expect_contains "$page" "title=\"can't show: not a JPEG, PNG, GIF, WebP or TIFF picture\""
  expect_contains "$page" "wrong size: 0 bytes, the CSV says 1"
  expect_contains "$OUT" "Can't show 3 of the pictures (the log says why)"
  expect_eq "$(ls gallery/thumbs | grep -c '\.bad$')" "3" "failures kept"
}

test_with_a_sorting_run() {
  make_site
  mkdir incoming
  mv "Sunset Beach/sunset01.jpg" incoming/pic.jpg
  mg --gallery collections.cfg incoming
  expect_rc 0
  expect_contains "$OUT" "1 Files Copied"
  expect_contains "$(cat gallery/Sunset_Beach.html)" '<li class="tile have"><a class="pic" href="../Sunset%20Beach/sunset01.jpg">'
  # After a report run too, whose check the gallery takes over.
  rm -rf gallery
  mg --gallery -rh collections.cfg
  expect_rc 0
  expect_eq "$(grep -c 'Checking for pics on HD' marigold.log)" "1" "checks"
  expect_contains "$(cat gallery/Sunset_Beach.html)" '6 of 8 pictures · 1 wrong size · 1 extra file'
}

test_extra_files_counted_once_when_freshened() {
  make_site
  mkdir incoming
  mv "Sunset Beach/tall.jpg" incoming/pic.jpg
  mg --gallery -rrfe collections.cfg incoming
  expect_rc 0
  expect_contains "$(cat gallery/Sunset_Beach.html)" '6 of 8 pictures · 1 wrong size · 1 extra file'
  expect_eq "$(grep -c 'stray.jpg' 'Sunset Beach.txt')" "1" "extra file in the report"
}

test_never_writes_outside_its_directory() {
  make_site
  # Inside a collection's pictures its thumbnails would be extra files.
  mg --gallery="Sunset Beach/site" collections.cfg
  expect_rc 1
  expect_contains "$OUT" "ERROR: The gallery directory $PWD/Sunset Beach/site/ lies inside the pictures of collection Sunset Beach"
  expect_no_file "Sunset Beach/site"
  # A thumbs/ that is a link leads nowhere.
  mkdir -p gallery outside
  ln -s ../outside gallery/thumbs
  mg --gallery collections.cfg
  expect_rc 1
  expect_contains "$OUT" "ERROR: Gallery directory $PWD/gallery/thumbs/ is not a directory"
  expect_eq "$(ls -A outside)" "" "outside"
  # A page name that is a link is replaced, not written through.
  rm gallery/thumbs
  ln -s ../outside/page gallery/Sunset_Beach.html
  mg --gallery collections.cfg
  expect_rc 0
  expect_eq "$(ls -A outside)" "" "outside"
  if [ -L gallery/Sunset_Beach.html ]; then fail "the page is still a link"; fi
}

test_leftovers_of_a_killed_run_go() {
  make_site
  mkdir -p gallery/thumbs
  # A process number that runs no more.
  local gone=4000000
  printf 'half' > "gallery/thumbs/.mg-$gone-1.part"
  printf 'half' > "gallery/.mg-$gone-7.part"
  mg --gallery collections.cfg
  expect_rc 0
  expect_no_file "gallery/thumbs/.mg-$gone-1.part"
  expect_no_file "gallery/.mg-$gone-7.part"
  expect_contains "$OUT" "Removing $PWD/gallery/thumbs/.mg-$gone-1.part, left behind by an interrupted run"
}

# A full disk: the run ends with the error, and what stood there before
# stays whole: no half page under a page's name, no temporary left.
test_a_full_disk_leaves_the_old_gallery() {
  if [ "$(id -u)" != 0 ]; then
    echo "SKIP ${FUNCNAME[0]}: needs root to mount a small tmpfs" >&2
    return
  fi
  make_site
  mkdir gallery result
  OUT=$(unshare -m sh -c '
    mount -t tmpfs -o size=48k tmpfs gallery || exit 99
    printf "old index\n" > gallery/index.html
    "$0" --gallery collections.cfg > result/out 2>&1
    rc=$?
    (cd gallery && find . -name ".mg-*") > result/temporaries
    cp gallery/index.html result/index.html
    exit $rc' "$MARIGOLD")
  RC=$?
  if [ "$RC" = 99 ]; then
    echo "SKIP ${FUNCNAME[0]}: cannot mount a tmpfs here" >&2
    return
  fi
  expect_rc 1
  expect_contains "$(cat result/out)" "ERROR: Can't write $PWD/gallery/"
  expect_contains "$(cat result/out)" "No space left on device"
  expect_file_eq result/temporaries ""
  expect_file_eq result/index.html "old index"
}

run_tests
