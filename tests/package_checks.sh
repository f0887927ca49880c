#!/usr/bin/env bash
# The packages as built: the .tar.gz holds exactly the installed files, the .deb the same with
# Debian's copyright file and changelog in place of LICENSE; the .deb's control fields are filled
# in, its Depends names the package of every shared library the program loads, lintian finds
# nothing in it and its program has the hardening Debian builds with; the .zip holds the Windows
# program, which needs no DLL beyond Windows' own and runs under wine with piped input (CR LF
# line ends; status 255, as there is no console).
set -euo pipefail
export LC_ALL=C  # the order of sort
release=${1:?usage: package_checks.sh RELEASE_BUILD PACKAGES}
packages=${2:?usage: package_checks.sh RELEASE_BUILD PACKAGES}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$release/CPackConfig.cmake")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$*"
  exit 1
}

# Fails unless the file list $2 (one path a line) is $3, with each path of $3 under $1.
same_files() {
  local expected
  expected=$(sed "s|^|$1|" <<<"$3")
  [[ $2 == "$expected" ]] || fail "files differ from the list:
$(diff <(echo "$expected") <(echo "$2") || true)"
}

tarball=$packages/esercizio-$version-Linux.tar.gz
same_files "esercizio-$version-Linux/" "$(tar tzf "$tarball" | grep -v '/$' | sort)" 'bin/esercizio
share/doc/esercizio/LICENSE
share/doc/esercizio/README.md
share/man/man1/esercizio.1.gz'
tar xzf "$tarball" -C "$work"
licence=$work/esercizio-$version-Linux/share/doc/esercizio/LICENSE
echo "$tarball: exactly the installed files"

deb=$packages/esercizio_${version}_$(dpkg --print-architecture).deb
same_files ./usr/ "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)" 'bin/esercizio
share/doc/esercizio/README.md
share/doc/esercizio/changelog.gz
share/doc/esercizio/copyright
share/man/man1/esercizio.1.gz'
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == esercizio && $(field Version) == "$version" ]] || fail "$deb: name or version wrong"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || fail "$deb: Maintainer is not a name and an address"
[[ $(field Section) == utils ]] || fail "$deb: Section is not utils"
[[ $(field Description | wc -l) -ge 2 ]] || fail "$deb: Description has no long description"
depends=$(field Depends)
dpkg-deb -x "$deb" "$work/deb"
program=$work/deb/usr/bin/esercizio
for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
  path=$(ldd "$program" | awk -v lib="$library" '$1 == lib { print $3 }')
  owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "$path")
  owner=${owner%%:*}
  [[ ", $depends," == *", $owner"[\ ,]* ]] || fail "$deb: Depends ($depends) lacks $owner, which has $library"
done
echo "$deb: exactly the installed files; Depends: $depends"

# Debian's checks. lintian as root says so on its standard error, which is not a finding.
findings=$(lintian --display-info --fail-on error,warning,info "$deb" 2>/dev/null) ||
  fail "$deb: lintian finds: ${findings:-(lintian failed)}"
[[ -z $findings ]] || fail "$deb: lintian finds: $findings"
report=$(hardening-check "$program" || true)
for feature in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
  'Read-only relocations' 'Immediate binding'; do
  grep -q "^ $feature: yes" <<<"$report" || fail "$deb: hardening-check on the program: $report"
done
echo "$deb: lintian finds nothing; PIE, stack protector, fortified functions, RELRO and BIND_NOW"

# What lintian does not read: the copyright file's licence is LICENSE's word for word, with the
# same holders; the changelog's latest entry is this version's; the page is the one built.
doc=$work/deb/usr/share/doc/esercizio
holders=$(sed -n 's/^Copyright (c) //p' "$licence")
[[ -n $holders && $(sed -n 's/^Copyright: //p' "$doc/copyright") == "$holders" ]] ||
  fail "$deb: the copyright file does not name LICENSE's holders ($holders)"
cmp <(awk 'BEGIN { RS = "" } /^License:/' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//') \
  <(sed -n '/^Permission/,$p' "$licence") >/dev/null ||
  fail "$deb: the copyright file's licence text is not LICENSE's"
gzip -dc "$doc/changelog.gz" >"$work/changelog"
[[ $(dpkg-parsechangelog -l "$work/changelog" -S Version) == "$version" ]] ||
  fail "$deb: the changelog's latest entry is not for $version"
gzip -dc "$work/deb/usr/share/man/man1/esercizio.1.gz" | cmp - "$release/esercizio.1" >/dev/null ||
  fail "$deb: the manual page is not the one built"
echo "$deb: copyright holds LICENSE's terms; the changelog's latest entry is $version"

zip=$packages/esercizio-$version-win64.zip
same_files "esercizio-$version-win64/" "$(unzip -Z1 "$zip" | grep -v '/$' | sort)" 'LICENSE
README.md
esercizio.exe'
unzip -q "$zip" -d "$work"
exe=$work/esercizio-$version-win64/esercizio.exe
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
# advapi32 gives the stack protector's canary its random value.
[[ $dlls == 'advapi32.dll kernel32.dll msvcrt.dll ' ]] || fail "$zip: esercizio.exe loads $dlls, not only Windows' own DLLs"

# The wine server outlives the program and would hold its pipes open: CTest starts it before
# this check (start_wine.sh), and the program is given files instead of pipes.
export WINEDEBUG=-all
printf 'ciao\n7\n' >"$work/input"
status=0
timeout 120 setsid -w wine "$exe" <"$work/input" >"$work/output" 2>/dev/null || status=$?
((status == 255)) || fail "$zip: esercizio.exe under wine ended with status $status, not 255"
dialogue=$(<"$(dirname "$0")/fixtures/ciao_7.txt")
cmp "$work/output" <(printf '%s' "${dialogue//$'\n'/$'\r\n'}") ||
  fail "$zip: esercizio.exe under wine wrote other bytes than the dialogue's with CR LF"
echo "$zip: esercizio.exe, README.md and LICENSE; runs under wine with Windows' own DLLs"
