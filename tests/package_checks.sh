#!/usr/bin/env bash
# The release's packages as built, for the processors of packaging/processors.txt:
# - each Linux .tar.gz holds exactly the installed files, and its program, built for its processor,
#   has no interpreter and needs no library; it runs in an empty root (a directory holding it
#   alone, with qemu-user's static build beside it for a foreign processor, emulating each
#   processor the list gives) with piped input, writing the whole dialogue and ending with
#   status 255, as it has no terminal;
# - each .deb holds the installed files with Debian's copyright file and changelog in place of
#   LICENSE, for its architecture; its control fields are filled in, its Depends names the
#   package of every shared library the program loads, libc6 at least at the newest glibc
#   version the program asks for; lintian finds nothing in it and its program has the hardening
#   Debian builds with;
# - each .rpm passes rpmlint (packaging/rpmlint.toml), holds the archive's static program, its
#   page and LICENSE as its %license, and installs into a root of its own, runs from there and
#   removes cleanly; installed without documentation, it keeps the program and the licence;
# - each .zip holds the Windows program, LICENSE and the page as text; the program needs no DLL
#   beyond Windows' own and runs under wine with piped input (CR LF line ends; status 255, as
#   there is no console).
set -euo pipefail
export LC_ALL=C  # the order of sort
release=${1:?usage: package_checks.sh RELEASE_BUILD PACKAGES}
packages=${2:?usage: package_checks.sh RELEASE_BUILD PACKAGES}
source=$(dirname "$0")/..
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$release/CPackConfig.cmake")
dialogue=$source/tests/fixtures/ciao_7.txt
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

installed_files='bin/esercizio
share/doc/esercizio/LICENSE
share/man/man1/esercizio.1.gz'

# Runs the program $2 in an empty root of its own, $1, with qemu-user's static build $3 (or none)
# before it, emulating the processor $5 (or qemu's default), on the dialogue's input without a
# terminal; fails unless it writes the dialogue and ends with 255. The root is left holding the
# program alone.
run_in_empty_root() {
  local root=$1 program=$2 emulator=$3 name=$4 cpu=${5:-} status=0
  local start=(/esercizio)
  mkdir -p "$root"
  cp "$program" "$root/esercizio"
  if [[ -n $emulator ]]; then
    cp "$(command -v "$emulator")" "$root/$emulator" ||
      fail "$emulator is missing (apt-get install qemu-user-static)"
    start=("/$emulator" ${cpu:+-cpu "$cpu"} /esercizio)
    name+=${cpu:+ (as $cpu)}
  fi
  printf 'ciao\n7\n' | timeout 60 setsid -w chroot "$root" "${start[@]}" >"$root.out" 2>"$root.err" ||
    status=$?
  ((status == 255)) || fail "$name: the program in an empty root ended with status $status, not 255: $(cat "$root.err")"
  cmp "$root.out" "$dialogue" >/dev/null ||
    fail "$name: the program in an empty root wrote other bytes than the dialogue's: $(od -c "$root.out" | head)"
}

# Fails unless the program $1 is for the machine readelf names $2 and has neither an interpreter
# nor a needed library; a static-pie ($3 = pie) must be position-independent with read-only
# relocations bound at once, a plain static program have its RELRO segment.
static_program() {
  local program=$1 machine=$2 form=$3 name=$4
  [[ $(readelf -h "$program" | sed -n 's/^ *Machine: *//p') == "$machine" ]] ||
    fail "$name: the program is not for $machine: $(readelf -h "$program" | grep Machine)"
  ! readelf -lW "$program" | grep -q 'INTERP' || fail "$name: the program has an interpreter"
  ! readelf -dW "$program" | grep -q '(NEEDED)' || fail "$name: the program needs libraries"
  readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "$name: the program has no RELRO segment"
  local type
  type=$(readelf -h "$program" | awk '$1 == "Type:" { print $2 }')
  if [[ $form == pie ]]; then
    [[ $type == DYN ]] || fail "$name: the program is not position-independent (type $type)"
    readelf -dW "$program" | grep -q 'FLAGS_1.*NOW' || fail "$name: the program's relocations are not bound at once"
  else
    [[ $type == EXEC ]] || fail "$name: the program is of type $type, not the static EXEC expected"
  fi
}

