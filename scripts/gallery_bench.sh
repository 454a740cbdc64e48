#!/bin/bash
# Measures the gallery (--gallery) over 5,000 real JPEG pictures of about
# one megapixel in 200 collections, side by side in one run:
#   first run (every thumbnail made)  against vipsthumbnail over the same
#                                     files through xargs -P at the same
#                                     parallelism (one process per core,
#                                     each with one libvips thread);
#   second run (nothing new)          against the check on disk alone
#                                     (a report run that writes no file: -rE);
# and the peak memory of each run (all its processes together).  The files are read once
# before, so every run finds them in the page cache.
#
#   bash scripts/gallery_bench.sh [WORKDIR]     (default /tmp/marigold-gallery-bench)
#
# PICTURES and COLLECTIONS change the sizes; MARIGOLD_WORKERS the parallelism
# of both sides.  Builds an optimised marigold in build-bench/.
set -e
cd "$(dirname "$0")/.."
WORK=${1:-/tmp/marigold-gallery-bench}
PICTURES=${PICTURES:-5000}
COLLECTIONS=${COLLECTIONS:-200}
THREADS=${MARIGOLD_WORKERS:-$(nproc)}
export MARIGOLD_WORKERS=$THREADS

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMARIGOLD_TESTS=OFF > /dev/null
cmake --build build-bench -j"${JOBS:-$(nproc)}" --target marigold > /dev/null
MARIGOLD=$PWD/build-bench/marigold

mkdir -p "$WORK"
cd "$WORK"
if [ ! -f collections.cfg ] || [ "$(cat .made 2>/dev/null)" != "$PICTURES $COLLECTIONS" ]; then
  echo "Making $PICTURES pictures in $COLLECTIONS collections in $WORK ..."
  rm -rf pics csv collections.cfg .made
  # Fifty different photographs' worth of detail, 1152 x 864; each file
  # gets a comment of its own, so that every one has its own CRC and its
  # own thumbnail, and decoding costs what the photograph costs.
  /usr/bin/python3 - "$PICTURES" "$COLLECTIONS" <<'EOF'
