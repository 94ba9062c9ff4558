"""Checks the committed window artwork in resources/ (1x) and resources/2x/, the knobs'
film-strip packs, and that the generator reproduces all of it.

    /usr/bin/python3 tests/artwork/test_artwork.py [TestCase ...]
"""

import io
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

# pixels per unit: the folder of resources/ holding that set
DENSITIES = {1: "", 2: "2x"}

# file: (width, height, PNG colour type) at 1x; at 2x both sizes double
IMAGES = {
    "knob_amount.png": (289, 18395, RGBA),
    "background.png": (600, 512, RGB),
    "knob_output.png": (164, 10595, RGBA),
    "power_lit.png": (43, 42, RGB),
    "knob_snap.png": (156, 10335, RGBA),
    "tube_lit.png": (260, 124, RGB),
}

# strip: (x, y, frame width, frame height) of the knob in the window, in units
KNOBS = {
    "knob_amount.png": (57, 86, 289, 283),
    "knob_snap.png": (417, 86, 156, 159),
    "knob_output.png": (413, 267, 164, 163),
}

# overlay: (x, y) where the editor draws it over the background, in units
OVERLAYS = {
    "power_lit.png": (27, 27),
    "tube_lit.png": (71, 382),
}

# pack: the strip whose frames it holds
PACKS = {
    "knob_amount.pack": "knob_amount.png",
    "knob_snap.pack": "knob_snap.png",
    "knob_output.pack": "knob_output.png",
}

_cache = {}


def path(density, name):
    return os.path.join(RESOURCES, DENSITIES[density], name)


def pixels(density, name):
    if (density, name) not in _cache:
        with Image.open(path(density, name)) as im:
            _cache[density, name] = np.asarray(im).copy()
    return _cache[density, name]


def decode(png):
    with Image.open(io.BytesIO(png)) as im:
        return np.asarray(im).copy()


def scaled(values, density):
    return tuple(v * density for v in values)


def both_densities(names):
    """(density, name) for every name in both sets."""
    return [(d, name) for d in DENSITIES for name in names]


def chunks(file_or_bytes):
    """The PNG's chunks as (type, data), checking the signature and every CRC."""
    if isinstance(file_or_bytes, bytes):
        data = file_or_bytes
    else:
        with open(file_or_bytes, "rb") as f:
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


def background_under(density, x, y, w, h):
    """The background's pixels under a rectangle given in pixels."""
    return pixels(density, "background.png")[y:y + h, x:x + w]


def pack_contents(data):
    """A pack read independently of the generator: (width, height, base PNG, [(x, y, w, h, PNG)])."""
    magic, width, height, count, base_offset, base_length = struct.unpack_from("<4s5I", data)
    assert magic == b"KFSP", magic
    patches = []
    for k in range(count):
        x, y, w, h, offset, length = struct.unpack_from("<6I", data, 24 + 24 * k)
        assert offset + length <= len(data)
        patches.append((x, y, w, h, data[offset:offset + length]))
    assert base_offset + base_length <= len(data)
    return width, height, data[base_offset:base_offset + base_length], patches


class FileFormat(unittest.TestCase):
    def test_header_says_8_bit_not_interlaced_with_the_colour_type_and_size(self):
        for d, name in both_densities(IMAGES):
            width, height, colour = IMAGES[name]
            with self.subTest(f"{d}x {name}"):
                found = chunks(path(d, name))
                self.assertEqual(found[0][0], b"IHDR")
                w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", found[0][1])
                self.assertEqual((w, h, depth, ctype, interlace), (width * d, height * d, 8, colour, 0))

    def test_only_pixel_data_is_stored(self):
        # No time stamps, text or colour-space chunks: nothing that could change
        # the bytes while the pixels stay the same. The same holds for every
        # PNG inside the packs.
        pngs = [(f"{d}x {name}", path(d, name)) for d, name in both_densities(IMAGES)]
        for d, name in both_densities(PACKS):
            with open(path(d, name), "rb") as f:
                _, _, base, patches = pack_contents(f.read())
            pngs.append((f"{d}x {name} base", base))
            pngs += [(f"{d}x {name} frame {k}", png) for k, (*_, png) in enumerate(patches)]
        for label, png in pngs:
            with self.subTest(label):
                kinds = [k for k, _ in chunks(png)]
                self.assertEqual(kinds[0], b"IHDR")
                self.assertEqual(kinds[-1], b"IEND")
                self.assertEqual(set(kinds[1:-1]), {b"IDAT"})

    def test_decoded_pixels_have_the_declared_shape(self):
        for d, name in both_densities(IMAGES):
            width, height, colour = IMAGES[name]
            with self.subTest(f"{d}x {name}"):
                self.assertEqual(pixels(d, name).shape, (height * d, width * d, 3 if colour == RGB else 4))


