#!/usr/bin/env bash
# The manual page lints clean with mandoc and with all of groff's warnings, and man renders it
# with its sections and its key table.
set -euo pipefail
page=${1:?usage: man_page_checks.sh PAGE}

fail() {
  echo "$page: $*"
  exit 1
}

messages=$(mandoc -T lint "$page" 2>&1) || fail "mandoc -T lint: $messages"
[[ -z $messages ]] || fail "mandoc -T lint: $messages"
messages=$(groff -man -ww -z "$page" 2>&1)
[[ -z $messages ]] || fail "groff -man -ww -z: $messages"

messages=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
[[ -z $messages ]] || fail "man -l: $messages"
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page")
for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES NOTES; do
  grep -qx "$section" <<<"$rendered" || fail "man -l shows no $section section"
done
grep -Eq '^ +Esc +27 +27$' <<<"$rendered" || fail "man -l shows no key table (was tbl run?)"
echo "$page: mandoc and groff find nothing, man renders it"
