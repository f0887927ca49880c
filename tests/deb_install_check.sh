#!/usr/bin/env bash
# Installs the .deb on this machine, runs the program from PATH and finds its manual page with
# man, then removes the package and checks that every file it brought is gone. Needs root; CI
# runs it on a fresh machine. It refuses to run where esercizio is installed already.
set -euo pipefail
deb=${1:?usage: deb_install_check.sh PACKAGE.deb}

fail() {
  echo "$deb: $*"
  exit 1
}

installed() {
  [[ $(dpkg-query -W -f='${db:Status-Abbrev}' esercizio 2>/dev/null) == ii* ]]
}

! installed || fail "esercizio is installed here already; this check would remove it"
dpkg -i "$deb" >/dev/null
trap 'installed && dpkg -r esercizio >/dev/null' EXIT

[[ $(command -v esercizio) == /usr/bin/esercizio ]] || fail "esercizio is not on PATH as /usr/bin/esercizio"
output=$(mktemp)
status=0
printf 'ciao\n7\n' | timeout 10 setsid -w esercizio >"$output" || status=$?
((status == 255)) || fail "the installed program ended with status $status, not 255 (no terminal)"
cmp "$output" "$(dirname "$0")/fixtures/ciao_7.txt" ||
  fail "the installed program wrote other bytes than the dialogue's"
rm -f "$output"
[[ $(man -w esercizio) == /usr/share/man/man1/esercizio.1* ]] || fail "man -w finds no page in /usr/share/man"

files=$(dpkg-query -L esercizio | while read -r path; do [[ -d $path ]] || echo "$path"; done)
dpkg -r esercizio >/dev/null
! installed || fail "dpkg -r left the package installed"
for path in $files; do
  [[ ! -e $path ]] || fail "dpkg -r left $path behind"
done
echo "$deb: installs, runs from PATH, man finds its page; dpkg -r removes its $(wc -w <<<"$files") files"
