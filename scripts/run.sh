#!/usr/bin/env bash
# Starts the local cloud, then the desktop app; stops the cloud when the app ends.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cloud_pid=""
if [ -f platform/services/package.json ] && npm run -w platform/services 2>/dev/null | grep -q '^  cloud$'; then
  npm run -w platform/services cloud &
  cloud_pid=$!
  trap '[ -n "$cloud_pid" ] && kill "$cloud_pid" 2>/dev/null; wait' EXIT
fi
exec_cmd=("$BUILD/shell/quendelworth-notes")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting the app under Xvfb"
  exec_cmd=(xvfb-run -a -s "-screen 0 1280x1024x24" "${exec_cmd[@]}")
fi
"${exec_cmd[@]}"
