#!/usr/bin/env bash
# Starts the local cloud, waits until it answers, then opens the desktop app; the cloud stops with the app.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
CLOUD_DIR=${QW_CLOUD_DIR:-$PWD/.local-cloud}

# `make run` starts the desktop app and the local cloud as the person who uses them, never as root (which
# would also leave root-owned build and data folders behind): it calls `--check-user` before anything is
# built. (The real-window tests drive this script directly, as whoever runs them.)
if [ "${1:-}" = --check-user ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "run: \`make run\` does not run the desktop app and the local cloud as root." >&2
    if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
      echo "run: run it as $SUDO_USER, without sudo: \`make run\` (it calls sudo itself, only for apt-get)." >&2
    else
      echo "run: run it as your own user: \`make run\` (it calls sudo only for apt-get); to make one: adduser NAME && adduser NAME sudo && su - NAME" >&2
    fi
    exit 1
  fi
  for dir in "$BUILD" "$CLOUD_DIR" node_modules .tools; do
    if [ -e "$dir" ] && [ ! -O "$dir" ]; then
      echo "run: $dir belongs to $(stat -c %U "$dir"), not to you ($(id -un)); an earlier run as another user left it." >&2
      echo "run: to mend it, run: sudo chown -R $(id -un): $dir" >&2
      exit 1
    fi
  done
  exit 0
fi

# The app embeds the cloud's addresses at build time; refuse to start it against a cloud that now
# listens elsewhere (other ports, or another data folder), which it could not reach.
built="$BUILD/app-build-values.env"
npm run --silent -w platform/services cloud -- init >/dev/null
if [ ! -f "$built" ]; then
  echo "run: $built is missing; build the app with \`make run\`" >&2
  exit 1
fi
if ! cmp -s "$built" "$CLOUD_DIR/app.env"; then
  changed=$(comm -3 <(sort "$built") <(sort "$CLOUD_DIR/app.env") | cut -d= -f1 | tr -d '\t' | sort -u | tr '\n' ' ')
  echo "run: the app was built for a local cloud with other addresses or keys (${changed% }), so it could not reach this one." >&2
  echo "run: rebuild it with the same settings: \`make run\` (with the same QW_*_PORT and QW_CLOUD_DIR values)." >&2
  exit 1
fi

# Another cloud on these ports would answer the health check below in place of this one.
auth_port=${QW_AUTH_PORT:-4300}
if (exec 3<>"/dev/tcp/127.0.0.1/$auth_port") 2>/dev/null; then
  echo "run: port $auth_port is taken (another local cloud?); stop it, or run with other ports (QW_*_PORT) and \`make run\` again." >&2
  exit 1
fi

npm run --silent -w platform/services cloud &
cloud_pid=$!
trap 'kill "$cloud_pid" 2>/dev/null || true; wait "$cloud_pid" 2>/dev/null || true' EXIT

# The cloud prints "local cloud running" once every service is healthy.
for _ in $(seq 1 120); do
  kill -0 "$cloud_pid" 2>/dev/null || { echo "run: the local cloud did not start (see above)" >&2; exit 1; }
  curl -sf --cacert "$CLOUD_DIR/tls/cert.pem" "https://localhost:$auth_port/v1/health" >/dev/null 2>&1 && break
  sleep 0.5
done

# The app trusts exactly the local cloud's certificate for localhost.
export QW_TRUSTED_CERT="$CLOUD_DIR/tls/cert.pem"
exec_cmd=("$BUILD/shell/quendelworth-notes")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting the app under Xvfb"
  exec_cmd=(xvfb-run -a -s "-screen 0 1280x1024x24" "${exec_cmd[@]}")
fi
"${exec_cmd[@]}"
