#!/usr/bin/env python3
"""Makes small two-page files, each damaged in one object a page needs. Page 1 writes a line
in the font F1; page 2 draws the image Im1 (2 x 2, Flate). Run from this folder.

  image-missing.pdf      Im1's object is nowhere in the file (its row points at the header)
  image-garbage.pdf      Im1's object holds bytes that are no value between obj and endobj
  image-undecodable.pdf  Im1's data is not Flate data
  content-missing.pdf    page 2's content stream is nowhere in the file
  font-garbage.pdf       F1's object holds bytes that are no value
  form-image-missing.pdf page 2 draws the form Fm0, whose own resources name the missing Im1
  shared-unused.pdf      both pages share one resource dictionary naming the missing Im1 and a
                         sound Im2; page 1 draws Im2 only, page 2 draws Im1
"""
import zlib

GARBAGE = b"\x00\x9c ]]>> @@\x7f )) <<<< \xff\xfe"


def image(data=None):
    pixels = zlib.compress(bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255]))
    data = pixels if data is None else data
    return (b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
            b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")


def stream(content):
    return b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"


def pdf(path, objects):
    """objects: {number: body}; a body of None leaves the number out of the file, its row
    pointing at the file's header."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        body = objects[number]
        if body is None:
            offsets[number] = 0
            continue
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(path, "wb") as f:
        f.write(out)


def base():
    """Objects of the sound file: 1 catalog, 2 pages, 3 and 4 the pages, 5 and 6 their
    contents, 7 the font F1, 8 the image Im1."""
    return {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
           b"/Resources << /Font << /F1 7 0 R >> >> >>",
        4: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R "
           b"/Resources << /XObject << /Im1 8 0 R >> >> >>",
        5: stream(b"BT /F1 24 Tf 20 100 Td (Page one) Tj ET"),
        6: stream(b"q 100 0 0 100 50 50 cm /Im1 Do Q"),
        7: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        8: image(),
    }


def variant(path, **changes):
    objects = base()
    for key, body in changes.items():
        objects[int(key[1:])] = body
    pdf(path, objects)


variant("image-missing.pdf", o8=None)
variant("image-garbage.pdf", o8=GARBAGE)
variant("image-undecodable.pdf", o8=image(b"this is not deflated data at all, only text" * 3))
variant("content-missing.pdf", o6=None)
variant("font-garbage.pdf", o7=GARBAGE)
variant("form-image-missing.pdf",
        o4=b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R "
           b"/Resources << /XObject << /Fm0 9 0 R >> >> >>",
        o6=stream(b"/Fm0 Do"),
        o8=None,
        o9=b"<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Im1 8 0 R >> >> "
           b"/Length 33 >>\nstream\nq 100 0 0 100 50 50 cm /Im1 Do Q\nendstream")
variant("shared-unused.pdf",
        o2=b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 "
           b"/Resources << /Font << /F1 7 0 R >> /XObject << /Im1 8 0 R /Im2 9 0 R >> >> >>",
        o3=b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>",
        o4=b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
        o5=stream(b"q 100 0 0 100 50 50 cm /Im2 Do Q"),
        o8=None,
        o9=image())
