#!/bin/bash
# Builds the libFuzzer targets with clang in ./build-fuzz and runs each of
# them on its seed corpus, all at once.  Exits non-zero when a target
# crashes, breaks one of its checks, leaks or hangs.
#
#   bash scripts/fuzz.sh [name ...]     names as in csv_split (default: all)
#
# FUZZ_TIME (seconds, default 20) and FUZZ_RUNS (inputs, default 100000;
# -1 for no limit) bound every target; whichever comes first ends it.
# New inputs go to a temporary corpus unless FUZZ_CORPUS names a
# directory to keep them in (one sub-directory per target).  A failing
# input is kept as build-fuzz/artifacts/<name>-crash-... to replay with
# build-fuzz/<name>_fuzz FILE.  JOBS (default: all cores) bounds the build
# jobs and the number of targets running at the same time.
set -e
cd "$(dirname "$0")/.."
time_limit=${FUZZ_TIME:-20}
run_limit=${FUZZ_RUNS:-100000}
jobs=${JOBS:-$(nproc)}

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DMARIGOLD_FUZZ=ON \
  -DMARIGOLD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs"

# Every <folder>/<name>_fuzz.cc is a target; its seeds are in
# <folder>/fuzz_corpus/<name>/.
declare -A seeds
for source in */*_fuzz.cc; do
  [ -e "$source" ] || continue
  name=$(basename "$source" _fuzz.cc)
  seeds[$name]=$(dirname "$source")/fuzz_corpus/$name
done
if [ $# -gt 0 ]; then
  names=("$@")
else
  mapfile -t names < <(printf '%s\n' "${!seeds[@]}" | sort)
fi
[ ${#names[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }

# Under /dev/shm when there is one: some targets write and sync files.
scratch=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
work=$(mktemp -d "$scratch/marigold-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus_base=${FUZZ_CORPUS:-$work/corpus}
mkdir -p build-fuzz/artifacts build-fuzz/logs
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# At most $jobs targets at once; each leaves its exit code in $work/rc.
mkdir -p "$work/rc"
for name in "${names[@]}"; do
  if [ -z "${seeds[$name]}" ]; then
    echo "no fuzz target named $name"
    exit 1
  fi
  seed_dir=${seeds[$name]}
  [ -d "$seed_dir" ] || { echo "$name: no seed corpus $seed_dir"; exit 1; }
  mkdir -p "$corpus_base/$name" "$work/run/$name"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  # Each target runs in its own directory, since some write files there.
  (set +e; cd "$work/run/$name" &&
    "$OLDPWD/build-fuzz/${name}_fuzz" -max_total_time="$time_limit" \
      -runs="$run_limit" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$OLDPWD/build-fuzz/artifacts/$name-" \
      "$corpus_base/$name" "$OLDPWD/$seed_dir" \
      >"$OLDPWD/build-fuzz/logs/$name.log" 2>&1
    echo $? >"$work/rc/$name") &
done
wait

failed=0
for name in "${names[@]}"; do
  if [ "$(cat "$work/rc/$name" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/logs/$name.log")
    echo "fuzz $name: ok, ${runs:-?} inputs"
  else
    failed=1
    echo "fuzz $name: FAILED (log build-fuzz/logs/$name.log)"
    grep -E 'ERROR|broken|SUMMARY|Test unit written' "build-fuzz/logs/$name.log" | head -20
  fi
done
exit $failed
