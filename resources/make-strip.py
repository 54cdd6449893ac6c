#!/usr/bin/env python3
# Draws the tool strip's pictures (resources/strip/*.png): the cell backgrounds (left end, right
# end and middle, each off, on and on-and-locked, and the toolbar look), the 24-pixel picture of
# every tool variant but the built-in shapes (the program draws those from their own paths), and
# the badge a menu cell lays over its variant's picture. Run from the repository root; writes the
# PNGs with the standard library only.
import math
import struct
import zlib
from pathlib import Path

CELL_W, CELL_H = 40, 30
ICON = 24
INK = (40, 40, 40, 255)


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def dot(self, x, y, colour=INK):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = colour

    def line(self, x0, y0, x1, y1, colour=INK):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.dot(math.floor(x0 + (x1 - x0) * i / steps + 0.5), math.floor(y0 + (y1 - y0) * i / steps + 0.5), colour)

    def rect(self, x0, y0, x1, y1, colour=INK):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour=INK):
        self.line(x0, y0, x1, y0, colour)
        self.line(x0, y1, x1, y1, colour)
        self.line(x0, y0, x0, y1, colour)
        self.line(x1, y0, x1, y1, colour)

    def ellipse(self, cx, cy, rx, ry, colour=INK, fill=None):
        for y in range(self.h):
            for x in range(self.w):
                d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                if fill and d <= 1:
                    self.dot(x, y, fill)
                if abs(math.sqrt(d) - 1) * min(rx, ry) <= 0.6:
                    self.dot(x, y, colour)

    def polygon(self, points, colour=INK):
        for y in range(self.h):
            for x in range(self.w):
                inside = False
                for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                    if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                        inside = not inside
                if inside:
                    self.dot(x, y, colour)

    def png(self):
        rows = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


# ---- Cell backgrounds ---------------------------------------------------------------------------
def cell(place, state):
    # place: "left", "right", "center", "toolbar"; state: "off", "on", "locked".
    c = Canvas(CELL_W, CELL_H)
    top, bottom = ((250, 250, 250), (222, 222, 222)) if state == "off" else ((176, 190, 214), (140, 158, 190))
    rim = (120, 120, 120, 255)
    radius = 5 if place in ("left", "right") else 0
    for y in range(CELL_H):
        t = y / (CELL_H - 1)
        shade = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)
        for x in range(CELL_W):
            # Rounded outer corners at the strip's ends only.
            cx = radius if place == "left" else CELL_W - 1 - radius
            cy = radius if y < radius else CELL_H - 1 - radius
            if radius and (y < radius or y > CELL_H - 1 - radius) and (
                    (place == "left" and x < radius) or (place == "right" and x > CELL_W - 1 - radius)):
                d = math.hypot(x - cx, y - cy)
                if d > radius + 0.5:
                    continue
                c.dot(x, y, rim if d > radius - 0.5 else shade)
                continue
            c.dot(x, y, shade)
    if place != "toolbar":
        c.line(radius if place == "left" else 0, 0, CELL_W - 1 - (radius if place == "right" else 0), 0, rim)
        c.line(radius if place == "left" else 0, CELL_H - 1, CELL_W - 1 - (radius if place == "right" else 0), CELL_H - 1, rim)
        if place == "left":
            c.line(0, radius, 0, CELL_H - 1 - radius, rim)
        else:
            # Every cell but the left end draws the seam on its left.
            c.line(0, 0, 0, CELL_H - 1, rim)
        if place == "right":
            c.line(CELL_W - 1, radius, CELL_W - 1, CELL_H - 1 - radius, rim)
    if state == "locked":
        # A small padlock at the lower left, clear of the picture and of a menu's badge: the
        # tool stays chosen.
        lock = (30, 30, 60, 255)
        c.rect(3, CELL_H - 8, 8, CELL_H - 4, lock)
        c.frame(4, CELL_H - 11, 7, CELL_H - 8, lock)
    return c


# ---- Tool pictures --------------------------------------------------------------------------------
def icon():
    return Canvas(ICON, ICON)


def select():
    c = icon()
    c.polygon([(6, 3), (6, 19), (10, 15), (13, 21), (15, 20), (12, 14), (18, 14)])
    return c


def scroll():
    c = icon()
    for x in (6, 9, 12, 15):
        c.rect(x, 4 if x in (9, 12) else 6, x + 1, 13)
    c.rect(6, 12, 17, 18)
    c.rect(3, 11, 5, 14)
    c.rect(8, 19, 16, 20)
    return c


def select_text():
    c = icon()
    c.line(12, 4, 12, 19)
    c.line(9, 4, 15, 4)
    c.line(9, 19, 15, 19)
    return c


