#!/usr/bin/env bash
# Sets up, builds and starts the program: scripts/run.sh [PATH]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ROOT/scripts/setup.sh"
configure_and_build "$ROOT/build" -- tarnwick tarnwick-cli
exec "$ROOT/build/src/app/tarnwick" "$@"
