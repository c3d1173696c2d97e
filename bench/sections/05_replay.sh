# bench/run.sh section "replay", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
if [ "$have_apitrace" = 1 ]; then
  echo "== frame time against the replay of the same run, paired" >&2
  for variant in A B C; do
    conditions_start
    : >"$scratch/ratio.txt"
    : >"$scratch/program.txt"
    : >"$scratch/replay.txt"
    for i in $(seq "$runs"); do
      trace=$scratch/$variant.trace
      rm -f "$trace"
      drawn=$(run_benchmark "$kalvex" "$scratch/stock" "$variant" apitrace trace --output="$trace")
      replayed=$(replay_median "$trace")
      if [ -n "$drawn" ] && [ "$replayed" != n/a ]; then
        echo "$drawn" >>"$scratch/program.txt"
        echo "$replayed" >>"$scratch/replay.txt"
        awk -v a="$drawn" -v b="$replayed" 'BEGIN { printf "%.3f\n", a / b }' >>"$scratch/ratio.txt"
      fi
      if [ "$i" = 1 ] && [ -f "$trace" ]; then
        cp "$trace" "$scratch/calls-$variant.trace"
      fi
      rm -f "$trace"
    done
    if [ -s "$scratch/ratio.txt" ]; then
      row "frame time $variant / apitrace replay of the same recorded run" \
        "$(spread "$scratch/ratio.txt" "%s") (drawn $(spread "$scratch/program.txt" "%s ms"), replayed $(spread "$scratch/replay.txt" "%s ms"))" \
        "$(conditions)" "at most 1.05"
    else
      row "frame time $variant / apitrace replay" "not measured: the recording did not replay" "" ""
    fi
  done
else
  row "frame time / apitrace replay" "not measured: apitrace or glretrace missing (Debian package apitrace)" "" ""
fi
