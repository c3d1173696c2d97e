# bench/run.sh section "before", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
#
# Each variant is measured in pairs, the earlier build and this one run in turn on the same
# frames, the order swapped every pair so that neither side always meets the load of the moment
# first. With KALVEX_BENCH_BEFORE_CONTROL=1 the earlier build is also paired with itself in the
# same way: what such a ratio scatters by is what the machine's load alone makes of a pair.
before_pairs=${KALVEX_BENCH_BEFORE_PAIRS:-7}
before_control=${KALVEX_BENCH_BEFORE_CONTROL:-0}

# before_pairs_of <name> <variant> <binary> <binary>: ratios second / first into
# $scratch/ratio-<name>.txt, each side's medians into first-<name>.txt and second-<name>.txt.
before_pairs_of() {
  local name=$1 variant=$2 first=$3 second=$4 a b i
  : >"$scratch/ratio-$name.txt"
  : >"$scratch/first-$name.txt"
  : >"$scratch/second-$name.txt"
  for i in $(seq "$before_pairs"); do
    if ((i % 2)); then
      a=$(run_benchmark "$first" "$scratch/stock" "$variant")
      b=$(run_benchmark "$second" "$scratch/stock" "$variant")
    else
      b=$(run_benchmark "$second" "$scratch/stock" "$variant")
      a=$(run_benchmark "$first" "$scratch/stock" "$variant")
    fi
    if [ -n "$a" ] && [ -n "$b" ]; then
      awk -v a="$b" -v b="$a" 'BEGIN { printf "%.3f\n", a / b }' >>"$scratch/ratio-$name.txt"
      echo "$a" >>"$scratch/first-$name.txt"
      echo "$b" >>"$scratch/second-$name.txt"
      echo "   $name pair $i: $b ms / $a ms, load $(load)" >&2
    fi
  done
}

if [ -n "$kalvex_before" ]; then
  echo "== this build against $before_short, $before_pairs pairs" >&2
  for variant in A B C A,menu; do
    conditions_start
    before_pairs_of "$variant" "$variant" "$kalvex_before" "$kalvex"
    if [ "$(wc -l <"$scratch/ratio-$variant.txt")" -eq "$before_pairs" ]; then
      row "frame time $variant, this build / $before_short" \
        "$(spread "$scratch/ratio-$variant.txt" "%s") ($(spread "$scratch/second-$variant.txt" "%s ms") against $(spread "$scratch/first-$variant.txt" "%s ms"))" \
        "$(runs=$before_pairs conditions), order swapped each pair" "at most 1.02"
    else
      row "frame time $variant, this build / $before_short" "not measured: a run failed" "" ""
    fi
  done
  if [ "$before_control" = 1 ]; then
    echo "== $before_short against itself, $before_pairs pairs" >&2
    conditions_start
    before_pairs_of control A "$kalvex_before" "$kalvex_before"
    if [ "$(wc -l <"$scratch/ratio-control.txt")" -eq "$before_pairs" ]; then
      row "frame time A, $before_short / $before_short (the same binary: the pairs' scatter)" \
        "$(spread "$scratch/ratio-control.txt" "%s"), max $(sort -g "$scratch/ratio-control.txt" | tail -1)" \
        "$(runs=$before_pairs conditions), order swapped each pair" ""
    else
      row "frame time A, $before_short / $before_short" "not measured: a run failed" "" ""
    fi
  fi
else
  row "frame time, this build / an earlier commit" "not measured: set KALVEX_BENCH_BEFORE to a commit" "" ""
fi
