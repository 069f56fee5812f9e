#!/usr/bin/env bash
# Browser tests: each test builds the app it needs (with its own env file) and
# serves it on 127.0.0.1 to Debian's Chromium. Extra arguments go to vitest.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${QW_E2E_TMP:-}" ]; then
  QW_E2E_TMP=$(mktemp -d -t qw-e2e.XXXXXX)
  trap 'rm -rf "$QW_E2E_TMP"' EXIT
fi
export QW_E2E_TMP
npx vitest run --config e2e/vitest.config.ts "$@"
