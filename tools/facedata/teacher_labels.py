"""Face boxes from OpenCV's frontal-face cascades (BSD-3-Clause) over the packaged images: the
teacher of the detector. Writes one line per face: file, frame (-1 for stills), x, y, w, h."""
import argparse
import os

import cv2

import face_sources
import whole_file

CASCADES = "/usr/share/opencv4/haarcascades"
TEACHERS = ("haarcascade_frontalface_alt2.xml", "haarcascade_frontalface_default.xml")


def overlap(a, b):
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    inter = max(0, x1 - x0) * max(0, y1 - y0)
    return inter / float(a[2] * a[3] + b[2] * b[3] - inter)


def faces(image, teachers):
    """The first teacher's boxes that the second confirms: either cascade alone finds hands,
    shoulders and foreheads."""
    grey = cv2.equalizeHist(cv2.cvtColor(image, cv2.COLOR_BGR2GRAY))
    first, second = (t.detectMultiScale(grey, 1.1, 4, minSize=(20, 20)) for t in teachers)
    return [tuple(int(v) for v in box) for box in first if any(overlap(box, b) >= 0.4 for b in second)]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache", help="folder filled by fetch_faces.sh")
    ap.add_argument("out", help="label file to write")
    ap.add_argument("--held-out", action="store_true", help="label the held-out faces instead")
    args = ap.parse_args()
    teachers = [cv2.CascadeClassifier(os.path.join(CASCADES, t)) for t in TEACHERS]
    items = face_sources.HELD_OUT_FACES if args.held_out else face_sources.TRAIN_FACES
    lines = []
    for name, frame in items:
        index = -1 if frame is None else frame
        for x, y, w, h in faces(face_sources.read(args.cache, name, frame), teachers):
            if (name, index, x, y) in face_sources.REVIEWED_FALSE:
                continue
            lines.append(f"{name} {index} {x} {y} {w} {h}\n")
    whole_file.write_whole(args.out, "".join(lines), "w")
    print(f"{len(lines)} faces in {len(items)} images")


if __name__ == "__main__":
    main()
