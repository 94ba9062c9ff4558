"""Checks the committed window artwork in resources/ and that its generator reproduces it.

    /usr/bin/python3 tests/artwork/test_artwork.py [TestCase ...]
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import numpy as np
from PIL import Image

ROOT = os.environ.get("KARVEL_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RESOURCES = os.path.join(ROOT, "resources")
GENERATOR = os.path.join(ROOT, "tools", "artwork", "generate.py")

FRAMES = 65
RGB, RGBA = 2, 6

# file: (width, height, PNG colour type)
IMAGES = {
    "knob_amount.png": (289, 18395, RGBA),
    "background.png": (600, 512, RGB),
    "knob_output.png": (164, 10595, RGBA),
    "power_lit.png": (43, 42, RGB),
    "knob_snap.png": (156, 10335, RGBA),
    "tube_lit.png": (260, 124, RGB),
}

# strip: (x, y, frame width, frame height) of the knob in the window
KNOBS = {
    "knob_amount.png": (57, 86, 289, 283),
    "knob_snap.png": (417, 86, 156, 159),
    "knob_output.png": (413, 267, 164, 163),
}

# overlay: (x, y) where the editor draws it over the background
OVERLAYS = {
    "power_lit.png": (27, 27),
    "tube_lit.png": (71, 382),
}

_cache = {}


def pixels(name):
    if name not in _cache:
        with Image.open(os.path.join(RESOURCES, name)) as im:
            _cache[name] = np.asarray(im).copy()
    return _cache[name]


def chunks(path):
    """The PNG's chunks as (type, data), checking the signature and every CRC."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG signature"
    out, pos = [], 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, f"bad CRC in {kind!r}"
        out.append((kind, body))
        pos += 12 + length
    return out


def grow(mask):
    """The mask widened by one pixel in every direction, diagonals included."""
    padded = np.pad(mask, 1)
    h, w = mask.shape
    return np.any([padded[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3)], axis=0)


def background_under(x, y, w, h):
    return pixels("background.png")[y:y + h, x:x + w]


class FileFormat(unittest.TestCase):
    def test_header_says_8_bit_not_interlaced_with_the_colour_type_and_size(self):
        for name, (width, height, colour) in IMAGES.items():
            with self.subTest(name):
                found = chunks(os.path.join(RESOURCES, name))
                self.assertEqual(found[0][0], b"IHDR")
                w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", found[0][1])
                self.assertEqual((w, h, depth, ctype, interlace), (width, height, 8, colour, 0))

    def test_only_pixel_data_is_stored(self):
        # No time stamps, text or colour-space chunks: nothing that could change
        # the bytes while the pixels stay the same.
        for name in IMAGES:
            with self.subTest(name):
                kinds = [k for k, _ in chunks(os.path.join(RESOURCES, name))]
                self.assertEqual(kinds[0], b"IHDR")
                self.assertEqual(kinds[-1], b"IEND")
                self.assertEqual(set(kinds[1:-1]), {b"IDAT"})

    def test_decoded_pixels_have_the_declared_shape(self):
        for name, (width, height, colour) in IMAGES.items():
            with self.subTest(name):
                self.assertEqual(pixels(name).shape, (height, width, 3 if colour == RGB else 4))


class FilmStrips(unittest.TestCase):
    def frames(self, name):
        _, _, w, h = KNOBS[name]
        return pixels(name).reshape(FRAMES, h, w, 4)

    def test_strip_is_65_frames_of_the_knob_size(self):
        for name, (_, _, w, h) in KNOBS.items():
            with self.subTest(name):
                self.assertEqual(pixels(name).shape[:2], (FRAMES * h, w))

    def test_every_pixel_is_opaque(self):
        for name in KNOBS:
            with self.subTest(name):
                self.assertTrue(np.all(pixels(name)[..., 3] == 255))

    def test_frame_zero_is_the_background_under_the_knob(self):
        for name, (x, y, w, h) in KNOBS.items():
            with self.subTest(name):
                np.testing.assert_array_equal(self.frames(name)[0, ..., :3], background_under(x, y, w, h))

    def test_pointer_sweeps_270_degrees_clockwise_in_equal_steps(self):
        # What moves between frames is the pointer: each frame's difference from
        # the per-pixel median of all frames marks it.
        for name in KNOBS:
            with self.subTest(name):
                rgb = self.frames(name)[..., :3].astype(np.float64)
                still = np.median(rgb, axis=0)
                ys, xs = np.mgrid[0:rgb.shape[1], 0:rgb.shape[2]]
                marks = []
                for frame in rgb:
                    weight = np.clip(np.abs(frame - still).max(axis=2) - 30.0, 0.0, None)
                    self.assertGreater(np.count_nonzero(weight), 10)
                    marks.append(((xs * weight).sum() / weight.sum(), (ys * weight).sum() / weight.sum()))
                marks = np.array(marks)
                # Every mark lies on one circle round the knob's centre: fit it.
                mx, my = marks[:, 0], marks[:, 1]
                system = np.stack([mx, my, np.ones_like(mx)], axis=1)
                (d, e, _), *_ = np.linalg.lstsq(system, -(mx * mx + my * my), rcond=None)
                cx, cy = -d / 2.0, -e / 2.0
                radii = np.hypot(mx - cx, my - cy)
                self.assertLess(radii.max() - radii.min(), 1.0)
                for k, (x, y) in enumerate(marks):
                    angle = math.degrees(math.atan2(x - cx, cy - y))
                    self.assertAlmostEqual(angle, -135.0 + 270.0 * k / 64, delta=1.0, msg=f"frame {k}")

    def test_each_frame_changes_only_inside_the_knob(self):
        # Captions, scale and shadow belong to the still part: the frames agree
        # everywhere but in a disc in the middle.
        for name, (_, _, w, h) in KNOBS.items():
            with self.subTest(name):
                rgb = self.frames(name)[..., :3]
                varies = np.any(rgb != rgb[0], axis=(0, 3))
                ys, xs = np.nonzero(varies)
                self.assertGreater(xs.min(), w * 0.15)
                self.assertLess(xs.max(), w * 0.85)
                self.assertLess(ys.max(), h - 40)


