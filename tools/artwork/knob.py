"""Film-strip knobs: a coloured ring around a black cap with a white pointer and dot.

Everything but the pointer and the dot is the same in every frame and is drawn
once; each frame then paints the pointer and the dot at its angle. The light
stays where it is while the knob turns, so the paint of the pointer takes its
shading from a fixed map.
"""

import math
from dataclasses import dataclass

import numpy as np

import fonts
from raster import (LIGHT_AZIMUTH, TextLayer, blur, capsule, circle, coverage, grid, lambert,
                    over, px, shift, smoothstep, specular, to_bytes)

FRAMES = 65
SWEEP_DEGREES = 270.0
SHADOW = np.zeros(3)
INK = np.array([0.93, 0.93, 0.92])


@dataclass(frozen=True)
class Knob:
    name: str
    x: int
    y: int
    width: int
    height: int
    radius: float  # outer radius of the coloured ring
    centre_y: float  # in the frame's own coordinates; centred horizontally
    ring: tuple
    caption_size: float

    @property
    def centre(self):
        return self.width / 2.0, self.centre_y


def angle_of_frame(k):
    """Degrees clockwise from straight up: frame 0 at -135, frame 64 at +135."""
    return -SWEEP_DEGREES / 2.0 + SWEEP_DEGREES * k / (FRAMES - 1)


def _static_layer(tile, knob):
    """Draws the unmoving parts on `tile` and returns the shading map for the pointer's paint."""
    w, h = knob.width, knob.height
    xx, yy = grid(w, h)
    cx, cy = knob.centre
    R = knob.radius
    dx, dy = xx - cx, yy - cy
    r = np.hypot(dx, dy)
    ux, uy = dx / np.maximum(r, 1e-6), dy / np.maximum(r, 1e-6)
    phi = np.arctan2(dy, dx)

    # Scale: eleven ticks on the faceplate around the ring.
    tick_in, tick_out = R + max(3.5, 0.05 * R), R + max(7.5, 0.11 * R)
    half = max(0.6, 0.0085 * R)
    ticks = np.zeros_like(r)
    for i in range(11):
        a = math.radians(angle_of_frame(i * (FRAMES - 1) / 10.0))
        sx, sy = math.sin(a), -math.cos(a)
        outer = tick_out + (0.03 * R if i in (0, 10) else 0.0)
        d = capsule(xx, yy, cx + sx * tick_in, cy + sy * tick_in,
                    cx + sx * outer, cy + sy * outer, half)
        ticks = np.maximum(ticks, coverage(d))
    over(tile, SHADOW, blur(shift(ticks, 1, 1), 0.5) * 0.5)
    over(tile, np.array([0.62, 0.62, 0.63]), ticks * 0.85)

    # Cast shadow of the whole knob, away from the light, and a tight contact shadow.
    far = coverage(circle(xx, yy, cx + 0.05 * R, cy + 0.075 * R, R))
    over(tile, SHADOW, blur(far, 0.075 * R) * 0.72)
    near = coverage(circle(xx, yy, cx + 0.5, cy + 1.0, R + 0.6))
    over(tile, SHADOW, blur(near, 1.2) * 0.6)

    ring_in = 0.80 * R
    cap_edge = 0.765 * R
    cap_top = 0.685 * R
    # Concentric lathe marks: the same at every angle, so they never move.
    lathe = np.sin(r * 2.3) * 0.5 + np.sin(r * 5.1 + 1.0) * 0.3 + np.sin(r * 0.9 + 2.0) * 0.2
    # Spun metal lights up along the line through the centre towards the light.
    spun = np.abs(np.cos(phi - LIGHT_AZIMUTH)) ** 8

    # The coloured ring: anodised aluminium, a chamfer inside, a flat spun
    # face and a rounded outer edge.
    t = np.clip((r - ring_in) / (R - ring_in), 0.0, 1.0)
    tilt = np.interp(t, [0.0, 0.16, 0.24, 0.66, 0.80, 1.0], [-42.0, -36.0, 4.0, 8.0, 40.0, 78.0])
    tilt = np.radians(tilt)
    nx, ny, nz = np.sin(tilt) * ux, np.sin(tilt) * uy, np.cos(tilt)
    diffuse = lambert(nx, ny, nz)
    gloss = specular(nx, ny, nz, 40)
    flat = smoothstep(0.16, 0.26, t) * (1.0 - smoothstep(0.64, 0.76, t))
    base = np.array(knob.ring)
    sheen = flat * spun * (0.55 + 0.06 * lathe)
    ring = base * (0.20 + 0.78 * diffuse + 0.35 * sheen)[..., None] + (0.38 * gloss + 0.10 * sheen)[..., None]
    ring *= (1.0 - 0.30 * smoothstep(0.85, 1.0, t))[..., None]
    over(tile, ring, coverage(r - R))

    # The gap between ring and cap.
    over(tile, np.array([0.012, 0.012, 0.014]), coverage(r - ring_in))

    # The cap: a chamfered edge, then a nearly flat spun top.
    t = np.clip((r - cap_top) / (cap_edge - cap_top), 0.0, 1.0)
    tilt = np.radians(np.where(r > cap_top, 16.0 + 56.0 * t, 4.0 * r / cap_top))
    nx, ny, nz = np.sin(tilt) * ux, np.sin(tilt) * uy, np.cos(tilt)
    diffuse = lambert(nx, ny, nz)
    gloss = specular(nx, ny, nz, 28)
    chamfer = 0.030 + 0.30 * diffuse ** 3 + 0.42 * gloss
    top_spun = spun * smoothstep(0.05, 0.6, r / cap_top)
    top = 0.040 + 0.022 * diffuse + top_spun * (0.085 + 0.014 * lathe)
    edge_blend = smoothstep(cap_top - 0.8, cap_top + 0.8, r)
    cap = chamfer * edge_blend + top * (1.0 - edge_blend)
    # A bright machined line where the top meets the chamfer.
    towards_light = (0.5 + 0.5 * np.cos(phi - LIGHT_AZIMUTH)) ** 2
    cap += np.clip(1.0 - np.abs(r - cap_top) / 0.9, 0.0, 1.0) * (0.03 + 0.22 * towards_light)
    over(tile, np.repeat(cap[..., None], 3, axis=2) * np.array([0.98, 0.99, 1.02]), coverage(r - cap_edge))

    # Caption under the knob, below the app's value readout.
    text = TextLayer(w, h)
    text.text(knob.name.upper(), fonts.CAPTION, knob.caption_size, cx, h - 10.0,
              align="centre", tracking=0.16 * knob.caption_size)
    mask = text.mask()
    over(tile, SHADOW, blur(shift(mask, 1, 1), 0.6) * 0.55)
    over(tile, INK, mask)

    paint = 0.80 + 0.14 * diffuse + 0.12 * top_spun
    return paint[..., None] * np.array([0.97, 0.97, 0.96])


