#!/usr/bin/env bash
# Puts the demo photographs of Debian's kphotoalbum package (GPL-2+; its author's own photographs of
# himself, his friends and pets) into <cache folder>/kphotoalbum (never into the tree), turned upright
# as the album's index.xml turns them (jpegtran, lossless; the turned ones lose the partial block at
# their edge), with the package's copyright file:
#   fetch_kphotoalbum.sh <cache folder>
set -euo pipefail
cache=${1:?usage: fetch_kphotoalbum.sh <cache folder>}
version=5.9.1-1
out="$cache/kphotoalbum"
if [ -f "$out/.complete" ]; then exit 0; fi
command -v jpegtran >/dev/null || { echo "fetch_kphotoalbum: jpegtran (libjpeg-turbo-progs) is missing" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download "kphotoalbum=$version" >/dev/null 2>&1)
demo=./usr/share/kphotoalbum/demo
dpkg-deb --fsys-tarfile "$work"/kphotoalbum_*.deb | tar -x -C "$work" "$demo" ./usr/share/doc/kphotoalbum/copyright
cp "$work/usr/share/doc/kphotoalbum/copyright" "$out/copyright"
# The album keeps its sideways photographs as shot and turns them clockwise by their angle on show.
grep -o '<image [^>]*>' "$work/$demo/index.xml" | while read -r entry; do
  name=$(sed -n 's/.* file="\([^"]*\.jpg\)".*/\1/p' <<<"$entry")
  [ -n "$name" ] || continue
  angle=$(sed -n 's/.* angle="\([0-9]*\)".*/\1/p' <<<"$entry")
  if [ -n "$angle" ] && [ "$angle" != 0 ]; then
    jpegtran -rotate "$angle" -trim -copy none -outfile "$out/$name" "$work/$demo/$name"
  else
    cp "$work/$demo/$name" "$out/$name"
  fi
done
touch "$out/.complete"
