#!/usr/bin/env bash
# The tests that a ctest log (the output of a run with --repeat until-pass:N) shows failing and
# then passing when run again, one name a line, sorted; nothing when there are none.
#   tools/passed_on_retry.sh LOG
set -euo pipefail
# A result line is "[k/n ]Test #N: NAME ....<status>": a status other than Passed, Skipped, Not Run
# or Disabled is a failed attempt.
awk '
  match($0, /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: [^ ]+ \./) {
    line = substr($0, RSTART, RLENGTH)
    name = line
    sub(/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: /, "", name)
    sub(/ \.$/, "", name)
    status = substr($0, RSTART + RLENGTH)
    sub(/^\.*/, "", status)
    if (status ~ /^ +Passed/) {
      passed[name] = 1
    } else if (status !~ /\*\*\*(Skipped|Not Run|Disabled)/) {
      failed[name] = 1
    }
  }
  END { for (name in failed) if (name in passed) print name }
' "$1" | LC_ALL=C sort
