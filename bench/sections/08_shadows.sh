# bench/run.sh section "shadows", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
echo "== shadow techniques, paired" >&2
cmake --build build -j"$jobs" --target kalvex_generate_caster >/dev/null
KALVEX_BINARY=$kalvex KALVEX_PAIR_RUNS=$runs KALVEX_CASTER_GENERATOR=$PWD/build/tools/kalvex_generate_caster \
  bench/shadow_techniques.sh >>"$rows" || row "shadow techniques" "not measured: bench/shadow_techniques.sh failed" "" ""
