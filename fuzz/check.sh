#!/usr/bin/env bash
# The fuzz stage of the test gate: the same commit always gives the same result.
#  1. Replays every committed input (fuzz/corpus/<name>/, regression cases included) and, when the
#     shared test data is present, the real files in the folders fuzz/<name>.seeds lists, each
#     once, under the sanitizers the build carries.
#  2. Runs each target for a fixed number of executions from a fixed seed. The seed inputs are
#     handed over as one sorted list of files and the output corpus is a fresh empty folder that is
#     never read back, so libFuzzer's mutations depend on nothing but the commit (and the shared
#     data). Time limits are far above any legitimate input, so a busy machine cannot trip them.
# Usage: fuzz/check.sh BUILD_DIR
#   KALVEX_FUZZ_RUNS_SCALE  multiplies every target's run count (default 1); 0 skips step 2
#   KALVEX_TESTDATA_DIR     the shared real files (default ../shared/testdata/real)
# Any crash, leak, out-of-memory, timeout or sanitizer report fails the stage; the input that
# caused it is left in fuzz/check-work/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=fuzz/report.sh
source fuzz/report.sh
build=$1
scale=${KALVEX_FUZZ_RUNS_SCALE:-1}
real=${KALVEX_TESTDATA_DIR:-../shared/testdata/real}
parallel=${KALVEX_FUZZ_JOBS:-$(nproc)}
seed=20241
# Executions per target, chosen so that each takes well under a minute under the sanitizers on
# one core; a target not listed gets the default.
declare -A runs=(
  [ase]=15000
  [bmp]=50000
  [dds]=200000
  [gltf]=20000
  [jpeg]=30000
  [obj]=3000
  [picture]=40000
  [settings]=200000
  [shader]=50000
  [tga]=30000
)
default_runs=20000
# Generous bounds: a single input may take minutes on a loaded machine before it counts as a hang,
# and no legitimate input comes near the memory limit (pictures are bounded far below it).
limits=(-timeout=300 -rss_limit_mb=3072 -malloc_limit_mb=3072)

# Every input of a target, one path a line, sorted by path bytes so the order is the same on
# every file system.
inputs_of() {
  local name=$1 folder
  {
    [ -d "fuzz/corpus/$name" ] && find "fuzz/corpus/$name" -type f
    if [ -f "fuzz/$name.seeds" ] && [ -d "$real" ]; then
      while read -r folder; do
        [ -n "$folder" ] && [ -d "$real/$folder" ] && find "$real/$folder" -type f
      done <"fuzz/$name.seeds"
    fi
  } | LC_ALL=C sort -u
}

# The fuzzer runs with address space randomisation off and a fixed environment, from inside its
# work folder with relative paths: addresses reach libFuzzer's comparison tables and the targets'
# code paths, so they must not change from run to run or from clone to clone.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed=(env -i PATH=/usr/bin:/bin UBSAN_OPTIONS=print_stacktrace=1 setarch "$(uname -m)" -R)
else
  echo "warning: this machine refuses to turn address randomisation off; fuzz runs may differ"
  fixed=(env -i PATH=/usr/bin:/bin UBSAN_OPTIONS=print_stacktrace=1)
fi

# Replays and then fuzzes one target; its status file says whether it passed.
check_one() {
  local binary=$1 name work count
  name=$(basename "$binary" _fuzzer)
  work=fuzz/check-work/$name
  rm -rf "$work" "$work.log" "$work.status"
  mkdir -p "$work/new"
  ln -s "$(realpath "$binary")" "$work/fuzzer"
  # Paths as seen from the work folder.
  inputs_of "$name" | sed -e '\|^/|!s|^|../../../|' >"$work/inputs"
  count=$(( ${runs[$name]:-$default_runs} * scale ))
  {
    echo "-- $name: replay of $(wc -l <"$work/inputs") inputs"
    mapfile -t files <"$work/inputs"
    if [ ${#files[@]} -gt 0 ] &&
        ! (cd "$work" && "${fixed[@]}" ./fuzzer "${limits[@]}" -artifact_prefix=./ "${files[@]}"); then
      echo failed >"$work.status"
      return
    fi
    if [ "$count" -gt 0 ]; then
      echo "-- $name: $count runs from seed $seed"
      paste -sd, "$work/inputs" >"$work/seed_inputs"
      if ! (cd "$work" && "${fixed[@]}" ./fuzzer -seed="$seed" -runs="$count" "${limits[@]}" \
          -max_len=1048576 -reload=0 -purge_allocator_interval=-1 -seed_inputs=@seed_inputs \
          -artifact_prefix=./ -print_final_stats=1 new); then
        echo failed >"$work.status"
        return
      fi
    fi
    echo passed >"$work.status"
  } >"$work.log" 2>&1
}

names=()
for binary in "$build"/fuzz/*_fuzzer; do
  [ -x "$binary" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  name=$(basename "$binary" _fuzzer)
  names+=("$name")
  echo "-- $name: $(( ${runs[$name]:-$default_runs} * scale )) runs"
  check_one "$binary" &
done
wait

if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz"
  exit 1
fi
fuzz_report fuzz/check-work "${names[@]}"
