"""Hard-negative mining for the classic dictionary: the background images, their views and
pyramid levels as the engine's scanner sees them, and the windows a cascade still accepts there."""
import multiprocessing

import cv2
import numpy as np

import classic_windows as cw
import face_sources

MOST_BACKGROUND_SIDE = 1280


def backgrounds(cache, names, faces):
    """The grey images whose windows are mined, with the face boxes in each (windows on faces are
    not mined): the face-free images and the face images that lend their background. Only the
    images are kept; their pyramid levels are made again in every scan (`levels`), since the
    channel maps of a few thousand images would not fit in memory."""
    free = []
    for n in names:
        grey = cv2.cvtColor(face_sources.read(cache, n), cv2.COLOR_BGR2GRAY)
        # A picture far larger than a camera frame (a 3700-pixel chessboard) would hold most of the
        # windows, nearly all of them flat: it is halved as the pyramid halves.
        while max(grey.shape) > MOST_BACKGROUND_SIDE:
            grey = cw.halve(grey)
        free.append((grey, []))
    return free + faces


def views(grey, boxes):
    """A background image as the mining sees it: a face-free one also mirrored, upside down and
    turned a quarter, for more background than the few images hold; a face image also mirrored."""
    if not boxes:
        return [(grey, []), (grey[:, ::-1], []), (grey[::-1, ::-1], []), (grey.T, [])]
    width = grey.shape[1]
    return [(grey, boxes), (grey[:, ::-1], [(width - x - w, y, w, h) for x, y, w, h in boxes])]


def levels(images):
    """Channel maps of every pyramid level of every view, one at a time, with the face boxes in
    level pixels."""
    for grey, boxes in images:
        for view, view_boxes in views(grey, boxes):
            for s, level in cw.pyramid(np.ascontiguousarray(view)):
                chan = cw.channels(level)
                yield chan.reshape(-1), chan.shape[1], [tuple(v * s for v in b) for b in view_boxes]


def off_faces(ys, xs, boxes):
    """Windows that overlap no labelled face by 0.3 of the smaller box, the engine's own overlap
    measure: a window on part of a face is suppressed by the face's own detection, so it is not
    taught as background."""
    keep = np.ones(len(ys), bool)
    for x, y, w, h in boxes:
        ix = np.clip(np.minimum(xs + cw.WINDOW, x + w) - np.maximum(xs, x), 0, None)
        iy = np.clip(np.minimum(ys + cw.WINDOW, y + h) - np.maximum(ys, y), 0, None)
        keep &= ix * iy / min(cw.WINDOW * cw.WINDOW, w * h) < 0.3
    return keep


def mine(cascade, images, rng, want, workers):
    """Blocks of face-free windows that the cascade accepts, at most `want` drawn evenly from a
    full scan, and the number of windows scanned and accepted. The images are split between
    `workers` processes, which read them from the forked parent."""
    global _MINED
    _MINED = images
    seeds = rng.integers(2 ** 63, size=workers)
    with multiprocessing.get_context("fork").Pool(workers) as pool:
        parts = pool.starmap(_mine_share, [(cascade, k, workers, int(seeds[k]), want) for k in range(workers)])
    keys, blocks = np.concatenate([p[0] for p in parts]), np.concatenate([p[1] for p in parts])
    pick = np.argsort(keys)[:want]
    return blocks[pick], sum(p[2] for p in parts), sum(p[3] for p in parts)


_MINED = []


def _mine_share(cascade, share, shares, seed, want):
    """One process's share of `mine`: every accepted window gets a random key and the `want`
    smallest keys are kept, so that only the drawn blocks are ever held."""
    rng = np.random.default_rng(seed)
    keys, blocks = np.zeros(0), np.zeros((0, cw.WINDOW * cw.WINDOW * cw.CHANNELS), np.uint8)
    scanned = accepted = 0
    for flat, width, boxes in levels(_MINED[share::shares]):
        bases, ys, xs = cw.window_bases(flat.reshape(-1, width, cw.CHANNELS))
        bases = bases[off_faces(ys, xs, boxes)]
        scanned += len(bases)
        kept, _ = cascade.scan(flat, bases, cw.image_offsets(width))
        accepted += len(kept)
        if want == 0 or len(kept) == 0:
            continue
        level_keys = rng.random(len(kept))
        if len(kept) > want:
            pick = np.argpartition(level_keys, want)[:want]
            kept, level_keys = kept[pick], level_keys[pick]
        if len(keys) == want:
            below = level_keys < keys.max()
            kept, level_keys = kept[below], level_keys[below]
        keys = np.concatenate([keys, level_keys])
        blocks = np.concatenate([blocks, flat[kept[:, None] + cw.image_offsets(width)[None, :]]])
        if len(keys) > want:
            pick = np.argpartition(keys, want)[:want]
            keys, blocks = keys[pick], blocks[pick]
    return keys, blocks, scanned, accepted


def lenders(keys, made_lenders):
    """The face images that lend their background (their faces are not mined): the photographs,
    every tenth video frame and an even share of at most `made_lenders` made camera frames. A
    photograph with a face rendered at a new pose lends nothing: its background is its
    photograph's."""
    made = {k for k in keys if k[0].startswith(face_sources.SCENES_FOLDER)}
    frames = [k for k in keys if k in made and not k[0].startswith(face_sources.POSED_PHOTOGRAPHS)]
    chosen = set(frames[::max(1, -(-len(frames) // made_lenders))])
    return chosen | {(n, f) for n, f in keys if (n, f) not in made and (f < 0 or f % 30 == 0)}
