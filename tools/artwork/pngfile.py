"""A small PNG writer whose output depends on nothing but the pixels.

Only the critical chunks are written (IHDR, IDAT, IEND): no time stamp, no
text, no gamma, no physical size, so the same pixels always give the same
bytes. 8 bits per channel, not interlaced, colour type 2 (RGB) or 6 (RGBA).
Row filters: a few strategies are tried with a quick compression, and the
best one is compressed again at the highest level.
"""

import struct
import zlib

import numpy as np

COLOUR_TYPES = {3: 2, 4: 6}
IDAT_CHUNK_BYTES = 1 << 20


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _filtered_rows(pixels):
    """All five PNG filters of every row, as bytes: shape (5, h, row bytes)."""
    h, w, c = pixels.shape
    x = pixels.reshape(h, w * c).astype(np.int16)
    a = np.zeros_like(x)
    a[:, c:] = x[:, :-c]
    b = np.zeros_like(x)
    b[1:] = x[:-1]
    ul = np.zeros_like(x)
    ul[1:, c:] = x[:-1, :-c]
    p = a + b - ul
    pa, pb, pc = np.abs(p - a), np.abs(p - b), np.abs(p - ul)
    paeth = np.where((pa <= pb) & (pa <= pc), a, np.where(pb <= pc, b, ul))
    out = np.empty((5, h, w * c), dtype=np.uint8)
    for i, predictor in enumerate((0, a, b, (a + b) // 2, paeth)):
        out[i] = (x - predictor) & 0xFF
    return out


def _row_costs(residues):
    """The usual adaptive-filter heuristic: sum of the residues read as signed bytes."""
    signed = residues.view(np.int8)
    return np.stack([np.abs(r.astype(np.int16)).sum(axis=1, dtype=np.int64) for r in signed])


def _scanlines(residues, choice):
    h = residues.shape[1]
    rows = residues[choice, np.arange(h)]
    return np.concatenate([choice.astype(np.uint8)[:, None], rows], axis=1).tobytes()


def _deflate(data, level):
    packer = zlib.compressobj(level, zlib.DEFLATED, 15, 9, zlib.Z_DEFAULT_STRATEGY)
    return packer.compress(data) + packer.flush()


def encode(pixels):
    pixels = np.ascontiguousarray(pixels, dtype=np.uint8)
    h, w, c = pixels.shape
    residues = _filtered_rows(pixels)
    strategies = [np.argmin(_row_costs(residues), axis=0)]
    strategies += [np.full(h, f) for f in (1, 2, 4)]
    trials = [(len(_deflate(_scanlines(residues, c), 6)), i) for i, c in enumerate(strategies)]
    best = _deflate(_scanlines(residues, strategies[min(trials)[1]]), 9)
    header = struct.pack(">IIBBBBB", w, h, 8, COLOUR_TYPES[c], 0, 0, 0)
    out = [b"\x89PNG\r\n\x1a\n", _chunk(b"IHDR", header)]
    for i in range(0, len(best), IDAT_CHUNK_BYTES):
        out.append(_chunk(b"IDAT", best[i:i + IDAT_CHUNK_BYTES]))
    out.append(_chunk(b"IEND", b""))
    return b"".join(out)


def write(path, pixels):
    data = encode(pixels)
    with open(path, "wb") as f:
        f.write(data)
    return len(data)
