#!/usr/bin/env bash
# MaterialX from its PyPI source distribution, built once into the user's cache
# folder (the build is the slowest step) and linked into the prefix.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

MATERIALX_VERSION=1.39.5
BUILD_ID="materialx-$MATERIALX_VERSION-r1"
INSTALL_DIR="$CACHE_ROOT/$BUILD_ID"
SRC_CACHE="$CACHE_ROOT/sdist"

if [[ -f "$INSTALL_DIR/.complete" ]]; then
  ln -sfn "$INSTALL_DIR" "$DEPS_PREFIX/materialx"
  say "MaterialX $MATERIALX_VERSION reused from $INSTALL_DIR"
  exit 0
fi

VPY="$DEPS_PREFIX/venv/bin/python"
[[ -x "$VPY" ]] || die "the venv is missing; run python.sh first"
mkdir -p "$SRC_CACHE"
tarball="$(ls "$SRC_CACHE"/[mM]ater[iI]al[xX]-"$MATERIALX_VERSION".tar.gz 2>/dev/null | head -n1 || true)"
if [[ -z "$tarball" ]]; then
  say "downloading MaterialX $MATERIALX_VERSION source distribution"
  # Only MaterialX itself comes as source; its build backend stays a wheel.
  "$VPY" -m pip download -q --disable-pip-version-check --no-binary materialx --no-deps \
    -d "$SRC_CACHE" "materialx==$MATERIALX_VERSION" || die "pip download materialx==$MATERIALX_VERSION failed"
  tarball="$(ls "$SRC_CACHE"/[mM]ater[iI]al[xX]-"$MATERIALX_VERSION".tar.gz | head -n1)"
fi

work="$CACHE_ROOT/$BUILD_ID-build"
rm -rf "$work"; mkdir -p "$work"
tar -xzf "$tarball" -C "$work"
src="$(find "$work" -maxdepth 2 -name CMakeLists.txt -printf '%h\n' | head -n1)"
[[ -n "$src" ]] || die "no CMakeLists.txt in $tarball"

say "building MaterialX $MATERIALX_VERSION (Core, Format, GenShader, GenHw, GenGlsl, GenSlang)"
cmake -S "$src" -B "$work/build" -G Ninja -Wno-dev \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$INSTALL_DIR" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DMATERIALX_BUILD_SHARED_LIBS=ON \
  -DMATERIALX_BUILD_GEN_GLSL=ON -DMATERIALX_BUILD_GEN_SLANG=ON \
  -DMATERIALX_BUILD_GEN_OSL=OFF -DMATERIALX_BUILD_GEN_MDL=OFF -DMATERIALX_BUILD_GEN_MSL=OFF \
  -DMATERIALX_BUILD_RENDER=OFF -DMATERIALX_BUILD_PYTHON=OFF -DMATERIALX_BUILD_VIEWER=OFF \
  -DMATERIALX_BUILD_GRAPH_EDITOR=OFF -DMATERIALX_BUILD_TESTS=OFF -DMATERIALX_BUILD_DOCS=OFF \
  -DMATERIALX_BUILD_OIIO=OFF -DMATERIALX_INSTALL_PYTHON=OFF > "$work/configure.log" 2>&1 \
  || { tail -30 "$work/configure.log" >&2; die "MaterialX configure failed"; }
cmake --build "$work/build" > "$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; die "MaterialX build failed"; }
cmake --install "$work/build" > "$work/install.log" 2>&1 || die "MaterialX install failed"
touch "$INSTALL_DIR/.complete"
rm -rf "$work"
ln -sfn "$INSTALL_DIR" "$DEPS_PREFIX/materialx"
say "MaterialX $MATERIALX_VERSION built into $INSTALL_DIR"
