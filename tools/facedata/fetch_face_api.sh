#!/usr/bin/env bash
# Puts the six demo photographs of the npm package @vladmandic/face-api (MIT; its author's own
# photographs, as its README says) into <cache folder>/faceapi (never into the tree), with the
# package's licence:
#   fetch_face_api.sh <cache folder>
# The version is pinned and each photograph is checked against its sha256 below.
set -euo pipefail
cache=${1:?usage: fetch_face_api.sh <cache folder>}
out="$cache/faceapi"
if [ -f "$out/.complete" ]; then exit 0; fi
sums="8ecae4b267b2d3169e06e00c7dee97097aa2a94635d45216f7732a5f4943cb51  sample1.jpg
7d2b60ae6f13bf30f422e04df87451081a02c83de469056f25afb44b7000c691  sample2.jpg
8eb081c9efb14370fa94d9feab9e5fbeafd19a627491853a80c2bf67f7ffa936  sample3.jpg
729efa5923061d40eb4ed5f267a18cc7b8ba6f852bb2757b16d8b7e4937476fc  sample4.jpg
6d45095ebb182d8f975c0790e0e4eefd86fbb40609cf4b271776d92e12662938  sample5.jpg
9baad80f9d5e306fb9b8c0913d44445f1e95848df317530efb03d0934c57ba87  sample6.jpg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "@vladmandic/face-api@1.7.15" >/dev/null)
tar --no-same-owner -xzf "$work"/vladmandic-face-api-1.7.15.tgz -C "$work"
mkdir -p "$out"
cp "$work"/package/demo/sample[1-6].jpg "$work/package/LICENSE" "$out/"
(cd "$out" && echo "$sums" | sha256sum --check --quiet)
touch "$out/.complete"
