"""The track step's face boxes around the 70 points of mesh labels, as box label lines (file,
frame, x, y, w, h), for the trainers that learn from face boxes (train_lmknet_score.py); or with
--detector the face detector's own boxes at the trackers' candidate score (of the faces it finds),
the boxes in which the trackers first hand a face over; or with --classic the classic engine's
hand-over boxes (the plain tracker's first boxes), from the build's classic_face_boxes program.

    mesh_track_boxes.py <mesh labels> <boxes out> [--detector detnet.dnw --cache <cache>]
    mesh_track_boxes.py <mesh labels> <boxes out> --classic face_frontal.qmd --engine <build>/bin/classic_face_boxes
        --cache <cache> [--threads N]"""
import argparse
import concurrent.futures
import subprocess

import evaluate_mesh_split
import face_sources
import landmark_samples
import mesh_points
import whole_file


def matched_faces(faces, boxes_of):
    """(face, box x y w h) of each face that one of its image's boxes matches; boxes_of(name, frame)
    gives an image's corner boxes."""
    out = []
    for name in dict.fromkeys(f["name"] for f in faces):
        mine = [f for f in faces if f["name"] == name]
        boxes = boxes_of(name, mine[0]["frame"])
        found = evaluate_mesh_split.matched_boxes(
            [evaluate_mesh_split.face_size(mesh_points.points70(f["mesh"])) for f in mine], boxes)
        for face, i in zip(mine, found):
            if i is not None:
                x0, y0, x1, y1 = boxes[i]
                out.append((face, (x0, y0, x1 - x0, y1 - y0)))
    return out


def detector_boxes(cache, weights, faces):
    """(face, box x y w h) of each face the detector finds at the candidate score."""
    detect = evaluate_mesh_split.detectors(weights)[f"detnet at {evaluate_mesh_split.CANDIDATE_SCORE}"]
    return matched_faces(faces, lambda name, frame: detect(face_sources.read(cache, name, frame)))


def engine_boxes(engine, dictionary, cache, names, flags=()):
    """name -> corner boxes the classic engine hands over in that image (or what `flags` of
    classic_face_boxes ask for)."""
    run = subprocess.run([engine, *flags, dictionary, cache, *names], check=True, capture_output=True, text=True)
    found = {name: [] for name in names}
    for line in run.stdout.splitlines():
        name, *box = line.rsplit(" ", 4)
        x, y, w, h = map(float, box)
        found[name].append((x, y, x + w, y + h))
    return found


def shared_engine_boxes(engine, dictionary, cache, names, threads, flags=()):
    """engine_boxes of these images, shared among `threads` runs of the engine at once."""
    shares = [names[i::max(1, threads)] for i in range(max(1, threads))]
    boxes = {}
    with concurrent.futures.ThreadPoolExecutor(len(shares)) as pool:
        for part in pool.map(lambda share: engine_boxes(engine, dictionary, cache, share, flags),
                             [s for s in shares if s]):
            boxes.update(part)
    return boxes


def classic_boxes(cache, dictionary, engine, faces, threads):
    """(face, box x y w h) of each face the classic engine finds, in the box it hands over."""
    names = list(dict.fromkeys(f["name"] for f in faces))
    if any(f["frame"] is not None for f in faces):
        raise SystemExit("--classic reads still images only")
    boxes = shared_engine_boxes(engine, dictionary, cache, names, threads)
    return matched_faces(faces, lambda name, frame: boxes[name])


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("labels")
    ap.add_argument("out")
    ap.add_argument("--detector", help="detector weights (vision/trained/detnet.dnw): its boxes instead")
    ap.add_argument("--classic", help="classic face dictionary (vision/trained/face_frontal.qmd): its boxes instead")
    ap.add_argument("--engine", help="the build's classic_face_boxes program, for --classic")
    ap.add_argument("--cache", help="the images' folder, for --detector and --classic")
    ap.add_argument("--threads", type=int, default=1, help="engine processes at once, for --classic")
    args = ap.parse_args()
    faces = [f for f in mesh_points.read_mesh_labels(args.labels) if f["mesh"] is not None]
    if args.classic:
        boxed = classic_boxes(args.cache, args.classic, args.engine, faces, args.threads)
    elif args.detector:
        boxed = detector_boxes(args.cache, args.detector, faces)
    else:
        boxed = [(f, landmark_samples.track_box(mesh_points.points70(f["mesh"]))) for f in faces]
    lines = []
    for face, box in boxed:
        frame = -1 if face["frame"] is None else face["frame"]
        lines.append(f"{face['name']} {frame} " + " ".join(f"{v:.1f}" for v in box) + "\n")
    whole_file.write_whole(args.out, "".join(lines), "w")
    print(f"{len(lines)} face boxes")


if __name__ == "__main__":
    main()
