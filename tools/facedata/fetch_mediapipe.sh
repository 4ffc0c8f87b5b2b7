#!/usr/bin/env bash
# Puts MediaPipe's face detection and face mesh solutions (npm packages, Apache-2.0; their model
# files come inside them) into <cache folder>/mediapipe/{face_detection,face_mesh}, never into the tree:
#   fetch_mediapipe.sh <cache folder>
# The versions are pinned and each model file is checked against its sha256 below.
set -euo pipefail
cache=${1:?usage: fetch_mediapipe.sh <cache folder>}
out="$cache/mediapipe"
if [ -f "$out/.complete" ]; then exit 0; fi
packages=("face_detection@0.4.1657300184" "face_mesh@0.4.1657299874")
sums="3bc182eb9f33925d9e58b5c8d59308a760f4adea8f282370e428c51212c26633  face_detection/face_detection_short_range.tflite
99bf9494d84f50acc6617d89873f71bf6635a841ea699c17cb3377f9507cfec3  face_detection/face_detection_full_range.tflite
671dd2f9ed11a78436fc21cc42357a803dfc6f73e9fb86541be942d5716c2dce  face_detection/face_detection_full_range_sparse.tflite
dbe5905c582c0462cdaea17e7e6ecea92edaa8cccc515c5e2e7291f2cbb5fb99  face_mesh/face_mesh_solution_packed_assets.data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
for p in "${packages[@]}"; do
  name=${p%@*}
  (cd "$work" && npm pack --silent "@mediapipe/$p" >/dev/null)
  rm -rf "${out:?}/$name"; mkdir -p "$out/$name"
  tar --no-same-owner -xzf "$work"/mediapipe-"${name}"-*.tgz -C "$out/$name" --strip-components=1
done
(cd "$out" && echo "$sums" | sha256sum --check --quiet)
touch "$out/.complete"
