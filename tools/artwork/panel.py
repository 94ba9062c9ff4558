"""The window's fixed parts: the brushed faceplate and everything printed or mounted on it
except the knobs and the tube window."""

import math

import numpy as np

import fonts
from raster import (TextLayer, blur, capsule, coverage, density, grid, lambert, over, px,
                    round_rect, shift, shift_sd, smoothstep, specular, surface_normals)

WIDTH, HEIGHT = 600, 512
TOP_BAND = 20
HEADER_GROOVE = 78.5

FACE = np.array([0.125, 0.128, 0.136])
BAND = np.array([0.060, 0.061, 0.066])
INK = np.array([0.93, 0.93, 0.92])
SHADOW = np.zeros(3)

SOCKETS = ((160.0, 10.0, "IN"), (243.0, 10.0, "OUT"))
POWER_BUTTON = (27, 27, 43, 42)
LOGO_AREA = (327, 19, 251, 49)
TAGLINE = "EVERY BAND IN BALANCE"
MODEL = "KV-3 MULTIBAND DYNAMICS"


def brushed_grain(rng, width, height):
    """Horizontal brushing: per-row noise that changes slowly along x, unit spread.

    Slow change along a row keeps neighbouring pixels alike, which is also what
    lets the film strips compress well. Each pixel row has streaks of its own, so
    a higher density draws more rows from the same generator.
    """
    xs = (np.arange(width * density(), dtype=np.float64) + 0.5) / density()

    def streaks(step):
        knots = rng.standard_normal((height * density(), int(math.ceil(width / step)) + 2))
        pos = xs / step
        i = np.floor(pos).astype(np.int64)
        f = pos - i
        f = f * f * (3.0 - 2.0 * f)
        return knots[:, i] * (1.0 - f) + knots[:, i + 1] * f

    g = 0.55 * streaks(22.0) + 0.65 * streaks(80.0) + 0.5 * streaks(300.0)
    g = blur(g, 0.0, 0.55)
    return g / g.std()


def faceplate(rng):
    xx, yy = grid(WIDTH, HEIGHT)
    grain = brushed_grain(rng, WIDTH, HEIGHT)
    # Broad fall-off away from the light, and a slight darkening at the edges.
    reach = np.hypot(xx / WIDTH, yy / HEIGHT * 0.85)
    shade = 0.040 * (1.0 - smoothstep(0.0, 1.25, reach)) - 0.012
    edge = np.minimum(np.minimum(xx, WIDTH - xx), np.minimum(yy, HEIGHT - yy))
    shade -= 0.020 * (1.0 - smoothstep(0.0, 40.0, edge))
    img = FACE + (shade + 0.0105 * grain)[..., None]

    # The rear strip along the top edge: darker, weaker grain, a lit chamfer
    # along its lower lip and a soft shadow on the faceplate below it.
    band = coverage(yy - TOP_BAND)
    band_face = BAND + (0.006 * grain + 0.010 * (1.0 - xx / WIDTH))[..., None]
    over(img, band_face, band)
    lip = np.clip(1.0 - np.abs(yy - (TOP_BAND - 0.5)), 0.0, 1.0)
    over(img, np.array([0.36, 0.36, 0.38]), lip * 0.55)
    below = yy > TOP_BAND
    over(img, SHADOW, np.where(below, 0.45 * np.exp(-(yy - TOP_BAND) / 2.2), 0.0))

    # An engraved line under the header, lit on its lower edge.
    groove = smoothstep(14.0, 30.0, xx) * smoothstep(14.0, 30.0, WIDTH - xx)
    over(img, SHADOW, np.clip(1.0 - np.abs(yy - HEADER_GROOVE), 0.0, 1.0) * groove * 0.55)
    over(img, np.array([0.30, 0.30, 0.32]), np.clip(1.0 - np.abs(yy - HEADER_GROOVE - 1.0), 0.0, 1.0) * groove * 0.45)

    # A hairline bevel around the whole faceplate.
    over(img, np.array([0.30, 0.30, 0.32]), coverage(xx - 1.0) * (yy > TOP_BAND) * 0.5)
    over(img, SHADOW, coverage(WIDTH - 1.0 - xx) * 0.5)
    over(img, SHADOW, coverage(HEIGHT - 1.0 - yy) * 0.55)
    return img


