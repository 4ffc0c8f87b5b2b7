"""The track step's face boxes around the 70 points of mesh labels, as box label lines (file,
frame, x, y, w, h), for the trainers that learn from face boxes (train_lmknet_score.py).

    mesh_track_boxes.py <mesh labels> <boxes out>"""
import argparse

import landmark_samples
import mesh_points
import whole_file


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("labels")
    ap.add_argument("out")
    args = ap.parse_args()
    lines = []
    for face in mesh_points.read_mesh_labels(args.labels):
        if face["mesh"] is not None:
            box = landmark_samples.track_box(mesh_points.points70(face["mesh"]))
            frame = -1 if face["frame"] is None else face["frame"]
            lines.append(f"{face['name']} {frame} " + " ".join(f"{v:.1f}" for v in box) + "\n")
    whole_file.write_whole(args.out, "".join(lines), "w")
    print(f"{len(lines)} face boxes")


if __name__ == "__main__":
    main()
