#!/usr/bin/env bash
# Showing a folder of many empty files in the main window: `tarnwick --screenshot` of that
# folder minus the same for an empty folder, against `find | sort` on the folder, all in the
# same run (best of several warm runs each). Wall time and peak RSS come from GNU time.
#   bench/file_window_bench.sh [BUILD_DIR] [FILES]
# Measures the List style (the first-run default) and the Details style; SHOTS=DIR keeps the
# pictures of the big folder there.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
FILES="${2:-100000}"
RUNS="${RUNS:-3}"
TARNWICK="$BUILD/src/app/tarnwick"
CLI="$BUILD/src/cli/tarnwick-cli"
for exe in "$TARNWICK" "$CLI"; do
  [ -x "$exe" ] || { echo "build the tarnwick and tarnwick-cli targets first" >&2; exit 1; }
done
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
DIR="$WORK/many"
EMPTY="$WORK/empty"
mkdir "$DIR" "$EMPTY"
seq 1 "$FILES" | awk '{ printf "file%06d.x%d\n", $1, $1 % 200 }' | (cd "$DIR" && xargs touch)
mkdir "$DIR/sub1" "$DIR/sub2"

export QT_QPA_PLATFORM=offscreen HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" XDG_CACHE_HOME="$WORK/cache"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HOME" "$XDG_CACHE_HOME"

# Prints "SECONDS KB": the best wall time and the smallest peak RSS of RUNS runs of "$@".
best() {
  local t=999999 m=999999999 line
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -o "$WORK/time.txt" -f '%e %M' "$@" >/dev/null 2>&1
    line=$(tail -1 "$WORK/time.txt")
    t=$(awk -v a="$t" -v b="${line% *}" 'BEGIN { print (b < a) ? b : a }')
    m=$(awk -v a="$m" -v b="${line#* }" 'BEGIN { print (b < a) ? b : a }')
  done
  echo "$t $m"
}

anchor() { find "$DIR" -maxdepth 1 -printf '%f %s %T@\n' | sort >/dev/null; }
export -f anchor
export DIR
read -r ANCHOR _ <<<"$(best bash -c anchor)"
echo "anchor (find -maxdepth 1 -printf | sort), $FILES files: ${ANCHOR} s"
echo

for style in 3 4; do
  name=$([ "$style" = 3 ] && echo List || echo Details)
  export XDG_CONFIG_HOME="$WORK/config-$style"
  mkdir -p "$XDG_CONFIG_HOME"
  "$TARNWICK" --screenshot "$WORK/warm.png" "$EMPTY" >/dev/null 2>&1 # writes the first-run defaults
  "$CLI" registry set General FileIcon dword "$style" >/dev/null
  read -r T_EMPTY M_EMPTY <<<"$(best "$TARNWICK" --screenshot "$WORK/empty.png" "$EMPTY")"
  read -r T_MANY M_MANY <<<"$(best "$TARNWICK" --screenshot "$WORK/many.png" "$DIR")"
  echo "$name style:"
  echo "  tarnwick --screenshot, empty folder: ${T_EMPTY} s, peak RSS ${M_EMPTY} KB"
  echo "  tarnwick --screenshot, $FILES files: ${T_MANY} s, peak RSS ${M_MANY} KB"
  awk -v a="$ANCHOR" -v e="$T_EMPTY" -v m="$T_MANY" -v me="$M_EMPTY" -v mm="$M_MANY" -v n="$FILES" 'BEGIN {
    ratio = a > 0 ? (m - e) / a : 0
    printf "  showing the folder: %.2f s, ratio to the anchor %.2f (limit 1.5)\n", m - e, ratio
    printf "  memory: %.0f bytes per entry (limit 400)\n", (mm - me) * 1024 / n
  }'
  [ -z "${SHOTS:-}" ] || cp "$WORK/many.png" "$SHOTS/window-$name.png"
done
