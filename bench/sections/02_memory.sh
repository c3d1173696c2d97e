# bench/run.sh section "memory", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
echo "== peak memory" >&2
conditions_start
in_scratch /usr/bin/time -v "$kalvex" --frames 600 2>"$scratch/time.txt" >/dev/null
peak=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$scratch/time.txt")
row "peak resident memory, 600 frames" "$((peak / 1024)) MB" "$(runs=1 conditions)" "under 150 MB"