def select_rect():
    c = icon()
    for x in range(3, 21, 3):
        c.line(x, 5, x + 1, 5)
        c.line(x, 18, x + 1, 18)
    for y in range(5, 19, 3):
        c.line(3, y, 3, y + 1)
        c.line(20, y, 20, y + 1)
    return c


def highlight():
    c = icon()
    c.rect(3, 13, 20, 18, (250, 220, 40, 255))
    c.polygon([(9, 13), (16, 3), (20, 6), (13, 15)])
    return c


def text_box():
    c = icon()
    c.frame(3, 4, 20, 19)
    for y in (8, 11, 14):
        c.line(6, y, 17, y)
    return c


def note():
    c = icon()
    c.rect(4, 4, 19, 19, (250, 226, 90, 255))
    c.frame(4, 4, 19, 19)
    c.polygon([(14, 19), (19, 14), (19, 19)], (200, 170, 40, 255))
    return c


def url_link():
    c = icon()
    c.ellipse(8, 12, 5, 3.5)
    c.ellipse(15, 12, 5, 3.5)
    return c


def page_link():
    c = icon()
    c.frame(5, 3, 16, 20)
    c.line(9, 12, 20, 12)
    c.polygon([(17, 9), (21, 12), (17, 15)])
    return c


def comment():
    c = icon()
    c.rect(3, 4, 20, 15, (235, 235, 235, 255))
    c.frame(3, 4, 20, 15)
    c.polygon([(7, 15), (7, 20), (12, 15)])
    return c


def scribble():
    c = icon()
    prev = None
    for x in range(3, 21):
        y = round(12 + 6 * math.sin((x - 3) / 17 * 2 * math.pi))
        if prev:
            c.line(prev[0], prev[1], x, y)
        prev = (x, y)
    return c


def polygon_tool():
    c = icon()
    points = [(12, 3), (20, 9), (17, 20), (7, 20), (4, 9)]
    for a, b in zip(points, points[1:] + points[:1]):
        c.line(*a, *b)
    return c


def text_field():
    c = icon()
    c.rect(2, 7, 21, 16, (255, 255, 255, 255))
    c.frame(2, 7, 21, 16)
    c.line(6, 9, 6, 14)
    return c


def check_box():
    c = icon()
    c.rect(4, 4, 19, 19, (255, 255, 255, 255))
    c.frame(4, 4, 19, 19)
    c.line(7, 12, 10, 16)
    c.line(10, 16, 17, 7)
    c.line(7, 11, 10, 15)
    return c


def radio_button():
    c = icon()
    c.ellipse(11.5, 11.5, 8, 8, fill=(255, 255, 255, 255))
    c.ellipse(11.5, 11.5, 3, 3, fill=INK)
    return c


def combo_box():
    c = icon()
    c.rect(2, 7, 21, 16, (255, 255, 255, 255))
    c.frame(2, 7, 21, 16)
    c.line(15, 7, 15, 16)
    c.polygon([(16, 10), (21, 10), (18.5, 14)])
    return c


def list_box():
    c = icon()
    c.rect(3, 3, 20, 20, (255, 255, 255, 255))
    c.frame(3, 3, 20, 20)
    c.rect(4, 8, 19, 11, (150, 170, 210, 255))
    for y in (6, 10, 14, 17):
        c.line(6, y, 16, y)
    return c


def submit_button():
    c = icon()
    c.rect(3, 7, 20, 16, (225, 225, 225, 255))
    c.frame(3, 7, 20, 16)
    c.line(7, 12, 16, 12)
    c.polygon([(14, 9), (18, 12), (14, 15)])
    return c


def badge():
    # Laid over every variant's picture of a menu cell: the cell holds a menu.
    c = icon()
    c.polygon([(17, 19), (23, 19), (20, 23)])
    return c


PICTURES = {"badge.png": badge}
for place in ("left", "right", "center"):
    PICTURES[f"{place}cell.png"] = lambda p=place: cell(p, "off")
    PICTURES[f"{place}cellm.png"] = lambda p=place: cell(p, "on")
    PICTURES[f"{place}cellml.png"] = lambda p=place: cell(p, "locked")
PICTURES["toolbarbg.png"] = lambda: cell("toolbar", "off")
PICTURES["toolbarbgsel.png"] = lambda: cell("toolbar", "on")
TOOLS = {
    1: select, 2: scroll, 3: select_text, 4: select_rect, 5: highlight,
    20: text_box, 21: note, 22: url_link, 23: page_link, 24: comment,
    98: scribble, 99: polygon_tool,
    10: text_field, 11: check_box, 12: radio_button, 13: combo_box, 14: list_box, 15: submit_button,
}
for tag, draw in TOOLS.items():
    PICTURES[f"tool{tag}.png"] = draw

if __name__ == "__main__":
    folder = Path("resources/strip")
    folder.mkdir(parents=True, exist_ok=True)
    for name, draw in PICTURES.items():
        (folder / name).write_bytes(draw().png())
