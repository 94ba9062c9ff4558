#!/usr/bin/python3
"""Draws the plug-in window's images at 1x and 2x pixel density and writes them.

    /usr/bin/python3 tools/artwork/generate.py [--out DIR]

DIR defaults to the repository's resources/. The 1x set goes to DIR, the 2x set
(the same drawing at twice the resolution) to DIR/2x/, with the same names:
six PNG files and, for each knob, a film-strip pack (filmstrippack.py) that
holds the strip's frames as a base image and one small patch per frame. The
output is the same, byte for byte, on every run: the randomness is seeded and
the files carry nothing but their pixels.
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

import filmstrippack  # noqa: E402
import fonts  # noqa: E402
import panel  # noqa: E402
import pngfile  # noqa: E402
import raster  # noqa: E402
from knob import Knob, film_strip  # noqa: E402
from raster import px, to_bytes  # noqa: E402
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

PACKS = {
    "Amount": "knob_amount.pack",
    "Snap": "knob_snap.pack",
    "Output": "knob_output.pack",
}

# pixels per unit: the folder under --out
DENSITIES = {1: "", 2: "2x"}


def render(density):
    """Returns the six images as uint8 arrays, keyed as in FILES, and each knob's
    (base, frames) for its pack, keyed by the knob's name."""
    raster.set_density(density)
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

    images, packs = {}, {}
    background = to_bytes(dark)
    for knob in KNOBS:
        base, frames = film_strip(dark, knob)
        packs[knob.name] = base, frames
        background[px(knob.y):px(knob.y + knob.height), px(knob.x):px(knob.x + knob.width)] = frames[0]
        strip = frames.reshape(-1, frames.shape[2], 3)
        opaque = np.full(strip.shape[:2] + (1,), 255, dtype=np.uint8)
        images[knob.name] = np.concatenate([strip, opaque], axis=2)
    images["background"] = background

    lit_bytes = to_bytes(lit)
    x, y, w, h = panel.POWER_BUTTON
    images["power"] = lit_bytes[px(y):px(y + h), px(x):px(x + w)]
    x, y, w, h = WINDOW
    images["tube"] = lit_bytes[px(y):px(y + h), px(x):px(x + w)]
    return images, packs


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "resources"))
    args = parser.parse_args()
    fonts.check()
    started = time.monotonic()
    for density, folder in DENSITIES.items():
        out = os.path.join(args.out, folder)
        images, packs = render(density)
        os.makedirs(out, exist_ok=True)
        for key, name in FILES.items():
            size = pngfile.write(os.path.join(out, name), images[key])
            h, w = images[key].shape[:2]
            print(f"{os.path.join(folder, name):21} {w:4} x {h:5}  {size:10,} bytes")
        for key, name in PACKS.items():
            size = filmstrippack.write(os.path.join(out, name), *packs[key])
            print(f"{os.path.join(folder, name):21} {'':12}  {size:10,} bytes")
        print(f"{density}x done at {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
