#!/usr/bin/env bash
# Builds everything and runs every test: the test suite (under Xvfb when there is no display),
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, a short session of
# the program under LeakSanitizer, and the fuzz stage (fuzz/check.sh): every committed fuzz input
# replayed, then each libFuzzer target for a fixed number of runs from a fixed seed, so that one
# commit always gives one result; then the browser form, built with emscripten (web.sh) and driven
# in headless Chromium (tests/web/browser_test.py). Exits non-zero on any failure. Its last lines
# name every test of the plain and the sanitized runs that passed only when run again.
#   KALVEX_SKIP_FUZZ=1      skips the fuzz stage
#   KALVEX_SKIP_SANITIZE=1  skips the sanitizer build
#   KALVEX_SKIP_WEB=1       skips the browser form (its build and its tests in headless Chromium)
# Exploratory fuzzing for a bounded time is fuzz/run.sh, outside this gate.
set -euo pipefail
cd "$(dirname "$0")"

tools/setup.sh libgtest-dev libbenchmark-dev libx11-dev xvfb xauth xdotool clang libclang-rt-14-dev glslang-tools \
  imagemagick libfreetype-dev fonts-dejavu-core
jobs=$(nproc)
# Nothing here may wait for a click: message boxes become lines on standard error.
export KALVEX_NO_DIALOGS=1

# The server is kept from resetting: an X server resets whenever its last client leaves, and the
# connections that arrive meanwhile are refused, which between two tests of one display happens.
run_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$@"; fi
}

# The runs below give a failed test one more try; one that passes then is named in the last lines
# of the output, however the script ends, so that a flaky test is seen rather than hidden.
retry_logs=()  # "label log" pairs
report_retries() {
  local status=$? entry names=""
  for entry in "${retry_logs[@]}"; do
    [ -f "${entry#* }" ] || continue
    names+="$(tools/passed_on_retry.sh "${entry#* }" | sed "s|^|${entry%% *}: |")"$'\n'
  done
  echo "== tests that passed only when run again"
  names="$(printf '%s' "$names" | sed '/^$/d')"
  if [ -n "$names" ]; then echo "$names"; else echo "none"; fi
  exit "$status"
}
trap report_retries EXIT

echo "== build"
# Options are given explicitly: run.sh configures the same build folder without tests.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKALVEX_TESTS=ON -DKALVEX_BENCH=ON >/dev/null
cmake --build build -j"$jobs"

echo "== tests"
# The end-to-end tests wait for the program's own trace lines (input applied, frames drawn), never
# for a time, so load only slows them. A test that fails still runs once more, as a safety net for
# what no test controls (an X server that does not start); a second failure fails the run.
retry_logs+=("plain $PWD/build/ctest_retries.log")
run_display ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs" --timeout 600 \
  --repeat until-pass:2 2>&1 | tee build/ctest_retries.log

if [ "${KALVEX_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKALVEX_SANITIZE=ON \
    -DKALVEX_TESTS=ON -DKALVEX_BENCH=OFF >/dev/null
  cmake --build build-asan -j"$jobs"
  # The same net as above: clang 14's LeakSanitizer has been seen to crash in its own exit scan
  # (not a report about our code) after a long device test; a test that fails runs once more.
  retry_logs+=("sanitized $PWD/build-asan/ctest_retries.log")
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    run_display ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" -LE e2e --timeout 900 \
    --repeat until-pass:2 2>&1 | tee build-asan/ctest_retries.log
  echo "== the program under LeakSanitizer: a short session with two rebuilds"
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -L e2e -R 'Leaks\.ShortSession' --timeout 900
  echo "== the program under AddressSanitizer and UndefinedBehaviorSanitizer with hostile files"
  # Leaks are the short session's business; here a report of any other kind fails a row.
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" -L e2e -R 'HostileFiles' --timeout 900
fi

if [ "${KALVEX_SKIP_FUZZ:-0}" != 1 ] && [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz targets: committed inputs replayed, then fixed runs from a fixed seed"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVEX_FUZZ=ON \
    -DKALVEX_TESTS=OFF -DKALVEX_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs"
  fuzz/check.sh build-fuzz
fi
if [ "${KALVEX_SKIP_WEB:-0}" != 1 ]; then
  echo "== the browser form: built with emscripten, driven in headless Chromium"
  tools/setup.sh chromium chromium-driver python3-selenium python3-pil
  ./web.sh build
  # Debian's selenium and PIL belong to Debian's python.
  /usr/bin/python3 tests/web/browser_test.py
fi
echo "== all tests passed"
