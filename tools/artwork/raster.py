"""Float-image drawing primitives: signed distances, coverage, blur, compositing, text.

Images are numpy float64 arrays in 0..1, shaped (height, width, 3) for colour
and (height, width) for masks. Shapes are described by signed distances in
pixels (negative inside) and turned into anti-aliased coverage analytically, so
edges are smooth without supersampling. Text is the one thing rasterised by
FreeType, at 4x, and box-filtered down.

Everything is drawn in the window's logical units; the pixel density (1 or 2
pixels per unit) only decides how many pixels a unit gets. Coordinates, sizes,
blurs, shifts, slopes and fonts are all given in units, so at density 2 the
same drawing comes out at twice the resolution, with edges as sharp as at 1.
Set the density with set_density() before drawing.
"""

import math

import numpy as np
from PIL import Image, ImageDraw, ImageFont

# One light for everything: from the top left, a little in front of the panel
# (x to the right, y downwards, z towards the viewer).
_TOWARDS_LIGHT = (-0.52, -0.62, 0.59)
LIGHT = np.array(_TOWARDS_LIGHT) / math.sqrt(sum(c * c for c in _TOWARDS_LIGHT))
LIGHT_AZIMUTH = math.atan2(LIGHT[1], LIGHT[0])

TEXT_SUPERSAMPLING = 4

_density = 1


def set_density(pixels_per_unit):
    global _density
    _density = int(pixels_per_unit)


def density():
    return _density


def px(units):
    """A whole number of units as a whole number of pixels, for slicing images."""
    return int(units) * _density


def grid(width, height, x0=0.0, y0=0.0):
    """Pixel-centre coordinates (xx, yy), in units, of a tile `width` x `height` units
    large whose top-left corner is at (x0, y0)."""
    xs = (np.arange(width * _density, dtype=np.float64) + 0.5) / _density + x0
    ys = (np.arange(height * _density, dtype=np.float64) + 0.5) / _density + y0
    return np.meshgrid(xs, ys)


def coverage(distance, softness=1.0):
    """Area coverage of a pixel by a shape, from its signed distance in units.

    The soft edge is `softness` pixels wide at every density.
    """
    return np.clip(0.5 - distance * _density / softness, 0.0, 1.0)


def circle(xx, yy, cx, cy, radius):
    return np.hypot(xx - cx, yy - cy) - radius


def round_rect(xx, yy, cx, cy, half_w, half_h, radius):
    qx = np.abs(xx - cx) - half_w + radius
    qy = np.abs(yy - cy) - half_h + radius
    outside = np.hypot(np.maximum(qx, 0.0), np.maximum(qy, 0.0))
    return outside + np.minimum(np.maximum(qx, qy), 0.0) - radius


def capsule(xx, yy, ax, ay, bx, by, radius):
    """A line from (ax, ay) to (bx, by) with round ends, `radius` half its width."""
    px, py = xx - ax, yy - ay
    dx, dy = bx - ax, by - ay
    t = np.clip((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0)
    return np.hypot(px - t * dx, py - t * dy) - radius


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def _kernel(sigma):
    radius = max(1, int(math.ceil(3.0 * sigma)))
    taps = np.exp(-0.5 * (np.arange(-radius, radius + 1) / sigma) ** 2)
    return taps / taps.sum(), radius


def _blur_axis(a, sigma, axis):
    taps, radius = _kernel(sigma)
    pad = [(0, 0)] * a.ndim
    pad[axis] = (radius, radius)
    padded = np.pad(a, pad, mode="edge")
    out = np.zeros_like(a)
    n = a.shape[axis]
    for i, w in enumerate(taps):
        out += w * np.take(padded, np.arange(i, i + n), axis=axis)
    return out


def blur(a, sigma, sigma_y=None):
    """Gaussian blur, sigma in units; edges extend the border pixels."""
    sigma_y = sigma if sigma_y is None else sigma_y
    sigma, sigma_y = sigma * _density, sigma_y * _density
    if sigma > 0:
        a = _blur_axis(a, sigma, 1)
    if sigma_y > 0:
        a = _blur_axis(a, sigma_y, 0)
    return a


def shift(a, dx, dy):
    """Moves an image by whole units, filling with zeros."""
    dx, dy = dx * _density, dy * _density
    out = np.zeros_like(a)
    h, w = a.shape[:2]
    src = a[max(0, -dy):h - max(0, dy), max(0, -dx):w - max(0, dx)]
    out[max(0, dy):max(0, dy) + src.shape[0], max(0, dx):max(0, dx) + src.shape[1]] = src
    return out


def shift_sd(sd, dx, dy):
    """Moves a signed-distance field by fractions of a unit, interpolating linearly.

    Rows and columns pushed off one edge come back at the other: keep shapes
    away from the edges of the tile.
    """
    dx, dy = dx * _density, dy * _density
    ix, fx = int(math.floor(dx)), dx - math.floor(dx)
    iy, fy = int(math.floor(dy)), dy - math.floor(dy)
    out = np.roll(sd, (iy, ix), axis=(0, 1))
    if fx:
        out = out * (1.0 - fx) + np.roll(out, 1, axis=1) * fx
    if fy:
        out = out * (1.0 - fy) + np.roll(out, 1, axis=0) * fy
    return out


def over(dst, colour, alpha):
    """Paints `colour` (an RGB triple or an image) over `dst` in place."""
    a = np.asarray(alpha)[..., None]
    dst += (np.asarray(colour, dtype=np.float64) - dst) * a
    return dst


def lambert(nx, ny, nz):
    return np.clip(nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2], 0.0, 1.0)


