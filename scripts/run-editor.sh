#!/usr/bin/env bash
# Builds (installing whatever is missing) and starts the editor; arguments go to TavikZuro.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
exec "$root/build/editor/TavikZuro" "$@"
