#!/usr/bin/python3
"""Draws vell's icon: a ringed planet on a night-blue tile.

    make_icon.py OUT_DIR [SIZE ...]

writes OUT_DIR/vell.svg and, for each SIZE (Pillow and numpy needed),
OUT_DIR/SIZExSIZE/vell.png. The shapes are defined once below, on a 256-unit
square, and both the SVG and the PNGs are made from them: the PNGs are
rasterised here (4x4 samples per pixel) rather than from the SVG, so no SVG
renderer is needed to build.
"""
import math
import os
import sys

UNITS = 256

TILE = dict(x0=16, y0=16, x1=240, y1=240, radius=52)
TILE_TOP, TILE_BOTTOM = (0x2A, 0x35, 0x7A), (0x12, 0x0F, 0x2E)

PLANET = dict(cx=128, cy=132, r=60)
# Radial shading: light at a point up and to the left, dark at the rim.
SHADE_AT = (PLANET["cx"] - 0.32 * PLANET["r"], PLANET["cy"] - 0.42 * PLANET["r"])
SHADE_RADIUS = 1.45 * PLANET["r"]
PLANET_LIGHT, PLANET_DARK = (0xFF, 0xD9, 0x7A), (0xE0, 0x4A, 0x36)

# The ring and the planet's bands share the tilt.
TILT_DEG = -20
RING = dict(rx=104, ry=30, width=13)
RING_COLOUR = (0x7F, 0xE6, 0xFF)
# Bands across the planet, as offsets from its centre along the ring's minor axis.
BANDS = [(-26, 7), (4, 9), (30, 6)]
BAND_COLOUR, BAND_OPACITY = (0x9A, 0x2A, 0x1E), 0.35

STARS = [(58, 62, 3.2), (196, 54, 2.6), (206, 196, 2.2), (48, 188, 2.0), (168, 34, 1.6)]
STAR_COLOUR, STAR_OPACITY = (0xFF, 0xFF, 0xFF), 0.85


def hex_colour(c):
    return "#%02x%02x%02x" % c


def svg_text():
    t = TILE
    p = PLANET
    cx, cy = p["cx"], p["cy"]
    rot = f'rotate({TILT_DEG} {cx} {cy})'
    ro, ri = RING["width"] / 2, -RING["width"] / 2

    def ellipse_path(rx, ry):
        return (f"M {cx - rx} {cy} a {rx} {ry} 0 1 0 {2 * rx} 0 "
                f"a {rx} {ry} 0 1 0 {-2 * rx} 0 Z")

    ring_path = (ellipse_path(RING["rx"] + ro, RING["ry"] + ro) + " " +
                 ellipse_path(RING["rx"] + ri, RING["ry"] + ri))
    stars = "\n".join(
        f'  <circle cx="{x}" cy="{y}" r="{r}" fill="{hex_colour(STAR_COLOUR)}" '
        f'fill-opacity="{STAR_OPACITY}"/>' for x, y, r in STARS)
    bands = "\n".join(
        f'    <rect x="{cx - p["r"]}" y="{cy + off - h / 2}" width="{2 * p["r"]}" '
        f'height="{h}" fill="{hex_colour(BAND_COLOUR)}" fill-opacity="{BAND_OPACITY}"/>'
        for off, h in BANDS)
    big = 2 * UNITS
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{UNITS}" height="{UNITS}" viewBox="0 0 {UNITS} {UNITS}">
  <title>vell</title>
  <defs>
    <linearGradient id="sky" gradientUnits="userSpaceOnUse" x1="0" y1="{t["y0"]}" x2="0" y2="{t["y1"]}">
      <stop offset="0" stop-color="{hex_colour(TILE_TOP)}"/>
      <stop offset="1" stop-color="{hex_colour(TILE_BOTTOM)}"/>
    </linearGradient>
    <radialGradient id="shade" gradientUnits="userSpaceOnUse" cx="{SHADE_AT[0]:.2f}" cy="{SHADE_AT[1]:.2f}" r="{SHADE_RADIUS:.2f}">
      <stop offset="0" stop-color="{hex_colour(PLANET_LIGHT)}"/>
      <stop offset="1" stop-color="{hex_colour(PLANET_DARK)}"/>
    </radialGradient>
    <clipPath id="planet"><circle cx="{cx}" cy="{cy}" r="{p["r"]}"/></clipPath>
    <clipPath id="front"><rect x="{cx - big}" y="{cy}" width="{2 * big}" height="{big}" transform="{rot}"/></clipPath>
  </defs>
  <rect x="{t["x0"]}" y="{t["y0"]}" width="{t["x1"] - t["x0"]}" height="{t["y1"] - t["y0"]}" rx="{t["radius"]}" fill="url(#sky)"/>
{stars}
  <path d="{ring_path}" fill="{hex_colour(RING_COLOUR)}" fill-rule="evenodd" transform="{rot}"/>
  <circle cx="{cx}" cy="{cy}" r="{p["r"]}" fill="url(#shade)"/>
  <g clip-path="url(#planet)" transform="{rot}">
{bands}
  </g>
  <g clip-path="url(#front)">
    <path d="{ring_path}" fill="{hex_colour(RING_COLOUR)}" fill-rule="evenodd" transform="{rot}"/>
  </g>