def film_strip(face, knob):
    """Renders the knob on its crop of `face`; returns the knob without pointer, (h, w, 3),
    and the 65 frames, (65, h, w, 3), as bytes. A frame differs from the knob without
    pointer only where the pointer or the dot covers some of a pixel."""
    tile = face[px(knob.y):px(knob.y + knob.height), px(knob.x):px(knob.x + knob.width)].copy()
    paint = _static_layer(tile, knob)
    h, w = tile.shape[:2]
    xx, yy = grid(knob.width, knob.height)
    cx, cy = knob.centre
    R = knob.radius
    half = 0.016 * R + 0.45
    frames = np.empty((FRAMES, h, w, 3), dtype=np.uint8)
    for k in range(FRAMES):
        a = math.radians(angle_of_frame(k))
        sx, sy = math.sin(a), -math.cos(a)
        line = capsule(xx, yy, cx + sx * 0.16 * R, cy + sy * 0.16 * R,
                       cx + sx * 0.52 * R, cy + sy * 0.52 * R, half)
        dot = circle(xx, yy, cx + sx * 0.61 * R, cy + sy * 0.61 * R, 0.032 * R + 0.4)
        frame = tile.copy()
        over(frame, paint, coverage(np.minimum(line, dot)))
        frames[k] = to_bytes(frame)
    return to_bytes(tile), frames
