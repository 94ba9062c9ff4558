"""Film-strip packs: a knob's frames as one base image and one small patch per frame.

Only the pointer and the dot move, so a frame is the base (the knob without
pointer) with a small rectangle pasted over it. A window that shows one frame
then decodes the base once and one patch per frame it draws, not the strip.

Layout, all integers unsigned 32-bit little-endian:

    offset  size        field
    0       4           magic "KFSP"
    4       4           frame width in pixels
    8       4           frame height in pixels
    12      4           frame count N
    16      4           base PNG: byte offset from the start of the pack
    20      4           base PNG: length in bytes
    24      24 * N      per frame k: x, y, w, h of its patch in the frame,
                        then the patch PNG's byte offset and length
    ...                 the base PNG, then the patch PNGs in frame order

The base is an opaque RGB PNG of the frame's size; each patch is an opaque RGB
PNG of exactly w x h pixels. Frame k is the base with its patch copied at
(x, y), bit for bit. A frame equal to the base has w = h = 0 and no PNG
(offset and length 0). Every rectangle lies inside the frame and every PNG
inside the pack.
"""

import struct

import numpy as np

import pngfile

MAGIC = b"KFSP"
HEADER = struct.Struct("<4s5I")
ENTRY = struct.Struct("<6I")


def changed_rectangle(base, frame):
    """(x, y, w, h) of the smallest rectangle holding every pixel where `frame` differs."""
    ys, xs = np.nonzero(np.any(frame != base, axis=2))
    if len(xs) == 0:
        return 0, 0, 0, 0
    return int(xs.min()), int(ys.min()), int(xs.max() - xs.min() + 1), int(ys.max() - ys.min() + 1)


def encode(base, frames):
    """The pack of `frames` (N, h, w, 3) over `base` (h, w, 3), as bytes."""
    count, height, width = frames.shape[:3]
    base_png = pngfile.encode(base)
    rects, patches = [], []
    for frame in frames:
        x, y, w, h = changed_rectangle(base, frame)
        rects.append((x, y, w, h))
        patches.append(pngfile.encode(frame[y:y + h, x:x + w]) if w else b"")
    offset = HEADER.size + ENTRY.size * count
    header = HEADER.pack(MAGIC, width, height, count, offset, len(base_png))
    offset += len(base_png)
    entries = []
    for rect, png in zip(rects, patches):
        entries.append(ENTRY.pack(*rect, offset if png else 0, len(png)))
        offset += len(png)
    return b"".join([header] + entries + [base_png] + patches)


def write(path, base, frames):
    data = encode(base, frames)
    with open(path, "wb") as f:
        f.write(data)
    return len(data)
