#!/usr/bin/python3
"""Draws the plug-in window's six images and writes them as PNG files.

    /usr/bin/python3 tools/artwork/generate.py [--out DIR]

DIR defaults to the repository's resources/. The output is the same, byte for
byte, on every run: the randomness is seeded and the PNG files carry nothing
but their pixels.
"""

import argparse
import os
import sys
import time

# numpy picks SIMD code paths by CPU at run time; pinning it to its baseline
# keeps every x86-64 machine computing the same bits.
os.environ["NPY_DISABLE_CPU_FEATURES"] = (
    "SSSE3 SSE41 POPCNT SSE42 AVX F16C FMA3 AVX2 AVX512F AVX512CD "
    "AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL")

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import fonts  # noqa: E402
import panel  # noqa: E402
import pngfile  # noqa: E402
from knob import Knob, film_strip  # noqa: E402
from raster import to_bytes  # noqa: E402
from tube import DIM_GLOW, FULL_GLOW, WINDOW, tube_window  # noqa: E402

SEED = 20240611

KNOBS = (
    Knob("Amount", 57, 86, 289, 283, radius=102.0, centre_y=121.0,
         ring=(0.86, 0.13, 0.56), caption_size=11.5),
    Knob("Snap", 417, 86, 156, 159, radius=49.0, centre_y=60.0,
         ring=(0.18, 0.46, 0.96), caption_size=9.5),
    Knob("Output", 413, 267, 164, 163, radius=50.0, centre_y=62.0,
         ring=(0.56, 0.53, 0.70), caption_size=9.5),
)

FILES = {
    "background": "background.png",
    "Amount": "knob_amount.png",
    "Snap": "knob_snap.png",
    "Output": "knob_output.png",
    "power": "power_lit.png",
    "tube": "tube_lit.png",
}


def render():
    """Returns the six images as uint8 arrays, keyed as in FILES."""
    rng = np.random.default_rng(SEED)
    face = panel.faceplate(rng)
    panel.sockets(face)
    panel.logotype(face)
    panel.tagline(face, [knob.ring for knob in KNOBS])

    dark = face.copy()
    panel.power_button(dark, lit=False)
    tube_window(dark, DIM_GLOW)
    lit = face.copy()
    panel.power_button(lit, lit=True)
    tube_window(lit, FULL_GLOW)

    images = {}
    background = to_bytes(dark)
    for knob in KNOBS:
        frames = film_strip(dark, knob)
        background[knob.y:knob.y + knob.height, knob.x:knob.x + knob.width] = frames[0]
        strip = frames.reshape(-1, knob.width, 3)
        opaque = np.full(strip.shape[:2] + (1,), 255, dtype=np.uint8)
        images[knob.name] = np.concatenate([strip, opaque], axis=2)
    images["background"] = background

    lit_bytes = to_bytes(lit)
    x, y, w, h = panel.POWER_BUTTON
    images["power"] = lit_bytes[y:y + h, x:x + w]
    x, y, w, h = WINDOW
    images["tube"] = lit_bytes[y:y + h, x:x + w]
    return images


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "resources"))
    args = parser.parse_args()
    fonts.check()
    started = time.monotonic()
    images = render()
    os.makedirs(args.out, exist_ok=True)
    for key, name in FILES.items():
        size = pngfile.write(os.path.join(args.out, name), images[key])
        h, w = images[key].shape[:2]
        print(f"{name:18} {w:4} x {h:5}  {size:10,} bytes")
    print(f"done in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
