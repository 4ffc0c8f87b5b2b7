#!/usr/bin/env bash
# Puts the demo photographs of Debian's kphotoalbum package (GPL-2+; its author's own photographs of
# himself, his friends and pets) into <cache folder>/kphotoalbum (never into the tree), turned upright
# as the album's index.xml turns them, as PNG:
#   fetch_kphotoalbum.sh <cache folder>
set -euo pipefail
cache=${1:?usage: fetch_kphotoalbum.sh <cache folder>}
version=5.9.1-1
out="$cache/kphotoalbum"
if [ -f "$out/.complete" ]; then exit 0; fi
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download "kphotoalbum=$version" >/dev/null)
dpkg-deb --fsys-tarfile "$work"/kphotoalbum_*.deb | tar -x -C "$work" ./usr/share/kphotoalbum/demo \
  ./usr/share/doc/kphotoalbum/copyright
cp "$work/usr/share/doc/kphotoalbum/copyright" "$out/copyright"
/usr/bin/python3 - "$work/usr/share/kphotoalbum/demo" "$out" <<'PY'
import os
import sys
import xml.etree.ElementTree as tree

import cv2

demo, out = sys.argv[1:]
# The album keeps its sideways photographs as shot and turns them clockwise by their angle on show.
turns = {90: cv2.ROTATE_90_CLOCKWISE, 180: cv2.ROTATE_180, 270: cv2.ROTATE_90_COUNTERCLOCKWISE}
for entry in tree.parse(os.path.join(demo, "index.xml")).getroot().iter("image"):
    name = entry.get("file")
    if not name.endswith(".jpg"):
        continue
    image = cv2.imread(os.path.join(demo, name), cv2.IMREAD_COLOR | cv2.IMREAD_IGNORE_ORIENTATION)
    angle = int(entry.get("angle", "0"))
    if angle:
        image = cv2.rotate(image, turns[angle])
    if not cv2.imwrite(os.path.join(out, name[:-len(".jpg")] + ".png"), image):
        sys.exit(f"could not write {name}")
PY
touch "$out/.complete"
