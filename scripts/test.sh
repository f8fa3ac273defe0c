#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit tests (gcc build), then each fuzz target for
# a bounded time (clang build with libFuzzer, ASan and UBSan).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ROOT/scripts/setup.sh"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  export XDG_RUNTIME_DIR
fi

configure_and_build "$ROOT/build"
ctest --test-dir "$ROOT/build" --output-on-failure --no-tests=error -j "$JOBS"

CC=clang CXX=clang++ configure_and_build "$ROOT/build-fuzz" -DTARNWICK_FUZZ=ON
ctest --test-dir "$ROOT/build-fuzz" -L fuzz --output-on-failure --no-tests=error -j "$JOBS"
