"""Another 3D shape for a face of mesh labels, so that its renderings (pose_render) show a head that
the photographs' few people do not: the face's mesh moved towards, or past, another face's mesh
aligned onto it by a similarity, and its depth along the face's own forward axis stretched or
flattened about the face's centre. The eyes and the lips keep their own shape and only move with
the face: another face's eyelids or open mouth drawn over this photograph's eye or closed lips
would stretch their texture into something no face shows, and label it as if it did."""
import numpy as np

import mesh_points

# The eyelid contours with their iris, and the lips' outer and inner contours.
KEPT_PARTS = (mesh_points.EYE_RING_33 + mesh_points.IRIS_33, mesh_points.EYE_RING_263 + mesh_points.IRIS_263,
              mesh_points.OUTER_LIPS + mesh_points.INNER_LIPS)


def similarity(source, target):
    """Scale, rotation and shift that carry the source points closest onto the target points
    (least squares, no reflection): target ~ scale * source @ rotation.T + shift."""
    source_mean, target_mean = source.mean(axis=0), target.mean(axis=0)
    a, b = source - source_mean, target - target_mean
    u, d, vt = np.linalg.svd(b.T @ a)
    keep = np.diag([1.0, 1.0, np.sign(np.linalg.det(u @ vt))])
    rotation = u @ keep @ vt
    scale = float((d * np.diag(keep)).sum() / (a ** 2).sum())
    return scale, rotation, target_mean - scale * source_mean @ rotation.T


def aligned(other, own):
    """Another face's mesh placed over this face's: the same place, size and head pose."""
    scale, rotation, shift = similarity(other, own)
    return scale * other @ rotation.T + shift


def reshaped(own, other, share, depth):
    """This face's mesh (image pixels) with a share of the way to the other face's shape (1: the
    other's; past 1 beyond it) and its depth scaled by `depth`; the eyes and lips only move."""
    moved = own + share * (aligned(other, own) - own)
    forward = mesh_points.face_axes(own)[2]
    moved += np.outer((moved - moved.mean(axis=0)) @ forward * (depth - 1.0), forward)
    for part in KEPT_PARTS:
        index = list(part)
        moved[index] = own[index] + (moved[index] - own[index]).mean(axis=0)
    return moved


def draw(rng, own, others, share, depth):
    """A new shape for one rendering: the other face (index into `others`, never `own`), its share
    drawn from 0 to `share` and the depth factor from 1 - `depth` to 1 + `depth`."""
    choices = [i for i in range(len(others)) if i != own]
    return int(rng.choice(choices)), float(rng.uniform(0.0, share)), float(rng.uniform(1.0 - depth, 1.0 + depth))