def strip_frames(density, name):
    _, _, w, h = scaled(KNOBS[name], density)
    return pixels(density, name).reshape(FRAMES, h, w, 4)


class FilmStrips(unittest.TestCase):
    def test_strip_is_65_frames_of_the_knob_size(self):
        for d, name in both_densities(KNOBS):
            _, _, w, h = scaled(KNOBS[name], d)
            with self.subTest(f"{d}x {name}"):
                self.assertEqual(pixels(d, name).shape[:2], (FRAMES * h, w))

    def test_every_pixel_is_opaque(self):
        for d, name in both_densities(KNOBS):
            with self.subTest(f"{d}x {name}"):
                self.assertTrue(np.all(pixels(d, name)[..., 3] == 255))

    def test_frame_zero_is_the_background_under_the_knob(self):
        for d, name in both_densities(KNOBS):
            with self.subTest(f"{d}x {name}"):
                np.testing.assert_array_equal(strip_frames(d, name)[0, ..., :3],
                                              background_under(d, *scaled(KNOBS[name], d)))

    def test_pointer_sweeps_270_degrees_clockwise_in_equal_steps(self):
        # What moves between frames is the pointer: each frame's difference from
        # the per-pixel median of all frames marks it.
        for d, name in both_densities(KNOBS):
            with self.subTest(f"{d}x {name}"):
                rgb = strip_frames(d, name)[..., :3].astype(np.float64)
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
                (fit_d, fit_e, _), *_ = np.linalg.lstsq(system, -(mx * mx + my * my), rcond=None)
                cx, cy = -fit_d / 2.0, -fit_e / 2.0
                radii = np.hypot(mx - cx, my - cy)
                self.assertLess(radii.max() - radii.min(), 1.0 * d)
                for k, (x, y) in enumerate(marks):
                    angle = math.degrees(math.atan2(x - cx, cy - y))
                    self.assertAlmostEqual(angle, -135.0 + 270.0 * k / 64, delta=1.0, msg=f"frame {k}")

    def test_each_frame_changes_only_inside_the_knob(self):
        # Captions, scale and shadow belong to the still part: the frames agree
        # everywhere but in a disc in the middle.
        for d, name in both_densities(KNOBS):
            _, _, w, h = scaled(KNOBS[name], d)
            with self.subTest(f"{d}x {name}"):
                rgb = strip_frames(d, name)[..., :3]
                varies = np.any(rgb != rgb[0], axis=(0, 3))
                ys, xs = np.nonzero(varies)
                self.assertGreater(xs.min(), w * 0.15)
                self.assertLess(xs.max(), w * 0.85)
                self.assertLess(ys.max(), h - 40 * d)


