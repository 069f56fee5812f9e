#!/usr/bin/env bash
# Checks the README's two commands on a bare Debian 12: makes a minimal Debian 12 root with debootstrap
# from this machine's Debian mirror, clones the repository into it and, as an ordinary user with sudo,
# runs `make run` until the local cloud runs and the window shows the sign-in page (a screenshot), then
# `make test` to its end. The root gets its own network (user-mode, through slirp4netns), so the
# default ports and display numbers collide with nothing on this machine.
# Needs root, about 9 GB and half an hour; not part of CI.
#
#   scripts/check-fresh-debian.sh [folder]     (default /var/tmp/qw-fresh-debian; emptied first)
#   REPO=<path or URL> BRANCH=<branch>         what to clone (default: this checkout, its current branch)
#   KEEP=1                                     keep the root afterwards
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(readlink -m "${1:-/var/tmp/qw-fresh-debian}")
REPO=${REPO:-$PWD}
BRANCH=${BRANCH:-$(git rev-parse --abbrev-ref HEAD)}
OUT=${OUT:-$PWD/build/$(basename "$ROOT")}   # logs and the screenshot, one folder per root
USER_NAME=newcomer
SUITE=bookworm

log() { echo "check: $(date -u +%H:%M:%S) $*"; }
[ "$(id -u)" -eq 0 ] || { echo "check: needs root (debootstrap, chroot, namespaces): sudo $0" >&2; exit 1; }
for tool in debootstrap slirp4netns; do
  command -v "$tool" >/dev/null || { log "installing $tool"; apt-get install -y -qq "$tool" >/dev/null; }
done
command -v import >/dev/null || { log "installing imagemagick for the screenshot"; apt-get install -y -qq imagemagick >/dev/null; }

# The Debian mirrors this machine is configured with (one-line and deb822 sources alike).
mirrors() {
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i, $(i + 1); break } }' || true
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      { u = ""; s = ""; e = 1
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) u = $i; if ($i ~ /^Suites:/) s = $i; if ($i ~ /^Enabled: *no/) e = 0 }
        sub(/^URIs: */, "", u); sub(/^Suites: */, "", s)
        if (e && u != "" && s != "") { n = split(u, us, " "); m = split(s, ss, " ")
          for (a = 1; a <= n; a++) for (b = 1; b <= m; b++) print us[a], ss[b] } }' "$f"
  done
}
mapfile -t debian_sources < <(mirrors | awk -v s="$SUITE" '$2 ~ "^" s "(-|$)"' | sort -u)
mirror=$(printf '%s\n' "${debian_sources[@]}" | awk -v s="$SUITE" '$2 == s { print $1; exit }')
[ -n "$mirror" ] || { echo "check: no Debian $SUITE mirror in /etc/apt/sources.list*" >&2; exit 1; }

rm -rf "$OUT"; mkdir -p "$OUT"
started=$(date +%s)
log "making a Debian 12 root in $ROOT from $mirror"
rm -rf "$ROOT"; mkdir -p "$ROOT"
debootstrap "$SUITE" "$ROOT" "$mirror" >"$OUT/debootstrap.log" 2>&1 ||
  { tail -n 30 "$OUT/debootstrap.log"; echo "check: debootstrap failed (whole log: $OUT/debootstrap.log)" >&2; exit 1; }
du -sh "$ROOT" | awk '{ print "check: bare root " $1 }'

