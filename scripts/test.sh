#!/usr/bin/env bash
# Runs every test layer; each layer reports itself, the last line sums up.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
failed=()
ran=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_layer() {
  local name=$1; shift
  echo "== $name =="
  ran=$((ran + 1))
  # a layer that hangs fails on its own, named, instead of holding the whole run; its output is kept so
  # the last lines of the run can say which tests failed
  if timeout -k 30 "${QW_LAYER_LIMIT:-1800}" "$@" 2>&1 | tee "$logs/layer-$ran"; [ "${PIPESTATUS[0]}" = 0 ]; then
    echo "== $name: ok =="
  else
    echo "== $name: FAILED =="
    failed+=("$name")
    failures+=("$name:$logs/layer-$ran")
  fi
}

# The lines of a layer's output that name a failed test (ctest, vitest) and what it reported, shortened.
failure_lines() {
  grep -a -E '(\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception| FAIL |^ +(×|✗|✘) |AssertionError|Error: |Test timed out|^[0-9]+% tests passed|The following tests FAILED|^[[:space:]]+[0-9]+ - )' "$1" \
    | sed -E 's/\x1b\[[0-9;]*m//g' | cut -c1-300 | awk '!seen[$0]++' | head -n 16
}
failures=()

# C++ units and the real shell under a virtual display. Every test runs once: a test waits for what it
# checks, and a failure is a fault to mend, not to run again.
run_layer "native (ctest)" xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"

# Packages, components and the local cloud, each test once as well.
run_layer "web (vitest)" npx vitest run

# Two layers side by side: the brief fuzzing (the admission check, the Downloads name resolution, the
# page messages), whose output is shown once it ends, and the browser flows, two files at a time (each
# has its own local cloud on free ports and its own build).
timeout -k 30 "${QW_LAYER_LIMIT:-1800}" scripts/fuzz.sh "${QW_FUZZ_SECONDS:-15}" >"$logs/fuzz" 2>&1 &
fuzz_pid=$!
if [ -x e2e/run.sh ]; then
  run_layer "e2e" e2e/run.sh
fi
wait "$fuzz_pid"
fuzz_status=$?
run_layer "fuzz" bash -c 'cat "$1"; exit "$2"' _ "$logs/fuzz" "$fuzz_status"

echo "layers: $((ran - ${#failed[@]})) passed, ${#failed[@]} failed"
if ((${#failed[@]})); then
  echo "failed layers: ${failed[*]}"
  for f in "${failures[@]}"; do
    echo "-- what failed in ${f%%:*} --"
    failure_lines "${f#*:}"
  done
  exit 1
fi
