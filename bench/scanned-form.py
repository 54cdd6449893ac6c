#!/usr/bin/env python3
# Writes a scanned form for the window benchmarks: PAGES pages (default 1,400), each a 200-dpi
# black-and-white page image of its own (Letter, Flate-compressed) under WIDGETS text fields
# (default 32) with values and appearances, as a form scanned and then made fillable is.
#
#   bench/scanned-form.py OUT.pdf [PAGES] [WIDGETS]
import sys
import zlib

out = sys.argv[1]
pages = int(sys.argv[2]) if len(sys.argv) > 2 else 1400
widgets = int(sys.argv[3]) if len(sys.argv) > 3 else 32
WIDTH, HEIGHT = 1700, 2200  # pixels: Letter at 200 dpi
ROW = (WIDTH + 7) // 8

def base_image():
    # Ruled lines where the fields lie, a frame and a scanner's speckle (1 is white in a
    # DeviceGray image of one bit).
    white, black = b"\xff" * ROW, b"\x00" * ROW
    rows = []
    seed = 12345
    for y in range(HEIGHT):
        if y < 40 or y >= HEIGHT - 40 or (y % 64) in (0, 1):
            rows.append(black)
            continue
        line = bytearray(white)
        line[5] = line[ROW - 6] = 0
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        if seed % 5 == 0:
            line[(seed >> 8) % ROW] &= ~(1 << (seed % 8)) & 0xFF
        rows.append(bytes(line))
    return b"".join(rows)

BASE = base_image()

def page_image(number):
    # A band of marks that spells the page number in binary, so no two pages share a picture.
    band = bytearray(BASE[ROW * 80:ROW * 96])
    for bit in range(16):
        if number >> bit & 1:
            for y in range(16):
                band[y * ROW + 20 + bit * 2] = 0
    return zlib.compress(BASE[:ROW * 80] + bytes(band) + BASE[ROW * 96:], 6)

objects = {}
def put(number, body):
    objects[number] = body

# 1 catalog, 2 pages, 3 font; then per page: page, content, image, then the widgets and their looks.
first = 4
per_page = 3 + 2 * widgets
kids, fields = [], []
for p in range(pages):
    base = first + p * per_page
    page, content, image = base, base + 1, base + 2
    annots = []
    for w in range(widgets):
        widget, look = base + 3 + 2 * w, base + 4 + 2 * w
        column, row = w % 2, w // 2
        x0 = 60 + column * 260
        y0 = 720 - row * 42
        rect = "%d %d %d %d" % (x0, y0, x0 + 220, y0 + 20)
        value = "p%d f%d" % (p + 1, w + 1)
        stream = ("/Tx BMC q 1 1 218 18 re W n BT /Helv 10 Tf 0 g 2 6 Td (%s) Tj ET Q EMC" % value).encode()
        put(look, b"<< /Type /XObject /Subtype /Form /BBox [0 0 220 20] /Resources << /Font << /Helv 3 0 R >> >> /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        put(widget, ("<< /Type /Annot /Subtype /Widget /FT /Tx /T (p%df%d) /V (%s) /DA (/Helv 10 Tf 0 g) /F 4 /P %d 0 R /Rect [%s] /AP << /N %d 0 R >> >>" % (p + 1, w + 1, value, page, rect, look)).encode())
        annots.append("%d 0 R" % widget)
        fields.append("%d 0 R" % widget)
    draw = b"q 612 0 0 792 0 0 cm /Scan Do Q"
    put(content, b"<< /Length %d >>\nstream\n" % len(draw) + draw + b"\nendstream")
    data = page_image(p)
    put(image, b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode /Length %d >>\nstream\n" % (WIDTH, HEIGHT, len(data)) + data + b"\nendstream")
    put(page, ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources << /XObject << /Scan %d 0 R >> >> /Annots [%s] >>" % (content, image, " ".join(annots))).encode())
    kids.append("%d 0 R" % page)
put(1, ("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%s] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >> >>" % " ".join(fields)).encode())
put(2, ("<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), pages)).encode())
put(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")

with open(out, "wb") as f:
    f.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = f.tell()
        f.write(b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n")
    xref = f.tell()
    count = max(objects) + 1
    f.write(b"xref\n0 %d\n0000000000 65535 f \n" % count)
    for number in range(1, count):
        f.write(b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 65535 f \n")
    f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref))