def specular(nx, ny, nz, shininess):
    """Blinn-Phong highlight for a viewer straight in front."""
    hx, hy, hz = LIGHT[0], LIGHT[1], LIGHT[2] + 1.0
    norm = math.sqrt(hx * hx + hy * hy + hz * hz)
    d = np.clip((nx * hx + ny * hy + nz * hz) / norm, 0.0, 1.0)
    return d ** shininess


def surface_normals(height_map):
    """Unit normals (nx, ny, nz) of a surface whose height in units is `height_map`."""
    gy, gx = np.gradient(height_map)
    # Slopes per unit, not per pixel, so the light falls the same at every density.
    gx, gy = gx * _density, gy * _density
    n = np.sqrt(gx * gx + gy * gy + 1.0)
    return -gx / n, -gy / n, 1.0 / n


def soft_clip(c, knee=0.72):
    """Rolls off values above `knee` towards 1 instead of clipping them flat."""
    top = 1.0 - knee
    rolled = knee + top * (1.0 - np.exp(-(c - knee) / top))
    return np.where(c > knee, rolled, c)


def to_bytes(c):
    return np.floor(np.clip(c, 0.0, 1.0) * 255.0 + 0.5).astype(np.uint8)


def _font(font_file, size):
    # FreeType's own layout, not HarfBuzz's: one library less whose version
    # could move a glyph.
    return ImageFont.truetype(font_file, int(round(size * TEXT_SUPERSAMPLING * _density)),
                              layout_engine=ImageFont.Layout.BASIC)


class TextLayer:
    """An anti-aliased text mask for a tile: lines are drawn at 4x the pixel density
    and box-filtered."""

    def __init__(self, width, height, x0=0.0, y0=0.0):
        self.width, self.height = width, height
        self.x0, self.y0 = x0, y0
        ss = TEXT_SUPERSAMPLING * _density
        self.image = Image.new("L", (width * ss, height * ss), 0)
        self.draw = ImageDraw.Draw(self.image)

    @staticmethod
    def width_of(s, font_file, size, tracking=0.0):
        """The advance width of a line in units, as `text` lays it out."""
        ss = TEXT_SUPERSAMPLING * _density
        font = _font(font_file, size)
        if tracking:
            return (sum(font.getlength(ch) for ch in s) + tracking * ss * (len(s) - 1)) / ss
        return font.getlength(s) / ss

    def text(self, s, font_file, size, x, y, align="left", tracking=0.0, stroke=0):
        """Draws `s` with its baseline at y; x is the left, centre or right end.

        Capitals are spaced by `tracking` units; a tracked line is laid out
        letter by letter, an untracked one by FreeType with its kerning. The
        outline `stroke` is in pixels of the 1x supersampled layer.
        """
        ss = TEXT_SUPERSAMPLING * _density
        font = _font(font_file, size)
        advances = [font.getlength(ch) for ch in s] if tracking else None
        width = self.width_of(s, font_file, size, tracking) * ss
        left = (x - self.x0) * ss
        if align == "centre":
            left -= width / 2.0
        elif align == "right":
            left -= width
        base = (y - self.y0) * ss
        if advances is None:
            self.draw.text((left, base), s, font=font, fill=255, anchor="ls",
                           stroke_width=stroke * _density, stroke_fill=255)
            return
        for ch, adv in zip(s, advances):
            self.draw.text((left, base), ch, font=font, fill=255, anchor="ls",
                           stroke_width=stroke * _density, stroke_fill=255)
            left += adv + tracking * ss

    def mask(self):
        small = self.image.reduce(TEXT_SUPERSAMPLING)
        return np.asarray(small, dtype=np.float64) / 255.0
