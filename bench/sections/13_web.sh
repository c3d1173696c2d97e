# bench/run.sh section "web", read into run.sh's shell in turn: it adds rows to the table
# with run.sh's helpers.
echo "== the browser form" >&2
if ./web.sh build >&2 && tools/setup.sh chromium chromium-driver python3-selenium python3-pil >&2; then
  # Debian's selenium and PIL belong to Debian's python.
  /usr/bin/python3 bench/web_bench.py build-web/site "$kalvex" "$scratch" "$runs" ${web_before:+"$web_before"} >>"$rows" ||
    row "browser form" "not measured: bench/web_bench.py failed" "" ""
  /usr/bin/python3 bench/web_calls.py build-web/site >>"$rows" ||
    row "browser: WebGL calls per frame" "not measured: bench/web_calls.py failed" "" ""
  /usr/bin/python3 bench/web_views.py build-web/site "$runs" >>"$rows" ||
    row "browser: stencil view / normal view" "not measured: bench/web_views.py failed" "" ""
else
  row "browser form" "not measured: ./web.sh build failed" "" ""
fi
