#!/usr/bin/env bash
# Exploratory fuzzing, outside the test gate: runs every fuzz target of a build for a bounded time
# on its seed corpus and on what earlier runs found (fuzz/corpus-work/), as many at once as there
# are cores (each libFuzzer run uses one). Results differ from run to run by design; the gate's
# repeatable fuzz stage is fuzz/check.sh. An input this finds becomes a regression case: copy it
# into fuzz/corpus/<name>/ with the fix.
# Usage: fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET
# Seeds: fuzz/corpus/<name>/ (committed, including regression cases) and, when the shared test
# data is present, the folders listed in fuzz/<name>.seeds (paths below ../shared/testdata/real).
# Any crash, leak or sanitizer report fails the run; the crashing input is left in fuzz/corpus-work/.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=fuzz/report.sh
source fuzz/report.sh
build=$1
seconds=$2
real=${KALVEX_TESTDATA_DIR:-../shared/testdata/real}
parallel=${KALVEX_FUZZ_JOBS:-$(nproc)}

# Runs one target; its status file says whether it passed.
fuzz_one() {
  local binary=$1 name work inputs folder
  name=$(basename "$binary" _fuzzer)
  work=fuzz/corpus-work/$name
  mkdir -p "$work"
  inputs=()
  [ -d "fuzz/corpus/$name" ] && inputs+=("fuzz/corpus/$name")
  if [ -f "fuzz/$name.seeds" ] && [ -d "$real" ]; then
    while read -r folder; do
      [ -n "$folder" ] && [ -d "$real/$folder" ] && inputs+=("$real/$folder")
    done < "fuzz/$name.seeds"
  fi
  echo "-- $name: ${seconds}s, seeds from ${inputs[*]:-nothing}"
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
      -artifact_prefix="$work/" -print_final_stats=0 "$work" "${inputs[@]}" >"$work.log" 2>&1; then
    echo passed >"$work.status"
  else
    echo failed >"$work.status"
  fi
}

names=()
for binary in "$build"/fuzz/*_fuzzer; do
  [ -x "$binary" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  names+=("$(basename "$binary" _fuzzer)")
  fuzz_one "$binary" &
done
wait

fuzz_report fuzz/corpus-work "${names[@]}"
