#!/usr/bin/env bash
# uninstall.sh PREFIX: removes every path `make install` put under $DESTDIR$PREFIX, as listed in
# lib/quendelworth-notes/installed-files, and the program's own folder.
set -euo pipefail
root=${DESTDIR:-}$1
list=$root/lib/quendelworth-notes/installed-files
if [[ ! -f $list ]]; then
  echo "Nothing to uninstall: $list is missing (was the program installed with PREFIX=$1?)" >&2
  exit 0
fi
mapfile -t files <"$list"
for f in "${files[@]}"; do
  # only plain relative paths below the prefix
  [[ -n $f && $f != /* && $f != *..* ]] || continue
  rm -f -- "$root/$f"
done
# the program's own folders; the shared ones (bin, share/icons/...) stay
rmdir -- "$root/lib/quendelworth-notes/web-process" "$root/lib/quendelworth-notes" 2>/dev/null || true
if [[ -z ${DESTDIR:-} ]] && command -v update-desktop-database >/dev/null && [[ -d $root/share/applications ]]; then
  update-desktop-database -q "$root/share/applications"
fi
