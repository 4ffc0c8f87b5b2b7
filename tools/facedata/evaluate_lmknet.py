"""The taught points' error of a landmark weight file on the held-out faces, through the runtime's
crop and the kernels' arithmetic: per face the mean distance of the five points from the teacher's
over the teacher's outer eye corner distance, from the face box and after track steps (each from
the box around the landmarks before). Its figures are those of
vision_real_face_landmark_network_test for the trained network."""
import argparse

import cv2
import numpy as np
import torch

import face_points
import face_sources
import landmark_crop
import landmark_samples
import lmknet_torch

TRACK_STEPS = 3


def landmarks(arrays, grey, box):
    crop = landmark_crop.crop_box(box)
    x = torch.from_numpy(landmark_crop.normalise(landmark_crop.sample(grey, crop)))[None, None]
    return landmark_crop.to_image(lmknet_torch.forward_arrays(arrays, x)[0].numpy().astype(np.float64), crop)


def error(points, five):
    taught = points[list(face_points.FIVE_IN_68)]
    return float(np.linalg.norm(taught - five, axis=1).mean() / np.linalg.norm(five[0] - five[2]))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache", help="folder filled by fetch_faces.sh")
    ap.add_argument("points", help="held-out points (vision/tests/data/held_out_face_points.txt)")
    ap.add_argument("weights", help="landmark weight file (.lnw)")
    args = ap.parse_args()
    arrays = lmknet_torch.decode_weights(open(args.weights, "rb").read())
    firsts, tracked = [], []
    for face in face_points.read_points(args.points):
        grey = cv2.cvtColor(face_sources.read(args.cache, face["name"], face["frame"]), cv2.COLOR_BGR2GRAY)
        points = landmarks(arrays, grey, face["box"])
        firsts.append(error(points, face["five"]))
        for _ in range(TRACK_STEPS):
            points = landmarks(arrays, grey, landmark_samples.track_box(points))
        tracked.append(error(points, face["five"]))
        print(f"{face['name']} frame {-1 if face['frame'] is None else face['frame']}: {firsts[-1]:.3f} (tracked {tracked[-1]:.3f})")
    print(f"mean {np.mean(firsts + tracked):.3f}")


if __name__ == "__main__":
    main()
