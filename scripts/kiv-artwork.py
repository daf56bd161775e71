#!/usr/bin/env python3
"""Draws Kiv's system image groups (our own artwork) in the three tiers.

Writes src/core/kiv/images/control/base{1,2,3,5}/base_<image>_<state>_<tier>.bmp:
24-bit bitmaps on the magenta colour key. Run again after changing a glyph.

What each image is for (group = the image store's system group):
  group 0 (base1, 6 x 1): 0 pattern backdrop, 1 free pattern node, 2 passed
      node, 3 node of a wrong pattern, 4 arrow left, 5 arrow right
  group 1 (base2, 10 x 2; state 0 normal, 1 disabled or pressed):
      0 check mark, 1 empty box, 2 combo arrow down, 3 combo arrow up,
      4 slider channel, 5 slider thumb, 6 slider filled part, 7 clear (x),
      8 scroll arrow up, 9 scroll arrow down
  group 2 (base3, 11 x 3; normal, pressed, disabled): keyboard function keys
      0 backspace, 1 shift, 2 caret left (also calendar previous), 3 caret
      right (also calendar next), 4 "123", 5 "#+=", 6 "abc", 7 language,
      8 close keyboard, 9 shift on, 10 space
  group 3 (base5, 1 x 5): radio 0 off, 1 off hovered, 2 disabled, 3 on,
      4 on hovered
"""
import math
import os
import struct
import sys

KEY = (255, 0, 255)
SIZES = (16, 24, 48)  # tier 0, 1, 2
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "core", "kiv",
                    "images", "control")
INK = (40, 40, 48)          # marks on light controls
BLUE = (0, 120, 215)        # accents, pressed and hovered
GREY = (150, 150, 150)      # disabled
RED = (210, 40, 40)         # wrong pattern
WHITE = (250, 250, 250)
SUB = 4                     # samples per pixel side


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


