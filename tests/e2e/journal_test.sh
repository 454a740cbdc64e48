#!/bin/bash
# The journal of a run, --runs and --undo: a run that changes something
# leaves a journal in the state directory; an undo brings the tree back as
# it was, leaves what changed since, and trusts no record outside the
# run's directories.
source "$(dirname "$0")/lib.sh"

RUNS() { echo "$XDG_STATE_HOME/marigold/runs"; }

# A mixed collection: Sunset (sun1..sun4), Lakes (lake1, and lake2 which
# is Sunset's sun3 too); in/ holds new pictures, a duplicate, a picture of
# both collections, one with a zeroed ending (repaired), a bad one, a zip
# with two members, a file in no catalogue under a name with an accent,
# blanks and a quote; Sunset/sun4.jpg stands there with the wrong size.
write_mixed() {
  make_pic pics/p1 3000
  make_pic pics/p2 4000
  make_pic pics/p3 5000
  make_pic pics/p4 6000
  make_pic pics/p5 7000
  make_pic pics/p6 8000
  {
    csv_line sun1.jpg pics/p1
    csv_line sun2.jpg pics/p2
    csv_line sun3.jpg pics/p4
    csv_line sun4.jpg pics/p5
  } > Sunset_4.csv
  { csv_line lake1.jpg pics/p3; csv_line lake2.jpg pics/p4; csv_line lake3.jpg pics/p6; } > Lakes_3.csv
  printf -- '-u\nSunset\nLakes\n' > collections.cfg
  mkdir -p in/sub Sunset pack
  cp pics/p1 "in/Café au lait.jpg"
  cp pics/p1 in/sub/again.jpg
  cp pics/p4 in/both.jpg
  cp pics/p5 in/five.jpg
  cp pics/p2 in/zeroed.jpg
  printf '\000\000' | dd of=in/zeroed.jpg bs=1 seek=3998 conv=notrunc status=none
  head -c 1234 /dev/urandom > in/lake3.jpg            # bad: the name, not the bytes
  cp pics/p3 pack/x.jpg
  cp pics/p6 pack/y.jpg
  (cd pack && zip -q -X ../in/two.zip x.jpg y.jpg)
  rm -rf pack
  head -c 999 /dev/urandom > "in/it's new.jpg"
  head -c 100 /dev/urandom > Sunset/sun4.jpg           # wrong size: replaced
  touch -d @1500000000.123456789 in/* in/sub/* Sunset/*
}

# Every path below . (the log, the journal aside) with its size, CRC and
# modification time in nanoseconds; directories by name.
tree_state() {
  find . -mindepth 1 \( -name marigold.log -o -path ./state -o -path ./home \) -prune -o \
    -type d -printf 'dir %P\n' -o -type f -printf '%P %s %T@\n' | sort |
    while read -r kind rest; do
      if [ "$kind" = dir ]; then
        echo "dir $rest"
      else
        # Names may hold blanks: the size and time are the last fields.
        local line="$kind $rest" name size time
        time=${line##* }; line=${line% *}; size=${line##* }; name=${line% *}
        echo "$name $size $time $(crc_of "$name")"
      fi
    done
}

journal_of_run() { ls "$(RUNS)"/*.jsonl | head -n 1; }

test_a_move_is_journaled_change_by_change() {
  write_mixed
  mg -m collections.cfg in
  expect_rc 0
  local journal
  journal=$(journal_of_run)
  [ -f "$journal" ] || { fail "no journal in $(RUNS)"; return; }
  expect_eq "$(ls "$(RUNS)" | wc -l)" 1 "journals"
  local text
  text=$(cat "$journal")
  expect_contains "$(head -n 1 "$journal")" "{\"op\":\"run\",\"time\":"
  expect_contains "$(head -n 1 "$journal")" "\"cwd\":\"$PWD\",\"argv\":[\"$MARIGOLD\",\"-m\",\"collections.cfg\",\"in\"],\"version\":\"Marigold 1.81\""
  # The new picture moved by renaming, its name written as it is.
  expect_contains "$text" "{\"op\":\"rename\",\"from\":\"$PWD/in/Café au lait.jpg\",\"to\":\"$PWD/Sunset/sun1.jpg\",\"size\":3000,"
  # The duplicate and the wrong-sized target went to the wastebasket.
  expect_contains "$text" "{\"op\":\"rename\",\"from\":\"$PWD/in/sub/again.jpg\",\"to\":\"$PWD/MarigoldWaste/again.jpg\""
  expect_contains "$text" "{\"op\":\"rename\",\"from\":\"$PWD/Sunset/sun4.jpg\",\"to\":\"$PWD/MarigoldWaste/sun4.jpg\""
  # The picture of two collections: two copies, then the source deleted,
  # the journal naming a copy that holds its bytes.
  expect_contains "$text" "{\"op\":\"write\",\"path\":\"$PWD/Sunset/sun3.jpg\",\"size\":6000,\"crc\":\"$(crc_of pics/p4)\","
  expect_contains "$text" "\"replaced\":false,\"from\":\"$PWD/in/both.jpg\"}"
  expect_contains "$text" "{\"op\":\"delete\",\"path\":\"$PWD/in/both.jpg\",\"size\":6000,"
  expect_contains "$text" "\"crc\":\"$(crc_of pics/p4)\"}"
  # The repaired picture and the sorted archive: no target holds their
  # bytes, so they are kept in the wastebasket.
  expect_contains "$text" "{\"op\":\"rename\",\"from\":\"$PWD/in/zeroed.jpg\",\"to\":\"$PWD/MarigoldWaste/zeroed.jpg\""
  expect_contains "$text" "{\"op\":\"rename\",\"from\":\"$PWD/in/two.zip\",\"to\":\"$PWD/MarigoldWaste/two.zip\""
  # What stays in the download folder, and why.
  expect_contains "$text" "{\"op\":\"left\",\"path\":\"$PWD/in/it's new.jpg\",\"why\":\"in no catalogue\"}"
  expect_eq "$(tail -n 1 "$journal")" '{"op":"end","status":0}' "the last record"
  # Every line is one JSON object.
  python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]' "$journal" ||
    fail "the journal is not JSON Lines"
  # Write-ahead: each rename's record stands before the next change.
  expect_file MarigoldWaste/zeroed.jpg
  expect_file MarigoldWaste/two.zip
}

# Runs that change nothing but the log write no journal, not even the
# state directory; without the new options the console is as it was.
test_a_run_that_changes_nothing_leaves_no_journal() {
  write_mixed
  rm -f in/*.zip in/zeroed.jpg in/lake3.jpg
  mg -m collections.cfg in
  rm -rf "$XDG_STATE_HOME"
  mg collections.cfg in
  expect_rc 0
  expect_line "$OUT" "   0 Files Copied"
  expect_no_file "$XDG_STATE_HOME"
  mg --runs
  expect_eq "$OUT" "No runs journaled in $PWD" "--runs without journals"
}

# The main promise: a mixed move, undone, leaves every path, size, CRC and
# time stamp as before; a second undo changes nothing.
test_undo_brings_the_tree_back() {
  write_mixed
  local before after
  before=$(tree_state)
  mg -m collections.cfg in
  expect_rc 0
  expect_line "$OUT" "Moved Café au lait.jpg to $PWD/Sunset/sun1.jpg"
  mg --undo
  expect_rc 0
  expect_line "$OUT" "   0 changes could not be undone"
  expect_line "$OUT" "Moved back $PWD/Sunset/sun1.jpg to $PWD/in/Café au lait.jpg"
  after=$(tree_state)
  expect_eq "$after" "$before" "the tree after the undo"
  # The undo is journaled, and the run shows as undone.
  mg --runs
  expect_contains "$OUT" "(undone)"
  expect_contains "$OUT" "(undo of "
  # Again, by name: nothing changes.
  local run
  run=$(ls "$(RUNS)" | head -n 1)
  mg --undo "$run"
  expect_rc 0
  expect_line "$OUT" "   0 changes undone"
  expect_line "$OUT" "   0 changes could not be undone"
  expect_eq "$(tree_state)" "$before" "the tree after a second undo"
  # Without a name there is nothing left to undo.
  mg --undo
  expect_contains "$OUT" "Nothing to undo"
}

# A target edited after the run stays as the user left it and is named;
# everything else comes back.
test_undo_keeps_what_changed_since() {
  write_mixed
  local before
  before=$(tree_state)
  mg -m collections.cfg in
  printf 'edited' >> Lakes/lake2.jpg
  mg --undo
  expect_line "$OUT" "Not restored: $PWD/Lakes/lake2.jpg (changed since the run)"
  expect_line "$OUT" "   1 changes could not be undone"
  # lake2 was a copy of both.jpg, which came back from Sunset/sun3.jpg.
  expect_same in/both.jpg pics/p4
  local expected
  expected=$(printf '%s\n' "$before" "dir Lakes" "Lakes/lake2.jpg 6006 $(find Lakes/lake2.jpg -printf %T@) $(crc_of Lakes/lake2.jpg)" | sort)
  expect_eq "$(tree_state)" "$expected" "the tree but for the edited target"
}

# A run killed in the middle (kill -9 while it moves) leaves a journal
# that the undo can use: the tree comes back whole.
test_undo_after_a_killed_run() {
  local i
  : > A_1.csv
  : > B_1.csv
  mkdir in
  for i in $(seq 1 300); do
    make_pic "pics/f$i" $((20000 + i))
    csv_line "a$i.jpg" "pics/f$i" >> A_1.csv
    # Every third picture belongs to both: copied twice, deleted later.
    [ $((i % 3)) = 0 ] && csv_line "b$i.jpg" "pics/f$i" >> B_1.csv
    cp "pics/f$i" "in/f$i.jpg"
  done
  touch -d @1500000000.5 in/*
  printf -- '-u\nA\nB\n' > collections.cfg
  local before
  before=$(tree_state)
  MARIGOLD_READERS=0 "$MARIGOLD" -m collections.cfg in > /dev/null 2>&1 &
  local pid=$!
  # Killed once the journal holds a good part of the run.
  local journal="" waited=0
  while [ $waited -lt 2000 ]; do
    journal=$(ls "$(RUNS)"/*.jsonl 2>/dev/null | head -n 1)
    [ -n "$journal" ] && [ "$(wc -l < "$journal")" -ge 150 ] && break
    sleep 0.01
    waited=$((waited + 1))
  done
  kill -9 $pid 2>/dev/null
  { wait $pid; } 2>/dev/null
  local rc=$?
  [ $rc = 137 ] || echo "note: the run ended before the kill (exit code $rc)" >&2
  [ -n "$journal" ] || { fail "the killed run left no journal"; return; }
  [ $rc = 137 ] && expect_not_contains "$(tail -n 1 "$journal")" '"op":"end"' "the killed run's last record"
  mg --undo
  expect_rc 0
  expect_line "$OUT" "   0 changes could not be undone"
  expect_eq "$(tree_state)" "$before" "the tree after undoing the killed run"
}

# The same with the kill at a fixed place: the file-size limit's signal
# while the run writes a copy of the large picture.
test_undo_after_a_run_killed_while_writing() {
  make_pic pics/p 3000
  make_pic pics/big 40000
  { csv_line a.jpg pics/p; csv_line big.jpg pics/big; } > A_1.csv
  { csv_line a.jpg pics/p; csv_line big.jpg pics/big; } > B_1.csv
  printf -- '-u\nA\nB\n' > collections.cfg
  mkdir in && cp pics/p in/a.jpg && cp pics/big in/z.jpg
  local before rc
  before=$(tree_state)
  rc=$( (bash -c 'ulimit -f 24; exec "$0" -m -l collections.cfg in' "$MARIGOLD" >/dev/null 2>&1; echo $?) 2>/dev/null)
  [ $rc -gt 128 ] || fail "marigold was not killed (exit code $rc)"
  mg --undo
  expect_rc 0
  expect_line "$OUT" "   0 changes could not be undone"
  expect_eq "$(tree_state)" "$before" "the tree after undoing the killed run"
}

# Journals that cannot be trusted: a cut or foreign file changes nothing;
# records naming a system directory, a path outside the run's
# directories, or a ".." are refused one by one.
test_undo_refuses_untrusted_records() {
  mkdir -p "$(RUNS)" keep
  echo precious > keep/file.jpg
  local crc
  crc=$(crc_of keep/file.jpg)
  local first="{\"op\":\"run\",\"time\":\"2027-01-01T00:00:00Z\",\"cwd\":\"$PWD/keep\",\"argv\":[\"marigold\"],\"version\":\"Marigold 1.81\"}"
  # Not JSON at all.
  printf 'hello\n' > "$(RUNS)/20000101T000000.000000Z.jsonl"
  mg --undo 20000101T000000.000000Z.jsonl
  expect_contains "$OUT" "Can't read the journal $(RUNS)/20000101T000000.000000Z.jsonl: not a journal of a run - nothing changed"
  # A first record cut in the middle.
  printf '%s' "${first:0:40}" > "$(RUNS)/20000101T000001.000000Z.jsonl"
  mg --undo 20000101T000001.000000Z.jsonl
  expect_contains "$OUT" "nothing changed"
  # Records that reach outside.
  cp /etc/hostname hostname.saved 2>/dev/null || echo x > hostname.saved
  {
    echo "$first"
    echo "{\"op\":\"write\",\"path\":\"/etc/hostname\",\"size\":$(stat -c %s /etc/hostname 2>/dev/null || echo 1),\"crc\":\"$(crc_of /etc/hostname 2>/dev/null)\",\"replaced\":false}"
    echo "{\"op\":\"write\",\"path\":\"$PWD/keep/../keep/file.jpg\",\"size\":9,\"crc\":\"$crc\",\"replaced\":false}"
    echo "{\"op\":\"write\",\"path\":\"$PWD/file.jpg\",\"size\":9,\"crc\":\"$crc\",\"replaced\":false}"
    echo "{\"op\":\"rename\",\"from\":\"$PWD/keep/x.jpg\",\"to\":\"/etc/hostname\",\"size\":1,\"mtime\":0,\"dev\":0,\"ino\":0}"
    echo "{\"op\":\"write\",\"path\":\"$PWD/keep/file.jpg\",\"size\":9"
  } > "$(RUNS)/20000101T000002.000000Z.jsonl"
  cp keep/file.jpg file.jpg
  mg --undo 20000101T000002.000000Z.jsonl
  expect_rc 0
  expect_line "$OUT" "Refused 1 damaged line of the journal"
  expect_line "$OUT" "Refused record 2 of the journal: /etc/hostname is inside a system directory"
  expect_line "$OUT" "Refused record 3 of the journal: $PWD/keep/../keep/file.jpg is a path with \".\", \"..\" or an empty level"
  expect_line "$OUT" "Refused record 4 of the journal: $PWD/file.jpg is outside every directory the run worked in"
  expect_line "$OUT" "Refused record 5 of the journal: /etc/hostname is inside a system directory"
  expect_line "$OUT" "   5 records refused"
  expect_file_eq keep/file.jpg precious
  expect_file_eq file.jpg precious
  [ -f /etc/hostname ] && expect_same /etc/hostname hostname.saved
}

# --runs: the runs of this directory, newest first, with their counts.
test_runs_lists_this_directorys_runs() {
  write_mixed
  mg -m collections.cfg in
  mkdir other && (cd other && "$MARIGOLD" --runs > ../other.out)
  expect_eq "$(cat other.out)" "No runs journaled in $PWD/other" "--runs elsewhere"
  mg --runs
  expect_rc 0
  expect_contains "$OUT" "$MARIGOLD -m collections.cfg in"
  # Written: two copies of both.jpg, the repaired picture, two members,
  # the bad copy; moved: three pictures, four into the wastebasket.
  expect_contains "$OUT" "6 written, 7 moved, 1 deleted"
  expect_no_file marigold.log.new
}

# change_set JOURNAL: its changes, one per line, without what differs
# between two runs of the same job (times, inode numbers, the CRC of an
# output file, which carries the run's time).
change_set() {
  python3 -c '
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r["op"] in ("run", "end", "dirs"):
        continue
    if r.get("output"):
        r.pop("crc", None)
    keys = ("op", "path", "from", "to", "size", "crc", "held_by", "replaced", "why", "output")
    print(" ".join("%s=%s" % (k, r[k]) for k in keys if k in r))
' "$1"
}

# The dry run of a mixed job (-m, -K, -E, a report run) changes nothing
# on disk, not even the state directory or the log; its console is the
# real run's with the changes marked; the changes it lists are the ones
# the real run's journal records.
test_dry_run_plans_what_the_run_does() {
  write_mixed
  head -n 2 Sunset_4.csv > Sunset_2.csv                 # a duplicate CSV (-K)
  make_pic Sunset/extra.jpg 2222                        # an extra file (-E)
  echo "the old log" > marigold.log
  local before
  before=$(tree_state)
  "$MARIGOLD" --dry-run --json -m -K -E -rs collections.cfg in > ../dry.jsonl 2> ../dry.err
  expect_eq "$?" 0 "the dry run's exit code"
  expect_eq "$(tree_state)" "$before" "the tree after the dry run"
  expect_file_eq marigold.log "the old log"
  expect_no_file "$XDG_STATE_HOME"
  expect_eq "$(head -n 1 ../dry.err)" "Dry run: nothing on disk will be changed" "the first line"
  expect_eq "$(tail -n 1 ../dry.err)" \
    "Dry run: nothing on disk was changed; lines marked [planned] say what a run would do" "the last line"
  expect_line "$(cat ../dry.err)" "[planned] Moved Café au lait.jpg to $PWD/Sunset/sun1.jpg"
  expect_line "$(cat ../dry.err)" "[planned] Deleting duplicate CSV Sunset_2.csv"
  expect_line "$(cat ../dry.err)" "[planned] Deleting $PWD/in/sub/again.jpg"
  # Standard output is JSON Lines only.
  python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]' ../dry.jsonl ||
    fail "--json gave more than JSON Lines"
  mg -m -K -E -rs collections.cfg in
  expect_rc 0
  # The console, but for the marks, the first and the last line.
  expect_eq "$(sed -e '1d' -e '$d' -e 's/^\[planned\] //' ../dry.err)" "$OUT" "the console"
  local journal
  journal=$(journal_of_run)
  expect_eq "$(change_set ../dry.jsonl | sort)" "$(change_set "$journal" | sort)" "the changes"
  expect_contains "$(change_set "$journal")" "op=rename from=$PWD/Sunset/extra.jpg to=$PWD/MarigoldWaste/extra.jpg"
}

# The gallery writes past the planned services: a dry run refuses it.
test_dry_run_refuses_the_gallery() {
  write_mixed
  local before
  before=$(tree_state)
  mg --dry-run --gallery collections.cfg in
  expect_rc 1
  expect_line "$OUT" "ERROR: --dry-run cannot plan --gallery yet: nothing was changed"
  expect_eq "$(tree_state)" "$before" "the tree"
}

# Trading by copy and by zip: the dry run lists the same copies, zips and
# lists as the real run journals.
test_dry_run_of_trading_gives_the_same_changes() {
  make_pic pics/t1 10000
  make_pic pics/t2 20000
  make_pic pics/t3 30000
  { csv_line p01.jpg pics/t1; csv_line p02.jpg pics/t2; csv_line p03.jpg pics/t3; } > Sunset_3.csv
  printf 'Sunset\n' > collections.cfg
  mkdir -p Sunset out
  cp pics/t1 Sunset/p01.jpg
  cp pics/t2 Sunset/p02.jpg
  cp pics/t3 Sunset/p03.jpg
  printf '%s\n' "Marigold 1.81 Collection Manager Report" "Collection: /home/friend/Sunset" \
    "CSV file:   Sunset_3.csv    1.1.2020 10:00" "" "Files in Collection:" \
    "P01           10000      pic 1" "" "Files missing:" "P02          20000      pic 2" \
    "P03          30000      pic 3" > partner.txt
  cp partner.txt ../partner.saved
  local before
  before=$(tree_state)
  "$MARIGOLD" --dry-run --json -to -tg -dtout/ collections.cfg partner.txt > ../give.jsonl 2> ../give.err
  expect_eq "$(tree_state)" "$before" "the tree after the dry run of giving"
  mg -to -tg -dtout/ collections.cfg partner.txt
  expect_rc 0
  expect_eq "$(change_set ../give.jsonl | sort)" "$(change_set "$(journal_of_run)" | sort)" "giving by copy"
  expect_contains "$(change_set "$(journal_of_run)")" "op=write path=$PWD/out/P02.JPG from=$PWD/Sunset/P02.JPG"
  # By zip, from the partner's report again.
  rm -rf out "$XDG_STATE_HOME" MarigoldWaste && mkdir out && cp ../partner.saved partner.txt
  before=$(tree_state)
  "$MARIGOLD" --dry-run --json -tg -tz2 -dtout/ collections.cfg partner.txt > ../zip.jsonl 2> ../zip.err
  expect_eq "$(tree_state)" "$before" "the tree after the dry run of zipping"
  mg -tg -tz2 -dtout/ collections.cfg partner.txt
  expect_rc 0
  expect_eq "$(change_set ../zip.jsonl | sed 's/ size=[0-9]*//' | sort)" \
    "$(change_set "$(journal_of_run)" | sed 's/ size=[0-9]*//' | sort)" "giving by zip"
  expect_contains "$(change_set "$(journal_of_run)")" "op=zip path="
}

# --empty-wastebasket: files put there within DAYS stay; older ones go,
# journaled; a run whose copies went can no longer be undone in full.
test_emptying_the_wastebasket() {
  write_mixed
  mg -m collections.cfg in
  local files
  files=$(ls MarigoldWaste | wc -l)
  mg --empty-wastebasket
  expect_rc 0
  expect_line "$OUT" "   0 files older than 30 days removed from the wastebasket MarigoldWaste/"
  expect_eq "$(ls MarigoldWaste | wc -l)" "$files" "the wastebasket after --empty-wastebasket"
  sleep 1
  mg --empty-wastebasket=0
  expect_line "$OUT" "   $files files older than 0 days removed from the wastebasket MarigoldWaste/"
  expect_eq "$(ls -A MarigoldWaste)" "" "the wastebasket after --empty-wastebasket=0"
  mg --runs
  expect_contains "$OUT" "(can no longer be undone in full)"
  expect_contains "$OUT" "0 written, 0 moved, $files deleted"
  mg --empty-wastebasket=x
  expect_rc 1
  expect_contains "$OUT" "--empty-wastebasket takes a number of days, not x"
}

run_tests
