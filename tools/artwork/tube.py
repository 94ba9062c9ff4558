"""The window at the bottom left: a vacuum tube lying behind a woven wire mesh.

The same drawing serves the dim background and the lit overlay; only the
filament's glow differs, so the two line up pixel for pixel.
"""

import numpy as np

from raster import (blur, capsule, coverage, grid, lambert, over, px, round_rect, shift,
                    smoothstep, soft_clip, specular, surface_normals)

WINDOW = (71, 382, 260, 124)
DIM_GLOW = 0.16
FULL_GLOW = 1.0

SHADOW = np.zeros(3)
EMBER = np.array([0.50, 0.07, 0.015])
HOT = np.array([1.00, 0.80, 0.48])
WARM = np.array([1.00, 0.40, 0.09])

MESH_PITCH = 6.0
MESH_HALF_WIDTH = 0.52


def mesh_coverage(xx, yy):
    """The diagonal wire mesh: each family's coverage, the offset across its wires (-1..1
    on a wire), and the weave: +1 where the u wires lie over the v wires, -1 where under,
    alternating from crossing to crossing along every wire."""
    u = (xx + yy) * 0.7071067811865476
    v = (xx - yy) * 0.7071067811865476
    su = u - MESH_PITCH * np.round(u / MESH_PITCH)
    sv = v - MESH_PITCH * np.round(v / MESH_PITCH)
    cu = coverage(np.abs(su) - MESH_HALF_WIDTH, 0.9)
    cv = coverage(np.abs(sv) - MESH_HALF_WIDTH, 0.9)
    weave = np.cos(np.pi * (u + v) / MESH_PITCH)
    return cu, cv, su / MESH_HALF_WIDTH, sv / MESH_HALF_WIDTH, weave


def tube_window(face, glow):
    """Draws the window with the filament at `glow` (0 cold .. 1 fully lit) on `face`, in place."""
    x0, y0, w, h = WINDOW
    pad = 6  # as far as the window's bottom edge reaches down to the faceplate's
    tile = face[px(y0 - pad):px(y0 + h + pad), px(x0 - pad):px(x0 + w + pad)]
    xx, yy = grid(w + 2 * pad, h + 2 * pad, -pad, -pad)  # window coordinates

    outer = round_rect(xx, yy, w / 2.0, h / 2.0, w / 2.0 - 3.0, h / 2.0 - 3.0, 10.0)
    opening = round_rect(xx, yy, w / 2.0, h / 2.0, w / 2.0 - 10.0, h / 2.0 - 10.0, 4.0)
    inside = coverage(opening)

    scene = _tube(xx, yy, glow)

    # The bezel's walls shade the inside from the top left.
    recess = blur(shift(coverage(opening + 1.0), 3, 4), 2.6)
    scene *= (0.30 + 0.70 * recess)[..., None]

    # The frame casts its shadow on the faceplate, then sits on top with a rounded profile.
    over(tile, SHADOW, blur(shift(coverage(outer), 2, 3), 2.0) * 0.75)
    width = 7.0
    depth = np.clip(-outer, 0.0, width)
    profile = np.sin(np.pi * np.clip(depth / width, 0.0, 1.0)) * 2.6
    nx, ny, nz = surface_normals(blur(profile, 0.6))
    steel = 0.085 + 0.36 * lambert(nx, ny, nz) ** 2 + 0.40 * specular(nx, ny, nz, 26)
    frame = np.repeat(steel[..., None], 3, axis=2) * np.array([0.97, 0.98, 1.0])
    over(tile, frame, coverage(outer))
    over(tile, scene, inside)
    # A dark lip where the frame meets the opening.
    lip = np.clip(1.0 - np.abs(opening + 0.3), 0.0, 1.0)
    over(tile, np.array([0.02, 0.02, 0.02]), lip * 0.7)


def _glow_maps(xx, yy, cy, sections):
    """The filament's emission and three bloom spreads of it, each peaking at 1."""
    emit = np.zeros_like(xx)
    for a, b in sections:
        core = coverage(capsule(xx, yy, a + 2.0, cy, b - 2.0, cy, 0.8))
        middle = 0.8 + 0.2 * np.cos((xx - (a + b) / 2.0) / (b - a) * np.pi)
        emit = np.maximum(emit, core * middle)
        for ex in (a - 3.0, b + 3.0):
            emit = np.maximum(emit, coverage(capsule(xx, yy, ex, cy - 1.6, ex, cy + 1.6, 1.0)) * 0.85)
    blooms = []
    for sigma in (2.0, 8.0, 28.0):
        b = blur(emit, sigma)
        blooms.append(b / b.max())
    return emit, blooms


