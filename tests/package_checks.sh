#!/usr/bin/env bash
# The packages as built: the .tar.gz and the .deb hold exactly the installed files, the .deb's
# control fields are filled in and its Depends names the package of every shared library the
# program loads, and the .zip holds the Windows program, which needs no DLL beyond Windows' own
# and runs under wine with piped input (CR LF line ends; status 255, as there is no console).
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

unix_files='bin/esercizio
share/doc/esercizio/LICENSE
share/doc/esercizio/README.md
share/man/man1/esercizio.1'

tarball=$packages/esercizio-$version-Linux.tar.gz
same_files "esercizio-$version-Linux/" "$(tar tzf "$tarball" | grep -v '/$' | sort)" "$unix_files"
echo "$tarball: exactly the installed files"

deb=$packages/esercizio_${version}_$(dpkg --print-architecture).deb
same_files ./usr/ "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)" "$unix_files"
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

zip=$packages/esercizio-$version-win64.zip
same_files "esercizio-$version-win64/" "$(unzip -Z1 "$zip" | grep -v '/$' | sort)" 'LICENSE
README.md
esercizio.exe'
unzip -q "$zip" -d "$work"
exe=$work/esercizio-$version-win64/esercizio.exe
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
[[ $dlls == 'kernel32.dll msvcrt.dll ' ]] || fail "$zip: esercizio.exe loads $dlls, not only Windows' own DLLs"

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
