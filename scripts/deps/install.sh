#!/usr/bin/env bash
# Puts every dependency in place on a fresh machine; rerunning it reuses what
# is already installed at the pinned version. Downloads, the MaterialX build
# and ccache live under the user's cache folder, so a second run is fast.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
here="$(dirname "${BASH_SOURCE[0]}")"
bash "$here/apt.sh"
bash "$here/debian-headers.sh"
bash "$here/python.sh"
bash "$here/materialx.sh"
