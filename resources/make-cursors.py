#!/usr/bin/env python3
# Draws the document view's cursor pictures (resources/cursors/*.png): black shapes with a
# one-pixel white rim on a transparent ground, so each shows on light and dark pages. The hot
# spots live with the code that loads them (display/widgets/APNSCursor.cpp); each picture puts its
# point there. Run from the repository root; writes the PNGs with the standard library only.
import math
import struct
import zlib
from pathlib import Path


class Canvas:
    def __init__(self, size):
        self.size = size
        self.ink = [[False] * size for _ in range(size)]

    def dot(self, x, y):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.ink[y][x] = True

    def line(self, x0, y0, x1, y1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            # Halves round up, as pixels do; Python's round() would go to even and zigzag.
            self.dot(math.floor(x0 + (x1 - x0) * i / steps + 0.5), math.floor(y0 + (y1 - y0) * i / steps + 0.5))

    def rect(self, x0, y0, x1, y1):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y)

    def polygon(self, points):
        # A pixel (x, y) is inked when that grid point lies inside the polygon (even-odd) or
        # within half a pixel of an edge, so thin tips and slanted edges stay closed.
        edges = list(zip(points, points[1:] + points[:1]))

        def near_edge(px, py):
            for (ax, ay), (bx, by) in edges:
                dx, dy = bx - ax, by - ay
                t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
                if math.hypot(ax + t * dx - px, ay + t * dy - py) <= 0.5:
                    return True
            return False

        for y in range(self.size):
            for x in range(self.size):
                inside = False
                for (ax, ay), (bx, by) in edges:
                    if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                        inside = not inside
                if inside or near_edge(x, y):
                    self.dot(x, y)

    def arrow(self, x, y):
        # The pointer arrow with its tip at (x, y).
        self.polygon([(x, y), (x, y + 10), (x + 3, y + 7), (x + 5, y + 11), (x + 6, y + 10), (x + 4, y + 7), (x + 7, y + 7)])

    def png(self):
        rows = b""
        for y in range(self.size):
            rows += b"\0"
            for x in range(self.size):
                if self.ink[y][x]:
                    rows += bytes((0, 0, 0, 255))
                elif any(self.ink[v][u] for v in range(max(0, y - 1), min(self.size, y + 2))
                         for u in range(max(0, x - 1), min(self.size, x + 2))):
                    rows += bytes((255, 255, 255, 255))
                else:
                    rows += bytes((0, 0, 0, 0))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def link():  # a pointing hand, finger tip at (5, 1)
    c = Canvas(16)
    c.rect(4, 1, 6, 8)
    c.rect(7, 5, 8, 8)
    c.rect(9, 6, 10, 8)
    c.rect(11, 7, 12, 9)
    c.rect(2, 8, 12, 12)
    c.rect(4, 13, 11, 14)
    return c


def eye_dropper():  # the tip at (0, 15)
    c = Canvas(16)
    for i in range(9):
        c.rect(i + 1, 14 - i - 1, i + 2, 14 - i)
    c.dot(0, 15)
    c.rect(10, 2, 13, 5)
    c.line(9, 2, 13, 6)
    return c


def grab():  # an open hand; the hot spot at (0, 15) is its heel
    c = Canvas(16)
    for x in (3, 6, 9, 12):
        c.rect(x, 2, x + 1, 8)
    c.rect(3, 8, 13, 12)
    c.rect(0, 9, 2, 11)
    c.rect(1, 12, 12, 14)
    c.dot(0, 15)
    return c


def four_way():  # centre (8, 8)
    c = Canvas(17)
    c.rect(8, 2, 8, 14)
    c.rect(2, 8, 14, 8)
    for tip, a, b in (((8, 0), (5, 3), (11, 3)), ((8, 16), (5, 13), (11, 13)),
                      ((0, 8), (3, 5), (3, 11)), ((16, 8), (13, 5), (13, 11))):
        c.polygon([tip, a, b])
    return c


def diagonal(rising):  # centre (8, 8)
    c = Canvas(17)
    if rising:  # lower left to upper right
        c.line(3, 13, 13, 3)
        c.line(4, 13, 13, 4)
        c.polygon([(16, 0), (9, 0), (16, 7)])
        c.polygon([(0, 16), (0, 9), (7, 16)])
    else:
        c.line(3, 3, 13, 13)
        c.line(4, 3, 13, 12)
        c.polygon([(0, 0), (7, 0), (0, 7)])
        c.polygon([(16, 16), (9, 16), (16, 9)])
    return c


def i_beam(c, x, y0, y1):
    c.line(x, y0, x, y1)
    c.line(x - 2, y0, x + 2, y0)
    c.line(x - 2, y1, x + 2, y1)


def text_join():  # the arrow at (1, 1), two beams joined
    c = Canvas(16)
    c.arrow(1, 1)
    i_beam(c, 11, 4, 14)
    i_beam(c, 14, 4, 14)
    c.line(11, 9, 14, 9)
    return c


def text_menu():  # the beam's top at (4, 3), a menu mark beside it
    c = Canvas(16)
    i_beam(c, 4, 3, 14)
    c.polygon([(9, 9), (15, 9), (12, 13)])
    return c


def drag_delete():  # the arrow at (4, 1) and a cross
    c = Canvas(16)
    c.arrow(4, 1)
    c.line(11, 11, 15, 15)
    c.line(15, 11, 11, 15)
    c.line(12, 11, 15, 14)
    c.line(14, 11, 11, 14)
    return c


def arrow_plus_text():  # the arrow at (4, 1) and a letter T
    c = Canvas(16)
    c.arrow(4, 1)
    c.rect(10, 11, 15, 12)
    c.rect(12, 13, 13, 15)
    return c


def marquee():  # a thin cross, centre (7, 7), open in the middle
    c = Canvas(15)
    c.line(7, 0, 7, 5)
    c.line(7, 9, 7, 14)
    c.line(0, 7, 5, 7)
    c.line(9, 7, 14, 7)
    return c


PICTURES = {
    "linkCursor.png": link,
    "eyeDropperCursor.png": eye_dropper,
    "handCursor.png": grab,
    "resizeCursorNSEW.png": four_way,
    "resizeCursorNWSE.png": lambda: diagonal(False),
    "resizeCursorNESW.png": lambda: diagonal(True),
    "textJoinCursor.png": text_join,
    "textMenuCursor.png": text_menu,
    "dragDeleteCursor.png": drag_delete,
    "arrowPlusTextCursor.png": arrow_plus_text,
    "marqueeCursor.png": marquee,
}

if __name__ == "__main__":
    folder = Path("resources/cursors")
    folder.mkdir(parents=True, exist_ok=True)
    for name, draw in PICTURES.items():
        (folder / name).write_bytes(draw().png())
