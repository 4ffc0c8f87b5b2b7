"""Writes a trained cascade as the classic engine's face dictionary block: one node whose stage
holds every weak classifier (double threshold with a 32-bit rejection level), a calibration
from the stage score to a confidence, and the provenance beside the file."""
import os
import struct

import classic_windows as cw
import face_sources
import train_detnet
from whole_file import write_whole

FACE_CLASS = 1  # the upright frontal pose
STAGE_TYPE = 8
NO_REJECTION = -2 ** 31


def _block(cascade, quant, final, typical):
    count = len(cascade.a)
    body = bytearray()
    body += struct.pack("<iiii", 1, cw.WINDOW, cw.WINDOW, 20)  # one node; the window is the face box
    body += bytes(16)  # node and stage table pointers, set by the engine
    body += struct.pack("<fi", float(quant), 1)  # score scale; wide (four channels per pixel)
    body += bytes(8)  # calibration pointer
    body += struct.pack("<iiii", 0, FACE_CLASS, 0, 0) + bytes(16) + bytes(8)  # the leaf node
    body += bytes(8)  # stage pointer table
    # The stage sum leaves out each element's constant below both thresholds: the rejection
    # levels subtract what it has not yet added, the bias adds all of it at the end.
    bias, pending = sum(cascade.v0), 0
    body += bytes(8) + struct.pack("<iii", STAGE_TYPE, count, bias) + bytes(4) + bytes(8)
    for k in range(count):
        pending += cascade.v0[k]
        level = NO_REJECTION if cascade.reject[k] is None else cascade.reject[k] - pending
        body += struct.pack("<HHhhhhi", cascade.a[k], cascade.b[k], cascade.w1[k], cascade.w2[k], cascade.t1[k],
                            cascade.t2[k], level)
    # Confidence 0.3 (the default threshold) at the last check point, 1 at the typical face.
    inputs = [final / quant, max(typical, final + quant) / quant]
    body += struct.pack("<i", len(inputs)) + bytes(20) + struct.pack("<ff", *inputs) + struct.pack("<ff", 30.0, 100.0)
    size = 32 + len(body) + 4
    head = b"FACE" + struct.pack("<i", size) + b"PD33" + bytes(4) + struct.pack("<i", 0) + bytes(12)
    return head + body + struct.pack("<i", size)


def write(path, cascade, quant, final, typical):
    write_whole(path, _block(cascade, quant, final, typical))


def write_provenance(args, elements, accepted, scanned, taught):
    """What the dictionary was learnt from, beside it; `taught` is the number of faces within the
    head-pose limits."""
    limits = f"--most-yaw {args.most_yaw:g} --most-pitch {args.most_pitch:g} --most-roll {args.most_roll:g}"
    lines = [
        "Classic face engine dictionary (FACE/PD33): one upright frontal class, one stage of "
        f"{elements} pixel-difference",
        "  weak classifiers (double threshold, early rejection) over the engine's 24 x 24 four-channel window.",
        *train_detnet.teachers_provenance(args.labels),
        "Augmentation: size and place within half a pyramid step, roll, squash, mirror, mild light, gamma, blur, noise;",
        "  background also mirrored, upside down and turned a quarter.",
        "Background mined: the face-free images (" + ", ".join(face_sources.detector_negatives(args.cache)) + ";",
        "  those over 1280 pixels halved), the photographs' and every tenth video frame's backgrounds beside",
        f"  their faces, and those of at most {args.made_lenders} made camera frames.",
        f"Command: /usr/bin/python3 tools/facedata/train_classic.py <cache> <train labels> <out> --elements "
        f"{args.elements} --positives {args.positives} --negatives {args.negatives} --pairs {args.pairs} --draw {args.draw} "
        f"--keep {args.keep} --made-lenders {args.made_lenders}"
        + (f" --head-poses <head poses> {limits}" if args.head_poses else "") +
        f" --seed {args.seed} --threads {args.threads}",
        f"False windows left on the training images' backgrounds: {accepted} of {scanned} scanned.",
        "Can: find upright frontal faces of 24 pixels and more.",
        *([f"Cannot: profiles, faces turned or pitched far, rolled faces beyond about 12 degrees: only faces within "
           f"{args.most_yaw:g}",
           f"  degrees of yaw, {args.most_pitch:g} of pitch and {args.most_roll:g} of roll (their mesh's head pose) "
           f"teach it, {taught} of {face_sources.breadth_of_labels(args.labels)}."]
          if args.head_poses else
          ["Cannot: profiles, faces turned up or down, rolled faces beyond about 12 degrees: the teacher gives",
           "  no such boxes, so the dictionary has no leaves for those poses. Learnt from "
           f"{face_sources.breadth_of_labels(args.labels)}."]),
    ]
    write_whole(os.path.splitext(args.out)[0] + ".provenance.txt", "\n".join(lines) + "\n", "w")
