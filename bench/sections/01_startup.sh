# bench/run.sh section "startup", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
echo "== start-up, $runs runs" >&2
conditions_start
for i in $(seq "$runs"); do
  KALVEX_STARTUP_REPORT=1 in_scratch "$kalvex" --frames 1 2>"$scratch/startup$i.txt" >/dev/null
done
# "startup: <label> <seconds> s" lines; the first one is the total.
labels=$(sed -n 's/^startup: *\(.*\) [0-9.]* s$/\1/p' "$scratch/startup1.txt")
first=1
while IFS= read -r label; do
  [ -n "$label" ] || continue
  value=$(cat "$scratch"/startup*.txt | sed -n 's/^startup: *\(.*\) \([0-9.]*\) s$/\1|\2/p' |
    awk -F'|' -v l="$label" '$1 == l { print $2 }' | median)
  if [ "$first" = 1 ]; then
    row "start-up: $label" "median $value s" "$(conditions)" "under 0.5 s on llvmpipe"
    first=0
  else
    row "start-up: $label" "median $value s" "" ""
  fi
done <<<"$labels"