def _hexagon(xx, yy, cx, cy, radius):
    """Signed distance to a regular hexagon with flats top and bottom; `radius` is the apothem."""
    k = (-0.8660254037844386, 0.5, 0.5773502691896257)
    px, py = np.abs(xx - cx), np.abs(yy - cy)
    d = np.minimum(k[0] * px + k[1] * py, 0.0)
    px, py = px - 2.0 * d * k[0], py - 2.0 * d * k[1]
    px = px - np.clip(px, -k[2] * radius, k[2] * radius)
    py = py - radius
    return np.hypot(px, py) * np.sign(py)


def _caption_arrow(img, xx, yy, x, base, ink):
    """A small upward arrow whose foot stands on the caption's baseline."""
    tip = base - 7.5
    a = coverage(capsule(xx, yy, x, base - 0.6, x, tip + 1.0, 0.65))
    a = np.maximum(a, coverage(capsule(xx, yy, x, tip, x - 2.6, tip + 2.8, 0.65)))
    a = np.maximum(a, coverage(capsule(xx, yy, x, tip, x + 2.6, tip + 2.8, 0.65)))
    over(img, ink, a)


def sockets(img):
    """Two jack sockets in the top strip, captioned IN and OUT with arrows up to them."""
    x0, y0, w, h = 130, 0, 145, 44
    tile = img[px(y0):px(y0 + h), px(x0):px(x0 + w)]
    xx, yy = grid(w, h, x0, y0)
    text = TextLayer(w, h, x0, y0)
    for cx, cy, caption in SOCKETS:
        # Shadow of the nut, then the nut with chamfered flats.
        nut = _hexagon(xx, yy, cx, cy, 8.0)
        over(tile, SHADOW, blur(coverage(shift_sd(nut, 0.8, 1.2)), 1.0) * 0.7)
        height = np.clip(-nut, 0.0, 1.6)
        nx, ny, nz = surface_normals(blur(height, 0.5))
        steel = 0.20 + 0.42 * lambert(nx, ny, nz) + 0.55 * specular(nx, ny, nz, 30)
        steel = steel[..., None] * np.array([0.96, 0.97, 1.0])
        over(tile, steel, coverage(nut))
        # Threaded bushing: a round ring lit like a shallow cone.
        r = np.hypot(xx - cx, yy - cy)
        ux, uy = (xx - cx) / np.maximum(r, 1e-6), (yy - cy) / np.maximum(r, 1e-6)
        tilt = 0.55
        bush = 0.26 + 0.5 * lambert(ux * tilt, uy * tilt, 0.83) + 0.5 * specular(ux * tilt, uy * tilt, 0.83, 24)
        over(tile, bush[..., None] * np.array([0.97, 0.97, 1.0]), coverage(r - 6.0))
        # The hole: black, with its far wall catching a little light.
        over(tile, np.array([0.015, 0.015, 0.017]), coverage(r - 4.1))
        rim = np.clip(1.0 - np.abs(r - 3.4), 0.0, 1.0) * np.clip(ux * 0.6 + uy * 0.8, 0.0, 1.0)
        over(tile, np.array([0.32, 0.32, 0.34]), rim * 0.5)

        size = 8.8
        width = TextLayer.width_of(caption, fonts.CAPTION, size, 1.3)
        arrow_x = cx - (width + 8.5) / 2.0 + 2.6
        text.text(caption, fonts.CAPTION, size, arrow_x + 6.0, 36.0, tracking=1.3)
        _caption_arrow(tile, xx, yy, arrow_x, 36.0, INK)
    _ink(tile, text.mask())


def _ink(tile, mask, colour=INK, shadow=0.55):
    """Prints white lettering with a faint shadow below-right, as if slightly raised."""
    over(tile, SHADOW, blur(shift(mask, 1, 1), 0.6) * shadow)
    over(tile, colour, mask)


