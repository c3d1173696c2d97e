# bench/run.sh section "calls", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
if [ "$have_apitrace" = 1 ]; then
  echo "== GL calls per frame" >&2
  builds="this"
  [ -n "$kalvex_before" ] && builds="this before"
  for build in $builds; do
    binary=$kalvex
    name="this build"
    if [ "$build" = before ]; then
      binary=$kalvex_before
      name=$before_short
    fi
    for variant in A A,menu B C; do
      trace=$scratch/calls-$variant.trace
      if [ "$build" = before ] || [ ! -f "$trace" ]; then
        trace=$scratch/calls.trace
        rm -f "$trace"
        run_benchmark "$binary" "$scratch/stock" "$variant" apitrace trace --output="$trace" >/dev/null
      fi
      read -r draws others blits < <(frame_calls "$trace")
      goal="besides the draws at most 100; 1 copy"
      # The menu's characters are one draw each as the program makes them; the device batches them.
      [ "$variant" = A,menu ] && goal="at most 200 in all"
      row "GL calls in frame 300 of $variant, $name" \
        "$((draws + others)) in all: $others besides $draws draws; $blits framebuffer copies" "one recorded run" \
        "$goal"
    done
  done
else
  row "GL calls per frame" "not measured: apitrace missing (Debian package apitrace)" "" ""
fi
