#!/usr/bin/env bash
# Start-up cost of `tarnwick --screenshot` against the floor of a minimal Qt Widgets window,
# both under the same Xvfb display, plus the peak resident memory of each.
#   bench/startup.sh [BUILD_DIR]      (needs xvfb-run, hyperfine and GNU time)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/run" QT_QPA_PLATFORM=xcb
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HOME"
for i in $(seq 1 50); do mkdir -p "$HOME/folder$i"; : > "$HOME/file$i.txt"; done
TARNWICK="$BUILD/src/app/tarnwick"
FLOOR="$BUILD/bench/bench_minimal_window"
"$TARNWICK" --screenshot "$WORK/warm.png" "$HOME" # first run writes the defaults

hyperfine --warmup 2 --runs 15 --export-markdown "$WORK/times.md" \
  -n floor "$FLOOR $WORK/floor.png" \
  -n tarnwick "$TARNWICK --screenshot $WORK/tarnwick.png $HOME" >/dev/null
cat "$WORK/times.md"

rss() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
echo
echo "peak RSS floor:    $(rss "$FLOOR" "$WORK/floor.png") KB"
echo "peak RSS tarnwick: $(rss "$TARNWICK" --screenshot "$WORK/tarnwick.png" "$HOME") KB"
