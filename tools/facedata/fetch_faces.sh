#!/usr/bin/env bash
# Puts the face images that Debian packages ship into a cache folder (never into the tree):
#   fetch_faces.sh <cache folder>
# Downloads the packages with apt-get and unpacks only the listed files. Without apt or the
# network it says so and exits 0: the tests that need the images then skip.
set -uo pipefail
cache=${1:?usage: fetch_faces.sh <cache folder>}
# package, then the files taken from it (paths inside the package).
sources=(
  "python3-skimage:./usr/lib/python3/dist-packages/skimage/data/astronaut.png ./usr/lib/python3/dist-packages/skimage/data/coffee.png ./usr/lib/python3/dist-packages/skimage/data/chelsea.png ./usr/lib/python3/dist-packages/skimage/data/rocket.jpg ./usr/lib/python3/dist-packages/skimage/data/motorcycle_left.png"
  "opencv-doc:./usr/share/doc/opencv-doc/examples/data/messi5.jpg ./usr/share/doc/opencv-doc/examples/data/basketball1.png ./usr/share/doc/opencv-doc/examples/data/basketball2.png ./usr/share/doc/opencv-doc/examples/data/Megamind.avi ./usr/share/doc/opencv-doc/examples/data/baboon.jpg ./usr/share/doc/opencv-doc/examples/data/building.jpg ./usr/share/doc/opencv-doc/examples/data/fruits.jpg ./usr/share/doc/opencv-doc/examples/data/home.jpg ./usr/share/doc/opencv-doc/examples/data/board.jpg ./usr/share/doc/opencv-doc/examples/data/aero1.jpg ./usr/share/doc/opencv-doc/examples/data/leuvenA.jpg ./usr/share/doc/opencv-doc/examples/data/stuff.jpg ./usr/share/doc/opencv-doc/examples/data/box_in_scene.png ./usr/share/doc/opencv-doc/examples/data/sudoku.png ./usr/share/doc/opencv-doc/examples/data/graf1.png ./usr/share/doc/opencv-doc/examples/data/orange.jpg ./usr/share/doc/opencv-doc/examples/data/apple.jpg ./usr/share/doc/opencv-doc/examples/data/smarties.png"
)
if [ -f "$cache/.complete" ]; then exit 0; fi
if ! command -v apt-get >/dev/null || ! command -v dpkg-deb >/dev/null; then
  echo "fetch_faces: no apt-get/dpkg-deb here; the face image tests will skip" >&2
  exit 0
fi
mkdir -p "$cache"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for entry in "${sources[@]}"; do
  package=${entry%%:*}
  read -r -a files <<<"${entry#*:}"
  if ! (cd "$work" && apt-get download "$package" >/dev/null 2>&1); then
    echo "fetch_faces: could not download $package; the face image tests will skip" >&2
    exit 0
  fi
  deb=$(ls "$work"/"${package}"_*.deb)
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" "${files[@]}" || exit 0
  for f in "${files[@]}"; do mv "$work/$f" "$cache/"; done
  rm -f "$deb"
done
touch "$cache/.complete"
