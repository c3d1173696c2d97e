# bench/run.sh section "caster", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
echo "== caster growth, paired" >&2
generator=build/tools/kalvex_generate_caster
cmake --build build -j"$jobs" --target kalvex_generate_caster >/dev/null
folders=stock
for size in $caster_sizes; do
  mkdir -p "$scratch/caster$size"
  cp -r data Shaders "$scratch/caster$size"/
  made=$("$generator" "$size" "$scratch/caster$size/data/020dxmodel/box.ase")
  echo "$made" >"$scratch/caster$size/made.txt"
  folders="$folders caster$size"
done
conditions_start
for i in $(seq "$runs"); do
  for folder in $folders; do
    ms=$(run_benchmark "$kalvex" "$scratch/$folder" A)
    [ -z "$ms" ] || echo "$ms" >>"$scratch/growth-$folder.txt"
    echo "$ms" >"$scratch/last-$folder.txt"
  done
  stock=$(cat "$scratch/last-stock.txt")
  for size in $caster_sizes; do
    caster=$(cat "$scratch/last-caster$size.txt")
    if [ -n "$stock" ] && [ -n "$caster" ]; then
      awk -v a="$caster" -v b="$stock" -v n="$size" \
        'BEGIN { printf "%.3f %.4f\n", a / b, (a - b) / (n / 1000) }' >>"$scratch/growth-ratio-$size.txt"
    fi
  done
done
row "frame time A, stock box" "$(spread "$scratch/growth-stock.txt" "%s ms")" "$(conditions)" ""
for size in $caster_sizes; do
  if [ -s "$scratch/growth-ratio-$size.txt" ]; then
    cut -d' ' -f1 "$scratch/growth-ratio-$size.txt" >"$scratch/r.txt"
    cut -d' ' -f2 "$scratch/growth-ratio-$size.txt" >"$scratch/k.txt"
    row "frame time A, caster of $(cut -d' ' -f1 "$scratch/caster$size/made.txt") triangles / stock box" \
      "$(spread "$scratch/r.txt" "%s") ($(spread "$scratch/growth-caster$size.txt" "%s ms"); $(spread "$scratch/k.txt" "%s") ms more per 1,000 triangles)" \
      "$(conditions)" ""
  else
    row "frame time A, caster of $size triangles" "not measured: a run failed" "" ""
  fi
done
