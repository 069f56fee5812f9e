#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz/ and runs each one briefly.
#   scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-20}
BUILD=${FUZZ_BUILD:-build-fuzz}
TARGETS=(acl_fuzz fs_fuzz message_fuzz)

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing; install clang and libclang-rt-14-dev (scripts/setup.sh does)" >&2
  exit 1
fi

flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer -g -O1"
cmake -S . -B "$BUILD" -DQW_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >"$BUILD.configure.log" 2>&1 ||
  { cat "$BUILD.configure.log" >&2; exit 1; }
cmake --build "$BUILD" -j"$(nproc)" --target "${TARGETS[@]}"

# Seeds: a few real inputs to start from.
seed() { mkdir -p "$BUILD/corpus/$1"; printf '%b' "$3" >"$BUILD/corpus/$1/$2"; }
seed acl_fuzz granted '\x01plugin:fs|write_file\nmain'
seed acl_fuzz refused '\x01plugin:fs|read_file\nmain'
seed acl_fuzz glob '\x00w-*[a-c]?\nw-xb'
seed acl_fuzz app '\x00toggle_main_window'
seed fs_fuzz relative '\x07note.md'
seed fs_fuzz dotdot '\x07../x'
seed fs_fuzz absolute '\x80/home/u/Down[l]oads*/x'
seed message_fuzz message '\x00{"id":1,"cmd":"plugin:app|name","args":{}}'
seed message_fuzz lone '\x00{"id":2,"cmd":"c","args":{"n":"a\\ud800\\\\ud800\\udc00"}}'
seed message_fuzz broken '\x00{"id":3,"cmd":"c","args":{"n":"x'
seed message_fuzz key '\x01{"key":7}'
seed message_fuzz badkey '\x01{"key":[1,2]}'

status=0
for t in "${TARGETS[@]}"; do
  exe=$(find "$BUILD" -type f -name "$t" -perm -u+x | head -n1)
  [ -n "$exe" ] || { echo "fuzz: $t was not built" >&2; status=1; continue; }
  echo "== $t (${SECONDS_EACH}s) =="
  mkdir -p "$BUILD/artifacts/$t"
  if ! "$exe" -max_total_time="$SECONDS_EACH" -max_len=512 -print_final_stats=1 \
      -artifact_prefix="$BUILD/artifacts/$t/" "$BUILD/corpus/$t" 2>"$BUILD/$t.log"; then
    tail -n 40 "$BUILD/$t.log" >&2
    echo "fuzz: $t found a failing input in $BUILD/artifacts/$t/" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$BUILD/$t.log" | tail -n 2
  fi
done
exit $status
