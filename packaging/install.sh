#!/usr/bin/env bash
# install.sh BUILD PREFIX: installs the built program, its launcher, icons and metainfo under
# $DESTDIR$PREFIX, then refreshes the desktop's caches there (not when DESTDIR stages a package).
set -euo pipefail
build=$1 prefix=$2
cmake --install "$build" --prefix "$prefix" --component app
if [[ -z ${DESTDIR:-} ]]; then
  # the launcher's URL scheme is found through the desktop database, the icons through the cache
  if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$prefix/share/applications"; fi
  if command -v gtk-update-icon-cache >/dev/null && [[ -f $prefix/share/icons/hicolor/index.theme ]]; then
    gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor"
  fi
fi
