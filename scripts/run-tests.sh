#!/usr/bin/env bash
# Builds (installing whatever is missing) and runs every test: Vulkan tests on
# the software driver, windowed tests on a private Xvfb display. Then the
# Vulkan tests once more under the Khronos validation layer (label
# "validation"), which fails on errors the software driver lets through.
# Arguments go to both ctest runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"

xvfb_pid=""
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
for n in $(seq 90 140); do
  [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [[ -e "/tmp/.X11-unix/X$n" ]] && break; sleep 0.1; done
  export DISPLAY=":$n"
  break
done
[[ -n "$xvfb_pid" ]] || { echo "tests: no free X display for Xvfb" >&2; exit 1; }

cd "$root/build"
jobs="${TAVIK_TEST_JOBS:-2}"
ctest --output-on-failure -j "$jobs" -LE validation "$@"
ctest --output-on-failure -j "$jobs" -L validation "$@"
