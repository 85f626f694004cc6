# Shared settings of the dependency scripts; sourced, never run.
set -euo pipefail

REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DEPS_PREFIX="${TAVIK_DEPS_PREFIX:-$REPO_ROOT/.deps}"
CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/tavikzuro"
mkdir -p "$DEPS_PREFIX" "$CACHE_ROOT"

say() { printf 'deps: %s\n' "$*"; }
die() { printf 'deps: error: %s\n' "$*" >&2; exit 1; }

# A stamp file per dependency records the pinned version it was installed at,
# so a rerun skips what is already there and redoes what changed.
stamp_ok() { [[ -f "$DEPS_PREFIX/stamps/$1" && "$(cat "$DEPS_PREFIX/stamps/$1")" == "$2" ]]; }
stamp_set() { mkdir -p "$DEPS_PREFIX/stamps"; printf '%s' "$2" > "$DEPS_PREFIX/stamps/$1"; }

as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }

# Why the interpreter `$1` cannot be embedded, or nothing when it can: the
# editor links a shared libpython and compiles against its headers, and the
# code needs CPython 3.11 or newer.
python_unusable() {
  "$1" - <<'PY' 2>/dev/null || echo "$1 does not run"
import os, sys, sysconfig
if sys.version_info < (3, 11):
    print(f"{sys.executable} is CPython {sys.version_info[0]}.{sys.version_info[1]}; 3.11 or newer is needed")
elif not sysconfig.get_config_var("Py_ENABLE_SHARED"):
    print(f"{sys.executable} was built without a shared libpython")
else:
    lib = os.path.join(sysconfig.get_config_var("LIBDIR"), sysconfig.get_config_var("LDLIBRARY"))
    inc = os.path.join(sysconfig.get_paths()["include"], "Python.h")
    v = f"{sys.version_info[0]}.{sys.version_info[1]}"
    if not os.path.exists(lib):
        print(f"{sys.executable} lacks its shared library {lib} (install python{v}-dev)")
    elif not os.path.exists(inc):
        print(f"{sys.executable} lacks its headers {inc} (install python{v}-dev)")
PY
}

# The embedded interpreter: the newest CPython on the machine that ships a
# shared libpython with its headers (pyenv's 3.13 on the image, Debian's 3.11
# otherwise). Prints the interpreter path; says why each one found is passed
# over.
find_python() {
  local minor c why
  for minor in 14 13 12 11; do
    for c in "$HOME"/.pyenv/versions/3."$minor".*/bin/python3."$minor" /usr/bin/python3."$minor"; do
      [[ -x "$c" ]] || continue
      why="$(python_unusable "$c")"
      if [[ -z "$why" ]]; then
        echo "$c"; return 0
      fi
      say "passing over $why" >&2
    done
  done
  return 1
}
