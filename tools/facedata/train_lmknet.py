"""Trains a landmark network's landmark path (lmknet-a's, which b, d, e and f share, or lmknet-c's)
on five teacher points per face (the other 63 points and the eye centres placed from them on the
runtime's average face), or with --mesh on all 70 points of the mesh teacher's faces (some with a mask drawn over the lower face,
--masked) or glasses, a headset or another skin shade (--worn), and writes the weight file the model generator embeds. Deterministic for a given seed
and thread count."""
import argparse
import os
import time

import cv2
import numpy as np
import torch

import face_points
import detnet_scenes
import face_sources
import landmark_samples
import lmknet_torch
import mask_overlay
import mesh_points
import one_cycle

# The five taught points weigh most; the eye centres come straight from taught corners; the rest
# only follow the average face's proportions.
POINT_WEIGHTS = np.full(lmknet_torch.POINTS, 0.05, np.float32)
POINT_WEIGHTS[list(face_points.FIVE_IN_68)] = 1.0
POINT_WEIGHTS[[68, 69]] = 0.5
# The mesh teaches every point; the eye centres, which the trackers read, and the corners they lie
# between weigh most, so that the 68 others do not pull them off frontal faces.
MESH_WEIGHTS = np.ones(lmknet_torch.POINTS, np.float32)
MESH_WEIGHTS[list(face_points.FIVE_IN_68[:4])] = 2.0
MESH_WEIGHTS[[68, 69]] = 6.0


def load_faces(cache, points_file, template, mesh):
    faces, images = [], {}
    read = mesh_points.read_mesh_labels if mesh else face_points.read_points
    for face in read(points_file):
        if face_sources.held_out(face["name"], face["frame"]):
            raise SystemExit(f"{face['name']} is held out and must not be in the training points")
        if mesh and face["mesh"] is None:
            continue
        key = (face["name"], face["frame"])
        if key not in images:
            images[key] = cv2.cvtColor(face_sources.read(cache, *key), cv2.COLOR_BGR2GRAY)
        if mesh:
            # The mesh's box is its own detector's; the samples place the runtime's detector box
            # around the points as the track step would.
            points = mesh_points.points70(face["mesh"])
            faces.append((images[key], landmark_samples.track_box(points), points, face["mesh"]))
        else:
            faces.append((images[key], face["box"], landmark_samples.seventy_points(template, face["five"]), None))
    return faces


def worn(rng, grey, mesh):
    """A copy of a grey image whose face of this mesh wears what the face detector's made frames
    put on faces (detnet_scenes.dressed), drawn in colour around the face and made grey again."""
    crop, moved = detnet_scenes.cut(grey, mesh)
    x0, y0 = np.rint(mesh[0, :2] - moved[0, :2]).astype(int)
    out = grey.copy()
    dressed = detnet_scenes.dressed(rng, cv2.cvtColor(crop, cv2.COLOR_GRAY2BGR), moved)
    out[y0:y0 + crop.shape[0], x0:x0 + crop.shape[1]] = cv2.cvtColor(dressed, cv2.COLOR_BGR2GRAY)
    return out


def batch(rng, faces, count, masked=0.0, wearing=0.0):
    """Network inputs and targets; a share `masked` of the faces wear a drawn mask, a share
    `wearing` of the mesh-labelled faces glasses, a headset or another skin shade (their points
    stay the bare face's)."""
    xs, ys = [], []
    for _ in range(count):
        grey, box, points, mesh = faces[rng.integers(len(faces))]
        if wearing and mesh is not None and rng.random() < wearing:
            grey = worn(rng, grey, mesh)
        if masked and rng.random() < masked:
            grey = mask_overlay.draw(rng, grey, points)
        x, y = landmark_samples.sample(rng, grey, box, points)
        xs.append(x)
        ys.append(y)
    # Channels-last runs the depthwise layers markedly faster on the CPU.
    x = torch.from_numpy(np.stack(xs)[:, None]).contiguous(memory_format=torch.channels_last)
    return x, torch.from_numpy(np.stack(ys))


def ocular_errors(found, targets):
    """The batch's mean error over each face's eye-centre distance: all 70 points, the eye centres."""
    with torch.no_grad():
        error = (found - targets).norm(dim=2) / (targets[:, 69] - targets[:, 68]).norm(dim=1, keepdim=True)
        return float(error.mean()), float(error[:, 68:].mean())


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache", help="folder filled by fetch_faces.sh and fetch_dlib_faces.sh")
    ap.add_argument("points", help="training points: file frame x y w h, then five x y (or mesh labels)")
    ap.add_argument("--mesh", action="store_true", help="the points are the mesh teacher's labels")
    ap.add_argument("param_bin", help="the runtime's param.bin (build/config/param/param.bin)")
    ap.add_argument("out", help="weight file to write (.lnw)")
    ap.add_argument("--variant", choices=sorted(lmknet_torch.PATHS), default="a",
                    help="the landmark network whose path to train (a also serves b, d, e and f)")
    ap.add_argument("--steps", type=int, default=3000)
    ap.add_argument("--batch", type=int, default=48)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--masked", type=float, default=0.0, help="share of faces drawn with a mask over the lower face")
    ap.add_argument("--worn", type=float, default=0.0,
                    help="share of mesh-labelled faces drawn with glasses, a headset or another skin shade")
    ap.add_argument("--start-from", help="weight file whose landmark path of the same variant the run starts from")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    template = face_points.read_average_face(args.param_bin)
    faces = load_faces(args.cache, args.points, template, args.mesh)
    print(f"{len(faces)} faces from {len({id(f[0]) for f in faces})} images")

    # The head starts at the mean target over a first set of samples, so training begins from the
    # average placement of the points in the crop.
    _, first = batch(rng, faces, 512)
    net = lmknet_torch.LandmarkNet(first.mean(0).numpy(), lmknet_torch.PATHS[args.variant])
    if args.start_from:
        start = lmknet_torch.decode_weights(open(args.start_from, "rb").read())
        if lmknet_torch.path_of(start) is not lmknet_torch.PATHS[args.variant]:
            raise SystemExit(f"{args.start_from} holds another landmark path than lmknet-{args.variant}'s")
        net.start_from(start[:lmknet_torch.PATHS[args.variant].landmark_arrays()], batch(rng, faces, 64, args.masked, args.worn)[0])
    net = net.to(memory_format=torch.channels_last)
    run = one_cycle.OneCycleRun(net.parameters(), args.lr, args.steps)
    weights = torch.from_numpy(MESH_WEIGHTS if args.mesh else POINT_WEIGHTS)[None, :, None]
    net.train()
    start = time.time()
    for step in range(args.steps):
        x, y = batch(rng, faces, args.batch, args.masked, args.worn)
        found = net(x)
        loss = ((found - y).abs() * weights).sum() / (weights.sum() * 2 * args.batch)
        running = run.step(loss)
        if step % 200 == 0 or step == args.steps - 1:
            points, eyes = ocular_errors(found, y)
            print(f"step {step}: loss {running:.3f} crop pixels (this batch over the eye-centre distance: 70 points "
                  f"{points:.3f}, eye centres {eyes:.3f}), {time.time() - start:.0f} s", flush=True)
    lmknet_torch.measure_batch_statistics(net, (batch(rng, faces, 64, args.masked, args.worn)[0] for _ in range(20)))
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    lmknet_torch.write_weights(net.arrays(), args.out)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
