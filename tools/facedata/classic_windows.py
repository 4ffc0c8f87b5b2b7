"""The classic face engine's view of an image, as its scanner builds it: the pyramid levels (2 x 2
mean halvings, each scale resized from the nearest halved octave above it) and the four-channel
wide pixel block of each window, so that training sees the bytes the engine's stages compare."""
import math

import cv2
import numpy as np

WINDOW = 24
CHANNELS = 4
SCALE_STEP = 0.841
# Channel k averages 2^k x 2^k pixels from the pixel rightwards and downwards; in the last columns
# of a window-wide strip it has no pixels to average and reads 0.
REACH = (0, 1, 3, 7)


def channels(grey):
    """The four channels over a whole grey image (uint8 H x W), H x W x 4: the pixel, then three
    integer 2 x 2 means of the channel before at distances 1, 2 and 4, 0 where they do not reach."""
    h, w = grey.shape
    out = np.zeros((h, w, CHANNELS), np.uint8)
    out[:, :, 0] = grey
    prev = grey.astype(np.int32)
    for k in (1, 2, 3):
        step, r = 1 << (k - 1), REACH[k]
        cur = np.zeros((h, w), np.int32)
        if h > r and w > r:
            cur[:h - r, :w - r] = (prev[:h - r, :w - r] + prev[:h - r, step:w - r + step] +
                                   prev[step:h - r + step, :w - r] + prev[step:h - r + step, step:w - r + step]) >> 2
        out[:, :, k] = cur
        prev = cur
    return out


def halve(grey):
    """The next octave: the 2 x 2 mean where the size halves exactly, else a bilinear resize."""
    h, w = grey.shape
    hh, hw = (h + 1) // 2, (w + 1) // 2
    if h == 2 * hh and w == 2 * hw:
        g = grey.astype(np.uint16)
        return ((g[0::2, 0::2] + g[0::2, 1::2] + g[1::2, 0::2] + g[1::2, 1::2]) >> 2).astype(np.uint8)
    return cv2.resize(grey, (hw, hh), interpolation=cv2.INTER_LINEAR)


def pyramid(grey, min_window=WINDOW):
    """(scale, level image) for the scales 1, 0.841, ... while the window fits."""
    h0, w0 = grey.shape
    source, factor, s, out = grey, 1.0, 1.0, []
    while True:
        if factor - 0.0005 < s < factor + 0.0005:
            out.append((s, source))
            s *= SCALE_STEP
            continue
        j, k = int(w0 * s), int(h0 * s)
        if j < min_window or k < min_window:
            return out
        hs, ws = source.shape
        if j > (ws + 1) // 2 and k > (hs + 1) // 2:
            out.append((s, cv2.resize(source, (j, k), interpolation=cv2.INTER_LINEAR)))
            s *= SCALE_STEP
        else:
            source, factor = halve(source), factor * 0.5


def shrink_towards(grey, scale):
    """The image halved as the pyramid halves it until one more halving would pass below
    `scale`; returns it and the scale still to apply, so that a warp onto the window sees an
    octave as the engine does and not an aliased full-size image."""
    while scale < 0.5 and min(grey.shape) >= 2 * WINDOW:
        grey, scale = halve(grey), scale * 2.0
    return grey, scale


def valid_offsets():
    """(row, column, channel) of the window block that a stage may compare."""
    return [(r, c, k) for r in range(WINDOW) for k in range(CHANNELS) for c in range(WINDOW - REACH[k])]


def block_index(r, c, k):
    """Byte index of (row, column, channel) in a wide window block."""
    return (r * WINDOW + c) * CHANNELS + k


def mirror_index():
    """For each block byte, the byte of the block mirrored left to right that holds the same
    value: channel k at column c averages columns c to c + REACH[k], the mirror's column
    WINDOW - 1 - c - REACH[k] the same ones. The bytes that a channel does not reach stay."""
    out = np.arange(WINDOW * WINDOW * CHANNELS)
    for r, c, k in valid_offsets():
        out[block_index(r, c, k)] = block_index(r, WINDOW - 1 - c - REACH[k], k)
    return out


def window_bases(level_channels, step=2):
    """Flat indices of the top-left byte of every window of a level, and the positions."""
    h, w = level_channels.shape[:2]
    ys, xs = np.meshgrid(np.arange(0, h - WINDOW + 1, step), np.arange(0, w - WINDOW + 1, step), indexing="ij")
    return ((ys * w + xs) * CHANNELS).ravel(), ys.ravel(), xs.ravel()


def image_offsets(width):
    """For each block byte, its flat offset in a level of that width."""
    r, c, k = np.meshgrid(np.arange(WINDOW), np.arange(WINDOW), np.arange(CHANNELS), indexing="ij")
    return ((r * width + c) * CHANNELS + k).ravel()


def light(rng, grey):
    """Milder light than the network's: the stages compare raw pixel differences, so a face
    darkened to a flat grey would teach that dark flat walls are faces."""
    img = grey.astype(np.float32) * rng.uniform(0.8, 1.25) + rng.uniform(-20, 20)
    img = 255.0 * (np.clip(img, 0, 255) / 255.0) ** rng.uniform(0.8, 1.25)
    if rng.random() < 0.3:
        img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.3, 1.0))
    img += rng.normal(0, rng.uniform(0, 4), img.shape)
    return img


def face_window(rng, image, box, mirror=None):
    """One positive block: the face box (x, y, w, h in image pixels) jittered by up to half a
    pyramid step in size and a pixel and a half in place, rolled a little, mirrored by chance
    (or as `mirror` says), lit, and sampled as the engine samples it."""
    grey = cv2.cvtColor(image, cv2.COLOR_BGR2GRAY) if image.ndim == 3 else image
    x, y, w, h = box
    zoom = math.exp(rng.uniform(-0.5, 0.5) * -math.log(SCALE_STEP)) * rng.uniform(0.95, 1.05)
    scale = WINDOW / (w * zoom)
    grey, rest = shrink_towards(grey, scale)
    octave = scale / rest  # the halved image's size over the original's
    cx, cy = (x + w / 2) * octave, (y + h / 2) * octave
    roll = math.radians(float(np.clip(rng.normal(0, 5), -12, 12)))
    sx, sy = rest, rest * rng.uniform(0.93, 1.07)
    c, s = math.cos(roll), math.sin(roll)
    m = np.array([[c * sx, -s * sx], [s * sy, c * sy]])
    target = np.array([WINDOW / 2, WINDOW / 2]) + rng.uniform(-1.5, 1.5, 2)
    t = target - m @ np.array([cx, cy])
    canvas = cv2.warpAffine(grey, np.hstack([m, t[:, None]]), (WINDOW, WINDOW + 8), flags=cv2.INTER_LINEAR,
                            borderMode=cv2.BORDER_REPLICATE)
    if (rng.random() < 0.5) if mirror is None else mirror:
        canvas = canvas[:, ::-1]
    canvas = np.clip(np.rint(light(rng, canvas)), 0, 255).astype(np.uint8)
    return channels(np.ascontiguousarray(canvas))[:WINDOW].reshape(-1)