def _tube(xx, yy, glow):
    """The inside of the window: cavity, tube and mesh, lit by the filament at `glow`."""
    cy = 62.0
    glass_r = 35.0
    glass_x0, glass_x1 = 50.0, 238.0
    dome = 22.0
    sections = ((88.0, 141.0), (151.0, 204.0))
    emit, (tight, mid, wide) = _glow_maps(xx, yy, cy, sections)

    # Cavity: a dark box, warmed a little by the glow.
    back = 0.026 + 0.016 * (1.0 - smoothstep(0.0, 124.0, yy))
    img = back[..., None] * np.array([1.0, 0.96, 0.92]) + (0.10 * glow * wide)[..., None] * WARM

    # Glass silhouette: a cylinder ending in a dome on the right.
    ex = np.maximum(xx - (glass_x1 - dome), 0.0) / dome
    ey = (yy - cy) / glass_r
    glass_sd = (np.sqrt(ex * ex + ey * ey) - 1.0) * glass_r
    glass_sd = np.where(xx < glass_x0, np.maximum(glass_sd, glass_x0 - xx), glass_sd)
    in_glass = coverage(glass_sd)
    over(img, np.array([0.060, 0.064, 0.064]), in_glass * 0.8)

    # The stem: a glass press with the lead wires fanning out to the first mica.
    press = coverage(round_rect(xx, yy, 60.0, cy, 9.0, 15.0, 4.0))
    over(img, np.array([0.15, 0.15, 0.14]), press * 0.6)
    wires = np.zeros_like(xx)
    for yw in (-20.0, -12.0, -5.0, 5.0, 12.0, 20.0):
        wires = np.maximum(wires, coverage(capsule(xx, yy, 54.0, cy + yw * 0.5, 79.0, cy + yw, 0.55)))
    over(img, np.array([0.42, 0.40, 0.37]), wires * 0.9)

    # Support rods above and below the plates.
    rods = np.zeros_like(xx)
    for yr in (cy - 27.0, cy + 27.0):
        rods = np.maximum(rods, coverage(capsule(xx, yy, 74.0, yr, 218.0, yr, 0.8)))
    rod_shade = np.where(yy < cy, 0.40, 0.28)
    over(img, rod_shade[..., None] * np.array([0.92, 0.90, 0.87]) + (glow * 0.3 * mid)[..., None] * WARM, rods)

    # The plates: grey boxes above and below each slit, with a pressed rib along each.
    plates = np.zeros_like(xx)
    height = np.zeros_like(xx)
    for a, b in sections:
        for top, bottom in ((cy - 24.0, cy - 3.0), (cy + 3.0, cy + 24.0)):
            box = round_rect(xx, yy, (a + b) / 2.0, (top + bottom) / 2.0, (b - a) / 2.0,
                             (bottom - top) / 2.0, 1.5)
            cov = coverage(box)
            plates = np.maximum(plates, cov)
            rib = np.exp(-((yy - (top + bottom) / 2.0) / 2.4) ** 2) * \
                smoothstep(a + 3.0, a + 7.0, xx) * (1.0 - smoothstep(b - 7.0, b - 3.0, xx))
            height += cov * (np.clip(-box, 0.0, 2.0) * 0.6 + rib * 1.6)
    nx, ny, nz = surface_normals(blur(height, 1.0))
    plate = 0.11 + 0.34 * lambert(nx, ny, nz) + 0.10 * specular(nx, ny, nz, 14)
    plate_colour = plate[..., None] * np.array([0.93, 0.94, 0.96])
    plate_colour = plate_colour + (glow * (0.55 * tight + 0.30 * mid))[..., None] * WARM
    over(img, plate_colour, plates)

    # Micas: translucent, whitish, seen edge-on.
    for xm in (80.0, 212.0):
        mica = coverage(round_rect(xx, yy, xm, cy, 1.8, 31.0, 1.0))
        shade = 0.46 + 0.14 * (1.0 - smoothstep(cy - 31.0, cy + 31.0, yy))
        colour = shade[..., None] * np.array([0.95, 0.92, 0.84]) + (glow * 0.45 * mid)[..., None] * WARM
        over(img, colour, mica * 0.75)

    # Getter: a mirror deposit inside the dome, and its holder.
    getter = in_glass * smoothstep(glass_x1 - dome - 4.0, glass_x1 - dome + 10.0, xx)
    getter_shade = 0.14 + 0.24 * (1.0 - smoothstep(cy - glass_r, cy + glass_r, yy))
    over(img, getter_shade[..., None] * np.array([0.90, 0.92, 0.96]), getter * 0.9)
    holder = coverage(round_rect(xx, yy, 222.0, cy, 1.5, 12.0, 1.5))
    over(img, np.array([0.40, 0.39, 0.37]), holder)

    # The filament: a dull ember when dim, orange-white when lit, and its glow in the glass.
    hot = EMBER + (HOT - EMBER) * glow
    img += (emit * (0.55 + 0.55 * glow))[..., None] * hot
    haze = 0.85 * tight + 0.50 * mid + 0.34 * wide * in_glass + 0.12 * wide
    # A faint halo that does not follow the glow, so the dim tube still reads as warm.
    img += (glow * haze + 0.10 * tight)[..., None] * WARM

    # Front of the glass: rim light along its outline and a long highlight along the top.
    rim = np.exp(-(glass_sd / 1.6) ** 2) * smoothstep(glass_x0 - 1.0, glass_x0 + 4.0, xx)
    over(img, np.array([0.62, 0.64, 0.66]), rim * 0.45)
    along = smoothstep(glass_x0 + 6.0, glass_x0 + 30.0, xx) * \
        (1.0 - smoothstep(glass_x1 - dome - 10.0, glass_x1 - 8.0, xx))
    streak = np.exp(-((yy - (cy - 0.66 * glass_r)) / 1.7) ** 2) * along
    img += (streak * 0.42 * in_glass)[..., None]
    lower = np.exp(-((yy - (cy + 0.60 * glass_r)) / 4.0) ** 2) * along
    img += (lower * 0.06 * in_glass)[..., None]
    tip = coverage(round_rect(xx, yy, glass_x1 + 2.0, cy - 1.0, 3.5, 2.5, 2.0))
    over(img, np.array([0.34, 0.35, 0.35]), tip * 0.8)

    # The base on the left: black bakelite with ribs, and its metal collar.
    base_cov = coverage(round_rect(xx, yy, 20.0, cy, 32.0, glass_r + 3.0, 4.0))
    ny_c = np.clip((yy - cy) / (glass_r + 3.0), -1.0, 1.0)
    nz_c = np.sqrt(1.0 - ny_c * ny_c)
    rib = 0.5 + 0.5 * np.cos(xx * (2.0 * np.pi / 5.0))
    base = 0.045 + 0.30 * lambert(0.0, ny_c, nz_c) ** 2 + 0.30 * specular(0.0, ny_c, nz_c, 24)
    over(img, (base * (0.7 + 0.3 * rib))[..., None] * np.array([1.0, 0.94, 0.88]), base_cov)
    collar = coverage(round_rect(xx, yy, 51.0, cy, 2.6, glass_r + 1.0, 1.5))
    collar_shade = 0.22 + 0.40 * lambert(0.0, ny_c, nz_c) + 0.45 * specular(0.0, ny_c, nz_c, 20)
    over(img, collar_shade[..., None] * np.array([0.95, 0.90, 0.80]), collar)

    # The mesh casts a faint shadow on what lies behind it, then is drawn in front,
    # softly lit by the glow.
    cu, cv, su, sv, weave = mesh_coverage(xx, yy)
    wire = np.maximum(cu, cv)
    img *= (1.0 - 0.30 * blur(shift(wire, 1, 2), 1.0))[..., None]
    # Woven: along each wire it rises and dips, the two families in opposite phase.
    shade_u = _wire_shade(su, 1.0) + 0.04 * weave
    shade_v = _wire_shade(sv, -1.0) - 0.04 * weave
    u_on_top = np.where(cu * cv > 0.0, weave >= 0.0, cu >= cv)
    shade = np.where(u_on_top, shade_u, shade_v)
    mesh_colour = shade[..., None] * np.array([0.93, 0.94, 0.96])
    mesh_colour = mesh_colour + (glow * (0.30 * mid + 0.14 * wide))[..., None] * WARM
    over(img, mesh_colour, wire)

    return soft_clip(img)


def _wire_shade(offset, flip):
    """A round wire's shading across it; `offset` runs -1..1 across, `flip` picks its family."""
    s = np.clip(offset, -1.0, 1.0) * 0.85
    nx = 0.7071067811865476 * s
    ny = 0.7071067811865476 * s * flip
    nz = np.sqrt(1.0 - s * s)
    return 0.07 + 0.26 * lambert(nx, ny, nz) + 0.20 * specular(nx, ny, nz, 12)
