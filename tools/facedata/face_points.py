"""Five-point teacher labels and the 68-point shapes made from them.

The teacher (dlib's public-domain five-point predictor) gives the two corners of each eye and the
nose base. The other points of the 68-point layout come from the runtime's own average face
(`param.bin`), placed on the five points: the whole face by the similarity that fits all five, each
eye by the similarity of its two corners, the nose base moved onto the teacher's point. Only the
five points are taught by a face; the rest follow the average face's proportions."""
import numpy as np

# The 68-point indices of the teacher's points, in the teacher's order.
FIVE_IN_68 = (45, 42, 36, 39, 33)
OUTER_CORNERS = (36, 45)
# Point i of the mirrored face is point MIRROR68[i] (the layout's left and right exchanged).
MIRROR68 = [16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 27,
            28, 29, 30, 35, 34, 33, 32, 31, 45, 44, 43, 42, 47, 46, 39, 38, 37, 36, 41, 40, 54, 53, 52, 51, 50, 49,
            48, 59, 58, 57, 56, 55, 64, 63, 62, 61, 60, 67, 66, 65]
_PARAM_SEED = 0x5A3C96E1
_EYES = ((36, 39, range(36, 42)), (42, 45, range(42, 48)))
_NOSE_BASE = range(31, 36)


def label_lines(path):
    """A label file's lines, less blank lines and comments: file, frame (None for a still) and the
    numbers that follow."""
    with open(path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, frame, *values = line.split()
            yield name, None if int(frame) < 0 else int(frame), [float(v) for v in values]


def read_points(path):
    """Label lines: file, frame (-1 for a still), box x, y, w, h, then the five points' x and y."""
    faces = []
    for name, frame, values in label_lines(path):
        faces.append({"name": name, "frame": frame, "box": values[:4],
                      "five": np.array(values[4:14], np.float64).reshape(5, 2)})
    return faces


def read_average_face(param_bin):
    """The average face's 68 points seen from the front, in image axes (x right, y down)."""
    stored = open(param_bin, "rb").read()
    plain, previous = bytearray(), _PARAM_SEED
    for at in range(0, len(stored), 4):
        word = int.from_bytes(stored[at:at + 4].ljust(4, b"\0"), "little")
        plain += (word ^ previous).to_bytes(4, "little")
        previous = word
    rows = [line.split()[1:] for line in plain.decode("ascii", "replace").splitlines() if line.startswith("v ")]
    points = np.array(rows[:68], np.float64)
    return np.stack([points[:, 0], -points[:, 1]], axis=1)


def _similarity(src, dst):
    """Scale, rotation and shift taking src to dst in the least-squares sense, as a function."""
    ms, md = src.mean(axis=0), dst.mean(axis=0)
    a, b = src - ms, dst - md
    zs = a[:, 0] + 1j * a[:, 1]
    zd = b[:, 0] + 1j * b[:, 1]
    k = (np.conj(zs) @ zd) / (np.conj(zs) @ zs)

    def apply(points):
        z = (points[:, 0] - ms[0]) + 1j * (points[:, 1] - ms[1])
        w = k * z
        return np.stack([w.real + md[0], w.imag + md[1]], axis=1)

    return apply


def shape_from_five(template, five):
    """The 68-point shape of a face from its five teacher points."""
    shape = _similarity(template[list(FIVE_IN_68)], five)(template)
    by_index = dict(zip(FIVE_IN_68, five))
    for outer, inner, points in _EYES:
        corners = np.array([by_index[outer], by_index[inner]])
        shape[list(points)] = _similarity(template[[outer, inner]], corners)(template[list(points)])
    shape[list(_NOSE_BASE)] += by_index[33] - shape[33]
    return shape


def eye_corner_distance(shape):
    return float(np.linalg.norm(shape[OUTER_CORNERS[1]] - shape[OUTER_CORNERS[0]]))
