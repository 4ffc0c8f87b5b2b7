"""Writes trained cascades as the classic engine's face dictionary block: a stage tree whose
nodes' stages hold double-threshold weak classifiers with 32-bit rejection levels and whose leaves
name the pose classes, a calibration from the stage score to a confidence, and the provenance
beside the file."""
import os
import struct
from typing import NamedTuple

import classic_windows as cw
import face_sources
import train_detnet
from whole_file import write_whole

STAGE_TYPE = 8
NO_REJECTION = -2 ** 31


class Node(NamedTuple):
    """One node of the stage tree: its stage's elements, the class of a leaf, the nodes it leads
    to, whether its stage starts again from 0 rather than from its parent's sum, and what its
    leaf adds to the score so that the leaves' scores compare."""
    cascade: object
    class_id: int = 0
    children: tuple = ()
    restart: bool = False
    shift: int = 0


def _stage(node):
    """The stage record and its elements. The stage sum leaves out each element's constant below
    both thresholds: the rejection levels subtract what it has not yet added, the bias adds all of
    it at the end."""
    cascade = node.cascade
    count = len(cascade.a)
    bias, pending = sum(cascade.v0), 0
    out = bytes(8) + struct.pack("<iii", STAGE_TYPE, count, bias + node.shift) + bytes(4) + bytes(8)
    for k in range(count):
        pending += cascade.v0[k]
        level = NO_REJECTION if cascade.reject[k] is None else cascade.reject[k] - pending
        out += struct.pack("<HHhhhhi", cascade.a[k], cascade.b[k], cascade.w1[k], cascade.w2[k], cascade.t1[k],
                           cascade.t2[k], level)
    return out


def _block(nodes, quant, final, typical, report_margin):
    body = bytearray()
    body += struct.pack("<iiii", len(nodes), cw.WINDOW, cw.WINDOW, 20)  # the window is the face box
    body += bytes(16)  # node and stage table pointers, set by the engine
    body += struct.pack("<fi", float(quant), 1)  # score scale; wide (four channels per pixel)
    body += bytes(8)  # calibration pointer
    # A node's children are rivals of each other (their group is the node): where several accept a
    # window, the best scoring one names its class.
    for n in nodes:
        body += struct.pack("<iiii", 0, n.class_id, 0, len(n.children)) + bytes(16) + bytes([n.restart]) + bytes(7)
    for n in nodes:
        body += struct.pack(f"<{len(n.children)}i", *n.children) + bytes(4 * len(n.children))  # margins 0
    body += bytes(8 * len(nodes))  # stage pointer table
    for n in nodes:
        body += _stage(n)
    return _framed(bytes(body) + _calibration(quant, final, typical, report_margin))


def _calibration(quant, final, typical, report_margin):
    # Confidence 0.3 (the default threshold) at the last check point, or 0 there and 0.3
    # `report_margin` above it; 1 at the typical face.
    low = final + report_margin
    inputs, outputs = [low, max(typical, low + quant)], [30.0, 100.0]
    if report_margin:
        inputs, outputs = [final] + inputs, [0.0] + outputs
    return struct.pack(f"<i20x{len(inputs)}f{len(inputs)}f", len(inputs), *(v / quant for v in inputs), *outputs)


def _framed(body):
    size = 32 + len(body) + 4
    head = b"FACE" + struct.pack("<i", size) + b"PD33" + bytes(4) + struct.pack("<i", 0) + bytes(12)
    return head + body + struct.pack("<i", size)


# Where the score scale lies in a written block (after the head and the counts and table pointers).
_QUANT_AT = 64


def _read_calibration(block):
    """(where the calibration starts, quant, final, typical, report margin) of a written block."""
    (quant,) = struct.unpack_from("<f", block, _QUANT_AT)
    for count, outputs in ((3, (0.0, 30.0, 100.0)), (2, (30.0, 100.0))):
        at = len(block) - 4 - (24 + 8 * count)
        if (at > _QUANT_AT and struct.unpack_from("<i", block, at)[0] == count and
                struct.unpack_from(f"<{count}f", block, at + 24 + 4 * count) == outputs):
            margined = count == 3
            inputs = [v * quant for v in struct.unpack_from(f"<{count}f", block, at + 24)]
            final, low, typical = inputs if margined else (inputs[0], inputs[0], inputs[1])
            return at, quant, final, typical, low - final
    raise ValueError("not a face dictionary block this trainer writes")


