# Sourced by fuzz/check.sh and fuzz/run.sh: the verdict over the targets' status files.
# fuzz_report WORK_DIR NAME... prints the log tail of every target whose status is not "passed"
# and returns non-zero when there is one.
fuzz_report() {
  local folder=$1 name status=0
  shift
  for name in "$@"; do
    if [ "$(cat "$folder/$name.status" 2>/dev/null)" != passed ]; then
      echo "FAILED: $name (see $folder/$name.log)"
      tail -40 "$folder/$name.log"
      status=1
    fi
  done
  return $status
}
