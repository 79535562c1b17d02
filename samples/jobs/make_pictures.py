#!/usr/bin/env python3
"""Writes the sample jobs' photo-like pictures and pattern tiles.

A landscape (sky gradient, a soft-edged sun, rolling hills, grain) in gray
and in colour, and three small pattern tiles: bricks (one bit), a weave
(gray) and coloured tiles. The output is the same on every run, so the
committed files can be made again with:  python3 make_pictures.py
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


class Grain:
    """A small linear congruential generator: the same grain every run."""

    def __init__(self, seed):
        self.state = seed

    def next(self, spread):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 16) % (2 * spread + 1) - spread


def clamp(v):
    return max(0, min(255, int(round(v))))


def landscape(width, height, seed):
    """Rows of (r, g, b) for a landscape picture."""
    grain = Grain(seed)
    sun_x, sun_y, sun_r = width * 0.72, height * 0.28, height * 0.14
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            t = y / (height - 1)
            r, g, b = 90 + 110 * t, 140 + 80 * t, 235 - 20 * t
            d = math.hypot(x - sun_x, y - sun_y)
            glow = max(0.0, 1.0 - d / (sun_r * 2.5))
            core = 1.0 if d < sun_r else max(0.0, 1.0 - (d - sun_r) / 3.0)
            r += 120 * glow * glow + 255 * core
            g += 90 * glow * glow + 230 * core
            b += 20 * glow * glow + 120 * core
            far = height * (0.62 + 0.06 * math.sin(x / width * 7.0 + 1.3))
            near = height * (0.78 + 0.08 * math.sin(x / width * 4.0 + 0.2)
                             + 0.02 * math.sin(x / width * 23.0))
            if y > near:
                shade = (y - near) / (height - near + 1)
                r, g, b = 70 - 30 * shade, 130 - 50 * shade, 50 - 20 * shade
                n = grain.next(24)
            elif y > far:
                shade = (y - far) / (near - far + 1)
                r, g, b = 95 + 20 * shade, 120 + 25 * shade, 150 - 40 * shade
                n = grain.next(10)
            else:
                n = grain.next(4)
            row.append((clamp(r + n), clamp(g + n), clamp(b + n)))
        rows.append(row)
    return rows


def write_ppm(name, rows):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"P6\n# %s: a photo-like landscape\n%d %d\n255\n"
                % (name.encode(), len(rows[0]), len(rows)))
        f.write(bytes(c for row in rows for px in row for c in px))


def write_pgm(name, rows):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"P5\n# %s: a photo-like landscape\n%d %d\n255\n"
                % (name.encode(), len(rows[0]), len(rows)))
        f.write(bytes(row for row in rows for row in row))


def gray(rows):
    return [[clamp(0.299 * r + 0.587 * g + 0.114 * b) for (r, g, b) in row] for row in rows]


def bricks():
    """A 16 x 8 one-bit brick tile, 1 bits are mortar (black)."""
    rows = []
    for y in range(8):
        bits = 0
        for x in range(16):
            offset = 0 if y < 4 else 8
            mortar = y in (0, 4) or (x + offset) % 16 == 0
            bits = bits << 1 | (1 if mortar else 0)
        rows.append(bytes([bits >> 8, bits & 0xFF]))
    with open(os.path.join(HERE, "bricks.pbm"), "wb") as f:
        f.write(b"P4\n# bricks.pbm: a brick tile\n16 8\n")
        f.write(b"".join(rows))


def weave():
    """A 16 x 16 gray weave tile."""
    data = bytearray()
    for y in range(16):
        for x in range(16):
            over = ((x // 4) + (y // 4)) % 2 == 0
            along = (y % 4) if over else (x % 4)
            data.append(clamp((90 if over else 170) + 25 * math.sin(along / 3.0 * math.pi)))
    with open(os.path.join(HERE, "weave.pgm"), "wb") as f:
        f.write(b"P5\n# weave.pgm: a woven tile\n16 16\n255\n")
        f.write(bytes(data))


def tiles():
    """A 12 x 12 colour tile: four squares of different colours, grouted."""
    colours = [(200, 60, 40), (40, 120, 200), (230, 190, 50), (60, 160, 80)]
    data = bytearray()
    for y in range(12):
        for x in range(12):
            if x % 6 == 0 or y % 6 == 0:
                data += bytes((235, 235, 225))
            else:
                data += bytes(colours[(y // 6) * 2 + x // 6])
    with open(os.path.join(HERE, "tiles.ppm"), "wb") as f:
        f.write(b"P6\n# tiles.ppm: a coloured tile\n12 12\n255\n")
        f.write(bytes(data))


if __name__ == "__main__":
    picture = landscape(200, 150, 20261219)
    write_ppm("landscape.ppm", picture)
    write_pgm("landscape.pgm", gray(landscape(200, 150, 7)))
    bricks()
    weave()
    tiles()
