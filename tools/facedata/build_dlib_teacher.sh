#!/usr/bin/env bash
# Builds the dlib teachers, the CNN face detector and the 5-point landmark predictor, into a folder
# (needs Debian's libdlib-dev); run by hand, never by the project's build:
#   build_dlib_teacher.sh <binary folder>
set -euo pipefail
out=${1:?usage: build_dlib_teacher.sh <binary folder>}
here=$(dirname "$0")
mkdir -p "$out"
for teacher in dlib_face_teacher dlib_landmark_teacher; do
  # shellcheck disable=SC2046  # pkg-config prints several flags
  g++ -std=c++17 -O2 -Wall -Wextra -Werror "$here/$teacher.cpp" -o "$out/$teacher" $(pkg-config --cflags --libs dlib-1)
done