def seg(u, v, x0, y0, x1, y1):
    """Distance from (u, v) to the segment (x0, y0)-(x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(u - x0 - t * dx, v - y0 - t * dy)


def tri(u, v, pts):
    (ax, ay), (bx, by), (cx, cy) = pts
    d1 = (u - bx) * (ay - by) - (ax - bx) * (v - by)
    d2 = (u - cx) * (by - cy) - (bx - cx) * (v - cy)
    d3 = (u - ax) * (cy - ay) - (cx - ax) * (v - ay)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def rect(u, v, x0, y0, x1, y1):
    return x0 <= u <= x1 and y0 <= v <= y1


# A 3 x 5 pixel font for the page keys' labels.
FONT = {
    "1": ["010", "110", "010", "010", "111"], "2": ["111", "001", "111", "100", "111"],
    "3": ["111", "001", "011", "001", "111"], "#": ["101", "111", "101", "111", "101"],
    "+": ["000", "010", "111", "010", "000"], "=": ["000", "111", "000", "111", "000"],
    "a": ["000", "011", "101", "101", "011"], "b": ["100", "110", "101", "101", "110"],
    "c": ["000", "011", "100", "100", "011"],
}


def label(u, v, text):
    """Text of the pixel font across the middle of the square."""
    w = len(text) * 4 - 1
    cell = 0.9 / w
    x0, y0 = 0.05, 0.5 - 2.5 * cell
    i, j = int((u - x0) / cell), int((v - y0) / cell)
    if u < x0 or v < y0 or j >= 5 or i >= w:
        return False
    ch, col = divmod(i, 4)
    return col < 3 and FONT[text[ch]][j][col] == "1"


def check(u, v):
    # A tick: a short stroke down to the bottom, a long diagonal up to the right.
    return seg(u, v, 0.18, 0.52, 0.40, 0.75) < 0.085 or seg(u, v, 0.40, 0.75, 0.84, 0.24) < 0.085


def arrow(u, v, direction):
    pts = {"up": [(0.5, 0.28), (0.2, 0.68), (0.8, 0.68)],
           "down": [(0.5, 0.72), (0.2, 0.32), (0.8, 0.32)],
           "left": [(0.28, 0.5), (0.68, 0.2), (0.68, 0.8)],
           "right": [(0.72, 0.5), (0.32, 0.2), (0.32, 0.8)]}[direction]
    return tri(u, v, pts)


def node(u, v, filled):
    d = math.hypot(u - 0.5, v - 0.5)
    return 0.34 < d < 0.45 or (filled and d < 0.2)


def ring(u, v, dot):
    d = math.hypot(u - 0.5, v - 0.5)
    if 0.33 < d < 0.44:
        return "ring"
    if d <= 0.33:
        return "dot" if dot and d < 0.2 else "inside"
    return None


def backspace(u, v):
    body = tri(u, v, [(0.08, 0.5), (0.32, 0.22), (0.32, 0.78)]) or rect(u, v, 0.32, 0.22, 0.92, 0.78)
    x = seg(u, v, 0.48, 0.36, 0.76, 0.64) < 0.06 or seg(u, v, 0.48, 0.64, 0.76, 0.36) < 0.06
    return body and not x


def shift(u, v, filled):
    head = tri(u, v, [(0.5, 0.1), (0.12, 0.5), (0.88, 0.5)])
    stem = rect(u, v, 0.33, 0.5, 0.67, 0.88)
    if filled:
        return head or stem
    inner = tri(u, v, [(0.5, 0.22), (0.27, 0.45), (0.73, 0.45)]) or rect(u, v, 0.42, 0.45, 0.58, 0.78)
    return (head or stem) and not inner


def globe(u, v):
    d = math.hypot(u - 0.5, v - 0.5)
    if d > 0.42:
        return False
    if d > 0.34:
        return True
    meridian = abs(math.hypot((u - 0.5) / 0.45, (v - 0.5)) - 0.38) < 0.05
    return abs(u - 0.5) < 0.04 or abs(v - 0.5) < 0.04 or meridian


def close_keys(u, v):
    # The keyboard going down: a small key grid above a down arrow.
    keys = rect(u, v, 0.12, 0.1, 0.88, 0.46) and not (
        (int((u - 0.12) / 0.19) + int((v - 0.1) / 0.18)) % 2 == 1)
    return keys or tri(u, v, [(0.5, 0.92), (0.3, 0.6), (0.7, 0.6)])


def space(u, v):
    return rect(u, v, 0.1, 0.62, 0.9, 0.72) or rect(u, v, 0.1, 0.42, 0.18, 0.72) or \
        rect(u, v, 0.82, 0.42, 0.9, 0.72)


def cross(u, v):
    return seg(u, v, 0.25, 0.25, 0.75, 0.75) < 0.07 or seg(u, v, 0.25, 0.75, 0.75, 0.25) < 0.07


def box(u, v):
    return rect(u, v, 0.12, 0.12, 0.88, 0.88) and not rect(u, v, 0.2, 0.2, 0.8, 0.8)


def paint(w, h, colour_at):
    """Supersampled picture: colour_at(u, v) gives a colour or None (key)."""
    px = []
    for y in range(h):
        row = []
        for x in range(w):
            votes = {}
            for sy in range(SUB):
                for sx in range(SUB):
                    u = (x + (sx + 0.5) / SUB) / w
                    v = (y + (sy + 0.5) / SUB) / h
                    c = colour_at(u, v)
                    votes[c] = votes.get(c, 0) + 1
            best = max(votes.items(), key=lambda kv: kv[1])[0]
            row.append(best if best is not None else KEY)
        px.append(row)
    return px


def mono(test, colour):
    return lambda u, v: colour if test(u, v) else None


def bar(colour, edge):
    # A rounded bar across the middle of a picture three squares wide: the
    # middle third repeats when stretched.
    r = 0.16

    def at(u, v):
        x = u * 3
        cx = min(max(x, r + 0.04), 3 - r - 0.04)
        d = math.hypot(x - cx, v - 0.5)
        if d > r:
            return None
        return edge if d > r - 0.06 else colour
    return at


def thumb(colour):
    def at(u, v):
        if not rect(u, v, 0.15, 0.05, 0.85, 0.95):
            return None
        return WHITE if rect(u, v, 0.25, 0.15, 0.75, 0.85) else colour
    return at


def radio(state):
    on = state >= 3
    edge = GREY if state == 2 else BLUE if state in (1, 4) else INK
    dot = GREY if state == 2 else BLUE

    def at(u, v):
        part = ring(u, v, on)
        return {"ring": edge, "dot": dot, "inside": WHITE, None: None}[part]
    return at


def pattern(image):
    if image == 0:
        return lambda u, v: (60, 60, 70) if math.hypot(u - 0.5, v - 0.5) < 0.45 else None
    if image == 1:
        return mono(lambda u, v: node(u, v, False), GREY)
    if image == 2:
        return mono(lambda u, v: node(u, v, True), BLUE)
    if image == 3:
        return mono(lambda u, v: node(u, v, True), RED)
    return mono(lambda u, v: arrow(u, v, "left" if image == 4 else "right"), INK)


KEY_TONES = (INK, BLUE, GREY)  # keyboard keys: normal, pressed, disabled
KEYS = [backspace, lambda u, v: shift(u, v, False), lambda u, v: arrow(u, v, "left"),
        lambda u, v: arrow(u, v, "right"), lambda u, v: label(u, v, "123"),
        lambda u, v: label(u, v, "#+="), lambda u, v: label(u, v, "abc"), globe, close_keys,
        lambda u, v: shift(u, v, True), space]


def group1(image, state):
    """(width factor, height factor, colour function) of group 1."""
    tone = INK if state == 0 else GREY
    if image == 0:
        return 1, 1, mono(check, tone)
    if image == 1:
        return 1, 1, mono(box, tone)
    if image in (2, 3):
        return 1, 1, mono(lambda u, v: arrow(u, v, "down" if image == 2 else "up"),
                          INK if state == 0 else BLUE)
    if image == 4:
        return 3, 1, bar((200, 200, 205) if state == 0 else (225, 225, 225), (150, 150, 160))
    if image == 5:
        return 0.75, 1, thumb(BLUE if state == 0 else GREY)
    if image == 6:
        return 3, 1, bar(BLUE if state == 0 else (170, 190, 210), (0, 90, 170))
    if image == 7:
        return 1, 1, mono(cross, INK if state == 0 else BLUE)
    return 1, 1, mono(lambda u, v: arrow(u, v, "up" if image == 8 else "down"),
                      INK if state == 0 else BLUE)


def images():
    """(group folder, image, state, width factor, height factor, colour function)."""
    for i in range(6):
        yield "base1", i, 0, 1, 1, pattern(i)
    for i in range(10):
        for s in range(2):
            yield ("base2", i, s) + group1(i, s)
    for i, key in enumerate(KEYS):
        for s in range(3):
            yield "base3", i, s, (2 if i == 10 else 1), 1, mono(key, KEY_TONES[s])
    for s in range(5):
        yield "base5", 0, s, 1, 1, radio(s)


def main():
    for folder, image, state, wf, hf, colour_at in images():
        os.makedirs(os.path.join(ROOT, folder), exist_ok=True)
        for t, size in enumerate(SIZES):
            w, h = max(1, round(size * wf)), max(1, round(size * hf))
            path = os.path.join(ROOT, folder, "base_%d_%d_%d.bmp" % (image, state, t))
            write_bmp(path, w, h, paint(w, h, colour_at))
    return 0


if __name__ == "__main__":
    sys.exit(main())
