# bench/run.sh section "before", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
if [ -n "$kalvex_before" ]; then
  echo "== this build against $before_short, paired" >&2
  for variant in A B C; do
    conditions_start
    : >"$scratch/ratio.txt"
    for i in $(seq "$runs"); do
      old=$(run_benchmark "$kalvex_before" "$scratch/stock" "$variant")
      new=$(run_benchmark "$kalvex" "$scratch/stock" "$variant")
      if [ -n "$old" ] && [ -n "$new" ]; then
        awk -v a="$new" -v b="$old" 'BEGIN { printf "%.3f\n", a / b }' >>"$scratch/ratio.txt"
        echo "$old" >>"$scratch/before-$variant.txt"
        echo "$new" >>"$scratch/after-$variant.txt"
      fi
    done
    if [ -s "$scratch/ratio.txt" ]; then
      row "frame time $variant, this build / $before_short" \
        "$(spread "$scratch/ratio.txt" "%s") ($(spread "$scratch/after-$variant.txt" "%s ms") against $(spread "$scratch/before-$variant.txt" "%s ms"))" \
        "$(conditions)" "at most 0.93 for A"
    else
      row "frame time $variant, this build / $before_short" "not measured: a run failed" "" ""
    fi
  done
else
  row "frame time, this build / an earlier commit" "not measured: set KALVEX_BENCH_BEFORE to a commit" "" ""
fi