# The list's rows, its comments left out: name triplet deb archive rpm machine form qemu cpus.
processors=$(grep -v '^#' "$source/packaging/processors.txt")
# The static qemu-user that runs the processor qemu names $1, or none for -.
static_qemu() {
  [[ $1 == - ]] || echo "qemu-$1-static"
}

# The archives.
while read -r -u 3 _ _ _ processor _ machine form qemu cpus; do
  [[ $processor != - ]] || continue
  name=esercizio-$version-linux-$processor
  tarball=$packages/$name.tar.gz
  same_files "$name/" "$(tar tzf "$tarball" | grep -v '/$' | sort)" "$installed_files"
  tar xzf "$tarball" -C "$work"
  static_program "$work/$name/bin/esercizio" "${machine//_/ }" "$form" "$tarball"
  as=''
  for cpu in ${cpus//,/ }; do
    [[ $cpu != - ]] || cpu=''
    run_in_empty_root "$work/root-$processor" "$work/$name/bin/esercizio" "$(static_qemu "$qemu")" "$tarball" "$cpu"
    as+=${cpu:+ $cpu}
  done
  echo "$tarball: exactly the installed files; a $form program for ${machine//_/ }, no interpreter, no library; runs in an empty root${as:+ as$as}"
done 3<<<"$processors"
licence=$work/esercizio-$version-linux-x86_64/share/doc/esercizio/LICENSE

# The .deb of every processor.
while read -r -u 3 _ triplet architecture _; do
  deb=$packages/esercizio-$version-linux-$architecture.deb
  same_files ./usr/ "$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)" 'bin/esercizio
share/doc/esercizio/changelog.gz
share/doc/esercizio/copyright
share/man/man1/esercizio.1.gz'
  field() { dpkg-deb -f "$deb" "$1"; }
  [[ $(field Package) == esercizio && $(field Version) == "$version" ]] || fail "$deb: name or version wrong"
  [[ $(field Architecture) == "$architecture" ]] || fail "$deb: Architecture is $(field Architecture)"
  [[ $(field Maintainer) =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || fail "$deb: Maintainer is not a name and an address"
  [[ $(field Section) == utils ]] || fail "$deb: Section is not utils"
  [[ $(field Description | wc -l) -ge 2 ]] || fail "$deb: Description has no long description"
  depends=$(field Depends)
  [[ $depends != *:* && $depends != *-cross* ]] ||
    fail "$deb: Depends ($depends) names the cross compiler's packages, not the architecture's"
  tree=$work/deb-$architecture
  dpkg-deb -x "$deb" "$tree"
  program=$tree/usr/bin/esercizio
  # The package of each library the program loads: dpkg's owner of the file, which for a cross
  # build's library under /usr/TRIPLET is the cross compiler's package of the same name.
  for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
    if [[ $triplet == - ]]; then
      path=$(ldd "$program" | awk -v lib="$library" '$1 == lib { print $3 }')
    else
      path=/usr/$triplet/lib/$library
    fi
    owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "$path")
    owner=${owner%%:*}
    owner=${owner%-"$architecture"-cross}
    [[ ", $depends," == *", $owner"[\ ,]* ]] || fail "$deb: Depends ($depends) lacks $owner, which has $library"
  done
  newest=$(readelf --version-info --wide "$program" | grep -o 'Name: GLIBC_[0-9.]*' | sed 's/.*_//' |
    sort -V | tail -n 1)
  libc=$(sed -n 's/.*libc6 (>= \([^)]*\)).*/\1/p' <<<"$depends")
  [[ -n $libc ]] && dpkg --compare-versions "$libc" ge "$newest" ||
    fail "$deb: Depends ($depends) lets libc6 be older than $newest, which the program asks for"
  echo "$deb: exactly the installed files for $architecture; Depends: $depends"

  # Debian's checks. lintian as root says so on its standard error, which is not a finding. Its
  # folders go under /tmp: under a TMPDIR whose name is not ASCII it opens none of the files it
  # unpacked, skips most checks and finds a fault in the changelog.
  findings=$(TMPDIR=/tmp lintian --display-info --fail-on error,warning,info "$deb" 2>/dev/null) ||
    fail "$deb: lintian finds: ${findings:-(lintian failed)}"
  [[ -z $findings ]] || fail "$deb: lintian finds: $findings"
  report=$(hardening-check "$program" 2>/dev/null || true)
  for feature in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
    'Read-only relocations' 'Immediate binding'; do
    grep -q "^ $feature: yes" <<<"$report" || fail "$deb: hardening-check on the program: $report"
  done
  echo "$deb: lintian finds nothing; PIE, stack protector, fortified functions, RELRO and BIND_NOW"
done 3<<<"$processors"

# What lintian does not read: the copyright file's licence is LICENSE's word for word, with the
# same holders; the changelog's latest entry is this version's; the page is the one built.
deb=$packages/esercizio-$version-linux-amd64.deb
doc=$work/deb-amd64/usr/share/doc/esercizio
holders=$(sed -n 's/^Copyright (c) //p' "$licence")
[[ -n $holders && $(sed -n 's/^Copyright: //p' "$doc/copyright") == "$holders" ]] ||
  fail "$deb: the copyright file does not name LICENSE's holders ($holders)"
cmp <(awk 'BEGIN { RS = "" } /^License:/' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//') \
  <(sed -n '/^Permission/,$p' "$licence") >/dev/null ||
  fail "$deb: the copyright file's licence text is not LICENSE's"
gzip -dc "$doc/changelog.gz" >"$work/changelog"
[[ $(dpkg-parsechangelog -l "$work/changelog" -S Version) == "$version" ]] ||
  fail "$deb: the changelog's latest entry is not for $version"
gzip -dc "$work/deb-amd64/usr/share/man/man1/esercizio.1.gz" | cmp - "$release/esercizio.1" >/dev/null ||
  fail "$deb: the manual page is not the one built"
echo "$deb: copyright holds LICENSE's terms; the changelog's latest entry is $version"

# rpm in the root $1, without Debian's warning that it is not Debian's package manager. Debian's
# rpm keeps its database in the home folder unless told otherwise.
rpm_in() {
  local output status=0
  output=$(rpm --root "$1" --dbpath /var/lib/rpm "${@:2}" 2>&1) || status=$?
  [[ -z $output ]] || grep -v -e 'use Alien' -e 'assuming you know' <<<"$output" || true
  return $status
}
# The .rpm of the processors the list gives one, named as the archive whose program it holds.
while read -r -u 3 _ _ _ processor has_rpm _ _ qemu _; do
  [[ $has_rpm == yes ]] || continue
  rpm=$packages/esercizio-$version-linux-$processor.rpm
  findings=$(rpmlint -c "$source/packaging/rpmlint.toml" "$rpm" 2>&1) || fail "$rpm: rpmlint finds: $findings"
  grep -q ' 0 errors' <<<"$findings" || fail "$rpm: rpmlint finds: $findings"
  [[ $(rpm -qp --qf '%{NAME} %{VERSION} %{ARCH} %{OS}' "$rpm" 2>/dev/null) == "esercizio $version $processor linux" ]] ||
    fail "$rpm: name, version, processor or system wrong: $(rpm -qp --qf '%{NAME} %{VERSION} %{ARCH} %{OS}' "$rpm")"
  requires=$(rpm -qpR "$rpm" 2>/dev/null | grep -v '^rpmlib(' || true)
  [[ -z $requires ]] || fail "$rpm: requires $requires, where its program needs nothing installed"
  root=$work/rpm-$processor
  mkdir -p "$root"
  rpm_in "$root" --initdb
  rpm_in "$root" --install --ignorearch "$rpm" || fail "$rpm: rpm --root cannot install it"
  same_files usr/ "$(cd "$root" && find usr ! -type d | sort)" 'bin/esercizio
share/licenses/esercizio/LICENSE
share/man/man1/esercizio.1.gz'
  [[ $(rpm -qpL "$rpm" 2>/dev/null) == /usr/share/licenses/esercizio/LICENSE ]] ||
    fail "$rpm: its %license is not /usr/share/licenses/esercizio/LICENSE alone: $(rpm -qpL "$rpm" 2>&1)"
  cmp -s "$root/usr/share/licenses/esercizio/LICENSE" "$source/LICENSE" || fail "$rpm: its licence is not LICENSE"
  cmp "$root/usr/bin/esercizio" "$work/esercizio-$version-linux-$processor/bin/esercizio" ||
    fail "$rpm: the program is not the static one of the $processor archive"
  # RHEL 8 has glibc 2.28: the program may ask for no symbol of a later one, and asks for none.
  glibc=$(readelf --version-info --wide "$root/usr/bin/esercizio" | { grep -o 'GLIBC_[0-9.]*' || true; } |
    sort -uV | tr '\n' ' ')
  [[ -z $glibc ]] || fail "$rpm: the program asks for glibc's symbols of $glibc"
  # The root holds nothing but the package's files (and qemu-user for a foreign processor), as
  # the family's oldest release holds no library that the program could take.
  emulator=$(static_qemu "$qemu")
  [[ -z $emulator ]] || cp "$(command -v "$emulator")" "$root/$emulator"
  status=0
  printf 'ciao\n7\n' | timeout 60 setsid -w chroot "$root" ${emulator:+"/$emulator"} /usr/bin/esercizio \
    >"$root.out" 2>/dev/null || status=$?
  [[ -z $emulator ]] || rm "$root/$emulator"
  ((status == 255)) && cmp -s "$root.out" "$dialogue" ||
    fail "$rpm: the installed program, run in its root, ended with $status or wrote other bytes"
  rpm_in "$root" --erase esercizio || fail "$rpm: rpm --root cannot remove it"
  left=$(cd "$root" && find usr ! -type d)
  [[ -z $left ]] || fail "$rpm: rpm --erase left $left"
  # As Fedora's and RHEL's container images install.
  rpm_in "$root" --install --ignorearch --excludedocs "$rpm" || fail "$rpm: rpm --excludedocs cannot install it"
  same_files usr/ "$(cd "$root" && find usr ! -type d | sort)" 'bin/esercizio
share/licenses/esercizio/LICENSE'
  rpm_in "$root" --erase esercizio || fail "$rpm: rpm --root cannot remove it"
  echo "$rpm: rpmlint finds no error; requires nothing; installs into a root of its own, runs from there, removes cleanly; LICENSE is its %license, kept by --excludedocs"
done 3<<<"$processors"

# The .zip: its processor, and the objdump that reads its program.
zips='x86_64 x86_64-w64-mingw32-objdump
i686 i686-w64-mingw32-objdump'
export WINEDEBUG=-all
printf 'ciao\n7\n' >"$work/input"
while read -r -u 3 processor objdump; do
  name=esercizio-$version-windows-$processor
  zip=$packages/$name.zip
  same_files "$name/" "$(unzip -Z1 "$zip" | grep -v '/$' | sort)" 'LICENSE
esercizio.exe
esercizio.txt'
  unzip -q "$zip" -d "$work"
  cmp -s "$work/$name/esercizio.txt" <(groff -man -Tutf8 -P-cbou "$release/esercizio.1" | sed 's/$/\r/') ||
    fail "$zip: esercizio.txt is not the manual page as groff renders it, with CR LF"
  exe=$work/$name/esercizio.exe
  dlls=$($objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
  # advapi32 gives the stack protector's canary its random value.
  [[ $dlls == 'advapi32.dll kernel32.dll msvcrt.dll ' ]] || fail "$zip: esercizio.exe loads $dlls, not only Windows' own DLLs"

  # The wine server outlives the program and would hold its pipes open: CTest starts it before
  # this check (start_wine.sh), and the program is given files instead of pipes.
  status=0
  timeout 120 setsid -w wine "$exe" <"$work/input" >"$work/output" 2>/dev/null || status=$?
  if [[ $processor == i686 && $status == 0 && ! -s $work/output ]]; then
    # Without wine32, wine runs nothing and exits with 0 (doc/platforms.md).
    echo "$zip: esercizio.exe, LICENSE and the page as text; not run, as wine cannot run 32-bit programs here (no wine32)"
    continue
  fi
  ((status == 255)) || fail "$zip: esercizio.exe under wine ended with status $status, not 255"
  text=$(<"$dialogue")
  cmp "$work/output" <(printf '%s' "${text//$'\n'/$'\r\n'}") ||
    fail "$zip: esercizio.exe under wine wrote other bytes than the dialogue's with CR LF"
  echo "$zip: esercizio.exe, LICENSE and the page as text; runs under wine with Windows' own DLLs"
done 3<<<"$zips"
