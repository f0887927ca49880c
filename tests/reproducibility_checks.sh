#!/usr/bin/env bash
# The release in PACKAGES, made from the commit checked out in SOURCE, against that commit built
# twice more as two other people would build it: `make release` in a clone, then, at least a
# second later, in the same commit unpacked from `git archive` (no git there, so the date comes
# from the files) at another path, on /dev/shm's file system where it has one with room (1 GiB),
# in another time zone, with another umask and, when this runs as root, as the user nobody.
# Each package and SHA256SUMS of each rebuild must be byte for byte the release's, and
# `sha256sum -c SHA256SUMS` must pass in each folder and list every package.
set -euo pipefail
export LC_ALL=C  # the order of sort
source=${1:?usage: reproducibility_checks.sh SOURCE PACKAGES}
release=${2:?usage: reproducibility_checks.sh SOURCE PACKAGES}
[[ -e $source/.git ]] || {
  echo "$source is not a git checkout: there is no commit to build twice"
  exit 77
}
commit=$(git -C "$source" rev-parse HEAD)
other_file_system=${TMPDIR:-/tmp}
if [[ -d /dev/shm && -w /dev/shm ]] && (($(df -Pk /dev/shm | awk 'NR == 2 { print $4 }') > 1048576)); then
  other_file_system=/dev/shm
fi
first=$(mktemp -d)
second=$(mktemp -d -p "$other_file_system")
trap 'rm -rf "$first" "$second"' EXIT
# The builds are started as a person would start them, not as part of this make's jobs.
unset MAKEFLAGS MFLAGS MAKELEVEL

fail() {
  echo "$*"
  exit 1
}

# Builds the release in the tree $1, with the command before it ($2...) if any.
build_packages() {
  local tree=$1
  shift
  "$@" make -C "$tree" release >"$tree.log" 2>&1 ||
    fail "make release failed in $tree: $(tail -n 30 "$tree.log")"
}

git clone --quiet --no-checkout "$source" "$first/esercizio"
git -C "$first/esercizio" checkout --quiet --detach "$commit"
build_packages "$first/esercizio"
sleep 1

tree=$second/unpacked/esercizio-$commit
mkdir -p "$tree"
git -C "$source" archive "$commit" | tar -x -C "$tree"
as_other_user=()
if [[ $(id -u) == 0 ]]; then
  # With a home and a temporary folder of its own: the caller's TMPDIR need not be open to it.
  mkdir "$second/tmp"
  chown -R nobody "$second"
  as_other_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups
    env HOME="$tree" TMPDIR="$second/tmp")
fi
(umask 0002 && export TZ=EST5 && build_packages "$tree" "${as_other_user[@]}")

# The members of a package with their modes, owners, sizes and times, one a line.
members() {
  case $1 in
    *.deb) ar tv "$1" && dpkg-deb --ctrl-tarfile "$1" | tar tv --full-time &&
      dpkg-deb --fsys-tarfile "$1" | tar tv --full-time ;;
    *.tar.gz) tar tvzf "$1" --full-time ;;
    *.zip) zipinfo -l -T "$1" | tail -n +2 ;;
    *.rpm) rpm -qp --info --dump "$1" 2>/dev/null ;;
    *) cat "$1" ;;
  esac
}

rebuilds=("$first/esercizio/build/packages" "$tree/build/packages")
names=$(cd "$release" && ls -- *.deb *.rpm *.tar.gz *.zip | sort)
for folder in "$release" "${rebuilds[@]}"; do
  [[ $(cd "$folder" && ls -- *.deb *.rpm *.tar.gz *.zip | sort) == "$names" ]] ||
    fail "$folder has other packages than the release's $release: $(ls "$folder")"
  (cd "$folder" && sha256sum --quiet -c SHA256SUMS) || fail "$folder: sha256sum -c SHA256SUMS fails"
  [[ $(sed 's/^[0-9a-f]*  //' "$folder/SHA256SUMS") == "$names" ]] ||
    fail "$folder: SHA256SUMS does not list every package: $(cat "$folder/SHA256SUMS")"
done
status=0
for folder in "${rebuilds[@]}"; do
  for name in $names SHA256SUMS; do
    cmp -s "$release/$name" "$folder/$name" && continue
    echo "$name differs between the release and $folder, made from $commit; its members in the release (-) and there (+):"
    if diff -U 1000 --label release --label rebuild <(members "$release/$name") <(members "$folder/$name"); then
      echo "(the same in both: what differs is inside a member)"
    fi
    status=1
  done
done
if ((status != 0)) && ! git -C "$source" diff --quiet HEAD; then
  echo "($source has changes that are not committed: the release was made from them, the rebuilds from $commit)"
fi
((status == 0)) && echo "$commit: the release and its two rebuilds have the same bytes: ${names//$'\n'/ } SHA256SUMS"
exit $status
