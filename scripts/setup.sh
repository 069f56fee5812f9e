#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, then the npm packages from the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates curl python3
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libbrotli-dev libsodium-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libxtst-dev
  xvfb xauth xdotool imagemagick openssl python3-numpy dbus-daemon zlib1g-dev
  openssl clang libclang-rt-14-dev
  chromium chromium-driver
  nodejs npm
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node may come from elsewhere than Debian; keep it when it is new enough.
if command -v node >/dev/null && node -e 'process.exit(+process.versions.node.split(".")[0] >= 20 ? 0 : 1)'; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The sync core's native add-on lists optional builds for other platforms that the registry does not
# serve; package.json overrides alias them to a build whose os/libc fields keep it off this machine,
# so the lock file stays complete and `npm ci` accepts it.
stamp=node_modules/.lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
else
  # npm ci applies our fixes to installed packages (patches/) itself; a changed patch alone still counts.
  # A patch that no longer applies (or was made for another version) stops the set-up here, with its reason.
  npx --no-install patch-package --error-on-fail --error-on-warn
fi
