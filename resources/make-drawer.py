#!/usr/bin/env python3
# Draws the sidebar's pictures (resources/drawer/*.png): "drawernotes", the 16-pixel picture the
# sidebar's pop-up buttons draw behind their titles (a page with a side pane of listed lines).
# Run from the repository root; reuses the tool strip script's canvas and PNG writer.
import importlib.util
from pathlib import Path

spec = importlib.util.spec_from_file_location("make_strip", Path(__file__).with_name("make-strip.py"))
strip = importlib.util.module_from_spec(spec)
# The strip script writes its pictures only when run itself.
spec.loader.exec_module(strip)

PAPER = (250, 250, 250, 255)
EDGE = (90, 90, 90, 255)
PANE = (214, 222, 232, 255)
LINE = (70, 70, 70, 255)
NOTE = (246, 214, 80, 255)


def drawer_notes():
    c = strip.Canvas(16, 16)
    c.rect(1, 2, 14, 13, PAPER)
    c.rect(9, 3, 13, 12, PANE)
    c.frame(1, 2, 14, 13, EDGE)
    c.line(8, 3, 8, 12, EDGE)
    for y in (5, 8, 11):
        c.line(10, y, 12, y, LINE)
    c.rect(3, 4, 6, 7, NOTE)
    c.frame(3, 4, 6, 7, (150, 120, 20, 255))
    return c


PICTURES = {"drawernotes.png": drawer_notes}

if __name__ == "__main__":
    folder = Path("resources/drawer")
    folder.mkdir(parents=True, exist_ok=True)
    for name, draw in PICTURES.items():
        (folder / name).write_bytes(draw().png())