class Overlays(unittest.TestCase):
    def pair(self, name):
        x, y = OVERLAYS[name]
        lit = pixels(name).astype(np.int16)
        dark = background_under(x, y, lit.shape[1], lit.shape[0]).astype(np.int16)
        return lit, dark

    def test_overlay_edges_match_the_background(self):
        # Drawn at its place, an overlay leaves no seam: its outer band is the background's.
        for name, band in (("power_lit.png", 2), ("tube_lit.png", 6)):
            with self.subTest(name):
                lit, dark = self.pair(name)
                edge = np.ones(lit.shape[:2], dtype=bool)
                edge[band:-band, band:-band] = False
                np.testing.assert_array_equal(lit[edge], dark[edge])

    def test_overlay_differs_from_the_background_inside(self):
        for name in OVERLAYS:
            with self.subTest(name):
                lit, dark = self.pair(name)
                self.assertGreater(lit.sum(), dark.sum() * 1.2)

    def test_lit_and_dark_power_buttons_share_face_and_symbol(self):
        lit, dark = self.pair("power_lit.png")

        def face(img):
            r, g, b = img[..., 0], img[..., 1], img[..., 2]
            return (r > g + 25) & (r > b + 25)

        def symbol(img):
            return img.min(axis=2) > 190

        # Edge pixels blend differently into a bright and a dark face, so the
        # outlines may differ by their anti-aliasing, one pixel at most.
        for shape in (face, symbol):
            with self.subTest(shape.__name__):
                a, b = shape(lit), shape(dark)
                self.assertGreater(b.sum(), 40)
                self.assertFalse(np.any(a & ~grow(b)))
                self.assertFalse(np.any(b & ~grow(a)))

    def test_tube_mesh_lines_up_with_the_background(self):
        # The mesh dominates the fine detail of both windows; compare the detail
        # (gradient magnitude) at small offsets: it must agree best unshifted.
        lit, dark = self.pair("tube_lit.png")

        def detail(img):
            lum = img.astype(np.float64).mean(axis=2)
            gy, gx = np.gradient(lum)
            g = np.hypot(gx, gy)[12:-12, 12:-12]
            return (g - g.mean()) / g.std()

        a, b = detail(lit), detail(dark)
        m = 3
        scores = {}
        for dy in range(-m, m + 1):
            for dx in range(-m, m + 1):
                pa = a[m:-m, m:-m]
                pb = b[m + dy:b.shape[0] - m + dy, m + dx:b.shape[1] - m + dx]
                scores[(dx, dy)] = float((pa * pb).mean())
        best = max(scores, key=scores.get)
        self.assertEqual(best, (0, 0), scores)
        self.assertGreater(scores[(0, 0)], 0.5)


class Regeneration(unittest.TestCase):
    def test_generator_reproduces_the_committed_files(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, GENERATOR, "--out", out], check=True,
                           stdout=subprocess.DEVNULL)
            self.assertEqual(sorted(os.listdir(out)), sorted(IMAGES))
            for name in IMAGES:
                with self.subTest(name):
                    with open(os.path.join(out, name), "rb") as fresh, \
                            open(os.path.join(RESOURCES, name), "rb") as committed:
                        self.assertTrue(fresh.read() == committed.read(), f"{name} differs")


if __name__ == "__main__":
    unittest.main()
