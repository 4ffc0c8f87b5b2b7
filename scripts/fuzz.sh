#!/usr/bin/env bash
# Builds the libFuzzer targets (every fuzz/*_fuzz.cpp) with clang in a build folder of their
# own and runs each for a bounded time. Not part of the test command.
#   FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   FUZZ_SECONDS    time per target (default 60)
#   JOBS            parallel compile jobs (default 3)
# Findings (crash-*, leak-*, timeout-* inputs) land in FUZZ_BUILD_DIR/findings/<target>/; the
# corpus grows in FUZZ_BUILD_DIR/corpus/<target>/. The exit status is 1 when any target failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-3}

missing=()
while read -r package; do
  [[ -z "$package" || "$package" == \#* ]] && continue
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done < "$root/scripts/fuzz-packages.txt"
if ((${#missing[@]})); then
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja -DORVANE_FUZZ=ON -DORVANE_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" -j "$jobs" --target fuzz_targets

status=0
for target in "$build_dir"/fuzz/*_fuzz; do
  name=$(basename "$target")
  mkdir -p "$build_dir/corpus/$name" "$build_dir/findings/$name"
  echo "== $name: ${seconds} s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build_dir/findings/$name/" "$build_dir/corpus/$name" \
      >"$build_dir/findings/$name.log" 2>&1; then
    echo "!! $name failed; see $build_dir/findings/$name.log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build_dir/findings/$name.log" || true
done
exit $status
