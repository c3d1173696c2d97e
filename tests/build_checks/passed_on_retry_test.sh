#!/usr/bin/env bash
# tools/passed_on_retry.sh on a log of ctest with retries (failures, a crash, a timeout and an
# abort that pass the second time; a test that fails twice; a skipped one; a test's own output
# that looks like a result line): only those that passed when run again are named.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
expected="Device.AbortsOnce/2
Flaky.Crash
Flaky.FirstTime
Slow.TimesOutFirst"
actual="$("$root/tools/passed_on_retry.sh" "$root/tests/build_checks/fixtures/ctest_retries.log")"
if [ "$actual" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$actual" >&2
  exit 1
fi
# A log without retries names none.
none="$(grep -v 'Flaky\|Slow\|AbortsOnce' "$root/tests/build_checks/fixtures/ctest_retries.log" |
  "$root/tools/passed_on_retry.sh" /dev/stdin)"
if [ -n "$none" ]; then
  printf 'expected no names, got:\n%s\n' "$none" >&2
  exit 1
fi
