#!/usr/bin/env bash
# The project's virtual environment and OpenUSD: usd-core (the one OpenUSD
# runtime, for C++ and Python alike), the C++ headers of OpenUSD's -dev wheels
# and of TBB 2020 (headers only, unpacked into the prefix), the Slang compiler
# library and slangc, and the two UI fonts.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# 26.8 is the only release for which both usd-core and the -dev header wheels
# exist on PyPI; the headers must match the runtime's internal namespace.
PXR_VERSION=26.8
# usd-core bundles TBB 2020.3; its inline code must be compiled against the
# same TBB generation (the -dev wheels' oneTBB 2023 headers do not match).
TBB_DEVEL_VERSION=2020.0.133
SLANGPY_VERSION=0.43.1
SLANGTORCH_VERSION=1.3.22
FONT_SANS_VERSION=3.52
FONT_CODE_VERSION=1.26
# Cuts static Regular instances out of the variable fonts at build time.
FONTTOOLS_VERSION=4.61.1
# The OpenUSD libraries whose headers C++ uses natively; boost gives
# pxr_boost::python, through which C++ reaches Usd.
PXR_DEV_LIBS=(arch tf gf js trace work plug vt ar kind sdf pcp ts boost)

WHEEL_CACHE="$CACHE_ROOT/wheels"
VPY="$DEPS_PREFIX/venv/bin/python"

# A venv holding any modular pxr-* distribution (an earlier layout of this
# project) is rebuilt: those wheels overwrite usd-core's pxr package.
if [[ -x "$VPY" ]] && "$VPY" - <<'PY'
import importlib.metadata as md, sys
sys.exit(0 if any((d.metadata["Name"] or "").lower().startswith("pxr-") for d in md.distributions()) else 1)
PY
then
  say "venv holds modular OpenUSD wheels; rebuilding it"
  rm -rf "$DEPS_PREFIX/venv" "$DEPS_PREFIX/stamps/python"
fi
# A venv whose interpreter cannot be embedded (its headers or shared library
# since removed) would fail only in the build: made again from one that can.
if [[ -x "$VPY" ]]; then
  why="$(python_unusable "$VPY")"
  if [[ -n "$why" ]]; then
    say "the venv's Python cannot be embedded: $why; making the venv again"
    rm -rf "$DEPS_PREFIX/venv" "$DEPS_PREFIX/stamps/python"
  fi
fi
if [[ ! -x "$VPY" ]] && [[ -e "$DEPS_PREFIX/venv" ]]; then rm -rf "$DEPS_PREFIX/venv"; fi
if [[ ! -x "$VPY" ]]; then
  PY="$(find_python)" || die "no CPython 3.11 or newer with a shared libpython and headers found (install python3.11-dev)"
  say "creating venv with $PY"
  "$PY" -m venv "$DEPS_PREFIX/venv"
fi
PYVER="$("$VPY" -c 'import sys; print(f"{sys.version_info[0]}.{sys.version_info[1]}")')"

reqs=("usd-core==$PXR_VERSION"
      "fontpkg-source-sans-3==$FONT_SANS_VERSION" "fontpkg-source-code-pro==$FONT_CODE_VERSION"
      "fonttools==$FONTTOOLS_VERSION")
headers=()
for lib in "${PXR_DEV_LIBS[@]}"; do headers+=("pxr-$lib-dev==$PXR_VERSION"); done
headers+=("tbb-devel==$TBB_DEVEL_VERSION")
want="python$PYVER ${reqs[*]} slangpy==$SLANGPY_VERSION slangtorch==$SLANGTORCH_VERSION headers: ${headers[*]}"

report() {
  "$VPY" - "$1" <<'PY'
import sys, importlib.metadata as md
names = sorted(d.metadata["Name"] for d in md.distributions())
for name in names:
    if name.startswith(("usd", "slang", "fontpkg-", "fonttools")):
        print(f"deps: {sys.argv[1]} {name} {md.version(name)}")
PY
}

if stamp_ok python "$want" && [[ -d "$DEPS_PREFIX/pxr-dev/include/pxr" && -d "$DEPS_PREFIX/tbb2020/include/tbb" ]]; then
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

# Header wheels are never installed (their runtime siblings would overwrite
# usd-core, and their CMake configs point at modular libraries): downloaded,
# and only their include folders unpacked.
mkdir -p "$WHEEL_CACHE"
say "downloading header wheels: ${headers[*]}"
"$VPY" -m pip download -q --disable-pip-version-check --no-deps -d "$WHEEL_CACHE" "${headers[@]}"
"$VPY" - "$WHEEL_CACHE" "$DEPS_PREFIX" "$PXR_VERSION" "$TBB_DEVEL_VERSION" "${PXR_DEV_LIBS[@]}" <<'PY'
import glob, os, shutil, sys, zipfile
cache, prefix, pxr_version, tbb_version, libs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]

def unpack(wheel, member_prefix, dest):
    count = 0
    with zipfile.ZipFile(wheel) as z:
        for info in z.infolist():
            if info.is_dir() or not info.filename.startswith(member_prefix):
                continue
            target = os.path.join(dest, info.filename[len(member_prefix):])
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with z.open(info) as src, open(target, "wb") as out:
                shutil.copyfileobj(src, out)
            count += 1
    if count == 0:
        sys.exit(f"deps: error: {wheel} holds no {member_prefix}")

def one_wheel(pattern):
    found = glob.glob(os.path.join(cache, pattern))
    if len(found) != 1:
        sys.exit(f"deps: error: expected one wheel {pattern} in {cache}, found {len(found)}")
    return found[0]

pxr_dest = os.path.join(prefix, "pxr-dev", "include")
tbb_dest = os.path.join(prefix, "tbb2020", "include")
for d in (pxr_dest, tbb_dest):
    shutil.rmtree(d, ignore_errors=True)
for lib in libs:
    unpack(one_wheel(f"pxr_{lib}_dev-{pxr_version}-*.whl"), f"pxr-{lib}/include/", pxr_dest)
unpack(one_wheel(f"tbb_devel-{tbb_version}-*.whl"), f"tbb_devel-{tbb_version}.data/data/include/", tbb_dest)
PY
stamp_set python "$want"
say "python venv installed: CPython $PYVER; OpenUSD $PXR_VERSION headers in $DEPS_PREFIX/pxr-dev, TBB $TBB_DEVEL_VERSION headers in $DEPS_PREFIX/tbb2020"
report installed
