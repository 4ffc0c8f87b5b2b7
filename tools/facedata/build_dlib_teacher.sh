#!/usr/bin/env bash
# Builds the dlib CNN face teacher (needs Debian's libdlib-dev); never part of the project's build:
#   build_dlib_teacher.sh <binary out>
set -euo pipefail
out=${1:?usage: build_dlib_teacher.sh <binary out>}
here=$(dirname "$0")
# shellcheck disable=SC2046  # pkg-config prints several flags
g++ -std=c++17 -O2 -Wall -Wextra -Werror "$here/dlib_face_teacher.cpp" -o "$out" $(pkg-config --cflags --libs dlib-1)
