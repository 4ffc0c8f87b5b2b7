#!/usr/bin/env bash
# Installs what is missing, builds (as main.sh does) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
export BUILD_DIR=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
cd "$BUILD_DIR"
if ! ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 300; then
  # A failure's output sits among a thousand passing lines; repeat it at the end, where a CI log's
  # tail shows it.
  echo "=== output of the failed tests ==="
  awk '/^[0-9]+\/[0-9]+ Testing: /{section=""; keep=0}
       {section=section $0 "\n"}
       /^Test Failed\./{keep=1}
       / time elapsed: /{if (keep) printf "%s", section; section=""; keep=0}' \
    Testing/Temporary/LastTest.log
  exit 1
fi
