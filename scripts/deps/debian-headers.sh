#!/usr/bin/env bash
# Header-only packages (and newer Vulkan headers and volk) that bookworm lacks:
# downloaded by name from newer Debian suites through a private apt
# configuration and unpacked into the prefix; nothing is installed system-wide.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# package=version pairs; versions pinned to what the suites carried when chosen.
PACKAGES=(
  "libvulkan-memory-allocator-dev=3.2.1+dfsg-1"
  "libnanosvg-dev=0.0~git20241219.ea6a6ac-1"
  "libbs-thread-pool-dev=5.1.0-3"
  "libvulkan-dev=1.4.309.0-1"
  "libvulkan-volk-dev=1.4.304.0-1"
)
DEST="$DEPS_PREFIX/debian"
APT_DIR="$CACHE_ROOT/apt-newer"
DEB_CACHE="$CACHE_ROOT/debs"

want="${PACKAGES[*]}"
if stamp_ok debian-headers "$want" && [[ -d "$DEST/usr/include" ]]; then
  say "debian header packages reused: $want"
  exit 0
fi

mkdir -p "$APT_DIR"/{lists/partial,cache/archives/partial} "$DEB_CACHE"
cat > "$APT_DIR/sources.list" <<SRC
deb http://deb.debian.org/debian trixie main
deb http://deb.debian.org/debian sid main
SRC
: > "$APT_DIR/status"
cat > "$APT_DIR/apt.conf" <<CONF
Dir::Etc::SourceList "$APT_DIR/sources.list";
Dir::Etc::SourceParts "/nonexistent";
Dir::State::Lists "$APT_DIR/lists";
Dir::State::status "$APT_DIR/status";
Dir::Cache "$APT_DIR/cache";
APT::Architecture "amd64";
CONF

need_update=1
rm -rf "$DEST"; mkdir -p "$DEST"
for spec in "${PACKAGES[@]}"; do
  name="${spec%%=*}"; version="${spec#*=}"
  deb="$(ls "$DEB_CACHE/${name}_"*".deb" 2>/dev/null | grep -F "_${version//:/%3a}_" | head -n1 || true)"
  if [[ -z "$deb" ]]; then
    if [[ $need_update -eq 1 ]]; then
      APT_CONFIG="$APT_DIR/apt.conf" apt-get update -qq || die "apt-get update of the private trixie/sid lists failed"
      need_update=0
    fi
    if (cd "$DEB_CACHE" && APT_CONFIG="$APT_DIR/apt.conf" apt-get download -qq -o APT::Sandbox::User=root "$spec"); then
      deb="$(ls "$DEB_CACHE/${name}_"*".deb" | grep -F "_${version//:/%3a}_" | head -n1)"
      say "downloaded $spec"
    else
      # sid moves on and drops old versions: take the newest one offered.
      (cd "$DEB_CACHE" && APT_CONFIG="$APT_DIR/apt.conf" apt-get download -qq -o APT::Sandbox::User=root "$name") \
        || die "apt-get download $spec failed, and so did $name at any version"
      deb="$(ls -t "$DEB_CACHE/${name}_"*".deb" | head -n1)"
      say "warning: $spec is gone from the archive; using $(basename "$deb")"
    fi
  else
    say "reused cached $spec"
  fi
  dpkg-deb -x "$deb" "$DEST"
done
stamp_set debian-headers "$want"
say "debian header packages unpacked into $DEST"
