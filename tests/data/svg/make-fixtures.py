#!/usr/bin/env python3
"""Writes the seed and regression inputs of fuzz_svg (drawings, path data, hostile XML) into this
folder. Run it from anywhere; the files are small and written the same way each time."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
NS = 'xmlns="http://www.w3.org/2000/svg"'


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data.encode("utf-8") if isinstance(data, str) else data)


write("shapes.svg", f'<svg {NS} width="40" height="40"><g id="Top"><g id="e_A">'
      '<path d="M 10 10 L 20 20 30 10 z m 1 1 c 1 2 3 4 5 6 s 1 1 2 2 q 1 1 2 2 t 3 3 h 1 v 1 H 0 V 0 '
      'A 1 1 0 0 1 2 2"/><polyline points="0,0 1,1 2,0"/><line x1="1" y2="2"/>'
      '<circle cx="5" cy="5" r="2" stroke-linecap="Round" fill="none"/></g>'
      '<g id="Delete_x2C__Close_Up"/><g id="x_x41__xZZ_"/></g></svg>')
write("path-numbers.txt", "M.5.5 1.5.5 1e1-2+3,,4 L 1e999 -1e999 l 1e308 1e308 inf nan 1,5")
write("path-long-run.txt", "M 0 0 L" + " 1 2" * 600)
write("deep-groups.svg", f"<svg {NS}>" + '<g id="e">' * 1000 + '<path d="M0 0 L1 1"/>' + "</g>" * 1000 + "</svg>")
laughs = '<?xml version="1.0"?><!DOCTYPE l [<!ENTITY l0 "lol">'
for i in range(1, 10):
    laughs += f'<!ENTITY l{i} "' + f"&l{i - 1};" * 10 + '">'
write("billion-laughs.svg", laughs + "]><svg><text>&l9;</text></svg>")
write("external-entity.svg", '<!DOCTYPE svg [<!ENTITY h SYSTEM "/etc/hostname">]>'
      f'<svg {NS}><path d="M 0 0 &h;"/></svg>')
write("broken.svg", f'<svg {NS}><g id="a"><path d="M0 0"></g>')
write("split-utf8.svg", "<svg><text>" + "x" * (8192 - 11 - 1) + "\u00e9" + "y" * 50 + "</text></svg>")
write("empty.svg", "")
