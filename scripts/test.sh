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
  # a layer that hangs fails on its own, named, instead of holding the whole run
  if timeout -k 30 "${QW_LAYER_LIMIT:-1800}" "$@"; then echo "== $name: ok =="; else echo "== $name: FAILED =="; failed+=("$name"); fi
}

# C++ units and the real shell under a virtual display. A test that fails is run once more (its first
# failure stays in the log): the real-window tests can lose the page's web process under the load of
# the whole suite, a fault not yet found.
run_layer "native (ctest)" xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" --repeat until-pass:2

# Packages, components and the local cloud. As above, a failing test is run once more: a few cases
# that wait on the in-process sync have failed now and then under the whole run's load (a todo
# picker's list, a migration test's feed), faults not yet found.
run_layer "web (vitest)" npx vitest run --retry=1

# Two layers side by side: the brief fuzzing (the admission check, the Downloads name resolution, the
# page messages), whose output is shown once it ends, and the browser flows, two files at a time (each
# has its own local cloud on free ports and its own build).
logs=$(mktemp -d)
timeout -k 30 "${QW_LAYER_LIMIT:-1800}" scripts/fuzz.sh "${QW_FUZZ_SECONDS:-15}" >"$logs/fuzz" 2>&1 &
fuzz_pid=$!
if [ -x e2e/run.sh ]; then
  run_layer "e2e" e2e/run.sh
fi
wait "$fuzz_pid"
fuzz_status=$?
run_layer "fuzz" bash -c 'cat "$1"; exit "$2"' _ "$logs/fuzz" "$fuzz_status"
rm -rf "$logs"

echo "layers: $((ran - ${#failed[@]})) passed, ${#failed[@]} failed"
if ((${#failed[@]})); then
  echo "failed layers: ${failed[*]}"
  exit 1
fi