def rewrite_report_margin(source, path, report_margin):
    """The dictionary at `source` written to `path` with a face reported from `report_margin`
    (units of boosted score) above its last check point."""
    block = open(source, "rb").read()
    at, quant, final, typical, _ = _read_calibration(block)
    body = block[32:at] + _calibration(quant, final, typical, int(round(report_margin * quant)))
    write_whole(path, _framed(body))


def write(path, nodes, quant, final, typical, report_margin=0):
    """The dictionary of a stage tree whose first node is the root; `final` is the score (in
    stage sum units) of a window that just passes a leaf, `typical` that of a typical face, and a
    face is reported from `report_margin` above `final` on."""
    write_whole(path, _block(nodes, quant, final, typical, report_margin))


def _classes_line(classes, shared, elements):
    """What the stage tree holds, in words."""
    if len(classes) == 1:
        return f"one {classes[0].name} class, one stage of {elements[0]} pixel-difference"
    parts = [f"{c.name} {n - shared}" + (" (and its mirror)" if c.mirror_id else "") for c, n in zip(classes, elements)]
    return f"{len(classes)} pose classes, {shared} shared pixel-difference weak classifiers, then " + ", ".join(parts)


def _limits(c, roll):
    """A class's head poses in words (a mirrored class: either way)."""
    yaw = f"{c.yaw[0]:g} to {c.yaw[1]:g} degrees of yaw" + (" either way" if c.mirror_id else "")
    return f"{c.name}: {yaw}, {c.pitch[0]:g} to {c.pitch[1]:g} of pitch (down), roll within {roll:g}"


def write_provenance(args, classes, shared, elements, accepted, scanned, taught):
    """What the dictionary was learnt from, beside it; `elements` are each path's weak classifiers
    from root to leaf, `taught` each class's faces within its head-pose limits."""
    lines = [
        "Classic face engine dictionary (FACE/PD33): " + _classes_line(classes, shared, elements),
        "  weak classifiers (double threshold, early rejection) over the engine's 24 x 24 four-channel window.",
        *train_detnet.teachers_provenance(args.labels),
        "Augmentation: size and place within half a pyramid step, roll, squash, mirror, mild light, gamma, blur, noise;",
        "  background also mirrored, upside down and turned a quarter.",
        "Background mined: the face-free images (" + ", ".join(face_sources.detector_negatives(args.cache)) + ";",
        "  those over 1280 pixels halved), the photographs' and every tenth video frame's backgrounds beside",
        f"  their faces, and those of at most {args.made_lenders} made camera frames.",
        f"Command: /usr/bin/python3 tools/facedata/train_classic.py <cache> <train labels> <out> --poses "
        f"{' '.join(c.name for c in classes)} --shared-elements {args.shared_elements} --elements {args.elements} "
        f"--positives {args.positives} --negatives {args.negatives} --pairs {args.pairs} --draw {args.draw} "
        f"--keep {args.keep} --report-margin {args.report_margin:g} --made-lenders {args.made_lenders}"
        + (f" --head-poses <head poses> --most-roll {args.most_roll:g}" if args.head_poses else "") +
        f" --seed {args.seed} --threads {args.threads}",
        f"False windows left on the training images' backgrounds: {accepted} of {scanned} scanned.",
        "Can: find upright faces of 24 pixels and more, of these head poses (their mesh's), each class taught",
        f"  those of {face_sources.breadth_of_labels(args.labels)} within it:",
        *[f"  {_limits(c, args.most_roll)} ({n} faces)." for c, n in zip(classes, taught)],
        "Cannot: profiles, faces looking up, rolled faces beyond about 12 degrees, poses outside the classes.",
    ]
    write_whole(os.path.splitext(args.out)[0] + ".provenance.txt", "\n".join(lines) + "\n", "w")
