#!/usr/bin/env bash
# System packages from bookworm, and Mesa's software Vulkan from bookworm-backports.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BOOKWORM_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git curl ca-certificates
  libvulkan-dev libvulkan-volk-dev vulkan-validationlayers vulkan-tools
  glslang-tools spirv-tools
  libglfw3-dev libglm-dev libfreetype-dev libpng-dev zlib1g-dev libbz2-dev libbrotli-dev
  libx11-dev libx11-xcb-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev libxxf86vm-dev
  libgl-dev libglx-dev libegl-dev
  xvfb xauth x11-utils xdotool
  libopenimageio-dev
  libosd-dev libopencolorio-dev
  libgtest-dev libgmock-dev googletest
  python3.11-dev python3.11-venv
)
BACKPORTS=bookworm-backports
# Software Vulkan 1.4 with descriptor indexing and ray tracing needs Mesa 25;
# MaterialX 1.39 needs CMake 3.26. Both come from backports.
MESA_MIN_MAJOR=25
CMAKE_MIN=3.26

missing=()
for p in "${BOOKWORM_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

mesa_version() { dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true; }
mesa_ok() { local v; v="$(mesa_version)"; [[ -n "$v" && "${v%%.*}" -ge $MESA_MIN_MAJOR ]]; }
cmake_version() { dpkg-query -W -f='${Version}' cmake 2>/dev/null || true; }
cmake_ok() { local v; v="$(cmake_version)"; [[ -n "$v" ]] && dpkg --compare-versions "$v" ge "$CMAKE_MIN"; }

report() {
  local p
  for p in "${BOOKWORM_PACKAGES[@]}" mesa-vulkan-drivers; do
    say "$1 apt $p $(dpkg-query -W -f='${Version}' "$p" 2>/dev/null)"
  done
}

if [[ ${#missing[@]} -eq 0 ]] && mesa_ok && cmake_ok; then
  report reused
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if ! grep -rqs "$BACKPORTS" /etc/apt/sources.list /etc/apt/sources.list.d/; then
  say "adding $BACKPORTS to apt sources"
  echo "deb http://deb.debian.org/debian $BACKPORTS main" | as_root tee /etc/apt/sources.list.d/bookworm-backports.list >/dev/null
fi
as_root apt-get update -qq
if [[ ${#missing[@]} -gt 0 ]]; then
  say "apt installing: ${missing[*]}"
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
backported=()
mesa_ok || backported+=(mesa-vulkan-drivers)
cmake_ok || backported+=(cmake)
if [[ ${#backported[@]} -gt 0 ]]; then
  say "apt installing from $BACKPORTS: ${backported[*]}"
  as_root apt-get install -y -qq --no-install-recommends -t "$BACKPORTS" "${backported[@]}" >/dev/null
fi
mesa_ok || die "mesa-vulkan-drivers $(mesa_version) is older than $MESA_MIN_MAJOR"
cmake_ok || die "cmake $(cmake_version) is older than $CMAKE_MIN"
report installed
