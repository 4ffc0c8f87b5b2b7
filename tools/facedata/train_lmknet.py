"""Trains a landmark network's landmark path (lmknet-a's, which b, d, e and f share, or lmknet-c's)
on five teacher points per face (the other 63 points and the eye centres placed from them on the
runtime's average face), or with --mesh on all 70 points of the mesh teacher's faces (some with a mask drawn over the lower face,
--masked) or glasses, a headset or another skin shade (--worn), and writes the weight file the
model generator embeds. With --score-labels the score head is trained with it (the score trainer's
crops, targets and hard-negative mining), the trunk learning for both, and the file holds the
score head after the landmark path. Deterministic for a given seed and thread count."""
import argparse
import os
import time

import cv2
import numpy as np
import torch

import detnet_scenes
import face_points
import face_sources
import landmark_samples
import lmknet_torch
import mask_overlay
import mesh_points
import one_cycle
import train_lmknet_score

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
# The points the trackers' face pose reads (qMienEstimateFaceFrame: the eye centres as the means of
# their corners, point 30 and point 62), whose errors on turned faces move the yaw it reads.
FACE_POSE_POINTS = [*face_points.FIVE_IN_68[:4], 30, 62]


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
    return channels_last(torch.from_numpy(np.stack(xs)[:, None])), torch.from_numpy(np.stack(ys))


def channels_last(x):
    # Channels-last runs the depthwise layers markedly faster on the CPU.
    return x.contiguous(memory_format=torch.channels_last)


def landmark_loss(found, targets, weights):
    """L1 in network-input pixels, each point weighed."""
    return ((found - targets).abs() * weights).sum() / (weights.sum() * 2 * len(targets))


class ScoreJob:
    """The score head's part of a joint run: its images, hard negatives and batches (as the score
    trainer's)."""

    def __init__(self, cache, labels, batch):
        self.faces, self.draw, self.negatives = train_lmknet_score.load_images(cache, labels)
        self.batch, self.hard = batch, []
        print(f"score head: {sum(len(b) for _, b, _ in self.faces)} faces in {len(self.faces)} images, "
              f"{len(self.negatives)} face-free images")

    def sample(self, rng):
        x, y = train_lmknet_score.batch(rng, self.faces, self.draw, self.negatives, self.batch, self.hard)
        return channels_last(x), y

    def mine(self, rng, model, step):
        train_lmknet_score.mine(rng, model, lambda x: model.score_logits(channels_last(x)), self.faces,
                                self.negatives, self.hard, step)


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
    ap.add_argument("--pose-weight", type=float,
                    help="with --mesh, the weight of the points the trackers' face pose reads (eye corners, 30, 62)")
    ap.add_argument("--start-from", help="weight file whose landmark path of the same variant the run starts from")
    ap.add_argument("--score-labels", help="face boxes (file frame x y w h): train the score head with the landmark path")
    ap.add_argument("--score-from", help="weight file of the same landmark path whose score head the joint run starts from")
    ap.add_argument("--score-weight", type=float, default=1.0, help="the score head's cross entropy beside the landmark loss")
    ap.add_argument("--score-batch", type=int, default=32, help="score crops per step, half of them faces")
    ap.add_argument("--rounds", type=int, default=3, help="hard-negative mining rounds of a joint run")
    ap.add_argument("--keep-score", action="store_true",
                    help="write the --start-from file's score head, as it is, after the new landmark path")
    args = ap.parse_args()
    if args.keep_score and (not args.start_from or args.score_labels):
        raise SystemExit("--keep-score goes with --start-from and without --score-labels")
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
    kept_score = []
    if args.start_from:
        start = lmknet_torch.decode_weights(open(args.start_from, "rb").read())
        if lmknet_torch.path_of(start) is not lmknet_torch.PATHS[args.variant]:
            raise SystemExit(f"{args.start_from} holds another landmark path than lmknet-{args.variant}'s")
        landmark_arrays = lmknet_torch.PATHS[args.variant].landmark_arrays()
        net.start_from(start[:landmark_arrays], batch(rng, faces, 64, args.masked, args.worn)[0])
        kept_score = start[landmark_arrays:landmark_arrays + lmknet_torch.SCORE_ARRAYS] if args.keep_score else []
        if args.keep_score and len(kept_score) < lmknet_torch.SCORE_ARRAYS:
            raise SystemExit(f"{args.start_from} holds no score head")
    net = net.to(memory_format=torch.channels_last)
    model, score = net, None
    if args.score_labels:
        score = ScoreJob(args.cache, args.score_labels, args.score_batch)
        head = lmknet_torch.ScoreHead(lmknet_torch.PATHS[args.variant]).to(memory_format=torch.channels_last)
        if args.score_from:
            net.eval()
            with torch.no_grad():
                trunk = net.trunk(score.sample(rng)[0])
            train_lmknet_score.start_head(head, lmknet_torch.PATHS[args.variant], args.score_from, trunk)
        model = lmknet_torch.JointNet(net, head)
    run = one_cycle.OneCycleRun(model.parameters(), args.lr, args.steps)
    point_weights = (MESH_WEIGHTS if args.mesh else POINT_WEIGHTS).copy()
    if args.pose_weight is not None:
        if not args.mesh:
            raise SystemExit("--pose-weight needs --mesh: the five-point teacher has no points 30 and 62 of its own")
        point_weights[FACE_POSE_POINTS] = args.pose_weight
    weights = torch.from_numpy(point_weights)[None, :, None]
    mined_at = train_lmknet_score.mining_steps(args.steps, args.rounds) if score else set()
    model.train()
    start = time.time()
    for step in range(args.steps):
        if step in mined_at:
            score.mine(rng, model, step)
        x, y = batch(rng, faces, args.batch, args.masked, args.worn)
        if score:
            sx, sy = score.sample(rng)
            found, logits = model((x, sx))
            score_loss = train_lmknet_score.score_loss(logits, sy)
            loss = landmark_loss(found, y, weights) + args.score_weight * score_loss
        else:
            found = net(x)
            loss = landmark_loss(found, y, weights)
        running = run.step(loss)
        if step % 200 == 0 or step == args.steps - 1:
            points, eyes = ocular_errors(found, y)
            print(f"step {step}: loss {running:.3f} (this batch over the eye-centre distance: 70 points "
                  f"{points:.3f}, eye centres {eyes:.3f}" + (f"; score {float(score_loss):.4f}" if score else "") +
                  f"), {time.time() - start:.0f} s", flush=True)
    samples = ((batch(rng, faces, 64, args.masked, args.worn)[0], score.sample(rng)[0]) if score else
               batch(rng, faces, 64, args.masked, args.worn)[0] for _ in range(20))
    lmknet_torch.measure_batch_statistics(model, samples)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    lmknet_torch.write_weights(net.arrays() + (model.score.arrays() if score else kept_score), args.out)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
