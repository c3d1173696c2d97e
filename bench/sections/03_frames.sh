# bench/run.sh section "frames", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
echo "== frame benchmark, $runs rounds" >&2
# Round robin over the variants, so that a change in the machine's load touches all of them.
conditions_start
variants="A A,menu B B,menu C C,menu"
for i in $(seq "$runs"); do
  for variant in $variants; do
    run_benchmark "$kalvex" "$scratch/stock" "$variant" >>"$scratch/frames-$variant.txt"
  done
done
for variant in $variants; do
  if [ -s "$scratch/frames-$variant.txt" ]; then
    row "frame time $variant (median of a run's 600 frames)" "$(spread "$scratch/frames-$variant.txt" "%s ms")" \
      "$(conditions)" ""
  else
    row "frame time $variant" "not measured: $(head -1 "$scratch/failure")" "" ""
  fi
done