</svg>
'''


def render(size):
    """The icon at size x size pixels, as a Pillow RGBA image."""
    import numpy as np
    from PIL import Image

    ss = 4
    n = size * ss
    # Sample centres in icon units.
    coords = (np.arange(n) + 0.5) * (UNITS / n)
    x, y = np.meshgrid(coords, coords)
    rgb = np.zeros((n, n, 3))
    alpha = np.zeros((n, n))

    def paint(mask, colour, opacity=1.0):
        a = mask * opacity
        c = np.asarray(colour, dtype=float) if np.ndim(colour) == 1 else colour
        rgb[:] = rgb * (1 - a[..., None]) + c * a[..., None]
        alpha[:] = alpha * (1 - a) + a

    t = TILE
    r = t["radius"]
    qx = np.clip(x, t["x0"] + r, t["x1"] - r)
    qy = np.clip(y, t["y0"] + r, t["y1"] - r)
    tile = (x >= t["x0"]) & (x <= t["x1"]) & (y >= t["y0"]) & (y <= t["y1"]) & \
        ((x - qx) ** 2 + (y - qy) ** 2 <= r * r)
    f = np.clip((y - t["y0"]) / (t["y1"] - t["y0"]), 0, 1)[..., None]
    sky = np.asarray(TILE_TOP) * (1 - f) + np.asarray(TILE_BOTTOM) * f
    paint(tile.astype(float), sky)

    for sx, sy, sr in STARS:
        paint(((x - sx) ** 2 + (y - sy) ** 2 <= sr * sr).astype(float), STAR_COLOUR,
              STAR_OPACITY)

    p = PLANET
    cx, cy = p["cx"], p["cy"]
    a = math.radians(TILT_DEG)
    # Into the ring's frame: u along its major axis, v along its minor axis.
    u = (x - cx) * math.cos(a) + (y - cy) * math.sin(a)
    v = -(x - cx) * math.sin(a) + (y - cy) * math.cos(a)
    w = RING["width"] / 2

    def inside(rx, ry):
        return (u / rx) ** 2 + (v / ry) ** 2 <= 1

    ring = inside(RING["rx"] + w, RING["ry"] + w) & ~inside(RING["rx"] - w, RING["ry"] - w)
    paint(ring.astype(float), RING_COLOUR)

    planet = (x - cx) ** 2 + (y - cy) ** 2 <= p["r"] ** 2
    d = np.sqrt((x - SHADE_AT[0]) ** 2 + (y - SHADE_AT[1]) ** 2) / SHADE_RADIUS
    d = np.clip(d, 0, 1)[..., None]
    shade = np.asarray(PLANET_LIGHT) * (1 - d) + np.asarray(PLANET_DARK) * d
    paint(planet.astype(float), shade)
    for off, h in BANDS:
        paint((planet & (np.abs(v - off) <= h / 2)).astype(float), BAND_COLOUR, BAND_OPACITY)

    paint((ring & (v >= 0)).astype(float), RING_COLOUR)

    # Colours are kept premultiplied by their coverage until the samples are averaged.
    pre = np.dstack([rgb * alpha[..., None], alpha])
    pre = pre.reshape(size, ss, size, ss, 4).mean(axis=(1, 3))
    out_a = pre[..., 3]
    out_rgb = np.where(out_a[..., None] > 0, pre[..., :3] / np.maximum(out_a, 1e-9)[..., None], 0)
    pixels = np.dstack([out_rgb, out_a * 255]).round().clip(0, 255).astype(np.uint8)
    return Image.fromarray(pixels, "RGBA")


def write_replacing(path, write):
    """Writes through a temporary file, so no half-written file is ever left."""
    tmp = path + ".tmp"
    write(tmp)
    os.replace(tmp, path)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)

    def write_svg(p):
        with open(p, "w", encoding="utf-8") as f:
            f.write(svg_text())

    write_replacing(os.path.join(out, "vell.svg"), write_svg)
    for size in (int(s) for s in argv[2:]):
        folder = os.path.join(out, f"{size}x{size}")
        os.makedirs(folder, exist_ok=True)
        image = render(size)
        write_replacing(os.path.join(folder, "vell.png"), lambda p: image.save(p, "PNG"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
