# bench/run.sh section "views", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
echo "== learner views, paired" >&2
KALVEX_BINARY=$kalvex KALVEX_PAIR_RUNS=$runs bench/learner_views.sh >>"$rows" ||
  row "learner views" "not measured: bench/learner_views.sh failed" "" ""
