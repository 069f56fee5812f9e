#!/usr/bin/env bash
# install_test.sh BUILD ID: installs into a staging folder under two prefixes, validates the launcher
# and the metainfo with the desktop's own tools, and checks that uninstall leaves no file behind.
set -euo pipefail
build=$1 id=$2
here=$(cd "$(dirname "$0")/.." && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for prefix in /usr "/opt/Notes \$HOME 100%"; do
  export DESTDIR=$stage/root
  root=$DESTDIR$prefix
  bash "$here/install.sh" "$build" "$prefix" >"$stage/install.log" || { cat "$stage/install.log"; fail "install under $prefix"; }

  for f in bin/quendelworth-notes lib/quendelworth-notes/quendelworth-notes \
    lib/quendelworth-notes/web-process/libqw-page-collect.so share/applications/$id.desktop \
    share/metainfo/$id.metainfo.xml share/icons/hicolor/scalable/apps/$id.svg; do
    [[ -e $root/$f ]] || fail "$prefix: $f is not installed"
  done
  for size in 48 64 128 256 512; do
    png=$root/share/icons/hicolor/${size}x$size/apps/$id.png
    dims=$(python3 -c 'import struct,sys; h=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", h[16:24]) if h[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$png")
    [[ $dims == "${size}x$size" ]] || fail "$png is not a $size px PNG: $dims"
  done
  [[ -x $(readlink -f "$root/bin/quendelworth-notes") ]] || fail "bin/quendelworth-notes does not lead to the program"

  launcher=$root/share/applications/$id.desktop
  desktop-file-validate "$launcher" || fail "desktop-file-validate: $launcher"
  appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
  grep -qx 'MimeType=x-scheme-handler/quendelnotes;' "$launcher" || fail "the launcher does not handle quendelnotes links"
  grep -qx "Icon=$id" "$launcher" || fail "the launcher names no theme icon"
  # the launcher's command, as a desktop would split it, is the installed program and the link
  exec_value=$(sed -n 's/^Exec=//p' "$launcher")
  words=$(python3 - "$exec_value" <<'PY'
import sys
v = sys.argv[1].replace('\\\\', '\\')
out, word, quoted, i = [], '', False, 0
while i < len(v):
    c = v[i]
    if quoted and c == '\\':
        i += 1; word += v[i]
    elif c == '"':
        quoted = not quoted
    elif c == ' ' and not quoted:
        out.append(word); word = ''
    else:
        word += c
    i += 1
out.append(word)
print('\n'.join(w.replace('%%', '%') for w in out))
PY
)
  [[ $words == "$prefix/bin/quendelworth-notes"$'\n%u' ]] || fail "Exec splits into: $words"

  bash "$here/uninstall.sh" "$prefix" || fail "uninstall under $prefix"
  left=$(find "$stage/root" -not -type d)
  [[ -z $left ]] || fail "uninstall left: $left"
  [[ ! -e $root/lib/quendelworth-notes ]] || fail "uninstall left the program's folder"
  rm -rf "$stage/root"
done
echo "install and uninstall: ok"
