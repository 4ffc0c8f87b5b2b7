"""The runtime's bilinear resize of an 8-bit image to the network input (`ResizeBilinear` in
vision/src/image_ops.cpp), bit for bit: the detector must be taught and judged on the very values
the shipped detector computes, and OpenCV's resize rounds and places its samples differently."""
import numpy as np


def _taps(source, target):
    """Per output pixel along one axis: the two source pixels and the 8-bit fraction of the second."""
    step = (source * 256) // target
    position = np.clip(step * np.arange(target) + (step >> 1) - 128, 0, max(source * 256 - 257, 0))
    first = position >> 8
    return first, np.minimum(first + 1, source - 1), position & 255


def resize_bilinear(image, width, height):
    """image: uint8 H x W x 3; returns float32 height x width x 3 holding whole numbers 0..255."""
    if image.dtype != np.uint8 or image.ndim != 3 or image.shape[2] != 3:
        raise ValueError("resize_bilinear takes an 8-bit three-channel image")
    x0, x1, fx = _taps(image.shape[1], width)
    y0, y1, fy = _taps(image.shape[0], height)
    fx, fy = fx[None, :, None], fy[:, None, None]
    pixels = image.astype(np.int64)
    top, bottom = pixels[y0], pixels[y1]
    # Four integer weights summing to 65536 and a truncating shift, as the runtime's 32-bit sums.
    total = ((256 - fx) * (256 - fy) * top[:, x0] + fx * (256 - fy) * top[:, x1] +
             (256 - fx) * fy * bottom[:, x0] + fx * fy * bottom[:, x1])
    return (total >> 16).astype(np.float32)
