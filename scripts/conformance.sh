#!/usr/bin/env bash
# The Khronos OpenXR conformance tests against a build of this tree: every non-interactive case
# (or those named in CTS_CASES), each in its own process on a private X server, once plainly and
# once with the invalid-handle checks (-H). Not part of the test command.
#   BUILD_DIR   the build folder (default build); bin/trackd and lib/libviewcore.so must be built
#   OPENXR_CTS  the conformance runner (default ../shared/tools/openxr-cts/run-cts.sh beside the tree,
#               or beside the tree a clone was made from)
#   CTS_CASES   a file naming cases, one a line (# comments); default every non-interactive case
#   CTS_RUNNER_OPTIONAL=1  skip (status 0) when no runner is found
#   CTS_OUT     where the per-case logs and summary.tsv of each run go (default /tmp/openxr-cts-results)
# The exit status is 1 when a case of either run failed, crashed or hung.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
out=${CTS_OUT:-/tmp/openxr-cts-results}
# The runner lies beside the tree, or, for a clone, beside the tree it was cloned from.
runner=${OPENXR_CTS:-}
if [ -z "$runner" ]; then
  for base in "$root" "$(git -C "$root" remote get-url origin 2>/dev/null)"; do
    [ -n "$base" ] && [ -x "$base/../shared/tools/openxr-cts/run-cts.sh" ] || continue
    runner=$(cd "$base/../shared/tools/openxr-cts" && pwd)/run-cts.sh
    break
  done
fi
if [ -z "$runner" ] || [ ! -x "$runner" ]; then
  echo "no conformance runner beside the tree or its origin (set OPENXR_CTS)"
  # CI on a machine without the runner goes on with the rest; by hand it is an error.
  [ "${CTS_RUNNER_OPTIONAL:-0}" = 1 ] && { echo "conformance cases skipped"; exit 0; }
  exit 1
fi

cases=()
if [ -n "${CTS_CASES:-}" ]; then
  while read -r name; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    cases+=("$name")
  done < "$CTS_CASES"
fi

status=0
for run in plain handles; do
  flags=(); [ "$run" = handles ] && flags=(-H)
  start=$(date +%s)
  echo "=== conformance, $run"
  CTS_OUT="$out/$run" bash "$runner" "$build_dir" "${flags[@]}" "${cases[@]}" || status=1
  echo "=== conformance, $run: $(( $(date +%s) - start )) s"
done
exit $status