class FilmStripPacks(unittest.TestCase):
    def test_base_with_each_patch_is_the_strips_frame(self):
        # Bit for bit, at both densities: at 1x the committed strips are the
        # frames the window has always shown.
        for d, name in both_densities(PACKS):
            with self.subTest(f"{d}x {name}"):
                with open(path(d, name), "rb") as f:
                    width, height, base_png, patches = pack_contents(f.read())
                _, _, w, h = scaled(KNOBS[PACKS[name]], d)
                self.assertEqual((width, height, len(patches)), (w, h, FRAMES))
                base = decode(base_png)
                self.assertEqual(base.shape, (h, w, 3))
                strip = strip_frames(d, PACKS[name])
                for k, (x, y, pw, ph, png) in enumerate(patches):
                    # The pointer is small: a patch much smaller than the frame
                    # is what keeps the pack small and a frame cheap to decode.
                    self.assertTrue(0 < pw * ph <= w * h // 4, f"frame {k}: {pw} x {ph}")
                    self.assertTrue(x + pw <= w and y + ph <= h, f"frame {k}")
                    patch = decode(png)
                    self.assertEqual(patch.shape, (ph, pw, 3), f"frame {k}")
                    frame = base.copy()
                    frame[y:y + ph, x:x + pw] = patch
                    np.testing.assert_array_equal(frame, strip[k, ..., :3], f"frame {k}")


class Overlays(unittest.TestCase):
    def pair(self, density, name):
        x, y = scaled(OVERLAYS[name], density)
        lit = pixels(density, name).astype(np.int16)
        dark = background_under(density, x, y, lit.shape[1], lit.shape[0]).astype(np.int16)
        return lit, dark

    def test_overlay_edges_match_the_background(self):
        # Drawn at its place, an overlay leaves no seam: its outer band is the background's.
        for d, (name, band) in [(d, case) for d in DENSITIES for case in (("power_lit.png", 2), ("tube_lit.png", 6))]:
            with self.subTest(f"{d}x {name}"):
                lit, dark = self.pair(d, name)
                edge = np.ones(lit.shape[:2], dtype=bool)
                edge[band * d:-band * d, band * d:-band * d] = False
                np.testing.assert_array_equal(lit[edge], dark[edge])

    def test_overlay_differs_from_the_background_inside(self):
        for d, name in both_densities(OVERLAYS):
            with self.subTest(f"{d}x {name}"):
                lit, dark = self.pair(d, name)
                self.assertGreater(lit.sum(), dark.sum() * 1.2)

    def test_lit_and_dark_power_buttons_share_face_and_symbol(self):
        for d in DENSITIES:
            with self.subTest(f"{d}x"):
                self.check_power_buttons_share_face_and_symbol(*self.pair(d, "power_lit.png"))

    def check_power_buttons_share_face_and_symbol(self, lit, dark):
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
        for d in DENSITIES:
            with self.subTest(f"{d}x"):
                self.check_tube_mesh_lines_up(*self.pair(d, "tube_lit.png"))

    def check_tube_mesh_lines_up(self, lit, dark):
        # The mesh dominates the fine detail of both windows; compare the detail
        # (gradient magnitude) at small offsets: it must agree best unshifted.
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


class Sharpness(unittest.TestCase):
    # (image, area in units) where text and hard edges are
    CASES = (
        ("background.png", (340, 440, 250, 64)),  # tagline and model
        ("background.png", (130, 0, 145, 44)),  # sockets, IN and OUT
        ("background.png", (327, 19, 251, 49)),  # logotype
        ("background.png", (57, 345, 289, 24)),  # AMOUNT under its knob
        ("power_lit.png", (0, 0, 43, 42)),
        ("tube_lit.png", (0, 0, 260, 124)),
        ("knob_snap.png", (0, 159 * 40, 156, 159)),  # pointer and caption
    )
    UPSCALES = ("NEAREST", "BILINEAR", "BICUBIC", "LANCZOS")

    @staticmethod
    def detail_below_two_pixels(img):
        """Mean square of what a 2 x 2 block average leaves out: none in an image
        scaled up by repeating pixels, little in one interpolated from 1x, and
        the most in a drawing whose edges are one 2x pixel wide."""
        lum = img[..., :3].astype(np.float64).mean(axis=2)
        h, w = lum.shape[0] // 2, lum.shape[1] // 2
        blocks = lum[:2 * h, :2 * w].reshape(h, 2, w, 2)
        return float(((blocks - blocks.mean(axis=(1, 3), keepdims=True)) ** 2).mean())

    def test_2x_images_hold_detail_no_upscale_of_1x_has(self):
        for name, (x, y, w, h) in self.CASES:
            with self.subTest(f"{name} at {(x, y, w, h)}"):
                with Image.open(path(1, name)) as im:
                    one = im.crop((x, y, x + w, y + h)).convert("RGB")
                two = pixels(2, name)[2 * y:2 * (y + h), 2 * x:2 * (x + w)]
                drawn = self.detail_below_two_pixels(two)
                for method in self.UPSCALES:
                    up = np.asarray(one.resize((2 * w, 2 * h), getattr(Image, method)))
                    self.assertGreater(np.abs(two[..., :3].astype(np.int16) - up).mean(), 2.0, method)
                    self.assertGreater(drawn, 1.5 * self.detail_below_two_pixels(up), method)


class Regeneration(unittest.TestCase):
    def test_generator_reproduces_the_committed_files(self):
        # One run writes both densities; the 1x files have stayed the same
        # bytes since before the 2x set existed.
        expected = sorted(both_densities(list(IMAGES) + list(PACKS)))
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, GENERATOR, "--out", out], check=True,
                           stdout=subprocess.DEVNULL)
            written = sorted((d, name) for d, folder in DENSITIES.items()
                             for name in os.listdir(os.path.join(out, folder))
                             if os.path.isfile(os.path.join(out, folder, name)))
            self.assertEqual(written, expected)
            for d, name in expected:
                with self.subTest(f"{d}x {name}"):
                    with open(os.path.join(out, DENSITIES[d], name), "rb") as fresh, \
                            open(path(d, name), "rb") as committed:
                        self.assertTrue(fresh.read() == committed.read(), f"{d}x {name} differs")


if __name__ == "__main__":
    unittest.main()
