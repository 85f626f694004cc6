#!/usr/bin/env bash
# MaterialX from its PyPI source distribution, installed into the prefix
# (.deps/materialx), where the build links and loads it from. The user's
# cache folder keeps only the download and the build tree (the build is the
# slowest step), so deleting the cache, as a user may at any time, leaves the
# programs working; a prefix with files missing is installed again.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

MATERIALX_VERSION=1.39.5
BUILD_ID="materialx-$MATERIALX_VERSION-r1"
PREFIX_DIR="$DEPS_PREFIX/materialx"
# Every file the install put into the prefix, one path a line.
FILE_LIST="$PREFIX_DIR/.files"
SRC_CACHE="$CACHE_ROOT/sdist"
WORK="$CACHE_ROOT/$BUILD_ID-build"
# An install of an earlier layout of this script, kept in the cache itself.
OLD_INSTALL="$CACHE_ROOT/$BUILD_ID"

prefix_complete() {
  [[ -d "$PREFIX_DIR" && ! -L "$PREFIX_DIR" && -s "$FILE_LIST" ]] && stamp_ok materialx "$BUILD_ID" || return 1
  local f
  while IFS= read -r f; do
    [[ -e "$PREFIX_DIR/$f" ]] || { say "MaterialX prefix lacks $f"; return 1; }
  done < "$FILE_LIST"
}

if prefix_complete; then
  say "MaterialX $MATERIALX_VERSION reused from $PREFIX_DIR"
  exit 0
fi
if [[ -e "$PREFIX_DIR" || -L "$PREFIX_DIR" ]]; then
  say "MaterialX prefix $PREFIX_DIR is incomplete or a link; installing it again"
  rm -rf "$PREFIX_DIR"
fi
rm -f "$DEPS_PREFIX/stamps/materialx"

build_materialx() {
  local VPY="$DEPS_PREFIX/venv/bin/python" tarball src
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
  rm -rf "$WORK"; mkdir -p "$WORK"
  tar -xzf "$tarball" -C "$WORK"
  src="$(find "$WORK" -maxdepth 2 -name CMakeLists.txt -printf '%h\n' | head -n1)"
  [[ -n "$src" ]] || die "no CMakeLists.txt in $tarball"

  say "building MaterialX $MATERIALX_VERSION (Core, Format, GenShader, GenHw, GenGlsl, GenSlang)"
  # The build tree serves every clone, each installing into its own prefix;
  # the libraries find each other through $ORIGIN, so the configured prefix
  # (also written into their run path) is never used.
  cmake -S "$src" -B "$WORK/build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$WORK/unused-prefix" \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DMATERIALX_BUILD_SHARED_LIBS=ON \
    -DMATERIALX_BUILD_GEN_GLSL=ON -DMATERIALX_BUILD_GEN_SLANG=ON \
    -DMATERIALX_BUILD_GEN_OSL=OFF -DMATERIALX_BUILD_GEN_MDL=OFF -DMATERIALX_BUILD_GEN_MSL=OFF \
    -DMATERIALX_BUILD_RENDER=OFF -DMATERIALX_BUILD_PYTHON=OFF -DMATERIALX_BUILD_VIEWER=OFF \
    -DMATERIALX_BUILD_GRAPH_EDITOR=OFF -DMATERIALX_BUILD_TESTS=OFF -DMATERIALX_BUILD_DOCS=OFF \
    -DMATERIALX_BUILD_OIIO=OFF -DMATERIALX_INSTALL_PYTHON=OFF > "$WORK/configure.log" 2>&1 \
    || { tail -30 "$WORK/configure.log" >&2; die "MaterialX configure failed"; }
  # As many jobs as the project's own build takes (scripts/build.sh).
  cmake --build "$WORK/build" -j "${TAVIK_BUILD_JOBS:-$(nproc)}" > "$WORK/build.log" 2>&1 \
    || { tail -30 "$WORK/build.log" >&2; die "MaterialX build failed"; }
  touch "$WORK/.built"
}

if [[ -f "$WORK/.built" ]]; then
  say "MaterialX $MATERIALX_VERSION installed from the build tree in $WORK"
elif [[ -f "$OLD_INSTALL/.complete" ]]; then
  say "MaterialX $MATERIALX_VERSION copied from $OLD_INSTALL"
else
  build_materialx
fi
if [[ -f "$WORK/.built" ]]; then
  cmake --install "$WORK/build" --prefix "$PREFIX_DIR" > "$WORK/install.log" 2>&1 \
    || { tail -30 "$WORK/install.log" >&2; die "MaterialX install into $PREFIX_DIR failed"; }
else
  mkdir -p "$PREFIX_DIR"
  cp -a "$OLD_INSTALL/." "$PREFIX_DIR/"
  rm -f "$PREFIX_DIR/.complete"
fi
(cd "$PREFIX_DIR" && find . \( -type f -o -type l \) ! -name .files -printf '%P\n' | sort) > "$FILE_LIST"
stamp_set materialx "$BUILD_ID"
say "MaterialX $MATERIALX_VERSION installed into $PREFIX_DIR"
