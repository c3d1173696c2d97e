# bench/run.sh section "soak", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
if [ "$soak_frames" != 0 ]; then
  echo "== soak, $soak_frames frames" >&2
  start=$(date +%s)
  conditions_start
  if KALVEX_SOAK_FRAMES=$soak_frames build/tests/test_e2e --gtest_filter='Soak.*' >"$scratch/soak.txt" 2>&1; then
    result="passed"
  else
    result="FAILED: $(grep -m1 -A3 'Failure' "$scratch/soak.txt" | tr '\n' ' ')"
  fi
  row "soak, $soak_frames frames" "$result in $(($(date +%s) - start)) s" "$(runs=1 conditions)" \
    "memory flat within 1 MB, frame time flat, no GL error"
fi
