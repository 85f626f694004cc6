#!/usr/bin/env bash
# Builds (installing whatever is missing) and runs every test: Vulkan tests on
# the software driver, windowed tests on a private Xvfb display. Then the
# Vulkan tests once more under the Khronos validation layer (label
# "validation"), which fails on errors the software driver lets through.
# Arguments go to both ctest runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"

# The display takes only clients that show its cookie, as a desktop's does:
# a window test that loses XAUTHORITY on the way to a child fails here too.
xvfb_pid=""
auth="$(mktemp "${TMPDIR:-/tmp}/tavik-xauth-XXXXXX")"
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null; rm -f "$auth"; }
trap cleanup EXIT
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
for n in $(seq 90 140); do
  [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] && continue
  xauth -q -f "$auth" add ":$n" . "$cookie"
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -auth "$auth" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [[ -e "/tmp/.X11-unix/X$n" ]] && break; sleep 0.1; done
  export DISPLAY=":$n" XAUTHORITY="$auth"
  break
done
[[ -n "$xvfb_pid" ]] || { echo "tests: no free X display for Xvfb" >&2; exit 1; }

cd "$root/build"
jobs="${TAVIK_TEST_JOBS:-2}"
ctest --output-on-failure -j "$jobs" -LE validation "$@"
ctest --output-on-failure -j "$jobs" -L validation "$@"