import io, os, random, sys, zlib
from PIL import Image, ImageDraw, ImageFilter
pictures, collections = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(24)
bases = []
for b in range(50):
    im = Image.effect_noise((1152, 864), 60 + b).convert("RGB")
    d = ImageDraw.Draw(im)
    for _ in range(60):
        x, y = rng.randrange(1152), rng.randrange(864)
        d.ellipse([x, y, x + rng.randrange(40, 400), y + rng.randrange(40, 300)],
                  fill=(rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    im = im.filter(ImageFilter.GaussianBlur(1.2))
    out = io.BytesIO()
    im.save(out, "JPEG", quality=88)
    bases.append(out.getvalue())
os.makedirs("csv")
per = pictures // collections
with open("collections.cfg", "w") as cfg:
    cfg.write("-u -dccsv -dppics\n")
    for c in range(collections):
        name = "Coll%03d" % c
        cfg.write(name + "\n")
        os.makedirs("pics/" + name)
        lines = []
        for p in range(per):
            base = bases[(c * per + p) % len(bases)]
            tag = ("picture %d of collection %d" % (p, c)).encode()
            data = base[:2] + b"\xff\xfe" + (len(tag) + 2).to_bytes(2, "big") + tag + base[2:]
            file = "c%03dp%03d.jpg" % (c, p)
            with open("pics/%s/%s" % (name, file), "wb") as f:
                f.write(data)
            lines.append("%s,%d,%08X,Picture %d\n" % (file, len(data), zlib.crc32(data), p))
        with open("csv/%s_%d.csv" % (name, per), "w") as f:
            f.writelines(lines)
EOF
  echo "$PICTURES $COLLECTIONS" > .made
fi
count=$(find pics -iname '*.jpg' | wc -l)
megabytes=$(du -sm pics | cut -f1)
cat pics/*/* > /dev/null

# descendants PID: the processes below PID, at any depth.
descendants() {
  ps -eo pid=,ppid= | awk -v top="$1" '
    { parent[$1] = $2 }
    END { for (p in parent) for (q = parent[p]; q; q = parent[q]) if (q == top) { print p; break } }'
}

# run NAME COMMAND...: wall seconds into $NAME_s, and into $NAME_mb the
# peak of the memory of the command and all the processes it starts
# together (their PSS, sampled every 20 ms: pages they share count once).
run() {
  local name=$1
  shift
  local start end
  start=$(date +%s.%N)
  "$@" > "$WORK/.out" 2>&1 &
  local top=$! peak=0 sum
  set +e  # a sample that finds no process is no failure
  while kill -0 "$top" 2> /dev/null; do
    sum=0
    for p in $top $(descendants "$top"); do
      sum=$((sum + $(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2> /dev/null || echo 0)))
    done
    if [ "$sum" -gt "$peak" ]; then peak=$sum; fi
    sleep 0.02
  done
  wait "$top" || { cat "$WORK/.out"; exit 1; }
  set -e
  end=$(date +%s.%N)
  printf -v "${name}_s" '%.2f' "$(echo "$end - $start" | bc)"
  printf -v "${name}_mb" '%s' "$((peak / 1024))"
}

# repeat NAME TIMES COMMAND...: the mean wall seconds of TIMES runs into
# $NAME_s (short runs, too quick for one measurement).
repeat() {
  local name=$1 times=$2
  shift 2
  local start end
  start=$(date +%s.%N)
  for _ in $(seq "$times"); do "$@" > "$WORK/.out" 2>&1 || { cat "$WORK/.out"; exit 1; }; done
  end=$(date +%s.%N)
  printf -v "${name}_s" '%.4f' "$(echo "($end - $start) / $times" | bc -l)"
}

rm -rf gallery vips-out
mkdir vips-out
run first "$MARIGOLD" -l --gallery=gallery collections.cfg
made=$(find gallery/thumbs -name '*.jpg' | wc -l)
run vips sh -c "find pics -iname '*.jpg' -print0 | VIPS_CONCURRENCY=1 xargs -0 -P $THREADS -n 25 vipsthumbnail -s 256 -o '$WORK/vips-out/%s.jpg'"
run second_once "$MARIGOLD" -l --gallery=gallery collections.cfg
# The second run and the check, in turns, so that neither gains from
# going first.
second_s=0
check_s=0
for turn in 1 2 3; do
  repeat second_turn 10 "$MARIGOLD" -l --gallery=gallery collections.cfg
  repeat check_turn 10 "$MARIGOLD" -l -rE collections.cfg
  second_s=$(echo "$second_s + $second_turn_s / 3" | bc -l)
  check_s=$(echo "$check_s + $check_turn_s / 3" | bc -l)
done
printf -v second_s '%.4f' "$second_s"
printf -v check_s '%.4f' "$check_s"
run check_once "$MARIGOLD" -l -rE collections.cfg
second_mb=$second_once_mb
check_mb=$check_once_mb

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "$count pictures ($megabytes MB) in $COLLECTIONS collections, $THREADS at a time"
printf '%-34s %8s %10s %8s\n' "" "seconds" "pictures/s" "peak MB"  # all processes, PSS
printf '%-34s %8s %10.0f %8s\n' "gallery, first run ($made thumbnails)" "$first_s" \
  "$(awk -v n="$count" -v s="$first_s" 'BEGIN { print n / s }')" "$first_mb"
printf '%-34s %8s %10.0f %8s\n' "vipsthumbnail, xargs -P $THREADS" "$vips_s" \
  "$(awk -v n="$count" -v s="$vips_s" 'BEGIN { print n / s }')" "$vips_mb"
printf '%-34s %8s %10s %8s\n' "gallery, second run" "$second_s" "" "$second_mb"
printf '%-34s %8s %10s %8s\n' "check on disk alone (-rE)" "$check_s" "" "$check_mb"
echo
echo "first run: $(ratio "$vips_s" "$first_s") x vipsthumbnail's throughput (goal >= 0.8)"
echo "second run: $(ratio "$second_s" "$check_s") x the check on disk (goal <= 1.2)"
echo "peak memory: $first_mb MB first run, $second_mb MB second run (goal < 200)"
