#!/usr/bin/env bash
# Installs what is missing, builds, and runs a Deviceless session end to end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
export BUILD_DIR=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
exec "$BUILD_DIR/bin/deviceless-sample" "$@"
