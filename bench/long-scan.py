#!/usr/bin/env python3
"""A scan-like long file: PAGES pages (default 1,400), each one greyscale JPEG filling an A4-ish
page, as a scanner's PDF is made. Every page holds its own image object, and each image's bytes
differ (a JPEG comment carries the page number), so a writer that shares equal streams gains
nothing the scanner's file would not give it.

    bench/long-scan.py PAGE.jpg OUT.pdf [PAGES]

PAGE.jpg: a baseline greyscale JPEG (bench/long-scan.sh makes one with ImageMagick).
"""
import struct
import sys


def jpeg_size(data):
    """Width and height from the first start-of-frame marker."""
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            raise ValueError("not a JPEG marker")
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    raise ValueError("no frame header")


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    jpeg = open(sys.argv[1], "rb").read()
    pages = int(sys.argv[3]) if len(sys.argv) == 4 else 1400
    width, height = jpeg_size(jpeg)
    # 200 dpi: the page's size in points.
    page_w, page_h = width * 72 / 200, height * 72 / 200

    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}

    def put(number, body):
        offsets[number] = len(out)
        out.extend(b"%d 0 obj\n" % number)
        out.extend(body)
        out.extend(b"\nendobj\n")

    # Objects: 1 catalog, 2 pages, then per page: page, content, image.
    kids = []
    for p in range(pages):
        base = 3 + 3 * p
        kids.append(base)
        comment = b"page %d" % (p + 1)
        image = jpeg[:2] + b"\xff\xfe" + struct.pack(">H", len(comment) + 2) + comment + jpeg[2:]
        content = b"q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q" % (page_w, page_h)
        put(base, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] "
                  b"/Resources << /XObject << /Im0 %d 0 R >> >> /Contents %d 0 R >>"
            % (page_w, page_h, base + 2, base + 1))
        put(base + 1, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        put(base + 2, b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                      b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n"
            % (width, height, len(image)) + image + b"\nendstream")
    put(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    put(2, b"<< /Type /Pages /Count %d /Kids [%s] >>"
        % (pages, b" ".join(b"%d 0 R" % k for k in kids)))

    count = 3 + 3 * pages
    xref = len(out)
    out.extend(b"xref\n0 %d\n0000000000 65535 f \n" % count)
    for n in range(1, count):
        out.extend(b"%010d 00000 n \n" % offsets[n])
    out.extend(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref))
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
