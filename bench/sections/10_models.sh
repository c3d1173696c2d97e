# bench/run.sh section "models", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
echo "== model files, paired" >&2
KALVEX_BINARY=$kalvex KALVEX_PAIR_RUNS=$runs bench/model_files.sh >>"$rows" ||
  row "model files" "not measured: bench/model_files.sh failed" "" ""
