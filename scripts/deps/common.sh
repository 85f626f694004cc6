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

# The embedded interpreter: the newest CPython on the machine that ships a
# shared libpython with its headers (pyenv's 3.13 on the image, Debian's 3.11
# otherwise). Prints the interpreter path.
find_python() {
  local minor c
  for minor in 14 13 12 11; do
    for c in "$HOME"/.pyenv/versions/3."$minor".*/bin/python3."$minor" /usr/bin/python3."$minor"; do
      [[ -x "$c" ]] || continue
      if "$c" -c 'import sysconfig, os, sys
lib = os.path.join(sysconfig.get_config_var("LIBDIR"), sysconfig.get_config_var("LDLIBRARY"))
inc = os.path.join(sysconfig.get_paths()["include"], "Python.h")
sys.exit(0 if sysconfig.get_config_var("Py_ENABLE_SHARED") and os.path.exists(lib) and os.path.exists(inc) else 1)' 2>/dev/null; then
        echo "$c"; return 0
      fi
    done
  done
  return 1
}
