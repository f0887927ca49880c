#!/usr/bin/env bash
# The README's own Linux commands for a release, taken from the README as it stands, run against
# the built release as a user would run them after downloading one file:
# - the check, with GNU coreutils and with BusyBox's tools alone (as on Alpine): OK for the file
#   as released, a failure for the file with one byte changed;
# - the archive's install with root (into a scratch tree in place of /usr/local, without sudo)
#   and without (into ~/.local of a home of its own), then the program from PATH, run piped
#   without a terminal, and man-db finding its page from PATH alone;
# - every release file the section names is in the release.
set -euo pipefail
export LC_ALL=C
readme=${1:?usage: readme_release_checks.sh README PACKAGES}
packages=${2:?usage: readme_release_checks.sh README PACKAGES}
dialogue=$(dirname "$0")/fixtures/ciao_7.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$*"
  exit 1
}

# The README's section under the heading $1, up to the next heading of its level or above.
section() {
  awk -v heading="$1" '
    $0 == heading { inside = 1; level = index($0, " "); next }
    inside && /^#+ / && index($0, " ") <= level { exit }
    inside' "$readme"
}

# The $2nd ```sh block of the section under the heading $1.
sh_block() {
  local block
  block=$(section "$1" | awk -v wanted="$2" '
    /^```/ && inside { inside = 0; next }
    /^```sh$/ { inside = (++count == wanted); next }
    inside')
  [[ -n $block ]] || fail "$readme: no sh block number $2 under \"$1\""
  printf '%s\n' "$block"
}

release_section=$(section '## A release')
check=$(sh_block '### Check it' 1)
with_root=$(sh_block '### Install it' 1)
without_root=$(sh_block '### Install it' 2)

# The names of the release's files in the section, each in the release.
names=$(grep -o 'esercizio-[0-9][^` ]*\.\(deb\|rpm\|tar\.gz\|zip\)' <<<"$release_section" | sort -u)
[[ -n $names ]] || fail "$readme: the release section names no file of the release"
for name in $names; do
  [[ -f $packages/$name ]] || fail "$readme names $name, which the release does not have"
done

# The file the check names, alone beside SHA256SUMS in a folder of its own.
file=$(sed -n 's/^file=//p' <<<"$check")
[[ -n $file && -f $packages/$file ]] || fail "$readme: the check names no file of the release (file=$file)"
busybox=$(command -v busybox) || fail "busybox is missing (apt-get install busybox)"
mkdir "$work/busybox" "$work/download"
cp "$packages/SHA256SUMS" "$packages/$file" "$work/download"
for applet in $(busybox --list); do
  ln -s "$busybox" "$work/busybox/$applet"
done
# Runs the check in the download folder with GNU's tools, then with BusyBox's shell and tools
# alone; fails unless each says $1 (OK or FAILED) of the file.
run_check() {
  local expected=$1 output status
  for tools in gnu busybox; do
    status=0
    if [[ $tools == gnu ]]; then
      output=$(cd "$work/download" && sh -c "$check" 2>&1) || status=$?
    else
      output=$(cd "$work/download" && PATH=$work/busybox "$busybox" sh -c "$check" 2>&1) || status=$?
    fi
    if [[ $expected == OK ]]; then
      [[ $status == 0 && $output == "$file: OK" ]] ||
        fail "README's check with $tools's tools on $file as released: status $status, \"$output\""
    else
      [[ $status != 0 && $output == *"$file: FAILED"* ]] ||
        fail "README's check with $tools's tools on $file with a byte changed: status $status, \"$output\""
    fi
  done
}
run_check OK
printf '\xff' | dd of="$work/download/$file" bs=1 seek=100 conv=notrunc status=none
run_check FAILED
echo "$readme: the check says OK of $file as released and FAILED with a byte changed, with GNU's and BusyBox's tools"

# Runs the program from the PATH $1 as a user would, piped and without a terminal, and man -w
# with no MANPATH; fails unless the dialogue comes out, the status is 255 and man finds the page
# $2.
run_installed() {
  local path=$1 page=$2 status=0 found
  printf 'ciao\n7\n' | env PATH="$path" timeout 10 setsid -w esercizio >"$work/output" 2>&1 || status=$?
  ((status == 255)) && cmp -s "$work/output" "$dialogue" ||
    fail "esercizio from PATH $path ended with status $status or wrote other bytes: $(head -c 300 "$work/output")"
  found=$(env -u MANPATH PATH="$path" man -w esercizio) || fail "man -w esercizio finds no page from PATH $path"
  [[ $found == "$page" ]] || fail "man -w esercizio finds $found, not $page"
}

# Without root, in a home of its own, from the download folder, with GNU's tools and BusyBox's.
for tools in gnu busybox; do
  home=$work/home-$tools
  mkdir "$home"
  cp "$packages/$file" "$home/"
  if [[ $tools == gnu ]]; then
    (cd "$home" && HOME=$home sh -c "$without_root") || fail "README's install without root failed"
  else
    (cd "$home" && HOME=$home PATH=$work/busybox "$busybox" sh -c "$without_root") ||
      fail "README's install without root failed with BusyBox's tools"
  fi
  run_installed "$home/.local/bin:$PATH" "$home/.local/share/man/man1/esercizio.1.gz"
done
echo "$readme: installed without root into ~/.local, with GNU's tools and BusyBox's: esercizio runs from PATH, man finds its page"

# With root, but into a scratch tree in place of /usr/local and without sudo.
prefix=$work/root/usr/local
mkdir -p "$prefix" "$work/root-download"
cp "$packages/$file" "$work/root-download/"
[[ $with_root == 'sudo '*' /usr/local '* ]] || fail "README's install with root is not a sudo into /usr/local: $with_root"
command=${with_root#sudo }
(cd "$work/root-download" && sh -c "${command/ \/usr\/local / \"$prefix\" }") || fail "README's install with root failed"
run_installed "$prefix/bin:$PATH" "$prefix/share/man/man1/esercizio.1.gz"
echo "$readme: installed with root into /usr/local (a scratch one): esercizio runs from PATH, man finds its page"
