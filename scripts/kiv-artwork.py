#!/usr/bin/env python3
"""Draws Kiv's system image groups (our own artwork) in the three tiers.

Writes src/core/kiv/images/control/base{1,2,3,5}/base_<image>_<state>_<tier>.bmp:
24-bit bitmaps on the magenta colour key. Run again after changing a glyph.
"""
import math
import os
import struct
import sys

KEY = (255, 0, 255)
SIZES = (16, 24, 48)  # tier 0, 1, 2
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "core", "kiv",
                    "images", "control")
# State tones: normal, selected (under the mouse), disabled, focused, pressed.
TONES = [(66, 57, 99), (0, 120, 215), (150, 150, 150), (230, 140, 0), (20, 60, 120)]


def write_bmp(path, w, h, pixels):
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for x in range(w):
            r, g, b = pixels[y][x]
            line += bytes((b, g, r))
        line += b"\0" * (row - w * 3)
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def canvas(w, h):
    return [[KEY for _ in range(w)] for _ in range(h)]


def shape(kind, u, v):
    """Whether the unit-square point (u, v) in [0, 1) is inked for a glyph."""
    cu, cv = u - 0.5, v - 0.5
    if kind == "up":
        return v > 0.25 and v < 0.75 and abs(cu) < (v - 0.25)
    if kind == "down":
        return v > 0.25 and v < 0.75 and abs(cu) < (0.75 - v)
    if kind == "left":
        return u > 0.25 and u < 0.75 and abs(cv) < (u - 0.25)
    if kind == "right":
        return u > 0.25 and u < 0.75 and abs(cv) < (0.75 - u)
    if kind == "check":
        return (abs(v - (0.55 + (u - 0.2))) < 0.1 and 0.2 < u < 0.42) or \
               (abs(v - (0.77 - (u - 0.42) * 1.1)) < 0.1 and 0.42 <= u < 0.85)
    if kind == "cross":
        return (abs(cu - cv) < 0.09 or abs(cu + cv) < 0.09) and abs(cu) < 0.3 and abs(cv) < 0.3
    if kind == "box":
        return 0.12 < u < 0.88 and 0.12 < v < 0.88 and not (0.2 < u < 0.8 and 0.2 < v < 0.8)
    if kind == "boxcheck":
        return shape("box", u, v) or shape("check", u, v)
    if kind == "ring":
        d = math.hypot(cu, cv)
        return 0.28 < d < 0.38
    if kind == "dot":
        d = math.hypot(cu, cv)
        return 0.28 < d < 0.38 or d < 0.17
    if kind == "plus":
        return (abs(cu) < 0.07 and abs(cv) < 0.3) or (abs(cv) < 0.07 and abs(cu) < 0.3)
    if kind == "minus":
        return abs(cv) < 0.07 and abs(cu) < 0.3
    if kind == "disc":
        return math.hypot(cu, cv) < 0.3
    if kind == "square":
        return abs(cu) < 0.28 and abs(cv) < 0.28
    if kind == "bars":
        return abs(cu) < 0.3 and (abs(cv) < 0.05 or abs(cv - 0.2) < 0.05 or abs(cv + 0.2) < 0.05)
    if kind == "clock":
        d = math.hypot(cu, cv)
        return 0.3 < d < 0.38 or (abs(cu) < 0.04 and -0.25 < cv < 0) or (abs(cv) < 0.04 and 0 < cu < 0.2)
    if kind == "calendar":
        return shape("box", u, v) or (0.12 < u < 0.88 and 0.2 < v < 0.32) or \
               (abs(cu) < 0.05 and 0.35 < v < 0.8) or (abs(cv - 0.07) < 0.04 and 0.2 < u < 0.8)
    if kind == "keyboard":
        return (0.08 < u < 0.92 and 0.25 < v < 0.75) and not \
               ((int(u * 8) + int(v * 8)) % 2 == 0 and 0.15 < u < 0.85 and 0.32 < v < 0.68)
    if kind == "frame":
        return True
    raise ValueError(kind)


def glyph(path, size, kind, tone, width_factor=1):
    w, h = size * width_factor, size
    px = canvas(w, h)
    for y in range(h):
        for x in range(w):
            if kind == "frame":
                # A rounded button face; the middle third repeats when stretched.
                edge = min(x, w - 1 - x, y, h - 1 - y)
                if edge == 0 and (x < 2 or x > w - 3) and (y < 2 or y > h - 3):
                    continue
                px[y][x] = tuple(min(255, c + 60) for c in tone) if edge < max(1, size // 12) else tone
            elif shape(kind, (x + 0.5) / size if width_factor == 1 else (x + 0.5) / w,
                       (y + 0.5) / size):
                px[y][x] = tone
    write_bmp(path, w, h, px)


GROUPS = {
    "base1": [["up"], ["down"], ["left"], ["right"], ["check"], ["cross"]],
    "base2": [[k, k] for k in ("box", "boxcheck", "ring", "dot", "plus", "minus", "up", "down",
                                 "left", "right")],
    "base3": [[k, k, k] for k in ("up", "down", "left", "right", "disc", "square", "bars", "clock",
                                    "calendar", "keyboard", "cross")],
    "base5": [["frame"] * 5],
}


def main():
    for group, images in GROUPS.items():
        folder = os.path.join(ROOT, group)
        os.makedirs(folder, exist_ok=True)
        for i, states in enumerate(images):
            for s, kind in enumerate(states):
                tone = TONES[s] if group != "base1" else TONES[0]
                for t, size in enumerate(SIZES):
                    name = os.path.join(folder, "base_%d_%d_%d.bmp" % (i, s, t))
                    glyph(name, size, kind, tone, 3 if kind == "frame" else 1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
