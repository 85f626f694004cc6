#!/usr/bin/env bash
# The project's virtual environment: OpenUSD's modular core wheels (runtime and
# -dev), the Slang compiler library and slangc, and the two UI fonts.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

PXR_VERSION=26.8
PXR_TBB_VERSION=2023.1.0.1
SLANGPY_VERSION=0.43.1
SLANGTORCH_VERSION=1.3.22
FONT_SANS_VERSION=3.52
FONT_CODE_VERSION=1.26
# Cuts static Regular instances out of the variable fonts at build time.
FONTTOOLS_VERSION=4.61.1
# The deepest OpenUSD layers published as modular wheels; their requirements
# pull in arch, tf, gf, trace, work, plug, vt, ar, boost, pegtl and tbb.
PXR_LIBS=(pcp kind ts js)

if [[ ! -x "$DEPS_PREFIX/venv/bin/python" ]] && [[ -e "$DEPS_PREFIX/venv" ]]; then rm -rf "$DEPS_PREFIX/venv"; fi
if [[ ! -x "$DEPS_PREFIX/venv/bin/python" ]]; then
  PY="$(find_python)" || die "no CPython with a shared libpython and headers found (install python3.11-dev)"
  say "creating venv with $PY"
  "$PY" -m venv "$DEPS_PREFIX/venv"
fi
VPY="$DEPS_PREFIX/venv/bin/python"
PYVER="$("$VPY" -c 'import sys; print(f"{sys.version_info[0]}.{sys.version_info[1]}")')"

reqs=()
for lib in "${PXR_LIBS[@]}"; do reqs+=("pxr-$lib==$PXR_VERSION" "pxr-$lib-dev==$PXR_VERSION"); done
reqs+=("pxr-tbb==$PXR_TBB_VERSION" "pxr-tbb-dev==$PXR_TBB_VERSION")
reqs+=("fontpkg-source-sans-3==$FONT_SANS_VERSION" "fontpkg-source-code-pro==$FONT_CODE_VERSION" "fonttools==$FONTTOOLS_VERSION")
want="python$PYVER ${reqs[*]} slangpy==$SLANGPY_VERSION slangtorch==$SLANGTORCH_VERSION"

report() {
  "$VPY" - "$1" <<'PY'
import sys, importlib.metadata as md
names = sorted(d.metadata["Name"] for d in md.distributions())
for name in names:
    if name.startswith(("pxr-", "slang", "fontpkg-", "fonttools")):
        print(f"deps: {sys.argv[1]} {name} {md.version(name)}")
PY
}

if stamp_ok python "$want"; then
  say "python venv reused: CPython $PYVER ($("$VPY" -c 'import sys; print(sys.base_prefix)'))"
  report reused
  exit 0
fi

say "pip installing into venv (CPython $PYVER): ${reqs[*]}"
"$VPY" -m pip install -q --disable-pip-version-check "${reqs[@]}"
# Only the compiler library and headers of slangpy and slangc of slangtorch are
# used; their Python dependencies (numpy, torch) are not.
say "pip installing slangpy==$SLANGPY_VERSION slangtorch==$SLANGTORCH_VERSION (no dependencies)"
"$VPY" -m pip install -q --disable-pip-version-check --no-deps "slangpy==$SLANGPY_VERSION" "slangtorch==$SLANGTORCH_VERSION"
stamp_set python "$want"
say "python venv installed: CPython $PYVER"
report installed
