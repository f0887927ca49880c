#!/usr/bin/env bash
# An installed tree: exactly the program, its manual page and the licence under the prefix; the
# program runs from there with piped input and no controlling terminal; man finds the page.
# ROOT is the DESTDIR (or the prefix itself, with PREFIX empty).
set -euo pipefail
export LC_ALL=C  # the order of sort
root=$(realpath "${1:?usage: install_checks.sh ROOT [PREFIX]}")
prefix=${2:-}
top=$root$prefix

fail() {
  echo "$root: $*"
  exit 1
}

expected=$(printf '%s\n' bin/esercizio share/doc/esercizio/LICENSE share/man/man1/esercizio.1.gz |
  sed "s|^|${prefix#/}${prefix:+/}|")
installed=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
[[ $installed == "$expected" ]] || fail "installed files differ from the list:
$(diff <(echo "$expected") <(echo "$installed") || true)"

output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
printf 'ciao\n7\n' | timeout 10 setsid -w "$top/bin/esercizio" >"$output" || status=$?
((status == 255)) || fail "the installed program ended with status $status, not 255 (no terminal)"
cmp "$output" "$(dirname "$0")/fixtures/ciao_7.txt" ||
  fail "the installed program wrote other bytes than the dialogue's"

page=$(man -M "$top/share/man" -w esercizio)
[[ $page == "$top/share/man/man1/esercizio.1.gz" ]] || fail "man -M finds $page, not the installed page"
echo "$root: exactly the listed files; the program runs from there; man -M finds its page"
