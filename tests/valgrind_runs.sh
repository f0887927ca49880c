#!/usr/bin/env bash
# Runs the program under valgrind with piped input and no controlling terminal, once per input,
# and fails on any memory error or leak. The program itself ends with status 255 (no terminal).
set -euo pipefail
program=${1:?usage: valgrind_runs.sh PROGRAM}
command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)"; exit 1; }

inputs=(
  $'ciao\n7\n'
  $'\n\n-5\n'
  $'x\ry\r\n0x1f\r\n'
  "$(printf 'a%.0s' {1..100})"$'\n42\n'
  $'ciao\nabc\n'
  ''
)
log=$(mktemp)
for input in "${inputs[@]}"; do
  status=0
  printf '%s' "$input" | timeout 60 setsid -w valgrind --quiet --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=all "$program" >/dev/null 2>"$log" || status=$?
  if [[ $status -ne 255 ]]; then
    echo "valgrind run failed (status $status) for input: ${input:0:40}"
    cat "$log"
    rm -f "$log"
    exit 1
  fi
done
rm -f "$log"
echo "${#inputs[@]} passed, 0 failed"
