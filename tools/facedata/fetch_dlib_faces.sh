#!/usr/bin/env bash
# Puts the example faces of Debian's dlib source package (with dlib's own box annotations), its
# public-domain CNN face detector and 5-point landmark predictor into <cache folder>/dlib (never into
# the tree):
#   fetch_dlib_faces.sh <cache folder>
# The faces are not in any binary package, so the source package is downloaded with
# `apt-get source --download-only` from a temporary deb-src list: the system's sources stay as they are.
set -euo pipefail
cache=${1:?usage: fetch_dlib_faces.sh <cache folder>}
version=19.24+dfsg-1
out="$cache/dlib"
predictor=shape_predictor_5_face_landmarks.dat
# A cache made before the landmark predictor was added has the marker but not the predictor.
if [ -f "$out/.complete" ] && [ -f "$out/$predictor" ]; then exit 0; fi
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
# Only the face detector, the 5-point predictor and their licence: the other models (the 68-point
# predictor among them, non-commercial) stay out.
tar --no-same-owner -xjf "$work/dlib_${upstream}.orig-dlib-models.tar.bz2" -C "$out" --strip-components=1 \
  "dlib-models-${upstream}/mmod_human_face_detector.dat" "dlib-models-${upstream}/$predictor" \
  "dlib-models-${upstream}/LICENSE" "dlib-models-${upstream}/README.md"
touch "$out/.complete"
