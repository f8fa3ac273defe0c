#!/usr/bin/env bash
# Copying through the file operation layer (`tarnwick-cli copy`) against cp in the same run:
# one 512 MiB file, and 20,000 files of 4 KB in 200 folders (best of several runs each).
#   bench/file_ops_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${2:-5}"
CLI="$BUILD/src/cli/tarnwick-cli"
[ -x "$CLI" ] || { echo "build the tarnwick-cli target first" >&2; exit 1; }
WORK="$(mktemp -d "${TMPDIR:-/tmp}/file-ops-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

head -c $((512 << 20)) /dev/urandom > "$WORK/big.bin"
mkdir "$WORK/small"
for d in $(seq 1 200); do
  mkdir "$WORK/small/d$d"
  head -c $((100 * 4096)) /dev/urandom | split -b 4096 -a 3 - "$WORK/small/d$d/f"
done

best() { # best wall time in seconds of RUNS runs of "$@", the target removed before each run
  local target="$1"; shift
  local best=999999 t
  for _ in $(seq "$RUNS"); do
    rm -rf "$target"; sync
    t=$( { /usr/bin/time -f '%e' "$@" >/dev/null; } 2>&1 | tail -1)
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
  done
  rm -rf "$target"
  echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }

cp_big=$(best "$WORK/big.copy" cp "$WORK/big.bin" "$WORK/big.copy")
tw_big=$(best "$WORK/big.copy" "$CLI" copy "$WORK/big.bin" "$WORK/big.copy")
cp_small=$(best "$WORK/small.copy" cp -r "$WORK/small" "$WORK/small.copy")
tw_small=$(best "$WORK/small.copy" "$CLI" copy "$WORK/small" "$WORK/small.copy")
"$CLI" copy "$WORK/small" "$WORK/small.copy" && diff -r "$WORK/small" "$WORK/small.copy"
"$CLI" copy "$WORK/big.bin" "$WORK/big.copy" && cmp "$WORK/big.bin" "$WORK/big.copy"

printf '512 MiB file:       cp %ss, tarnwick-cli copy %ss, ratio %s (limit 1.30)\n' "$cp_big" "$tw_big" "$(ratio "$tw_big" "$cp_big")"
printf '20,000 small files: cp -r %ss, tarnwick-cli copy %ss, ratio %s (limit 1.30)\n' "$cp_small" "$tw_small" "$(ratio "$tw_small" "$cp_small")"
