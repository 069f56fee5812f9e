#!/usr/bin/env bash
# Benchmarks; each prints its figure beside a baseline measured in the same run (medians of 9).
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
status=0
for b in "$BUILD"/bench/*; do
  if [ -f "$b" ] && [ -x "$b" ]; then
    "$b" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
      --benchmark_report_aggregates_only=true || status=1
  fi
done
npm run bench -w packages/shared-tiptap || status=1
(cd platform/services && node --import tsx bench/agent-turns.ts) || status=1
(cd platform/services && node --import tsx bench/token-check.ts) || status=1
npm run bench -w packages/detect-programming-language || status=1
node --import tsx bench/chat-render/run.ts || status=1
node --import tsx bench/fuzzy-index/run.ts || status=1
node bench/startup/cloud.mjs || status=1
BUILD="$BUILD" node bench/startup/run.mjs || status=1
BUILD="$BUILD" node bench/scale/run.mjs || status=1
BUILD="$BUILD" node bench/bridge/run.mjs || status=1
# signed in and idle, shown and hidden, 5 minutes each (BENCH_IDLE_MINUTES for shorter)
BUILD="$BUILD" node bench/idle/run.mjs || status=1
exit $status
