"""Draws the mesh teacher's faces on their images, to check them by eye, and lists each face's pose.

    mesh_overlay.py <image cache> <mesh labels> <out folder>

Per image <out folder>/<name>.png: the detector's box (red), the mesh (grey dots) and the 70 points
(68 layout green, with the jaw's, brows', eyes' and lips' contours joined; eye centres yellow),
each face numbered as listed on stdout with its score and yaw, pitch and roll."""
import os
import sys

import cv2
import numpy as np

import face_sources
import mesh_points

CONTOURS = [range(0, 17), range(17, 22), range(22, 27), range(27, 31), range(31, 36), list(range(36, 42)) + [36],
            list(range(42, 48)) + [42], list(range(48, 60)) + [48], list(range(60, 68)) + [60]]


def main():
    cache, labels, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    faces = mesh_points.read_mesh_labels(labels)
    for name in dict.fromkeys(f["name"] for f in faces):
        image = face_sources.read(cache, name)
        scale = max(1, int(np.ceil(800 / max(image.shape[:2]))))
        image = cv2.resize(image, None, fx=scale, fy=scale, interpolation=cv2.INTER_CUBIC)
        for number, face in enumerate(f for f in faces if f["name"] == name):
            x, y, w, h = (v * scale for v in face["box"])
            cv2.rectangle(image, (int(x), int(y)), (int(x + w), int(y + h)), (0, 0, 255), 1)
            cv2.putText(image, str(number), (int(x), int(y) - 3), cv2.FONT_HERSHEY_SIMPLEX, 0.5, (0, 0, 255), 1)
            if face["mesh"] is None:
                print(f"{name} {number}: score {face['score']:.2f}, no mesh")
                continue
            for p in face["mesh"][:, :2] * scale:
                cv2.circle(image, (int(p[0]), int(p[1])), 0, (160, 160, 160), -1)
            points = mesh_points.points70(face["mesh"]) * scale
            for contour in CONTOURS:
                cv2.polylines(image, [points[list(contour)].astype(np.int32)], False, (0, 255, 0), 1)
            for p in points[68:]:
                cv2.circle(image, (int(p[0]), int(p[1])), 2, (0, 255, 255), -1)
            yaw, pitch, roll = mesh_points.head_pose(face["mesh"])
            print(f"{name} {number}: score {face['score']:.2f}, yaw {yaw:.0f} pitch {pitch:.0f} roll {roll:.0f}"
                  f" ({mesh_points.pose_bin(yaw, pitch)})")
        cv2.imwrite(os.path.join(out, name.replace("/", "_") + ".png"), image)


if __name__ == "__main__":
    main()
