#!/usr/bin/env bash
# Puts the packaged face-free images that teach the face detector its hard negatives (textures,
# coins, animals, paintings, drawings) into <cache>/face-free (never into the tree):
#   fetch_face_free.sh <cache folder>
# Every image was looked at: none shows a human face. The held-out face-free images and the other
# view of a held-out scene (motorcycle_right.png) are not among them.
set -euo pipefail
cache=${1:?usage: fetch_face_free.sh <cache folder>}
skimage=./usr/lib/python3/dist-packages/skimage/data
opencv=./usr/share/doc/opencv-doc/examples/data
sources=(
  "python3-skimage:$skimage/coins.png $skimage/brick.png $skimage/grass.png $skimage/gravel.png $skimage/horse.png $skimage/moon.png $skimage/hubble_deep_field.jpg $skimage/clock_motion.png $skimage/retina.jpg $skimage/ihc.png $skimage/cell.png $skimage/page.png $skimage/text.png $skimage/color.png"
  "opencv-doc:$opencv/butterfly.jpg $opencv/HappyFish.jpg $opencv/squirrel_cls.jpg $opencv/starry_night.jpg $opencv/chessboard.png $opencv/rubberwhale1.png $opencv/aloeL.jpg $opencv/blox.jpg $opencv/ellipses.jpg $opencv/chicky_512.png $opencv/aero3.jpg $opencv/graf3.png $opencv/leuvenB.jpg $opencv/pic1.png $opencv/pic4.png $opencv/digits.png $opencv/licenseplate_motion.jpg $opencv/notes.png"
)
out=$cache/face-free
if [ -f "$out/.complete" ]; then exit 0; fi
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for entry in "${sources[@]}"; do
  package=${entry%%:*}
  read -r -a files <<<"${entry#*:}"
  (cd "$work" && apt-get download "$package" >/dev/null)
  dpkg-deb --fsys-tarfile "$work/${package}"_*.deb | tar -x -C "$work" "${files[@]}"
  for f in "${files[@]}"; do mv "$work/$f" "$out/"; done
  rm -f "$work/${package}"_*.deb
done
touch "$out/.complete"
