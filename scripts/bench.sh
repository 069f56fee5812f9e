#!/usr/bin/env bash
# Benchmarks; each prints its figure beside a baseline measured in the same run.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
for b in "$BUILD"/bench/*; do [ -f "$b" ] && [ -x "$b" ] && "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done
