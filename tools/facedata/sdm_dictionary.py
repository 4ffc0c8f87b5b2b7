"""The classic engine's landmark dictionary block ("PALN", "SDM1"): the head, then the mean shape,
the stage scales, the regression matrices and offsets with their sizes, and the descriptor tables;
every table pointer is left zero for the engine to relocate."""
import struct

import numpy as np

HEAD_BYTES = 32


def block(mean_x, mean_y, reference, stages, vertical_offset=0.0, horizontal_scale=1.0, vertical_scale=1.0):
    """stages: dicts of scale, matrix (2P x columns, row 2i moves x of point i, 2i + 1 its y),
    offsets (2P), weights and cells (the descriptor tables, 2500 entries each)."""
    p, s = len(mean_x), len(stages)
    body = struct.pack("<iiffff", p, s, reference, vertical_offset, horizontal_scale, vertical_scale)
    body += bytes(88)  # the eleven table pointers
    body += np.asarray(mean_x, "<f4").tobytes() + np.asarray(mean_y, "<f4").tobytes()
    body += np.array([st["scale"] for st in stages], "<f4").tobytes()
    matrices = [np.ascontiguousarray(st["matrix"], "<f4") for st in stages]
    body += np.array([m.shape[1] for m in matrices], "<i4").tobytes()  # feature length
    body += np.array([m.shape[0] for m in matrices], "<i4").tobytes()  # rows
    body += bytes(8 * s)
    body += b"".join(m.tobytes() for m in matrices)
    body += np.full(s, 2 * p, "<i4").tobytes() + np.ones(s, "<i4").tobytes()
    body += bytes(8 * s)
    body += b"".join(np.asarray(st["offsets"], "<f4").tobytes() for st in stages)
    body += b"".join(np.asarray(st["weights"], "<f4").tobytes() for st in stages)
    body += b"".join(np.asarray(st["cells"], "<i4").tobytes() for st in stages)
    size = HEAD_BYTES + len(body) + 4
    head = b"PALN" + struct.pack("<i", size) + b"SDM1" + bytes(4) + struct.pack("<i", 0) + bytes(12)
    return head + body + struct.pack("<i", size)