# The machine's own access to its registries: the same Debian sources and apt settings, its extra
# certificate authorities (ca-certificates adds them once setup installs it) and its npm registry.
printf '%s\n' "${debian_sources[@]}" | awk '{ print "deb " $1 " " $2 " main" }' >"$ROOT/etc/apt/sources.list"
grep -L 'Invoke' $(grep -l '^ *Acquire::' /etc/apt/apt.conf.d/* 2>/dev/null) /dev/null | grep -v '^/dev/null' | xargs -r cp -t "$ROOT/etc/apt/apt.conf.d/" || true
[ -d /usr/local/share/ca-certificates ] && cp -r /usr/local/share/ca-certificates/. "$ROOT/usr/local/share/ca-certificates/"
echo "nameserver 10.0.2.3" >"$ROOT/etc/resolv.conf"   # slirp4netns's resolver
hostname >"$ROOT/etc/hostname"
printf '127.0.0.1 localhost\n127.0.1.1 %s\n::1 localhost ip6-localhost ip6-loopback\n' "$(hostname)" >"$ROOT/etc/hosts"
{
  echo "registry=$(npm config get registry)"
  for key in cafile proxy https-proxy strict-ssl; do
    value=$(npm config get "$key" 2>/dev/null || true)
    [ -n "$value" ] && [ "$value" != null ] && [ "$value" != undefined ] && echo "$key=$value"
  done
} >"$OUT/npmrc"

log "cloning $REPO ($BRANCH)"
chroot "$ROOT" useradd -m -s /bin/bash "$USER_NAME"
git clone -q --branch "$BRANCH" "$REPO" "$ROOT/home/$USER_NAME/notes"
git -C "$ROOT/home/$USER_NAME/notes" log -1 --format='check: commit %h %s' | cut -c1-120
cp "$OUT/npmrc" "$ROOT/home/$USER_NAME/.npmrc"
chroot "$ROOT" chown -R "$USER_NAME:$USER_NAME" "/home/$USER_NAME"

# What a newcomer does in the root: the README's first line as root, then its two commands as their own
# user with sudo. `make run` goes on until the window shows the sign-in page, then gets Ctrl-C.
cat >"$ROOT/check-inside.sh" <<'EOF'
#!/bin/bash
set -uo pipefail
u=$1
step() { echo "inside: $(date -u +%H:%M:%S) $*"; }
export DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8
step "the README's first line, as root: apt-get install make sudo"
{ apt-get update -qq && apt-get install -y -qq make sudo >/dev/null; } || exit 11
echo "$u ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/$u; chmod 0440 /etc/sudoers.d/$u
as_user() { su - "$u" -c "cd ~/notes && $1"; }
step "make run"
t0=$(date +%s)
setsid su - "$u" -c 'cd ~/notes && exec make run' >/make-run.log 2>&1 </dev/null &
run_pid=$!
# Ctrl-C once the checker has its screenshot (it writes /stop-run)
while kill -0 "$run_pid" 2>/dev/null && [ ! -f /stop-run ]; do sleep 1; done
if [ -f /stop-run ]; then
  kill -INT -- "-$run_pid" 2>/dev/null
  for _ in $(seq 60); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.5; done
  kill -TERM -- "-$run_pid" 2>/dev/null
fi
wait "$run_pid"; echo "$?" >/make-run.rc
step "make run ended ($(($(date +%s) - t0)) s)"
step "make test"
t0=$(date +%s)
as_user 'make test' >/make-test.log 2>&1 </dev/null
echo "$?" >/make-test.rc
step "make test ended ($(($(date +%s) - t0)) s)"
EOF
chmod +x "$ROOT/check-inside.sh"

# Own mount, PID and network namespaces: everything inside ends with it, mounts included.
log "running the README's commands in the root (logs: $ROOT/make-run.log, $ROOT/make-test.log)"
unshare --mount --net --pid --fork --kill-child --propagation private bash -c '
  set -e; root=$1; u=$2
  until ip -4 addr show tap0 2>/dev/null | grep -q inet; do sleep 0.2; done
  ip link set lo up
  mount -t proc proc "$root/proc"; mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"; mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  exec chroot "$root" /check-inside.sh "$u"' _ "$ROOT" "$USER_NAME" >"$OUT/inside.log" 2>&1 &
ns_pid=$!
# slirp4netns joins the namespace of $ns_pid: only once unshare has made it, never this machine's own
for _ in $(seq 100); do
  [ "$(readlink "/proc/$ns_pid/ns/net" 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] && break
  sleep 0.1
done
[ "$(readlink "/proc/$ns_pid/ns/net" 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] ||
  { kill "$ns_pid" 2>/dev/null; echo "check: the root's own network namespace did not come up" >&2; exit 1; }
slirp4netns --configure --mtu=65520 --disable-host-loopback "$ns_pid" tap0 >"$OUT/slirp.log" 2>&1 &
slirp_pid=$!
trap 'kill "$slirp_pid" 2>/dev/null || true; kill "$ns_pid" 2>/dev/null || true' EXIT
in_ns() { nsenter --target "$ns_pid" --net "$@"; }

# `make run`: wait for the local cloud, then for the window to settle on a page that is not blank.
shot="$OUT/sign-in.png"
deadline=$(($(date +%s) + ${RUN_LIMIT:-2400}))
until grep -q "local cloud running" "$ROOT/make-run.log" 2>/dev/null; do
  if [ -f "$ROOT/make-run.rc" ] || (($(date +%s) > deadline)); then
    tail -n 40 "$ROOT/make-run.log"; echo "check: make run ended or stalled before the local cloud ran" >&2; exit 1
  fi
  sleep 5
done
log "the local cloud runs ($(($(date +%s) - started)) s after the start)"
prev=""
while :; do
  (($(date +%s) < deadline)) && [ ! -f "$ROOT/make-run.rc" ] || { tail -n 40 "$ROOT/make-run.log"; echo "check: no window showed a page" >&2; exit 1; }
  sleep 3
  auth=$(ls "$ROOT"/tmp/xvfb-run.*/Xauthority 2>/dev/null | head -n 1) || true
  [ -n "$auth" ] || continue
  display=$(xauth -f "$auth" list 2>/dev/null | grep -o 'unix:[0-9]*' | head -n 1 | cut -c5-) || true
  [ -n "$display" ] || continue
  XAUTHORITY=$auth in_ns import -display "$display" -window root "$OUT/shot.png" 2>/dev/null || continue
  colours=$(convert "$OUT/shot.png" -format '%k' info:)
  # a page with text has many shades (a blank window a few); two equal shots mean it settled
  if [ "$colours" -ge 64 ] && [ -n "$prev" ] &&
     [ "$(compare -metric AE "$OUT/shot.png" "$prev" null: 2>&1 | cut -d' ' -f1)" = 0 ]; then
    cp "$OUT/shot.png" "$shot"; break
  fi
  cp "$OUT/shot.png" "$OUT/prev.png"; prev="$OUT/prev.png"
done
log "the window shows a page: $shot ($(($(date +%s) - started)) s after the start)"
touch "$ROOT/stop-run"   # the root's own script sends Ctrl-C

wait "$ns_pid" || true
du -sh "$ROOT" | awk '{ print "check: root after both commands " $1 }'
cp "$ROOT"/make-run.log "$ROOT"/make-test.log "$OUT/" 2>/dev/null || true
run_rc=$(cat "$ROOT/make-run.rc" 2>/dev/null || echo none)
test_rc=$(cat "$ROOT/make-test.rc" 2>/dev/null || echo none)
cat "$OUT/inside.log"
log "make run: exit $run_rc after Ctrl-C (the sign-in page: $shot)"
log "make test: exit $test_rc; $(grep -E '^layers: ' "$OUT/make-test.log" | tail -n 1)"
log "total $(($(date +%s) - started)) s; logs in $OUT"
[ -n "${KEEP:-}" ] || rm -rf "$ROOT"
[ "$test_rc" = 0 ]
