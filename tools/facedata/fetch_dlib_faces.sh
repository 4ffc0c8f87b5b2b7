#!/usr/bin/env bash
# Puts the example faces of Debian's dlib source package (with dlib's own box annotations) and its
# public-domain CNN face detector into <cache folder>/dlib (never into the tree):
#   fetch_dlib_faces.sh <cache folder>
# The faces are not in any binary package, so the source package is downloaded with
# `apt-get source --download-only` from a temporary deb-src list: the system's sources stay as they are.
set -euo pipefail
cache=${1:?usage: fetch_dlib_faces.sh <cache folder>}
version=19.24+dfsg-1
out="$cache/dlib"
if [ -f "$out/.complete" ]; then exit 0; fi
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial"
echo "deb-src http://deb.debian.org/debian bookworm main" >"$work/src.list"
apt_options=(-o "Dir::Etc::sourcelist=$work/src.list" -o Dir::Etc::sourceparts=- -o "Dir::State::Lists=$work/lists")
apt-get "${apt_options[@]}" update >/dev/null
(cd "$work" && apt-get "${apt_options[@]}" source --download-only "dlib=$version" >/dev/null)
upstream=${version%-*}
tar --no-same-owner -xjf "$work/dlib_${upstream}.orig.tar.bz2" -C "$out" --strip-components=3 --wildcards \
  "dlib-${upstream}/examples/faces/*.jpg" "dlib-${upstream}/examples/faces/training.xml" \
  "dlib-${upstream}/examples/faces/testing.xml"
# Only the face detector and its licence: the other models (one of them non-commercial) stay out.
tar --no-same-owner -xjf "$work/dlib_${upstream}.orig-dlib-models.tar.bz2" -C "$out" --strip-components=1 \
  "dlib-models-${upstream}/mmod_human_face_detector.dat" "dlib-models-${upstream}/LICENSE" \
  "dlib-models-${upstream}/README.md"
touch "$out/.complete"
