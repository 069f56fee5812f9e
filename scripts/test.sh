#!/usr/bin/env bash
# Runs every test layer; each layer reports itself, the last line sums up.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
failed=()
ran=0

run_layer() {
  local name=$1; shift
  echo "== $name =="
  ran=$((ran + 1))
  if "$@"; then echo "== $name: ok =="; else echo "== $name: FAILED =="; failed+=("$name"); fi
}

# C++ units and the real shell under a virtual display.
run_layer "native (ctest)" xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"

# Packages, components and the local cloud.
run_layer "web (vitest)" npx vitest run

# Coverage-guided fuzzing of the admission check and the Downloads name resolution, briefly.
run_layer "fuzz" scripts/fuzz.sh "${QW_FUZZ_SECONDS:-15}"

# Browser flows against the built app and the running local cloud.
if [ -x e2e/run.sh ]; then
  run_layer "e2e" e2e/run.sh
fi

echo "layers: $((ran - ${#failed[@]})) passed, ${#failed[@]} failed"
if ((${#failed[@]})); then
  echo "failed layers: ${failed[*]}"
  exit 1
fi
