# bench/run.sh section "micro", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
echo "== content and device benchmarks" >&2
for program in build/bench/*_bench; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  conditions_start
  "$program" --benchmark_min_time="$min_time" --benchmark_color=false >"$scratch/$name.txt" 2>&1 || true
  # "BM_case  <time> <unit>  <cpu> <unit>  <iterations> [counters]"; failed cases say ERROR OCCURRED.
  grep '^BM_' "$scratch/$name.txt" | while read -r case real unit _; do
    if [ "$real" = ERROR ]; then
      row "$name $case" "not measured: ${unit:-} $(sed -n "s/^$case.*ERROR OCCURRED: //p" "$scratch/$name.txt" | head -1)" "" ""
    else
      row "$name $case" "$real $unit" "$(runs=1 conditions)" ""
    fi
  done
done