def power_button(img, lit):
    """The power button at its fixed place; lit or dark, the outline is the same."""
    x0, y0, w, h = POWER_BUTTON
    pad = 4
    tile = img[px(y0 - pad):px(y0 + h + pad), px(x0 - pad):px(x0 + w + pad)]
    xx, yy = grid(w + 2 * pad, h + 2 * pad, x0 - pad, y0 - pad)
    cx, cy = x0 + w / 2.0, y0 + h / 2.0
    bezel = round_rect(xx, yy, cx, cy, 18.0, 17.5, 6.0)
    face = round_rect(xx, yy, cx, cy, 15.5, 15.0, 4.2)

    over(tile, SHADOW, blur(coverage(shift_sd(bezel, 1.0, 1.5)), 1.3) * 0.8)
    # Black surround, slightly domed.
    height = np.clip(-bezel, 0.0, 2.5)
    nx, ny, nz = surface_normals(blur(height, 0.7))
    surround = 0.035 + 0.16 * lambert(nx, ny, nz) ** 2 + 0.12 * specular(nx, ny, nz, 10)
    over(tile, np.repeat(surround[..., None], 3, axis=2), coverage(bezel))

    # The face: a cushion whose edges round off; lit, it glows from within.
    cushion = np.clip(-face, 0.0, 3.5)
    nx, ny, nz = surface_normals(blur(cushion, 0.8) * 0.8)
    diffuse = lambert(nx, ny, nz)
    gloss = specular(nx, ny, nz, 18)
    if lit:
        core = np.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2.0 * 11.0 ** 2))
        colour = np.array([0.93, 0.24, 0.07]) + core[..., None] * np.array([0.10, 0.28, 0.12])
        colour = colour * (0.80 + 0.25 * diffuse)[..., None]
    else:
        colour = np.array([0.33, 0.045, 0.035]) * (0.55 + 0.65 * diffuse)[..., None]
    top_sheen = (1.0 - smoothstep(cy - 15.0, cy + 2.0, yy)) * coverage(face + 2.0)
    colour = colour + (0.30 * gloss + 0.07 * top_sheen)[..., None]
    over(tile, SHADOW, coverage(face + 0.2) * 0.5)
    over(tile, colour, coverage(face + 0.6))

    # The power symbol: an open ring and a bar through its gap.
    ox, oy = cx, cy + 1.0
    r = np.hypot(xx - ox, yy - oy)
    up = np.arctan2(xx - ox, -(yy - oy))
    gap = math.radians(40.0)
    ring = np.abs(r - 7.2) - 1.35
    end_x, end_y = 7.2 * math.sin(gap), 7.2 * math.cos(gap)
    ends = np.minimum(np.hypot(xx - ox - end_x, yy - oy + end_y),
                      np.hypot(xx - ox + end_x, yy - oy + end_y)) - 1.35
    ring = np.where(np.abs(up) < gap, ends, ring)
    bar = capsule(xx, yy, ox, oy - 10.2, ox, oy - 2.6, 1.35)
    symbol = coverage(np.minimum(ring, bar))
    over(tile, SHADOW, blur(shift(symbol, 1, 1), 0.5) * (0.35 if lit else 0.6))
    over(tile, np.array([0.97, 0.96, 0.95]), symbol)


def logotype(img):
    """The product name in script, raised and polished, within the logo area."""
    x0, y0, w, h = LOGO_AREA
    pad = 8
    tile = img[px(y0 - pad):px(y0 + h + pad), px(x0 - pad):px(x0 + w + pad)]
    xx, yy = grid(w + 2 * pad, h + 2 * pad, x0 - pad, y0 - pad)
    text = TextLayer(w + 2 * pad, h + 2 * pad, x0 - pad, y0 - pad)
    text.text("Karvel", fonts.SCRIPT, 57.0, x0 + w - 22.0, y0 + 40.5, align="right", stroke=2)
    mask = text.mask()
    over(tile, SHADOW, blur(shift(mask, 2, 3), 2.0) * 0.75)
    nx, ny, nz = surface_normals(blur(mask, 1.1) * 2.2)
    metal = 0.68 + 0.30 * lambert(nx, ny, nz) + 0.35 * specular(nx, ny, nz, 20)
    metal -= 0.16 * smoothstep(y0 + 8.0, y0 + h, yy)
    colour = np.clip(metal, 0.0, 1.0)[..., None] * np.array([0.98, 0.97, 0.95])
    over(tile, colour, mask)


def tagline(img, band_colours):
    """The tagline and the model designation at the bottom right, with a mark of one
    bar per band in the knobs' colours."""
    x0, y0, w, h = 340, 440, 250, 64
    tile = img[px(y0):px(y0 + h), px(x0):px(x0 + w)]
    xx, yy = grid(w, h, x0, y0)
    right = 572.0
    text = TextLayer(w, h, x0, y0)
    text.text(TAGLINE, fonts.CAPTION, 11.0, right, 474.0, align="right", tracking=1.6)
    text.text(MODEL, fonts.CAPTION_LIGHT, 8.6, right, 490.0, align="right", tracking=1.9)
    _ink(tile, text.mask())
    model_width = TextLayer.width_of(MODEL, fonts.CAPTION_LIGHT, 8.6, 1.9)
    x = right - model_width - 9.0
    for colour in reversed(band_colours):
        bar = capsule(xx, yy, x - 7.0, 486.8, x, 486.8, 1.2)
        over(tile, SHADOW, blur(shift(coverage(bar), 1, 1), 0.5) * 0.5)
        over(tile, np.array(colour), coverage(bar))
        x -= 11.0
