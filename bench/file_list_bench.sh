#!/usr/bin/env bash
# Listing a folder of many empty files: the file list core against `find | sort` on the same
# folder in the same run (best of several warm runs each).
#   bench/file_list_bench.sh [BUILD_DIR] [FILES]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
FILES="${2:-100000}"
RUNS=5
BENCH="$BUILD/bench/bench_file_list"
[ -x "$BENCH" ] || { echo "build the bench_file_list target first" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
DIR="$WORK/many"
mkdir "$DIR"
seq 1 "$FILES" | awk '{ printf "file%06d.x%d\n", $1, $1 % 200 }' | (cd "$DIR" && xargs touch)
mkdir "$DIR/sub1" "$DIR/sub2"

best() { # best wall time in seconds of RUNS runs of "$@"
  local best=999999 t
  for _ in $(seq "$RUNS"); do
    t=$( { /usr/bin/time -f '%e' "$@" >/dev/null; } 2>&1 | tail -1)
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
  done
  echo "$best"
}

anchor() { find "$DIR" -maxdepth 1 -printf '%f %s %T@\n' | sort >/dev/null; }
export -f anchor
export DIR
ANCHOR=$(best bash -c anchor)
OURS=$(best "$BENCH" "$DIR")
echo "anchor (find | sort):  ${ANCHOR} s"
echo "file list core:        ${OURS} s"
awk -v a="$ANCHOR" -v b="$OURS" 'BEGIN { if (a > 0) printf "ratio: %.2f (limit 1.5)\n", b / a }'
echo
"$BENCH" "$DIR"
