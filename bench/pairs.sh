# Helpers of the paired frame benchmarks, read by bench/shadow_techniques.sh,
# bench/learner_views.sh and bench/model_files.sh: table rows on standard output, the machine's
# state beside a figure, and ratios of two sides run in turn. The reading script sets `scratch`
# (its scratch folder), `runs` (how many pairs) and, for `turns`, `kalvex` (the program) first.

# row <measure> <figure> <conditions> <goal>
row() { printf '| %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4"; }
machine() { echo "load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, LP_NUM_THREADS=${LP_NUM_THREADS:-unset}"; }

# Min and median of the numbers on standard input, as "min M, median N".
min_median() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "n/a"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "min %.3f, median %.3f", v[1], m }'
}

# The median frame time in ms of a `kalvex --benchmark` run's output on standard input (nothing
# when the run printed none).
benchmark_median() { sed -n 's/^benchmark .*: median \([0-9.]*\) ms.*/\1/p'; }

# The pairs of a figure: `pairs_start` empties them, `pair_add <top ms> <bottom ms>` adds one,
# `pair_figure <top> <bottom>` gives the ratios' min and median with both sides' ("min R,
# median R (top: min T, median T ms; bottom: ...)") and `pair_count` their number.
pairs_start() { : >"$scratch/ratios" && : >"$scratch/tops" && : >"$scratch/bottoms"; }
pair_add() {
  echo "$1" >>"$scratch/tops"
  echo "$2" >>"$scratch/bottoms"
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f\n", a / b }' >>"$scratch/ratios"
}
pair_figure() {
  echo "$(min_median <"$scratch/ratios") ($1: $(min_median <"$scratch/tops") ms;" \
    "$2: $(min_median <"$scratch/bottoms") ms)"
}
pair_count() { wc -l <"$scratch/ratios"; }

# pair <label> <goal> <measure> <top> <bottom>: `measure top` and `measure bottom`, each printing
# one run's median frame time in ms (nothing when it failed), in turn, `runs` times, the order
# swapped every time; then one row of the ratios top / bottom. The first failed run ends the
# figure with a row saying so.
pair() {
  local label=$1 goal=$2 measure=$3 top=$4 bottom=$5 before a b i
  pairs_start
  before=$(machine)
  for i in $(seq "$runs"); do
    if [ $((i % 2)) = 1 ]; then
      b=$("$measure" "$bottom") && a=$("$measure" "$top")
    else
      a=$("$measure" "$top") && b=$("$measure" "$bottom")
    fi
    if [ -z "$a" ] || [ -z "$b" ]; then
      row "$label" "not measured: a run failed ($top / $bottom)" "" "$goal"
      return
    fi
    pair_add "$a" "$b"
    echo "   $label run $i: $a ms / $b ms" >&2
  done
  row "$label" "$(pair_figure "$top" "$bottom")" "before: $before; after: $(machine); $runs reps" "$goal"
}

# turns <folder> <words> <top> <bottom>: `runs` runs of `$kalvex --benchmark <words>` in
# <folder>, each drawing two kinds of frame in turn and reporting "<top>: median T ms" and
# "<bottom>: median B ms"; each run's two medians become one pair (after pairs_start). A run that
# reports them not is left out.
turns() {
  local folder=$1 words=$2 top=$3 bottom=$4 i line a b
  pairs_start
  for i in $(seq "$runs"); do
    line=$( (cd "$folder" && "$kalvex" --benchmark "$words" 2>/dev/null) | grep '^benchmark' || true)
    a=$(sed -n "s/.*$top: median \([0-9.]*\) ms.*/\1/p" <<<"$line")
    b=$(sed -n "s/.*$bottom: median \([0-9.]*\) ms.*/\1/p" <<<"$line")
    if [ -z "$a" ] || [ -z "$b" ]; then
      continue
    fi
    pair_add "$a" "$b"
    echo "   run $i: $top $a ms / $bottom $b ms" >&2
  done
}
